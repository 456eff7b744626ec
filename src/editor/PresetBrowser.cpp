#include "editor/PresetBrowser.h"

#include "core/FolderLayout.h"
#include "core/InternalPlugin.h"
#include "core/ServiceConfig.h"
#include "editor/BrowserLinks.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetFolders.h"
#include "services/PresetLibrary.h"
#include "services/libraryManager.h"
#include "ui/Contrast.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <unordered_map>

#if JUCE_LINUX
 #include <sys/resource.h>
 #include <unistd.h>
#endif

namespace
{
constexpr int maxAutomaticPages = 20;
constexpr int searchNiceness = 10; // a tenth of the message thread's share of a busy core
constexpr int searchBoxMaxWidth = 140, searchBoxHeight = 24, resultsTop = 28, offlineNoteHeight = 16;

const juce::Identifier resultsType { "Results" }, packsId { "packs" }, browserPackId { "pack" }, presetsId { "presets" }, browserNameId { "name" },
    browserIdId { "id" }, titleId { "title" };

const char* const allPackName = "All";
const char* const userPackName = "User";
const char* const samplePackProduct = LibraryManager::samplePackProduct;

bool anyContains (const juce::ValueTree& tree, std::initializer_list<const char*> keys, const juce::String& text)
{
    for (const auto* key : keys)
        if (tree[key].toString().containsIgnoreCase (text))
            return true;

    return false;
}

juce::String packNameOf (const juce::ValueTree& item)
{
    const auto pack = item["pack"].toString();
    return pack.isEmpty() ? juce::String (userPackName) : pack;
}

juce::ValueTree childWithName (const juce::ValueTree& list, const juce::String& name)
{
    for (const auto& child : list)
        if (child[browserNameId].toString() == name)
            return child;

    return {};
}

/** Sets every property of source on target and replaces target's children of source's child
    types with copies; what target has beyond that stays. */
void copyItemInto (juce::ValueTree target, const juce::ValueTree& source)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto key = source.getPropertyName (i);
        target.setProperty (key, source[key], nullptr);
    }

    for (const auto& child : source)
    {
        if (auto existing = target.getChildWithName (child.getType()); existing.isValid())
            existing.copyPropertiesAndChildrenFrom (child, nullptr);
        else
            target.appendChild (child.createCopy(), nullptr);
    }
}

void copyProperties (juce::ValueTree target, const juce::ValueTree& source, bool keepName)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
        if (const auto key = source.getPropertyName (i); ! (keepName && key == browserNameId))
            target.setProperty (key, source[key], nullptr);
}

/** The key under which an "id" matches: numbers and their text form alike, as the framework's
    comparison of values takes them. */
juce::String idKeyOf (const juce::var& id)
{
    if (id.isDouble() && (double) (juce::int64) id == (double) id)
        return juce::String ((juce::int64) id);

    return id.toString();
}

} // namespace

// Named, not file-local: the merge batch, a member type of the layout, holds these.
namespace preset_browser_merge
{
/** The entries of one results list by "id" and by name ignoring case, each the first in the list,
    so that a merge of many items looks each up once instead of walking the list. An entry stands
    for an item with the same "id", else the same non-empty "name" ignoring case. An item with
    neither (a clip known by its title) matches only an identical item: the same record merged
    again (a search run again over a refreshed list) stays one entry, while different ones never
    collapse into each other. */
class ResultListIndex
{
public:
    explicit ResultListIndex (juce::ValueTree listToIndex) : list (listToIndex) { rebuild(); }

    /** The list this indexes. */
    const juce::ValueTree& getList() const noexcept { return list; }

    juce::ValueTree find (const juce::ValueTree& item)
    {
        if (stale)
            rebuild();
        else
            noteAppended();

        if (item.hasProperty (browserIdId))
            if (const auto found = byId.find (idKeyOf (item[browserIdId])); found != byId.end())
                return found->second;

        if (const auto name = item[browserNameId].toString(); name.isNotEmpty())
        {
            if (const auto found = byName.find (name.toLowerCase()); found != byName.end())
                return found->second;
        }
        else if (! item.hasProperty (browserIdId))
        {
            if (const auto found = byContent.find (contentKeyOf (item)); found != byContent.end())
                return found->second;
        }

        return {};
    }

    void merge (const juce::ValueTree& item, bool overwrite)
    {
        auto existing = find (item);

        if (! existing.isValid())
        {
            auto copy = item.createCopy();
            list.appendChild (copy, nullptr);
            note (copy);
            indexed = list.getNumChildren();
            return;
        }

        if (! overwrite)
            return;

        const auto oldId = existing.hasProperty (browserIdId) ? idKeyOf (existing[browserIdId]) : juce::String();
        const auto hadId = existing.hasProperty (browserIdId);
        const auto oldName = existing[browserNameId].toString().toLowerCase();

        copyItemInto (existing, item);

        // A changed key may uncover another entry of the old one, or come after an entry that
        // already has the new one: the index is taken again before the next look-up.
        if (existing[browserNameId].toString().toLowerCase() != oldName || (oldName.isEmpty() && ! hadId))
            stale = true;
        else if (hadId ? (! existing.hasProperty (browserIdId) || idKeyOf (existing[browserIdId]) != oldId)
                       : existing.hasProperty (browserIdId) && ! byId.emplace (idKeyOf (existing[browserIdId]), existing).second)
            stale = true;
    }

private:
    juce::ValueTree list;
    std::unordered_map<juce::String, juce::ValueTree> byId, byName, byContent;
    bool stale = false;

