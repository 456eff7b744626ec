// The processor base's audio road: fades, mix, soft clip, MIDI out, switches and real-time safety.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/PluginFactory.h"
#include "engine/modulation/MetaMod.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "ui/Style.h"

#include <cmath>
#include <tuple>

namespace internal_plugin_test
{

using hollowtap::test::runConstant;
using hollowtap::test::ScriptedProcessor;
using hollowtap::test::BlockMidi;

namespace
{
float gainFromDb (float db) { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }

/** A processor running process, settled so that the output stage and the mix ramp sit at their
    targets. */
std::unique_ptr<ScriptedProcessor> settledProcessor (double rate, int block, bool master,
                                                     std::function<void (juce::AudioBuffer<float>&)> process)
{
    auto p = std::make_unique<ScriptedProcessor>();
    p->setAsMasterProcessor (master);

    // A master starts loading its product settings on its worker as it becomes master; the test sets
    // values the settings could restore only once that load has ended.
    if (master && ! hollowtap::test::pumpUntil ([&] { return p->hasLoadedSettings() && ! p->isLoading(); },
                                                hollowtap::test::eventCeilingMs))
        ADD_FAILURE() << "the master's settings load never ended";

    p->process = std::move (process);
    p->prepareToPlay (rate, block);
    runConstant (*p, 1.0f, (int) (rate * 0.2), block);
    return p;
}

/** A master processor whose own processing silences the block, settled: what leaves is exactly the
    dry share of the mix. */
std::unique_ptr<ScriptedProcessor> settledSilencingMaster (double rate, int block, bool master = true)
{
    return settledProcessor (rate, block, master, [] (juce::AudioBuffer<float>& work) { work.clear(); });
}

/** Processing that treats the two channels differently, so that a channel taken for another shows. */
void scaleAndShift (juce::AudioBuffer<float>& work)
{
    work.applyGain (0, 0, work.getNumSamples(), 0.5f);

    if (work.getNumChannels() > 1)
    {
        auto* right = work.getWritePointer (1);
        for (int i = 0; i < work.getNumSamples(); ++i)
            right[i] = -0.25f * right[i] + 0.1f;
    }
}
} // namespace

TEST (ProcessorRoad, ABlockOfOneOrTwoChannelsGivesWhatTheWorkBufferGivesAWiderBlock)
{
    // Up to a stereo pair the road works on the block where it lies; a wider block goes through the
    // work buffer and leaves its channel ch as the road's channel ch & 1. Both ways give the same
    // samples, in the master (modulated mix, clip) and in a sub-processor, while a scene fades too.
    const int block = 64, blocks = 120;

    for (const bool master : { true, false })
    {
        SCOPED_TRACE (master ? "master" : "sub-processor");
        std::vector<std::vector<float>> outputs[3]; // by channel count, then channel

        for (int channels = 1; channels <= 3; ++channels)
        {
            auto p = settledProcessor (48000.0, block, master, scaleAndShift);
            auto* mixValue = p->getParameterByName ("Mix")->getParam();
            auto meta = p->getOrCreateModForBase (AutoMod::metaMod, p->getParameterByName ("Mix"));
            ASSERT_NE (meta, nullptr);
            dynamic_cast<MetaMod&> (*meta).meta.setParamValue (50.0f);

            juce::AudioBuffer<float> buffer (channels, block);
            juce::MidiBuffer midi;
            auto& out = outputs[channels - 1];
            out.assign ((size_t) channels, {});

            for (int b = 0; b < blocks; ++b)
            {
                if (b == 10)
                    mixValue->setModScalar (0, -0.8f); // Mix 60 % from here, in the master
                if (b == 30)
                    mixValue->setModScalar (0, 0.0f);
                if (b == 50)
                    p->scenePending = true;

                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, std::sin (0.01f * (float) (b * block + i)) * (0.9f + 0.3f * (float) ch));

                midi.clear();
                p->processBlock (buffer, midi);

                for (int ch = 0; ch < channels; ++ch)
                    out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
            }
        }

        EXPECT_EQ (outputs[0][0], outputs[2][0]) << "a mono block is the wide block's first channel";
        EXPECT_EQ (outputs[1][0], outputs[2][0]);
        EXPECT_EQ (outputs[1][1], outputs[2][1]);
        EXPECT_EQ (outputs[2][2], outputs[2][0]) << "a third channel leaves as the first";
        EXPECT_NE (outputs[1][0], outputs[1][1]);
    }
}

