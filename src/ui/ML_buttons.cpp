/*
 * Draws and operates the buttons that show and switch a parameter, plus a tab drawn in the same
 * theme. Colour choices sit in functions that take plain values, and the bound button feeds them
 * from its parameter. Change broadcasts lead to refreshUI, which sets glow and body colours, while
 * a poll compares the parameter's value with the one last painted and asks for a repaint. A press
 * opens a gesture and writes the value, and the release closes it. The trigger button reuses this
 * binding but has its own painting and splits the press by position; the tab has no parameter and
 * paints from its toggle state.
 */
#include "ui/ML_buttons.h"

#include "core/MidiParam.h"
#include "ui/Contrast.h"
#include "ui/DisplayMessage.h"
#include "ui/ShowingPoll.h"
#include "ui/Style.h"
#include "ui/StyleDrawing.h"

#include <utility>

//==============================================================================
juce::Colour ButtonRules::onColour (juce::Colour paramColour) noexcept
{
    // Hue and saturation stay as they are. A brightness of 1.0 becomes 0.66 and one of 0.05
    // becomes 0.1, so a black parameter still gives a visible body.
    return paramColour.withBrightness (juce::jlimit (0.1f, 0.66f, paramColour.getBrightness()));
}

juce::Colour ButtonRules::offColour (juce::Colour paramColour) noexcept
{
    // The clamp comes before the halving, so the result lies in 0.05 .. 0.33: a brightness of 1.0
    // gives 0.33.
    return paramColour.withBrightness (juce::jlimit (0.1f, 0.66f, paramColour.getBrightness()) * 0.5f);
}

// Learning is tested first, so a parameter that is learning and modulated shows the learning
// colour. The mapped flag just picks between the two learning colours; without learning or
// modulation the default radius of 0 comes back, which refreshUI turns into no effect.
ButtonRules::Glow ButtonRules::glowFor (bool learning, bool mapped, bool modulated, juce::Colour strongEdge) noexcept
{
    if (learning)
        return { 3.0f, mapped ? juce::Colours::orange : juce::Colours::green };
    if (modulated)
        return { 3.0f, strongEdge.interpolatedWith (juce::Colours::blue, 0.5f) };
    return {};
}

juce::Colour ButtonRules::foregroundColour (juce::Colour paramColour, bool darkTheme, bool hasIcon,
                                            bool highlightWhenOff, bool on) noexcept
{
    auto c = paramColour.withAlpha (1.0f);
    const float b = c.getBrightness();
    // A brightness of 0.5 becomes 0.75 in a dark theme and 0.25 in a light one, so the ink stays
    // away from the theme's own brightness.
    c = c.withBrightness (darkTheme ? juce::jlimit (0.75f, 1.0f, b) : juce::jlimit (0.0f, 0.25f, b));

    if (! hasIcon && c.getSaturation() > 0.33f)
        c = c.withSaturation (0.33f);

    // Comes last because it replaces the brightness chosen for the theme: 0.8 holds in a light
    // theme too. The hue turns by a tenth of the colour wheel.
    if (highlightWhenOff && ! on)
        c = c.withRotatedHue (0.1f).withBrightness (0.8f);

    return c;
}

bool ButtonRules::isDarkTheme()
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    // A look and feel without a base colour counts as dark. The test must come first, since
    // findColour asserts in a debug build on a colour that was not set.
    return ! lf.isColourSpecified (StyleSheet::baseColorId) || lf.findColour (StyleSheet::baseColorId).getBrightness() < 0.5f;
}

//==============================================================================
ML_Button::ML_Button (MidiParam* p)
{
    // The parameter is dereferenced at once, so the caller must pass an existing one.
    jassert (p != nullptr);
    setTooltip (p->getName (10));
    param = p;
    if (p->getParam() != nullptr)
        setName (p->getName (10));

    setRepaintsOnMouseActivity (true);
    p->addChangeListener (this);
    listened = p;
    // Needs param to be set already, because refreshUI reads it through liveParam.
    refreshUI();
    // The callback captures this, so the destructor has to take it out of the poll again.
    ShowingPoll::add (*this, [this] { if (isStale()) repaint(); });
}

