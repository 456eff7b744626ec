/*
 * Tests that pin down the filter band's design, its audio processing, its coefficient glides and
 * its parameter ranges. The helpers at the top rebuild the expected coefficients from formulas,
 * derive a response from them and measure real output with sines, so the band is judged against
 * independent arithmetic. A typical test sets the type and order fields, calls the rebuild, which
 * takes neither as an argument, and runs enough silence to end the glides before reading
 * coefficients. Others feed identical seeded noise to twin bands over different processing routes
 * and compare the outputs, often bit for bit. Twins must receive the same redesigns at the same
 * block, since filter state and glide position carry over between calls.
 */
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "engine/FilterBand.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <random>

namespace filter_band_test
{

namespace
{
using Biquad = std::array<float, 5>; // b0 b1 b2 a1 a2, divided by a0

constexpr float pi = 3.14159265358979323846f;

/** The stage design, from the bilinear (cotangent) forms for the pass, notch and all-pass types and the
    cookbook forms for shelves and peaks, in single precision, normalised by a0. */
Biquad expectedStage (int type, float sampleRate, float frequency, float q, float gain, int order)
{
    // The limits apply to the frequency alone: a request for 10 Hz gives exactly the coefficients
    // of 20 Hz, and 30000 Hz those of 20000 Hz.
    const float f = std::clamp (frequency, 20.0f, 20000.0f);
    // The cascade multiplies its stage gains, so each stage takes the order-th root: a gain of 4
    // over 2 stages is 2 per stage, over 4 stages about 1.414.
    const float stageGain = std::pow (gain, 1.0f / (float) order);

    // This scratch order keeps a0 at index 3, unlike the five-value result, so the final line
    // skips that index when it normalises.
    std::array<float, 6> c {}; // b0 b1 b2 a0 a1 a2

    if (type >= 1 && type <= 4)
    {
        const float t = std::tan (pi * f / sampleRate);
        // The high-pass works with the tangent and the other three with its reciprocal. That is
        // why the a1 term below reads nn - 1 for the high-pass and 1 - nn for the rest.
        const float n = type == 2 ? t : 1.0f / t;
        const float nn = n * n;
        const float invQ = 1.0f / q;
        // c1 already contains the division by a0, so these four types put 1 in the a0 slot and the
        // normalisation at the end leaves them unchanged.
        const float c1 = 1.0f / (1.0f + invQ * n + nn);
        const float a2 = c1 * (1.0f - invQ * n + nn);

        if (type == 1)
            c = { c1, c1 * 2.0f, c1, 1.0f, c1 * 2.0f * (1.0f - nn), a2 };
        else if (type == 2)
            c = { c1, c1 * -2.0f, c1, 1.0f, c1 * 2.0f * (nn - 1.0f), a2 };
        else if (type == 3)
            c = { c1 * n * invQ, 0.0f, -c1 * n * invQ, 1.0f, c1 * 2.0f * (1.0f - nn), a2 };
        else
            c = { c1 * (1.0f + nn), 2.0f * c1 * (1.0f - nn), c1 * (1.0f + nn), 1.0f, 2.0f * c1 * (1.0f - nn), a2 };
    }
    else if (type == 5 || type == 6)
    {
        // A is the square root of the stage gain because the shelf formulas reach A squared at the
        // shelf's end. For a low shelf at DC the numerator sums to 4 * A * A * (1 - cosw) and the
        // denominator to 4 * (1 - cosw), which leaves the stage gain.
        const float A = std::sqrt (stageGain);
        const float w = 2.0f * pi * f / sampleRate;
        const float cosw = std::cos (w);
        const float beta = std::sin (w) * std::sqrt (A) / q;
        const float am1 = A - 1.0f, ap1 = A + 1.0f;

        // The high shelf is the low shelf with the sign of cosw turned over and b1 and a1 negated,
        // so a change to one branch needs its mirror image in the other.
        if (type == 5)
            c = { A * (ap1 - am1 * cosw + beta), A * 2.0f * (am1 - ap1 * cosw), A * (ap1 - am1 * cosw - beta),
                  ap1 + am1 * cosw + beta, -2.0f * (am1 + ap1 * cosw), ap1 + am1 * cosw - beta };
        else
            c = { A * (ap1 + am1 * cosw + beta), A * -2.0f * (am1 + ap1 * cosw), A * (ap1 + am1 * cosw - beta),
                  ap1 - am1 * cosw + beta, 2.0f * (am1 - ap1 * cosw), ap1 - am1 * cosw - beta };
    }
    else // 7 and 8: peak
    {
        // At the centre frequency the peak's response is (alpha * A) / (alpha / A), that is A
        // squared, so the root taken here makes the stage gain come out exactly there.
        const float A = std::sqrt (stageGain);
        const float w = 2.0f * pi * f / sampleRate;
        const float alpha = std::sin (w) / (q * 2.0f);
        const float c2 = -2.0f * std::cos (w);
        c = { 1.0f + alpha * A, c2, 1.0f - alpha * A, 1.0f + alpha / A, c2, 1.0f - alpha / A };
    }

    // Shelves and peaks are the types whose a0 differs from 1, so they depend on this division.
    const float inv = 1.0f / c[3];
    return { c[0] * inv, c[1] * inv, c[2] * inv, c[4] * inv, c[5] * inv };
}

// The twin depends on frequency and Q only; type, gain and order do not enter. Its numerator is
// its denominator in reverse order (b0 = a2, b1 = a1, b2 = a0 = 1), which is what gives a
// magnitude of 1 at every frequency.
Biquad expectedAllPass (float sampleRate, float frequency, float q)
{
    const float f = std::clamp (frequency, 20.0f, 20000.0f);
    const float n = 1.0f / std::tan (pi * f / sampleRate);
    const float invQ = 1.0f / q;
    const float c1 = 1.0f / (1.0f + invQ * n + n * n);
    const float b0 = c1 * (1.0f - n * invQ + n * n);
    const float b1 = c1 * 2.0f * (1.0f - n * n);
    return { b0, b1, 1.0f, b1, b0 }; // a0 = 1
}

/** |H| of a cascade of identical stages at f, evaluated in double from the stored coefficients. */
double cascadeMagnitude (const Biquad& c, int stages, double f, double sampleRate)
{
    // The stage is evaluated on the unit circle, where z1 is a delay of one sample and z2 of two.
    // All stages are the same, so the cascade's magnitude is one stage's magnitude raised to the
    // number of stages.
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / sampleRate);
    const auto z2 = z1 * z1;
    const auto h = ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2) / (1.0 + (double) c[3] * z1 + (double) c[4] * z2);
    return std::pow (std::abs (h), stages);
}

// Returns a copy of the five values, so a test can keep a snapshot and compare it after later
// redesigns have changed the set itself.
std::array<double, 5> storedCoefficients (const FilterBand::Coefficients& set)
{
    const auto* raw = set.getRawCoefficients();
    return { raw[0], raw[1], raw[2], raw[3], raw[4] };
}

// The tolerance is two millionths of the expected value, which leaves room for single-precision
// rounding. The added 1.0e-12 keeps the bound above zero where a coefficient is exactly zero, as
// b1 of the band-pass is.
void expectCoefficientsMatch (const std::array<double, 5>& actual, const Biquad& expected, const std::string& what)
{
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (actual[i], (double) expected[i], 2.0e-6 * std::abs ((double) expected[i]) + 1.0e-12)
            << what << ", coefficient " << i;
}

