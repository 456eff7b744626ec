// What a first-time user meets with no web service set up (the default) and the factory content
// installed: editors open and searches run without a notice, the notice comes only for what needs
// the service; the embedded and the floating browser list every installed preset, without the "not
// on disk" cloud; and the save form writes the sound into the user's own library.

#include <gtest/gtest.h>

#include "account/AccountUI.h"
#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "editor/BrowserLinks.h"
#include "editor/PresetBrowserLayout.h"
#include "editor/PresetSavePanel.h"
#include "engine/Hollowtap.h"
#include "panels/HollowtapUI.h"
#include "services/PresetFolders.h"
#include "support/MessagePump.h"
#include "ui/DisplayMessage.h"
#include "ui/SettingsWindow.h"

namespace first_use_offline_test
{

using namespace hollowtap::test;

namespace
{
// Checks the plug-in's editors, browsers and save form against the installed factory content while
// no service is configured. The fixture installs that content and diverts user notices into a
// list, so a test can assert both that nothing was said and exactly what was said. Each test
// builds a processor and waits until its scene is applied before opening any UI, then pumps
// messages until the browsers or windows reach the expected state. The helpers reduce a browser's
// results to sorted name lists that can be compared directly. The load threads are stopped before
// a processor is destroyed.
class FirstUseOfflineOnDesktop : public SharedStateTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
        // The setter returns the sink it replaces, which TearDown puts back. The lambda captures
        // this, so it must not stay installed after the fixture is gone.
        previousSink = setDisplayMessageSink ([this] (const juce::String& text) { notices.add (text); });
        previousCheck = SettingsWindow::setPopOutCheck ([] { return false; });
    }

    void TearDown() override
    {
        // Windows close first, and the short pump lets their pending messages run while the test's
        // sink and check are still in place. Only then are the previous ones restored.
        SettingsWindow::closeAllSettingsWindows();
        pumpMessages (20);
        SettingsWindow::setPopOutCheck (previousCheck);
        setDisplayMessageSink (previousSink);
        SharedStateTest::TearDown();
    }

    // Only for an editor that is an AP_Editor with a HollowtapUI as its content, which is what
    // HollowtapProcessor creates here.
    static HollowtapUI& panelOf (juce::AudioProcessorEditor& editor)
    {
        return *dynamic_cast<HollowtapUI*> (dynamic_cast<AP_Editor&> (editor).getContent());
    }

    // Returns the first pack of that name, or an invalid tree when there is none or the results
    // have not arrived. An invalid tree has no children, so callers can poll through it without a
    // check.
    static juce::ValueTree packOf (const SearchLayout& browser, const juce::String& name)
    {
        for (const auto& pack : browser.results.getChildWithName ("packs"))
            if (pack["name"].toString() == name)
                return pack;
        return {};
    }

    // Sorted without regard to case, as factoryNames() is, so that == compares content and not
    // listing order. Duplicates are kept: a preset listed twice makes the comparison fail.
    static juce::StringArray namesListed (const SearchLayout& browser, const juce::String& pack = "All")
    {
        juce::StringArray names;
        for (const auto& item : packOf (browser, pack).getChildWithName ("presets"))
            names.add (item["name"].toString());
        names.sort (true);
        return names;
    }

    static juce::StringArray factoryNames()
    {
        juce::StringArray names;
        for (const auto& preset : FactoryContent::presets())
            names.add (preset.name);
        names.sort (true);
        return names;
    }

    // Must stay above the shared data: members are constructed in declaration order, so the
    // environment is changed before MySharedData can be created, and it is put back only after
    // that pointer is released.
    ScopedEnvironment noService { "HOLLOWTAP_SERVICE_URL", nullptr };
    // Holds a reference for the whole test, so the shared object outlives any single processor
    // instead of being rebuilt between two of them.
    juce::SharedResourcePointer<MySharedData> shared;
    juce::StringArray notices;
    DisplayMessageSink previousSink;
    SettingsWindow::PopOutCheck previousCheck;
};
} // namespace

