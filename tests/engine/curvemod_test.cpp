// The curve modulator and the MIDI modulator: triggering, pass lengths in milliseconds and measures,
// one-shot and loop playback (also after a long run), the transfer curve, scenes, listening when built
// off the message thread, and the audio path's allocations.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/PluginFactory.h"
#include "core/shared_state_fixture.h"
#include "engine/modulation/CurveMod.h"
#include "engine/modulation/MidiMod.h"
#include "engine/modulation/ModFactory.h"
#include "modulation_ui/CurveModUI.h"
#include "modulation_ui/MidiModUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <limits>
#include <utility>
#include <memory>
#include <thread>
#include <vector>

namespace curvemod_test
{

using namespace hollowtap::test;

namespace
{
using ModState = AutoMod::ModState;

/** A host transport reporting a fixed tempo and time signature. */
struct FixedTransport : juce::AudioPlayHead
{
    double bpm;
    int numerator;

    FixedTransport (double b, int n) : bpm (b), numerator (n) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        // The beat unit is fixed at a quarter note, so numerator is the number of beats in a
        // measure: at 120 bpm a numerator of 4 makes a measure of 4 x 0.5 s = 2 s.
        info.setTimeSignature (TimeSignature { numerator, 4 });
        return info;
    }
};

/** Counts the change messages a broadcaster delivers on the message thread. */
struct ChangeCounter : juce::ChangeListener
{
    std::atomic<int> count { 0 };
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// The helpers split an evaluation into its steps: registeredRecord gives the modulator a record,
// and run fills in the record's length and input level before calling processAutomation. Trigger
// and playback state stays in the record between calls, so consecutive run calls on one record
// continue the same pass, whatever their block sizes.
struct CurveModTest : SharedStateTest
{
    // The sample rate, block size and transport set through this pointer are what the modulators
    // work from, so a test sets them before the blocks whose timing it checks.
    juce::SharedResourcePointer<MySharedData> shared;

    static ModState::Ptr registeredRecord (AutoMod& mod)
    {
        auto record = ModState::create();
        mod.addState (record);
        return record;
    }

    /** Runs total samples in blocks of blockSize at a constant input level and returns the output. */
    static std::vector<float> run (AutoMod& mod, ModState& record, int total, int blockSize, float input = 0.0f)
    {
        std::vector<float> out;
        out.reserve ((size_t) total);

        for (int done = 0; done < total; done += blockSize)
        {
            // The last block takes what is left, so exactly total samples are played: a total of
            // 150 in blocks of 64 runs as 64, 64 and 22.
            record.numSamples = std::min (blockSize, total - done);
            record.inputLevel = input;
            mod.processAutomation (&record);
            out.insert (out.end(), record.output.begin(), record.output.begin() + record.numSamples);
        }

        return out;
    }

    /** A straight curve from (0, start) to (1, end). */
    static void makeRamp (Curve& curve, float start, float end)
    {
        // numPts has to agree with the pt children appended below, which are named by index from
        // 0. With start 0.2 and end 0.8 the curve reads 0.5 at x = 0.5.
        juce::ValueTree scene ("curve", { { "numPts", 2 } });
        scene.appendChild (juce::ValueTree ("pt0", { { "x", 0.0 }, { "y", start }, { "curveType", 0 } }), nullptr);
        scene.appendChild (juce::ValueTree ("pt1", { { "x", 1.0 }, { "y", end }, { "curveType", 0 } }), nullptr);
        curve.loadScene (scene);
    }

