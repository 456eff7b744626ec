// Finding, loading, stepping through and importing presets: duplicates, the user and factory
// roots, names that look like patterns or paths, the download retry guard and the name list.

#include <gtest/gtest.h>

#include "core/ServiceConfig.h"
#include "services/NameHelpers.h"
#include "services/PresetFolders.h"
#include "services/PresetTestSupport.h"
#include "services/libraryManager.h"

namespace preset_library_test
{

using namespace hollowtap::test;

namespace
{
// Adds nothing to the base fixture. It gives these tests their own suite name, while the folders,
// library, processor and recorded requests they use come from PresetLibraryTest.
class PresetLibraryFiles : public PresetLibraryTest
{
};

/** Every file below both preset roots, to show that nothing went and nothing came. */
juce::Array<juce::File> allPresetFiles()
{
    // The search order of findChildFiles is not guaranteed, so the joined list is sorted. Two
    // snapshots can then be compared element by element.
    auto files = presetDir().findChildFiles (juce::File::findFiles, true);
    files.addArray (factoryPresetDir().findChildFiles (juce::File::findFiles, true));
    files.sort();
    return files;
}
} // namespace

// Writes three files that hold the same preset name in three pack folders, then changes only their
// times to see which one the lookup picks.
TEST_F (PresetLibraryFiles, OfSeveralCopiesTheNewestWinsAndNoneIsDeleted)
{
    const auto older = writePreset (userPluginFolder().getChildFile ("Core/Dark Room.fx"), "Dark Room");
    const auto newer = writePreset (userPluginFolder().getChildFile ("Night/Dark Room.fx"), "Dark Room");
    const auto cased = writePreset (userPluginFolder().getChildFile ("User/dark room.fx"), "Dark Room");
    // The times are set by hand because files written one after the other would be too close in
    // age to rank reliably.
    setTime (older, 2020);
    setTime (newer, 2022);
    setTime (cased, 2021);

    // Of 2020, 2022 and 2021 the middle file is newest, so neither the write order nor the folder
    // order can explain the result.
    EXPECT_EQ (library.getPresetFile ("Dark Room"), newer);
    EXPECT_EQ (library.getPresetFile ("dark_room"), newer) << "the lookup uses the proper name and ignores case";

    // Now the three files share the year 2020 and the path decides: "Core/..." sorts before
    // "Night/..." and "User/...".
    setTime (newer, 2020);
    setTime (cased, 2020);
    EXPECT_EQ (library.getPresetFile ("Dark Room"), older) << "equal times: the first in path order";

    for (const auto& f : { older, newer, cased })
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();
}

// The user root is checked as a rule of its own, ahead of the newest-wins rule that applies
// between copies in one root.
TEST_F (PresetLibraryFiles, AUserCopyHidesAFactoryCopyWhateverItsAge)
{
    const auto factory = writePreset (factoryPluginFolder().getChildFile ("Core/Cellar.fx"), "Cellar");
    EXPECT_EQ (library.getPresetFile ("Cellar"), factory) << "only the factory has it";

    const auto user = writePreset (userPluginFolder().getChildFile ("User/Cellar.fx"), "Cellar");
    // The factory copy is made five years younger on purpose. If age were compared across the
    // roots, 2024 would beat 2019 and the factory file would come back.
    setTime (user, 2019);
    setTime (factory, 2024);
    EXPECT_EQ (library.getPresetFile ("Cellar"), user);
    EXPECT_TRUE (factory.existsAsFile());
}

// Feeds hostile-looking names through lookup, load, remove and download, then compares the files
// on disk with a snapshot taken beforehand.
TEST_F (PresetLibraryFiles, NamesWithWildcardsSeparatorsOrParentFoldersDeleteAndEscapeNothing)
{
    // These files are the bait: a name such as "Dark*" or "?ark Room" would match one of them if
    // it were used as a search pattern.
    writePreset (userPluginFolder().getChildFile ("User/Dark Room.fx"), "Dark Room");
    writePreset (userPluginFolder().getChildFile ("User/Bright Hall.fx"), "Bright Hall");
    writePreset (userPluginFolder().getChildFile ("Outside.fx"), "Outside");
    writePreset (factoryPluginFolder().getChildFile ("Core/Cellar.fx"), "Cellar");
    const auto before = allPresetFiles();

    // Comma and semicolon are included because JUCE file searches accept several patterns
    // separated by either, so "Dark Room;Cellar" could otherwise match two presets.
    const char* names[] = { "*", "*.fx", "Dark*", "?ark Room", "Dark Room,Bright Hall", "Dark Room;Cellar",
                            "../Scripted/User/Dark Room", "../../../../../../tmp/x", "..", "." };

    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        // A default juce::File is the library's answer for "no such preset", so a pattern must
        // yield that and not its first match.
        const auto found = library.getPresetFile (name);
        EXPECT_EQ (found, juce::File());

        // The load is forced so that the retry guard does not hold it back.
        library.loadPreset (name, true);
        library.removePreset (name);
        // Asked twice in a row, so a repeated request goes through the same checks as a first one.
        library.downloadPreset (name);
        library.downloadPreset (name);
    }

