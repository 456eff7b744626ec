/*
 * Exercises the modulation mixer popup, from the arithmetic that places it to its behaviour as a
 * real desktop window, and ends with the editor that lays out a plugin panel. The component tests
 * share a fixture with a scripted processor and its Depth parameter. They change slots, sliders or
 * parameter amounts on one side and check that the other side follows. Changes that travel through
 * the message loop are awaited with pumpUntil, while synchronous notifications are checked
 * straight away. Several tests destroy the processor before the mixer, so the mixer has to outlive
 * it.
 */
#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "editor/AP_Layout.h"
#include "modulation_ui/ModMixer.h"
#include "support/FakePointer.h"
#include "support/MessagePump.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"
#include "editor/ParamMenuActions.h"
#include "ui/ParamMenus.h"

namespace mod_mixer_test
{

using hollowtap::test::pumpMessages;
using hollowtap::test::pumpUntil;
using hollowtap::test::ScriptedProcessor;

namespace
{
// Members are destroyed in reverse order, so the processor goes while the shared data is still
// held. A test may also reset the processor early to see how a mixer copes.
struct MixerTest : hollowtap::test::SharedStateTest
{
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<ScriptedProcessor> processor = std::make_unique<ScriptedProcessor>();
    MidiParam* depth = processor->getParameterByName ("Depth");

