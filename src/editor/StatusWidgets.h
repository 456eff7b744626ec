#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

#include <functional>
#include <optional>

class InternalPlugin;

/** The toolbar's processing-load meter: a bar and a percentage of the time the last block took over
    the block's duration. A rise shows at once, a fall eases out by 5 % of the gap per paint; the bar
    turns from green towards red as the current load passes one half. The shared poll looks every
    100 ms while it shows and repaints it when the next paint would draw another figure, bar width or
    colour: a steady load draws nothing, so that an idle window has nothing to draw.

    Threads: message thread only; the load itself is an atomic the audio thread stores. */
class CPU_Monitor : public juce::Component
{
public:
    /** Shows processor's load; a null or vanished processor shows nothing but the background. */
    explicit CPU_Monitor (InternalPlugin* processor);

    /** Shows whatever readLoad answers (a fraction; not a number draws only the background). */
    explicit CPU_Monitor (std::function<float()> readLoad);
    ~CPU_Monitor() override;

    void paint (juce::Graphics&) override;

    /** Shows what readLoad answers from now on (a tool that draws the same picture twice gives a
        fixed load instead of the measured one). */
    void setLoadSource (std::function<float()> newReadLoad) { readLoad = std::move (newReadLoad); }

    /** The load last drawn, 0 to 1. */
    float getShownLoad() const noexcept { return shownLoad; }

    /** The load a paint shows after shown when the current load is current (a number). */
    static float nextShownLoad (float shown, float current) noexcept;

    /** The bar's colour: green, turned towards red by (current - 0.5) x 2 once shown passes 0.5. */
    static juce::Colour barColour (float shown, float current) noexcept;

    static constexpr int repaintIntervalMs = 100;

private:
    /** What a paint draws: the figure, the bar's width in pixels and its colour. */
    struct Look
    {
        int percent = 0, barWidth = 0;
        juce::uint32 colour = 0;
        bool operator== (const Look& o) const { return percent == o.percent && barWidth == o.barWidth && colour == o.colour; }
    };

    Look lookFor (float shown, float current) const;
    void poll();

    float shownLoad = 0.0f;
    std::function<float()> readLoad;
    std::optional<Look> drawn; // by the last paint; none before the first or after one without a load

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPU_Monitor)
};

/** The notice box laid over the whole editor layout while its processor loads or downloads: a
    darkened backdrop with a framed box that names an upload or a save, between dots that grow by one
    at each poll (every 100 ms: the layout it covers polls it while showing, as a hidden box is
    polled by no one else). It never takes a click.

    Threads: message thread only. It holds its processor weakly and does nothing once that is gone. */
class NotificationScreen : public ColorShiftingComponent
{
public:
    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    /** What the processor is busy with, as the box reads it. */
    struct Activity
    {
        bool downloading = false, uploading = false, loading = false, saving = false;
    };

    static Activity activityOf (InternalPlugin& processor);

    /** The box shows while a load or a download runs. */
    static bool shouldShow (const Activity& activity) noexcept { return activity.loading || activity.downloading; }

    /** The text for the activity with 1 + dotCount dots around it; empty when nothing is drawn. */
    static juce::String textFor (const Activity& activity, int dotCount);

    int getDotCount() const noexcept { return dotCount; }

    void paint (juce::Graphics&) override;

    /** Takes the parent's size (the monitor's without a parent); again whenever the parent changes
        or is resized. */
    void resized() override;
    void parentHierarchyChanged() override { resized(); }
    void parentSizeChanged() override { resized(); }

    /** Shows or hides the box by the processor's activity and advances the dots. */
    void poll();

private:
    juce::WeakReference<InternalPlugin> processor;
    int dotCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
