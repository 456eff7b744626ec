/*
 * Checks the plugin side of the shared state: its two application commands, the known plugin list
 * with its file, and the list windows. Each test reaches the state through a
 * SharedResourcePointer, so the state lives exactly as long as some pointer to it does, and a test
 * that scopes its pointer decides when the state is destroyed. List changes are announced
 * asynchronously, so the tests dispatch them by hand before they read the file. The environment
 * and browser replacements must be in place before a command is performed.
 */
#include "shared_state_fixture.h"

#include "core/BrowserLauncher.h"
#include "core/pluginListPanel.h"

#include <gtest/gtest.h>

namespace plugin_list_test
{

using hollowtap::test::ScopedEnvironment;
using hollowtap::test::SharedStateTest;

namespace
{
    using Shared = juce::SharedResourcePointer<MySharedData>;

    // The file path and unique id are derived from the name alone, so two calls with the same name
    // describe the same plugin. That is what lets a test remove an entry with a freshly built
    // description.
    juce::PluginDescription describe (const juce::String& name, bool instrument)
    {
        juce::PluginDescription description;
        description.name = name;
        description.pluginFormatName = "VST3";
        description.fileOrIdentifier = "/plugins/" + name + ".vst3";
        description.manufacturerName = "Someone";
        description.isInstrument = instrument;
        description.uniqueId = name.hashCode();
        return description;
    }

    juce::Array<PluginListWindow*> openListWindows()
    {
        // These are borrowed pointers and a snapshot: closing a window invalidates its entry, so
        // callers ask again after each close.
        juce::Array<PluginListWindow*> windows;

        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<PluginListWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                windows.add (window);

        return windows;
    }
}

TEST_F (SharedStateTest, TheTwoPluginCommandsAreRegisteredWithTheirInformation)
{
    Shared shared;
    auto& commands = shared->getCommandManager();

    EXPECT_EQ (commands.getFirstCommandTarget (0), static_cast<juce::ApplicationCommandTarget*> (&shared.get()));

    const auto* manage = commands.getCommandForID (204);
    ASSERT_NE (manage, nullptr);
    EXPECT_EQ (manage->shortName, "Manage Plugins");
    EXPECT_EQ (manage->description, "Manage the plugin list");
    EXPECT_EQ (manage->categoryName, "General");
    EXPECT_EQ (manage->flags, 0);

    const auto* download = commands.getCommandForID (208);
    ASSERT_NE (download, nullptr);
    EXPECT_EQ (download->shortName, "Download Plugins");
    EXPECT_TRUE (download->description.isEmpty());
    EXPECT_EQ (download->categoryName, "General");

    juce::Array<juce::CommandID> all;
    shared->getAllCommands (all);
    EXPECT_EQ (all, (juce::Array<juce::CommandID> { 204, 208 }));

    // A new info has an empty short name, so finding it still empty shows that an unknown id fills
    // nothing in.
    juce::ApplicationCommandInfo untouched (999);
    shared->getCommandInfo (999, untouched);
    EXPECT_TRUE (untouched.shortName.isEmpty());
}

TEST_F (SharedStateTest, DownloadPluginsOpensTheConfiguredProductsPageAndUnknownCommandsDoNothing)
{
    const ScopedEnvironment site ("HOLLOWTAP_WEBSITE_URL", "https://site.example.test/");

    juce::StringArray opened;
    // The replacement keeps a reference to opened, which is therefore declared first and outlives
    // it.
    const BrowserLauncher::ScopedReplacement browser ([&opened] (const juce::URL& address)
    {
        opened.add (address.toString (true));
        return true;
    });

    Shared shared;
    EXPECT_TRUE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (208)));
    EXPECT_EQ (opened, juce::StringArray ("https://site.example.test/products/"));

    // 205 and 209 sit right beside the real ids 204 and 208, so a range test in place of an exact
    // match would be caught.
    for (int unknown : { 0, -1, 205, 209, 1000 })
        EXPECT_FALSE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (unknown))) << unknown;

    EXPECT_EQ (opened.size(), 1);
}

