/*
 * Derives a nested component's colours from its parent's, paces repaints to the display's vertical
 * blank and paints a faint radial light. Colour moves down one level at a time: refreshColors
 * passes the parent's entries through derive and stores the results on this component, then
 * refreshCompColors fits the text to the derived faces and fills in the stock controls. Frames run
 * from a vertical blank attachment through paceFrame to FramePacer::step, which reaches its
 * owner's time stamp and rate by reference, so both must outlive it.
 */
#include "ui/ColorShiftingComponent.h"

#include "core/MySharedData.h"
#include "ui/Contrast.h"
#include "ui/DisplayArea.h"

#include <cmath>

//==============================================================================
juce::Colour ColorShiftingComponent::shiftColor (juce::Colour colour, float hueOffset, float amount) const
{
    // amount scales the hue turn and the saturation together: with satMult 1.01, an amount of 0.5
    // keeps 0.505 of the saturation, and 0 leaves a grey that brightMult still darkens.
    return colour.withRotatedHue ((hueOffset + hueShift) * amount)
        .withMultipliedSaturation (amount * satMult)
        .withMultipliedBrightness (brightMult);
}

// Colours already stored stay as they are; the new factor counts from the next derivation on.
void ColorShiftingComponent::setBaseColorShift (float hueOffset, float saturationFactor)
{
    baseColorShift = hueOffset;
    satMult = saturationFactor;
}

// The factors compound with nesting, since a themed parent's stored colour is itself derived: at
// brightMult 0.95 a brightness of 0.8 becomes 0.76 one level down and about 0.72 two levels down.
juce::Colour ColorShiftingComponent::derive (juce::Colour colour) const
{
    return colour.withRotatedHue (hueShift).withMultipliedSaturation (satMult).withMultipliedBrightness (brightMult);
}

// The parent is dereferenced unchecked, so callers must rule out null first, as both refresh
// methods do.
juce::Colour ColorShiftingComponent::parentColour (int colourId) const
{
    return getParentComponent()->findColour (colourId, false);
}

void ColorShiftingComponent::refreshColors()
{
    // Has to precede the comparison: derive reads hueShift, and the stored base matches only when
    // both were made with the same turn.
    hueShift = 0.0f;

    if (getParentComponent() == nullptr)
        return;

    // Only the base is compared: it changes whenever the parent's theme or the parent itself does.
    if (findColour (StyleSheet::baseColorId, false) == derive (parentColour (StyleSheet::baseColorId)))
        return;

    // Storing the base is what lets the next call stop at the comparison. The two text colours are
    // left to refreshCompColors, because they depend on the faces.
    for (int id : { StyleSheet::baseColorId, StyleSheet::panelColorId, StyleSheet::edgeColorId,
                    StyleSheet::backgroundColorId, StyleSheet::strongEdgeColorId, StyleSheet::shadeColorId,
                    StyleSheet::accentTintColorId, StyleSheet::accentLightColorId })
        setColour (id, derive (parentColour (id)));

    refreshCompColors();
}