ML_Button::~ML_Button()
{
    // Leaves the poll first, so that its callback cannot run on a button being torn down.
    ShowingPoll::remove (*this);
    unbind();

    // Key presses reach the top level after the button is gone otherwise.
    if (auto* target = shortcutTarget.getComponent())
        target->removeKeyListener (this);
}

void ML_Button::unbind()
{
    // The reference is weak: a parameter destroyed before the button reads as null here and there
    // is nothing to deregister from.
    if (auto* old = listened.get())
        old->removeChangeListener (this);
    listened = nullptr;
}

// Dropping the old registration first keeps the button listening to one parameter at a time. Both
// param and listened then refer to the new one, which the caller or standIn must keep alive.
void ML_Button::bind (MidiParam* p)
{
    unbind();
    param = p;
    p->addChangeListener (this);
    listened = p;
}

// Painting and mouse handling go through this check on each call, since the parameter may vanish
// at any time between them. They do nothing on null.
MidiParam* ML_Button::liveParam() const
{
    auto* p = param.get();
    return p != nullptr && p->getParam() != nullptr ? p : nullptr;
}

MidiParam* ML_Button::getMidiParam()
{
    if (auto* p = param.get())
        return p;

    if (standIn == nullptr)
        standIn = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f));

    bind (standIn.get());
    return standIn.get();
}

void ML_Button::setMidiParam (MidiParam* p)
{
    jassert (p != nullptr);
    bind (p);
    setName (p->getName (10));

    // Momentary is the one mode kept; any other becomes toggle.
    if (p->buttonMode.load() != MidiParam::momentary)
        p->buttonMode = MidiParam::toggle;

    p->setMaxRange (0.0f, 1.0f);
    p->setRange (0.0f, 1.0f);

    if (auto* object = p->getParam())
    {
        object->isButton = true;
        setColour (StyleSheet::edgeColorId, object->getColor());
    }

    // The range is 0..1, so -1 matches no real value and isStale answers true until the next paint
    // stores one.
    lastPaintedValue = -1.0f;
    repaint();
}

// Works on the bound parameter even when it has no value object, leaving out just the isButton
// mark. Once the parameter is gone the call does nothing.
void ML_Button::setAsButton (bool momentary)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    p->buttonMode = momentary ? MidiParam::momentary : MidiParam::toggle;
    p->setMaxRange (0.0f, 1.0f);
    p->setRange (0.0f, 1.0f);
    if (auto* object = p->getParam())
        object->isButton = true;
}

void ML_Button::setConnectedEdges (int edges)
{
    if (edges != connectedEdges)
    {
        connectedEdges = edges;
        repaint();
    }

    // Written even when the edges did not change: the field starts at 12, so a first call with 12
    // would otherwise leave the property unset.
    getProperties().set ("square", edges != 0);
}

void ML_Button::addShortcut (const juce::KeyPress& key)
{
    if (key.getKeyCode() != 0 && ! shortcuts.contains (key))
        shortcuts.add (key);

    // Looked up on each call, also for a rejected key. A button without a parent is its own top
    // level, so a call made after it joined a window moves the listener there.
    auto* top = getTopLevelComponent();
    if (top == shortcutTarget.getComponent())
        return;

    if (auto* previous = shortcutTarget.getComponent())
        previous->removeKeyListener (this);

    // Held as a SafePointer, so a window deleted before the button is skipped when the listener is
    // removed.
    shortcutTarget = top;
    top->addKeyListener (this);
}

void ML_Button::waitForKeyPress()
{
    // Lets another thread open the window; on the message thread the lock is granted at once.
    const juce::MessageManagerLock lock;
    displayMessageWindow ("Please Press a Key");
}

