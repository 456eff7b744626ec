#include "engine/modulation/PolyBlep.h"

#include <cmath>

namespace
{
void addAt (float* samples, int numSamples, long long index, double amount) noexcept
{
    if (index >= 0 && index < numSamples)
        samples[index] += static_cast<float> (amount);
}
} // namespace

bool EdgePointList::addPoint (double position, float height) noexcept
{
    if (numPoints >= capacity || ! std::isfinite (position))
        return false;

    points[(size_t) numPoints++] = { position, height };
    return true;
}

void PolyBlep::processBlock (float* samples, int numSamples) noexcept
{
    // The smoothed step differs from the sampled one on the last sample before the jump (distance d
    // before it: +h (1 - d)^2 / 2) and the first sample at or after it (distance e: -h (1 - e)^2 / 2).
    while (numPoints > 0)
    {
        const auto& point = points[(size_t) --numPoints];
        const auto before = static_cast<long long> (std::ceil (point.position)) - 1;
        const double d = point.position - (double) before; // in (0, 1]
        const double h = point.height;

        addAt (samples, numSamples, before, h * (1.0 - d) * (1.0 - d) * 0.5);
        addAt (samples, numSamples, before + 1, -h * d * d * 0.5);
    }
}

void PolyBlamp::processBlock (float* samples, int numSamples) noexcept
{
    // The integral of the step's correction: the bend is continuous, so a sample on the point itself
    // gets the same value from either side.
    while (numPoints > 0)
    {
        const auto& point = points[(size_t) --numPoints];
        const auto k = static_cast<long long> (std::floor (point.position));
        const double f = point.position - (double) k; // in [0, 1)
        const double h = point.height;

        addAt (samples, numSamples, k, h * (1.0 - f) * (1.0 - f) * (1.0 - f) / 6.0);
        addAt (samples, numSamples, k + 1, h * f * f * f / 6.0);
    }
}
