// The preset and sound browser: how items and packs merge into its results tree, what a typed text
// sends and searches, how replies of the shared library client reach the results, how a search pages
// on its own, the browser window, and the local search on its own thread.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "editor/PresetBrowser.h"
#include "editor/PresetBrowserLayout.h"
#include "editor/PresetSavePanel.h"
#include "services/NameHelpers.h"
#include "services/PresetLibrary.h"
#include "core/FolderLayout.h"
#include "support/RequestRecorder.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"

#include <set>

namespace preset_browser_test
{

using namespace hollowtap::test;

namespace
{
/** A processor with the name the test gives, which counts the download notices handed to it. */
class NamedProcessor : public ScriptedProcessor
{
public:
    explicit NamedProcessor (const juce::String& processorName) : name (processorName) {}
    // Stops the workers in this destructor, while `name` and `downloads` still exist and virtual
    // calls still reach the overrides below. By the time a base destructor runs, both are gone.
    ~NamedProcessor() override { stopWorkerThreads(); }

    const juce::String getName() const override { return name; }
    // Keeps the reply's text, which for a finished download is the full path of the file; the
    // reply test compares it with the path it stored.
    void API_DownloadFinished (API_Adaptor::Response reply) override { downloads.add (reply.text); }

    // The tests use the name as a key as well: `addLocalRecords` asks the library for the preset
    // list under it, and a search sends it as the product name.
    const juce::String name;
    juce::StringArray downloads;
};

// An id of -1 and an empty pack mean that the property is left out, not stored as -1 or "".
// Lookups without an id and the default pack "User" depend on that difference, so `item ("Loft",
// 6)` has no "pack" property at all.
juce::ValueTree item (const juce::String& name, int id = -1, const juce::String& pack = {})
{
    juce::ValueTree tree ("preset");
    tree.setProperty ("name", name, nullptr);
    if (id != -1)
        tree.setProperty ("id", id, nullptr);
    if (pack.isNotEmpty())
        tree.setProperty ("pack", pack, nullptr);
    return tree;
}

// Differs from `item` in the tree type and in carrying "title" instead of "name". With no name, a
// clip can be recognised by its id alone, which is what the clip tests exercise.
juce::ValueTree clip (const juce::String& title, int id, const juce::String& pack = {})
{
    juce::ValueTree tree ("clip");
    tree.setProperty ("title", title, nullptr).setProperty ("id", id, nullptr);
    if (pack.isNotEmpty())
        tree.setProperty ("pack", pack, nullptr);
    return tree;
}

// Gives an invalid tree while the results have no "packs" child. An invalid ValueTree has no
// children and ignores lookups, so the helpers below then return empty lists instead of failing.
juce::ValueTree packsOf (const SearchLayout& browser) { return browser.results.getChildWithName ("packs"); }

// The match is exact, including case, and a missing pack gives an invalid tree. Tests use
// `isValid()` on the result to tell whether a pack is listed.
juce::ValueTree packNamed (const SearchLayout& browser, const juce::String& name)
{
    return packsOf (browser).getChildWithProperty ("name", name);
}

// Lists the entries in tree order, so comparing with an unsorted array checks the order too. A
// title wins over a name: a clip titled "Storm" that later receives the name "Storm Renamed" is
// still listed as "Storm".
juce::StringArray namesIn (const SearchLayout& browser, const juce::String& pack)
{
    juce::StringArray names;
    for (const auto& entry : packNamed (browser, pack).getChildWithName ("presets"))
        names.add (entry.hasProperty ("title") ? entry["title"].toString() : entry["name"].toString());
    return names;
}

// Returns the names in tree order, with "All" included where it exists. Tests that care only about
// which packs are present sort the array first.
juce::StringArray packNames (const SearchLayout& browser)
{
    juce::StringArray names;
    for (const auto& pack : packsOf (browser))
        names.add (pack["name"].toString());
    return names;
}

// Counts only requests sent through the given client, and the endpoint must match in full,
// trailing slash included. Tests mostly compare with a count taken earlier, as building a browser
// already sends a search.
int countRequests (const RequestRecorder& recorder, const API_Adaptor& client, const juce::String& endpoint)
{
    int n = 0;
    for (const auto& r : recorder.of (client))
        n += r.endpoint == endpoint ? 1 : 0;
    return n;
}

/** Redirected folders, the shared state and a processor, its browsers' requests recorded and their
    notices caught. */
class BrowserTest : public SharedStateTest
{
protected:
    void SetUp() override
    {
        // The lambda captures this fixture, so the earlier sink is kept and must be put back
        // before the fixture goes away.
        previousSink = setDisplayMessageSink ([this] (const juce::String& text) { notices.add (text); });
        // Lets the library's own start-up work end first, so that its requests and changes do not
        // mix with what a test counts. A failure here makes gtest skip the test body.
        ASSERT_TRUE (waitForQuietLibrary (*shared));
    }

    void TearDown() override
    {
        // The processor goes first, then the message loop runs briefly, so that messages its end
        // leaves behind arrive while the sink and the shared state still exist. The sink is
        // restored before the base class tears down.
        processor.reset();
        pumpMessages (20);
        setDisplayMessageSink (previousSink);
        SharedStateTest::TearDown();
    }

    // Every browser of a test works through this one client, so its `currentSearch`, request queue
    // and cached replies are shared between them.
    API_Adaptor& client() { return shared->getLibrary().api; }

    /** Lets the browser's local search finish and its matches arrive. */
    static void settle (SearchLayout& browser)
    {
        // Waits for the local search and its sliced merge, not for the service; online tests call
        // `waitForIdleClient` as well. A timeout is recorded as a failure but does not stop the
        // test.
        EXPECT_TRUE (pumpUntil ([&browser] { return ! browser.isSearching(); }, 20000));
        pumpMessages (50);
    }

    /** Puts records into the processor's preset list, as the library holds them. */
    void addLocalRecords (const juce::Array<juce::ValueTree>& records)
    {
        auto& library = shared->getLibrary();
        // A ValueTree has no locking of its own, and local searches run on another thread, so the
        // list is changed under the library's lock.
        const juce::ScopedLock sl (library.libraryLock);
        auto list = library.getPresetsListFor (processor->getName());

        // `appendChild` takes the caller's node itself, not a copy. The order of `records` becomes
        // the order in which the local search lists its matches.
        for (const auto& record : records)
            list.appendChild (record, nullptr);

        // Assigning a ValueTree shares the underlying tree, so the processor and `list` refer to
        // the same records from here on.
        processor->presets = list;
    }

    // Holds the shared state for the whole test, so the library and its client outlive the
    // browsers a test creates and destroys. Being declared before the processor, it would also be
    // destroyed after it.
    juce::SharedResourcePointer<MySharedData> shared;
    RequestRecorder recorded;
    // The default name is a product without local presets until a test adds some. Fixtures and
    // tests that need another product replace the whole processor before they build a browser.
    std::unique_ptr<NamedProcessor> processor = std::make_unique<NamedProcessor> ("Scripted");
    DisplayMessageSink previousSink;
    juce::StringArray notices;
};

/** The stand-in service, made before the shared state so that the library's client talks to it. */
struct StandinFirst
{
    explicit StandinFirst (int pageSize) : standin (StandinProcess::Options { true, true, pageSize, {} }) {}

    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
};

/** The browser test with the stand-in service in front and a processor named after the product it
    serves. */
class OnlineBrowserTest : public StandinFirst,
                          public BrowserTest
{
protected:
    // The page size decides how many requests a full listing takes. The service has 24 presets, so
    // the default of 20 gives two pages, and the derived fixtures choose 8 or 1 to get more.
    explicit OnlineBrowserTest (int pageSize = 20) : StandinFirst (pageSize) {}

    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError();
        BrowserTest::SetUp();
        // Replaces the "Scripted" processor made by the base fixture. No browser exists yet, so
        // none is left holding a pointer to the old one.
        processor = std::make_unique<NamedProcessor> ("Hollowtap");
    }

    /** Waits until the library client has had nothing to do for a while (a reply may send the
        next request). */
    bool waitForIdleClient()
    {
        // Both conditions are needed: the queue can be empty while the thread is still working on
        // the last request it took from it.
        const auto idle = [this] { return client().getNumQueuedRequests() == 0 && ! client().isThreadRunning(); };

        // Each round waits for idle, lets messages run, then looks again. If a reply handled in
        // that spell has asked for the next page, the client is busy once more and another round
        // starts. The limit of 100 rounds keeps an endless exchange from hanging the test.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (! pumpUntil (idle, 30000))
                return false;

            pumpMessages (300); // a fixed spell, as idle means that no further request comes

            if (idle())
                return true;
        }

        return false;
    }