    // Results lists only grow at their end, and not only through this index (clips are appended
    // directly): the children past the last one noted are noted before a look-up.
    int indexed = 0;

    void noteAppended()
    {
        for (const auto count = list.getNumChildren(); indexed < count; ++indexed)
            note (list.getChild (indexed));
    }

    static juce::String contentKeyOf (const juce::ValueTree& item)
    {
        return item.toXmlString (juce::XmlElement::TextFormat().singleLine());
    }

    void note (const juce::ValueTree& entry)
    {
        if (entry.hasProperty (browserIdId))
            byId.emplace (idKeyOf (entry[browserIdId]), entry);

        if (const auto name = entry[browserNameId].toString(); name.isNotEmpty())
            byName.emplace (name.toLowerCase(), entry);
        else if (! entry.hasProperty (browserIdId))
            byContent.emplace (contentKeyOf (entry), entry);
    }

    void rebuild()
    {
        byId.clear();
        byName.clear();
        byContent.clear();

        for (const auto& entry : list)
            note (entry);

        indexed = list.getNumChildren();
        stale = false;
    }
};
} // namespace preset_browser_merge

namespace
{
void appendClipOnce (juce::ValueTree list, const juce::ValueTree& clip)
{
    if (clip.hasProperty (browserIdId))
        for (const auto& child : list)
            if (child.hasProperty (browserIdId) && child[browserIdId] == clip[browserIdId])
                return;

    list.appendChild (clip.createCopy(), nullptr);
}
} // namespace

//==============================================================================
/** One run of merges into the results: the packs and their item lists are looked up by name once,
    and every later look-up goes through those indexes, so a merge of many items stays linear. Valid
    while only the batch's merges change the results (message thread, under the search lock). */
struct SearchLayout::MergeBatch
{
    explicit MergeBatch (SearchLayout& layoutToFill) : layout (layoutToFill)
    {
        for (const auto& pack : layout.results.getChildWithName (packsId))
            packs.emplace (pack[browserNameId].toString(), pack);
    }

    juce::ValueTree pack (const juce::String& name, bool refreshNew)
    {
        if (const auto found = packs.find (name); found != packs.end())
            return found->second;

        juce::ValueTree created (browserPackId);
        created.setProperty (browserNameId, name, nullptr);
        layout.getOrCreatePacks().appendChild (created, nullptr);
        packs.emplace (name, created);

        if (refreshNew)
            layout.refreshPack (created);

        return created;
    }

    /** The index of a results pack's list: the layout keeps it for the results' life, so a later
        merge (another page, the search again over a refreshed list) only looks up its items. */
    preset_browser_merge::ResultListIndex& itemsOf (const juce::String& packName, const juce::ValueTree& packTree)
    {
        auto& index = layout.resultLists[packName];
        const auto list = juce::ValueTree (packTree).getOrCreateChildWithName (presetsId, nullptr);

        if (index == nullptr || index->getList() != list)
            index = std::make_shared<preset_browser_merge::ResultListIndex> (list);

        return *index;
    }

    SearchLayout& layout;
    std::unordered_map<juce::String, juce::ValueTree> packs;
};

//==============================================================================
SearchLayout::SearchThread::SearchThread (SearchLayout& owner) : juce::Thread ("Preset Search"), layout (owner) {}

SearchLayout::SearchThread::~SearchThread()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void SearchLayout::SearchThread::run()
{
   #if JUCE_LINUX
    // Sharing a core with the message thread at the same weight, a search of twenty thousand
    // presets stretched every message it overlapped (the framework's priorities leave ordinary
    // threads' weights alone). Weighted down, it takes what the message thread leaves.
    setpriority (PRIO_PROCESS, (id_t) gettid(), searchNiceness);
   #endif

    layout.searchLocal();

    // A search asked for while this one was stopping starts once it has ended.
    juce::MessageManager::callAsync ([self = layout.weakSelf]
    {
        if (auto* owner = self.get())
            owner->searchThreadEnded();
    });
}

