#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <array>

class MidiLearner;
class MidiParam;

/** A live list of the process's recent MIDI messages, read from the shared ring: the newest in the
    top row and nine older ones below it, one every 20 pixels; lower than 26 pixels, only the newest
    on one line. A click on a row keeps the message that row showed as the selected one (the range
    editor's "learn" maps it), and every row with the selection's controller or note is drawn in the
    accent colour. It repaints every 100 ms while showing.

    Threads: message thread only. The ring is written by audio threads and read here without a lock:
    a row may show a message that was replaced a moment later, never a mixture of two. */
class MidiMonitor : public juce::Component
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    static constexpr int rowHeight = 20, numRows = 10, oneLineBelow = 26;

    /** The message the ring holds for a row now: row 0 the newest; rows past the ring give an
        empty message. */
    juce::MidiMessage messageInRow (int row) const;

    /** The message last clicked; an empty message until the first click. */
    const juce::MidiMessage& getSelectedMessage() const noexcept { return selected; }
    bool hasSelection() const noexcept { return selectionMade; }

    /** Whether a row's message shares the selection's controller, or its note (note-on and note-off
        alike), on the same channel. */
    static bool matchesSelection (const juce::MidiMessage& row, const juce::MidiMessage& selection) noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::MidiMessage selected;
    bool selectionMade = false;

    // What the last paint drew, so that a click takes the message its row showed even when newer
    // messages have arrived since.
    std::array<juce::MidiMessage, numRows> drawnRows;
    int numDrawnRows = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};

/** A compact MIDI-learn panel for one parameter: "Learn" arms learning, "Clear" forgets the
    mappings, and beside them the parameter's name over its state ("Learning", the first mapping's
    message, or "not mapped"). Without a parameter it draws nothing of its own and the buttons do
    nothing.

    Threads: message thread only. The parameter is held weakly: it may go while the panel lives. */
class MidiLearnerUI : public ColorShiftingComponent,
                      private juce::Button::Listener,
                      private juce::ChangeListener
{
public:
    explicit MidiLearnerUI (MidiParam* param);
    ~MidiLearnerUI() override;

    /** Shows another parameter (null: none). */
    void setParam (MidiParam* param);
    MidiLearner* getLearner() const noexcept { return learner.get(); }

    /** The text of the state box for the parameter as it stands. */
    static juce::String stateText (MidiLearner& learner);

    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
    void stopListening();

    juce::TextButton learnButton { "Learn" }, clearButton { "Clear" };
    juce::WeakReference<MidiLearner> learner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnerUI)
};