    // The wait must come before the comparison. A download still running could create or remove a
    // file after the snapshot was checked.
    ASSERT_TRUE (waitForDownloads()) << "nothing answers: every download fails and leaves nothing";
    // Files compare by path, so this shows which files exist, not what they contain.
    EXPECT_EQ (allPresetFiles(), before) << "no file was deleted or written";

    // The loop does not demand that a request was made. It only requires that one which was made
    // has a target inside the user folder and a name free of wildcards and slashes.
    for (const auto& request : downloads())
    {
        EXPECT_TRUE (request.file.isAChildOf (userPluginFolder())) << request.file.getFullPathName();
        EXPECT_FALSE (request.fields["preset_name"].containsAnyOf ("*?/\\")) << request.fields["preset_name"];
    }
}

// Imports three files lying directly in the plugin folder: one that names a pack, one that names
// none, and one whose destination is already taken.
TEST_F (PresetLibraryFiles, AStrayFileIsImportedIntoItsPackFolder)
{
    auto withPack = writePreset (userPluginFolder().getChildFile ("Night Drive.fx"), "Night Drive");
    // The pack is added by editing the file's text, which relies on the preset name being written
    // as a name="..." attribute.
    writeText (withPack, withPack.loadFileAsString().replace ("name=\"Night Drive\"", "name=\"Night Drive\" pack=\"Late\""));
    const auto withoutPack = writePreset (userPluginFolder().getChildFile ("Plain.fx"), "Plain");
    const auto blocked = writePreset (userPluginFolder().getChildFile ("Kept.fx"), "Kept");
    // Has the same name as the stray file and sits where that file would be moved to, in "User".
    const auto occupant = writePreset (userPluginFolder().getChildFile ("User/Kept.fx"), "Kept");

    library.addPreset (withPack);
    library.addPreset (withoutPack);
    library.addPreset (blocked);

    const auto moved = userPluginFolder().getChildFile ("Late/Night Drive.fx");
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_FALSE (withPack.exists());
    EXPECT_TRUE (userPluginFolder().getChildFile ("User/Plain.fx").existsAsFile()) << "no pack: \"User\"";
    EXPECT_TRUE (blocked.existsAsFile()) << "an occupied place in the pack folder is not overwritten";
    EXPECT_TRUE (occupant.existsAsFile());

    const auto record = library.getMetaForPreset ("Night Drive");
    // "path" is absolute and "file" is relative to the plugin folder. Both must change with the
    // move, or later lookups through the record would point at the old place.
    EXPECT_EQ (record["path"].toString(), moved.getFullPathName()) << "the record follows the file";
    EXPECT_EQ (record["file"].toString(), "Late/Night Drive.fx");
    EXPECT_EQ (record["pack"].toString(), "Late");
    EXPECT_TRUE (record.hasProperty ("state")) << "an import carries everything the file holds";
    // "Kept" appears once although two files carry that name, and the list is sorted rather than
    // in import order.
    EXPECT_EQ (library.getPresetNames(), juce::StringArray ({ "Kept", "Night Drive", "Plain" }));

    // This file already lies in its pack folder, so the import has nowhere to move it and must
    // merge with the existing record instead of adding to it.
    library.addPreset (moved);
    EXPECT_EQ (library.getMetaForPreset ("Night Drive").getNumChildren(), 1) << "importing again keeps one asset";
}

