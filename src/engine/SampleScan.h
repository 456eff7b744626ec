#pragma once

#include <cstdint>
#include <cstring>

/** Whole-block checks on float samples that vectorise: they look at each sample's bits, so the
    compiler may take the samples in any order and any number at a time, where a running float sum
    has to add one sample after the other. Any thread; no allocation. */
namespace SampleScan
{
/** True when any of the n samples is NaN or infinite: its exponent bits are all set. */
inline bool anyNonFinite (const float* samples, int n) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    std::uint32_t found = 0;

    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);
        found |= (std::uint32_t) ((bits & exponentBits) == exponentBits);
    }

    return found != 0;
}
} // namespace SampleScan
