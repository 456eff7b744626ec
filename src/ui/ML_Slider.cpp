/*
 * Shows one bound parameter as a knob, bar, track or button, and turns presses, drags, typed
 * numbers and menu picks into changes to it. SliderRules holds the arithmetic, which works on
 * plain values. setMidiParam moves the change listener from the old parameter to the new one;
 * broadcasts then lead to refreshUI, while a poll catches values that move silently. pressGesture
 * remembers a gesture opened by a press, so that rebinding or destruction can close it. The knob
 * is built from four tinted SVG layers kept as images and rendered again only when marked dirty.
 */
#include "ui/ML_Slider.h"

#include "BinaryData.h"
#include "core/MidiParam.h"
#include "core/ParamMenuDispatcher.h"
#include "ui/DisplayArea.h"
#include "ui/Frames.h"
#include "ui/ShowingPoll.h"
#include "ui/ParamMenus.h"
#include "ui/Style.h"

#include <cmath>

//==============================================================================
namespace SliderRules
{
// The order of the tests decides: a button wins over any style, and a style other than rotary is
// linear whatever its shape. A rotary slider of 100 x 40 becomes a horizontal bar, 40 x 100 a
// vertical one, and 60 x 40 stays a knob; alwaysKnob turns both bar cases off.
Drawing chooseDrawing (bool isButtonRangeAndFlag, int style, int width, int height, bool alwaysKnob) noexcept
{
    if (isButtonRangeAndFlag)
        return Drawing::button;
    if (style != juce::Slider::RotaryHorizontalVerticalDrag)
        return Drawing::linear;
    if (! alwaysKnob && width >= 2 * height)
        return Drawing::horizontalBar;
    if (! alwaysKnob && height > 2 * width)
        return Drawing::verticalBar;
    return Drawing::rotary;
}

// Tracks and bars follow the pointer's absolute position, so a press jumps there. A knob moves
// relative to the press, with 300 pixels for the full range: from 0.5, dragging 30 right and 60 up
// gives 0.5 + 90 / 300 = 0.8.
float dragProportion (int style, int width, int height, bool alwaysKnob, juce::Point<int> position,
                      juce::Point<int> offsetFromPress, float dragStartValue) noexcept
{
    // At least 1, so that a component without a size cannot cause a division by zero.
    const auto w = static_cast<float> (juce::jmax (1, width));
    const auto h = static_cast<float> (juce::jmax (1, height));
    float p;

    if (style == juce::Slider::LinearVertical)
        p = (h - static_cast<float> (position.y)) / h;
    else if (width >= 2 * height && ! alwaysKnob)
        p = static_cast<float> (position.x) / w;
    else if (height >= 2 * width && ! alwaysKnob)
        p = (h - static_cast<float> (position.y)) / h;
    else
        p = dragStartValue + static_cast<float> (offsetFromPress.x - offsetFromPress.y) / 300.0f;

    return juce::jlimit (0.0f, 1.0f, p);
}

float applyFineMode (float proportion, float dragStartValue, bool fine) noexcept
{
    // Fine mode keeps a tenth of the distance from the start: from 0.4, a target of 0.9 becomes
    // 0.45.
    return fine ? dragStartValue + (proportion - dragStartValue) / 10.0f : proportion;
}

juce::Rectangle<int> captionBounds (int style, int width, int height, bool alwaysKnob) noexcept
{
    // Also keeps the ratio below from dividing by a height of 0.
    if (width <= 0 || height <= 0)
        return {};

    if (style != juce::Slider::RotaryHorizontalVerticalDrag)
        return { 0, 0, width, 15 };

    const auto ratio = static_cast<float> (width) / static_cast<float> (height);
    if (alwaysKnob || (ratio > 0.5f && ratio < 2.0f && height >= 36))
    {
        // A 60 x 60 knob takes the smaller of 43 and 52, and 43 * 0.97 + 2 puts the caption at y =
        // 43. Shapes that miss this test have the caption over their whole area.
        const auto y = static_cast<int> (static_cast<float> (juce::jmin (height - 17, width - 8)) * 0.97f + 2.0f);
        return { 0, y, width, 20 };
    }
    return { 0, 0, width, height };
}

// Recolours an SVG by swapping each grey for the tint at the same brightness, so the shading
// survives. The search is case-sensitive and toDisplayString writes capitals, so greys in the SVG
// have to be six-digit, upper-case hex to be found.
juce::String tintSvg (juce::String svg, juce::Colour tint)
{
    for (int d = 0; d <= 256; ++d)
    {
        const auto brightness = static_cast<float> (d) / 256.0f;
        svg = svg.replace ("#" + juce::Colours::white.withBrightness (brightness).toDisplayString (false),
                           "#" + tint.withBrightness (brightness).toDisplayString (false));
    }
    // Comes last because white may also be written by name, which the hex search does not match.
    return svg.replace ("white", "#" + tint.withBrightness (1.0f).toDisplayString (false));
}

std::optional<float> typedValue (const juce::String& text, const juce::String& prefix)
{
    // Units or letters reject the whole text. Empty text passes this test and reads as 0.
    if (! text.containsOnly ("0123456789.-"))
        return std::nullopt;

    auto t = text.getDoubleValue();
    // Turns a typed ratio into a share: 4 becomes 1 - 1/4 = 0.75. Typing 0 divides by zero, and
    // the finite test below then drops the result.
    if (prefix == ":1")
        t = 1.0 - 1.0 / t;
    if (! std::isfinite (t))
        return std::nullopt;
    return static_cast<float> (t);
}

std::optional<NameChoice> valueNameChoice (const juce::StringArray& names, bool namesAreValues, int item)
{
    const int n = names.size();
    if (item < 1 || item > n)
        return std::nullopt;

    // For items 1 to n this comes to item - 1: with n = 5, item 2 gives 4 * 2 / 5 = 1.
    // getValueNameMenu uses the same formula, and the two must stay alike or a row would set
    // another row's value. The 64-bit product cannot overflow.
    const auto& chosen = names[static_cast<int> (static_cast<juce::int64> (n - 1) * item / n)];
    if (namesAreValues)
    {
        // A fraction is worked out from its denominator: "1/8" gives 0.125. getFloatValue alone
        // would stop at the slash and return 1.
        if (chosen.startsWith ("1/"))
            return NameChoice { true, 1.0f / chosen.substring (2).getFloatValue() };
        return NameChoice { true, chosen.getFloatValue() };
    }
    // A single name has no spacing to divide by, so it stands for position 0.
    if (n == 1)
        return NameChoice { false, 0.0f };
    // Names that are not numbers are spread evenly over 0..1: item 2 of 5 gives 0.25.
    return NameChoice { false, static_cast<float> (item - 1) / static_cast<float> (n - 1) };
}
} // namespace SliderRules

