/*
 * Runs an ADSR envelope modulator block by block and checks its stages, timing, slopes, scene
 * storage, editor meter and thread behaviour. Most tests follow one path: set the envelope through
 * its parameters, take a registered record, feed it blocks at a chosen input level, then read the
 * stage and the output from that record. The level is compared with the modulator's trigger: going
 * above starts the attack, going below starts the release. The sample rate and the play head are
 * shared state outside the modulator, so a test that depends on another rate or tempo sets it
 * before running blocks or refreshing. The last two tests put the modulator into a slot of a whole
 * processor and let real audio or a held note supply the level.
 */
#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "engine/ModulatorTestSupport.h"
#include "engine/modulation/ADSRMod.h"
#include "engine/modulation/ModFactory.h"
#include "modulation_ui/ADSRModUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>
#include <algorithm>

namespace adsr_mod_test
{

using namespace hollowtap::test;

namespace
{
using ModState = AutoMod::ModState;
using Phase = ADSRMod::EnvPhase;

// Starts the tests at 48 kHz, where 1 ms is 48 samples; the sample counts in the tests rest on
// that unless they call setRate themselves. The helpers are static and keep no state, so progress
// lives in the modulator and the record passed in.
struct ADSRModTest : ModulatorTest
{
    void SetUp() override { setRate (48000.0); }

    /** Sets the three stage times in ms and the sustain in %, through the parameters. */
    static void setEnvelope (ADSRMod& mod, float attackMs, float decayMs, float sustainPercent, float releaseMs)
    {
        // Writing a parameter does not by itself update the stage times the envelope runs on. The
        // refresh at the end recomputes them at once, so a test can run blocks straight away
        // without pumping messages.
        mod.attackParam.setParamValue (attackMs);
        mod.decayParam.setParamValue (decayMs);
        mod.sustainParam.setParamValue (sustainPercent);
        mod.releaseParam.setParamValue (releaseMs);
        mod.refreshAllParams();
    }

    /** Samples from the start until the record's stage becomes `to`, running one-sample blocks above
        the trigger; 0 when it never does within limit. */
    static int samplesUntilStage (ADSRMod& mod, const ModState::Ptr& record, Phase to, int limit)
    {
        // Counting starts at 1, so the result is the number of the sample whose evaluation changed
        // the stage, and 0 stays free to mean failure. The count is relative to this call: a
        // second call goes on from the record's present stage but counts from 1 again. Blocks of
        // one sample are needed because the stage can only be read between blocks.
        for (int i = 1; i <= limit; ++i)
        {
            runBlock (mod, record, 1.0f, 1);
            if (record->stage == to)
                return i;
        }

        return 0;
    }

