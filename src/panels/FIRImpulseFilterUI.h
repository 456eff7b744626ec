#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Slider.h"

class ConvolutionProcessor;

/** The framed area of the convolution stage's editor where a picture of its response belongs: an
    opaque box filled with the theme's background under a 2-pixel gradient frame, which brightens
    while the pointer is over it and while it holds the keyboard focus. It repaints every 500 ms.

    Threads: message thread only. */
class IR_Histogram : public juce::Component,
                     public juce::Timer
{
public:
    explicit IR_Histogram (ConvolutionProcessor* stageToShow);
    ~IR_Histogram() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

    ConvolutionProcessor* getProcessor() const noexcept { return stage; }

    /** The smallest width and height that draws anything. */
    static constexpr int minimumSize = 8;

private:
    ConvolutionProcessor* stage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IR_Histogram)
};

/** The convolution stage's small editor: a knob per parameter of the stage (it has one, its mix)
    over the response's framed area. A "load" button is kept with its picture and bounds but is
    never shown: the product panel loads responses itself.

    Threads: message thread only. The stage must outlive the editor. */
class FIRImpulseFilterUI : public ColorShiftingComponent,
                           public juce::Button::Listener,
                           public juce::ChangeListener
{
public:
    explicit FIRImpulseFilterUI (ConvolutionProcessor* stageToShow);
    ~FIRImpulseFilterUI() override;

    ConvolutionProcessor* getProcessor() const noexcept { return stage; }

    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    IR_Histogram& getHistogram() noexcept { return histogram; }
    int getNumSliders() const noexcept { return sliders.size(); }
    ML_Slider* getSlider (int index) const noexcept { return sliders[index]; }

private:
    ConvolutionProcessor* stage;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    IR_Histogram histogram;
    juce::OwnedArray<ML_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
