#pragma once

#include "engine/modulation/ADSRMod.h"
#include "modulation_ui/ADSR_UI.h"
#include "modulation_ui/AutoModUI.h"
#include "ui/ML_Slider.h"

#include <array>

/** The ADSR envelope's editor: on the left the input meter "Hit", in which the user drags the level
    that starts the envelope; on the right the envelope drawing; below it the knobs "Attack",
    "Decay", "Sustain" and "Release". The "Sync" knob is a child without an area: the envelope never
    reads it.

    Threads: message thread only. */
class ADSRModUI : public AutoModUI
{
public:
    /** The input meter with the trigger threshold. A drag (and only a drag: changes made without the
        mouse are ignored) sets the modulator's trigger level from -60 dB at the bottom to 0 dB at the
        top. Its own value is never loaded from the modulator; the drawing shows the level. */
    class TriggerLevel : public juce::Slider
    {
    public:
        explicit TriggerLevel (ADSRMod& modulator);
        ~TriggerLevel() override;

        /** The meter's fraction for a linear level: (max (20 log10 L, -100) + 60) / 60, or -40 / 60
            for a level of 0 or below. */
        static float fractionForLevel (float level) noexcept;

        /** The threshold line's height in a meter h high. */
        static float thresholdY (float triggerLevel, float h) noexcept;

        void paint (juce::Graphics&) override;

    private:

        ADSRMod& modulator;
    };

    /** The linear trigger level for a meter proportion p in 0..1: 10^((60 p - 60) / 20). */
    static float triggerLevelForPosition (double p) noexcept;

    struct Layout
    {
        juce::Rectangle<int> meter, graph;
        std::array<juce::Rectangle<int>, 4> knobs;
    };
    static Layout layoutFor (int w, int h);

    explicit ADSRModUI (ADSRMod* modulator);
    ~ADSRModUI() override;

    ADSRMod* getModulator() const noexcept { return modulator; }
    TriggerLevel& getTriggerSlider() noexcept { return trigger; }
    ADSR_GenGraph& getGraph() noexcept { return graph; }
    ML_Slider& getKnob (int index) noexcept { return *knobs[(size_t) index]; }
    ML_Slider& getSyncKnob() noexcept { return syncKnob; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void enablementChanged() override {}

private:
    ADSRMod* modulator; // kept alive by the base's reference
    ADSR_GenGraph graph;
    std::array<std::unique_ptr<ML_Slider>, 4> knobs;
    ML_Slider syncKnob;
    TriggerLevel trigger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRModUI)
};