    /** The slope shape q(t, k) = 2k t (1 - t) + t^2. */
    static float q (float t, float k) { return 2.0f * k * t * (1.0f - t) + t * t; }
};

/** A processor without an input bus: the modulation pass treats it as an instrument, whose input
    level is 1 while a note is held. */
class InstrumentProcessor : public InternalPlugin
{
public:
    InstrumentProcessor()
        : InternalPlugin (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        addParam (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
        defaultPresetCheck = false;
        initParams();
    }

    ~InstrumentProcessor() override
    {
        // Both calls belong in this destructor, while the object is still an InstrumentProcessor.
        // Once the base destructor begins, virtual calls no longer reach the overrides below, so a
        // worker still running could not rely on them.
        stopWorkerThreads();
        setAsMasterProcessor (false);
    }

    const juce::String getName() const override { return "Instrument"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return new juce::Component(); }
};

/** A host transport reporting a tempo and a time signature. */
struct FixedTransport : juce::AudioPlayHead
{
    // The values are fixed at construction and the note value is a quarter. A tempo or numerator
    // of 0 is passed on as it is, which lets a test present a host that reports nonsense.
    FixedTransport (double bpm, int numerator)
    {
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
    }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    PositionInfo info;
};
} // namespace

//==============================================================================
TEST_F (ADSRModTest, ANewEnvelopeHasItsSevenParametersTriggerAndDisplayRecord)
{
    ADSRMod mod;
    EXPECT_EQ (mod.getType(), AutoMod::adsrMod);

    // The default proportion and the starting value are separate expectations. Attack, for
    // example, reports 0.05 as its normalised default but is constructed at normalised 0.3.
    struct Row
    {
        MidiParam& param;
        const char* name;
        const char* units;
        float lo, hi;
        float defaultProportion;
        float plainAtConstruction;
    };

    // Converts with the parameter's own mapping, so the table only proves that a time starts at
    // normalised 0.3. The curve itself is checked apart from it below, by formula: 0.3^(1/0.3) is
    // about 0.018, which puts Attack at about 108.5 ms.
    auto skewed = [] (const MidiParam& p, float normalised) { return p.convertFrom0to1 (normalised); };

    const Row rows[] = {
        { mod.attackParam, "Attack", "ms", 0.1f, 6000.0f, 0.05f, skewed (mod.attackParam, 0.3f) },
        { mod.decayParam, "Decay", "ms", 0.1f, 5000.0f, 0.1f, skewed (mod.decayParam, 0.3f) },
        { mod.sustainParam, "Sustain", "%", 0.0f, 100.0f, 0.5f, 50.0f },
        { mod.releaseParam, "Release", "ms", 1.0f, 5000.0f, 0.3f, 500.0f },
        { mod.attackSlope, "Attack Slope", "%", -100.0f, 100.0f, 0.3f, 0.0f },
        { mod.decaySlope, "Decay Slope", "%", -100.0f, 100.0f, 0.7f, 0.0f },
        { mod.releaseSlope, "Release Slope", "%", -100.0f, 100.0f, 0.7f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.param.getName (100), row.name);
        EXPECT_EQ (row.param.getUnits(), row.units);
        EXPECT_EQ (row.param.getMaxRange().start, row.lo);
        EXPECT_EQ (row.param.getMaxRange().end, row.hi);
        EXPECT_EQ (row.param.getCurrentRange().start, row.lo);
        EXPECT_EQ (row.param.getCurrentRange().end, row.hi);
        EXPECT_NEAR (row.param.getParam()->getDefaultValue(), row.defaultProportion, 1.0e-6f);
        EXPECT_NEAR (row.param.getParamValue(), row.plainAtConstruction, 1.0e-3f);
    }

    // The three times use a skew of 0.3: normalised 0.3 is 0.3^(1/0.3) of the span.
    EXPECT_NEAR (mod.attackParam.getParamValue(), 0.1f + 5999.9f * std::pow (0.3f, 1.0f / 0.3f), 1.0e-2f);
    EXPECT_NEAR (mod.getAttackTime(), mod.attackParam.getParamValue(), 1.0e-3f);
    EXPECT_NEAR (mod.getDecayTime(), mod.decayParam.getParamValue(), 1.0e-3f);
    EXPECT_EQ (mod.getReleaseTime(), 500.0f);
    EXPECT_EQ (mod.getSustainLevel(), 0.5f);
    EXPECT_EQ (mod.getTriggerLevel(), 0.5f);

    // Before any block the editor draws the modulator's own record.
    const auto display = mod.getDisplayState();
    // Fatal on purpose, since the next line dereferences the record.
    ASSERT_NE (display, nullptr);
    EXPECT_FALSE (display->running);
    EXPECT_EQ (mod.getCurrentEnvelopValue(), 0.0f);
}

//==============================================================================
TEST_F (ADSRModTest, TheTriggerTestStartsAndReleasesOnlyOnStrictCrossings)
{
    // 10 ms stages at 48 kHz are 480 samples each.
    struct Row
    {
        const char* shows;
        int blocksAbove;   // 48-sample blocks at level 1 before the probe block
        float probeLevel;
        juce::int32 stageAfter;
        bool releasesFromReached; // the release starts at the level the envelope had reached
    };

    // The block counts place the probe inside a stage. 3 blocks are 144 samples, within the
    // 480-sample attack; 13 are 624, within the decay; 30 are 1440, past the 960 samples of both.
    // Against the default trigger of 0.5, the levels 0.5 and 0.49 sit on the two sides of the
    // strict comparison: equal neither starts nor releases.
    const Row rows[] = {
        { "a level equal to the trigger never starts a record", 0, 0.5f, Phase::idle, false },
        { "a level below the trigger never starts a record", 0, 0.1f, Phase::idle, false },
        { "a level equal to the trigger leaves the attack running", 3, 0.5f, Phase::attack, false },
        { "a level below the trigger releases the attack", 3, 0.49f, Phase::release, true },
        { "a level below the trigger releases the decay", 13, 0.0f, Phase::release, true },
        { "a level below the trigger releases the sustain", 30, 0.0f, Phase::release, true },
        { "a level above the trigger during the sustain changes nothing", 30, 0.9f, Phase::sustain, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        ADSRMod mod;
        setEnvelope (mod, 10.0f, 10.0f, 40.0f, 10.0f);
        const auto record = registeredRecord (mod);

        for (int b = 0; b < row.blocksAbove; ++b)
            runBlock (mod, record, 1.0f, 48);

        // Has to be read before the probe block, which overwrites the output. In the rows without
        // earlier blocks the value is not used.
        const float reached = record->getLastOutput();
        runBlock (mod, record, row.probeLevel, 48);

        EXPECT_EQ (record->stage, row.stageAfter);

        if (row.blocksAbove == 0)
        {
            EXPECT_TRUE (record->output.isEmpty()) << "a record never started keeps an empty output";
            EXPECT_FALSE (record->running);
        }

        if (row.releasesFromReached)
        {
            // Without this a release from 0 would satisfy the checks below trivially. In the row
            // with 3 blocks the attack has reached about 144/480 = 0.3, so the release gives about
            // 0.27 at its 48th sample. Its first sample is already one step down, not a repeat of
            // the level reached.
            EXPECT_GT (reached, 0.0f);
            EXPECT_EQ (record->stageStartLevel, reached);
            // The release is linear at slope 0 %: 48 samples of 480 take a tenth off.
            EXPECT_NEAR (record->output[47], reached * 0.9f, 1.0e-4f);
            EXPECT_NEAR (record->output[0], reached * (1.0f - 1.0f / 480.0f), 1.0e-4f);
        }
    }
}

TEST_F (ADSRModTest, ANewStartDuringTheReleaseRestartsTheAttackFromZero)
{
    ADSRMod mod;
    setEnvelope (mod, 10.0f, 10.0f, 60.0f, 100.0f);
    const auto record = registeredRecord (mod);

    // 30 blocks are 1440 samples, past the 960 of attack and decay, so the envelope rests at 0.6.
    // One block of the 4800-sample release then takes off a hundredth, to about 0.594. That is far
    // enough from 0 to tell a restart from zero apart from an attack that goes on from the current
    // level.
    for (int b = 0; b < 30; ++b)
        runBlock (mod, record, 1.0f, 48);
    runBlock (mod, record, 0.0f, 48);
    ASSERT_EQ (record->stage, Phase::release);
    ASSERT_GT (record->getLastOutput(), 0.5f);

    runBlock (mod, record, 1.0f, 48);

    EXPECT_EQ (record->stage, Phase::attack);
    EXPECT_TRUE (record->running);
    // One sample into a straight 480-sample attack, not the level the release had reached.
    EXPECT_NEAR (record->output[0], 1.0f / 480.0f, 1.0e-5f);
    EXPECT_NEAR (record->output[47], 48.0f / 480.0f, 1.0e-4f);
}

TEST_F (ADSRModTest, AFinishedReleaseIdlesAtZeroAndWritesNothingFurther)
{
    ADSRMod mod;
    setEnvelope (mod, 1.0f, 1.0f, 50.0f, 1.0f);
    const auto record = registeredRecord (mod);

    // 480 samples cover the 48 of attack and the 48 of decay and end in the sustain. The release
    // then spends 30 of its 48 samples in the next block and 18 in the one after, so index 17
    // there is its last sample and index 18 the first idle one, which has to be exactly 0.
    runBlock (mod, record, 1.0f, 480);
    runBlock (mod, record, 0.0f, 30); // the 48-sample release ends inside the next block
    runBlock (mod, record, 0.0f, 30);

    EXPECT_EQ (record->stage, Phase::idle);
    EXPECT_FALSE (record->running);
    EXPECT_NEAR (record->output[17], 0.0f, 1.0e-5f) << "the release's 48th sample";
    EXPECT_EQ (record->output[18], 0.0f);
    EXPECT_EQ (record->getLastOutput(), 0.0f);

    // An idle record's output is left as it is.
    record->output.set (0, 7.0f);
    // 7 lies outside the envelope's range of 0 to 1, so it can only still be there afterwards if
    // the idle block wrote nothing to that element.
    runBlock (mod, record, 0.0f, 30);
    EXPECT_EQ (record->output[0], 7.0f);
}

//==============================================================================
TEST_F (ADSRModTest, StagesCountAtTheSharedSampleRate)
{
    struct Row
    {
        double rate;
        float attackMs, decayMs;
        int decayOnSample;   // counted from the starting block's first sample
        int sustainOnSample;
    };

    // 0.1 ms is 4.41, 4.8 and 9.6 samples. At 2 kHz a sample is 0.5 ms, longer than both stages, yet
    // each sample changes the stage at most once.
    const Row rows[] = {
        { 44100.0, 0.1f, 0.1f, 5, 9 },
        { 48000.0, 0.1f, 0.1f, 5, 10 },
        { 96000.0, 0.1f, 0.1f, 10, 20 },
        { 2000.0, 0.1f, 0.1f, 1, 2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        setRate (row.rate);
        ADSRMod mod;
        setEnvelope (mod, row.attackMs, row.decayMs, 50.0f, 10.0f);
        const auto record = registeredRecord (mod);

        // A stage changes on the first sample at or past its end, and the time left over carries
        // into the next stage. At 44.1 kHz the attack ends at 4.41 samples, so on sample 5, and
        // the decay at 8.82, so on sample 9; restarting the clock at each change would give 10.
        // The second call counts from 1 again, hence the added decayOnSample.
        EXPECT_EQ (samplesUntilStage (mod, record, Phase::decay, 100), row.decayOnSample);
        EXPECT_EQ (samplesUntilStage (mod, record, Phase::sustain, 100) + row.decayOnSample, row.sustainOnSample);
        EXPECT_EQ (mod.getSampleRate(), (float) row.rate);
    }
}

TEST_F (ADSRModTest, AOneSecondAttackLastsOneSecondOfSamplesAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        setRate (rate);
        ADSRMod mod;
        setEnvelope (mod, 1000.0f, 100.0f, 50.0f, 100.0f);
        const auto record = registeredRecord (mod);

        // One-sample blocks keep the clock a float sum from block to block.
        const int samples = samplesUntilStage (mod, record, Phase::decay, (int) rate * 2);
        // The tolerance of 0.2 %, 96 samples at 48 kHz, leaves room for the rounding of tens of
        // thousands of float additions.
        EXPECT_NEAR (samples, rate, rate * 0.002);

        // In whole blocks the clock sums in double inside each block: the peak, the first sample of
        // the decay, is sample `rate` (or the next, as the sum rounds).
        ADSRMod blocked;
        setEnvelope (blocked, 1000.0f, 100.0f, 50.0f, 100.0f);
        const auto r2 = registeredRecord (blocked);
        std::vector<float> outputs;
        // Runs 5 % beyond the expected peak so that it lies inside the collected samples. Those
        // extra 50 ms fall within the 100 ms decay, where the values only go down.
        while ((double) outputs.size() < rate * 1.05)
        {
            runBlock (blocked, r2, 1.0f, 512);
            outputs.insert (outputs.end(), r2->output.begin(), r2->output.begin() + 512);
        }
        // max_element returns the first of equal maxima, and the added 1 turns its index into a
        // sample number counted from 1, as in samplesUntilStage.
        const auto peak = std::max_element (outputs.begin(), outputs.end()) - outputs.begin() + 1;
        EXPECT_NEAR ((double) peak, rate, 1.0);
    }
}

TEST_F (ADSRModTest, TheClockKeepsTheLastRateWhileTheSharedRateIsUnknown)
{
    setRate (96000.0);
    ADSRMod mod;
    setEnvelope (mod, 0.1f, 10.0f, 50.0f, 10.0f);
    const auto record = registeredRecord (mod);
    runBlock (mod, record, 0.0f, 1); // idle, but the rate is taken
    EXPECT_EQ (mod.getSampleRate(), 96000.0f);

    setRate (0.0);
    // 0.1 ms is 9.6 samples at the remembered 96 kHz, so the decay comes on sample 10. At the
    // fixture's 48 kHz it would come on sample 5, so the count shows which rate the clock used.
    EXPECT_EQ (samplesUntilStage (mod, record, Phase::decay, 100), 10);
    EXPECT_EQ (mod.getSampleRate(), 96000.0f);
}

TEST_F (ADSRModTest, BeatQuantisedTimesCountMeasuresAtTheTransportsTempo)
{
    struct Row
    {
        const char* shows;
        bool fromHost;  // else the transport's own clock, as a new process has it
        double bpm;
        int numerator;
        float measures;
        // The time is measures x beats per measure x 60000 / bpm. Half a measure of 3/4 at 90 bpm
        // is 1.5 beats of 666.7 ms, so 1000 ms; 4 measures of 4/4 at 30 bpm would be 32000 ms and
        // are cut to 10000.
        float expectedMs;
    };

    // The transport is shared by the process: the row without a host comes first.
    const Row rows[] = {
        { "without a host the own clock's 120 bpm in 4/4 counts", false, 0.0, 0, 1.0f, 2000.0f },
        { "1 measure at 120 bpm in 4/4", true, 120.0, 4, 1.0f, 2000.0f },
        { "half a measure at 90 bpm in 3/4", true, 90.0, 3, 0.5f, 1000.0f },
        { "a time signature of 0 beats counts four", true, 120.0, 0, 1.0f, 2000.0f },
        { "a long stage is cut at 10 s", true, 30.0, 4, 4.0f, 10000.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);

        if (row.fromHost)
        {
            // The host exists only inside this block, so the refresh further down has to work from
            // what the play head took over in the update.
            FixedTransport host (row.bpm, row.numerator);
            shared->getPlayHead().updateFromDAW (&host);
            // Holds for the numerator 0 as well: the play head hands the 0 on, and reading it as
            // four beats happens later, when the modulator computes its time.
            ASSERT_EQ (shared->getPlayHead().getBeatsPerMeasure(), row.numerator);
        }

        ADSRMod mod;
        mod.attackParam.getParam()->setBeatQuant (BeatQuantizations::straight);
        // Beat quantising changes the unit of the parameter, so it has to come before the value is
        // set; only then does 1.0 mean one measure and not 1 ms.
        ASSERT_EQ (mod.attackParam.getUnits(), "meas");
        mod.attackParam.setParamValue (row.measures);
        mod.refreshAllParams();

        EXPECT_NEAR (mod.getAttackTime(), row.expectedMs, 1.0e-2f);
    }

    // A tempo of 0 counts as 120, and a tempo change waits for the next refresh.
    FixedTransport still (0.0, 4);
    shared->getPlayHead().updateFromDAW (&still);
    ADSRMod mod;
    mod.attackParam.getParam()->setBeatQuant (BeatQuantizations::straight);
    mod.attackParam.setParamValue (1.0f);
    mod.refreshAllParams();
    EXPECT_NEAR (mod.getAttackTime(), 2000.0f, 1.0e-2f);

    // At 60 bpm four beats of 1000 ms make 4000 ms, but the time stays at 2000 until the refresh
    // below.
    shared->getPlayHead().setBpm (60.0f);
    EXPECT_NEAR (mod.getAttackTime(), 2000.0f, 1.0e-2f);
    mod.refreshAllParams();
    EXPECT_NEAR (mod.getAttackTime(), 4000.0f, 1.0e-2f);
}

TEST_F (ADSRModTest, SustainFollowsItsUnitsAndIsClampedToZeroToOne)
{
    struct Row
    {
        const char* units;
        float lo, hi, value;
        float expected;
    };

    // -6 dB is a level of about 0.501. By the plain formula -110 dB would be about 3.2e-6, which
    // is outside the tolerance of 1e-6, so that row only passes if such a low level counts as true
    // silence. Without a unit the number is the level itself, and 1.5 is held at 1.
    const Row rows[] = {
        { "%", 0.0f, 100.0f, 25.0f, 0.25f },
        { "dB", -120.0f, 0.0f, -6.0f, std::pow (10.0f, -6.0f / 20.0f) },
        { "dB", -120.0f, 0.0f, -110.0f, 0.0f },
        { "", 0.0f, 2.0f, 0.75f, 0.75f },
        { "", 0.0f, 2.0f, 1.5f, 1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.units) + " " + juce::String (row.value));
        ADSRMod mod;
        // The value is set last, against the new unit and range: -6, for instance, lies outside
        // the 0 to 100 that the sustain starts with.
        mod.sustainParam.setUnits (row.units);
        mod.sustainParam.setMaxRange (row.lo, row.hi);
        mod.sustainParam.setRange (row.lo, row.hi);
        mod.sustainParam.setParamValue (row.value);
        mod.refreshAllParams();
        EXPECT_NEAR (mod.getSustainLevel(), row.expected, 1.0e-6f);
    }
}

//==============================================================================
TEST_F (ADSRModTest, SlopesBendEveryStageAsTheShapeTheoryGives)
{
    struct Row
    {
        const char* shows;
        float slopePercent;
        bool inverted;
        float k; // q's bend for the falling stages; the attack uses 1 - k
    };

    // k runs from 0 at -100 % to 1 at +100 %, and inverting swaps the sign of the slope. At +100 %
    // the halfway values are q(0.5, 0) = 0.25 for the attack, 0.3 + 0.7 x (1 - 0.75) = 0.475 for
    // the decay and 0.3 x 0.25 = 0.075 for the release. Because the attack takes 1 - k, a positive
    // slope holds it back while it makes the falling stages drop early.
    const Row rows[] = {
        { "0 % is a straight line", 0.0f, false, 0.5f },
        { "+100 % is convex", 100.0f, false, 1.0f },
        { "-100 % is concave", -100.0f, false, 0.0f },
        { "an inverted +100 % reads as -100 %", 100.0f, true, 0.0f },
    };

    // 10 ms stages at 48 kHz: 240 samples is halfway.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        ADSRMod mod;
        setEnvelope (mod, 10.0f, 10.0f, 30.0f, 10.0f);

        // The slopes are set after setEnvelope has refreshed, and no further refresh follows;
        // unlike the stage times, they have to take effect without one.
        for (auto* slope : { &mod.attackSlope, &mod.decaySlope, &mod.releaseSlope })
        {
            slope->setParamValue (row.slopePercent);
            slope->setInverted (row.inverted);
        }

        const auto record = registeredRecord (mod);
        const float s = 0.3f;

        runBlock (mod, record, 1.0f, 240);
        EXPECT_NEAR (record->getLastOutput(), q (0.5f, 1.0f - row.k), 1.0e-3f) << "halfway up the attack";

        runBlock (mod, record, 1.0f, 240); // ends exactly at the hand-over
        runBlock (mod, record, 1.0f, 240);
        ASSERT_EQ (record->stage, Phase::decay);
        EXPECT_NEAR (record->getLastOutput(), s + (1.0f - s) * (1.0f - q (0.5f, row.k)), 1.0e-3f) << "halfway down the decay";

        // One sample more than the remaining half of the decay, so that the block surely ends in
        // the sustain and not on the boundary, where rounding of the clock could decide.
        runBlock (mod, record, 1.0f, 241);
        ASSERT_EQ (record->stage, Phase::sustain);
        EXPECT_NEAR (record->getLastOutput(), s, 1.0e-6f);

        const float start = record->getLastOutput();
        runBlock (mod, record, 0.0f, 240);
        EXPECT_NEAR (record->getLastOutput(), start * (1.0f - q (0.5f, row.k)), 1.0e-3f) << "halfway down the release";
    }

