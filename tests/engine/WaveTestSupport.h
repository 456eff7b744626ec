#pragma once

#include "engine/modulation/WaveGenerator.h"
#include "support/MessagePump.h"

#include <cmath>
#include <complex>
#include <vector>

namespace hollowtap::test
{
/** The Fourier series of one cycle of samples, by a plain DFT in double precision: amplitude(k) is the
    magnitude of harmonic k (2 |X_k| / N), dc() the mean. */
class CycleSpectrum
{
public:
    explicit CycleSpectrum (const juce::Array<float>& cycle) : n (cycle.size())
    {
        std::vector<std::complex<double>> twiddle ((size_t) n);
        for (int m = 0; m < n; ++m)
            twiddle[(size_t) m] = std::polar (1.0, -juce::MathConstants<double>::twoPi * m / n);

        bins.resize ((size_t) n / 2 + 1);
        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> sum;
            for (int i = 0; i < n; ++i)
                sum += (double) cycle[i] * twiddle[(size_t) ((long long) k * i % n)];
            bins[(size_t) k] = sum;
        }
    }

    double amplitude (int k) const { return 2.0 * std::abs (bins[(size_t) k]) / n; }
    double dc() const { return std::abs (bins[0]) / n; }
    int size() const { return n; }

private:
    int n;
    std::vector<std::complex<double>> bins;
};

/** Bessel function of the first kind, order 1, by its power series (ample for |x| <= 2). */
inline double besselJ1 (double x)
{
    double term = x / 2.0, sum = 0.0;
    for (int m = 0; m < 30; ++m)
    {
        sum += term;
        term *= -(x * x / 4.0) / ((m + 1.0) * (m + 2.0));
    }
    return sum;
}

/** sin (a + s cos a) without its mean: the sine table bent by skew s. */
inline double skewedSine (double a, double s)
{
    return std::sin (a + s * std::cos (a)) - besselJ1 (s);
}

/** Waits (pumping messages) until the renderer has no rebuild running or waiting. */
inline bool waitForTables (WaveGenerator& generator, int timeoutMs = 20000)
{
    return pumpUntil ([&] { return ! generator.getRenderer().isBusy(); }, timeoutMs);
}

/** Sets the shape and waits for its rebuilt tables. */
inline bool publishShape (WaveGenerator& generator, int type)
{
    generator.setWaveType (type);
    generator.triggerRefresh();
    return waitForTables (generator);
}
} // namespace hollowtap::test
