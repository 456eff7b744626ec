/*
 * Checks how a MidiLearner picks up a message as a mapping, applies later messages through it, and
 * stores and reloads its mappings. A learner is armed with mapNextMidi and then fed a block or a
 * single message; the mapping itself appears only once the message loop has run, so the learning
 * tests pump messages before they look. Tests that merely need a mapping add it directly with
 * mapMidiCommand. The values applied are collected by RecordingLearner, and the stored form is
 * read from the settings tree through midiMapOf.
 */
#include <gtest/gtest.h>

#include "core/MidiLearners.h"
#include "support/MessagePump.h"
#include "support/ParamTestSupport.h"

#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace midi_learn_test
{

using namespace hollowtap::test;

namespace
{
/** A learner that records what its mappings hand it. */
struct RecordingLearner : MidiLearner
{
    // The id names the branch of the settings tree that holds the map, so two of these learners
    // can exchange maps, and the loading test below builds its tree under the same name.
    RecordingLearner() { setId ("Cutoff"); }

    // Called once for each value applied, so the length of the list shows how many events got
    // through and its order shows in which sequence.
    void onMidiMatched (float v, double time) override
    {
        values.push_back (v);
        times.push_back (time);
    }

    std::vector<float> values;
    std::vector<double> times;
};

// Gives the messages the sample positions 0, 1, 2 and so on, which keeps them in the order they
// were listed.
juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;

    for (const auto& m : messages)
        buffer.addEvent (m, position++);

    return buffer;
}

// Runs one block on the calling thread and passes on whether anything was applied. The current
// value matters to fine controllers, which move around it.
bool process (MidiLearner& learner, std::initializer_list<juce::MidiMessage> messages, float current = 0.0f)
{
    auto buffer = bufferOf (messages);
    juce::MidiBuffer unused;
    return learner.processMidi (buffer, unused, {}, current);
}

/** Arms learning, feeds the messages as the audio thread would, and lets the message thread take the
    learned mapping. */
void learn (MidiLearner& learner, std::initializer_list<juce::MidiMessage> messages)
{
    // Arming has to come first, since an unarmed learner would treat the messages as ordinary
    // input.
    learner.mapNextMidi();
    process (learner, messages);
    // Waits for both signs of completion, because learning ends on one thread and the mapping is
    // made on another. A timeout is not reported here and shows up in the caller's checks.
    pumpUntil ([&] { return ! learner.isMidiLearnEnabled() && learner.isMappedToMidi(); }, eventCeilingMs);
    // Two further polling intervals give anything still queued for the message thread its turn
    // before the caller looks.
    pumpMessages (2 * MessageThreadHandOver::pollIntervalMs);
}

// A branch that is absent yields an invalid tree with no children, so this can be asked before
// anything has been mapped.
juce::ValueTree midiMapOf (MidiLearner& learner)
{
    return learner.getSettingsTree().getChildWithName (learner.getIdentifier()).getChildWithName ("midiMap");
}

// Keeps the order in which the properties are stored, so a comparison with a list checks the order
// as well as the names.
juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());

    return names;
}

// The distance between two neighbouring values of a seven-bit controller, and therefore the range
// a fine controller covers.
constexpr float oneStep = 1.0f / 127.0f;
} // namespace