    /** Waits until "All" lists at least `count` entries. Each page is asked for once the one before
        it has been merged, so a loaded machine is slow page by page: the ceiling applies to each
        new entry, never to the whole run. */
    bool waitForEntries (const SearchLayout& browser, int count)
    {
        // For 24 entries at 8 a page, `listed` goes 0, 8, 16, 24, with a fresh time limit at each
        // step. If enough entries are listed on entry, it returns at once.
        for (auto listed = namesIn (browser, "All").size(); listed < count;)
        {
            // Any change ends this wait, including a drop when a new search empties the results.
            // The outer loop then continues from the new number.
            if (! pumpUntil ([&] { return namesIn (browser, "All").size() != listed; }, eventCeilingMs))
                return false;

            listed = namesIn (browser, "All").size();
        }

        return true;
    }

    // A set drops repeats and sorts the pages, so it tells which pages were asked for, not how
    // often. A request without a "page" field would appear as page 0 and spoil the comparison.
    std::set<int> requestedPages()
    {
        std::set<int> pages;
        for (const auto& r : recorded.of (client()))
            if (r.endpoint == "presets/get_presets/")
                pages.insert (r.fields.getValue ("page", "0").getIntValue());
        return pages;
    }
};

// With 8 presets a page, the 24 presets fill exactly three pages, enough to show that paging
// continues past the second and stops at the last.
class PagedBrowserTest : public OnlineBrowserTest
{
protected:
    PagedBrowserTest() : OnlineBrowserTest (8) {}
};

// One preset a page turns the 24 presets into 24 pages, four more than a browser fetches on its
// own, so the limit of 20 can be observed.
class SinglePageBrowserTest : public OnlineBrowserTest
{
protected:
    SinglePageBrowserTest() : OnlineBrowserTest (1) {}
};
} // namespace

//==============================================================================
TEST_F (BrowserTest, EveryItemIsListedUnderAllWhichComesBeforeThePackTheFirstItemMakes)
{
    SearchLayout browser (processor.get());
    settle (browser);
    // The constructor has already started a search. Settling first and clearing afterwards leaves
    // empty results that no late match can add to, so the test sees just what it merges itself.
    // Most merge tests below begin this way.
    browser.clearSearch();
    EXPECT_EQ (browser.results.getType().toString(), "Results");

    // The last argument says whether an entry already listed may be updated: false for a local
    // item, true for an online one. Here the results are empty, so the call creates "All" and then
    // "Halls".
    browser.addPresetResultToPack ("Halls", item ("Nave", 5, "Halls"), false);

    EXPECT_EQ (packNames (browser), juce::StringArray ({ "All", "Halls" }));
    EXPECT_EQ ((int) packNamed (browser, "All")["id"], -1) << "the All made for a preset has id -1";
    EXPECT_EQ (namesIn (browser, "All"), juce::StringArray ({ "Nave" }));
    EXPECT_EQ (namesIn (browser, "Halls"), juce::StringArray ({ "Nave" }));

    // An online item without a pack is the user's own.
    juce::ValueTree reply ("response");
    // Has the shape of a search reply: a "presets" child whose entries name their own pack. "Loft"
    // names none, so it goes into "User".
    juce::ValueTree presets ("presets");
    presets.appendChild (item ("Loft", 6), nullptr);
    reply.appendChild (presets, nullptr);
    browser.addOnlineResults (reply);

    EXPECT_EQ (packNames (browser), juce::StringArray ({ "All", "Halls", "User" }));
    EXPECT_EQ (namesIn (browser, "User"), juce::StringArray ({ "Loft" }));
    EXPECT_EQ (namesIn (browser, "All"), juce::StringArray ({ "Nave", "Loft" }));
}

TEST_F (BrowserTest, ClipsMakeAnAllWithoutIdAndAreListedOncePerId)
{
    SearchLayout browser (processor.get());
    settle (browser);
    browser.clearSearch();

    juce::ValueTree clips ("clips");
    clips.appendChild (clip ("Rain", 11, "Weather"), nullptr);
    clips.appendChild (clip ("Steps", 12), nullptr);
    // Repeats id 11 under another title, so the second entry must be dropped within a single
    // reply. The first title, "Rain", is the one that stays.
    clips.appendChild (clip ("Rain again", 11, "Weather"), nullptr);
    browser.parseAudioClipsTree (clips);
    // The same reply again: every id is already listed, in its pack and in "All", so neither the
    // entries nor the packs may double.
    browser.parseAudioClipsTree (clips);

    EXPECT_EQ (browser.results["searchtype"].toString(), "clips");
    EXPECT_EQ (packNames (browser), juce::StringArray ({ "All", "Weather", "User" }));
    EXPECT_FALSE (packNamed (browser, "All").hasProperty ("id"));
    EXPECT_EQ (namesIn (browser, "All"), juce::StringArray ({ "Rain", "Steps" })) << "one entry per id";
    EXPECT_EQ (namesIn (browser, "Weather"), juce::StringArray ({ "Rain" }));
    EXPECT_EQ (namesIn (browser, "User"), juce::StringArray ({ "Steps" }));
}

TEST_F (BrowserTest, ASearchsResultsReachTheColumnsWholeAndAFurtherMergeAddsToThem)
{
    // The packs appear in the order their first item does: "Halls" from "Nave", then "Rooms" from
    // "Booth". "Apse" joins the existing "Halls" and does not move it.
    addLocalRecords ({ item ("Nave", 5, "Halls"), item ("Booth", 6, "Rooms"), item ("Apse", 7, "Halls") });

    SearchLayout browser (processor.get());
    browser.setSize (400, 300);
    settle (browser);

    const auto expectColumnsShow = [&] (const juce::StringArray& packs, const char* what)
    {
        SCOPED_TRACE (what);
        auto& cols = browser.searchCols;
        // An ASSERT inside a lambda leaves only the lambda. It keeps the comparisons below from
        // running on lists of different lengths, but the test itself goes on.
        ASSERT_EQ (packNames (browser), packs);
        ASSERT_EQ (cols.packColumn.getNumShown(), packs.size());
        EXPECT_EQ (cols.packColumn.focusedPack, packNamed (browser, "All"));

        const auto all = packNamed (browser, "All").getChildWithName ("presets");
        ASSERT_EQ (cols.presetColumn.getNumShown(), all.getNumChildren());

        // ValueTree's `==` tests whether both refer to the same node, not whether the contents are
        // equal. The column must therefore show the very entries of "All", in the same places, so
        // that later updates to them are seen.
        for (int place = 0; place < all.getNumChildren(); ++place)
            EXPECT_EQ (cols.presetColumn.getShownItem (place), all.getChild (place)) << place;
    };

    expectColumnsShow ({ "All", "Halls", "Rooms" }, "the search's own results");

    // A new pack and a new item at once: "Vaults" must appear in the pack column, and "Crypt" at
    // the end of "All" in the preset column, after the three entries of the search.
    browser.addPresetResultToPack ("Vaults", item ("Crypt", 8), true);
    pumpMessages (50);
    expectColumnsShow ({ "All", "Halls", "Rooms", "Vaults" }, "an online entry merged into them");
}

TEST_F (BrowserTest, LaterMergesFindTheEntriesOfASearchsWholePacksAndOfClipsAppendedBesideThem)
{
    SearchLayout browser (processor.get());
    settle (browser);
    browser.clearSearch();

    // The search's packs come in whole; the merges after it look entries up in what they hold.
    SearchLayout::LocalMatches matches;
    // The first value is the pack the item is filed under; the item itself needs no "pack"
    // property. The results are empty here, so "Weather" is taken over whole instead of being
    // filled item by item.
    matches.items.add ({ "Weather", item ("Rain", 11) });
    browser.mergeLocalMatches (matches);

    juce::ValueTree clips ("clips");
    clips.appendChild (clip ("Storm", 12, "Weather"), nullptr);
    browser.parseAudioClipsTree (clips);

    // Id 30 is unknown, so the lookup falls back to the name, and "rain" equals "Rain" ignoring
    // case. As the item is local, the existing entry stays as it is and nothing is added.
    browser.addPresetResultToPack ("Weather", item ("rain", 30), false);                  // the local entry's name
    browser.addPresetResultToPack ("Weather", item ("Storm Renamed", 12), true);          // the appended clip's id
    browser.addPresetResultToPack ("Weather", item ("Hail", 13), false);

    // "Storm" keeps its title, which the listing prefers, while its "name" has become "Storm
    // Renamed". That shows that the entry with id 12 was updated in place and not replaced.
    for (const auto* pack : { "Weather", "All" })
    {
        EXPECT_EQ (namesIn (browser, pack), juce::StringArray ({ "Rain", "Storm", "Hail" })) << pack;
        EXPECT_EQ (packNamed (browser, pack).getChildWithName ("presets").getChild (1)["name"].toString(), "Storm Renamed")
            << "the online entry updated the clip in " << pack;
    }
}

