// The modulator editors used hard while the processor runs blocks on another thread: choices in the
// empty slots' editors, every kind's editor opened in a tile and in the panel and drawn, drags in the
// wave and envelope graphs and on the meters. The audio thread must neither allocate after its
// warm-up nor be the one that lets a modulator go.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "modulation_ui/ADSRModUI.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/EnvFollModUI.h"
#include "modulation_ui/MetaModUI.h"
#include "modulation_ui/ModControllerUI.h"
#include "modulation_ui/WaveGenModUI.h"
#include "support/MessagePump.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <cmath>
#include <thread>

namespace mod_editors_audio_test
{

using hollowtap::test::AudioThreadRun;
using hollowtap::test::DyingMod;
using hollowtap::test::drainPostedMessages;
using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;
using hollowtap::test::SlotProcessor;

namespace
{
#if HOLLOWTAP_TESTS_SANITIZED
constexpr int editorRounds = 150;
#else
constexpr int editorRounds = 400;
#endif

struct ModEditorsAudio : hollowtap::test::SharedStateTest
{
    ModEditorsAudio() { StyleSheet::installAsDefault(); }
    juce::SharedResourcePointer<MySharedData> shared;
};

juce::MouseEvent dragEvent (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, 1, p != downAt);
}

/** A press, a move and a drag at random places of component. */
void dragAcross (juce::Component& c, juce::Random& random)
{
    const float w = (float) juce::jmax (1, c.getWidth()), h = (float) juce::jmax (1, c.getHeight());
    const juce::Point<float> from (random.nextFloat() * w, random.nextFloat() * h);
    const juce::Point<float> to (random.nextFloat() * w * 1.5f - w * 0.25f, random.nextFloat() * h * 3.0f - h);
    c.mouseMove (dragEvent (c, from, from));
    c.mouseDown (dragEvent (c, from, from));
    c.mouseDrag (dragEvent (c, to, from));
    c.mouseUp (dragEvent (c, to, from));
}

/** How often each kind of work was done, so that a run shows it did each. */
struct Tally
{
    int choices = 0, waveDrags = 0, envelopeDrags = 0, followers = 0;
};

/** Whatever the editor offers to press or drag, and a paint. */
void workOn (juce::Component* editor, juce::Random& random, Tally& tally)
{
    if (editor == nullptr)
        return;

    if (auto* blank = dynamic_cast<BlankModUI*> (editor))
    {
        blank->getButton (random.nextInt (blank->getNumButtons()))->onClick();
        ++tally.choices;
    }
    else if (auto* lfo = dynamic_cast<WaveGenModUI*> (editor))
    {
        dragAcross (lfo->getGraph(), random);
        ++tally.waveDrags;
    }
    else if (auto* adsr = dynamic_cast<ADSRModUI*> (editor))
    {
        dragAcross (adsr->getGraph(), random);
        adsr->getTriggerSlider().setValue (random.nextDouble() * 10.0, juce::sendNotificationSync);
        ++tally.envelopeDrags;
    }
    else if (auto* follower = dynamic_cast<EnvFollModUI*> (editor))
    {
        follower->getWindowSlider().setMinAndMaxValues (-60.0 * random.nextDouble(), 0.0, juce::sendNotificationSync);
        follower->getHistory().advanceFrame();
        ++tally.followers;
    }

    if (random.nextInt (4) == 0)
        juce::ignoreUnused (hollowtap::test::ui::snapshot (*editor));
}

int depthIndex (InternalPlugin& p)
{
    for (int i = 0; i < p.getNumParams(); ++i)
        if (p.getControlParameter (i) == p.getParameterByName ("Depth"))
            return i;
    return -1;
}
} // namespace

