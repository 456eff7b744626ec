// The VST3 wrapper's MIDI conversion: a host's events become the MIDI bytes the MIDI standard gives
// them, the plug-in's bytes become the events the framework's hosts read back, and neither way
// allocates; what does not fit the reserved buffer is left out and counted.

#include <gtest/gtest.h>

#include "core/Vst3MidiEvents.h"
#include "support/AllocationCounter.h"
#include "support/Vst3Lists.h"

#include <vector>

namespace vst3_midi_events_test
{

using namespace hollowtap::test;
using namespace hollowtap::test::vst3;
using Bytes = std::vector<int>;

namespace
{
Bytes bytesOf (const juce::MidiMessageMetadata& m) { return Bytes (m.data, m.data + m.numBytes); }

std::vector<Bytes> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<Bytes> result;
    for (const auto m : buffer)
        result.push_back (bytesOf (m));
    return result;
}

Vst::Event noteOn (int channel, int pitch, float velocity, int offset = 0)
{
    Vst::Event e {};
    e.type = Vst::Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn = { (int16) channel, (int16) pitch, 0.0f, velocity, 0, -1 };
    return e;
}

Vst::Event sysEx (const std::vector<uint8>& bytes)
{
    Vst::Event e {};
    e.type = Vst::Event::kDataEvent;
    e.data = { (uint32) bytes.size(), Vst::DataEvent::kMidiSysEx, bytes.data() };
    return e;
}

Vst::Event legacy (int controlNumber, int channel, int value, int value2 = 0)
{
    Vst::Event e {};
    e.type = Vst::Event::kLegacyMIDICCOutEvent;
    e.midiCCOut = { (uint8) controlNumber, (int8) channel, (int8) value, (int8) value2 };
    return e;
}
} // namespace

TEST (Vst3MidiEvents, EachHostEventBecomesItsMidiBytes)
{
    Vst::Event noteOff {}, pressure {}, expression {};
    noteOff.type = Vst::Event::kNoteOffEvent;
    noteOff.noteOff = { 0, 60, 0.5f, -1, 0.0f };
    pressure.type = Vst::Event::kPolyPressureEvent;
    pressure.polyPressure = { 15, 61, 1.0f, -1 };
    expression.type = Vst::Event::kNoteExpressionValueEvent;

    const struct { const char* what; Vst::Event event; Bytes expected; } cases[] = {
        { "note-on, channel 2, full velocity",        noteOn (1, 64, 1.0f),                          { 0x91, 64, 127 } },
        { "note-off at half velocity (63.5 rounds up)", noteOff,                                     { 0x80, 60, 64 } },
        { "note-on with NaN velocity and pitch 300",  noteOn (0, 300, std::numeric_limits<float>::quiet_NaN()), { 0x90, 127, 0 } },
        { "note-on on a channel past 16",             noteOn (40, 1, 2.0f),                          { 0x9f, 1, 127 } },
        { "polyphonic pressure, channel 16",          pressure,                                      { 0xaf, 61, 127 } },
        { "controller 7",                             legacy (7, 3, 100),                            { 0xb3, 7, 100 } },
        { "pitch wheel centre",                       legacy (Vst::kPitchBend, 0, 0, 64),            { 0xe0, 0, 64 } },
        { "channel pressure",                         legacy (Vst::kAfterTouch, 1, 90),              { 0xd1, 90 } },
        { "program change",                           legacy (Vst::kCtrlProgramChange, 2, 5),        { 0xc2, 5 } },
        { "poly pressure as a legacy controller",     legacy (Vst::kCtrlPolyPressure, 0, 60, 33),    { 0xa0, 60, 33 } },
        { "quarter frame",                            legacy (Vst::kCtrlQuarterFrame, 0, 0x31),      { 0xf1, 0x31 } },
    };

    for (const auto& c : cases)
    {
        FixedEventList list;
        auto event = c.event;
        list.addEvent (event);
        list.addEvent (expression); // no MIDI byte form: left out

        Vst3MidiEvents conversion;
        juce::MidiBuffer buffer;
        conversion.prepare (buffer);
        conversion.read (list, buffer);

        EXPECT_EQ (eventsOf (buffer), std::vector<Bytes> { c.expected }) << c.what;
        EXPECT_EQ (conversion.droppedEvents(), 0) << c.what;
    }
}

