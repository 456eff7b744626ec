#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"

class CompressorProcessor;

/** The compressor's editor. For now a stand-in that holds its processor and paints a plain
    placeholder; the controls, the transfer curve and the history graph come with the editors.

    Threads: message thread only. */
class CompressorUI : public juce::Component
{
public:
    explicit CompressorUI (CompressorProcessor* processorToShow);
    ~CompressorUI() override;

    CompressorProcessor* getProcessor() const noexcept { return processor; }

    void paint (juce::Graphics&) override;

private:
    CompressorProcessor* processor;
    DisplayUse displayUse; // keeps the meters and streams shown here fed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};

/** The compressor's static transfer curve. For now a stand-in that holds its processor; the curve
    will be drawn from CompressorProcessor::getGainTargetFor.

    Threads: message thread only. */
class TransferCurve : public juce::Component
{
public:
    explicit TransferCurve (CompressorProcessor* processorToShow);
    ~TransferCurve() override;

    CompressorProcessor* getProcessor() const noexcept { return processor; }

    void paint (juce::Graphics&) override;

private:
    CompressorProcessor* processor;
    DisplayUse displayUse; // keeps the meters and streams shown here fed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferCurve)
};