//==============================================================================
SearchLayout::SearchLayout (InternalPlugin* shown, bool searchOnlyWhenVisible)
    : searchCols (shown), searchOnlyWhenShown (searchOnlyWhenVisible), processor (shown)
{
    setName ("search layout");
    api = &sharedData->getLibrary().api;
    setColour (StyleSheet::shadeColorId, juce::Colours::transparentBlack);

    addAndMakeVisible (searchCols);
    searchCols.presetColumn.releaseTo = &released;
    searchCols.linkSearchResults (results);
    results.addListener (&searchCols);

    if (shown != nullptr)
        getSearchParams().productName = shown->getName();

    addAndMakeVisible (searchBox);
    searchBox.setEditable (true, false, false);
    searchBox.addListener (this);

    // The search outlives a browser closed and opened again: its box shows the words the list is
    // still filtered by, where the placeholder would claim a list that is not filtered at all.
    if (const auto text = getSearchParams().searchText; text.isNotEmpty())
        searchBox.setText (text, juce::dontSendNotification);

    // What the box says is the whole search: a pack opened or a page turned in the browser before
    // is not, and would narrow the results to that one pack under the same words.
    getSearchParams().packId = -1;
    getSearchParams().packName.clear();
    getSearchParams().page = 1;

    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);

    modeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    modeButton.setTooltip ("Search Audio or Presets");
    modeButton.setToggleState (false, juce::dontSendNotification);
    modeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkblue);
    modeButton.setColour (StyleSheet::edgeColorId, juce::Colours::blue.withAlpha (0.2f));
    modeButton.addListener (this);
    addChildComponent (modeButton);

    libraryButton.setImages (findIcon (Icon::cloud), nullptr, nullptr, nullptr, findIcon (Icon::house));
    libraryButton.setTooltip ("Search online or local presets");
    libraryButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    libraryButton.setClickingTogglesState (true);
    libraryButton.setToggleState (false, juce::dontSendNotification);
    libraryButton.setColour (StyleSheet::edgeColorId, juce::Colours::transparentBlack);
    libraryButton.addListener (this);
    addChildComponent (libraryButton);

    api->addChangeListener (this);

    if (shown != nullptr)
        shown->getPresetListBroadcaster().addChangeListener (this);

    // Offline is the usual state: the browser says once, where the online results would be, why
    // there are none, and the search itself stays quiet about it.
    offline = ! api->isOnline();

    showSearchModeButton = shown != nullptr && shown->browserMode;
    refreshUI();

    setInterceptsMouseClicks (true, true);
    addMouseListener (this, true);

    getSearchParams().searchType = SearchParameters::presets;

    if (shown != nullptr && shown->getName() == samplePackProduct)
    {
        showSearchModeButton = true;
        refreshUI();
        getSearchParams().searchType = SearchParameters::audioClips;
        modeButton.setButtonText ("Audio");
        modeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::orangered);
        modeButton.setVisible (false);
    }

    refreshSearch (true);
    refreshUI();
}

SearchLayout::~SearchLayout()
{
    searchCols.presetColumn.releaseTo = nullptr;
    api->removeChangeListener (this);

    if (auto* p = processor.get())
    {
        p->getWebClient().removeChangeListener (this);
        p->getPresetListBroadcaster().removeChangeListener (this);
    }

    stopSearchThread();
    removeMouseListener (this);
    results.removeListener (&searchCols);
}

juce::CriticalSection& SearchLayout::searchLock()
{
    static juce::CriticalSection lock;
    return lock;
}

SearchParameters& SearchLayout::getSearchParams()
{
    return api->currentSearch;
}

bool SearchLayout::isPackMode() const
{
    const auto type = api->currentSearch.searchType;
    return type == SearchParameters::audioPacks || type == SearchParameters::presetPacks;
}

//==============================================================================
void SearchLayout::refreshSearch (bool clear)
{
    if (clear)
        clearSearch();

    // A browser nobody sees would search the library and the service for nothing, at every
    // opening of its editor: it searches once it is shown.
    if (searchOnlyWhenShown && ! isVisible())
    {
        searchPending = true;
        pendingClear = pendingClear || clear;
        refreshUI();
        return;
    }

    // Every browser of the process shares the client's search: words typed into another browser
    // since, and the pack opened there, are not this one's, whose box says what it searches for.
    auto& params = getSearchParams();

    if (const auto text = boxSearchText(); text != params.searchText)
    {
        params.searchText = text;
        params.page = 1;
        params.packId = -1;
        params.packName = {};
    }

    searchLocal();

    const SearchParameters parameters = params;
    api->refreshSearch (parameters, clear);
    refreshUI();
}

juce::String SearchLayout::boxSearchText() const
{
    const auto text = searchBox.getText();
    return text.equalsIgnoreCase (searchBox.placeholder) ? juce::String() : text;
}

void SearchLayout::visibilityChanged()
{
    if (searchPending && isVisible())
    {
        searchPending = false;
        refreshSearch (std::exchange (pendingClear, false));
    }
}

void SearchLayout::refreshUI()
{
    const auto type = getSearchParams().searchType;
    const bool presetKinds = type == SearchParameters::presets || type == SearchParameters::presetPacks;

    modeButton.setButtonText (presetKinds ? "Presets" : "Audio");
    modeButton.setColour (juce::TextButton::buttonOnColourId, presetKinds ? juce::Colours::orangered : juce::Colours::teal);
    modeButton.setVisible (! libraryButton.getToggleState() && showSearchModeButton);
    resized();
}

void SearchLayout::clearSearch()
{
    const juce::ScopedLock sl (searchLock());

    // A local search still under way found its matches for the results being dropped, and what
    // is left of the last one's merge goes with them.
    ++searchGeneration;
    dropPendingMerge();
    auto dropped = results;
    results = juce::ValueTree (resultsType);

    // The views let go of the old results as they heard of the new ones. Freeing twenty thousand
    // items twice over ("All" and their packs) took longer than a frame: the next search thread
    // frees them.
    released.keep (std::move (dropped));

    // The indexes of the dropped lists: as many names again.
    released.keep (std::move (resultLists));
    resultLists.clear();
}

void SearchLayout::setSearchMode (SearchType type)
{
    getSearchParams().searchType = type;
    refreshSearch (true);
}

void SearchLayout::showLocalLibrary (bool local)
{
    libraryButton.setToggleState (local, juce::dontSendNotification);
    refreshUI();
}

