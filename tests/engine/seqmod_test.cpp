/*
 * Checks a step sequencer whose pattern of 128 cells moves a parameter. A written value lands on
 * the key cell of its step, the shape parameters draw the cells between the keys, and the playing
 * position picks the cell that goes out. Pattern tests set parameters first, then write cells,
 * then read getPattern(). Block tests pass a ModState record to processAutomation, which takes
 * numSamples from it, fills output and position and, when free-running, moves sampleCounter on.
 * The remaining tests cover recording a gesture, scenes, and the audio thread sharing the pattern
 * with other threads.
 */
#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "engine/modulation/ModFactory.h"
#include "engine/modulation/SeqMod.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace seqmod_test
{

using namespace hollowtap::test;

namespace
{
using ModState = AutoMod::ModState;
using PositionInfo = juce::AudioPlayHead::PositionInfo;
using SeqPtr = juce::ReferenceCountedObjectPtr<SeqMod>;

constexpr int n = SeqMod::numCells;
constexpr double rate = 44100.0;
constexpr juce::uint64 samplesPerBarAt120 = 88200; // 4 beats of half a second at 44.1 kHz

/** A host transport whose answer the test sets. */
struct FakeHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> answer;
    juce::Optional<PositionInfo> getPosition() const override { return answer; }
};

/** The sequencer's glide from a toward b by f: a plain mix across zero, and on one side of zero a
    move that stops at b. */
float expectedLerp (float a, float b, float f)
{
    // An end that is itself zero counts as crossing. From 0.3 to -0.6 at f = 0.5 this gives 0.5 *
    // -0.6 + 0.5 * 0.3 = -0.15.
    if ((a <= 0.0f && 0.0f <= b) || (b <= 0.0f && 0.0f <= a))
        return f * b + (1.0f - f) * a;

    // Rounding can carry a + f * (b - a) just past b, so the result is held at b: from above when
    // rising, from below when falling.
    const float v = a + f * (b - a);
    return b > a ? std::min (v, b) : std::max (v, b);
}

/** The quadratic bend with its control point at height c. */
float bend (float c, float p) { return 2.0f * c * p * (1.0f - p) + p * p; }

// Gives each test the same sample rate and transport, since both live in shared data and tests
// change them. The sample counts written into the tests depend on this 44.1 kHz, 120 bpm and 4/4
// start.
struct SeqModTest : SharedStateTest
{
    juce::SharedResourcePointer<MySharedData> shared;

    void SetUp() override
    {
        shared->setSampleRateAndBlockSize (rate, 512);
        setHostTransport (120.0, 0.0, 4);
    }

    void setHostTransport (juce::Optional<double> bpm, double ppq, int numerator)
    {
        PositionInfo info;
        // Without a tempo the field stays unset, which is a different case from a tempo of 0; the
        // position test uses both.
        if (bpm.hasValue())
            info.setBpm (*bpm);
        info.setPpqPosition (ppq);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        FakeHost host;
        host.answer = info;
        shared->getPlayHead().updateFromDAW (&host);
    }

    static SeqPtr makeSeq() { return SeqPtr (new SeqMod()); }

    // Takes a value in the parameter's own units and stores it as 0..1, so 16 steps goes in as
    // about 0.5. Direct calls of updateValue, as for range and sync, pass the 0..1 value itself.
    // The call redraws no cell on its own.
    static void setPlain (MidiParam& p, float plain) { p.updateValue (p.convertTo0to1 (plain), false, 0.0); }

    static ModState::Ptr registeredRecord (AutoMod& mod, int numSamples)
    {
        // Registers the record with mod and also returns it, so a test can feed the same record to
        // block after block and read back its output, position and sample counter.
        auto record = ModState::create();
        record->numSamples = numSamples;
        mod.addState (record);
        return record;
    }

    /** The key cells of a pattern of s steps: the first cell at or after each step's start. */
    static std::vector<int> keyCells (int s)
    {
        // The floor picks the cell: with 12 steps, step 1 starts at 128 / 12 = 10.67 and gets cell
        // 10, and step 2 starts at 21.33 and gets cell 21. Working in double keeps the fraction
        // until then.
        std::vector<int> keys;
        for (int j = 0; j < s; ++j)
            keys.push_back ((int) std::floor ((double) j * n / s));
        return keys;
    }
};
} // namespace

