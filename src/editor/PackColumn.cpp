// The browser's left column: one tile per pack of the results.

#include "editor/SearchCols.h"

#include "editor/PresetBrowser.h"
#include "editor/SearchBox.h"
#include "services/NameHelpers.h"
#include "services/libraryManager.h"
#include "ui/Contrast.h"
#include "ui/Frames.h"
#include "core/PictureLoader.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace
{
const juce::Identifier packNameKey ("name"), idKey ("id"), producerKey ("producer");

// Falls back to an empty path when the icon is not found, so the tile's buttons get a drawable for
// each image they are given and setImages is not handed a null normal image.
std::unique_ptr<juce::Drawable> copyOfIcon (Icon which)
{
    const auto* icon = findIcon (which);
    return icon != nullptr ? icon->createCopy() : std::make_unique<juce::DrawablePath>();
}

// Looks at the name alone, ignoring case: "cover.JPG" passes by its ending "jpg". The file is not
// opened here.
bool endsInPictureExtension (const juce::File& file)
{
    const auto name = file.getFileName();

    for (const auto* ending : { "png", "jpeg", "jpg" })
        if (name.endsWithIgnoreCase (ending))
            return true;

    return false;
}
} // namespace

//==============================================================================
SearchCols::PackColumn::PackItem::PackItem (juce::ValueTree shown, juce::String productName)
    : pack (shown), product (std::move (productName))
{
    api = &sharedData->getLibrary().api;

    viewIcon = copyOfIcon (Icon::list);
    viewOnIcon = copyOfIcon (Icon::listGold);
    // The first image is the normal one and the fifth the one for the toggled-on state; the nulls
    // leave the over, down and disabled states to fall back on these.
    viewButton.setImages (viewIcon.get(), nullptr, nullptr, nullptr, viewOnIcon.get());
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::darkgoldenrod);
    viewButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::gold);
    viewButton.setColour (StyleSheet::edgeColorId, juce::Colours::gold);
    viewButton.setTooltip ("Explore");
    viewButton.onClick = [this] { viewPackItems(); };

    buyIcon = copyOfIcon (Icon::padlock);
    buyOverIcon = copyOfIcon (Icon::dollar);
    buyButton.setImages (buyIcon.get(), buyOverIcon.get(), nullptr, nullptr, buyIcon.get());
    buyButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    buyButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::green);
    buyButton.setColour (StyleSheet::edgeColorId, juce::Colours::green);
    buyButton.setTooltip ("Unlock");
    buyButton.onClick = [this] { api->purchasePresetPack ((int) pack.getProperty (idKey, -1)); };

    downloadIcon = copyOfIcon (Icon::download);
    cancelIcon = copyOfIcon (Icon::cross);
    // The cross is the toggled-on image. refreshUI toggles the button on while the pack downloads,
    // so one button serves for both starting and cancelling.
    downloadButton.setImages (downloadIcon.get(), nullptr, nullptr, nullptr, cancelIcon.get());
    downloadButton.setTooltip ("Download");
    downloadButton.onClick = [this] { onDownloadPressed(); };

    // The buttons are added hidden; refreshUI at the end of the constructor, and the resized it
    // calls, decide which of them show.
    for (auto* button : { &viewButton, &buyButton, &downloadButton })
        addChildComponent (*button);

    if (const auto file = getLocalFileForDownload (juce::URL (pack["image_link"].toString()));
        file != juce::File() && ! file.existsAsFile())
        api->download (juce::URL (pack["image_link"].toString()));

    refreshUI();
}

SearchCols::PackColumn::PackItem::~PackItem()
{
    stopTimer();
}

LibraryManager& SearchCols::PackColumn::PackItem::library() const
{
    return sharedData->getLibrary();
}

bool SearchCols::PackColumn::PackItem::isPackDownloading() const
{
    // A pack without an id is asked for as -1.
    return library().isDownloadingPack ((int) pack.getProperty (idKey, -1));
}

float SearchCols::PackColumn::PackItem::getDownloadProgress() const
{
    return library().getPackDLProgress();
}

juce::String SearchCols::PackColumn::PackItem::getTitle() const
{
    const auto name = pack[packNameKey].toString();
    return name.isNotEmpty() ? name : pack["pack_name"].toString();
}