TEST_F (FirstUseOfflineOnDesktop, OpeningAndSearchingSayNothingAndEachOnlineActionGivesOneNotice)
{
    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilSceneApplied (processor));
    ASSERT_FALSE (processor.getWebClient().isOnline());

    // Each pass destroys its editor before the next is created, so a notice tied to opening or
    // searching would show up in the list after the loop.
    for (int opening = 0; opening < 5; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setVisible (true);
        auto& browser = panelOf (*editor).getBrowser();
        panelOf (*editor).getBrowserToggle().setToggleState (true, juce::sendNotificationSync);
        ASSERT_TRUE (browser.isVisible());
        browser.searchBox.setText ("cellar", juce::sendNotificationSync);
        // Both conditions are needed: the name may already be listed before the search ends, and
        // an idle browser alone does not prove that the preset was found.
        EXPECT_TRUE (pumpUntil ([&] { return ! browser.isSearching() && namesListed (browser).contains ("Cellar Vault"); }, eventCeilingMs));
        EXPECT_TRUE (browser.showsOfflineNote()) << "the browser says once, in place, why no online results come";
        browser.searchBox.setText ({}, juce::sendNotificationSync);
    }

    // Gives notices posted as messages time to arrive before the list is checked for being empty.
    pumpMessages (20);
    EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString (" | ");
    EXPECT_TRUE (AccountUI (&processor).showsOfflineNote());

    // What needs the service, asked for by the user: one notice each, in plain words.
    const juce::TemporaryFile picture (".jpg");
    ASSERT_TRUE (picture.getFile().replaceWithText ("jpeg"));
    auto& client = processor.getWebClient();

    struct Action { const char* what; std::function<void()> run; };
    const Action actions[] {
        { "buying a preset", [&] { client.purchase_preset (7102); } },
        { "buying a pack", [&] { client.purchasePresetPack (3); } },
        { "uploading a picture", [&] { client.uploadProfileImage (picture.getFile(), true); } },
        { "signing in", [&] { client.customer_Login ("user@example.com", "secret"); } },
        { "refreshing the preset from the server", [&] { processor.refreshPreset(); } },
    };

    for (const auto& action : actions)
    {
        SCOPED_TRACE (action.what);
        notices.clear();
        action.run();
        pumpMessages (10);
        // Comparing whole arrays checks number and wording together: no notice, or the same one
        // twice, fails as surely as a different text.
        EXPECT_EQ (notices, juce::StringArray (API_Adaptor::offlineNotice));
    }

    processor.stopLoadThreads();
}

TEST_F (FirstUseOfflineOnDesktop, BothBrowsersListEveryInstalledPresetOnDiskWithTheSameCounts)
{
    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilSceneApplied (processor));

    // The editor opens with the processor, while the name list is still being read.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setVisible (true);
    panelOf (*editor).getBrowserToggle().setToggleState (true, juce::sendNotificationSync);
    auto& embedded = panelOf (*editor).getBrowser();
    PresetBrowserLayout floating (&processor);
    floating.setVisible (true);

    const auto expected = factoryNames();
    // Both lists have to match within the same poll. Until results arrive a list is simply empty,
    // which keeps the wait going.
    EXPECT_TRUE (pumpUntil ([&] { return namesListed (embedded) == expected && namesListed (floating.browser) == expected; }, eventCeilingMs))
        << "embedded: " << namesListed (embedded).joinIntoString (", ") << "; floating: "
        << namesListed (floating.browser).joinIntoString (", ");
    EXPECT_EQ (namesListed (embedded, "Core"), namesListed (floating.browser, "Core"));

    for (auto* browser : { &embedded, &floating.browser })
    {
        auto& cols = browser->searchCols;
        auto& tiles = cols.packColumn.tiles;
        for (auto* tile : tiles)
            if (tile->pack["name"].toString() == "Core")
                EXPECT_EQ (tile->getItemCount(), namesListed (*browser, "Core").size()) << "the pack tile counts what is listed";

        // Focusing "All" makes the preset column show the full list. It fills later, so the wait
        // on the count comes before the loop that indexes its items.
        cols.packColumn.setFocusedPack (packOf (*browser, "All"));
        ASSERT_TRUE (pumpUntil ([&] { return cols.presetColumn.getNumShown() == expected.size(); }, eventCeilingMs));
        // Rows exist only for the places in view: each item is shown as a row would show it.
        for (int i = 0; i < cols.presetColumn.getNumShown(); ++i)
        {
            const SearchCols::PresetColumn::PresetItem row (cols.presetColumn.getShownItem (i));
            EXPECT_FALSE (getAssetURL (row.item).isEmpty()) << row.item["name"].toString() << ": its sound has a link";
            EXPECT_FALSE (row.showsCloud()) << row.item["name"].toString() << ": installed, so on disk";
        }
    }

    processor.stopLoadThreads();
}

