/*
 * Drives one low-frequency oscillator modulator through its real block processing and compares the
 * samples with closed-form sines. Most tests build an LFO with makeLfo, change parameters, call
 * settle so that the wave tables catch up, and then evaluate blocks into a ModState record. That
 * record carries the running phase in lastValue between blocks, so a continuous wave needs the
 * same record throughout. Sample rate and host transport live in shared data, which tests set
 * before evaluating. Further tests cover tempo sync, allocation, modulation of a processor's
 * parameter, scene storage and the editor.
 */
#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "engine/WaveTestSupport.h"
#include "engine/modulation/ModFactory.h"
#include "engine/modulation/WaveGenMod.h"
#include "modulation_ui/WaveGenModUI.h"
#include "ui/ML_Slider.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace wavegenmod_test
{

using namespace hollowtap::test;

namespace
{
using ModState = AutoMod::ModState;
using PositionInfo = juce::AudioPlayHead::PositionInfo;

// The double constant feeds the ideal curves; the float one lets a test repeat the LFO's own
// single-precision phase sum, rounding included.
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float twoPiF = juce::MathConstants<float>::twoPi;
constexpr double rate = 48000.0;

/** A host transport whose answer the test sets. */
struct FakeHost : juce::AudioPlayHead
{
    // Left empty, this stands for a host that gives no position at all; a host without a tempo is
    // instead a filled answer whose bpm is unset.
    juce::Optional<PositionInfo> answer;
    juce::Optional<PositionInfo> getPosition() const override { return answer; }
};

// Fixes the sample rate before each test and gathers the helpers that build, settle and run an
// LFO. Tests that alter the rate or the transport do so through the shared data held here.
struct WaveGenModTest : SharedStateTest
{
    // Holding the pointer for the whole test keeps the one shared instance alive, so the rate and
    // transport set on it outlast any single LFO.
    juce::SharedResourcePointer<MySharedData> shared;

    void SetUp() override { shared->setSampleRateAndBlockSize (rate, 512); }

    /** A sine LFO at full depth with its tables built and its listeners in place. */
    static juce::ReferenceCountedObjectPtr<WaveGenMod> makeLfo (float ampPercent = 100.0f, float range = 1.0f)
    {
        juce::ReferenceCountedObjectPtr<WaveGenMod> lfo (new WaveGenMod());
        lfo->amp.setParamValue (ampPercent);
        lfo->range.setParamValue (range);
        // Without this wait the caller could evaluate an LFO whose tables do not yet reflect the
        // parameters set above.
        settle (*lfo);
        return lfo;
    }

    /** Lets posted registrations, handed-over change messages and rebuilds arrive. */
    static void settle (WaveGenMod& lfo)
    {
        // Messages are pumped before the wait because a rebuild may be requested only once a
        // message has arrived; waiting first could be satisfied by the old tables. A timeout fails
        // the test but lets it continue.
        pumpMessages (3 * MessageThreadHandOver::pollIntervalMs);
        EXPECT_TRUE (waitForTables (*lfo.getGenerator()));
    }

    static ModState::Ptr registeredRecord (AutoMod& mod, int numSamples)
    {
        auto record = ModState::create();
        record->numSamples = numSamples;
        mod.addState (record);
        return record;
    }

    /** Runs total samples through the LFO in blocks of blockSize and returns every output value. */
    static std::vector<float> run (WaveGenMod& lfo, int total, int blockSize)
    {
        // One record serves the whole run, so each block starts at the phase the previous one left
        // in lastValue. A new call to run makes a new record and starts the wave afresh.
        const auto record = registeredRecord (lfo, blockSize);
        std::vector<float> out;

        for (int done = 0; done < total; done += blockSize)
        {
            // The last block may be shorter: 48000 samples in blocks of 512 make 93 full blocks
            // and one of 384.
            record->numSamples = juce::jmin (blockSize, total - done);
            lfo.processAutomation (record);
            out.insert (out.end(), record->output.begin(), record->output.begin() + record->numSamples);
        }

        return out;
    }

    // Passes a position to the transport as if a host had reported it. The fake host lives only
    // until this method returns, so the position has to be read during updateFromDAW.
    void setHostTransport (juce::Optional<double> bpm, double ppq, int numerator = 4)
    {
        PositionInfo info;
        // With no value the bpm field stays unset, which is how a host without a tempo looks; the
        // transport then keeps its earlier tempo, so callers set a known one first.
        if (bpm.hasValue())
            info.setBpm (*bpm);
        info.setPpqPosition (ppq);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        FakeHost host;
        host.answer = info;
        shared->getPlayHead().updateFromDAW (&host);
    }
};
} // namespace

//==============================================================================
TEST_F (WaveGenModTest, TheFiveParametersHaveTheirRangesUnitsAndStartValues)
{
    WaveGenMod lfo;
    EXPECT_EQ (lfo.getType(), AutoMod::lfoMod);
    EXPECT_FALSE (lfo.getGenerator()->getRenderAllLevels()) << "the LFO reads level 0 only";

    struct Row
    {
        // A reference, so the rows test the LFO's own parameters and must not outlive it.
        MidiParam& param;
        float lo, hi, start;
        const char* units;
    };

    const Row rows[] = {
        { lfo.freq, 0.1f, 10.0f, 1.0f, "Hz" },
        { lfo.amp, 0.0f, 100.0f, 50.0f, "%" },
        { lfo.offset, 0.0f, 1.0f, 0.0f, "" },
        { lfo.phase, -180.0f, 180.0f, 0.0f, "\xc2\xb0" },
        { lfo.skewParam, -100.0f, 100.0f, 0.0f, "%" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.param.getName (100));
        EXPECT_EQ (row.param.getMaxRange().start, row.lo);
        EXPECT_EQ (row.param.getMaxRange().end, row.hi);
        EXPECT_EQ (row.param.getCurrentRange().start, row.lo);
        EXPECT_EQ (row.param.getCurrentRange().end, row.hi);
        EXPECT_NEAR (row.param.getParamValue(), row.start, 1.0e-5f);
        // The units are built explicitly as UTF-8 because the phase row spells a non-ASCII
        // character as bytes.
        EXPECT_EQ (row.param.getUnits(), juce::String (juce::CharPointer_UTF8 (row.units)));
    }

    // A skew factor of 0.5 squares the proportion: 0.5 becomes 0.25, which gives 0.1 + 9.9 x 0.25
    // = 2.575 Hz at the centre.
    EXPECT_NEAR (lfo.freq.convertFrom0to1 (0.5f), 0.1f + 9.9f * 0.25f, 1.0e-4f) << "skew factor 0.5";
    // The default is checked apart from the start value: 0.5 here, while the table above expects
    // the parameter to start at 1 Hz.
    EXPECT_FLOAT_EQ (lfo.freq.getParam()->getDefaultValue(), 0.5f);
    EXPECT_NEAR (lfo.amp.getDefaultValue(), lfo.amp.convertTo0to1 (50.0f), 1.0e-6f);

    // Reads the properties for beat quantisation without switching the parameter to it, so freq
    // still counts hertz here.
    const auto beat = lfo.freq.getParam()->getQProps (QuantizeType::beat);
    EXPECT_TRUE (beat.available);
    EXPECT_EQ (beat.units, "meas");
    EXPECT_EQ (beat.maxRange.start, 0.015625f);
    EXPECT_EQ (beat.maxRange.end, 2.0f);
    // A linear range would have (0.015625 + 2) / 2, about 1.008, at its centre, so 0.5 shows that
    // this range is skewed too.
    EXPECT_NEAR (beat.maxRange.convertFrom0to1 (0.5f), 0.5f, 1.0e-4f) << "half a measure at the centre";
}

TEST_F (WaveGenModTest, ASineSpansZeroToAmpUnipolarAndHalfAmpEitherSideBipolarWhateverTheBlockSize)
{
    struct Row
    {
        const char* shows;
        float range, lift;
    };

    const Row rows[] = {
        { "Range 0: (sin + 1) / 2, from 0 to 1", 0.0f, 1.0f },
        { "Range 1: sin / 2, from -0.5 to 0.5", 1.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        auto lfo = makeLfo (100.0f, row.range);
        // A second LFO with equal settings, so the run in large blocks cannot pick up anything the
        // first run left behind.
        auto again = makeLfo (100.0f, row.range);

        const auto small = run (*lfo, (int) rate, 64);
        const auto large = run (*again, (int) rate, 512);
        // Exact equality is intended: the same float additions must happen in the same order
        // wherever the block boundaries fall.
        ASSERT_EQ (small, large) << "the phase carries over identically at any block size";

        for (size_t i = 0; i < small.size(); ++i)
        {
            // At the starting 1 Hz one second holds one cycle. At i = 12000 the sine is 1, so the
            // ideal is 1 for range 0 and 0.5 for range 1. The tolerance leaves room for table
            // reading and drift of the float phase.
            const double ideal = (std::sin (twoPi * (double) i / rate) + row.lift) * 0.5;
            ASSERT_NEAR (small[i], ideal, 0.005) << i;
        }
    }
}

TEST_F (WaveGenModTest, SkewBendsTheTablesAndTheReadAngleBoth)
{
    auto lfo = makeLfo();
    lfo->skewParam.setParamValue (50.0f);
    settle (*lfo);
    ASSERT_FLOAT_EQ (lfo->getGenerator()->getSkew(), 0.5f);

    const auto out = run (*lfo, 4800, 480);

    // The table holds sin (b + 0.5 cos b) less its mean, read at b = the skewed angle; the phase
    // advances as the LFO's own float sum does.
    const float increment = 1.0f / (float) rate * twoPiF;
    // Kept in float on purpose: a double sum would drift away from the LFO's and use up the tight
    // tolerance below.
    float phi = 0.0f;

    for (size_t i = 0; i < out.size(); ++i)
    {
        const double a = std::fmod (phi + twoPiF, twoPiF);
        // The skew shifts even the first sample: a = 0 gives b = 0.5, so the wave does not start
        // at the table's beginning.
        const double b = a + 0.5 * std::cos (a);
        // The factor 0.5 is the bipolar scaling at 100 percent amp, as makeLfo sets it.
        ASSERT_NEAR (out[i], 0.5 * skewedSine (b, 0.5), 1.0e-4) << i;
        phi = std::fmod (phi + increment, twoPiF);
    }
}

TEST_F (WaveGenModTest, OffsetIsStoredButChangesNothing)
{
    auto plain = makeLfo();
    auto offset = makeLfo();
    // The top of the parameter's range, so any influence on the output would be at its largest;
    // the comparison below is exact.
    offset->offset.setParamValue (1.0f);
    settle (*offset);

    EXPECT_EQ (run (*plain, 2000, 100), run (*offset, 2000, 100));
}

TEST_F (WaveGenModTest, NoSampleRateOrADisabledLfoLeavesTheRecordUntouched)
{
    for (const bool disabled : { false, true })
    {
        SCOPED_TRACE (disabled ? "disabled" : "sample rate 0");
        auto lfo = makeLfo();
        // Each case breaks one condition only. The disabled case has to put 48 kHz back, since the
        // case before it left 0 in the shared data.
        shared->setSampleRateAndBlockSize (disabled ? rate : 0.0, 512);
        lfo->setEnabled (! disabled);

        const auto record = registeredRecord (*lfo, 64);
        // Marker values that evaluation would replace. Finding just this one element afterwards
        // also shows that the output was not resized to 64 samples.
        record->output.add (0.25f);
        record->lastValue = 1.5f;

        lfo->processAutomation (record);

        EXPECT_EQ (record->output, juce::Array<float> ({ 0.25f }));
        EXPECT_EQ (record->lastValue, 1.5f);
        EXPECT_EQ (record->sampleCounter, 0u);
    }
}

TEST_F (WaveGenModTest, FreqInMeasuresFollowsTheTempoAndTheBeatsPerMeasure)
{
    auto lfo = makeLfo();
    lfo->freq.setBeatQuant (BeatQuantizations::straight);
    ASSERT_TRUE (lfo->freqCountsMeasures());
    EXPECT_EQ (lfo->freq.getUnits(), "meas");

    struct Row
    {
        const char* shows;
        juce::Optional<double> bpm;
        int numerator;
        // The expected rate is bpm / 60 / (numerator x measures): 90 bpm in 3/4 with half a
        // measure gives 1.5 / (3 x 0.5) = 1 Hz.
        float measures, hz;
    };

    const Row rows[] = {
        { "1 measure at 120 bpm in 4/4", 120.0, 4, 1.0f, 0.5f },
        { "half a measure at 90 bpm in 3/4", 90.0, 3, 0.5f, 1.0f },
        { "a tempo of 0 counts as 120", 0.0, 4, 2.0f, 0.25f },
        { "a host without a tempo leaves the transport's 120", juce::nullopt, 4, 0.25f, 2.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        setHostTransport (120.0, 0.0); // back to a known tempo first
        setHostTransport (row.bpm, 0.0, row.numerator);
        // Set while the parameter is quantised to beats, so the number is taken as measures; the
        // assertion below confirms that it was not snapped elsewhere.
        lfo->freq.setParamValue (row.measures);
        ASSERT_NEAR (lfo->freq.getParamValue(), row.measures, 1.0e-5f);
        EXPECT_NEAR (lfo->getFrequencyHz(), row.hz, 1.0e-5f);
    }

    // 0.5 Hz at 48 kHz: the wave peaks a quarter of 96000 samples in and comes back after all of them.
    setHostTransport (120.0, 0.0);
    lfo->freq.setParamValue (1.0f);
    // One sample more than a full cycle, so that index 96000 exists and can be compared with index
    // 0.
    const auto out = run (*lfo, 96001, 512);
    EXPECT_NEAR (out[24000], 0.5f, 1.0e-3f);
    EXPECT_NEAR (out[72000], -0.5f, 1.0e-3f);
    EXPECT_NEAR (out[96000], out[0], 1.0e-3f);
}

// Separates the two things that could decide the meaning of freq, its units text and its beat
// quantisation, by setting each without the other. The units text decides.
TEST_F (WaveGenModTest, FreqCountsMeasuresExactlyWhileItsUnitsReadMeas)
{
    auto lfo = makeLfo();
    setHostTransport (120.0, 0.0);
    lfo->freq.setParamValue (1.0f);
    EXPECT_FALSE (lfo->freqCountsMeasures());
    EXPECT_NEAR (lfo->getFrequencyHz(), 1.0f, 1.0e-5f);

    // Units of measures without quantisation: one measure of 4 beats at 120 bpm, 0.5 Hz.
    lfo->freq.setUnits ("meas");
    ASSERT_EQ (lfo->freq.getUnits(), "meas");
    ASSERT_FALSE (lfo->freq.getParam()->isQuantizingBeat());
    EXPECT_TRUE (lfo->freqCountsMeasures());
    EXPECT_NEAR (lfo->getFrequencyHz(), 120.0f / (4.0f * 60.0f) / 1.0f, 1.0e-5f);

    // Quantised to beats but shown in hertz: the value is hertz.
    lfo->freq.setBeatQuant (BeatQuantizations::straight);
    // Must follow setBeatQuant, which itself changes the units to measures.
    lfo->freq.setUnits ("Hz");
    ASSERT_TRUE (lfo->freq.getParam()->isQuantizingBeat());
    EXPECT_FALSE (lfo->freqCountsMeasures());
    // Compared with what freq holds now rather than with 1, because switching the quantisation may
    // have altered the value.
    EXPECT_NEAR (lfo->getFrequencyHz(), lfo->freq.getParamValue(), 1.0e-5f);
}

TEST_F (WaveGenModTest, ThePhaseParameterOffsetsTheReadAngleOfEverySample)
{
    // Bipolar at full depth: sample i reads sin (theta + 2 pi i f / sr) / 2, theta = Phase / 180 x pi.
    for (const float degrees : { 90.0f, -45.0f, 180.0f })
    {
        SCOPED_TRACE (degrees);
        auto lfo = makeLfo();
        lfo->phase.setParamValue (degrees);
        settle (*lfo);

        const auto out = run (*lfo, 4800, 480);
        // For 90 degrees theta is pi / 2 and the first sample is 0.5; for -45 it is about -0.354,
        // and for 180 it is 0.
        const double theta = degrees / 180.0 * juce::MathConstants<double>::pi;

        for (size_t i = 0; i < out.size(); i += 7)
            ASSERT_NEAR (out[i], 0.5 * std::sin (theta + twoPi * (double) i / rate), 0.005) << i;
    }
}

TEST_F (WaveGenModTest, SyncedPhaseComesFromTheSongPositionAndIsNeverNaN)
{
    struct Row
    {
        const char* shows;
        juce::Optional<double> bpm;
        double ppq;
    };

    // 1 Hz at 120 bpm is two beats per cycle: quarter note 1.5 is three quarters of a cycle in.
    const Row rows[] = {
        { "at 120 bpm", 120.0, 1.5 },
        { "a tempo of 0 counts as 120", 0.0, 1.5 },
        { "a host without a tempo leaves the transport's 120", juce::nullopt, 1.5 },
        { "two cycles later", 120.0, 5.5 },
        { "before the song start", 120.0, -0.5 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        auto lfo = makeLfo();
        lfo->sync.setParamValue (1.0f);
        // Puts the transport at 120 first, so the row without a tempo has a known value to fall
        // back on instead of the previous row's.
        setHostTransport (120.0, 0.0);
        setHostTransport (row.bpm, row.ppq);

        const auto record = registeredRecord (*lfo, 16);
        record->lastValue = 2.0f; // ignored while synced
        lfo->processAutomation (record);

        // All rows land on the same point: 1.5 / 2 is 0.75 of a cycle, 5.5 / 2 = 2.75 and -0.5 / 2
        // = -0.25 wrap to 0.75, and sin (3 pi / 2) / 2 is -0.5.
        EXPECT_NEAR (record->output[0], -0.5f, 1.0e-4f);
        for (auto v : record->output)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_TRUE (std::isfinite (record->lastValue));
    }
}

TEST_F (WaveGenModTest, FreeRunningPhaseCarriesOverInTheRecordAndSurvivesAForeignValue)
{
    auto lfo = makeLfo();
    const auto record = registeredRecord (*lfo, 480);

    lfo->processAutomation (record);
    // lastValue holds the phase in radians at which the next block starts: 480 samples at 1 Hz are
    // a hundredth of a turn, about 0.0628.
    EXPECT_NEAR (record->lastValue, 480.0 / rate * twoPi, 1.0e-5);
    EXPECT_EQ (record->sampleCounter, 480u);
    EXPECT_NEAR (lfo->getGenerator()->displayPhase.load(), record->lastValue, 1.0e-7f);

    // A slot hands its record on to the next kind; whatever that one left there reads as a phase.
    for (float foreign : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f })
    {
        // NaN and infinity have no remainder after division by a turn, and 1.0e30 is finite but
        // far outside one; each must still lead to a bounded wave.
        record->lastValue = foreign;
        lfo->processAutomation (record);
        for (auto v : record->output)
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 0.5f + 1.0e-4f) << v;
    }
}

TEST_F (WaveGenModTest, EvaluatingBlocksUpToTheReservedLengthAllocatesNothing)
{
    auto lfo = makeLfo();
    // Registered with a length of 0, so the room for longer blocks has to come from the
    // reservation and not from this record's first block size.
    const auto record = registeredRecord (*lfo, 0);

    for (const float syncOn : { 0.0f, 1.0f })
    {
        lfo->sync.setParamValue (syncOn);
        // Created after sync is set, so that only the evaluation is counted and not what changing
        // a parameter may allocate.
        AllocationCounter allocations;

        // The lengths grow to the reserved maximum, shrink and return to it, so resizing in either
        // direction is covered. Blocks longer than reservedSamples are outside this guarantee.
        for (int n : { 1, 64, 512, 2048, ModState::reservedSamples, 17, ModState::reservedSamples })
        {
            record->numSamples = n;
            lfo->processAutomation (record);
        }

        EXPECT_EQ (allocations.count(), 0u) << "sync " << syncOn;
    }
}

TEST_F (WaveGenModTest, AnLfoInAMastersSlotMovesItsParameterAlongTheWave)
{
    ScriptedProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (rate, 480);

    auto* depth = processor.getParameterByName ("Depth");
    // Set before the modulator is created: this is the centre around which the wave then moves the
    // parameter.
    depth->setParamValue (0.5f);
    auto mod = processor.getOrCreateModForBase (AutoMod::lfoMod, depth);
    auto* lfo = dynamic_cast<WaveGenMod*> (mod.get());
    ASSERT_NE (lfo, nullptr);
    // The newly created modulator occupies the last slot, hence the count less one; the expected
    // values below rely on its scalar being 1.
    EXPECT_EQ (depth->getParam()->getModScalar (processor.getNumMods() - 1), 1.0f);

    lfo->amp.setParamValue (100.0f);
    settle (*lfo);

    // Each block moves the parameter by the last value of the block: sin / 2 around 0.5 (within what
    // a float phase sum drifts over a second).
    for (int block = 0; block < 100; ++block)
    {
        runConstant (processor, 0.0f, 480, 480);
        // Block 0 ends at sample 479, where the sine is about 0.0627, so the parameter should read
        // about 0.531. A hundred blocks of 480 cover one whole cycle.
        const double lastSample = 480.0 * (block + 1) - 1.0;
        ASSERT_NEAR (depth->getParamValue(), 0.5 + 0.5 * std::sin (twoPi * lastSample / rate), 0.005) << block;
    }
}

TEST_F (WaveGenModTest, ASceneRoundTripKeepsEveryLfoSettingButLoopMode)
{
    auto source = makeLfo (70.0f, 0.0f);
    source->freq.setParamValue (3.3f);
    source->skewParam.setParamValue (-40.0f);
    source->phase.setParamValue (90.0f);
    source->offset.setParamValue (0.25f);
    source->sync.setParamValue (1.0f);
    // Set to 0 so that the restored LFO's 1, checked further down, can be told from a value
    // carried over by the scene.
    source->loopMode.setParamValue (0.0f);
    source->getGenerator()->setWaveType (WaveGenerator::square);
    settle (*source);

    juce::ValueTree record ("mod0");
    source->saveScene (record);

    juce::StringArray children;
    for (const auto& child : record)
        children.add (child.getType().toString());
    // Names and order are both fixed here, and Loop Mode is absent from the list.
    EXPECT_EQ (children, juce::StringArray ({ "Freq", "Amp", "Skew", "Phase", "Offset", "Range", "Sync" }));
    EXPECT_EQ ((int) record["waveType"], (int) WaveGenerator::square);
    // The generator keeps skew as a fraction, so -40 percent in the parameter is -0.4 in this
    // property of the record itself.
    EXPECT_NEAR ((double) record["skew"], -0.4, 1.0e-6);

    // Through the binary form a host keeps.
    juce::MemoryOutputStream out;
    record.writeToStream (out);
    const auto stored = juce::ValueTree::readFromData (out.getData(), out.getDataSize());

    const auto restored = createModulator (AutoMod::lfoMod);
    restored->loadScene (stored);
    auto* lfo = dynamic_cast<WaveGenMod*> (restored.get());
    ASSERT_NE (lfo, nullptr);
    // The skew reaches the generator with the messages that settle pumps, so the generator is
    // checked only afterwards.
    settle (*lfo);

    EXPECT_NEAR (lfo->freq.getParamValue(), 3.3f, 1.0e-4f);
    EXPECT_NEAR (lfo->amp.getParamValue(), 70.0f, 1.0e-4f);
    EXPECT_NEAR (lfo->skewParam.getParamValue(), -40.0f, 1.0e-4f);
    EXPECT_NEAR (lfo->phase.getParamValue(), 90.0f, 1.0e-4f);
    EXPECT_NEAR (lfo->offset.getParamValue(), 0.25f, 1.0e-6f);
    EXPECT_EQ (lfo->range.getParamValue(), 0.0f);
    EXPECT_EQ (lfo->sync.getParamValue(), 1.0f);
    EXPECT_EQ (lfo->loopMode.getParamValue(), 1.0f) << "Loop Mode is not part of the LFO's scene";
    EXPECT_EQ (lfo->getGenerator()->getWaveType(), WaveGenerator::square);
    EXPECT_FLOAT_EQ (lfo->getGenerator()->getSkew(), -0.4f);

    juce::ValueTree again ("mod0");
    lfo->saveScene (again);
    // Compares properties and children of the whole tree, which also catches values that the
    // separate checks above do not name.
    EXPECT_TRUE (again.isEquivalentTo (stored)) << again.toXmlString() << stored.toXmlString();

    // A fresh LFO saved, restored and saved again reads the same too.
    auto fresh = makeLfo (50.0f);
    juce::ValueTree first ("mod0"), second ("mod0");
    fresh->saveScene (first);
    auto copy = makeLfo (50.0f);
    copy->loadScene (first);
    settle (*copy);
    copy->saveScene (second);
    EXPECT_TRUE (second.isEquivalentTo (first)) << second.toXmlString() << first.toXmlString();
}

TEST_F (WaveGenModTest, TheGeneratorComesFromAWaveGenProcessorChildWhenThereIsOneAndBadValuesChangeNothing)
{
    {
        SCOPED_TRACE ("a nested generator record wins over the record's own keys");
        WaveGenMod lfo;
        juce::ValueTree record ("mod0", { { "waveType", (int) WaveGenerator::fallingSaw } });
        // The child disagrees with the parent on waveType, so the result shows which one was read.
        record.appendChild (juce::ValueTree ("WaveGenProcessor", { { "waveType", (int) WaveGenerator::triangle },
                                                                  { "skew", 0.2 } }),
                            nullptr);
        lfo.loadScene (record);
        EXPECT_EQ (lfo.getGenerator()->getWaveType(), WaveGenerator::triangle);
        EXPECT_FLOAT_EQ (lfo.getGenerator()->getSkew(), 0.2f);
    }

    for (const auto& [key, value] : { std::pair<const char*, juce::var> { "waveType", 9 },
                                      std::pair<const char*, juce::var> { "skew", std::numeric_limits<double>::quiet_NaN() } })
    {
        SCOPED_TRACE (key);
        auto lfo = makeLfo();
        lfo->getGenerator()->setWaveType (WaveGenerator::risingSaw);
        lfo->skewParam.setParamValue (10.0f);
        settle (*lfo);
        ASSERT_FLOAT_EQ (lfo->getGenerator()->getSkew(), 0.1f);
        juce::ValueTree record ("mod0");
        lfo->saveScene (record);
        // Spoils one key in an otherwise valid scene of this same LFO, so any change after loading
        // can only come from that key.
        record.setProperty (key, value, nullptr);

        lfo->loadScene (record);
        settle (*lfo);
        EXPECT_EQ (lfo->getGenerator()->getWaveType(), WaveGenerator::risingSaw);
        EXPECT_FLOAT_EQ (lfo->getGenerator()->getSkew(), 0.1f);

        // A NaN that slipped into the skew would spread through the tables and the read angle, so
        // the output is checked as well as the getters.
        for (auto v : run (*lfo, 4800, 480))
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST_F (WaveGenModTest, TheEditorsShapeBoxFollowsTheSharedGeneratorsRebuilds)
{
    juce::ReferenceCountedObjectPtr<WaveGenMod> lfo (new WaveGenMod());
    // Declared after the LFO, so the editor is destroyed first, while the modulator it shows still
    // exists.
    std::unique_ptr<juce::Component> editor (lfo->getEditor());

    auto* ui = dynamic_cast<WaveGenModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getModulator(), lfo.get());

    juce::StringArray knobs;
    // Collects the direct children in the order they were added, so the expected list fixes the
    // knob order too; Offset and Loop Mode have no knob in it.
    for (auto* child : ui->getChildren())
        if (auto* slider = dynamic_cast<ML_Slider*> (child))
            knobs.add (slider->getMidiParam()->getName (100));
    EXPECT_EQ (knobs, juce::StringArray ({ "Freq", "Amp", "Skew", "Phase", "Sync", "Range" }));

    ui->setBounds (0, 0, 360, 240);
    lfo->getGenerator()->setWaveType (WaveGenerator::square);
    // The change message arrives asynchronously, hence the pumping up to a ceiling. The comparison
    // relies on the box's indices matching the wave type values, so the two orders must change
    // together.
    EXPECT_TRUE (pumpUntil ([&] { return ui->getGraph().getShapeBox().selectedIndex == (int) WaveGenerator::square; }, eventCeilingMs))
        << "the generator passes its renderer's change message on";
}

} // namespace wavegenmod_test
