#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One process-wide timer, 30 ticks a second, that calls each registered component's poll while the
    component is showing: for views that look for a value that changed without a broadcast (host
    automation, modulation). A timer per view wakes the message thread once per view per tick, each at
    its own phase, and keeps polling views that are hidden; this wakes it once per tick, for the views
    on screen only, and not at all while none is registered.

    Threads: the message thread, or a thread holding the message manager's lock. A poll must not add or remove registrations (repainting is what it
    is for). */
class ShowingPoll
{
public:
    static constexpr int intervalMs = 33;

    /** Polls component with poll from the next tick on, until remove (component). */
    static void add (juce::Component& component, std::function<void()> poll);

    /** Safe to call for a component that is not registered. */
    static void remove (juce::Component& component);

private:
    ShowingPoll() = delete;
};
