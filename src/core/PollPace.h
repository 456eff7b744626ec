#pragma once

#include <juce_core/juce_core.h>

/** The interval for a timer that polls flags other threads raise (the audio thread above all, which
    may not post messages): quick while something is happening, slow once nothing has for a second,
    so that a plug-in nobody looks at wakes its message thread a few times a second rather than
    fifty. A flag raised while polling slowly waits at most idleMs, and the poll is quick again.

        if (const int ms = pace.next (somethingHappened); ms != getTimerInterval())
            startTimer (ms);

    Threads: the one thread that runs the timer. */
class PollPace
{
public:
    static constexpr int idleMs = 250;
    static constexpr juce::uint32 holdMs = 1000;

    explicit PollPace (int busyIntervalMs) noexcept : busyMs (busyIntervalMs) {}

    /** The interval to poll at next; busy tells whether this poll found or started work. */
    int next (bool busy) noexcept
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (busy)
            lastBusy = now;

        return now - lastBusy < holdMs ? busyMs : idleMs;
    }

    int busyInterval() const noexcept { return busyMs; }

private:
    const int busyMs;
    juce::uint32 lastBusy = juce::Time::getMillisecondCounter();
};