TEST (ProcessorRoad, AMixRestingFullyWetGivesTheProcessedBlockAndAModulatedMixCrossfadesAlongItsRamp)
{
    // The master skips its dry copy and crossfade while the mix rests at 100 %; the moment a
    // modulator moves the mix the crossfade is back, from the block's start, along the 5 ms ramp.
    const double rate = 48000.0;
    const int block = 64, rampLength = 240;
    auto p = settledProcessor (rate, block, true, [] (juce::AudioBuffer<float>& work) { work.applyGain (0.5f); });
    auto* mixValue = p->getParameterByName ("Mix")->getParam();
    auto meta = p->getOrCreateModForBase (AutoMod::metaMod, p->getParameterByName ("Mix"));
    ASSERT_NE (meta, nullptr);
    dynamic_cast<MetaMod&> (*meta).meta.setParamValue (50.0f);

    for (const float y : runConstant (*p, 1.0f, 10 * block, block))
        ASSERT_EQ (y, 0.5f) << "fully wet: the processed block as it is";

    // Wet 0.5, dry 1: sample k of a block leaves as 1 - 0.5 w, w along the ramp from the block's
    // start to its end.
    const auto expectRamp = [&] (float from, float to, const char* what)
    {
        SCOPED_TRACE (what);
        const auto out = runConstant (*p, 1.0f, 8 * block, block);
        const auto along = [&] (int at) { return at >= rampLength ? to : from + (to - from) * (float) at / (float) rampLength; };

        for (int k = 0; k < (int) out.size(); ++k)
        {
            const int start = k / block * block;
            const float w = along (start) + (along (start + block) - along (start)) * (float) (k - start) / (float) block;
            ASSERT_NEAR (out[(size_t) k], 1.0f - 0.5f * w, 1.0e-6f) << k;
        }
    };

    mixValue->setModScalar (0, -0.8f);
    expectRamp (1.0f, 0.6f, "modulated down to 60 %");

    mixValue->setModScalar (0, 0.0f);
    expectRamp (0.6f, 1.0f, "modulation gone: back to fully wet");

    for (const float y : runConstant (*p, 1.0f, 4 * block, block))
        ASSERT_EQ (y, 0.5f) << "at rest again";
}

TEST (ProcessorRoad, TheMixRampTakesFiveMillisecondsAtTheRunningRate)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = settledSilencingMaster (rate, 1);
        const int rampLength = (int) std::floor (0.005 * rate); // 220 or 240
        EXPECT_NEAR (runConstant (*p, 1.0f, 1, 1)[0], 0.0f, 1.0e-6f) << "Mix 100 % leaves only the silenced wet part";

        p->getMixParam().setParamValue (0.0f);
        const auto out = runConstant (*p, 1.0f, rampLength + 10, 1);

        // Evaluated once per block: a block of one sample carries the ramp's value at its start.
        for (int b = 0; b <= rampLength; b += 20)
            EXPECT_NEAR (out[(size_t) b], (float) b / (float) rampLength, 1.0e-4f) << b;

        EXPECT_FLOAT_EQ (out.back(), 1.0f) << "Mix 0 % gives the dry copy";
    }
}