TEST_F (BrowserTest, AnEntryIsFoundByIdThenByNameAndOnlyOnlineResultsUpdateIt)
{
    const struct
    {
        // Each row is merged into a "Halls" that holds just "Nave", id 5, tagged "old". The next
        // two fields are the overwrite flag and the number of entries expected afterwards.
        juce::ValueTree incoming;
        bool overwrite;
        int entries;
        // The tags expected on the first entry, not on the incoming one. In the rows that end with
        // two entries, "old" means that adding the second left the first alone.
        const char* tags;
        const char* why;
    } cases[] {
        { item ("Nave", 5).setProperty ("tags", "new", nullptr), false, 1, "old", "same id, local: left alone" },
        { item ("Nave", 5).setProperty ("tags", "new", nullptr), true, 1, "new", "same id, online: updated" },
        { item ("Renamed", 5).setProperty ("tags", "new", nullptr), true, 1, "new", "same id under another name: still one" },
        { item ("NAVE", 8).setProperty ("tags", "new", nullptr), true, 1, "new", "same name ignoring case, online: updated" },
        { item ("nave", 8).setProperty ("tags", "new", nullptr), false, 1, "old", "same name ignoring case, local: left alone" },
        { item ("Apse", 9).setProperty ("tags", "new", nullptr), true, 2, "old", "another item: a second entry" },
        { item ("", 9), true, 2, "old", "no name and another id: a second entry" },
    };

    SearchLayout browser (processor.get());
    settle (browser);

    for (const auto& c : cases)
    {
        browser.clearSearch();
        browser.addPresetResultToPack ("Halls", item ("Nave", 5).setProperty ("tags", "old", nullptr), false);
        browser.addPresetResultToPack ("Halls", c.incoming, c.overwrite);

        // A ValueTree node can have only one parent, so the pack and "All" hold separate entries
        // for the same item. A merge has to find and update both, and checking one list would miss
        // a stale copy in the other.
        for (const auto* pack : { "Halls", "All" })
        {
            const auto list = packNamed (browser, pack).getChildWithName ("presets");
            ASSERT_EQ (list.getNumChildren(), c.entries) << c.why << " in " << pack;
            EXPECT_EQ (list.getChild (0)["tags"].toString(), juce::String (c.tags)) << c.why << " in " << pack;
        }
    }
}

TEST_F (BrowserTest, APackResultReplacesThePacksPropertiesAndKeepsItsItems)
{
    SearchLayout browser (processor.get());
    settle (browser);
    browser.clearSearch();

    browser.addPresetResultToPack ("Halls", item ("Nave", 5), false);
    // Describes "Halls" with a producer but no id. The next call describes the same pack without
    // the producer, and the three properties left are name, id and image_link.
    browser.addPackResult (juce::ValueTree ("pack").setProperty ("name", "Halls", nullptr).setProperty ("producer", "Ada", nullptr));
    browser.addPackResult (juce::ValueTree ("pack").setProperty ("name", "Halls", nullptr).setProperty ("id", 9, nullptr)
                                                   .setProperty ("image_link", "https://h/halls.png", nullptr));
    browser.addPackResult (juce::ValueTree ("pack").setProperty ("name", "Vaults", nullptr));

    // The description replaces properties only. The "presets" child with "Nave" stays, and the
    // pack keeps its place in the list.
    const auto halls = packNamed (browser, "Halls");
    EXPECT_EQ (halls.getNumProperties(), 3);
    EXPECT_FALSE (halls.hasProperty ("producer")) << "the earlier description is replaced, not merged";
    EXPECT_EQ ((int) halls["id"], 9);
    EXPECT_EQ (namesIn (browser, "Halls"), juce::StringArray ({ "Nave" }));
    EXPECT_EQ (packNames (browser), juce::StringArray ({ "All", "Halls", "Vaults" })) << "a new pack is appended";
}

TEST_F (BrowserTest, RefreshPackTakesTheLibrarysRecordOnlyWhenNameAndIdMatch)
{
    auto& library = shared->getLibrary();
    // Two records with different ids and names give the test a way to offer an id that belongs to
    // one pack together with a name that belongs to neither.
    library.updatePackMeta ("Scripted", juce::ValueTree ("pack").setProperty ("id", 9, nullptr).setProperty ("name", "Halls", nullptr)
                                                                .setProperty ("image_link", "https://h/halls.png", nullptr));
    library.updatePackMeta ("Scripted", juce::ValueTree ("pack").setProperty ("id", 10, nullptr).setProperty ("name", "Vaults", nullptr)
                                                                .setProperty ("image_link", "https://h/vaults.png", nullptr));

    SearchLayout browser (processor.get());
    settle (browser);

    auto matching = juce::ValueTree ("pack").setProperty ("name", "Halls", nullptr).setProperty ("id", 9, nullptr);
    // `refreshPack` writes into the tree it is given, so the caller's `matching` shows the
    // record's image link afterwards.
    browser.refreshPack (matching);
    EXPECT_EQ (matching["image_link"].toString(), "https://h/halls.png");

    // Id 10 finds the record of "Vaults", but the name differs, so nothing is copied. Without the
    // name check, "Crypts" would take on the name and picture of another pack.
    auto otherName = juce::ValueTree ("pack").setProperty ("name", "Crypts", nullptr).setProperty ("id", 10, nullptr);
    browser.refreshPack (otherName);
    EXPECT_FALSE (otherName.hasProperty ("image_link")) << "id 10 is another pack's";
    EXPECT_EQ (otherName["name"].toString(), "Crypts");

    auto byName = juce::ValueTree ("pack").setProperty ("name", "Vaults", nullptr);
    browser.refreshPack (byName);
    EXPECT_EQ ((int) byName["id"], 10) << "a pack without id takes the record of its name";
    EXPECT_EQ (byName["image_link"].toString(), "https://h/vaults.png");
}

//==============================================================================
TEST_F (BrowserTest, TheLocalSearchMatchesNamePackTitleAndProducerAndSkipsMissingDownloads)
{
    // The record for this file gets no "pack" property. Its pack comes from the folder that holds
    // the file, here "Night".
    const auto downloaded = downloadDirectory().getChildFile ("Packs/Night/Urban Here.fx");
    ASSERT_TRUE (downloaded.getParentDirectory().createDirectory());
    ASSERT_TRUE (downloaded.replaceWithText ("x"));

    // Each record tests one path: own name, pack name, producer, clip title in capitals, no match
    // at all, a path to a file that does not exist, and a path to one that does. Searching "urban"
    // should leave five of the seven.
    addLocalRecords ({ item ("Urban Alley"),
                       item ("Stairwell", -1, "Urban Spaces"),
                       item ("Nave", -1, "Cathedrals").setProperty ("producer", "Urbanist", nullptr),
                       juce::ValueTree ("clip").setProperty ("title", "URBAN Rain", nullptr),
                       item ("Forest", -1, "Outdoors"),
                       item ("Urban Gone").setProperty ("path", downloadDirectory().getChildFile ("Packs/Night/Gone.fx").getFullPathName(), nullptr),
                       item ("Urban Here").setProperty ("path", downloaded.getFullPathName(), nullptr) });

    // Must be set before the browser is built, as its constructor starts the search with the text
    // it finds here.
    client().currentSearch.searchText = "urban";
    SearchLayout browser (processor.get());
    settle (browser);

    auto all = namesIn (browser, "All");
    // `sort (false)` compares with case, which puts capitals before small letters: "URBAN Rain"
    // comes before "Urban Alley". The pack lists below are compared unsorted, in record order.
    all.sort (false);
    EXPECT_EQ (all, juce::StringArray ({ "Nave", "Stairwell", "URBAN Rain", "Urban Alley", "Urban Here" }));
    EXPECT_EQ (namesIn (browser, "Night"), juce::StringArray ({ "Urban Here" })) << "a file on disk files under its folder";
    EXPECT_EQ (namesIn (browser, "Urban Spaces"), juce::StringArray ({ "Stairwell" }));
    EXPECT_EQ (namesIn (browser, "User"), juce::StringArray ({ "Urban Alley", "URBAN Rain" }));

    // The end of the list's refresh runs the same search again: its merge adds nothing twice, not
    // even the clip known only by its title.
    browser.searchLocal (false);
    settle (browser);
    EXPECT_EQ (namesIn (browser, "User"), juce::StringArray ({ "Urban Alley", "URBAN Rain" }));
    EXPECT_EQ (namesIn (browser, "All").size(), 5);

    // An empty text lists every local preset and every local pack.
    browser.searchBox.setText ("search", juce::dontSendNotification);
    client().currentSearch.searchText = {};
    browser.refreshSearch (true);
    settle (browser);

    EXPECT_EQ (namesIn (browser, "All").size(), 6) << "all but the missing download";
    for (const auto* pack : { "Outdoors", "Cathedrals", "Urban Spaces" })
        EXPECT_TRUE (packNamed (browser, pack).isValid()) << pack;
}