//==============================================================================
namespace
{
// The paint code relies on these positions: 0 is the track, 1 the knob, 2 the highlights that stay
// still and 3 the highlights that turn with the knob.
const char* layerResource (int index, int& size)
{
    switch (index)
    {
        case 0: size = BinaryData::knob_track_svgSize; return BinaryData::knob_track_svg;
        case 1: size = BinaryData::knob_svgSize; return BinaryData::knob_svg;
        case 2: size = BinaryData::knob_highlights_svgSize; return BinaryData::knob_highlights_svg;
        default: size = BinaryData::knob_highlights_rot_svgSize; return BinaryData::knob_highlights_rot_svg;
    }
}

juce::Path pieSegment (juce::Rectangle<float> box, float from, float to, float inner)
{
    juce::Path p;
    p.addPieSegment (box, from, to, inner);
    return p;
}

/** The area a drawing's shapes fill, in the drawing's coordinates. The framework's outline of a
    stroked shape is the outline of its stroke (two thin rims around a band), not the band itself. */
juce::Path filledAreaOf (const juce::Drawable& drawing)
{
    juce::Path area;

    if (auto* shape = dynamic_cast<const juce::DrawablePath*> (&drawing))
        area = shape->getPath();
    else if (dynamic_cast<const juce::DrawableComposite*> (&drawing) != nullptr)
    {
        for (auto* child : drawing.getChildren())
            if (auto* d = dynamic_cast<const juce::Drawable*> (child))
                area.addPath (filledAreaOf (*d));
    }
    else
    {
        return drawing.getOutlineAsPath(); // already in the parent's coordinates
    }

    // Each level applies its own transform after gathering its children, so nested transforms
    // combine from the innermost shape outwards.
    area.applyTransform (drawing.getTransform());
    return area;
}
} // namespace

ML_Slider::ML_Slider (MidiParam* p)
    : glow(), label (this, "name")
{
    glow.setGlowProperties (0.0f, juce::Colours::lightblue);

    if (p != nullptr)
    {
        setName (p->getName (10));
        label.setName (p->getName (10));
    }

    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setWantsKeyboardFocus (true);
    setComponentEffect (nullptr);

    addAndMakeVisible (label);
    label.setWantsKeyboardFocus (false);
    label.addListener (this);

    setMidiParam (p, true);
    refreshUI();

    // The callback holds a bare this; the destructor takes it off the poll before anything else.
    ShowingPoll::add (*this, [this] { timerCallback(); });
}

ML_Slider::~ML_Slider()
{
    ShowingPoll::remove (*this);

    label.removeListener (this);
    if (auto* p = param.get())
    {
        // Gone under a held button (its editor closed mid-drag): the host still hears the end.
        if (pressGesture)
            p->endGesture();

        p->removeChangeListener (this);
    }
}

void ML_Slider::setMidiParam (MidiParam* p, bool takeName)
{
    if (p != param.get())
    {
        if (auto* old = param.get())
        {
            // The end must go to the parameter that received the start, so it is sent before param
            // changes.
            if (pressGesture)
                old->endGesture();

            old->removeChangeListener (this);
        }

        pressGesture = false;
        // param has to be set before referTo runs, since referTo reads the parameter from it.
        param = p;
        if (p != nullptr)
        {
            p->addChangeListener (this);
            referTo (p->getParam());
        }
        refreshUI();
    }

    if (takeName)
        if (auto* bound = param.get())
            if (bound->getName (10) != getName())
            {
                setName (bound->getName (10));
                refreshLabel();
            }

    refreshLabel();
}

// Binds a value object to the current parameter and takes over its enabled state. With no object
// the slider drops its own name, and refreshLabel falls back to the parameter's. An object without
// a parameter changes nothing.
void ML_Slider::referTo (ParameterValueObject* object)
{
    auto* p = param.get();
    if (object != nullptr && p != nullptr)
    {
        p->setParam (object, true);
        refreshUI();
        setEnabled (object->isEnabled());
    }
    else if (object == nullptr && getName().isNotEmpty())
    {
        setName ({});
        refreshLabel();
    }
}

