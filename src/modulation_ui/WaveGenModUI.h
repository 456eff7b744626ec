#pragma once

#include "engine/modulation/WaveGenMod.h"
#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/WaveGeneratorUI.h"
#include "ui/ML_Slider.h"

#include <array>

/** The LFO's editor: the live wave picture on top, in which the mouse moves "Freq" (across) and
    "Amp" (up) together, and six knobs below it ("Freq", "Amp", "Skew", "Phase", and "Sync" over
    "Range" in the last half column). No initial size: whoever shows the editor sets its bounds.

    Threads: message thread only. */
class WaveGenModUI : public AutoModUI
{
public:
    static constexpr int numSliders = 6;
    static constexpr const char* sliderNames[numSliders] { "Freq", "Amp", "Skew", "Phase", "Sync", "Range" };

    /** Where the graph and the six knobs (in sliderNames order) go in an editor of w x h; knobs is
        empty when the columns would be narrower than 10 pixels (they keep their bounds then). */
    struct Layout
    {
        juce::Rectangle<int> graph;
        juce::Array<juce::Rectangle<int>> knobs;
    };
    static Layout layoutFor (int w, int h);

    explicit WaveGenModUI (WaveGenMod* modulator);
    ~WaveGenModUI() override;

    WaveGenMod* getModulator() const noexcept { return modulator; }
    WaveGeneratorGraph& getGraph() noexcept { return graph; }
    ML_Slider& getSlider (int index) noexcept { return *sliders[(size_t) index]; }

    void paint (juce::Graphics&) override { refreshColors(); }
    void resized() override;

private:
    WaveGenMod* modulator; // kept alive by the base's reference
    std::array<std::unique_ptr<ML_Slider>, numSliders> sliders;
    WaveGeneratorGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenModUI)
};