TEST_F (BrowserTest, TypingSetsTheSearchAndThePlaceholderResetsItOnce)
{
    SearchLayout browser (processor.get());
    settle (browser);
    auto& params = client().currentSearch;
    // Leaves the shared search on a later page inside a pack. Typing has to reset all of it, or
    // the new text would be searched from page 4 and within "Halls" only.
    params.page = 4;
    params.packId = 3;
    params.packName = "Halls";

    const auto searches = [&] { return countRequests (recorded, client(), "presets/get_presets/"); };
    // Taken after the browser's first search, so the checks below count only what the typing
    // sends.
    const int before = searches();

    browser.searchBox.setText ("urban", juce::sendNotification);
    EXPECT_EQ (params.searchText, "urban");
    EXPECT_EQ (params.page, 1);
    EXPECT_EQ (params.packId, -1);
    EXPECT_EQ (params.packName, "");
    EXPECT_EQ (params.productName, "Scripted");
    EXPECT_EQ (params.searchType, (int) SearchParameters::presets);
    EXPECT_EQ (searches(), before + 1);

    // The capital S shows that the placeholder is recognised ignoring case. It stands for an empty
    // text, which differs from "urban", so one request goes out.
    browser.searchBox.setText ("Search", juce::sendNotification);
    EXPECT_EQ (params.searchText, "");
    EXPECT_EQ (searches(), before + 2) << "the reset is searched once";

    // Emptying the box puts the placeholder back. The shared text is already empty, so neither the
    // empty box nor the returning placeholder may send a request.
    browser.searchBox.setText ("", juce::sendNotification);
    EXPECT_EQ (browser.searchBox.getText(), "search") << "the placeholder comes back";
    EXPECT_EQ (searches(), before + 2) << "already empty: nothing sent";
    settle (browser);
}

TEST_F (BrowserTest, TheModeButtonRerunsTheSameKindAndOnlySetSearchModeChangesIt)
{
    SearchLayout browser (processor.get());
    settle (browser);
    // Serves as a marker: the processor has no local presets, so no search can bring "Halls" back,
    // and its absence after the click proves that the results were emptied.
    browser.addPresetResultToPack ("Halls", item ("Nave", 5), false);
    EXPECT_FALSE (browser.modeButton.isVisible()) << "no processor of this product offers the switch";
    EXPECT_EQ (browser.modeButton.getButtonText(), "Presets");

    const int before = countRequests (recorded, client(), "presets/get_presets/");
    browser.modeButton.triggerClick();
    // `triggerClick` posts the click as a message instead of acting at once, so the loop has to
    // run before the request can be counted.
    pumpMessages (20);
    EXPECT_EQ (countRequests (recorded, client(), "presets/get_presets/"), before + 1);
    EXPECT_EQ (client().currentSearch.searchType, (int) SearchParameters::presets);
    EXPECT_FALSE (packNamed (browser, "Halls").isValid()) << "re-run from empty results";

    browser.setSearchMode (SearchParameters::audioClips);
    // An absolute count is enough here, as none of the searches before this one asked for clips.
    EXPECT_EQ (countRequests (recorded, client(), "audioclip/search_audio/"), 1);
    EXPECT_EQ (browser.modeButton.getButtonText(), "Audio");
    EXPECT_FALSE (browser.isPackMode());
    browser.setSearchMode (SearchParameters::presetPacks);
    EXPECT_TRUE (browser.isPackMode());
    settle (browser);
}

TEST_F (BrowserTest, ASampleProcessorsBrowserSearchesClipsAndShowsTheModeButton)
{
    // The browser chooses its kind of search from the processor, so this one replaces "Scripted"
    // before the browser is built. That is also why no preset request may precede the clip
    // request.
    processor = std::make_unique<NamedProcessor> ("Tamberlyn");
    SearchLayout browser (processor.get());
    browser.setSize (300, 400);

    EXPECT_TRUE (browser.showSearchModeButton);
    EXPECT_EQ (client().currentSearch.searchType, (int) SearchParameters::audioClips);
    EXPECT_EQ (countRequests (recorded, client(), "audioclip/search_audio/"), 1);
    EXPECT_EQ (countRequests (recorded, client(), "presets/get_presets/"), 0);
    EXPECT_TRUE (browser.modeButton.isVisible());
    EXPECT_EQ (browser.modeButton.getButtonText(), "Audio");
    EXPECT_EQ (browser.modeButton.findColour (juce::TextButton::buttonOnColourId), juce::Colours::teal);
    settle (browser);
}

TEST_F (BrowserTest, TheLayoutPutsTheSearchBoxCentredOnTopAndTheResultsBelow)
{
    SearchLayout browser (processor.get());
    settle (browser);

    browser.setSize (400, 300);
    EXPECT_EQ (browser.getName(), "search layout");
    // The box is 140 wide and centred: (400 - 140) / 2 = 130. The results start 4 below its height
    // of 24 and take the remaining 300 - 28 = 272. The mode button follows 4 to the right of the
    // box, at 130 + 140 + 4 = 274.
    EXPECT_EQ (browser.searchBox.getBounds(), juce::Rectangle<int> (130, 0, 140, 24));
    EXPECT_EQ (browser.searchCols.getBounds(), juce::Rectangle<int> (0, 28, 400, 272));
    EXPECT_EQ (browser.modeButton.getBounds(), juce::Rectangle<int> (274, 0, 40, 20));
    EXPECT_FALSE (browser.libraryButton.isVisible());
    EXPECT_EQ (browser.searchBox.getText(), "search");

    // At this width a box of 140 does not fit, so it shrinks to 100 - 4 = 96 and leaves 2 on
    // either side.
    browser.setSize (100, 300);
    EXPECT_EQ (browser.searchBox.getBounds(), juce::Rectangle<int> (2, 0, 96, 24)) << "narrow: width - 4";

    browser.setSize (400, 300);
    // The sidebar arrangement replaces the one `setSize` has just made. The box shares the top row
    // with the library button and is left a width of 98 - 79 - 4 = 15.
    browser.resized_sidebar();
    EXPECT_EQ (browser.libraryButton.getBounds(), juce::Rectangle<int> (4, 4, 30, 20));
    EXPECT_EQ (browser.searchBox.getBounds(), juce::Rectangle<int> (79, 4, 98 - 79 - 4, 20));
}

//==============================================================================
TEST_F (BrowserTest, APurchaseReplyMarksEveryCopyOwnedAndAsksForItsDetails)
{
    SearchLayout browser (processor.get());
    settle (browser);
    browser.clearSearch();
    browser.addPresetResultToPack ("Halls", item ("Nave", 42, "Halls"), false);
    browser.addPresetResultToPack ("Halls", item ("Apse", 43, "Halls"), false);

    const auto base = ServiceConfig::serviceAddress();
    // Puts the reply into the client's cache as if the service had sent it. The callback is then
    // called directly, so the test does not depend on when the client's own broadcast is
    // delivered.
    client().saveResponse (juce::URL (base + "presets/purchase/"), "{\"preset_id\": 42}");
    browser.changeListenerCallback (&client());

    for (const auto* pack : { "All", "Halls" })
    {
        // "Nave" is listed in "All" and in "Halls", and both entries must be marked. "Apse" stands
        // beside it in each list to show that other ids are left alone.
        const auto list = packNamed (browser, pack).getChildWithName ("presets");
        EXPECT_TRUE ((bool) list.getChildWithProperty ("id", 42)["owned"]) << pack;
        EXPECT_FALSE (list.getChildWithProperty ("id", 43).hasProperty ("owned")) << pack;
    }

    // Counts the detail requests for preset 42 only, so a request made for "Apse" would not be
    // mistaken for one of the two expected.
    const auto detailRequests = [this]
    {
        int n = 0;
        for (const auto& r : recorded.of (client()))
            n += r.endpoint == "presets/get_preset/" && r.fields.getValue ("preset_id", {}) == "42" ? 1 : 0;
        return n;
    };
    EXPECT_EQ (detailRequests(), 2) << "one per copy";

    // The reply stays cached: further broadcasts of the client do not handle it again.
    browser.changeListenerCallback (&client());
    browser.changeListenerCallback (&client());
    EXPECT_EQ (detailRequests(), 2);
}

