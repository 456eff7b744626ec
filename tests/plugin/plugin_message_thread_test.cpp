// The message thread the bundle's wrapper runs for a plug-in on Linux (the checked copy the build
// makes of the framework's): it delivers posted messages and timer callbacks, sleeps while there are
// none, and stops when asked. And the built bundle, loaded and playing with no editor, lets it sleep.

#include <gtest/gtest.h>

// The thread opens the X display as the wrapper's does, through the framework's window system,
// whose declaration comes with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "juce_LinuxMessageThread_checked.h"

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "support/HostedBundle.h"
#include "support/ThreadWakeups.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace plugin_message_thread_test
{

using namespace hollowtap::test;

namespace
{
[[noreturn]] void finish (int code, const char* text, long value = 0)
{
    std::fprintf (stderr, "message thread: %s %ld\n", text, value);
    std::fflush (stderr);
    std::_Exit (code);
}

/** Runs in a process of its own: the thread makes itself the process's message thread, and when it
    goes the framework stops message dispatch in that process for good. */
void checkMessageThread()
{
    juce::MessageThread thread;

    if (! thread.isRunning())
        finish (1, "did not start");

    std::atomic<int> tid { 0 };
    juce::WaitableEvent delivered;
    juce::MessageManager::callAsync ([&] { tid = (int) ::gettid(); delivered.signal(); });

    if (! delivered.wait (10000))
        finish (1, "a posted message was not delivered");

    struct CountingTimer final : juce::Timer
    {
        void timerCallback() override
        {
            if (++calls == 3)
            {
                stopTimer();
                third.signal();
            }
        }

        std::atomic<int> calls { 0 };
        juce::WaitableEvent third;
    } timer;

    juce::MessageManager::callAsync ([&] { timer.startTimer (30); });

    if (! timer.third.wait (10000))
        finish (1, "a timer's callbacks did not come");

    // Nothing posted and no timer running: a fixed wait, as the point is that nothing happens. The
    // thread sleeps through it; polling every millisecond it would wake about 500 times. A sanitizer's
    // runtime or the display may wake it now and then, far below that.
    const auto before = wakeupsOfThread (tid);
    juce::Thread::sleep (500);
    const auto woken = wakeupsOfThread (tid) - before;

    if (woken > 100)
        finish (1, "woke while idle, times:", woken);

    auto stopping = std::async (std::launch::async, [&] { thread.stop(); });

    if (stopping.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        finish (1, "did not stop when asked");

    if (thread.isRunning() || wakeupsOfThread (tid) >= 0)
        finish (1, "still running after stopping");

    finish (0, "delivered, slept and stopped; idle wake-ups:", woken);
}
} // namespace

TEST (PluginMessageThread, DeliversMessagesAndTimersSleepsWhileIdleAndStopsWhenAsked)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (checkMessageThread(), ::testing::ExitedWithCode (0), "delivered, slept and stopped");
}

TEST (PluginMessageThread, ALoadedPluginWithNoEditorLetsItsMessageThreadSleep)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    auto instance = createBuiltInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const int tid = threadNamed ("plugin messages");
    ASSERT_NE (tid, 0);

    // Silence plays while the plug-in settles (its default preset, its scene); once nothing happens
    // its timers slow down. Half-second windows of silence at real-time pace until one finds the
    // thread woken at most a few times a second (at its quick pace it woke about 170 times a second).
    // A loaded machine stretches a window, so the wake-ups are counted per second of the window.
    constexpr double quietWakeupsPerSecond = 40.0;
    double lastRate = -1.0;

    for (int window = 0; window < 60 && (lastRate < 0.0 || lastRate > quietWakeupsPerSecond); ++window)
    {
        const auto before = wakeupsOfThread (tid);
        const auto start = juce::Time::getMillisecondCounterHiRes();

        for (int block = 0; block < 47; ++block)
        {
            buffer.clear();
            midi.clear();
            instance->processBlock (buffer, midi);
            juce::Thread::sleep (10);
        }

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        lastRate = (double) (wakeupsOfThread (tid) - before) / seconds;
    }

    EXPECT_LE (lastRate, quietWakeupsPerSecond);
    instance->releaseResources();
}

} // namespace plugin_message_thread_test
