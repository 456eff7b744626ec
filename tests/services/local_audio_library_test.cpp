// The library's sample and track records, their menus, the local and online searches, the finders
// and deletion, over generated WAV files in a scratch folder.

#include <gtest/gtest.h>

#include "services/LocalAudioTestSupport.h"
#include "support/BroadcastCounter.h"
#include "support/StandinProcess.h"
#include "ui/Style.h"

#include <thread>

namespace local_audio_library_test
{

using namespace hollowtap::test;

namespace
{
// Gives each test a library of its own and a folder of generated WAV files. The records hold no
// made-up paths unless a test writes them itself, and the folder's name matters because the
// library uses it as the artist of files without tags.
class LocalAudioLibrary : public SharedStateTest
{
protected:
    // The name "Field Notes" is what the tests expect as the artist of an untagged file.
    juce::File folder = root.getChildFile ("Field Notes");

    // Writes a silent file and returns it. The defaults give 1000 samples at 1000 Hz, which is one
    // second, and the low rate keeps files of a minute small. A failed write is reported with
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    juce::File wav (const juce::String& name, int samples = 1000, double rate = 1000.0,
                    const juce::StringPairArray& metadata = {})
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (writeSilentWav (file, samples, rate, metadata)) << name;
        return file;
    }

    // Broadcast metadata with a description and an originator but no title, artist or album, so
    // the file counts as tagged while those three fields still need their fallbacks. The month 0
    // is January.
    static juce::StringPairArray someMetadata()
    {
        return juce::WavAudioFormat::createBWAVMetadata ("a description", "an originator", "a reference",
                                                         juce::Time (2020, 0, 1, 0, 0), 0, {});
    }

    // A bare record with only the two fields by which menus are sorted and grouped. It has no file
    // behind it.
    static juce::ValueTree record (const char* type, const juce::String& artist, const juce::String& title)
    {
        return juce::ValueTree (type, { { "artist", artist }, { "title", title } });
    }

    LibraryManager library;
};

/** The items of a menu and its submenus, in order: (submenu name, item id, item text). */
struct MenuEntry
{
    juce::String submenu;
    int id;
    juce::String text;
    juce::Colour colour;

    // The colour is left out, so expected entries can be written with an empty one. The tests
    // check colours separately.
    bool operator== (const MenuEntry& other) const { return submenu == other.submenu && id == other.id && text == other.text; }
};

// Flattens a menu two levels deep into a list. Top-level items without a submenu are skipped, and
// an empty menu gives an empty list.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
        if (auto* sub = top.getItem().subMenu.get())
            for (juce::PopupMenu::MenuItemIterator item (*sub); item.next();)
                entries.push_back ({ top.getItem().text, item.getItem().itemID, item.getItem().text, item.getItem().colour });

    return entries;
}

// Lets the test framework print an entry in readable form when a comparison fails.
std::ostream& operator<< (std::ostream& os, const MenuEntry& e)
{
    return os << e.submenu << "/" << e.id << "/" << e.text;
}
} // namespace

//==============================================================================
TEST_F (LocalAudioLibrary, AddingTheSameSampleTwiceKeepsOneRecordRefreshedAndAnnouncesBothTimes)
{
    const auto file = wav ("Take 1.wav");
    BroadcastCounter changes (library);

    const auto first = library.addSample (file, false);
    ASSERT_TRUE (first.isValid());
    pumpMessages (50); // change messages sent before one is delivered arrive as one
    EXPECT_GE (changes.count, 1); // the library also tells of its tree changes
    // Changes the stored title, so that finding "Take 1" again below proves that the second
    // addition refreshed the record.
    library.getSamplesTree().getChild (0).setProperty ("title", "renamed", nullptr);
    pumpMessages (50);
    // Read after the messages have been pumped, so the rename is already counted and only the
    // second addition can raise the number further.
    const int beforeSecond = changes.count;

    const auto second = library.addSample (file, false);
    pumpMessages (50);

    ASSERT_EQ (library.getSamplesTree().getNumChildren(), 1);
    const auto held = library.getSamplesTree().getChild (0);
    // Two ValueTrees are equal only if they refer to the same data, so this shows that the second
    // call returned the held record and not a lookalike.
    EXPECT_EQ (second, held);
    EXPECT_EQ (held["title"].toString(), "Take 1");
    EXPECT_EQ (held["filename"].toString(), "Take 1");
    // Tags were not asked for, so the artist is the name of the folder that holds the file.
    EXPECT_EQ (held["artist"].toString(), "Field Notes");

    for (auto* name : { "path", "source", "originalFile" })
        EXPECT_EQ (held[name].toString(), file.getFullPathName()) << name;

    // 1000 samples at 1000 Hz make 1.0 second. For a sample both fields are in seconds, whereas
    // updateTrackFileInfo writes a track's duration in milliseconds.
    EXPECT_DOUBLE_EQ ((double) held["length"], 1.0);
    EXPECT_DOUBLE_EQ ((double) held["duration"], 1.0);
    EXPECT_GT (changes.count, beforeSecond); // the second addition is announced too
}