    static void setLoop (CurveMod& mod, bool loop) { mod.loopMode.setParamValue (loop ? 1.0f : 0.0f); }
};
} // namespace

//==============================================================================
TEST_F (CurveModTest, ACurveModulatorStartsWithItsRateDepthAndAnIdentityCurve)
{
    // The editor holds its modulator by reference count.
    const juce::ReferenceCountedObjectPtr<CurveMod> mod (new CurveMod());

    EXPECT_EQ (mod->getType(), AutoMod::curveMod);
    EXPECT_EQ (mod->rate.getName (100), "Rate");
    EXPECT_EQ (mod->rate.getUnits(), "ms");
    EXPECT_FLOAT_EQ (mod->rate.getMaxRange().start, 0.1f);
    EXPECT_FLOAT_EQ (mod->rate.getMaxRange().end, 10000.0f);
    EXPECT_FLOAT_EQ (mod->rate.getParamValue(), 1000.0f);
    EXPECT_EQ (mod->depth.getName (100), "Depth");
    EXPECT_EQ (mod->depth.getParamValue(), 1.0f);
    EXPECT_NE (mod->getDisplayState(), nullptr) << "the editor has a record before the first block";

    for (float x : { 0.0f, 0.25f, 0.5f, 1.0f })
        EXPECT_NEAR (mod->getCurve().getValueAt (x), x, 1e-6f);

    // getEditor hands over a component that the caller deletes. Declared after mod, the editor is
    // destroyed first and gives back its reference while the test still holds one; a modulator on
    // the stack could not be shared this way.
    std::unique_ptr<juce::Component> editor (mod->getEditor());
    EXPECT_NE (dynamic_cast<CurveModUI*> (editor.get()), nullptr);
}

// Plays one 64-sample block per level and reads the trigger from the counter: a trigger restarts
// it, so the block ends at 64, while a block that merely continues the pass ends at 128 or more. A
// record that has not been triggered yet is not running, which the first half of the check covers.
TEST_F (CurveModTest, TheInputLevelTriggersOnlyWhenItRisesThroughOneHalf)
{
    struct Row
    {
        const char* what;
        std::vector<float> levels;
        std::vector<bool> triggers;
    };

    // The last row shows both sides of the limit: 0.5 does not trigger after 0.4 or 0.9, yet it
    // counts as low, so the following 1.0 triggers. The first row shows that a fresh record counts
    // as low too.
    const Row rows[] {
        { "staying above triggers once", { 0.6f, 0.6f, 0.6f }, { true, false, false } },
        { "rising from below triggers", { 0.4f, 0.6f }, { false, true } },
        { "exactly one half never triggers", { 0.5f, 0.5f, 0.4f, 0.5f }, { false, false, false, false } },
        { "each new rise triggers again", { 0.6f, 0.4f, 0.9f, 0.5f, 1.0f }, { true, false, true, false, true } },
    };

    shared->setSampleRateAndBlockSize (48000.0, 64);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        CurveMod mod;
        // With looping on, the modulator would run without a trigger, and the running flag would
        // not tell the two cases apart.
        setLoop (mod, false);
        mod.rate.setParamValue (10000.0f); // no pass ends within the test
        const auto record = registeredRecord (mod);

        for (size_t i = 0; i < row.levels.size(); ++i)
        {
            run (mod, *record, 64, 64, row.levels[i]);
            // A trigger restarts the count, so only a block that triggered ends at its own length.
            EXPECT_EQ (record->running && record->sampleCounter == 64, (bool) row.triggers[i]) << i;
            EXPECT_EQ (record->lastValue, row.levels[i]);
        }
    }
}

TEST_F (CurveModTest, AOneShotPassLastsTheRateThenHoldsDepthTimesTheEndValue)
{
    shared->setSampleRateAndBlockSize (48000.0, 512);
    const int pass = 48000; // "Rate" 1000 ms
    const float depthValue = 0.5f, start = 0.2f, end = 0.8f;

    // 64 divides the 48000 samples evenly, so the pass ends on a block boundary; 441 does not (108
    // blocks make 47628), so the pass ends 372 samples into a block and the rest of that block
    // must already hold the end value.
    for (int block : { 1, 64, 441, ModState::reservedSamples })
    {
        SCOPED_TRACE (block);
        CurveMod mod;
        setLoop (mod, false);
        mod.depth.setParamValue (depthValue);
        makeRamp (mod.getCurve(), start, end);
        const auto record = registeredRecord (mod);

        for (auto v : run (mod, *record, 3 * block, block))
            ASSERT_FLOAT_EQ (v, depthValue * start) << "before any trigger";

        // The trigger block starts the pass at its first sample.
        const auto out = run (mod, *record, pass + 2 * block + 7, block, 1.0f);

        // k counts from the trigger. At k = 24000 t is 0.5 and the output 0.5 x (0.2 + 0.6 x 0.5)
        // = 0.25; from k = 48000 on t stays at 1 and the output at 0.4. The input stays high
        // throughout, which must not start a second pass.
        for (int k = 0; k < (int) out.size(); ++k)
        {
            const double t = std::min (1.0, (double) k / pass);
            ASSERT_NEAR (out[(size_t) k], depthValue * (start + (end - start) * t), 1e-6) << k;
        }

        EXPECT_FALSE (record->running);
        EXPECT_EQ (record->sampleCounter, (juce::uint64) pass);
        EXPECT_NEAR (record->position, 1000.0f, 1e-3f);
    }
}

