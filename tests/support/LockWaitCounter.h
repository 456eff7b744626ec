#pragma once

#include <cstddef>

namespace hollowtap::test
{
/** Counts the times the current thread waited for a mutex another thread held, while an instance
    lives: every pthread_mutex_lock (which juce::CriticalSection and std::mutex go through) that found
    the mutex taken. Try-locks never wait and are not counted. Sanitizer builds, whose runtimes own
    the mutex calls, count nothing; countsWaits() tells.

        LockWaitCounter waits;
        mod.processAutomation (record);
        EXPECT_EQ (waits.count(), 0u);

    Instances may nest; each counts from its own construction. Use on the thread that created it. */
class LockWaitCounter
{
public:
    LockWaitCounter() noexcept;
    ~LockWaitCounter();

    std::size_t count() const noexcept;

    static bool countsWaits() noexcept;

private:
    std::size_t start;

    LockWaitCounter (const LockWaitCounter&) = delete;
    LockWaitCounter& operator= (const LockWaitCounter&) = delete;
};
} // namespace hollowtap::test