TEST_F (LocalAudioLibrary, TagsFallBackToTheStemAndUnknownAndATrackAlwaysKeepsItsFolderAsArtist)
{
    const auto tagged = wav ("tagged.wav", 1000, 1000.0, someMetadata());
    // The second argument asks for the tags to be read. The file has metadata but no title, artist
    // or album in it, so the title becomes the file name without its extension and the other two
    // become "unknown".
    const auto sample = library.addSample (tagged, true);
    EXPECT_EQ (sample["title"].toString(), "tagged");
    EXPECT_EQ (sample["artist"].toString(), "unknown");
    EXPECT_EQ (sample["album"].toString(), "unknown");
    // A missing genre gets no fallback, unlike artist and album: the property is simply absent.
    EXPECT_FALSE (sample.hasProperty ("genre"));

    const auto untaggedRead = library.addSample (wav ("plain.wav"), true);
    EXPECT_EQ (untaggedRead["artist"].toString(), "Field Notes"); // no metadata: nothing read
    EXPECT_FALSE (untaggedRead.hasProperty ("album"));

    // The same metadata with reading switched off: the artist comes from the folder, as for an
    // untagged file.
    const auto notRead = library.addSample (wav ("tagged too.wav", 1000, 1000.0, someMetadata()), false);
    EXPECT_EQ (notRead["artist"].toString(), "Field Notes");

    // The same tags that turn a sample's artist into "unknown" leave a track's artist as its
    // folder, although the album is still filled in.
    const auto track = library.addTrack (wav ("long tagged.wav", 60000, 1000.0, someMetadata()), true);
    ASSERT_TRUE (track.isValid());
    EXPECT_EQ (track["artist"].toString(), "Field Notes");
    EXPECT_EQ (track["album"].toString(), "unknown");
    EXPECT_EQ (track["title"].toString(), "long tagged");
}

TEST_F (LocalAudioLibrary, AddAudioSortsByWholeSecondsAndTurnsAwayPreviewsAndUnreadableFiles)
{
    const auto text = folder.getChildFile ("words.wav");
    // No WAV has been written yet at this point, so the folder has to be made by hand before the
    // text file can go into it.
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (text.replaceWithText ("no audio here"));

    struct Row { juce::File file; const char* gives; };
    // At 1000 Hz the first file lasts 59.999 seconds, which is 59 whole seconds and so a sample;
    // the second lasts 60 and is a track. The third is as long as the second and is turned away
    // only for the "_p" at the end of its name.
    const Row rows[] {
        { wav ("almost.wav", 59999), "sample" },
        { wav ("minute.wav", 60000), "track" },
        { wav ("hour_p.wav", 60000), "nothing" },   // a preview copy
        { text, "nothing" },
        { folder.getChildFile ("missing.wav"), "nothing" },
    };

    for (const auto& row : rows)
    {
        const auto added = library.addAudio (row.file, false);
        const juce::String gives (row.gives);
        // The three checks together pin the outcome: an expected "nothing" must be invalid and of
        // neither type, and a sample must not be a track as well.
        EXPECT_EQ (added.isValid(), gives != "nothing") << row.file.getFileName();
        EXPECT_EQ (added.hasType ("Sample"), gives == "sample") << row.file.getFileName();
        EXPECT_EQ (added.hasType ("Track"), gives == "track") << row.file.getFileName();
    }

    // A sample needs no reader: a file that is not audio still gets a record, without a length.
    const auto odd = library.addSample (text, false);
    ASSERT_TRUE (odd.isValid());
    EXPECT_FALSE (odd.hasProperty ("length"));
    // A track does need a readable length, so the same text file that passed as a sample is
    // refused here. A missing file is refused even as a sample.
    EXPECT_FALSE (library.addTrack (text, false).isValid());
    EXPECT_FALSE (library.addSample (folder.getChildFile ("missing.wav"), false).isValid());
}

