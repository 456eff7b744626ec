// The scene-load handshake with the audio loop running on its own thread while the test pumps the
// message thread: fade to the dry input, hand-over, the dry load and the return of the processed
// signal; scenes set while no audio runs; saves while a scene is pending or loading.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/SafeValueTreeReader.h"
#include "core/shared_state_fixture.h"
#include "support/HostNotices.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace scene_handshake_test
{

using namespace hollowtap::test;

namespace
{
class SceneHandshake : public SharedStateTest
{
};

constexpr double rate = 48000.0;
constexpr int block = 128;
constexpr int fadeSamples = 2400; // 50 ms at 48 kHz

/** One block as the audio thread saw it. */
struct BlockRecord
{
    float startLevelDb = 0.0f;
    bool pendingBefore = false, pendingAfter = false, loadingBefore = false, loadingAfter = false;
    float minOut = 0.0f, maxOut = 0.0f;
};

/** Feeds a constant 1.0 through the processor at real-time pace on its own thread and records
    every block. */
class AudioLoop
{
public:
    explicit AudioLoop (InternalPlugin& p) : processor (p)
    {
        records.resize (20000);
        thread = std::thread ([this] { run(); });
    }

    ~AudioLoop() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int count() const { return numRecords.load(); }
    const BlockRecord& operator[] (int i) const { return records[(size_t) i]; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        long long samples = 0;

        while (running && numRecords.load() < (int) records.size())
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, block);

            auto& r = records[(size_t) numRecords.load()];
            r.startLevelDb = processor.getFadeLevelDb();
            r.pendingBefore = processor.scenePending.load();
            r.loadingBefore = processor.isLoading();
            midi.clear();
            processor.processBlock (buffer, midi);
            r.pendingAfter = processor.scenePending.load();
            r.loadingAfter = processor.isLoading();
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (0), block);
            r.minOut = range.getStart();
            r.maxOut = range.getEnd();
            ++numRecords;

            samples += block;
            std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) (samples * 1.0e6 / rate)));
        }
    }

    InternalPlugin& processor;
    std::vector<BlockRecord> records;
    std::atomic<int> numRecords { 0 };
    std::atomic<bool> running { true };
    std::thread thread;
};

/** A master whose processing silences the block at Mix 100 %: processed output is 0, dry is 1. */
std::unique_ptr<SceneProcessor> silencingMaster()
{
    auto p = std::make_unique<SceneProcessor>();
    p->setAsMasterProcessor (true);
    p->process = [] (juce::AudioBuffer<float>& work) { work.clear(); };
    return p;
}

juce::MemoryBlock sourceState (float depth, int custom)
{
    SceneProcessor source;
    source.param ("Depth").setParamValue (depth);
    source.custom = custom;
    return hostStateOf (source);
}

double depthIn (const juce::MemoryBlock& state)
{
    return (double) SafeValueTreeReader::readFromData (state).getChildWithName ("Depth")["value"];
}

int customIn (const juce::MemoryBlock& state)
{
    return (int) SafeValueTreeReader::readFromData (state)["custom"];
}
} // namespace

