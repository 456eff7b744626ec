#pragma once

#include "core/InternalPlugin.h"

/** The plug-in's top processor, the master of its instance.

    It publishes the eight host parameters ("Mix", "Push", "PreDelay", "Hi", "Mid Hi", "Mid", "Lo",
    "Out") with their final identifiers, ranges and defaults. Until its reverb chain lands it adds no
    processing of its own, so the block leaves as the base road makes it (input stage, mix, output
    stage).

    Threads: as InternalPlugin. */
class HollowtapProcessor : public InternalPlugin
{
public:
    HollowtapProcessor();
    ~HollowtapProcessor() override;

    const juce::String getName() const override { return "Hollowtap"; }
    bool hasEditor() const override { return true; }

    void prepareToPlay_internal (double sampleRate, int blockSize) override;

    /** Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::Component* createNativeUI() override;

private:
    // Parameters that later belong to the sub-processors; owned here until those land.
    std::unique_ptr<MidiParam> preGain, low, mid, midHi, hi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HollowtapProcessor)
};
