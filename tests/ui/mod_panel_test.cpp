// The per-parameter modulation panel: where its tabs and controls go, how the tabs follow the slots,
// what presses on a tab do, and how the panel follows the chosen and the touched parameter.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/AutoModUI.h"
#include "support/MessagePump.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace mod_panel_test
{

using hollowtap::test::drainPostedMessages;
using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;
using hollowtap::test::SlotProcessor;
using Rect = juce::Rectangle<int>;

namespace
{
struct PanelTest : hollowtap::test::SharedStateTest
{
    PanelTest() { StyleSheet::installAsDefault(); }

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<SlotProcessor> processor = std::make_unique<SlotProcessor>();

    int indexOf (const juce::String& name) const
    {
        for (int i = 0; i < processor->getNumParams(); ++i)
            if (processor->getControlParameter (i) == processor->getParameterByName (name))
                return i;
        return -1;
    }

    /** A panel on "Depth" once its first rebuild has made a tab per slot and the chooser's first
        change has gone by. */
    std::unique_ptr<AutoModLayout> makePanel (int parameter = -2)
    {
        // A new master reads its settings first; the panel shows nothing of a loading processor.
        EXPECT_TRUE (pumpUntil ([&] { return ! processor->isLoadingOrSaving(); }, eventCeilingMs));
        auto panel = std::make_unique<AutoModLayout> (processor.get(), parameter == -2 ? indexOf ("Depth") : parameter);
        panel->setChecking (false);
        EXPECT_TRUE (waitForTabs (*panel));
        EXPECT_TRUE (drainPostedMessages());
        return panel;
    }

    bool waitForTabs (AutoModLayout& panel)
    {
        return pumpUntil ([&] { return panel.getNumTabs() == processor->getNumMods(); }, eventCeilingMs);
    }
};

/** A click as a person makes it: the button handles it from the message queue. */
void click (juce::Button& button)
{
    button.triggerClick();
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    EXPECT_TRUE (pumpUntil ([done] { return done->load(); }, eventCeilingMs));
}

std::vector<Rect> shownTabs (const AutoModLayout::Layout& layout)
{
    std::vector<Rect> shown;
    for (auto r : layout.tabs)
        if (! r.isEmpty())
            shown.push_back (r);
    return shown;
}
} // namespace

TEST (ModPanelLayout, tabsPageWhenTheyDoNotFitAndTheControlsKeepTheRightColumn)
{
    struct Case
    {
        const char* what;
        int tabs, first;
        std::vector<Rect> shown;
        Rect previous, next, add;
    };

    const Case cases[] {
        { "one tab", 1, 0, { { 0, 0, 82, 21 } }, {}, {}, { 84, 0, 20, 20 } },
        { "six from 0", 6, 0, { { 0, 0, 84, 21 }, { 85, 0, 84, 21 }, { 170, 0, 84, 21 }, { 255, 0, 84, 21 } }, {}, { 337, 0, 15, 20 }, {} },
        { "six from 1", 6, 1, { { 15, 0, 80, 21 }, { 96, 0, 80, 21 }, { 178, 0, 80, 21 }, { 259, 0, 80, 21 } }, { 0, 0, 15, 20 }, { 337, 0, 15, 20 }, {} },
        { "six from 2", 6, 2, { { 15, 0, 78, 21 }, { 94, 0, 78, 21 }, { 174, 0, 78, 21 }, { 254, 0, 78, 21 } }, { 0, 0, 15, 20 }, {}, { 334, 0, 20, 20 } },
        { "no tabs", 0, 0, {}, {}, {}, { 2, 0, 20, 20 } },
    };

    for (const auto& c : cases)
    {
        const auto layout = AutoModLayout::layoutFor (430, 210, c.tabs, c.first);
        EXPECT_EQ (shownTabs (layout), c.shown) << c.what;
        EXPECT_EQ (layout.previousShown ? layout.previous : Rect(), c.previous) << c.what;
        EXPECT_EQ (layout.nextShown ? layout.next : Rect(), c.next) << c.what;
        EXPECT_EQ (layout.addShown ? layout.add : Rect(), c.add) << c.what;
        EXPECT_EQ (layout.editors, Rect (4, 28, 348, 174)) << c.what;
        EXPECT_EQ (layout.chooser, Rect (360, 4, 66, 20)) << c.what;
        EXPECT_EQ (layout.amount, Rect (360, 28, 20, 178)) << c.what;
        EXPECT_EQ (layout.parameter, Rect (406, 28, 20, 178)) << c.what;
    }
}

TEST_F (PanelTest, aRealPanelPagesItsTabsWithItsButtons)
{
    auto panel = makePanel();
    EXPECT_EQ (panel->getTab (0)->getBounds(), Rect (0, 0, 82, 21));
    EXPECT_EQ (panel->getAddButton().getBounds(), Rect (84, 0, 20, 20));
    EXPECT_TRUE (panel->getAddButton().isVisible());
    EXPECT_EQ (panel->getEditor (0)->getBounds(), Rect (4, 28, 348, 174));
    EXPECT_TRUE (panel->getEditor (0)->isVisible());

    for (int i = 0; i < 5; ++i)
        processor->addMod (AutoMod::lfoMod);
    ASSERT_TRUE (waitForTabs (*panel));
    EXPECT_TRUE (panel->getNextButton().isVisible());
    EXPECT_FALSE (panel->getPreviousButton().isVisible());
    EXPECT_FALSE (panel->getAddButton().isVisible());
    EXPECT_FALSE (panel->getTab (4)->isVisible());

    click (panel->getNextButton());
    click (panel->getNextButton());
    click (panel->getNextButton()); // past the end: stays at the last page
    EXPECT_EQ (panel->getFirstVisibleTab(), 2);
    EXPECT_FALSE (panel->getNextButton().isVisible());
    EXPECT_TRUE (panel->getPreviousButton().isVisible());
    EXPECT_TRUE (panel->getAddButton().isVisible());
    EXPECT_EQ (panel->getTab (5)->getBounds(), Rect (254, 0, 78, 21));
    EXPECT_FALSE (panel->getTab (1)->isVisible());
}

TEST_F (PanelTest, theAmountSliderStoresPercentOnTheFocusedSlot)
{
    processor->addMod (AutoMod::lfoMod);
    auto panel = makePanel();
    auto* depth = processor->getParameterByName ("Depth")->getParam();

    struct Case
    {
        int slot;
        double percent;
        float amount;
    };

    for (const auto& c : { Case { 0, 50.0, 0.5f }, Case { 1, -100.0, -1.0f }, Case { 1, 25.0, 0.25f } })
    {
        click (*panel->getTab (c.slot));
        EXPECT_EQ (panel->focusedModIndex, c.slot);
        EXPECT_EQ (panel->getAmountSlider().getModulator(), processor->getMod (c.slot).get());
        panel->getAmountSlider().setValue (c.percent, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (depth->getModScalar (c.slot), c.amount) << c.percent;
    }

    EXPECT_FLOAT_EQ (depth->getModScalar (0), 0.5f) << "the other slot's amount stays";

    // Focusing a slot shows its amount.
    click (*panel->getTab (0));
    EXPECT_DOUBLE_EQ (panel->getAmountSlider().getValue(), 50.0);
}

TEST_F (PanelTest, theChooserListsTheParametersAndFollowsTheOneTouchedElsewhere)
{
    auto panel = makePanel();
    auto& chooser = panel->getChooser();

    ASSERT_EQ (chooser.getNumItems(), processor->getNumParams());
    for (int i = 0; i < chooser.getNumItems(); ++i)
    {
        EXPECT_EQ (chooser.getItemId (i), i + 1);
        EXPECT_EQ (chooser.getItemText (i), processor->getControlParameter (i)->getName (10));
        EXPECT_LE (chooser.getItemText (i).length(), 10);
    }

    // Opening chose "Depth" for the whole process.
    EXPECT_EQ (shared->focusedParam.get(), processor->getParameterByName ("Depth"));

    chooser.setSelectedItemIndex (indexOf ("Mix"), juce::sendNotificationSync);
    EXPECT_EQ (shared->focusedParam.get(), processor->getParameterByName ("Mix"));
    EXPECT_EQ (panel->getParameterIndex(), indexOf ("Mix"));
    EXPECT_EQ (panel->getParameterSlider().getMidiParam(), processor->getParameterByName ("Mix"));
    panel->checkSlotsAndParameter();
    EXPECT_EQ (panel->getParameterIndex(), indexOf ("Mix")) << "the check does not switch back";

    shared->focusedParam = processor->getParameterByName ("Depth");
    panel->checkSlotsAndParameter();
    EXPECT_EQ (panel->getParameterIndex(), indexOf ("Depth"));
    EXPECT_EQ (chooser.getSelectedItemIndex(), indexOf ("Depth"));
    EXPECT_EQ (panel->getParameterSlider().getMidiParam(), processor->getParameterByName ("Depth"));

    // A panel opened while another parameter is focused keeps its own even when the check comes
    // before the chooser's handler, as it can on a busy message thread.
    AutoModLayout second (processor.get(), indexOf ("Mix"));
    second.setChecking (false);
    second.checkSlotsAndParameter();
    EXPECT_EQ (second.getParameterIndex(), indexOf ("Mix"));
    EXPECT_EQ (shared->focusedParam.get(), processor->getParameterByName ("Mix"));
}

TEST_F (PanelTest, anIndexPastTheListShowsANoneSliderAndNoProcessorAnEmptyPanel)
{
    auto panel = makePanel (processor->getNumParams() + 3);
    ASSERT_NE (panel->getParameterSlider().getMidiParam(), nullptr);
    EXPECT_EQ (panel->getParameterSlider().getName(), "none");
    panel->getAmountSlider().setValue (40.0, juce::sendNotificationSync);
    for (int i = 0; i < processor->getNumParams(); ++i)
        EXPECT_EQ (processor->getParamAsValue (i)->getModScalar (0), 0.0f) << i;

    AutoModLayout empty (nullptr, 0);
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (empty.getNumTabs(), 0);
    EXPECT_FALSE (empty.getAddButton().isVisible());
    EXPECT_EQ (empty.getBounds(), Rect (0, 0, 430, 210));
}

TEST_F (PanelTest, theFocusedTabsSquaresEnableOrBlankOrRemoveTheSlot)
{
    processor->setMod (0, AutoMod::lfoMod);
    processor->addMod (AutoMod::blankMod);
    auto panel = makePanel();
    auto* tab = panel->getTab (0);
    auto lfo = processor->getMod (0);
    const int h = tab->getHeight(), w = tab->getWidth();

    // Left square: active <-> disabled.
    panel->pressedTab (*tab, 2);
    EXPECT_FALSE (lfo->isEnabled());
    panel->pressedTab (*tab, h);
    EXPECT_TRUE (lfo->isEnabled());

    // The right square does nothing on an active modulator, and nothing on an unfocused tab.
    panel->pressedTab (*tab, w - 2);
    EXPECT_EQ (processor->getMod (0), lfo);
    panel->pressedTab (*panel->getTab (1), w - 2);
    EXPECT_EQ (processor->getNumMods(), 2);

    // Disabled: the right square blanks it; on a blank one it removes the slot.
    lfo->setEnabled (false);
    panel->pressedTab (*tab, w - 2);
    EXPECT_EQ (processor->getMod (0)->getType(), AutoMod::blankMod);
    ASSERT_TRUE (pumpUntil ([&] { return panel->getTab (0)->getModulator() == processor->getMod (0).get(); }, eventCeilingMs));

    panel->pressedTab (*panel->getTab (0), w - 2);
    EXPECT_EQ (processor->getNumMods(), 1);
    ASSERT_TRUE (waitForTabs (*panel));
    EXPECT_EQ (panel->getNumTabs(), 1);
}

TEST_F (PanelTest, tabsFollowTheirModulatorsAndPlusFocusesTheNewSlotBehindMidi)
{
    processor->setMod (0, AutoMod::lfoMod);
    processor->addMod (AutoMod::adsrMod);
    processor->addMod (AutoMod::midiMod);
    auto panel = makePanel();
    ASSERT_EQ (processor->getMod (2)->getType(), AutoMod::midiMod);

    // "+" puts the new blank slot before the MIDI modulator and focuses it there.
    click (panel->getAddButton());
    ASSERT_EQ (processor->getNumMods(), 4);
    EXPECT_EQ (processor->getMod (2)->getType(), AutoMod::blankMod);
    EXPECT_EQ (panel->focusedModIndex, 2);
    ASSERT_TRUE (waitForTabs (*panel));
    EXPECT_TRUE (panel->getTab (2)->getToggleState());
    EXPECT_EQ (panel->getTab (2)->getModulator(), processor->getMod (2).get());
    EXPECT_TRUE (panel->getEditor (2)->isVisible());

    // Removing the first slot moves the others' tabs and editors along with their modulators.
    auto* adsrTab = panel->getTab (1);
    auto* adsrEditor = panel->getEditor (1);
    processor->removeMod (0);
    ASSERT_TRUE (waitForTabs (*panel));
    EXPECT_EQ (panel->getTab (0), adsrTab);
    EXPECT_EQ (panel->getEditor (0), adsrEditor);

    // A replaced modulator gets a new tab at its position.
    processor->setMod (0, AutoMod::lfoMod);
    ASSERT_TRUE (pumpUntil ([&] { return panel->getTab (0)->getModulator() == processor->getMod (0).get(); }, eventCeilingMs));
    EXPECT_NE (panel->getTab (0), adsrTab);
    for (int i = 0; i < processor->getNumMods(); ++i)
        EXPECT_EQ (panel->getTab (i)->getModulator(), processor->getMod (i).get()) << i;
}

TEST (ModTabLabels, blankAndMidiTabsHaveNoLabel)
{
    EXPECT_EQ (AutoModLayout::ModSelector::kindLabel (AutoMod::midiMod), "");
    EXPECT_EQ (AutoModLayout::ModSelector::kindLabel (AutoMod::blankMod), "");
    EXPECT_EQ (AutoModLayout::ModSelector::kindLabel (AutoMod::curveMod), "CURVE");
}

TEST_F (PanelTest, theFocusedTabIsFilledFromItsColourAndTheLiveBarsFollowTheOutput)
{
    auto panel = makePanel();
    auto* tab = panel->getTab (0);
    const auto image = hollowtap::test::ui::snapshot (*tab);
    const auto panelColour = tab->findColour (StyleSheet::panelColorId);

    // Half-way down the focused tab's gradient, clear of the icon, the label and the "X".
    const int y = tab->getHeight() / 2;
    const auto expected = panelColour.withMultipliedBrightness (0.5f).interpolatedWith (panelColour, (float) y / (float) tab->getHeight());
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (hollowtap::test::ui::pixelAt (image, tab->getWidth() / 2, y), expected, 6));

    // Output v puts a bar's end at h (1 - v) / 2.
    EXPECT_EQ (ModSlider::barEnd (0.0f, 100), 50.0f);
    EXPECT_EQ (ModSlider::barEnd (1.0f, 100), 0.0f);
    EXPECT_EQ (ModSlider::barEnd (-1.0f, 100), 100.0f);
}
} // namespace mod_panel_test
