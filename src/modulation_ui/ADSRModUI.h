#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/ADSRMod.h"

/** The ADSR envelope's editor: knobs for "Attack", "Decay", "Sustain", "Release" and "Sync", and the
    trigger slider, which sets the modulator's trigger level from -60 dB (left) to 0 dB (right) as the
    user drags it. Until the parameter-bound sliders exist the knobs are not connected.

    Threads: message thread only. */
class ADSRModUI : public juce::Component
{
public:
    explicit ADSRModUI (ADSRMod* modulator);
    ~ADSRModUI() override;

    /** The linear trigger level for a slider position p in 0..1: 10^((60 p - 60) / 20). */
    static float triggerLevelForPosition (double p) noexcept;

    /** The slider position that shows a linear trigger level (0 at or below -60 dB, 1 at 0 dB and above). */
    static double positionForTriggerLevel (float level) noexcept;

    ADSRMod* getModulator() const noexcept { return modulator.get(); }
    juce::Slider& getTriggerSlider() noexcept { return triggerSlider; }

    void resized() override;

private:
    juce::ReferenceCountedObjectPtr<ADSRMod> modulator;
    juce::OwnedArray<juce::Slider> knobs;
    juce::Slider triggerSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRModUI)
};
