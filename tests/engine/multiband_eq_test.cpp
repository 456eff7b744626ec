// The four-band equaliser against fourth-order Linkwitz-Riley theory: the band sum, the crossover
// dips, gain glides, crossover glides, mono blocks and real-time safety.

#include <gtest/gtest.h>

#include "CrossoverModel.h"
#include "core/InternalPluginTestSupport.h"
#include "engine/MultiBandEQ.h"
#include "panels/MultiBandEQUI.h"
#include "support/AllocationCounter.h"

#include <array>
#include <cmath>
#include <memory>

namespace multiband_eq_test
{

using namespace hollowtap::test;

namespace
{
// Amplitude decibels: -80 dB gives 10^-4 and 6 dB gives about 1.995.
double dbToGain (double dB) { return std::pow (10.0, dB / 20.0); }

/** A sub-processor whose stages follow at once, with the given band gains in dB, prepared. */
std::unique_ptr<MultiBandEQProcessor> makeEqualiser (double rate, int block, std::array<float, 4> gainsDb = { 0, 0, 0, 0 })
{
    auto eq = std::make_unique<MultiBandEQProcessor>();
    eq->getInputNode().setFadeSpeed (0.0f);
    eq->getOutputNode().setFadeSpeed (0.0f);

    // Relies on the four gains lying next to each other from the low band upwards. They are set
    // before preparation.
    for (int b = 0; b < 4; ++b)
        eq->getControlParameter (MultiBandEQProcessor::lowGainIndex + b)->setParamValue (gainsDb[(size_t) b]);

    eq->prepareToPlay (rate, block);
    return eq;
}

// The pointer is dereferenced unchecked, so the index must be that of an existing parameter.
MidiParam& param (MultiBandEQProcessor& eq, int index) { return *eq.getControlParameter (index); }
} // namespace

// The positions and identifiers form a contract with callers that look parameters up by either
// one. An identifier is the name without its spaces, as in Mid Hi and MidHi.
TEST (MultiBandEQ, ParametersSitAtTheIndicesAndIdentifiersTheTopProcessorAndHostsUse)
{
    MultiBandEQProcessor eq;

    const struct { int index; const char* name; const char* id; } rows[] {
        { 0, "Mix", "Mix" },       { 1, "Low", "Low" },         { 2, "Mid", "Mid" },
        { 3, "Mid Hi", "MidHi" },  { 4, "Hi", "Hi" },           { 5, "Freq Lo", "FreqLo" },
        { 6, "Freq Hi", "FreqHi" },
    };

    // Fatal, because the loops below dereference parameters up to index 6.
    ASSERT_EQ (eq.getNumParams(), 7);
    EXPECT_EQ (eq.getName(), "MultiBand EQ");
    EXPECT_EQ (eq.getTypeCode(), 5);

    for (const auto& row : rows)
    {
        auto& p = param (eq, row.index);
        EXPECT_EQ (p.getName (100), row.name) << row.index;
        EXPECT_EQ (p.getParameterID(), row.id) << row.index;
    }

    for (int b = 1; b <= 4; ++b)
    {
        EXPECT_FLOAT_EQ (param (eq, b).getParamValue(), 0.0f);
        EXPECT_EQ (param (eq, b).getNormalisableRange().start, -80.0f);
        EXPECT_EQ (param (eq, b).getNormalisableRange().end, 6.0f);
    }

    EXPECT_FLOAT_EQ (param (eq, 5).getParamValue(), 200.0f);
    EXPECT_FLOAT_EQ (param (eq, 6).getParamValue(), 8000.0f);

    std::unique_ptr<juce::Component> panel (eq.createNativeUI());
    ASSERT_NE (dynamic_cast<MultiBandEQ_UI*> (panel.get()), nullptr);
    EXPECT_EQ (static_cast<MultiBandEQ_UI*> (panel.get())->getProcessor(), &eq);

    // The proxy shares the base's Mix.
    param (eq, 0).setParamValue (40.0f);
    EXPECT_FLOAT_EQ (eq.getMixParam().getParamValue(), 40.0f);
}

TEST (MultiBandEQ, TheOutputIsTheGainWeightedSumOfTheFourLinkwitzRileyBands)
{
    const struct
    {
        double rate;
        int block;
        std::array<float, 4> gainsDb;
        const char* shows;
    } rows[] {
        { 48000.0, 256, { 0, 0, 0, 0 }, "flat gains give the plain band sum, not the input" },
        { 44100.0, 512, { -6, 3, -12, 6 }, "each band scaled by its own gain" },
        { 96000.0, 100, { 6, -30, 0, -3 }, "at 96 kHz with an odd block size" },
        { 48000.0, 64, { -80, -80, -80, -80 }, "-80 dB scales a band by 1e-4, it does not silence it" },
        { 48000.0, 1, { 0, -80, 6, 0 }, "one-sample blocks" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        auto eq = makeEqualiser (row.rate, row.block, row.gainsDb);

        const size_t n = (size_t) (row.rate * 0.4);
        // Left and right get different noise, so swapped channels or filter state shared between
        // them would show as a mismatch.
        const auto left = whiteNoise (n, 11, 0.25f);
        const auto right = whiteNoise (n, 12, 0.25f);
        const auto out = runStereo (*eq, left, right, row.block);

        std::array<double, 4> gains {};
        for (int b = 0; b < 4; ++b)
            gains[(size_t) b] = dbToGain (row.gainsDb[(size_t) b]);

        const CrossoverModel model { row.rate, 200.0, 8000.0 };
        const auto expectedLeft = model.sum (left, gains);
        const auto expectedRight = model.sum (right, gains);

        // After the start-up glides (coefficients 441 samples, gains 10 ms) and their transients.
        const size_t settled = (size_t) (row.rate * 0.1);
        // The tolerance scales with the expected peak. With all bands at -80 dB the output is
        // about 1e-4 of the input, and a fixed tolerance near that size would accept silence.
        const double scale = peakOf (expectedLeft, settled);
        EXPECT_LT (maxDifference (out[0], expectedLeft, settled), 1.0e-4 * scale);
        EXPECT_LT (maxDifference (out[1], expectedRight, settled), 1.0e-4 * scale);
    }
}

TEST (MultiBandEQ, WithFlatGainsTheSumDipsAroundTheCrossoversAsTheoryPredicts)
{
    const double rate = 48000.0;
    const CrossoverModel model { rate, 200.0, 8000.0 };
    const std::array<double, 4> unity { 1, 1, 1, 1 };
    const auto theoryDb = [&] (double f) { return 20.0 * std::log10 (std::abs (model.response (f, unity))); };

    // Walks up in steps of 0.1 % and keeps the lowest level with its frequency. It starts from 0
    // dB, so a range without a dip returns 0 Hz and 0 dB.
    const auto deepestBetween = [&] (double a, double b)
    {
        std::pair<double, double> deepest { 0.0, 0.0 };
        for (double f = a; f < b; f *= 1.001)
            if (theoryDb (f) < deepest.second)
                deepest = { f, theoryDb (f) };
        return deepest;
    };

    // The theory itself: close to 1 dB around the middle crossover, a few tenths around the outer ones.
    EXPECT_NEAR (model.mid(), 1264.9, 0.05);
    // The middle crossover is the geometric mean of the outer two: the square root of 200 x 8000
    // is 1264.9. The range leaves both outer crossovers out, so the dip found belongs to the
    // middle one.
    const auto middle = deepestBetween (600.0, 3000.0);
    EXPECT_NEAR (middle.first, 1240.0, 30.0);
    EXPECT_NEAR (middle.second, -0.84, 0.01);
    EXPECT_LT (deepestBetween (100.0, 600.0).second, -0.2);
    EXPECT_GT (deepestBetween (100.0, 600.0).second, -0.5);
    EXPECT_LT (deepestBetween (3000.0, 16000.0).second, -0.2);
    EXPECT_GT (deepestBetween (3000.0, 16000.0).second, -0.5);

    // The equaliser measured with steady sines.
    for (double f : { 50.0, 200.0, 281.0, middle.first, 1264.9, 6000.0, 8000.0, 15000.0 })
    {
        SCOPED_TRACE (f);
        auto eq = makeEqualiser (rate, 480);
        const auto x = sine (f, rate, (size_t) rate, 0.5f);
        const auto out = runStereo (*eq, x, x, 480);
        // The fit skips the first half second, where the filters still settle, and dividing by the
        // input amplitude of 0.5 turns the result into a gain.
        const double measured = fittedAmplitude (out[0], (size_t) (rate * 0.5), out[0].size(), f, rate) / 0.5;
        EXPECT_NEAR (20.0 * std::log10 (measured), theoryDb (f), 0.005);
    }
}

TEST (MultiBandEQ, TheResponseCurveIsTheSumOfTheBandMagnitudesOnTheMelPoints)
{
    const double rate = 48000.0;
    const std::array<float, 4> gainsDb { -6, 0, 4, -80 };
    auto eq = makeEqualiser (rate, 512, gainsDb);
    // Four blocks of silence outlast the 480 samples of a gain glide at 48 kHz, so the curve is
    // read with the gains at rest.
    runConstant (*eq, 0.0f, 2048, 512);

    const CrossoverModel model { rate, 200.0, 8000.0 };
    const auto curve = eq->getResponseCurve();

    for (int i = 0; i < MultiBandEQProcessor::responsePoints; ++i)
    {
        // Point i lies at the fraction (i + 1) / 256 of the mel axis: the first at 1 / 256, so not
        // at 0 Hz, and the last at 1, which is 20 kHz.
        const double f = melFrequency ((i + 1) / 256.0);
        EXPECT_NEAR (MultiBandEQProcessor::getResponseFrequency (i), f, f * 1.0e-4) << i;

        // Magnitudes are added without their phases, so this curve does not show the cancellation
        // around the crossovers that the audio output has.
        double expected = 0.0;
        for (int b = 0; b < 4; ++b)
            expected += dbToGain (gainsDb[(size_t) b]) * std::abs (model.band (b).response (rate, f));

        EXPECT_NEAR (curve[(size_t) i], expected, 1.0e-3 * expected + 1.0e-6) << "point " << i << " at " << f << " Hz";
    }

    EXPECT_NEAR (MultiBandEQProcessor::getResponseFrequency (255), 20000.0, 0.1);
}

TEST (MultiBandEQ, ABandAtMinus80dBPassesOneTenThousandthOfItsSignal)
{
    // A constant input lives entirely in the low band once the crossovers have settled.
    auto eq = makeEqualiser (48000.0, 256, { -80, 0, 0, 0 });
    const auto out = runConstant (*eq, 0.5f, 48000, 256);
    // The last sample of one second, about 0.5 x 1e-4 = 0.00005. Raising the gain to 0 dB below
    // must multiply it by 10,000.
    const float before = out.back();

    EXPECT_NEAR (before, 0.5f * 1.0e-4f, 0.5f * 1.0e-4f * 1.0e-2f);

    param (*eq, MultiBandEQProcessor::lowGainIndex).setParamValue (0.0f);
    EXPECT_NEAR (runConstant (*eq, 0.5f, 4800, 256).back() / before, 1.0e4f, 1.0f);
}

TEST (MultiBandEQ, GainGlidesLastTenMillisecondsSampleBySample)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // 441 samples at 44.1 kHz, 480 at 48 kHz and 960 at 96 kHz.
        const int glide = (int) std::floor (0.01 * rate);
        auto eq = makeEqualiser (rate, 64);
        // Half a second of constant input leaves the signal in the low band alone, so output
        // divided by this level is that band's gain.
        const float before = runConstant (*eq, 0.5f, (int) rate / 2, 64).back();

        // About 0.5012. At 48 kHz, sample 239 lies halfway through the glide and carries 1 + 240 /
        // 480 x (0.5012 - 1) = 0.7506.
        const float target = (float) dbToGain (-6.0);
        param (*eq, MultiBandEQProcessor::lowGainIndex).setParamValue (-6.0f);
        const auto out = runConstant (*eq, 0.5f, glide + 64, 64);

        // Sample i of the glide carries gain 1 + (i + 1) / glide · (target - 1).
        for (int i = 0; i < glide + 64; i += 7)
        {
            const float expected = i < glide ? 1.0f + (float) (i + 1) / (float) glide * (target - 1.0f) : target;
            EXPECT_NEAR (out[(size_t) i] / before, expected, 5.0e-5f) << i;
        }

        // One step at 48 kHz is 0.4988 / 480, about 0.001, so the last sample but one is still
        // clearly above the target. The final sample reaches it within rounding.
        EXPECT_GT (out[(size_t) glide - 2] / before, target + 1.0e-4f) << "still gliding one sample before the end";
        EXPECT_NEAR (out[(size_t) glide - 1] / before, target, 1.0e-6f);
    }
}

