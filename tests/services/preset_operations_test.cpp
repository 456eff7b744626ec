// The processor's own preset operations: favourites, an empty preset, the host's single program,
// renaming, removing, fetching a preset afresh, asset ownership and the name list the searcher fills.

#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "services/PresetFolders.h"

namespace preset_operations_test
{

using namespace hollowtap::test;

namespace
{
class PresetOperations : public PresetLibraryTest
{
};

/** Counts the program changes a processor reports to its host. */
struct ProgramChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++count;
    }

    int count = 0;
};
} // namespace

TEST_F (PresetOperations, FavouriteSlotsFillInOrderAndReadEmptyBeyondTheList)
{
    processor.favorites.clear();
    processor.setFavorite (0, "Hall");
    processor.setFavorite (5, "Room") ; // beyond the end: appended as slot 1
    processor.setFavorite (-1, "Nowhere");
    processor.meta.setProperty ("name", "Plate", nullptr);
    processor.setCurrentAsFavorite (0);

    EXPECT_EQ (processor.favorites, juce::StringArray ({ "Plate", "Room" }));
    EXPECT_EQ (processor.getFavorite (1), "Room");
    EXPECT_EQ (processor.getFavorite (7), "");
    EXPECT_EQ (processor.getFavorite (-1), "");
}

TEST_F (PresetOperations, ANewProgramForgetsThePresetAndTellsTheHost)
{
    processor.meta.setProperty ("name", "Plate", nullptr);
    processor.setPresetProperty ("loaded_preset", "Plate");
    EXPECT_EQ (processor.getPresetProperty ("loaded_preset", {}).toString(), "Plate");

    ProgramChanges host;
    processor.addListener (&host);
    processor.newProgram();
    processor.removeListener (&host);

    EXPECT_EQ (host.count, 1);
    EXPECT_EQ (processor.getCurrentPresetName(), "");
    EXPECT_EQ (processor.getCurrentMetadata().getNumProperties(), 0);
    EXPECT_FALSE (processor.getPresetProperty ("loaded_preset", {}).toString().isNotEmpty());
}

TEST_F (PresetOperations, TheHostSeesOneProgramNamedAfterTheCurrentPreset)
{
    EXPECT_EQ (processor.getProgramName (0), "Default") << "never a nameless program";

    processor.meta.setProperty ("name", "Plate", nullptr);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0) << "the index of the only program";
    EXPECT_EQ (processor.getProgramName (0), "Plate");
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getCurrentPresetName(), "Plate");
}

TEST_F (PresetOperations, RenamingImportsTheNewFileAndRemovesTheOldName)
{
    const auto old = writePreset (userPluginFolder().getChildFile ("User/Old Name.fx"), "Old Name");
    processor.getPresetLibrary().quickRefresh();
    ASSERT_TRUE (processor.getPresetLibrary().getPresetNames().contains ("Old Name"));

    const auto renamed = writePreset (userPluginFolder().getChildFile ("User/New Name.fx"), "New Name");
    processor.renamePreset ("Old Name", renamed.getFullPathName());

    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (renamed.existsAsFile());
    EXPECT_TRUE (pumpUntil ([&] {
        const auto names = processor.getPresetLibrary().getPresetNames();
        return names.contains ("New Name") && ! names.contains ("Old Name");
    }, eventCeilingMs));
}

TEST_F (PresetOperations, RefreshingThePresetKeepsItsFileUntilTheFreshCopyArrives)
{
    const auto file = writePreset (userPluginFolder().getChildFile ("User/Fresh.fx"), "Fresh");
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    processor.loadPreset ("Fresh", false);
    ASSERT_TRUE (waitUntilSceneApplied (processor));
    ASSERT_EQ (processor.getCurrentPresetName(), "Fresh");
    recorded.clear (processor.getWebClient());

    // No download ever comes in this build: whatever the refresh does must leave the preset whole.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        ASSERT_TRUE (waitForDownloads());
        processor.refreshPreset();
        ASSERT_EQ (downloads().size(), (size_t) attempt + 1) << "each refresh asks again, past the retry guard";
        EXPECT_EQ (downloads().back().fields["preset_name"], "Fresh");
        EXPECT_TRUE (downloads().back().replacesExisting);
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (before, after);
    EXPECT_EQ (processor.getCurrentPresetName(), "Fresh") << "the preset stays loaded meanwhile";
    EXPECT_EQ (processor.getPresetLibrary().getPendingPresetName(), "Fresh") << "the arrival is loaded";
    EXPECT_EQ (processor.getPresetFile ("Fresh"), file);
}

