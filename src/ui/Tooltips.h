#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

/** A value bubble for a framework slider: while active, a change of the slider shows its name and
    value below it for a moment, shrinking and fading away. Nothing in the program creates one; it
    starts inactive. Message thread only. */
class Tooltip : public ColorShiftingComponent,
                public juce::Slider::Listener,
                public juce::DeletedAtShutdown
{
public:
    Tooltip();
    ~Tooltip() override;

    void sliderValueChanged (juce::Slider*) override;
    void paint (juce::Graphics&) override;

    bool active = false;
    juce::String text;

private:
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tooltip)
};

/** Shows the tooltip of whatever component takes the keyboard focus. Nothing in the program creates
    one. Message thread only. */
class HelpWindow : public ColorShiftingComponent,
                   public juce::FocusChangeListener
{
public:
    HelpWindow();
    ~HelpWindow() override;

    void globalFocusChanged (juce::Component* focused) override;
    void paint (juce::Graphics&) override;

    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpWindow)
};
