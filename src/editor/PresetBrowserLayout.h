#pragma once

#include "editor/PresetBrowser.h"
#include "editor/PropertiesBox.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The content of the stand-alone preset browser window: a full browser for one processor below a
    30 pixel margin, with a details pane and a "Load" button that stay hidden. Still open when the
    framework shuts down, it is deleted then.

    Threads: message thread only. */
class PresetBrowserLayout : public ColorShiftingComponent,
                            public juce::Button::Listener,
                            public juce::DeletedAtShutdown
{
public:
    /** processor may be null (a browser that searches nothing locally); the window keeps only a
        weak reference to it. */
    explicit PresetBrowserLayout (InternalPlugin* processor);
    ~PresetBrowserLayout() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override {}

    InternalPlugin* getProcessor() const noexcept;

    static constexpr int defaultWidth = 450, defaultHeight = 600;
    static constexpr int topMargin = 30;

    juce::ValueTree preset { "preset" };
    SearchLayout browser;
    PropertiesBox details { preset };
    juce::TextButton loadButton { "Load" };

private:
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
