#pragma once

#include "engine/modulation/EnvFollMod.h"
#include "modulation_ui/AutoModUI.h"
#include "ui/ML_Slider.h"

/** The envelope follower's editor: on the left the "Range" meter, whose two handles set the dB
    window over a live input meter; on the right a scrolling history of the windowed input and of the
    follower's output; below it the knobs for the follower's times. The "Sync" knob is never shown.

    Threads: message thread only. The live values are the follower's published atomics. */
class EnvFollModUI : public AutoModUI
{
public:
    /** The history: an image that scrolls 2 pixels left per display frame, with the newest input
        and output drawn at its right edge. Every resize to at least 100 x 50 starts it again. */
    class HistGraph : public SyncRepaintComponent
    {
    public:
        explicit HistGraph (EnvFollMod& modulator);

        /** One frame: scrolls the image and draws the newest values (paint runs it once per frame). */
        void advanceFrame();

        const juce::Image& getImage() const noexcept { return image; }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        EnvFollMod& modulator;
        juce::Image image { juce::Image::RGB, 100, 50, true };
        float previousOutput = 0.0f, previousInput = 0.0f;
    };

    /** The two-handle window meter (-60 to 0 dB). Only drags write the window (changes made without
        the mouse are ignored); its own values are never corrected. */
    class RangeTrigger : public juce::Slider
    {
    public:
        explicit RangeTrigger (EnvFollMod& modulator);
        ~RangeTrigger() override;

        void paint (juce::Graphics&) override;

    private:
        EnvFollMod& modulator;
    };

    /** The window the handles at lo and hi give: hi raised to lo; equal bounds widened to 1 dB, to
        (-1, 0) at the top and (-60, -59) at the bottom, else (lo, lo + 1). */
    static EnvFollMod::Window windowFor (float lo, float hi) noexcept;

    /** Where everything goes in an editor of w x h. */
    struct Layout
    {
        juce::Rectangle<int> meter, history, attack, release, hold, attackSlope, releaseSlope, sync;
    };
    static Layout layoutFor (int w, int h);

    explicit EnvFollModUI (EnvFollMod* modulator);
    ~EnvFollModUI() override;

    EnvFollMod* getModulator() const noexcept { return modulator; }
    RangeTrigger& getWindowSlider() noexcept { return range; }
    HistGraph& getHistory() noexcept { return history; }

    /** The knobs: "Attack", "Release", "Attack Slope", "Release Slope", "Hold", "Sync". */
    ML_Slider& getKnob (int index) noexcept { return *knobs[(size_t) index]; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void enablementChanged() override {}

private:
    EnvFollMod* modulator; // kept alive by the base's reference
    HistGraph history;
    std::array<std::unique_ptr<ML_Slider>, 6> knobs;
    RangeTrigger range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollModUI)
};