/** Runs the band until its coefficient ramps are over (they last at most 480 samples here). */
void settleRamps (FilterBand& band, int samples = 1024)
{
    // Silence moves the glides along without filling the states of a fresh band, so a test can
    // start its own recursion from zero afterwards. Both process calls are made because tests read
    // the normal coefficients as well as the all-pass ones.
    juce::AudioBuffer<float> silence (2, samples);
    silence.clear();
    band.process (silence);
    band.process_phaseOnly (silence);
}

/** Plays a sine through the band (or its all-pass twin) until it settles, then measures the output's
    amplitude at that frequency by a least-squares fit of sine and cosine. */
class SineMeter
{
public:
    // Keeps a reference, so the band must outlive the meter. Nothing is reset here or between
    // measurements; the band carries its state from one probe to the next.
    SineMeter (FilterBand& b, double rate, bool phaseOnly) : band (b), sampleRate (rate), allPass (phaseOnly) {}

    // Returns output amplitude over input amplitude, so 1 means unchanged level. The settling time
    // has to cover any coefficient glide still running as well as the ringing left by the previous
    // probe frequency.
    double measure (double frequency, int settleSamples, int measureSamples = 8192)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
        constexpr int block = 512;
        juce::AudioBuffer<float> buffer (2, block);
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
        int channelMismatches = 0;

        // Runs whole blocks, so the window may be longer than asked. With 22050 settling and 8192
        // measuring samples, 60 blocks or 30720 samples are played and 8670 of them are measured.
        for (int done = 0; done < settleSamples + measureSamples; done += block)
        {
            for (int i = 0; i < block; ++i)
            {
                // The phase comes from the running sample index and not from the index within the
                // block, so the sine continues without a jump across block borders.
                const float x = (float) (amplitude * std::sin (w * (double) (done + i)));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            allPass ? band.process_phaseOnly (buffer) : band.process (buffer);

            for (int i = 0; i < block; ++i)
            {
                const int n = done + i;

                // The border may fall inside a block: with 22050 settling samples, the block
                // starting at 22016 counts from its 35th sample on.
                if (n < settleSamples)
                    continue;

                const double s = std::sin (w * n), c = std::cos (w * n), y = buffer.getSample (0, i);
                // These are the sums of the normal equations for y = a * sin + b * cos. The
                // reference sine and cosine are computed in double, not read back from the
                // single-precision buffer.
                ss += s * s; cc += c * c; sc += s * c; ys += y * s; yc += y * c;
                // Both channels got the same samples, so any difference means that they were
                // filtered by different coefficients or from different states.
                channelMismatches += buffer.getSample (0, i) != buffer.getSample (1, i) ? 1 : 0;
            }
        }

        EXPECT_EQ (channelMismatches, 0) << "both channels share one design";

        // The window rarely holds a whole number of periods, so sine and cosine are not quite
        // orthogonal and the sc terms correct for that. The frequency must lie strictly between
        // zero and half the sample rate; at either end the sine sums vanish and so does this
        // determinant.
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        // The root of a * a + b * b does not depend on the phase shift of the filter, so the same
        // measurement serves the all-pass twin.
        return std::sqrt (a * a + b * b) / amplitude;
    }

private:
    static constexpr double amplitude = 0.25;
    FilterBand& band;
    double sampleRate;
    bool allPass;
};

void expectMagnitudeMatches (double measured, double expected, const std::string& what)
{
    constexpr double floorLevel = 0.001; // -60 dB: below it an absolute bound applies

    // Decibels suit the normal case, but in a notch or far down a steep slope the expected value
    // nears zero, where the logarithm would magnify rounding without limit. There the bound is
    // 1.0e-5 in plain amplitude.
    if (expected > floorLevel)
        EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (expected), 0.01) << what;
    else
        EXPECT_NEAR (measured, expected, 1.0e-5) << what;
}

// The seed fixes the sequence, so calls with equal arguments give equal buffers and a failure can
// be repeated. Channels are filled one after the other from one generator, so left and right
// differ.
juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, uniform (random));

    return buffer;
}

// Compares bytes and not values, so a NaN equals the same NaN and +0 differs from -0. The length
// is taken from the first buffer; the second must be at least as long and both must have the
// channel.
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                        sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

// The type is used directly as an index and must lie in 0 to 8. The test with a type of 9 prints
// its own description instead.
const char* typeName (int type)
{
    static const char* names[] = { "none", "low-pass", "high-pass", "band-pass", "notch",
                                   "low shelf", "high shelf", "peak", "peak (8)" };
    return names[type];
}
} // namespace

//==============================================================================
TEST (FilterBandDesign, EveryTypeAndOrderMatchesItsFormulaAndTheTwinIsTheAllPass)
{
    struct Case { float rate, frequency, q, gain; };
    const Case cases[] = {
        { 44100.0f, 1000.0f, 0.70710677f, 4.0f },
        { 48000.0f, 250.0f, 3.0f, 0.3f },
        { 44100.0f, 10.0f, 1.0f, 2.0f },     // designed at 20 Hz
        { 48000.0f, 30000.0f, 0.5f, 0.5f },  // designed at 20000 Hz
    };

    for (const auto& c : cases)
    {
        for (int type = 1; type <= 8; ++type)
        {
            for (int order = 1; order <= 8; ++order)
            {
                FilterBand band;
                // Sets the glide length for this sample rate before the design starts a glide.
                band.reset (c.rate);
                band.filterType = type;
                band.order = order;
                band.rebuildFilterCascades (c.rate, c.frequency, c.q, c.gain);
                settleRamps (band);

                const auto what = std::string (typeName (type)) + " order " + std::to_string (order) + " at "
                                + std::to_string (c.frequency) + " Hz, " + std::to_string (c.rate);

                // Every active stage is compared, since the cascade is built from identical stages
                // and an error could sit in a later one only.
                for (int stage = 0; stage < order; ++stage)
                {
                    expectCoefficientsMatch (storedCoefficients (*band.stageCoefficients[(size_t) stage]),
                                             expectedStage (type, c.rate, c.frequency, c.q, c.gain, order), what);
                    expectCoefficientsMatch (storedCoefficients (*band.allPassCoefficients[(size_t) stage]),
                                             expectedAllPass (c.rate, c.frequency, c.q), what + " (all-pass)");
                }
            }
        }
    }
}

TEST (FilterBandDesign, ALowShelfOfOrderFourUsesTheFourthRootOfTheGainPerStage)
{
    FilterBand band;
    band.filterType = FilterBand::lowShelf;
    band.order = 4;
    band.rebuildFilterCascades (44100.0f, 500.0f, 0.7f, 4.0f);
    settleRamps (band);

    const auto stage = storedCoefficients (*band.stageCoefficients[0]);
    // The magnitude helper takes single-precision coefficients, so the stored values are narrowed
    // first; this is the source of the error that the tolerances below allow.
    const Biquad stored { (float) stage[0], (float) stage[1], (float) stage[2], (float) stage[3], (float) stage[4] };

    // At DC a low shelf passes its own gain: each stage gives sqrt(2), the cascade 4 (to the precision
    // of single-precision coefficients, whose sums cancel at DC).
    EXPECT_NEAR (cascadeMagnitude (stored, 1, 0.0, 44100.0), std::sqrt (2.0), 2.0e-4);
    EXPECT_NEAR (cascadeMagnitude (stored, 4, 0.0, 44100.0), 4.0, 1.0e-3);
}

