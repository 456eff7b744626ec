#pragma once

#include "engine/modulation/SeqMod.h"
#include "modulation_ui/AutoModUI.h"
#include "ui/ML_Slider.h"

#include <array>
#include <memory>
#include <optional>

/** The step sequencer's editor: the pattern graph on top, in which the user draws the steps, and
    below it the sequencer's controls in three columns ("Len" over "Steps", "Dest" over "Amt",
    "Shape" over "Skew"), "Sync" over "Range" beside them, and in the graph's top-right corner a
    button "X" that clears the pattern. A press anywhere in the editor takes away the mark of a
    recorded pattern, so the sequencer counts as the user's own. No initial size: whoever shows the
    editor sets its bounds.

    Threads: message thread only. */
class SeqModUI : public AutoModUI
{
public:
    /** Draws the pattern; while the sequencer is enabled, a dot at its play position, and while the
        pointer is over it a bar per step. A press or drag writes the step under the pointer; the
        stroke lasts until the button is let go, so a fast stroke leaves no gaps.

        On each display frame (at most 40 a second, only while showing) it repaints the dot's old and
        new places when only the dot moved, and the whole graph when the pattern, the dot's state or
        the pointer over it changed.

        Painting never waits for the audio thread: it reads a copy of the pattern taken with a
        try-lock (the last copy while the lock is busy) and the play position the sequencer
        publishes. */
    class ModGraph : public SyncRepaintComponent
    {
    public:
        explicit ModGraph (SeqMod& modulator);
        ~ModGraph() override;

        /** What a press or drag at (x, y) of a graph of w x h writes: the position clamp (x / w, 0, 1),
            held inside the last cell at the right edge (1 would be the first step again), and the
            value clamp (1 - y / h, 0, 1) x 2 - 1. */
        static std::pair<float, float> positionAndValueAt (juce::Point<float> point, float w, float h) noexcept;

        /** The play dot's colour: orange (alpha 0.55) while nothing is being recorded, red (0.75)
            while recording and a gesture is being written, orange-red (0.66) while only recording. */
        static juce::Colour dotColour (bool recording, bool gesturing) noexcept;

        /** The dot's top-left corner in a graph of w x h for position p and pattern value v. */
        static juce::Point<float> dotCorner (float p, float v, float w, float h) noexcept;

        /** The pixels the dot covers at position p of the pattern (with its outline). */
        juce::Rectangle<int> dotArea (float p, const std::array<float, SeqMod::numCells>& pattern) const;

        /** Writes the step under the current pointer position as a drag does. */
        void updateAutoFromMouse();

        /** The pattern as last copied. */
        const std::array<float, SeqMod::numCells>& getShownPattern() const noexcept { return shownPattern; }

        /** Draws as if the pointer stood at this point over the graph (pictures and tests). */
        std::optional<juce::Point<int>> pointerShown;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override {}

    protected:
        void repaintFrame() override;

    private:
        void writeAt (juce::Point<float> point);
        bool showsDot() const;
        /** What besides the dot's place decides the picture: the dot's colour and whether it and
            the step bars show. */
        int dotState() const;
        bool showsStepBars() const;

        SeqMod& modulator;
        std::array<float, SeqMod::numCells> shownPattern {};

        // What the last frame saw. Paints draw the dot where the frame put it, so a paint for another
        // reason never moves it without its old and new places being repainted.
        std::array<float, SeqMod::numCells> framePattern {};
        std::optional<float> framePosition;
        juce::Rectangle<int> frameDot;
        int frameDotState = -1;
        bool frameStepBars = false;
        bool stroking = false; // this graph began the sequencer's stroke and has not ended it
    };

    static constexpr int numSliders = 8;
    /** The controls in the order they are added: "Len", "Steps", "Shape", "Amt", "Dest", "Skew",
        "Sync", "Range". */
    static constexpr const char* sliderNames[numSliders] { "Len", "Steps", "Shape", "Amt", "Dest", "Skew", "Sync", "Range" };

    /** Where everything goes in an editor of w x h; the controls (in sliderNames order) and the
        button are empty when the columns would be narrower than 10 pixels. */
    struct Layout
    {
        juce::Rectangle<int> graph, clear;
        std::array<juce::Rectangle<int>, numSliders> sliders;
        bool controlsShown = false;
    };
    static Layout layoutFor (int w, int h) noexcept;

    explicit SeqModUI (SeqMod* modulator);
    ~SeqModUI() override;

    SeqMod* getModulator() const noexcept { return modulator; }
    ModGraph& getGraph() noexcept { return graph; }
    ML_Slider& getSlider (int index) noexcept { return *sliders[(size_t) index]; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }

    /** Any press in the editor, its children included. */
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override { refreshColors(); }
    void resized() override;

private:
    SeqMod* modulator; // kept alive by the base's reference
    std::array<std::unique_ptr<ML_Slider>, numSliders> sliders;
    juce::TextButton clearButton { "X" };
    ModGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqModUI)
};
