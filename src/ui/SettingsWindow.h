#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <functional>

/** The floating panel every secondary view opens in: it owns one content component, scales it,
    draws a title bar with the title, an "X" and a "Desktop" button, and can leave its parent to
    float on the desktop, where the user drags it by its title bar.

    It starts as a child of whatever its creator adds it to and pops out onto the desktop by itself
    once the user leaves the editor (see setPopOutCheck). It deletes itself, always from a later
    message, when its "X" is clicked or its content hides itself.

    Threads: message thread only. */
class SettingsWindow : public ColorShiftingComponent,
                       private juce::ComponentListener,
                       private juce::Timer,
                       private juce::FocusChangeListener
{
public:
    /** Takes ownership of content. */
    SettingsWindow (const juce::String& title, juce::Component* content, float scale);
    ~SettingsWindow() override;

    /** Moves the panel out of its parent onto the desktop, at the same screen position. Without a
        display it stays where it is. */
    void placeOnDesktop();

    /** From now on the panel stays inside its parent unless the user takes it out (its title bar,
        its "Desktop" button): for a parent that is itself where the user works, such as an overlay
        inside the editor's window, which the user leaves for the host and comes back to. */
    void keepInParent() { stopTimer(); }

    /** Deletes every live panel, on the desktop or inside a parent, of every processor. */
    static void closeAllSettingsWindows();

    /** The live panels; activeSettingsWindows are those put on the desktop. */
    static int getNumOpenWindows();
    static const juce::Array<SettingsWindow*>& activeSettingsWindows();

    /** The question the 100 ms timer asks of a panel still inside its parent: true pops it out. By
        default "the process is not in the foreground, or no component has the keyboard focus".
        Returns the previous check; an empty function restores the default. */
    using PopOutCheck = std::function<bool()>;
    static PopOutCheck setPopOutCheck (PopOutCheck check);

    juce::Component* getContent() const noexcept { return content.get(); }
    const juce::String& getTitle() const noexcept { return title; }
    juce::Button& getCloseButton() noexcept { return closeButton; }
    juce::Button& getDesktopButton() noexcept { return desktopButton; }
    float getScale() const noexcept { return scale; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void childBoundsChanged (juce::Component* child) override;

    /** Title bar height that a press pops the panel out from (y 0 to 29). */
    static constexpr int dragAreaHeight = 30;

private:
    void componentVisibilityChanged (juce::Component&) override;
    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override {}

    /** Deletes the panel from a later message, so that code of the panel or its content that is
        still running (a button handler hiding the content) finishes first. */
    void deleteSoon();

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    juce::DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageFitted };
    juce::ComponentDragger dragger;
    float scale = 1.5f;
    bool deletionPosted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
