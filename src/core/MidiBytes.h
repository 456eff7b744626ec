#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

/** Reading MIDI events where they lie in a juce::MidiBuffer, and copying them between buffers
    without growing them.

    juce::MidiMessageMetadata::getMessage() builds a juce::MidiMessage, which allocates for events
    longer than its inline storage (system exclusive), so the audio thread reads the raw bytes
    instead. The queries answer as juce::MidiMessage's namesakes do for well-formed events; an event
    too short for its status byte answers false.

    Threads: any; nothing here allocates, locks or waits. */
struct MidiBytes
{
    const juce::uint8* data = nullptr;
    int size = 0;

    explicit MidiBytes (const juce::MidiMessageMetadata& m) noexcept : data (m.data), size (m.numBytes) {}

    int status() const noexcept { return size > 0 ? (data[0] & 0xf0) : 0; }

    /** 1..16 for channel messages, 0 otherwise. */
    int channel() const noexcept { return size > 0 && data[0] >= 0x80 && data[0] < 0xf0 ? (data[0] & 0x0f) + 1 : 0; }

    bool isNoteOn() const noexcept     { return size >= 3 && status() == 0x90 && data[2] != 0; }
    bool isNoteOff() const noexcept    { return size >= 3 && (status() == 0x80 || (status() == 0x90 && data[2] == 0)); }
    bool isController() const noexcept { return size >= 3 && status() == 0xb0; }
    bool isPitchWheel() const noexcept { return size >= 3 && status() == 0xe0; }
    bool isAftertouch() const noexcept { return size >= 3 && status() == 0xa0; }
    bool isProgramChange() const noexcept { return size >= 2 && status() == 0xc0; }
    bool isAllNotesOff() const noexcept { return isController() && data[1] == 123; }
    bool isAllSoundOff() const noexcept { return isController() && data[1] == 120; }

    /** 0..127 even for a malformed event, so it can index a table. */
    int noteNumber() const noexcept { return data[1] & 0x7f; }
    float floatVelocity() const noexcept { return (float) data[2] * (1.0f / 127.0f); }
    int controllerValue() const noexcept { return data[2]; }
    int pitchWheelValue() const noexcept { return data[1] | (data[2] << 7); }
    int afterTouchValue() const noexcept { return data[2]; }
    int programChangeNumber() const noexcept { return data[1]; }

    /** The level the MIDI activity meters take from an event: a note-on's velocity, a controller's or
        polyphonic aftertouch's value over 127, the pitch wheel over 16129 (so its top reads a little
        over 1); negative for every other event, which leaves the level alone. */
    float activityLevel() const noexcept
    {
        if (isNoteOn())     return floatVelocity();
        if (isController()) return (float) controllerValue() / 127.0f;
        if (isPitchWheel()) return (float) pitchWheelValue() / 16129.0f;
        if (isAftertouch()) return (float) afterTouchValue() / 127.0f;
        return -1.0f;
    }

    /** What one event of numBytes takes in a juce::MidiBuffer: its sample position, its length and
        its bytes. */
    static constexpr int storedSize (int numBytes) noexcept { return (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + numBytes; }

    /** Adds source's events at sample positions start .. start + length - 1 to dest, moved by shift,
        as long as dest's contents stay within room bytes, the storage dest is known to hold (what
        ensureSize reserved, or what it held before it was cleared); the events that do not fit are
        left out, in order, and counted. Never allocates. Returns how many were left out. */
    static int copyWithinRoom (juce::MidiBuffer& dest, int room, const juce::MidiBuffer& source, int start,
                               int length, int shift) noexcept
    {
        int dropped = 0;
        const int end = start + length;

        // juce::MidiBuffer::addEvent looks for its place from the first event on, which makes a copy
        // of a dense block quadratic. Events come here in time order, so each one after the last
        // event dest holds is written straight at the end, as addEvent would store it.
        int lastTime = dest.isEmpty() ? std::numeric_limits<int>::min() : dest.getLastEventTime();

        for (auto it = source.findNextSamplePosition (start); it != source.cend(); ++it)
        {
            const auto event = *it;

            if (event.samplePosition >= end)
                break;

            if (dest.data.size() + storedSize (event.numBytes) > room)
            {
                ++dropped;
                continue;
            }

            const juce::int32 time = event.samplePosition + shift;

            if (time >= lastTime && event.numBytes > 0 && event.data[0] >= 0x80)
            {
                const auto size = (juce::uint16) event.numBytes;
                dest.data.addArray (reinterpret_cast<const juce::uint8*> (&time), (int) sizeof (time));
                dest.data.addArray (reinterpret_cast<const juce::uint8*> (&size), (int) sizeof (size));
                dest.data.addArray (event.data, event.numBytes);
                lastTime = time;
            }
            else
            {
                dest.addEvent (event.data, event.numBytes, time);
            }
        }

        return dropped;
    }
};
