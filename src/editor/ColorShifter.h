#pragma once

#include "ui/ColorShiftingComponent.h"

/** A small pop-over with three sliders (hue, saturation, brightness) that rebuilds the whole theme
    from one colour while the user drags. It removes and deletes itself once neither it nor any of its
    children holds the keyboard focus; one still open at shutdown is deleted then.

    Threads: message thread only. */
class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     public juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    /** Starts the sliders at the seed's hue, saturation and brightness (within the sliders' ranges),
        without rebuilding the theme. */
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

    /** Every 100 ms: when the focus has left the chooser, removes it from its parent and deletes it. */
    void timerCallback() override;

    juce::Slider hueSlider, saturationSlider, brightnessSlider;

    /** The colour last built from the sliders; black until then. */
    juce::Colour chosenColour { juce::Colours::black };

    static constexpr int chooserSize = 150;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
