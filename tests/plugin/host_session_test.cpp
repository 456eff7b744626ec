// What a user meets in a DAW, played through the built bundle hosted in this process: a session
// saved and reopened in the orders hosts use, values read back right after a restore, a fresh
// instance already being its default preset, the one named program, mono tracks and the tail the
// host reads when it activates the plug-in.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstunits.h>

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "services/PresetFile.h"
#include "support/HostNotices.h"
#include "support/HostedBundle.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace host_session_test
{

using namespace hollowtap::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

class HostSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install())); }

    static std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = rate)
    {
        return createBuiltInstance (sampleRate, block);
    }

    /** The plug-in's own parameters: automatable, not the MIDI controller stand-ins. */
    static juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
    {
        juce::Array<juce::AudioProcessorParameter*> result;
        for (auto* p : plugin.getParameters())
            if (p->isAutomatable() && ! p->getName (64).startsWith ("MIDI CC") && p->getName (64) != "Bypass")
                result.add (p);
        return result;
    }

    static juce::Array<float> valuesOf (juce::AudioPluginInstance& plugin)
    {
        juce::Array<float> values;
        for (auto* p : ownParameters (plugin))
            values.add (p->getValue());
        return values;
    }

    /** Sets every parameter as a host's generic editor does: one gesture around each change. */
    static void editLikeAGenericEditor (juce::AudioPluginInstance& plugin, const juce::Array<float>& values)
    {
        const auto parameters = ownParameters (plugin);

        for (int i = 0; i < parameters.size(); ++i)
        {
            parameters[i]->beginChangeGesture();
            parameters[i]->setValueNotifyingHost (values[i]);
            parameters[i]->endChangeGesture();
        }
    }

    static juce::Array<float> randomValues (int count, unsigned seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> unit (0.05f, 0.95f);
        juce::Array<float> values;
        for (int i = 0; i < count; ++i)
            values.add (unit (generator));
        return values;
    }

    /** Blocks of quiet noise at about real-time pace for ms while this (the host's message) thread
        takes the plug-in's notices. */
    static void runPaced (juce::AudioPluginInstance& plugin, int ms)
    {
        const int blockMs = juce::jmax (1, (int) (1000.0 * block / rate));
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (ms);

        for (int elapsed = 0; elapsed < ms; elapsed += blockMs)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, 0.01f * (random.nextFloat() - 0.5f));

            midi.clear();
            plugin.processBlock (buffer, midi);
            pumpMessages (blockMs);
        }
    }

    /** Channel 0 of what an impulse on every input channel gives: silence first, so that nothing of
        earlier blocks rings into it, then the impulse and seconds of silence. */
    static std::vector<float> renderImpulse (juce::AudioPluginInstance& plugin, double seconds, int channels = 2,
                                             double flushSeconds = 3.4)
    {
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        std::vector<float> out;

        for (int b = 0; b < (int) (flushSeconds * rate / block); ++b)
        {
            buffer.clear();
            midi.clear();
            plugin.processBlock (buffer, midi);
        }

        for (int b = 0; b < (int) (seconds * rate / block) + 1; ++b)
        {
            buffer.clear();
            if (b == 0)
                for (int ch = 0; ch < channels; ++ch)
                    buffer.setSample (ch, 0, 1.0f);

            midi.clear();
            plugin.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        return out;
    }

    static float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float largest = a.size() == b.size() ? 0.0f : 1.0f;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            largest = std::max (largest, std::abs (a[i] - b[i]));
        return largest;
    }

    static float energyAfter (const std::vector<float>& y, size_t from)
    {
        double sum = 0.0;
        for (size_t i = from; i < y.size(); ++i)
            sum += (double) y[i] * y[i];
        return (float) sum;
    }

    /** A factory preset's own state, as its file (under this process's scratch roots) stores it. */
    static juce::MemoryBlock presetState (const juce::String& name)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (scratchRoot(), true, name + ".fx"))
            if (const auto xml = juce::XmlDocument::parse (entry.getFile()))
                return PresetFile::hexToState (xml->getStringAttribute ("state"));

        return {};
    }
};
} // namespace

