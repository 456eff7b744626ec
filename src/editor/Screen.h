#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A modal overlay that owns one window, shows it centred on a darkened display and deletes itself
    when its backdrop is clicked or its window goes away; then it calls the close function with the
    window. A window that leaves the overlay (a floating panel popping out onto the desktop) lives
    on; only the overlay goes.

    Threads: message thread only. */
class Screen : public juce::Component,
               private juce::ComponentListener
{
public:
    Screen (juce::Component* content, std::function<void (juce::Component*)> onClose);
    ~Screen() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;

private:
    void componentBeingDeleted (juce::Component&) override;
    void close();

    juce::Component::SafePointer<juce::Component> content;
    std::function<void (juce::Component*)> onClose;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
