/*
 * Checks that nested allocation counters see the allocations of their own thread and not those
 * another thread makes meanwhile. Two atomic flags order the threads, so that the foreign
 * allocations fall within the outer counter's life.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace allocation_counter_test
{

namespace
{
// Reached through volatile pointers, so the optimiser can neither elide nor merge the allocations.
void* volatile sink = nullptr;
void* (*volatile allocate) (std::size_t) = std::malloc;
void (*volatile release) (void*) = std::free;
} // namespace

TEST (AllocationCounter, CountsNewAndMallocOnItsOwnThreadOnly)
{
    std::atomic<bool> go { false }, done { false };
    // Started before outer exists, so what starting a thread allocates here is not counted.
    std::thread other ([&]
    {
        while (! go.load())
            std::this_thread::yield();

        for (int i = 0; i < 100; ++i)
            release (allocate (16));

        auto owned = std::make_unique<double[]> (100);
        sink = owned.get();

        // Set last, so the final check comes after all the allocations above.
        done = true;
    });

    using hollowtap::test::AllocationCounter;
    const std::size_t perNew = AllocationCounter::countsNew() ? 1u : 0u;

    {
        hollowtap::test::AllocationCounter outer;

        {
            hollowtap::test::AllocationCounter inner;
            auto owned = std::make_unique<int[]> (64);
            sink = owned.get();
            EXPECT_EQ (inner.count(), perNew);
        }

        juce::HeapBlock<float> block (128); // the framework's containers allocate with malloc
        sink = block.get();

        release (allocate (32));

        // The array made under inner counts for outer too. With both kinds counted that is 1 + 2 =
        // 3: the array, the HeapBlock and the plain malloc.
        const std::size_t expected = perNew + (AllocationCounter::countsMalloc() ? 2u : 0u);
        // Not an ASSERT: returning here would destroy other while it is still joinable, which ends
        // the process.
        EXPECT_EQ (outer.count(), expected);

        go = true;
        while (! done.load())
            std::this_thread::yield();

        EXPECT_EQ (outer.count(), expected) << "another thread's allocations are not counted";
    }

    other.join();
}

} // namespace allocation_counter_test
