#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "core/ReleaseLater.h"
#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <atomic>
#include <unordered_set>
#include <vector>

class InternalPlugin;
class LibraryManager;

/** The browser's results in two scrolling columns: the packs as tiles on the left, the items of
    the focused pack as rows on the right. It follows the browser's results tree, turns clicks into
    pack selection, downloads and purchases, double-clicks into loading, drags into text drags and
    scrolling to the end into further pages.

    Threads: message thread. The tree callbacks only note what changed and hand it to the message
    thread in one posted batch (through a weak reference), whichever thread they run on, so the
    columns never rebuild in the middle of a merge and never on another thread. */
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener,
                   public juce::ChangeListener
{
public:
    /** The right column: one row's place per item of the shown list that has a "name" or "title",
        as high as all of them, but row components only for the places in view. A list of twenty
        thousand items costs twenty thousand tree handles and a handful of rows; the rows are
        re-pointed as the viewport scrolls (which moves the column) or resizes. */
    class PresetColumn : public ColorShiftingComponent
    {
    public:
        /** One item row: its title, a play mark for an item with a preview only, a cloud while its
            sound is not on disk; it highlights under the mouse and fades out over half a second. */
        class PresetItem : public ColorShiftingComponent,
                           public juce::Timer,
                           public juce::DragAndDropContainer
        {
        public:
            explicit PresetItem (juce::ValueTree item);

            void paint (juce::Graphics&) override;
            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void mouseEnter (const juce::MouseEvent&) override;
            void mouseExit (const juce::MouseEvent&) override;
            void timerCallback() override;

            /** What a drag carries: the item's "path", else its "download_link", else its
                "preview_link"; empty when it has none. */
            juce::String getDragText() const;

            /** The 200 x 20 picture under the pointer while the row is dragged. */
            juce::Image createDragImage();

            /** Outside the plug-in's windows a drag goes on as the same text. */
            bool shouldDropTextWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                      juce::String& text) override;

            /** Whether the cloud shows: the item has a sound link whose local file was missing
                when the row last looked (refreshDiskState), and, for a preset, its own file
                was not on disk either. */
            bool showsCloud() const noexcept { return cloud; }

            /** Looks again whether the item's sound is on disk; true when that changed the row.
                Painting only reads what this found. */
            bool refreshDiskState();

            /** Shows another item (its disk state taken at once). A row taken over for another
                item forgets the fading highlight of the one it showed. */
            void setItem (const juce::ValueTree& newItem);

            /** The row's place in its column, for the alternating shade. */
            int rowIndex = 0;

            /** Whether the play mark shows: no "path" or own "preview_link", but an asset preview. */
            bool showsPlayIcon() const;

            /** The brightness factor of the hover highlight now (1 when none). */
            float hoverHighlight() const;

            juce::ValueTree item;
            int hoverCount = 100;
            bool selected = false;

            static constexpr int fadeTicks = 50, fadeIntervalMs = 10, dragDistance = 10;

        private:
            juce::SharedResourcePointer<MySharedData> sharedData;
            bool cloud = false;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
        };

        PresetColumn();
        ~PresetColumn() override;

        /** Shows list: the n-th child with "name" or "title" in the n-th place. The flag is not used.
            The places come from an offer for list when there is one, else from a walk of the list;
            the same list again (a batch brought more packs) places only the children added since,
            as result lists only grow at their end. */
        void setPresets (juce::ValueTree list, bool unused = false);

        /** The places setPresets gives list: its children with "name" or "title", in order. Any
            thread: a search works them out for the lists it hands over. */
        static juce::Array<juce::ValueTree> placesOf (const juce::ValueTree& list);

        /** Places worked out for list (placesOf) while it had exactly that many children, all of
            them shown, for setPresets to take as they are instead of walking the list on the
            message thread. Offers that do not fit (any other) are ignored. Dropped by clear(). */
        void offerPlaces (const juce::ValueTree& list, juce::Array<juce::ValueTree>&& places);

        /** Where the column lets go of its large containers (the places and name index of a list
            it stops showing, offers not taken); freed in place when null. Set by the owner. */
        ReleaseLater* releaseTo = nullptr;

        /** Gives an item newly added to the shown list a place, at its index there, unless a place
            already shows that title (clips) or name. */
        void addPreset (juce::ValueTree item);

        /** addPreset for items appended to the shown list in this order, laid out once. */
        void addPresets (const juce::Array<juce::ValueTree>& appended);

        /** Every row looks again whether its sound is on disk. */
        void refreshDiskStates();
        void clear();
        void resized() override;

        /** The viewport scrolls by moving the column and shows more or less of it as it resizes:
            each brings other places into view. */
        void moved() override;
        void parentSizeChanged() override;

        /** How many items the column shows, on screen or not. */
        int getNumShown() const noexcept { return shown.size(); }

        /** The item in place index (invalid beyond the list). */
        juce::ValueTree getShownItem (int index) const { return shown[index]; }

        /** The place of item in the column, or -1. */
        int indexOfShown (const juce::ValueTree& item) const { return shown.indexOf (item); }

        /** The places that have rows now: those inside the parent (the viewport's view), all of them
            without one. */
        juce::Range<int> getPlacesInView() const;

        /** The row showing item, or null (also when its place is out of view). */
        PresetItem* rowFor (const juce::ValueTree& item) const;

        /** Marks the row of item (none for an invalid tree) as selected, the others not. */
        void selectItem (const juce::ValueTree& item);

        juce::ValueTree items;
        juce::ValueTree focusedItem;

        /** The rows in view, top to bottom. */
        juce::OwnedArray<PresetItem> rows;

        static constexpr int rowHeight = 20;

    private:
        void noteShown (const juce::ValueTree& item);
        bool isShownAlready (const juce::ValueTree& item);

        /** Places the children of items from index from on, as a walk would. */
        void placeChildrenFrom (int from);

        /** Adopts places for list (the index of names dropped) and lets go of the old ones. */
        void showPlaces (const juce::ValueTree& list, juce::Array<juce::ValueTree>&& places);

        /** Empties container, handing it to releaseTo when it is large. */
        template <typename Container>
        void letGo (Container& container);

        struct Offer
        {
            juce::ValueTree list;
            juce::Array<juce::ValueTree> places;
        };

        /** Makes the rows exactly those of the places in view, re-pointing the rows there already. */
        void updateRows();

        juce::Array<juce::ValueTree> shown;

        // The titles (clips) and names (presets) of the shown items, so that a long list checks
        // additions without walking every item.
        std::unordered_set<juce::String> shownTitles, shownNames;
        bool shownIndexed = false; // whether the two sets are made: only once an addition asks

        // Whether the n-th place holds the n-th child of items for every place: then the children
        // past the last place are all a list shown again has to place.
        bool placesAreChildren = true;

        std::vector<Offer> offers;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetColumn)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetColumn)
    };

    /** The left column: one place per pack of the results, as high as all of them, but tiles only
        for the places in view. A tile is heavy (three buttons, six icons, a look on disk for its
        artwork): four hundred packs cost four hundred tree handles and a handful of tiles, made as
        their places scroll into view (the viewport moves the column) and dropped as they leave. */
    class PackColumn : public ColorShiftingComponent
    {
    public:
        /** One pack tile: artwork, name, item count, a pack download's progress, and buttons to
            list the pack and to download it (or stop the download). Administrators may drop a
            picture on it to replace the pack's artwork on the web service. */
        class PackItem : public ColorShiftingComponent,
                         public juce::FileDragAndDropTarget,
                         public juce::Timer
        {
        public:
            /** product names the plug-in whose packs the column shows: a pack without artwork
                from the service shows the artwork installed for it (localPackArtwork). */
            explicit PackItem (juce::ValueTree pack, juce::String product = {});
            ~PackItem() override;

            /** Buttons after the download state, artwork fetched or loaded, then the layout. */
            void refreshUI();

            /** Lists the pack's clips (audio packs) or presets through the library's client. */
            void viewPackItems();

            void resized() override;
            void paint (juce::Graphics&) override;
            void timerCallback() override;

            bool isInterestedInFileDrag (const juce::StringArray& files) override;
            void filesDropped (const juce::StringArray& files, int x, int y) override;
            void fileDragEnter (const juce::StringArray&, int, int) override {}
            void fileDragExit (const juce::StringArray&) override {}

            /** "name", else "pack_name". */
            juce::String getTitle() const;

            /** "preset_count", or the number of listed items when that is 0. */
            int getItemCount() const;

            /** The packs that stand for no real pack ("All" and "User"): no buttons, no count. */
            bool isCollection() const;

            /** Whether the last refresh saw this pack downloading. */
            bool showsDownload() const noexcept { return downloading; }

            /** The artwork's link: "image_link", else "artwork_link". */
            juce::URL getImageURL() const;

            juce::ValueTree pack;
            juce::String product;
            juce::Image image; // the artwork, once one is loaded
            juce::File imageFile;
            juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageFitted };
            juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageFitted };
            juce::DrawableButton downloadButton { "download", juce::DrawableButton::ImageFitted };
            bool selected = false;

            /** The tile's place in its column. */
            int place = 0;

            static constexpr int progressIntervalMs = 100;

        protected:
            /** Whether the content library downloads this pack now, and how far it is (0..1). */
            virtual bool isPackDownloading() const;
            virtual float getDownloadProgress() const;

        private:
            void onDownloadPressed();
            void loadArtwork (const juce::File& file, bool downloaded);
            LibraryManager& library() const;

            juce::SharedResourcePointer<MySharedData> sharedData;
            API_Adaptor* api = nullptr;
            bool downloading = false;
            std::unique_ptr<juce::Drawable> viewIcon, viewOnIcon, buyIcon, buyOverIcon, downloadIcon, cancelIcon;

            JUCE_DECLARE_WEAK_REFERENCEABLE (PackItem)
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
        };

        PackColumn();
        ~PackColumn() override;

        /** Gives a place to every pack with a "name" that none has yet; focuses the first place's
            pack when none is focused. Holds the search lock. */
        void addPacks (juce::ValueTree packs);
        void clear();
        void setFocusedPack (juce::ValueTree pack);
        void viewFocusedPackItems();
        void resized() override;
        void paint (juce::Graphics&) override {}

        /** Scrolling moves the column and resizing the viewport shows more or less of it: each
            brings other places into view. */
        void moved() override;
        void parentSizeChanged() override;

        /** The tile showing pack, or null (also while its place is out of view). */
        PackItem* tileFor (const juce::ValueTree& pack) const;

        /** How many packs the column shows, on screen or not, and the one in a place. */
        int getNumShown() const noexcept { return shown.size(); }
        juce::ValueTree getShownPack (int place) const { return shown[place]; }

        /** The places that have tiles now: those inside the parent (the viewport's view), all of
            them without one. */
        juce::Range<int> getPlacesInView() const;

        /** The area of a place in the column. */
        juce::Rectangle<int> getPlaceBounds (int place) const;

        juce::ValueTree focusedPack;

        /** The tiles in view, top to bottom. */
        juce::OwnedArray<PackItem> tiles;
        juce::String product; // the plug-in whose packs the tiles show

        static constexpr int maxTileHeight = 200, tileGap = 2, bottomMargin = 16;

    private:
        /** Makes the tiles exactly those of the places in view, keeping the tiles already there. */
        void updateTiles();

        juce::SharedResourcePointer<MySharedData> sharedData;
        juce::Array<juce::ValueTree> shown;
        std::unordered_set<juce::String> shownNames;
        int focusedPlace = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackColumn)
    };

    explicit SearchCols (InternalPlugin* processor);
    ~SearchCols() override;

    /** Adopts tree as the results. The owner registers this view as a listener of its own handle
        of the tree, so that assigning a new tree to that handle reaches valueTreeRedirected. */
    void linkSearchResults (juce::ValueTree tree);

    /** Tiles for new packs, the focused pack's items, then whether more should be asked for. */
    void refreshUI();

    /** With every row in view and fewer items shown than the focused pack holds: the next page of
        the search, or the pack's own listing. */
    void checkForMorePresets();

    /** Downloads the sound of item unless its local file is there. */
    void downloadAsset (juce::ValueTree item);

    /** Selects a tile's pack as a tile press does: its items shown, the search filtered to it. */
    void selectPack (juce::ValueTree pack);

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    /** The library or its client changed: a download or a scan may have brought a sound. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    /** Does the work the tree callbacks noted, now. Message thread (the posted batch calls it). */
    void handlePendingChanges();

    juce::ValueTree results;
    juce::Array<juce::ValueTree> appendedToShownList; // while a batch is handled
    std::unordered_set<juce::String> packsLookedUp;   // the same
    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packViewport, presetViewport;

    static constexpr int rightEndWidth = 20, moreItemsDistance = 15, minListHeightForPaging = 30;