//==============================================================================
void SearchLayout::labelTextChanged (juce::Label* label)
{
    if (label != &searchBox)
        return;

    const auto text = boxSearchText();
    auto& params = getSearchParams();

    if (text.isEmpty())
    {
        if (params.searchText.isEmpty())
            return;

        // The words' last page is no place to start the whole list from: its first pages would
        // never be asked for.
        params.searchText = {};
        params.page = 1;
    }
    else
    {
        params.searchText = text;
        params.page = 1;
        params.packId = -1;
        params.packName = {};
    }

    refreshSearch (true);
}

void SearchLayout::buttonClicked (juce::Button* button)
{
    if (button == &modeButton)
    {
        refreshSearch (true);
    }
    else if (button == &libraryButton)
    {
        refreshUI();
        refreshSearch (true);
    }
}

//==============================================================================
void SearchLayout::searchLocal (bool refreshListFirst)
{
    if (juce::Thread::getCurrentThread() == &searchThread)
    {
        // Freed once the matches are handed over, so that they come first; a search stopped by a
        // newer keystroke leaves them to the next one at once, as the message thread waits for it.
        struct FreedLast
        {
            explicit FreedLast (SearchLayout& owner) : layout (owner), kept (owner.released.take()) {}

            ~FreedLast()
            {
                if (layout.searchThread.threadShouldExit())
                    layout.released.putBack (std::move (kept));
            }

            SearchLayout& layout;
            ReleaseLater::Kept kept;
        } freedLast (*this);

        LocalMatches matches;

        if (! collectLocalMatches (threadSearchText, matches))
            return;

        matches.prepare();
        matches.fillPreparedPacks (sharedData->getLibrary(), threadPackProduct);

        // The prepared packs hold copies of the items: the originals are freed here, not by the
        // message thread after the merge, and a search already replaced hands nothing over.
        matches.items.clear();

        if (searchThread.threadShouldExit() || threadGeneration != searchGeneration.load())
            return;

        auto found = std::make_shared<LocalMatches> (std::move (matches));
        const int generation = threadGeneration;

        juce::MessageManager::callAsync ([self = weakSelf, found, generation]
        {
            if (auto* layout = self.get(); layout != nullptr && layout->getSearchGeneration() == generation)
                layout->mergeLocalMatches (*found);
        });
        return;
    }

    // A search under way is told to stop and this one starts when it has (searchThreadEnded): the
    // message thread never waits for a search to reach a point where it can stop (sorting or freeing
    // twenty thousand matches). Its matches no longer count meanwhile.
    if (searchThread.isThreadRunning())
    {
        searchThread.signalThreadShouldExit();
        ++searchGeneration;
        dropPendingMerge();
        restartPending = true;
        restartRefreshesList = restartRefreshesList || refreshListFirst;
        return;
    }

    const juce::ScopedLock sl (searchLock());
    auto* p = processor.get();

    if (p == nullptr)
        return;

    // The refresh runs on its own thread: this search sees the list as it is now, and the
    // refresh's end (heard in changeListenerCallback) searches again over the list it made.
    if (refreshListFirst)
        p->refreshPresetsTree();

    auto& library = sharedData->getLibrary();
    {
        const juce::ScopedLock libraryLock (library.libraryLock);
        threadPresets = p->presets;
    }

    // The processor's record of its packs, described further by the search thread: naming every
    // pack of twenty thousand records and looking each up in the library is no message-thread work.
    threadPacks = p->packs.createCopy();
    threadProduct = p->getName();
    threadPackProduct = getProductForPacks();
    threadSearchText = getSearchParams().searchText;
    threadGeneration = ++searchGeneration;
    dropPendingMerge(); // its trees go to this search's thread, which frees them
    weakSelf = this;
    searchThread.startThread();
}

bool SearchLayout::collectLocalMatches (const juce::String& text, LocalMatches& matches)
{
    auto& library = sharedData->getLibrary();
    juce::Array<juce::ValueTree> found;

    {
        const juce::ScopedLock sl (library.libraryLock);

        for (const auto& item : threadPresets)
        {
            if (searchThread.threadShouldExit())
                return false;

            if (text.isNotEmpty() && ! anyContains (item, { "name", "pack", "title", "producer" }, text))
                continue;

            found.add (item.createCopy());
        }
    }

    // The library lists every preset file it finds, while its records cover only the presets it
    // has described so far (the loaded one, at first): the others come from their files.
    if (! addUndescribedPresets (text, found))
        return false;

    // Listed in the library's order: its records first, the files it has not described yet after them.
    const auto downloads = downloadDirectory();

    for (const auto& item : found)
    {
        if (searchThread.threadShouldExit())
            return false;

        auto packName = packNameOf (item);

        if (item.hasProperty ("path"))
        {
            const auto path = cleanFilePath (item["path"].toString());

            if (juce::File::isAbsolutePath (path))
            {
                const juce::File file (path);
                const bool exists = file.exists();

                if (file.isAChildOf (downloads) && ! exists)
                    continue;

                if (exists)
                    packName = file.getParentDirectory().getFileName();
            }
        }

        matches.items.add ({ packName, item });
    }

    PresetLibrary::describePacks (library, threadProduct, threadPresets, threadPacks);

    for (const auto& pack : threadPacks)
    {
        if (searchThread.threadShouldExit())
            return false;

        if (text.isEmpty() || anyContains (pack, { "name", "pack_name", "producer" }, text))
            matches.packs.add (pack);
    }

    return true;
}