TEST_F (LocalAudioLibrary, TrackFileInfoGivesTheTrueLengthInMillisecondsAtTheFilesOwnRate)
{
    struct Row { double rate; int samples; double ms; };
    // The duration is samples divided by rate, times 1000: 44100 / 44100 gives 1000 ms, 96000 /
    // 48000 gives 2000 ms and 24000 / 96000 gives 250 ms. With one assumed rate for all files at
    // least two rows would be wrong.
    const Row rows[] { { 44100.0, 44100, 1000.0 }, { 48000.0, 96000, 2000.0 }, { 96000.0, 24000, 250.0 } };

    for (const auto& row : rows)
    {
        auto track = library.addTrack (wav (juce::String (row.rate) + ".wav", row.samples, row.rate), false);
        ASSERT_TRUE (track.isValid());
        // An empty description leaves the file itself as the source of the length.
        library.updateTrackFileInfo (track, {});
        EXPECT_DOUBLE_EQ ((double) track["duration"], row.ms) << row.rate;
    }
}

TEST_F (LocalAudioLibrary, TrackFileInfoTakesTheServicesDescriptionWithItsDurationInSeconds)
{
    // The file itself lasts one second, so the 2500 ms expected below can come only from the
    // description.
    auto track = library.addTrack (wav ("described.wav", 48000, 48000.0), false);
    // The description carries values in two ways: title and bpm are properties of the clip, while
    // duration and album are children of a nested track, each with its content in "value".
    juce::ValueTree info ("clip", { { "title", "From The Service" }, { "bpm", 120 } });
    juce::ValueTree details ("track");
    details.appendChild (juce::ValueTree ("duration", { { "value", 2.5 } }), nullptr);
    details.appendChild (juce::ValueTree ("album", { { "value", "Night" } }), nullptr);
    info.appendChild (details, nullptr);

    pumpMessages (50); // the addition's own notice goes out before counting starts
    BroadcastCounter changes (library);
    library.updateTrackFileInfo (track, info);
    pumpMessages (50);

    EXPECT_EQ (track["title"].toString(), "From The Service");
    EXPECT_EQ (track["bpm"].toString(), "120");
    // The service gives 2.5 seconds and the record keeps milliseconds, hence 2.5 * 1000.
    EXPECT_DOUBLE_EQ ((double) track["duration"], 2500.0);
    EXPECT_EQ (track["album"].toString(), "Night");
    EXPECT_GE (changes.count, 1); // the library also tells of its tree changes
}

