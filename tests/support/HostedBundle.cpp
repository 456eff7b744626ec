/*
 * Scans the built bundle for plug-in types and instantiates the first one found.
 */
#include "support/HostedBundle.h"

#include "support/TestEnvironment.h"

namespace hollowtap::test
{
std::unique_ptr<juce::AudioPluginInstance> createBuiltInstance (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, builtBundle().getFullPathName());

    if (types.isEmpty())
        return {};

    juce::String error;
    // The error text is dropped, so a failed creation shows only as a null result.
    return format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);
}
} // namespace hollowtap::test