TEST_F (PresetLibraryFiles, RemovingAPresetNeverDeletesAFactoryFile)
{
    const auto user = writePreset (userPluginFolder().getChildFile ("User/Mine.fx"), "Mine");
    const auto factory = writePreset (factoryPluginFolder().getChildFile ("Core/Theirs.fx"), "Theirs");
    // The refresh makes both presets known to the library before they are removed.
    library.quickRefresh();

    library.removePreset ("Mine");
    library.removePreset ("Theirs");

    EXPECT_FALSE (user.exists());
    EXPECT_TRUE (factory.existsAsFile());
    // Checks the deletion rule directly as well, so the factory file's survival does not rest on
    // removePreset alone.
    EXPECT_FALSE (PresetFolders::mayDelete (factory));
    EXPECT_FALSE (library.getPresetNames().contains ("Mine"));
}

// Follows the retry guard through a series of loads. Unforced requests for one name alternate
// between sent and dropped, and a forced load is sent regardless.
TEST_F (PresetLibraryFiles, AMissingPresetIsAskedForOnceThenNotThenAgain)
{
    // Part of a fresh UUID makes the name new for each run, so leftovers from an earlier run
    // cannot stand in for the missing preset.
    const auto name = juce::String ("Missing ") + juce::Uuid().toDashedString().substring (0, 8);
    // The expectations use the proper form, because the library normalises a name before it puts
    // it into a request or a file name.
    const auto proper = toProperName (name);

    library.loadPreset (name, false);
    ASSERT_EQ (downloads().size(), 1u);
    // Each step waits for the previous download to end, so a dropped request is the guard's doing
    // and not a sign of one still in progress.
    ASSERT_TRUE (waitForDownloads());
    library.loadPreset (name, false);
    EXPECT_EQ (downloads().size(), 1u) << "a second request in a row is dropped";
    ASSERT_TRUE (waitForDownloads());
    library.loadPreset (name, false);
    ASSERT_EQ (downloads().size(), 2u) << "the third goes out again";

    const auto request = downloads().front();
    EXPECT_EQ (request.endpoint, ServiceConfig::serviceAddress() + "presets/download_preset/");
    EXPECT_EQ (request.fields["preset_name"], proper);
    EXPECT_EQ (request.fields["product_name"], "Scripted");
    // A missing preset has no known pack, so its download is aimed at "User".
    EXPECT_EQ (request.file, userPluginFolder().getChildFile ("User").getChildFile (proper + ".fx"));
    EXPECT_EQ (library.getPendingPresetName(), proper);

    ASSERT_TRUE (waitForDownloads());
    // The second request has just gone out, so an unforced load here would be dropped like the one
    // before. The count rising from 2 to 3 shows that force overrides this.
    library.loadPreset (name, true);
    EXPECT_EQ (downloads().size(), 3u) << "a forced load clears the guard";
    ASSERT_TRUE (waitForDownloads());
    library.loadPreset (name, true);
    EXPECT_EQ (downloads().size(), 4u);
}

