#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"

class MultiBandEQProcessor;

/** The four-band equaliser's panel. For now a stand-in that holds its processor and paints a plain
    placeholder; the band controls and the response graph come with the editors.

    Threads: message thread only. */
class MultiBandEQ_UI : public juce::Component
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor* processorToShow);
    ~MultiBandEQ_UI() override;

    MultiBandEQProcessor* getProcessor() const noexcept { return processor; }

    void paint (juce::Graphics&) override;

private:
    MultiBandEQProcessor* processor;
    DisplayUse displayUse; // keeps the meters and streams shown here fed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
