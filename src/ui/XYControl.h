#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/LayerCache.h"
#include "ui/ML_Slider.h"

class InternalPlugin;
class MidiParam;

/** The base of the interactive graphs: a subclass renders its curve into an off-screen buffer the
    size of the graph, which a paced canvas shows (at most 40 frames a second). Over it the graph draws
    a marker at the position of its two parameters (x left to right, y bottom to top), a second one
    at the modulated position while modulators act on them, an optional frequency and gain grid, the
    shared shine and, in the debug view, the frame rate. The mouse edits the two parameters. A bound
    processor's "Enabled" at 0 greys the last curve and hides the markers.

    Parameters and processor are held weakly: the graph copes with their going away at any time.
    Threads: message thread only; parameter values are read as the plain floats other threads write. */
class XY_Graph : public ColorShiftingComponent
{
public:
    /** The surface that shows the rendered buffer and the markers; it takes no clicks. */
    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas (XY_Graph& owner);
        void paint (juce::Graphics&) override;
        void refreshCanvas() { repaint(); }

    protected:
        /** Repaints while the graph is visible and says its picture changed since the last frame. */
        void repaintFrame() override;

    private:
        XY_Graph& graph;
    };

    /** processor may be null; an index of -1 (or one outside the processor's list) binds nothing. */
    XY_Graph (InternalPlugin* processor, int xIndex, int yIndex);
    ~XY_Graph() override;

    /** Binds both parameters (either may be null). */
    void linkXY (MidiParam* x, MidiParam* y);

    /** Renders the curve into graphImages[0] at the current size. */
    virtual void refreshGraph() = 0;

    /** The info overlay, drawn over the children while showInfo is on. */
    virtual void paintInfo (juce::Graphics&) {}

    /** Asked on each display frame while the graph is visible: false leaves the canvas as it is. A
        graph that can tell its picture is still says so; by default every frame repaints. */
    virtual bool changedSinceLastFrame() { return true; }

    virtual float getXforF (float) { return 0.0f; }
    virtual float getYforGain (float) { return 0.0f; }

    /** One line of the frequency and gain grid, with its label and where the label goes. */
    struct GridLine
    {
        bool vertical = true;
        int position = 0;
        juce::String label;
        juce::Rectangle<int> labelBounds;
    };

    /** The grid lines that fall inside the graph, frequencies first. A gain label that one of the
        graph's own buttons would cover is left empty: the button hides the scale there anyway. */
    juce::Array<GridLine> getGridLines();
    void drawFrequencyGrid (juce::Graphics&);
    bool coveredByAControl (juce::Rectangle<int> area) const;
    /** The grid labels' ink: faint, yet reading on the graph's dark canvas in every theme. */
    juce::Colour gridLabelInk() const;

    /** What paint_XY_Indicators draws: nothing, one marker, or a grey one with a modulated one. */
    struct Markers
    {
        bool shown = false, modulated = false, joined = false;
        juce::Point<float> position, modulatedPosition;
        juce::Colour colour, modulationColour;
    };
    Markers getMarkers() const;
    void paint_XY_Indicators (juce::Graphics&);

    /** Live: enabled, and no bound processor switched off. A dead graph shows its last curve in grey. */
    bool isLive() const;

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    MidiParam* getXParam() const { return xParam.get(); }
    MidiParam* getYParam() const { return yParam.get(); }

    juce::Time lastPaintTime;
    float fps = 0.0f;
    GraphCanvas canvas { *this };
    juce::SharedResourcePointer<MySharedData> sharedData;
    bool showIndicators = true;
    juce::Image graphImages[2];
    int shownImage = 0;
    juce::TextButton infoButton { "i" };
    bool showInfo = true;

protected:
    juce::WeakReference<InternalPlugin> processor;
    bool processorGiven = false;
    juce::WeakReference<MidiParam> xParam, yParam;

private:
    void setFromMouse (juce::Point<int> position, bool clamp);

    LayerCache shine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};

/** A reference-counted link to one processor that announces a change when it points elsewhere. The
    processor is held weakly. Message thread. */
class EffectsReferencer : public juce::ReferenceCountedObject,
                          public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    explicit EffectsReferencer (InternalPlugin* p = nullptr);
    void setProcessor (InternalPlugin* p);
    InternalPlugin* getProcessor() const;

private:
    juce::WeakReference<InternalPlugin> processor;
};

/** A stand-alone X/Y pad over two parameters with a small slider for each axis: its own "X" and "Y"
    until a processor's first two parameters are bound through setFXRef or linkXY. Nothing in the
    program creates one. Message thread only. */
class XY : public ColorShiftingComponent,
           public juce::Value::Listener,
           public juce::ChangeListener
{
public:
    XY();
    ~XY() override;

    void setFXRef (EffectsReferencer* ref);
    void linkXY (MidiParam* x, MidiParam* y);

    /** Sets the parameters from a position in pixels. */
    void setXY (float x, float y);
    void refreshUI();

    /** X and Y for a position in pixels: ((x - 20) / w, 1 - y / h), each clamped to 0..1. */
    juce::Point<float> valueForPosition (juce::Point<float> position) const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value&) override { repaint(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    MidiParam* getXParam() const { return xParam.get(); }
    MidiParam* getYParam() const { return yParam.get(); }
    ML_Slider& getXSlider() noexcept { return *xSlider; }
    ML_Slider& getYSlider() noexcept { return *ySlider; }
    juce::Value pressed { juce::var (false) };

private:
    void fadeSliders (float alpha, int milliseconds);

    EffectsReferencer::Ptr fxRef;
    std::unique_ptr<MidiParam> ownX, ownY;
    juce::WeakReference<MidiParam> xParam, yParam;
    juce::ComponentAnimator animator;
    std::unique_ptr<ML_Slider> xSlider, ySlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY)
};
