#include "support/LockWaitCounter.h"

#include <cerrno>
#include <pthread.h>

// The test executable replaces pthread_mutex_lock with a version that, while a counter lives on the
// calling thread, tries the mutex first and counts a wait when it is taken. Otherwise it costs one
// thread-local test.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
 #define HOLLOWTAP_COUNT_LOCK_WAITS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define HOLLOWTAP_COUNT_LOCK_WAITS 0
 #endif
#endif

#if ! defined(HOLLOWTAP_COUNT_LOCK_WAITS) && defined(__GLIBC__) && defined(__x86_64__)
 #define HOLLOWTAP_COUNT_LOCK_WAITS 1
#elif ! defined(HOLLOWTAP_COUNT_LOCK_WAITS)
 #define HOLLOWTAP_COUNT_LOCK_WAITS 0
#endif

namespace
{
constinit thread_local int countingDepth = 0;
constinit thread_local std::size_t waits = 0;
} // namespace

#if HOLLOWTAP_COUNT_LOCK_WAITS
extern "C"
{
// glibc's own entry points under their older names: the same code, reachable past the replacement.
int testRealMutexLock (pthread_mutex_t*);
int testRealMutexTryLock (pthread_mutex_t*);
__asm__ (".symver testRealMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver testRealMutexTryLock,__pthread_mutex_trylock@GLIBC_2.2.5");

int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    if (countingDepth > 0)
    {
        if (const int result = testRealMutexTryLock (mutex); result != EBUSY)
            return result;

        ++waits;
    }

    return testRealMutexLock (mutex);
}
}
#endif

namespace hollowtap::test
{
LockWaitCounter::LockWaitCounter() noexcept : start (waits)
{
    ++countingDepth;
}

LockWaitCounter::~LockWaitCounter()
{
    --countingDepth;
}

std::size_t LockWaitCounter::count() const noexcept
{
    return waits - start;
}

bool LockWaitCounter::countsWaits() noexcept
{
    return HOLLOWTAP_COUNT_LOCK_WAITS != 0;
}
} // namespace hollowtap::test