bool SearchLayout::addUndescribedPresets (const juce::String& text, juce::Array<juce::ValueTree>& found)
{
    if (! isAcceptableFileName (threadProduct))
        return true;

    // As the library scans: the factory folder, then the user's, whose file wins for a name in both.
    std::map<juce::String, juce::File> files;

    for (const auto& folder : { PresetFolders::factoryPluginFolder (threadProduct), PresetFolders::userPluginFolder (threadProduct) })
    {
        if (folder == juce::File() || ! folder.isDirectory())
            continue;

        // The library's scan is reused: a link in the tree may lead to a whole disk.
        for (const auto& file : PresetFolders::lastScanOrScan (folder, [this] { return searchThread.threadShouldExit(); }))
        {
            if (searchThread.threadShouldExit())
                return false;

            if (const auto name = toProperName (file.getFileNameWithoutExtension()); isAcceptableFileName (name))
                files[name.toLowerCase()] = file;
        }
    }

    {
        auto& library = sharedData->getLibrary();
        const juce::ScopedLock sl (library.libraryLock);

        for (const auto& record : threadPresets)
            files.erase (toProperName (record["name"].toString()).toLowerCase());
    }

    for (const auto& [key, file] : files)
    {
        if (searchThread.threadShouldExit())
            return false;

        const auto root = PresetFile::parse (file);
        auto item = root != nullptr ? PresetFile::toTree (*root) : juce::ValueTree ("Preset");
        item.removeProperty ("state", nullptr);
        item.setProperty (browserNameId, toProperName (file.getFileNameWithoutExtension()), nullptr);
        item.setProperty ("pack", file.getParentDirectory().getFileName(), nullptr);
        item.setProperty ("path", file.getFullPathName(), nullptr);

        if (text.isEmpty() || anyContains (item, { "name", "pack", "title", "producer" }, text))
            found.add (item);
    }

    return true;
}

void SearchLayout::LocalMatches::prepare()
{
    // Made as the results they would make on their own: results that hold nothing yet take them
    // whole, as hanging a pack into a tree (or taking it out) tells each of its items, a walk of
    // twenty thousand, twice over with "All".
    prepared.clear();
    preparedResults = juce::ValueTree (resultsType);
    auto preparedPacks = preparedResults.getOrCreateChildWithName (packsId, nullptr);
    isPrepared = false;
    packsFilled = false;
    std::unordered_map<juce::String, std::shared_ptr<preset_browser_merge::ResultListIndex>> lists;

    const auto listOf = [&] (const juce::String& packName) -> preset_browser_merge::ResultListIndex&
    {
        auto& index = lists[packName];

        if (index == nullptr)
        {
            juce::ValueTree pack (browserPackId);
            pack.setProperty (browserNameId, packName, nullptr);

            if (packName == allPackName)
                pack.setProperty (browserIdId, -1, nullptr);

            index = std::make_shared<preset_browser_merge::ResultListIndex> (pack.getOrCreateChildWithName (presetsId, nullptr));
            preparedPacks.appendChild (pack, nullptr);
            prepared.push_back ({ pack, {}, index });
        }

        return *index;
    };

    if (! items.isEmpty())
        listOf (allPackName);

    // A search thread asked to stop (a newer keystroke waits for it) leaves at once; its matches
    // are dropped.
    const auto* thread = juce::Thread::getCurrentThread();

    for (const auto& match : items)
    {
        if (thread != nullptr && thread->threadShouldExit())
            return;

        listOf (match.packName).merge (match.item, false);
        listOf (allPackName).merge (match.item, false);
    }

    for (auto& entry : prepared)
    {
        if (thread != nullptr && thread->threadShouldExit())
            return;

        entry.places = SearchCols::PresetColumn::placesOf (entry.pack.getChildWithName (presetsId));
    }

    isPrepared = true;
}

void SearchLayout::LocalMatches::fillPreparedPacks (LibraryManager& library, const juce::String& product)
{
    for (const auto& [pack, places, index] : prepared)
    {
        // A newer keystroke waits for this thread on the message thread: it stops at once.
        if (juce::Thread::currentThreadShouldExit())
            return;

        if (pack[browserNameId].toString() != allPackName)
            fillPackFromLibrary (pack, library, product);
    }

    packsFilled = true;
}

