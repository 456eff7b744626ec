#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include "core/MidiBytes.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

/** The VST3 wrapper's conversion between a host's event lists and the juce::MidiBuffer the plug-in
    processes, in both directions, without allocating.

    The framework's own conversion builds a juce::MidiMessage per event, which allocates for a
    system-exclusive message longer than its inline storage. Here each event's bytes are written
    straight into the block's buffer, whose storage prepare() reserves once: room for as many short
    events as a host may send in a block (2048) beside system-exclusive data. An event that does not
    fit is left out and counted, never allocated for. Outgoing events point into the block's buffer,
    which outlives the host's reading of them (until the next block).

    The conventions are the framework's, so that its hosts read what its plug-ins send: a
    system-exclusive data event carries the message without its F0 and F7 (an incoming one that has
    them keeps them, never doubled), controllers and the other channel messages without a VST3 event
    of their own travel as legacy controller events.

    Threads: prepare() where the wrapper prepares (never while a block runs); the rest on the audio
    thread, which it never blocks; droppedEvents() anywhere. */
class Vst3MidiEvents
{
public:
    static constexpr int maxEventsPerBlock = 2048;
    static constexpr int room = maxEventsPerBlock * MidiBytes::storedSize (3) + 65536;

    /** Reserves the buffer's storage and empties it. */
    void prepare (juce::MidiBuffer& buffer)
    {
        buffer.ensureSize ((size_t) room);
        buffer.clear();
    }

    /** Adds the host's events to buffer, which prepare() reserved. Events the plug-in cannot read
        (note expression, chords, scales) are skipped; those that do not fit are counted. */
    void read (Steinberg::Vst::IEventList& events, juce::MidiBuffer& buffer) noexcept
    {
        using Steinberg::Vst::Event;
        const auto count = events.getEventCount();

        for (Steinberg::int32 i = 0; i < count; ++i)
        {
            Event e {};

            if (events.getEvent (i, e) != Steinberg::kResultOk)
                continue;

            const int time = e.sampleOffset;

            switch (e.type)
            {
                case Event::kNoteOnEvent:
                    addShort (buffer, time, 0x90, e.noteOn.channel, note (e.noteOn.pitch), toMidiValue (e.noteOn.velocity));
                    break;

                case Event::kNoteOffEvent:
                    addShort (buffer, time, 0x80, e.noteOff.channel, note (e.noteOff.pitch), toMidiValue (e.noteOff.velocity));
                    break;

                case Event::kPolyPressureEvent:
                    addShort (buffer, time, 0xa0, e.polyPressure.channel, note (e.polyPressure.pitch),
                              toMidiValue (e.polyPressure.pressure));
                    break;

                case Event::kDataEvent:
                    if (e.data.type == Steinberg::Vst::DataEvent::kMidiSysEx)
                        addSysEx (buffer, time, e.data.bytes, e.data.size);
                    break;

                case Event::kLegacyMIDICCOutEvent:
                    addLegacy (buffer, time, e.midiCCOut);
                    break;

                default:
                    break;
            }
        }
    }

    /** Adds a short channel message the wrapper makes itself (a controller a host sent as a
        parameter), or counts it when it does not fit. */
    void add (juce::MidiBuffer& buffer, const juce::MidiMessage& shortMessage, int time) noexcept
    {
        const auto* bytes = shortMessage.getRawData();
        const int size = shortMessage.getRawDataSize();

        if (size > 0 && size <= 3)
            addBytes (buffer, time, bytes, size, nullptr, 0, nullptr, 0);
    }

    /** Hands the plug-in's events to the host: at most maxEventsPerBlock, the rest counted. */
    void write (const juce::MidiBuffer& buffer, Steinberg::Vst::IEventList& events) noexcept
    {
        int written = 0;

        for (const auto metadata : buffer)
        {
            Steinberg::Vst::Event e {};

            if (! toEvent (MidiBytes (metadata), e))
                continue;

            if (written == maxEventsPerBlock)
            {
                dropped.fetch_add (1, std::memory_order_relaxed);
                continue;
            }

            e.busIndex = 0;
            e.sampleOffset = metadata.samplePosition;
            events.addEvent (e);
            ++written;
        }
    }