void ML_Slider::refreshUI()
{
    auto* p = param.get();
    if (p == nullptr || p->getParam() == nullptr)
        return;

    p->setSkewFactor (p->getNormalisableRange().skew);

    if (getLinkableParams() != nullptr)
    {
        if (p->getName (10) != getName())
            setName (p->getName (10));
        refreshLabel();
    }
    refreshLabel();

    // A press can enable a disabled slider for as long as it is held, so a broadcast arriving
    // during the drag must not switch it off again; mouseUp takes the parameter's state
    // afterwards.
    if (! isMouseButtonDown())
        setEnabled (p->isEnabled());

    repaint();
}

void ML_Slider::refreshLabel()
{
    juce::String text = getName();
    if (text.isEmpty())
        if (auto* p = param.get())
            text = p->getName (10);

    label.setName (text);
    label.refreshSliderLink (this);
    // While its timer runs, the label is left with the text it is showing; the name would
    // otherwise overwrite it on each refresh.
    if (! label.isTimerRunning())
        label.setText (text, juce::dontSendNotification);

    label.setVisible (labelVisible);
    copyColoursToLabel();
}

void ML_Slider::copyColoursToLabel()
{
    copyAllExplicitColoursTo (label);
}

void ML_Slider::toggleInverted()
{
    if (auto* p = param.get())
    {
        p->setInverted (! p->isInverted());
        repaint();
    }
}

bool ML_Slider::isButtonMode() const
{
    auto* p = param.get();
    if (p == nullptr || p->getParam() == nullptr)
        return false;
    const auto& range = p->getCurrentRange();
    // The flag alone is not enough: the current range must be exactly 0 to 1, so a narrowed range
    // makes the control a slider again.
    return range.start == 0.0f && range.end == 1.0f && p->getParam()->isButton;
}

double ML_Slider::valueToProportionOfLength (double value) const
{
    auto* p = param.get();
    if (p == nullptr)
        return 0.0;
    // Values outside the range are clamped to its ends, so the result can be used as a position
    // directly.
    return juce::jlimit (0.0, 1.0, static_cast<double> (p->getNormalisableRange().convertTo0to1 (static_cast<float> (value))));
}

double ML_Slider::proportionOfLengthToValue (double proportion) const
{
    auto* p = param.get();
    if (p == nullptr)
        return 0.0;
    return p->getNormalisableRange().convertFrom0to1 (static_cast<float> (juce::jlimit (0.0, 1.0, proportion)));
}

// Not a pure calculation: it writes the value to the parameter and returns what the parameter then
// holds. Without a parameter the value comes back unchanged.
double ML_Slider::snapValue (double value, juce::Slider::DragMode)
{
    auto* p = param.get();
    if (p == nullptr)
        return value;
    p->updateValue (static_cast<float> (value), true, 0.0);
    return p->getParamValue();
}

void ML_Slider::setSkewFactor (double skew)
{
    if (auto* p = param.get())
        if (p->getParam() != nullptr)
            p->setSkewFactor (skew);
}

juce::String ML_Slider::getUnits() const
{
    auto* p = param.get();
    return p != nullptr && p->getParam() != nullptr ? p->getUnits() : juce::String();
}

juce::String ML_Slider::getCustomPrefix() const
{
    auto* p = param.get();
    return p != nullptr && p->getParam() != nullptr ? p->customPrefix : juce::String();
}

void ML_Slider::hideLabels()
{
    labelVisible = false;
    label.setVisible (false);
}

void ML_Slider::setVisible (bool shouldBeVisible)
{
    ColorShiftingComponent::setVisible (shouldBeVisible);
    // labelVisible keeps hideLabels in force: showing the slider again does not bring its label
    // back.
    label.setVisible (shouldBeVisible && labelVisible);
}

void ML_Slider::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

void ML_Slider::lookAndFeelChanged()
{
    copyColoursToLabel();
    // The cached images depend on the theme's colours, so all four are rendered again on the next
    // knob paint.
    for (auto& layer : layers)
        layer.dirty = true;
    repaint();
}

SliderRules::Drawing ML_Slider::currentDrawing() const
{
    return SliderRules::chooseDrawing (isButtonMode(), style, getWidth(), getHeight(), alwaysKnob);
}

//==============================================================================
void ML_Slider::paint (juce::Graphics& g)
{
    auto* p = param.get();
    if (p == nullptr)
    {
        g.fillAll (findColour (StyleSheet::shadeColorId).withAlpha (0.75f));
        return;
    }

    refreshColors();
    copyColoursToLabel();

    if (getWidth() < 5 || getHeight() < 5)
        return;

    const bool hot = isEnabled() && looksHovered();

    auto* object = p->getParam();
    const auto base = tint();

    // Tinting and parsing four SVGs on each paint would be costly, so it happens only when the
    // tint differs from the stored one.
    if (base != tintColour)
    {
        tintColour = base;
        refreshSVGs();
    }

    knobColour = base;
    // tint() fixes the brightness at 0.75, so the track comes to 0.375 and the shadow to 0.1875
    // before any hover lift.
    trackColour = base.withMultipliedBrightness (0.5f);
    shadowColour = base.withMultipliedBrightness (0.25f);

    if (hot)
    {
        trackColour = trackColour.withMultipliedBrightness (hoverLift);
        shadowColour = shadowColour.withMultipliedBrightness (hoverLift);
        knobColour = knobColour.withMultipliedBrightness (hoverLift);
    }

    // Has to return here, because several of the drawing methods below use the value object
    // without checking it.
    if (object == nullptr)
    {
        g.setColour (findColour (StyleSheet::shadeColorId).withAlpha (0.5f));
        g.fillRect (getLocalBounds().reduced (2));
        return;
    }

    if (p->isMidiLearnEnabled())
    {
        const auto target = p->isMappedToMidi() ? juce::Colours::orange : juce::Colours::green;
        // During MIDI learn all three shades move 30 % of the way to orange when a controller is
        // mapped, or to green when none is.
        knobColour = knobColour.interpolatedWith (target, 0.3f);
        trackColour = trackColour.interpolatedWith (target, 0.3f);
        shadowColour = shadowColour.interpolatedWith (target, 0.3f);
    }

    // timerCallback compares against this, so a value that was just painted does not ask for
    // another repaint.
    lastPaintedValue = p->getValue();

    switch (currentDrawing())
    {
        case SliderRules::Drawing::button: paint_button (g); break;
        case SliderRules::Drawing::linear: paint_linear (g); break;
        case SliderRules::Drawing::horizontalBar: paint_bar_horizontal (g); break;
        case SliderRules::Drawing::verticalBar: paint_bar_vertical (g); break;
        case SliderRules::Drawing::rotary: paint_rotary_SVG (g); break;
    }
}