TEST (FilterBandDesign, SampleRateZeroChangesNothingAndFrequencyZeroOnlyMarksTheSectionReady)
{
    FilterBand band;
    // A sample rate of zero must return before anything is touched: the flags stay down, the
    // smoothed frequency keeps its target of zero and no ramp starts.
    band.rebuildFilterCascades (0.0f, 1000.0f, 1.0f, 1.0f);
    EXPECT_FALSE (band.enabled.load());
    EXPECT_FALSE (band.set.load());
    EXPECT_EQ (band.smoothedFreq.getTargetValue(), 0.0f);
    EXPECT_FALSE (band.coefficientRamps[0][0].isRamping());

    band.rebuildFilterCascades (44100.0f, 1000.0f, 1.0f, 2.0f);
    settleRamps (band);
    // The snapshot is taken after settling, so it holds the finished 1000 Hz design that both
    // later calls must leave in place.
    const auto before = storedCoefficients (*band.stageCoefficients[0]);

    // With a frequency of zero the parameter values are still taken over, and at once, so the
    // smoothed frequency reads 0 and no change is pending. Only the coefficients stay.
    band.rebuildFilterCascades (44100.0f, 0.0f, 1.0f, 2.0f);
    EXPECT_TRUE (band.enabled.load());
    EXPECT_TRUE (band.set.load());
    EXPECT_EQ (band.smoothedFreq.getCurrentValue(), 0.0f);
    EXPECT_FALSE (band.paramHasChanged());
    settleRamps (band);
    // Exact equality is meant here: the settling run before it would have moved the values if a
    // glide had been started.
    EXPECT_EQ (storedCoefficients (*band.stageCoefficients[0]), before);

    // A Q of zero behaves the same way: the new frequency of 3000 Hz is taken over while the
    // coefficients remain those of the last usable design.
    band.rebuildFilterCascades (44100.0f, 3000.0f, 0.0f, 2.0f);
    EXPECT_EQ (band.smoothedFreq.getCurrentValue(), 3000.0f);
    settleRamps (band);
    EXPECT_EQ (storedCoefficients (*band.stageCoefficients[0]), before);
}

TEST (FilterBandDesign, UnusableDesignsKeepTheLastGoodOneAndNothingRunsAway)
{
    struct Case { const char* what; int type; float frequency, q, gain; };
    // The NaN gain is paired with a peak because the pass types do not use the gain at all, so it
    // would prove nothing there.
    const Case cases[] = {
        { "NaN frequency", FilterBand::lowPass, std::nanf (""), 1.0f, 1.0f },
        { "negative Q", FilterBand::lowPass, 1000.0f, -1.0f, 1.0f },
        { "NaN gain on a peak", FilterBand::peak, 1000.0f, 1.0f, std::nanf ("") },
        { "type outside 1..8", 9, 1000.0f, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        // Each case begins with a new band and a usable design, so one case cannot hide or cause
        // the failure of the next.
        FilterBand band;
        band.rebuildFilterCascades (44100.0f, 500.0f, 1.0f, 2.0f);
        settleRamps (band);
        const auto before = storedCoefficients (*band.stageCoefficients[0]);

        band.filterType = c.type;
        band.rebuildFilterCascades (44100.0f, c.frequency, c.q, c.gain);
        // A bad target would show only once the ramps move towards it, hence the run before the
        // comparison.
        settleRamps (band);
        EXPECT_EQ (storedCoefficients (*band.stageCoefficients[0]), before) << c.what;
    }

    // A zero gain on a peak is designed at -100 dB instead of dividing by zero.
    FilterBand peak;
    peak.rebuildFilterCascades (44100.0f, 1000.0f, 1.0f, 0.0f);
    auto buffer = noise (2, 4096, 7);
    peak.process (buffer);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}

TEST (FilterBandDesign, AtRatesBelowFortyKilohertzTheTopDesignStaysBelowNyquistAndStable)
{
    // Half of these rates is 16000 and 11025 Hz, below the 20000 Hz asked for. Used as it is, pi *
    // 20000 / 32000 lies beyond a quarter turn, where the tangent is negative and the low-pass
    // formula no longer gives a stable filter.
    for (const float rate : { 32000.0f, 22050.0f })
    {
        for (const int type : { (int) FilterBand::lowPass, (int) FilterBand::peak, (int) FilterBand::highShelf })
        {
            FilterBand band;
            band.reset (rate);
            band.filterType = type;
            band.rebuildFilterCascades (rate, 20000.0f, 0.7f, 2.0f);

            auto buffer = noise (2, (int) rate, 3);
            band.process (buffer);
            // Looks at the second half of one second of noise. An unstable filter would have grown
            // far past 10 by then, while input within 1 and a gain of 2 stay well below it.
            EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples() / 2, buffer.getNumSamples() / 2), 10.0f)
                << typeName (type) << " at " << rate;
        }
    }
}

TEST (FilterBandDesign, TheDoublePrecisionDesignMatchesTheFormulaAndLeavesTheFlagsAlone)
{
    FilterBand band;
    band.filterType = FilterBand::highPass;
    band.order = 2;
    // This entry takes double arguments and sets the coefficient targets without going through the
    // rebuild.
    band.retargetDesign (48000.0, 800.0, 0.7071, 1.0);
    EXPECT_FALSE (band.set.load());

    // Both flags are raised by hand because process passes its input through while they are down,
    // and the ramps are meant to run here.
    band.set = true;
    band.enabled = true;
    settleRamps (band);

    // In double precision: high-pass with n = tan(pi f / fs).
    const double n = std::tan (juce::MathConstants<double>::pi * 800.0 / 48000.0), invQ = 1.0 / 0.7071;
    const double c1 = 1.0 / (1.0 + invQ * n + n * n);
    const std::array<double, 5> expected { c1, -2.0 * c1, c1, c1 * 2.0 * (n * n - 1.0), c1 * (1.0 - invQ * n + n * n) };
    // The second stage is read, to show that the targets reach more than the first one.
    const auto stored = storedCoefficients (*band.stageCoefficients[1]);

    // A bound of 1.0e-13 is far below single-precision rounding, so a single float step anywhere
    // in the design or the ramp would fail here.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (stored[i], expected[i], 1.0e-13);
}

//==============================================================================
TEST (FilterBandProcessing, SettledSinesFollowTheDesignedResponseForEveryTypeAndCascade)
{
    // The probes crowd around the design frequency of 1000 Hz, where notch, band-pass and peak
    // change fastest, and reach out to both ends. The top one stays below half of either sample
    // rate.
    const double probes[] = { 40.0, 200.0, 700.0, 950.0, 1000.0, 1050.0, 1500.0, 4000.0, 12000.0, 19000.0 };

    for (const double rate : { 44100.0, 48000.0 })
    {
        for (int type = 1; type <= 8; ++type)
        {
            for (int order = 1; order <= 8; ++order)
            {
                // At its corner a low-pass or high-pass stage has a magnitude equal to its Q. With
                // 0.707 eight stages fall to about 0.0625 there, while a Q of 2 would raise them
                // to 256.
                const float q = type <= 2 ? 0.70710677f : 2.0f, gain = 4.0f, frequency = 1000.0f;

                FilterBand band;
                band.reset ((float) rate);
                band.filterType = type;
                band.order = order;
                band.rebuildFilterCascades ((float) rate, frequency, q, gain);

                const auto stage = expectedStage (type, (float) rate, frequency, q, gain, order);
                // One meter and one band serve all probes of a case, so the first measurement also
                // has to sit out the first glide; half a second of settling covers it.
                SineMeter meter (band, rate, false);

                for (const double f : probes)
                    expectMagnitudeMatches (meter.measure (f, (int) rate / 2), cascadeMagnitude (stage, order, f, rate),
                                            std::string (typeName (type)) + " order " + std::to_string (order)
                                                + " probe " + std::to_string (f) + " Hz at " + std::to_string (rate));
            }
        }
    }
}

