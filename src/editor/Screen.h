#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A modal overlay: it owns one window, shows it centred over the main display's user area on a
    dark backdrop (an always-on-top temporary desktop window) and deletes itself, with the window, as
    soon as the backdrop is clicked or the window is hidden, shown or deleted. A window that leaves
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
    /** Takes ownership of window (null gives an overlay that is never shown). */
    Screen (juce::Component* window, std::function<void (juce::Component*)> onClose);
    ~Screen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    juce::Component* getContent() const noexcept { return content.get(); }

private:
    /** Deletes the overlay from a later message; deleteWindow false lets the window go first. */
    void close (bool deleteWindow);
    static void deleteOnceButtonsAreUp (juce::Component::SafePointer<Screen> self);

    std::unique_ptr<juce::Component> content;
    std::function<void (juce::Component*)> onClose;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