void ML_Slider::refreshSVGs()
{
    for (int i = 0; i < 4; ++i)
    {
        auto& layer = layers[i];
        int size = 0;
        const auto* data = layerResource (i, size);
        layer.svg = juce::String::fromUTF8 (data, size);

        if (layer.svg.isEmpty())
        {
            layer.drawing.reset();
            continue;
        }

        // If the XML or the SVG cannot be read, the layer keeps the drawing it already had.
        if (auto xml = juce::parseXML (SliderRules::tintSvg (layer.svg, tintColour)))
            if (auto drawing = juce::Drawable::createFromSVG (*xml))
            {
                drawing->replaceColour (juce::Colours::white, findColour (StyleSheet::backgroundColorId).withBrightness (1.0f));
                layer.drawing = std::move (drawing);
            }
    }
}

// Renders one layer into its own component-sized image, and does nothing while the layer is clean.
// Layers are rendered upright; paint_rotary_SVG turns the rotating ones when it draws them.
void ML_Slider::paint_render_layer (int index, juce::Rectangle<float> box)
{
    auto& layer = layers[index];
    if (! layer.dirty)
        return;
    // Cleared before the drawing is looked at, so a layer without one stays an empty image and is
    // not retried on every paint.
    layer.dirty = false;

    const int w = juce::jmax (1, getWidth()), h = juce::jmax (1, getHeight());
    if (layer.image.getWidth() != w || layer.image.getHeight() != h)
        layer.image = juce::Image (juce::Image::ARGB, w, h, true);
    else
        layer.image.clear (layer.image.getBounds());

    if (layer.drawing == nullptr)
        return;

    juce::Graphics g (layer.image);
    // The knob's bounds serve as the common reference, so that the highlight layers turn about its
    // centre and scale with it.
    const auto knobBounds = layers[1].drawing != nullptr ? layers[1].drawing->getDrawableBounds()
                                                         : layer.drawing->getDrawableBounds();

    switch (index)
    {
        case 0:
            // The outline is kept in the drawing's own coordinates; paint_rotary_SVG fits it to
            // the knob's box and clips the arcs with it.
            layer.outline = filledAreaOf (*layer.drawing);
            layer.drawing->drawWithin (g, box, juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop, 1.0f);
            break;
        case 1:
            layer.drawing->drawWithin (g, box, juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred, 1.0f);
            break;
        case 2:
        {
            const auto screen = getScreenBounds().toFloat();
            const auto area = monitorAreaFor (*this).toFloat();
            // Points the still highlights at the top centre of the monitor, as if the light came
            // from there. Straight below that point the angle is 0; a knob 500 pixels to its left
            // and 500 below it gets a clockwise turn of 45 degrees.
            const auto angle = std::atan2 (area.getCentreX() - screen.getCentreX(), screen.getCentreY() - area.getY());
            const auto centre = knobBounds.getCentre();
            layer.drawing->setTransform (juce::AffineTransform::rotation (angle, centre.x, centre.y));
            layer.drawing->drawWithin (g, box, juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred, 1.0f);
            break;
        }
        default:
            // Maps the knob's bounds onto the box, not this layer's own, so the highlights keep
            // their place on the knob. With knob bounds 100 wide starting at x = 10 and a box 50
            // wide, x = 10 lands on the box's left edge and everything is halved.
            layer.drawing->draw (g, 1.0f,
                                 juce::AffineTransform::translation (-knobBounds.getX(), -knobBounds.getY())
                                     .scaled (box.getWidth() / juce::jmax (1.0f, knobBounds.getWidth()),
                                              box.getHeight() / juce::jmax (1.0f, knobBounds.getHeight()))
                                     .translated (box.getX(), box.getY()));
            break;
    }
}

