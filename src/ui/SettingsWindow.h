#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A floating panel that owns its content and shows a title. Every open panel is tracked so the
    master processor can close them all when it goes away.

    Threads: message thread only. */
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow (const juce::String& title, juce::Component* content, float scale);
    ~SettingsWindow() override;

    void closeButtonPressed() override;

    /** Deletes every open panel. */
    static void closeAllSettingsWindows();
    static int getNumOpenWindows();

private:
    float scale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