TEST (ProcessorRoad, TheFirstBlockAfterAPreparationIsAlreadyAtItsWetFraction)
{
    ScriptedProcessor p;
    p.setAsMasterProcessor (true);
    p.process = [] (juce::AudioBuffer<float>& work) { work.clear(); };
    p.getMixParam().setParamValue (75.0f);

    // Stages that follow their targets at once, so only the mix ramp shapes the output.
    p.getInputNode().setFadeSpeed (0.0f);
    p.getOutputNode().setFadeSpeed (0.0f);
    p.prepareToPlay (48000.0, 1);

    // The wet part here is silence: a quarter of the input is the dry share from the first sample.
    for (const float y : runConstant (p, 1.0f, 300, 1))
        ASSERT_NEAR (y, 0.25f, 1.0e-5f);

    // A change after the preparation still ramps over 5 ms.
    p.getMixParam().setParamValue (0.0f);
    const auto out = runConstant (p, 1.0f, 241, 1);
    EXPECT_NEAR (out[120], 0.625f, 1.0e-4f);
    EXPECT_NEAR (out[240], 1.0f, 1.0e-5f);
}

TEST (ProcessorRoad, EnabledOffMixesTheProcessingOutWithinFiveMilliseconds)
{
    auto p = settledSilencingMaster (48000.0, 48);
    p->getEnabledParam().setParamValue (0.0f);
    const auto out = runConstant (*p, 1.0f, 480, 48);

    EXPECT_LT (out[0], 0.05f);
    EXPECT_FLOAT_EQ (out[240], 1.0f) << "dry from 5 ms on";
    EXPECT_FLOAT_EQ (out.back(), 1.0f);
}

TEST (ProcessorRoad, APendingSceneCrossfadesToTheDryInputAlongAFiftyMillisecondRampLinearInDecibels)
{
    // A sub-processor fades as the master does, though it makes its dry copy only while it fades.
    for (const auto [rate, master] : { std::pair { 44100.0, true }, std::pair { 48000.0, true }, std::pair { 48000.0, false } })
    {
        SCOPED_TRACE (juce::String (rate) + (master ? " master" : " sub-processor"));
        auto p = settledSilencingMaster (rate, 1, master);
        const int fadeLength = (int) std::floor (0.05 * rate); // 2205 or 2400

        p->scenePending = true;
        const auto out = runConstant (*p, 1.0f, fadeLength, 1);

        for (int b : { 0, 1, fadeLength / 4, fadeLength / 2, fadeLength - 1 })
        {
            const float g = gainFromDb (-100.0f * (float) b / (float) fadeLength);
            EXPECT_NEAR (out[(size_t) b], 1.0f - g, 2.0e-4f) << b;
        }

        EXPECT_TRUE (p->scenePending.load()) << "the flag waits for a block that starts at -100 dB";
        runConstant (*p, 1.0f, 1, 1);
        EXPECT_FALSE (p->scenePending.load());
        EXPECT_FLOAT_EQ (p->getFadeLevelDb(), -100.0f);

        // No scene load follows here, so the processed signal returns over the same 50 ms.
        const auto back = runConstant (*p, 1.0f, fadeLength + 1, 1);
        EXPECT_NEAR (back[(size_t) fadeLength / 2], 1.0f - gainFromDb (-50.0f), 2.0e-3f);
        EXPECT_NEAR (back.back(), 0.0f, 1.0e-6f);
    }
}

TEST (ProcessorRoad, TheMasterSoftClipsAndNeverLetsANaNThrough)
{
    struct Case
    {
        float in, expected;
    };

    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { 0.5f, 0.5f }, { 1.0f, 1.0f }, { 1.2f, 1.16f }, { 1.5f, 1.25f }, { 3.0f, 1.25f },
        { -1.2f, -1.16f }, { std::nanf (""), 0.0f }, { inf, 1.25f }, { -inf, -1.25f },
    };

    ScriptedProcessor p;
    p.setAsMasterProcessor (true);
    float value = 0.0f;
    p.process = [&value] (juce::AudioBuffer<float>& work)
    {
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (work.getWritePointer (ch), value, work.getNumSamples());
    };
    p.prepareToPlay (48000.0, 256);
    runConstant (p, 0.0f, 48000 / 5, 256); // output stage and mix settled

    for (const auto& c : cases)
    {
        value = c.in;
        const auto out = runConstant (p, 0.0f, 256, 256);
        EXPECT_NEAR (out.back(), c.expected, 1.0e-6f) << c.in;
    }
}

