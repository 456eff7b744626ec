#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The per-parameter modulation panel, for now an empty themed panel of its final size that keeps
    what it was opened on: the processor (weakly: the panel may outlive it until the processor
    closes its windows), the parameter's index and the focused modulator slot.

    Threads: message thread only. */
class AutoModLayout : public ColorShiftingComponent
{
public:
    AutoModLayout (InternalPlugin* processor, int parameterIndex);

    /** Keeps focusedModIndex within the processor's slots and repaints. */
    void refreshUI();

    void paint (juce::Graphics&) override;

    InternalPlugin* getProcessor() const noexcept;
    int getParameterIndex() const noexcept { return focusedParamIndex; }

    /** The slot whose editor the panel shows; callers may set it before refreshUI. */
    int focusedModIndex = 0;

    static constexpr int defaultWidth = 430, defaultHeight = 210;

private:
    juce::WeakReference<InternalPlugin> processor;
    int focusedParamIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModLayout)
};