void SearchLayout::mergeLocalMatches (LocalMatches& matches)
{
    const juce::ScopedLock sl (searchLock());

    // What is left of an older search's merge is superseded by these matches; the rest of a
    // merge for the same search (a direct caller merging twice) merges first, so the order holds.
    if (pendingMerge.generation != searchGeneration.load())
        dropPendingMerge();

    pendingMerge.generation = searchGeneration.load();
    MergeBatch batch (*this);

    if (! matches.isPrepared)
        matches.prepare();

    // The prepared packs move into the results: a later merge of the same matches prepares anew.
    auto prepared = std::exchange (matches.prepared, {});
    auto preparedResults = std::exchange (matches.preparedResults, {});
    matches.isPrepared = false;
    const auto filled = std::exchange (matches.packsFilled, false);

    const auto takeWhole = [&] (LocalMatches::PreparedPack& entry, const juce::String& name)
    {
        batch.packs.emplace (name, entry.pack);
        resultLists[name] = std::move (entry.index);

        // The item column takes the pack's places as the search made them.
        if (const auto list = entry.pack.getChildWithName (presetsId); entry.places.size() == list.getNumChildren())
            searchCols.presetColumn.offerPlaces (list, std::move (entry.places));
    };

    // Results that hold nothing yet (a keystroke's first hand-over) become the prepared results:
    // the views hear of one new tree, and no item is walked.
    if (results.getNumChildren() == 0 && results.getNumProperties() == 0 && preparedResults.hasType (results.getType()))
    {
        for (auto& entry : prepared)
            if (! filled && entry.pack[browserNameId].toString() != allPackName)
                refreshPack (entry.pack);

        results = preparedResults;

        for (auto& entry : prepared)
            takeWhole (entry, entry.pack[browserNameId].toString());
    }
    else
    {
        // A pack the results lack goes in whole, its items merged already: one change for the
        // views instead of one per item. Into a pack they hold, the items merge one by one, a
        // slice per message: no pack is made on the way, so the packs come in the same order as
        // when every item merged here.
        for (auto& entry : prepared)
        {
            auto pack = entry.pack;
            const auto name = pack[browserNameId].toString();

            if (batch.packs.find (name) == batch.packs.end())
            {
                pack.getParent().removeChild (pack, nullptr);

                if (name != allPackName && ! filled)
                    refreshPack (pack);

                getOrCreatePacks().appendChild (pack, nullptr);
                takeWhole (entry, name);
                continue;
            }

            pendingMerge.sources.push_back ({ name, pack.getChildWithName (presetsId) });
        }
    }

    // The packs' handles, the places not offered and the packs merged one by one: as many handles
    // as the results hold. The search thread frees them, but not while their items still merge
    // here: the last handle of a tree frees its children.
    if (pendingMerge.isEmpty())
    {
        released.keep (std::move (prepared));
        released.keep (std::move (preparedResults));
    }
    else
    {
        pendingMerge.held.push_back (std::make_shared<decltype (prepared)> (std::move (prepared)));
        pendingMerge.held.push_back (std::make_shared<juce::ValueTree> (std::move (preparedResults)));
    }

    // Item merges touch neither the packs' properties nor their order: the descriptions go on now.
    for (const auto& pack : matches.packs)
        if (const auto name = pack[browserNameId].toString(); name.isNotEmpty())
            batch.pack (name, false).copyPropertiesFrom (pack, nullptr);

    mergeNextSlice();
}

void SearchLayout::mergeNextSlice()
{
    const juce::ScopedLock sl (searchLock());

    // A search started since (a keystroke, the end of a refresh) brings matches of its own.
    if (pendingMerge.generation != searchGeneration.load())
        dropPendingMerge();

    if (pendingMerge.isEmpty())
        return;

    MergeBatch batch (*this);

    for (int budget = mergeSliceSize; budget > 0 && ! pendingMerge.isEmpty();)
    {
        auto& source = pendingMerge.sources[pendingMerge.current];
        auto& list = batch.itemsOf (source.packName, batch.pack (source.packName, false));
        const int count = source.items.getNumChildren();

        for (; source.next < count && budget > 0; ++source.next, --budget)
            list.merge (source.items.getChild (source.next), false);

        if (source.next >= count)
            ++pendingMerge.current;
    }

    if (pendingMerge.isEmpty())
    {
        dropPendingMerge();
        return;
    }

    // The next slice comes after the columns' update for this one, which its additions posted.
    if (! mergeTimer.isTimerRunning())
        mergeTimer.startTimer (1);
}

void SearchLayout::dropPendingMerge()
{
    const juce::ScopedLock sl (searchLock());

    mergeTimer.stopTimer();

    // The sources' handles first: the trees they belong to hold their lists, so none is freed here.
    pendingMerge.sources.clear();
    pendingMerge.current = 0;

    if (! pendingMerge.held.empty())
        released.keep (std::exchange (pendingMerge.held, {}));
}

bool SearchLayout::isSearching() const
{
    return searchThread.isThreadRunning() || restartPending || ! pendingMerge.isEmpty();
}

void SearchLayout::searchThreadEnded()
{
    if (! restartPending)
        return;

    // The thread posted this as the last thing it does: the wait is for its return alone.
    searchThread.waitForThreadToExit (-1);
    restartPending = false;
    searchLocal (std::exchange (restartRefreshesList, false));
}

void SearchLayout::stopSearchThread()
{
    // The search checks for this at every item and holds no lock across a wait, so the wait is short.
    searchThread.signalThreadShouldExit();
    searchThread.waitForThreadToExit (-1);
}

//==============================================================================
juce::ValueTree SearchLayout::findPack (const juce::String& name) const
{
    return childWithName (results.getChildWithName (packsId), name);
}

juce::ValueTree SearchLayout::getOrCreatePacks()
{
    return results.getOrCreateChildWithName (packsId, nullptr);
}

juce::ValueTree SearchLayout::getOrCreatePack (const juce::String& name, bool refreshNew)
{
    auto packs = getOrCreatePacks();

    if (auto pack = childWithName (packs, name); pack.isValid())
        return pack;

    juce::ValueTree pack (browserPackId);
    pack.setProperty (browserNameId, name, nullptr);
    packs.appendChild (pack, nullptr);

    if (refreshNew)
        refreshPack (pack);

    return pack;
}

