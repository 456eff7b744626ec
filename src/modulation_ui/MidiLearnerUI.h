#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"

/** Lists the recent MIDI messages of the shared ring, newest first, one row every 22 pixels,
    refreshed by a 100 ms timer; a click on a row keeps that message as the selected one (the range
    editor's "learn" maps it). Message thread only. */
class MidiMonitor : public juce::Component,
                    private juce::Timer
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    static constexpr int rowHeight = 22;

    /** The message shown in row (0 the newest); rows past the ring give an empty message. */
    juce::MidiMessage messageInRow (int row) const;

    /** The message last clicked; an empty message until the first click. */
    const juce::MidiMessage& getSelectedMessage() const noexcept { return selected; }
    bool hasSelection() const noexcept { return selectedRow >= 0; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void timerCallback() override { repaint(); }

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::MidiMessage selected;
    int selectedRow = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
