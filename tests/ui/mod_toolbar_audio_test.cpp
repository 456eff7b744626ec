// The modulation toolbar, its recorder and the MIDI monitor worked hard while the processor runs
// blocks with MIDI on another thread: no edit they make may have the audio thread allocate or
// destroy a modulator, and the toolbar ends in step with the slots.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "engine/modulation/SeqMod.h"
#include "modulation_ui/AutomationRecorder.h"
#include "modulation_ui/MidiLearnerUI.h"
#include "modulation_ui/ModToolbar.h"
#include "support/MessagePump.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace mod_toolbar_audio_test
{

using hollowtap::test::AudioThreadRun;
using hollowtap::test::drainPostedMessages;
using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;

namespace
{
#if HOLLOWTAP_TESTS_SANITIZED
// Runtime checkers slow each round down a lot, so fewer are run. With nine equally likely actions,
// 150 rounds still give each about 16 turns, enough for the tallies checked at the end.
constexpr int toolbarRounds = 150;
#else
constexpr int toolbarRounds = 400;
#endif

// Holds a pointer to the shared data for the whole test, so the focused parameter set there
// outlasts any single component. The style sheet goes in before the first component is built.
struct ModToolbarStress : hollowtap::test::SharedStateTest
{
    ModToolbarStress() { StyleSheet::installAsDefault(); }
    juce::SharedResourcePointer<MySharedData> shared;
};

/** A master processor whose every block brings a note, its release and a controller, as a host's
    MIDI input would. The events go into the block's own buffer, which has room for them. It becomes
    the master (which starts its load/save thread) only once it is fully built. */
struct MidiFedProcessor : hollowtap::test::ScriptedProcessor
{
    MidiFedProcessor() { setAsMasterProcessor (true); }

    ~MidiFedProcessor() override
    {
        // Stopped here, while this class's members and overrides still exist; once the base
        // destructor runs they are gone.
        stopWorkerThreads();
        setAsMasterProcessor (false);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // An empty block gives offset 0 instead of -1. With 512 samples the note starts at 0, the
        // controller comes at 255 and the release at 511.
        const int last = juce::jmax (0, buffer.getNumSamples() - 1);
        // Notes cycle through 48 to 71, and the controller's value wraps at 128, so both stay
        // valid 7-bit data however long the run lasts.
        const auto note = (juce::uint8) (48 + (block % 24));
        const juce::uint8 on[] { 0x90, note, 100 }, off[] { 0x80, note, 0 }, cc[] { 0xb0, 7, (juce::uint8) (block % 128) };
        midi.addEvent (on, 3, 0);
        midi.addEvent (cc, 3, last / 2);
        midi.addEvent (off, 3, last);
        ++block;
        // The base runs last, so that it sees the events just added.
        ScriptedProcessor::processBlock (buffer, midi);
    }

    // Counts the blocks; only processBlock reads or changes it.
    int block = 0;
};

/** The host index under which the processor publishes param. */
int hostIndexOf (InternalPlugin& p, const MidiParam& param)
{
    // Compares addresses, not names. The result is -1 for a parameter the processor does not
    // publish, so the caller has to check it before use.
    for (int i = 0; i < p.getNumPublishedParams(); ++i)
        if (p.getPublishedParam (i) == &param)
            return i;
    return -1;
}

// Builds a single click without buttons or modifiers, at x, y in c's own coordinates. Handlers can
// be called with it directly, without a real mouse.
juce::MouseEvent pressAt (juce::Component& c, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}
} // namespace

TEST_F (ModToolbarStress, ToolbarRecorderAndMonitorWhileAudioRuns)
{
    MidiFedProcessor p;
    p.prepareToPlay (48000.0, 4096);
    // Becoming the master starts the load/save thread, so the test waits until that work is over
    // before it sets up the slots.
    ASSERT_TRUE (pumpUntil ([&] { return ! p.isLoadingOrSaving(); }, eventCeilingMs));

    // Cut down to one slot first, so that the start is known whatever was there: step sequencer,
    // LFO, blank.
    p.setNumMods (1);
    p.setMod (0, AutoMod::stepSeqMod);
    p.addMod (AutoMod::lfoMod);
    p.addMod (AutoMod::blankMod);
    auto& depth = *p.getParameterByName ("Depth");
    const int depthIndex = hostIndexOf (p, depth);
    ASSERT_GE (depthIndex, 0);
    // checkTiles does nothing without a focused parameter, so its turns in the loop would test
    // nothing if this were left out.
    shared->focusedParam = &depth;

    auto toolbar = std::make_unique<ModToolbar> (&p);
    toolbar->setBounds (0, 0, 1400, 60);
    MidiMonitor monitor;
    monitor.setSize (300, 200);
    MidiMonitor line;
    line.setSize (300, 20);
    ASSERT_TRUE (drainPostedMessages());
    // The tiles follow the slots through posted messages, hence the drain before the comparison.
    ASSERT_EQ (toolbar->getNumTiles(), p.getNumMods());

    AudioThreadRun audio (p);
    auto& recorder = toolbar->getRecorder();

    struct Tally { int added = 0, chosen = 0, corners = 0, cleared = 0, gestures = 0, recorded = 0, paints = 0; } tally;
    // The fixed seed makes the order of edits the same on each run; only their timing against the
    // audio thread varies.
    juce::Random random (60);
    bool gesturing = false;

    for (int round = 0; round < toolbarRounds; ++round)
    {
        const int n = p.getNumMods();
        // nextInt needs a limit above zero, hence jmax. Between drains the tiles may lag behind
        // the slots, so a press can land on a tile whose modulator has already left.
        auto* tile = toolbar->getTile (random.nextInt (juce::jmax (1, toolbar->getNumTiles())));

        switch (random.nextInt (9))
        {
            case 0:
                // Keeps the number of slots from growing past ten.
                if (n < 10)
                {
                    toolbar->getAddButton().onClick();
                    ++tally.added;
                }
                break;
            case 1:
                if (tile != nullptr)
                {
                    // The end of the range is exclusive: -1 and 0 mean no choice, 1 to 6 are the
                    // kinds in the add menu.
                    toolbar->myMenuCallback (random.nextInt ({ -1, 7 }), tile);
                    ++tally.chosen;
                }
                break;
            case 2:
                // The right corner of a blank tile removes its slot, so this action stops at two
                // slots.
                if (tile != nullptr && n > 2)
                {
                    const bool right = random.nextBool();
                    toolbar->pressedTile (*tile, { right ? tile->getWidth() - 2 : 2, 2 });
                    ++tally.corners;
                }
                break;
            case 3:
                recorder.getRecordButton().setToggleState (! recorder.getRecordButton().getToggleState(), juce::sendNotificationSync);
                break;
            case 4:
                // As the host's gesture notice reaches the processor on the message thread.
                gesturing = ! gesturing;
                p.parameterGestureChanged (depthIndex, gesturing);
                // Counted right after the gesture starts, when an armed processor should have a
                // sequencer recording.
                if (gesturing && p.isRecordingMods())
                    for (int i = 0; i < p.getNumMods(); ++i)
                        if (auto* sequencer = dynamic_cast<SeqMod*> (p.getMod (i).get()); sequencer != nullptr && sequencer->isRecording())
                            ++tally.recorded;
                depth.setParamValue (random.nextFloat());
                ++tally.gestures;
                break;
            case 5:
                // Random marks give the clear button both sequencers to remove and sequencers to
                // keep.
                for (int i = 0; i < p.getNumMods(); ++i)
                    if (auto* sequencer = dynamic_cast<SeqMod*> (p.getMod (i).get()))
                        sequencer->setWasRecorded (random.nextBool());
                recorder.getClearButton().onClick();
                ++tally.cleared;
                break;
            case 6:
                (random.nextBool() ? toolbar->getNextButton() : toolbar->getPreviousButton()).onClick();
                break;
            case 7:
                // Presses from y 200 on fall below the tenth and last row and must leave the
                // selection alone.
                monitor.mouseDown (pressAt (monitor, 10, random.nextInt (220)));
                line.mouseDown (pressAt (line, 10, 5));
                break;
            default:
                toolbar->checkTiles();
                break;
        }

        if (round % 3 == 0)
        {
            hollowtap::test::ui::snapshot (*toolbar);
            hollowtap::test::ui::snapshot (monitor);
            hollowtap::test::ui::snapshot (line);
            ++tally.paints;
        }

        // Draining only every fourth round lets several edits pile up before the toolbar hears of
        // them.
        if (round % 4 == 0)
            ASSERT_TRUE (drainPostedMessages());
    }

    // Closes a gesture the random sequence left open.
    if (gesturing)
        p.parameterGestureChanged (depthIndex, false);
    p.setRecordMods (false);

    // The blocks must have run among the edits before the thread stops.
    EXPECT_TRUE (audio.waitForMoreBlocks (20, eventCeilingMs));
    audio.stop();

    EXPECT_GT (tally.added, 0);
    EXPECT_GT (tally.chosen, 0);
    EXPECT_GT (tally.corners, 0);
    EXPECT_GT (tally.cleared, 0);
    EXPECT_GT (tally.gestures, 0);
    EXPECT_GT (tally.recorded, 0) << "some gestures were recorded into a sequencer";
    EXPECT_GT (tally.paints, 0);
    EXPECT_TRUE (monitor.hasSelection());

    // The toolbar ends in step with the slots.
    ASSERT_TRUE (drainPostedMessages());
    toolbar->checkTiles();
    ASSERT_EQ (toolbar->getNumTiles(), p.getNumMods());
    for (int i = 0; i < p.getNumMods(); ++i)
        EXPECT_EQ (toolbar->getTile (i)->getModulator(), p.getMod (i).get()) << i;

    // The shared data outlives p, so it must not keep pointing at p's parameter.
    shared->focusedParam = nullptr;
    toolbar.reset();
    ASSERT_TRUE (drainPostedMessages());
    // Read after the audio thread has stopped and the toolbar is gone, so the count is final.
    EXPECT_EQ (audio.allocationsAfterWarmUp(), 0u);
}
} // namespace mod_toolbar_audio_test