//==============================================================================
TEST_F (LocalAudioLibrary, MenusFollowTheSortedOrderInNaturalOrderIgnoringCase)
{
    StyleSheet::installAsDefault();
    // Refers to the library's own tree. Records appended here are in the library, and the sorting
    // done for the menu is visible through it.
    auto samples = library.getSamplesTree();

    // Added out of order, with two spellings of one artist, so that the expected order can come
    // only from sorting.
    for (const auto& [artist, title] : std::initializer_list<std::pair<const char*, const char*>> {
             { "artist", "Take 10" }, { "Beta", "x" }, { "ARTIST", "Take 2" }, { "alpha", "z" } })
        samples.appendChild (record ("Sample", artist, title), nullptr);

    const auto entries = entriesOf (library.getSamplesMenu());

    // "ARTIST" and "artist" sort as one artist, their records by title with 2 before 10; the
    // submenus still follow the exact text, so each spelling has its own.
    const std::vector<MenuEntry> expected {
        { "alpha", 100000, "z", {} },
        { "ARTIST", 100001, "Take 2", {} },
        { "artist", 100002, "Take 10", {} },
        { "Beta", 100003, "x", {} },
    };
    EXPECT_EQ (entries, expected);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        // The hue turns by a thousandth for each record over the whole menu and does not start
        // again with a new submenu: the fourth entry is turned by 3/1000.
        EXPECT_EQ (entries[i].colour, juce::Colours::lightblue.withRotatedHue ((float) i / 1000.0f)) << i;
        // The tree itself has been sorted, so an item's id leads back to its record: 100002 stands
        // for child 2, "Take 10".
        EXPECT_EQ (samples.getChild ((int) i)["title"].toString(), entries[i].text) << "id - 100000 is the index";
    }

    // Kept in a variable because the iterator goes through this menu and needs it to stay alive.
    const auto menu = library.getSamplesMenu();

    for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
        EXPECT_NE (top.getItem().image, nullptr) << "submenus carry icon 11";
}

TEST_F (LocalAudioLibrary, TheTracksMenuNumbersFrom200000AndGroupsRunsOfOneArtist)
{
    auto tracks = library.getTracksTree();

    // The two records of B are apart when added and reach one submenu only because sorting brings
    // them together.
    for (const auto& [artist, title] : std::initializer_list<std::pair<const char*, const char*>> {
             { "B", "b2" }, { "A", "a1" }, { "B", "b1" } })
        tracks.appendChild (record ("Track", artist, title), nullptr);

    const std::vector<MenuEntry> expected {
        { "A", 200000, "a1", {} },
        { "B", 200001, "b1", {} },
        { "B", 200002, "b2", {} },
    };
    const auto entries = entriesOf (library.getTracksMenu());
    EXPECT_EQ (entries, expected);
    // The third entry has index 2, so its hue is turned by 2/1000 from the base colour of the
    // tracks.
    EXPECT_EQ (entries[2].colour, juce::Colours::lightseagreen.withRotatedHue (2.0f / 1000.0f));

    const auto menu = library.getTracksMenu();
    juce::PopupMenu::MenuItemIterator top (menu);
    int submenus = 0;
    while (top.next())
        ++submenus;
    // Counted separately, because the flattened entries would look the same if B had been split
    // into two submenus.
    EXPECT_EQ (submenus, 2);

    EXPECT_EQ (library.getArtistList(), juce::StringArray ({ "A", "B" }));
}

// A second thread holds the library's lock while this one asks for the menus and a sort. All three
// calls have to return at once, with the records left in the order they were added.
TEST_F (LocalAudioLibrary, WhileAnotherThreadHoldsTheLockTheMenusNeitherWaitNorSort)
{
    auto samples = library.getSamplesTree();
    samples.appendChild (record ("Sample", "b", "first"), nullptr);
    samples.appendChild (record ("Sample", "a", "second"), nullptr);

    // held tells this thread that the lock is taken, done tells the holder that the calls have
    // returned, and releasedBeforeMenu records that the holder gave up waiting. They are atomic as
    // both threads use them.
    std::atomic<bool> held { false }, done { false }, releasedBeforeMenu { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (library.libraryLock);
        held = true;

        // Lets go on its own only if the menus waited for it, which the test then reports.
        for (int i = 0; i < 20000 && ! done.load(); ++i)
            juce::Thread::sleep (1);

        // If done is still false here, the holder ran through its 20000 sleeps, about 20 seconds
        // or more, while a call was blocked. Giving up then lets the test fail instead of hanging.
        releasedBeforeMenu = ! done.load();
    });

    // Without this wait the calls below could run before the lock is taken and would prove
    // nothing.
    while (! held.load())
        std::this_thread::yield();

    const auto busySamples = library.getSamplesMenu();
    const auto busyTracks = library.getTracksMenu();
    library.sortSamples();
    // Set before the join, as the holder keeps the lock until it sees this flag or runs out of
    // patience.
    done = true;
    holder.join();

    EXPECT_FALSE (releasedBeforeMenu.load()) << "a menu waited for the lock";
    // The ids follow the unsorted positions, so "b" comes first with 100000. After sorting,
    // "second" by the artist "a" takes that place.
    const std::vector<MenuEntry> unsorted { { "b", 100000, "first" }, { "a", 100001, "second" } };
    EXPECT_EQ (entriesOf (busySamples), unsorted);
    EXPECT_TRUE (entriesOf (busyTracks).empty());
    EXPECT_EQ (samples.getChild (0)["title"].toString(), "first") << "nothing was sorted";

    // Free again: sorted and built.
    EXPECT_EQ (entriesOf (library.getSamplesMenu()).front().text, "second");
}