void ML_Button::refreshUI()
{
    auto* p = liveParam();
    if (p == nullptr)
        return;

    glow = ButtonRules::glowFor (p->isMidiLearnEnabled(), p->isMappedToMidi(), p->isAutomating(),
                                 findColour (StyleSheet::strongEdgeColorId));
    glowEffect.setGlowProperties (glow.radius, glow.colour);
    // The component keeps just a pointer to the effect, which is why glowEffect is a member. Null
    // at radius 0 spares the effect's extra drawing.
    setComponentEffect (glow.radius > 0.0f ? &glowEffect : nullptr);

    const auto colour = p->getParam()->getColor();
    setColour (juce::TextButton::buttonOnColourId, ButtonRules::onColour (colour));
    setColour (juce::TextButton::buttonColourId, ButtonRules::offColour (colour));

    if (linkableParams != nullptr)
        setName (p->getName (10));

    repaint();
}

bool ML_Button::isStale() const
{
    auto* p = liveParam();
    // An exact comparison is enough, because paint stores what the same getter returned.
    return p != nullptr && p->getParamValue() != lastPaintedValue;
}

//==============================================================================
void ML_Button::paint (juce::Graphics& g)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;

    const auto& object = *p->getParam();
    const float v = p->getParamValue();
    // Stored before the size check below, so the poll settles even for a button too small to show
    // its icon.
    lastPaintedValue = v;
    const bool on = v > 0.0f;

    // A parameter without an on icon keeps its plain icon while on.
    const bool useOnIcon = on && ! object.getOnIconPath().isEmpty();
    auto icon = useOnIcon ? object.getOnIcon() : object.getIcon();

    paintAsButton (g, this, isMouseOverOrDragging (true), isMouseButtonDown (false), on);

    const bool hasIcon = ! icon.getPath().isEmpty();
    const auto c = ButtonRules::foregroundColour (object.getColor(), ButtonRules::isDarkTheme(), hasIcon,
                                                  p->highlightWhenOff, on);

    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    // The margin is a fifth of the shorter side: 40 x 25 gives 5 and leaves 30 x 15 for the icon.
    const int m = juce::jmin (w / 5, h / 5);

    // The icon or name lies on the middle of the button's body, a gradient from its colour to
    // nothing, over the face around the button.
    const auto* owner = getParentComponent() != nullptr ? getParentComponent() : this;
    const auto face = owner->findColour (StyleSheet::backgroundColorId).withAlpha (1.0f);
    const auto body = StyleRules::buttonBody (*this, isMouseOverOrDragging (true), isMouseButtonDown (false), on);
    const std::initializer_list<juce::Colour> under { body.visible ? face.overlaidWith (body.colour.withMultipliedAlpha (0.5f)) : face };

    if (hasIcon)
    {
        auto stroke = c.interpolatedWith (icon.getStrokeFill().colour, 0.5f);
        if (stroke.getLightness() > 0.66f)
            stroke = stroke.withLightness (0.66f);

        // A fully transparent fill is left alone, as mixing it with the opaque ink would make it
        // half visible.
        auto fill = icon.getFill().colour;
        if (fill.getAlpha() != 0)
            fill = c.interpolatedWith (fill, 0.5f);

        // The theme's ink stays wherever it reads; only an ink that does not is moved, as little as
        // reading needs. A stroke of one pixel covers no pixel wholly, so its colour aims higher; a
        // fill is drawn in 8 bits. A disabled button is meant to recede: its colours stay as they are.
        if (isEnabled())
        {
            if (Contrast::worstRatio (stroke, under) < Contrast::forText)
                stroke = Contrast::readableOn (stroke, under, Contrast::forText * 1.5f);
            if (fill.getAlpha() != 0 && Contrast::worstRatio (fill, under) < Contrast::forText)
                fill = Contrast::readableOn (fill, under, Contrast::forText * 1.05f);
        }

        // The icon is a local copy, so recolouring it leaves the parameter's own icon untouched.
        icon.setFill (fill);
        icon.setStrokeFill (stroke);
        icon.setStrokeType (juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        icon.drawWithin (g, juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    const auto name = c.withLightness (findColour (StyleSheet::textColorId).getBrightness());
    g.setColour (isEnabled() ? Contrast::readableOn (name, under) : name);
    // The font grows with the button up to a height of 20: 10 gives 4, 20 and above give 14.
    g.setFont (themeFont ((float) (juce::jmin (h, 20) - 6)));
    g.drawText (p->getName (10), m / 2, m / 2, w - m, h - m, juce::Justification::centred, true);
}

void ML_Button::mouseDown (const juce::MouseEvent&)
{
    auto* p = liveParam();
    if (! isEnabled() || p == nullptr)
        return;

    // Remembered for mouseUp, because a press that opened the menu starts no gesture and its
    // release must not end one.
    menuTookPress = p->displayMenuIfAppropriate (this);
    if (menuTookPress)
        return;

    sharedData->focusedParam = p;

    if (p->buttonMode.load() == MidiParam::momentary && p->getParamValue() == 0.0f)
    {
        // The gesture opens before the write so that the host sees the change inside it; mouseUp
        // closes it.
        p->startGesture();
        p->updateValue (1.0f, true, 0.0);
    }
    else
    {
        const float next = p->getValue() == 0.0f ? 1.0f : 0.0f;
        p->startGesture();
        p->updateValue (next, true, 0.0);
    }

    // The callback may delete this button, so members are touched afterwards only if the pointer
    // still holds.
    const juce::Component::SafePointer<ML_Button> self (this);
    if (onClick)
        onClick();
    if (self != nullptr)
        repaint();
}

void ML_Button::mouseUp (const juce::MouseEvent&)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;

    // A control-click is still held at its release: the menu its press opened is not opened twice.
    if (std::exchange (menuTookPress, false) || p->displayMenuIfAppropriate (this))
        return;

    // A toggle keeps its value on release. A momentary button returns to 0 here, before
    // endGesture, so both writes belong to one gesture.
    if (p->buttonMode.load() == MidiParam::momentary && p->getParamValue() != 0.0f)
        p->updateValue (0.0f, true, 0.0);

    p->endGesture();
    repaint();
}

//==============================================================================
TriggerButton::TriggerButton (MidiParam* p) : ML_Button (p)
{
    startTimer (66);
}

TriggerButton::~TriggerButton()
{
    stopTimer();
}

void TriggerButton::refreshColorsByState (bool state)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;

    auto col = p->getParam()->getColor();
    if (! state)
        col = col.withMultipliedBrightness (0.5f).withMultipliedSaturation (0.5f);

    if (isActive && isActive())
    {
        // Asked of the look and feel, not of the button: the next line but one overrides the
        // button's own accent, and reading that back would return an earlier result.
        const auto accent = state ? getLookAndFeel().findColour (StyleSheet::accentColorId)
                                  : juce::Colours::lightgrey.darker (0.4f);
        setColour (StyleSheet::accentColorId, accent);
        col = accent.withMultipliedLightness (0.7f);
    }

    if (isTriggered)
        col = col.withMultipliedBrightness (1.3f);

    // The paint method takes its base colour from this id, which is how the colour worked out here
    // reaches the drawing.
    setColour (StyleSheet::edgeColorId, col);
    setColour (juce::TextButton::buttonColourId, col.withMultipliedBrightness (0.5f));
    setColour (juce::TextButton::buttonOnColourId, col);
}

