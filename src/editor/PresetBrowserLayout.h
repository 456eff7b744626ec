#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The content of the stand-alone preset browser window, for now an empty themed panel of its final
    size that keeps the processor it browses for (weakly: the window may outlive it until the
    processor closes its windows).

    Threads: message thread only. */
class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    explicit PresetBrowserLayout (InternalPlugin* processor);

    void paint (juce::Graphics&) override;

    InternalPlugin* getProcessor() const noexcept;

    static constexpr int defaultWidth = 450, defaultHeight = 600;

private:
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
