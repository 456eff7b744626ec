#include "core/globals.h"

#include <cmath>

float convertSpectrumFullRange_Mel (float, float, float proportion)
{
    // A NaN proportion would otherwise reach filter design as a NaN frequency.
    auto p = std::isnan (proportion) ? 0.0f : juce::jlimit (0.0f, 1.0f, proportion);

    if (melSkew != 1.0f)
        p = std::pow (p, 1.0f / melSkew);

    const auto mel = minMel + p * (maxMel - minMel);
    return (float) (700.0 * (std::pow (10.0, mel / 2595.0) - 1.0));
}

float convertSpectrumNormalized_Mel (float, float, float frequency)
{
    const auto mel = 2595.0 * std::log10 ((double) frequency / 700.0 + 1.0);
    auto p = (float) ((mel - minMel) / (maxMel - minMel));

    // Below -700 Hz the logarithm has no value; treat it like any frequency under the range.
    p = std::isnan (p) ? 0.0f : juce::jlimit (0.0f, 1.0f, p);

    if (melSkew != 1.0f)
        return std::pow (p, melSkew);

    return p;
}

float buttonSnap (float, float, float value)
{
    return value >= 0.5f ? 1.0f : 0.0f;
}
