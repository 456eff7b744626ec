#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A modal overlay that owns one window, darkens the display behind it and deletes itself when its
    backdrop is clicked or its window goes away; then it calls the close function with the window.

    Threads: message thread only. */
class Screen : public juce::Component,
               private juce::ComponentListener
{
public:
    Screen (juce::Component* content, std::function<void (juce::Component*)> onClose);
    ~Screen() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void componentBeingDeleted (juce::Component&) override;
    void close();

    juce::Component::SafePointer<juce::Component> content;
    std::function<void (juce::Component*)> onClose;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