    // For the straight attack the halfway values of the brief: 0.5, 0.25 at +100 %, 0.75 at -100 %.
    EXPECT_FLOAT_EQ (q (0.5f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (q (0.5f, 0.0f), 0.25f);
    EXPECT_FLOAT_EQ (q (0.5f, 1.0f), 0.75f);
}

TEST_F (ADSRModTest, AZeroSustainHoldsZeroAndAReleaseThenStartsFromZero)
{
    ADSRMod mod;
    setEnvelope (mod, 1.0f, 1.0f, 0.0f, 10.0f);
    const auto record = registeredRecord (mod);

    // The two blocks make 120 samples, past the 96 of attack and decay. A sustain of 0 is still a
    // sustain: the envelope counts as open, so the silent block further down goes through a proper
    // release stage, although there is no level to lose.
    runBlock (mod, record, 1.0f, 60);
    runBlock (mod, record, 1.0f, 60);
    ASSERT_EQ (record->stage, Phase::sustain);

    runBlock (mod, record, 1.0f, 64);
    EXPECT_EQ (record->output[0], 0.0f);
    EXPECT_EQ (record->output[63], 0.0f);

    runBlock (mod, record, 0.0f, 64);
    EXPECT_EQ (record->stage, Phase::release);
    EXPECT_EQ (record->stageStartLevel, 0.0f);
    EXPECT_EQ (record->output[0], 0.0f);
}

TEST_F (ADSRModTest, ALongerEarlierBlockLeavesNoStaleLastValue)
{
    // The owner applies the record's last element; after a shorter block it must be this block's end.
    ADSRMod mod;
    setEnvelope (mod, 100.0f, 10.0f, 50.0f, 10.0f);
    const auto record = registeredRecord (mod);

    runBlock (mod, record, 1.0f, 512);
    runBlock (mod, record, 1.0f, 16);

    // The array keeps the 512 elements of the longer block, so its end still holds an old value.
    // getLastOutput has to go by the samples of the latest block and return element 15: 512 + 16 =
    // 528 samples into the 4800-sample attack, or 0.11.
    EXPECT_EQ (record->output.size(), 512);
    EXPECT_NEAR (record->getLastOutput(), 528.0f / 4800.0f, 1.0e-4f);
    EXPECT_EQ (record->getLastOutput(), record->output[15]);
}

TEST_F (ADSRModTest, TheDisplayEnvelopeCanBeDrivenAndReadBack)
{
    setRate (48000.0);
    ADSRMod mod;
    setEnvelope (mod, 10.0f, 10.0f, 50.0f, 10.0f);

    EXPECT_EQ (mod.getValueAfter (48), 0.0f) << "an idle envelope stays at 0";

    // From here the envelope is driven without a record. getValueAfter moves it on by the given
    // number of samples and returns the level there, so the calls add up: 240 samples reach 0.5,
    // and 480 more stand 240 into the decay, at 0.5 + 0.5 x 0.5 = 0.75.
    mod.startPlaying (true);
    EXPECT_TRUE (mod.isPlaying());
    EXPECT_NEAR (mod.getValueAfter (240), 0.5f, 1.0e-4f);
    EXPECT_NEAR (mod.getCurrentEnvelopValue(), 0.5f, 1.0e-4f);
    // The time is found from the level in steps of a hundredth of the 10 ms stage, so it can lie
    // up to 0.1 ms past the exact 5 ms.
    EXPECT_NEAR (mod.calculatePhaseTimeFromEnv(), 5.0f, 0.1f + 1.0e-4f) << "the first hundredth past the level";
    EXPECT_NEAR (mod.getEnvelopeAtTime (Phase::attack, 2.5f), 0.25f, 1.0e-6f);

    mod.getValueAfter (480); // past the attack, halfway down the decay
    EXPECT_NEAR (mod.getCurrentEnvelopValue(), 0.75f, 1.0e-4f);

    mod.stopPlaying (true);
    EXPECT_TRUE (mod.isInRelease());
    mod.getValueAfter (480 * 2);
    EXPECT_FALSE (mod.isPlaying());
    EXPECT_EQ (mod.getCurrentEnvelopValue(), 0.0f);

    juce::AudioBuffer<float> buffer (2, 16);
    buffer.applyGain (0.0f);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 16);
    // getWritePointer drops the buffer's cleared mark, so hasBeenCleared can only be true
    // afterwards if this call cleared the buffer as a whole.
    mod.applyToBlock (buffer);
    EXPECT_TRUE (buffer.hasBeenCleared()) << "an idle envelope silences the block";

    mod.startPlaying (true);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 16);
    // Both channels have to end at 16/480. If the envelope moved on once per channel, the second
    // would end at 32/480.
    mod.applyToBlock (buffer);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (buffer.getSample (ch, 15), 16.0f / 480.0f, 1.0e-5f) << "both channels follow one envelope";

