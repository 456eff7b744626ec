// The preset searcher: the quick refresh of the folders (names brought to proper form, true twins
// removed, the factory folder only read), the name list, the master's deep refresh with its clean
// of the library's records, the local search, and the shared list read while the worker runs.

#include <gtest/gtest.h>

#include "services/NameHelpers.h"
#include "services/PresetFolders.h"
#include "services/PresetTestSupport.h"
#include "services/libraryManager.h"

namespace preset_searcher_test
{

using namespace hollowtap::test;

namespace
{
class PresetSearcher : public PresetLibraryTest
{
protected:
    using Searcher = InternalPlugin::PresetSearcher;

    Searcher& searcher() { return processor.getPresetSearcher(); }
    PresetLibrary& ownLibrary() { return processor.getPresetLibrary(); }

    juce::ValueTree libraryList() { return processor.getSharedData().getLibrary().getPresetsListFor ("Scripted"); }

    bool waitForSearcher() { return pumpUntil ([this] { return ! searcher().isThreadRunning(); }, eventCeilingMs); }

    /** Runs one search through the processor and returns the results tree it filled. */
    juce::ValueTree searchFor (const juce::String& text, juce::ValueTree results = juce::ValueTree ("results"))
    {
        SearchParameters params;
        params.searchText = text;
        processor.getPresetsMatching (params, results);
        EXPECT_TRUE (waitForSearcher());
        return results;
    }

