/*
 * Fills two side-by-side scrolling columns from a tree of search results: packs on the left, the
 * focused pack's presets or clips on the right. Tree callbacks are queued under a lock and handled
 * in batches posted to the message thread, where new items are appended to the shown list and
 * changed tiles or rows are redrawn. The item column keeps one place per shown item but row
 * components just for the places in view, reused as it scrolls. Presses on children arrive here
 * through a nested mouse listener; nearing the end of the list asks for the next page.
 */
#include "editor/SearchCols.h"

#include "core/InternalPlugin.h"
#include "editor/BrowserLinks.h"
#include "editor/PresetBrowser.h"
#include "core/FileChecks.h"
#include "core/FolderLayout.h"
#include "services/NameHelpers.h"
#include "services/libraryManager.h"
#include "ui/Contrast.h"

#include <algorithm>
#include <utility>

namespace
{
const juce::Identifier rowNameKey ("name"), titleKey ("title"), rowIdKey ("id"), rowPackKey ("pack"),
                       packsKey ("packs"), presetsKey ("presets"), clipsKey ("clips");

// A child with neither key gets no row, so places in the column can be fewer than the children of
// its list.
bool isShownItem (const juce::ValueTree& item)
{
    return item.hasProperty (rowNameKey) || item.hasProperty (titleKey);
}

// The title wins where an item carries both keys, matching the order in which duplicates are
// looked up.
juce::String titleOf (const juce::ValueTree& item)
{
    return item.hasProperty (titleKey) ? item[titleKey].toString() : item[rowNameKey].toString();
}

/** background, darkened or lightened just enough to keep text on it readable: a highlight in a light
    theme would otherwise turn the row as bright as its text. */
juce::Colour keepTextReadable (juce::Colour background, juce::Colour text)
{
    constexpr float minContrast = 0.45f;
    const auto b = background.getBrightness(), t = text.getBrightness();

    if (std::abs (t - b) >= minContrast)
        return background;

    // The result lies 0.45 from the text, darker for light text and lighter for dark. Text at 0.9
    // over a background at 0.6 differs by 0.3, so the background drops to 0.45; text at 0.2 over
    // 0.4 raises it to 0.65.
    return background.withBrightness (t >= 0.5f ? juce::jmax (0.0f, t - minContrast) : juce::jmin (1.0f, t + minContrast));
}

/** The list of a pack whose items the item column shows: "presets", else "clips". */
juce::ValueTree itemListOf (const juce::ValueTree& pack)
{
    // An existing "presets" child wins even when it is empty. With neither child the result is an
    // invalid tree, which callers have to expect.
    auto list = pack.getChildWithName (presetsKey);
    return list.isValid() ? list : pack.getChildWithName (clipsKey);
}

} // namespace

// An empty File means that the item has no link, which is different from a file that is not on
// disk yet; callers test for the two separately.
juce::File getLocalAssetFile (const juce::ValueTree& item)
{
    const auto link = getAssetLink (item);
    // The library's own rule: an installed factory copy counts as on disk, as it does for loading.
    return link.isEmpty() ? juce::File() : findLocalCopyOfDownload (juce::URL (link));
}

//==============================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree shown) : item (shown)
{
    refreshDiskState();
}

void SearchCols::PresetColumn::PresetItem::setItem (const juce::ValueTree& newItem)
{
    // Trees compare equal when they refer to the same node, so laying out again leaves an
    // unchanged row alone and a running hover fade goes on.
    if (item == newItem)
        return;

    item = newItem;
    stopTimer();
    // A full count means that no fade is left, so the highlight of the item shown before does not
    // carry over to the new one.
    hoverCount = fadeTicks;
    refreshDiskState();
    repaint();
}

bool SearchCols::PresetColumn::PresetItem::refreshDiskState()
{
    // An item without a link stays at false, so it shows no cloud.
    bool missing = false;

    // A preset that names a response is installed only with it: without it, it cannot be played
    // (loading it is refused), whether or not its own file is on disk.
    if (const auto file = getLocalAssetFile (item); file != juce::File())
        missing = ! FileChecks::existsAsFile (file);

    // Stores the new state and reports whether it differs from the old one, which lets callers
    // repaint just the rows that changed.
    return std::exchange (cloud, missing) != missing;
}

float SearchCols::PresetColumn::PresetItem::hoverHighlight() const
{
    if (isMouseOver())
        return 1.5f;

    // Falls evenly from 1.5 to 1.0 after the pointer leaves: halfway through the ticks the factor
    // is 1.25. At the full count it would be 1.0, so the fade ends without a jump.
    if (hoverCount < fadeTicks)
        return 1.5f - 0.5f * (float) hoverCount / (float) fadeTicks;

    return 1.0f;
}