int SearchCols::PackColumn::PackItem::getItemCount() const
{
    // A count of 0, stored or missing, falls back to the children of "presets": with preset_count
    // 0 and 12 children the result is 12. Without such a child the tree is invalid and has no
    // children, so the result is 0.
    const auto count = (int) pack.getProperty ("preset_count", 0);
    return count != 0 ? count : pack.getChildWithName ("presets").getNumChildren();
}

bool SearchCols::PackColumn::PackItem::isCollection() const
{
    // These two names mark tiles without view and download buttons, preset count or installed
    // artwork. Only the "name" property is compared, not the "pack_name" that getTitle falls back
    // on.
    const auto name = pack[packNameKey].toString();
    return name == "All" || name == "User";
}

juce::URL SearchCols::PackColumn::PackItem::getImageURL() const
{
    const auto link = pack["image_link"].toString();
    return juce::URL (link.isNotEmpty() ? link : pack["artwork_link"].toString());
}

// Brings the tile in line with the library's download state and with the artwork on disk. It runs
// from the constructor and on each timer tick, so it has to be cheap to repeat: imageFile
// remembers which file was read, and the same file is not read twice.
void SearchCols::PackColumn::PackItem::refreshUI()
{
    downloading = isPackDownloading();
    viewButton.setVisible (! downloading);
    buyButton.setVisible (! downloading);
    downloadButton.setToggleState (downloading, juce::dontSendNotification);

    // A tile made while its pack downloads (scrolled back into view) follows the progress too.
    if (downloading && ! isTimerRunning())
        startTimer (progressIntervalMs);

    if (const auto link = getImageURL(); ! link.isEmpty())
    {
        const auto file = getLocalFileForDownload (link);

        // An empty File means the link has no local place to be stored at, so there is nothing to
        // fetch or read.
        if (file != juce::File())
        {
            if (! file.existsAsFile())
                api->download (link);
            else if (file != imageFile && juce::ImageFileFormat::findImageFormatForFileExtension (file) != nullptr)
                loadArtwork (file, true);
        }
    }
    else if (! isCollection())
    {
        // No artwork from the service (offline, or a pack it does not know): the installed one.
        if (const auto file = localPackArtwork (product, getTitle()); file != juce::File() && file != imageFile)
            loadArtwork (file, false);
    }

    resized();
}

// Takes a picture over only when it decodes; otherwise the image shown before stays. For a bad
// download imageFile is left alone, which lets the next refresh try again, whereas a bad installed
// file is recorded there to stop further reads.
void SearchCols::PackColumn::PackItem::loadArtwork (const juce::File& file, bool downloaded)
{
    const auto picture = PictureLoader::load (file);

    if (! picture.isValid())
    {
        // A download that is not a picture goes, so that the next refresh asks for it again; an
        // installed file is only read, and not tried again.
        if (downloaded)
            file.deleteFile();
        else
            imageFile = file;

        return;
    }

    image = picture;
    imageFile = file;
    repaint();
}