// Checks the twin by sound where the design tests check it by coefficients. With an order of 8 an
// error in one stage is counted eight times.
TEST (FilterBandProcessing, TheAllPassTwinHasUnitMagnitude)
{
    for (const int order : { 1, 3, 8 })
    {
        FilterBand band;
        band.order = order;
        band.rebuildFilterCascades (44100.0f, 2000.0f, 4.0f, 1.0f);
        SineMeter meter (band, 44100.0, true);

        for (const double f : { 30.0, 500.0, 1900.0, 2000.0, 2100.0, 9000.0, 20000.0 })
            EXPECT_NEAR (20.0 * std::log10 (meter.measure (f, 22050)), 0.0, 0.01) << "order " << order << ", " << f << " Hz";
    }
}

TEST (FilterBandProcessing, ASectionThatIsNotSetAndEnabledIsABitExactPassThrough)
{
    auto input = noise (2, 777, 11);
    // A NaN and the smallest denormal are planted because any arithmetic, cleaning or flushing on
    // the way could alter them, while an untouched buffer keeps their bits.
    input.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 6, std::numeric_limits<float>::denorm_min());

    // This band never had a design, so neither flag is up.
    FilterBand fresh;
    auto buffer = input;
    fresh.process (buffer);
    EXPECT_TRUE (bitIdentical (buffer, input, 0));
    EXPECT_TRUE (bitIdentical (buffer, input, 1));

    FilterBand switchedOff;
    // Here a design exists and only the enabled flag is lowered, which shows that one missing flag
    // is enough to pass the input through.
    switchedOff.rebuildFilterCascades (44100.0f, 1000.0f, 1.0f, 4.0f);
    switchedOff.enabled = false;
    buffer = input;
    switchedOff.process (buffer);
    EXPECT_TRUE (bitIdentical (buffer, input, 0));
    EXPECT_TRUE (bitIdentical (buffer, input, 1));
}

TEST (FilterBandProcessing, ChannelSwitchesChooseWhichChannelsAreFiltered)
{
    const auto input = noise (2, 2048, 5);

    FilterBand both, rightOnly, leftOnly, mono;
    // The bands are not settled first, so the comparison also covers the glide that starts with
    // the first design.
    for (auto* band : { &both, &rightOnly, &leftOnly, &mono })
    {
        band->filterType = FilterBand::lowPass;
        band->rebuildFilterCascades (44100.0f, 500.0f, 0.7f, 1.0f);
    }
    rightOnly.use_L = false;
    leftOnly.use_R = false;

    auto reference = input, right = input, left = input;
    both.process (reference);
    rightOnly.process (right);
    leftOnly.process (left);

    // Each one-sided band must leave the other channel's bits alone and give on its own channel
    // the very bits of the band that filters both. Filtering one channel therefore may not depend
    // on whether the other one is filtered.
    EXPECT_TRUE (bitIdentical (right, input, 0));
    EXPECT_TRUE (bitIdentical (right, reference, 1));
    EXPECT_TRUE (bitIdentical (left, reference, 0));
    EXPECT_TRUE (bitIdentical (left, input, 1));

    // A buffer with one channel is filtered as the left channel, and asking for a right one that
    // is not there must not happen.
    juce::AudioBuffer<float> single (1, 2048);
    single.copyFrom (0, 0, input, 0, 0, 2048);
    mono.process (single);
    EXPECT_TRUE (bitIdentical (single, reference, 0));
}

TEST (FilterBandProcessing, BlocksLongerThanTheWorkBufferAreFilteredWithoutGrowingIt)
{
    FilterBand chunked, reference;
    for (auto* band : { &chunked, &reference })
    {
        band->filterType = FilterBand::peak;
        band->rebuildFilterCascades (44100.0f, 3000.0f, 1.5f, 3.0f);
        settleRamps (*band);
    }

    // Three full work buffers and 17 samples more, so the inner splitting has to handle both full
    // chunks and a short remainder.
    const auto input = noise (2, 3 * FilterBand::workBufferSamples + 17, 9);
    auto whole = input;
    chunked.process (whole);
    // The size is checked after the long block, since growing it would mean an allocation in the
    // audio path.
    EXPECT_EQ (chunked.workBuffer.getNumSamples(), FilterBand::workBufferSamples);

    auto pieces = input;
    for (int start = 0; start < input.getNumSamples(); start += 1000)
    {
        const int n = std::min (1000, input.getNumSamples() - start);
        // This buffer only refers to a stretch of the larger one, so processing works in place.
        // Chunk borders fall at other samples than in the long call, and the bits still have to
        // agree.
        juce::AudioBuffer<float> piece (pieces.getArrayOfWritePointers(), 2, start, n);
        reference.process (piece);
    }

    EXPECT_TRUE (bitIdentical (whole, pieces, 0));
    EXPECT_TRUE (bitIdentical (whole, pieces, 1));
}

TEST (FilterBandProcessing, EveryCascadeAtRestIsTheTransposedDirectFormRecursionOnEachChannel)
{
    // Each channel against its own recursion over the stored coefficients in double precision, for
    // every order and for one or both channels filtered, in blocks of changing length.
    const auto input = noise (2, 6000, 17);
    // The lengths are used in turn and the last block is cut to fit. For 6000 samples one full
    // round takes 4687, four more blocks take 584, and the final block has 729 samples instead of
    // 4100.
    const int blocks[] = { 1, 7, 512, 64, 4100, 3 };

    for (int order = 1; order <= FilterBand::maxStages; ++order)
        for (const bool right : { true, false })
        {
            SCOPED_TRACE ("order " + std::to_string (order) + (right ? ", both channels" : ", left only"));
            FilterBand band;
            band.filterType = FilterBand::peak;
            band.order = order;
            band.use_R = right;
            // The frequency moves with the order, from 1000 Hz for one stage to 1600 Hz for three,
            // so the cases do not all share one set of coefficients.
            band.rebuildFilterCascades (48000.0f, 700.0f + 300.0f * (float) order, 0.8f, 5.0f);
            settleRamps (band);

            auto output = input;
            for (int start = 0, b = 0; start < input.getNumSamples(); ++b)
            {
                const int n = std::min (blocks[b % 6], input.getNumSamples() - start);
                juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, start, n);
                band.process (piece);
                start += n;
            }

            // One stage's coefficients are enough for the whole reference, because all stages of a
            // band are equal and the ramps have ended.
            const auto c = storedCoefficients (*band.stageCoefficients[0]);
            for (int channel = 0; channel < 2; ++channel)
            {
                if (channel == 1 && ! right)
                {
                    EXPECT_TRUE (bitIdentical (output, input, 1));
                    continue;
                }

                // Two state values per stage, starting at zero as in the band, which has seen only
                // silence so far.
                std::vector<std::array<double, 2>> state ((size_t) order, { 0.0, 0.0 });
                double worst = 0.0;

                for (int i = 0; i < input.getNumSamples(); ++i)
                {
                    double x = input.getSample (channel, i);

                    for (auto& s : state)
                    {
                        const double y = c[0] * x + s[0];
                        // The order matters: s[0] must take the old s[1] before the next line
                        // replaces it. The output of this stage is then the input of the next.
                        s[0] = c[1] * x - c[3] * y + s[1];
                        s[1] = c[2] * x - c[4] * y;
                        x = y;
                    }

                    // Dividing by the magnitude plus 1 makes the error absolute for small samples
                    // and relative for large ones.
                    worst = std::max (worst, std::abs ((double) output.getSample (channel, i) - x) / (std::abs (x) + 1.0));
                }

                EXPECT_LE (worst, 1.0e-6) << "channel " << channel;
            }
        }
}