    mod.reset();
    EXPECT_FALSE (mod.isPlaying());
    EXPECT_EQ (mod.getCurrentEnvelopValue(), 0.0f);
}

//==============================================================================
TEST_F (ADSRModTest, TheSceneRoundTripsAndRestoresSustainAsPercent)
{
    ADSRMod saved;
    setEnvelope (saved, 12.5f, 250.0f, 35.0f, 800.0f);
    saved.attackSlope.setParamValue (40.0f);
    saved.decaySlope.setParamValue (-20.0f);
    saved.releaseSlope.setParamValue (80.0f);
    saved.range.setParamValue (0.0f);
    saved.sync.setParamValue (1.0f);
    saved.setTriggerLevel (0.125f);

    // The test writes modType itself, because createModulator needs it further down to choose the
    // class; saveScene is then expected to add the nine children and the trigger level.
    juce::ValueTree record ("mod0", { { "modType", (int) AutoMod::adsrMod } });
    saved.saveScene (record);

    const char* order[] { "Attack", "Decay", "Sustain", "Release", "AttackSlope", "DecaySlope", "ReleaseSlope", "Range", "Sync" };
    ASSERT_EQ (record.getNumChildren(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (record.getChild (i).getType().toString(), order[i]);
    EXPECT_DOUBLE_EQ ((double) record["triggerLevel"], 0.125);

    // Through the binary form hosts keep, into a modulator made by the factory.
    juce::MemoryOutputStream out;
    record.writeToStream (out);
    const auto stored = juce::ValueTree::readFromData (out.getData(), out.getDataSize());
    const auto restoredMod = createModulator ((int) stored["modType"]);
    auto* restored = dynamic_cast<ADSRMod*> (restoredMod.get());
    ASSERT_NE (restored, nullptr);
    restored->loadScene (stored);

    for (auto [a, b] : { std::pair (&saved.attackParam, &restored->attackParam), std::pair (&saved.decayParam, &restored->decayParam),
                         std::pair (&saved.sustainParam, &restored->sustainParam), std::pair (&saved.releaseParam, &restored->releaseParam),
                         std::pair (&saved.attackSlope, &restored->attackSlope), std::pair (&saved.decaySlope, &restored->decaySlope),
                         std::pair (&saved.releaseSlope, &restored->releaseSlope), std::pair (&saved.range, &restored->range),
                         std::pair (&saved.sync, &restored->sync) })
        EXPECT_NEAR (b->getParamValue(), a->getParamValue(), 1.0e-3f) << a->getName (100);

    EXPECT_EQ (restored->getTriggerLevel(), 0.125f);
    EXPECT_NEAR (restored->getAttackTime(), 12.5f, 1.0e-3f) << "times are refreshed on load";
    EXPECT_NEAR (restored->getReleaseTime(), 800.0f, 1.0e-2f);
    EXPECT_NEAR (restored->getSustainLevel(), 0.35f, 1.0e-5f);

    // A scene whose sustain was in dB still comes back in % over 0..100.
    auto dbScene = stored.createCopy();
    // ValueTree handles share their data, so the change is made on a deep copy and leaves the
    // stored scene as it was.
    dbScene.getChildWithName ("Sustain").setProperty ("units", "dB", nullptr);
    restored->loadScene (dbScene);
    EXPECT_EQ (restored->sustainParam.getUnits(), "%");
    EXPECT_EQ (restored->sustainParam.getMaxRange().start, 0.0f);
    EXPECT_EQ (restored->sustainParam.getMaxRange().end, 100.0f);
    EXPECT_EQ (restored->sustainParam.getCurrentRange().end, 100.0f);
}

TEST_F (ADSRModTest, AMissingOrUnreadableTriggerLevelKeepsTheCurrentOne)
{
    const juce::var unreadable[] { juce::var(), std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(), juce::var (juce::Array<juce::var> { 1 }) };

    for (const auto& value : unreadable)
    {
        SCOPED_TRACE (value.toString());
        ADSRMod mod;
        // 0.3 differs from the default of 0.5, so keeping the current level can be told apart from
        // falling back to the default.
        mod.setTriggerLevel (0.3f);
        juce::ValueTree record ("mod0");
        // A void value stands for the missing property, so nothing is written for it; the other
        // values are stored but give no finite number.
        if (! value.isVoid())
            record.setProperty ("triggerLevel", value, nullptr);

        mod.loadScene (record);
        EXPECT_EQ (mod.getTriggerLevel(), 0.3f);
        EXPECT_EQ (record.getNumChildren(), 0) << "loading leaves the caller's record alone";
    }
}

//==============================================================================
TEST_F (ADSRModTest, ParameterChangesReachTheTimesOnceTheListenerIsRegistered)
{
    ADSRMod mod;
    int changes = 0;
    struct Counter : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c) : count (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (changes);
    mod.addChangeListener (&counter);

    // The registration is posted; once it has run (a message posted after it has), a parameter
    // change recomputes only its own value.
    bool registered = false;
    juce::MessageManager::callAsync ([&registered] { registered = true; });
    ASSERT_TRUE (pumpUntil ([&] { return registered; }, eventCeilingMs));
    mod.attackParam.setParamValue (33.0f);
    mod.sustainParam.setParamValue (80.0f);

    // No refreshAllParams is called here, so the new values can only arrive through the listener
    // while messages are pumped.
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (mod.getAttackTime() - 33.0f) < 1.0e-3f
                                         && std::abs (mod.getSustainLevel() - 0.8f) < 1.0e-6f; }, eventCeilingMs));
    EXPECT_TRUE (pumpUntil ([&] { return changes > 0; }, eventCeilingMs)) << "the modulator announces each change";