//==============================================================================
TEST (MidiLearn, anArmedLearnerLearnsTheNextNoteOrControllerWithoutApplyingItAndIgnoresProgramChanges)
{
    // Created before the learner is armed, so that the waiting notice is captured too.
    NoticeCapture notices;
    RecordingLearner learner;

    const auto controller = juce::MidiMessage::controllerEvent (1, 7, 100);
    // The program change arrives first and must leave the learner armed, otherwise the controller
    // behind it would not be learned.
    learn (learner, { juce::MidiMessage::programChange (1, 5), controller });

    const auto mappings = learner.getMappings();
    ASSERT_EQ (mappings.size(), 1);
    EXPECT_TRUE (mappings[0].message.isController());
    EXPECT_EQ (mappings[0].message.getControllerNumber(), 7);
    EXPECT_TRUE (learner.values.empty()) << "the learned message only teaches";
    EXPECT_FALSE (learner.isMidiLearnEnabled());

    // The raw controller value is what gets stored.
    EXPECT_EQ ((double) midiMapOf (learner).getChild (0)["midiValueNormalized"], 100.0);

    // The first notice belongs to arming, the second to the finished mapping.
    EXPECT_EQ (notices.getTexts(), juce::StringArray (juce::String (" Waiting for Midi "), "Mapped " + controller.getDescription()));

    // From now on the controller drives the learner.
    EXPECT_TRUE (process (learner, { juce::MidiMessage::controllerEvent (1, 7, 127) }));
    ASSERT_EQ (learner.values.size(), 1u);
    EXPECT_FLOAT_EQ (learner.values[0], 1.0f);
}

TEST (MidiLearn, aMappingLearnedOnTheAudioThreadIsMadeAndAnnouncedOnTheMessageThread)
{
    NoticeCapture notices;
    RecordingLearner learner;
    ChangeCounter changes;
    learner.addChangeListener (&changes);

    learner.mapNextMidi();
    // Lets the change message caused by arming arrive now, so that the count taken next is a
    // baseline and a later rise belongs to the mapping.
    pumpMessages (20);
    const int changesAfterArming = changes.count;

    std::thread audio ([&]
                       {
                           auto buffer = bufferOf ({ juce::MidiMessage::noteOn (2, 60, 0.5f) });
                           juce::MidiBuffer unused;
                           learner.processMidi (buffer, unused, {}, 0.0f);
                       });
    // Once joined, the block has been processed, but the message loop has not run since, which is
    // the state the next two checks look at.
    audio.join();

    // Nothing of the mapping exists until the message thread takes it.
    EXPECT_FALSE (learner.isMappedToMidi());
    EXPECT_EQ (midiMapOf (learner).getNumChildren(), 0);

    // The mapping and its change message may arrive in different turns of the loop, so both are
    // awaited.
    ASSERT_TRUE (pumpUntil ([&] { return learner.isMappedToMidi() && changes.count > changesAfterArming; }, eventCeilingMs));

    EXPECT_EQ (midiMapOf (learner).getNumChildren(), 1);
    EXPECT_EQ (changes.thread, std::this_thread::get_id());

    const auto threads = notices.getThreads();
    ASSERT_EQ (threads.size(), 2u);
    // Index 0 is the notice from arming. Index 1 announces the mapping and must come from the
    // message thread, although the note was received on the other one.
    EXPECT_EQ (threads[1], std::this_thread::get_id());

    // The counter is destroyed before the learner, being declared after it, so it must not stay
    // registered.
    learner.removeChangeListener (&changes);
}

