#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/MidiBytes.h"

#include <array>

/** Which notes are held on which MIDI channels, followed from the incoming MIDI.

    The road only needs to know whether notes are down; the framework's keyboard state would take a
    lock and keep listeners for that, so the audio thread keeps this plain table instead.

    Threads: the audio thread only (prepareToPlay resets it under the callback lock). */
class HeldNotes
{
public:
    void reset() noexcept { held.fill (0); }

    /** Notes on and off, "all notes off" and "all sound off". Audio thread. */
    void process (const juce::MidiBuffer& midi) noexcept
    {
        for (const auto metadata : midi)
        {
            const MidiBytes event (metadata);
            const int channelBit = 1 << (juce::jlimit (1, 16, event.channel()) - 1);

            if (event.isNoteOn())
                held[(size_t) event.noteNumber()] |= (juce::uint16) channelBit;
            else if (event.isNoteOff())
                held[(size_t) event.noteNumber()] &= (juce::uint16) ~channelBit;
            else if (event.isAllNotesOff() || event.isAllSoundOff())
                for (auto& note : held)
                    note &= (juce::uint16) ~channelBit;
        }
    }

    /** channel 1..16, note 0..127. Audio thread. */
    bool isNoteOn (int channel, int note) const noexcept
    {
        return juce::isPositiveAndBelow (note, 128) && juce::isPositiveAndBelow (channel - 1, 16)
               && (held[(size_t) note] & (1 << (channel - 1))) != 0;
    }

    bool isAnyNoteOn() const noexcept
    {
        for (auto note : held)
            if (note != 0)
                return true;

        return false;
    }

private:
    std::array<juce::uint16, 128> held {};
};
