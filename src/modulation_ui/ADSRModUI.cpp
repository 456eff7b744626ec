#include "modulation_ui/ADSRModUI.h"

#include <cmath>

namespace
{
constexpr double triggerSpanDb = 60.0;
}

ADSRModUI::ADSRModUI (ADSRMod* mod)
    : modulator (mod)
{
    for (const auto* name : { "Attack", "Decay", "Sustain", "Release", "Sync" })
    {
        auto* knob = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow));
        knob->setName (name);
        addAndMakeVisible (knob);
    }

    triggerSlider.setName ("Trigger");
    triggerSlider.setRange (0.0, 1.0);

    if (modulator != nullptr)
        triggerSlider.setValue (positionForTriggerLevel (modulator->getTriggerLevel()), juce::dontSendNotification);

    // Only the user's drags notify, so the level is written while the mouse button is down.
    triggerSlider.onValueChange = [this]
    {
        if (modulator != nullptr)
            modulator->setTriggerLevel (triggerLevelForPosition (triggerSlider.getValue()));
    };

    addAndMakeVisible (triggerSlider);
    setSize (400, 240);
}

ADSRModUI::~ADSRModUI() = default;

float ADSRModUI::triggerLevelForPosition (double p) noexcept
{
    return (float) std::pow (10.0, (juce::jlimit (0.0, 1.0, p) * triggerSpanDb - triggerSpanDb) / 20.0);
}

double ADSRModUI::positionForTriggerLevel (float level) noexcept
{
    if (! (level > 0.0f))
        return 0.0;

    return juce::jlimit (0.0, 1.0, (20.0 * std::log10 ((double) level) + triggerSpanDb) / triggerSpanDb);
}

void ADSRModUI::resized()
{
    // Knobs in one row above the full-width trigger slider.
    constexpr int margin = 6;
    constexpr int triggerHeight = 32;
    auto area = getLocalBounds().reduced (margin);
    triggerSlider.setBounds (area.removeFromBottom (triggerHeight));

    const int knobWidth = knobs.isEmpty() ? 0 : area.getWidth() / knobs.size();

    for (auto* knob : knobs)
        knob->setBounds (area.removeFromLeft (knobWidth).reduced (margin / 2));
}