private:
    struct Change
    {
        juce::ValueTree parent, child; // child invalid: a property of parent changed
    };

    /** Deletes rows[first] on, where column's children are exactly the rows. A row deleted while
        still a child is looked for from the column's first child on, and one taken from a column on
        screen moves the pointer's hover state and repaints: dropping a long list row by row took
        time growing with its square. Many rows therefore go together, the column hidden and its
        children taken from the last one back; the rows that stay are put back. */
    template <typename Row>
    static void dropRows (juce::Component& column, juce::OwnedArray<Row>& rows, int first)
    {
        const auto dropped = rows.size() - first;

        if (dropped <= 0)
            return;

        if (dropped <= fewRows)
        {
            rows.removeRange (first, dropped);
            return;
        }

        const auto wasVisible = column.isVisible();
        column.setVisible (false);
        column.removeAllChildren();
        rows.removeRange (first, dropped);

        for (auto* row : rows)
            column.addAndMakeVisible (row);

        column.setVisible (wasVisible);
    }

    static constexpr int fewRows = 16;

    void postChange (Change change);
    void handleChildAdded (const juce::ValueTree& parent, const juce::ValueTree& child, bool& refreshed);
    void takePackIdFromLibrary (juce::ValueTree pack, const juce::ValueTree& item);
    void showItemsOf (const juce::ValueTree& pack);
    void rowPressed (PresetColumn::PresetItem& row, const juce::MouseEvent& e);
    void rowDoubleClicked (PresetColumn::PresetItem& row);
    bool isAdministrator() const;

    juce::WeakReference<InternalPlugin> processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* api = nullptr;

    juce::CriticalSection pendingLock;
    juce::Array<Change> pending;      // under pendingLock
    bool batchPosted = false;         // under pendingLock

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};

/** The local file of an item's sound: the user's downloaded copy, else the installation's copy,
    else the file its sound link would download into; empty when it has no link or the link maps to
    no file. */
juce::File getLocalAssetFile (const juce::ValueTree& item);
