#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A window that shows a hosted plug-in's editor. Every open one is tracked so the master
    processor can close them all when it goes away.

    Threads: message thread only. */
class PluginWindow : public juce::DocumentWindow
{
public:
    explicit PluginWindow (juce::AudioProcessorEditor* editor);
    ~PluginWindow() override;

    void closeButtonPressed() override;

    static void closeAllCurrentlyOpenWindows();
    static int getNumOpenWindows();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