    /** Events left out so far because they did not fit. */
    int droppedEvents() const noexcept { return dropped.load (std::memory_order_relaxed); }

    /** The VST3 event for a MIDI event the host can take; false for the others. */
    static bool toEvent (const MidiBytes& m, Steinberg::Vst::Event& e) noexcept
    {
        using namespace Steinberg::Vst;

        if (m.size <= 0)
            return false;

        const auto channel = (Steinberg::int16) juce::jmax (0, m.channel() - 1);

        if (m.isNoteOn())
        {
            e.type = Event::kNoteOnEvent;
            e.noteOn = { channel, (Steinberg::int16) m.noteNumber(), 0.0f, fromMidiValue (m.data[2]), 0, -1 };
            return true;
        }

        if (m.isNoteOff())
        {
            e.type = Event::kNoteOffEvent;
            e.noteOff = { channel, (Steinberg::int16) m.noteNumber(), fromMidiValue (m.data[2]), -1, 0.0f };
            return true;
        }

        if (m.data[0] == 0xf0)
        {
            // The message without its F0 and, when it has one, its F7.
            const bool terminated = m.size >= 2 && m.data[m.size - 1] == 0xf7;
            e.type = Event::kDataEvent;
            e.data.type = DataEvent::kMidiSysEx;
            e.data.bytes = m.data + 1;
            e.data.size = (Steinberg::uint32) (m.size - (terminated ? 2 : 1));
            return true;
        }

        const auto legacy = [&e, channel] (int controlNumber, int value, int value2 = 0)
        {
            e.type = Event::kLegacyMIDICCOutEvent;
            e.midiCCOut = { (Steinberg::uint8) controlNumber, (Steinberg::int8) channel,
                            (Steinberg::int8) (value & 0x7f), (Steinberg::int8) (value2 & 0x7f) };
            return true;
        };

        if (m.isController())                          return legacy (m.data[1] & 0x7f, m.data[2]);
        if (m.isPitchWheel())                          return legacy (kPitchBend, m.data[1], m.data[2]);
        if (m.isAftertouch())                          return legacy (kCtrlPolyPressure, m.data[1], m.data[2]);
        if (m.isProgramChange())                       return legacy (kCtrlProgramChange, m.data[1]);
        if (m.status() == 0xd0 && m.size >= 2)         return legacy (kAfterTouch, m.data[1]);
        if (m.data[0] == 0xf1 && m.size >= 2)          return legacy (kCtrlQuarterFrame, m.data[1]);

        return false;
    }

private:
    std::atomic<int> dropped { 0 };
    int knownSize = -1, lastTime = 0;

    static juce::uint8 note (Steinberg::int16 pitch) noexcept { return (juce::uint8) juce::jlimit (0, 127, (int) pitch); }
    static juce::uint8 dataByte (int value) noexcept          { return (juce::uint8) juce::jlimit (0, 127, value); }

    /** 0..127 for any float a host sends, NaN and infinities included. */
    static juce::uint8 toMidiValue (float normalised) noexcept
    {
        if (! (normalised > 0.0f))
            return 0;

        return (juce::uint8) std::lround (juce::jmin (1.0f, normalised) * 127.0f);
    }

    static float fromMidiValue (int value) noexcept { return (float) (value & 0x7f) / 127.0f; }

    void addShort (juce::MidiBuffer& buffer, int time, int status, Steinberg::int16 channel, juce::uint8 first,
                   juce::uint8 second) noexcept
    {
        const juce::uint8 bytes[] = { (juce::uint8) (status | juce::jlimit (0, 15, (int) channel)), first, second };
        addBytes (buffer, time, bytes, 3, nullptr, 0, nullptr, 0);
    }