void TriggerButton::paint (juce::Graphics& g)
{
    auto* p = liveParam();
    if (p == nullptr)
        return;

    const int W = getWidth(), H = getHeight();
    const auto bounds = getLocalBounds();
    const float x = 0.0f, y = 0.0f, w = (float) bounds.getWidth(), h = (float) bounds.getHeight();

    // The callbacks are public and may be empty; calling an empty std::function throws, hence the
    // test before each call.
    const bool active = isActive && isActive();
    const bool triggered = active && isTriggered && isTriggered();
    const bool hovered = isMouseOver (false);
    auto col = findColour (StyleSheet::edgeColorId);

    // Triggered stands where ML_Button passes the mouse-down state, and active where it passes the
    // on state.
    paintAsButton (g, this, hovered, triggered, active);

    if (active)
    {
        g.setColour (findColour (StyleSheet::accentColorId));
        // The inset of 1 keeps the stroke, which reaches 0.75 outward, inside the bounds.
        g.drawRoundedRectangle (1.0f, 1.0f, (float) W - 2.0f, (float) H - 2.0f, (float) (H / 3 - 2), 1.5f);
        col = col.withMultipliedLightness (1.2f);
    }

    if (! isActive)
        col = col.withMultipliedSaturation (0.5f);

    const bool hasTriggerPath = triggerPath.getLength() > 0.0f;

    if (hasTriggerPath)
    {
        auto c2 = col;
        // The trace turns to faint black here because the play symbol is drawn over it further
        // down.
        if (triggered || hovered)
            c2 = c2.withMultipliedAlpha (0.33f).withBrightness (0.0f);
        if (! isActive)
            c2 = c2.withMultipliedBrightness (0.5f).withMultipliedSaturation (0.5f);

        auto path = triggerPath;
        // At a width of 100 the box runs from 4 to 36. The lower limit of 0 keeps a tiny button
        // from getting a negative size.
        const juce::Rectangle<float> box (x + 4.0f, y + 6.0f, juce::jmax (0.0f, juce::jmin (w, (float) W * 0.4f) - 8.0f),
                                          juce::jmax (0.0f, h - 12.0f));
        path.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                 .getTransformToFit (path.getBounds(), box));
        g.setGradientFill (juce::ColourGradient (c2.withMultipliedAlpha (0.66f), (float) W * 0.33f, 0.0f,
                                                 c2.withMultipliedAlpha (0.1f), (float) W * 0.7f, 0.0f, false));
        g.strokePath (path, juce::PathStrokeType (1.5f));
    }

    // With a trigger path, an idle button shows that path alone; the play symbol and the
    // parameter's icon or name appear on hover or trigger. Without one they are drawn at all
    // times.
    if (! triggered && ! hovered && hasTriggerPath)
        return;

    auto c3 = col;
    if (isTriggered && isTriggered())
        c3 = c3.brighter (0.4f);

    const float s = juce::jmin (w, (float) W * 0.4f);
    const bool overTrigger = hovered && (float) getMouseXYRelative().x < (float) W * 0.4f;

    if (auto* play = findIcon (Icon::play, *this))
    {
        auto path = play->getPath();
        const juce::Rectangle<float> box (x + 6.0f, y + 6.0f, juce::jmax (0.0f, s - 8.0f), juce::jmax (0.0f, h - 12.0f));
        if (! path.getBounds().isEmpty())
            path.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                     .getTransformToFit (path.getBounds(), box));
        g.setColour (c3.withAlpha (triggered ? 1.0f : 0.25f));
        g.fillPath (path);
        g.setColour (c3.withAlpha (triggered || overTrigger ? 0.7f : 0.33f));
        g.strokePath (path, juce::PathStrokeType (1.5f));
    }

    const auto& object = *p->getParam();
    // A 100 x 30 button gives 30, so the icon's box starts at 70, is 22 wide and leaves 8 free on
    // the right.
    const float q = juce::jmin (h, (float) W / 2.0f);
    juce::DrawablePath icon;
    icon.setPath (triggered ? object.getOnIconPath() : object.getIconPath());
    icon.setFill (object.getSecondaryFill());
    icon.setStrokeFill (c3);
    icon.setStrokeType (juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    if (! icon.getPath().isEmpty())
    {
        const juce::Rectangle<float> box (x + w - q, y + 2.0f, juce::jmax (0.0f, q - 8.0f), juce::jmax (0.0f, h - 4.0f));
        icon.drawWithin (g, box, juce::RectanglePlacement::centred, overTrigger && ! triggered ? 0.5f : 1.0f);
        return;
    }

    g.setColour (c3);
    g.setFont (themeFont (13.0f, juce::Font::italic));
    g.drawText (getName(), W / 2, 0, W / 2, H, juce::Justification::centred, true);
}

