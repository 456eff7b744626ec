#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hollowtap::test
{
/** A new instance of the built bundle hosted in this process through the framework's VST3 host, as a
    host makes it; null when the bundle is missing or offers no plug-in. */
std::unique_ptr<juce::AudioPluginInstance> createBuiltInstance (double sampleRate, int blockSize);
} // namespace hollowtap::test
