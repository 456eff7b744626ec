// The browser's two result columns on results trees the tests build: tiles and rows following the
// tree, pack selection, row presses and double-clicks, drag texts, asking for more items, and the
// pack tiles with their layout, downloads, artwork and the administrators' artwork drop. The
// online cases run against the local stand-in of the web service.

#include <gtest/gtest.h>

#include "core/FileChecks.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/BrowserLinks.h"
#include "editor/SearchCols.h"
#include "services/NameHelpers.h"
#include "support/MessagePump.h"
#include "support/RequestRecorder.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"

#include <algorithm>

namespace browser_columns_test
{

using namespace hollowtap::test;

namespace
{
constexpr int patienceMs = 60000;

using PackItem = SearchCols::PackColumn::PackItem;
using PresetItem = SearchCols::PresetColumn::PresetItem;

/** A scene processor under the product's name, so that the service's presets are its. */
class ProductProcessor : public SceneProcessor
{
public:
    // The threads are stopped here and not left to the base class: once this destructor has
    // finished, virtual calls no longer reach the overrides below, so a worker still running could
    // find a half-destroyed object.
    ~ProductProcessor() override { stopWorkerThreads(); }
    const juce::String getName() const override { return "Hollowtap"; }

    // Notes the file instead of loading it, so a test can check both that a double-click asked for
    // audio and which file it asked for.
    void loadAudio (juce::File file) override { loadedAudio.add (file); }

    juce::Array<juce::File> loadedAudio;
};

// Builds a bare preset item with no asset child and no link. Tests that need a sound to fetch
// append an "asset" child themselves.
juce::ValueTree preset (const juce::String& name, int id)
{
    return juce::ValueTree ("preset", { { "name", name }, { "id", id } });
}

// Without an id the property is left off altogether, which is not the same as an id of -1: a press
// on a pack without the property filters the search by the pack's name.
juce::ValueTree pack (const juce::String& name, const juce::var& id = {})
{
    juce::ValueTree p ("pack", { { "name", name } });

    if (! id.isVoid())
        p.setProperty ("id", id, nullptr);

    return p;
}

/** Appends item to the "presets" list of p (made when missing); returns the item. */
juce::ValueTree addItem (juce::ValueTree p, juce::ValueTree item)
{
    // A ValueTree is a handle to a shared node, so taking p by value still changes the caller's
    // pack, and the returned item is the very node now in the list. A node has one parent; putting
    // the same item into two packs needs createCopy.
    p.getOrCreateChildWithName ("presets", nullptr).appendChild (item, nullptr);
    return item;
}

// Makes an event whose position is relative to c and whose press position equals its current one,
// so it never counts as a drag. The tests hand it straight to a handler; no real pointer moves.
// With the default mods no mouse button is flagged, so a pop-up click has to be asked for.
juce::MouseEvent pressOn (juce::Component& c, float x, float y, juce::ModifierKeys mods = {}, int clicks = 1)
{
    // One time stands for both the event and the press, so the event carries no hold time.
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, clicks, false);
}

using hollowtap::test::fieldOf;

/** The results view as the browser holds it: listening to the browser's own handle of the tree. */
class ColumnsTest : public SharedStateTest
{
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so TearDown has to put the previous one back before the
        // fixture goes; otherwise a later message would be written into a destroyed object.
        previousSink = setDisplayMessageSink ([this] (const juce::String& text) { notices.add (text); });
        cols = std::make_unique<SearchCols> (processor.get());
        // Listeners belong to the handle and not to the node, so cols is told when this very
        // member is assigned another tree. Adding the listener to a copy of the handle would miss
        // that.
        results.addListener (cols.get());
        cols->linkSearchResults (results);
        cols->setSize (400, 300);
    }

    void TearDown() override
    {
        // The order matters: the listener is taken off while it still exists, and cols goes before
        // the processor, whose raw pointer it was built with.
        results.removeListener (cols.get());
        cols.reset();
        processor.reset();
        setDisplayMessageSink (previousSink);
        SharedStateTest::TearDown();
    }

    API_Adaptor& client() { return shared->getLibrary().api; }

    // Looks the list up in whatever tree results refers to now, so it also works after a test has
    // assigned a new tree, where it makes a fresh list.
    juce::ValueTree packsList() { return results.getOrCreateChildWithName ("packs", nullptr); }

    /** Lets the columns take in the tree's changes. */
    void settle() { pumpMessages (50); }

    // Declared first, so it is destroyed last: the shared data outlives the processor and the
    // columns held below it.
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<ProductProcessor> processor = std::make_unique<ProductProcessor>();
    juce::ValueTree results { "results" };
    std::unique_ptr<SearchCols> cols;
    DisplayMessageSink previousSink;
    juce::StringArray notices;
};
} // namespace

//==============================================================================
TEST_F (ColumnsTest, TilesAndRowsFollowTheTreeAndOnlyTheFirstPackTakesTheFocus)
{
    EXPECT_TRUE (cols->packColumn.tiles.isEmpty());
    EXPECT_TRUE (cols->presetColumn.rows.isEmpty()) << "an empty tree shows nothing";

    auto all = pack ("All", -1);
    addItem (all, preset ("Nave", 301));
    addItem (all, juce::ValueTree ("preset", { { "id", 9 } }));   // neither name nor title
    addItem (all, juce::ValueTree ("clip", { { "title", "Rain On Tin" }, { "id", 8001 } }));
    packsList().appendChild (all, nullptr);
    // The columns take in tree changes while messages are pumped, so each batch of appends is
    // followed by a settle before anything is checked.
    settle();

    ASSERT_EQ (cols->packColumn.tiles.size(), 1);
    EXPECT_EQ (cols->packColumn.focusedPack, all) << "the first pack is focused at once";
    EXPECT_TRUE (cols->packColumn.tiles[0]->selected);
    ASSERT_EQ (cols->presetColumn.rows.size(), 2) << "the row without name or title is not shown";
    EXPECT_EQ (cols->presetColumn.rows[0]->item["name"].toString(), "Nave");
    EXPECT_EQ (cols->presetColumn.rows[1]->item["title"].toString(), "Rain On Tin");
    EXPECT_EQ (cols->presetColumn.rows[1]->getY(), 20);
    // Three items are in the list but two are shown: (2 + 1) * 20 = 60. An item without a label
    // adds nothing to the height.
    EXPECT_EQ (cols->presetColumn.getHeight(), 60) << "20 per row and one more";

    auto later = pack ("Stone Chapels", 3);
    addItem (later, preset ("Crypt", 302));
    packsList().appendChild (later, nullptr);
    settle();

    ASSERT_EQ (cols->packColumn.tiles.size(), 2);
    EXPECT_EQ (cols->packColumn.focusedPack, all) << "a later pack does not take the focus";
    EXPECT_FALSE (cols->packColumn.tiles[1]->selected);

    // Items added to the shown list get a row at their place; a repeated name or title gets none.
    addItem (all, preset ("Apse", 304));
    // The id differs from the first Nave's 301, so it is the repeated name that keeps this item
    // from getting a row.
    addItem (all, preset ("Nave", 999));
    addItem (all, juce::ValueTree ("clip", { { "title", "Rain On Tin" }, { "id", 8002 } }));
    addItem (later, preset ("Vestry", 307));
    settle();

    // Two rows before plus Apse. The second Nave and the second Rain On Tin are repeats, and
    // Vestry went into the pack that is not focused.
    ASSERT_EQ (cols->presetColumn.rows.size(), 3);
    EXPECT_EQ (cols->presetColumn.rows[2]->item["name"].toString(), "Apse");
}

