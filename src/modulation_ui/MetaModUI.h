#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/MetaMod.h"

/** The meta modulator's editor: one knob for its "Meta" value. Until the parameter-bound slider
    exists the knob is not connected to the parameter.

    Threads: message thread only. */
class MetaModUI : public juce::Component
{
public:
    explicit MetaModUI (MetaMod* modulator);
    ~MetaModUI() override;

    MetaMod* getModulator() const noexcept { return modulator.get(); }
    juce::Slider& getMetaSlider() noexcept { return metaSlider; }

    void resized() override;

private:
    juce::ReferenceCountedObjectPtr<MetaMod> modulator;
    juce::Slider metaSlider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaModUI)
};