TEST_F (ModEditorsAudio, choicesEditorsAndDragsWhileAudioRuns)
{
    SlotProcessor p;
    p.prepareToPlay (48000.0, 4096);
    ASSERT_TRUE (pumpUntil ([&] { return ! p.isLoadingOrSaving(); }, eventCeilingMs));

    for (int kind = AutoMod::lfoMod; kind < AutoMod::numModTypes; ++kind)
        p.addMod ((AutoMod::MOD_TYPE) kind);
    std::atomic<std::thread::id> testModDiedOn {};
    auto* testMod = new DyingMod (testModDiedOn);
    p.placeInSlot (0, testMod);
    p.setMod (1, AutoMod::blankMod); // any edit hands the records over

    auto row = std::make_unique<ModRow> (&p);
    row->setBounds (0, 0, 2400, 135);
    auto panel = std::make_unique<AutoModLayout> (&p, depthIndex (p));
    ASSERT_TRUE (pumpUntil ([&] { return row->getNumTiles() == p.getNumMods() && panel->getNumTabs() == p.getNumMods(); }, eventCeilingMs));

    // Loud and quiet blocks in turn, so the envelopes open and release and the followers move.
    double phase = 0.0;
    AudioThreadRun audio (p, [&phase] (juce::AudioBuffer<float>& buffer, int block)
    {
        const float gain = (block / 3) % 2 == 0 ? 0.8f : 0.001f;

        for (int s = 0; s < buffer.getNumSamples(); ++s)
        {
            const auto v = gain * (float) std::sin (phase);
            phase += 0.05;
            buffer.setSample (0, s, v);
            buffer.setSample (1, s, v);
        }
    });

    juce::Random random (59);
    Tally tally;
    for (int round = 0; round < editorRounds; ++round)
    {
        const int n = p.getNumMods();
        auto* tile = row->getTile (random.nextInt (juce::jmax (1, row->getNumTiles())));

        switch (random.nextInt (6))
        {
            case 0:
            case 1:
                if (tile != nullptr)
                    workOn (tile->getEditorComponent(), random, tally);
                break;
            case 2:
                if (tile != nullptr && tile->getModulator() != nullptr && tile->getModulator()->getType() != AutoMod::blankMod)
                    tile->getClearButton().onClick();
                break;
            case 3:
                panel->focusedModIndex = random.nextInt (juce::jmax (1, n));
                panel->refreshUI();
                workOn (panel->getEditor (panel->focusedModIndex), random, tally);
                break;
            case 4:
                if (auto mod = p.getMod (random.nextInt (juce::jmax (1, n))))
                {
                    std::unique_ptr<juce::Component> editor (mod->getEditor());
                    if (editor != nullptr)
                    {
                        editor->setBounds (0, 0, 242, 111);
                        workOn (editor.get(), random, tally);
                    }
                }
                break;
            default:
                row->checkTiles();
                panel->checkSlotsAndParameter();
                break;
        }

        // Choices and clears blank the slots as they go: every so often one gets a kind with a graph
        // or a meter back.
        if (round % 10 == 5)
        {
            const AutoMod::MOD_TYPE graphKinds[] = { AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::envFollowerMod };
            const int at = random.nextInt (juce::jmax (1, n));
            if (auto mod = p.getMod (at); mod != nullptr && mod.get() != testMod)
                p.setMod (at, graphKinds[(round / 10) % 3]);
        }

        // The test modulator's slot, if an edit has not taken it yet, gets another kind.
        if (round == editorRounds / 2 && testModDiedOn.load() == std::thread::id {})
            if (const int at = p.indexOfMod (testMod); at >= 0)
                p.setMod (at, AutoMod::adsrMod);

        if (round % 4 == 0)
            ASSERT_TRUE (drainPostedMessages());
    }

    EXPECT_TRUE (audio.waitForMoreBlocks (20, eventCeilingMs));
    audio.stop();

    ASSERT_TRUE (drainPostedMessages());
    row->checkTiles();
    ASSERT_EQ (row->getNumTiles(), p.getNumMods());
    for (int i = 0; i < p.getNumMods(); ++i)
        EXPECT_EQ (row->getTile (i)->getModulator(), p.getMod (i).get()) << i;

    panel.reset();
    row.reset();
    ASSERT_TRUE (drainPostedMessages());

    EXPECT_NE (testModDiedOn.load(), std::thread::id {}) << "the test modulator is gone";
    EXPECT_NE (testModDiedOn.load(), audio.getThreadId());
    EXPECT_EQ (audio.allocationsAfterWarmUp(), 0u);

    EXPECT_GT (tally.choices, 0);
    EXPECT_GT (tally.waveDrags, 0);
    EXPECT_GT (tally.envelopeDrags, 0);
    EXPECT_GT (tally.followers, 0);
}
} // namespace mod_editors_audio_test
