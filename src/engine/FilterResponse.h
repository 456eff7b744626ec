#pragma once

#include "engine/FilterBand.h"

#include <cmath>
#include <complex>

/** The magnitude response of a filter section as designed: the product over its active stages of
    |b0 + b1 z^-1 + b2 z^-2| / |1 + a1 z^-1 + a2 z^-2| with the coefficients its ramps are heading
    for. Displays want the design, not the coefficients part-way along a glide (right after the first
    design those are still all zero).

    Reads the section's ramps without a lock: call it on the thread that designs the section, or on a
    section no other thread touches. A section that is not set and enabled passes audio unchanged
    and reads 1. */
inline double designedMagnitude (const FilterBand& section, double frequency, double sampleRate) noexcept
{
    if (! (section.set.load() && section.enabled.load()) || ! (sampleRate > 0.0))
        return 1.0;

    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;

    double magnitude = 1.0;

    for (int stage = 0; stage < section.getActiveStages(); ++stage)
    {
        const auto& ramps = section.coefficientRamps[(size_t) stage];
        const auto numerator = ramps[0].getTarget() + ramps[1].getTarget() * z1 + ramps[2].getTarget() * z2;
        const auto denominator = 1.0 + ramps[3].getTarget() * z1 + ramps[4].getTarget() * z2;
        const double d = std::abs (denominator);

        magnitude *= d > 0.0 ? std::abs (numerator) / d : 0.0;
    }

    return magnitude;
}
