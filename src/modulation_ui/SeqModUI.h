#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/SeqMod.h"

#include <array>

/** The step sequencer's editor until the parameter-bound widgets exist: the pattern view, in which the
    user draws the steps, and a button "X" that clears the pattern. A press anywhere in the editor
    takes away the mark of a recorded pattern, so the sequencer counts as the user's own. No initial
    size: whoever shows the editor sets its bounds.

    Threads: message thread only. */
class SeqModUI : public juce::Component
{
public:
    /** Draws the pattern and the play line; a press or drag writes the step under the mouse, and the
        stroke ends when the mouse is let go. Painting never waits for the audio thread: while the
        pattern lock is busy it draws the last copy it took. */
    class PatternView : public juce::Component,
                        private juce::Timer
    {
    public:
        explicit PatternView (SeqMod& modulator);
        ~PatternView() override;

        /** What a press or drag at a point of the view writes: the position x / width and the value
            (1 - y / height) * 2 - 1, both fractions clamped to 0..1. */
        static std::pair<float, float> positionAndValueAt (juce::Point<float> point, juce::Rectangle<float> bounds);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override;
        void writeAt (juce::Point<float> point);

        SeqMod& modulator;
        std::array<float, SeqMod::numCells> shownPattern {};
    };

    explicit SeqModUI (SeqMod* modulator);
    ~SeqModUI() override;

    SeqMod* getModulator() const noexcept { return modulator.get(); }
    PatternView& getPatternView() noexcept { return patternView; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }

    /** Any press in the editor, its children included. */
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

private:
    juce::ReferenceCountedObjectPtr<SeqMod> modulator;
    PatternView patternView;
    juce::TextButton clearButton { "X" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqModUI)
};