    void addLegacy (juce::MidiBuffer& buffer, int time, const Steinberg::Vst::LegacyMIDICCOutEvent& e) noexcept
    {
        using namespace Steinberg::Vst;
        const int channel = juce::jlimit (0, 15, (int) e.channel);
        const auto value = dataByte (e.value), value2 = dataByte (e.value2);

        const auto add = [&] (int status, std::initializer_list<juce::uint8> data)
        {
            juce::uint8 bytes[3] = { (juce::uint8) (status < 0xf0 ? status | channel : status) };
            int size = 1;

            for (auto b : data)
                bytes[size++] = b;

            addBytes (buffer, time, bytes, size, nullptr, 0, nullptr, 0);
        };

        if (e.controlNumber <= 127)
        {
            add (0xb0, { e.controlNumber, value });
            return;
        }

        switch (e.controlNumber)
        {
            case kAfterTouch:        add (0xd0, { value }); break;
            case kPitchBend:         add (0xe0, { value, value2 }); break;
            case kCtrlProgramChange: add (0xc0, { value }); break;
            case kCtrlPolyPressure:  add (0xa0, { value, value2 }); break;
            case kCtrlQuarterFrame:  add (0xf1, { value }); break;
            default:                 break;
        }
    }

    /** The message framed by F0 and F7 whether or not the host sent them. */
    void addSysEx (juce::MidiBuffer& buffer, int time, const Steinberg::uint8* bytes, Steinberg::uint32 size) noexcept
    {
        if (bytes == nullptr || size == 0)
            return;

        static constexpr juce::uint8 start = 0xf0, end = 0xf7;
        const bool hasStart = bytes[0] == start, hasEnd = size >= 2 && bytes[size - 1] == end;

        // A message longer than one MidiBuffer event can hold never fits.
        if (size > 60000)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return;
        }

        addBytes (buffer, time, hasStart ? nullptr : &start, hasStart ? 0 : 1, bytes, (int) size,
                  hasEnd ? nullptr : &end, hasEnd ? 0 : 1);
    }

    /** Writes one event of up to three pieces at its place in time within the reserved room, as
        juce::MidiBuffer::addEvent would store it (after every event at the same time). */
    void addBytes (juce::MidiBuffer& buffer, int time, const juce::uint8* a, int aSize, const juce::uint8* b, int bSize,
                   const juce::uint8* c, int cSize) noexcept
    {
        const int numBytes = aSize + bSize + cSize;
        const int stored = MidiBytes::storedSize (numBytes);
        auto& data = buffer.data;

        if (data.size() + stored > room)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return;
        }

        // Hosts send their events in time order, so the place is nearly always the end; the last
        // event's time is kept rather than found again by walking the buffer for each event.
        if (data.size() != knownSize)
            lastTime = buffer.isEmpty() ? std::numeric_limits<int>::min() : buffer.getLastEventTime();

        int offset = data.size();

        if (lastTime > time)
            for (const auto metadata : buffer)
                if (metadata.samplePosition > time)
                {
                    offset = (int) (metadata.data - data.begin()) - MidiBytes::storedSize (0);
                    break;
                }

        data.insertMultiple (offset, 0, stored);
        auto* d = data.begin() + offset;
        const auto time32 = (juce::int32) time;
        const auto size16 = (juce::uint16) numBytes;
        std::memcpy (d, &time32, sizeof (time32));
        std::memcpy (d + sizeof (time32), &size16, sizeof (size16));
        d += MidiBytes::storedSize (0);

        for (auto [piece, size] : { std::pair { a, aSize }, std::pair { b, bSize }, std::pair { c, cSize } })
        {
            if (size > 0)
                std::memcpy (d, piece, (size_t) size);
            d += size;
        }

        knownSize = data.size();
        lastTime = juce::jmax (lastTime, time);
    }
};
