// The processor's own preset operations: favourites, an empty preset, the host's single program,
// renaming, fetching a preset afresh and the name list the searcher fills.

#include <gtest/gtest.h>

#include "PresetTestSupport.h"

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
    }, 5000));
}

TEST_F (PresetOperations, RefreshingThePresetRemovesItsUserFileAndFetchesItAgain)
{
    const auto file = writePreset (userPluginFolder().getChildFile ("User/Fresh.fx"), "Fresh");
    processor.loadPreset ("Fresh", false);
    ASSERT_TRUE (waitUntilSceneApplied (processor));
    ASSERT_EQ (processor.getCurrentPresetName(), "Fresh");
    processor.getWebClient().clearRecordedRequests();

    processor.refreshPreset();

    EXPECT_FALSE (file.exists());
    ASSERT_EQ (downloads().size(), 1u);
    EXPECT_EQ (downloads().front().fields["preset_name"], "Fresh");
}

TEST_F (PresetOperations, TheNameListIsFilledByTheSearcherThread)
{
    writePreset (factoryPluginFolder().getChildFile ("Core/Factory One.fx"), "Factory One");
    writePreset (userPluginFolder().getChildFile ("User/Mine.fx"), "Mine");

    processor.getPresetsList();
    EXPECT_TRUE (pumpUntil ([&] { return processor.getPresetsList() == juce::StringArray ({ "Factory One", "Mine" }); }, 5000))
        << processor.getPresetsList().joinIntoString (", ");
}
