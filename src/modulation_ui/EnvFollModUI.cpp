/*
 * Shows an envelope follower's live levels beside the controls that set it. On a display frame the
 * history's paint() shifts its image left and adds one short segment each for output and input,
 * starting from the values remembered from the frame before. The range meter repaints on a
 * periodic poll instead, and a handle drag passes through windowFor() before it reaches the
 * follower.
 */
#include "modulation_ui/EnvFollModUI.h"
#include "ui/ShowingPoll.h"

#include "ui/Style.h"

#include <cmath>

namespace
{
constexpr double rangeBottomDb = -60.0, rangeTopDb = 0.0;
constexpr int rangeRepaintMs = 50;
constexpr int scrollPixels = 2;

void copyFollowerColours (juce::Component& from, juce::Component& to)
{
    // Walks the ids as consecutive integers, so only colours numbered between these two are
    // copied. One not set on the source itself leaves the target's as it was.
    for (int id = StyleSheet::backgroundColorId; id <= StyleSheet::shadeColorId; ++id)
        if (from.isColourSpecified (id))
            to.setColour (id, from.findColour (id));
}

// Maps -60 dB to 0 and 0 dB to 1: a peak of 0.1 is -20 dB and gives 40/60, about 0.67. Quieter
// levels go negative and louder ones pass 1, so the caller clamps.
float peakFraction (float peak) noexcept
{
    // The negated test also catches NaN. The result equals that of the -100 dB floor below.
    if (! (peak > 0.0f))
        return -40.0f / 60.0f;

    return (juce::jmax (20.0f * std::log10 (peak), -100.0f) + 60.0f) / 60.0f;
}
} // namespace

//==============================================================================
EnvFollModUI::HistGraph::HistGraph (EnvFollMod& mod) : modulator (mod)
{
    setOpaque (false);
    setComponentEffect (&edgeFade);
}

void EnvFollModUI::HistGraph::advanceFrame()
{
    const int W = image.getWidth(), H = image.getHeight();

    if (W <= 0 || H <= 0)
        return;

    const auto shade = findColour (StyleSheet::shadeColorId, true);
    const float a = juce::jlimit (0.0f, 1.0f, modulator.getDisplayOutput());
    const float i = juce::jlimit (0.0f, 1.0f, modulator.getDisplayHeldLevel());
    // Keeps 4 pixels free at both ends: with H = 108, level 1 lands at 4 and level 0 at 104.
    const auto y = [H] (float v) { return (float) (H - 8) * (1.0f - v) + 4.0f; };

    image.moveImageSection (0, 0, scrollPixels, 0, W - scrollPixels, H);

    juce::Graphics g (image);
    // The move leaves old pixels in the last two columns. The third is cleared as well, since the
    // new segment starts there, at W - 3, where the previous one now ends.
    const int cleared = juce::jmin (3, W);
    g.setColour (shade);
    g.fillRect (W - cleared, 0, cleared, H);

    g.setColour (findColour (StyleSheet::accentColorId, true));
    g.drawLine ((float) W - 3.0f, y (previousOutput), (float) W - 1.0f, y (a));
    g.setColour (findColour (StyleSheet::edgeColorId, true));
    g.drawLine ((float) W - 3.0f, y (previousInput), (float) W - 1.0f, y (i));

    previousOutput = a;
    previousInput = i;
}

void EnvFollModUI::HistGraph::paint (juce::Graphics& g)
{
    refreshColors();

    // Scrolls once per display frame, however often other repaints come.
    if (repaintedOnVBlank)
    {
        repaintedOnVBlank = false;
        advanceFrame();
    }

    g.setOpacity (1.0f);
    g.drawImage (image, getLocalBounds().toFloat());
    paintShine (g, this);
}

void EnvFollModUI::HistGraph::resized()
{
    const int w = getWidth(), h = getHeight();

    // A smaller component keeps its old image, which paint() stretches to fit.
    if (w < 100 || h < 50)
        return;

    image = image.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    image.clear (image.getBounds(), findColour (StyleSheet::shadeColorId, true));
}

//==============================================================================
EnvFollModUI::RangeTrigger::RangeTrigger (EnvFollMod& mod)
    : juce::Slider (juce::Slider::TwoValueVertical, juce::Slider::NoTextBox), modulator (mod)
{
    setRange (rangeBottomDb, rangeTopDb);
    const auto window = mod.getWindow();
    // The minimum must be set first. Both handles start at 0, and with nudging off a maximum below
    // the current minimum is raised to it, so -40 to -10 set the other way round would end as -40
    // to 0.
    setMinValue (window.minimum, juce::sendNotificationAsync, false);
    setMaxValue (window.maximum, juce::sendNotificationAsync, false);

    // The asynchronous notices from the two setters above arrive once this is installed; with no
    // button held, the mouse check drops them.
    onValueChange = [this]
    {
        // Only the user's drags move the window.
        if (! isMouseButtonDown())
            return;

        const auto w = windowFor ((float) getMinValue(), (float) getMaxValue());
        modulator.setWindow (w.minimum, w.maximum);
        repaint();
    };
    ShowingPoll::add (*this, [this] { repaint(); }, ShowingPoll::ticksFor (rangeRepaintMs));
}