    // The counter is declared after the modulator and so is destroyed first. It has to be taken
    // off the list before that, or the modulator would be left with a dangling pointer.
    mod.removeChangeListener (&counter);
}

TEST_F (ADSRModTest, ThePostedRegistrationOfAModulatorAlreadyGoneDoesNothing)
{
    {
        // Destroyed before any message has been pumped, so its posted registration is still
        // waiting in the queue when the object no longer exists.
        ADSRMod gone;
    }

    ADSRMod living;

    // Both registrations come before this message: the one of the modulator that is gone has run
    // by then, and harmed nothing (surviving it is the point), while the living one listens.
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    ASSERT_TRUE (pumpUntil ([&] { return delivered; }, eventCeilingMs));

    living.attackParam.setParamValue (33.0f);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (living.getAttackTime() - 33.0f) < 1.0e-3f; }, eventCeilingMs));
}

//==============================================================================
TEST_F (ADSRModTest, EvaluationAllocatesNothingIncludingTheBlockThatTakesOverTheDisplay)
{
    ADSRMod mod;
    setEnvelope (mod, 2.0f, 2.0f, 50.0f, 2.0f);
    const auto record = registeredRecord (mod);
    const auto ownRecord = mod.getDisplayState();
    ASSERT_NE (ownRecord, record);

    {
        AllocationCounter allocations;

        // The levels take the record from idle through opening, release, restart and release
        // again. The five block sizes at each level add up to well over the 192 samples of attack
        // and decay and the 96 of the release, so stage changes happen while allocations are
        // counted.
        for (float level : { 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f })
            for (int n : { 1, 64, 512, ModState::reservedSamples, 17 })
                runBlock (mod, record, level, n);

        EXPECT_EQ (allocations.count(), 0u);
    }

    EXPECT_EQ (mod.getDisplayState(), record) << "the running record took over the display";
    // One reference is the test's own ownRecord, the other the modulator's. Had the modulator let
    // go during a block, that block could have been the one to free the record, so letting go is
    // left to getLatestData.
    EXPECT_GE (ownRecord->getReferenceCount(), 2) << "the modulator's own record is still held by it";
    mod.getLatestData(); // lets go of the parked record on this thread
}