TEST (MultiBandEQ, ChangingOnlyAGainRedesignsNoSectionButRefreshesTheCurve)
{
    auto eq = makeEqualiser (48000.0, 480);
    runConstant (*eq, 0.1f, 4800, 480);

    // Read after 4800 samples, so the designs made by the start-up glides are not counted as
    // caused by the gain change.
    const int designs = eq->getCrossoverDesignCount();
    const float midBefore = eq->getResponseCurve()[128];

    param (*eq, MultiBandEQProcessor::midGainIndex).setParamValue (-12.0f);
    runConstant (*eq, 0.1f, 4800, 480);

    EXPECT_EQ (eq->getCrossoverDesignCount(), designs);
    // -12 dB is a factor of about 0.25, so a limit of one half leaves room for what the
    // neighbouring bands add at this point.
    EXPECT_LT (eq->getResponseCurve()[128], midBefore * 0.5f);
}

TEST (MultiBandEQ, MovingACrossoverGlidesFiftyMillisecondsInWholeBlocks)
{
    // 2400 samples of glide take 5 blocks of 480, 5 of 512 (4.7 rounded up), 3 of 1000 and 38 of
    // 64 (37.5 rounded up).
    const struct { int block; int blocks; } rows[] { { 480, 5 }, { 512, 5 }, { 1000, 3 }, { 64, 38 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.block);
        auto eq = makeEqualiser (48000.0, row.block);
        runConstant (*eq, 0.0f, 4800, row.block);
        const int designs = eq->getCrossoverDesignCount();

        param (*eq, MultiBandEQProcessor::freqLoIndex).setParamValue (400.0f);
        runConstant (*eq, 0.0f, row.block * (row.blocks + 4), row.block);

        // 2400 samples of glide: one design per block until a block lands on the target.
        EXPECT_EQ (eq->getCrossoverDesignCount() - designs, row.blocks);
    }

    // Once there, the bands split at the new crossovers.
    auto eq = makeEqualiser (48000.0, 256);
    // Moved after preparation, so the bands glide here too. The comparison starts at sample 4800,
    // twice the length of that glide.
    param (*eq, MultiBandEQProcessor::freqLoIndex).setParamValue (500.0f);
    param (*eq, MultiBandEQProcessor::freqHiIndex).setParamValue (3000.0f);
    const auto x = whiteNoise (24000, 5, 0.25f);
    const auto out = runStereo (*eq, x, x, 256);
    const auto expected = CrossoverModel { 48000.0, 500.0, 3000.0 }.sum (x, { 1, 1, 1, 1 });
    EXPECT_LT (maxDifference (out[0], expected, 4800), 1.0e-4 * peakOf (expected, 4800));
}

