#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/MySharedData.h"
#include "editor/AP_Layout.h"
#include "ui/LayerCache.h"
#include "ui/WindowShowing.h"

class InternalPlugin;

/** The editor window the host shows for a processor: it holds the layout around the processor's own
    panel, restores and stores the product's editor settings ("UISeedColor", "contrast", "sat",
    "width", "height"), scales the layout uniformly with the window inside the size limits (the
    layout's size to 2.5 times it, at the layout's aspect ratio), paints a faint texture and a glow
    that follows the window on its monitor, and in Live mode enables the processor exactly while a
    mouse button is held over it. The windows opened for its processor close when it goes or a host
    hides it.

    Threads: message thread only. */
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    /** Takes ownership of panel (the processor's createNativeUI); processor is the InternalPlugin that
        made it. */
    AP_Editor (juce::Component* panel, juce::AudioPluginInstance* processor);

    /** Stores the editor settings (every editor, master or not). */
    ~AP_Editor() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void childBoundsChanged (juce::Component* child) override;
    void parentHierarchyChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** With -1 selects the peer's second rendering engine where it offers one; nothing otherwise. */
    void setRenderer (int engine);

    void setToolbarVisible (bool shouldBeVisible) { layout.setToolbarVisible (shouldBeVisible); }

    /** The product panel the layout owns. */
    juce::Component* getContent() const noexcept { return layout.getPanel(); }
    AP_Layout& getLayout() noexcept { return layout; }
    juce::TextButton& getDebugToggle() noexcept { return debugToggle; }

    /** The rim alpha of the glow for an editor w pixels wide. */
    static float rimAlpha (int w) noexcept;

    /** Repaints when the window has moved since the last check, so the glow follows it, and tells
        the window around the editor of a size the editor corrected while that window resized it.
        The shared poll calls it every 66 ms while the editor shows. */
    void poll();

    static constexpr int windowPollMs = 66;

    /** True while a host hides the window the editor is in; its timers are stopped meanwhile. */
    bool isHiddenByHost() const noexcept { return ! windowShowing.isShown(); }

private:
    InternalPlugin* getProcessor() const noexcept;

    /** A host hid or showed the window around the editor (WindowShowingWatch). */
    void windowShownChanged (bool shown);

    bool isLiveMode() const;
    void selectSecondRenderingEngine();

    AP_Layout layout;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor;
    juce::TextButton debugToggle { "D2D" };
    juce::Point<int> lastScreenPosition;
    bool containerSizePending = false;
    LayerCache overlay; // the texture and the glow
    PausedTimers pausedTimers;
    WindowShowingWatch windowShowing { [this] (bool shown) { windowShownChanged (shown); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