// True when the preview link sits in the "asset" child alone; a link or path on the item itself
// takes the plain layout in paint.
bool SearchCols::PresetColumn::PresetItem::showsPlayIcon() const
{
    return ! item.hasProperty ("path") && ! item.hasProperty ("preview_link")
           && item.getChildWithName ("asset").hasProperty ("preview_link");
}

void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    if (w < 30 || h < 10)
        return;

    refreshColors();

    auto background = findColour (StyleSheet::panelColorId).withMultipliedLightness (0.75f);
    // Selection replaces the hover factor rather than adding to it, so a selected row does not
    // change as the pointer crosses it.
    background = background.withMultipliedBrightness (selected ? 2.0f : hoverHighlight());

    // Stripes follow the place in the list, not the component, which is why updateRows repaints a
    // row whose index changes. A hovered even row ends at 1.5 * 0.75 = 1.125 times the base.
    if (rowIndex % 2 == 0)
        background = background.withMultipliedBrightness (0.75f);

    // Has to come after the selection, hover and stripe factors, since they are what can bring the
    // background too near the text.
    background = keepTextReadable (background, findColour (StyleSheet::textColorId));
    const auto text = Contrast::textOn (findColour (StyleSheet::textColorId), { background });
    g.fillAll (background);

    const auto fh = (float) h;

    // In a row 20 high the icon is a 16 pixel square starting 20 pixels from the right edge and 2
    // from the top.
    if (showsCloud())
        if (const auto* cloud = findIcon (Icon::cloud, *this))
            cloud->drawWithin (g, { (float) w - 0.8f * fh - 0.2f * fh, 0.1f * fh, 0.8f * fh, 0.8f * fh },
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 0.5f);

    g.setColour (text);
    g.setFont (themeFont (14.0f));
    const auto title = titleOf (item);

    if (item.hasProperty ("path") || item.hasProperty ("preview_link"))
    {
        g.drawText (title, 4, 0, w - 4, h, juce::Justification::centredLeft, true);
    }
    else if (showsPlayIcon())
    {
        if (const auto* play = findIcon (Icon::play, *this))
            play->drawWithin (g, { 4.0f, 4.0f, fh - 8.0f, fh - 8.0f }, juce::RectanglePlacement::centred, 0.5f);

        // The title starts after the square icon and stops 25 pixels before the right end: in a
        // row of 200 by 20 it runs from 20 to 175.
        g.drawText (title, h, 0, w - 25 - h, h, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (title, 4, 0, w - 25, h, juce::Justification::centredLeft, true);
    }
}