TEST (MultiBandEQ, AMonoBlockFeedsBothBandPathsAndOnlyChannelZeroIsWritten)
{
    const double rate = 48000.0;
    auto eq = makeEqualiser (rate, 256, { 3, -3, 0, -6 });
    // 19200 samples are 75 blocks of 256, so the loop below never reads or writes past the end.
    const auto x = whiteNoise (19200, 21, 0.25f);

    std::vector<float> out (x.size());
    juce::AudioBuffer<float> mono (1, 256);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < x.size(); start += 256)
    {
        mono.copyFrom (0, 0, x.data() + start, 256);
        eq->processBlock (mono, midi);
        std::copy (mono.getReadPointer (0), mono.getReadPointer (0) + 256, out.begin() + (long) start);
    }

    // A single channel must come out at the level of one band path: adding both paths would double
    // it.
    const auto expected = CrossoverModel { rate, 200.0, 8000.0 }.sum (x, { dbToGain (3), dbToGain (-3), 1.0, dbToGain (-6) });
    EXPECT_LT (maxDifference (out, expected, 4800), 1.0e-4 * peakOf (expected, 4800));
}

TEST (MultiBandEQ, TheAnalyserSeesTheEqualisersOutput)
{
    auto eq = makeEqualiser (48000.0, 256, { -12, 0, 6, 0 });
    runConstant (*eq, 0.0f, 4800, 256);

    // Emptied first, so that the 256 values read later belong to the block under test alone.
    auto& pipe = eq->getAnalyser().getPipe();
    std::vector<float> discard ((size_t) pipe.getNumReady());
    pipe.drain (discard.data(), (int) discard.size());

    const auto left = whiteNoise (256, 31, 0.25f);
    const auto right = whiteNoise (256, 32, 0.25f);
    const auto out = runStereo (*eq, left, right, 256);

    ASSERT_EQ (pipe.getNumReady(), 256);
    std::vector<float> seen (256);
    pipe.drain (seen.data(), 256);

    for (size_t i = 0; i < 256; ++i)
        EXPECT_FLOAT_EQ (seen[i], (out[0][i] + out[1][i]) * 0.5f) << i;
}