// One row for each rule: the mappings are made, some are marked fine, the events are sent as one
// block, and the values handed over are compared in order.
TEST (MidiLearn, matchingFollowsTheMappingRules)
{
    struct Case
    {
        const char* what;
        std::vector<MidiMessageParsed> mappings;
        std::vector<juce::MidiMessage> fineMappings; // marked fine after mapping
        std::vector<juce::MidiMessage> events;
        float current;
        std::vector<float> expected;
    };

    const auto cc = [] (int number, int value, int channel = 1) { return juce::MidiMessage::controllerEvent (channel, number, value); };
    const auto mapping = [] (const juce::MidiMessage& m, const juce::String& device = {}) { return MidiMessageParsed (m, device); };

    // 0.5 lies at 63.5 steps. Removing the remainder gives 63 / 127, and a fine controller at 127
    // adds one full step, so 64 / 127 is expected.
    const float fineExpected = 0.5f - std::fmod (0.5f, oneStep) + oneStep;

    // The value inside a mapping's own message, often 0 here, plays no part in matching. In the
    // row with a coarse and a fine event, 0.9 is replaced by 64 / 127 before the fine one is
    // applied. The remainder is computed with fmod there because rounding decides whether an exact
    // multiple counts as the start of its step or the end of the one before.
    const std::vector<Case> cases {
        { "a controller gives value / 127", { mapping (cc (7, 0)) }, {}, { cc (7, 64) }, 0.0f, { 64.0f / 127.0f } },
        { "a note-on gives its velocity", { mapping (juce::MidiMessage::noteOn (1, 60, 1.0f)) }, {},
          { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }, 0.0f, { 1.0f } },
        { "a note-off of a mapped note gives 0", { mapping (juce::MidiMessage::noteOn (1, 60, 1.0f)) }, {},
          { juce::MidiMessage::noteOff (1, 60) }, 0.0f, { 0.0f } },
        { "another channel does not match", { mapping (cc (7, 0, 1)) }, {}, { cc (7, 64, 2) }, 0.0f, {} },
        { "only the first of two coarse mappings on one controller is applied",
          { mapping (cc (7, 0), "first"), mapping (cc (7, 0), "second") }, {}, { cc (7, 127) }, 0.0f, { 1.0f } },
        { "a fine controller moves within the coarse step of the current value",
          { mapping (cc (7, 0)), mapping (cc (39, 0)) }, { cc (39, 0) }, { cc (39, 127) }, 0.5f, { fineExpected } },
        { "a coarse match moves the step a later fine controller works in",
          { mapping (cc (7, 0)), mapping (cc (39, 0)) }, { cc (39, 0) }, { cc (7, 64), cc (39, 0) }, 0.9f,
          { 64.0f / 127.0f, 64.0f / 127.0f - std::fmod (64.0f / 127.0f, oneStep) } },
        { "pitch wheels and program changes are never applied by the block pass",
          { mapping (juce::MidiMessage::pitchWheel (1, 8192)), mapping (juce::MidiMessage::programChange (1, 3)) }, {},
          { juce::MidiMessage::pitchWheel (1, 8192), juce::MidiMessage::programChange (1, 3) }, 0.0f, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new learner for each row keeps mappings and recorded values from leaking into the
        // next.
        RecordingLearner learner;

        for (const auto& m : c.mappings)
            learner.mapMidiCommand (m);

        // Marking looks for a mapping that exists already, so it follows the loop that makes them.
        for (const auto& m : c.fineMappings)
            learner.setAsFineMessage (m, true);

        juce::MidiBuffer buffer;
        int position = 0;

        for (const auto& e : c.events)
            buffer.addEvent (e, position++);

        juce::MidiBuffer unused;
        // The return value must be true exactly when the row expects at least one value.
        EXPECT_EQ (learner.processMidi (buffer, unused, {}, c.current), ! c.expected.empty());

        // Stops the row on a wrong count, since the loop below indexes both lists together.
        ASSERT_EQ (learner.values.size(), c.expected.size());

        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (learner.values[i], c.expected[i], 1.0e-6f);
    }
}

TEST (MidiLearn, onlyTheFirstCoarseMappingRecordsTheMatch)
{
    RecordingLearner learner;
    // The two mappings share channel and controller and differ only in device name. The block
    // carries no device, so either could match.
    learner.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), "first"));
    learner.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), "second"));

    process (learner, { juce::MidiMessage::controllerEvent (1, 7, 127) });

    const auto mappings = learner.getMappings();
    EXPECT_FLOAT_EQ (mappings[0].lastValue, 1.0f);
    // -1 marks a mapping that no event has reached, which tells it apart from one that received 0.
    EXPECT_FLOAT_EQ (mappings[1].lastValue, -1.0f);
    EXPECT_TRUE (learner.isCurrentlyHeld());
}