TEST_F (ADSRModTest, ADisabledOrBlankEnvelopeLeavesItsRecordAlone)
{
    for (bool disable : { true, false })
    {
        ADSRMod mod;
        const auto record = registeredRecord (mod);

        if (disable)
            mod.setEnabled (false);
        else
            mod.setType (AutoMod::blankMod);

        // The level of 1 is above the default trigger and would start the envelope if the
        // modulator were enabled and of its own type.
        runBlock (mod, record, 1.0f, 64);
        EXPECT_TRUE (record->output.isEmpty());
        EXPECT_FALSE (record->running);
    }
}

TEST_F (ADSRModTest, SettingsWrittenWhileAudioRunsReachTheEnvelope)
{
    ADSRMod mod;
    const auto record = registeredRecord (mod);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        float level = 0.0f;
        while (! stop.load())
        {
            // The level flips between 0 and 1 on each block. Both trigger levels written below,
            // 0.25 and 0.75, lie between the two, so the envelope goes on starting and releasing
            // while its settings change.
            level = level > 0.5f ? 0.0f : 1.0f;
            runBlock (mod, record, level, 64);
            ++blocks;
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        mod.setTriggerLevel (i % 2 == 0 ? 0.25f : 0.75f);
        mod.attackParam.setParamValue (1.0f + (float) (i % 7));
        mod.releaseSlope.setParamValue ((float) (i % 100));
        mod.refreshAllParams();
    }

    // Not a fatal assertion on purpose: returning here would destroy a thread that has not been
    // joined, which ends the whole process. The join also has to come before the record is read,
    // since until then the audio thread still writes to it.
    EXPECT_TRUE (pumpUntil ([&] { return blocks.load() > 100; }, eventCeilingMs));
    stop = true;
    audio.join();

    for (int i = 0; i < record->numSamples; ++i)
        ASSERT_TRUE (std::isfinite (record->output[i]) && record->output[i] >= 0.0f && record->output[i] <= 1.0f) << i;
}

