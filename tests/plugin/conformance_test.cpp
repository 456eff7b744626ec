// What a plug-in validator asks of the built bundle, hosted in this process through the VST3
// interfaces: every common rate and block size, changing and empty blocks, clean output for noise,
// parameter fuzzing and text round trips, parameters written from other threads while audio runs,
// fast automation, and a state that carries every parameter into a second instance.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "support/HostedBundle.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace conformance_test
{

using namespace hollowtap::test;

namespace
{
class Conformance : public ::testing::Test
{
protected:
    // The default preset and its response are installed under this process's roots, which the
    // hosted plug-in reads too, so the whole reverb runs.
    static void SetUpTestSuite() { ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install())); }

    void SetUp() override { instance = createInstance(); ASSERT_NE (instance, nullptr); }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
    }

    static std::unique_ptr<juce::AudioPluginInstance> createInstance (double rate = 48000.0, int block = 512)
    {
        return createBuiltInstance (rate, block);
    }

    static void prepare (juce::AudioPluginInstance& plugin, double rate, int block)
    {
        plugin.prepareToPlay (rate, block);
    }

    /** Blocks of noise at about real-time pace for ms, so that scene loads waiting on the output
        fade and the plug-in's own timers complete; meanwhile this (the host's message) thread
        takes the plug-in's notices of changed parameters. */
    static void runPaced (juce::AudioPluginInstance& plugin, double rate, int block, int ms)
    {
        const int blockMs = juce::jmax (1, (int) (1000.0 * block / rate));
        for (int elapsed = 0; elapsed < ms; elapsed += blockMs)
        {
            processNoise (plugin, block, 1);
            pumpMessages (blockMs);
        }
    }

    /** Runs noise through the plug-in; false (with a message) at the first output sample that is
        not a normal number or zero. */
    static ::testing::AssertionResult processNoise (juce::AudioPluginInstance& plugin, int block, int count,
                                                    unsigned seed = 1)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer (2, juce::jmax (1, block));
        juce::MidiBuffer midi;

        for (int b = 0; b < count; ++b)
        {
            buffer.setSize (2, block, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, uniform (generator));

            midi.clear();
            plugin.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    if (const auto y = buffer.getSample (ch, i); ! std::isfinite (y) || std::fpclassify (y) == FP_SUBNORMAL)
                        return ::testing::AssertionFailure() << "sample " << i << " of block " << b << " is " << y;
        }

        return ::testing::AssertionSuccess();
    }

    /** The plug-in's own parameters: automatable, not the MIDI controller stand-ins. */
    static juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
    {
        juce::Array<juce::AudioProcessorParameter*> result;
        for (auto* p : plugin.getParameters())
            if (p->isAutomatable() && ! p->getName (64).startsWith ("MIDI CC"))
                result.add (p);
        return result;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_F (Conformance, EveryRateAndBlockSizeWithAndWithoutReleasingBetween)
{
    bool release = false;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int block : { 64, 128, 256, 512, 1024 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (block) + (release ? ", released first" : ""));

            if (release)
                instance->releaseResources();

            prepare (*instance, rate, block);
            EXPECT_TRUE (processNoise (*instance, block, (int) (0.2 * rate / block) + 1));
            EXPECT_EQ (instance->getLatencySamples(), 0);
            release = ! release;
        }
    }
}

TEST_F (Conformance, BlocksOfChangingSizeIncludingEmptyOnes)
{
    prepare (*instance, 48000.0, 1024);

    for (const int block : { 0, 1, 7, 1024, 333, 0, 64, 1000, 2, 0, 512 })
        EXPECT_TRUE (processNoise (*instance, block, 3)) << block;
}

TEST_F (Conformance, RandomParameterValuesKeepTheOutputClean)
{
    prepare (*instance, 48000.0, 256);
    std::mt19937 generator (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int round = 0; round < 40; ++round)
    {
        for (auto* p : ownParameters (*instance))
            p->setValue (unit (generator));

        ASSERT_TRUE (processNoise (*instance, 256, 4, (unsigned) round)) << "round " << round;
    }
}

TEST_F (Conformance, EveryParameterReadsBackItsOwnText)
{
    std::mt19937 generator (8);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (auto* p : ownParameters (*instance))
    {
        for (int i = 0; i < 20; ++i)
        {
            const float v = i == 0 ? 0.0f : (i == 1 ? 1.0f : unit (generator));
            const auto text = p->getText (v, 1024);
            const float back = p->getValueForText (text);

            EXPECT_EQ (p->getText (back, 1024), text) << p->getName (64) << " at " << v;
            EXPECT_GE (back, 0.0f);
            EXPECT_LE (back, 1.0f);
        }
    }
}

TEST_F (Conformance, ParametersWrittenFromOtherThreadsWhileAudioRuns)
{
    prepare (*instance, 48000.0, 128);
    const auto parameters = ownParameters (*instance);
    std::atomic<bool> running { true }, clean { true };

    std::thread audio ([&] {
        while (running)
            if (! processNoise (*instance, 128, 1))
                clean = false;
    });

    std::thread background ([&] {
        std::mt19937 generator (2);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        while (running)
        {
            parameters[(int) (generator() % (unsigned) parameters.size())]->setValue (unit (generator));
            juce::Thread::sleep (1);
        }
    });

    std::mt19937 generator (3);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        parameters[(int) (generator() % (unsigned) parameters.size())]->setValueNotifyingHost (unit (generator));
        pumpMessages (2);
    }

    running = false;
    audio.join();
    background.join();
    EXPECT_TRUE (clean);
}

TEST_F (Conformance, AutomationThatChangesEveryThirtyTwoSamples)
{
    prepare (*instance, 48000.0, 1024);
    const auto parameters = ownParameters (*instance);

    for (int step = 0; step < 48000 / 32; ++step)
    {
        for (int i = 0; i < parameters.size(); ++i)
            parameters[i]->setValue (0.5f + 0.5f * std::sin (0.01f * (float) step + (float) i));

        ASSERT_TRUE (processNoise (*instance, 32, 1, (unsigned) step)) << "step " << step;
    }
}

TEST_F (Conformance, AStateRestoresEveryParameterInASecondInstance)
{
    prepare (*instance, 48000.0, 512);
    runPaced (*instance, 48000.0, 512, 700); // the default preset's scene lands first

    std::mt19937 generator (13);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* p : ownParameters (*instance))
        p->setValueNotifyingHost (unit (generator));

    pumpMessages (50);
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    prepare (*second, 48000.0, 512);
    runPaced (*second, 48000.0, 512, 700);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runPaced (*second, 48000.0, 512, 900);

    const auto before = ownParameters (*instance);
    const auto after = ownParameters (*second);
    ASSERT_EQ (before.size(), after.size());

    for (int i = 0; i < before.size(); ++i)
        EXPECT_NEAR (after[i]->getValue(), before[i]->getValue(), 0.1f) << before[i]->getName (64);

    second->releaseResources();
}

} // namespace conformance_test
