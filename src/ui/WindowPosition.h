#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

/** Where the window of a desktop component lies on the screen, as the X server has it. A host that
    embeds a plug-in's view moves its own window, not the view's inside it: the framework keeps its
    old idea of where the view is until the pointer next enters it. The watch hears the server
    whenever that window or one above it moves, on a descriptor the event loop watches, so it costs
    nothing while nothing moves; it tells onMove the window's new top-left.

    Threads: message thread only. */
class WindowPositionWatch
{
public:
    /** Watches the window holding component (its peer's) from now on; positions are in the
        component's screen coordinates. Without a peer or a display it tells nothing. */
    WindowPositionWatch (const juce::Component& component, std::function<void (juce::Point<int> topLeft)> onMove);
    ~WindowPositionWatch();

    /** The window's top-left as the server has it now (one round trip); none without a window. */
    std::optional<juce::Point<int>> currentPosition();

private:
    void check();

    std::function<void (juce::Point<int>)> onMove;
    std::optional<juce::Point<int>> last;
    double physicalPerLogical = 1.0;
    struct Watch;
    std::unique_ptr<Watch> current;

    // The event loop takes a copy of each ready descriptor's callback before it calls any: one that
    // ends this watch (or its owner) may come before this watch's own, which then must not run.
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE (WindowPositionWatch)
};
