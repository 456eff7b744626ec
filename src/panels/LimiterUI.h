#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

class MySharedData;
class SimpleLimiter;

/** The narrow panel that switches and sets a peak limiter and shows its gain reduction as a bar
    growing down the threshold slider.

    It follows the limiter through its change broadcasts (a scene loaded elsewhere is announced by
    its owner's timer) and writes to it only on the user's moves: a refresh sets the controls quietly.

    Threads: message thread only. The limiter's gain is read as the atomic its audio thread
    publishes once per block. */
class LimiterControl : public SyncRepaintComponent,
                       public juce::ChangeListener
{
public:
    explicit LimiterControl (SimpleLimiter* limiterToControl);
    ~LimiterControl() override;

    /** Sets every control from the limiter without writing anything back. */
    void refreshUI();

    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }
    void paint (juce::Graphics&) override;
    void resized() override;

    // Seen by tests and the gallery.
    juce::DrawableButton& getEnableButton() noexcept { return enable; }
    juce::Slider& getThresholdSlider() noexcept { return threshold; }
    juce::Slider& getAttackSlider() noexcept { return attack; }
    juce::Slider& getReleaseSlider() noexcept { return release; }

    /** The bar inside the threshold slider for the limiter's current gain; empty when it is off. */
    juce::Rectangle<int> getBarBounds() const;

    /** The ink of the panel's own letters ("A", "R", "LIMITER"): faint, yet reading on its face. */
    juce::Colour letterInk() const;

private:
    double sampleRate() const;
    juce::Colour faceColour() const;

    juce::SharedResourcePointer<MySharedData> sharedData;
    SimpleLimiter* limiter;
    juce::DrawableButton enable { "enable", juce::DrawableButton::ImageFitted };
    /** A knob whose value text fits its 33 pixels: the style sheet draws it in the font set here. */
    struct SmallTextKnob : juce::Slider
    {
        void paint (juce::Graphics& g) override
        {
            g.setFont (themeFont (9.5f));
            juce::Slider::paint (g);
        }
    };

    juce::Slider threshold;
    SmallTextKnob attack, release;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControl)
};