void ML_Slider::paint_rotary_SVG (juce::Graphics& g)
{
    auto* p = param.get();
    if (getHeight() < 26 || getWidth() < 26)
        return;

    const auto v = p->getValue();
    // A NaN would carry on into every angle and path below.
    if (std::isnan (v))
        return;
    const auto m = p->getVisualModValue();

    const auto start = SliderRules::valueAngle (0.0f);
    const auto a = SliderRules::valueAngle (v);
    lastAngle = a;

    const auto screenX = static_cast<float> (getScreenX());
    // The still highlights depend on where the knob sits on the screen, so a changed x renders
    // them again. moved() asks for the repaint that leads here.
    if (screenX != lastScreenX)
    {
        lastScreenX = screenX;
        layers[2].dirty = true;
    }

    // The arc brightens with the value: 0.35 at 0, 0.675 at one half and full brightness at 1.
    const auto arcColour = knobColour.withBrightness (0.35f + 0.65f * juce::jlimit (0.0f, 1.0f, v));
    // Leaves 13 pixels of height and 8 of width free around the knob: 60 x 60 gives min (47, 52) =
    // 47.
    const int s = juce::jmin (getHeight() - 13, getWidth() - 8);
    if (s < 10)
        return;
    const juce::Rectangle<float> knobBox (static_cast<float> (getWidth() / 2 - s / 2), 4.0f, static_cast<float> (s), static_cast<float> (s));

    // Called for the outline it stores; the track's image itself is not drawn, only the arcs
    // clipped to its shape.
    paint_render_layer (0, knobBox);

    if (auto& track = layers[0]; track.drawing != nullptr)
    {
        juce::Graphics::ScopedSaveState save (g);
        auto clip = track.outline;
        // This placement must match the one used to render layer 0, or the clip would drift away
        // from the track.
        clip.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop)
                                 .getTransformToFit (track.drawing->getDrawableBounds(), knobBox));
        // The outline may join several overlapping shapes, and an even-odd fill would leave holes
        // where they overlap.
        clip.setUsingNonZeroWinding (true);
        g.reduceClipRegion (clip);
        g.setColour (findColour (StyleSheet::shadeColorId));
        g.fillPath (clip);

        auto* object = p->getParam();
        g.setColour (object->isRecording() ? juce::Colours::red.withAlpha (0.5f) : arcColour);
        g.fillPath (pieSegment (knobBox, start, a, 0.8f));

        const auto& current = p->getCurrentRange();
        const auto& full = p->getMaxRange();
        // A yellow band marks the current range when it differs from the full one, both ends
        // measured on the full range.
        if (current.start != full.start || current.end != full.end)
        {
            const auto lo = full.convertTo0to1 (current.start), hi = full.convertTo0to1 (current.end);
            g.setColour (juce::Colours::yellow.withAlpha (0.3f));
            g.fillPath (pieSegment (knobBox, SliderRules::valueAngle (lo), SliderRules::valueAngle (hi), 0.8f));
        }

        // The modulated value stops at the ends: 0.8 with 0.4 added gives 1.0. Negative modulation
        // puts b below a, so the angles are sorted for the segment.
        const auto mv = juce::jlimit (0.0f, 1.0f, v + m);
        if (mv != v)
        {
            const auto b = SliderRules::valueAngle (mv);
            const auto segment = pieSegment (knobBox, juce::jmin (a, b), juce::jmax (a, b), 0.6f);
            g.setColour (p->getModColour().withAlpha (0.5f));
            g.fillPath (segment);
            g.setColour (p->getModColour());
            g.strokePath (segment, juce::PathStrokeType (1.0f));
        }
    }

    g.setOpacity (1.0f);
    // An eighth is taken off each side: a box of 48 leaves a knob of 36, with the arc around it.
    const auto inner = knobBox.reduced (static_cast<float> (s) / 8.0f);
    const auto centre = inner.getCentre();

    paint_render_layer (1, inner);
    // Only the transform depends on the value, so turning the knob reuses the images. Layer 2 is
    // drawn between the two turning layers without rotation, so that its light seems to stay in
    // place.
    g.drawImageTransformed (layers[1].image, juce::AffineTransform::rotation (a, centre.x, centre.y));
    paint_render_layer (2, inner);
    g.drawImageAt (layers[2].image, 0, 0);
    paint_render_layer (3, inner);
    g.drawImageTransformed (layers[3].image, juce::AffineTransform::rotation (a, centre.x, centre.y));
}

juce::Colour ML_Slider::tint() const
{
    auto* p = param.get();
    auto* object = p != nullptr ? p->getParam() : nullptr;
    // The object's own colour counts only when one was set with some opacity; otherwise the
    // theme's edge colour stands in. Brightness is fixed at 0.75 either way, so a dark choice
    // still shows.
    auto base = (object != nullptr && object->getColourAsSet().getFloatAlpha() > 0.0f) ? object->getColor()
                                                                                          : findColour (StyleSheet::edgeColorId);
    base = base.withBrightness (0.75f);
    return isEnabled() ? base : base.withMultipliedSaturation (0.5f);
}

// Gives the colours a bar can have behind text, in the order empty, filled, filled and hovered.
// The face is made opaque first, so each blend ends in a solid colour.
std::array<juce::Colour, 3> ML_Slider::barBackdrops() const
{
    const auto* owner = getParentComponent();
    const auto face = (owner != nullptr ? owner->findColour (StyleSheet::backgroundColorId) : findColour (StyleSheet::backgroundColorId))
                          .withAlpha (1.0f);
    const auto empty = face.overlaidWith (findColour (StyleSheet::shadeColorId));
    // Has to follow paint and paint_bar, where the track is half the tint's brightness and the
    // fill is dimmed by barFillDim; a change there needs the same change here.
    const auto fill = tint().withMultipliedBrightness (0.5f * barFillDim);
    return { empty, empty.overlaidWith (fill), empty.overlaidWith (fill.withMultipliedBrightness (hoverLift)) };
}

