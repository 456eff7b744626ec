// What a plug-in validator's allocation check does to the built bundle: it is hosted in this process,
// prepared as a host prepares it, and its IAudioProcessor::process (the wrapper and the plug-in
// together) is called directly with operator new and delete counted around each call. The host side
// of the framework's hosting code allocates for system-exclusive messages on its own, so the blocks
// here are made by the test, in event and parameter lists that never allocate.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "support/AllocationCounter.h"
#include "support/HostedBundle.h"
#include "support/Vst3Lists.h"

#include <array>
#include <vector>

namespace process_allocation_test
{

using namespace hollowtap::test;
using namespace Steinberg;
using namespace hollowtap::test::vst3;

namespace
{
/** The built bundle hosted and prepared at one rate and largest block, with the buffers and lists
    a block needs made in advance. */
struct HostedProcess
{
    HostedProcess (double rate, int largestBlock) : instance (createBuiltInstance (rate, largestBlock))
    {
        if (instance == nullptr)
            return;

        instance->prepareToPlay (rate, largestBlock);

        if (auto* component = static_cast<FUnknown*> (instance->getPlatformSpecificData()))
            component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);

        for (bool isInput : { true, false })
        {
            auto& buses = isInput ? inputs : outputs;

            for (int i = 0; i < instance->getBusCount (isInput); ++i)
            {
                const int channels = instance->getBus (isInput, i)->getLastEnabledLayout().size();
                auto& bus = buses.emplace_back();
                bus.pointers.resize ((size_t) channels);

                for (auto& p : bus.pointers)
                    p = storage.emplace_back ((size_t) largestBlock, 0.0f).data();
            }
        }

        for (auto* bus : { &inputs, &outputs })
            for (auto& b : *bus)
            {
                auto& vst = (bus == &inputs ? vstInputs : vstOutputs).emplace_back();
                vst.numChannels = (int32) b.pointers.size();
                vst.channelBuffers32 = b.pointers.data();
            }

        // Controllers reach a VST3 plug-in as parameters the wrapper adds for them; a host finds
        // them through the plug-in's MIDI mapping, here through the hosted instance's names.
        for (auto* p : instance->getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && ! p->isAutomatable())
                controllerIds.push_back ((Vst::ParamID) hosted->getParameterID().getLargeIntValue());

        context.sampleRate = rate;
        context.tempo = 120.0;
        context.timeSigNumerator = context.timeSigDenominator = 4;
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid
                      | Vst::ProcessContext::kTimeSigValid;
    }

    ~HostedProcess()
    {
        if (processor != nullptr)
            processor->release();

        if (instance != nullptr)
            instance->releaseResources();
    }

    /** One block of quiet noise; with MIDI, notes, controllers (as parameters and as a legacy
        controller event) and a system-exclusive message of 1000 bytes. */
    void fill (int numSamples, bool withMidi, int blockIndex)
    {
        for (size_t c = 0; c < storage.size(); ++c)
            for (int i = 0; i < numSamples; ++i)
                storage[c][(size_t) i] = 0.01f * (float) (((i * 7919 + (int) c * 104729 + blockIndex) % 200) - 100) / 100.0f;

        events.clear();
        parameters.clear();
        outputEvents.clear();

        if (! withMidi)
            return;

        Vst::Event e {};
        e.type = Vst::Event::kDataEvent;
        e.data = { (uint32) sysEx.size(), Vst::DataEvent::kMidiSysEx, sysEx.data() };
        events.addEvent (e);

        e = {};
        e.type = Vst::Event::kNoteOnEvent;
        e.noteOn = { 0, 60, 0.0f, 0.8f, 0, -1 };
        events.addEvent (e);

        e = {};
        e.type = Vst::Event::kLegacyMIDICCOutEvent;
        e.sampleOffset = numSamples / 2;
        e.midiCCOut = { Vst::kPitchBend, 0, 0, 64 };
        events.addEvent (e);

        e = {};
        e.type = Vst::Event::kNoteOffEvent;
        e.sampleOffset = numSamples - 1;
        e.noteOff = { 0, 60, 0.0f, -1, 0.0f };
        events.addEvent (e);

        for (size_t i = 0; i < juce::jmin<size_t> (3, controllerIds.size()); ++i)
            parameters.set (controllerIds[i * 7 % controllerIds.size()], (int32) i, (blockIndex % 2) == 0 ? 0.25 : 0.75);
    }

    tresult process (int numSamples)
    {
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = (int32) vstInputs.size();
        data.numOutputs = (int32) vstOutputs.size();
        data.inputs = vstInputs.data();
        data.outputs = vstOutputs.data();
        data.inputParameterChanges = &parameters;
        data.inputEvents = &events;
        data.outputEvents = &outputEvents;
        data.processContext = &context;
        return processor->process (data);
    }

    struct Bus { std::vector<float*> pointers; };

    std::unique_ptr<juce::AudioPluginInstance> instance;
    Vst::IAudioProcessor* processor = nullptr;
    std::vector<std::vector<float>> storage;
    std::vector<Bus> inputs, outputs;
    std::vector<Vst::AudioBusBuffers> vstInputs, vstOutputs;
    std::vector<Vst::ParamID> controllerIds;
    std::vector<uint8> sysEx = [] { std::vector<uint8> bytes (1000); for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8) (i % 0x7f); return bytes; }();
    FixedEventList events;
    FixedEventList outputEvents; // the plug-in's, dropped after each block
    FixedParameterChanges parameters;
    Vst::ProcessContext context {};
};
} // namespace

TEST (ProcessAllocation, TheBundleNeitherAllocatesNorFreesInProcessAtAnyRateBlockOrMidi)
{
    ASSERT_TRUE (AllocationCounter::countsNew());
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));

    // 16384 is the largest block the host tool announces to the plug-in.
    constexpr int largestAnnounced = 16384;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int block : { 64, 512, 1024, largestAnnounced })
        {
            HostedProcess host (rate, block);
            ASSERT_NE (host.instance, nullptr);
            ASSERT_NE (host.processor, nullptr);
            ASSERT_FALSE (host.controllerIds.empty());

            for (const bool withMidi : { false, true })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block) + (withMidi ? ", MIDI" : ""));

                for (int b = 0; b < 10; ++b)
                {
                    host.fill (block, withMidi, b);
                    AllocationCounter counted;
                    const auto result = host.process (block);
                    const auto allocations = counted.count(), deletions = counted.deletionCount();

                    ASSERT_EQ (result, kResultTrue);
                    EXPECT_EQ (allocations, 0u) << "block " << b;
                    EXPECT_EQ (deletions, 0u) << "block " << b;
                }
            }
        }
    }
}

} // namespace process_allocation_test