void ColorShiftingComponent::refreshCompColors()
{
    if (getParentComponent() == nullptr)
        return;

    using namespace juce;
    // Each level darkens its faces a little: the text follows them until it reads on them.
    const auto background = derive (parentColour (StyleSheet::backgroundColorId));
    // Text must read on both faces at once, so the worse of the two ratios decides how far it
    // moves.
    const std::initializer_list<juce::Colour> faces { background, derive (parentColour (StyleSheet::panelColorId)) };
    const auto text = Contrast::readableOn (derive (parentColour (StyleSheet::textColorId)), faces);
    const auto textAlt = Contrast::readableOn (derive (parentColour (StyleSheet::textAltColorId)), faces);
    setColour (StyleSheet::textColorId, text);
    setColour (StyleSheet::textAltColorId, textAlt);

    auto deriveSame = [this] (std::initializer_list<int> ids)
    {
        for (int id : ids)
            setColour (id, derive (parentColour (id)));
    };

    deriveSame ({ ComboBox::outlineColourId });
    // No combo box background is stored here, so the parent's goes in as it is, not derived.
    setColour (ComboBox::textColourId, StyleSheet::comboBoxTextOn (text, background, parentColour (ComboBox::backgroundColourId)));

    deriveSame ({ ListBox::backgroundColourId, ListBox::outlineColourId });
    // Reads back the list background stored just above, so this order matters.
    setColour (ListBox::textColourId, Contrast::readableOn (text, { findColour (ListBox::backgroundColourId) }));

    deriveSame ({ Slider::backgroundColourId, Slider::thumbColourId, Slider::trackColourId,
                  Slider::rotarySliderFillColourId, Slider::rotarySliderOutlineColourId });
    setColour (Slider::textBoxTextColourId, text);
    deriveSame ({ Slider::textBoxBackgroundColourId, Slider::textBoxHighlightColourId, Slider::textBoxOutlineColourId });

    // The same colour as the first of the faces, to which text is already fitted.
    setColour (TextEditor::backgroundColourId, derive (parentColour (StyleSheet::backgroundColorId)));
    setColour (TextEditor::textColourId, text);
    setColour (TextEditor::highlightColourId, text.withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, textAlt);
    setColour (TextEditor::focusedOutlineColourId, derive (parentColour (StyleSheet::strongEdgeColorId)));
    setColour (TextEditor::outlineColourId, derive (parentColour (StyleSheet::edgeColorId)));

    setColour (Label::backgroundColourId, derive (parentColour (StyleSheet::backgroundColorId)));
    setColour (Label::textColourId, text);
    setColour (Label::outlineColourId, Colours::transparentBlack);
}

void ColorShiftingComponent::copyPalette (const StyleSheet::ColorPalette& palette)
{
    const std::pair<int, juce::Colour> entries[] {
        { StyleSheet::baseColorId, palette.base },
        { StyleSheet::panelColorId, palette.panel },
        { StyleSheet::edgeColorId, palette.edge },
        { StyleSheet::backgroundColorId, palette.background },
        { StyleSheet::strongEdgeColorId, palette.strongEdge },
        { StyleSheet::shadeColorId, palette.shade },
        { StyleSheet::textColorId, palette.text },
        { StyleSheet::textAltColorId, palette.textAlt },
        { StyleSheet::textAccent1ColorId, palette.textAccent1 },
        { StyleSheet::textAccent2ColorId, palette.textAccent2 },
        { StyleSheet::textAccent3ColorId, palette.textAccent3 },
    };

    for (const auto& [id, colour] : entries)
        setColour (id, colour);

    // With a parent, this replaces the two text colours just stored by ones derived from the
    // parent; without one it returns at once and the palette's stay.
    refreshCompColors();
}

float ColorShiftingComponent::getPositionalHueShift() const
{
    const auto bounds = getScreenBounds();
    const auto monitor = monitorAreaFor (*this);
    const juce::Point<int> centre { bounds.getX() + bounds.getWidth() / 2, bounds.getY() + bounds.getHeight() / 2 };
    const juce::Point<int> monitorCentre { monitor.getX() + monitor.getWidth() / 2, monitor.getY() + monitor.getHeight() / 2 };
    // A centre 960 pixels away on a monitor 1920 wide gives 0.15 x 960 / 1920 = 0.075. The floor
    // of 1 prevents a division by zero when the area is empty.
    return 0.15f * centre.getDistanceFrom (monitorCentre) / (float) juce::jmax (1, monitor.getWidth());
}

//==============================================================================
FramePacer::FramePacer (juce::Component& t, double& last, float& rate, std::function<void()> frame)
    : target (t), lastRepaintTime (last), maxFrameRate (rate), repaintFrame (std::move (frame))
{
}

