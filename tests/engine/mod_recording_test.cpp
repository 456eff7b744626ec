// Gestures recorded into step sequencers on the top processor, from the editor and from MIDI learn.

#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include "engine/Hollowtap.h"
#include "engine/modulation/SeqMod.h"
#include "support/MessagePump.h"

#include <thread>

namespace mod_recording_test
{

using namespace hollowtap::test;

namespace
{
class Recording : public SharedStateTest
{
protected:
    // GoogleTest skips the test body after a fatal failure here but still runs TearDown, which
    // therefore uses only the processor and not the parameter pointer.
    void SetUp() override
    {
        reverb = std::make_unique<HollowtapProcessor>();
        reverb->setAsMasterProcessor (true);
        reverb->initParams();
        ASSERT_TRUE (pumpUntil ([&] { return reverb->hasLoadedSettings(); }, eventCeilingMs));
        lo = reverb->getParameterByName ("Lo");
        ASSERT_NE (lo, nullptr);
    }

    void TearDown() override
    {
        // The master role is given up before the processor is destroyed, and the base fixture
        // cleans up last, once the processor is gone.
        reverb->setAsMasterProcessor (false);
        reverb.reset();
        SharedStateTest::TearDown();
    }

    /** The slot positions holding a step sequencer. */
    juce::Array<int> sequencerSlots() const
    {
        juce::Array<int> found;
        for (int i = 0; i < reverb->getNumMods(); ++i)
            if (reverb->getMod (i)->getType() == AutoMod::stepSeqMod)
                found.add (i);
        return found;
    }

    // Null when the slot holds another kind of modulator. The pointer owns nothing and is good
    // only while the slot keeps its modulator.
    SeqMod* sequencerAt (int slot) const { return dynamic_cast<SeqMod*> (reverb->getMod (slot).get()); }

    std::unique_ptr<HollowtapProcessor> reverb;
    MidiParam* lo = nullptr;
};
} // namespace

TEST_F (Recording, AnArmedGestureRecordsIntoOneSequencerBoundToItsParameterUntilDisarmed)
{
    // Set before arming, because the sequencer takes its length and sync from them when the
    // gesture creates it.
    reverb->getRecordLengthParam().setParamValue (2.0f);
    reverb->getRecordSyncParam().setParamValue (1.0f);

    lo->startGesture();
    lo->endGesture();
    EXPECT_TRUE (sequencerSlots().isEmpty()) << "nothing is recorded while disarmed";

    reverb->setRecordMods (true);
    lo->startGesture();

    ASSERT_EQ (sequencerSlots().size(), 1);
    const int slot = sequencerSlots()[0];
    auto* sequencer = sequencerAt (slot);
    EXPECT_EQ (sequencer->baseParam.get(), lo);
    EXPECT_TRUE (sequencer->isRecording());
    EXPECT_EQ (sequencer->getRecordedParam(), lo);
    EXPECT_FLOAT_EQ (sequencer->len.getParamValue(), 2.0f) << "\"Len\" from the record length";
    EXPECT_FLOAT_EQ (sequencer->sync.getParamValue(), 1.0f) << "\"Sync\" from the record sync switch";
    EXPECT_FLOAT_EQ (lo->getParam()->getModScalar (slot), 1.0f);
    lo->endGesture();

    // A second gesture reuses the sequencer, even after its amount was turned down.
    lo->getParam()->setModScalar (slot, 0.5f);
    lo->startGesture();
    lo->endGesture();
    // The same slot and the same object show that the sequencer was neither doubled nor replaced,
    // while its amount went from 0.5 back to 1.
    EXPECT_EQ (sequencerSlots(), juce::Array<int> { slot });
    EXPECT_EQ (sequencerAt (slot), sequencer);
    EXPECT_FLOAT_EQ (lo->getParam()->getModScalar (slot), 1.0f);

    reverb->setRecordMods (false);
    EXPECT_FALSE (sequencer->isRecording());
    EXPECT_EQ (sequencer->getRecordedParam(), nullptr);
}

TEST_F (Recording, AMidiLearnedGestureMakesItsSequencerOnTheMessageThread)
{
    reverb->prepareToPlay (48000.0, 256);
    reverb->setRecordMods (true);
    // Controller 30 on channel 1 now drives the parameter, so the event with value 100 in the
    // block below counts as a gesture on it.
    lo->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 30, 0), juce::String()));

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 30, 100), 3);
        reverb->processBlock (buffer, midi);
    });
    // Joined before the message loop is pumped again, so the check that follows sees what the
    // audio thread alone has done.
    audio.join();

    EXPECT_TRUE (sequencerSlots().isEmpty()) << "the block only hands the gesture over";
    EXPECT_TRUE (pumpUntil ([&] { return ! sequencerSlots().isEmpty(); }, eventCeilingMs));

    // A timeout above does not end the test, so this assertion keeps the next line from reading an
    // empty list.
    ASSERT_EQ (sequencerSlots().size(), 1);
    EXPECT_EQ (sequencerAt (sequencerSlots()[0])->baseParam.get(), lo);
}

} // namespace mod_recording_test
