#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A desktop window showing the editor of a hosted plug-in instance: the instance's own editor, or
    the framework's generic parameter editor. Every open one is kept in one process-wide list, in
    opening order, so that the windows of an instance can be found again and closed with it.

    Threads: message thread only (the list has no lock). */
class PluginWindow : public juce::DocumentWindow
{
public:
    /** Owns editor (named after the instance); instance is not owned and must outlive the window or
        close it first (closeCurrentlyOpenWindowsFor). */
    PluginWindow (juce::Component* editor, juce::AudioPluginInstance* instance, bool isGeneric);

    /** Tells the instance that its editor goes, leaves the list and deletes the editor. */
    ~PluginWindow() override;

    void closeButtonPressed() override;

    /** The open window of instance with the same generic flag, newest first, brought to the front;
        else a new one: the instance's own editor unless useGeneric is set, the instance has none, it
        cannot make one or one of its editors is already open elsewhere (it belongs to its opener
        then), in which case the generic editor. Null for a null instance. */
    static PluginWindow* getWindowFor (juce::AudioPluginInstance* instance, bool useGeneric);

    /** Deletes every open window of instance, newest first. */
    static void closeCurrentlyOpenWindowsFor (juce::AudioProcessor* instance);

    /** Deletes every open window, newest first. */
    static void closeAllCurrentlyOpenWindows();

    static int getNumOpenWindows();

    juce::AudioPluginInstance* getInstance() const noexcept { return instance; }

    /** The height of the title bar. */
    static constexpr int titleBarHeight = 15;

    const bool isGeneric;

private:
    juce::AudioPluginInstance* const instance;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};

/** A resizable themed frame around a component (not owned: whoever owns the content deletes it).
    The user resizes it by its corner within 300 x 200 to 1200 x 1000.

    Threads: message thread only. */
class PluginContainer : public juce::Component
{
public:
    explicit PluginContainer (juce::Component* content);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }
    juce::ResizableCornerComponent& getResizer() noexcept { return resizer; }

    static constexpr int minWidth = 300, minHeight = 200, maxWidth = 1200, maxHeight = 1000;
    static constexpr int margin = 10, resizerSize = 20;

private:
    juce::Component::SafePointer<juce::Component> content;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer { this, &constrainer };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginContainer)
};
