// The benchmark executable replaces the global allocation functions and the pthread mutex entry
// points with versions that count on the calling thread while a CountingScope lives, then hand over
// to glibc. A loaded plug-in bundle resolves the same names to these, so what it does inside
// processBlock is counted too.

#include "BenchSupport.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
 // Sanitizer runtimes put their own versions of malloc and the pthread mutex calls in place, so
 // the replacements below stay out of such builds. GCC announces a sanitizer through these macros,
 // Clang through __has_feature.
 #define HOLLOWTAP_BENCH_INTERPOSE 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define HOLLOWTAP_BENCH_INTERPOSE 0
 #endif
#endif

#if ! defined(HOLLOWTAP_BENCH_INTERPOSE) && defined(__GLIBC__) && defined(__x86_64__)
 // The replacements rely on glibc's __libc_* allocation names and on the GLIBC_2.2.5 symbol
 // version, which is the x86-64 baseline. __GLIBC__ comes from the library headers, so this test
 // has to stay after the includes.
 #define HOLLOWTAP_BENCH_INTERPOSE 1
#elif ! defined(HOLLOWTAP_BENCH_INTERPOSE)
 #define HOLLOWTAP_BENCH_INTERPOSE 0
#endif

namespace
{
// Trivial thread-locals of the executable need no initialiser call, so the replacements may touch
// them at any moment, before main as well.
constinit thread_local int countingDepth = 0;
constinit thread_local std::uint64_t allocationCount = 0;
constinit thread_local std::uint64_t lockCount = 0;
// Rises only when pthread_mutex_lock finds the mutex busy; a failed pthread_mutex_trylock counts
// as a lock, not as a wait.
constinit thread_local std::uint64_t waitCount = 0;

inline void noteAllocation() noexcept
{
    // A depth rather than a flag, so the end of an inner scope leaves an outer one still counting.
    if (countingDepth > 0)
        ++allocationCount;
}

// Its callers exist only when the mutex calls are replaced, hence maybe_unused.
[[maybe_unused]] inline void noteLock() noexcept
{
    if (countingDepth > 0)
        ++lockCount;
}
} // namespace

#if HOLLOWTAP_BENCH_INTERPOSE
extern "C"
{
// Calling these instead of malloc and its relatives keeps the replacements from calling
// themselves.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

// glibc's own entry points under their older names: the same code as pthread_mutex_lock and
// pthread_mutex_trylock, reachable without going through the replacements below.
int benchRealMutexLock (pthread_mutex_t*);
int benchRealMutexTryLock (pthread_mutex_t*);
__asm__ (".symver benchRealMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver benchRealMutexTryLock,__pthread_mutex_trylock@GLIBC_2.2.5");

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

// Counts once per call, even when the block shrinks or stays where it is. Releasing memory is not
// counted, as free is not replaced.
void* realloc (void* pointer, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    noteLock();

    // While counting, a lock held elsewhere is told apart from a free one by trying first.
    if (countingDepth > 0)
    {
        // Any result but EBUSY is final: 0 means the lock is now held, and an error goes to the
        // caller as it is. Only EBUSY goes on to the blocking call below, so a contended lock adds
        // one to lockCount and one to waitCount.
        if (const int result = benchRealMutexTryLock (mutex); result != EBUSY)
            return result;

        ++waitCount;
    }

    return benchRealMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return benchRealMutexTryLock (mutex);
}
}
#endif

namespace
{
void* rawAllocate (std::size_t size) noexcept
{
#if HOLLOWTAP_BENCH_INTERPOSE
    // Goes past the replaced malloc, because allocateOrThrow has already counted this request and
    // it would otherwise count twice. A size of 0 becomes 1, since malloc (0) may return null,
    // which the caller would take for exhausted memory.
    return __libc_malloc (size == 0 ? 1 : size);
#else
    return std::malloc (size == 0 ? 1 : size);
#endif
}

void* rawAllocateAligned (std::size_t size, std::size_t alignment) noexcept
{
    // posix_memalign refuses alignments below the size of a pointer, so on a 64-bit system a
    // request for 4 is raised to 8.
    if (alignment < sizeof (void*))
        alignment = sizeof (void*);

#if HOLLOWTAP_BENCH_INTERPOSE
    return __libc_memalign (alignment, size == 0 ? 1 : size);
#else
    void* pointer = nullptr;
    return posix_memalign (&pointer, alignment, size == 0 ? 1 : size) == 0 ? pointer : nullptr;
#endif
}

void* allocateOrThrow (std::size_t size)
{
    // Counted before the loop, so one new expression is one allocation however often the handler
    // makes it retry.
    noteAllocation();

    for (;;)
    {
        if (auto* pointer = rawAllocate (size))
            return pointer;

        // The handler may free memory and return, which leads to another attempt, or leave by
        // throwing. It is fetched anew each round because a handler may install another or remove
        // itself.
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
} // namespace

void* operator new (std::size_t size)                       { return allocateOrThrow (size); }
void* operator new[] (std::size_t size)                     { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a)   { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Catches what the new handler throws as well as bad_alloc; an exception leaving this noexcept
    // function would end the program.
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

// One free serves every form, because glibc's free also takes blocks from memalign and
// posix_memalign.
void operator delete (void* pointer) noexcept                                            { std::free (pointer); }
void operator delete[] (void* pointer) noexcept                                          { std::free (pointer); }
void operator delete (void* pointer, std::size_t) noexcept                               { std::free (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept                             { std::free (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept                     { std::free (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept                   { std::free (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept                          { std::free (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept                        { std::free (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept             { std::free (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept           { std::free (pointer); }
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept   { std::free (pointer); }
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { std::free (pointer); }

namespace bench
{
// Keeps the thread's running totals as a baseline instead of resetting them, so nested scopes
// don't disturb each other. If allocationCount is 7 here and three allocations follow, counts()
// reports 3. The totals and the depth are thread-local, so a scope must be read and destroyed on
// the thread that made it.
CountingScope::CountingScope() noexcept : start { allocationCount, lockCount, waitCount }
{
    ++countingDepth;
}

CountingScope::~CountingScope()
{
    --countingDepth;
}

RealTimeCounts CountingScope::counts() const noexcept
{
    return { allocationCount - start.allocations, lockCount - start.locks, waitCount - start.waits };
}

// When false, allocations through operator new are still counted, but direct malloc calls are not,
// and the lock and wait counts stay at zero.
bool countsMalloc() noexcept { return HOLLOWTAP_BENCH_INTERPOSE != 0; }
bool countsLocks() noexcept { return HOLLOWTAP_BENCH_INTERPOSE != 0; }
} // namespace bench
