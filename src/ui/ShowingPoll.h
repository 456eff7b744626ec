#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One process-wide timer, 30 ticks a second, that calls each registered component's poll while the
    component is showing: for views that look for a value that changed without a broadcast (host
    automation, modulation). A timer per view wakes the message thread once per view per tick, each at
    its own phase, and keeps polling views that are hidden; this wakes it once per tick, for the views
    on screen only, and not at all while none is registered.

    Threads: polls run on the message thread. add, remove and isPolling may also come from a host's
    GUI thread, which builds and closes a plug-in's views there; they take the registry's lock, which a
    tick holds while it polls. A poll must not add or remove registrations (repainting is what it is
    for). */
class ShowingPoll
{
public:
    static constexpr int intervalMs = 33;

    /** Polls component with poll from the next tick on, until remove (component): on every
        everyTicks-th tick it spends showing (at least 1), so a slower check shares the same wake. */
    static void add (juce::Component& component, std::function<void()> poll, int everyTicks = 1);

    /** The whole ticks nearest to a period in milliseconds, at least 1. */
    static constexpr int ticksFor (int periodMs) { return periodMs <= intervalMs ? 1 : (periodMs + intervalMs / 2) / intervalMs; }

    /** True while component is registered (it compares the address only: a deleted one may be asked). */
    static bool isPolling (const juce::Component* component);

    /** Safe to call for a component that is not registered. */
    static void remove (juce::Component& component);

    /** Calls tick on every tick, after the views' polls, from the next tick on until removeTicker
        (owner): for an owner of flags that views on screen want to see soon (a processor's flags from
        the audio thread), so that it needs no quick timer of its own while they show. It runs only
        while some view is registered, and without the registry's lock, so it may load what adds or
        removes views. add and remove as for views; the tick itself runs on the message thread. */
    static void addTicker (const void* owner, std::function<void()> tick);

    /** Safe to call for an owner that is not registered. */
    static void removeTicker (const void* owner);

    /** While every registered view is in a window a host hides (WindowShowingWatch) the poll stops;
        a watch calls this when a window shows again. Message thread. */
    static void windowsChanged();

    /** Whether the poll's timer runs. */
    static bool isTicking();

private:
    ShowingPoll() = delete;
};