void TriggerButton::mouseDown (const juce::MouseEvent& e)
{
    if ((float) e.x < (float) getWidth() / 2.0f)
    {
        // This path calls onClick as well, after switching the parameter.
        ML_Button::mouseDown (e);
        return;
    }

    const juce::Component::SafePointer<TriggerButton> self (this);
    if (onClick)
        onClick();
    if (self != nullptr)
        repaint();
}

//==============================================================================
void ML_TabButton::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const bool on = getToggleState();
    g.setFont (themeFont (11.0f));

    // From here c1 is the face, c2 the border lines, c3 the name and c4 the icon.
    auto c1 = findColour (StyleSheet::panelColorId);
    auto c2 = findColour (StyleSheet::textColorId);
    auto c3 = c2, c4 = c2;

    if (! on)
    {
        c1 = c1.withAlpha (0.15f);
        // With alpha 0 the side and top lines drawn further down do not show on an off tab.
        c2 = c2.withMultipliedBrightness (0.25f).withAlpha (0.0f);
        c3 = findColour (StyleSheet::textColorId).withMultipliedBrightness (0.45f);
    }

    if (on)
    {
        g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c1.withAlpha (0.0f), 0.0f, (float) H, false));
        g.fillAll();
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c1, 0.0f, (float) H, false));
        g.fillRect (1, 1, W - 2, H - 1);
    }

    if (on && ! tabColour.isTransparent())
        c4 = tabColour;

    // The name reads on the tab's face: its fill over the background around it.
    {
        const auto face = findColour (StyleSheet::backgroundColorId).withAlpha (1.0f);
        // Checked against both the bare face and the filled one, because an on tab's fill fades
        // from full at the top to nothing at the bottom.
        c3 = Contrast::readableOn (c3, { face, face.overlaidWith (c1) });
    }

    const auto name = getName();
    float tw = 0.0f;
    if (name.isNotEmpty())
    {
        juce::TextLayout layout;
        juce::AttributedString text (name.upToFirstOccurrenceOf ("\n", false, false));
        text.setFont (g.getCurrentFont());
        // The width is so large that the line is measured without wrapping.
        layout.createLayout (text, 1.0e6f);
        tw = layout.getNumLines() > 0 ? layout.getLine (0).getLineBoundsX().getLength() : 0.0f;
    }

    const float s = 0.7f * g.getCurrentFont().getHeight();
    const bool hasIcon = ! icon.getPath().isEmpty();
    if (hasIcon)
        tw += 4.0f + s;

    const juce::Point<float> origin (((float) W - tw) / 2.0f, ((float) H - s) / 2.0f);

    if (! hasIcon)
    {
        g.setColour (c3);
        g.drawText (name, juce::Rectangle<float> (origin.x, origin.y, tw, s), juce::Justification::centred, true);
    }
    else
    {
        juce::DrawablePath copy;
        copy.setPath (icon.getPath());
        copy.setStrokeFill (on ? c4 : c3);
        copy.setStrokeType (juce::PathStrokeType (2.0f));
        copy.setFill (c4.withMultipliedAlpha (0.1f));
        const float iconWidth = juce::jmin (tw, s);
        copy.drawWithin (g, { origin.x, origin.y, iconWidth, s },
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        g.setColour (c3);
        // The box is 4 wider than the name and the text sits at its right, which leaves the gap
        // after the icon.
        g.drawText (name, juce::Rectangle<float> (origin.x + iconWidth, origin.y, tw - iconWidth, s),
                    juce::Justification::centredRight, true);
    }

    g.setColour (c2);
    g.drawLine (0.0f, 0.0f, 0.0f, (float) H + 1.0f, 2.0f);
    g.drawLine ((float) W, 0.0f, (float) W, (float) H + 1.0f, 2.0f);
    g.drawLine (0.0f, 0.0f, (float) W, 0.0f, 2.0f);

    // The selected tab gets no bottom line and so stays open toward what lies below it.
    if (! on)
    {
        g.setColour (findColour (StyleSheet::textColorId));
        g.drawLine (-1.0f, (float) H, (float) W + 2.0f, (float) H, 2.0f);
    }
}
