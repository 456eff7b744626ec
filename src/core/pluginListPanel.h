#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

/** The "Available Plugins" window: shows and edits the shared state's known-plug-in list.
    Command 204 opens one; each window owns itself and deletes itself when its close button is
    pressed.

    Threads: message thread. */
class PluginListWindow : public juce::DocumentWindow
{
public:
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;

    static constexpr const char* windowTitle = "Available Plugins";

private:
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