    // Finds the index by comparing parameter pointers, and gives -1 when none matches. It goes
    // through the processor, so it must not be called once a test has reset that pointer.
    int indexOfDepth() const
    {
        for (int i = 0; i < processor->getNumParams(); ++i)
            if (processor->getControlParameter (i) == depth)
                return i;
        return -1;
    }
};
} // namespace

TEST (ModMixerPlace, theMixerSitsCentredTwoPixelsUnderItsSliderOrTwoPixelsUnderTheMouse)
{
    struct Case
    {
        juce::Rectangle<int> target;
        juce::Point<int> size;
        // When true, the target is ignored for placement and the popup starts at the mouse's x,
        // without being centred on it.
        bool atMouse;
        juce::Point<int> expected;
    };
    const juce::Rectangle<int> monitor { 0, 0, 1000, 700 };
    const juce::Point<int> mouse { 500, 400 };
    // In the third case centring gives 20 + 10 - 65 = -35, which is moved to the monitor's left
    // edge at 0. In the fourth the top would be 660 + 2 = 662, and 662 + 150 passes 700, so it
    // moves up to 550.
    const Case cases[] {
        { { 100, 60, 60, 60 }, { 40, 150 }, false, { 110, 122 } },   // 100 + 30 - 20, bottom 120 + 2
        { { 100, 60, 61, 60 }, { 71, 150 }, false, { 95, 122 } },    // integer halves: 100 + 30 - 35
        { { 20, 0, 20, 20 }, { 130, 150 }, false, { 0, 22 } },       // wider than the slider: kept on the monitor
        { { 100, 600, 60, 60 }, { 40, 150 }, false, { 110, 550 } },  // 700 - 150: kept on the monitor
        { { 100, 60, 60, 60 }, { 40, 150 }, true, { 500, 402 } },    // the generic menu: at the mouse
    };
    for (const auto& c : cases)
        EXPECT_EQ (modMixerPosition (c.target, c.size, c.atMouse, mouse, monitor), c.expected) << c.target.toString();
}

TEST_F (MixerTest, oneSlotGivesOneSliderAndOneButtonInAFortyByOneHundredFiftyPopup)
{
    ASSERT_EQ (processor->getNumMods(), 1);
    // Set before the mixer is built, so the 25.0 read below shows that construction picks up the
    // stored amount, scaled from 0.25 to percent.
    depth->getParam()->setModScalar (0, 0.25f);

    ModMixer mixer (processor.get(), indexOfDepth());
    EXPECT_EQ (mixer.getBounds(), juce::Rectangle<int> (0, 0, 40, 150));
    ASSERT_EQ (mixer.getNumSlots(), 1);
    EXPECT_EQ (mixer.getAmountSlider (0)->getBounds(), juce::Rectangle<int> (10, 10, 21, 106));
    EXPECT_EQ (mixer.getSlotButton (0)->getBounds(), juce::Rectangle<int> (10, 120, 21, 26));
    EXPECT_EQ (mixer.getSlotButton (0)->getName(), "mod 1");
    EXPECT_DOUBLE_EQ (mixer.getAmountSlider (0)->getValue(), 25.0);

    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // parameter can be checked without pumping messages.
    mixer.getAmountSlider (0)->setValue (60.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (depth->getParam()->getModScalar (0), 0.6f);
    EXPECT_TRUE (depth->isAutomating());

    // A slot added while open adds a slider and a button and widens the popup; one removed keeps it.
    processor->setNumMods (2);
    // The mixer learns of the new slot through the message loop. ASSERT ends the test on a
    // timeout, before slot 1 is asked for.
    ASSERT_TRUE (pumpUntil ([&] { return mixer.getNumSlots() == 2; }, hollowtap::test::eventCeilingMs));
    EXPECT_EQ (mixer.getWidth(), 70);
    EXPECT_EQ (mixer.getSlotButton (1)->getName(), "mod 2");
    // Sliders are 28 apart (10, then 38), although the popup grows by 30 per slot.
    EXPECT_EQ (mixer.getAmountSlider (1)->getBounds(), juce::Rectangle<int> (38, 10, 21, 106));

    processor->setNumMods (4);
    ASSERT_TRUE (pumpUntil ([&] { return mixer.getNumSlots() == 4; }, hollowtap::test::eventCeilingMs));
    EXPECT_EQ (mixer.getWidth(), 130) << "30 per slot and 10";

    processor->setNumMods (1);
    ASSERT_TRUE (pumpUntil ([&] { return mixer.getNumSlots() == 1; }, hollowtap::test::eventCeilingMs));
    EXPECT_EQ (mixer.getWidth(), 130) << "a removed slot keeps the width";
}

TEST_F (MixerTest, whileItsProcessorLoadsTheMixerStaysEmptyAndFillsOnceTheLoadIsDone)
{
    struct LoadingProcessor : ScriptedProcessor
    {
        // Worker threads are stopped here while the object is still whole. By the time the base
        // destructor runs, the isLoading override and its flag are gone.
        ~LoadingProcessor() override { stopWorkerThreads(); }
        // The base answer is kept in the condition, so clearing the flag does not hide a load the
        // base class reports itself.
        bool isLoading() const override { return loadingNow || ScriptedProcessor::isLoading(); }
        bool loadingNow = true; // message thread only, as the mixer reads it
    };
    auto loading = std::make_unique<LoadingProcessor>();
    auto* depthParam = loading->getParameterByName ("Depth");
    // The fixture's indexOfDepth searches the fixture's own processor, so the search is repeated
    // for this one.
    int index = -1;
    for (int i = 0; i < loading->getNumParams(); ++i)
        if (loading->getControlParameter (i) == depthParam)
            index = i;
    ASSERT_GE (index, 0);
    ASSERT_EQ (loading->getNumMods(), 1);

    ModMixer mixer (loading.get(), index);
    EXPECT_EQ (mixer.getNumSlots(), 0) << "built while loading";

    // The load's slot changes announce themselves; the mixer reads none of the half-loaded slots.
    loading->setNumMods (2);
    // Listeners have run by the time this returns, so the 0 below means the mixer ignored the
    // announcement, not that it had yet to arrive.
    loading->slotListBroadcaster.sendSynchronousChangeMessage();
    EXPECT_EQ (mixer.getNumSlots(), 0) << "announced while loading";

    // Clearing the flag tells nobody; the mixer fills on the next announcement.
    loading->loadingNow = false;
    loading->slotListBroadcaster.sendSynchronousChangeMessage();
    EXPECT_EQ (mixer.getNumSlots(), 2) << "the load done";
}

TEST_F (MixerTest, amountsRunBothWaysAndTheSlidersFollowSlotsAndParameter)
{
    processor->setNumMods (3);
    ModMixer mixer (processor.get(), indexOfDepth());
    EXPECT_EQ (mixer.getWidth(), 100);
    ASSERT_EQ (mixer.getNumSlots(), 3);
    EXPECT_EQ (mixer.getAmountSlider (2)->getX(), 66);
    EXPECT_EQ (mixer.getAmountSlider (0)->getMinimum(), -100.0);
    EXPECT_EQ (mixer.getAmountSlider (0)->getMaximum(), 100.0);

    struct Case
    {
        int slot;
        double percent;
        float amount;
    };

    // Percent divided by 100 is the stored amount, sign included: -50 becomes -0.5.
    for (const auto& c : { Case { 0, 25.0, 0.25f }, Case { 1, -50.0, -0.5f }, Case { 2, -100.0, -1.0f } })
    {
        mixer.getAmountSlider (c.slot)->setValue (c.percent, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (depth->getParam()->getModScalar (c.slot), c.amount) << c.percent;
        EXPECT_EQ (mixer.getAmountSlider (c.slot)->getModulator(), processor->getMod (c.slot).get());
    }

    // Another parameter shows its own amounts.
    auto* mix = processor->getParameterByName ("Mix");
    // Slot 1 of Depth was just set to -50 percent, so reading 75 after the switch can only come
    // from Mix.
    mix->getParam()->setModScalar (1, 0.75f);
    int mixIndex = -1;
    for (int i = 0; i < processor->getNumParams(); ++i)
        if (processor->getControlParameter (i) == mix)
            mixIndex = i;
    mixer.setFocusedParam (mixIndex);
    EXPECT_EQ (mixer.getParameterIndex(), mixIndex);
    EXPECT_DOUBLE_EQ (mixer.getAmountSlider (1)->getValue(), 75.0);

    // The first slot button that is on is reported once.
    EXPECT_EQ (mixer.getModLayoutTriggered(), -1);
    // Two buttons are on at once to show the order: successive calls report 1, then 2, then -1 for
    // none left.
    mixer.getSlotButton (1)->setToggleState (true, juce::dontSendNotification);
    mixer.getSlotButton (2)->setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (mixer.getModLayoutTriggered(), 1);
    EXPECT_EQ (mixer.getModLayoutTriggered(), 2);
    EXPECT_EQ (mixer.getModLayoutTriggered(), -1);
}

TEST_F (MixerTest, aSlotButtonClosesTheMixerAndAProcessorThatGoesLeavesItInert)
{
    // The mixer deletes itself when it closes, so the test holds only a SafePointer, which turns
    // null at that moment.
    juce::Component::SafePointer<ModMixer> mixer (new ModMixer (processor.get(), indexOfDepth()));
    mixer->getSlotButton (0)->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return mixer == nullptr; }, hollowtap::test::eventCeilingMs));