TEST_F (PresetLibraryFiles, TheCurrentPresetIsLoadedAgainOnlyWhenForced)
{
    writePreset (userPluginFolder().getChildFile ("User/Again.fx"), "Again");

    // Lower case is used on purpose: the current preset must end up with its proper name, or the
    // comparison in the next load would miss it.
    library.loadPreset ("again", false);
    ASSERT_EQ (processor.getCurrentPresetName(), "Again");
    // The first scene has to be finished here. Otherwise the in-flight check below would see this
    // load and not the unforced one.
    ASSERT_TRUE (waitUntilSceneApplied (processor));

    // The marker lives only in the processor's state, not in the file, so it disappears as soon as
    // the file's state replaces it.
    processor.state.setProperty ("marker", 1, nullptr);
    library.loadPreset ("Again", false);
    EXPECT_FALSE (processor.isSceneInFlight());
    EXPECT_TRUE (processor.state.hasProperty ("marker")) << "not forced: nothing is read";

    library.loadPreset ("AGAIN", true);
    EXPECT_TRUE (processor.isSceneInFlight());
    EXPECT_FALSE (processor.state.hasProperty ("marker")) << "forced: the file's state is handed over again";
    ASSERT_TRUE (waitUntilSceneApplied (processor));
}

// Loads files with different version strings and counts the queries sent to the service, first as
// a sub-processor and then as master.
TEST_F (PresetLibraryFiles, OlderOrUnversionedFilesAskTheServiceOnTheMasterOnly)
{
    writePreset (userPluginFolder().getChildFile ("User/Current.fx"), "Current", {}, "0.20");
    writePreset (userPluginFolder().getChildFile ("User/Older.fx"), "Older", {}, "0.10");
    writePreset (userPluginFolder().getChildFile ("User/Unversioned.fx"), "Unversioned", {}, "");

    library.loadPreset ("Older", false);
    EXPECT_TRUE (requestsTo ("presets/get_preset/").empty()) << "a sub-processor never asks";
    ASSERT_TRUE (waitUntilSceneApplied (processor));

    processor.setAsMasterProcessor (true);

    struct Case { const char* name; size_t requests; };
    // The counts are running totals, so the order of the cases matters: "Current" leaves 0,
    // "Older" makes it 1 and "Unversioned" makes it 2.
    for (const auto& c : { Case { "Current", 0 }, Case { "Older", 1 }, Case { "Unversioned", 2 } })
    {
        library.loadPreset (c.name, false);
        EXPECT_EQ (requestsTo ("presets/get_preset/").size(), c.requests) << c.name;
        ASSERT_TRUE (waitUntilSceneApplied (processor));
    }

    const auto request = requestsTo ("presets/get_preset/").back();
    EXPECT_EQ (request.fields["preset_name"], "Unversioned");
    EXPECT_EQ (request.fields["product_name"], "Scripted");

    // A record that knows a newer version than its file asks for the file again.
    library.getMetaForPreset ("Older").setProperty ("product_version", "0.30", nullptr);
    // Earlier downloads must have ended before the count is taken, so that the one extra request
    // belongs to the load below. The file says 0.10 and the record now says 0.30.
    ASSERT_TRUE (waitForDownloads());
    const auto before = downloads().size();
    library.loadPreset ("Older", true);
    EXPECT_EQ (downloads().size(), before + 1);
    EXPECT_TRUE (library.getPresetFile ("Older").existsAsFile()) << "the old file stays until the new one is there";
    ASSERT_TRUE (waitUntilSceneApplied (processor));
}