void SearchLayout::addPresetResultToPack (const juce::String& packName, juce::ValueTree item, bool overwrite)
{
    const juce::ScopedLock sl (searchLock());
    MergeBatch batch (*this);
    addPresetResultToPack (batch, packName, item, overwrite);
}

void SearchLayout::addPresetResultToPack (MergeBatch& batch, const juce::String& packName, const juce::ValueTree& item, bool overwrite)
{
    if (batch.packs.find (allPackName) == batch.packs.end())
    {
        juce::ValueTree all (browserPackId);
        all.setProperty (browserNameId, allPackName, nullptr);
        all.setProperty (browserIdId, -1, nullptr);
        getOrCreatePacks().appendChild (all, nullptr);
        batch.packs.emplace (allPackName, all);
    }

    const auto pack = batch.pack (packName, true);
    batch.itemsOf (packName, pack).merge (item, overwrite);
    batch.itemsOf (allPackName, batch.pack (allPackName, false)).merge (item, overwrite);
}

void SearchLayout::parseAudioClipsTree (juce::ValueTree clips)
{
    const juce::ScopedLock sl (searchLock());

    results.setProperty ("searchtype", "clips", nullptr);
    auto all = getOrCreatePack (allPackName, false);

    for (const auto& clip : clips)
    {
        auto pack = getOrCreatePack (packNameOf (clip), true);
        appendClipOnce (all.getOrCreateChildWithName (presetsId, nullptr), clip);
        appendClipOnce (pack.getOrCreateChildWithName (presetsId, nullptr), clip);
    }
}

void SearchLayout::addPackResult (juce::ValueTree pack)
{
    const auto name = pack[browserNameId].toString();

    if (name.isEmpty())
        return;

    const juce::ScopedLock sl (searchLock());
    getOrCreatePack (name, false).copyPropertiesFrom (pack, nullptr);
}

juce::String SearchLayout::getProductForPacks() const
{
    const auto type = api->currentSearch.searchType;

    if (type == SearchParameters::audioClips || type == SearchParameters::audioPacks)
        return samplePackProduct;

    auto* p = processor.get();
    return p != nullptr ? p->getName() : juce::String();
}

void SearchLayout::refreshPack (juce::ValueTree pack)
{
    const juce::ScopedLock sl (searchLock());
    fillPackFromLibrary (pack, sharedData->getLibrary(), getProductForPacks());
}

void SearchLayout::fillPackFromLibrary (juce::ValueTree pack, LibraryManager& library, const juce::String& product)
{
    const int id = pack.getProperty (browserIdId, -1);
    const auto name = pack.getProperty (browserNameId, userPackName).toString();

    // Records change under the library lock on other threads: read a copy, apply it without the lock.
    const auto copyOf = [&library] (const juce::ValueTree& record)
    {
        const juce::ScopedLock sl (library.libraryLock);
        return record.createCopy();
    };

    if (id != -1)
    {
        const auto record = copyOf (library.getPackMeta (product, id));

        if (record.getNumProperties() > 0 && record[browserNameId].toString() == name && (int) record.getProperty (browserIdId, -1) == id)
            copyProperties (pack, record, false);

        if (record.isValid())
            return;
    }

    // The record carries the name in proper form: the pack keeps the name its items know it by.
    if (const auto record = copyOf (library.getPackMeta (product, name)); record.getNumProperties() > 0)
        copyProperties (pack, record, true);
}

void SearchLayout::setOwned (juce::ValueTree tree, int id)
{
    const juce::ScopedLock sl (searchLock());

    for (auto child : tree)
    {
        if (child.hasProperty (browserIdId) && (int) child[browserIdId] == id)
        {
            child.setProperty ("owned", true, nullptr);

            if (child.hasProperty (titleId))
                api->getClipInfo (id, false, false);
            else
                api->getPreset (id, false);
        }

        setOwned (child, id);
    }
}

//==============================================================================
void SearchLayout::addOnlineResults (juce::ValueTree reply)
{
    if (! reply.isValid() || reply.getNumChildren() == 0)
        return;

    {
        const juce::ScopedLock sl (searchLock());

        if (const auto presets = reply.getChildWithName (presetsId); presets.isValid())
        {
            MergeBatch batch (*this);

            for (const auto& item : presets)
                addPresetResultToPack (batch, packNameOf (item), item, true);
        }
        else if (const auto clips = reply.getChildWithName ("clips"); clips.isValid())
        {
            parseAudioClipsTree (clips);
        }
    }

    if (const auto pagination = reply.getChildWithName ("pagination"); pagination.isValid())
    {
        const int page = pagination.getProperty ("page", 0);
        const int pages = pagination.getProperty ("pages", 0);
        auto& params = getSearchParams();
        params.page = page;
        params.pageCount = pages;

        if (page < pages && page < maxAutomaticPages)
            api->nextPageOfSearchResults();
    }
}