TEST (MultiBandEQ, ProcessingAllocatesNothingAtConstantOrChangingBlockSizes)
{
    auto eq = makeEqualiser (48000.0, 512);

    // Sized through setSize: the sizing constructor reserves a few bytes less than setSize asks for.
    juce::AudioBuffer<float> buffer;
    // The largest block used below, so later resizes fit into this memory.
    buffer.setSize (2, 2048);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    const auto run = [&] (int n)
    {
        // The last argument keeps the allocated memory when the size changes, so the buffer adds
        // no allocation of its own to the count.
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, 0.1f * std::sin (0.01f * (float) i));
        eq->processBlock (buffer, midi);
    };

    // Warm-up blocks outside the count, so anything allocated once at the start is not measured.
    for (int i = 0; i < 8; ++i)
        run (512);

    {
        AllocationCounter allocations;

        for (int i = 0; i < 20; ++i)
            run (512);

        EXPECT_EQ (allocations.count(), 0u) << "constant block size";
    }

    // A gain change refreshes the curve and a crossover move redesigns the sections, while the
    // blocks come shorter and longer than prepared.
    param (*eq, MultiBandEQProcessor::midGainIndex).setParamValue (-20.0f);
    param (*eq, MultiBandEQProcessor::freqLoIndex).setParamValue (350.0f);

    AllocationCounter allocations;

    for (int n : { 1, 17, 512, 100, 2048, 3, 511, 1024, 64 })
        run (n);

    EXPECT_EQ (allocations.count(), 0u) << "changing block sizes";
}

} // namespace multiband_eq_test