//==============================================================================
TEST_F (ADSRModTest, TheEditorsTriggerMeterMapsItsProportionFromMinus60To0dBAndIgnoresChangesFromCode)
{
    // The modulator is declared before its editor, so the editor is destroyed first and the
    // modulator outlives it.
    juce::ReferenceCountedObjectPtr<ADSRMod> mod (new ADSRMod());
    std::unique_ptr<juce::Component> editor (mod->getEditor());
    auto* ui = dynamic_cast<ADSRModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getModulator(), mod.get());

    // The scale is linear in decibels: 0 gives -60 dB or 0.001, 0.5 gives -30 dB or about 0.032,
    // and 1 gives 0 dB or 1.
    for (double p : { 0.0, 0.25, 0.5, 1.0 })
        EXPECT_NEAR (ADSRModUI::triggerLevelForPosition (p), std::pow (10.0, (p * 60.0 - 60.0) / 20.0), 1.0e-6) << p;

    // The meter keeps the framework's default range and is never loaded from the modulator.
    auto& meter = ui->getTriggerSlider();
    EXPECT_EQ (meter.getMinimum(), 0.0);
    EXPECT_EQ (meter.getMaximum(), 10.0);
    // The synchronous notification runs the listeners before setValue returns, so the check below
    // cannot pass merely because a callback is still waiting.
    meter.setValue (10.0, juce::sendNotificationSync);
    EXPECT_EQ (mod->getTriggerLevel(), ADSRMod::defaultTriggerLevel) << "a change without the mouse does nothing";
}

