#include "modulation_ui/ADSRModUI.h"
#include "ui/ShowingPoll.h"

#include "ui/Style.h"

#include <cmath>

namespace
{
constexpr double triggerSpanDb = 60.0;
constexpr int meterRepaintMs = 50;

/** The meter's scale: a level's dB from -60 (0) to 0 (1), levels of 0 and below at -40 / 60. */
float meterFraction (float level) noexcept
{
    if (! (level > 0.0f))
        return -40.0f / 60.0f;

    return (juce::jmax (20.0f * std::log10 (level), -100.0f) + 60.0f) / 60.0f;
}

/** The theme colours a child that is no themed component draws with: its parent's. */
void copyThemeColours (juce::Component& from, juce::Component& to)
{
    for (int id = StyleSheet::backgroundColorId; id <= StyleSheet::shadeColorId; ++id)
        if (from.isColourSpecified (id))
            to.setColour (id, from.findColour (id));
}
} // namespace

//==============================================================================
ADSRModUI::TriggerLevel::TriggerLevel (ADSRMod& mod)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox), modulator (mod)
{
    setTooltip ("Input Trigger Threshold: Adjust the level required to trigger the envelope.");
    onValueChange = [this]
    {
        // Only the user's drags set the level.
        if (! isMouseButtonDown())
            return;

        modulator.setTriggerLevel (triggerLevelForPosition (valueToProportionOfLength (getValue())));
        repaint();
    };
    ShowingPoll::add (*this, [this] { repaint(); }, ShowingPoll::ticksFor (meterRepaintMs));
}

ADSRModUI::TriggerLevel::~TriggerLevel()
{
    ShowingPoll::remove (*this);
}

float ADSRModUI::TriggerLevel::fractionForLevel (float level) noexcept
{
    return meterFraction (level);
}

float ADSRModUI::TriggerLevel::thresholdY (float triggerLevel, float h) noexcept
{
    const float t = meterFraction (triggerLevel);
    return t < 0.0f ? h : h * (1.0f - juce::jmin (t, 1.0f));
}

void ADSRModUI::TriggerLevel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColorId, true));

    const float f = juce::jlimit (0.0f, 1.0f, meterFraction (modulator.getLastInputLevel()));
    g.setColour (findColour (StyleSheet::edgeColorId, true).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - f) * h, w, f * h));

    const float y = thresholdY (modulator.getTriggerLevel(), h);
    g.setColour (findColour (StyleSheet::textColorId, true));
    g.drawLine (2.0f, y, w - 2.0f, y, 4.5f);

    paintShine (g, this);
}

//==============================================================================
float ADSRModUI::triggerLevelForPosition (double p) noexcept
{
    return (float) std::pow (10.0, (juce::jlimit (0.0, 1.0, p) * triggerSpanDb - triggerSpanDb) / 20.0);
}

ADSRModUI::ADSRModUI (ADSRMod* mod)
    : AutoModUI (*mod), modulator (mod), graph (mod), syncKnob (&mod->sync), trigger (*mod)
{
    addAndMakeVisible (graph);

    MidiParam* params[] { &mod->attackParam, &mod->decayParam, &mod->sustainParam, &mod->releaseParam };
    const char* tips[] { "Attack Time", "Decay Time", "Sustain Level", "Release Time" };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i] = std::make_unique<ML_Slider> (params[i]);
        knobs[i]->setTooltip (tips[i]);
        addAndMakeVisible (*knobs[i]);
    }

    syncKnob.setTooltip ("Sync: Lock the envelope to the host tempo.");
    addAndMakeVisible (syncKnob);
    addAndMakeVisible (trigger);
}

ADSRModUI::~ADSRModUI() = default;

ADSRModUI::Layout ADSRModUI::layoutFor (int wi, int hi)
{
    Layout layout;
    const float w = (float) wi, h = (float) hi;
    layout.meter = { 0, 22, (int) juce::jmin (0.1f * w, 20.0f), (int) (h - 22.0f) };

    const float c = (float) layout.meter.getRight() + 4.0f;
    layout.graph = { (int) c, 0, (int) (w - c), (int) (0.6f * h) };

    const float d = (float) layout.graph.getBottom() + 4.0f;
    const float s = juce::jmax (0.0f, juce::jmin (h - d, (w - c - 12.0f) * 0.25f));
    const float x0 = c + (w - c - (4.0f * s + 12.0f)) * 0.5f;

    for (int i = 0; i < 4; ++i)
        layout.knobs[(size_t) i] = { (int) (x0 + (float) i * (s + 4.0f)), (int) d, (int) s, (int) s };

    return layout;
}

void ADSRModUI::paint (juce::Graphics& g)
{
    refreshColors();
    copyThemeColours (*this, trigger);

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (themeFont (11.0f, juce::Font::italic));
    g.drawText ("Hit", 0, 0, trigger.getWidth(), 20, juce::Justification::centred, false);
}

void ADSRModUI::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    trigger.setBounds (layout.meter);
    graph.setBounds (layout.graph);

    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (layout.knobs[i]);
}