void SearchCols::PackColumn::PackItem::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto s = w / 6;
    // Places the buttons 4 pixels above the bottom of a w by w square centred in the tile. At 120
    // by 120, s is 20 and y is 60 + 60 - 20 - 4 = 96. At 120 by 60, the shape of an unfocused
    // tile, y is 66 and the buttons fall below the tile's edge, out of sight.
    const auto y = h / 2 + w / 2 - s - 4;

    viewButton.setBounds (w / 2 - s - 2, y, s, s);

    // While downloading, the view button is hidden, so the cancel button takes the middle at a
    // fixed 20 pixels.
    if (downloading)
        downloadButton.setBounds (w / 2 - 10, y, 20, 20);
    else
        downloadButton.setBounds (w / 2 + 2, y, s, s);

    buyButton.setVisible (false);
    // refreshUI ends by calling resized, so the visibility set from here on overrides what it
    // chose just before. A visibility rule changed only there can be undone here.
    downloadButton.setVisible (! isCollection());

    if (isCollection())
        viewButton.setVisible (false);
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    refreshColors();

    const auto w = getWidth(), h = getHeight();
    const auto fw = (float) w, fh = (float) h;
    // The words lie on the artwork, or on the column's face where there is none, darkened by the
    // shade: most at the middle, less towards the title's ends.
    const auto shade = findColour (StyleSheet::shadeColorId);
    const auto face = findColour (StyleSheet::backgroundColorId).withAlpha (1.0f);
    const auto text = Contrast::textOn (findColour (StyleSheet::textColorId),
                                        { shade.withAlpha (1.0f), face.overlaidWith (shade.withAlpha (0.8f)),
                                          face.overlaidWith (shade.withAlpha (0.6f)) });

    // The picture goes into a w by w square centred on the tile's height, so a low tile shows its
    // middle band: at 200 by 100 the square starts at y = -50 and its middle 100 rows are seen.
    // Pictures smaller than the square are not enlarged.
    if (image.isValid())
        g.drawImageWithin (image, 0, -(w - h) / 2, w, w,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);

    // A radial gradient: the second point sets the radius, beyond which the shade stays at 0.4. In
    // a 100 by 100 tile the centre is (52, 52) and the radius about 47.
    g.setGradientFill (juce::ColourGradient (shade.withAlpha (0.8f), 0.52f * fw, 0.52f * fh,
                                             shade.withAlpha (0.4f), 0.85f * fw, 0.85f * fh, true));
    g.fillAll();

    g.setColour (text);
    g.setFont (themeFont (20.0f, juce::Font::bold));
    g.drawFittedText (getTitle(), getLocalBounds(), juce::Justification::centred, 1);

    if (! isCollection())
    {
        g.setFont (themeFont (14.0f));
        // The count sits at the top of the same centred square, so only a tile about as high as it
        // is wide shows it: at 120 by 60 its y is 30 - 60 + 4 = -26, above the tile.
        g.drawText (juce::String (getItemCount()) + " presets", 4, h / 2 - w / 2 + 4, w / 2, 10,
                    juce::Justification::centredLeft, true);
    }

    if (downloading)
    {
        g.fillAll (shade.withAlpha (0.85f));
        g.setColour (text);
        g.setFont (themeFont (14.0f, juce::Font::italic));
        g.drawText ("downloading", getLocalBounds(), juce::Justification::centred, true);

        // The bar's frame is fw - 20 wide and the fill keeps 3 pixels inside it. With fw = 120 the
        // frame is 100 wide, and the fill is 44 at half progress and 94 when done. Below 6 pixels
        // of progress the difference would be negative, hence the lower bound of 0.
        const auto p = juce::jlimit (0.0f, 1.0f, getDownloadProgress());
        g.setColour (text.withBrightness (0.3f + 0.6f * p));
        g.drawRect (juce::Rectangle<float> (10.0f, fh / 2.0f + 10.0f, fw - 20.0f, 15.0f), 1.5f);
        g.fillRect (juce::Rectangle<float> (13.0f, fh / 2.0f + 13.0f,
                                            juce::jmax (0.0f, juce::jmax (0.0f, p * (fw - 20.0f)) - 6.0f), 9.0f));
    }

    drawGradientFrame (g, *this);
    paintShine (g, this);

    if (selected)
    {
        g.setColour (text.withAlpha (0.33f));
        g.drawRect (getLocalBounds().toFloat().reduced (1.0f), 2.0f);
    }
}

// The producer property tells an audio pack from a preset pack, as in filesDropped, and each kind
// has its own request. A tree with neither a producer nor an id asks for nothing.
void SearchCols::PackColumn::PackItem::viewPackItems()
{
    if (pack.hasProperty (producerKey))
        api->viewPack ((int) pack.getProperty (idKey, 0), 1);
    else if (pack.hasProperty (idKey))
        api->viewPresetPackItems ((int) pack[idKey]);
}

void SearchCols::PackColumn::PackItem::onDownloadPressed()
{
    auto& lib = library();
    const auto id = (int) pack.getProperty (idKey, -1);

    if (! lib.isDownloadingPack (id))
        lib.downloadPack (pack["plugin"].toString(), id);
    else
        lib.cancelPackDownload();

    // The timer starts after a cancel too: its next tick that finds no download under way stops it
    // and brings the normal buttons back.
    startTimer (progressIntervalMs);
}

void SearchCols::PackColumn::PackItem::timerCallback()
{
    // The stop comes before the refresh, so the last tick still redraws the tile without its
    // download look, and refreshUI can start the timer again if a download has begun.
    if (! isPackDownloading())
        stopTimer();

    refreshUI();
    repaint();
}

bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    return sharedData->isUserAdmin();
}