TEST (Vst3MidiEvents, SystemExclusiveIsFramedOnceAndWhatDoesNotFitIsDroppedAndCounted)
{
    std::vector<uint8> body (1000), framed (60000), tooLong (70000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = (uint8) (i % 0x7f);
    framed.front() = 0xf0;
    framed.back() = 0xf7;

    Vst3MidiEvents conversion;
    juce::MidiBuffer buffer;
    conversion.prepare (buffer);
    FixedEventList list;

    // Given out of time order: stored in time order, as a MidiBuffer keeps them.
    auto late = noteOn (0, 60, 1.0f, 100), early = sysEx (body);
    list.addEvent (late);
    list.addEvent (early);
    auto first = sysEx (framed), second = sysEx (framed), huge = sysEx (tooLong);
    list.addEvent (first);   // fits
    list.addEvent (second);  // the room left is less than its 60006 stored bytes
    list.addEvent (huge);    // longer than any MidiBuffer event
    auto after = noteOn (0, 62, 1.0f, 200);
    list.addEvent (after);   // short events still fit

    AllocationCounter allocations;
    conversion.read (list, buffer);
    EXPECT_EQ (allocations.count(), 0u);

    const auto events = eventsOf (buffer);
    ASSERT_EQ (events.size(), 4u);

    Bytes expectedBody { 0xf0 };
    expectedBody.insert (expectedBody.end(), body.begin(), body.end());
    expectedBody.push_back (0xf7);
    EXPECT_EQ (events[0], expectedBody);
    EXPECT_EQ (events[1], Bytes (framed.begin(), framed.end())); // its own F0 and F7, not doubled
    EXPECT_EQ (events[2], (Bytes { 0x90, 60, 127 }));
    EXPECT_EQ (events[3], (Bytes { 0x90, 62, 127 }));
    EXPECT_EQ (conversion.droppedEvents(), 2);
}

TEST (Vst3MidiEvents, ThePluginsEventsReadBackAsTheSameBytesAndNoMoreThanAHostTakes)
{
    std::vector<Bytes> sent {
        { 0x92, 64, 100 }, { 0x82, 64, 0 }, { 0xb0, 7, 127 }, { 0xe5, 0x12, 0x34 }, { 0xcf, 9 },
        { 0xd3, 77 }, { 0xa1, 60, 40 }, { 0xf1, 0x42 },
    };
    Bytes longSysEx { 0xf0 };
    for (int i = 0; i < 1000; ++i)
        longSysEx.push_back (i % 0x7f);
    longSysEx.push_back (0xf7);
    sent.push_back (longSysEx);

    juce::MidiBuffer out;
    for (size_t i = 0; i < sent.size(); ++i)
    {
        std::vector<uint8> raw (sent[i].begin(), sent[i].end());
        out.addEvent (raw.data(), (int) raw.size(), (int) i);
    }
    out.addEvent (juce::MidiMessage::midiClock(), 20); // no VST3 event carries it

    Vst3MidiEvents conversion;
    FixedEventList toHost;
    {
        AllocationCounter allocations;
        conversion.write (out, toHost);
        EXPECT_EQ (allocations.count(), 0u);
    }
    ASSERT_EQ (toHost.getEventCount(), (int32) sent.size());

    // The system-exclusive event carries the message without F0 and F7, as the framework's hosts
    // expect; they frame it again, and so does the reading side here.
    Vst::Event e {};
    toHost.getEvent ((int32) sent.size() - 1, e);
    EXPECT_EQ (e.data.size, 1000u);

    juce::MidiBuffer back;
    conversion.prepare (back);
    conversion.read (toHost, back);
    EXPECT_EQ (eventsOf (back), sent);

    // A host takes at most 2048 events a block; the rest are counted.
    juce::MidiBuffer many;
    for (int i = 0; i < Vst3MidiEvents::maxEventsPerBlock + 10; ++i)
        many.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i);

    FixedEventList full;
    Vst3MidiEvents capped;
    capped.write (many, full);
    EXPECT_EQ (full.getEventCount(), Vst3MidiEvents::maxEventsPerBlock);
    EXPECT_EQ (capped.droppedEvents(), 10);
}

} // namespace vst3_midi_events_test
