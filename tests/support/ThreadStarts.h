#pragma once

#include <cstddef>

namespace hollowtap::test
{
/** The threads this process has started, counted where they start (the test executable replaces
    pthread_create, which juce::Thread and std::thread go through, for the bundle it loads too), but
    for the framework's timer thread: that one only posts messages, and every timer callback runs on
    the message thread. A test whose count grows runs code of ours on another thread, so the
    ThreadSanitizer stage runs it (tests/main.cpp reports it). Sanitizer builds, whose runtimes own
    pthread_create, count nothing; counts() tells.

    learnFrameworkThreads() must run once on the main thread before any other thread starts. */
struct ThreadStarts
{
    static void learnFrameworkThreads();
    static std::size_t count() noexcept;
    static bool counts() noexcept;
};
} // namespace hollowtap::test
