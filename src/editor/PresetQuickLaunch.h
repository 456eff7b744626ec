#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The strip of favourite presets under the toolbar, shown while the favourites toggle is on. For now
    an empty themed strip that only paints its background; the layout gives it its bounds.

    Threads: message thread only. */
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    /** processor may be null; the strip keeps only a weak reference. */
    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    void paint (juce::Graphics&) override;

private:
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