TEST (ProcessorRoad, SubProcessorsNeitherMixNorClip)
{
    ScriptedProcessor p; // not master
    p.process = [] (juce::AudioBuffer<float>& work) { work.applyGain (3.0f); };
    p.prepareToPlay (48000.0, 256);
    const auto out = runConstant (p, 1.0f, 48000 / 5, 256);
    EXPECT_NEAR (out.back(), 3.0f, 1.0e-5f);
}

TEST (ProcessorRoad, BusLayoutsWithEqualInputAndOutputOfOneOrTwoChannelsAreAccepted)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };

    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    ScriptedProcessor p;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorRoad, MidiOutputLevelFollowsTheLastEventAndDecays)
{
    ScriptedProcessor p;
    p.setAsMasterProcessor (true);
    p.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);

    auto runWith = [&] (const juce::MidiMessage* message)
    {
        juce::MidiBuffer midi;
        if (message != nullptr)
            midi.addEvent (*message, 3);
        buffer.clear();
        p.processBlock (buffer, midi);
        return midi;
    };

    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127);
    const auto passed = runWith (&noteOn);
    EXPECT_EQ (passed.getNumEvents(), 1) << "MIDI passes through the master";
    EXPECT_FLOAT_EQ (p.getMidiOutputLevel(), 1.0f);

    for (int i = 0; i < 10; ++i)
        runWith (nullptr);
    EXPECT_NEAR (p.getMidiOutputLevel(), std::pow (0.9f, 10.0f), 1.0e-6f);

    const auto wheel = juce::MidiMessage::pitchWheel (1, 16383);
    runWith (&wheel);
    EXPECT_NEAR (p.getMidiOutputLevel(), 16383.0f / 16129.0f, 1.0e-6f);
}

TEST (ProcessorRoad, SwitchesAndDegenerateBlocksLeaveTheHostBufferAsTheyShould)
{
    // Never prepared: the block passes untouched.
    {
        ScriptedProcessor p;
        p.process = [] (juce::AudioBuffer<float>& work) { work.clear(); };
        const auto out = runConstant (p, 0.7f, 64, 64);
        EXPECT_FLOAT_EQ (out.back(), 0.7f);
    }

    // "No Audio Processing": silence and no MIDI.
    {
        ScriptedProcessor p;
        p.prepareToPlay (48000.0, 64);
        p.getSharedData().noAudioProcessing = true;
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.applyGain (0.0f);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        p.processBlock (buffer, midi);
        p.getSharedData().noAudioProcessing = false;
        EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
        EXPECT_TRUE (midi.isEmpty());
    }

    // A rate of 0 is guarded, and an empty block runs no processing and leaves its MIDI and the
    // processor's state alone: the next block is processed as if it had not come.
    {
        ScriptedProcessor p;
        int calls = 0;
        p.process = [&calls] (juce::AudioBuffer<float>& work) { ++calls; work.applyGain (0.5f); };
        p.prepareToPlay (0.0, 64);
        EXPECT_EQ (p.getSampleRate(), 44100.0) << "a rate of 0 is guarded";

        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        p.processBlock (empty, midi);
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (midi.getNumEvents(), 1);
        EXPECT_EQ (p.getFadeLevelDb(), 0.0f);

        ScriptedProcessor fresh;
        fresh.process = [] (juce::AudioBuffer<float>& work) { work.applyGain (0.5f); };
        fresh.prepareToPlay (0.0, 64);
        EXPECT_EQ (runConstant (p, 0.8f, 64, 64), runConstant (fresh, 0.8f, 64, 64));
        EXPECT_EQ (calls, 1);
    }

    // A rate below 44.1 kHz is used as given.
    {
        ScriptedProcessor p;
        p.prepareToPlay (22050.0, 64);
        EXPECT_EQ (p.getSampleRate(), 22050.0);
    }
}

