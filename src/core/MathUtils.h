#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

/** Small numeric helpers shared by the core and the engine. All are pure and safe on any thread. */

/** True when a and b differ by at most the smallest normal float, or by at most the larger magnitude
    times the float epsilon. JUCE 7's approximatelyEqual scales by the larger signed value instead, so it
    treats two nearly equal negative numbers as different; this one is symmetric in sign. */
inline bool nearlyEqual (float a, float b) noexcept
{
    const float difference = std::abs (a - b);

    return difference <= std::numeric_limits<float>::min()
        || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
}

/** Values this close to zero are stored as exactly zero, so parameters that should rest at zero do not
    drift on rounding residue. */
inline constexpr float nearZeroThreshold = 1.0e-8f;

inline float snapNearZeroToZero (float value) noexcept
{
    return std::abs (value) <= nearZeroThreshold ? 0.0f : value;
}

/** x modulo m with a result in [0, m) for m > 0, also for negative x (the remainder of floor division,
    not of truncation). Exact for any finite x, however large; NaN for NaN or infinite x. */
inline double floorModulo (double x, double m) noexcept
{
    double r = std::fmod (x, m);

    if (r < 0.0)
        r += m;

    return r >= m ? 0.0 : r; // a tiny negative remainder plus m can round to m
}