TEST_F (CurveModTest, ALoopRepeatsEveryPassRestartsOnEachTriggerAndStaysExactAfterTenMinutes)
{
    shared->setSampleRateAndBlockSize (44100.0, 512);
    const int period = 22050; // "Rate" 500 ms
    const int block = ModState::reservedSamples;

    CurveMod mod;
    mod.rate.setParamValue (500.0f);
    makeRamp (mod.getCurve(), 0.0f, 1.0f);
    const auto record = registeredRecord (mod);

    // With depth 1 and a ramp from 0 to 1 the output equals phase / period, so a sample's place in
    // the pass can be read from its value. A slip of one sample would shift the output by 1 /
    // 22050, about 0.000045, far above the tolerance. A failing ASSERT leaves this lambda only,
    // and the test goes on.
    const auto expectLoopFrom = [&] (const std::vector<float>& out, juce::int64 firstPhase) {
        for (size_t k = 0; k < out.size(); ++k)
        {
            const auto phase = (firstPhase + (juce::int64) k) % period;
            ASSERT_NEAR (out[k], (double) phase / period, 1e-6) << k;
        }
    };

    // Running from construction on, untriggered.
    expectLoopFrom (run (mod, *record, 3 * period + 11, 441), 0);
    juce::int64 elapsed = 3 * period + 11;

    // A trigger restarts the pass at the trigger block's first sample.
    run (mod, *record, 441, 441, 0.0f);
    // The block before, at level 0, makes 0.9 a rise. Without the restart the output would begin
    // at phase 11 + 441 = 452.
    expectLoopFrom (run (mod, *record, 2 * period, 441, 0.9f), 0);

    // Ten minutes on, a pass still lasts exactly 22050 samples.
    const juce::int64 tenMinutes = 44100LL * 600;
    for (juce::int64 done = 0; done < tenMinutes; done += block)
        run (mod, *record, block, block, 0.9f);
    // Counted from the last trigger. The loop above plays whole blocks, so the ten minutes are
    // rounded up to a multiple of block.
    elapsed = 2 * period + ((tenMinutes + block - 1) / block) * block;
    expectLoopFrom (run (mod, *record, 2 * period + 5, 512, 0.9f), elapsed % period);
    EXPECT_LT (record->position, 500.0f) << "the shown position stays within one pass";

    run (mod, *record, 64, 64, 0.1f);
    expectLoopFrom (run (mod, *record, period + 3, 100, 0.7f), 0);
}

