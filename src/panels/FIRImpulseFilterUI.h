#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"

class ConvolutionProcessor;

/** The convolution stage's small editor. For now a stand-in that holds its stage and paints a plain
    placeholder; the mix knob and the response picture come with the editors.

    Threads: message thread only. */
class FIRImpulseFilterUI : public juce::Component
{
public:
    explicit FIRImpulseFilterUI (ConvolutionProcessor* stageToShow);
    ~FIRImpulseFilterUI() override;

    ConvolutionProcessor* getProcessor() const noexcept { return stage; }

    void paint (juce::Graphics&) override;

private:
    ConvolutionProcessor* stage;
    DisplayUse displayUse; // keeps the meters and streams shown here fed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
