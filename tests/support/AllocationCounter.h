#pragma once

#include <cstddef>

namespace hollowtap::test
{
/** Counts the heap allocations the current thread makes while an instance lives: every form of
    operator new, and malloc, calloc and realloc where the build lets the test executable replace them
    (not in sanitizer builds, whose runtime owns malloc; countsMalloc() tells); and the blocks it
    gives back through operator delete. Other threads are never counted, so a real-time path can be
    checked while the rest of the process runs.

        AllocationCounter allocations;
        band.process (buffer);
        EXPECT_EQ (allocations.count(), 0u);

    Instances may nest; each counts from its own construction. Use on the thread that created it. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    /** Allocations on this thread since construction. */
    std::size_t count() const noexcept;

    /** Blocks this thread has given back through operator delete since construction. */
    std::size_t deletionCount() const noexcept;

    static bool countsMalloc() noexcept;

    /** False in the thread-sanitizer build, whose runtime owns operator new. */
    static bool countsNew() noexcept;

private:
    std::size_t start, startDeletions;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};
} // namespace hollowtap::test