TEST_F (CurveModTest, SyncCountsTheRateInMeasuresOfTheTransport)
{
    struct Row
    {
        const char* what;
        double bpm;
        int numerator;
        float rate;
        // Rate x beats x 60 / bpm x 48000: two bars of 3/4 at 150 bpm last 2 x 3 x 0.4 s = 2.4 s,
        // or 115200 samples. With a numerator of 0 a measure lasts 240 / bpm seconds, which is 4 s
        // at 60 bpm.
        int expectedPass; // at 48 kHz
    };

    const Row rows[] {
        { "one bar of 4/4 at 120 bpm is two seconds", 120.0, 4, 1.0f, 96000 },
        { "two bars of 3/4 at 150 bpm", 150.0, 3, 2.0f, 115200 },
        { "a tempo of 0 counts as 120 bpm", 0.0, 4, 1.0f, 96000 },
        { "no beats per measure divides by 240", 60.0, 0, 1.0f, 192000 },
    };

    shared->setSampleRateAndBlockSize (48000.0, 512);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        FixedTransport transport (row.bpm, row.numerator);
        shared->getPlayHead().updateFromDAW (&transport);

        CurveMod mod;
        setLoop (mod, false);
        mod.sync.setParamValue (1.0f);
        // With sync on, this number is read as measures although the unit still says ms; read as
        // milliseconds, 1.0 would end the pass after 48 samples.
        mod.rate.setParamValue (row.rate);
        ASSERT_EQ (mod.rate.getUnits(), "ms");
        const auto record = registeredRecord (mod);

        // The first sample triggers, and the next call brings the total to one below the pass
        // length: 1 + 95998 = 95999 for the first row. The last call plays two more, and the
        // counter has to stop at 96000, not 96001.
        run (mod, *record, 1, 1, 1.0f);
        run (mod, *record, row.expectedPass - 2, ModState::reservedSamples, 1.0f);
        EXPECT_TRUE (record->running) << "one sample before the end";
        run (mod, *record, 2, 2, 1.0f);
        EXPECT_FALSE (record->running);
        EXPECT_EQ (record->sampleCounter, (juce::uint64) row.expectedPass);
    }
}

TEST_F (CurveModTest, ARateRestoredInMeasureUnitsCountsMeasuresWithSyncOff)
{
    shared->setSampleRateAndBlockSize (48000.0, 512);
    FixedTransport transport (120.0, 4);
    shared->getPlayHead().updateFromDAW (&transport);

    CurveMod mod;
    setLoop (mod, false);
    mod.rate.setQProps (QuantizeType::beat, { 0.015625f, 16.0f }); // what makes "meas" a unit it may show

    juce::ValueTree record ("mod0");
    mod.saveScene (record);
    // A ValueTree is a handle to shared data, so changing rateScene changes the child inside
    // record. Starting from a saved scene leaves the other parameters at the values they had.
    auto rateScene = record.getChildWithName (mod.rate.getIdentifier());
    rateScene.setProperty ("units", "meas", nullptr);
    rateScene.setProperty ("value", 0.5, nullptr);
    mod.loadScene (record);
    ASSERT_EQ (mod.rate.getUnits(), "meas");
    // Sync is off, so the measures can come from the unit alone: 0.5 x 2 s x 48000 = 48000
    // samples.
    ASSERT_EQ (mod.sync.getParamValue(), 0.0f);

    const auto record0 = registeredRecord (mod);
    run (mod, *record0, 47999, ModState::reservedSamples, 1.0f);
    EXPECT_TRUE (record0->running) << "half a bar at 120 bpm is 48000 samples";
    run (mod, *record0, 2, 2, 1.0f);
    EXPECT_FALSE (record0->running);
    EXPECT_EQ (record0->sampleCounter, 48000u);
}

TEST_F (CurveModTest, ADisabledCurveModulatorLeavesItsRecordUntouchedAndAZeroRateFallsBackTo44100)
{
    CurveMod mod;
    const auto record = registeredRecord (mod);
    mod.setEnabled (false);
    record->numSamples = 64;
    mod.processAutomation (record);
    EXPECT_TRUE (record->output.isEmpty());

    mod.setEnabled (true);
    shared->setSampleRateAndBlockSize (0.0, 64);
    setLoop (mod, false);
    mod.rate.setParamValue (1.0f); // 44.1 samples at the fallback rate
    run (mod, *record, 64, 64, 1.0f);
    EXPECT_FALSE (record->running);
    // The counter is in whole samples and stops at the first one at or past the 44.1-sample pass,
    // which is 45.
    EXPECT_EQ (record->sampleCounter, 45u);
}