bool FramePacer::step (double nowSeconds)
{
    // A refusal leaves the time stamp alone, so the first step after the block lifts is measured
    // from the last real repaint.
    if (sharedData->noGraphPainting.load (std::memory_order_relaxed) || ! target.isEnabled())
        return false;

    // At 40 a second the gap is 25 ms: on a 60 Hz display the blank after 16.7 ms is refused and
    // the one after 33.3 ms passes, about 30 repaints a second.
    if (nowSeconds - lastRepaintTime < 1.0 / (double) maxFrameRate)
        return false;

    // Taken from the actual time, not the time the frame was due, so a late frame is not followed
    // by a burst.
    lastRepaintTime = nowSeconds;

    if (repaintFrame)
        repaintFrame();
    else
        target.repaint();

    return true;
}

//==============================================================================
SyncRepaintComponent::SyncRepaintComponent()
    : pacer (*this, lastRepaintTime, maxFrameRate, [this] { repaintFrame(); }),
      vblank (this, [this] { paceFrame (FramePacer::clockSeconds()); })
{
}

// Members go in reverse order of declaration: the attachment ends before the pacer its callback
// uses.
SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::listenToFrames (bool shouldListen)
{
    if (shouldListen == listeningToFrames)
        return;

    listeningToFrames = shouldListen;
    // The time stamp survives the swap, so frames driven by a timer and by the vertical blank
    // share one rate limit.
    vblank = shouldListen ? juce::VBlankAttachment (this, [this] { paceFrame (FramePacer::clockSeconds()); })
                          : juce::VBlankAttachment();
}

bool SyncRepaintComponent::paceFrame (double nowSeconds)
{
    if (! pacer.step (nowSeconds))
        return false;

    // repaint only queues the painting, so the flag is up by the time paint tests it.
    repaintedOnVBlank = true;
    return true;
}

//==============================================================================
SyncRepaintProxy::SyncRepaintProxy (juce::Component* t)
    : pacer (*t, lastRepaintTime, maxFrameRate),
      // The framework's attachment passes no timestamp: the clock stands in for it.
      vblank (t, [this] { paceFrame (FramePacer::clockSeconds()); })
{
}

SyncRepaintProxy::~SyncRepaintProxy() = default;

bool SyncRepaintProxy::paceFrame (double nowSeconds)
{
    return pacer.step (nowSeconds);
}

//==============================================================================
void paintShine (juce::Graphics& g, juce::Component* component)
{
    if (component == nullptr)
        return;

    const auto w = component->getWidth();
    const auto h = component->getHeight();
    const auto glow = component->findColour (StyleSheet::edgeColorId).interpolatedWith (juce::Colours::white, 0.33f);

    const auto screen = component->getScreenBounds();
    const auto monitor = monitorAreaFor (*component);
    const auto cx = (float) screen.getX() + (float) w * 0.5f;
    const auto cy = (float) screen.getY() + (float) h * 0.5f;
    const auto mx = monitor.getX() + monitor.getWidth() / 2;

    // The light falls from the side of the monitor the component sits on.
    const auto angle = std::atan2 (cx - (float) mx, -cy);
    // For a 200 x 100 component centred 500 right of the monitor's middle and 500 down the screen,
    // the angle is 135 degrees, r is 62.5 and the light lands near (55.8, 5.8), up and left of the
    // centre.
    const auto r = (float) juce::jmin (w / 2, h / 2) * 1.25f;
    const auto R = (float) juce::jmax (w / 2, h / 2) * 0.9f;
    const juce::Point<float> light { (float) (w / 2) + std::sin (angle + juce::MathConstants<float>::pi) * r,
                                     (float) (h / 2) - std::cos (angle + juce::MathConstants<float>::pi) * r };

    // The second point lies R away on both axes, so the radius is R times the square root of 2.
    juce::ColourGradient gradient (glow.withAlpha (0.05f), light,
                                   glow.withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f),
                                   light + juce::Point<float> (R, R), true);
    // Two fully transparent stops keep a clear ring between the glow at the centre and the
    // darkening at the rim.
    gradient.addColour (0.4, glow.withAlpha (0.0f).withRotatedHue (0.1f));
    gradient.addColour (0.6, glow.withAlpha (0.0f).withRotatedHue (0.15f));

    g.setGradientFill (gradient);
    // The gradient is placed in component coordinates, so a partial repaint matches what is
    // already on screen.
    g.fillRect (g.getClipBounds());
}