void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    if (! sharedData->isUserAdmin() || files.isEmpty())
        return;

    // Only the first of several dropped files is used.
    const juce::File picture (files[0]);
    const auto id = (int) pack.getProperty (idKey, -1);

    // Only a picture of a real pack goes out, and no larger than any picture the client uploads.
    if (! endsInPictureExtension (picture) || id < 1 || ! API_Adaptor::isUploadable (picture, API_Adaptor::maxPictureUploadBytes))
        return;

    // The kind of pack chooses both the upload address and the info request made after the upload
    // has been added.
    const auto isAudioPack = pack.hasProperty (producerKey);
    const auto url = juce::URL (api->getBaseAddress() + (isAudioPack ? "clips/pack/update/" : "presets/pack/update/"))
                         .withParameter ("id", juce::String (id))
                         .withFileToUpload ("pack_image", picture, "image");

    api->addRequest (url, API_Adaptor::fileUpload);

    if (isAudioPack)
        api->getAudioPackInfo (id);
    else
        api->getPresetPackInfo (id);
}

//==============================================================================
SearchCols::PackColumn::PackColumn() = default;

SearchCols::PackColumn::~PackColumn()
{
    dropRows (*this, tiles, 0);
}

// Null for a pack that is scrolled out of view, since only places in view have tiles. Trees
// compare equal when they refer to the same underlying data, not when their contents match.
SearchCols::PackColumn::PackItem* SearchCols::PackColumn::tileFor (const juce::ValueTree& pack) const
{
    for (auto* tile : tiles)
        if (tile->pack == pack)
            return tile;

    return nullptr;
}

// Adds the packs whose names are not shown yet; the first of a name wins, and a tree without a
// name property is left out. Repeated calls append, so results can arrive in portions, and clear
// starts a new list.
void SearchCols::PackColumn::addPacks (juce::ValueTree packs)
{
    {
        // Held only while the incoming tree is walked; the layout work below runs without it.
        const juce::ScopedLock sl (SearchLayout::searchLock());

        for (const auto& pack : packs)
            if (pack.hasProperty (packNameKey) && shownNames.insert (pack[packNameKey].toString()).second)
                shown.add (pack);
    }

    // A pack may be focused before it is listed, which leaves its place at -1; once it has arrived
    // its place is looked up here.
    if (focusedPack.isValid() && focusedPlace < 0)
        focusedPlace = shown.indexOf (focusedPack);

    if (! focusedPack.isValid() && ! shown.isEmpty())
    {
        // Does its own layout and repaint, hence the return.
        setFocusedPack (shown.getFirst());
        return;
    }

    resized();
    repaint();
}

void SearchCols::PackColumn::clear()
{
    dropRows (*this, tiles, 0);
    shown.clearQuick();
    // The names have to go with the packs, or addPacks would refuse every pack of the next results
    // that shares a name with an old one.
    shownNames.clear();
    focusedPack = {};
    focusedPlace = -1;
}

// An invalid tree removes the focus. A pack that is not listed is kept with place -1, so no tile
// is enlarged until addPacks finds it.
void SearchCols::PackColumn::setFocusedPack (juce::ValueTree pack)
{
    focusedPack = pack;
    focusedPlace = pack.isValid() ? shown.indexOf (pack) : -1;

    for (auto* tile : tiles)
    {
        tile->selected = pack.isValid() && tile->pack == pack;
        tile->repaint();
    }

    // The focused tile may be higher than the rest, so a change of focus moves the tiles between
    // the old and the new place.
    resized();
    repaint();
}

void SearchCols::PackColumn::viewFocusedPackItems()
{
    if (! focusedPack.isValid())
        return;

    if (auto* tile = tileFor (focusedPack))
    {
        tile->viewPackItems();
        return;
    }

    // Out of view it has no tile: one made for the moment asks as its tile would.
    PackItem (focusedPack, product).viewPackItems();
}

// Computes a place from its number alone, without needing a tile. Only a focused place above it
// shifts it: if focused tiles are 100 high and others 50, place 3 with place 1 focused starts at 3
// * (50 + tileGap) + 50.
juce::Rectangle<int> SearchCols::PackColumn::getPlaceBounds (int place) const
{
    const auto w = getWidth();
    const auto selectedHeight = juce::jmin (w, maxTileHeight), otherHeight = juce::jmin (w / 2, maxTileHeight);
    auto y = place * (otherHeight + tileGap);

    if (focusedPlace >= 0 && focusedPlace < place)
        y += selectedHeight - otherHeight;

    return { 0, y, w, place == focusedPlace ? selectedHeight : otherHeight };
}

