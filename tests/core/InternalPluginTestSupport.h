#pragma once

#include "core/InternalPlugin.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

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

/** A scripted processor whose panel has a given size and, when asked, the property "miniview". */
class PanelProcessor : public ScriptedProcessor
{
public:
    PanelProcessor (int panelWidth, int panelHeight, bool miniview = false)
        : width (panelWidth), height (panelHeight), mini (miniview)
    {
    }

    ~PanelProcessor() override { stopWorkerThreads(); }

    juce::Component* createNativeUI() override
    {
        auto* panel = new juce::Component ("panel");
        panel->setSize (width, height);
        if (mini)
            panel->getProperties().set ("miniview", true);
        return panel;
    }

    const int width, height;
    const bool mini;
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

/** A blank modulator that notes the thread its destructor runs on. */
struct DyingMod : AutoMod
{
    explicit DyingMod (std::atomic<std::thread::id>& where) : diedOn (where) {}
    ~DyingMod() override { diedOn.store (std::this_thread::get_id()); }
    std::atomic<std::thread::id>& diedOn;
};

/** A master processor that lets a test put its own modulator into a slot and hold the slot lock. */
struct SlotProcessor : ScriptedProcessor
{
    SlotProcessor() { setAsMasterProcessor (true); }
    ~SlotProcessor() override
    {
        stopWorkerThreads();
        setAsMasterProcessor (false);
    }

    void placeInSlot (int index, AutoMod* mod)
    {
        const juce::ScopedLock sl (modSlots.getLock());
        modSlots.set (index, mod);
    }

    const juce::CriticalSection& getSlotLock() const noexcept { return modSlots.getLock(); }

    using InternalPlugin::installBuiltInMod;
};

/** An audio thread playing a processor: every block size once to warm up, then the sizes in turn
    until stopped, counting the allocations it makes after the warm-up. Blocks carry no MIDI; they are
    silent unless a fill is given, which is called on the audio thread with each block, sized, and
    the block's number. */
class AudioThreadRun
{
public:
    using Fill = std::function<void (juce::AudioBuffer<float>&, int blockNumber)>;

    explicit AudioThreadRun (juce::AudioProcessor& processorToPlay, Fill fillBlock = {})
        : processor (processorToPlay), fill (std::move (fillBlock)), thread ([this] { play(); })
    {
    }

    ~AudioThreadRun() { stop(); }

    /** Lets messages run until the thread has played `count` blocks more than when called. */
    bool waitForMoreBlocks (int count, int ceilingMs)
    {
        const int before = blocks.load();
        return pumpUntil ([&] { return blocks.load() > before + count; }, ceilingMs);
    }

    void stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    /** The allocations after the warm-up; read after stop(). */
    std::size_t allocationsAfterWarmUp() const noexcept { return allocations.load(); }

    std::thread::id getThreadId() const noexcept { return id; }

private:
    void play()
    {
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        static constexpr int sizes[] = { 32, 4096, 64, 1000, 3008, 3009, 128, 2048, 4096, 33 };

        const auto run = [&] (int i)
        {
            buffer.setSize (2, sizes[i % std::size (sizes)], false, false, true);

            if (fill)
                fill (buffer, i);
            else
                buffer.clear();

            midi.clear();
            processor.processBlock (buffer, midi);
        };

        for (int i = 0; i < 40; ++i)
            run (i);

        AllocationCounter counter;

        for (int i = 40; ! stopping.load(); ++i)
        {
            run (i);
            blocks.fetch_add (1);
            restBetweenBlocks();
        }

        allocations = counter.count();
    }

    juce::AudioProcessor& processor;
    const Fill fill;
    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> allocations { 0 };
    std::thread thread;
    const std::thread::id id { thread.get_id() };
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

/** The MIDI the real-time tests put into every block: nothing, a few channel messages, system
    exclusive messages of several lengths (the longest beyond the road's room), and a dense block
    with an event on every sample and a long system exclusive message among them. */
enum class BlockMidi { none, channelMessages, shortSysEx, longSysEx, oversizedSysEx, dense };

inline constexpr BlockMidi everyBlockMidi[] { BlockMidi::none, BlockMidi::channelMessages, BlockMidi::shortSysEx,
                                              BlockMidi::longSysEx, BlockMidi::oversizedSysEx, BlockMidi::dense };

inline const char* describe (BlockMidi kind)
{
    switch (kind)
    {
        case BlockMidi::none:            return "no MIDI";
        case BlockMidi::channelMessages: return "notes, a controller and the pitch wheel";
        case BlockMidi::shortSysEx:      return "system exclusive of 6 bytes";
        case BlockMidi::longSysEx:       return "system exclusive of 1000 bytes";
        case BlockMidi::oversizedSysEx:  return "system exclusive of 60000 bytes";
        case BlockMidi::dense:           return "an event on every sample";
    }

    return "";
}

/** Fills midi with kind's events for a block of numSamples. Allocates (call it outside counters). */
inline void fillBlockMidi (juce::MidiBuffer& midi, BlockMidi kind, int numSamples)
{
    midi.clear();

    const auto sysEx = [] (int payload)
    {
        std::vector<juce::uint8> bytes ((size_t) payload);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (juce::uint8) (i % 0x7f);
        return juce::MidiMessage::createSysExMessage (bytes.data(), payload);
    };

    const int last = juce::jmax (0, numSamples - 1);

    switch (kind)
    {
        case BlockMidi::none:
            break;
        case BlockMidi::channelMessages:
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), last / 2);
            midi.addEvent (juce::MidiMessage::pitchWheel (2, 9000), last);
            break;
        case BlockMidi::shortSysEx:
            midi.addEvent (sysEx (4), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), last);
            break;
        case BlockMidi::longSysEx:
            midi.addEvent (sysEx (998), last / 2);
            break;
        case BlockMidi::oversizedSysEx:
            midi.addEvent (sysEx (59998), 0); // a MidiBuffer holds at most 65535 bytes an event
            midi.addEvent (juce::MidiMessage::noteOn (3, 64, 0.5f), last);
            break;
        case BlockMidi::dense:
            for (int i = 0; i < numSamples; ++i)
                midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1 + i % 16, i % 128, 0.6f)
                                          : juce::MidiMessage::noteOff (1 + i % 16, (i - 1) % 128), i);
            midi.addEvent (sysEx (1000), last / 2);
            break;
    }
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