TEST_F (HostSession, UserValuesSurviveSaveAndReopenInEveryOrderWithAndWithoutAudio)
{
    struct Row { bool audio; bool valuesFirst; const char* preset; };
    const Row rows[] = {
        { false, true, nullptr },  { false, false, nullptr },  { true, true, nullptr },  { true, false, nullptr },
        { false, true, "Cellar Vault" }, { true, false, "Cellar Vault" },
    };

    unsigned seed = 30;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.audio ? "audio" : "no audio") + (row.valuesFirst ? ", values then state" : ", state then values")
                      + ", " + (row.preset != nullptr ? row.preset : "default preset"));

        const auto between = [&row] (juce::AudioPluginInstance& plugin)
        {
            if (row.audio)
                runPaced (plugin, 150);
        };

        auto first = createInstance();
        ASSERT_NE (first, nullptr);
        if (row.audio)
            first->prepareToPlay (rate, block);

        if (row.preset != nullptr)
        {
            // Another preset, loaded the way a preset's own state arrives, then settled.
            const auto state = presetState (row.preset);
            ASSERT_FALSE (state.isEmpty());
            first->setStateInformation (state.getData(), (int) state.getSize());
            // Fixed: the hosted bundle announces no end of a scene load through the host's interfaces.
            row.audio ? runPaced (*first, 900) : pumpMessages (900);
        }

        between (*first);
        const auto user = randomValues (ownParameters (*first).size(), ++seed);
        editLikeAGenericEditor (*first, user);
        between (*first);

        juce::MemoryBlock saved;
        first->getStateInformation (saved);
        between (*first);

        auto second = createInstance();
        ASSERT_NE (second, nullptr);
        if (row.audio)
            second->prepareToPlay (rate, block);

        if (row.valuesFirst)
        {
            editLikeAGenericEditor (*second, user);
            between (*second);
            second->setStateInformation (saved.getData(), (int) saved.getSize());
        }
        else
        {
            second->setStateInformation (saved.getData(), (int) saved.getSize());
            between (*second);
            editLikeAGenericEditor (*second, user);
        }

        const auto parameters = ownParameters (*second);
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR (parameters[i]->getValue(), valuesOf (*first)[i], 1.0e-6f) << parameters[i]->getName (64) << " at once";

        if (! row.audio)
        {
            first->prepareToPlay (rate, block);
            second->prepareToPlay (rate, block);
        }

        // The response is the saved preset's: both render the same impulse response once the
        // restored scene has landed.
        float difference = 1.0f;
        for (int attempt = 0; attempt < 10 && difference > 1.0e-5f; ++attempt)
        {
            runPaced (*second, 300);
            difference = largestDifference (renderImpulse (*first, 0.5), renderImpulse (*second, 0.5));
        }

        EXPECT_LT (difference, 1.0e-5f);

        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR (parameters[i]->getValue(), valuesOf (*first)[i], 1.0e-6f) << parameters[i]->getName (64) << " after the scene";

        first->releaseResources();
        second->releaseResources();
    }
}

TEST_F (HostSession, RestoredValuesReadBackAtOnceWithAndWithoutAudioOnAnotherThread)
{
    auto source = createInstance();
    ASSERT_NE (source, nullptr);
    editLikeAGenericEditor (*source, randomValues (ownParameters (*source).size(), 7));
    const auto restored = valuesOf (*source);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    for (const bool audio : { false, true })
    {
        SCOPED_TRACE (audio ? "audio on another thread" : "no audio");

        auto plugin = createInstance();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, block);
        // The host hands these edits to the plug-in's controller at once on this thread, and the
        // plug-in tells it nothing back later; what they posted is delivered before the restore.
        editLikeAGenericEditor (*plugin, randomValues (restored.size(), 8));
        ASSERT_TRUE (drainPostedMessages());

        std::atomic<bool> running { audio };
        std::atomic<int> blocks { 0 };
        std::thread audioThread ([&] {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            while (running)
            {
                buffer.clear();
                midi.clear();
                plugin->processBlock (buffer, midi);
                ++blocks;
                juce::Thread::sleep (5);
            }
        });

        // The host hands the edits above to the plug-in with its next block, reading them as that
        // block starts: a restore made before then would race with edits that came before it.
        if (audio)
            EXPECT_TRUE (pumpUntil ([&] { return blocks.load() >= 2; }, eventCeilingMs)) << "the audio thread runs";

        HostNotices notices;
        plugin->addListener (&notices);
        plugin->setStateInformation (state.getData(), (int) state.getSize());

        const auto parameters = ownParameters (*plugin);
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR (parameters[i]->getValue(), restored[i], 1.0e-6f) << parameters[i]->getName (64);

        // A save right after carries the restored values into the next instance.
        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        auto third = createInstance();
        ASSERT_NE (third, nullptr);
        third->setStateInformation (again.getData(), (int) again.getSize());
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR (ownParameters (*third)[i]->getValue(), restored[i], 1.0e-6f) << "saved right after";

        // The host moves one value after the restore; the restore's scene lands meanwhile.
        // A fixed spell, as the point is that the scene landing meanwhile overwrites nothing (the
        // hosted bundle announces no end of a scene load).
        parameters[0]->setValueNotifyingHost (0.5f);
        pumpMessages (1500);
        EXPECT_NEAR (parameters[0]->getValue(), 0.5f, 1.0e-6f) << "the scene never overwrites a later host value";
        EXPECT_EQ (notices.gestures.load(), 0);

        plugin->removeListener (&notices);
        running = false;
        audioThread.join();
        plugin->releaseResources();
    }
}

