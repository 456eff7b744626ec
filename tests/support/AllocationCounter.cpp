/*
 * Counts heap traffic per thread by replacing malloc, calloc, realloc and the global operator new
 * and delete where the build allows it. Each replacement bumps a thread-local total while
 * countingDepth is above zero, then hands the work to the underlying allocator. An
 * AllocationCounter raises that depth while it lives and remembers the totals it started from, so
 * its results are differences. operator new goes past the replaced malloc, so one new adds one to
 * the total.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// The test executable replaces the global allocation functions. Each replacement costs one
// thread-local test while no counter is alive, so the rest of the suite is unaffected.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
 #define HOLLOWTAP_COUNT_MALLOC 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define HOLLOWTAP_COUNT_MALLOC 0
 #endif
#endif

// clang's thread sanitizer links its own operator new into the executable: there the replacements
// below would be second definitions, and the runtime must see every allocation anyway.
#if defined(__SANITIZE_THREAD__)
 #define HOLLOWTAP_COUNT_NEW 0
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define HOLLOWTAP_COUNT_NEW 0
 #endif
#endif
#if ! defined(HOLLOWTAP_COUNT_NEW)
 // Address and memory sanitizer builds get here too, so they still count operator new though not
 // malloc.
 #define HOLLOWTAP_COUNT_NEW 1
#endif

#if ! defined(HOLLOWTAP_COUNT_MALLOC) && defined(__GLIBC__)
 #define HOLLOWTAP_COUNT_MALLOC 1
#elif ! defined(HOLLOWTAP_COUNT_MALLOC)
 #define HOLLOWTAP_COUNT_MALLOC 0
#endif

namespace
{
// Trivial thread-locals in the executable need no initialiser call, so malloc may touch them at any time.
constinit thread_local int countingDepth = 0;
// The counters on a thread share these totals. Nothing resets them, as that would break the
// difference an outer counter reports.
constinit thread_local std::size_t allocations = 0;
constinit thread_local std::size_t deletions = 0;

inline void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocations;
}

// Deleting null gives nothing back and is not counted. A block allocated before the counter began
// does count, so deletions can exceed allocations.
inline void release (void* pointer) noexcept
{
    if (pointer != nullptr && countingDepth > 0)
        ++deletions;

    std::free (pointer);
}
} // namespace

#if HOLLOWTAP_COUNT_MALLOC
// These names reach glibc's allocator directly; calling std::malloc from the replacement below
// would recurse into it.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

// glibc's own allocator stays in charge (free is not replaced); these only count.
void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size) noexcept
{
    // Counts even when the block shrinks or the call fails; an old block given up here never shows
    // in deletions.
    noteAllocation();
    return __libc_realloc (pointer, size);
}
}
#endif

namespace
{
// A size of 0 becomes 1 because malloc (0) may return null, which the callers would take for
// exhaustion.
void* rawAllocate (std::size_t size) noexcept
{
#if HOLLOWTAP_COUNT_MALLOC
    return __libc_malloc (size == 0 ? 1 : size);
#else
    return std::malloc (size == 0 ? 1 : size);
#endif
}

void* rawAllocateAligned (std::size_t size, std::size_t alignment) noexcept
{
    // posix_memalign rejects alignments below the size of a pointer: on a 64-bit build a request
    // for 4 is raised to 8.
    if (alignment < sizeof (void*))
        alignment = sizeof (void*);

#if HOLLOWTAP_COUNT_MALLOC
    return __libc_memalign (alignment, size == 0 ? 1 : size);
#else
    void* pointer = nullptr;
    return posix_memalign (&pointer, alignment, size == 0 ? 1 : size) == 0 ? pointer : nullptr;
#endif
}

#if HOLLOWTAP_COUNT_NEW
void* allocateOrThrow (std::size_t size)
{
    // Noted once, ahead of the loop, so retries after a new-handler call do not add to the count.
    noteAllocation();

    for (;;)
    {
        if (auto* pointer = rawAllocate (size))
            return pointer;

        // Fetched anew on each pass, as a handler may install another or remove itself. One that
        // returns without freeing memory or changing the handler keeps the loop going.
        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();

    for (;;)
    {
        if (auto* pointer = rawAllocateAligned (size, static_cast<std::size_t> (alignment)))
            return pointer;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}
#endif
} // namespace

#if HOLLOWTAP_COUNT_NEW
void* operator new (std::size_t size)                  { return allocateOrThrow (size); }
void* operator new[] (std::size_t size)                { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a)   { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The catch also takes whatever a new-handler throws, since nothing may leave a noexcept
    // function.
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}

void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, a); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, a); } catch (...) { return nullptr; }
}

// All forms share release: free needs neither size nor alignment, and takes aligned blocks as well
// as plain ones.
void operator delete (void* pointer) noexcept                                  { release (pointer); }
void operator delete[] (void* pointer) noexcept                                { release (pointer); }
void operator delete (void* pointer, std::size_t) noexcept                     { release (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept                   { release (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept           { release (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept         { release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept                { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept              { release (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept   { release (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept   { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release (pointer); }
#endif

namespace hollowtap::test
{
// With the total at 10, an outer counter starts at 10; two allocations later an inner one starts
// at 12. After three more, the inner count is 3 and the outer 5.
AllocationCounter::AllocationCounter() noexcept : start (allocations), startDeletions (deletions)
{
    ++countingDepth;
}

AllocationCounter::~AllocationCounter()
{
    --countingDepth;
}

std::size_t AllocationCounter::count() const noexcept
{
    return allocations - start;
}

std::size_t AllocationCounter::deletionCount() const noexcept
{
    return deletions - startDeletions;
}

bool AllocationCounter::countsMalloc() noexcept
{
    return HOLLOWTAP_COUNT_MALLOC != 0;
}

bool AllocationCounter::countsNew() noexcept
{
    return HOLLOWTAP_COUNT_NEW != 0;
}
} // namespace hollowtap::test