    static juce::StringArray namesIn (const juce::ValueTree& tree)
    {
        juce::StringArray names;

        for (const auto& child : tree)
            names.add (child["name"].toString());

        return names;
    }
};

juce::ValueTree record (std::initializer_list<juce::NamedValueSet::NamedValue> properties)
{
    juce::ValueTree tree ("Preset");

    for (const auto& p : properties)
        tree.setProperty (p.name, p.value, nullptr);

    return tree;
}
} // namespace

//==============================================================================
TEST_F (PresetSearcher, TheQuickRefreshBringsUserFileNamesToProperFormAndKeepsWhatDiffers)
{
    const auto lone = writePreset (userPluginFolder().getChildFile ("Core/my_preset.fx"), "my_preset");
    const auto sameProper = writePreset (userPluginFolder().getChildFile ("Core/Same Twin.fx"), "Same Twin");
    const auto sameStray = userPluginFolder().getChildFile ("Core/same_twin.fx");
    ASSERT_TRUE (sameProper.copyFileTo (sameStray));
    const auto otherProper = writePreset (userPluginFolder().getChildFile ("Core/Other Twin.fx"), "Other Twin");
    const auto otherStray = writeText (userPluginFolder().getChildFile ("Core/other_twin.fx"),
                                       otherProper.loadFileAsString() + "\n<!-- edited -->\n");
    const auto factoryStray = writePreset (factoryPluginFolder().getChildFile ("Core/factory_one.fx"), "factory_one");

    // A pack folder that is a link out of the user's preset folder is read, never changed.
    const auto outside = root.getChildFile ("elsewhere");
    const auto outsideStray = writePreset (outside.getChildFile ("linked_one.fx"), "linked_one");
    ASSERT_TRUE (outside.createSymbolicLink (userPluginFolder().getChildFile ("Linked"), true));

    {
        // The library's record of the renamed file follows it.
        const juce::ScopedLock sl (ownLibrary().getListLock());
        libraryList().appendChild (record ({ { "name", "My Preset" }, { "path", lone.getFullPathName() } }), nullptr);
    }

    ownLibrary().quickRefresh();

    struct Row
    {
        const char* what;
        juce::File file;
        bool exists;
    };

    const Row rows[] = {
        { "a lone stray is renamed away", lone, false },
        { "to its proper name", userPluginFolder().getChildFile ("Core/My Preset.fx"), true },
        { "a stray holding its twin's bytes goes", sameStray, false },
        { "the twin stays", sameProper, true },
        { "a stray that differs from its twin stays", otherStray, true },
        { "and so does the twin", otherProper, true },
        { "a factory file is never renamed", factoryStray, true },
        { "nor given a proper-named copy", factoryPluginFolder().getChildFile ("Core/Factory One.fx"), false },
        { "a file outside the user's folder is never renamed", outsideStray, true },
        { "nor given a proper-named copy", outside.getChildFile ("Linked One.fx"), false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (row.file.existsAsFile(), row.exists) << row.what << ": " << row.file.getFullPathName();

    EXPECT_EQ (libraryList().getChildWithProperty ("name", "My Preset")["path"].toString(),
               userPluginFolder().getChildFile ("Core/My Preset.fx").getFullPathName());

    EXPECT_EQ (ownLibrary().getPresetNames(),
               juce::StringArray ({ "Factory One", "Linked One", "My Preset", "Other Twin", "Same Twin" }));
}

TEST_F (PresetSearcher, TheNameListHoldsFolderAndLibraryNamesSortedIgnoringCase)
{
    writePreset (factoryPluginFolder().getChildFile ("Core/Dark Room.fx"), "Dark Room");
    writePreset (userPluginFolder().getChildFile ("User/bright_plate.fx"), "bright_plate");

    {
        const juce::ScopedLock sl (ownLibrary().getListLock());
        libraryList().appendChild (record ({ { "name", "DEEP Hall" }, { "id", 4 } }), nullptr);
        libraryList().appendChild (record ({ { "name", "dark room" }, { "id", 5 } }), nullptr);
        libraryList().appendChild (record ({ { "name", "ambient wash" }, { "id", 6 } }), nullptr);
        libraryList().appendChild (record ({ { "name", "AMBIENT WASH" }, { "id", 7 } }), nullptr);
    }

    // Through the searcher, as the editor asks for it.
    processor.getPresetsList();
    ASSERT_TRUE (waitForSearcher());
    EXPECT_EQ (searcher().mode.load(), Searcher::refreshedMode);

    const juce::StringArray expected { toProperName ("ambient wash"), "Bright Plate", "Dark Room", toProperName ("DEEP Hall") };
    EXPECT_EQ (processor.getPresetsList(), expected) << processor.getPresetsList().joinIntoString (", ");

    const juce::ScopedLock sl (ownLibrary().getListLock());
    EXPECT_EQ (processor.presets, libraryList()) << "the processor's records are the library's list from now on";
}

//==============================================================================
TEST_F (PresetSearcher, TheMastersDeepRefreshCleansTheLibrarysRecordsOnce)
{
    const auto ownPackFile = writePreset (userPluginFolder().getChildFile ("Scripted/Own Pack.fx"), "Own Pack");
    const auto factoryOwnPack = writePreset (factoryPluginFolder().getChildFile ("Scripted/Shipped.fx"), "Shipped");
    const auto strayTarget = writeText (root.getChildFile ("notes.txt"), "mine");

    // A file for a record the server does not know: the refresh completes the record from it.
    juce::ValueTree fileTree ("Preset");
    fileTree.setProperty ("name", "From File", nullptr);
    fileTree.setProperty ("product_name", "Scripted", nullptr);
    fileTree.setProperty ("tags", "warm", nullptr);
    fileTree.setProperty ("comments", "from the file", nullptr);
    fileTree.setProperty ("state", PresetFile::stateToHex (hostStateOf (processor)), nullptr);
    fileTree.appendChild (juce::ValueTree ("asset"), nullptr);
    const auto fromFile = writeText (userPluginFolder().getChildFile ("Night/From File.fx"), PresetFile::toDocument (fileTree));

    struct Row
    {
        const char* what;
        juce::ValueTree record;
        bool stays;
    };

    const Row rows[] = {
        { "a record without a usable name", record ({ { "name", "" }, { "id", 1 } }), false },
        { "a record of the plug-in's own pack, with its file",
          record ({ { "name", "Own Pack" }, { "pack", "scripted" }, { "id", 2 }, { "path", ownPackFile.getFullPathName() } }), false },
        { "a record of the plug-in's own pack naming a factory file",
          record ({ { "name", "Shipped" }, { "pack", "Scripted" }, { "id", 3 }, { "path", factoryOwnPack.getFullPathName() } }), false },
        { "a record of the plug-in's own pack naming a file that is no preset",
          record ({ { "name", "Notes" }, { "pack", "Scripted" }, { "id", 4 }, { "path", strayTarget.getFullPathName() } }), false },
        { "a record with neither id nor path (and no file)", record ({ { "name", "Nowhere" }, { "pack", "Core" } }), false },
        { "the earlier of two with one name and pack", record ({ { "name", "twin" }, { "pack", "Core" }, { "id", 7 } }), false },
        { "a record with its own id", record ({ { "name", "Keeper" }, { "id", 3 }, { "state", "00ff" } }), true },
        { "a name twin in another pack", record ({ { "name", "Twin" }, { "pack", "Night" }, { "id", 9 } }), true },
        { "the later of two with one name and pack", record ({ { "name", "Twin" }, { "pack", "Core" }, { "id", 8 } }), true },
        { "a record completed from its file", record ({ { "name", "From File" }, { "path", fromFile.getFullPathName() } }), true },
    };

    {
        const juce::ScopedLock sl (ownLibrary().getListLock());

        for (const auto& row : rows)
            libraryList().appendChild (row.record, nullptr);
    }

    processor.setAsMasterProcessor (true);
    ASSERT_TRUE (pumpUntil ([this] { return searcher().isDeepRefreshDone() && ! searcher().isTicking(); }, eventCeilingMs));
    ASSERT_TRUE (waitForSearcher());

    const juce::ScopedLock sl (ownLibrary().getListLock());
    const auto list = libraryList();

    for (const auto& row : rows)
        EXPECT_EQ (list.indexOf (row.record) >= 0, row.stays) << row.what;

    EXPECT_EQ (list.getNumChildren(), 4);
    EXPECT_FALSE (list.getChildWithProperty ("name", "Keeper").hasProperty ("state")) << "no record keeps a state";

    const auto completed = list.getChildWithProperty ("name", "From File");
    EXPECT_EQ (completed["tags"].toString(), "warm");
    EXPECT_EQ (completed["comments"].toString(), "from the file");
    EXPECT_EQ (completed["pack"].toString(), "Night") << "the folder that holds the file";
    EXPECT_FALSE (completed.hasProperty ("state"));
    EXPECT_TRUE (completed.getChildWithName ("asset").isValid());

    EXPECT_FALSE (ownPackFile.existsAsFile()) << "the own pack's file inside the user's folder goes";
    EXPECT_TRUE (factoryOwnPack.existsAsFile()) << "a factory file never goes";
    EXPECT_TRUE (strayTarget.existsAsFile()) << "only preset files go";
    EXPECT_TRUE (fromFile.existsAsFile());
}

TEST_F (PresetSearcher, ASubProcessorNeverRunsTheDeepRefreshAndItsTimerStops)
{
    const auto untouched = record ({ { "name", "Nowhere" } }); // the clean would remove it
    {
        const juce::ScopedLock sl (ownLibrary().getListLock());
        libraryList().appendChild (untouched, nullptr);
    }

    ASSERT_FALSE (processor.isMasterProcessor());
    EXPECT_TRUE (pumpUntil ([this] { return ! searcher().isTicking(); }, eventCeilingMs));
    pumpMessages (3 * Searcher::tickMs);

    EXPECT_FALSE (searcher().isTicking());
    EXPECT_FALSE (searcher().isDeepRefreshDone());
    EXPECT_FALSE (searcher().isThreadRunning());

    const juce::ScopedLock sl (ownLibrary().getListLock());
    EXPECT_GE (libraryList().indexOf (untouched), 0);
}

//==============================================================================
TEST_F (PresetSearcher, ASearchFindsAnyWordInTheSevenKeysAndKeepsAQuotedPhraseWhole)
{
    for (auto r : { record ({ { "name", "Deep Hall" } }),
                    record ({ { "name", "Small Room" }, { "tags", "hall, warm" } }),
                    record ({ { "name", "Plate" }, { "comments", "Bright" } }),
                    record ({ { "name", "Cave" }, { "pack_name", "Deep Space" } }),
                    record ({ { "name", "Shed" }, { "title", "deep hallway" } }),
                    record ({ { "name", "Attic" }, { "author", "hall" } }) }) // not a search key
        processor.presets.appendChild (r, nullptr);

    struct Row
    {
        const char* text;
        juce::StringArray expected;
    };

    const Row rows[] = {
        { "hall BRIGHT", { "Deep Hall", "Small Room", "Plate", "Shed" } },
        { "\"deep hall\"", { "Deep Hall", "Shed" } },
        { "\"deep hall\" plate", { "Deep Hall", "Plate", "Shed" } },
        { "", {} },
        { "   \"\"  ", {} },
        { "nothing", {} },
    };

    for (const auto& row : rows)
        EXPECT_EQ (namesIn (searchFor (row.text)), row.expected) << "searching for " << row.text;

    // The caller's results are appended to, never cleared.
    juce::ValueTree results ("results");
    results.appendChild (record ({ { "name", "Earlier" } }), nullptr);
    searchFor ("plate", results);
    EXPECT_EQ (namesIn (results), juce::StringArray ({ "Earlier", "Plate" }));
    EXPECT_FALSE (results.getChild (1) == processor.presets.getChildWithProperty ("name", "Plate")) << "a copy";
}

TEST_F (PresetSearcher, ASearchStopsAQuickRefreshOnTheSearcherThreadWithoutKillingIt)
{
    for (int i = 0; i < 300; ++i)
        writePreset (userPluginFolder().getChildFile ("Many/preset_" + juce::String (i) + ".fx"), "preset");

    // Before the refresh the processor's own records are searched, after it the library's list.
    processor.presets.appendChild (record ({ { "name", "Deep Hall" } }), nullptr);
    {
        const juce::ScopedLock sl (ownLibrary().getListLock());
        libraryList().appendChild (record ({ { "name", "Deep Hall" }, { "id", 1 } }), nullptr);
    }

    processor.refreshPresetsTree();

    // Wherever the refresh is, the search ends it and runs; a killed refresh would leave the
    // list's lock held and the search would never end.
    EXPECT_EQ (namesIn (searchFor ("hall")).size(), 1);

    processor.refreshPresetsTree();
    ASSERT_TRUE (waitForSearcher());
    EXPECT_EQ (processor.getPresetsList().size(), 300 + 1) << "the files and the library's record";
}

TEST_F (PresetSearcher, RecordsWrittenBeforeTheFirstRefreshMoveIntoTheLibrarysList)
{
    {
        const juce::ScopedLock sl (ownLibrary().getListLock());
        libraryList().appendChild (record ({ { "name", "Known" }, { "id", 1 } }), nullptr);
    }

    // Descriptions that arrive before the processor has taken the library's list.
    auto early = ownLibrary().getMetaForPreset ("Early");
    early.setProperty ("id", 2, nullptr);
    ownLibrary().getMetaForPreset ("Known").setProperty ("tags", "own copy", nullptr);

    processor.getPresetsList();
    ASSERT_TRUE (waitForSearcher());

    const juce::ScopedLock sl (ownLibrary().getListLock());
    ASSERT_EQ (processor.presets, libraryList());
    EXPECT_EQ (libraryList().getChildWithProperty ("name", "Early"), early) << "the record itself, not a copy";
    EXPECT_EQ ((int) early["id"], 2);

    const auto known = libraryList().getChildWithProperty ("name", "Known");
    EXPECT_EQ ((int) known["id"], 1) << "the library's own record of a name stays";
    EXPECT_FALSE (known.hasProperty ("tags"));
    EXPECT_EQ (libraryList().getNumChildren(), 2);
    EXPECT_TRUE (processor.getPresetsList().contains ("Early"));
}

TEST_F (PresetSearcher, TheNameListAndRecordsAreReadWhileTheSearcherThreadRefreshes)
{
    for (int i = 0; i < 40; ++i)
        writePreset (userPluginFolder().getChildFile ("Pack " + juce::String (i % 4) + "/preset_" + juce::String (i) + ".fx"), "x");

    {
        const juce::ScopedLock sl (ownLibrary().getListLock());

        for (int i = 0; i < 40; ++i)
            libraryList().appendChild (record ({ { "name", "Library " + juce::String (i) }, { "id", i + 100 } }), nullptr);
    }

    processor.setAsMasterProcessor (true); // the deep refresh runs meanwhile

    for (int round = 0; round < 60; ++round)
    {
        const auto names = processor.getPresetsList();

        // Whatever moment it is read at, the list is sorted and complete for what it holds.
        auto sorted = names;
        sorted.sort (true);
        EXPECT_EQ (names, sorted);

        {
            // Records are changed under the list's lock, as the library's writers do.
            const juce::ScopedLock sl (ownLibrary().getListLock());
            ownLibrary().getMetaForPreset ("Message Thread " + juce::String (round % 5)).setProperty ("id", round, nullptr);
        }

        if (round % 10 == 0)
            searchFor ("library");

        pumpMessages (5);
    }

    // The flag goes up just before the deep refresh's thread ends, and a refresh asked for while
    // that thread runs is not started.
    ASSERT_TRUE (pumpUntil ([this] { return searcher().isDeepRefreshDone() && ! searcher().isThreadRunning(); }, eventCeilingMs));
    processor.refreshPresetsTree();
    ASSERT_TRUE (waitForSearcher());
    EXPECT_EQ (processor.getPresetsList().size(), 40 + 40 + 5);
}

} // namespace preset_searcher_test