TEST (ProcessorRoad, TheDescriptionNamesTheProcessorAndItsTypeCode)
{
    ScriptedProcessor p;
    juce::PluginDescription d;
    p.fillInPluginDescription (d);

    EXPECT_EQ (d.name, "Scripted");
    EXPECT_EQ (d.descriptiveName, "Scripted");
    EXPECT_EQ (d.fileOrIdentifier, "Scripted");
    EXPECT_EQ (d.uniqueId, 77);
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.manufacturerName, "Marrowlake Software");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.version, "9.12");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.isInstrument);
}

TEST (ProcessorRoad, ASecondInitParamsPublishesNothingNew)
{
    ScriptedProcessor p;
    const int published = p.getParameters().size();
    EXPECT_EQ (published, 3);
    p.initParams();
    EXPECT_EQ (p.getParameters().size(), published);
}

TEST (ProcessorRoad, TheInputMidiLevelIsMeteredAndDecays)
{
    ScriptedProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    p.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (p.getMidiInputLevel(), 1.0f);

    float expected = 1.0f;
    for (int i = 0; i < 30; ++i)
    {
        midi.clear();
        p.processBlock (buffer, midi);
        expected *= 0.9f;
        if (expected < 0.1f)
            expected = 0.0f;
        EXPECT_NEAR (p.getMidiInputLevel(), expected, 1.0e-6f) << i;
    }
}

TEST (ProcessorRoad, ASofterMidiEventMovesTheLevelATenthOfTheWayAndTheLastEventOfABlockCounts)
{
    ScriptedProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    p.processBlock (buffer, midi);
    ASSERT_FLOAT_EQ (p.getMidiInputLevel(), 1.0f);

    // A loud controller and then a softer one: the block's level is the last, 32 / 127, which is
    // below the shown level, so the level moves a tenth of the way down to it.
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 32), 10);
    p.processBlock (buffer, midi);
    float expected = 0.1f * (32.0f / 127.0f) + 0.9f * 1.0f;
    EXPECT_NEAR (p.getMidiInputLevel(), expected, 1.0e-6f);

    // Events of level 0 only: the softer rule again, not the decay of an empty block alone.
    for (int i = 0; i < 40; ++i)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
        p.processBlock (buffer, midi);
        expected = 0.9f * expected;
        if (expected < 0.05f)
            expected = 0.0f;
        ASSERT_NEAR (p.getMidiInputLevel(), expected, 1.0e-6f) << i;
    }

    EXPECT_EQ (p.getMidiInputLevel(), 0.0f) << "below 0.05 it shows nothing";
}

TEST (ProcessorRoad, ProgramChangesWithinTenStepThePresetOnTheMessageThread)
{
    ScriptedProcessor p;
    p.setAsMasterProcessor (true);
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);

    // Each program change is sent, then messages are pumped until the steps it asks for have been
    // taken (or, where none is expected, for a while): the timer that takes them may come late on
    // a busy machine.
    auto send = [&] (int number, int nextExpected, int prevExpected)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, number), 0);
        p.processBlock (buffer, midi);
        hollowtap::test::pumpUntil ([&] { return p.nextCalls == nextExpected && p.prevCalls == prevExpected; }, hollowtap::test::eventCeilingMs);
        hollowtap::test::pumpMessages (60);
    };

    send (20, 0, 0); // the first only records its number
    EXPECT_EQ (p.nextCalls + p.prevCalls, 0);
    send (25, 1, 0);
    EXPECT_EQ (p.nextCalls, 1);
    send (15, 1, 1);
    EXPECT_EQ (p.prevCalls, 1);
    send (15, 1, 1);
    send (26, 1, 1); // a jump of 11
    EXPECT_EQ (p.nextCalls, 1);
    EXPECT_EQ (p.prevCalls, 1);
}

TEST (ProcessorRoad, LearnedControllersMoveParametersFromTheBlock)
{
    ScriptedProcessor p;
    p.prepareToPlay (48000.0, 64);
    auto* depth = p.getParameterByName ("Depth");
    ASSERT_NE (depth, nullptr);
    depth->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 21, 0), juce::String()));

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 5);
    p.processBlock (buffer, midi);

    EXPECT_FLOAT_EQ (depth->getValue(), 1.0f);
}