// Assigning to the listened-to handle points it at another node, and the columns have to drop the
// old content and go on with the new tree without being linked again.
TEST_F (ColumnsTest, AReplacedTreeEmptiesBothColumnsAndIsFollowedFromThenOn)
{
    auto all = pack ("All", -1);
    addItem (all, preset ("Nave", 301));
    packsList().appendChild (all, nullptr);
    settle();
    ASSERT_EQ (cols->presetColumn.rows.size(), 1);

    results = juce::ValueTree ("Results");   // the browser clears its search
    // No settle comes before these checks: the listeners are called from within the assignment, so
    // both columns must be empty as soon as it returns.
    EXPECT_TRUE (cols->packColumn.tiles.isEmpty());
    EXPECT_TRUE (cols->presetColumn.rows.isEmpty());
    EXPECT_FALSE (cols->packColumn.focusedPack.isValid());
    // Two ValueTrees are equal when they refer to the same node, so this shows that the columns
    // hold the new tree and not just one that looks like it.
    EXPECT_EQ (cols->results, results);

    auto user = pack ("User");
    addItem (user, preset ("Mine", 1));
    packsList().appendChild (user, nullptr);
    settle();
    ASSERT_EQ (cols->packColumn.tiles.size(), 1);
    EXPECT_EQ (cols->presetColumn.rows.size(), 1);
}

// Rows are reused components laid over a long list. The test compares the components with the list
// after each change of list, scroll position or view size.
TEST_F (ColumnsTest, OnlyThePlacesInViewHaveRowsWhichFollowScrollingSelectionAndShorterLists)
{
    // The item viewport is 300 px high: 15 places of 20 px, 16 while one is cut at each end.
    auto& column = cols->presetColumn;
    auto& viewport = cols->presetViewport;
    constexpr int h = SearchCols::PresetColumn::rowHeight;

    // The running number makes each name distinct, so no item is left out as a repeat and a row's
    // place equals its child index.
    const auto listOf = [] (int count, const juce::String& stem)
    {
        juce::ValueTree list ("presets");

        for (int i = 0; i < count; ++i)
            list.appendChild (preset (stem + " " + juce::String (i), i + 1), nullptr);

        return list;
    };

    // Checks the places from first up to but not including end. The shown count and the height
    // must cover the whole list, while the rows and child components cover just that range.
    const auto expectRows = [&] (const juce::ValueTree& list, int first, int end, const char* what)
    {
        SCOPED_TRACE (what);
        EXPECT_EQ (column.getNumShown(), list.getNumChildren());
        EXPECT_EQ (column.getHeight(), h * (list.getNumChildren() + 1)) << "as high as every item, on screen or not";
        // These two sizes are asserted, not just expected, because the loop below indexes the list
        // by them. The child count is compared as well, to catch a component that left the rows
        // array but stayed in the column.
        ASSERT_EQ (column.rows.size(), end - first);
        ASSERT_EQ (column.getNumChildComponents(), end - first) << "no row left behind, none missing";

        for (int i = 0; i < column.rows.size(); ++i)
        {
            const auto* row = column.rows[i];
            const auto place = first + i;
            EXPECT_EQ (row->getParentComponent(), &column);
            EXPECT_TRUE (row->isVisible());
            EXPECT_EQ (row->item, list.getChild (place));
            EXPECT_EQ (row->rowIndex, place) << "the shade alternates by place in the list";
            EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (0, place * h, column.getWidth(), h));
        }
    };

    const auto thousand = listOf (1000, "Long");
    column.setPresets (thousand);
    // The view is 300 high and 300 / 20 = 15, so places 0 to 14 have rows.
    expectRows (thousand, 0, 15, "the top of a thousand");

    // A row fading after the pointer left, then taken over for another place, shows no fade there.
    column.rows[3]->mouseExit (pressOn (*column.rows[3], 1.0f, 1.0f));
    // Without a running timer here the later check that no row is fading would prove nothing.
    ASSERT_TRUE (column.rows[3]->isTimerRunning());

    // Place 510 is far out of view and has no row when it is selected, so the selection must be
    // kept by item and given to the row that later takes that place.
    column.selectItem (thousand.getChild (510));
    viewport.setViewPosition (0, 500 * h + h / 2);
    // The view spans 500 * 20 + 10 = 10010 to 10310. Place 500 is cut at the top, and place 515,
    // from 10300 to 10320, at the bottom: 16 rows.
    expectRows (thousand, 500, 516, "scrolled half a row past place 500");

    for (const auto* row : column.rows)
    {
        // Both directions are checked: place 510 is selected, and no reused row keeps a selection
        // it had elsewhere.
        EXPECT_EQ (row->selected, row->item == thousand.getChild (510)) << row->rowIndex;
        EXPECT_FALSE (row->isTimerRunning());
        EXPECT_FLOAT_EQ (row->hoverHighlight(), 1.0f);
    }

    // A position past the end is held back by the viewport to the last one possible: 1001 * 20 -
    // 300 = 19720, which is place 986. The last 20 px are the spare place, so 14 rows remain.
    viewport.setViewPosition (0, column.getHeight());
    expectRows (thousand, 986, 1000, "at the end");

    // A viewport made taller shows more places.
    cols->setSize (400, 500);
    ASSERT_EQ (viewport.getViewHeight(), 500);
    // The position is read back, not assumed, since growing the view may move it.
    const auto top = viewport.getViewPositionY();
    // The end is rounded up so that a cut row counts, then limited to the list's length. With the
    // view at its lowest, 20020 - 500 = 19520, the rows run from 976 to 1000, leaving out the
    // spare place.
    expectRows (thousand, top / h, std::min (1000, (top + 500 + h - 1) / h), "a taller view");

    // A shorter list than the view pulls the view back to its top.
    const auto five = listOf (5, "Short");
    column.setPresets (five);
    expectRows (five, 0, 5, "five");

    // The long list is shown again first, so that the empty list has rows to remove.
    column.setPresets (thousand);
    column.setPresets (juce::ValueTree ("presets"));
    EXPECT_EQ (column.getNumChildComponents(), 0) << "an empty list";
    EXPECT_EQ (column.getNumShown(), 0);

    column.setPresets (thousand);
    column.clear();
    EXPECT_EQ (column.getNumChildComponents(), 0) << "cleared";
    EXPECT_TRUE (column.rows.isEmpty());
    // Height is one place more than the items, so a cleared column is still 20 high and not 0.
    EXPECT_EQ (column.getHeight(), h);
}