TEST (FilterBandProcessing, TwoSectionsInSeriesGiveWhatEachGivesInTurnAlsoWhileOneGlides)
{
    // Two equal pairs are built, so both routes start from the same settled coefficients and empty
    // states.
    struct Pair
    {
        FilterBand low, high;

        Pair()
        {
            low.filterType = FilterBand::lowPass;
            low.order = 2;
            low.rebuildFilterCascades (48000.0f, 2000.0f, 0.7071f, 1.0f);
            high.filterType = FilterBand::highPass;
            high.order = 3;
            high.rebuildFilterCascades (48000.0f, 150.0f, 0.7071f, 1.0f);
            settleRamps (low);
            settleRamps (high);
        }
    };

    Pair series, inTurn;
    const auto input = noise (2, 8192, 23);
    auto viaSeries = input, viaTurns = input;

    for (int start = 0; start < input.getNumSamples(); start += 512)
    {
        // The redesign falls on a block start in both pairs. The glide is at most 480 samples long
        // and ends within this block of 512, so the run covers blocks before, during and after it.
        if (start == 2048) // the high-pass starts a 10 ms glide to a new frequency
            for (auto* pair : { &series, &inTurn })
                pair->high.rebuildFilterCascades (48000.0f, 400.0f, 0.7071f, 1.0f);

        juce::AudioBuffer<float> a (viaSeries.getArrayOfWritePointers(), 2, start, 512);
        juce::AudioBuffer<float> b (viaTurns.getArrayOfWritePointers(), 2, start, 512);
        FilterBand::processInSeries (series.low, series.high, a);
        inTurn.low.process (b);
        inTurn.high.process (b);
    }

    // The two routes may round differently, so the samples are compared within 1.0e-6 and not by
    // their bits.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (viaSeries.getSample (channel, i), viaTurns.getSample (channel, i), 1.0e-6f) << channel << ", " << i;
}

TEST (FilterBandProcessing, AnyNumberOfSectionsInSeriesGiveWhatEachGivesInTurn)
{
    // Four sections, one of them switched off, of 1 + 2 + 2 stages: one cascade while they rest, section
    // after section while one glides; and sections of more than maxStages stages in all always in turn.
    struct Chain
    {
        FilterBand sections[4];

        explicit Chain (int highPassOrder)
        {
            // The four designs differ in type and frequency, so a section that is skipped or run
            // with another one's coefficients changes the output.
            const struct { int type, order; float frequency, q, gain; } designs[] {
                { FilterBand::peak, 1, 700.0f, 1.2f, 4.0f },
                { FilterBand::lowShelf, 2, 150.0f, 0.7f, 0.5f },
                { FilterBand::notch, 1, 3000.0f, 2.0f, 1.0f },
                { FilterBand::highPass, highPassOrder, 60.0f, 0.7071f, 1.0f },
            };

            for (int k = 0; k < 4; ++k)
            {
                sections[k].filterType = designs[k].type;
                sections[k].order = designs[k].order;
                sections[k].rebuildFilterCascades (48000.0f, designs[k].frequency, designs[k].q, designs[k].gain);
                settleRamps (sections[k]);
            }

            // Lowered only after settling, so the section has a complete design and must be left
            // out because of its flag alone.
            sections[2].enabled = false;
        }
    };

    // With 2 the active sections have 1 + 2 + 2 = 5 stages, with 6 they have 1 + 2 + 6 = 9. The
    // switched-off notch is not counted.
    for (const int highPassOrder : { 2, 6 })
    {
        SCOPED_TRACE ("high-pass of order " + std::to_string (highPassOrder));
        Chain series (highPassOrder), inTurn (highPassOrder);
        // The order of the pointers is the order in the chain, matching the loop that runs the
        // sections in turn.
        FilterBand* const all[] { &series.sections[0], &series.sections[1], &series.sections[2], &series.sections[3] };

        const auto input = noise (2, 8192, 29);
        auto viaSeries = input, viaTurns = input;

        for (int start = 0; start < input.getNumSamples(); start += 512)
        {
            if (start == 2048) // the shelf glides for 10 ms
                for (auto* chain : { &series, &inTurn })
                    chain->sections[1].rebuildFilterCascades (48000.0f, 300.0f, 0.7f, 0.5f);

            juce::AudioBuffer<float> a (viaSeries.getArrayOfWritePointers(), 2, start, 512);
            juce::AudioBuffer<float> b (viaTurns.getArrayOfWritePointers(), 2, start, 512);
            FilterBand::processInSeries (all, 4, a);

            for (auto& section : inTurn.sections)
                section.process (b);
        }

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (viaSeries.getSample (channel, i), viaTurns.getSample (channel, i), 1.0e-6f) << channel << ", " << i;
    }
}