TEST_F (SceneHandshake, TheOutputFadesToTheDryInputStaysDryWhileLoadingAndReturnsOverFiftyMilliseconds)
{
    const auto state = sourceState (0.6f, 3);
    auto p = silencingMaster();
    p->onLoadScene = [] { juce::Thread::sleep (30); }; // a load that spans several blocks
    p->prepareToPlay (rate, block);

    AudioLoop audio (*p);
    // Stages, mix ramp and the settings load settle: wait until the settings are in and the output is
    // the processed signal.
    ASSERT_TRUE (pumpUntil ([&]
    {
        const int c = audio.count();
        return p->hasLoadedSettings() && ! p->isLoadingOrSaving() && c > 0 && std::abs (audio[c - 1].maxOut) < 1.0e-6f;
    }, eventCeilingMs))
        << "processed before the scene arrives";
    const int setAt = audio.count();

    restoreHostState (*p, state);
    const int storedAt = audio.count(); // the call may span blocks on a slow or busy machine
    ASSERT_TRUE (pumpUntil ([&] { return ! p->isSceneInFlight() && p->getFadeLevelDb() >= 0.0f; }, eventCeilingMs));
    pumpMessages (50);
    audio.stop();

    EXPECT_FLOAT_EQ (p->param ("Depth").getParamValue(), 0.6f);
    EXPECT_EQ (p->custom.load(), 3);

    const int n = audio.count();
    int firstPending = -1, firstDry = -1;
    for (int i = setAt; i < n && firstDry < 0; ++i)
    {
        if (firstPending < 0 && audio[i].pendingBefore)
            firstPending = i;
        if (firstPending >= 0 && audio[i].startLevelDb <= -100.0f)
            firstDry = i;
    }

    ASSERT_GE (firstPending, 0);
    ASSERT_GE (firstDry, 0);
    // Raised by the call itself: at the latest the block that was running when it returned misses it.
    EXPECT_LE (firstPending, storedAt + 1);

    // Within 50 ms (evaluated per block) the output is the dry input.
    EXPECT_LE ((firstDry - firstPending) * block, fadeSamples + block);
    EXPECT_NEAR (audio[firstDry].minOut, 1.0f, 1.0e-5f);

    // The flag clears in the first block that starts at -100 dB, and not before.
    for (int i = firstPending; i < firstDry; ++i)
        EXPECT_TRUE (audio[i].pendingAfter) << i;
    EXPECT_FALSE (audio[firstDry].pendingAfter);

    // From there on the output stays dry until the load has ended: no processed signal while loading.
    int loadingBlocks = 0, lastDry = firstDry;
    for (int i = firstDry; i < n && audio[i].startLevelDb <= -100.0f; ++i)
    {
        lastDry = i;
        loadingBlocks += audio[i].loadingBefore ? 1 : 0;
        EXPECT_NEAR (audio[i].minOut, 1.0f, 1.0e-4f) << i;
    }
    EXPECT_GE (loadingBlocks, 5);

    for (int i = setAt; i < n; ++i)
        if (audio[i].loadingBefore && audio[i].loadingAfter)
            EXPECT_NEAR (audio[i].minOut, 1.0f, 1.0e-4f) << i;

    // The processed signal returns along the same 50 ms ramp, linear in dB, from the last block that
    // starts at -100 dB.
    const int back = lastDry;
    const int rampBlocks = (fadeSamples + block - 1) / block;
    ASSERT_LT (back + rampBlocks, n);
    for (int j = 0; j <= rampBlocks; ++j)
        EXPECT_NEAR (audio[back + j].startLevelDb, juce::jmin (0.0f, -100.0f + 100.0f * (float) (j * block) / fadeSamples), 0.05f) << j;
    EXPECT_NEAR (audio[back + rampBlocks].maxOut, 0.0f, 1.0e-6f);
}

TEST_F (SceneHandshake, AStateSetWhileNoAudioRunsIsAppliedAnyway)
{
    struct Row
    {
        const char* shows;
        bool prepare;
        bool suspend;
    };

    const Row rows[] = {
        { "never prepared", false, false },
        { "prepared, but the blocks have stopped", true, false },
        { "processing suspended by the host", true, true },
    };

    const auto state = sourceState (0.6f, 3);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        auto p = silencingMaster();

        if (row.prepare)
        {
            p->prepareToPlay (rate, block);
            runConstant (*p, 1.0f, 20 * block, block);
        }

        if (row.suspend)
            p->suspendProcessing (true);

        restoreHostState (*p, state);
        ASSERT_TRUE (waitUntilSceneApplied (*p));
        EXPECT_FALSE (p->scenePending.load());
        EXPECT_FLOAT_EQ (p->param ("Depth").getParamValue(), 0.6f);
        EXPECT_EQ (p->custom.load(), 3);
    }
}

TEST_F (SceneHandshake, ASaveWhileASceneIsPendingOrLoadingReturnsThatScene)
{
    const auto state = sourceState (0.6f, 3);

    // Pending: the message thread has not run yet.
    {
        auto p = silencingMaster();
        p->param ("Depth").setParamValue (0.9f);
        p->prepareToPlay (rate, block);
        runConstant (*p, 1.0f, block, block);

        restoreHostState (*p, state);
        ASSERT_TRUE (p->scenePending.load());
        const auto saved = hostStateOf (*p);
        EXPECT_DOUBLE_EQ (depthIn (saved), (double) 0.6f);
        EXPECT_EQ (customIn (saved), 3);

        // What the host saved restores the pending scene elsewhere.
        SceneProcessor other;
        restoreHostState (other, saved);
        ASSERT_TRUE (waitUntilSceneApplied (other));
        EXPECT_FLOAT_EQ (other.param ("Depth").getParamValue(), 0.6f);
        ASSERT_TRUE (waitUntilSceneApplied (*p));
    }

    // Loading: the load/save thread is inside the subclass scene, the values not all applied yet.
    {
        auto p = silencingMaster();
        p->custom = 7;
        juce::WaitableEvent release;
        std::atomic<bool> inside { false };
        p->onLoadScene = [&]
        {
            inside = true;
            while (! release.wait (5))
                if (juce::Thread::currentThreadShouldExit())
                    return;
        };

        restoreHostState (*p, state);
        ASSERT_TRUE (pumpUntil ([&] { return inside.load(); }, eventCeilingMs));
        EXPECT_TRUE (p->isLoading());
        EXPECT_EQ (p->custom.load(), 7);
        EXPECT_EQ (customIn (hostStateOf (*p)), 3);

        release.signal();
        ASSERT_TRUE (waitUntilSceneApplied (*p));
        EXPECT_EQ (p->custom.load(), 3);
        EXPECT_EQ (customIn (hostStateOf (*p)), 3);
    }
}