// The column may be handed a ready-made set of places, or have grown by single additions. Either
// way, showing the list must end in the same places as walking it from the start with placesOf.
TEST_F (ColumnsTest, OfferedPlacesAndAListShownAgainShowWhatAWalkOfTheListShows)
{
    auto& column = cols->presetColumn;
    ReleaseLater released;
    // The column keeps a plain pointer to this local object, and it outlives the test body, so the
    // pointer is set back to null at the end.
    column.releaseTo = &released;

    juce::ValueTree list ("presets");

    for (int i = 0; i < 300; ++i)
        list.appendChild (preset ("Room " + juce::String (i), i + 1), nullptr);

    // An ASSERT inside a lambda returns from the lambda and not from the test, so later steps
    // still run after a mismatch. The trace text tells which step failed.
    const auto expectAsAWalk = [&] (const char* what)
    {
        SCOPED_TRACE (what);
        const auto walk = SearchCols::PresetColumn::placesOf (list);
        // The sizes must match before the loop reads both by the same place.
        ASSERT_EQ (column.getNumShown(), walk.size());

        for (int place = 0; place < walk.size(); ++place)
            ASSERT_EQ (column.getShownItem (place), walk[place]) << place;

        EXPECT_EQ (column.getHeight(), SearchCols::PresetColumn::rowHeight * (walk.size() + 1));
    };

    // An offer made for the list before two more items (one that no row shows) came.
    column.offerPlaces (list, SearchCols::PresetColumn::placesOf (list));
    // The offer covers 300 items and is now behind the list. The column must neither trust it
    // blindly nor lose what came later: Late is to be shown and the item without a name is not.
    list.appendChild (juce::ValueTree ("preset", { { "id", 900 } }), nullptr);
    list.appendChild (preset ("Late", 901), nullptr);
    column.setPresets (list);
    expectAsAWalk ("offered, then grown");

    // Items added one by one (the second a name shown already), then more the column was not told of.
    const auto twin = preset ("Room 7", 902);
    list.appendChild (twin, nullptr);
    // This list hangs outside the results tree, so the listener hears nothing of the append and
    // the test has to tell the column itself.
    column.addPresets ({ twin });
    // 300 rooms and Late make 301. The twin has an id of its own, but its name is taken.
    EXPECT_EQ (column.getNumShown(), 301) << "no second row for a name shown already";
    list.appendChild (preset ("Later", 903), nullptr);
    column.setPresets (list);
    expectAsAWalk ("shown again: the twin too, as a walk places it");

    // A list the column stops showing is let go of where the owner frees it.
    released.take(); // the places showing it again replaced
    column.setPresets (juce::ValueTree ("presets"));
    EXPECT_FALSE (released.isEmpty());
    EXPECT_EQ (column.getNumShown(), 0);
    column.releaseTo = nullptr;
}

// Tiles differ in height, the focused one being taller, so a tile's place cannot be had by one
// division. The test works out the expected places by adding up heights and compares the column
// with that.
TEST_F (ColumnsTest, OnlyThePacksInViewHaveTilesWhichFollowScrollingAndTheFocus)
{
    auto& column = cols->packColumn;
    auto& viewport = cols->packViewport;
    constexpr int count = 60;

    for (int i = 0; i < count; ++i)
        packsList().appendChild (pack ("Pack " + juce::String (i), i + 1), nullptr);

    settle();

    // The width is taken as laid out, after settling, and each expected height below follows from
    // it.
    const auto w = column.getWidth();
    const auto focusedHeight = std::min (w, SearchCols::PackColumn::maxTileHeight);
    const auto otherHeight = std::min (w / 2, SearchCols::PackColumn::maxTileHeight);
    constexpr int gap = SearchCols::PackColumn::tileGap;

    const auto expectTilesInView = [&] (int focused, const char* what)
    {
        SCOPED_TRACE (what);
        EXPECT_EQ (column.getNumShown(), count);
        // One focused tile, the other tiles with a gap for each, and the margin. For a column 150
        // wide that is 150 + 59 * (75 + 2) + 16 = 4709.
        EXPECT_EQ (column.getHeight(), focusedHeight + (count - 1) * (otherHeight + gap) + SearchCols::PackColumn::bottomMargin)
            << "as high as every pack, in view or not";

        // The places a tile overlaps the view at: computed from the heights alone.
        const auto top = viewport.getViewPositionY(), bottom = top + viewport.getViewHeight();
        juce::Array<int> expected;

        for (int place = 0, y = 0; place < count; ++place)
        {
            const auto h = place == focused ? focusedHeight : otherHeight;

            // Both comparisons are strict: a tile whose edge just touches the view's edge has no
            // visible pixel and is not expected.
            if (y < bottom && y + h > top)
                expected.add (place);

            // Moves on for tiles out of view as well, since each of them pushes down those that
            // follow.
            y += h + gap;
        }

        ASSERT_EQ (column.tiles.size(), expected.size());
        ASSERT_EQ (column.getNumChildComponents(), expected.size()) << "no tile left behind, none missing";
        // Guards the test itself: if the view held all 60 packs, matching counts would say nothing
        // about tiles being left out.
        EXPECT_LT (column.tiles.size(), count);

        for (int i = 0; i < column.tiles.size(); ++i)
        {
            const auto* tile = column.tiles[i];
            const auto place = expected[i];
            EXPECT_EQ (tile->pack, packsList().getChild (place));
            EXPECT_EQ (tile->getBounds(), column.getPlaceBounds (place));
            // Checked apart from the bounds above, which come from the column's own reckoning and
            // could be wrong in the same way as the tile.
            EXPECT_EQ (tile->getHeight(), place == focused ? focusedHeight : otherHeight);
            EXPECT_EQ (tile->selected, place == focused);
        }
    };

    expectTilesInView (0, "the top, the first pack focused");

    // The top lands inside a tile, not on an edge. For a column 150 wide it is 30 * 77 + 37 =
    // 2347, and place 29, counted from 0, spans 2308 to 2383, so a tile cut at the top must still
    // exist.
    viewport.setViewPosition (0, 30 * (otherHeight + gap) + otherHeight / 2);
    expectTilesInView (0, "scrolled half a tile past the thirtieth");
    // The focus belongs to the column and not to a tile, so it stays while the focused pack has no
    // component.
    EXPECT_EQ (column.tileFor (packsList().getChild (0)), nullptr) << "the focused pack, out of view, has no tile";

    // The first pack shrinks and place 31 grows. The total height stays the same, but the places
    // between them move up, so the tiles in view have to be found anew.
    cols->selectPack (packsList().getChild (31));
    expectTilesInView (31, "a pack in view focused");

    viewport.setViewPosition (0, column.getHeight());
    expectTilesInView (31, "at the end");

    cols->setSize (400, 600);
    expectTilesInView (31, "a taller view");

    results = juce::ValueTree ("Results");
    EXPECT_EQ (column.getNumChildComponents(), 0) << "cleared";
    EXPECT_EQ (column.getNumShown(), 0);
}

TEST_F (ColumnsTest, ARowIsSelectedByAClickAndNotByTheLoadedPresetsName)
{
    // The loaded scene bears the name of one of the rows below, which on its own must not select
    // that row.
    processor->meta.setProperty ("name", "Room 3", nullptr);

    auto all = pack ("All", -1);
    for (int i = 0; i < 10; ++i)
        addItem (all, preset ("Room " + juce::String (i), 100 + i));
    packsList().appendChild (all, nullptr);
    settle();

    EXPECT_FALSE (cols->presetColumn.focusedItem.isValid()) << "nothing selected before a click";
    for (auto* r : cols->presetColumn.rows)
        EXPECT_FALSE (r->selected) << r->item["name"].toString();

    // Ten rows of 20 fit in the 300 px view, so the sixth has a component.
    auto* clicked = cols->presetColumn.rows[5];
    ASSERT_NE (clicked, nullptr);
    // The item is kept and its row looked up again afterwards, so the last check does not depend
    // on the same component surviving refreshUI.
    const auto picked = clicked->item;
    cols->mouseDown (pressOn (*clicked, 5.0f, 5.0f));
    cols->refreshUI();
    EXPECT_EQ (cols->presetColumn.focusedItem, picked);
    EXPECT_EQ (std::count_if (cols->presetColumn.rows.begin(), cols->presetColumn.rows.end(), [] (auto* r) { return r->selected; }), 1);
    EXPECT_TRUE (cols->presetColumn.rowFor (picked)->selected);
}