// Draws along x only, from 0 at the left; the vertical bar turns the context instead. The
// parameter and its value object must both exist, which paint has checked.
void ML_Slider::paint_bar (juce::Graphics& g, int length, int thickness)
{
    auto* p = param.get();
    const auto L = static_cast<float> (length), T = static_cast<float> (thickness);
    const auto v = p->getValue();
    const auto m = p->getVisualModValue();
    const auto shade = findColour (StyleSheet::shadeColorId);

    g.setColour (shade);
    g.fillRect (juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, L - 1.0f), juce::jmax (0.0f, T - 1.0f)));

    // A length of 101 at v = 0.5 fills 100 * 0.5 - 1 = 49 pixels. Near 0 the sum turns negative,
    // hence the lower limit.
    const juce::Rectangle<float> valueRect (0.5f, 0.5f, juce::jmax (0.0f, (L - 1.0f) * v - 1.0f), juce::jmax (0.0f, T - 1.0f));
    g.setColour (trackColour.withMultipliedBrightness (barFillDim));
    g.fillRect (valueRect);

    if (p->getParam()->isRecording())
    {
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRect (valueRect);
    }
    else if (m != 0.0f)
    {
        const auto mod = p->getModColour();
        // The gradient runs to the unclamped end while the rectangle stops at the bar's: with L =
        // 100, v = 0.8 and m = 0.4, it spans 80 to 120 but is seen only from 80 to 100.
        const juce::ColourGradient gradient (mod.withAlpha (0.0f), v * L, 0.0f, mod.withAlpha (0.33f), (v + m) * L, 0.0f, false);
        const auto x1 = v * L, x2 = juce::jlimit (0.0f, 1.0f, v + m) * L;
        const juce::Rectangle<float> span (juce::jmin (x1, x2), 0.0f, std::abs (x2 - x1), T);
        g.setGradientFill (gradient);
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    g.setColour (shade.withAlpha (0.33f));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, L, T), 3.0f);
}

void ML_Slider::paint_bar_horizontal (juce::Graphics& g)
{
    paint_bar (g, juce::jmax (getWidth(), getHeight()), juce::jmin (getWidth(), getHeight()));
}

void ML_Slider::paint_bar_vertical (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState save (g);
    // A quarter turn anticlockwise, then a shift down by the height, puts the bar's start at the
    // bottom and its end at the top, so values grow upwards.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi)
                        .translated (0.0f, static_cast<float> (getHeight())));
    paint_bar (g, juce::jmax (getWidth(), getHeight()), juce::jmin (getWidth(), getHeight()));
}

void ML_Slider::paint_linear (juce::Graphics& g)
{
    auto* p = param.get();
    const auto bg = findColour (StyleSheet::shadeColorId);
    const auto v = p->getValue();
    const auto m = p->getVisualModValue();
    const int w = getWidth(), h = getHeight();
    // Wraps a brightness that passes 1 back to the dark end: 0.8 + 0.3 gives 0.1, so the outline
    // stands out on light colours too.
    auto frac = [] (float x) { return x - std::floor (x); };

    if (w <= h)
    {
        if (h < 28)
            return;
        const int c = 15;
        // The top 15 pixels are left to the caption. A height of 100 gives a track of 81, from y =
        // 17 to 98.
        const int len = h - 4 - c;
        if (len < 20)
            return;
        const int th = juce::jmax (10, h / 20);

        const juce::Rectangle<float> track (static_cast<float> (w / 2 - 3), static_cast<float> (c + 2), 6.0f, static_cast<float> (len));
        g.setColour (bg.withAlpha (0.66f));
        g.fillRoundedRectangle (track, 3.0f);
        g.setGradientFill (juce::ColourGradient (bg.withBrightness (frac (bg.getBrightness() + 0.3f)), 0.0f, track.getY(),
                                                 bg.withBrightness (frac (bg.getBrightness() + 0.5f)), 0.0f, track.getBottom(), false));
        g.drawRoundedRectangle (track, 3.0f, 1.3f);

        // Keeps the whole thumb between the caption and the bottom edge. At a height of 100 with a
        // 10-pixel thumb the centre stays within 21 and 94, though the track would put it at 17
        // for full and 98 for zero.
        const auto centre = juce::jlimit (static_cast<float> (c) + static_cast<float> (th) / 2.0f + 1.0f,
                                          static_cast<float> (h) - static_cast<float> (th) / 2.0f - 1.0f,
                                          (1.0f - v) * static_cast<float> (len) + static_cast<float> (c + 2));

        if (m != 0.0f)
        {
            const auto y2 = (1.0f - juce::jlimit (0.0f, 1.0f, v + m)) * static_cast<float> (len) + static_cast<float> (c + 2);
            const auto mod = p->getModColour();
            g.setGradientFill (juce::ColourGradient (mod.withAlpha (0.0f), 0.0f, centre, mod.withAlpha (0.5f), 0.0f, y2, false));
            const juce::Rectangle<float> span (static_cast<float> (w / 2 - 2), juce::jmin (centre, y2), 4.0f, std::abs (y2 - centre));
            g.fillRect (span);
            g.drawRect (span, 2.0f);
        }

        const juce::Rectangle<float> thumb (0.0f, centre - static_cast<float> (th) / 2.0f, static_cast<float> (w - 2), static_cast<float> (th));
        const auto gx = static_cast<float> (w - 2) / 2.0f + 1.0f;
        const auto back = findColour (StyleSheet::backgroundColorId).withAlpha (0.6f);
        g.setGradientFill (juce::ColourGradient (shadowColour.withAlpha (0.9f), gx, centre + 0.1f * static_cast<float> (th),
                                                 back, gx, centre + 0.8f * static_cast<float> (th), false));
        g.fillRoundedRectangle (thumb, static_cast<float> (h) / 3.0f);
        g.setGradientFill (juce::ColourGradient (findColour (StyleSheet::edgeColorId).withMultipliedBrightness (1.25f), gx,
                                                 centre + 0.1f * static_cast<float> (th), back, gx, centre + 0.8f * static_cast<float> (th), false));
        g.drawRoundedRectangle (thumb, static_cast<float> (h) / 3.0f, 1.25f);
        return;
    }

    const juce::Rectangle<float> track (2.0f, static_cast<float> (h / 2 - 5), static_cast<float> (w - 4), 10.0f);
    g.setColour (bg.withAlpha (0.75f));
    g.fillRoundedRectangle (track, 5.0f);
    g.setGradientFill (juce::ColourGradient (findColour (StyleSheet::backgroundColorId), 0.0f, 2.0f,
                                             findColour (StyleSheet::panelColorId), 0.0f, track.getBottom(), false));
    g.drawRoundedRectangle (track, 5.0f, 1.0f);

    const auto vx = v * static_cast<float> (w);
    // Centres the 12-pixel thumb on the value and stops it at both ends: in a width of 200, v =
    // 0.5 starts it at 94, 0 at 0 and 1 at 188.
    const auto x = vx < 6.0f ? 0.0f : juce::jmin (static_cast<float> (w - 6), vx) - 6.0f;
    const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, static_cast<float> (h - 2));
    g.setColour (findColour (StyleSheet::backgroundColorId));
    g.fillRoundedRectangle (thumb, 5.0f);
    const SwappedColourRim rim { findColour (StyleSheet::edgeColorId), findColour (StyleSheet::shadeColorId),
                                 { 0.0f, thumb.getY() }, { 0.0f, thumb.getBottom() }, false, 1.0f };
    rim.draw (g, thumb, 5.0f, juce::Rectangle<float> (x + 1.0f, 2.0f, 10.0f, static_cast<float> (h - 4)), 4.0f);
}