TEST (MidiLearn, anIdleLearnerOrAnEmptyBufferDoesNothing)
{
    RecordingLearner learner;
    // Nothing is mapped or armed yet, so even a valid controller message is passed over.
    EXPECT_FALSE (process (learner, { juce::MidiMessage::controllerEvent (1, 7, 64) }));

    learner.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
    juce::MidiBuffer empty, unused;
    // A mapping exists now, so it is the empty buffer alone that leads to false.
    EXPECT_FALSE (learner.processMidi (empty, unused, {}, 0.0f));
    EXPECT_TRUE (learner.values.empty());
}

TEST (MidiLearn, normalisedValuesAndLearnedValuesFollowTheMessageKind)
{
    EXPECT_FLOAT_EQ (MidiLearner::getNormalizedValue (juce::MidiMessage::controllerEvent (1, 1, 127)), 1.0f);
    EXPECT_FLOAT_EQ (MidiLearner::getNormalizedValue (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64)), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (MidiLearner::getNormalizedValue (juce::MidiMessage::noteOff (1, 60)), 0.0f);
    // A program number is returned as it is, without scaling to 0..1.
    EXPECT_FLOAT_EQ (MidiLearner::getNormalizedValue (juce::MidiMessage::programChange (1, 9)), 9.0f);
    // 16129 = 127 squared: the top of the wheel reads slightly above 1.
    EXPECT_FLOAT_EQ (MidiLearner::getNormalizedValue (juce::MidiMessage::pitchWheel (1, 16383)), 16383.0f / 16129.0f);
    // The divisor of 16129 also puts the centre of the wheel a little above a half, at about
    // 0.508.
    EXPECT_FLOAT_EQ (MidiLearner::getNormalizedValue (juce::MidiMessage::pitchWheel (1, 8192)), 8192.0f / 16129.0f);
    // Pressure is not a kind this function reads, so it gives 0 whatever the amount.
    EXPECT_FLOAT_EQ (MidiLearner::getNormalizedValue (juce::MidiMessage::channelPressureChange (1, 50)), 0.0f);

    struct Case
    {
        const char* what;
        int controllerValue;
        float fromInput, fromDevice;
    };

    // The monitor (a message and its input) takes a resting controller below 4 as 0; learning from a
    // block keeps the raw value.
    for (const auto& c : { Case { "below four", 3, 0.0f, 3.0f }, Case { "four", 4, 4.0f, 4.0f }, Case { "top", 127, 127.0f, 127.0f } })
    {
        SCOPED_TRACE (c.what);
        const auto m = juce::MidiMessage::controllerEvent (1, 20, c.controllerValue);
        // The cast chooses the constructor that takes an input. Here a null one is enough, and the
        // value 3 becomes 0 while 4 stays 4.
        EXPECT_FLOAT_EQ (MidiMessageParsed (m, (juce::MidiInput*) nullptr).learnedValue, c.fromInput);
        EXPECT_FLOAT_EQ (MidiMessageParsed (m, juce::String ("Keys")).learnedValue, c.fromDevice);
    }

    // Built from a controller number and a device name alone, the mapping is an encoder and its
    // message is placed on channel 1.
    const MidiMessageParsed encoder (21, "Knobs");
    EXPECT_TRUE (encoder.encoder);
    EXPECT_EQ (encoder.message.getControllerNumber(), 21);
    EXPECT_EQ (encoder.message.getChannel(), 1);
}