TEST_F (SceneHandshake, ANewerSceneDuringALoadIsAppliedAfterIt)
{
    auto p = silencingMaster();
    juce::WaitableEvent release;
    std::atomic<int> loads { 0 };
    p->onLoadScene = [&]
    {
        if (loads++ == 0)
            while (! release.wait (5))
                if (juce::Thread::currentThreadShouldExit())
                    return;
    };

    restoreHostState (*p, sourceState (0.3f, 1));
    ASSERT_TRUE (pumpUntil ([&] { return loads.load() == 1; }, eventCeilingMs));

    restoreHostState (*p, sourceState (0.6f, 2));
    release.signal();
    ASSERT_TRUE (waitUntilSceneApplied (*p));
    EXPECT_FLOAT_EQ (p->param ("Depth").getParamValue(), 0.6f);
    EXPECT_EQ (p->custom.load(), 2);
}

TEST_F (SceneHandshake, ARestoresValuesAreInPlaceAtOnceAndAHostValueSetAfterItStaysWhileAudioRunsOrNot)
{
    const auto state = sourceState (0.6f, 3);

    for (const bool audio : { false, true })
    {
        SCOPED_TRACE (audio ? "audio on its own thread" : "no audio");
        auto p = silencingMaster();
        HostNotices notices;
        p->addListener (&notices);
        p->param ("Depth").setParamValue (0.9f);
        p->param ("HostOnly").setParamValue (0.1f);
        p->prepareToPlay (rate, block);
        std::unique_ptr<AudioLoop> loop;
        if (audio)
            loop = std::make_unique<AudioLoop> (*p);

        // The two edits above reach the host at the next poll; only what comes after them counts.
        ASSERT_TRUE (pumpUntil ([&] { return notices.values.load() >= 2; }, eventCeilingMs));
        pumpMessages (50);
        notices.values = 0;
        notices.gestures = 0;

        restoreHostState (*p, state);
        EXPECT_FLOAT_EQ (p->param ("Depth").getParamValue(), 0.6f) << "in place when the call returns";
        EXPECT_FLOAT_EQ (p->param ("HostOnly").getParamValue(), 0.0f);
        EXPECT_DOUBLE_EQ (depthIn (hostStateOf (*p)), (double) 0.6f);

        // The host moves a value before the scene has landed: a save has it, and the scene
        // leaves it.
        auto& depth = p->param ("Depth");
        depth.setValue (depth.convertTo0to1 (0.25f));
        const auto saved = hostStateOf (*p);
        EXPECT_DOUBLE_EQ (depthIn (saved), (double) 0.25f);
        EXPECT_EQ (customIn (saved), 3) << "merged with the scene still to come";

        ASSERT_TRUE (waitUntilSceneApplied (*p));
        pumpMessages (50);
        EXPECT_EQ (p->custom.load(), 3);
        EXPECT_FLOAT_EQ (depth.getParamValue(), 0.25f);
        EXPECT_EQ (notices.values.load(), 0) << "a restore reaches the host as no edit";
        EXPECT_EQ (notices.gestures.load(), 0);

        p->removeListener (&notices);
        if (loop != nullptr)
            loop->stop();
    }
}

TEST_F (SceneHandshake, HostNoticesAfterASceneLeaveFromTheMessageThread)
{
    struct Listener : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged && details.programChanged)
                calls.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
        }

        std::vector<bool> calls;
    } listener;

    auto p = silencingMaster();
    p->addListener (&listener);
    restoreHostState (*p, sourceState (0.6f, 3));
    ASSERT_TRUE (waitUntilSceneApplied (*p));
    ASSERT_TRUE (pumpUntil ([&] { return ! listener.calls.empty(); }, eventCeilingMs));

    for (const bool onMessageThread : listener.calls)
        EXPECT_TRUE (onMessageThread);

    p->removeListener (&listener);
}

TEST_F (SceneHandshake, AProcessorGoingWhileAnotherThreadHoldsThePresetLockWaitsForItAndNeverKillsIt)
{
    auto p = silencingMaster();
    std::atomic<bool> holding { false }, finished { false };

    // A slow scene that does not look at the request to stop, holding the preset lock for longer
    // than any time-out a stop ever had.
    p->onLoadScene = [&]
    {
        holding = true;
        std::this_thread::sleep_for (std::chrono::seconds (12));
        finished = true;
    };

    restoreHostState (*p, sourceState (0.6f, 3));
    ASSERT_TRUE (pumpUntil ([&] { return holding.load(); }, eventCeilingMs));

    p.reset();
    EXPECT_TRUE (finished.load()) << "the load ran to its end: its thread was waited for, not killed";
}

} // namespace scene_handshake_test
