#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/EnvFollMod.h"

/** The envelope follower's editor: knobs for its parameters and the two-value window slider, which
    writes the follower's window in dB as the user drags it, keeping its bounds at least 1 dB apart.
    Until the parameter-bound sliders and the level graphs exist the knobs are not connected.

    Threads: message thread only. */
class EnvFollModUI : public juce::Component
{
public:
    explicit EnvFollModUI (EnvFollMod* modulator);
    ~EnvFollModUI() override;

    /** The window slider's span in dB. */
    static constexpr double lowestDb = (double) EnvFollMod::floorDb, highestDb = 0.0;

    /** Bounds closer than 1 dB are moved apart: the maximum goes 1 dB above the minimum, or, at the
        top of the span, the minimum 1 dB below the maximum. */
    static EnvFollMod::Window separated (EnvFollMod::Window w) noexcept;

    EnvFollMod* getModulator() const noexcept { return modulator.get(); }
    juce::Slider& getWindowSlider() noexcept { return windowSlider; }

    void resized() override;

private:
    juce::ReferenceCountedObjectPtr<EnvFollMod> modulator;
    juce::OwnedArray<juce::Slider> knobs;
    juce::Slider windowSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollModUI)
};