// Selecting, downloading and purchasing happen in SearchCols::mouseDown, which hears the same
// press as a listener on its nested children.
void SearchCols::PresetColumn::PresetItem::mouseDown (const juce::MouseEvent&)
{
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseEnter (const juce::MouseEvent&)
{
    // The highlight holds while the pointer is over the row; the fade starts when it leaves.
    stopTimer();
    hoverCount = 0;
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseExit (const juce::MouseEvent&)
{
    hoverCount = 0;
    // Each tick raises the count by one until fadeTicks, so the fade takes about fadeTicks times
    // fadeIntervalMs.
    startTimer (fadeIntervalMs);
    repaint();
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    // The last step has already been painted at the plain brightness, so the following tick just
    // ends the timer.
    if (hoverCount >= fadeTicks)
    {
        stopTimer();
        return;
    }

    ++hoverCount;
    repaint();
}

// The first non-empty of the three wins, so a local path is preferred to a link. An item with none
// of them gives an empty text, which the external drop below refuses.
juce::String SearchCols::PresetColumn::PresetItem::getDragText() const
{
    for (const auto* key : { "path", "download_link", "preview_link" })
        if (const auto text = item[key].toString(); text.isNotEmpty())
            return text;

    return {};
}

juce::Image SearchCols::PresetColumn::PresetItem::createDragImage()
{
    refreshColors();

    // Cleared on creation, so what the rounded shape leaves uncovered stays transparent.
    juce::Image picture (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g (picture);
    const juce::Rectangle<float> whole (0.0f, 0.0f, 200.0f, 20.0f);

    const auto panel = findColour (StyleSheet::panelColorId);
    g.setColour (panel);
    g.fillRoundedRectangle (whole.reduced (1.0f), 4.0f);

    const auto c1 = panel.withMultipliedBrightness (1.35f);
    const auto c2 = panel.withMultipliedBrightness (0.75f).withRotatedHue (200.0f / 15000.0f);
    const juce::Point<float> from (40.0f, 4.0f), to (180.0f, 18.0f);

    // Two radial gradients with their colours swapped draw the inner and the outer outline, so one
    // darkens where the other lightens and the edge looks raised.
    g.setGradientFill (juce::ColourGradient (c1, from, c2, to, true));
    g.drawRoundedRectangle (whole.reduced (1.5f), 4.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (c2, from, c1, to, true));
    g.drawRoundedRectangle (whole.reduced (0.75f), 4.0f, 1.0f);

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (themeFont (12.0f));
    g.drawText (titleOf (item), 4, 4, 192, 12, juce::Justification::centredLeft, true);

    g.setColour (findColour (StyleSheet::edgeColorId));
    g.drawRect (whole, 1.0f);
    return picture;
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep arriving while the button is down: the distance keeps a slightly shaky
    // click from becoming a drag, and the second test keeps a running drag from being started
    // again.
    if (e.getDistanceFromDragStart() < dragDistance || isDragAndDropActive())
        return;

    // The last argument lets the drag leave the application's windows, where
    // shouldDropTextWhenDraggedExternally supplies the text.
    startDragging (getDragText(), this, juce::ScaledImage (createDragImage()), true);
}

bool SearchCols::PresetColumn::PresetItem::shouldDropTextWhenDraggedExternally (
    const juce::DragAndDropTarget::SourceDetails& details, juce::String& text)
{
    text = details.description.toString();
    return text.isNotEmpty();
}

//==============================================================================
SearchCols::PresetColumn::PresetColumn() = default;

SearchCols::PresetColumn::~PresetColumn()
{
    dropRows (*this, rows, 0);
}

// Does nothing until isShownAlready has built the index, so lists that are shown whole skip the
// cost. Titles and names are kept apart: a clip titled like a preset does not count as its
// duplicate.
void SearchCols::PresetColumn::noteShown (const juce::ValueTree& item)
{
    if (! shownIndexed)
        return;

    if (item.hasProperty (titleKey))
        shownTitles.insert (item[titleKey].toString());
    else
        shownNames.insert (item[rowNameKey].toString());
}

bool SearchCols::PresetColumn::isShownAlready (const juce::ValueTree& item)
{
    // Indexed when an addition first asks: a list shown whole (every keystroke's) never needs it.
    if (! shownIndexed)
    {
        // Must be set before the loop, because noteShown returns at once while it is false.
        shownIndexed = true;

        for (const auto& shownItem : shown)
            noteShown (shownItem);
    }

    if (item.hasProperty (titleKey))
        return shownTitles.count (item[titleKey].toString()) > 0;

    return shownNames.count (item[rowNameKey].toString()) > 0;
}

template <typename Container>
void SearchCols::PresetColumn::letGo (Container& container)
{
    // Below this, freeing in place costs less than handing over.
    constexpr size_t fewToFree = 256;

    // A container of 255 elements is freed here, one of 256 is moved to releaseTo when there is
    // one.
    if (releaseTo != nullptr && (size_t) container.size() >= fewToFree)
        releaseTo->keep (std::move (container));

    // Also needed after the move, which leaves the container's content unspecified.
    container.clear();
}

// Filters the children in their order and keeps duplicates, which are looked for just when items
// are added later.
juce::Array<juce::ValueTree> SearchCols::PresetColumn::placesOf (const juce::ValueTree& list)
{
    juce::Array<juce::ValueTree> places;
    places.ensureStorageAllocated (list.getNumChildren());

    for (const auto& child : list)
        if (isShownItem (child))
            places.add (child);

    return places;
}

void SearchCols::PresetColumn::offerPlaces (const juce::ValueTree& list, juce::Array<juce::ValueTree>&& places)
{
    if (list.isValid())
        offers.push_back ({ list, std::move (places) });
}

void SearchCols::PresetColumn::showPlaces (const juce::ValueTree& list, juce::Array<juce::ValueTree>&& places)
{
    items = list;
    // The swap leaves the former places in the argument, which is then let go along with the index
    // built for them.
    shown.swapWith (places);
    letGo (places);
    letGo (shownTitles);
    letGo (shownNames);
    shownIndexed = false;
    // Places are taken from the list's children, so equal counts mean that place i is child i.
    // This is what lets a grown list be continued instead of rebuilt.
    placesAreChildren = shown.size() == items.getNumChildren();
}

// Expects the children before from to be placed already. One that gets no row breaks the match of
// places and children, and the next setPresets then rebuilds the list.
void SearchCols::PresetColumn::placeChildrenFrom (int from)
{
    const auto count = items.getNumChildren();
    shown.ensureStorageAllocated (shown.size() + count - from);

    for (int i = from; i < count; ++i)
    {
        const auto child = items.getChild (i);

        if (isShownItem (child))
        {
            shown.add (child);
            noteShown (child);
        }
        else
        {
            placesAreChildren = false;
        }
    }
}

void SearchCols::PresetColumn::setPresets (juce::ValueTree list, bool)
{
    // The same list that has merely grown is continued: with 200 places and 250 children, children
    // 200 to 249 are added and the rest is left as it is. This counts on new children coming in at
    // the end.
    if (list.isValid() && list == items && placesAreChildren && shown.size() <= list.getNumChildren())
    {
        placeChildrenFrom (shown.size());
    }
    else
    {
        // An offer fits while the list holds the children it was made for, and perhaps more after.
        const auto offer = std::find_if (offers.begin(), offers.end(), [&] (const Offer& o) { return o.list == list; });

        if (offer != offers.end() && offer->places.size() <= list.getNumChildren())
        {
            // Taken out before the erase, which invalidates the iterator to the offer.
            auto places = std::move (offer->places);
            offers.erase (offer);
            showPlaces (list, std::move (places));
            // The offer stands for the list's first children one by one, so this overrides the
            // count comparison in showPlaces, which gives false when the list has grown since. An
            // offer of 100 places for 130 children is completed from child 100.
            placesAreChildren = true;
            placeChildrenFrom (shown.size());
        }
        else
        {
            showPlaces (list, placesOf (list));
        }
    }

    // Called directly because the number of places sets the column's height, and the rows in view
    // have to take their new items.
    resized();
    repaint();
}

void SearchCols::PresetColumn::addPreset (juce::ValueTree item)
{
    const auto list = item.getParent();

    // A batch may arrive after another pack came into view: its items are not this list's.
    if (! list.isValid() || list != items)
        return;

    if (! isShownItem (item) || isShownAlready (item))
    {
        // A child of the list stays without a place, so places and child indexes no longer match.
        placesAreChildren = false;
        return;
    }

    const auto index = list.indexOf (item);
    // The match survives just when the item goes in right behind the existing places, as child 5
    // does after five of them. The test has to precede the insertion, which changes the size.
    placesAreChildren = placesAreChildren && index == shown.size();
    shown.insert (index, item);
    noteShown (item);
    resized();
    repaint();
}

void SearchCols::PresetColumn::addPresets (const juce::Array<juce::ValueTree>& appended)
{
    bool added = false;

    for (const auto& item : appended)
    {
        // Whether this item is the child right behind the last place, worked out before the list
        // or the flag changes.
        const auto next = placesAreChildren && items.getChild (shown.size()) == item;

        // The duplicate check comes last because its first call indexes the whole shown list.
        if (item.getParent() != items || ! items.isValid() || ! isShownItem (item) || isShownAlready (item))
        {
            // Skipping the next child breaks the match; skipping one placed earlier does not. If a
            // refresh in the same batch has placed children 0 to 9, a later notice for child 3 is
            // dropped and the flag stays true.
            placesAreChildren = placesAreChildren && ! next;
            continue;
        }

        placesAreChildren = next;
        shown.add (item);
        noteShown (item);
        added = true;
    }

    if (added)
    {
        resized();
        repaint();
    }
}

void SearchCols::PresetColumn::refreshDiskStates()
{
    // Rows exist just for the places in view; the others look at the disk when a row is created
    // for them or given their item.
    for (auto* row : rows)
        if (row->refreshDiskState())
            row->repaint();
}

void SearchCols::PresetColumn::clear()
{
    // Leaves the list invalid, which handleChildAdded reads as a focused pack whose items have not
    // been shown yet.
    showPlaces ({}, {});
    focusedItem = {};

    // Four hundred packs' offers are as many handles as one list of twenty thousand.
    if (releaseTo != nullptr && ! offers.empty())
        releaseTo->keep (std::move (offers));

    offers.clear();
    resized();
}

// Null for an item scrolled out of view, since it has no row.
SearchCols::PresetColumn::PresetItem* SearchCols::PresetColumn::rowFor (const juce::ValueTree& item) const
{
    for (auto* row : rows)
        if (row->item == item)
            return row;

    return nullptr;
}

void SearchCols::PresetColumn::selectItem (const juce::ValueTree& item)
{
    // Kept apart from the rows, so the selection returns when the item scrolls back in and is
    // given another component.
    focusedItem = item;

    for (auto* row : rows)
        row->selected = item.isValid() && row->item == item;

    repaint();
}

juce::Range<int> SearchCols::PresetColumn::getPlacesInView() const
{
    auto view = getLocalBounds();

    // In a viewport the parent is its content holder, as large as the view; the column's position
    // there is the view's (the viewport's own record of it follows only after the move).
    if (auto* parent = getParentComponent())
        view = view.getIntersection (getLocalArea (parent, parent->getLocalBounds()));

    if (view.isEmpty())
        return {};

    const auto first = view.getY() / rowHeight;
    // Rounds up, so a row cut off by the lower edge counts. With rows 20 high and a view from 30
    // to 130, first is 1 and end is (130 + 19) / 20 = 7: places 1 to 6.
    const auto end = (view.getBottom() + rowHeight - 1) / rowHeight;
    // The column is one row taller than its list, so the range has to be cut to the places that
    // exist.
    return juce::Range<int> (first, end).getIntersectionWith ({ 0, shown.size() });
}

void SearchCols::PresetColumn::updateRows()
{
    const auto places = getPlacesInView();
    const auto w = getWidth();

    // Rows whose place stays in view keep it (a row under the pointer stays the row under it);
    // the others are taken over for the places that came into view.
    std::vector<PresetItem*> atPlace ((size_t) places.getLength(), nullptr);
    juce::Array<PresetItem*> spare;

    for (auto* row : rows)
    {
        // A second row claiming a taken place goes to the spares, so no two rows end up on one
        // place.
        if (places.contains (row->rowIndex) && atPlace[(size_t) (row->rowIndex - places.getStart())] == nullptr)
            atPlace[(size_t) (row->rowIndex - places.getStart())] = row;
        else
            spare.add (row);
    }

    for (int place = places.getStart(); place < places.getEnd(); ++place)
    {
        // A reference into the table, so a row reused or created below is also entered at its
        // place.
        auto*& row = atPlace[(size_t) (place - places.getStart())];
        const auto& item = shown.getReference (place);

        if (row == nullptr)
        {
            if (! spare.isEmpty())
            {
                row = spare.removeAndReturn (spare.size() - 1);
                row->setItem (item);
            }
            else
            {
                row = rows.add (new PresetItem (item));
                addAndMakeVisible (row);
            }
        }
        else
        {
            row->setItem (item);
        }

        const auto selected = focusedItem.isValid() && item == focusedItem;

        if (row->rowIndex != place || row->selected != selected)
        {
            row->rowIndex = place;
            row->selected = selected;
            row->repaint();
        }

        // Done for unchanged rows too, since the column's width may have changed.
        row->setBounds (0, rowHeight * place, w, rowHeight);
    }

    // Whatever is still spare has no place in view; removing it deletes the component, so pointers
    // to rows must not be kept across a layout.
    for (auto* row : spare)
        rows.removeObject (row);

    // Reused rows sit in the array in an arbitrary order; sorting puts them back in the order of
    // their places.
    std::sort (rows.begin(), rows.end(), [] (const PresetItem* a, const PresetItem* b) { return a->rowIndex < b->rowIndex; });
}

void SearchCols::PresetColumn::resized()
{
    // The height follows from the list, whatever the caller set: ten items make eleven row
    // heights. A changed size calls resized once more, and that inner call finds the size already
    // right, so the recursion ends.
    setSize (getWidth(), rowHeight * (shown.size() + 1));
    updateRows();
}

// A viewport scrolls by moving its content, so this is where scrolling brings rows into view.
void SearchCols::PresetColumn::moved()
{
    updateRows();
}

// A taller view can uncover places although the column itself has neither moved nor grown.
void SearchCols::PresetColumn::parentSizeChanged()
{
    updateRows();
}

//==============================================================================
SearchCols::SearchCols (InternalPlugin* shown) : processor (shown)
{
    api = &sharedData->getLibrary().api;
    api->addChangeListener (this);
    sharedData->getLibrary().addChangeListener (this);
    packColumn.product = shown != nullptr ? shown->getName() : juce::String();

    for (auto* viewport : { &packViewport, &presetViewport })
    {
        viewport->setScrollBarsShown (true, false);
        viewport->getVerticalScrollBar().addListener (this);
        addAndMakeVisible (*viewport);
    }

    // False leaves ownership here: the viewports must not delete the columns, which are members.
    packViewport.setViewedComponent (&packColumn, false);
    presetViewport.setViewedComponent (&presetColumn, false);
    // The pack list has its scroll bar on the left and the item list on the right, so the two
    // lists meet in the middle without a bar between them.
    packViewport.setScrollBarPosition (false, true);
    presetViewport.setScrollBarPosition (true, true);

    // True includes nested children, so presses on tiles and rows arrive here with the pressed
    // component as eventComponent.
    addMouseListener (this, true);
}

SearchCols::~SearchCols()
{
    api->removeChangeListener (this);
    sharedData->getLibrary().removeChangeListener (this);

    removeMouseListener (this);

    for (auto* viewport : { &packViewport, &presetViewport })
    {
        viewport->getVerticalScrollBar().removeListener (this);
        viewport->setViewedComponent (nullptr, false);
    }
}

void SearchCols::linkSearchResults (juce::ValueTree tree)
{
    results = tree;
}

bool SearchCols::isAdministrator() const
{
    return sharedData->isUserAdmin();
}

void SearchCols::resized()
{
    packViewport.setBoundsRelative (0.0f, 0.0f, 0.5f, 1.0f);
    presetViewport.setBoundsRelative (0.5f, 0.0f, 0.5f, 1.0f);

    const auto half = getWidth() / 2;
    const auto packBar = packViewport.getScrollBarThickness();
    const auto presetBar = presetViewport.getScrollBarThickness();

    // Leaves room for the bar on the left: at a width of 400 with a bar of 10, the column starts
    // at 14 and is 186 wide.
    packColumn.setBounds (packBar + 4, 0, half - 4 - packBar, getHeight());
    presetColumn.setBounds (4, 0, half - 4 - presetBar, getHeight());
}

//==============================================================================
void SearchCols::refreshUI()
{
    const auto packs = results.getChildWithName (packsKey);

    if (packs.isValid())
        packColumn.addPacks (packs);

    // Read after addPacks, so a focus set while the packs are taken in counts already.
    if (packColumn.focusedPack.isValid())
    {
        presetColumn.setPresets (itemListOf (packColumn.focusedPack));
        checkForMorePresets();
    }
}

// A pack without an item list empties the column, so the items of the pack shown before do not
// linger.
void SearchCols::showItemsOf (const juce::ValueTree& pack)
{
    if (const auto list = itemListOf (pack); list.isValid())
        presetColumn.setPresets (list);
    else
        presetColumn.clear();
}

void SearchCols::selectPack (juce::ValueTree pack)
{
    packColumn.setFocusedPack (pack);
    showItemsOf (pack);

    auto& search = api->currentSearch;

    // A pack with an id is searched by it and the name is emptied; one known just by name gets the
    // id -1 and its name, so the two criteria do not mix.
    if (pack.hasProperty (rowIdKey))
    {
        search.packId = (int) pack[rowIdKey];
        search.packName = {};
    }
    else if (pack.hasProperty (rowNameKey))
    {
        search.packId = -1;
        search.packName = pack[rowNameKey].toString();
    }

    // The new search has to start from its first page, not from where paging through the previous
    // pack ended.
    search.page = 0;
    search.pageCount = 0;
    api->refreshSearch (search, true);

    presetViewport.getVerticalScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationAsync);
}

void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    auto* target = e.eventComponent;

    // The cast tells the kind of component, and the look-up confirms that it is a current tile of
    // this column.
    if (auto* tile = dynamic_cast<PackColumn::PackItem*> (target); tile != nullptr && packColumn.tiles.contains (tile))
    {
        selectPack (tile->pack);

        if (e.mods.isPopupMenu() && isAdministrator())
            displayAsPopup (tile->pack);
    }
    else if (auto* row = dynamic_cast<PresetColumn::PresetItem*> (target); row != nullptr && presetColumn.rows.contains (row))
    {
        rowPressed (*row, e);
    }

    // Runs for a press on empty space as well, so a list too short to scroll can still be
    // continued.
    checkForMorePresets();
}

void SearchCols::rowPressed (PresetColumn::PresetItem& row, const juce::MouseEvent& e)
{
    // A copy of the handle, so the item stays the same if a call below makes the row show another
    // one.
    const auto item = row.item;
    presetColumn.selectItem (item);

    // Two levels up from the item: its list, then the pack. In a list without a pack this is
    // invalid and the focus stays.
    if (const auto pack = item.getParent().getParent(); pack.isValid())
        packColumn.setFocusedPack (pack);

    if (e.mods.isPopupMenu() && isAdministrator())
        displayAsPopup (item);

    // Just the strip at the right end acts further; elsewhere a press selects.
    if (e.x < row.getWidth() - rightEndWidth)
        return;

    const auto file = getLocalAssetFile (item);

    if (file == juce::File())
        return;

    // The strip downloads what is not on disk and purchases what is, as a clip if the item has a
    // title and as a preset otherwise.
    if (! file.existsAsFile())
        downloadAsset (item);
    else if (item.hasProperty (titleKey))
        api->purchaseAudioClip ((int) item.getProperty (rowIdKey, -1));
    else
        api->purchase_preset ((int) item.getProperty (rowIdKey, -1));
}

void SearchCols::downloadAsset (juce::ValueTree item)
{
    const auto link = getAssetURL (item);
    const auto file = getLocalAssetFile (item);

    // Checked here too, so callers may pass an item without a link or one already on disk, and
    // nothing happens.
    if (file != juce::File() && ! file.existsAsFile())
        api->download (link);
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* row = dynamic_cast<PresetColumn::PresetItem*> (e.eventComponent);

    if (row != nullptr && presetColumn.rows.contains (row))
        rowDoubleClicked (*row);
}

void SearchCols::rowDoubleClicked (PresetColumn::PresetItem& row)
{
    auto* plugin = processor.get();

    if (plugin == nullptr)
        return;

    const auto item = row.item;

    if (api->currentSearch.searchType == SearchParameters::presets)
    {
        if (const auto name = item[rowNameKey].toString(); name.isNotEmpty())
        {
            // A copy, so the library gets a tree detached from the search results. It is handed
            // over before the preset is loaded by name.
            plugin->updateLibraryMeta (item.createCopy());
            plugin->loadPreset (name, false);
        }

        return;
    }

    auto file = getLocalAssetFile (item);

    // The path counts just for items without a link. A relative one becomes an empty File, because
    // juce::File expects absolute paths, and then neither loading nor downloading takes place.
    if (getAssetLink (item).isEmpty() && item.hasProperty ("path"))
        file = juce::File::isAbsolutePath (cleanFilePath (item["path"].toString()))
                   ? juce::File (cleanFilePath (item["path"].toString()))
                   : juce::File();

    if (file.existsAsFile())
        plugin->loadAudio (file);
    else
        downloadAsset (item);
}

//==============================================================================
void SearchCols::checkForMorePresets()
{
    const auto pack = packColumn.focusedPack;

    // A visible bar means that the items overflow the view, and from there on scrollBarMoved does
    // the paging.
    if (presetViewport.getVerticalScrollBar().isVisible() || ! pack.isValid())
        return;

    const auto shown = presetColumn.items.getNumChildren();
    // A pack without a count is taken to have at least one item, so an empty list still leads to a
    // request. With a count of 40 and 25 children present, more are asked for.
    const auto total = juce::jmax (pack.getChildWithName (presetsKey).getNumChildren(), (int) pack.getProperty ("preset_count", 1));

    if (shown >= total)
        return;

    const auto packId = (int) pack.getProperty (rowIdKey, -1);
    const auto& search = api->currentSearch;
    const auto text = search.searchText;

    // The running search can be continued if it is a text search and the pack has no id, or if it
    // lists this very pack without a text. Otherwise, as for a pack with id 7 during a text
    // search, the pack's own items are requested.
    if ((packId == -1 && text.isNotEmpty()) || (search.packId == packId && text.isEmpty()))
        api->nextPageOfSearchResults();
    else
        packColumn.viewFocusedPackItems();
}

void SearchCols::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The sender is not looked at: a change in either the library or the api may mean that a file
    // has arrived.
    presetColumn.refreshDiskStates();
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar != &presetViewport.getVerticalScrollBar() || ! bar->isVisible())
        return;

    const auto listHeight = presetColumn.getHeight();
    const auto visibleEnd = newRangeStart + (double) presetViewport.getViewHeight();

    // Measures what is left below the view: a list 2000 high, scrolled to 1500 in a view of 400,
    // has 100 left, which is compared with moreItemsDistance.
    if (listHeight <= minListHeightForPaging || (double) listHeight - visibleEnd > (double) moreItemsDistance)
        return;

    // Scrolling calls this many times near the end; while a request is running, no further page is
    // asked for.
    if (api->isThreadRunning())
        return;

    if (packColumn.focusedPack.isValid())
        api->currentSearch.packId = (int) packColumn.focusedPack.getProperty (rowIdKey, 0);

    api->nextPageOfSearchResults();
}