// A press has to change several things together: the focus, the rows, the client's search filter
// and paging, its stored replies, and the scroll position of the items.
TEST_F (ColumnsTest, ATilePressFiltersTheSearchByThePackResetsTheClientAndScrollsTheItemsToTheTop)
{
    auto all = pack ("All", -1);
    for (int i = 0; i < 40; ++i)
        addItem (all, preset ("Room " + juce::String (i), 100 + i));

    auto byName = pack ("Local Finds");
    addItem (byName, preset ("Shed", 7));
    auto byId = pack ("Stone Chapels", 3);
    addItem (byId, juce::ValueTree ("clip", { { "title", "Crypt" }, { "id", 302 } }));

    for (auto p : { all, byName, byId })
        packsList().appendChild (p, nullptr);

    settle();
    ASSERT_EQ (cols->packColumn.tiles.size(), 3);
    // 40 items make the column 41 * 20 = 820 high in a view of 300, so 300 is a position that can
    // be reached.
    cols->presetViewport.setViewPosition (0, 300);
    ASSERT_GT (cols->presetViewport.getViewPositionY(), 0);

    // A reference to the client's live search, so it shows what each press changed. Paging starts
    // at values other than 0 so that the reset can be seen.
    auto& search = client().currentSearch;
    search.searchType = SearchParameters::presets;
    search.page = 4;
    search.pageCount = 9;

    // A packId of -1 and an empty packName mean that no such filter is set. The cases run in
    // order: the second also shows that the name left by the first is cleared.
    struct Row { const char* shows; int tile; int packId; const char* packName; int rows; };
    const Row rows[] = {
        { "a pack without id filters by name", 1, -1, "Local Finds", 1 },
        { "a pack with an id filters by id", 2, 3, "", 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // The odd field makes this text unlike a real reply, so it can be recognised among the
        // stored ones.
        const juce::String earlierReply ("{\"presets\":[],\"before\":\"the press\"}");
        client().saveResponse (juce::URL (client().getBaseAddress() + "presets/get_presets/"), earlierReply);
        ASSERT_FALSE (client().getResponses().isEmpty());

        // Fetched anew in each pass, as the previous press changed the focus and with it the
        // layout.
        auto* tile = cols->packColumn.tiles[row.tile];
        cols->mouseDown (pressOn (*tile, 10.0f, 10.0f));

        EXPECT_EQ (cols->packColumn.focusedPack, tile->pack);
        EXPECT_TRUE (tile->selected);
        EXPECT_FALSE (cols->packColumn.tiles[0]->selected);
        // Checked without pumping messages: the rows change within the press itself.
        EXPECT_EQ (cols->presetColumn.rows.size(), row.rows);
        EXPECT_EQ (search.packId, row.packId);
        EXPECT_EQ (search.packName, row.packName);
        EXPECT_EQ (search.page, 0);
        EXPECT_EQ (search.pageCount, 0);
        // The press's own search may already have failed against the closed port and left its reply:
        // what must be gone is the reply from before the press.
        const auto responses = client().getResponses();
        EXPECT_FALSE (std::any_of (responses.begin(), responses.end(), [&] (const auto& r) { return r.text == earlierReply; }))
            << "the client was reset";
    }

    settle();
    EXPECT_EQ (cols->presetViewport.getViewPositionY(), 0);
}

// The same preset is listed under All and under its own pack. Pressing its row must lead the focus
// to the pack whose node the row holds.
TEST_F (ColumnsTest, ARowPressSelectsItAndFocusesItsPack)
{
    auto all = pack ("All", -1);
    auto urban = pack ("Urban Spaces", 2);
    // The original lives in Urban Spaces and a copy goes to All, because a node cannot have two
    // parents.
    const auto stairwell = addItem (urban, preset ("Stairwell", 203));
    addItem (all, stairwell.createCopy());
    packsList().appendChild (all, nullptr);
    packsList().appendChild (urban, nullptr);
    settle();

    cols->mouseDown (pressOn (*cols->packColumn.tiles[1], 5.0f, 5.0f));
    ASSERT_EQ (cols->presetColumn.rows.size(), 1);
    // Moves the focus alone and leaves the rows as they are, so the row shown belongs to a pack
    // that is not focused until it is pressed.
    cols->packColumn.setFocusedPack (all);

    auto* row = cols->presetColumn.rows[0];
    cols->mouseDown (pressOn (*row, 5.0f, 5.0f));
    EXPECT_TRUE (row->selected);
    // Equality is by node, so the copy listed under All would not pass here although its
    // properties are the same.
    EXPECT_EQ (cols->presetColumn.focusedItem, stairwell);
    EXPECT_EQ (cols->packColumn.focusedPack, urban) << "the item's own pack";
}

TEST_F (ColumnsTest, AnAdministratorsPopUpClickOnATileOrRowOpensTheTreeInspector)
{
    if (! hasDisplay())
        GTEST_SKIP() << "menus need a display";

    // Names the administrator for the length of this test; the variable is put back when the
    // object goes.
    const ScopedEnvironment admins ("HOLLOWTAP_ADMIN_IDENTITIES", "boss@example.com");
    auto all = pack ("All", -1);
    addItem (all, preset ("Nave", 301));
    packsList().appendChild (all, nullptr);
    settle();
    ASSERT_EQ (cols->presetColumn.rows.size(), 1);

    struct Row { const char* shows; const char* email; bool popUp; bool opens; };
    const Row rows[] = {
        { "an administrator's pop-up click", "boss@example.com", true, true },
        { "an administrator's plain click", "boss@example.com", false, false },
        { "someone else's pop-up click", "someone@example.com", true, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        shared->getUserData().setProperty ("email", row.email, nullptr);
        // The right button flag is what JUCE counts as a pop-up click; a value of 0 stands for a
        // click without it.
        const juce::ModifierKeys mods (row.popUp ? juce::ModifierKeys::rightButtonModifier : 0);

        // The casts give the list one element type, since a tile and a row are different classes.
        for (juce::Component* target : { (juce::Component*) cols->packColumn.tiles[0], (juce::Component*) cols->presetColumn.rows[0] })
        {
            cols->mouseDown (pressOn (*target, 5.0f, 5.0f, mods));
            // Closes whatever is open and tells whether there was anything, so one call both
            // checks the case and clears up after it.
            EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), row.opens);
            // Lets the closed menu go away, so that the next dismissal does not count it again.
            settle();
        }
    }
}