TEST_F (PresetOperations, ARenameThatKeepsTheNameButForLetterCaseOrPackNeverLosesThePreset)
{
    struct Row
    {
        const char* shows;
        const char* oldFile;   // below the user plug-in folder; empty: none
        const char* newFile;   // the path handed over as the new name's
        bool newWritten;       // whether the caller wrote the new file first
    };

    const Row rows[] = {
        { "old and new file side by side (a disk that keeps case)", "User/Hall.fx", "User/HALL.fx", true },
        { "only the new file (a disk that ignores case sees it under the old name too)", "", "User/HALL.fx", true },
        { "nothing written under the new name: the old file is renamed in place", "User/Hall.fx", "User/HALL.fx", false },
        { "the same name moved to another pack", "User/Hall.fx", "Rooms/Hall.fx", true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        userPluginFolder().deleteRecursively();
        processor.presets.removeAllChildren (nullptr);

        const auto oldFile = juce::String (row.oldFile).isEmpty() ? juce::File() : userPluginFolder().getChildFile (row.oldFile);
        const auto newFile = userPluginFolder().getChildFile (row.newFile);
        const auto newName = newFile.getFileNameWithoutExtension();
        const juce::MemoryBlock newContent ("new content", 11), oldContent ("old content", 11);

        if (row.newWritten)
            writePreset (newFile, newName, newContent);

        if (oldFile != juce::File())
            writePreset (oldFile, "Hall", row.newWritten ? oldContent : newContent);

        processor.getPresetLibrary().quickRefresh();
        processor.renamePreset ("Hall", newFile.getFullPathName());

        ASSERT_TRUE (newFile.existsAsFile());
        EXPECT_EQ (PresetFile::hexToState (PresetFile::parse (newFile)->getStringAttribute ("state")), newContent);
        EXPECT_EQ (PresetFolders::findCopies (userPluginFolder(), "Hall"), juce::Array<juce::File> { newFile })
            << "one file is left, under the new name";
        EXPECT_TRUE (processor.getPresetLibrary().getPresetNames().contains (newName));
        EXPECT_EQ (processor.getPresetLibrary().getPresetNames().contains ("Hall"), newName == "Hall");
        EXPECT_EQ (processor.getPresetLibrary().getMetaForPreset (newName)["path"].toString(), newFile.getFullPathName());
    }
}

TEST_F (PresetOperations, RemovingTheUsersCopyOffersTheFactoryPresetItHidAgain)
{
    auto& library = processor.getPresetLibrary();
    const auto factory = writePreset (factoryPluginFolder().getChildFile ("Core/Cellar.fx"), "Cellar");
    const auto user = writePreset (userPluginFolder().getChildFile ("User/Cellar.fx"), "Cellar");
    library.quickRefresh();
    ASSERT_TRUE (library.getPresetNames().contains ("Cellar"));

    processor.removePreset ("Cellar");

    EXPECT_FALSE (user.exists());
    EXPECT_TRUE (factory.existsAsFile());
    EXPECT_TRUE (pumpUntil ([&] { return library.getPresetNames().contains ("Cellar"); }, eventCeilingMs));
    EXPECT_EQ (processor.getPresetFile ("Cellar"), factory);
}

TEST_F (PresetOperations, AnAssetIsOwnedWhenThereIsNoneOrItsDescriptionSaysSo)
{
    struct Row { const char* shows; juce::var id, owned; bool expected; };

    const Row rows[] = {
        { "no asset at all", {}, {}, true },
        { "an asset without an id", juce::var(), false, true },
        { "an asset whose id is -1", -1, false, true },
        { "a clip nobody says is owned", 42, {}, false },
        { "a clip said not to be owned", 42, false, false },
        { "a clip said to be owned", 42, true, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        processor.clearMetaAndState();

        if (! row.id.isVoid() || ! row.owned.isVoid())
        {
            auto asset = processor.meta.getOrCreateChildWithName ("asset", nullptr);
            if (! row.id.isVoid())
                asset.setProperty ("id", row.id, nullptr);
            if (! row.owned.isVoid())
                asset.setProperty ("owned", row.owned, nullptr);
        }

        EXPECT_EQ (processor.isAssetOwned(), row.expected);
    }
}

TEST_F (PresetOperations, TheNameListIsFilledByTheSearcherThread)
{
    writePreset (factoryPluginFolder().getChildFile ("Core/Factory One.fx"), "Factory One");
    writePreset (userPluginFolder().getChildFile ("User/Mine.fx"), "Mine");

    processor.getPresetsList();
    EXPECT_TRUE (pumpUntil ([&] { return processor.getPresetsList() == juce::StringArray ({ "Factory One", "Mine" }); }, eventCeilingMs))
        << processor.getPresetsList().joinIntoString (", ");
}

} // namespace preset_operations_test
