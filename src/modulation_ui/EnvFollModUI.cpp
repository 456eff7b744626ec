#include "modulation_ui/EnvFollModUI.h"

namespace
{
constexpr float minimumGapDb = 1.0f;
}

EnvFollModUI::EnvFollModUI (EnvFollMod* mod)
    : modulator (mod)
{
    for (const auto* name : { "A", "R", "hold" })
    {
        auto* knob = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow));
        knob->setName (name);
        addAndMakeVisible (knob);
    }

    windowSlider.setName ("Window");
    windowSlider.setRange (lowestDb, highestDb);

    if (modulator != nullptr)
    {
        const auto w = modulator->getWindow();
        windowSlider.setMinAndMaxValues (w.minimum, w.maximum, juce::dontSendNotification);
    }

    // Only the user's drags notify, so the window is written while the mouse button is down.
    windowSlider.onValueChange = [this]
    {
        const auto w = separated ({ (float) windowSlider.getMinValue(), (float) windowSlider.getMaxValue() });
        windowSlider.setMinAndMaxValues (w.minimum, w.maximum, juce::dontSendNotification);

        if (modulator != nullptr)
            modulator->setWindow (w.minimum, w.maximum);
    };

    addAndMakeVisible (windowSlider);
    setSize (400, 240);
}

EnvFollModUI::~EnvFollModUI() = default;

EnvFollMod::Window EnvFollModUI::separated (EnvFollMod::Window w) noexcept
{
    if (w.maximum - w.minimum >= minimumGapDb)
        return w;

    if (w.minimum + minimumGapDb <= (float) highestDb)
        return { w.minimum, w.minimum + minimumGapDb };

    return { w.maximum - minimumGapDb, w.maximum };
}

void EnvFollModUI::resized()
{
    // Knobs in one row above the full-width window slider.
    constexpr int margin = 6;
    constexpr int windowHeight = 32;
    auto area = getLocalBounds().reduced (margin);
    windowSlider.setBounds (area.removeFromBottom (windowHeight));

    const int knobWidth = knobs.isEmpty() ? 0 : area.getWidth() / knobs.size();

    for (auto* knob : knobs)
        knob->setBounds (area.removeFromLeft (knobWidth).reduced (margin / 2));
}