//==============================================================================
void SearchCols::postChange (Change change)
{
    {
        const juce::ScopedLock sl (pendingLock);
        pending.add (std::move (change));

        // One message serves the whole batch. The flag is set and cleared under the lock that
        // guards the list, so a change either joins the batch before it is taken or posts a new
        // message.
        if (batchPosted)
            return;

        batchPosted = true;
    }

    // The component may be gone when the message is delivered, so the call holds a weak reference.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SearchCols> (this)]
    {
        if (auto* self = safe.get())
            self->handlePendingChanges();
    });
}

void SearchCols::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    postChange ({ parent, child });
}

void SearchCols::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Only tiles and rows draw properties: those of packs and of their items.
    if (! tree.hasType ("pack") && ! tree.getParent().getParent().hasType ("pack"))
        return;

    {
        // A merge copies a whole description: one refresh per tree and batch is enough.
        const juce::ScopedLock sl (pendingLock);

        // An entry without a child stands for a property change, so copying twelve properties onto
        // one pack queues one refresh. Additions to the same tree do not count as such.
        for (const auto& change : pending)
            if (! change.child.isValid() && change.parent == tree)
                return;
    }

    postChange ({ tree, {} });
}

void SearchCols::valueTreeRedirected (juce::ValueTree& tree)
{
    {
        const juce::ScopedLock sl (pendingLock);
        // These changes belong to the former tree. batchPosted is left as it is: a message already
        // under way will handle whatever has been queued by then.
        pending.clear();
    }

    // Both columns drop their items before the new tree is taken in, so none of the former results
    // stay shown.
    packColumn.clear();
    presetColumn.clear();
    results = tree;
    packColumn.resized();
    presetColumn.resized();
    repaint();

    // A tree that comes with its packs (a search's whole results) is taken in as packs added to it.
    if (const auto packs = results.getChildWithName (packsKey); packs.getNumChildren() > 0)
        postChange ({ packs, packs.getChild (0) });
}