TEST (ProcessorRoad, AMetaModulatorMovesTheParametersLinkedToIt)
{
    ScriptedProcessor p;
    p.setAsMasterProcessor (true);
    p.prepareToPlay (48000.0, 64);

    auto* depth = p.getParameterByName ("Depth");
    depth->setParamValue (0.2f);
    auto mod = p.getOrCreateModForBase (AutoMod::metaMod, depth);
    ASSERT_NE (mod, nullptr);
    EXPECT_EQ (p.getNumModStates(), p.getNumMods()) << "records exist as soon as the slot does";

    auto* meta = dynamic_cast<MetaMod*> (mod.get());
    ASSERT_NE (meta, nullptr);
    meta->meta.setParamValue (50.0f); // 0.5 of full scale
    depth->getParam()->setModScalar (0, 0.5f);

    runConstant (p, 0.0f, 64, 64);
    EXPECT_NEAR (depth->getParamValue(), 0.2f + 0.5f * 0.5f, 1.0e-5f);
}

TEST (ProcessorRoad, BlocksAllocateNothingAfterWarmUpWhateverTheirSizeOrMidi)
{
    ScriptedProcessor p;
    p.setAsMasterProcessor (true);
    p.process = [] (juce::AudioBuffer<float>& work) { work.applyGain (0.5f); };
    p.getOrCreateModForBase (AutoMod::metaMod, p.getParameterByName ("Depth"));
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 8192);
    juce::MidiBuffer midi;

    for (const auto kind : hollowtap::test::everyBlockMidi)
    {
        for (int n : { 32, 64, 100, 512, 4096, 8192 })
        {
            SCOPED_TRACE (juce::String (n) + " samples, " + hollowtap::test::describe (kind));
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

            auto fill = [&]
            {
                block.clear();
                block.setSample (0, 0, 0.5f);
                hollowtap::test::fillBlockMidi (midi, kind, n);
            };

            fill();
            p.processBlock (block, midi); // warm-up for this shape

            fill();
            hollowtap::test::AllocationCounter allocations;
            p.processBlock (block, midi);
            EXPECT_EQ (allocations.count(), 0u);
            EXPECT_TRUE (std::isfinite (block.getMagnitude (0, n)));
        }
    }
}

TEST (ProcessorRoad, MidiPassesThroughInOrderAndWhatExceedsTheRoadsRoomIsDroppedAndCounted)
{
    ScriptedProcessor p;
    p.setAsMasterProcessor (true);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    const auto eventsOf = [] (const juce::MidiBuffer& buffer)
    {
        std::vector<std::pair<int, std::vector<juce::uint8>>> events;
        for (const auto e : buffer)
            events.push_back ({ e.samplePosition, std::vector<juce::uint8> (e.data, e.data + e.numBytes) });
        return events;
    };

    const auto run = [&] (juce::AudioBuffer<float>& b)
    {
        const auto in = eventsOf (midi);
        const int droppedBefore = p.getDroppedMidiEventCount();
        p.processBlock (b, midi);
        return std::make_tuple (in, eventsOf (midi), p.getDroppedMidiEventCount() - droppedBefore);
    };

    // What fits the room comes out as it went in, system exclusive included, in a block and in a
    // block longer than prepared (which the road cuts into pieces).
    for (int n : { 512, 2000 })
    {
        SCOPED_TRACE (n);
        block.setSize (2, n);

        for (const auto kind : { BlockMidi::channelMessages, BlockMidi::shortSysEx, BlockMidi::longSysEx })
        {
            hollowtap::test::fillBlockMidi (midi, kind, n);
            const auto [in, out, dropped] = run (block);
            EXPECT_EQ (out, in) << hollowtap::test::describe (kind);
            EXPECT_EQ (dropped, 0);
        }
    }

    // A message longer than the room is dropped whole; what follows it still passes.
    block.setSize (2, 512);
    hollowtap::test::fillBlockMidi (midi, BlockMidi::oversizedSysEx, 512);
    {
        const auto [in, out, dropped] = run (block);
        EXPECT_EQ (dropped, 1);
        ASSERT_EQ (out.size(), 1u);
        EXPECT_EQ (out[0], in[1]) << "the note after the message";
    }

    // A block denser than the room: the first events that fit pass in order, the rest are counted.
    const int room = InternalPlugin::minimumMidiRoom;
    const int threeByteEvents = room / 9 + 500;
    midi.clear();
    for (int i = 0; i < threeByteEvents; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), i % 512);
    {
        const auto [in, out, dropped] = run (block);
        EXPECT_EQ ((int) out.size(), room / 9);
        EXPECT_EQ (dropped, threeByteEvents - room / 9);
        EXPECT_TRUE (std::equal (out.begin(), out.end(), in.begin())) << "the first events, in order";
    }
}

