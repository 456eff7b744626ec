/*
 * Replaces the process's pthread_create with one that counts starts and passes them on to the real
 * one. First a throwaway framework thread is started with a flag raised, so that the replacement
 * learns the entry function juce::Thread uses. From then on a start with that entry is checked for
 * the timer's name and left out if it matches. The shared state is atomic, as threads may be
 * started from several threads at once.
 */
#include "support/ThreadStarts.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
 #define HOLLOWTAP_COUNT_THREAD_STARTS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define HOLLOWTAP_COUNT_THREAD_STARTS 0
 #endif
#endif

#if ! defined(HOLLOWTAP_COUNT_THREAD_STARTS) && defined(__GLIBC__)
 #define HOLLOWTAP_COUNT_THREAD_STARTS 1
#elif ! defined(HOLLOWTAP_COUNT_THREAD_STARTS)
 #define HOLLOWTAP_COUNT_THREAD_STARTS 0
#endif

namespace
{
using ThreadEntry = void* (*) (void*);

std::atomic<std::size_t> starts { 0 };

// The entry every juce::Thread starts at (its argument is the juce::Thread), seen once in
// learnFrameworkThreads: the framework keeps it to itself.
std::atomic<ThreadEntry> frameworkEntry { nullptr };
std::atomic<bool> learning { false };
} // namespace

#if HOLLOWTAP_COUNT_THREAD_STARTS
namespace
{
bool isFrameworkTimer (ThreadEntry entry, void* argument)
{
    // The entry is compared before the cast: it is what shows that the argument is a juce::Thread.
    return entry != nullptr && entry == frameworkEntry.load() && argument != nullptr
           && static_cast<juce::Thread*> (argument)->getThreadName() == "JUCE Timer";
}
} // namespace

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, ThreadEntry entry, void* argument) noexcept
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, ThreadEntry, void*);
    // RTLD_NEXT finds the next definition after this one; a plain lookup could find this function
    // again and recurse without end.
    static const auto real = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));

    if (learning.load())
        frameworkEntry = entry;
    else if (! isFrameworkTimer (entry, argument))
        ++starts;

    return real (thread, attributes, entry, argument);
}
#endif

namespace hollowtap::test
{
void ThreadStarts::learnFrameworkThreads()
{
    struct Idle final : public juce::Thread
    {
        Idle() : juce::Thread ("learning") {}
        void run() override {}
    };

    Idle idle;
    learning = true;
    idle.startThread();
    learning = false;
    // -1 waits without limit, so the thread has ended before idle is destroyed.
    idle.stopThread (-1);
}

std::size_t ThreadStarts::count() noexcept
{
    return starts.load();
}

bool ThreadStarts::counts() noexcept
{
    return HOLLOWTAP_COUNT_THREAD_STARTS != 0 && frameworkEntry.load() != nullptr;
}
} // namespace hollowtap::test