//==============================================================================
TEST_F (CurveModTest, TheMidiModulatorHoldsTheCurveAtItsInputOverTheBlock)
{
    MidiMod mod;
    EXPECT_EQ (mod.getType(), AutoMod::midiMod);
    EXPECT_EQ (mod.getMidiType(), MidiMod::velocity);
    EXPECT_EQ (mod.getModList(), nullptr);

    const auto record = registeredRecord (mod);

    for (auto [input, expected] : std::initializer_list<std::pair<float, float>> { { 0.3f, 0.3f }, { 1.5f, 1.0f }, { -2.0f, 0.0f }, { 0.75f, 0.75f } })
    {
        SCOPED_TRACE (input);
        const auto out = run (mod, *record, 441, 441, input);
        for (auto v : out)
            ASSERT_NEAR (v, expected, 1e-6f);
        // The read position keeps the raw input: for 1.5 it reads 1.5 although the output is
        // limited to the curve's end value of 1.0.
        EXPECT_EQ (mod.getCurve().getReadPosition(), input);
    }

    EXPECT_EQ (mod.getDisplayState(), record);

    // Held by reference count: the editor keeps its modulator alive.
    MidiMod::ModList slots;
    juce::ReferenceCountedObjectPtr<MidiMod> withList (new MidiMod (MidiMod::mpeY, &slots));
    EXPECT_EQ (withList->getMidiType(), MidiMod::mpeY);
    std::unique_ptr<juce::Component> editor (withList->getEditor());
    ASSERT_NE (dynamic_cast<MidiModUI*> (editor.get()), nullptr);
    EXPECT_EQ (dynamic_cast<MidiModUI*> (editor.get())->getModList(), &slots);
    EXPECT_EQ (dynamic_cast<MidiModUI*> (editor.get())->getModulator(), withList.get());
}

TEST_F (CurveModTest, AMidiScenesSourceOutsideTheButtonsOrMissingReadsAsVelocityAndAMissingCurveKeepsTheCurve)
{
    MidiMod mod;
    // Starts at 0.9 because the identity curve starts at 0, so a curve that loading had reset
    // would show.
    makeRamp (mod.getCurve(), 0.9f, 0.1f);

    struct Row
    {
        const char* what;
        juce::var midiType;
        MidiMod::MidiType expected;
    };

    const Row rows[] {
        { "a known source", 4, MidiMod::note },
        { "missing", juce::var(), MidiMod::velocity },
        { "above the buttons", 9, MidiMod::velocity },
        { "below them", -1, MidiMod::velocity },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), MidiMod::velocity },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Set for each row to a source that no row expects; otherwise a load that did nothing
        // could pass on the value left by the row before.
        mod.setMidiType (MidiMod::release);
        juce::ValueTree record ("mod0");
        if (! row.midiType.isVoid())
            record.setProperty ("midiType", row.midiType, nullptr);

        mod.loadScene (record);
        EXPECT_EQ (mod.getMidiType(), row.expected);
        EXPECT_NEAR (mod.getCurve().getValueAt (0.0f), 0.9f, 1e-6f) << "no curve child keeps the curve";
    }
}

TEST_F (CurveModTest, BothKindsScenesRoundTrip)
{
    CurveMod curveSource;
    curveSource.rate.setParamValue (250.0f);
    curveSource.depth.setParamValue (0.3f);
    setLoop (curveSource, false);
    curveSource.sync.setParamValue (1.0f);
    makeRamp (curveSource.getCurve(), 0.7f, 0.2f);

    MidiMod midiSource;
    midiSource.setMidiType (MidiMod::aftertouch);
    makeRamp (midiSource.getCurve(), 1.0f, 0.0f);

    juce::ValueTree curveRecord ("mod0"), midiRecord ("mod1");
    curveSource.saveScene (curveRecord);
    curveSource.saveScene (curveRecord); // saving twice keeps one curve
    midiSource.saveScene (midiRecord);

    // The list fixes the order as well as the names: the four parameters, then the curve. A second
    // save that appended would show up as extra entries.
    std::vector<juce::String> childTypes;
    for (const auto& child : curveRecord)
        childTypes.push_back (child.getType().toString());
    EXPECT_EQ (childTypes, (std::vector<juce::String> { "Rate", "Depth", "LoopMode", "Sync", "curve" }));
    // The source is stored as its enum number, aftertouch as 1, so renumbering MidiType would make
    // saved scenes load as a different source.
    EXPECT_EQ ((int) midiRecord["midiType"], 1);

    CurveMod curveCopy;
    curveCopy.loadScene (curveRecord);
    EXPECT_FLOAT_EQ (curveCopy.rate.getParamValue(), 250.0f);
    EXPECT_FLOAT_EQ (curveCopy.depth.getParamValue(), 0.3f);
    EXPECT_EQ (curveCopy.loopMode.getParamValue(), 0.0f);
    EXPECT_EQ (curveCopy.sync.getParamValue(), 1.0f);

    MidiMod midiCopy;
    midiCopy.loadScene (midiRecord);
    EXPECT_EQ (midiCopy.getMidiType(), MidiMod::aftertouch);

    // Exact comparison is meant: x gathers float error from the steps, but both curves get the
    // same x, and a restored curve has to give identical values.
    for (float x = 0.0f; x <= 1.0f; x += 0.05f)
    {
        EXPECT_EQ (curveCopy.getCurve().getValueAt (x), curveSource.getCurve().getValueAt (x)) << x;
        EXPECT_EQ (midiCopy.getCurve().getValueAt (x), midiSource.getCurve().getValueAt (x)) << x;
    }

    // A record without the parameters or the curve leaves the modulator as it is.
    curveCopy.loadScene (juce::ValueTree ("mod0"));
    EXPECT_FLOAT_EQ (curveCopy.rate.getParamValue(), 250.0f);
    EXPECT_NEAR (curveCopy.getCurve().getValueAt (0.0f), 0.7f, 1e-6f);
}