TEST (ProcessorRoad, SystemExclusiveNeitherHoldsNotesNorMovesTheMidiMeters)
{
    ScriptedProcessor p;
    p.setAsMasterProcessor (true);
    p.prepareToPlay (48000.0, 64);
    auto& ring = p.getSharedData().getMidiRing();

    // A system exclusive message whose data bytes read like a note-on and a controller.
    const juce::uint8 lookalike[] { 0x90, 0x40, 0x7f, 0xb0, 0x07, 0x7f };
    juce::MidiBuffer midi;
    const int ringBefore = ring.getWriteIndex();

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    midi.addEvent (juce::MidiMessage::createSysExMessage (lookalike, (int) sizeof (lookalike)), 3);
    p.processBlock (block, midi);

    EXPECT_EQ (p.getMidiInputLevel(), 0.0f);
    EXPECT_EQ (p.getMidiOutputLevel(), 0.0f);
    EXPECT_EQ (ring.getWriteIndex(), ringBefore) << "the monitor keeps only short messages";
    EXPECT_EQ (midi.getNumEvents(), 1) << "it still passes through";

    // A note-on after it is read as usual.
    midi.clear();
    midi.addEvent (juce::MidiMessage::createSysExMessage (lookalike, (int) sizeof (lookalike)), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 61, (juce::uint8) 127), 1);
    p.processBlock (block, midi);
    EXPECT_FLOAT_EQ (p.getMidiInputLevel(), 1.0f);
    EXPECT_EQ (ring.getMessage (ring.getWriteIndex() - 1).getNoteNumber(), 61);
}

