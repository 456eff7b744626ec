/*
 * Compares SampleScan::anyNonFinite with a plain reference that sums x * 0, over blocks of several
 * lengths. Each block first holds finite values only, where both must answer false, and is then
 * spoiled by one NaN or infinity at a time, where both must answer true. The spoiled positions are
 * the two ends, the middle and the last but one.
 */
#include "engine/SampleScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace sample_scan_test
{
/** The scan it replaced: x * 0 is 0 for every finite x and NaN for NaN or infinity. */
bool anyNonFiniteBySum (const float* x, int n)
{
    float sum = 0.0f;

    for (int i = 0; i < n; ++i)
        sum += x[i] * 0.0f;

    // NaN compares unequal to everything, so one bad sample makes this true; with n = 0 the sum
    // stays 0 and the answer is false.
    return sum != 0.0f;
}

float fromBits (std::uint32_t bits)
{
    // Copying the bytes is defined behaviour, unlike reading the integer through a float pointer.
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

TEST (SampleScan, ANonFiniteSampleIsFoundWhereverItLiesAndNothingElseCounts)
{
    using limits = std::numeric_limits<float>;

    // Values that are finite however extreme, and every kind of NaN and infinity.
    const float finite[] { 0.0f, -0.0f, 0.25f, -1.0f, limits::max(), -limits::max(), limits::min(),
                           limits::denorm_min(), -limits::denorm_min(), fromBits (0x7f7fffffu) };
    const float nonFinite[] { limits::infinity(), -limits::infinity(), limits::quiet_NaN(),
                              -limits::quiet_NaN(), limits::signaling_NaN(), fromBits (0x7f800001u),
                              fromBits (0xffffffffu) };

    for (const int length : { 0, 1, 3, 8, 17, 64, 513 })
    {
        std::vector<float> block ((size_t) length);

        for (int i = 0; i < length; ++i)
            block[(size_t) i] = finite[(size_t) i % std::size (finite)];

        EXPECT_FALSE (SampleScan::anyNonFinite (block.data(), length)) << length;
        EXPECT_FALSE (anyNonFiniteBySum (block.data(), length)) << length;

        for (const int at : { 0, length / 2, length - 1, length - 2 })
        {
            // Short blocks give positions outside themselves: length 0 leaves none to test, and
            // length 1 drops length - 2 = -1.
            if (at < 0 || at >= length)
                continue;

            for (const float bad : nonFinite)
            {
                auto poisoned = block;
                poisoned[(size_t) at] = bad;
                EXPECT_TRUE (SampleScan::anyNonFinite (poisoned.data(), length)) << length << " at " << at;
                EXPECT_EQ (SampleScan::anyNonFinite (poisoned.data(), length), anyNonFiniteBySum (poisoned.data(), length));
            }
        }
    }
}
} // namespace sample_scan_test
