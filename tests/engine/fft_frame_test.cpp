// Analysis frames against theory: the summary figures of small series, the phase tracking of a
// steady sinusoid, the cosine transform behind the cepstral coefficients, the median filter, the
// frame products, empty mel bands, and the analyser's measure-frame reads.

#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include "engine/FFT.h"
#include "engine/FFTFrame.h"

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace fft_frame_test
{

using namespace hollowtap::test;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

using Complex = FFT_Frame::Complex;

/** The plain discrete Fourier transform of x (length N), all N bins. */
std::vector<std::complex<double>> dft (const std::vector<double>& x)
{
    const size_t N = x.size();
    std::vector<std::complex<double>> X (N);

    // The sum starts from the zeros the vector is created with. Taking k * n modulo N leaves each
    // factor unchanged, as whole turns drop out, and keeps the angle within one turn: for N = 64,
    // k = 12, n = 63 the product 756 becomes 52.
    for (size_t k = 0; k < N; ++k)
        for (size_t n = 0; n < N; ++n)
            X[k] += x[n] * std::polar (1.0, -twoPi * (double) (k * n % N) / (double) N);

    return X;
}

std::vector<Complex> toFloat (const std::vector<std::complex<double>>& x)
{
    // The iterator pair constructs each element directly from its double counterpart, so the
    // narrowing to float may be an explicit conversion.
    return { x.begin(), x.end() };
}

struct FrameTest : SharedStateTest
{
    // JUCE keeps one shared object alive as long as some pointer to it exists, so holding one here
    // makes the sample rate and tempo set by a test last until it ends.
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

//==============================================================================
TEST (FrameStats, SmallSeriesGiveTheirSummaryFigures)
{
    const float lowest = FFT_Frame::floorDb;
    const float nan = std::numeric_limits<float>::quiet_NaN(); // not checked

    // The figures fix several conventions. The rms is the root of the energy without division by
    // n: 1, 2 gives sqrt (5). Centroid and spread weight by absolute value: 3, -1, 3, -1 has its
    // centroid at (1 + 6 + 3) / 8 = 1.25, where signed weights would give 0.5. Spread is the mean
    // absolute distance from the centroid, not a squared one: four ones give (1.5 + 0.5 + 0.5 +
    // 1.5) / 4 = 1.
    const struct
    {
        std::vector<float> x;
        float sum, energy, rms, energyDb, centroid, spread, flatnessDb, maxIndex, minIndex, deviation;
        const char* what;
    } rows[] {
        { { 1, 1, 1, 1 }, 4, 4, 2, 0, 1.5f, 1, 0, 0, 0, 0, "flat: 20 log10 (2 rms / n) = 0 dB, flatness 0 dB" },
        { { 1, 2 }, 3, 5, std::sqrt (5.0f), (float) (20.0 * std::log10 (2.0 * std::sqrt (5.0) / 2.0)), 2.0f / 3.0f,
          (2.0f / 3.0f * 1 + 1.0f / 3.0f * 2) / 3.0f, (float) (20.0 * std::log10 (0.8)), 1, 0, 0.5f,
          "geometric over arithmetic mean of the squares: 2 / 2.5" },
        { { 0, 0, 1, 0 }, 1, 1, 1, (float) (20.0 * std::log10 (0.5)), 2, 0, lowest, 2, 0, std::sqrt (0.1875f),
          "a single peak: no spread, flatness at the floor" },
        { { 3, -1, 3, -1 }, 4, 20, std::sqrt (20.0f), nan, 1.25f, nan, nan, 0, 1, 2, "first maximum and minimum" },
        { { 0, 0, 0 }, 0, 0, 0, lowest, 0, 0, lowest, 0, 0, 0, "silence" },
        { {}, 0, 0, 0, lowest, -1, -1, lowest, -1, -1, 0, "empty: indices, centroid and spread stay -1" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        FFT_Frame::FrameStats stats;
        stats.timeSum = 7.0f; // the time figures are not this operation's
        FFT_Frame::refreshStats (row.x.data(), (int) row.x.size(), stats);

        const auto expect = [] (float actual, float expected, const char* field)
        {
            // The NaN marker has to be filtered out here, because EXPECT_NEAR against NaN fails
            // for whatever value it is given.
            if (! std::isnan (expected))
                EXPECT_NEAR (actual, expected, 1.0e-4f) << field;
        };

        expect (stats.sum, row.sum, "sum");
        expect (stats.energy, row.energy, "energy");
        expect (stats.rms, row.rms, "rms");
        expect (stats.energyDb, row.energyDb, "energyDb");
        expect (stats.centroid, row.centroid, "centroid");
        expect (stats.spread, row.spread, "spread");
        expect (stats.flatnessDb, row.flatnessDb, "flatnessDb");
        expect (stats.maxIndex, row.maxIndex, "maxIndex");
        expect (stats.minIndex, row.minIndex, "minIndex");
        expect (stats.deviation, row.deviation, "deviation");
        EXPECT_EQ (stats.timeSum, 7.0f);
    }

    // The rest of the figures for 1, 2: mean 1.5, variance 0.25, mean absolute deviation 0.5.
    FFT_Frame::FrameStats stats;
    const float x[] { 1.0f, 2.0f };
    FFT_Frame::refreshStats (x, 2, stats);
    EXPECT_FLOAT_EQ (stats.max, 2.0f);
    EXPECT_FLOAT_EQ (stats.min, 1.0f);
    EXPECT_FLOAT_EQ (stats.variance, 0.25f);
    EXPECT_FLOAT_EQ (stats.meanDeviation, 1.0f);
    // Here the squares 1 and 4 are the weights: (0 * 1 + 1 * 4) / 5 = 0.8. The spread below uses
    // the same weights on the distances 0.8 and 0.2, which gives 0.32.
    EXPECT_FLOAT_EQ (stats.energyCentroid, 0.8f);
    EXPECT_FLOAT_EQ (stats.energySpread, (1.0f * 0.8f + 4.0f * 0.2f) / 5.0f);
    EXPECT_FLOAT_EQ (stats.positiveEnergyDb, stats.energyDb);

    // Time figures: sum, energy and deviation only.
    FFT_Frame::FrameStats timeStats;
    const float t[] { 1.0f, -1.0f, 3.0f, 1.0f };
    FFT_Frame::refreshTimeStats (t, 4, timeStats);
    EXPECT_FLOAT_EQ (timeStats.timeSum, 4.0f);
    EXPECT_FLOAT_EQ (timeStats.timeEnergy, 12.0f);
    // The mean is 1, so the squared distances are 0, 4, 4, 0. Their mean over all four samples is
    // 2, divided by n and not by n - 1.
    EXPECT_FLOAT_EQ (timeStats.timeDeviation, std::sqrt (2.0f));
    EXPECT_EQ (timeStats.centroid, -1.0f) << "start values stay";
}

TEST (FrameStats, StartValuesAreTheFloorsAndMinusOne)
{
    const FFT_Frame::FrameStats stats;
    // No real bin has index -1, so a figure that was not computed stays distinct from a peak at
    // bin 0, which is also what a silent series reports.
    for (float v : { stats.maxIndex, stats.minIndex, stats.centroid, stats.spread, stats.energyCentroid, stats.energySpread })
        EXPECT_EQ (v, -1.0f);
    for (float v : { stats.energyDb, stats.positiveEnergyDb, stats.flatnessDb })
        EXPECT_EQ (v, -100.0f);
    for (float v : { stats.sum, stats.rms, stats.energy, stats.variance, stats.timeSum, stats.meanDeviation })
        EXPECT_EQ (v, 0.0f);
}

TEST (FrameStats, SpectrumFiguresAreTakenOverTheMagnitudesUpToHalfTheSpectrum)
{
    // Magnitudes 3, 4, 0, 0 below Nyquist, mirrored above.
    const std::vector<Complex> spectrum { { 3, 0 }, { 0, 4 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, -4 }, { 0, 0 } };
    FFT_Frame::FrameStats stats;
    // The full length of 8 goes in, but the mirrored half must not count: the energy is 9 + 16 =
    // 25 rather than 50, and the mean behind the variance is 7 / 4 = 1.75.
    FFT_Frame::refreshSpectrumStats (spectrum.data(), (int) spectrum.size(), stats);

    EXPECT_FLOAT_EQ (stats.max, 4.0f);
    EXPECT_FLOAT_EQ (stats.maxIndex, 1.0f);
    EXPECT_FLOAT_EQ (stats.energy, 25.0f);
    EXPECT_FLOAT_EQ (stats.rms, 5.0f);
    EXPECT_FLOAT_EQ (stats.sum, 7.0f);
    EXPECT_FLOAT_EQ (stats.variance, (1.25f * 1.25f + 2.25f * 2.25f + 2 * 1.75f * 1.75f) / 4.0f);
    // Running sum 3, 7: half the rms (2.5) at bin 0, the rms (5) at bin 1.
    EXPECT_FLOAT_EQ (stats.centroid, 0.0f);
    // The two thresholds are met one bin apart, and 1 / 4 bins is 0.25. These are other
    // definitions than those of refreshStats, whose weighted mean would put the centroid of the
    // same magnitudes at 4 / 7.
    EXPECT_FLOAT_EQ (stats.spread, 0.25f);
}

//==============================================================================
TEST (FFTFrame, FramesSizeTheirArraysForTheirBinsAndBands)
{
    FFT_Frame frame (64);
    EXPECT_EQ (frame.getNumBins(), 64);
    EXPECT_TRUE (frame.empty);
    // A frame of N bins holds 2N time samples, the second half leaving room for zero padding. The
    // grain transform therefore has 2N complex values, and grain has the 4N floats that fill the
    // same space.
    EXPECT_EQ (frame.timeData.size(), 128u);
    EXPECT_EQ (frame.onsetCurve.size(), 128u);
    EXPECT_EQ (frame.spectrum.size(), 64u);
    EXPECT_EQ (frame.bins.size(), 64u);
    EXPECT_EQ (frame.magnitudeChange.size(), 32u);
    EXPECT_EQ (frame.grain.size(), 256u);
    EXPECT_EQ (frame.grainSpectrum.size(), 128u);
    EXPECT_EQ (frame.product.size(), 128u);
    EXPECT_EQ (frame.melSpectrum.size(), 128u);
    EXPECT_EQ (frame.cepstra[0].size(), 64u);
    EXPECT_EQ (frame.outliers[1].size(), 64u);

    // Time data of another length resizes the frame; a shorter spectrum too.
    std::vector<float> data (256, 0.5f);
    frame.setTimeData (data.data(), (int) data.size());
    // The bin count follows as half the number of time samples, whereas setSpectrum below takes
    // its length as the bin count itself.
    EXPECT_EQ (frame.getNumBins(), 128);
    EXPECT_FALSE (frame.empty);
    EXPECT_EQ (frame.timeData[255], 0.5f);

    std::vector<Complex> spectrum (32, { 3.0f, 4.0f });
    frame.setSpectrum (spectrum.data(), (int) spectrum.size());
    EXPECT_EQ (frame.getNumBins(), 32);
    EXPECT_FALSE (frame.empty);
    EXPECT_FLOAT_EQ (frame.bins[5].magnitude, 5.0f);
    EXPECT_FLOAT_EQ (frame.bins[5].phase, std::atan2 (4.0f, 3.0f));

    FFT_Frame copy (8);
    copy.copyFrom (frame);
    // The copy started with 8 bins, so copyFrom has to take over the size of its source along with
    // the contents.
    EXPECT_EQ (copy.getNumBins(), 32);
    EXPECT_FALSE (copy.empty);
    EXPECT_EQ (copy.spectrum, frame.spectrum);

    frame.clear();
    EXPECT_TRUE (frame.empty);
    EXPECT_EQ (frame.spectrum[5], Complex());
}

TEST (FFTFrame, ABinCentredSineKeepsItsExpectedPhaseAdvanceBetweenFramesOneHopApart)
{
    constexpr int N = 64;

    // Between the frames the phase of a bin advances by bin * hop / 64 turns. Bin 5 with hop 7
    // gives 35 / 64 of a turn; bin 12 with hop 125 gives 23.4375 turns, so whole turns must be
    // dropped before comparing. That last hop is also longer than the frame, so the two frames
    // share no samples.
    const struct { int bin, hop; double phase; } rows[] {
        { 5, 7, 0.3 }, { 1, 32, -2.0 }, { 12, 125, 1.0 }, { 20, 1, 2.9 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("bin " + juce::String (row.bin) + ", hop " + juce::String (row.hop));

        const auto frameAt = [&] (int offset)
        {
            std::vector<double> x (N);
            // The offset moves the frame along one continuous sinusoid. Its whole number of cycles
            // per 64 samples puts all its energy in this bin and its mirror, so only the phase may
            // differ between frames.
            for (int n = 0; n < N; ++n)
                x[(size_t) n] = std::cos (twoPi * row.bin * (n + offset) / N + row.phase);

            auto frame = std::make_unique<FFT_Frame> (N);
            const auto spectrum = toFloat (dft (x));
            frame->setSpectrum (spectrum.data(), N);
            return frame;
        };

        auto first = frameAt (0);
        auto second = frameAt (row.hop);
        second->calculateChangeFrom (*first, row.hop);

        const auto& bin = second->bins[(size_t) row.bin];
        // A deviation of 2 counts as a full turn, so the distance to the nearest even number is
        // what matters: -1.99995 passes as 0.00005. Comparing with 0 directly would reject a
        // correct value that rounding pushed to the other end of the range.
        const double deviation = std::fmod (std::abs ((double) bin.phaseDeviation), 2.0);
        EXPECT_LT (std::min (deviation, 2.0 - deviation), 1.0e-4) << bin.phaseDeviation;
        EXPECT_GE (bin.phaseChange, 0.0f);
        EXPECT_LT (bin.phaseChange, (float) twoPi);
        // Both frames hold whole cycles of equal amplitude, so the magnitude is N / 2 = 32 in each
        // and the difference is rounding only.
        EXPECT_NEAR (bin.magnitudeChange, 0.0f, 1.0e-3f);
    }
}

TEST (FFTFrame, CepstralCoefficientsAreTheCosineTransformOfTheSeries)
{
    FFTProcessor analyser;
    // The transform length is twice the 128 values of the series, which matches the 256 in the
    // denominator of the cosine below.
    analyser.setResolution (256, true);

    // The fixed seed repeats the same series on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 generator (5);
    std::uniform_real_distribution<float> distribution (-3.0f, 1.0f);
    std::vector<float> x (128);
    for (auto& v : x)
        v = distribution (generator);

    FFT_Frame frame (64);
    std::vector<float> work (512);
    std::vector<Complex> workSpectrum (256);

    for (int set : { 0, 1 })
    {
        // Both sets get the same series and share the work buffers, so the second pass also shows
        // that what the first left in them does not affect the result. Coefficients, statistics
        // and outliers are stored per set.
        frame.calculateMFCC (analyser, x.data(), (int) x.size(), set, work.data(), workSpectrum);
        const auto& c = frame.cepstra[(size_t) set];

        // The cosine sum for k = 0 would be twice the sum of the series; the frame stores 0 in its
        // place, so the comparison with theory starts at k = 1.
        EXPECT_EQ (c[0], 0.0f);

        for (int k = 1; k <= 63; ++k)
        {
            double expected = 0.0;
            for (int n = 0; n < 128; ++n)
                expected += 2.0 * x[(size_t) n] * std::cos (pi * k * (2 * n + 1) / 256.0);

            // The tolerance grows with the coefficient, since float rounding does too: an expected
            // 50 may be off by 0.051, an expected 0 by 0.001.
            EXPECT_NEAR (c[(size_t) k], expected, 1.0e-3 * (1.0 + std::abs (expected))) << k;
        }

        // Outliers: at least one standard deviation away from sum / 128.
        const auto& stats = frame.cepstraStats[(size_t) set];
        // The outlier check divides by the deviation, so a zero must end the test here instead of
        // turning the comparisons into NaN.
        ASSERT_GT (stats.deviation, 0.0f);
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ (frame.outliers[(size_t) set][(size_t) k],
                       std::abs ((c[(size_t) k] - stats.sum / 128.0f) / stats.deviation) >= 1.0f) << k;
    }
}

TEST (FFTFrame, TheMedianFilterTakesTheMedianByMagnitudeAndTheMeanOfTwoMiddles)
{
    FFT_Frame frame (5);
    const std::vector<Complex> spectrum { { 1, 0 }, { 0, 5 }, { -2, 0 }, { 8, 0 }, { 0, -3 } };
    frame.setSpectrum (spectrum.data(), 5);

    auto unchanged = frame.spectrum;
    frame.applyMedianFilter (1);
    EXPECT_EQ (frame.spectrum, unchanged) << "a window of one bin";

    frame.applyMedianFilter (3);
    // The window is clipped at the ends, so bin 0 sees only 1 and 5i and takes their mean, 0.5 +
    // 2.5i. Bin 1 orders 1, 5i, -2 by magnitude and takes -2 with its sign. Each window must read
    // unfiltered bins: bin 2 takes 5i from 5i, -2, 8, but would get -2 if the new value of bin 1
    // were already in place.
    const std::vector<Complex> expected { { 0.5f, 2.5f }, { -2, 0 }, { 0, 5 }, { 0, -3 }, { 4, -1.5f } };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (frame.spectrum[i], expected[i]) << i;
}

TEST (FFTFrame, GrainsTransformTheirZeroPaddedFrameAndMultiplyWithOtherFrames)
{
    constexpr int N = 8;
    FFTProcessor analyser;
    analyser.setResolution (2 * N, true);

    std::vector<float> data (2 * N, 0.0f);
    data[0] = 1.0f;
    data[1] = 2.0f;

    FFT_Frame a (N), b (N);
    a.setTimeData (data.data(), 2 * N);
    // The buffer is reused before either grain is built, so setTimeData must have taken a copy: a
    // frame that only pointed at it would give a time sum of 0 for a, not 3.
    data[1] = -1.0f;
    b.setTimeData (data.data(), 2 * N);
    a.buildGrain (analyser);
    b.buildGrain (analyser);

    ASSERT_TRUE (a.grainBuilt);
    EXPECT_FLOAT_EQ (a.grainStats.timeSum, 3.0f);
    EXPECT_FLOAT_EQ (a.grainStats.timeEnergy, 5.0f);

    // X(k) = 1 + 2 e^(-2 pi i k / 16), Y(k) = 1 - e^(-2 pi i k / 16)
    for (int k = 0; k < 2 * N; ++k)
    {
        const auto z = std::polar (1.0, -twoPi * k / (2.0 * N));
        const auto X = 1.0 + 2.0 * z, Y = 1.0 - z;

        // For real input the bins above N are the conjugates of those below, so theory is checked
        // for 0 to N only. The products are checked over all 2N bins, against the grain spectra as
        // stored.
        if (k <= N)
        {
            EXPECT_NEAR (std::abs (std::complex<double> (a.grainSpectrum[(size_t) k]) - X), 0.0, 1.0e-5) << k;
            EXPECT_NEAR (std::abs (std::complex<double> (a.grainConjugate[(size_t) k]) - std::conj (X)), 0.0, 1.0e-5) << k;
        }

        // This call multiplies the two spectra as they are, while calculateConvolution conjugates
        // the first. At k = 4, z is -i, X is 1 - 2i and Y is 1 + i: the first product is 3 - i,
        // the second -1 + 3i. Both calls write to the same array, so each result is checked before
        // the next call.
        a.calculateCrossCorrelation (b);
        EXPECT_NEAR (std::abs (std::complex<double> (a.product[(size_t) k])
                               - std::complex<double> (a.grainSpectrum[(size_t) k]) * std::complex<double> (b.grainSpectrum[(size_t) k])), 0.0, 1.0e-5);
        a.calculateConvolution (b);
        EXPECT_NEAR (std::abs (std::complex<double> (a.product[(size_t) k])
                               - std::conj (std::complex<double> (a.grainSpectrum[(size_t) k])) * std::complex<double> (b.grainSpectrum[(size_t) k])), 0.0, 1.0e-5);
    }

    // An analyser of another length builds no grain.
    FFT_Frame c (N);
    analyser.setResolution (N, true);
    c.buildGrain (analyser);
    EXPECT_FALSE (c.grainBuilt);
}

TEST (FFTFrame, TheOnsetIsTheSampleOfTheLargestRiseOfTheRunningLevel)
{
    FFT_Frame frame (64);
    std::vector<float> data (128, 0.0f);
    for (int i = 40; i < 128; ++i)
        data[(size_t) i] = 0.5f;
    frame.setTimeData (data.data(), 128);
    frame.calculateOnsetSample();

    EXPECT_EQ (frame.onsetSample, 40);
    // One sample of 0.5 in a window of 64 lifts the level from 0 to 0.0625. The next sample brings
    // it to about 0.088, a rise of only 0.026, so the first step is the largest and marks the
    // onset.
    EXPECT_NEAR (frame.onsetCurve[40], std::sqrt (0.25f / 64.0f), 1.0e-6f);
    EXPECT_EQ (frame.onsetCurve[39], 0.0f);
}

TEST_F (FrameTest, AnEmptyMelBandStaysMinusOneInTheMelChange)
{
    constexpr int N = 64;
    constexpr float rate = 48000.0f;

    const auto frameOf = [&] (float amplitude)
    {
        std::vector<double> x (N);
        for (int n = 0; n < N; ++n)
            x[(size_t) n] = amplitude * std::cos (twoPi * 9 * n / N);

        auto frame = std::make_unique<FFT_Frame> (N);
        const auto spectrum = toFloat (dft (x));
        frame->setSpectrum (spectrum.data(), N);
        frame->calculateMelSpectrum (FFT_Frame::defaultMelBands, rate);
        return frame;
    };

    auto previous = frameOf (1.0f);
    auto current = frameOf (2.0f);
    current->calculateMelChange (*previous);

    std::vector<float> reference (FFT_Frame::defaultMelBands);
    // The reference uses the same spectrum, band count and rate, so the comparison in the loop can
    // be exact.
    FFTProcessor::buildMelSpec (current->spectrum.data(), N, reference.data(), FFT_Frame::defaultMelBands, rate,
                                0.0f, 0.0f, nullptr, true);

    int emptyBands = 0;

    for (int i = 0; i < FFT_Frame::defaultMelBands; ++i)
    {
        EXPECT_EQ (current->melSpectrum[(size_t) i], reference[(size_t) i]) << i;

        if (current->melSpectrum[(size_t) i] == -1.0f)
        {
            ++emptyBands;
            // Subtracting two empty bands would give -1 - (-1) = 0, which reads as a band that
            // held steady. The marker has to be carried over instead.
            EXPECT_EQ (current->melChange[(size_t) i], -1.0f) << i;
        }
        else
        {
            EXPECT_FLOAT_EQ (current->melChange[(size_t) i], current->melSpectrum[(size_t) i] - previous->melSpectrum[(size_t) i]) << i;
        }
    }

    // The bins lie 750 Hz apart, wider than the lowest bands. Without this check the loop could
    // pass without having met an empty band.
    EXPECT_GT (emptyBands, 0) << "64 bins at 48 kHz leave the low bands empty";

    // Products of the mel changes.
    std::vector<Complex> product;
    current->calculateMelXCorrelation (*previous, product);
    ASSERT_EQ (product.size(), (size_t) FFT_Frame::defaultMelBands);
    EXPECT_EQ (product[0], Complex (current->melChange[0] * previous->melChange[0], 0.0f));

    // Mel spectra of different lengths leave the change alone.
    previous->calculateMelSpectrum (32, rate);
    // The value 42 is a marker that shows whether the call wrote here. Band 100 lies beyond the 32
    // bands of the previous frame, so a subtraction at this index would read past its end.
    current->melChange[100] = 42.0f;
    current->calculateMelChange (*previous);
    EXPECT_EQ (current->melChange[100], 42.0f);
}

//==============================================================================
TEST_F (FrameTest, AMeasureFrameIsTheMonoMixFromItsStartFollowedByZerosAndItsWindowedTransform)
{
    // 120 bpm in 4/4 at 8 kHz: a measure of 16000 samples.
    shared->setSampleRateAndBlockSize (8000.0, 64);

    struct Host : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setPpqPosition (0.0);
            return info;
        }
    } host;
    shared->getPlayHead().updateFromDAW (&host);
    // Every index below wraps at 16000, so the test stops here if tempo, time signature and sample
    // rate do not give that length.
    ASSERT_EQ (shared->getMeasureLengthSamples(), 16000);

    constexpr int N = 32;
    FFTProcessor analyser;
    analyser.setResolution (N, true);

    // Left n / 1000, right 1 - n / 1000 at absolute sample n.
    juce::AudioBuffer<float> block (2, 1000);
    // Seventeen blocks make 17000 samples. The last one wraps and writes the values for n = 0 to
    // 999 again, so the buffer holds one consistent measure while the write position stands at
    // 1000.
    for (int start = 0; start < 16100; start += 1000)
    {
        for (int i = 0; i < 1000; ++i)
        {
            const int n = (start + i) % 16000;
            block.setSample (0, i, (float) n / 1000.0f);
            // The divisor differs from that of the left channel, so the mono mix changes with n
            // and a read from a wrong place shows. At n = 15990 the mix is 0.5 * 15.99 + 0.5 *
            // 0.000625, about 7.9953.
            block.setSample (1, i, 1.0f - (float) n / 16000.0f);
        }
        analyser.writeToSTFTBuffer (block);
    }

    EXPECT_EQ (analyser.getSTFTWritePosition(), 17000 % 16000);

    // With the write position at 1000, a span is available unless it holds that position.
    const struct { int start; bool available; } availability[] {
        { 2000, true }, { 990, false }, { 1000, false }, { 968, true }, { 15990, true }, { 15000, true }, { 985, false }, { 0, true },
    };

    for (const auto& row : availability)
        EXPECT_EQ (analyser.is_STFT_available (row.start, N), row.available) << row.start;

    FFT_Frame frame (N);
    const int start = 15990; // wraps at the measure's end
    analyser.read_STFT (start, N, frame);

    EXPECT_FALSE (frame.empty);
    // Position and length are fractions of the measure, here 0.999375 and 0.002, not sample
    // counts.
    EXPECT_FLOAT_EQ (frame.position, (float) start / 16000.0f);
    EXPECT_FLOAT_EQ (frame.length, (float) N / 16000.0f);
    ASSERT_EQ (frame.getNumBins(), N);

    std::vector<double> windowed (N);

    for (int i = 0; i < N; ++i)
    {
        const int n = (start + i) % 16000;
        const float expected = 0.5f * ((float) n / 1000.0f) + 0.5f * (1.0f - (float) n / 16000.0f);
        EXPECT_FLOAT_EQ (frame.timeData[(size_t) i], expected) << i;
        EXPECT_EQ (frame.timeData[(size_t) (N + i)], 0.0f);
        // The expected window is a periodic Hann, divided by N and not N - 1: 0 at i = 0 and 1 at
        // i = 16. It applies to the transform only; timeData keeps the plain mix.
        windowed[(size_t) i] = expected * 0.5 * (1.0 - std::cos (twoPi * i / N));
    }

    const auto X = dft (windowed);

    for (int k = 0; k < N; ++k)
    {
        EXPECT_NEAR (std::abs (std::complex<double> (frame.spectrum[(size_t) k]) - X[(size_t) k]), 0.0, 1.0e-4 * (1.0 + std::abs (X[(size_t) k]))) << k;
        EXPECT_NEAR (frame.bins[(size_t) k].magnitude, std::abs (X[(size_t) k]), 1.0e-4 * (1.0 + std::abs (X[(size_t) k]))) << k;
    }

    // A frame of another length than the analysis gets no transform.
    FFT_Frame other (N);
    analyser.read_STFT (0, 2 * N, other);
    // The frame still takes the requested size of 64 bins; only the transform is left out, so the
    // loop runs over 64 zeros.
    EXPECT_EQ (other.getNumBins(), 2 * N);
    for (const auto& value : other.spectrum)
        EXPECT_EQ (value, Complex());

    analyser.resetSTFT();
    EXPECT_EQ (analyser.getSTFTWritePosition(), 0);
    // JUCE keeps this as a flag on the buffer, set by clearing it as a whole, so the samples
    // themselves are not read here.
    EXPECT_TRUE (analyser.getMeasureBuffer().hasBeenCleared());
}

} // namespace fft_frame_test
