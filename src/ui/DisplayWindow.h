#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

/** The passing notice: one line of text in a small always-on-top window in the middle of the main
    display that shrinks toward its centre and fades out over two seconds, then deletes itself (from a
    later message). A notice still alive when the framework shuts down is deleted then.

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

    /** Freezes the notice at a tick, for drawing it in a given state (the gallery). */
    void showAtTick (float tick);

    const juce::String& getText() const noexcept { return text; }

    /** The notices alive now, oldest first. */
    static const juce::Array<DisplayWindow*>& getOpenNotices();

    /** The size of a notice for a text: 15 pixels per character plus 80, by 60. */
    static juce::Point<int> sizeForText (const juce::String& text);

private:
    float ticks = 0.0f;
    juce::String text;
    std::unique_ptr<juce::ComponentAnimator> animator;
    bool deletionPosted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