TEST_F (BrowserTest, RepliesUpdatePacksReachTheProcessorAndErrorsAddNothing)
{
    SearchLayout browser (processor.get());
    settle (browser);
    browser.clearSearch();
    browser.addPresetResultToPack ("Halls", item ("Nave", 5, "Halls"), false);

    const auto base = ServiceConfig::serviceAddress();
    // The description names a pack that is listed without an id. It has to reach the listed pack
    // and the library's own record, from which other browsers can read it.
    client().saveResponse (juce::URL (base + "presets/get_pack/"), "{\"name\": \"Halls\", \"id\": 9, \"image_link\": \"https://h/halls.png\"}");
    browser.changeListenerCallback (&client());
    EXPECT_EQ (packNamed (browser, "Halls")["image_link"].toString(), "https://h/halls.png");
    EXPECT_EQ ((int) packNamed (browser, "Halls")["id"], 9);
    EXPECT_TRUE (shared->getLibrary().getPackMeta ("Scripted", 9).isValid()) << "the library keeps the description";

    // A finished download is the newest reply: the processor hears of it.
    const auto file = root.getChildFile ("x.wav");
    // Stored while the pack reply is still cached. The browser has to recognise this one as new
    // and pass it to its processor.
    client().storeFinishedDownload (file);
    browser.changeListenerCallback (&client());
    EXPECT_TRUE (processor->downloads.contains (file.getFullPathName()));

    // A plain assignment would share the tree and compare the results with themselves. The deep
    // copy keeps the state before the error reply, and `isEquivalentTo` compares by content.
    const auto before = browser.results.createCopy();
    client().clearAllResponses();
    client().saveResponse (juce::URL (base + "presets/get_presets/"), "{\"error_message\": \"Search failed\"}");
    browser.changeListenerCallback (&client());
    EXPECT_TRUE (browser.results.isEquivalentTo (before)) << "an error reply holds no presets";
}

TEST_F (BrowserTest, RepliesThatArriveBetweenTwoBroadcastsAreAllHandledOldestFirstAndOnce)
{
    SearchLayout browser (processor.get());
    settle (browser);
    browser.clearSearch();
    // Handles whatever the client has cached so far, so that the next callback finds just the two
    // replies added below.
    browser.changeListenerCallback (&client());

    // A page of results, then a pack description, before the browser hears of either: the page
    // must still be merged and the next one asked for, and the description lands on its pack.
    const auto base = ServiceConfig::serviceAddress();
    const int before = countRequests (recorded, client(), "presets/get_presets/");
    // Page 1 of 3 makes the browser ask for page 2. If it looked at the newest reply alone, it
    // would see the pack description, drop "Nave" and stop paging.
    client().saveResponse (juce::URL (base + "presets/get_presets/"),
                           R"({"presets": [{"name": "Nave", "id": 5, "pack": "Halls"}], "pagination": {"page": 1, "pages": 3}})");
    client().saveResponse (juce::URL (base + "presets/get_pack/"), R"({"name": "Halls", "id": 9})");
    browser.changeListenerCallback (&client());

    EXPECT_TRUE (namesIn (browser, "All").contains ("Nave"));
    // The order of handling matters here: the page creates "Halls" from the item's pack, and the
    // description that follows finds it and adds id 9.
    EXPECT_EQ ((int) packNamed (browser, "Halls")["id"], 9);
    EXPECT_EQ (countRequests (recorded, client(), "presets/get_presets/"), before + 1) << "the second page";

    browser.changeListenerCallback (&client());
    EXPECT_EQ (countRequests (recorded, client(), "presets/get_presets/"), before + 1) << "each reply once";
}

//==============================================================================
TEST_F (OnlineBrowserTest, TwoBrowsersShareOneSearchAndBothMergeEachReply)
{
    // Both constructors start a search on the same client. The test waits for those and their
    // merges before it marks the log.
    SearchLayout first (processor.get()), second (processor.get());
    ASSERT_TRUE (waitForIdleClient());
    settle (first);
    settle (second);

    // The length of the log is the starting point: `log (mark)` returns the entries that came
    // after it, so the opening searches are not counted.
    const int mark = (int) standin.log().size();
    first.searchBox.setText ("nave", juce::sendNotification);
    EXPECT_EQ (second.getSearchParams().searchText, "nave") << "one current search";

    ASSERT_TRUE (waitForIdleClient());
    settle (first);
    settle (second);

    int searches = 0;
    for (const auto& entry : standin.log (mark))
        searches += entry["path"].toString().contains ("presets/get_presets/") ? 1 : 0;
    // A request from each browser would give 2. The second browser sends none and still lists
    // "Nave", because both listen to the same client's replies.
    EXPECT_EQ (searches, 1) << "one page of results";

    for (const auto* browser : { &first, &second })
    {
        EXPECT_TRUE (namesIn (*browser, "All").contains ("Nave"));
        EXPECT_TRUE (namesIn (*browser, "Stone Chapels").contains ("Nave"));
    }
}

TEST_F (OnlineBrowserTest, ABrowserSearchesWhatItsOwnBoxSaysNotTheWordsAndPackOfAnother)
{
    // The main window's browser and the one on the editor's picture share the client's search.
    SearchLayout main (processor.get()), editors (processor.get());
    ASSERT_TRUE (waitForIdleClient());
    settle (main);
    settle (editors);

    main.searchBox.setText ("room", juce::sendNotification);
    ASSERT_TRUE (waitForIdleClient());
    // This local name hides the fixture's `shared` for the rest of the test. It is a reference, so
    // the lines below change the client's search itself.
    auto& shared = client().currentSearch;
    shared.packId = 4; // and a pack opened there
    shared.packName = "Stone Chapels";

    // Collects the search requests the service received after the mark, in order. The first of
    // them carries the words and pack the browser chose; later ones could be further pages.
    const auto searchesSince = [this] (int mark)
    {
        juce::Array<juce::var> found;
        for (const auto& entry : standin.log (mark))
            if (entry["path"].toString().contains ("presets/get_presets/"))
                found.add (entry);
        return found;
    };

    // The editor's box is empty: its search asks for everything, in no pack.
    int mark = (int) standin.log().size();
    editors.refreshSearch (true);
    ASSERT_TRUE (waitForIdleClient());
    auto sent = searchesSince (mark);
    ASSERT_FALSE (sent.isEmpty());
    // The shared search still held "room" and pack 4 when the refresh began. Both fields must
    // arrive empty, as the browser takes its words from its own box and drops a pack opened in the
    // other.
    EXPECT_EQ (fieldOf (sent[0], "search"), "");
    EXPECT_EQ (fieldOf (sent[0], "pack_id"), "");

    // Words typed into its own box are what it sends, and the main browser's box keeps its own.
    editors.searchBox.setText ("nave", juce::sendNotification);
    ASSERT_TRUE (waitForIdleClient());
    // The mark is taken after the typed search has finished, so the request checked below is the
    // refresh's own and not the one typing sent.
    mark = (int) standin.log().size();
    editors.refreshSearch (true);
    ASSERT_TRUE (waitForIdleClient());
    sent = searchesSince (mark);
    ASSERT_FALSE (sent.isEmpty());
    EXPECT_EQ (fieldOf (sent[0], "search"), "nave");

    mark = (int) standin.log().size();
    // The shared text is "nave" by now, while this browser's box still says "room". Sending "nave"
    // here would mean that the words came from the shared search.
    main.refreshSearch (true);
    ASSERT_TRUE (waitForIdleClient());
    sent = searchesSince (mark);
    ASSERT_FALSE (sent.isEmpty());
    EXPECT_EQ (fieldOf (sent[0], "search"), "room");

    settle (main);
    settle (editors);
}

TEST_F (PagedBrowserTest, ASearchFetchesItsFollowingPagesUnprompted)
{
    SearchLayout browser (processor.get());
    ASSERT_TRUE (waitForIdleClient());
    settle (browser);

    // Each page is asked for once the one before it has been merged: on a loaded machine the client
    // can stand idle between two pages, so the test waits for the last one, then for quiet.
    ASSERT_TRUE (waitForEntries (browser, 24));
    ASSERT_TRUE (waitForIdleClient());
    settle (browser);

    EXPECT_EQ (requestedPages(), (std::set<int> { 1, 2, 3 })) << "24 presets, 8 a page";
    EXPECT_EQ (namesIn (browser, "All").size(), 24) << "every page merged";
}

TEST_F (PagedBrowserTest, ClearingTheWordsListsEveryPageAgainFromTheFirst)
{
    SearchLayout browser (processor.get());
    ASSERT_TRUE (waitForIdleClient());
    settle (browser);

    // Words that every preset of the service matches: their pages run to the last one.
    browser.searchBox.setText ("room", juce::sendNotification);
    ASSERT_TRUE (waitForEntries (browser, 24));
    ASSERT_TRUE (waitForIdleClient());
    settle (browser);
    // Paging moves the shared page number along. It stands at 3 here, so the next search has to go
    // back to 1, or the first two pages would be missing.
    ASSERT_EQ (client().currentSearch.page, 3);

    // Forgets the pages fetched for "room". Otherwise the set below would hold 1, 2 and 3 even if
    // the second search asked for less.
    recorded.clear (client());
    browser.searchBox.setText ("", juce::sendNotification);
    ASSERT_TRUE (waitForEntries (browser, 24));
    ASSERT_TRUE (waitForIdleClient());
    settle (browser);

    EXPECT_EQ (requestedPages(), (std::set<int> { 1, 2, 3 }));
    EXPECT_EQ (namesIn (browser, "All").size(), 24) << "every page merged";
}

