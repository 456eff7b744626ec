#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One level of a wave table: one channel holding one cycle of the wave in numSamples values, zero
    until rendered. The storage is sized once, at construction.

    Threads: written by whoever builds it before it is published; read-only afterwards. */
class MipMapNode
{
public:
    explicit MipMapNode (int numSamplesToHold) : samples ((size_t) juce::jmax (0, numSamplesToHold), 0.0f) {}

    int getNumChannels() const noexcept { return 1; }
    int getNumSamples() const noexcept { return (int) samples.size(); }

    const float* getReadPointer() const noexcept { return samples.data(); }
    float* getWritePointer() noexcept { return samples.data(); }

    void copyFrom (const MipMapNode& other) noexcept
    {
        std::copy_n (other.samples.begin(), juce::jmin (samples.size(), other.samples.size()), samples.begin());
    }

private:
    std::vector<float> samples;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MipMapNode)
};
