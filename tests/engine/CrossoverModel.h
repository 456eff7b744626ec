/*
 * Predicts what a four-band split does to a signal when each band has its own gain, either as
 * output samples or as a complex response at one frequency. Both views build their filters through
 * the same band function, so they share the same corners.
 */
#pragma once

#include "BiquadReference.h"

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace hollowtap::test
{
inline constexpr double butterworthQ = 0.7071067811865476;

/** The four bands as theory has them: LR4 = two Butterworth sections in series. */
struct CrossoverModel
{
    double rate, lo, hi;

    // Geometric mean, halfway in octaves: 100 and 6400 Hz give 800 Hz.
    double mid() const { return std::sqrt (lo * hi); }

    Cascade band (int b) const
    {
        const auto lp = [&] (double f) { return Biquad::lowPass (rate, f, butterworthQ); };
        const auto hp = [&] (double f) { return Biquad::highPass (rate, f, butterworthQ); };

        switch (b)
        {
            case 0:  return { { lp (lo), lp (lo) } };
            case 1:  return { { lp (mid()), lp (mid()), hp (lo), hp (lo) } };
            case 2:  return { { lp (hi), lp (hi), hp (mid()), hp (mid()) } };
            default: return { { hp (hi), hp (hi) } };
        }
    }

    /** Σ g_b · band_b(x), sample by sample. */
    std::vector<double> sum (const std::vector<float>& x, const std::array<double, 4>& gains) const
    {
        std::vector<double> out (x.size(), 0.0);

        for (int b = 0; b < 4; ++b)
        {
            // A new filter per band and call, so each run starts from silence.
            auto filter = band (b);
            const auto y = filter.run (x);
            for (size_t i = 0; i < x.size(); ++i)
                out[i] += gains[(size_t) b] * y[i];
        }

        return out;
    }

    std::complex<double> response (double f, const std::array<double, 4>& gains) const
    {
        std::complex<double> h {};
        // Added as complex values, because the phases of neighbouring bands decide how they sum
        // where they overlap.
        for (int b = 0; b < 4; ++b)
            h += gains[(size_t) b] * band (b).response (rate, f);
        return h;
    }
};

} // namespace hollowtap::test