TEST_F (SinglePageBrowserTest, ASearchFetchesNoMoreThanTwentyPagesUnprompted)
{
    SearchLayout browser (processor.get());
    ASSERT_TRUE (waitForIdleClient());
    settle (browser);

    // As above: the twentieth page first, then quiet, in which a twenty-first would be asked for.
    ASSERT_TRUE (waitForEntries (browser, 20));
    ASSERT_TRUE (waitForIdleClient());
    settle (browser);

    const auto pages = requestedPages();
    ASSERT_FALSE (pages.empty());
    // The set is sorted, so its last element is the highest page asked for. Together with a size
    // of 20 this means pages 1 to 20 without a gap, if numbering starts at 1.
    EXPECT_EQ (*pages.rbegin(), 20) << "24 pages, one preset each";
    EXPECT_EQ (pages.size(), 20u);
    EXPECT_EQ (namesIn (browser, "All").size(), 20);
}

//==============================================================================
TEST_F (BrowserTest, TheBrowserWindowShowsOnlyTheBrowserWhichSearchesTheCurrentTextOnceAndShowsItInItsBox)
{
    // Set before the window exists, as if another browser had searched for it. The new browser
    // must take the text over into its box and its first search.
    client().currentSearch.searchText = "crypt";
    const int before = countRequests (recorded, client(), "presets/get_presets/");

    auto window = std::make_unique<PresetBrowserLayout> (processor.get());

    EXPECT_EQ (window->getWidth(), 450);
    EXPECT_EQ (window->getHeight(), 600);
    // The browser keeps 4 clear at the left, right and bottom and 30 at the top: 450 - 8 = 442
    // wide and 600 - 34 = 566 high.
    EXPECT_EQ (window->browser.getBounds(), juce::Rectangle<int> (4, 30, 442, 566));
    EXPECT_FALSE (window->details.isVisible());
    EXPECT_FALSE (window->loadButton.isVisible());
    EXPECT_FALSE (window->loadButton.isEnabled());
    EXPECT_EQ (window->loadButton.getButtonText(), "Load");
    EXPECT_EQ (window->getProcessor(), processor.get());
    EXPECT_EQ (window->browser.searchBox.getText(), "crypt") << "its box shows the words the list is filtered by";

    const auto searches = recorded.of (client());
    int sent = 0;
    for (const auto& r : searches)
        if (r.endpoint == "presets/get_presets/")
            sent += r.fields.getValue ("search", {}) == "crypt" ? 1 : 0;
    // The two counts complement each other: one new search in all, and one that carries "crypt".
    // An extra search with an empty text would pass the second check but not the first.
    EXPECT_EQ (countRequests (recorded, client(), "presets/get_presets/"), before + 1);
    EXPECT_EQ (sent, 1);

    settle (window->browser);
}

//==============================================================================
namespace
{
class PresetBrowserThreads : public BrowserTest
{
protected:
    // Large enough to give the local search real work, so that newly typed text or the browser's
    // end can overtake it. The small lists of the other tests would often be done before that.
    static constexpr int numRecords = 20000;

    void SetUp() override
    {
        BrowserTest::SetUp();
        juce::Array<juce::ValueTree> records;

        // Spreads the records over seven packs, "Pack 0" to "Pack 6".
        for (int i = 0; i < numRecords; ++i)
            records.add (item ("Item " + juce::String (i), -1, "Pack " + juce::String (i % 7)));

        // The five needles come last in the list, so a search has to pass the 20000 other records
        // before it finds them. They share "Pack 1" with ordinary items, which must not remain
        // listed there.
        for (int i = 0; i < 5; ++i)
            records.add (item ("Needle " + juce::String (i), -1, "Pack 1"));

        addLocalRecords (records);
    }
};
} // namespace

TEST_F (PresetBrowserThreads, FiftyTextsTypedDuringASearchLeaveOnlyTheLastTextsMatches)
{
    // The opening search finds nothing, so every entry seen later must come from the typed texts.
    client().currentSearch.searchText = "nothing matches this";
    SearchLayout browser (processor.get());
    settle (browser);

    for (int i = 0; i < 50; ++i)
    {
        // Each text starts a search that matches many records, and the next one replaces it. Ten
        // different texts repeat, so a leftover result would show as "Item" entries beside the
        // needles.
        browser.searchBox.setText ("Item " + juce::String (i % 10), juce::sendNotification);

        if (i % 10 == 0)
            pumpMessages (1); // lets some superseded searches finish and post
    }

    browser.searchBox.setText ("needle", juce::sendNotification);
    settle (browser);
    pumpMessages (200); // a fixed spell, as the point is that no superseded search lands after the last

    auto names = namesIn (browser, "All");
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray ({ "Needle 0", "Needle 1", "Needle 2", "Needle 3", "Needle 4" }));
    EXPECT_EQ (namesIn (browser, "Pack 1").size(), 5);
}

TEST_F (PresetBrowserThreads, ABrowserDestroyedMidSearchEndsCleanly)
{
    // With no text every record matches, which gives the search the most to find and deliver when
    // the browser is destroyed.
    client().currentSearch.searchText = {};

    for (int round = 0; round < 3; ++round)
    {
        auto browser = std::make_unique<SearchLayout> (processor.get());
        // Either the search is still running or it has already ended, in which case the generation
        // number shows that one was started. Without the second part a fast machine could fail the
        // check.
        EXPECT_TRUE (browser->isSearching() || browser->getSearchGeneration() > 0);
        browser.reset();
        pumpMessages (50); // a search that posted before it was stopped finds no browser
    }

    // One left alone still delivers.
    client().currentSearch.searchText = "needle";
    SearchLayout browser (processor.get());
    settle (browser);
    EXPECT_EQ (namesIn (browser, "All").size(), 5);
}

TEST_F (BrowserTest, LocalPresetsAreListedInTheOrderOfTheLibrarysRecords)
{
    // The order differs from both the alphabet and the ids (4, 3, 1, 2), so sorting by either
    // would be noticed.
    addLocalRecords ({ item ("Vestry", 4, "Halls"), item ("crypt 10", 3, "Halls"), item ("Apse", 1, "Halls"),
                       item ("Crypt 2", 2, "Halls") });

    client().currentSearch.searchText = {};
    SearchLayout browser (processor.get());
    settle (browser);

    const juce::StringArray libraryOrder { "Vestry", "crypt 10", "Apse", "Crypt 2" };
    EXPECT_EQ (namesIn (browser, "Halls"), libraryOrder);
    EXPECT_EQ (namesIn (browser, "All"), libraryOrder);

    // Searches again without clearing, so the matches merge into entries already listed. Finding
    // an entry again must not move it.
    browser.searchLocal (false);
    settle (browser);
    EXPECT_EQ (namesIn (browser, "Halls"), libraryOrder) << "the same order at the next search";

    // A search keeps the order of what it finds.
    client().currentSearch.searchText = "crypt";
    // A merge adds and updates but removes nothing, so without this "Vestry" and "Apse" would stay
    // listed. Of the matches left, "crypt 10" precedes "Crypt 2" because its record does.
    browser.clearSearch();
    browser.searchLocal (false);
    settle (browser);
    EXPECT_EQ (namesIn (browser, "Halls"), juce::StringArray ({ "crypt 10", "Crypt 2" }));
}

