#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/EdgeFadeFilter.h"
#include "ui/Style.h"

class MySharedData;

/** The base of every themed panel and widget. It keeps its own copy of the theme's colour
    identifiers, derived from its parent's: each level of nesting is a little more saturated and a
    little darker, so nested panels stand apart without naming a colour. Hovering repaints, so every
    themed widget can draw a hover state.

    Threads: message thread only. */
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent() = default;

    /** colour with its hue turned by (hueOffset + hueShift) x amount, its saturation multiplied by
        amount x satMult and its brightness by brightMult (not scaled by amount). */
    juce::Colour shiftColor (juce::Colour colour, float hueOffset, float amount) const;

    /** Stores a hue offset (read by no derivation here) and the saturation factor. */
    void setBaseColorShift (float hueOffset, float saturationFactor);

    /** Derives this component's theme colours from its parent's; costs one comparison when they are
        already derived, so panels call it at the start of every paint. */
    void refreshColors();

    /** Derives the stock controls' framework colours and the two text colours from the parent's. */
    void refreshCompColors();

    /** Takes the theme colours straight from a palette, then derives the controls' colours. */
    void copyPalette (const StyleSheet::ColorPalette& palette);

    /** 0.15 x the distance from the centre of this component's screen bounds to the centre of its
        monitor area, over that area's width. */
    float getPositionalHueShift() const;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

protected:
    float hueShift = 0.01f;
    float satMult = 1.01f;
    float brightMult = 0.95f;
    float baseColorShift = 0.02f;

private:
    juce::Colour derive (juce::Colour colour) const;

    /** The parent's own colour for the identifier, else its look and feel's: no further inheritance. */
    juce::Colour parentColour (int colourId) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};

/** Repaints a component from the display's vertical blank at most maxFrameRate times a second, never
    while the shared "No Graph Painting" switch is on or while the component is disabled. */
class FramePacer
{
public:
    /** repaintFrame, when given, stands in for repainting the whole target on a paced frame. */
    FramePacer (juce::Component& target, double& lastRepaintTime, float& maxFrameRate,
                std::function<void()> repaintFrame = {});

    /** The pacing step at time now (seconds); true when it repainted. */
    bool step (double nowSeconds);

    static double clockSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

private:
    juce::Component& target;
    double& lastRepaintTime;
    float& maxFrameRate;
    std::function<void()> repaintFrame;
    juce::SharedResourcePointer<MySharedData> sharedData;
};

/** The base of every animated graph and meter: a themed component that repaints on the display's
    vertical blank, at most 40 times a second. Vertical blanks reach it only while it is on a
    display. A subclass may install edgeFade as its component effect, may test and clear
    repaintedOnVBlank in paint to advance an animation once per frame, and may override repaintFrame
    to repaint only the part that changed (or nothing) on a frame.

    Threads: message thread only. */
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    /** The pacing step at time now (seconds), as the vertical blank runs it; true when it repainted. */
    bool paceFrame (double nowSeconds);

    /** Whether the component listens to its window's frames now (see listenToFrames). */
    bool isListeningToFrames() const noexcept { return listeningToFrames; }

    EdgeFadeFilter edgeFade;
    double lastRepaintTime = 0.0;
    float maxFrameRate = 40.0f;
    bool repaintedOnVBlank = true;

protected:
    /** What a paced frame repaints: the whole component unless a subclass knows better. */
    virtual void repaintFrame() { repaint(); }

    /** Whether the component listens to its window's frames, as it does from its construction on. A
        window's frames run while anything listens, so a subclass that can tell when nothing of it
        moves lets them go meanwhile and paces its checks on a slower timer of its own (calling
        paceFrame); not from inside a frame's callback, whose attachment this replaces. */
    void listenToFrames (bool shouldListen);

private:
    FramePacer pacer;
    juce::VBlankAttachment vblank;
    bool listeningToFrames = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintComponent)
};

/** The same pacing for a component that cannot derive from SyncRepaintComponent (a framework slider
    or button subclass takes it as a second base and passes itself). Message thread. */
class SyncRepaintProxy
{
public:
    explicit SyncRepaintProxy (juce::Component* target);
    virtual ~SyncRepaintProxy();

    /** The pacing step at time now (seconds); true when it repainted the target. */
    bool paceFrame (double nowSeconds);

    double lastRepaintTime = 0.0;
    float maxFrameRate = 40.0f;

private:
    FramePacer pacer;
    juce::VBlankAttachment vblank;

    JUCE_DECLARE_NON_COPYABLE (SyncRepaintProxy)
};

/** Lays a faint light over the clip area of g, from a direction that depends on where the component
    sits on its monitor. Reads only the component's colours and geometry. */
void paintShine (juce::Graphics& g, juce::Component* component);