TEST (ProcessorRoad, TheBuiltInSwitchesCarryTheirIconsFromTheStyleSheet)
{
    ScriptedProcessor p;
    auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (style, nullptr);
    const auto icon = [style] (int index) { return style->getIcon (index)->getPath().toString(); };

    const struct { MidiParam& param; int icon; int onIcon; const char* shows; } rows[] {
        { p.getEnabledParam(), 0, 0, "Enabled" },
        { p.getLiveParam(), 2, -1, "Live has no on-icon" },
        { p.getRecordSyncParam(), 64, 64, "record sync" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        EXPECT_EQ (row.param.getParam()->getIconPath().toString(), icon (row.icon));

        if (row.onIcon >= 0)
            EXPECT_EQ (row.param.getParam()->getOnIconPath().toString(), icon (row.onIcon));
        else
            EXPECT_TRUE (row.param.getParam()->getOnIconPath().isEmpty());
    }

    EXPECT_NE (icon (0), icon (2));
}

TEST (ProcessorRoad, TheMasterAndWhatItRunsAreDisplayedOnlyWhileADisplayOfThemIsOpen)
{
    ScriptedProcessor owner, inner, innermost;
    inner.setRunInside (owner);
    innermost.setRunInside (inner);

    EXPECT_TRUE (owner.isDisplayed()) << "a processor on its own is read by whoever runs it";
    EXPECT_TRUE (innermost.isDisplayed()) << "so are the parts it runs";

    owner.setAsMasterProcessor (true);
    EXPECT_FALSE (owner.isDisplayed()) << "only the master's editor reads its meters";
    EXPECT_FALSE (inner.isDisplayed());
    EXPECT_FALSE (innermost.isDisplayed());

    {
        DisplayUse editor (&owner);
        EXPECT_TRUE (owner.isDisplayed());
        EXPECT_FALSE (inner.isDisplayed()) << "the master's editor shows none of its parts' meters";
    }

    EXPECT_FALSE (owner.isDisplayed());

    {
        DisplayUse shown (&inner);
        EXPECT_TRUE (inner.isDisplayed());
        EXPECT_TRUE (innermost.isDisplayed()) << "a part is shown with the processor that runs it";

        DisplayUse again (&innermost);
        EXPECT_TRUE (innermost.isDisplayed());
    }

    EXPECT_FALSE (inner.isDisplayed());
    EXPECT_FALSE (innermost.isDisplayed());

    // A display may outlive its processor.
    auto gone = std::make_unique<ScriptedProcessor>();
    DisplayUse outliving (gone.get());
    gone.reset();
}

TEST (ProcessorRoad, APartRunInsideItsOwnersBlockCountsAsPlayingAndMeasuresItsLoadOnlyWhileShown)
{
    struct Processor : ScriptedProcessor
    {
        ~Processor() override { stopWorkerThreads(); }
        using ScriptedProcessor::isAudioRunning;
    };

    Processor owner, part;
    owner.setAsMasterProcessor (true);
    part.setRunInside (owner);

    // The part takes a measurable while, so a load it measures is above zero.
    part.process = [] (juce::AudioBuffer<float>& work)
    {
        for (int round = 0; round < 200; ++round)
            work.applyGain (0.999f);
    };
    owner.process = [&part] (juce::AudioBuffer<float>& work)
    {
        juce::MidiBuffer none;
        part.processBlock (work, none);
    };

    for (auto* p : { &owner, &part })
        p->prepareToPlay (48000.0, 256);

    const auto runBlock = [&owner]
    {
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        juce::MidiBuffer midi;
        owner.processBlock (block, midi);
    };

    EXPECT_FALSE (part.isAudioRunning()) << "no block yet";
    runBlock();
    EXPECT_TRUE (owner.isAudioRunning());
    EXPECT_TRUE (part.isAudioRunning()) << "a block of its owner's is one of its own";
    EXPECT_EQ (owner.getCpuLoad(), 0.0f) << "nothing shows the master's load without its editor";
    EXPECT_EQ (part.getCpuLoad(), 0.0f) << "nor the part's without a display of it";

    {
        DisplayUse shown (&part);
        runBlock();
        EXPECT_GT (part.getCpuLoad(), 0.0f) << "a shown part measures its own block";
        EXPECT_EQ (owner.getCpuLoad(), 0.0f);
    }

    DisplayUse editor (&owner);
    runBlock();
    EXPECT_GT (owner.getCpuLoad(), 0.0f);
}

TEST (ProcessorRoad, TwoPluginInstancesAreTwoRegisteredMastersSharingOneState)
{
    std::unique_ptr<juce::AudioProcessor> a (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> b (createPluginFilter());

    auto* pa = dynamic_cast<InternalPlugin*> (a.get());
    auto* pb = dynamic_cast<InternalPlugin*> (b.get());
    ASSERT_NE (pa, nullptr);
    ASSERT_NE (pb, nullptr);

    EXPECT_TRUE (pa->isMasterProcessor());
    EXPECT_TRUE (pb->isMasterProcessor());
    EXPECT_EQ (&pa->getSharedData(), &pb->getSharedData());

    // Sub-processors register too; the masters are the two instances, each registered once.
    juce::Array<InternalPlugin*> masters;
    for (auto* p : pa->getSharedData().getRegisteredInstances())
        if (p->isMasterProcessor())
            masters.add (p);

    EXPECT_EQ (masters.size(), 2) << "each instance once, although both register twice";
    EXPECT_TRUE (masters.contains (pa));
    EXPECT_TRUE (masters.contains (pb));
}

} // namespace internal_plugin_test