juce::Range<int> SearchCols::PackColumn::getPlacesInView() const
{
    auto view = getLocalBounds();

    // In a viewport the parent is its content holder, as large as the view.
    if (auto* parent = getParentComponent())
        view = view.getIntersection (getLocalArea (parent, parent->getLocalBounds()));

    if (view.isEmpty() || shown.isEmpty())
        return {};

    // Every place is as high as the others but the focused one: a guess by the common height,
    // then a step or two to the exact place.
    const auto step = juce::jmax (1, juce::jmin (getWidth() / 2, maxTileHeight) + tileGap);
    // A higher focused tile above the view makes this guess too large. With a step of 54 and the
    // first tile 50 higher than the others, a view starting at 170 gives 170 / 54 = 3, whose top
    // is 212; the loop below steps back to place 2, which spans 158 to 208.
    auto first = juce::jlimit (0, shown.size() - 1, view.getY() / step);

    while (first > 0 && getPlaceBounds (first).getY() > view.getY())
        --first;

    // Skips a place that ends at or above the view's top, as when the view starts in the gap
    // beneath it.
    while (first < shown.size() - 1 && getPlaceBounds (first).getBottom() <= view.getY())
        ++first;

    auto end = first;

    while (end < shown.size() && getPlaceBounds (end).getY() < view.getBottom())
        ++end;

    // The end is exclusive, as the loops in updateTiles expect.
    return { first, end };
}

// Keeps tiles only for the places in view, however long the list is. It depends on the column's
// current size and position, so whatever changes either, or the parent's size, has to lead here.
void SearchCols::PackColumn::updateTiles()
{
    const auto places = getPlacesInView();

    // Tiles whose place stays in view with the same pack stay (their artwork and state with them);
    // the others go, and the places that came into view get new ones.
    std::vector<PackItem*> atPlace ((size_t) places.getLength(), nullptr);

    // Runs backwards because removing a tile shifts those after it. A second tile claiming an
    // occupied place is removed as well.
    for (int i = tiles.size(); --i >= 0;)
    {
        auto* tile = tiles.getUnchecked (i);

        if (places.contains (tile->place) && shown[tile->place] == tile->pack && atPlace[(size_t) (tile->place - places.getStart())] == nullptr)
        {
            atPlace[(size_t) (tile->place - places.getStart())] = tile;
        }
        else
        {
            tiles.remove (i);
        }
    }

    for (int place = places.getStart(); place < places.getEnd(); ++place)
    {
        auto*& tile = atPlace[(size_t) (place - places.getStart())];

        if (tile == nullptr)
        {
            tile = tiles.add (new PackItem (shown.getReference (place), product));
            tile->place = place;
            addAndMakeVisible (tile);
        }

        const auto selected = place == focusedPlace;

        if (tile->selected != selected)
        {
            tile->selected = selected;
            tile->repaint();
        }

        // Kept tiles are placed again too, since a new width or focus changes their bounds.
        tile->setBounds (getPlaceBounds (place));
    }

    // New tiles are appended, so after scrolling up they would follow the lower ones; sorting
    // restores the order from top to bottom.
    std::sort (tiles.begin(), tiles.end(), [] (const PackItem* a, const PackItem* b) { return a->place < b->place; });
}

void SearchCols::PackColumn::resized()
{
    const auto stacked = shown.isEmpty() ? 0 : getPlaceBounds (shown.size() - 1).getBottom();
    // A changed height makes setSize call resized again; that second pass asks for the same
    // height, so the recursion ends there. The size has to be set before the tiles are updated,
    // because getPlacesInView clips to the column's own bounds.
    setSize (getWidth(), stacked + bottomMargin);
    updateTiles();
}

// Scrolling a viewport moves its content, which brings other places into view without a resize.
void SearchCols::PackColumn::moved()
{
    updateTiles();
}

// A larger or smaller view can show other places while the column itself neither moves nor changes
// size.
void SearchCols::PackColumn::parentSizeChanged()
{
    updateTiles();
}
