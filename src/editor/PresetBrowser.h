#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "editor/SearchBox.h"
#include "editor/SearchCols.h"
#include "services/API_Adaptor.h"
#include "services/SearchParameters.h"
#include "ui/ColorShiftingComponent.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class InternalPlugin;
class LibraryManager;

namespace preset_browser_merge
{
class ResultListIndex;
} // namespace preset_browser_merge

/** The preset and sound browser: a search box over a two-column view of packs and their items. It
    merges a local search over the processor's preset library and the replies of the content
    library's web client (shared by every browser of the process, together with its current search)
    into one results tree, which the columns show.

    Threads: everything runs on the message thread, the results tree included: it is changed only
    there, under the search lock. The local search walks the library on its own thread ("Preset
    Search") into a list of its own and hands the list over; a search that was stopped or replaced
    by a newer one hands nothing over. That thread also frees what the message thread lets go of
    at scale: results a new search replaced, and the search's own copies. */
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Label::Listener,
                     public juce::ComboBox::Listener,
                     public juce::Button::Listener
{
public:
    /** The thread of one local search. */
    class SearchThread : public juce::Thread
    {
    public:
        explicit SearchThread (SearchLayout& owner);
        ~SearchThread() override;

        void run() override;

    private:
        SearchLayout& layout;

        JUCE_DECLARE_NON_COPYABLE (SearchThread)
    };

    /** What one local search found: copies of the matching items with the pack each goes into, and
        copies of the matching pack records. */
    struct LocalMatches
    {
        struct Item
        {
            juce::String packName;
            juce::ValueTree item;
        };

        juce::Array<Item> items;
        juce::Array<juce::ValueTree> packs;

        /** A pack of the items merged among themselves, with no parent yet, the places the item
            column gives its list (SearchCols::PresetColumn::placesOf), and the index of its list
            that further merges into it use once it is in the results. */
        struct PreparedPack
        {
            juce::ValueTree pack;
            juce::Array<juce::ValueTree> places;
            std::shared_ptr<preset_browser_merge::ResultListIndex> index; // of its list, made by the merge
        };

        /** The items already merged among themselves into packs of their own ("All" first, then
            the packs in order of first appearance), made by prepare. */
        std::vector<PreparedPack> prepared;

        /** The same packs in a results tree of their own, as they would stand alone. */
        juce::ValueTree preparedResults;

        /** Whether prepare has run to its end since the last merge took its packs. */
        bool isPrepared = false;

        /** Merges the items among themselves as addPresetResultToPack would merge them into empty
            results, into trees no view listens to, and works out each list's places in the item
            column: work a search does on its own thread, so that the message thread only hangs
            whole packs into the results and the column takes their places as they are. Any
            thread; on a thread asked to exit it stops part-way, and the search drops such matches. */
        void prepare();

        /** Fills every prepared pack but "All" from the library's record of it, as refreshPack
            fills a pack new to the results: done on the search thread, where the library's walk
            of its pack records by name costs the user nothing. Any thread but under no search lock; a
            thread asked to exit stops, leaving packsFilled false. */
        void fillPreparedPacks (LibraryManager& library, const juce::String& product);

        /** Whether the prepared packs are filled already (fillPreparedPacks since prepare). */
        bool packsFilled = false;
    };

    /** With searchOnlyWhenShown, searches asked for while the browser is not visible wait until
        it is made visible (an editor's browser that starts hidden). */
    explicit SearchLayout (InternalPlugin* processor, bool searchOnlyWhenShown = false);
    ~SearchLayout() override;

    /** The one re-entrant lock under which every results tree of the process is changed. Any thread. */
    static juce::CriticalSection& searchLock();

    //==============================================================================
    // Message thread.

    /** Empties the results when asked, runs the local search and sends the online one: for what
        this browser's box says (another browser's words, and the pack opened there, go). */
    void refreshSearch (bool clear);

    /** The mode button's text, colour and visibility, then the layout. */
    void refreshUI();

    /** Replaces the results by an empty "Results" tree (assigned to the same handle, so the
        columns hear of it). */
    void clearSearch();

    /** Stops the running local search (waiting for it) and starts a new one; with refreshListFirst it
        also starts a refresh of the processor's name list, whose end searches again. */
    void searchLocal (bool refreshListFirst = true);

    /** Merges one reply of a catalogue search into the results and asks for its next page up to
        page 20. */
    void addOnlineResults (juce::ValueTree reply);

    /** Merges a reply's list of clips. */
    void parseAudioClipsTree (juce::ValueTree clips);

    /** Adds a copy of item to the pack of that name and to "All"; an entry already there (same
        "id", else same "name" ignoring case) takes the item's properties only with overwrite. */
    void addPresetResultToPack (const juce::String& packName, juce::ValueTree item, bool overwrite);

    /** Copies a pack description onto the results' pack of its name, created when missing. */
    void addPackResult (juce::ValueTree pack);

    /** Fills a results pack from the library's record of it. */
    void refreshPack (juce::ValueTree pack);

    /** refreshPack's work on a pack of product that no view follows yet. Any thread. */
    static void fillPackFromLibrary (juce::ValueTree pack, LibraryManager& library, const juce::String& product);

    /** Marks every item of tree with that "id", at any depth, as owned and asks for its details. */
    void setOwned (juce::ValueTree tree, int id);

    void setSearchMode (SearchType type);
    void showLocalLibrary (bool local);
    bool isPackMode() const;

    /** The content library client's current search, edited in place. */
    SearchParameters& getSearchParams();

    //==============================================================================
    void labelTextChanged (juce::Label*) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void resized_sidebar();

    /** Whether a search waits for the browser to be shown. */
    bool isSearchPending() const noexcept { return searchPending; }

    //==============================================================================
    /** Whether a local search is under way: its thread runs, or its matches are still merging
        into lists the results held (a slice per message). */
    bool isSearching() const;

    /** The most items a merge of local matches looks up in one message. Matches for packs the
        results already hold (the search again after a refresh, twenty thousand of them twice over
        with "All") merge a slice at a time, each slice in a timer's message of its own, so that no
        merge holds the message thread for a frame. */
    static constexpr int mergeSliceSize = 1000;

    /** The number of the newest local search; a finished search's matches count only when they
        carry it. */
    int getSearchGeneration() const noexcept { return searchGeneration.load(); }

    juce::ValueTree results { "results" };
    bool showSearchModeButton = false;

    SearchBox searchBox { "search", "search" };
    juce::DrawableButton libraryButton { "Library", juce::DrawableButton::ImageFitted };
    juce::TextButton modeButton { "Presets" };
    SearchCols searchCols;

    /** Whether the browser shows the one line that says why no online results come (no web
        service is set up). */
    bool showsOfflineNote() const noexcept { return offline; }

private:
    /** The box's words, empty while it shows its placeholder. */
    juce::String boxSearchText() const;

    /** The local search itself, on the search thread: the matches of text, or false when the
        thread was asked to stop. */
    bool collectLocalMatches (const juce::String& text, LocalMatches& matches);

    /** Adds to found the presets on disk that the processor's records do not describe yet, read
        from their files, when they match text; false when the thread was asked to stop. */
    bool addUndescribedPresets (const juce::String& text, juce::Array<juce::ValueTree>& found);

public:
    /** Merges the matches of one local search (message thread, under the search lock): the same
        results as adding each item with addPresetResultToPack (without overwrite) and each pack
        with addPackResult, in time linear in the results. Empty results are replaced by
        matches.preparedResults (the columns hear of a new tree); otherwise packs the results lack
        move in whole from matches.prepared (made here when the search has not made it), and the
        items of packs they hold merge one by one, mergeSliceSize per message: what is left of them
        then merges in messages of its own, after any merge still under way, and a new search or
        clearSearch drops it (isSearching holds until it is done). */
    void mergeLocalMatches (LocalMatches& matches);

private:
    struct MergeBatch;

    /** What is left of the merges of local matches into lists the results held: message thread,
        under the search lock. */
    struct PendingMerge
    {
        struct Source
        {
            juce::String packName;
            juce::ValueTree items; // a prepared pack's list, merged into the results' list of that name
            int next = 0;
        };

        std::vector<Source> sources;
        size_t current = 0;
        int generation = 0;           // the search the merges were for
        ReleaseLater::Kept held;      // the prepared trees the sources belong to, released at the end

        bool isEmpty() const noexcept { return current >= sources.size(); }
    };

    PendingMerge pendingMerge;

    /** Paces the slices. On Linux the framework runs every message in its queue in one go, the
        ones posted meanwhile included, so slices posted one after another would still hold the
        thread as one; a timer's message comes after the event loop has had its turn. */
    struct MergeTimer : juce::Timer
    {
        explicit MergeTimer (SearchLayout& owner) : layout (owner) {}
        void timerCallback() override { layout.mergeNextSlice(); }
        SearchLayout& layout;
    } mergeTimer { *this };

    /** Merges the next slice of the pending merge and sets the timer for the one after it. */
    void mergeNextSlice();

    /** Ends the pending merge, whatever is left of it, and lets the search thread free its trees. */
    void dropPendingMerge();

    void addPresetResultToPack (MergeBatch& batch, const juce::String& packName, const juce::ValueTree& item, bool overwrite);

    const bool searchOnlyWhenShown;
    bool searchPending = false, pendingClear = false;
    juce::WeakReference<InternalPlugin> processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* api = nullptr;
    SearchThread searchThread { *this };

    // Written on the message thread before the search thread starts, read by it.
    std::atomic<int> searchGeneration { 0 };
    juce::String threadSearchText, threadProduct, threadPackProduct;
    int threadGeneration = 0;
    juce::ValueTree threadPresets;  // the processor's own list: walked under the library lock
    juce::ValueTree threadPacks;    // a copy
    juce::WeakReference<SearchLayout> weakSelf;
    // What the message thread lets go of at scale (results dropped by clearSearch, the item
    // column's old places), freed by the next search thread.
    ReleaseLater released;

    // The index of each list of the results, by pack name, made with the list (a search's whole
    // packs) or at the first merge into it, and kept while the results are: message thread, under
    // the search lock.
    std::unordered_map<juce::String, std::shared_ptr<preset_browser_merge::ResultListIndex>> resultLists;
    juce::StringArray seenReplies;  // the cached replies of the last broadcast, by address with fields and time; message thread
    bool hasSeenReplies = false;
    bool offline = false;
    juce::Rectangle<int> offlineNoteArea;

    juce::ValueTree findPack (const juce::String& name) const;
    juce::ValueTree getOrCreatePacks();
    juce::ValueTree getOrCreatePack (const juce::String& name, bool refreshNew);
    bool handleReply (const API_Adaptor::Response& reply);
    void stopSearchThread();

    /** Starts the search asked for while the last one was stopping (message thread). */
    void searchThreadEnded();
    bool restartPending = false, restartRefreshesList = false; // message thread
    juce::String getProductForPacks() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
