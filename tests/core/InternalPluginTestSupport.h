#pragma once

#include "core/InternalPlugin.h"
#include "support/MessagePump.h"

#include <atomic>
#include <functional>

namespace hollowtap::test
{
/** A processor whose own processing is given by the test, publishing proxies of the base's
    "Enabled" (unless told not to) and "Mix" so the road's mix can be driven. */
class ScriptedProcessor : public InternalPlugin
{
public:
    explicit ScriptedProcessor (bool listEnabled = true)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        typeCode = 77;
        if (listEnabled)
            addParam (new MidiParam ("intPlugEnabled", getEnabledParam()));
        addParam (new MidiParam ("Mix", getMixParam()));
        addParam (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
        defaultPresetCheck = false;
        initParams();
    }

    // The load/save thread calls this class's overrides: it stops before they go. A master writes the
    // product settings when it goes; tests share one settings folder, and the shared state (with the
    // settings trees) may outlive a test while a posted message still holds it, so a master that
    // wrote its settings ("Enabled" among them) would hand them to the next test's master. Test
    // processors step down first unless the test asks for the file.
    ~ScriptedProcessor() override
    {
        stopWorkerThreads();

        if (! writesSettings)
            setAsMasterProcessor (false);
    }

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
    bool writesSettings = false;
};

/** A scripted processor with a parameter of every save mode ("Depth" 0, "HostOnly" 1, "Install" 2)
    and a scene of its own: the property "custom", restored by loadScene. */
class SceneProcessor : public ScriptedProcessor
{
public:
    explicit SceneProcessor (bool listEnabled = true) : ScriptedProcessor (listEnabled)
    {
        addParam (new MidiParam ("HostOnly", juce::NormalisableRange<float> (0.0f, 1.0f)))->saveMode = 1;
        addParam (new MidiParam ("Install", juce::NormalisableRange<float> (0.0f, 1.0f)))->saveMode = 2;
        initParams();
    }

    ~SceneProcessor() override { stopWorkerThreads(); }

    void saveScene (juce::ValueTree root) override { root.setProperty ("custom", custom.load(), nullptr); }

    void loadScene (juce::ValueTree root) override
    {
        if (onLoadScene)
            onLoadScene();

        custom = (int) root.getProperty ("custom", -1);
        ++sceneLoads;
    }

    void loadSession (juce::ValueTree) override { ++sessionLoads; }

    MidiParam& param (const juce::String& name) { return *getParameterByName (name); }

    std::atomic<int> custom { 0 }, sceneLoads { 0 }, sessionLoads { 0 };

    /** Called on the load/save thread as the subclass scene is applied. */
    std::function<void()> onLoadScene;
};

inline juce::MemoryBlock hostStateOf (InternalPlugin& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restoreHostState (InternalPlugin& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** The text in AudioProcessor's binary XML form (magic, length, text, terminator), written as it
    stands: never parsed here, so nesting too deep for a recursive parser still makes a state. */
inline juce::MemoryBlock binaryXmlState (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);
    out.flush();
    return block;
}

/** Pumps messages until the processor has applied every scene handed to it. */
inline bool waitUntilSceneApplied (InternalPlugin& processor, int timeoutMs = 5000)
{
    return pumpUntil ([&] { return ! processor.isSceneInFlight(); }, timeoutMs);
}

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
