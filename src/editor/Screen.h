#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class WindowPositionWatch;

/** A modal overlay: it owns one window, shows it on a dark backdrop (an always-on-top temporary
    desktop window) over the main monitor's user area, or over only the editor's window where the
    desktop cannot show a translucent window (see place), and deletes itself, with the window, as
    soon as the backdrop is clicked or the window is hidden, shown or deleted. Over only the editor's
    window, it moves with that window (a host moving its own window). A window that leaves
    the overlay (a floating panel popping out onto the desktop) lives on; only the overlay goes. On
    its way out it calls the close function with the window.

    Callers create it with new and let it go. Its closing rules fire inside the window's own
    callbacks, so the deletion itself follows from a later message. Still open when the framework
    shuts down, it is deleted then.

    Threads: message thread only. */
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    /** Takes ownership of window (null gives an overlay that is never shown). over is the editor the
        window belongs to, if any: the overlay lies on its monitor, and over its window only where
        the desktop shows no translucent window. */
    Screen (juce::Component* window, std::function<void (juce::Component*)> onClose, const juce::Component* over = nullptr);
    ~Screen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    juce::Component* getContent() const noexcept { return content.get(); }

    /** Where the backdrop and its window lie on the screen. */
    struct Placement
    {
        juce::Rectangle<int> backdrop, window; // window: where it shows, at scale
        float scale = 1.0f;
    };

    /** The rule for placing an overlay. A translucent backdrop dims the whole monitor (the caller
        gives the main one) with the window at its centre. An opaque one (no compositing manager)
        would hide every other program: it covers only the part of editorWindow on the monitor (the
        editor's own), and nothing of it or its window lies outside that part; a window larger than
        that part is shown smaller (scale below 1) until it fits, centred on it. An empty
        editorWindow (no editor, or one not on the screen) dims the whole monitor either way. */
    static Placement place (bool translucent, juce::Rectangle<int> editorWindow, juce::Point<int> windowSize,
                            juce::Rectangle<int> monitor);

private:
    /** Deletes the overlay from a later message; deleteWindow false lets the window go first. */
    void close (bool deleteWindow);
    static void deleteOnceButtonsAreUp (juce::Component::SafePointer<Screen> self);

    /** Lays the opaque backdrop and its window over the editor's window, now at editorTopLeft. */
    void followEditor (juce::Point<int> editorTopLeft);
    void layOut (const Placement&);

    std::unique_ptr<juce::Component> content;
    std::unique_ptr<WindowPositionWatch> editorMoves; // only while an opaque backdrop lies over an editor
    juce::Rectangle<int> editorWindow;                // where the backdrop's editor window lies
    juce::Point<int> windowSize;                      // the window's own size, before any scaling
    std::function<void (juce::Component*)> onClose;
    juce::Point<int> windowPosition; // in the backdrop
    float windowScale = 1.0f;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