TEST_F (FirstUseOfflineOnDesktop, TheSaveFormWritesIntoTheUsersLibraryListsItAndANewInstanceLoadsIt)
{
    // Held by pointer so that this instance can be destroyed before the second one loads the
    // preset.
    auto processor = std::make_unique<HollowtapProcessor>();
    ASSERT_TRUE (waitUntilSceneApplied (*processor));
    // A marker value: 37 is saved with the preset and looked for again in the fresh instance at
    // the end.
    processor->getParameterByName ("PreDelay")->setParamValue (37.0f);

    auto* form = new PresetSavePanel (processor.get());
    // The safe pointer turns null when the window is deleted. The test never deletes it, so null
    // means that the form closed it after saving; if it stays open, the wait times out and prints
    // the notices.
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Save Preset", form, 1.25f));
    EXPECT_TRUE (form->savesOnlyToTheLibrary());
    EXPECT_TRUE (form->saveButton.isEnabled()) << "nobody can sign in offline, and everyone may save";
    EXPECT_EQ (form->packBox.getText(), "User");

    form->nameEditor.setText ("Quiet Chapel");
    // triggerClick() only posts the click, so the save runs inside the pump that follows.
    form->saveButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }, eventCeilingMs)) << notices.joinIntoString (" | ");

    const auto file = PresetFolders::userPluginFolder (processor->getName()).getChildFile ("User").getChildFile ("Quiet Chapel.fx");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (notices, juce::StringArray ("Saved to your library: User/Quiet Chapel.fx")) << "the form says where it went";
    EXPECT_TRUE (pumpUntil ([&] { return processor->getPresetsList().contains ("Quiet Chapel"); }, eventCeilingMs)) << "listed";

    // A pack of the user's own, typed into the form.
    notices.clear();
    auto* second = new PresetSavePanel (processor.get());
    window = new SettingsWindow ("Save Preset", second, 1.25f);
    second->nameEditor.setText ("Side Aisle");
    second->packBox.setText ("Stone Rooms", juce::dontSendNotification);
    second->saveButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }, eventCeilingMs)) << notices.joinIntoString (" | ");
    // The typed pack name becomes a folder beside "User" in the same plug-in's library.
    EXPECT_TRUE (file.getParentDirectory().getSiblingFile ("Stone Rooms").getChildFile ("Side Aisle.fx").existsAsFile());
    EXPECT_EQ (notices, juce::StringArray ("Saved to your library: Stone Rooms/Side Aisle.fx"));

    processor->stopLoadThreads();
    // With the first instance gone, the value checked below can only have come through the saved
    // file.
    processor.reset();

    HollowtapProcessor fresh;
    ASSERT_TRUE (waitUntilSceneApplied (fresh));
    fresh.loadPreset ("Quiet Chapel", false);
    // Waits for the name and for the scene to settle, so the parameter is not read in the middle
    // of a load.
    ASSERT_TRUE (pumpUntil ([&] { return fresh.getCurrentPresetName() == "Quiet Chapel" && ! fresh.isSceneInFlight(); }, eventCeilingMs));
    EXPECT_NEAR (fresh.getParameterByName ("PreDelay")->getParamValue(), 37.0f, 1.0e-3f);
    fresh.stopLoadThreads();
}

} // namespace first_use_offline_test
