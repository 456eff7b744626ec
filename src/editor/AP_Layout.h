#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The editor's main layout: it owns the product panel and fills itself with it. Widgets deep in the
    panel find it by walking up their parents (findParentComponentOfClass) and reach the processor it
    shows; the toolbar and the overlays join it later.

    Threads: message thread only. */
class AP_Layout : public juce::Component
{
public:
    /** Takes ownership of panel (may be null); processor may be null or go away before the layout. */
    AP_Layout (juce::Component* panel, InternalPlugin* processor);
    ~AP_Layout() override;

    /** The processor the layout shows, or null once it is gone. */
    InternalPlugin* getProcessor() const noexcept;

    juce::Component* getPanel() const noexcept { return panel.get(); }

    void resized() override;

private:
    std::unique_ptr<juce::Component> panel;
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
