#pragma once

#include "core/InternalPlugin.h"

#include <functional>

namespace hollowtap::test
{
/** A processor whose own processing is given by the test, publishing proxies of the base's
    "Enabled" and "Mix" so the road's mix can be driven. */
class ScriptedProcessor : public InternalPlugin
{
public:
    ScriptedProcessor()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        typeCode = 77;
        addParam (new MidiParam ("intPlugEnabled", getEnabledParam()));
        addParam (new MidiParam ("Mix", getMixParam()));
        addParam (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
        defaultPresetCheck = false;
        initParams();
    }

    ~ScriptedProcessor() override = default;

    const juce::String getName() const override { return "Scripted"; }
    void prepareToPlay_internal (double, int) override {}

    void processBlock_internal (juce::AudioBuffer<float>& work, juce::MidiBuffer&) override
    {
        if (process)
            process (work);
    }

    juce::Component* createNativeUI() override { return new juce::Component(); }

    void nextPreset() override { ++nextCalls; }
    void prevPreset() override { ++prevCalls; }

    std::function<void (juce::AudioBuffer<float>&)> process;
    int nextCalls = 0, prevCalls = 0;
};

/** Runs blocks of a constant input through a processor and returns the output of channel 0. */
inline std::vector<float> runConstant (InternalPlugin& processor, float input, int numSamples, int blockSize)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - done);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), input, n);
        midi.clear();
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }

    return out;
}
} // namespace hollowtap::test