TEST_F (LocalAudioLibrary, ComparingRecordsFollowsArtistThenTitle)
{
    ValueTreeSorter sorter { "artist", "title" };
    // The artists differ only in case and count as equal, so the titles decide. In natural order 2
    // comes before 10, whereas a plain text comparison would put "Take 10" first.
    const auto a = record ("Sample", "Same", "Take 2");
    const auto b = record ("Sample", "same", "Take 10");

    EXPECT_LT (sorter.compareElements (a, b), 0);
    EXPECT_GT (sorter.compareElements (b, a), 0);
    // Whatever cannot be compared counts as equal: an invalid record, a record without the fields,
    // or a sorter with an empty field name for either key.
    EXPECT_EQ (sorter.compareElements (a, {}), 0);
    EXPECT_EQ (sorter.compareElements (juce::ValueTree ("Sample"), b), 0);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ ((ValueTreeSorter { "", "title" }).compareElements (a, b), 0);
    EXPECT_EQ ((ValueTreeSorter { "artist", "" }).compareElements (a, b), 0);
}

//==============================================================================
TEST_F (LocalAudioLibrary, TheLocalSearchMatchesAnyOfFourFieldsIgnoringCaseAndGivesEachRecordOnce)
{
    auto samples = library.getSamplesTree();
    auto tracks = library.getTracksTree();
    // Matches "night songs" in its album only, but an empty search in title and album alike, and
    // must still be given once.
    samples.appendChild (juce::ValueTree ("Sample", { { "title", "Night Rain" }, { "album", "Night Songs" } }), nullptr);
    // The tempo is stored as a number, yet the search compares it as text, so "12" is found within
    // "120".
    samples.appendChild (juce::ValueTree ("Sample", { { "title", "Morning" }, { "tempo", 120 } }), nullptr);
    tracks.appendChild (juce::ValueTree ("Track", { { "title", "Dusk" }, { "album", "NIGHT SONGS" } }), nullptr);

    struct Row { const char* text; std::vector<juce::String> titles; };
    const Row rows[] {
        { "night songs", { "Night Rain", "Dusk" } },  // album in other letters; "Night Rain" once
        { "12", { "Morning" } },                      // the tempo as text
        { "", { "Night Rain", "Morning", "Dusk" } },  // everything
        { "nothing like it", {} },
    };

    // Running total of the results. The library's result list is not emptied between searches, so
    // it holds 2 records after the first row, then 3, then 6, and still 6 after the search without
    // a match.
    int kept = 0;

    for (const auto& row : rows)
    {
        SearchParameters params;
        params.searchText = row.text;
        const auto results = library.searchAudio (params);
        ASSERT_TRUE (results.hasType ("results"));

        std::vector<juce::String> titles;
        for (const auto& found : results)
            titles.push_back (found["title"].toString());

        // The order counts as well: samples come before tracks, each in the order of its tree.
        EXPECT_EQ (titles, row.titles) << row.text;
        kept += (int) row.titles.size();
        EXPECT_EQ (library.getSearchResults().getNumChildren(), kept);
    }

    SearchParameters notLocal;
    notLocal.local = false;
    // With the local search switched off the result is an invalid tree, which differs from a
    // search that found nothing and returns an empty "results".
    EXPECT_FALSE (library.searchAudio (notLocal).isValid());

    const auto plugs = library.searchForPlugs ({});
    EXPECT_TRUE (plugs.hasType ("results"));
    EXPECT_EQ (plugs.getNumChildren(), 0);
}