// Rows are built on their own here, without a column. The first part compares the marks with links
// and files; the second counts file checks to show that painting causes none.
TEST_F (ColumnsTest, ARowShowsACloudWhileItsSoundIsNotOnDiskAndAPlayMarkForAnAssetPreviewOnly)
{
    const juce::String base = client().getBaseAddress() + "API/Media/1/Rows/";
    const auto present = getLocalFileForDownload (juce::URL (base + "here.wav"));
    ASSERT_TRUE (present.getParentDirectory().createDirectory());
    // The content need not be real audio: a file at the link's local place is enough to take the
    // cloud away.
    ASSERT_TRUE (present.replaceWithText ("RIFF"));

    // Appends the link as an "asset" child and returns the same node, so calls can be nested in
    // the table below. A link set on the item itself is a different case, covered by the fifth
    // row.
    auto withAsset = [] (juce::ValueTree item, const char* key, const juce::String& link)
    {
        item.appendChild (juce::ValueTree ("asset", { { key, link } }), nullptr);
        return item;
    };

    struct Row { const char* shows; juce::ValueTree item; bool cloud; bool play; };
    const Row rows[] = {
        { "a download link not on disk", withAsset (preset ("A", 1), "download_link", base + "missing.wav"), true, false },
        { "a download link on disk", withAsset (preset ("B", 2), "download_link", base + "here.wav"), false, false },
        { "an asset preview only", withAsset (preset ("C", 3), "preview_link", base + "c_p.mp3"), true, true },
        { "an asset preview, but a local path", withAsset (preset ("D", 4).setProperty ("path", "/p/D.fx", nullptr),
                                                           "preview_link", base + "d_p.mp3"), true, false },
        { "its own preview link", preset ("E", 5).setProperty ("preview_link", base + "here.wav", nullptr), false, false },
        { "no link at all", preset ("F", 6), false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        PresetItem shown (row.item);
        EXPECT_EQ (shown.showsCloud(), row.cloud);
        EXPECT_EQ (shown.showsPlayIcon(), row.play);

        // What is on disk was looked at when the row took its item: painting looks again at nothing.
        shown.setSize (200, SearchCols::PresetColumn::rowHeight);
        // Taken after the row was built, so the checks made when it took its item are not counted.
        const auto checksBefore = FileChecks::getCount();
        shown.createComponentSnapshot (shown.getLocalBounds());
        shown.mouseExit (pressOn (shown, 1.0f, 1.0f));

        // The timer is driven by hand, with a paint after each tick, so every step of the fade is
        // covered without waiting. The loop ends when the row stops its own timer.
        while (shown.isTimerRunning())
        {
            shown.timerCallback();
            shown.createComponentSnapshot (shown.getLocalBounds());
        }

        EXPECT_EQ (FileChecks::getCount(), checksBefore);
    }

    // A sound arriving later shows once the row is told to look again.
    PresetItem arriving (withAsset (preset ("G", 7), "download_link", base + "later.wav"));
    EXPECT_TRUE (arriving.showsCloud());
    // The folder exists already, made for here.wav above.
    ASSERT_TRUE (getLocalFileForDownload (juce::URL (base + "later.wav")).replaceWithText ("RIFF"));
    EXPECT_TRUE (arriving.refreshDiskState());
    EXPECT_FALSE (arriving.showsCloud());
}

// The ticks are called by hand, so the fade is checked by number of ticks and not by time.
TEST_F (ColumnsTest, ARowsHighlightFadesOverFiftyTicksAfterThePointerLeaves)
{
    PresetItem row (preset ("Nave", 301));
    EXPECT_FLOAT_EQ (row.hoverHighlight(), 1.0f) << "never hovered";

    row.mouseExit (pressOn (row, 1.0f, 1.0f));
    EXPECT_TRUE (row.isTimerRunning());
    // Leaving sets the highlight to 1.5, and each tick takes away 0.5 / 50 = 0.01, so 25 ticks
    // bring it to 1.25.
    EXPECT_FLOAT_EQ (row.hoverHighlight(), 1.5f);

    for (int i = 0; i < 25; ++i)
        row.timerCallback();
    EXPECT_FLOAT_EQ (row.hoverHighlight(), 1.25f);

    // With the 25 above this makes 51 ticks, one more than the fade needs, so the timer has had a
    // tick at which to find the end.
    for (int i = 0; i < 26; ++i)
        row.timerCallback();
    EXPECT_FLOAT_EQ (row.hoverHighlight(), 1.0f);
    EXPECT_FALSE (row.isTimerRunning());
}

// The text is chosen by order of preference, so each case gives a preferred value together with a
// lesser one, or leaves the preferred ones out.
TEST_F (ColumnsTest, ADragCarriesThePathElseTheDownloadLinkElseThePreviewLink)
{
    struct Row { const char* shows; juce::NamedValueSet properties; const char* text; };
    const Row rows[] = {
        { "a local preset", { { "name", "A" }, { "path", "/p/A.fx" }, { "download_link", "https://x/a" } }, "/p/A.fx" },
        { "an online-only preset", { { "name", "B" }, { "download_link", "https://x/b" }, { "preview_link", "https://x/b_p.mp3" } }, "https://x/b" },
        { "a clip with a preview only", { { "title", "C" }, { "preview_link", "https://x/c_p.mp3" } }, "https://x/c_p.mp3" },
        { "nothing to carry", { { "name", "D" } }, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        juce::ValueTree item ("preset");
        for (const auto& p : row.properties)
            item.setProperty (p.name, p.value, nullptr);

        PresetItem shown (item);
        EXPECT_EQ (shown.getDragText(), row.text);

        juce::String external;
        juce::DragAndDropTarget::SourceDetails details (shown.getDragText(), &shown, {});
        // Returns false when there is nothing to carry, so an empty text is not dropped into
        // another program.
        EXPECT_EQ (shown.shouldDropTextWhenDraggedExternally (details, external), juce::String (row.text).isNotEmpty());
        EXPECT_EQ (external, row.text);

        const auto picture = shown.createDragImage();
        // The row was never given a size, so the picture's 200 by 20 cannot have come from the
        // row's bounds.
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 200, 20));
    }
}

