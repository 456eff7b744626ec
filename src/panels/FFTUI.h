#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"

class FFTProcessor;

/** The live spectrum view of one analyser. For now a stand-in that holds its analyser and paints a
    plain placeholder; the drawn spectrum comes with the editors.

    Threads: message thread only. */
class FFTGraphView : public juce::Component
{
public:
    explicit FFTGraphView (FFTProcessor* analyserToShow);
    ~FFTGraphView() override;

    FFTProcessor* getAnalyser() const noexcept { return analyser; }

    void paint (juce::Graphics&) override;

private:
    FFTProcessor* analyser;
    DisplayUse displayUse; // keeps the meters and streams shown here fed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
