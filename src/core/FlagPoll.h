#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** One process-wide timer for the polls that take flags other threads raise (the audio thread above
    all, which may not post messages): each processor used to keep a timer of its own, so a plug-in
    made of several stages woke its message thread once per stage at each one's own phase. This wakes
    it every busyMs while any poll found work in the last second and every PollPace::idleMs once none
    has. While views are on screen, the shared poll of views runs these polls on each of its ticks as
    well (it wakes anyway), and this timer only backs it up every backstopMs.

    Threads: add and remove from any thread, but a client may be removed only where no poll can be
    running (the message thread, or a thread that holds the message manager's lock); polls run on the
    message thread. A poll may add or remove clients (a preset it loads may make or end stages). */
class FlagPoll
{
public:
    static constexpr int busyMs = 20, backstopMs = 1000;

    /** poll answers whether it found or started work (which keeps the pace quick for a while).
        From the next tick on, until remove (owner). */
    static void add (const void* owner, std::function<bool()> poll);

    /** Safe to call for an owner that is not registered. */
    static void remove (const void* owner);

    /** True while the shared poll of views has run the polls lately: a display on screen then sees
        what they take within a tick of the views' poll. */
    static bool viewsServe();

private:
    FlagPoll() = delete;
};