TEST_F (BrowserTest, MergingManyMatchesAtOnceGivesWhatAddingThemOneByOneGives)
{
    // Takes the id as a var, so that it can be a number, a text or missing. A void id and an empty
    // name leave their property out, which gives the merge entries that can be matched by one of
    // the two or by neither.
    const auto entry = [] (juce::var id, const juce::String& name)
    {
        juce::ValueTree tree ("preset");

        if (! id.isVoid())
            tree.setProperty ("id", id, nullptr);

        if (name.isNotEmpty())
            tree.setProperty ("name", name, nullptr);

        return tree;
    };

    SearchLayout::LocalMatches matches;
    matches.items.add ({ "Halls", entry (1, "Nave") });
    matches.items.add ({ "Halls", entry ({}, "nave") });        // the same name in other letters
    matches.items.add ({ "User", entry ({}, "Crypt") });
    matches.items.add ({ "Rooms", entry (2, "Booth") });
    matches.items.add ({ "Rooms", entry (3, "Booth") });        // another id, the same name
    matches.items.add ({ "Halls", entry ("1", "Apse") });       // the id as text
    matches.items.add ({ "Halls", entry (4, {}) });
    matches.items.add ({ "Halls", entry ({}, {}).setProperty ("title", "Rain", nullptr) }); // neither: only the same
    matches.items.add ({ "Halls", entry ({}, {}).setProperty ("title", "Wind", nullptr) }); // record again merges
    matches.items.add ({ "Halls", entry ({}, {}).setProperty ("title", "Rain", nullptr) });
    matches.packs.add (juce::ValueTree ("pack", { { "name", "Halls" }, { "producer", "Stoneworks" } }));
    matches.packs.add (juce::ValueTree ("pack", { { "name", "Vaults" } }));

    juce::ValueTree reply ("response");
    juce::ValueTree online ("presets");
    online.appendChild (entry (1, "Nave Renamed").setProperty ("pack", "Halls", nullptr), nullptr);
    online.appendChild (entry (5, "nave").setProperty ("pack", "Halls", nullptr), nullptr); // the old name is free now
    online.appendChild (entry (2, "Booth").setProperty ("pack", "Rooms", nullptr).setProperty ("owned", 1, nullptr), nullptr);
    online.appendChild (entry (9, "crypt"), nullptr);
    online.appendChild (entry (4, "Chancel").setProperty ("pack", "Halls", nullptr), nullptr);
    reply.appendChild (online, nullptr);

    SearchLayout batched (processor.get()), oneByOne (processor.get());

    // Both browsers go through the same steps, so any difference at the end comes from the way the
    // matches were merged.
    for (auto* browser : { &batched, &oneByOne })
    {
        settle (*browser);
        browser->clearSearch();
    }

    // The results are empty, so the packs of the matches are taken over whole. The online reply
    // that follows must still find its entries in them, by id and by name.
    batched.mergeLocalMatches (matches);
    batched.addOnlineResults (reply);

    // The reference: the same items, packs and online entries in the same order, each through the
    // call that looks up a single entry. The flag is false for the local items and true for the
    // online ones below.
    for (const auto& match : matches.items)
        oneByOne.addPresetResultToPack (match.packName, match.item, false);

    for (const auto& pack : matches.packs)
        oneByOne.addPackResult (pack);

    for (const auto& item : online)
        oneByOne.addPresetResultToPack (item.getProperty ("pack", "User").toString(), item, true);

    EXPECT_TRUE (batched.results.isEquivalentTo (oneByOne.results))
        << batched.results.toXmlString() << "\n" << oneByOne.results.toXmlString();

    // "Apse" carries the id 1 as text and so stands for "Nave"; of the entries without id or name,
    // only the identical ones merge.
    EXPECT_EQ (namesIn (batched, "Halls"), juce::StringArray ({ "Nave Renamed", "Chancel", "Rain", "Wind", "nave" }));
    // The online "crypt" names no pack and goes to "User". It finds the local "Crypt" by name, and
    // being online it replaces the spelling.
    EXPECT_EQ (namesIn (batched, "User"), juce::StringArray ({ "crypt" }));
    // Ids 2 and 3 share the name "Booth", so the second local item counts as the first one again.
    // The online "Booth" with id 2 only updates it.
    EXPECT_EQ (namesIn (batched, "Rooms"), juce::StringArray ({ "Booth" }));
    EXPECT_EQ (packNamed (batched, "Halls")["producer"].toString(), "Stoneworks");
    EXPECT_TRUE (packNamed (batched, "Vaults").isValid());

    // Online results first: the local packs the results already hold take the matches one by one,
    // the others come in whole, and the results are still those of adding them one by one.
    SearchLayout onlineFirst (processor.get()), onlineFirstOneByOne (processor.get());

    for (auto* browser : { &onlineFirst, &onlineFirstOneByOne })
    {
        settle (*browser);
        browser->clearSearch();
        // A node can have only one parent, so each browser gets its own copy of the reply and
        // neither can take entries away from the other.
        browser->addOnlineResults (reply.createCopy());
    }

    onlineFirst.mergeLocalMatches (matches);

    for (const auto& match : matches.items)
        onlineFirstOneByOne.addPresetResultToPack (match.packName, match.item, false);

    for (const auto& pack : matches.packs)
        onlineFirstOneByOne.addPackResult (pack);

    EXPECT_TRUE (onlineFirst.results.isEquivalentTo (onlineFirstOneByOne.results))
        << onlineFirst.results.toXmlString() << "\n" << onlineFirstOneByOne.results.toXmlString();
    // Every local match with an id or name stands for an online entry; the two titled records are new.
    EXPECT_EQ (namesIn (onlineFirst, "Halls"), juce::StringArray ({ "Nave Renamed", "nave", "Chancel", "Rain", "Wind" }));

    // New packs filled from the library's records by the search thread come in as the merge's own
    // fill makes them.
    shared->getLibrary().updatePackMeta (processor->getName(), juce::ValueTree ("pack", { { "id", 7 }, { "name", "Rooms" }, { "producer", "Booth Makers" } }));
    // The library's record for "Rooms" was added after the earlier comparisons. It holds an id and
    // a producer that are in neither the matches nor the reply, so finding them in the results
    // proves that the library was asked.
    SearchLayout filledBefore (processor.get()), filledInMerge (processor.get());

    for (auto* browser : { &filledBefore, &filledInMerge })
    {
        settle (*browser);
        browser->clearSearch();
    }

    // `prepare` has to come first, as `fillPreparedPacks` works on the packs it has set up. Both
    // run on the test's own thread here.
    matches.prepare();
    matches.fillPreparedPacks (shared->getLibrary(), processor->getName());
    filledBefore.mergeLocalMatches (matches);
    filledInMerge.mergeLocalMatches (matches);

    EXPECT_TRUE (filledBefore.results.isEquivalentTo (filledInMerge.results))
        << filledBefore.results.toXmlString() << "\n" << filledInMerge.results.toXmlString();
    EXPECT_EQ (packNamed (filledBefore, "Rooms")["producer"].toString(), "Booth Makers");
    EXPECT_EQ ((int) packNamed (filledBefore, "Rooms")["id"], 7);
}

TEST_F (BrowserTest, MatchesForPacksTheResultsHoldMergeASliceAMessageAsInOneGoAndANewSearchDropsTheRest)
{
    // Items without ids, as local presets come, in three packs. The later matches are the earlier
    // ones again, their names in capitals (found ignoring case, nothing changed), and as many new:
    // every item is looked up twice (its pack and "All"), so their merge takes several slices.
    const int count = SearchLayout::mergeSliceSize * 3 / 2 + 7;
    const auto matchesOf = [] (int end, bool capitals)
    {
        SearchLayout::LocalMatches matches;

        for (int i = 0; i < end; ++i)
            matches.items.add ({ "Pack " + juce::String (i % 3), item ((capitals ? "ROOM " : "Room ") + juce::String (i)) });

        return matches;
    };

    // `earlier` holds the first half of the items. `later` holds all of them in capitals, so its
    // first half is found again and its second half is new.
    auto earlier = matchesOf (count / 2, false), later = matchesOf (count, true);
    ASSERT_GT (2 * count, 2 * SearchLayout::mergeSliceSize);

    SearchLayout sliced (processor.get()), oneByOne (processor.get());
    sliced.setSize (400, 300);

    for (auto* browser : { &sliced, &oneByOne })
    {
        settle (*browser);
        browser->clearSearch();
    }

    sliced.mergeLocalMatches (earlier);
    EXPECT_FALSE (sliced.isSearching()) << "packs the results lack come in whole at once";
    sliced.mergeLocalMatches (later);
    // `earlier` has created all three packs, so `later` cannot bring in whole ones. The rest of
    // the merge waits in posted messages, and `isSearching` stays true until the last slice is
    // done.
    EXPECT_TRUE (sliced.isSearching()) << "the items for packs the results hold merge in later messages";
    settle (sliced);

    for (const auto* matches : { &earlier, &later })
        for (const auto& match : matches->items)
            oneByOne.addPresetResultToPack (match.packName, match.item, false);

    EXPECT_TRUE (sliced.results.isEquivalentTo (oneByOne.results));
    const auto all = packNamed (sliced, "All").getChildWithName ("presets");
    ASSERT_EQ (all.getNumChildren(), count);
    EXPECT_EQ (all.getChild (0)["name"].toString(), "Room 0") << "an entry found again keeps its name";
    // The last item occurs only in `later`, so it arrives in capitals. Entries of the first half
    // keep their original spelling, as a local match changes nothing it finds.
    EXPECT_EQ (all.getChild (count - 1)["name"].toString(), "ROOM " + juce::String (count - 1));

    ASSERT_EQ (sliced.searchCols.presetColumn.getNumShown(), all.getNumChildren());

    for (int place = 0; place < all.getNumChildren(); ++place)
        ASSERT_EQ (sliced.searchCols.presetColumn.getShownItem (place), all.getChild (place)) << place;

    // A keystroke during the slices: the results are its search's alone (nothing matches, as the
    // processor has no presets), and the slice already posted merges nothing into them.
    sliced.clearSearch();
    sliced.mergeLocalMatches (earlier);
    sliced.mergeLocalMatches (later);
    ASSERT_TRUE (sliced.isSearching());
    // The synchronous notification makes the browser handle the new text inside this call. The
    // slice already posted is therefore delivered after the new search has begun, which is the
    // case to test.
    sliced.searchBox.setText ("Room", juce::sendNotificationSync);
    settle (sliced);
    EXPECT_EQ (packsOf (sliced).getNumChildren(), 0) << sliced.results.toXmlString().substring (0, 400);

    // A browser destroyed during the slices leaves its posted slice nothing to do.
    auto destroyed = std::make_unique<SearchLayout> (processor.get());
    settle (*destroyed);
    destroyed->clearSearch();
    destroyed->mergeLocalMatches (earlier);
    destroyed->mergeLocalMatches (later);
    EXPECT_TRUE (destroyed->isSearching());
    destroyed.reset();
    pumpMessages (50); // a fixed spell: the point is that the posted slice finds no browser
}