void SearchCols::handlePendingChanges()
{
    juce::Array<Change> changes;
    {
        const juce::ScopedLock sl (pendingLock);
        // Taking the list by swapping keeps the lock short, and changes caused by the handling
        // below go into a new batch.
        changes.swapWith (pending);
        batchPosted = false;
    }

    bool refreshed = false;
    appendedToShownList.clearQuick();
    packsLookedUp.clear();

    for (const auto& change : changes)
    {
        if (change.child.isValid())
        {
            handleChildAdded (change.parent, change.child, refreshed);
            continue;
        }

        // A tree with neither a tile nor a row in view needs nothing, as a row draws the current
        // properties once it appears.
        if (auto* tile = packColumn.tileFor (change.parent))
            tile->refreshUI();
        else if (auto* row = presetColumn.rowFor (change.parent))
            row->repaint();
    }

    presetColumn.addPresets (appendedToShownList);
    appendedToShownList.clearQuick();
}

void SearchCols::handleChildAdded (const juce::ValueTree& parent, const juce::ValueTree& child, bool& refreshed)
{
    const auto packs = results.getChildWithName (packsKey);

    // The results may have been replaced or cleared since the change was queued, so additions
    // outside the current packs are dropped.
    if (! packs.isValid() || (parent != packs && ! parent.isAChildOf (packs)))
        return;

    if (parent == packs)
    {
        // The tree already holds everything the batch brought: one refresh takes it all in, and
        // focuses the first pack before the batch's items are looked at.
        if (! refreshed)
        {
            refreshed = true;
            refreshUI();
        }

        return;
    }

    const auto focused = packColumn.focusedPack;

    if (focused.isValid() && parent == focused)
    {
        // The focused pack got its item list only now.
        if (! presetColumn.items.isValid())
            showItemsOf (focused);

        return;
    }

    // The levels are packs, pack, list, item, so this is an item added to a list of the focused
    // pack. If that list is not the one shown, addPresets leaves the item out.
    if (focused.isValid() && parent.getParent() == focused)
    {
        // Laid out together once the batch has been gone through.
        appendedToShownList.add (child);
        return;
    }

    // Items of other packs are not drawn now; they can just help their pack to its id.
    if (const auto pack = parent.getParent(); pack.hasType ("pack") && pack.getParent() == packs)
        takePackIdFromLibrary (pack, child);
}