TEST_F (CurveModTest, AHostStateWithACurveAndAMidiSlotRestoresBoth)
{
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());
    auto& a = dynamic_cast<InternalPlugin&> (*first);
    auto& b = dynamic_cast<InternalPlugin&> (*second);

    a.setNumMods (2);
    a.setMod (0, AutoMod::curveMod);
    a.setMod (1, AutoMod::midiMod);
    auto* curveSource = dynamic_cast<CurveMod*> (a.getMod (0).get());
    auto* midiSource = dynamic_cast<MidiMod*> (a.getMod (1).get());
    ASSERT_NE (curveSource, nullptr);
    ASSERT_NE (midiSource, nullptr);
    EXPECT_NE (midiSource->getModList(), nullptr) << "the processor hands its slot list over";

    curveSource->rate.setParamValue (123.0f);
    makeRamp (curveSource->getCurve(), 0.25f, 0.5f);
    midiSource->setMidiType (MidiMod::mpeX);
    makeRamp (midiSource->getCurve(), 0.4f, 0.6f);

    // The restored scene is applied asynchronously, so the slots of b must not be read before the
    // wait succeeds.
    restoreHostState (b, hostStateOf (a));
    ASSERT_TRUE (waitUntilSceneApplied (b));

    ASSERT_EQ (b.getNumMods(), 2);
    auto* curveCopy = dynamic_cast<CurveMod*> (b.getMod (0).get());
    auto* midiCopy = dynamic_cast<MidiMod*> (b.getMod (1).get());
    ASSERT_NE (curveCopy, nullptr);
    ASSERT_NE (midiCopy, nullptr);
    EXPECT_FLOAT_EQ (curveCopy->rate.getParamValue(), 123.0f);
    EXPECT_NEAR (curveCopy->getCurve().getValueAt (1.0f), 0.5f, 1e-6f);
    EXPECT_EQ (midiCopy->getMidiType(), MidiMod::mpeX);
    EXPECT_NEAR (midiCopy->getCurve().getValueAt (0.5f), 0.5f, 1e-6f);
}

//==============================================================================
TEST_F (CurveModTest, ACurveModulatorBuiltOnAWorkerThreadListensOnceTheMessageThreadHasRun)
{
    AutoMod::Ptr built;
    std::thread worker ([&] { built = createModulator (AutoMod::curveMod); });
    worker.join();

    auto* mod = dynamic_cast<CurveMod*> (built.get());
    ASSERT_NE (mod, nullptr);

    ChangeCounter counter;
    mod->addChangeListener (&counter);

    // A broadcaster without listeners sends nothing, so the parameter keeps moving until the posted
    // registration has run and a change comes through.
    bool flip = false;
    EXPECT_TRUE (pumpUntil ([&] {
        flip = ! flip;
        mod->depth.setParamValue (flip ? 0.25f : 0.75f);
        return counter.count.load() > 0;
    }, eventCeilingMs)) << "a parameter change reaches the modulator";

    const int before = counter.count.load();
    mod->getCurve().refreshCurve (0.0f, 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return counter.count.load() > before; }, eventCeilingMs)) << "so does a curve rebuild";

    // The broadcaster keeps a plain pointer to counter, which is destroyed before built, so it has
    // to be removed here.
    mod->removeChangeListener (&counter);
}