TEST (MidiLearn, noteOnAndOffOfOneNoteAreTheSameMapping)
{
    const MidiMessageParsed note (juce::MidiMessage::noteOn (3, 64, 0.5f), juce::String());

    // A key's release has to find the mapping made by its press, so on and off are equal as long
    // as channel and note agree; velocity is ignored.
    EXPECT_TRUE (note.isEqualTo (juce::MidiMessage::noteOff (3, 64), false));
    EXPECT_FALSE (note.isEqualTo (juce::MidiMessage::noteOn (4, 64, 0.5f), false));
    EXPECT_FALSE (note.isEqualTo (juce::MidiMessage::noteOn (3, 65, 0.5f), false));

    const MidiMessageParsed controller (juce::MidiMessage::controllerEvent (1, 7, 10), juce::String());
    EXPECT_TRUE (controller.isEqualTo (juce::MidiMessage::controllerEvent (1, 7, 90), false));
    // The second argument asks for the value to be compared as well, and 90 is not the 10 that was
    // mapped.
    EXPECT_FALSE (controller.isEqualTo (juce::MidiMessage::controllerEvent (1, 7, 90), true));

    // Only a mapping that names a device insists on it.
    const MidiMessageParsed anyDevice (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String());
    const MidiMessageParsed keys (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String ("Keys"));
    // The comparison is one-sided: the object it is called on decides whether the device matters.
    EXPECT_TRUE (anyDevice.isEqualTo (keys));
    EXPECT_FALSE (keys.isEqualTo (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String ("Pads"))));

    EXPECT_EQ (note.getType(), "NoteOn");
    EXPECT_EQ (controller.getType(), "Control");
    EXPECT_EQ (MidiMessageParsed (juce::MidiMessage::programChange (1, 1), juce::String()).getType(), "Program");
    EXPECT_EQ (MidiMessageParsed (juce::MidiMessage::pitchWheel (1, 1), juce::String()).getType(), "PitchWheel");
    // All notes off is itself a controller message in MIDI, hence the type.
    EXPECT_EQ (MidiMessageParsed (juce::MidiMessage::allNotesOff (1), juce::String()).getType(), "Control");
    // A kind that cannot be mapped has an empty type name.
    EXPECT_EQ (MidiMessageParsed (juce::MidiMessage::channelPressureChange (1, 3), juce::String()).getType(), "");
}

TEST (MidiLearn, mapEntriesCarryTheExactKeysNewestFirst)
{
    RecordingLearner learner;
    learner.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::noteOn (2, 61, 0.5f), juce::String ("Keys")));
    learner.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (3, 74, 90), juce::String()));

    const auto map = midiMapOf (learner);
    ASSERT_EQ (map.getNumChildren(), 2);

    // The controller was mapped second but comes first, because new entries go to the front of the
    // stored map.
    const auto controller = map.getChild (0);
    EXPECT_TRUE (controller.hasType ("mapEntry"));
    // The names and their order are the stored format, so a change here affects maps that have
    // already been saved.
    EXPECT_EQ (propertyNames (controller), juce::StringArray ({ "device", "type", "channel", "number", "midiValueNormalized",
                                                               "deviceMode", "fine", "controllerNumber", "controllerValue" }));
    EXPECT_EQ (controller["device"].toString(), "");
    EXPECT_EQ (controller["type"].toString(), "Control");
    EXPECT_EQ ((int) controller["channel"], 3);
    EXPECT_EQ ((int) controller["number"], 74);
    // The value is a double even for a whole number such as 90, so the stored type is checked
    // along with the amount.
    EXPECT_TRUE (controller["midiValueNormalized"].isDouble());
    EXPECT_EQ ((double) controller["midiValueNormalized"], 90.0);
    EXPECT_EQ ((int) controller["deviceMode"], 0);
    EXPECT_TRUE (controller["fine"].isBool());
    EXPECT_FALSE ((bool) controller["fine"]);
    EXPECT_EQ ((int) controller["controllerNumber"], 74);
    EXPECT_EQ ((int) controller["controllerValue"], 90);

    const auto note = map.getChild (1);
    // A note has the shared properties only; the last two of the controller's list are left out.
    EXPECT_EQ (propertyNames (note), juce::StringArray ({ "device", "type", "channel", "number", "midiValueNormalized", "deviceMode", "fine" }));
    EXPECT_EQ (note["device"].toString(), "Keys");
    EXPECT_EQ (note["type"].toString(), "NoteOn");
    EXPECT_EQ ((int) note["number"], 61);
    // A velocity of 0.5 does not fit seven bits exactly, so the expected number is read from a
    // message that went through the same rounding.
    EXPECT_NEAR ((double) note["midiValueNormalized"], juce::MidiMessage::noteOn (2, 61, 0.5f).getFloatVelocity(), 1.0e-6);

    // Devices are listed in the order the mappings were made, the reverse of the stored entries,
    // and a mapping without a device adds an empty name.
    EXPECT_EQ (learner.getDevices(), juce::StringArray ({ "Keys", "" }));
}

