#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

/** The passing notice: one line of text in a small always-on-top window in the middle of the main
    display's work area, in front of every window of the program (a backdrop and its dialog too), that
    shrinks toward its centre and fades out over two seconds, then deletes itself (from a later
    message). The last processor to go closes every notice (closeAll); one opened after that is
    deleted by the framework's shutdown.

    Create one with new and let it go; displayMessageWindow is the usual way. It reaches the desktop
    at its first 50 ms tick, so only create one while a display exists.

    Threads: message thread only. */
class DisplayWindow : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    /** The flag is not used. */
    DisplayWindow (const juce::String& text, bool flag);
    ~DisplayWindow() override;

    void timerCallback() override;
    void paint (juce::Graphics&) override;

    /** Timer ticks counted since the notice reached the desktop; the colours darken with them. */
    float getTicks() const noexcept { return ticks; }

    const juce::String& getText() const noexcept { return text; }

    /** The notices alive now, oldest first. */
    static const juce::Array<DisplayWindow*>& getOpenNotices();

    /** Closes every notice now, with its animator. On the message thread, or with the message
        manager locked: the last processor to go calls it, so that no notice is left for the
        framework's shutdown clean-up, which runs on whichever thread the host releases the
        plug-in from. */
    static void closeAll();

    /** The size of a notice for a text: 15 pixels per character plus 80, by 60. */
    static juce::Point<int> sizeForText (const juce::String& text);

    /** Where a notice of a size goes: centred on the work area (integer halves), and cut to it only
        when larger. */
    static juce::Rectangle<int> placement (juce::Point<int> size, juce::Rectangle<int> workArea);

    /** The property that marks a backdrop around one window. */
    static constexpr const char* backdropProperty = "backdrop";

protected:
    /** The tick the notice draws itself at: the ticks counted so far. */
    virtual float shownTick() const noexcept { return ticks; }

private:
    float ticks = 0.0f;
    juce::String text;
    std::unique_ptr<juce::ComponentAnimator> animator;
    bool deletionPosted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