// More is asked for when fewer items are listed than the pack's preset_count and the rows do not
// fill the view. Which request goes out depends on whether the search is already on that pack.
TEST_F (ColumnsTest, MoreItemsComeAsTheNextPageOrThePacksOwnListingButNotWhileTheListNeedsScrolling)
{
    RequestRecorder recorded;
    auto& search = client().currentSearch;

    // packId is the id of the pack put into the tree, and clientPack the one the search is on
    // beforehand. items are listed and count is what the pack says it has.
    struct Row { const char* shows; int packId; const char* text; int clientPack; int items; int count; const char* expected; };
    const Row rows[] = {
        { "all packs with a text: the next page", -1, "urban", -1, 2, 5, "page 2" },
        { "the listed pack without text: the next page", 3, "", 3, 2, 5, "page 2" },
        { "a pack the search is not on: its listing", 3, "urban", -1, 2, 5, "listing of 3" },
        { "a pack the search is not on, without text: its listing", 3, "", 2, 2, 5, "listing of 3" },
        { "everything shown: nothing", 3, "", 3, 5, 5, "" },
        { "more rows than the view holds: nothing", -1, "urban", -1, 30, 50, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // Redirecting the tree empties the columns, so the pack added below is again the first and
        // takes the focus.
        results = juce::ValueTree ("Results");
        auto p = pack ("Stone Chapels", row.packId);
        p.setProperty ("preset_count", row.count, nullptr);
        for (int i = 0; i < row.items; ++i)
            addItem (p, preset ("Room " + juce::String (i), 300 + i));

        // The search state is set before the pack is appended, because taking in the pack is what
        // makes the columns ask. Being on page 1 of 3 means the next page is 2.
        search.searchText = row.text;
        search.packId = row.clientPack;
        search.page = 1;
        search.pageCount = 3;
        search.searchType = SearchParameters::presets;
        // Cleared right before the append, so that requests caused by the previous case or the
        // redirect are not counted.
        recorded.clear (client());
        packsList().appendChild (p, nullptr);
        settle();

        // A pack's own listing asks for its first page with an empty search text; a further page of
        // the search leaves an empty text out.
        juce::StringArray seen;
        for (const auto& r : recorded.of (client()))
            if (r.endpoint == "presets/get_presets/")
                seen.add (r.fields.containsKey ("search") && r.fields["search"].isEmpty()
                              ? "listing of " + r.fields["pack_id"]
                              : "page " + r.fields["page"]);

        EXPECT_EQ (seen.joinIntoString (", "), row.expected);
    }
}

// A pack may first be known by name alone. When an item arrives in it, the library's record of
// that name supplies the id, without touching the item's own id or an id the pack has.
TEST_F (ColumnsTest, AnItemAddedToAnUnfocusedPackGivesThatPackTheIdOfTheLibrarysRecordOfIt)
{
    juce::ValueTree record ("pack", { { "id", 2 }, { "name", "Urban Spaces" } });
    shared->getLibrary().updatePackMeta ("Hollowtap", record);

    auto all = pack ("All", -1);
    addItem (all, preset ("Nave", 301));
    auto withoutId = pack ("Urban Spaces");
    auto withId = pack ("Stone Chapels", 7);
    for (auto p : { all, withoutId, withId })
        packsList().appendChild (p, nullptr);
    settle();
    // Both other packs must be out of focus for the case to be the one meant.
    ASSERT_EQ (cols->packColumn.focusedPack, all);

    auto stairwell = addItem (withoutId, preset ("Stairwell", 203).setProperty ("pack", "Urban Spaces", nullptr));
    auto crypt = addItem (withId, preset ("Crypt", 302).setProperty ("pack", "Stone Chapels", nullptr));
    settle();

    // The default of -1 keeps a pack that is still without an id from reading as 0.
    EXPECT_EQ ((int) withoutId.getProperty ("id", -1), 2) << "the pack takes the record's id";
    EXPECT_EQ ((int) stairwell["id"], 203) << "the item keeps its own";
    EXPECT_EQ ((int) withId["id"], 7) << "a pack with an id keeps it";
    EXPECT_EQ ((int) crypt["id"], 302);
}

//==============================================================================
TEST_F (ColumnsTest, TilesAreHalfAsHighAsWideTheFocusedOneSquareAtMost200)
{
    // At 300 wide the square is cut from 300 to 200 while the others are 150. At 500 half the
    // width, 250, is cut as well, so both kinds end at 200.
    struct Row { int width; int selectedHeight; int otherHeight; };
    const Row rows[] = { { 150, 150, 75 }, { 300, 200, 150 }, { 500, 200, 200 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.width);
        // A column of its own, in no viewport: all three packs get tiles although the column
        // starts only 100 high.
        SearchCols::PackColumn column;
        column.setSize (row.width, 100);
        juce::ValueTree packs ("packs");
        for (auto p : { pack ("Urban Spaces", 2), pack ("Stone Chapels", 3), pack ("Small Rooms", 4) })
            packs.appendChild (p, nullptr);

        column.addPacks (packs);
        ASSERT_EQ (column.tiles.size(), 3);

        const auto h = row.selectedHeight, o = row.otherHeight;
        EXPECT_EQ (column.tiles[0]->getBounds(), juce::Rectangle<int> (0, 0, row.width, h));
        EXPECT_EQ (column.tiles[1]->getBounds(), juce::Rectangle<int> (0, h + 2, row.width, o));
        EXPECT_EQ (column.tiles[2]->getBounds(), juce::Rectangle<int> (0, h + o + 4, row.width, o));
        // Two gaps of 2 and a margin of 16 are added to the tiles. At 300 wide: 200 + 2 * 150 + 4
        // + 16 = 520.
        EXPECT_EQ (column.getHeight(), h + 2 * o + 4 + 16);

        // Only a square tile holds its buttons.
        for (auto* tile : column.tiles)
        {
            // Buttons are placed by the tile's width, so a tile lower than it is wide leaves them
            // partly or wholly below its edge, where they are clipped although still marked
            // visible.
            const auto inside = tile->getLocalBounds().contains (tile->viewButton.getBounds())
                                && tile->getLocalBounds().contains (tile->downloadButton.getBounds());
            EXPECT_EQ (inside, tile->getWidth() == tile->getHeight());
            EXPECT_TRUE (tile->viewButton.isVisible());
            EXPECT_FALSE (tile->buyButton.isVisible()) << "the unlock button never shows";
        }

        // At 150 wide s is 25 and the button is at 48, 121, ending at 146 of 150. At 300 wide s is
        // 50 and it runs from 196 to 246, past the tile's height of 200.
        const auto s = row.width / 6;
        EXPECT_EQ (column.tiles[0]->viewButton.getBounds(),
                   juce::Rectangle<int> (row.width / 2 - s - 2, h / 2 + row.width / 2 - s - 4, s, s));
    }

    SearchCols::PackColumn empty;
    empty.setSize (150, 100);
    empty.addPacks (juce::ValueTree ("packs"));
    // With no tiles there are no gaps either, just the margin.
    EXPECT_EQ (empty.getHeight(), 16);
}

// Nook is an ordinary pack and serves as the contrast to the two collections.
TEST_F (ColumnsTest, TheAllAndUserTilesHaveNoButtonsAndNoCount)
{
    for (auto p : { pack ("All", -1), pack ("User"), pack ("Nook", 4) })
    {
        SCOPED_TRACE (p["name"].toString());
        addItem (p, preset ("Closet", 401));
        PackItem tile (p);
        tile.setSize (150, 150);
        const bool collection = p["name"] != "Nook";

        EXPECT_EQ (tile.isCollection(), collection);
        EXPECT_EQ (tile.viewButton.isVisible(), ! collection);
        EXPECT_EQ (tile.downloadButton.isVisible(), ! collection);
        EXPECT_FALSE (tile.buyButton.isVisible());
        EXPECT_EQ (tile.getItemCount(), 1) << "no preset_count: the listed items";

        // Without artwork every tile, "All" and "User" too, shows only its shade left of the name.
        tile.setSize (150, 75);
        // The square is centred in the tile's height: (75 - 37) / 2 = 19.
        const auto picture = tile.createComponentSnapshot ({ 8, 19, 37, 37 });
        bool marked = false;
        // Looks for a drawn mark as a jump in brightness of more than 0.2 between two neighbouring
        // pixels of a line. A smooth shade passes; the edge of a symbol would not. Both loops stop
        // at the first jump.
        for (int y = 0; y < picture.getHeight() && ! marked; ++y)
            for (int x = 1; x < picture.getWidth() && ! marked; ++x)
                marked = std::abs (picture.getPixelAt (x, y).getBrightness() - picture.getPixelAt (x - 1, y).getBrightness()) > 0.2f;
        EXPECT_FALSE (marked);
    }

    auto counted = pack ("Urban Spaces", 2);
    counted.setProperty ("preset_count", 4, nullptr);
    // The pack lists no items at all, so the 4 can come from nothing but preset_count.
    EXPECT_EQ (PackItem (counted).getItemCount(), 4);
    EXPECT_EQ (PackItem (juce::ValueTree ("pack", { { "pack_name", "Field Kit" } })).getTitle(), "Field Kit");
}

TEST_F (ColumnsTest, DownloadedArtworkIsShownAndArtworkThatIsNoPictureIsDeleted)
{
    const juce::URL link (client().getBaseAddress() + "API/Media/1/Packs/3.png");
    const auto file = getLocalFileForDownload (link);
    // An empty File here would mean that the link has no local place, and the rest of the test
    // would work on nothing.
    ASSERT_NE (file, juce::File());
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    auto p = pack ("Stone Chapels", 3);
    p.setProperty ("image_link", link.toString (true), nullptr);

    // An error page saved under the picture's name, as a failed download could leave it.
    ASSERT_TRUE (file.replaceWithText ("<html>not found</html>"));
    {
        // The tile reads its artwork while it is constructed, so the outcome can be checked at
        // once.
        PackItem tile (p);
        EXPECT_FALSE (file.exists()) << "what does not load as a picture is deleted";
        EXPECT_EQ (tile.imageFile, juce::File());
    }

    juce::Image picture (juce::Image::RGB, 32, 32, true);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    {
        // The inner scope closes the stream, and so writes out its buffer, before a tile reads the
        // file.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    PackItem tile (p);
    EXPECT_EQ (tile.imageFile, file);
    EXPECT_EQ (tile.image.getWidth(), 32);

    // A tile of the columns follows its pack's properties: artwork named later is taken in.
    auto later = pack ("Urban Spaces", 2);
    packsList().appendChild (later, nullptr);
    settle();
    ASSERT_EQ (cols->packColumn.tiles.size(), 1);
    // This pack names its picture by another property than the one above, so both names are shown
    // to work.
    later.setProperty ("artwork_link", link.toString (true), nullptr);
    settle();
    EXPECT_EQ (cols->packColumn.tiles[0]->imageFile, file);
}

//==============================================================================
namespace
{
/** The stand-in, running and named to the product before anything of the product exists. */
struct StandinFirst
{
    // Used as the fixture's first base class, this is built before the members of ColumnsTest and
    // destroyed after them. Inside it standin has to come first, because the next member reads its
    // address.
    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    ScopedEnvironment admins { "HOLLOWTAP_ADMIN_IDENTITIES", "boss@example.com" };
};

/** The columns against the stand-in, with a signed-in user. */
class OnlineColumnsTest : private StandinFirst, public ColumnsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
        ColumnsTest::SetUp();
        ASSERT_TRUE (waitForQuietLibrary (*shared));
        previousUser = API_Adaptor::getUserData();
    }

    void TearDown() override
    {
        // The user is put back before the base class takes the product's objects down.
        API_Adaptor::setUserData (previousUser);
        ColumnsTest::TearDown();
    }

    void signIn (const juce::String& email, int id)
    {
        auto user = shared->getUserData();
        user.setProperty ("email", email, nullptr).setProperty ("id", id, nullptr);
        API_Adaptor::setUserData (user);
    }

    // since is a log position taken earlier with logSize, so that just the requests from that
    // point on are returned.
    juce::Array<juce::var> logOf (const juce::String& path, int since = 0) const
    {
        return standin.logOf (path, since);
    }

    int logSize() const { return standin.log().size(); }

    bool waitForLogOf (const juce::String& path, int count, int since) const
    {
        return standin.waitForLogOf (path, count, since, patienceMs);
    }

    // Relies on the address ending in a slash.
    juce::String media (const juce::String& path) const { return standin.address() + "API/Media/1/" + path; }

    using StandinFirst::standin;
    juce::ValueTree previousUser;
};
} // namespace