    // Nothing closes this one, so the test deletes it by hand after the processor has gone.
    auto* orphan = new ModMixer (processor.get(), indexOfDepth());
    processor.reset();
    orphan->refreshUI();
    EXPECT_EQ (orphan->getNumSlots(), 0);
    delete orphan;
}

/** Real presses through the X server: this suite takes the desktop lock like the other such tests. */
class MixerOnDesktop : public MixerTest
{
};

TEST_F (MixerOnDesktop, AClickInsideKeepsItADragMovesItAndItsProcessorMayGoFirst)
{
    hollowtap::test::FakePointer pointer;
    if (! hollowtap::test::ui::displayAvailable() || ! pointer.isAvailable())
        GTEST_SKIP() << "needs a display with XTest";

    juce::Component::SafePointer<ModMixer> mixer (new ModMixer (processor.get(), indexOfDepth()));
    mixer->setTopLeftPosition (300, 300);
    mixer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    mixer->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return mixer->isShowing(); }, hollowtap::test::eventCeilingMs));
    // The popup must hold the focus first, because losing it is what closes it at the end.
    mixer->grabKeyboardFocus();

    // Off the desktop the background is the panel colour; on it, brightened by half.
    {
        ModMixer loose (processor.get(), indexOfDepth());
        const auto fill = loose.findColour (StyleSheet::panelColorId);
        // The sampled pixel at x = 5 lies left of the slider, which starts at x = 10, so it shows
        // plain background.
        EXPECT_TRUE (hollowtap::test::ui::coloursNear (hollowtap::test::ui::pixelAt (hollowtap::test::ui::snapshot (loose), 5, 75), fill, 2));
        const auto lit = hollowtap::test::ui::pixelAt (hollowtap::test::ui::snapshot (*mixer), 5, 75);
        // The real pointer may happen to rest on the popup, so the brightened colour is compared
        // only when it does not.
        if (! mixer->isMouseOverOrDragging (true))
            EXPECT_TRUE (hollowtap::test::ui::coloursNear (lit, mixer->findColour (StyleSheet::panelColorId).withMultipliedBrightness (1.5f), 2));
    }

    int presses = 0, releases = 0;
    struct Watch : juce::MouseListener
    {
        int &down, &up;
        Watch (int& d, int& u) : down (d), up (u) {}
        void mouseDown (const juce::MouseEvent&) override { ++down; }
        void mouseUp (const juce::MouseEvent&) override { ++up; }
    } watch (presses, releases);
    // The true argument also delivers events from child components, so presses on sliders and
    // buttons would count too.
    mixer->addMouseListener (&watch, true);

    // A click on the background (left of the slider) leaves it open.
    const auto start = mixer->getScreenPosition();
    pointer.moveTo (start.x + 5, start.y + 60);
    pointer.press (1);
    pointer.release (1);
    ASSERT_TRUE (pumpUntil ([&] { return releases == 1; }, hollowtap::test::eventCeilingMs));
    // A close could still be queued behind the release. This callback is posted after it, so once
    // it has run, earlier messages have been handled. The shared flag stays valid even if the test
    // ends before the callback does.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    ASSERT_TRUE (pumpUntil ([done] { return done->load(); }, hollowtap::test::eventCeilingMs));
    ASSERT_NE (mixer, nullptr) << "a click inside closed the mixer";

    // A drag on the background moves the whole popup.
    pointer.moveTo (start.x + 5, start.y + 60);
    pointer.press (1);
    // The press has to be handled before the pointer moves, so that the drag starts from the
    // pressed point.
    ASSERT_TRUE (pumpUntil ([&] { return presses == 2; }, hollowtap::test::eventCeilingMs));
    pointer.moveTo (start.x + 30, start.y + 75);
    pointer.moveTo (start.x + 55, start.y + 90);
    // The pointer travels from (5, 60) to (55, 90) relative to the start, hence a shift of (50,
    // 30).
    ASSERT_TRUE (pumpUntil ([&] { return mixer != nullptr && mixer->getScreenPosition() == start + juce::Point<int> (50, 30); },
                            hollowtap::test::eventCeilingMs));
    pointer.release (1);
    ASSERT_TRUE (pumpUntil ([&] { return releases == 2; }, hollowtap::test::eventCeilingMs));
    mixer->removeMouseListener (&watch);

    // Its processor goes while it is open; losing the focus still closes it cleanly.
    processor.reset();
    mixer->refreshUI();
    EXPECT_EQ (mixer->getNumSlots(), 0);
    juce::Component other;
    other.setWantsKeyboardFocus (true);
    // Well clear of the popup, which is 40 x 150 and now sits at about (350, 330), so the click
    // lands on this window alone.
    other.setBounds (700, 700, 40, 40);
    other.addToDesktop (0);
    other.setVisible (true);
    // Until the X server has mapped the window, a click there would not reach it.
    ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (other));
    const auto elsewhere = other.getScreenBounds().getCentre();
    pointer.moveTo (elsewhere.x, elsewhere.y);
    pointer.press (1);
    pointer.release (1);
    ASSERT_TRUE (pumpUntil ([&] { return mixer == nullptr; }, hollowtap::test::eventCeilingMs));
}

TEST_F (MixerTest, theEditorPutsItsLayoutAroundThePanelAndTheLayoutAnswersItsProcessor)
{
    // The panel is given no size of its own, so the 300 x 200 checked below comes from the
    // minimum.
    auto* panel = new juce::Component();
    AP_Editor editor (panel, processor.get());
    EXPECT_EQ (editor.getContent(), panel);
    EXPECT_EQ (panel->getParentComponent(), &editor.getLayout());
    EXPECT_EQ (panel->findParentComponentOfClass<AP_Layout>()->getProcessor(), processor.get());
    EXPECT_EQ (editor.getLayout().getBounds(), editor.getLocalBounds());
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (4, 25, 300, 200)) << "under the toolbar, raised to 300 x 200";

    // Without a display nothing can be put on the desktop, so the choice opens nothing.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        EXPECT_EQ (openModMixerFor (*depth, panel, false), nullptr);
}

} // namespace mod_mixer_test