//==============================================================================
TEST_F (SeqModTest, TheSixParametersHaveTheirRangesNamesAndDrawingFlags)
{
    SeqMod seq;
    EXPECT_EQ (seq.getType(), AutoMod::stepSeqMod);
    EXPECT_FALSE (seq.isRecording());
    EXPECT_FALSE (seq.getWasRecorded());
    EXPECT_FALSE (seq.isGesturing());
    // -1 stands for no cell written yet, and for the base value below it means that no parameter
    // has been recorded.
    EXPECT_EQ (seq.getLastWrittenCell(), -1);
    EXPECT_EQ (seq.getRecordedParam(), nullptr);
    EXPECT_EQ (seq.getBaseValue(), -1.0f);

    for (const float v : seq.getPattern())
        ASSERT_EQ (v, 0.0f);

    // Holds the parameter by reference, so the checks read the live object; lo, hi and start are
    // in the parameter's own units, not 0..1.
    struct Row
    {
        MidiParam& param;
        float lo, hi, start;
        const char* units;
        bool button;
        juce::StringArray names;
    };

    const Row rows[] = {
        { seq.steps, 4.0f, 64.0f, 16.0f, "", true, {} },
        { seq.shape, 1.0f, 4.0f, 1.0f, "", true, { "linear", "bezier", "quad", "exp" } },
        { seq.skewParam, -100.0f, 100.0f, 0.0f, "%", false, {} },
        { seq.dest, 1.0f, 5.0f, 1.0f, "", true, { "next", "prev", "max", "min", "zero" } },
        { seq.amt, 0.0f, 100.0f, 100.0f, "%", false, {} },
        { seq.len, 0.125f, 8.0f, 1.0f, "", false, { "1/8", "1/4", "1/2", "1", "2", "4", "8" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.param.getName (100));
        EXPECT_EQ (row.param.getMaxRange().start, row.lo);
        EXPECT_EQ (row.param.getMaxRange().end, row.hi);
        EXPECT_EQ (row.param.getCurrentRange().start, row.lo);
        EXPECT_EQ (row.param.getCurrentRange().end, row.hi);
        EXPECT_NEAR (row.param.getParamValue(), row.start, 1.0e-4f);
        EXPECT_EQ (row.param.getUnits(), juce::String (row.units));
        EXPECT_EQ (row.param.getParam()->isButton, row.button);
        EXPECT_EQ (row.param.buttonMode.load(), (int) MidiParam::continuous) << "a learned controller sweeps, never toggles";
        EXPECT_EQ (row.param.valueNames, row.names);
    }

    // Both centres are the geometric mean of the range ends: the root of 4 * 64 is 16, and the
    // root of 0.125 * 8 is 1. A range without skew would put 34 steps at mid travel.
    EXPECT_NEAR (seq.steps.convertFrom0to1 (0.5f), 16.0f, 1.0e-3f) << "16 steps at mid travel";
    EXPECT_NEAR (seq.len.convertFrom0to1 (0.5f), 1.0f, 1.0e-4f) << "one bar at mid travel";
    EXPECT_EQ (seq.len.getParam()->getBeatGrid(), (int) BeatQuantizations::straight);
    EXPECT_TRUE (seq.len.valueNamesAreNumbers);
    // Defaults are compared on the 0..1 scale, where an amount of 100 % is 1 and a destination of
    // 0 is the first choice, "next".
    EXPECT_NEAR (seq.steps.getDefaultValue(), seq.steps.convertTo0to1 (16.0f), 1.0e-4f);
    EXPECT_NEAR (seq.amt.getDefaultValue(), 1.0f, 1.0e-6f);
    EXPECT_NEAR (seq.dest.getDefaultValue(), 0.0f, 1.0e-6f) << "no default set: the start of the range";

    // The factory's result is held as the base type, so the cast is what proves which class it
    // built.
    const auto mod = createModulator (AutoMod::stepSeqMod);
    EXPECT_NE (dynamic_cast<SeqMod*> (mod.get()), nullptr);
    EXPECT_NE (mod->getDisplayState(), nullptr) << "its own display record before the first block";
}

TEST_F (SeqModTest, EachStepsKeyCellIsTheFirstCellAtOrAfterItsStart)
{
    const auto seq = makeSeq();

    struct Row { int steps; std::vector<int> keys; };
    const Row rows[] = {
        { 16, { 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120 } },
        { 12, { 0, 10, 21, 32, 42, 53, 64, 74, 85, 96, 106, 117 } },
        { 4, { 0, 32, 64, 96 } },
        { 64, keyCells (64) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.steps);
        setPlain (seq->steps, (float) row.steps);

        for (int j = 0; j < row.steps; ++j)
        {
            // Probes each step at its start, in its middle and just below its end. With 16 steps,
            // step 0 ends at 0.0625, and a position 0.000001 below that already gives step 1, key
            // cell 8. After the last step the modulo leads back to step 0 and cell 0.
            const float start = (float) j / (float) row.steps;
            const float end = (float) (j + 1) / (float) row.steps;
            EXPECT_EQ (seq->getKeyIndexForPerc (start), row.keys[(size_t) j]) << "step " << j;
            EXPECT_EQ (seq->getKeyIndexForPerc (0.5f * (start + end)), row.keys[(size_t) j]) << "step " << j;
            EXPECT_EQ (seq->getKeyIndexForPerc (end - 1.0e-6f), row.keys[(size_t) ((j + 1) % row.steps)])
                << "within the tolerance below a step's end: the next step";
        }
    }

    setPlain (seq->steps, 16.0f);

    // 0.53 * 16 = 8.48 lies inside step 8, so the value goes to that step's key cell, 64, and not
    // to cell 67 under the position itself.
    for (const float position : { 0.5f, 0.53f })
    {
        // Without this clear, the 0.7 written at 0.5 would still be in cell 64 and the check for
        // 0.53 could pass without a write.
        seq->clearAutomation (0.0f);
        seq->setAutomationData (position, 0.7f);
        EXPECT_EQ (seq->getLastWrittenCell(), 64) << position;
        EXPECT_FLOAT_EQ (seq->getPattern()[64], 0.7f) << position;
    }

    seq->setAutomationData (0.25f, 3.0f);
    EXPECT_EQ (seq->getPattern()[32], 1.0f) << "values are limited to -1..1";
    seq->setAutomationData (0.25f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (seq->getPattern()[32], 1.0f) << "a value that is not a number writes nothing";
}

TEST_F (SeqModTest, AStrokeFillsTheSkippedKeyCellsTheShortWayRoundAndANewStrokeFillsNothing)
{
    const auto seq = makeSeq(); // 16 steps: key cells every 8th
    // The value a filled key cell ends with comes from the last cell the walk passes in that step:
    // key + 7 going up, key itself going down. From 120 up to key 0 this is (7 - 120 + 128) % 128
    // = 15 cells. The 7 holds only for 16 steps of 8 cells.
    const auto lastVisit = [] (int key, int from, int direction)
    {
        // Distance walked from the stroke's last cell to the last cell of key's step the walk visits.
        const int visited = direction > 0 ? key + 7 : key;
        return ((visited - from) * direction + n) % n;
    };

    struct Row
    {
        const char* what;
        int from, to;
        float a, b;
        int direction;
        std::vector<int> filled;
    };

    // The last two rows lie 104 cells apart directly but 24 round the end, so only keys 0 and 8
    // may be filled; a walk the long way would fill the keys in the middle instead.
    const Row rows[] = {
        { "upward across zero", 0, 64, -0.5f, 0.5f, 1, { 8, 16, 24, 32, 40, 48, 56 } },
        { "downward on one side of zero", 64, 16, 0.8f, 0.2f, -1, { 56, 48, 40, 32, 24 } },
        { "past the end, upward through cell 0", 120, 16, 0.2f, 0.8f, 1, { 0, 8 } },
        { "past the start, downward through cell 127", 16, 120, 0.2f, 0.8f, -1, { 8, 0 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Ending the stroke before the clear makes each row begin a new one. Otherwise the row's
        // first write would be joined to the last cell of the row before.
        seq->setGesturing (false);
        seq->clearAutomation (0.0f);
        seq->setGesturing (true);
        seq->setAutomationData ((float) row.from / n, row.a);
        seq->setAutomationData ((float) row.to / n, row.b);

        const auto pattern = seq->getPattern();
        const int f = std::abs (row.to - row.from);
        // The length of the shorter way round, which the walked distance is divided by. From 120
        // to 16 it is 128 - 104 = 24, so key 0 expects 15 / 24 of the way from 0.2 to 0.8, which
        // is 0.575.
        const float h = (float) (f <= n / 2 ? f : n - f);

        EXPECT_FLOAT_EQ (pattern[(size_t) row.from], row.a);
        EXPECT_FLOAT_EQ (pattern[(size_t) row.to], row.b);
        EXPECT_EQ (seq->getLastWrittenCell(), row.to);

        for (const int key : keyCells (16))
        {
            if (key == row.from || key == row.to)
                continue;

            const bool isFilled = std::find (row.filled.begin(), row.filled.end(), key) != row.filled.end();
            const float expected = isFilled ? expectedLerp (row.a, row.b, (float) lastVisit (key, row.from, row.direction) / h) : 0.0f;
            EXPECT_NEAR (pattern[(size_t) key], expected, 1.0e-6f) << "key cell " << key;
        }
    }

    // Letting go ends the stroke: the next write is a new one and fills nothing.
    seq->setGesturing (false);
    EXPECT_EQ (seq->getLastWrittenCell(), -1);
    seq->clearAutomation (0.0f);
    // Neither write is inside a gesture. The first one does leave a last written cell, but the
    // second must still not be joined to it, so keys 8 to 56 stay at 0.
    seq->setAutomationData (0.0f, 0.5f);
    seq->setAutomationData (0.5f, 0.5f);

    for (const int key : keyCells (16))
        EXPECT_EQ (seq->getPattern()[(size_t) key], key == 0 || key == 64 ? 0.5f : 0.0f) << key;
}

TEST_F (SeqModTest, ShapesDestinationsAmountAndSkewFillTheCellsBetweenTheKeys)
{
    const auto seq = makeSeq(); // 16 steps, so step 0 holds cells 0..7 and t = i / 8
    // The three values differ, so a ramp aimed at the wrong neighbour gives other numbers. For
    // step 0, cell 8 is the next key and cell 120, one step back round the end, is the previous
    // one.
    constexpr float k0 = 0.3f, k8 = -0.6f, k120 = 0.9f;

    struct Row
    {
        const char* what;
        int shape;
        float skew, amount;
        int dest;
        std::function<float (float t)> expected; // the value of cell 8t in step 0
    };

    // Builds the expected curve of the linear shape toward d. d may lie outside -1..1, as the
    // skewed rows need; the limit is applied to the finished value, not to the target.
    const auto towards = [] (float d) { return [d] (float t) { return expectedLerp (k0, d, t); }; };
    // The curved shapes all cover the distance from k0 to d by a fraction f (t), so the helpers
    // below only have to supply that fraction.
    const auto scaled = [] (float d, std::function<float (float)> f) { return [d, f] (float t) { return k0 + (d - k0) * f (t); }; };
    // Skew -100, 0 and 100 give control heights of -0.1, 0.5 and 1.1. At 0.5 the bend becomes t *
    // (1 - t) + t * t = t, which is why skew 0 is straight. At 1.1 and t = 0.5 it is 0.55 + 0.25 =
    // 0.8.
    const auto bezierOf = [] (float skew) { return [c = 1.2f * (skew + 100.0f) / 200.0f - 0.1f] (float t) { return bend (c, t); }; };
    const auto quadOf = [] (float skew)
    {
        // Fades from the bend for c to the bend for 1 - c as t rises, which makes an S. At t = 0.5
        // the two average to 0.5 whatever the skew; for c = 1.1 they are 0.8 and 0.2.
        return [c = 1.2f * (skew + 100.0f) / 200.0f - 0.1f] (float t) { return (1.0f - t) * bend (c, t) + t * bend (1.0f - c, t); };
    };
    // The exponent runs from 0.25 at skew -100 through 2.125 at 0 to 4 at 100, so this shape,
    // unlike the other three, is curved even at skew 0.
    const auto expOf = [] (float skew) { return [e = 3.75f * (skew + 100.0f) / 200.0f + 0.25f] (float t) { return std::pow (t, e); }; };
    const auto limited = [] (std::function<float (float)> f) { return [f] (float t) { return juce::jlimit (-1.0f, 1.0f, f (t)); }; };
    const auto straight = [] (float t) { return t; };

    // For the linear shape, skew moves the target instead of bending the line. At +100 the target
    // is 0.3 - 0.9 * 3 = -2.4, so cell 4 works out at -1.05 and is held at -1. At -100 the target
    // is 0.3 + 0.9 = 1.2, and cell 7 works out at 1.0875 and is held at 1. At amount 50 the target
    // is 0.3 - 0.45 = -0.15.
    const Row rows[] = {
        { "linear toward the next key", SeqMod::linear, 0.0f, 100.0f, SeqMod::nextStep, towards (k8) },
        { "bezier at skew 0 is straight", SeqMod::bezier, 0.0f, 100.0f, SeqMod::nextStep, scaled (k8, straight) },
        { "quad at skew 0 is straight", SeqMod::quad, 0.0f, 100.0f, SeqMod::nextStep, scaled (k8, straight) },
        { "exp at skew 0 has exponent 2.125", SeqMod::exponential, 0.0f, 100.0f, SeqMod::nextStep,
          scaled (k8, [] (float t) { return std::pow (t, 2.125f); }) },
        { "linear skew +100 aims three times as far", SeqMod::linear, 100.0f, 100.0f, SeqMod::nextStep,
          limited (towards (k0 + (k8 - k0) * 3.0f)) },
        { "linear skew -100 aims the other way", SeqMod::linear, -100.0f, 100.0f, SeqMod::nextStep, towards (k0 - (k8 - k0)) },
        { "bezier skew +100", SeqMod::bezier, 100.0f, 100.0f, SeqMod::nextStep, limited (scaled (k8, bezierOf (100.0f))) },
        { "bezier skew -100", SeqMod::bezier, -100.0f, 100.0f, SeqMod::nextStep, limited (scaled (k8, bezierOf (-100.0f))) },
        { "quad skew +100", SeqMod::quad, 100.0f, 100.0f, SeqMod::nextStep, limited (scaled (k8, quadOf (100.0f))) },
        { "quad skew -100", SeqMod::quad, -100.0f, 100.0f, SeqMod::nextStep, limited (scaled (k8, quadOf (-100.0f))) },
        { "exp skew +100", SeqMod::exponential, 100.0f, 100.0f, SeqMod::nextStep, scaled (k8, expOf (100.0f)) },
        { "exp skew -100", SeqMod::exponential, -100.0f, 100.0f, SeqMod::nextStep, scaled (k8, expOf (-100.0f)) },
        { "prev: toward the last step's key", SeqMod::linear, 0.0f, 100.0f, SeqMod::previousStep, towards (k120) },
        { "max", SeqMod::linear, 0.0f, 100.0f, SeqMod::maximum, towards (1.0f) },
        { "min", SeqMod::linear, 0.0f, 100.0f, SeqMod::minimum, towards (-1.0f) },
        { "zero", SeqMod::linear, 0.0f, 100.0f, SeqMod::zero, towards (0.0f) },
        { "amount 50 goes half way", SeqMod::linear, 0.0f, 50.0f, SeqMod::nextStep, towards (k0 + (k8 - k0) * 0.5f) },
        { "amount 0 holds the step flat", SeqMod::exponential, 40.0f, 0.0f, SeqMod::maximum, [] (float) { return k0; } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The settings come before the writes, because setPlain leaves the cells as they are and
        // it is the writes that fill them with this row's shape. Cell 120 is written last, and
        // step 0 still has to follow it when the destination is the previous step.
        setPlain (seq->shape, (float) row.shape);
        setPlain (seq->skewParam, row.skew);
        setPlain (seq->amt, row.amount);
        setPlain (seq->dest, (float) row.dest);
        seq->clearAutomation (0.0f);
        seq->setAutomationData (0.0f, k0);
        seq->setAutomationData (8.0f / n, k8);
        seq->setAutomationData (120.0f / n, k120);

        const auto pattern = seq->getPattern();
        EXPECT_EQ (pattern[0], k0) << "key cells keep their values";
        EXPECT_EQ (pattern[8], k8);

        for (int i = 1; i < 8; ++i)
            EXPECT_NEAR (pattern[(size_t) i], juce::jlimit (-1.0f, 1.0f, row.expected ((float) i / 8.0f)), 2.0e-6f) << "cell " << i;
    }

    // Ties the exponent to a plain number: in the exponential row at skew 0, cell 4 has covered
    // only about 23 % of the way to the next key.
    EXPECT_NEAR (std::pow (0.5f, 2.125f), 0.2293f, 1.0e-4f);

    // The last step ramps toward cell 0.
    setPlain (seq->shape, (float) SeqMod::linear);
    setPlain (seq->skewParam, 0.0f);
    setPlain (seq->amt, 100.0f);
    setPlain (seq->dest, (float) SeqMod::nextStep);
    // No cell is written after these settings change, so the redraw has to be asked for.
    seq->rebuildAutomation();

    // The key after cell 120 is cell 0, eight cells on round the end. Cell 124 is half way from
    // 0.9 to 0.3 and expects 0.6.
    for (int i = 121; i < n; ++i)
        EXPECT_NEAR (seq->getPattern()[(size_t) i], expectedLerp (k120, k0, (float) (i - 120) / 8.0f), 2.0e-6f) << i;
}

TEST_F (SeqModTest, UnipolarMapsMinusOneToOneOntoZeroToOneAndBipolarPassesThem)
{
    const auto seq = makeSeq();
    const auto record = registeredRecord (*seq, 64);

    struct Row { float cell, range, expected; };
    // With range 0 a cell goes out as (cell + 1) / 2, so 0 becomes 0.5; with range 1 it goes out
    // unchanged.
    const Row rows[] = {
        { -1.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.5f }, { 1.0f, 0.0f, 1.0f },
        { -1.0f, 1.0f, -1.0f }, { 0.0f, 1.0f, 0.0f }, { 0.4f, 1.0f, 0.4f }, { 1.0f, 1.0f, 1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.cell) + " range " + juce::String (row.range));
        seq->range.updateValue (row.range, false, 0.0);
        // A pattern of one value gives the same output at any position, so the result depends on
        // the mapping alone.
        seq->clearAutomation (row.cell);
        seq->processAutomation (record);

        ASSERT_GE (record->output.size(), 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ (record->output[i], row.expected) << i;
    }

    EXPECT_EQ (seq->getLatestData().size(), AutoMod::recentValueCount);
}

TEST_F (SeqModTest, PositionFollowsTheSongInBarsOrTheSampleClockAndIsNeverNaN)
{
    const auto seq = makeSeq();
    const auto record = registeredRecord (*seq, 32);

    // Synced: four quarter notes to the bar whatever the signature.
    seq->sync.updateValue (1.0f, false, 0.0);

    struct Synced { double ppq; float bars; int numerator; float expected; };
    // The expected value is the fraction left of ppq / (4 * bars): 6 / 8 = 0.75 for two bars, and
    // 1.25 / 0.5 = 2.5 leaves 0.5. A numerator of 7 changes nothing. At -3 the pattern rests at 0,
    // where wrapping the fraction would give 0.25.
    const Synced synced[] = {
        { 6.0, 1.0f, 4, 0.5f },
        { 6.0, 2.0f, 4, 0.75f },
        { 6.0, 2.0f, 7, 0.75f },
        { 1.0, 0.125f, 4, 0.0f },   // an eighth of a bar: half a quarter note per pass
        { 1.25, 0.125f, 4, 0.5f },
        { -3.0, 1.0f, 4, 0.0f },    // before the song's start
    };

    for (const auto& row : synced)
    {
        SCOPED_TRACE (juce::String (row.ppq) + " ppq, " + juce::String (row.bars) + " bars");
        setHostTransport (120.0, row.ppq, row.numerator);
        setPlain (seq->len, row.bars);
        EXPECT_NEAR (seq->getCurrentPercentage (record.get()), row.expected, 1.0e-5f);

        record->sampleCounter = 12345;
        seq->processAutomation (record);
        EXPECT_EQ (record->sampleCounter, 12345u) << "the song position moves the pattern, not the sample clock";
        // The tolerance is finer than the block is long, as 32 samples are 0.00036 of a bar. The
        // stored position is therefore the one for the host's ppq, not one moved on to the end of
        // the block.
        EXPECT_NEAR (record->position, row.expected, 1.0e-5f);
    }

    // Free-running: one bar of 4 beats at 120 bpm and 44.1 kHz is 88200 samples, to the sample, far
    // beyond the counts a float resolves.
    seq->sync.updateValue (0.0f, false, 0.0);
    setPlain (seq->len, 1.0f);
    ASSERT_NEAR (seq->len.getParamValue(), 1.0f, 1.0e-6f);

    struct FreeRunning { juce::Optional<double> bpm; int numerator; const char* what; };
    const FreeRunning transports[] = {
        { 120.0, 4, "4/4 at 120" },
        { 120.0, 0, "a numerator of 0 plays as 4" },
        { 0.0, 4, "a tempo of 0 plays as 120" },
        { {}, 4, "no tempo plays as 120" },
    };

    // 400 * 88200 = 35,280,000 lies above 2^25, where neighbouring floats are 4 apart. A position
    // worked out from a float sample count would lose the one-sample offsets tested below.
    const juce::uint64 passes = 400;
    static_assert (passes * samplesPerBarAt120 > (1u << 25));

    for (const auto& row : transports)
    {
        SCOPED_TRACE (row.what);
        setHostTransport (row.bpm, 0.0, row.numerator);

        struct Case { juce::int64 offset; double expected; };
        for (const auto& c : { Case { 0, 0.0 }, Case { 1, 1.0 / 88200.0 }, Case { 44100, 0.5 }, Case { -1, 88199.0 / 88200.0 } })
        {
            // The offset is added in signed arithmetic, so -1 steps back to the last sample of the
            // pass before.
            record->sampleCounter = (juce::uint64) ((juce::int64) (passes * samplesPerBarAt120) + c.offset);
            EXPECT_FLOAT_EQ (seq->getCurrentPercentage (record.get()), (float) c.expected) << "offset " << c.offset;
        }

        // The 32-sample block starts 16 samples before a pass ends and so runs over the wrap. When
        // free-running, the stored position is the one after the block, here 16 samples into the
        // new pass.
        record->sampleCounter = passes * samplesPerBarAt120 - 16;
        seq->processAutomation (record);
        EXPECT_EQ (record->sampleCounter, passes * samplesPerBarAt120 + 16) << "one sample per output sample";
        EXPECT_FLOAT_EQ (record->position, 16.0f / 88200.0f);

        for (int i = 0; i < record->numSamples; ++i)
            ASSERT_TRUE (std::isfinite (record->output[i]));
    }

    // The rate is shared and stays at 0 when this test ends; SetUp puts it back to 44.1 kHz for
    // the next one.
    shared->setSampleRateAndBlockSize (0.0, 512);
    EXPECT_EQ (seq->getCurrentPercentage (record.get()), 0.0f) << "no sample rate: the pattern rests at its start";
    EXPECT_EQ (seq->getCurrentPercentage (nullptr), 0.0f);
}

TEST_F (SeqModTest, RecordingWritesTheGesturesOffsetIntoTheStepsAndThenReturnsTheParameterToItsBase)
{
    const auto seq = makeSeq(); // 16 steps over one bar: a step is 5512.5 samples
    MidiParam param ("Depth", { 0.0f, 1.0f });
    param.updateValue (0.4f, false, 0.0);
    // Starts out unipolar, so the check for 1 below shows that setRecording itself made the
    // switch.
    seq->range.updateValue (0.0f, false, 0.0);

    // The parameter's value at this moment, 0.4, becomes the base. What is recorded into the cells
    // is the distance from it, not the value itself.
    seq->setRecording (&param);
    EXPECT_TRUE (seq->isRecording());
    EXPECT_TRUE (seq->getWasRecorded());
    EXPECT_EQ (seq->getRecordedParam(), &param);
    EXPECT_FLOAT_EQ (seq->getBaseValue(), 0.4f);
    EXPECT_EQ (seq->range.getValue(), 1.0f) << "a recorded movement plays bipolar";

    constexpr int block = 64;
    const auto record = registeredRecord (*seq, block);

    param.startGesture();
    param.updateValue (0.65f, false, 0.0);
    const auto halfPass = samplesPerBarAt120 / 2;

    // Runs 689 blocks and stops at sample 44096, four samples short of step 8 at 44100. That is
    // why exactly steps 0 to 7 hold the recorded 0.25 afterwards.
    while (record->sampleCounter + block < halfPass)
    {
        seq->processAutomation (record);
        ASSERT_TRUE (param.getParam()->isRecording()) << "the controls show the recording";
        ASSERT_FLOAT_EQ (param.getValue(), 0.65f) << "during the gesture the parameter moves freely";
    }

    param.endGesture();
    const float recorded = 0.65f - 0.4f;
    const auto pattern = seq->getPattern();

    for (int step = 0; step < 16; ++step)
        EXPECT_FLOAT_EQ (pattern[(size_t) step * 8], step < 8 ? recorded : 0.0f) << "step " << step;

    // Each turn ends by moving the parameter to 0.9, so from the second turn on the return to 0.4
    // has to be made again by the block and is not left over from the one before.
    for (int i = 0; i < 3; ++i)
    {
        seq->processAutomation (record);
        EXPECT_FLOAT_EQ (param.getValue(), 0.4f) << "released, it rests at its base value";
        EXPECT_FALSE (param.getParam()->isRecording());
        param.setValue (0.9f); // the host moves it: the next block brings it back
    }

    EXPECT_EQ (seq->getPattern(), pattern) << "nothing recorded outside the gesture";

    seq->setRecording (nullptr);
    EXPECT_FALSE (seq->isRecording());
    EXPECT_EQ (seq->getRecordedParam(), nullptr);
    EXPECT_EQ (seq->getLastWrittenCell(), -1);

    param.setValue (0.9f);
    // A gesture is under way, but the parameter is no longer linked to the sequencer, so the block
    // may neither move it nor write cells. The gesture stays open, and the recording of the empty
    // block below relies on that.
    param.startGesture();
    seq->processAutomation (record);
    EXPECT_FLOAT_EQ (param.getValue(), 0.9f) << "no longer recorded: left alone";
    EXPECT_EQ (seq->getPattern(), pattern);

    // A block of no samples writes its step and the next one.
    seq->clearAutomation (0.0f);
    // The parameter still stands at 0.9, so that is the new base, and moving it to 0.5 records 0.5
    // - 0.9 = -0.4.
    seq->setRecording (&param);
    param.updateValue (0.5f, false, 0.0);
    record->numSamples = 0;
    record->sampleCounter = 0;
    seq->processAutomation (record);
    param.endGesture();

    for (int step = 0; step < 16; ++step)
        EXPECT_FLOAT_EQ (seq->getPattern()[(size_t) step * 8], step < 2 ? 0.5f - 0.9f : 0.0f) << "step " << step;
}

TEST_F (SeqModTest, ARecordingBlockNeverWaitsForThePatternLockAndTheNextFreeBlockWritesItsStep)
{
    const auto seq = makeSeq();
    MidiParam param ("Depth", { 0.0f, 1.0f });
    param.updateValue (0.4f, false, 0.0);
    seq->setRecording (&param);
    const auto record = registeredRecord (*seq, 64);
    param.startGesture();
    param.updateValue (0.65f, false, 0.0);

    // An editor holds the pattern on another thread (a stroke, a scene load) through one block.
    juce::WaitableEvent held, release;
    // The lock must be held by a different thread: a juce::CriticalSection lets its owner enter
    // again, so a block run on the owning thread would not find it busy.
    std::thread editor ([&]
    {
        const juce::ScopedLock lock (seq->getPatternLock());
        held.signal();
        // The release comes only after processAutomation has returned. If the block did wait for
        // the lock, this wait would run out, the block would then write its step, and the check
        // for 0 would fail instead of the test hanging.
        release.wait (eventCeilingMs);
    });
    ASSERT_TRUE (held.wait (eventCeilingMs));
    seq->processAutomation (record);
    release.signal();
    editor.join();
    EXPECT_EQ (seq->getPattern()[0], 0.0f) << "the busy block wrote nothing";

    // A step lasts 5512.5 samples, so this second block of 64 still lies in step 0 and can make up
    // for what the busy block left out.
    seq->processAutomation (record);
    EXPECT_FLOAT_EQ (seq->getPattern()[0], 0.65f - 0.4f) << "the next block wrote the step";
    param.endGesture();
    seq->setRecording (nullptr);
}

TEST_F (SeqModTest, ASceneKeepsTheSettingsAndThePatternAndBadPatternsLoadSafely)
{
    const auto source = makeSeq();
    // The six settings differ from their start values, so one that is not saved or not loaded
    // shows up in the comparison as a default.
    setPlain (source->steps, 12.0f);
    setPlain (source->shape, 3.0f);
    setPlain (source->skewParam, 40.0f);
    setPlain (source->dest, 4.0f);
    setPlain (source->amt, 60.0f);
    setPlain (source->len, 2.0f);
    source->range.updateValue (0.0f, false, 0.0);
    source->sync.updateValue (1.0f, false, 0.0);
    source->loopMode.updateValue (0.0f, false, 0.0);

    for (int j = 0; j < 12; ++j)
        source->setAutomationData ((float) j / 12.0f, std::sin ((float) j));

    juce::ValueTree record ("mod0");
    source->saveScene (record);
    ASSERT_TRUE (record["autoData"].isArray());
    EXPECT_EQ (record["autoData"].getArray()->size(), n);

    const auto restored = makeSeq();
    restored->loadScene (record);

    using ParamPair = std::pair<MidiParam*, MidiParam*>;
    for (const auto& [a, b] : std::initializer_list<ParamPair> {
             { &source->steps, &restored->steps }, { &source->shape, &restored->shape },
             { &source->skewParam, &restored->skewParam }, { &source->dest, &restored->dest },
             { &source->amt, &restored->amt }, { &source->len, &restored->len },
             { &source->range, &restored->range }, { &source->sync, &restored->sync } })
        EXPECT_NEAR (b->getParamValue(), a->getParamValue(), 1.0e-4f) << a->getName (100);

    // The source was set to 0, so a 0 here would mean that the scene had carried the loop mode
    // over.
    EXPECT_EQ (restored->loopMode.getValue(), 1.0f) << "\"Loop Mode\" is not part of the scene";
    const auto saved = source->getPattern();
    const auto reloaded = restored->getPattern();
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (reloaded[(size_t) i], saved[(size_t) i], 1.0e-5f) << i;

    // Untrusted patterns: 200 values, numbers that are not finite, text.
    juce::Array<juce::var> values;
    // The entries after the 128th are -0.75, so one that got into a key cell would stand out
    // against the 0.5.
    for (int i = 0; i < 200; ++i)
        values.add (i < n ? 0.5 : -0.75);
    // 10, 21, 32 and 42 are key cells of a 12-step pattern, and key cells are what the check
    // reads. NaN, infinity and text must load as 0, while 7 is a real number and is limited to 1.
    values.set (10, std::numeric_limits<double>::quiet_NaN());
    values.set (21, std::numeric_limits<double>::infinity());
    values.set (42, "text");
    values.set (32, 7.0);

    juce::ValueTree bad ("mod0");
    bad.setProperty ("autoData", values, nullptr);
    // This record holds nothing but the pattern. The 12 steps must come from the scene loaded
    // before, and keyCells (12) below counts on them.
    restored->loadScene (bad);
    EXPECT_NEAR (restored->steps.getParamValue(), 12.0f, 1.0e-3f) << "settings the record lacks stay";

    const auto loaded = restored->getPattern();
    for (const int key : keyCells (12))
    {
        const float expected = key == 10 || key == 21 || key == 42 ? 0.0f : (key == 32 ? 1.0f : 0.5f);
        EXPECT_EQ (loaded[(size_t) key], expected) << key;
    }

    for (const float v : loaded)
        ASSERT_TRUE (std::isfinite (v) && v >= -1.0f && v <= 1.0f) << "every cell a number in range";

    // The first scene left the destination at 4, "min", with an amount of 60, which would draw
    // curves from each zero key toward -0.6 and hide whether the loaded pattern is empty.
    setPlain (restored->dest, (float) SeqMod::nextStep); // ramps between zero keys stay zero
    restored->loadScene (juce::ValueTree ("mod0"));
    for (const float v : restored->getPattern())
        ASSERT_EQ (v, 0.0f) << "a scene without \"autoData\" loads an empty pattern";
}

TEST_F (SeqModTest, ASceneLoadOnAThreadAskedToExitChangesNothing)
{
    const auto source = makeSeq();
    // The pattern and the step count both differ from those of a new sequencer, so a load that
    // went through even in part would show in the target.
    source->setAutomationData (0.0f, 0.5f);
    setPlain (source->steps, 8.0f);
    juce::ValueTree record ("mod0");
    source->saveScene (record);

    const auto target = makeSeq();

    // run() holds back the load until the exit request has been made, so loadScene always starts
    // with the request in place and the result does not depend on thread timing.
    struct Loader : juce::Thread
    {
        Loader (SeqMod& s, juce::ValueTree r) : juce::Thread ("scene load"), seq (s), tree (r) {}

        void run() override
        {
            while (! threadShouldExit())
                wait (1);

            seq.loadScene (tree);
            done = true;
        }

        SeqMod& seq;
        juce::ValueTree tree;
        std::atomic<bool> done { false };
    };

    Loader loader (*target, record);
    ASSERT_TRUE (loader.startThread());
    loader.signalThreadShouldExit();
    ASSERT_TRUE (loader.waitForThreadToExit (10000));
    // Shows that loadScene was called and came back; without this, an unchanged target would prove
    // nothing.
    ASSERT_TRUE (loader.done);

    EXPECT_NEAR (target->steps.getParamValue(), 16.0f, 1.0e-3f);
    for (const float v : target->getPattern())
        ASSERT_EQ (v, 0.0f);
}

TEST_F (SeqModTest, ClearingLeavesTheShapesUntilAParameterOtherThanLenChanges)
{
    const auto seq = makeSeq();
    pumpMessages (50); // the posted listener registration

    seq->setAutomationData (0.0f, 0.8f);
    seq->clearAutomation (0.0f);
    // With the destination at maximum, any redraw would lift cell 4 from 0 to 0.5. This is what
    // lets the next two checks notice a rebuild that should not happen.
    setPlain (seq->dest, (float) SeqMod::maximum);
    EXPECT_EQ (seq->getPattern()[4], 0.0f) << "not yet told";

    seq->len.setParamValue (2.0f);
    pumpMessages (3 * MessageThreadHandOver::pollIntervalMs);
    EXPECT_EQ (seq->getPattern()[4], 0.0f) << "\"Len\" rebuilds nothing";

    // The target is now 1 at an amount of 99 %, which is 0.99. Cell 4 lies half way there from a
    // key of 0 and so expects 0.495.
    seq->dest.setParamValue ((float) SeqMod::maximum);
    seq->amt.setParamValue (99.0f);
    EXPECT_TRUE (pumpUntil ([&] { return seq->getPattern()[4] != 0.0f; }, eventCeilingMs));
    EXPECT_NEAR (seq->getPattern()[4], 0.5f * 0.99f, 1.0e-5f) << "halfway up the step toward 1";
}

TEST_F (SeqModTest, RecordingOnTheAudioThreadAllocatesNothingWhileTheMessageThreadDrawsStrokes)
{
    const auto seq = makeSeq();
    MidiParam param ("Depth", { 0.0f, 1.0f });
    param.updateValue (0.3f, false, 0.0);
    seq->setRecording (&param);
    param.startGesture();
    param.updateValue (0.7f, false, 0.0);

    const auto record = registeredRecord (*seq, 256);
    std::atomic<bool> stop { false };
    std::atomic<size_t> audioAllocations { 0 };
    std::atomic<int> blocks { 0 };

    // Plays blocks without a pause until told to stop, recording into the same pattern that the
    // strokes below write, so the two threads keep meeting there.
    std::thread audio ([&]
    {
        seq->processAutomation (record); // first touches (thread-local storage) happen outside the count
        AllocationCounter allocations;

        while (! stop.load())
        {
            seq->processAutomation (record);
            blocks.fetch_add (1);
        }

        // Stored as the thread's last act and read only after join, so the total covers every
        // block of the loop.
        audioAllocations = allocations.count();
    });

    // The fixed seed gives the same stroke values in each run; only the way the threads interleave
    // differs.
    juce::Random random (24);

    // Goes on until both strokes and blocks have reached 200, so a slow audio thread still gets
    // its share. The break after 100000 strokes ends the loop if the blocks never get there.
    for (int stroke = 0; stroke < 200 || blocks.load() < 200; ++stroke)
    {
        seq->setGesturing (true);
        for (int i = 0; i < 10; ++i)
            seq->setAutomationData (random.nextFloat(), random.nextFloat() * 2.0f - 1.0f);
        seq->setGesturing (false);

        if (stroke % 20 == 0)
            seq->clearAutomation (0.0f);
        // Ends or restarts the gesture on every seventh stroke, beginning with the first. The
        // audio thread thus runs both ways: recording, and returning the parameter to its base.
        if (stroke % 7 == 0)
            (param.isGesturing() ? param.endGesture() : param.startGesture());

        std::array<float, n> copy;
        // Neither the result nor the copy is looked at; the call is here to add one more reader of
        // the pattern while blocks are recording.
        seq->tryCopyPattern (copy);
        if (stroke > 100000)
            break;
    }

    stop = true;
    audio.join();
    param.endGesture();
    seq->setRecording (nullptr);

    EXPECT_EQ (audioAllocations.load(), 0u);
    for (int i = 0; i < record->numSamples; ++i)
        ASSERT_TRUE (std::isfinite (record->output[i]) && std::abs (record->output[i]) <= 1.0f);
}

TEST_F (SeqModTest, ASequencerInAMastersSlotMovesItsParameterByThePattern)
{
    ScriptedProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (rate, 441);

    auto* depth = processor.getParameterByName ("Depth");
    depth->setParamValue (0.5f);
    auto mod = processor.getOrCreateModForBase (AutoMod::stepSeqMod, depth);
    auto* seq = dynamic_cast<SeqMod*> (mod.get());
    ASSERT_NE (seq, nullptr);

    // Bipolar, the first half of the bar up by 0.25 and the second half down by 0.25.
    seq->clearAutomation (0.25f);
    // Eight neighbouring positions fall into one step and write the same key cell, so steps 8 to
    // 15 end up at -0.25. The cells between keys follow the linear shape: step 7 ramps from 0.25
    // down to -0.25, and step 15 ramps back up toward cell 0.
    for (int i = n / 2; i < n; ++i)
        seq->setAutomationData ((float) i / n, -0.25f);

    // 200 blocks of 441 samples make 88200, exactly one bar, so the whole pattern is played once.
    for (int block = 0; block < 200; ++block)
    {
        runConstant (processor, 0.0f, 441, 441);
        // After a block the parameter holds the value for that block's last sample: number 440 for
        // the first block, 88199 for the last. Reading the cell through getAutoVal at that
        // position brings the ramps into the expected value, which is then added to the base of
        // 0.5.
        const double lastSample = 441.0 * (block + 1) - 1.0;
        const double position = std::fmod (lastSample, (double) samplesPerBarAt120) / (double) samplesPerBarAt120;
        const float cell = seq->getAutoVal ((float) position);
        ASSERT_NEAR (depth->getParamValue(), 0.5f + cell, 1.0e-5f) << block;
    }
}

} // namespace seqmod_test