TEST (FilterBandProcessing, PathsSideBySideGiveTheVerySamplesEachPathGivesAloneOrRefuseAndChangeNothing)
{
    // Four paths on one stereo input as a band-splitting equaliser has them: a low-pass alone, two
    // low-pass + high-pass pairs, a high-pass alone (behind a missing first section).
    struct Paths
    {
        FilterBand low[3], high[3];
        // Path p owns channels 2 * p and 2 * p + 1 for left and right, whichever position it has
        // in the list of a call.
        juce::AudioBuffer<float> out { 8, 4096 };

        Paths()
        {
            // Neighbouring paths share a corner frequency: path 1 runs from the high-pass at 200
            // Hz to the low-pass at 1300 Hz. Each section has two stages, so the inner paths have
            // four and the outer ones two.
            const float lows[] { 200.0f, 1300.0f, 8000.0f }, highs[] { 200.0f, 1300.0f, 8000.0f };

            for (int k = 0; k < 3; ++k)
            {
                low[k].filterType = FilterBand::lowPass;
                high[k].filterType = FilterBand::highPass;
                low[k].order = high[k].order = 2;
                low[k].rebuildFilterCascades (48000.0f, lows[k], 0.7071f, 1.0f);
                high[k].rebuildFilterCascades (48000.0f, highs[k], 0.7071f, 1.0f);
                settleRamps (low[k]);
                settleRamps (high[k]);
            }
        }

        /** Grouped, the two paths of four stages share one half of the lanes and the two of two the
            other half, which then runs only two stages. */
        bool sideBySide (const juce::AudioBuffer<float>& in, int n, bool grouped)
        {
            const auto path = [this] (FilterBand* first, FilterBand* second, int p) -> FilterBand::Path
            {
                return { first, second, { out.getWritePointer (2 * p), out.getWritePointer (2 * p + 1) } };
            };

            const auto* l = in.getReadPointer (0);
            const auto* r = in.getReadPointer (1);

            // Only the order of the list changes here. The path number still selects the output
            // channels, so both groupings can be compared with the same reference.
            if (grouped)
                return FilterBand::processPathsSideBySide (l, r, n, { path (&low[1], &high[0], 1), path (&low[2], &high[1], 2),
                                                                      path (&low[0], nullptr, 0), path (nullptr, &high[2], 3) });

            return FilterBand::processPathsSideBySide (l, r, n, { path (&low[0], nullptr, 0), path (&low[1], &high[0], 1),
                                                                  path (&low[2], &high[1], 2), path (nullptr, &high[2], 3) });
        }

        void oneByOne (const juce::AudioBuffer<float>& in, int n)
        {
            FilterBand* const series[4][2] { { &low[0], nullptr }, { &low[1], &high[0] }, { &low[2], &high[1] }, { &high[2], nullptr } };

            for (int p = 0; p < 4; ++p)
            {
                // Refers to two channels of the output, copies the input there and filters in
                // place; nothing is shared between paths except the input.
                juce::AudioBuffer<float> band (out.getArrayOfWritePointers() + 2 * p, 2, n);
                band.copyFrom (0, 0, in, 0, 0, n);
                band.copyFrom (1, 0, in, 1, 0, n);
                FilterBand::processInSeries (series[p], series[p][1] != nullptr ? 2 : 1, band);
            }
        }
    };

    const auto input = noise (2, 12000, 31);
    const int blocks[] { 1, 7, 512, 64, 4096, 3, 333 };
    // Three equal sets of filters: two take the joint call in different groupings, and the third
    // runs path by path throughout and is the reference.
    Paths together, grouped, alone;
    int glideLeft = 0;

    for (int start = 0, b = 0; start < input.getNumSamples(); ++b)
    {
        const int n = std::min (blocks[b % 7], input.getNumSamples() - start);
        // The block is a copy, so a NaN planted in it does not reach the shared input.
        juce::AudioBuffer<float> in (2, n);
        in.copyFrom (0, 0, input, 0, start, n);
        in.copyFrom (1, 0, input, 1, start, n);

        // Block 9 has 512 samples, so the NaN sits at index 256 of the right channel, with valid
        // samples before it. A refusal must come before any state has moved.
        if (b == 9)
            in.setSample (1, n / 2, std::numeric_limits<float>::quiet_NaN());

        if (b == 12) // a glide of 10 ms in one section
        {
            for (auto* paths : { &together, &grouped, &alone })
                paths->high[1].rebuildFilterCascades (48000.0f, 2500.0f, 0.7071f, 1.0f);

            glideLeft = 480;
        }

        // No redesign is needed to raise the order, since the inactive stages follow the design
        // too. The path then has 3 + 2 = 5 stages and must be refused, in blocks 16 and 17.
        if (b == 16) // five stages in a path
            for (auto* paths : { &together, &grouped, &alone })
                paths->low[2].order = 3;

        if (b == 18)
            for (auto* paths : { &together, &grouped, &alone })
                paths->low[2].order = 2;

        // The glide is taken as 480 samples from block 12 on. Blocks 12 to 15 use up 3, 333, 1 and
        // 7 of them, so 136 are left at block 16. In all, blocks 9 and 12 to 17 are refused and
        // block 18 is accepted again.
        const bool refused = b == 9 || glideLeft > 0 || b == 16 || b == 17;
        glideLeft = std::max (0, glideLeft - n);

        // What is refused changes no state: the paths then run one by one from where they were.
        alone.oneByOne (in, n);

        for (auto* paths : { &together, &grouped })
        {
            EXPECT_EQ (paths->sideBySide (in, n, paths == &grouped), ! refused) << "block " << b;

            // The caller has to do the work after a refusal. If the refused call had changed a
            // state or a ramp, the bits would differ from the reference in this block or a later
            // one.
            if (refused)
                paths->oneByOne (in, n);

            // All eight lanes must match bit for bit, which is stricter than the series tests with
            // their tolerance.
            for (int lane = 0; lane < 8; ++lane)
                ASSERT_EQ (std::memcmp (paths->out.getReadPointer (lane), alone.out.getReadPointer (lane), sizeof (float) * (size_t) n), 0)
                    << "block " << b << ", lane " << lane << (paths == &grouped ? ", grouped" : "");
        }

        start += n;
    }
}

TEST (FilterBandProcessing, PathsAddedUpSideBySideGiveTheVerySumOfTheirOwnOutputsOrRefuseAndChangeNothing)
{
    // A band splitter's four paths (low-pass; low-pass + high-pass twice; high-pass), run by two
    // twins: one adds them up in the lanes, the other writes each path's outputs and adds them to a
    // cleared sum, gain by gain in path order, as the equaliser did with them.
    struct Splitter
    {
        FilterBand low[3], high[3];
        // The sum has one left and one right channel, beside the eight separate path outputs.
        juce::AudioBuffer<float> out { 8, 4096 }, sum { 2, 4096 };

        explicit Splitter (bool outerPeak)
        {
            const float frequencies[] { 200.0f, 1300.0f, 8000.0f };

            for (int k = 0; k < 3; ++k)
            {
                low[k].filterType = FilterBand::lowPass;
                high[k].filterType = FilterBand::highPass;
                low[k].order = high[k].order = 2;
            }

            if (outerPeak) // b2 != b0 in one half: the lanes take in * b2 as it is
                high[2].filterType = FilterBand::peak;

            // The designs follow the type change above, because the rebuild uses the type set at
            // that moment. The gain of 2 has no effect on a high-pass but keeps the optional peak
            // from being flat.
            for (int k = 0; k < 3; ++k)
            {
                low[k].rebuildFilterCascades (48000.0f, frequencies[k], 0.7071f, 1.0f);
                high[k].rebuildFilterCascades (48000.0f, frequencies[k], 0.7071f, 2.0f);
                settleRamps (low[k]);
                settleRamps (high[k]);
            }
        }

        FilterBand::Path path (int p, FilterBand* first, FilterBand* second)
        {
            return { first, second, { out.getWritePointer (2 * p), out.getWritePointer (2 * p + 1) } };
        }

        // The paths are listed from 0 to 3, so that each position matches the gain at the same
        // index.
        bool addedUp (const juce::AudioBuffer<float>& in, int n, const std::array<float, 4>& gains)
        {
            const FilterBand::WeightedSum weighted { { sum.getWritePointer (0), sum.getWritePointer (1) }, gains };
            return FilterBand::processPathsSideBySide (in.getReadPointer (0), in.getReadPointer (1), n,
                                                       { path (0, &low[0], nullptr), path (1, &low[1], &high[0]),
                                                         path (2, &low[2], &high[1]), path (3, nullptr, &high[2]) },
                                                       weighted);
        }

        // The two long paths are named first here. The output pointers travel with each path, so
        // this order does not change where a result lands.
        bool sideBySide (const juce::AudioBuffer<float>& in, int n)
        {
            return FilterBand::processPathsSideBySide (in.getReadPointer (0), in.getReadPointer (1), n,
                                                       { path (1, &low[1], &high[0]), path (2, &low[2], &high[1]),
                                                         path (0, &low[0], nullptr), path (3, nullptr, &high[2]) });
        }

        void oneByOne (const juce::AudioBuffer<float>& in, int n)
        {
            FilterBand* const series[4][2] { { &low[0], nullptr }, { &low[1], &high[0] }, { &low[2], &high[1] }, { &high[2], nullptr } };

            for (int p = 0; p < 4; ++p)
            {
                juce::AudioBuffer<float> band (out.getArrayOfWritePointers() + 2 * p, 2, n);
                band.copyFrom (0, 0, in, 0, 0, n);
                band.copyFrom (1, 0, in, 1, 0, n);
                FilterBand::processInSeries (series[p], series[p][1] != nullptr ? 2 : 1, band);
            }
        }

        void addOutputs (int n, const std::array<float, 4>& gains)
        {
            for (int c = 0; c < 2; ++c)
            {
                // The sum is cleared and then built in path order. Floating-point addition depends
                // on its order, so adding the paths in another one could change the last bits.
                juce::FloatVectorOperations::clear (sum.getWritePointer (c), n);

                for (int p = 0; p < 4; ++p)
                    juce::FloatVectorOperations::addWithMultiply (sum.getWritePointer (c), out.getReadPointer (2 * p + c),
                                                                  gains[(size_t) p], n);
            }
        }
    };

    const struct
    {
        std::array<float, 4> gains;
        bool outerPeak;
        const char* shows;
    } rows[] {
        { { 1.0f, 1.0f, 1.0f, 1.0f }, false, "flat gains: the plain sum" },
        { { 0.5f, 1.9952623f, 1.0e-4f, 0.70794576f }, false, "each path scaled by its own gain" },
        { { 1.0f, 0.25f, 3.0f, 1.0f }, true, "a peak among the stages" },
    };

    const auto input = noise (2, 12000, 37);
    const int blocks[] { 1, 7, 512, 64, 4096, 3, 333 };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        Splitter lanes (row.outerPeak), outputs (row.outerPeak);
        int glideLeft = 0;

        for (int start = 0, b = 0; start < input.getNumSamples(); ++b)
        {
            const int n = std::min (blocks[b % 7], input.getNumSamples() - start);
            juce::AudioBuffer<float> in (2, n);
            in.copyFrom (0, 0, input, 0, start, n);
            in.copyFrom (1, 0, input, 1, start, n);

            // The infinity stands at the very last sample of the block, so the whole block has to
            // be examined before the call may accept it and change anything.
            if (b == 9)
                in.setSample (0, n - 1, std::numeric_limits<float>::infinity());

            if (b == 12) // a glide of 10 ms in one section
            {
                for (auto* splitter : { &lanes, &outputs })
                    splitter->high[1].rebuildFilterCascades (48000.0f, 2500.0f, 0.7071f, 1.0f);

                glideLeft = 480;
            }

            // The order is written in every block, which brings it back to 2 at block 18 without a
            // separate step.
            for (auto* splitter : { &lanes, &outputs }) // five stages in a path
                splitter->low[2].order = (b == 16 || b == 17) ? 3 : 2;

            const bool refused = b == 9 || glideLeft > 0 || b == 16 || b == 17;
            glideLeft = std::max (0, glideLeft - n);

            EXPECT_EQ (outputs.sideBySide (in, n), ! refused) << "block " << b;
            EXPECT_EQ (lanes.addedUp (in, n, row.gains), ! refused) << "block " << b;

            // What is refused changes no state: the paths then run one by one from where they were.
            if (refused)
            {
                // Both twins fall back to single paths, but only this branch adds up for the first
                // twin, whose sum the refused call did not deliver.
                outputs.oneByOne (in, n);
                lanes.oneByOne (in, n);
                lanes.addOutputs (n, row.gains);
            }

            // The second twin adds in every block, whichever way its outputs were made, and so
            // provides the reference sum.
            outputs.addOutputs (n, row.gains);

            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (std::memcmp (lanes.sum.getReadPointer (c), outputs.sum.getReadPointer (c), sizeof (float) * (size_t) n), 0)
                    << "block " << b << ", channel " << c;

            start += n;
        }
    }
}

