#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"
#include "panels/FFTUI.h"
#include "ui/ML_Combobox.h"
#include "ui/ML_Slider.h"
#include "ui/XYControl.h"

#include <memory>

class AutoFilterProcessor;
class ModRow;

/** The pure rules of the auto-filter's graph, so that tests can call them without a component. */
namespace AutoFilterRules
{
/** The span of attenuation (dB, boosts negative) the graph shows for a response spanning
    lowest..highest: at least -6..+6, and nothing deeper than 24 dB. */
juce::Range<float> shownSpan (float lowest, float highest) noexcept;

/** The type chooser's item for a filter type: both peaks are the peak item (7); 0 for none. */
int typeItem (int type) noexcept;
} // namespace AutoFilterRules

/** The auto-filter's response graph: the filter's curve over a mel axis with a live spectrum
    behind it, and choosers for the type and the slope that fade in while the pointer is over it.
    Dragging moves "Freq" (across) and "Res" or "Gain" (up and down).

    Threads: message thread only. */
class FilterGraph : public XY_Graph,
                    public juce::ChangeListener
{
public:
    explicit FilterGraph (AutoFilterProcessor* processorToShow);
    ~FilterGraph() override;

    AutoFilterProcessor* getProcessor() const noexcept { return processor; }

    /** Shows another processor; nothing when it is the same. */
    void setFilter (AutoFilterProcessor* other);

    /** Shows the processor's type and slope without writing them back. */
    void refreshUI();

    juce::String getName() const { return "Magnitude"; }

    void refreshGraph() override;
    void paintInfo (juce::Graphics& g) override { drawFrequencyGrid (g); }
    float getXforF (float hz) override;
    float getYforGain (float dB) override;

    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }

    bool hoverFade = true;

    // Seen by tests, the editor and the gallery.
    ML_IconComboBox& getTypeChooser() noexcept { return typeChooser; }
    juce::ComboBox& getOrderCombo() noexcept { return orderCombo; }
    FFTGraphView& getSpectrum() noexcept { return *spectrum; }
    /** The curve as last drawn, in the graph's pixels; empty when nothing was drawn. */
    const juce::Path& getDrawnCurve() const noexcept { return drawnCurve; }
    /** y of 0 dB as last drawn. */
    float getZeroLine() const noexcept { return zeroLine; }

private:
    void typeChosen();
    void orderChosen();

    AutoFilterProcessor* processor;
    std::unique_ptr<FFTGraphView> spectrum;
    ML_ComboBox orderCombo { "order" };
    ML_IconComboBox typeChooser { juce::String() };
    juce::ComponentAnimator animator;
    juce::Path response, drawnCurve;
    float zeroLine = 0.0f;
    bool refreshing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};

/** The auto-filter's editor: the response graph, the mix slider beside it, the filter's sliders
    below it and the modulation row at the bottom; a small editor shows the graph alone.

    Threads: message thread only. */
class AutoFilterUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    explicit AutoFilterUI (AutoFilterProcessor* processorToShow);
    ~AutoFilterUI() override;

    AutoFilterProcessor* getProcessor() const noexcept { return processor; }
    FilterGraph& getGraph() noexcept { return *graph; }
    ML_Slider& getSlider (int index) noexcept { return *sliders[index]; }
    juce::Component& getModRow() noexcept;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void resized_mini();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    AutoFilterProcessor* processor;
    DisplayUse displayUse; // keeps the analyser shown here fed
    juce::TextButton syncButton { "sync" }; // not shown: nothing yet follows the host's transport here
    std::unique_ptr<ModRow> modRow;
    juce::OwnedArray<ML_Slider> sliders;
    std::unique_ptr<FilterGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterUI)
};