TEST (MidiLearn, aStoredMapLoadsBackAndMarkingFineReachesTheStoredEntry)
{
    RecordingLearner source;
    source.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
    source.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::noteOn (1, 60, 1.0f), juce::String()));
    source.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::pitchWheel (5, 9000), juce::String()));
    source.setAsFineMessage (juce::MidiMessage::controllerEvent (9, 7, 3), true); // channels are not compared

    const auto map = midiMapOf (source);
    // With the newest first, the wheel is child 0, the note child 1 and the controller child 2.
    EXPECT_TRUE ((bool) map.getChild (2)["fine"]);

    RecordingLearner loaded;
    // Both learners have the same id, which is how the second finds the branch written by the
    // first.
    loaded.loadMap (source.getSettingsTree());

    // A loaded list follows the stored order, so the wheel that was mapped last is now at index 0.
    const auto mappings = loaded.getMappings();
    ASSERT_EQ (mappings.size(), 3);
    EXPECT_TRUE (mappings[0].message.isPitchWheel());
    // 9000 is 70 * 128 + 40, so this holds only if both data bytes of the wheel survive storing.
    EXPECT_EQ (mappings[0].message.getPitchWheelValue(), 9000);
    EXPECT_EQ (mappings[0].message.getChannel(), 5);
    EXPECT_TRUE (mappings[1].message.isNoteOn());
    EXPECT_TRUE (mappings[2].message.isController());
    EXPECT_TRUE (mappings[2].fine);

    // The loaded note drives the learner.
    EXPECT_TRUE (process (loaded, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }));
    EXPECT_EQ (loaded.values, std::vector<float> { 1.0f });

    // Loading the same map again adds nothing.
    loaded.loadMap (source.getSettingsTree());
    EXPECT_EQ (loaded.getMappings().size(), 3);
}

TEST (MidiLearn, loadingAMapSkipsDuplicatesAndDamagedEntriesAndKeepsReading)
{
    juce::ValueTree settings ("settings");
    // Written by hand in the shape that midiMapOf reads: a branch named after the learner's id
    // with a midiMap child.
    auto map = settings.getOrCreateChildWithName ("Cutoff", nullptr).getOrCreateChildWithName ("midiMap", nullptr);

    // Channel and number are passed as var so that a row can hold a value of the wrong kind, such
    // as NaN.
    const auto entry = [] (const juce::String& type, const juce::var& channel, const juce::var& number)
    {
        juce::ValueTree e ("mapEntry");
        e.setProperty ("device", "", nullptr);
        e.setProperty ("type", type, nullptr);
        e.setProperty ("channel", channel, nullptr);
        e.setProperty ("number", number, nullptr);
        e.setProperty ("midiValueNormalized", 64.0, nullptr);
        e.setProperty ("controllerValue", 64, nullptr);
        return e;
    };

    map.appendChild (entry ("Control", 1, 7), nullptr);
    map.appendChild (entry ("Control", 1, 7), nullptr);             // duplicate
    map.appendChild (entry ("Control", 99, 8), nullptr);            // no such channel
    map.appendChild (entry ("NoteOn", 1, std::nan ("")), nullptr);  // not a number
    map.appendChild (entry ("NoteOn", 2, 60), nullptr);
    map.appendChild (juce::ValueTree ("somethingElse"), nullptr);
    // A good entry after the damaged ones and the foreign child shows that reading goes on past
    // them.
    map.appendChild (entry ("Control", 1, 9), nullptr);

    RecordingLearner learner;
    learner.loadMap (settings);

    const auto mappings = learner.getMappings();
    // Of seven children three remain, in stored order: controller 7, note 60 and controller 9.
    ASSERT_EQ (mappings.size(), 3);
    EXPECT_EQ (mappings[0].message.getControllerNumber(), 7);
    EXPECT_EQ (mappings[1].message.getNoteNumber(), 60);
    EXPECT_EQ (mappings[2].message.getControllerNumber(), 9);
}