EnvFollModUI::RangeTrigger::~RangeTrigger()
{
    // The polled lambda captures this, so it must not outlive the slider.
    ShowingPoll::remove (*this);
}

void EnvFollModUI::RangeTrigger::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColorId, true));

    const float f = juce::jlimit (0.0f, 1.0f, peakFraction (modulator.getDisplayPeakLevel()));
    g.setColour (findColour (StyleSheet::edgeColorId, true).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - f) * h, w, f * h));

    g.setColour (findColour (StyleSheet::textColorId, true));
    for (double v : { getMinValue(), getMaxValue() })
    {
        // Insets the handle lines by 2 pixels: with h = 104, 0 dB is drawn at 2 and -60 dB at 102.
        const float y = (1.0f - (float) valueToProportionOfLength (v)) * (h - 4.0f) + 2.0f;
        g.drawLine (2.0f, y, w - 2.0f, y, 2.5f);
    }

    paintShine (g, this);
}

//==============================================================================
EnvFollMod::Window EnvFollModUI::windowFor (float lo, float hi) noexcept
{
    hi = juce::jmax (hi, lo);

    // Only exactly equal bounds are widened: -30 to -29.5 passes unchanged, while -20 with a hi of
    // -25 becomes -20 to -19.
    if (lo != hi)
        return { lo, hi };

    // Widens downwards, as lo + 1 would lie above the top of the range.
    if (lo >= (float) rangeTopDb)
        return { (float) rangeTopDb - 1.0f, (float) rangeTopDb };

    if (lo <= (float) rangeBottomDb)
        return { (float) rangeBottomDb, (float) rangeBottomDb + 1.0f };

    return { lo, lo + 1.0f };
}

EnvFollModUI::Layout EnvFollModUI::layoutFor (int w, int h)
{
    Layout l;
    l.meter = { 5, 22, 20, h - 40 };
    // The meter ends at 25, so x is 35; the history starts at 45 and its width takes it exactly to
    // the right edge.
    const int x = l.meter.getRight() + 10;
    l.history = { x + 10, 0, w - x - 10, h / 2 };

    const int y = h / 2 + 4;
    l.attack = { x, y, 50, 50 };
    l.release = l.attack.translated (54, 0);
    l.hold = l.release.translated (54, 0);
    l.attackSlope = { l.attack.getX() + 13, l.attack.getBottom() + 4, 24, 24 };
    l.releaseSlope = { l.release.getX() + 13, l.release.getBottom() + 4, 24, 24 };
    l.sync = { 3 * w / 4, 3 * h / 4 - 20, 40, 40 };
    return l;
}

EnvFollModUI::EnvFollModUI (EnvFollMod* mod)
    : AutoModUI (*mod), modulator (mod), history (*mod), range (*mod)
{
    // This order fixes the indices used by the tooltips, resized() and getKnob(); it is not the
    // order on screen, where hold follows release.
    MidiParam* params[] { &mod->attackParam, &mod->releaseParam, &mod->attackSlope, &mod->releaseSlope,
                          &mod->holdParam, &mod->sync };

    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i] = std::make_unique<ML_Slider> (params[i]);

    addAndMakeVisible (history);
    for (size_t i = 0; i < 5; ++i)
        addAndMakeVisible (*knobs[i]);
    addAndMakeVisible (range);
    addAndMakeVisible (*knobs[5]);
    // Must come after addAndMakeVisible(), which would show the knob again.
    knobs[5]->setVisible (false); // hides its caption too

    knobs[0]->setTooltip ("Attack Time: How quickly the envelope follower responds to increasing volume.");
    knobs[1]->setTooltip ("Release Time: How quickly the envelope follower responds to decreasing volume.");
    knobs[4]->setTooltip ("Smooth: Additional smoothing for the envelope follower output.");
    knobs[5]->setTooltip ("Sync: Lock timing to host tempo.");
}

EnvFollModUI::~EnvFollModUI() = default;

void EnvFollModUI::paint (juce::Graphics& g)
{
    refreshColors();
    // Follows refreshColors() so that the meter, whose paint() only reads colours, gets the ones
    // this editor now holds.
    copyFollowerColours (*this, range);

    const auto meter = range.getBounds();
    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (themeFont (10.0f, juce::Font::italic));
    g.drawText ("Range", meter.getX() - 5, 0, meter.getWidth() + 10, 20, juce::Justification::centred, false);
}

void EnvFollModUI::resized()
{
    const auto l = layoutFor (getWidth(), getHeight());
    range.setBounds (l.meter);
    history.setBounds (l.history);
    knobs[0]->setBounds (l.attack);
    knobs[1]->setBounds (l.release);
    knobs[2]->setBounds (l.attackSlope);
    knobs[3]->setBounds (l.releaseSlope);
    knobs[4]->setBounds (l.hold);
    knobs[5]->setBounds (l.sync);
}
