#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "modulation_ui/MidiLearnerUI.h"

class MidiParam;
class MidiLearner;

/** The panel in which the user narrows one parameter's range with a two-value slider and maps the
    MIDI message selected in the monitor to it ("learn"); the list below shows the parameter's
    mappings, where a click marks one as the fine-adjust control.

    It holds the parameter weakly: a floating panel can outlive the processor, and once the
    parameter is gone the slider and "learn" change nothing and the list paints only its background.
    Message thread only. */
class ParameterEditor : public juce::Component
{
public:
    /** The parameter's mappings, one row every 22 pixels. */
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (MidiLearner* learner);

        static constexpr int rowHeight = 22;

        /** The text area of mapping row i in a list w wide. */
        static juce::Rectangle<int> rowBounds (int row, int w) noexcept;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

    private:
        juce::WeakReference<MidiLearner> learner;
    };

    explicit ParameterEditor (MidiParam* p);

    /** The range proportions (lo, hi) the thumbs at proportions lo and hi ask for: lo within
        0 .. 0.99, hi within 0.1 .. 1, hi at least lo + 0.01. */
    static juce::Range<float> rangeProportions (float lo, float hi) noexcept;

    /** Sets the parameter's current range from thumb proportions by the rule above. */
    void applyRangeProportions (float lo, float hi);

    /** Maps the monitor's selected message when it is a controller, note-on or note-off. */
    void learn();

    void paint (juce::Graphics&) override {}
    void resized() override;

    MidiParam* getParam() const;

    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;

private:
    juce::WeakReference<MidiParam> param;

public:
    MidiMapUI mapView;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};

/** Opens the range editor of p in a floating panel titled "Parameter" inside a modal screen over the
    editor window near lies in (see Screen), if any. */
void openRangeEditorFor (MidiParam& p, const juce::Component* near = nullptr);