//==============================================================================
TEST_F (ADSRModTest, InAMasterProcessorsSlotASineOpensTheEnvelopeAndSilenceReleasesIt)
{
    ScriptedProcessor p;
    p.setAsMasterProcessor (true);
    p.prepareToPlay (48000.0, 480);
    p.setMod (0, AutoMod::adsrMod);
    auto* adsr = dynamic_cast<ADSRMod*> (p.getMod (0).get());
    ASSERT_NE (adsr, nullptr);
    setEnvelope (*adsr, 1.0f, 1.0f, 50.0f, 1.0f);

    auto& depth = *p.getParameterByName ("Depth");
    // Links slot 0 to Depth with a full scalar of 1, so the sustain of 0.5 should appear
    // undiminished as a parameter value of 0.5.
    depth.getParam()->setModScalar (0, 1.0f);

    // A full-scale 100 Hz sine over one whole period per block: RMS 1/sqrt 2, above the 0.5 trigger.
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    auto run = [&] (bool sine)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                buffer.setSample (ch, i, sine ? (float) std::sin (juce::MathConstants<double>::twoPi * i / 480.0) : 0.0f);
        midi.clear();
        p.processBlock (buffer, midi);
    };

    // The input stage's gain ramps up from a fresh start; silence until it has settled.
    for (int b = 0; b < 50; ++b)
        run (false);
    ASSERT_FALSE (adsr->getDisplayState()->running);

    run (true);
    // Fetched after the first block that opened the envelope, because a running record takes over
    // the display at that point. The same record is followed through the silent block below, whose
    // 480 samples hold the whole 48-sample release.
    auto record = adsr->getDisplayState();
    ASSERT_NE (record, nullptr);
    EXPECT_TRUE (record->running);
    EXPECT_NEAR (record->inputLevel, std::sqrt (0.5f), 1.0e-5f);
    EXPECT_EQ (record->stage, Phase::sustain) << "1 ms attack and decay are 96 of the block's 480 samples";
    EXPECT_NEAR (depth.getParamValue(), 0.5f, 1.0e-5f) << "the sustain moves the linked parameter";
    EXPECT_NEAR (adsr->getCurrentEnvelopValue(), 0.5f, 1.0e-6f) << "the editor's live position";

    run (false);
    EXPECT_EQ (record->inputLevel, 0.0f);
    EXPECT_EQ (record->stage, Phase::idle) << "silence released it, and the 1 ms release ended in the block";
    EXPECT_FALSE (record->running);
    EXPECT_NEAR (depth.getParamValue(), 0.0f, 1.0e-6f);
}

TEST_F (ADSRModTest, InAnInstrumentAHeldNoteOpensTheEnvelope)
{
    InstrumentProcessor p;
    p.setAsMasterProcessor (true);
    p.prepareToPlay (48000.0, 480);
    ASSERT_EQ (p.getTotalNumInputChannels(), 0);
    p.setMod (0, AutoMod::adsrMod);
    auto* adsr = dynamic_cast<ADSRMod*> (p.getMod (0).get());
    ASSERT_NE (adsr, nullptr);
    setEnvelope (*adsr, 1.0f, 1.0f, 50.0f, 1.0f);

    juce::AudioBuffer<float> buffer (2, 480);
    auto run = [&] (const juce::MidiMessage* message)
    {
        juce::MidiBuffer midi;
        if (message != nullptr)
            midi.addEvent (*message, 0);
        // The audio stays silent in each run, so a level of 1 can only come from the held note.
        buffer.clear();
        p.processBlock (buffer, midi);
    };

    run (nullptr);
    EXPECT_NE (adsr->getDisplayState()->running, true) << "no note, no envelope";

    const auto on = juce::MidiMessage::noteOn (1, 60, 0.8f);
    run (&on);
    // This block carries no events. The level of 1 read after it shows that the note counts as
    // held until its note-off, not just in the block where it began.
    run (nullptr);
    auto record = adsr->getDisplayState();
    EXPECT_EQ (record->inputLevel, 1.0f);
    EXPECT_TRUE (record->running);
    EXPECT_EQ (record->stage, Phase::sustain);

    const auto off = juce::MidiMessage::noteOff (1, 60);
    // The note-off sits at the block's first sample, and the 48-sample release fits into the rest
    // of the 480, so the envelope is already idle when this one block ends.
    run (&off);
    EXPECT_FALSE (record->running);
    EXPECT_EQ (record->stage, Phase::idle);
}

} // namespace adsr_mod_test
