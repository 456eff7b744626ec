#pragma once

#include "ui/ColorShiftingComponent.h"

/** A small pop-over with three sliders (hue, saturation, brightness) that rebuilds the whole theme
    from one colour while the user drags. It removes and deletes itself once neither it nor any of its
    children holds the keyboard focus, or a mouse button is pressed anywhere outside it (some hosts
    never pass the keyboard focus to an embedded window: there a chooser that never had the focus
    stays until such a press), and when the component it was shown in goes. One still open at
    shutdown is deleted then.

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
    /** Builds chosenColour from the sliders and rebuilds the theme from it. */
    void applyColour();

    /** Notes presses outside the chooser, wherever on the desktop they land. */
    struct OutsidePressWatcher : juce::MouseListener
    {
        explicit OutsidePressWatcher (ColorShifter& c) : chooser (c) {}
        void mouseDown (const juce::MouseEvent&) override;
        ColorShifter& chooser;
    };

    OutsidePressWatcher outsidePresses { *this };
    bool pressedOutside = false, hadFocus = false, hadParent = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