TEST (FilterBandProcessing, APeakOfZeroDecibelsGivesItsInputBackButRingsOutWhatItHeldBefore)
{
    FilterBand peak, other;
    for (auto* band : { &peak, &other })
    {
        band->filterType = FilterBand::peak;
        band->order = 2;
    }

    // With a gain of 1, A is 1 and the peak's numerator equals its denominator, so the design is a
    // plain wire whatever its frequency and Q.
    peak.rebuildFilterCascades (48000.0f, 1000.0f, 2.0f, 1.0f);
    other.rebuildFilterCascades (48000.0f, 300.0f, 1.0f, 1.0f);
    settleRamps (peak);
    settleRamps (other);

    const auto input = noise (2, 2048, 37);
    auto output = input;
    FilterBand* const series[] { &peak, &other };
    FilterBand::processInSeries (series, 2, output);
    // The output must be the same bits, not merely close, even through two sections of two stages
    // each.
    EXPECT_TRUE (bitIdentical (output, input, 0));
    EXPECT_TRUE (bitIdentical (output, input, 1));

    // At +12 dB the peak fills its states; back at 0 dB, silence in brings out its ringing.
    peak.rebuildFilterCascades (48000.0f, 1000.0f, 2.0f, 4.0f);
    settleRamps (peak);
    auto loud = input;
    // Noise through the boosted peak leaves energy in its states, which the following silence test
    // needs.
    peak.process (loud);
    peak.rebuildFilterCascades (48000.0f, 1000.0f, 2.0f, 1.0f);
    juce::AudioBuffer<float> glide (loud.getArrayOfWritePointers(), 2, 480); // the whole 10 ms glide
    peak.process (glide);

    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    peak.process (silence);
    // Returning the input whenever the design is flat would give exact silence here. The level
    // above 1.0e-4 shows that stored states are still played out.
    EXPECT_GT (silence.getMagnitude (0, 0, 64), 1.0e-4f);
}

TEST (FilterBandProcessing, ANaNInTheInputDoesNotSilenceTheSectionForGood)
{
    FilterBand band;
    band.filterType = FilterBand::lowPass;
    band.order = 2;
    band.rebuildFilterCascades (44100.0f, 2000.0f, 0.7f, 1.0f);
    settleRamps (band);

    auto poisoned = noise (2, 512, 1);
    // Each channel gets its own bad value at its own place, so both have to recover by themselves.
    poisoned.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 200, std::numeric_limits<float>::infinity());
    band.process (poisoned);

    // Even within the poisoned block every output sample must be finite, including those at and
    // after the bad value.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (poisoned.getSample (c, i))) << c << ", " << i;

    auto later = noise (2, 512, 2);
    band.process (later);
    // Finite output alone could also be silence, so the next block must have an audible level in
    // both channels.
    EXPECT_GT (later.getMagnitude (0, 0, 512), 0.01f);
    EXPECT_GT (later.getMagnitude (1, 0, 512), 0.01f);
}