TEST (MidiLearn, clearingForgetsEveryMappingAndLeavesAnEmptyMap)
{
    RecordingLearner learner;
    learner.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
    // Leaves the learner mapped and armed at once, so that clearing has two states to undo.
    learner.mapNextMidi();

    learner.clearMap();

    EXPECT_FALSE (learner.isMappedToMidi());
    EXPECT_FALSE (learner.isMidiLearnEnabled());
    const auto map = midiMapOf (learner);
    // The map node itself stays, without entries, so the settings describe a cleared learner and
    // not one that was never mapped.
    EXPECT_TRUE (map.isValid());
    EXPECT_EQ (map.getNumChildren(), 0);
    EXPECT_FALSE (process (learner, { juce::MidiMessage::controllerEvent (1, 7, 64) }));
}

TEST (MidiLearn, theLearnMenuListsMappingsNewestFirstWithIdsNoOtherMenuCodeUses)
{
    RecordingLearner learner;

    // Twelve mappings are enough for ids counted up from a small number to run into 11 and 12, two
    // of the codes checked below.
    for (int cc = 1; cc <= 12; ++cc)
        learner.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, cc, 0), juce::String()));

    struct Item
    {
        int id;
        juce::String text;
        bool header;
    };

    std::vector<Item> items;

    // Kept in a variable because the iterator below refers to the menu while it walks through it.
    const auto menu = learner.getMidiLearnMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isSectionHeader });

    // Two commands, one heading and twelve mappings.
    ASSERT_EQ (items.size(), 15u);
    EXPECT_EQ (items[0].id, 221);
    EXPECT_EQ (items[0].text, "Add Midi Trigger");
    EXPECT_EQ (items[1].id, 222);
    EXPECT_EQ (items[1].text, "Clear Shortcuts");
    EXPECT_TRUE (items[2].header);
    EXPECT_EQ (items[2].text, "Mapped:");

    std::set<int> ids;

    for (size_t i = 3; i < items.size(); ++i)
    {
        // Item 3 is controller 12 and item 14 is controller 1.
        const int newestFirst = 12 - (int) (i - 3);
        EXPECT_EQ (items[i].text, juce::MidiMessage::controllerEvent (1, newestFirst, 0).getDescription());

        // Never one of the parameter menu's own codes, however many mappings there are.
        EXPECT_TRUE (items[i].id != 11 && items[i].id != 12 && items[i].id != 13 && items[i].id != 221 && items[i].id != 222);
        // This whole range has to stay free of mapping ids as well.
        EXPECT_FALSE (items[i].id >= 30000 && items[i].id < 70000);
        ids.insert (items[i].id);
    }

    // A set drops repeats, so twelve entries mean that no two items share an id.
    EXPECT_EQ (ids.size(), 12u);

    // A mapped item does nothing when chosen; 221 and 222 arm and clear.
    learner.midiMenuCallback (*ids.begin());
    EXPECT_EQ (learner.getMappings().size(), 12);
    learner.midiMenuCallback (221);
    EXPECT_TRUE (learner.isMidiLearnEnabled());
    learner.midiMenuCallback (222);
    EXPECT_FALSE (learner.isMappedToMidi());
}