TEST_F (PresetLibraryFiles, StepsWrapAroundTheNameList)
{
    // Written out of order, so the sorted list checked below cannot come from the order of
    // creation.
    for (const auto* name : { "Beta", "Alpha", "Gamma" })
        writePreset (userPluginFolder().getChildFile ("User").getChildFile (juce::String (name) + ".fx"), name);

    library.quickRefresh();
    ASSERT_EQ (library.getPresetNames(), juce::StringArray ({ "Alpha", "Beta", "Gamma" }));

    struct Case { const char* current; bool next; const char* expected; };
    // The sorted indexes are Alpha 0, Beta 1, Gamma 2. An unknown name behaves like index -1: next
    // gives 0, Alpha, while previous gives -2, which wraps by 3 to 1, Beta.
    const Case cases[] = {
        { "Beta", true, "Gamma" }, { "Beta", false, "Alpha" }, { "Gamma", true, "Alpha" }, { "Alpha", false, "Gamma" },
        { "Elsewhere", true, "Alpha" }, { "Elsewhere", false, "Beta" },
    };

    for (const auto& c : cases)
    {
        // A fresh tree with just a name sets the starting point without loading anything, so
        // "Elsewhere" needs no file.
        processor.meta = juce::ValueTree ("meta");
        processor.meta.setProperty ("name", c.current, nullptr);

        if (c.next)
            library.nextPreset();
        else
            library.prevPreset();

        EXPECT_EQ (processor.getCurrentPresetName(), c.expected) << c.current << (c.next ? " next" : " previous");
        // The scene must be applied before the next case swaps the meta tree, or two loads would
        // overlap.
        ASSERT_TRUE (waitUntilSceneApplied (processor));
    }
}

TEST_F (PresetLibraryFiles, AQuickRefreshListsTheFactoryAndUserPresetsAndTheLibrarysRecords)
{
    writePreset (factoryPluginFolder().getChildFile ("Core/brick_yard.fx"), "Brick Yard");
    writePreset (factoryPluginFolder().getChildFile ("Core/Cellar.fx"), "Cellar");
    // The same preset in the other root, with a lower-case file name. It must be merged with the
    // factory entry into one "Cellar".
    writePreset (userPluginFolder().getChildFile ("User/cellar.fx"), "Cellar");
    writePreset (userPluginFolder().getChildFile ("User/attic.fx"), "Attic");
    // A literal asterisk in a file name must not be listed as a preset, nor act as a pattern that
    // reaches the other files in "User".
    writeText (userPluginFolder().getChildFile ("User/*.fx"), "a file whose name is a pattern");

    auto list = processor.getSharedData().getLibrary().getPresetsListFor ("Scripted");
    // This record has no file, so "Zeta Preset" can enter the name list only through the library's
    // records.
    juce::ValueTree record ("Preset");
    record.setProperty ("name", "zeta_preset", nullptr);
    list.appendChild (record, nullptr);

    library.quickRefresh();

    EXPECT_EQ (library.getPresetNames(), juce::StringArray ({ "Attic", "Brick Yard", "Cellar", "Zeta Preset" }));
    // ValueTree equality means the same underlying tree, not equal contents, so this fails if the
    // list was merely copied.
    EXPECT_EQ (processor.presets, list) << "the library's list becomes the processor's preset records";
    EXPECT_TRUE (userPluginFolder().getChildFile ("User/Cellar.fx").existsAsFile()) << "a user file takes its proper name";
    EXPECT_FALSE (userPluginFolder().getChildFile ("User/cellar.fx").existsAsFile());
    EXPECT_TRUE (factoryPluginFolder().getChildFile ("Core/brick_yard.fx").existsAsFile()) << "the factory folder is only read";
}

TEST_F (PresetLibraryFiles, TheContentLibraryListsPackFoldersAndPresetsOnDisk)
{
    writePreset (factoryPluginFolder().getChildFile ("Core/Cellar.fx"), "Cellar");
    writePreset (userPluginFolder().getChildFile ("User/Attic.fx"), "Attic");
    writePreset (userPluginFolder().getChildFile ("Core/Attic.fx"), "Attic");
    writeText (userPluginFolder().getChildFile ("Core/readme.txt"), "not a preset");

    // "Core" exists in both roots and is listed once, and its presets are the union of the two
    // folders.
    EXPECT_EQ (library.getPresetPacks(), juce::StringArray ({ "Core", "User" }));
    EXPECT_EQ (library.getPresetsInPack ("Core"), juce::StringArray ({ "Attic", "Cellar" }));
    // A pack name that climbs out and back in is not followed, even though it could lead to a real
    // folder.
    EXPECT_TRUE (library.getPresetsInPack ("../Scripted").isEmpty());
}

} // namespace preset_library_test