void SearchCols::takePackIdFromLibrary (juce::ValueTree pack, const juce::ValueTree& item)
{
    auto* plugin = processor.get();
    const auto packName = pack[rowNameKey].toString();

    // Goes on just for a pack without an id. Its id then reads as -1, so the comparison asks
    // whether the item has one: an item with id 42 passes, an item without an id stops here.
    if (plugin == nullptr || packName.isEmpty() || item[rowPackKey].toString() != packName
        || (int) item.getProperty (rowIdKey, -1) == (int) pack.getProperty (rowIdKey, -1) || pack.hasProperty (rowIdKey))
        return;

    // One look-up per pack and batch: the library's answer is the same for all of its items.
    if (! packsLookedUp.insert (packName).second)
        return;

    // The item's own id stays what purchases and details use; the pack takes the record's id, which
    // pack listings use.
    const auto record = sharedData->getLibrary().getPackMeta (plugin->getName(), packName);
    juce::var recordId;
    {
        // Read under the library's lock, which is released before the search lock is taken, so the
        // two are not held together here.
        const juce::ScopedLock sl (sharedData->getLibrary().libraryLock);
        recordId = record[rowIdKey];
    }

    // Without an id in the record the pack stays as it is, and a later batch may look it up again.
    if (! recordId.isVoid())
    {
        const juce::ScopedLock sl (SearchLayout::searchLock());
        pack.setProperty (rowIdKey, recordId, nullptr);
    }
}
