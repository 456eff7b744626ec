#pragma once

#include <array>
#include <atomic>

/** Hands the newest of a series of values from a writer to a reader without a lock, an allocation or
    a wait on either side: three slots, one the writer fills, one the reader reads, and one handed
    between them. The reader always sees a whole value, the newest published when it looked; values
    published in between are skipped.

    Threads: one writer at a time (writers serialise themselves with a lock of their own, which the
    reader never takes) calls writable and publish; one reader at a time (the audio thread) calls read.
    T is filled in place, so a large fixed-size T costs no allocation. */
template <typename T>
class LatestSnapshot
{
public:
    /** The writer's slot: fill it whole, then publish. It holds an older value, not the last published. */
    T& writable() noexcept { return slots[(size_t) back]; }

    /** Hands the writer's slot to the reader; the writer gets the slot the reader last gave back. */
    void publish() noexcept
    {
        back = handed.exchange (back | fresh, std::memory_order_acq_rel) & slotMask;
    }

    /** The newest published value; the reader keeps it until its next read. Never waits. */
    const T& read() noexcept
    {
        if ((handed.load (std::memory_order_relaxed) & fresh) != 0)
            front = handed.exchange (front, std::memory_order_acq_rel) & slotMask;

        return slots[(size_t) front];
    }

private:
    static constexpr int fresh = 4, slotMask = 3;

    std::array<T, 3> slots {};
    int back = 0, front = 1;
    std::atomic<int> handed { 2 };
};
