#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace hollowtap::test
{
/** Counts what a processor tells its host: parameter values and gestures (begin and end alike). */
struct HostNotices : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++values; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

    std::atomic<int> values { 0 }, gestures { 0 };
};
} // namespace hollowtap::test