void ML_Slider::paint_button (juce::Graphics& g)
{
    auto* p = param.get();
    // A button draws its name itself when it is at least 25 pixels high, so the label would double
    // it.
    label.setVisible (false);

    auto area = getLocalBounds();
    if (getHeight() >= 25)
    {
        g.setColour (findColour (StyleSheet::textColorId).withMultipliedAlpha (0.7f));
        g.setFont (juce::Font (10.0f));
        g.drawText (getName(), juce::Rectangle<int> (0, 0, getWidth(), 10), juce::Justification::centred, true);
        area.removeFromTop (juce::jmin (12, area.getHeight()));
    }

    area = area.reduced (2);
    if (area.isEmpty())
        return;

    auto* object = p->getParam();
    // Only exactly 1 counts as on, and that is what the toggle in mouseDown writes.
    const auto icon = p->getValue() == 1.0f ? object->getOnIcon() : object->getIcon();
    icon.drawWithin (g, area.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}

//==============================================================================
void ML_Slider::resized()
{
    if (getWidth() == 0 || getHeight() == 0)
        return;

    // Only the rotary drawing uses the cached layers, whose images have the component's size.
    if (style == juce::Slider::RotaryHorizontalVerticalDrag)
        for (auto& layer : layers)
            layer.dirty = true;

    label.setBounds (SliderRules::captionBounds (style, getWidth(), getHeight(), alwaysKnob));
}

void ML_Slider::moved()
{
    repaint();
}

//==============================================================================
void ML_Slider::mouseEnter (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseEnter (e);
    if (param.get() == nullptr)
        return;

    label.showValue();

    if (sharedData->modLinkMode)
    {
        glow.setGlowProperties (3.0f, sharedData->modLinkColour);
        setComponentEffect (&glow);
    }
}

void ML_Slider::mouseExit (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseExit (e);
    // Removed without asking for the mode, since link mode may have ended while the pointer was
    // inside.
    setComponentEffect (nullptr);
}

void ML_Slider::mouseDown (const juce::MouseEvent& e)
{
    // A press enables a disabled slider while the button is held; refreshUI leaves that alone and
    // mouseUp takes the parameter's state again.
    if (! isEnabled())
        setEnabled (true);

    auto* p = param.get();
    if (p == nullptr || p->getParam() == nullptr)
        return;

    // Set ahead of the mode check, so a press in link mode still names this parameter as the
    // focused one without changing its value. The branches below run in order, and only the last
    // of them starts a gesture and a drag.
    sharedData->focusedParam = p;

    if (sharedData->modLinkMode)
        return;

    if (e.mods.isCommandDown() && label.isVisible())
    {
        // The editor opens with the bare number, as typedValue would refuse any text with a unit
        // in it.
        label.setText (juce::String (p->getParamValue()), juce::dontSendNotification);
        label.showEditor();
        return;
    }

    if (e.mods.isPopupMenu())
    {
        // The menu answers later; forComponent passes a null slider if this one has been deleted
        // by then.
        getContextMenu().showMenuAsync (juce::PopupMenu::Options(),
                                        juce::ModalCallbackFunction::forComponent (&ML_Slider::myMenuCallback, this));
        return;
    }

    if (p->isMidiLearnEnabled())
    {
        p->mapNextMidi();
        return;
    }

    if (isButtonMode())
    {
        // Any value above 0 counts as pressed and goes to 0, so a value in between is brought to
        // one of the two ends.
        p->updateValue (p->getValue() <= 0.0f ? 1.0f : 0.0f, true, 0.0);
        return;
    }

    // The gesture must open before the first change, and dragStartValue must be read before
    // applyMousePosition, which measures knob movement and fine mode from it.
    p->startGesture();
    pressGesture = true;
    dragStartValue = p->getValue();
    applyMousePosition (e);
}

void ML_Slider::applyMousePosition (const juce::MouseEvent& e)
{
    auto* p = param.get();
    auto proportion = SliderRules::dragProportion (style, getWidth(), getHeight(), alwaysKnob, e.getPosition(),
                                                   e.getOffsetFromDragStart(), dragStartValue);
    const bool fine = e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isCommandDown();
    proportion = SliderRules::applyFineMode (proportion, dragStartValue, fine);

    p->updateValue (proportion, true, 0.0);
    // The pointer is hidden during the change; mouseUp puts it back where it was pressed and shows
    // it again.
    setMouseCursor (juce::MouseCursor::NoCursor);
    repaint();
}

void ML_Slider::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr || p->getParam() == nullptr || ! isEnabled() || sharedData->modLinkMode || isButtonMode())
        return;
    if (e.mods.isPopupMenu())
        return;
    applyMousePosition (e);
}