// One spot on the row does two things, depending on whether the sound is on disk, so the same
// press is made before and after the download.
TEST_F (OnlineColumnsTest, TheRightEndOfARowDownloadsAMissingSoundAndBuysOneThatIsThere)
{
    signIn ("test@example.org", 1);
    auto all = pack ("All", -1);
    auto nave = addItem (all, preset ("Nave", 301));
    nave.appendChild (juce::ValueTree ("asset", { { "download_link", media ("Hollowtap/Nave.wav") } }), nullptr);
    packsList().appendChild (all, nullptr);
    settle();
    ASSERT_EQ (cols->presetColumn.rows.size(), 1);
    auto* row = cols->presetColumn.rows[0];
    const auto file = getLocalAssetFile (nave);
    ASSERT_FALSE (file.exists());
    EXPECT_TRUE (row->showsCloud());

    auto since = logSize();
    // 25 px from the edge is outside the sensitive end and 5 px, used below, is inside it.
    cols->mouseDown (pressOn (*row, (float) row->getWidth() - 25.0f, 5.0f));
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no download.
    EXPECT_TRUE (logOf ("API/Media/1/Hollowtap/Nave.wav", since).isEmpty()) << "left of the right end: no download";

    cols->mouseDown (pressOn (*row, (float) row->getWidth() - 5.0f, 5.0f));
    // The file's presence alone is not enough: the client must also be done, or the next press
    // could meet a download still running.
    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile() && ! client().isDownloading ({}); }, patienceMs));
    const auto downloads = logOf ("API/Media/1/Hollowtap/Nave.wav", since);
    // since was taken before both presses, so a single entry also confirms that the first one sent
    // nothing late.
    ASSERT_EQ (downloads.size(), 1);
    EXPECT_EQ (downloads[0]["method"].toString(), "GET");
    EXPECT_TRUE (logOf ("presets/purchase/", since).isEmpty());
    EXPECT_TRUE (pumpUntil ([&] { return ! row->showsCloud(); }, patienceMs)) << "the finished download takes the cloud away";

    since = logSize();
    cols->mouseDown (pressOn (*row, (float) row->getWidth() - 5.0f, 5.0f));
    const auto purchases = logOf ("presets/purchase/", since);
    ASSERT_EQ (purchases.size(), 1);
    EXPECT_EQ (purchases[0]["method"].toString(), "POST");
    EXPECT_EQ (fieldOf (purchases[0], "preset_id"), "301");
    EXPECT_EQ (fieldOf (purchases[0], "user_id"), "1");
    EXPECT_TRUE (logOf ("API/Media/1/Hollowtap/Nave.wav", since).isEmpty());
}

TEST_F (OnlineColumnsTest, ADoubleClickLoadsAPresetByNameAndFetchesAMissingClip)
{
    auto all = pack ("All", -1);
    auto nave = addItem (all, preset ("Nave", 301));
    auto clip = addItem (all, juce::ValueTree ("clip", { { "title", "Creek Stones" }, { "id", 8002 } }));
    // The link has its spaces encoded, and getLocalAssetFile below must give the same file that
    // the download writes.
    clip.appendChild (juce::ValueTree ("asset", { { "download_link", media ("Tamberlyn/Field%20Kit/Creek%20Stones.wav") } }), nullptr);
    packsList().appendChild (all, nullptr);
    settle();
    ASSERT_EQ (cols->presetColumn.rows.size(), 2);

    // The search type is set to suit the kind of row before each double-click.
    client().currentSearch.searchType = SearchParameters::presets;
    cols->mouseDoubleClick (pressOn (*cols->presetColumn.rows[0], 5.0f, 5.0f, {}, 2));
    // The name alone is not enough; the scene must also have finished loading before the test goes
    // on.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getCurrentPresetName() == "Nave" && ! processor->isSceneInFlight(); },
                            patienceMs));

    client().currentSearch.searchType = SearchParameters::audioClips;
    const auto file = getLocalAssetFile (clip);
    ASSERT_FALSE (file.exists());
    cols->mouseDoubleClick (pressOn (*cols->presetColumn.rows[1], 5.0f, 5.0f, {}, 2));
    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile() && ! client().isDownloading ({}); }, patienceMs));
    EXPECT_TRUE (processor->loadedAudio.isEmpty()) << "the first double-click only fetches";

    cols->mouseDoubleClick (pressOn (*cols->presetColumn.rows[1], 5.0f, 5.0f, {}, 2));
    // Checked right after the click: with the file on disk, loading is asked for within the
    // double-click itself.
    ASSERT_EQ (processor->loadedAudio.size(), 1);
    EXPECT_EQ (processor->loadedAudio[0], file);
}