//==============================================================================
TEST (FilterBandRamps, CoefficientsGlideFromTheirOldValuesAndArriveAfterTenMilliseconds)
{
    struct Case { float rate; bool callReset; int expectedSteps; };
    const Case cases[] = {
        { 44100.0f, false, 441 }, // the constructor's length
        { 48000.0f, true, 480 },
        { 44100.0f, true, 441 },
    };

    for (const auto& c : cases)
    {
        FilterBand band;
        // Without this call the band keeps the glide length from its constructor, which the first
        // case checks.
        if (c.callReset)
            band.reset (c.rate);

        band.filterType = FilterBand::peak;
        band.order = 2;
        band.rebuildFilterCascades (c.rate, 1000.0f, 1.0f, 2.0f);
        const auto target = expectedStage (FilterBand::peak, c.rate, 1000.0f, 1.0f, 2.0f, 2);

        // Blocks of one sample make each single step of the glide visible.
        juce::AudioBuffer<float> one (2, 1);

        for (int n = 1; n <= c.expectedSteps; ++n)
        {
            one.clear();
            band.process (one);
            const auto stored = storedCoefficients (*band.stageCoefficients[1]);

            // The first design glides up from all-zero coefficients in equal steps.
            for (size_t i = 0; i < 5; ++i)
            {
                // After n samples the value must be n / steps of the target: half of it after 240
                // of 480. The bound of 1.0e-12 requires the steps to be computed in double, though
                // the target itself is a float.
                const double expected = (double) target[i] * n / c.expectedSteps;
                ASSERT_NEAR (stored[i], expected, 1.0e-12) << "sample " << n << " at " << c.rate;
            }

            // The ramp has to report that it is running up to the last step but one, so it can end
            // neither early nor late.
            if (n < c.expectedSteps)
            {
                ASSERT_TRUE (band.coefficientRamps[1][0].isRamping());
            }
        }

        EXPECT_FALSE (band.coefficientRamps[1][0].isRamping());
        expectCoefficientsMatch (storedCoefficients (*band.stageCoefficients[1]), target, "arrived");

        // A second design glides from the first, not from zero.
        band.rebuildFilterCascades (c.rate, 2000.0f, 1.0f, 2.0f);
        const auto next = expectedStage (FilterBand::peak, c.rate, 2000.0f, 1.0f, 2.0f, 2);
        // For 441 steps this is 220 samples, so the expected position is 220 / 441 of the way and
        // not exactly one half; the formula below uses the same integer division.
        juce::AudioBuffer<float> half (2, c.expectedSteps / 2);
        half.clear();
        band.process (half);
        const auto midway = storedCoefficients (*band.stageCoefficients[0]);

        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR (midway[i], target[i] + ((double) next[i] - target[i]) * (c.expectedSteps / 2) / c.expectedSteps,
                         1.0e-6);
    }
}

TEST (FilterBandRamps, ResetKeepsAGlideInProgressAndFinishesItOverTheNewLength)
{
    FilterBand band;
    band.filterType = FilterBand::lowPass;
    band.rebuildFilterCascades (44100.0f, 1000.0f, 0.7f, 1.0f);

    juce::AudioBuffer<float> block (2, 100);
    block.clear();
    band.process (block);
    // The constructor's glide has 441 steps and 100 of them are done.
    ASSERT_EQ (band.coefficientRamps[0][0].getRemainingSteps(), 341);

    band.reset (48000.0f);
    // The remainder is stretched over a full new length: 480 steps to go, not 480 less the 100
    // already done.
    EXPECT_EQ (band.coefficientRamps[0][0].getRemainingSteps(), 480);
    EXPECT_EQ (band.coefficientRamps[0][0].getRampLength(), 480);

    // 479 samples and then one more pin the end of the glide to the exact sample.
    juce::AudioBuffer<float> rest (2, 479);
    rest.clear();
    band.process (rest);
    EXPECT_TRUE (band.coefficientRamps[0][0].isRamping());

    juce::AudioBuffer<float> last (2, 1);
    last.clear();
    band.process (last);
    EXPECT_FALSE (band.coefficientRamps[0][0].isRamping());
    // The target is still the one designed for 44100 Hz, since reset changes the glide length and
    // does not design anew.
    expectCoefficientsMatch (storedCoefficients (*band.stageCoefficients[0]),
                             expectedStage (FilterBand::lowPass, 44100.0f, 1000.0f, 0.7f, 1.0f, 1), "after reset");
}

TEST (FilterBandRamps, RedesigningWithTheSameSettingsStartsNoGlide)
{
    FilterBand band;
    band.filterType = FilterBand::bandPass;
    band.order = 3;
    band.rebuildFilterCascades (44100.0f, 1234.0f, 2.0f, 1.0f);
    settleRamps (band);

    // Equal settings give equal targets, so a caller may rebuild repeatedly without setting the
    // ramps off again.
    band.rebuildFilterCascades (44100.0f, 1234.0f, 2.0f, 1.0f);

    for (int stage = 0; stage < 3; ++stage)
        for (const auto& ramp : band.coefficientRamps[(size_t) stage])
            EXPECT_FALSE (ramp.isRamping()) << "stage " << stage;

    band.rebuildFilterCascades (44100.0f, 1300.0f, 2.0f, 1.0f);
    EXPECT_TRUE (band.coefficientRamps[0][0].isRamping());

    // The order is 3, so stage 7 is idle, yet its targets match those of stage 0. A later rise in
    // the order then finds the added stages already designed.
    for (int i = 0; i < FilterBand::biquadCoefficients; ++i)
        EXPECT_EQ (band.coefficientRamps[7][(size_t) i].getTarget(), band.coefficientRamps[0][(size_t) i].getTarget())
            << "inactive stages follow the design too";
}

TEST (FilterBandRamps, NothingIsAllocatedWhileParametersGlide)
{
    FilterBand band;
    band.filterType = FilterBand::highShelf;
    band.order = 4;
    juce::AudioBuffer<float> buffer (2, 256);
    // Longer than the work buffer by 300 samples, to cover the splitting of long blocks. It is
    // created before the counter, as are the band and the other buffer, so their own memory is not
    // counted.
    auto longBlock = noise (2, FilterBand::workBufferSamples + 300, 4);

    hollowtap::test::AllocationCounter allocations;

    for (int block = 0; block < 200; ++block)
    {
        // A redesign comes every 256 samples, before the previous glide has ended, so the ramps
        // are given new targets while they move.
        band.rebuildFilterCascades (48000.0f, 200.0f + 40.0f * (float) block, 0.5f + 0.01f * (float) block,
                                    1.0f + 0.02f * (float) block);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        band.process (buffer);
        band.process_phaseOnly (buffer);
        (void) band.paramHasChanged();
    }

    band.rebuildFilterCascades (48000.0f, 500.0f, 1.0f, 0.5f);
    band.process (longBlock);
    band.reset (44100.0f);

    // One count covers redesigning, both process calls, the change check, the long block and the
    // reset, so a failure here does not say which of them allocated.
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (FilterBandRanges, QIsLimitedPerStageForLowAndHighPassCascades)
{
    struct Case { int type, order; float maxQ; };
    // For the two pass types the limit is 12 divided by the order: 12 / 4 = 3 and 12 / 8 = 1.5.
    // The peak and the notch keep 12 at any order listed.
    const Case cases[] = { { FilterBand::highPass, 4, 3.0f }, { FilterBand::lowPass, 1, 12.0f },
                           { FilterBand::lowPass, 8, 1.5f }, { FilterBand::peak, 4, 12.0f },
                           { FilterBand::notch, 2, 12.0f } };

    for (const auto& c : cases)
    {
        FilterBand band;
        band.filterType = c.type;
        band.order = c.order;
        EXPECT_EQ (band.getQMaxRange(), juce::Range<float> (0.1f, c.maxQ)) << typeName (c.type) << " order " << c.order;
    }
}

TEST (FilterBandRanges, RefreshRangesGivesTheLinkedQParameterItsMaximumRange)
{
    MidiParam q ("Q 1", juce::NormalisableRange<float> (0.1f, 10.0f));
    FilterBand band;
    // The band is given a plain pointer. The parameter is declared first and so is destroyed after
    // the band.
    band.qParam = &q;

    band.filterType = FilterBand::highPass;
    band.order = 4;
    // Setting the type or the order is followed by an explicit refresh here; the limit of 3 comes
    // from 12 / 4.
    band.refreshRanges();
    EXPECT_FLOAT_EQ (q.getMaxRange().start, 0.1f);
    EXPECT_FLOAT_EQ (q.getMaxRange().end, 3.0f);

    band.filterType = FilterBand::peak;
    band.refreshRanges();
    // The maximum can grow again, and it may exceed the 10 with which the parameter was created.
    EXPECT_FLOAT_EQ (q.getMaxRange().end, 12.0f);
}

} // namespace filter_band_test