TEST (MidiLearn, singleMessagesLearnPitchWheelsAndAnnounceWithoutADeviceName)
{
    NoticeCapture notices;
    RecordingLearner learner;

    const auto wheel = juce::MidiMessage::pitchWheel (1, 12000);
    learner.mapNextMidi();
    // The program change neither applies nor teaches anything, and the learner stays armed for the
    // wheel that follows.
    EXPECT_FALSE (learner.processMidiMessage (juce::MidiMessage::programChange (1, 2), "Keys"));
    learner.processMidiMessage (wheel, "Keys");
    ASSERT_TRUE (pumpUntil ([&] { return learner.isMappedToMidi(); }, eventCeilingMs));

    // The device name is left out of the notice, although the check below shows that the mapping
    // keeps it.
    EXPECT_EQ (notices.getTexts()[1], "Mapped " + wheel.getDescription());
    EXPECT_EQ (learner.getMappings()[0].device, "Keys");

    // A wheel mapping is identified by its status and low byte, like any other two-byte compare.
    const int position = 12000 + 20 * 128;
    // Adding 20 * 128 changes only the high byte: 12000 is 93 * 128 + 96 and the new position is
    // 113 * 128 + 96. The low byte still agrees, so it matches.
    EXPECT_TRUE (learner.processMidiMessage (juce::MidiMessage::pitchWheel (1, position), "Keys"));
    // The same message from another device is refused, since this mapping was learned with a
    // device name.
    EXPECT_FALSE (learner.processMidiMessage (juce::MidiMessage::pitchWheel (1, position), "Pads"));
    ASSERT_EQ (learner.values.size(), 1u);
    // The value comes from the full position of the new message, 14560 / 16129, or about 0.9.
    EXPECT_FLOAT_EQ (learner.values[0], (float) position / 16129.0f);
}

TEST (MidiLearn, theGlowShowsWhetherTheLearnerWaitsAndIsAlreadyMapped)
{
    RecordingLearner learner;
    // A radius of 0 means no glow while the learner is idle.
    EXPECT_EQ (learner.getGlowEffect()->getRadius(), 0.0f);

    learner.mapNextMidi();
    EXPECT_EQ (learner.getGlowEffect()->getRadius(), 3.0f);
    EXPECT_EQ (learner.getGlowEffect()->getColour(), juce::Colours::green);

    // Adds a mapping directly, so that the next arming starts from a mapped learner and turns the
    // glow from green to orange.
    learner.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
    learner.mapNextMidi();
    EXPECT_EQ (learner.getGlowEffect()->getColour(), juce::Colours::orange);

    // Drawing with it leaves the image's pixels where they were and washes the area faintly.
    juce::Image source (juce::Image::ARGB, 16, 16, true);
    juce::Graphics (source).fillAll (juce::Colours::white);
    juce::Image target (juce::Image::ARGB, 16, 16, true);
    {
        // The inner scope ends the drawing before the pixel is read back.
        juce::Graphics g (target);
        learner.getGlowEffect()->applyEffect (source, g, 1.0f, 1.0f);
    }
    // The target began fully transparent, so a high alpha in the middle shows that the white
    // source was drawn there.
    EXPECT_GT (target.getPixelAt (8, 8).getAlpha(), 200);
}

TEST (MidiLearn, identifiersKeepOnlyLettersDigitsAndUnderscore)
{
    MidiLearner learner;
    EXPECT_EQ (learner.getIdentifier().toString(), "none");

    learner.setId ("%%");
    // Nothing of the name survives the filter, so the identifier falls back to the one an unnamed
    // learner has.
    EXPECT_EQ (learner.getIdentifier().toString(), "none");
    // The display name keeps the text exactly as given.
    EXPECT_EQ (learner.getDisplayName(), "%%");

    MidiLearner named;
    named.setName ("Mid Hi (dB)");
    EXPECT_EQ (named.getIdentifier().toString(), "MidHidB");
    // The first usable name fixes the identifier. A later name changes only what is displayed, so
    // a map stored under the old identifier can still be found.
    named.setName ("Other");
    EXPECT_EQ (named.getIdentifier().toString(), "MidHidB");
    EXPECT_EQ (named.getDisplayName(), "Other");
}

} // namespace midi_learn_test