TEST_F (OnlineColumnsTest, ScrollingTheItemsToTheirEndAsksForTheNextPageOnlyWhileTheClientIsIdle)
{
    RequestRecorder recorded;
    auto all = pack ("All", -1);
    // 100 are said to exist and 40 are listed, so there is more to ask for.
    all.setProperty ("preset_count", 100, nullptr);
    for (int i = 0; i < 40; ++i)
        addItem (all, preset ("Room " + juce::String (i), 100 + i));
    packsList().appendChild (all, nullptr);
    settle();
    ASSERT_TRUE (cols->presetViewport.getVerticalScrollBar().isVisible());

    auto& search = client().currentSearch;
    search.searchType = SearchParameters::presets;
    search.searchText = "room";

    // Joins the page of each listing request with commas, so a page asked for twice would show up
    // as "3,3" and fail.
    auto pagesAsked = [&]
    {
        juce::StringArray pages;
        for (const auto& r : recorded.of (client()))
            if (r.endpoint == "presets/get_presets/")
                pages.add (r.fields["page"]);
        return pages.joinIntoString (",");
    };

    // The lowest position the view can take; the cases are measured back from it.
    const auto end = cols->presetColumn.getHeight() - cols->presetViewport.getViewHeight();

    struct Row { const char* shows; int position; bool busy; const char* pages; };
    const Row rows[] = {
        { "more than 15 px from the end: nothing", end - 20, false, "" },
        { "within 15 px of the end: the next page", end - 10, false, "3" },
        { "at the end while a request runs: nothing", end, true, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // Set again in each pass, as a page asked for changes them. 9 is the id of no pack here,
        // so it shows whether packId was written.
        search.page = 2;
        search.pageCount = 5;
        search.packId = 9;

        if (row.busy)
        {
            // One request is held unanswered, which keeps the client's thread busy while the view
            // is scrolled.
            ASSERT_TRUE (standin.inject ("customer/get_purchases/", "hang", 1));
            client().getCustomerPurchases();
            ASSERT_TRUE (pumpUntil ([&] { return standin.heldRequests() == 1; }, patienceMs));
            ASSERT_TRUE (client().isThreadRunning());
        }

        // Going back to the top first makes the next position a real move; the recorder is cleared
        // afterwards so that this move does not count.
        cols->presetViewport.setViewPosition (0, 0);
        settle();
        recorded.clear (client());
        cols->presetViewport.setViewPosition (0, row.position);
        settle();

        EXPECT_EQ (pagesAsked(), row.pages);

        // All has the id -1, which replaces the 9 when a page is asked for. The busy case is left
        // out, as a request of another kind is under way there.
        if (! row.busy)
            EXPECT_EQ (search.packId, row.pages[0] != 0 ? -1 : 9) << "the focused pack's id goes with the page";
    }

    // Ends the injected hang, so the held request does not keep the client waiting during
    // TearDown.
    standin.reset();
}

TEST_F (OnlineColumnsTest, TheDownloadButtonStartsThePacksDownloadAndASecondPressStopsIt)
{
    auto& library = shared->getLibrary();
    juce::ValueTree description ("pack", { { "id", 3 }, { "name", "Stone Chapels" }, { "plugin", "Hollowtap" } });
    juce::ValueTree names ("presets");
    // The presets' names are stored as property values, each under a key of its own: "nNave" holds
    // "Nave".
    for (auto name : { "Nave", "Crypt", "Cloister", "Apse" })
        names.setProperty (juce::Identifier (juce::String ("n") + name), name, nullptr);
    description.appendChild (names, nullptr);
    library.updatePackMeta ("Hollowtap", description);

    // Slows the answers so that the download is still under way when the second press comes.
    ASSERT_TRUE (standin.inject ("presets/get_preset/", "delay", 8, 400));
    PackItem tile (pack ("Stone Chapels", 3).setProperty ("plugin", "Hollowtap", nullptr));
    tile.setSize (150, 150);
    EXPECT_FALSE (tile.showsDownload());

    // The handler is called directly, without a mouse event; the library must know of the download
    // as soon as it returns.
    tile.downloadButton.onClick();
    EXPECT_TRUE (library.isDownloadingPack (3));
    EXPECT_TRUE (tile.isTimerRunning());
    // The tile learns of the progress from its timer, so the change of look has to be waited for.
    ASSERT_TRUE (pumpUntil ([&] { return tile.showsDownload(); }, eventCeilingMs));
    EXPECT_TRUE (tile.downloadButton.getToggleState());
    EXPECT_FALSE (tile.viewButton.isVisible());
    // While downloading, the button is 20 wide and centred, (150 - 20) / 2 = 65, with its top at
    // 121.
    EXPECT_EQ (tile.downloadButton.getBounds(), juce::Rectangle<int> (65, 75 + 75 - 25 - 4, 20, 20));

    tile.downloadButton.onClick();
    EXPECT_FALSE (library.isDownloadingPack (3)) << "a second press stops it";
    ASSERT_TRUE (pumpUntil ([&] { return ! tile.isTimerRunning(); }, eventCeilingMs));
    EXPECT_FALSE (tile.showsDownload()) << "the progress goes once the timer sees the end";
    EXPECT_TRUE (tile.viewButton.isVisible());
}

TEST_F (OnlineColumnsTest, AnAdministratorsDroppedPictureReplacesThePacksArtworkAndThePackIsAskedForAgain)
{
    const auto picture = root.getChildFile ("art.png");
    const auto gif = root.getChildFile ("art.gif");
    ASSERT_TRUE (root.createDirectory());
    {
        juce::Image image (juce::Image::RGB, 16, 16, true);
        juce::FileOutputStream out (picture);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    // Just a GIF header: the file is there to be refused and never has to load.
    ASSERT_TRUE (gif.replaceWithText ("GIF89a"));

    auto presetPack = pack ("Stone Chapels", 3);
    auto audioPack = pack ("Field Kit", 501).setProperty ("producer", "Oriel Fieldworks", nullptr);

    // Nobody signed in, then a picture that is not a PNG or JPEG: nothing goes out.
    PackItem tile (presetPack);
    // No user is signed in yet, so the tile does not even take an interest in a picture of the
    // right kind.
    EXPECT_FALSE (tile.isInterestedInFileDrag ({ picture.getFullPathName() }));
    auto since = logSize();
    // Dropped although the tile showed no interest, as filesDropped has to refuse by itself too.
    tile.filesDropped ({ picture.getFullPathName() }, 5, 5);
    signIn ("boss@example.com", 1);
    EXPECT_TRUE (tile.isInterestedInFileDrag ({ picture.getFullPathName() }));
    tile.filesDropped ({ gif.getFullPathName() }, 5, 5);
    pumpMessages (500); // A fixed spell, as the point is that nothing more comes: no request.
    EXPECT_TRUE (logOf ("presets/pack/update/", since).isEmpty());
    EXPECT_TRUE (logOf ("presets/get_pack/", since).isEmpty());

    struct Row { juce::ValueTree p; const char* update; const char* info; const char* id; };
    // The two packs go to different endpoints, one set for presets and one for clips. The audio
    // pack is the one that names a producer.
    const Row rows[] = { { presetPack, "presets/pack/update/", "presets/get_pack/", "3" },
                         { audioPack, "clips/pack/update/", "clip/get_pack_info/", "501" } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.update);
        since = logSize();
        PackItem target (row.p);
        target.filesDropped ({ picture.getFullPathName() }, 5, 5);
        // Both requests must arrive, but the order between them is not checked.
        ASSERT_TRUE (waitForLogOf (row.info, 1, since));
        ASSERT_TRUE (waitForLogOf (row.update, 1, since));

        const auto update = logOf (row.update, since)[0];
        EXPECT_EQ (fieldOf (update, "id"), row.id);
        const auto* files = update["files"].getArray();
        ASSERT_NE (files, nullptr);
        ASSERT_EQ (files->size(), 1);
        EXPECT_EQ ((*files)[0]["field"].toString(), "pack_image");
        // The hash compares the upload with the file on disk, so the picture has to be sent byte
        // for byte and not encoded again.
        EXPECT_EQ ((*files)[0]["sha1"].toString(), StandinProcess::sha1Of (picture));
        EXPECT_EQ (fieldOf (logOf (row.info, since)[0], "id"), row.id);
    }
}

} // namespace browser_columns_test