TEST_F (CurveModTest, ACurveModulatorReleasedOnAnotherThreadLeavesNothingBehindInItsBaseParameters)
{
    // As a scene load on the load/save thread releases the modulators it replaces, while the
    // message thread may be delivering a change of the base's "Sync" or "Loop Mode".
    for (int round = 0; round < 20; ++round)
    {
        AutoMod::Ptr built = createModulator (AutoMod::curveMod);
        auto* mod = dynamic_cast<CurveMod*> (built.get());
        ASSERT_NE (mod, nullptr);

        mod->sync.setParamValue (round % 2 == 0 ? 1.0f : 0.0f);
        mod->loopMode.setParamValue (round % 2 == 0 ? 0.0f : 1.0f);

        // The modulator's own parameters announce their change on the message thread first; what
        // races here is the base's announcement, which the release must leave harmless.
        std::atomic<bool> announced { false };
        juce::MessageManager::callAsync ([&] { announced = true; });
        ASSERT_TRUE (pumpUntil ([&] { return announced.load(); }, eventCeilingMs));

        std::atomic<bool> released { false };
        // Setting built to null drops the test's reference, so the destructor runs on this thread
        // while the main thread keeps pumping messages. mod is a plain pointer and must not be
        // used afterwards.
        std::thread loadSave ([&] { built = nullptr; released = true; });
        EXPECT_TRUE (pumpUntil ([&] { return released.load(); }, eventCeilingMs));
        loadSave.join();
    }

    // Whatever the releases left for the message thread runs without touching a released modulator.
    std::atomic<bool> drained { false };
    // Messages run in the order they were posted, so once this one has run, those queued by the
    // rounds above have run too.
    juce::MessageManager::callAsync ([&] { drained = true; });
    EXPECT_TRUE (pumpUntil ([&] { return drained.load(); }, eventCeilingMs));
}

TEST_F (CurveModTest, NeitherKindAllocatesOnTheAudioPath)
{
    shared->setSampleRateAndBlockSize (48000.0, ModState::reservedSamples);
    CurveMod curveMod;
    MidiMod midiMod;
    const auto curveRecord = registeredRecord (curveMod);
    const auto midiRecord = registeredRecord (midiMod);
    curveMod.rate.setParamValue (20.0f);

    // Grown once, as the owner's first block would.
    curveRecord->prepareOutput (ModState::reservedSamples);
    midiRecord->prepareOutput (ModState::reservedSamples);

    // Created after the modulators, records and output storage, whose own allocations must not
    // enter the count.
    AllocationCounter allocations;

    for (int blockIndex = 0; blockIndex < 100; ++blockIndex)
    {
        // One high block in seven, with low ones between, so that each high block is a rise and
        // triggers again.
        const float level = (blockIndex % 7 == 0) ? 1.0f : 0.0f;

        for (const auto& [mod, record] : std::initializer_list<std::pair<AutoMod*, ModState*>> { { &curveMod, curveRecord.get() }, { &midiMod, midiRecord.get() } })
        {
            // Lengths change from block to block but stay between 1 and reservedSamples, the size
            // prepared above: index 0 gives 1, and the remainder is at most reservedSamples - 1.
            record->numSamples = 1 + (blockIndex * 97) % ModState::reservedSamples;
            record->inputLevel = level;
            mod->processAutomation (record);
        }

        // Turning looping off halfway puts both the loop and the one-shot path under the same
        // count.
        if (blockIndex == 50)
            curveMod.loopMode.updateValue (0.0f, false, 0.0); // as the host moves it, between blocks
    }

    EXPECT_EQ (allocations.count(), 0u);
}

} // namespace curvemod_test
