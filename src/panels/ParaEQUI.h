#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"

class ParityEQAP;

/** The detector equaliser's editor. For now a stand-in that holds its equaliser and paints a plain
    placeholder; the band controls, the limiter panel and the graphs come with the editors.

    Threads: message thread only. */
class ParityEditor : public juce::Component
{
public:
    explicit ParityEditor (ParityEQAP* equaliserToShow);
    ~ParityEditor() override;

    ParityEQAP* getEqualiser() const noexcept { return equaliser; }

    void paint (juce::Graphics&) override;

    /** The row of band controls under an equaliser graph. For now a stand-in that holds its
        equaliser and draws a plain frame. */
    class FilterBandControls : public juce::Component
    {
    public:
        explicit FilterBandControls (ParityEQAP* equaliserToShow) : equaliser (equaliserToShow) {}

        ParityEQAP* getEqualiser() const noexcept { return equaliser; }

        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::white.withAlpha (0.15f));
            g.drawRect (getLocalBounds());
        }

    private:
        ParityEQAP* equaliser;
    };

private:
    ParityEQAP* equaliser;
    DisplayUse displayUse; // keeps the meters and streams shown here fed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParityEditor)
};

/** The equaliser's frequency-response graph. For now a stand-in that holds its equaliser and draws a
    plain frame.

    Threads: message thread only. */
class ParaFreqGraph : public juce::Component
{
public:
    explicit ParaFreqGraph (ParityEQAP* equaliserToShow) : equaliser (equaliserToShow) {}

    ParityEQAP* getEqualiser() const noexcept { return equaliser; }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.drawRect (getLocalBounds());
    }

private:
    ParityEQAP* equaliser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
