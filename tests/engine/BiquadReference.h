/*
 * Supplies both sides of a filter comparison: reference filters that run over samples or give a
 * complex response, and helpers that make test signals, push them through a processor and measure
 * the result. The static designs yield single sections, a cascade chains them, and its output can
 * be set against a processor's by largest difference. Running a filter changes its state while
 * asking for its response does not, so a comparison that starts from silence needs a newly built
 * filter.
 */
#pragma once

// Textbook second-order sections (the bilinear designs of the audio-EQ cookbook), evaluated in double
// precision, for equaliser tests that compare the engine against theory.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace hollowtap::test
{
constexpr double pi = 3.141592653589793;

/** One biquad, normalised by a0, run in transposed direct form II. */
struct Biquad
{
    // The defaults pass the input through unchanged.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    // Memory between samples; copying a section copies it too.
    double s1 = 0.0, s2 = 0.0;

    // Dividing everything by A0 lets process() and response() take the leading denominator
    // coefficient as 1, so A0 must not be zero.
    static Biquad fromUnnormalised (double B0, double B1, double B2, double A0, double A1, double A2)
    {
        Biquad q;
        q.b0 = B0 / A0;
        q.b1 = B1 / A0;
        q.b2 = B2 / A0;
        q.a1 = A1 / A0;
        q.a2 = A2 / A0;
        return q;
    }

    static Biquad lowPass (double rate, double f, double Q)
    {
        // At f = rate / 4, w is pi / 2 and c is 0; with Q = 0.7071 alpha is 0.7071, so b0 = 0.5 /
        // 1.7071 = 0.293. f must lie below rate / 2 and Q above 0.
        const double w = 2.0 * pi * f / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * Q);
        return fromUnnormalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    static Biquad highPass (double rate, double f, double Q)
    {
        const double w = 2.0 * pi * f / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * Q);
        // The numerator sums to zero, so a constant input is removed, while the gain reaches 1 at
        // half the rate.
        return fromUnnormalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    /** Peaking EQ whose gain at f is gainFactor (a linear factor). */
    static Biquad peak (double rate, double f, double Q, double gainFactor)
    {
        // alpha is multiplied by A above and divided by A below, so the gain at f is A squared: a
        // gainFactor of 4 gives A = 2 and a gain of 4. The factor must be above zero, and 1 gives
        // a flat response.
        const double A = std::sqrt (gainFactor);
        const double w = 2.0 * pi * f / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * Q);
        return fromUnnormalised (1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
    }

    static Biquad allPass (double rate, double f, double Q)
    {
        const double w = 2.0 * pi * f / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * Q);
        // The numerator is the denominator in reverse order, which keeps the magnitude at 1 and
        // changes only the phase.
        return fromUnnormalised (1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    double process (double x)
    {
        // The order matters: y needs the old s1, and the new s1 needs the old s2.
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    std::complex<double> response (double rate, double f) const
    {
        // One sample of delay at f, as a point on the unit circle; at f = 0 it is 1 and the result
        // is the gain for a constant input.
        const auto z1 = std::polar (1.0, -2.0 * pi * f / rate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    }
};

/** Sections in series. */
struct Cascade
{
    std::vector<Biquad> stages;

    double process (double x)
    {
        // Taken by reference, since each section must keep its state for the next sample.
        for (auto& s : stages)
            x = s.process (x);
        return x;
    }

    std::complex<double> response (double rate, double f) const
    {
        std::complex<double> h { 1.0, 0.0 };
        for (const auto& s : stages)
            h *= s.response (rate, f);
        return h;
    }

    // State carries over from one call to the next, so consecutive pieces of a signal give the
    // same output as one long run.
    std::vector<double> run (const std::vector<float>& input)
    {
        std::vector<double> out (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            out[i] = process ((double) input[i]);
        return out;
    }
};

/** The frequency of a proportion of the shared mel range: 20 Hz to 20 kHz with 800 Hz in the middle. */
inline double melFrequency (double proportion)
{
    const auto mel = [] (double f) { return 2595.0 * std::log10 (1.0 + f / 700.0); };
    const double lo = mel (20.0), hi = mel (20000.0), mid = mel (800.0);
    // Chosen so that a proportion of 0.5 lands on mid: the skew is about 0.456, and 0.5 to the
    // power 1 / 0.456 is about 0.219, the share of the mel range below 800 Hz.
    const double skew = std::log (0.5) / std::log ((mid - lo) / (hi - lo));
    const double m = lo + std::pow (proportion, 1.0 / skew) * (hi - lo);
    return 700.0 * (std::pow (10.0, m / 2595.0) - 1.0);
}

inline std::vector<float> whiteNoise (size_t n, unsigned seed, float amplitude)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> x (n);
    for (auto& v : x)
        v = distribution (generator);
    return x;
}

inline std::vector<float> sine (double frequency, double rate, size_t n, float amplitude)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * (float) std::sin (2.0 * pi * frequency * (double) i / rate);
    return x;
}

/** Amplitude of the sinusoid at frequency that best fits y[start..end) (least squares on sine and
    cosine, so the window need not hold whole periods). */
inline double fittedAmplitude (const std::vector<float>& y, size_t start, size_t end, double frequency, double rate)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;

    // The phase counts from index 0, not from start; that shifts weight between a and b but leaves
    // the amplitude alone.
    for (size_t i = start; i < end; ++i)
    {
        const double s = std::sin (2.0 * pi * frequency * (double) i / rate);
        const double c = std::cos (2.0 * pi * frequency * (double) i / rate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }

    // Zero for an empty window or a frequency of 0, where the fit has no solution.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::sqrt (a * a + b * b);
}

/** Runs a stereo signal through a processor's whole road in blocks; returns both output channels. */
template <typename Processor>
std::vector<std::vector<float>> runStereo (Processor& processor, const std::vector<float>& left,
                                           const std::vector<float>& right, int blockSize)
{
    std::vector<std::vector<float>> out (2, std::vector<float> (left.size()));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        // The last block may be short: 1000 samples in blocks of 512 run as 512 and 488, and the
        // processor sees the true length. Old contents need not survive, as both channels are
        // overwritten.
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, left.data() + start, n);
        buffer.copyFrom (1, 0, right.data() + start, n);
        midi.clear();
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out[0].begin() + (long) start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out[1].begin() + (long) start);
    }

    return out;
}

/** Largest |a[i] - b[i]| for i from start on. */
inline double maxDifference (const std::vector<float>& a, const std::vector<double>& b, size_t start)
{
    // Stays 0 when start is at or past the end of a; b must be at least as long as a.
    double worst = 0.0;
    for (size_t i = start; i < a.size(); ++i)
        worst = std::max (worst, std::abs ((double) a[i] - b[i]));
    return worst;
}

inline double peakOf (const std::vector<double>& x, size_t start)
{
    double peak = 0.0;
    for (size_t i = start; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}
} // namespace hollowtap::test