TEST_F (LocalAudioLibrary, TheOnlineSearchAsksTheServiceOnlyWhenOnline)
{
    StandinProcess standin;
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
    // Has to be set before the library below is made, as its client starts talking to the service
    // straight away.
    const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8());

    // A library of its own, whose client talks to the stand-in from the start (its first request
    // is the pack list).
    LibraryManager online;

    SearchParameters offlineSearch;
    offlineSearch.searchText = "not sent";
    offlineSearch.online = false;
    // Made before the online search, so that a request from it would already have been issued when
    // the second one is.
    online.searchOnline (offlineSearch);

    SearchParameters onlineSearch;
    onlineSearch.searchText = "rain";
    online.searchOnline (onlineSearch);

    // Two entries are due: the pack list from start-up and the one search that may be sent.
    ASSERT_TRUE (standin.waitForLogSize (2));
    int searches = 0;

    for (const auto& entry : standin.log())
    {
        // Looks through the whole entry as text, so the offline words would be noticed in any
        // field and at any endpoint.
        EXPECT_FALSE (juce::JSON::toString (entry).contains ("not sent"));
        searches += entry["path"].toString() == "audioclip/search_audio/" ? 1 : 0;
    }

    EXPECT_EQ (searches, 1);
    EXPECT_EQ (online.getLastSearchParams().searchText, "rain");
}

//==============================================================================
TEST_F (LocalAudioLibrary, TracksAreFoundOrMadeFromLocalAddressesOnly)
{
    const auto file = wav ("my take.wav");
    // The space in the file name is escaped while the one in the folder's name is left as it is,
    // so the address has to be understood with both.
    const auto address = "file://" + file.getParentDirectory().getFullPathName() + "/my%20take.wav";

    const auto made = library.getOrCreateTrackWithPath (address);
    ASSERT_TRUE (made.isValid());
    EXPECT_EQ (made["path"].toString(), file.getFullPathName());
    // A track made from an address gets "unknown" as its artist and not the folder's name, which
    // addTrack would give it.
    EXPECT_EQ (made["artist"].toString(), "unknown");
    // The extension and the space are both dropped from this field, while the path keeps the true
    // name.
    EXPECT_EQ (made["filename"].toString(), "mytake");
    EXPECT_EQ (library.getOrCreateTrackWithPath (address), made);
    // The same file written with a host and without escapes leads to the same record, so different
    // spellings of an address do not make duplicates.
    EXPECT_EQ (library.getOrCreateTrackWithPath ("file://localhost" + file.getFullPathName()), made);
    EXPECT_EQ (library.getTracksTree().getNumChildren(), 1);

    EXPECT_FALSE (library.getOrCreateTrackWithPath ("https://example.com/take.wav").isValid());
    EXPECT_FALSE (library.getOrCreateTrackWithPath ("file://" + folder.getChildFile ("gone.wav").getFullPathName()).isValid());
    EXPECT_FALSE (library.getOrCreateTrackWithPath ("relative/take.wav").isValid());
    EXPECT_EQ (library.getTracksTree().getNumChildren(), 1);
}

