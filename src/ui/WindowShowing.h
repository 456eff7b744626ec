#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** Whether the window of a desktop component can be seen, as the X server has it. A host may hide its
    own window and keep a plug-in's editor inside it: the editor's window stays mapped and the
    framework still counts it as showing. The watch hears the server whenever that window or one
    above it is mapped or unmapped, on a descriptor the event loop watches, so it costs nothing while
    nothing changes; it tells onChange with the new state.

    While a window is hidden, isVisibleInWindow answers false for every component in it.

    Threads: message thread only. */
class WindowShowingWatch
{
public:
    explicit WindowShowingWatch (std::function<void (bool shown)> onChange);
    ~WindowShowingWatch();

    /** Watches component's window from now on (its peer's), or none when it has none; a component
        already watched keeps its watch. Call when the component's parents change. */
    void watch (juce::Component& component);

    bool isShown() const noexcept { return shown; }

    /** True while the window holding component is watched and hidden. */
    static bool isInHiddenWindow (const juce::Component& component);

private:
    void check();
    void stop();

    std::function<void (bool)> onChange;
    juce::Component::SafePointer<juce::Component> top;
    void* nativeWindow = nullptr;
    struct Watch;
    std::unique_ptr<Watch> current;

    // The event loop takes a copy of each ready descriptor's callback before it calls any: one that
    // ends this watch (or its owner) may come before this watch's own, which then must not run.
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);
    bool shown = true;

    JUCE_DECLARE_NON_COPYABLE (WindowShowingWatch)
};

/** The timers of component trees stopped while their window is hidden, and started again, at their
    own intervals, when it shows: a view that nobody sees has nothing to animate or poll. A timer a
    view starts itself meanwhile runs as it asks. Message thread. */
class PausedTimers
{
public:
    /** Stops every running timer of each root and its children. */
    void pause (std::initializer_list<juce::Component*> roots);

    /** Starts again the timers pause stopped (of components that still exist, and are not running). */
    void resume();

    bool isPaused() const noexcept { return paused; }

private:
    struct Stopped
    {
        juce::Component::SafePointer<juce::Component> component;
        int intervalMs;
    };

    std::vector<Stopped> stopped;
    bool paused = false;
};