TEST_F (BrowserTest, ABrowserThatStartsHiddenSearchesOnlyOnceShown)
{
    addLocalRecords ({ item ("Nave", 5, "Halls") });

    // The second argument makes the browser start hidden: it notes that a search is due and does
    // not start one.
    SearchLayout hidden (processor.get(), true);
    EXPECT_FALSE (hidden.isSearching());
    EXPECT_TRUE (hidden.isSearchPending());
    pumpMessages (50);
    // The "packs" child does not exist yet, so the tree is invalid and not just empty. The waiting
    // time above gives a search started by mistake the chance to create it.
    EXPECT_FALSE (packsOf (hidden).isValid()) << "nothing searched while hidden";

    // Showing the browser starts the pending search within this call; its matches arrive later
    // through messages, hence the `settle`.
    hidden.setVisible (true);
    EXPECT_FALSE (hidden.isSearchPending());
    settle (hidden);
    EXPECT_EQ (namesIn (hidden, "Halls"), juce::StringArray ({ "Nave" }));
}

} // namespace preset_browser_test

namespace preset_browser_test
{
TEST_F (BrowserTest, APresetIsMarkedInstalledOnlyWithTheResponseItNames)
{
    // The file's place spells out product, pack and name. That lets the test find the preset by
    // those three properties as well as by an explicit path.
    const auto saved = presetDir().getChildFile ("Hollowtap/User/My Cellar.fx");
    ASSERT_TRUE (saved.create().wasOk());
    const juce::String missingSound ("http://127.0.0.1:9/API/Media/1/Hollowtap/Not%20Here.wav");
    const juce::String presentSound ("http://127.0.0.1:9/API/Media/1/Hollowtap/Here.wav");
    // Asks for the local file that belongs to this link and creates it, so that the sound counts
    // as downloaded. The other link's file is not created.
    const auto present = getLocalFileForDownload (juce::URL (presentSound));
    ASSERT_TRUE (present.getParentDirectory().createDirectory());
    ASSERT_TRUE (present.replaceWithText ("RIFF"));

    // Builds a result entry with one sound attached. Without a path the preset must be found
    // through "product_name", "pack" and the name; with one, the name may be anything, which the
    // first case uses.
    const auto row = [&] (const juce::String& name, bool withPath, bool isClip, const juce::String& sound)
    {
        juce::ValueTree tree (isClip ? "clip" : "preset");
        tree.setProperty (isClip ? "title" : "name", name, nullptr)
            .setProperty ("product_name", "Hollowtap", nullptr)
            .setProperty ("pack", "User", nullptr);

        if (withPath)
            tree.setProperty ("path", saved.getFullPathName(), nullptr);

        tree.appendChild (juce::ValueTree ("asset").setProperty ("download_link", sound, nullptr), nullptr);
        return tree;
    };

    struct Case { const char* what; juce::ValueTree item; bool cloud; };
    const Case cases[] = {
        { "a saved preset by its path, with its response", row ("Anything", true, false, presentSound), false },
        { "a saved preset by its product, pack and name, with its response", row ("My Cellar", false, false, presentSound), false },
        // Its file came (with a pack, say) but its response did not: it cannot be played.
        { "a saved preset without its response", row ("My Cellar", false, false, missingSound), true },
        { "a preset not on disk", row ("Somewhere Else", false, false, missingSound), true },
        { "a clip whose sound is not on disk", row ("My Cellar", false, true, missingSound), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Built directly from the entry, with no browser or column around it, so the cloud mark
        // depends on the entry and the files on disk alone.
        SearchCols::PresetColumn::PresetItem shown (c.item);
        EXPECT_EQ (shown.showsCloud(), c.cloud);
    }
}

TEST_F (OnlineBrowserTest, ReopenedTheBrowserListsWhatTheWordsInItsBoxFind)
{
    auto browser = std::make_unique<SearchLayout> (processor.get());
    ASSERT_TRUE (waitForIdleClient());
    settle (*browser);

    browser->searchBox.setText ("room", juce::sendNotification);
    ASSERT_TRUE (waitForIdleClient());
    settle (*browser);
    auto searched = packNames (*browser);
    ASSERT_TRUE (searched.contains ("Small Rooms") && searched.contains ("Core")) << searched.joinIntoString (", ");

    // A pack opened in it before it closes narrows nothing after it opens again.
    browser->searchCols.selectPack (packNamed (*browser, "Small Rooms"));
    ASSERT_TRUE (waitForIdleClient());
    browser.reset();

    SearchLayout reopened (processor.get());
    ASSERT_TRUE (waitForIdleClient());
    settle (reopened);

    EXPECT_EQ (reopened.searchBox.getText(), "room");
    auto listed = packNames (reopened);
    // Sorted on both sides, as the test asks which packs are listed, not in which order. With the
    // pack still applied, "Core" would be missing from the list.
    listed.sort (false);
    searched.sort (false);
    EXPECT_EQ (listed, searched);
}

TEST_F (OnlineBrowserTest, APresetSavedUnderANewNameDuringASearchJoinsItsResults)
{
    SearchLayout browser (processor.get());
    ASSERT_TRUE (waitForIdleClient());
    settle (browser);
    browser.searchBox.setText ("cellar", juce::sendNotification);
    ASSERT_TRUE (waitForIdleClient());
    settle (browser);
    ASSERT_TRUE (namesIn (browser, "All").contains ("Cellar Vault"));

    // The current preset is the service's "Cellar Vault", as a load from the results leaves it.
    const auto reply = standin.post ("presets/get_preset/", { { "preset_id", "102" } }).json["preset"];
    ASSERT_TRUE (reply.isObject());
    auto record = processor->getPresetLibrary().getMetaForPreset ("Cellar Vault");
    // Copies the plain values onto the library's record and skips nested objects. The id 102 comes
    // across with them, and the save has to drop it again.
    for (const auto& property : reply.getDynamicObject()->getProperties())
        if (! property.value.isObject())
            record.setProperty (property.name, property.value, nullptr);
    processor->meta = record;
    ASSERT_EQ ((int) processor->meta["id"], 102);

    PresetSavePanel form (processor.get());
    form.nameEditor.setText ("My Cellar");
    // Saves the service's preset under a new name. If the id stayed, a merge would find "Cellar
    // Vault" by it and update that entry instead of adding one.
    form.save();

    EXPECT_FALSE (processor->getCurrentMetadata().hasProperty ("id")) << "a new preset: the service gives it its own id";
    // The new entry arrives through messages, so the test waits for it. "My Cellar" contains the
    // word searched for, "cellar", and therefore belongs in these results.
    ASSERT_TRUE (pumpUntil ([&] { return namesIn (browser, "All").contains ("My Cellar"); }, eventCeilingMs))
        << namesIn (browser, "All").joinIntoString (", ");
    EXPECT_TRUE (namesIn (browser, "All").contains ("Cellar Vault")) << "the preset it came from stays listed";
}
TEST_F (OnlineBrowserTest, WithTheServiceGoneOrHungASearchStillListsTheLocalLibrary)
{
    addLocalRecords ({ item ("Cellar Mine", -1, "User"), item ("Cellar Deep", -1, "Caves") });

    for (const bool hung : { true, false })
    {
        SCOPED_TRACE (hung ? "hung" : "gone");

        if (hung)
            ASSERT_TRUE (standin.inject ("*", "hang", 1000));
        else
            standin.kill();

        SearchLayout browser (processor.get());
        // Waits for the local search alone. Waiting for an idle client would not do here, as its
        // request may get no answer for a long time.
        settle (browser);
        browser.searchBox.setText ("cellar", juce::sendNotification);
        settle (browser);

        // The two local records are all that can be listed without the service, so the exact
        // number also shows that nothing from an earlier round or reply has slipped in.
        ASSERT_TRUE (pumpUntil ([&] { return namesIn (browser, "All").size() == 2; }, eventCeilingMs));
        auto packs = packNames (browser);
        packs.sort (false);
        EXPECT_EQ (packs, juce::StringArray ({ "All", "Caves", "User" }));
    }
}
} // namespace preset_browser_test
