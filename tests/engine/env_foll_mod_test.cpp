/*
 * Feeds levels to an envelope follower block by block and compares its output with values worked
 * out by hand. A test builds an EnvFollMod, shortens its times with makeFast where the output has
 * to settle quickly, registers a record and calls runBlock. Held level, hold count, peak and last
 * output live in the record, so consecutive blocks continue each other and a new record starts
 * afresh. The later tests cover the decibel window, its storage in scenes, the editor's range
 * meter, allocations, and settings written on one thread while another evaluates.
 */
#include <gtest/gtest.h>

#include "engine/ModulatorTestSupport.h"
#include "engine/modulation/EnvFollMod.h"
#include "engine/modulation/ModFactory.h"
#include "modulation_ui/EnvFollModUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace env_foll_mod_test
{

using namespace hollowtap::test;

namespace
{
using ModState = AutoMod::ModState;

struct EnvFollModTest : ModulatorTest
{
    // At 44100 Hz the shortest times become 4.41 samples (0.1 ms) and 44.1 samples (1 ms), the
    // figures the tests below count with.
    void SetUp() override { setRate (44100.0); }

    /** The fastest follower the ranges allow: attack and hold 0.1 ms, release 1 ms. */
    static void makeFast (EnvFollMod& mod)
    {
        mod.attackParam.setParamValue (0.1f);
        mod.holdParam.setParamValue (0.1f);
        mod.releaseParam.setParamValue (1.0f);
    }

    static float fromDb (float db) { return std::pow (10.0f, db / 20.0f); }
};
} // namespace

//==============================================================================
TEST_F (EnvFollModTest, ANewFollowerHasItsFiveParametersAndTheDefaultWindow)
{
    EnvFollMod mod;
    EXPECT_EQ (mod.getType(), AutoMod::envFollowerMod);

    struct Row
    {
        MidiParam& param;
        const char* identifier;
        const char* shownAs;
        const char* units;
        float lo, hi;
        // The parameter's reported default and the value a new follower has are separate: attack
        // reports a default of 0.05 but starts at 0.3, both as proportions of the normalised
        // range.
        float defaultProportion;
        float normalisedAtConstruction;
    };

    const Row rows[] = {
        { mod.attackParam, "Attack", "A", "ms", 0.1f, 6000.0f, 0.05f, 0.3f },
        { mod.releaseParam, "Release", "R", "ms", 1.0f, 5000.0f, 0.3f, mod.releaseParam.convertTo0to1 (500.0f) },
        { mod.attackSlope, "AttackSlope", "slope", "%", -100.0f, 100.0f, 0.3f, 0.5f },
        { mod.releaseSlope, "ReleaseSlope", "slope", "%", -100.0f, 100.0f, 0.7f, 0.5f },
        { mod.holdParam, "Hold", "hold", "ms", 0.1f, 100.0f, 0.05f, 0.3f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.identifier);
        EXPECT_EQ (row.param.getIdentifier().toString(), row.identifier);
        EXPECT_EQ (row.param.getName (100), row.shownAs);
        EXPECT_EQ (row.param.getUnits(), row.units);
        EXPECT_EQ (row.param.getMaxRange().start, row.lo);
        EXPECT_EQ (row.param.getMaxRange().end, row.hi);
        EXPECT_NEAR (row.param.getParam()->getDefaultValue(), row.defaultProportion, 1.0e-6f);
        EXPECT_NEAR (row.param.getValue(), row.normalisedAtConstruction, 1.0e-5f);
    }

    EXPECT_NEAR (mod.releaseParam.getParamValue(), 500.0f, 1.0e-2f);
    // 0.3 to the power 1 / 0.3 is about 0.0181, so the hold starts near 0.1 + 99.9 x 0.0181 = 1.9
    // ms.
    EXPECT_NEAR (mod.holdParam.getParamValue(), 0.1f + 99.9f * std::pow (0.3f, 1.0f / 0.3f), 1.0e-4f) << "skew 0.3";

    EXPECT_EQ (mod.getWindow().minimum, -60.0f);
    EXPECT_EQ (mod.getWindow().maximum, 0.0f);
    ASSERT_NE (mod.getDisplayState(), nullptr) << "the editor has a record before the first block";
}

//==============================================================================
TEST_F (EnvFollModTest, ASettledFollowerPlacesTheLevelInTheWindow)
{
    struct Row
    {
        const char* shows;
        float level;
        float expected;
    };

    // Inside the window the output is (dB + 60) / 60, so -15 dB gives 45 / 60 = 0.75; levels
    // outside it stop at 0 or 1.
    const Row rows[] = {
        { "silence counts as -100 dB", 0.0f, 0.0f },
        { "the window's bottom", fromDb (-60.0f), 0.0f },
        { "below the window", fromDb (-80.0f), 0.0f },
        { "halfway", fromDb (-30.0f), 0.5f },
        { "three quarters", fromDb (-15.0f), 0.75f },
        { "the window's top", 1.0f, 1.0f },
        { "above the window", fromDb (6.0f), 1.0f },
        { "a level that is not a number counts as silence", std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        EnvFollMod mod;
        makeFast (mod);
        const auto record = registeredRecord (mod);

        // Ten blocks are 4410 samples, or 100 ms: a hundred times the release time, so what is
        // left of the gap is far below the tolerance.
        for (int b = 0; b < 10; ++b)
            runBlock (mod, record, row.level, 441);

        EXPECT_NEAR (record->getLastOutput(), row.expected, 1.0e-5f);
        EXPECT_NEAR (record->lastValue, row.expected, 1.0e-5f);
        EXPECT_FALSE (std::isnan (record->peakLevel));
    }
}

TEST_F (EnvFollModTest, AttackAndReleaseCloseTheirOnePoleShareOfTheGapEachSample)
{
    EnvFollMod mod;
    makeFast (mod);
    const auto record = registeredRecord (mod);

    // 0.1 ms at 44.1 kHz is 4.41 samples: a = 1 - exp(-1 / 4.41), about 0.2029.
    const double a = 1.0 - std::exp (-1.0 / 4.41);
    ASSERT_NEAR (a, 0.2029, 1.0e-4);

    runBlock (mod, record, fromDb (-30.0f), 40);
    // The smoothing runs on the position in the window, not on the amplitude: the target is 0.5,
    // and a sample closes the share a of the gap still left, beginning with the first. So
    // output[0] is 0.5 x 0.2029, about 0.101.
    for (int i = 0; i < 40; ++i)
        ASSERT_NEAR (record->output[i], 0.5 * (1.0 - std::pow (1.0 - a, i + 1)), 1.0e-5) << i;

    for (int b = 0; b < 10; ++b)
        runBlock (mod, record, fromDb (-30.0f), 441);

    // Falling to silence: the held 0.5 stays 4 samples, then the release (1 ms: 44.1 samples) runs.
    const double r = 1.0 - std::exp (-1.0 / 44.1);
    runBlock (mod, record, 0.0f, 40);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (record->output[i], 0.5, 1.0e-5) << i;
    // Sample 4 is the first release step, hence the exponent i - 3: r is about 0.0224, so
    // output[4] is 0.5 x 0.9776, about 0.489.
    for (int i = 4; i < 40; ++i)
        ASSERT_NEAR (record->output[i], 0.5 * std::pow (1.0 - r, i - 3), 1.0e-5) << i;
}

TEST_F (EnvFollModTest, TheHoldKeepsAFallenLevelForWholeSamplesAndALevelAtTheHeldOneRestartsIt)
{
    EnvFollMod mod;
    makeFast (mod);
    const auto record = registeredRecord (mod);

    for (int b = 0; b < 10; ++b)
        runBlock (mod, record, 1.0f, 441);
    ASSERT_EQ (record->heldLevel, 1.0f);

    // 0.1 ms at 44.1 kHz is 4.41 samples, held for 4.
    runBlock (mod, record, 0.0f, 2);
    EXPECT_EQ (record->heldLevel, 1.0f);
    // The count runs down by one per sample from 4, the whole part of 4.41, so two silent samples
    // leave 2.
    EXPECT_EQ (record->holdCount, 2.0f);

    runBlock (mod, record, 1.0f, 1);
    EXPECT_EQ (record->holdCount, 4.0f) << "a level at the held one restarts the count";

    // After the restart, four silent samples use up the count while the output stays. The fifth,
    // below, lets the held level drop to 0 and takes the first release step, to about 0.978 of the
    // value before, just under the 0.98 limit.
    for (int i = 0; i < 4; ++i)
    {
        runBlock (mod, record, 0.0f, 1);
        EXPECT_EQ (record->heldLevel, 1.0f) << i;
        EXPECT_NEAR (record->getLastOutput(), 1.0f, 1.0e-6f) << i;
    }

    const float before = record->getLastOutput();
    runBlock (mod, record, 0.0f, 1);
    EXPECT_EQ (record->heldLevel, 0.0f);
    EXPECT_LT (record->getLastOutput(), before * 0.98f) << "the release has begun";
}

TEST_F (EnvFollModTest, ThePeakOnlyGrowsAndPerSampleInputIsUsedWhereTheRecordHasIt)
{
    EnvFollMod mod;
    makeFast (mod);
    const auto record = registeredRecord (mod);

    for (float level : { 0.3f, 0.8f, 0.1f })
        runBlock (mod, record, level, 16);
    EXPECT_EQ (record->peakLevel, 0.8f);

    // A record that carries samples is followed sample by sample; past them the block level counts.
    auto perSample = registeredRecord (mod);
    for (float x : { 0.0f, -0.95f, 0.2f })
        perSample->input.add (x);
    // Samples 0 to 2 come from the record's input, 3 to 5 from the block level of -30 dB. The
    // silent first sample keeps output[0] at 0; the second, -0.95, counts by its magnitude, about
    // -0.45 dB, which makes a target of 0.993, and one attack step reaches about 0.201.
    runBlock (mod, perSample, fromDb (-30.0f), 6);
    EXPECT_EQ (perSample->peakLevel, 0.95f);
    EXPECT_EQ (perSample->output[0], 0.0f);
    EXPECT_GT (perSample->output[1], 0.19f);
}

TEST_F (EnvFollModTest, NothingIsWrittenWhileTheSharedRateIsUnknown)
{
    EnvFollMod mod;
    const auto record = registeredRecord (mod);
    setRate (0.0);

    runBlock (mod, record, 1.0f, 64);
    EXPECT_TRUE (record->output.isEmpty());
    EXPECT_EQ (record->peakLevel, 0.0f);
    EXPECT_NE (mod.getDisplayState(), record);

    setRate (44100.0);
    // The rate is valid again, so the empty output can come from disabling alone.
    mod.setEnabled (false);
    runBlock (mod, record, 1.0f, 64);
    EXPECT_TRUE (record->output.isEmpty()) << "nor while disabled";
}

TEST_F (EnvFollModTest, TheSlopesChangeNothing)
{
    EnvFollMod straight, bent;
    bent.attackSlope.setParamValue (100.0f);
    bent.releaseSlope.setParamValue (-100.0f);
    const auto a = registeredRecord (straight);
    const auto b = registeredRecord (bent);

    // The levels both rise and fall, so attack and release each run with their slope at an
    // extreme, and the outputs still have to match element for element.
    for (float level : { 0.5f, 0.01f, 1.0f, 0.0f, 0.2f })
    {
        runBlock (straight, a, level, 256);
        runBlock (bent, b, level, 256);
        EXPECT_EQ (a->output, b->output);
    }
}

//==============================================================================
TEST_F (EnvFollModTest, EqualWindowBoundsMakeAThresholdNeverANaN)
{
    EnvFollMod mod;
    makeFast (mod);
    // With both bounds equal, a plain (dB - min) / (max - min) would divide by zero, and give 0 /
    // 0 at the bound itself.
    mod.setWindow (-20.0f, -20.0f);

    struct Row
    {
        float level;
        float expected;
    };

    for (const auto& row : { Row { 0.0f, 0.0f }, Row { fromDb (-40.0f), 0.0f }, Row { fromDb (-19.0f), 1.0f }, Row { 1.0f, 1.0f } })
    {
        SCOPED_TRACE (row.level);
        // A new record per row, because held level and smoothing state would otherwise carry over
        // from the row before.
        const auto record = registeredRecord (mod);
        for (int b = 0; b < 10; ++b)
            runBlock (mod, record, row.level, 441);
        EXPECT_NEAR (record->getLastOutput(), row.expected, 1.0e-5f);
    }

    // Amplitude 1.0 is 0 dB, equal to the bound, and counts as reached; 0.5 is about -6 dB and
    // lies below it.
    EXPECT_EQ (EnvFollMod::mapLevel (1.0f, { 0.0f, 0.0f }), 1.0f) << "at the bound";
    EXPECT_EQ (EnvFollMod::mapLevel (0.5f, { 0.0f, 0.0f }), 0.0f);
}

TEST_F (EnvFollModTest, TheWindowSetterRefusesBoundsThatAreNotANumberOrReversed)
{
    EnvFollMod mod;
    mod.setWindow (-40.0f, -10.0f);
    // This call and the two after it are refused as a whole: a valid bound such as -5 is not taken
    // when its partner is unusable.
    mod.setWindow (std::numeric_limits<float>::quiet_NaN(), 0.0f);
    mod.setWindow (-5.0f, std::numeric_limits<float>::infinity());
    mod.setWindow (-5.0f, -6.0f);

    EXPECT_EQ (mod.getWindow().minimum, -40.0f);
    EXPECT_EQ (mod.getWindow().maximum, -10.0f);
}

TEST_F (EnvFollModTest, TheSceneRoundTripsItsParametersAndWindow)
{
    EnvFollMod saved;
    saved.attackParam.setParamValue (25.0f);
    saved.releaseParam.setParamValue (1200.0f);
    saved.attackSlope.setParamValue (40.0f);
    saved.releaseSlope.setParamValue (-70.0f);
    saved.holdParam.setParamValue (12.0f);
    saved.sync.setParamValue (1.0f);
    saved.setWindow (-42.0f, -6.5f);

    juce::ValueTree record ("mod1", { { "modType", (int) AutoMod::envFollowerMod } });
    saved.saveScene (record);

    const char* order[] { "Attack", "Release", "AttackSlope", "ReleaseSlope", "Hold", "Range", "Sync" };
    ASSERT_EQ (record.getNumChildren(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (record.getChild (i).getType().toString(), order[i]);
    EXPECT_DOUBLE_EQ ((double) record["envRange_min"], -42.0);
    EXPECT_DOUBLE_EQ ((double) record["envRange_max"], -6.5);

    const auto restoredMod = createModulator ((int) record["modType"]);
    auto* restored = dynamic_cast<EnvFollMod*> (restoredMod.get());
    ASSERT_NE (restored, nullptr);
    restored->loadScene (record);

    EXPECT_NEAR (restored->attackParam.getParamValue(), 25.0f, 1.0e-3f);
    EXPECT_NEAR (restored->releaseParam.getParamValue(), 1200.0f, 1.0e-2f);
    EXPECT_NEAR (restored->attackSlope.getParamValue(), 40.0f, 1.0e-3f);
    EXPECT_NEAR (restored->releaseSlope.getParamValue(), -70.0f, 1.0e-3f);
    EXPECT_NEAR (restored->holdParam.getParamValue(), 12.0f, 1.0e-3f);
    EXPECT_EQ (restored->sync.getParamValue(), 1.0f);
    EXPECT_EQ (restored->getWindow().minimum, -42.0f);
    EXPECT_EQ (restored->getWindow().maximum, -6.5f);
}

TEST_F (EnvFollModTest, StoredWindowBoundsLoadInOrderAndUnreadableOnesCountAsAbsent)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Row
    {
        const char* shows;
        juce::var min, max;
        float expectedMin, expectedMax;
    };

    // The maximum is settled first, then the minimum is limited to it: -10 above -40 becomes -40,
    // and 5 above the missing maximum's 0 becomes 0. Unreadable bounds are replaced by the
    // defaults before this comparison.
    const Row rows[] = {
        { "both stored", -40.0, -10.0, -40.0f, -10.0f },
        { "a minimum above the maximum leaves both at the stored maximum", -10.0, -40.0, -40.0f, -40.0f },
        { "equal bounds stay equal", -20.0, -20.0, -20.0f, -20.0f },
        { "both missing give -60 and 0", juce::var(), juce::var(), -60.0f, 0.0f },
        { "a minimum that is not a number counts as missing", nan, -20.0, -60.0f, -20.0f },
        { "an infinite maximum counts as missing", -30.0, inf, -30.0f, 0.0f },
        { "a number beyond float's range counts as missing", -1.0e300, -12.0, -60.0f, -12.0f },
        { "a minimum above the missing maximum's 0 comes down to it", 5.0, juce::var(), 0.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        EnvFollMod mod;
        // Neither bound equals a default, so the rows with missing bounds show that loading puts
        // the default in and does not keep the earlier window.
        mod.setWindow (-50.0f, -45.0f);

        juce::ValueTree record ("mod0");
        if (! row.min.isVoid())
            record.setProperty ("envRange_min", row.min, nullptr);
        if (! row.max.isVoid())
            record.setProperty ("envRange_max", row.max, nullptr);

        mod.loadScene (record);
        EXPECT_EQ (record.getNumChildren(), 0) << "loading leaves the caller's record alone";
        EXPECT_EQ (mod.getWindow().minimum, row.expectedMin);
        EXPECT_EQ (mod.getWindow().maximum, row.expectedMax);
    }
}

//==============================================================================
TEST_F (EnvFollModTest, EvaluationAllocatesNothingIncludingTheBlockThatTakesOverTheDisplay)
{
    EnvFollMod mod;
    const auto record = registeredRecord (mod);
    const auto ownRecord = mod.getDisplayState();

    {
        AllocationCounter allocations;

        // No prepareOutput call comes first, so the growth from 1 to reservedSamples has to fit
        // the storage the record already has.
        for (float level : { 0.0f, 1.0f, 0.25f, 0.001f })
            for (int n : { 1, 64, 512, ModState::reservedSamples, 17 })
                runBlock (mod, record, level, n);

        EXPECT_EQ (allocations.count(), 0u);
    }

    EXPECT_EQ (mod.getDisplayState(), record);
    // One reference is the test's, so a count of 2 shows that the modulator keeps its own as well;
    // dropping the last one during a block would free memory on the audio thread.
    EXPECT_GE (ownRecord->getReferenceCount(), 2) << "the modulator's own record is still held by it";
    EXPECT_EQ (record->getLastOutput(), record->output[16]) << "the last element carries the last block's end";
    mod.getLatestData();
}

TEST_F (EnvFollModTest, WindowAndParametersWrittenWhileAudioRunsKeepTheOutputInRange)
{
    EnvFollMod mod;
    const auto record = registeredRecord (mod);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        int i = 0;
        while (! stop.load())
        {
            runBlock (mod, record, (float) (i++ % 5) * 0.25f, 64);
            ++blocks;
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // The minimum runs from -60 to -31 and the maximum from -2 to 0, so each pair is in order
        // and none is refused.
        mod.setWindow (-60.0f + (float) (i % 30), (float) (i % 3) - 2.0f);
        mod.attackParam.setParamValue (0.1f + (float) (i % 11));
        mod.holdParam.setParamValue (0.1f + (float) (i % 5));
    }

    // An EXPECT and not an ASSERT: returning early would destroy a thread that is still joinable,
    // which ends the program.
    EXPECT_TRUE (pumpUntil ([&] { return blocks.load() > 100; }, eventCeilingMs));
    stop = true;
    audio.join();

    // Read after the join, when the audio thread no longer writes the record; it covers the last
    // block.
    for (int i = 0; i < record->numSamples; ++i)
        ASSERT_TRUE (record->output[i] >= 0.0f && record->output[i] <= 1.0f) << i;
}

//==============================================================================
TEST_F (EnvFollModTest, TheEditorsRangeMeterWidensEqualHandlesToADecibelAndIgnoresChangesFromCode)
{
    struct Row
    {
        float lo, hi, min, max;
    };
    // Equal handles are widened upwards by 1 dB, except at 0, the top of the range: there is no
    // room above it, so the minimum goes down to -1.
    const Row rows[] = {
        { -36.0f, -12.0f, -36.0f, -12.0f },
        { 0.0f, 0.0f, -1.0f, 0.0f },
        { -60.0f, -60.0f, -60.0f, -59.0f },
        { -20.0f, -20.0f, -20.0f, -19.0f },
        { -10.0f, -30.0f, -10.0f, -9.0f }, // the top is raised to the bottom first
    };
    for (const auto& row : rows)
    {
        const auto w = EnvFollModUI::windowFor (row.lo, row.hi);
        EXPECT_EQ (w.minimum, row.min) << row.lo << " " << row.hi;
        EXPECT_EQ (w.maximum, row.max) << row.lo << " " << row.hi;
    }

    juce::ReferenceCountedObjectPtr<EnvFollMod> mod (new EnvFollMod());
    mod->setWindow (-48.0f, -6.0f);
    std::unique_ptr<juce::Component> editor (mod->getEditor());
    auto* ui = dynamic_cast<EnvFollModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getModulator(), mod.get());

    auto& meter = ui->getWindowSlider();
    EXPECT_EQ (meter.getMinValue(), -48.0);
    EXPECT_EQ (meter.getMaxValue(), -6.0);

    // Synchronous notification makes the slider's listeners run before this call returns, so a
    // wrongly accepted change would already show in the checks below.
    meter.setMinAndMaxValues (-20.0, -20.0, juce::sendNotificationSync);
    EXPECT_EQ (mod->getWindow().minimum, -48.0f) << "a change without the mouse does nothing";
    EXPECT_EQ (mod->getWindow().maximum, -6.0f);
    EXPECT_EQ (meter.getMinValue(), -20.0) << "the meter's own values are not corrected";
}

} // namespace env_foll_mod_test
