#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace juce
{
class MidiInput;
}

/** One learned MIDI mapping of a parameter: the message that drives it (its channel and note or
    controller number identify it), the device it came from, how it was learned and whether it only
    fine-adjusts the value.

    A plain value type without locks: its owner (MidiLearner) says which thread may touch it. Nothing
    here allocates for note, controller, program and pitch-wheel messages. */
class MidiMessageParsed
{
public:
    /** An empty mapping that matches nothing useful; lastValue -1. */
    MidiMessageParsed() = default;

    /** A mapping learned from a monitored input (null: any device). A controller below 4 is taken as
        resting and learned as 0. */
    MidiMessageParsed (const juce::MidiMessage& message, juce::MidiInput* input);

    /** A mapping learned from a message of the named device (empty: any device); a controller keeps its
        raw value 0..127. */
    MidiMessageParsed (const juce::MidiMessage& message, const juce::String& deviceName);

    /** A relative-encoder mapping of a controller on channel 1. */
    MidiMessageParsed (int controllerNumber, const juce::String& deviceName);

    /** Takes learnedValue from a message: controller values from 3 up, velocities, program numbers and
        pitch positions / 16129; anything else 0. */
    void setValueFromIncomingMidi (const juce::MidiMessage& message);

    /** Same kind of message and same identity: note on and off of one note on one channel match each
        other; other messages compare their first two bytes, or all bytes with fullCompare. */
    bool isEqualTo (const juce::MidiMessage& other, bool fullCompare) const noexcept;

    /** The messages are equal (not full) and this mapping takes any device or the other's. */
    bool isEqualTo (const MidiMessageParsed& other) const noexcept;

    /** "NoteOn", "Control", "Program", "PitchWheel", or "" for any other message. */
    juce::String getType() const;

    juce::String device;
    juce::MidiMessage message;
    int deviceMode = 0;
    float learnedValue = 0.0f;
    float lastValue = -1.0f;
    bool fine = false;
    bool encoder = false;
};