TEST_F (LocalAudioLibrary, FindersSearchTheWholeTreeButExistsInLibraryOnlyTheListsOwnRecords)
{
    // There need be no such file on disk, as the finders compare the paths in the records.
    const juce::File presetFile ("/presets/deep.fx");
    auto presetList = library.getPresetsListFor ("Hollowtap");
    presetList.appendChild (juce::ValueTree ("Preset", { { "path", presetFile.getFullPathName() }, { "title", "Deep" }, { "id", 7 } }), nullptr);
    // This record keeps its path in "audioFile" where the preset uses "path". getItemWithPath has
    // to find both.
    library.getSamplesTree().appendChild (juce::ValueTree ("clip", { { "audioFile", "/clips/a.wav" }, { "title", "Clip A" }, { "id", 9 } }), nullptr);

    EXPECT_TRUE (library.getItemWithPath (presetFile.getFullPathName()).hasType ("Preset"));
    EXPECT_TRUE (library.getItemWithPath ("/clips/a.wav").hasType ("clip"));
    EXPECT_FALSE (library.getItemWithPath ("/nowhere.wav").isValid());

    // The preset was found by getItemWithPath just above, but it sits in a preset list, which
    // existsInLibrary does not search. Neither its path nor its title is reported as present,
    // whereas the title of the clip among the samples is.
    EXPECT_FALSE (library.existsInLibrary (presetFile));
    EXPECT_FALSE (library.existsInLibrary (presetFile, "Deep"));
    EXPECT_FALSE (library.existsInLibrary (juce::String ("Deep")));
    EXPECT_TRUE (library.existsInLibrary (juce::String ("Clip A")));

    const auto sample = library.addSample (wav ("kept.wav"), false);
    EXPECT_TRUE (library.existsInLibrary (folder.getChildFile ("kept.wav")));

    // The target is found by id here, which reaches even a preset. The second call gives no id and
    // is matched by its audioFile.
    library.copyMeta (juce::ValueTree ("clip", { { "id", 7 }, { "genre", "Ambient" } }));
    EXPECT_EQ (presetList.getChild (0)["genre"].toString(), "Ambient");
    library.copyMeta (juce::ValueTree ("clip", { { "audioFile", "/clips/a.wav" }, { "bpm", 90 } }));
    EXPECT_EQ ((int) library.getSamplesTree().getChild (0)["bpm"], 90);
}

TEST_F (LocalAudioLibrary, DeletingRemovesTheRecordButOnlyTheLibrarysOwnAudioFromDisk)
{
    const auto scanned = wav ("scanned.wav");
    // The scan does two things for this test: it makes the record for scanned.wav, and it makes
    // the folder one of the library's own, which decides whether files in it may be deleted.
    library.startAudioScan ({ folder.getFullPathName() });
    ASSERT_TRUE (waitForScanEnd (library));

    const auto elsewhere = root.getChildFile ("elsewhere/outside.wav");
    ASSERT_TRUE (writeSilentWav (elsewhere, 100));
    // Lies inside the scanned folder, so only its being no audio file can keep it on disk.
    const auto notAudio = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (notAudio.replaceWithText ("keep me"));
    const auto downloaded = downloadDirectory().getChildFile ("clips/fetched.wav");
    ASSERT_TRUE (writeSilentWav (downloaded, 100));

    struct Row { const char* shows; juce::File file; bool fileGoes; };
    // The last path goes up from the folder and down into it again, so it names the folder itself.
    // Its record must go, but the directory and what it holds must stay.
    const Row rows[] {
        { "a sample inside a scanned folder", scanned, true },
        { "audio outside every library folder", elsewhere, false },
        { "a file that is not audio", notAudio, false },
        { "a download", downloaded, true },
        { "a folder path", folder.getChildFile ("..").getChildFile (folder.getFileName()), false },
    };

    for (const auto& row : rows)
    {
        auto samples = library.getSamplesTree();
        auto item = samples.getChildWithProperty ("path", row.file.getFullPathName());

        // Only the scanned file has a record already. The other rows get one made by hand, so that
        // each deletion starts from a record in the samples tree.
        if (! item.isValid())
        {
            item = juce::ValueTree ("clip", { { "path", row.file.getFullPathName() } });
            samples.appendChild (item, nullptr);
        }

        BroadcastCounter changes (library);
        library.deleteItem (item);
        pumpMessages (20);

        // A record without a parent has been taken out of the tree. The item held here stays
        // valid, so this can be asked after the deletion.
        EXPECT_FALSE (item.getParent().isValid()) << row.shows;
        // Exactly one of the two must be true: the file still exists, or it was meant to go.
        EXPECT_NE (row.file.exists(), row.fileGoes) << row.shows;
        EXPECT_GE (changes.count, 1) << row.shows; // the library also tells of its tree changes
    }

    // A record whose file has gone already still goes.
    auto gone = juce::ValueTree ("Sample", { { "path", folder.getChildFile ("never.wav").getFullPathName() } });
    library.getSamplesTree().appendChild (gone, nullptr);
    // There is no file to delete here, and that must not keep the record in the tree.
    library.deleteItem (gone);
    EXPECT_FALSE (gone.getParent().isValid());
}

} // namespace local_audio_library_test