bool SearchLayout::handleReply (const API_Adaptor::Response& reply)
{
    const auto address = reply.url.toString (false);
    const auto base = ServiceConfig::serviceAddress();
    const auto is = [&] (const char* path) { return base.isNotEmpty() && address == base + path; };

    if (is ("audioclip/search_audio/") || is ("pack/search/") || is ("presets/get_presets/") || is ("presets/search_packs/"))
    {
        addOnlineResults (reply.tree.createCopy());
        return true;
    }

    if (is ("customer/get_purchases/"))
        return true;

    auto* p = processor.get();
    auto& library = sharedData->getLibrary();

    if (is ("presets/get_pack/"))
    {
        if (reply.tree.hasProperty (browserNameId) && p != nullptr)
        {
            library.updatePackMeta (p->getName(), reply.tree);

            const juce::ScopedLock sl (searchLock());

            if (auto pack = findPack (reply.tree[browserNameId].toString()); pack.isValid())
                copyProperties (pack, reply.tree, false);
        }
        return true;
    }

    if (is ("clip/get_pack_info/"))
    {
        if (reply.tree.hasProperty ("pack_name"))
        {
            auto description = reply.tree.createCopy();
            description.setProperty (browserNameId, description["pack_name"], nullptr);
            library.updatePackMeta (samplePackProduct, description);

            const juce::ScopedLock sl (searchLock());

            if (auto pack = findPack (description[browserNameId].toString()); pack.isValid())
                copyProperties (pack, description, false);
        }
        return true;
    }

    if (is ("presets/purchase/") || is ("clip/purchase/"))
    {
        const int id = reply.tree.getProperty (is ("presets/purchase/") ? "preset_id" : "clip_id", -1);

        if (id > 0)
            setOwned (results, id);

        return true;
    }

    if (API_Adaptor::isDownloadReply (reply))
    {
        if (p != nullptr)
            p->API_DownloadFinished (reply);

        return true;
    }

    return false;
}

void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* p = processor.get(); p != nullptr && source == &p->getPresetListBroadcaster())
    {
        // Without a new refresh: that one would end in another change message, and so on.
        if (searchOnlyWhenShown && ! isVisible())
            searchPending = true;
        else
            searchLocal (false);

        return;
    }

    if (source != api)
        return;

    const auto replies = api->getResponsesForReading();
    const auto keyOf = [] (const API_Adaptor::Response& reply) { return reply.url.toString (true) + "@" + juce::String (reply.time); };

    // The client's broadcasts merge, so a page of results may be followed by other replies before
    // this browser hears of it: every reply it has not seen is handled, oldest first, or that page
    // and the request for the next one would be lost. A reply stays cached for seconds and comes
    // with every broadcast, so one already seen is never handled again (its follow-up requests
    // would go out again). A browser that has seen nothing yet takes only the newest reply it
    // handles: the older ones were meant for whoever was listening then.
    juce::Array<int> unseen;

    for (int i = 0; i < replies.size(); ++i)
        if (! seenReplies.contains (keyOf (replies.getReference (i))))
            unseen.add (i);

    bool handledAny = false;

    const auto handle = [&] (const API_Adaptor::Response& reply)
    {
        if (! handleReply (reply))
            return false;

        if (const auto pagination = reply.tree.getChildWithName ("pagination"); pagination.isValid())
        {
            auto& params = getSearchParams();
            params.page = pagination.getProperty ("page", 1);
            params.pageCount = pagination.getProperty ("pages", 1);
        }

        handledAny = true;
        return true;
    };

    if (hasSeenReplies)
    {
        for (const auto i : unseen)
            handle (replies.getReference (i));
    }
    else
    {
        for (int n = unseen.size(); --n >= 0;)
            if (handle (replies.getReference (unseen[n])))
                break;
    }

    hasSeenReplies = true;
    seenReplies.clearQuick();

    for (const auto& reply : replies)
        seenReplies.add (keyOf (reply));

    if (handledAny)
        refreshUI();

    if (getSearchParams().searchText.isEmpty())
        refreshUI();
}

//==============================================================================
void SearchLayout::paint (juce::Graphics& g)
{
    // No palette refresh here: it would derive the shade again, which this panel keeps see-through.
    g.fillAll (findColour (StyleSheet::shadeColorId));

    if (offline && ! offlineNoteArea.isEmpty())
    {
        // The shade lets what lies behind the panel through; behind it is a dark picture or a face.
        const auto shade = findColour (StyleSheet::shadeColorId);
        g.setColour (Contrast::textOn (findColour (StyleSheet::textColorId),
                                       { shade.withAlpha (1.0f), juce::Colours::black.overlaidWith (shade) }));
        g.setFont (juce::Font (12.0f));
        g.drawFittedText (API_Adaptor::offlineNotice, offlineNoteArea, juce::Justification::centred, 1, 0.7f);
    }
}

void SearchLayout::resized()
{
    const int width = getWidth();

    if (libraryButton.isVisible())
        libraryButton.setBounds (0, 0, 25, 20);

    const int boxWidth = juce::jmin (width - 4, searchBoxMaxWidth);
    searchBox.setBounds ((width - boxWidth) / 2, 0, boxWidth, searchBoxHeight);
    modeButton.setBounds (searchBox.getRight() + 4, 0, 40, 20);

    const int noteHeight = offline ? offlineNoteHeight : 0;
    offlineNoteArea = { 0, juce::jmax (resultsTop, getHeight() - noteHeight), width, noteHeight };
    searchCols.setBounds (0, resultsTop, width, juce::jmax (0, getHeight() - resultsTop - noteHeight));
}

void SearchLayout::resized_sidebar()
{
    libraryButton.setBounds (4, 4, 30, 20);

    if (showSearchModeButton)
        modeButton.setBounds (34, 4, 45, 20);

    searchBox.setBounds (79, 4, juce::roundToInt ((float) (getWidth() - 8) * 0.25f) - 79 - 4, 20);
}
