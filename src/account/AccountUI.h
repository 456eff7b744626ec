#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The content of the "My Account" window, for now an empty themed panel of its final size that
    keeps the processor it was opened for (weakly: the window may outlive it until the processor
    closes its windows). Without a web service it says, in place, that accounts are not available.

    Threads: message thread only. */
class AccountUI : public ColorShiftingComponent
{
public:
    explicit AccountUI (InternalPlugin* processor);

    /** Lays the window out again. */
    void refreshUI() { resized(); }

    void paint (juce::Graphics&) override;

    InternalPlugin* getProcessor() const noexcept;

    /** Whether the window shows that no web service is set up (decided when it opens). */
    bool showsOfflineNote() const noexcept { return offline; }

    static constexpr int defaultWidth = 640, defaultHeight = 422;

private:
    juce::WeakReference<InternalPlugin> processor;
    bool offline = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