void ML_Slider::mouseUp (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr || sharedData->modLinkMode)
        return;

    // A plain click on a parameter with named values offers the list, while a drag leaves it
    // closed.
    if (! e.mouseWasDraggedSinceMouseDown() && ! p->valueNames.isEmpty() && ! e.mods.isPopupMenu())
        showValueNameMenu();

    p->endGesture();
    pressGesture = false;
    setEnabled (p->isEnabled());

    // Moving the pointer needs a display; without one the windowing layer has nothing to warp.
    if (e.mouseWasDraggedSinceMouseDown() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        juce::Desktop::setMousePosition (e.getMouseDownScreenPosition());

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ML_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* p = param.get();
    if (p == nullptr || ! isEnabled())
        return;

    // The framework calls this after the second mouseUp, which has closed the press's own gesture,
    // so the reset is wrapped in one of its own.
    p->startGesture();
    p->updateValue (p->getUnskewedValue (p->getDefaultValue()), true, 0.0);
    p->endGesture();
    repaint();
}

void ML_Slider::focusLost (FocusChangeType)
{
    // Cleared with the gesture ended here, so that rebinding or the destructor does not end it a
    // second time.
    pressGesture = false;

    if (auto* p = param.get())
        p->endGesture();
}

juce::PopupMenu ML_Slider::getValueNameMenu() const
{
    juce::PopupMenu menu;
    if (auto* p = param.get())
    {
        const int n = p->valueNames.size();
        // Row ids begin at 1, as 0 means dismissed; valueNameChoice rejects that 0.
        for (int i = 1; i <= n; ++i)
            menu.addItem (i, p->valueNames[static_cast<int> (static_cast<juce::int64> (n - 1) * i / n)]);
    }
    return menu;
}

void ML_Slider::applyValueNameChoice (int item)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    if (const auto choice = SliderRules::valueNameChoice (p->valueNames, p->valueNamesAreNumbers, item))
    {
        // A plain choice is a value in the parameter's own terms; the other kind is a position
        // from 0 to 1.
        if (choice->plain)
            p->setParamValue (choice->value);
        else
            p->updateValue (choice->value, true, 0.0);
    }
}

void ML_Slider::showValueNameMenu()
{
    getValueNameMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                      juce::ModalCallbackFunction::forComponent (
                                          +[] (int result, ML_Slider* s) {
                                              if (s != nullptr)
                                                  s->applyValueNameChoice (result);
                                          },
                                          this));
}

void ML_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    // Text that typedValue refuses leaves the parameter as it was.
    if (const auto t = SliderRules::typedValue (editor.getText(), p->customPrefix))
        p->setParamValue (*t);
}

void ML_Slider::timerCallback()
{
    auto* p = param.get();
    if (p == nullptr || p->getParam() == nullptr)
        return;

    // Host automation changes the value without any broadcast, so a value that moved since the last
    // paint repaints as well as a modulated one.
    if (p->isAutomating() || SliderRules::valueMovedSincePaint (p->getValue(), lastPaintedValue))
        repaint();
}

void ML_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

//==============================================================================
juce::PopupMenu ML_Slider::getContextMenu() const
{
    auto* p = param.get();
    if (p == nullptr)
        return {};

    juce::PopupMenu menu;
    if (sharedData->isUserAdmin())
    {
        addParamInfoItems (menu, *p);
        menu.addSeparator();
    }

    addParamMenuItems (menu, *p);

    const auto links = getParamMenu (p);
    if (links.getNumItems() > 0)
        menu.addSubMenu ("Parameter", links, true, paramMenuIcon (Icon::gear));

    return menu;
}

void ML_Slider::myMenuCallback (int result, ML_Slider* slider)
{
    // The slider is null if it was deleted while the menu was open, and 0 means the menu was
    // dismissed.
    if (slider == nullptr || result <= 0)
        return;
    auto* p = slider->getMidiParam();
    if (p == nullptr)
        return;

    ParamMenuDispatcher dispatcher;
    dispatcher.linkableParams = slider->getLinkableParams();
    // The window openers are optional, so only those that are set are passed on. Each is copied
    // into its lambda, which then does not depend on the windows reference of this if statement.
    if (const auto& windows = paramMenuWindows(); windows.openModMixer)
        dispatcher.openModMixer = [slider, open = windows.openModMixer] (MidiParam& mp) { open (mp, slider, false); };
    if (const auto& windows = paramMenuWindows(); windows.openRangeEditor)
        dispatcher.openRangeEditor = [slider, open = windows.openRangeEditor] (MidiParam& mp) { open (mp, slider); };

    const auto command = decodeParamMenuCode (result);
    if (! dispatcher.dispatch (result, p))
        return;

    using Kind = ParamMenuCommand::Kind;
    // Inverting changes only what is drawn, while a new link can also change the name and the
    // enabled state, which refreshUI reads again.
    if (command.kind == Kind::toggleInvert)
        slider->repaint();
    else if (command.kind == Kind::linkToParam
             || (command.kind == Kind::quantization && result < 60000))
        slider->refreshUI();
}
