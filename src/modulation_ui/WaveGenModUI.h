#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/WaveGenMod.h"

#include <memory>

/** The LFO's editor until the parameter-bound widgets exist: a picture of the generator's current
    table and six knobs ("Freq", "Amp", "Skew", "Phase", "Sync", "Range"), which are not yet connected
    to the parameters. The picture follows each rebuild of the tables. No initial size: whoever shows
    the editor sets its bounds.

    Threads: message thread only. */
class WaveGenModUI : public juce::Component
{
public:
    /** Draws one cycle of a generator's level-0 table (frequency 1, without the read-angle skew the
        LFO adds), rebuilding its path when the generator announces new tables. */
    class WaveGraph : public juce::Component,
                      private juce::ChangeListener
    {
    public:
        explicit WaveGraph (std::shared_ptr<WaveGenerator> generator);
        ~WaveGraph() override;

        /** How many times the path was rebuilt from new tables. */
        int getRebuildCount() const noexcept { return rebuilds; }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void rebuildPath();

        std::shared_ptr<WaveGenerator> generator;
        juce::Path wave;
        int rebuilds = 0;
    };

    static constexpr const char* sliderNames[] { "Freq", "Amp", "Skew", "Phase", "Sync", "Range" };
    static constexpr int numSliders = 6;

    explicit WaveGenModUI (WaveGenMod* modulator);
    ~WaveGenModUI() override;

    WaveGenMod* getModulator() const noexcept { return modulator.get(); }
    WaveGraph& getGraph() noexcept { return graph; }

    void resized() override;

private:
    juce::ReferenceCountedObjectPtr<WaveGenMod> modulator;
    juce::OwnedArray<juce::Slider> sliders;
    WaveGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenModUI)
};
