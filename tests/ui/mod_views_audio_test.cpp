// The modulation row, panel and mixer edited hard while the processor runs blocks on another thread:
// nothing the views do may make the audio thread allocate or destroy a modulator, and the views end
// in step with the slots.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/ModControllerUI.h"
#include "modulation_ui/ModMixer.h"
#include "support/MessagePump.h"
#include "ui/ML_Slider.h"
#include "ui/Style.h"

#include <thread>

namespace mod_views_audio_test
{

using hollowtap::test::AudioThreadRun;
using hollowtap::test::DyingMod;
using hollowtap::test::drainPostedMessages;
using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;
using hollowtap::test::SlotProcessor;

namespace
{
// Fixture for the test below. The style is installed in the constructor, so it is the default look
// before the test body builds its first view.
struct ModViewsTest : hollowtap::test::SharedStateTest
{
    ModViewsTest() { StyleSheet::installAsDefault(); }
    // Holds the shared data for the whole test, so the link mode reset at the end acts on the same
    // object that was alive during the edits.
    juce::SharedResourcePointer<MySharedData> shared;
};

// Finds the parameter's position by comparing pointers, since the views take an index while the
// lookup by name gives the parameter itself. Returns -1 when no position matches.
int depthIndex (InternalPlugin& p)
{
    for (int i = 0; i < p.getNumParams(); ++i)
        if (p.getControlParameter (i) == p.getParameterByName ("Depth"))
            return i;
    return -1;
}
} // namespace

TEST_F (ModViewsTest, rowPanelAndMixerEditTheSlotsWhileAudioRuns)
{
    SlotProcessor p;
    p.prepareToPlay (48000.0, 4096);
    ASSERT_TRUE (pumpUntil ([&] { return ! p.isLoadingOrSaving(); }, eventCeilingMs));

    p.setNumMods (1);
    p.addMod (AutoMod::lfoMod);
    p.addMod (AutoMod::metaMod);
    // A default id belongs to no thread, so until the modulator is destroyed this reads as "still
    // alive" in the checks below.
    std::atomic<std::thread::id> testModDiedOn {};
    auto* testMod = new DyingMod (testModDiedOn);
    p.placeInSlot (0, testMod);
    p.setMod (1, AutoMod::adsrMod); // any edit hands the records over

    auto row = std::make_unique<ModRow> (&p);
    row->setBounds (0, 0, 920, 135);
    auto panel = std::make_unique<AutoModLayout> (&p, depthIndex (p));
    auto mixer = std::make_unique<ModMixer> (&p, depthIndex (p));
    ML_Slider depthSlider (p.getParameterByName ("Depth"));
    // The views are brought into step through the message loop, so it is pumped until the tile and
    // tab counts match the slots before the audio starts.
    ASSERT_TRUE (pumpUntil ([&] { return row->getNumTiles() == p.getNumMods() && panel->getNumTabs() == p.getNumMods(); }, eventCeilingMs));

    AudioThreadRun audio (p);

    // The fixed seed gives the same sequence of random numbers on each run; how the edits
    // interleave with the audio blocks still varies.
    juce::Random random (58);
    for (int round = 0; round < 400; ++round)
    {
        // Read afresh each round, as the last edit may have changed it. Adding stops at 12, and
        // removal needs more than two.
        const int n = p.getNumMods();
        // nextInt needs a positive limit, hence the floor of 1. With no tiles the index is 0, and
        // the cases that use the tile test it for null.
        const int tileIndex = random.nextInt (juce::jmax (1, row->getNumTiles()));
        auto* tile = row->getTile (tileIndex);
        const auto kind = AutoMod::MOD_TYPE (random.nextInt (AutoMod::numModTypes));

        // Draws 0 to 10, so the default branch stands for 10 alone and comes up about once in 11
        // rounds.
        switch (random.nextInt (11))
        {
            case 0: if (n < 12) row->getAddButton().onClick(); break;
            case 1: if (n < 12) panel->getAddButton().onClick(); break;
            case 2: p.setMod (random.nextInt (n), kind); break;
            case 3: if (tile != nullptr) tile->getIOButton().setToggleState (! tile->getIOButton().getToggleState(), juce::sendNotificationSync); break;
            case 4:
                if (tile != nullptr)
                {
                    // Link mode first, then a press handed straight to the tile as if the user had
                    // picked the depth slider, with shift held about half the time.
                    tile->getLinkButton().setToggleState (true, juce::sendNotificationSync);
                    tile->pressedSomewhere (&depthSlider, random.nextBool() ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());
                }
                break;
            case 5:
                // The upper end of the range is exclusive, so 101 lets the amount reach 100.
                panel->getAmountSlider().setValue (random.nextInt ({ -100, 101 }), juce::sendNotificationSync);
                if (auto* slider = mixer->getAmountSlider (random.nextInt (juce::jmax (1, mixer->getNumSlots()))))
                    slider->setValue (random.nextInt ({ -100, 101 }), juce::sendNotificationSync);
                break;
            case 6: if (tile != nullptr) tile->getClearButton().onClick(); break;
            case 7: if (n > 2) p.removeMod (random.nextInt (n)); break;
            case 8: if (tile != nullptr) tile->getPinButton().setToggleState (! tile->isPinned(), juce::sendNotificationSync); break;
            case 9:
                // Presses two pixels from the left or right edge: on a tab 80 wide, at 2 or 78.
                if (auto* tab = panel->getTab (panel->focusedModIndex))
                    panel->pressedTab (*tab, random.nextBool() ? 2 : tab->getWidth() - 2);
                break;
            default:
                row->checkTiles();
                panel->checkSlotsAndParameter();
                break;
        }

        // The test modulator's slot, if an edit has not taken it yet, gets another kind. Only the
        // address is compared: the modulator may be gone.
        if (round == 200 && testModDiedOn.load() == std::thread::id {})
            if (const int at = p.indexOfMod (testMod); at >= 0)
                p.setMod (at, AutoMod::lfoMod);

        // Draining only every fourth round lets posted updates pile up behind several edits, so
        // they arrive when the slots have already moved on.
        if (round % 4 == 0)
            ASSERT_TRUE (drainPostedMessages());
    }

    // The blocks must have run among the edits before the thread stops.
    EXPECT_TRUE (audio.waitForMoreBlocks (20, eventCeilingMs));
    audio.stop();
    shared->modLinkMode = false;

    // The views end in step with the slots.
    ASSERT_TRUE (drainPostedMessages());
    // Explicit refreshes, so the comparison does not hang on when the views would next check by
    // themselves.
    row->checkTiles();
    panel->checkSlotsAndParameter();
    // Fatal on a mismatch, because the loop below uses slot numbers to index the tiles and tabs.
    ASSERT_EQ (row->getNumTiles(), p.getNumMods());
    ASSERT_EQ (panel->getNumTabs(), p.getNumMods());
    EXPECT_EQ (mixer->getNumSlots(), p.getNumMods());
    for (int i = 0; i < p.getNumMods(); ++i)
    {
        EXPECT_EQ (row->getTile (i)->getModulator(), p.getMod (i).get()) << i;
        EXPECT_EQ (panel->getTab (i)->getModulator(), p.getMod (i).get()) << i;
        EXPECT_EQ (mixer->getAmountSlider (i)->getModulator(), p.getMod (i).get()) << i;
    }

    // The views hold a pointer to the processor, so they go first; the drain then runs whatever
    // their removal posted.
    mixer.reset();
    panel.reset();
    row.reset();
    ASSERT_TRUE (drainPostedMessages());

    // Needed for the next check to mean anything: the id of no thread would also differ from the
    // audio thread's.
    EXPECT_NE (testModDiedOn.load(), std::thread::id {}) << "the test modulator is gone";
    EXPECT_NE (testModDiedOn.load(), audio.getThreadId());
    EXPECT_EQ (audio.allocationsAfterWarmUp(), 0u);
}
} // namespace mod_views_audio_test
