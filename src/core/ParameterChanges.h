#pragma once

#include <atomic>
#include <cstdint>

/** One count, for the whole process, of the changes to what reading a parameter gives: a value
    object's plain or normalised value, its ranges, skew and quantisation, a parameter's inversion, a
    parameter taking another value object. Audio code that works something out from parameter values on every block keeps the count
    it last worked with: while the count stands still, none of the values it read can have moved,
    and it need not read them again (each lives in its own object, which is seldom in the cache).

    Writers note a change after making it (release); readers take the count before reading the
    values (acquire), so a change they miss is seen at their next block. Any thread; audio thread. */
namespace ParameterChanges
{
inline std::atomic<std::uint32_t> count { 0 };

inline void note() noexcept { count.fetch_add (1, std::memory_order_release); }

inline std::uint32_t current() noexcept { return count.load (std::memory_order_acquire); }
} // namespace ParameterChanges