TEST_F (SharedStateTest, LoadingAMissingPluginListCreatesTheFileAndLeavesTheListEmpty)
{
    Shared shared;
    const auto file = MySharedData::getPluginListFile();
    // Without this precondition, a file left by something else would pass for the one that loading
    // creates.
    ASSERT_FALSE (file.exists()) << "nothing loads the list at start-up";

    shared->loadPluginList();

    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (shared->getKnownPluginList().getNumTypes(), 0);
}

TEST_F (SharedStateTest, EveryListChangeRewritesTheListFileAndLoadingReadsItBack)
{
    const auto file = MySharedData::getPluginListFile();

    {
        Shared shared;
        auto& list = shared->getKnownPluginList();

        list.addType (describe ("Room Tone", false));
        list.addType (describe ("Keys", true));
        // The list's change message is normally delivered later by the message loop. Dispatching
        // it here writes the file before the next line reads it.
        list.dispatchPendingMessages();

        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.contains ("Room Tone"));
        EXPECT_TRUE (text.contains ("Keys"));

        EXPECT_EQ (shared->getEffectsList().size(), 1);
        EXPECT_EQ (shared->getEffectsList()[0].name, "Room Tone");
        EXPECT_EQ (shared->getInstrumentsList()[0].name, "Keys");

        list.removeType (describe ("Keys", true));
        list.dispatchPendingMessages();
        EXPECT_FALSE (file.loadFileAsString().contains ("Keys"));

        // A change still queued when the state goes away is written too.
        list.addType (describe ("Late", false));
    }

    EXPECT_TRUE (file.loadFileAsString().contains ("Late"));

    Shared shared;
    shared->loadPluginList();
    // Three were added and "Keys" was removed, which leaves "Room Tone" and "Late".
    EXPECT_EQ (shared->getKnownPluginList().getNumTypes(), 2);

    shared->clearPluginList();
    EXPECT_EQ (shared->getKnownPluginList().getNumTypes(), 0);
}

TEST_F (SharedStateTest, ManagePluginsOpensAnotherListWindowEachTimeAndClosingOneKeepsTheOther)
{
    if (! hollowtap::test::hasDisplay())
        GTEST_SKIP() << "needs a display (runs under xvfb-run in CI)";

    Shared shared;
    ASSERT_TRUE (openListWindows().isEmpty());

    // The false asks for a synchronous call, so the window already exists when the windows are
    // counted.
    EXPECT_TRUE (shared->getCommandManager().invokeDirectly (204, false));
    EXPECT_TRUE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (204)));

    auto windows = openListWindows();
    ASSERT_EQ (windows.size(), 2);

    auto* first = windows[0];
    EXPECT_EQ (first->getName(), "Available Plugins");
    EXPECT_TRUE (first->isVisible());
    EXPECT_TRUE (first->isOnDesktop());
    EXPECT_TRUE (first->isAlwaysOnTop());
    EXPECT_EQ (first->getTitleBarHeight(), 20);
    EXPECT_NE (dynamic_cast<juce::PluginListComponent*> (first->getContentComponent()), nullptr);
    EXPECT_EQ (first->getBackgroundColour(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (10000));
    EXPECT_EQ (first->findColour (juce::DocumentWindow::textColourId),
               juce::LookAndFeel::getDefaultLookAndFeel().findColour (10005));
    // One reference is this test's own pointer and two belong to the windows, hence 3; after both
    // are closed it must be back to 1.
    EXPECT_EQ (shared.getReferenceCount(), 3) << "each window holds the shared state";

    first->closeButtonPressed();
    windows = openListWindows();
    ASSERT_EQ (windows.size(), 1);

    windows[0]->closeButtonPressed();
    EXPECT_TRUE (openListWindows().isEmpty());
    EXPECT_EQ (shared.getReferenceCount(), 1);
}

} // namespace plugin_list_test