TEST_F (HostSession, ANewInstanceIsItsDefaultPresetFromTheFirstQueryAndTheFirstBlock)
{
    auto fresh = createInstance();
    ASSERT_NE (fresh, nullptr);

    const auto parameters = ownParameters (*fresh);
    for (const auto& [name, plain] : FactoryContent::presets().front().parameters)
    {
        SCOPED_TRACE (name);
        const auto found = std::find_if (parameters.begin(), parameters.end(), [&] (auto* p) { return p->getName (64) == name; });
        ASSERT_NE (found, parameters.end());
        EXPECT_NEAR ((*found)->getCurrentValueAsText().getFloatValue(), plain, 0.01f * std::max (1.0f, std::abs (plain)));
    }

    // The very first block already plays the preset: the same impulse response as an instance that
    // has run for a while.
    fresh->prepareToPlay (rate, block);
    const auto firstBlocks = renderImpulse (*fresh, 0.5, 2, 0.0);

    auto settled = createInstance();
    ASSERT_NE (settled, nullptr);
    settled->prepareToPlay (rate, block);
    runPaced (*settled, 600);

    EXPECT_LT (largestDifference (firstBlocks, renderImpulse (*settled, 0.5)), 1.0e-5f);
    EXPECT_GT (energyAfter (firstBlocks, 1), 1.0e-6f) << "the wet part is there";

    fresh->releaseResources();
    settled->releaseResources();
}

TEST_F (HostSession, TheHostSeesOneProgramNamedAfterTheCurrentPreset)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);

    struct ComponentOfPlugin : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        void* component = nullptr; // an IComponent, whose first base is FUnknown
    } visitor;
    plugin->getExtensions (visitor);
    auto* component = static_cast<Steinberg::FUnknown*> (visitor.component);
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)), Steinberg::kResultOk);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
               FactoryContent::defaultPresetName());

    units->release();
}

TEST_F (HostSession, AMonoTrackGetsTheReverbOnItsOneChannel)
{
    auto stereo = createInstance();
    auto mono = createInstance();
    ASSERT_NE (stereo, nullptr);
    ASSERT_NE (mono, nullptr);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (mono->setBusesLayout (layout));

    mono->prepareToPlay (rate, block);
    stereo->prepareToPlay (rate, block);
    EXPECT_EQ (mono->getTotalNumInputChannels(), 1) << "the host's layout stands after activation";
    EXPECT_EQ (mono->getTotalNumOutputChannels(), 1);

    const auto fromMono = renderImpulse (*mono, 0.5, 1, 0.0);
    const auto fromStereo = renderImpulse (*stereo, 0.5, 2, 0.0);

    EXPECT_GT (energyAfter (fromMono, 1), 1.0e-6f) << "the reverb, not silence";
    EXPECT_LT (largestDifference (fromMono, fromStereo), 1.0e-5f) << "the same sound as the stereo path's left channel";

    mono->releaseResources();
    stereo->releaseResources();
}

TEST_F (HostSession, TheHostReadsATailThatCoversTheLongestResponseAtActivation)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        auto plugin = createInstance (sampleRate);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (sampleRate, block);

        // 3 s of response, 200 ms of pre-delay, 10 ms of look-ahead, the equaliser's ringing.
        EXPECT_GE (plugin->getTailLengthSeconds(), 3.0 + 0.2 + 0.01 + 0.1 - 1.0 / sampleRate);
        plugin->releaseResources();
    }
}

} // namespace host_session_test
