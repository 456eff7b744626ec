// The processor's preset-library worker: the local search of the preset records, the quick refresh
// of the folders and the name list, and the master's one deep refresh of the library's records.

#include "core/InternalPlugin.h"

#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetFolders.h"
#include "services/PresetLibrary.h"
#include "services/libraryManager.h"

#include <unordered_set>

namespace
{
const juce::Identifier searchNameId { "name" }, idId { "id" }, pathId { "path" }, packId { "pack" }, stateId { "state" },
    searchAssetId { "asset" };
} // namespace

//==============================================================================
void InternalPlugin::getPresetsMatching (const SearchParameters& params, juce::ValueTree results)
{
    presetSearcher->triggerSearch (params, results);
}

//==============================================================================
InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin* ownerToUse)
    : juce::Thread ("Preset Searching"), owner (ownerToUse)
{
    startTimer (tickMs);
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    stop();
}

void InternalPlugin::PresetSearcher::stopAndJoin()
{
    // JUCE's stopThread kills a thread that outlasts its time-out; every job here checks often
    // enough that waiting for it is always the better choice.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void InternalPlugin::PresetSearcher::stop()
{
    stopped = true;
    stopTimer();
    stopAndJoin();
}

void InternalPlugin::PresetSearcher::becameMaster()
{
    if (! stopped && ! deepRefreshDone.load())
        startTimer (tickMs);
}

void InternalPlugin::PresetSearcher::timerCallback()
{
    // A sub-processor never runs the deep refresh: its timer rests until it becomes the master.
    if (deepRefreshDone.load() || ! owner->isMasterProcessor())
    {
        stopTimer();
        return;
    }

    if (! isThreadRunning())
    {
        mode = deepRefreshMode;
        startThread (juce::Thread::Priority::background);
    }
}

void InternalPlugin::PresetSearcher::startQuickRefresh()
{
    if (stopped || isThreadRunning())
        return;

    mode = quickRefreshMode;
    startThread (juce::Thread::Priority::normal);
}

void InternalPlugin::PresetSearcher::triggerSearch (const SearchParameters& params, juce::ValueTree resultsToFill)
{
    if (stopped)
        return;

    mode = searchMode;

    if (isThreadRunning())
        stopAndJoin();

    searchParams = params;
    searchParams.productName = owner->getName();
    results = resultsToFill;
    startThread (juce::Thread::Priority::low);
}

void InternalPlugin::PresetSearcher::run()
{
    switch (mode.load())
    {
        case searchMode:
            search();
            break;

        case quickRefreshMode:
        {
            const auto namesBefore = owner->getPresetLibrary().getPresetNames();
            owner->getPresetLibrary().quickRefresh();

            if (! threadShouldExit())
            {
                mode = refreshedMode;

                // A list read before the refresh (a browser opened with its editor) is read again,
                // when there is something new to read.
                if (owner->getPresetLibrary().getPresetNames() != namesBefore)
                    owner->getPresetListBroadcaster().sendChangeMessage();
            }
            break;
        }

        case deepRefreshMode:
            deepRefresh();
            break;

        default:
            break;
    }
}

//==============================================================================
const juce::StringArray& InternalPlugin::PresetSearcher::searchKeys()
{
    static const juce::StringArray keys { "name", "group", "comments", "tags", "title", "preset_name", "pack_name" };
    return keys;
}

juce::StringArray InternalPlugin::PresetSearcher::searchWords (const juce::String& text)
{
    juce::StringArray words;

    // The tokenizer keeps a quoted phrase whole but with its quotes, which no record holds.
    for (const auto& token : juce::StringArray::fromTokens (text, " \t\r\n", "\""))
        if (const auto word = token.unquoted().trim(); word.isNotEmpty())
            words.add (word);

    return words;
}

bool InternalPlugin::PresetSearcher::matches (const juce::ValueTree& record, const juce::StringArray& words)
{
    for (const auto& key : searchKeys())
    {
        const juce::Identifier id (key);

        if (! record.hasProperty (id))
            continue;

        const auto text = record[id].toString();

        for (const auto& word : words)
            if (text.containsIgnoreCase (word))
                return true;
    }

    return false;
}

void InternalPlugin::PresetSearcher::search()
{
    const auto words = searchWords (searchParams.searchText);

    if (words.isEmpty() || ! results.isValid())
        return;

    juce::Array<juce::ValueTree> found;

    {
        const juce::ScopedLock sl (owner->getPresetLibrary().getListLock());

        for (const auto& record : owner->presets)
        {
            if (threadShouldExit())
                break;

            if (matches (record, words))
                found.add (record.createCopy());
        }
    }

    // The copies belong to no list, so they go to the caller's tree without the list's lock.
    for (const auto& copy : found)
        results.appendChild (copy, nullptr);
}

//==============================================================================
void InternalPlugin::PresetSearcher::deepRefresh()
{
    if (deepRefreshDone.load())
        return;

    auto& presetLibrary = owner->getPresetLibrary();
    const auto list = owner->getSharedData().getLibrary().getPresetsListFor (owner->getName());

    if (! list.isValid())
        return;

    // The records the server does not know, taken under the lock; their files are read without it.
    juce::Array<juce::ValueTree> unknown;
    {
        const juce::ScopedLock sl (presetLibrary.getListLock());

        for (const auto& record : list)
            if (! record.hasProperty (idId))
                unknown.add (record);
    }

    for (const auto& record : unknown)
    {
        if (threadShouldExit())
            return;

        refreshRecordFromFile (record);
    }

    if (threadShouldExit())
        return;

    cleanList (list);

    if (! threadShouldExit())
        deepRefreshDone = true;
}

void InternalPlugin::PresetSearcher::refreshRecordFromFile (juce::ValueTree record)
{
    auto& presetLibrary = owner->getPresetLibrary();

    juce::String name;
    {
        const juce::ScopedLock sl (presetLibrary.getListLock());
        name = record[searchNameId].toString();
    }

    if (name.isEmpty())
        return;

    const auto file = presetLibrary.getPresetFile (name);
    const auto root = file.existsAsFile() ? PresetFile::parse (file) : nullptr;

    if (root == nullptr)
        return;

    auto fileTree = PresetFile::toTree (*root);
    fileTree.setProperty (packId, file.getParentDirectory().getFileName(), nullptr);

    // A merge into a record: skipped while a scene is being applied.
    const juce::ScopedTryLock presetLocked (owner->presetLock);

    if (! presetLocked.isLocked())
        return;

    juce::ValueTree asset;
    {
        const juce::ScopedLock sl (presetLibrary.getListLock());
        record.removeProperty (stateId, nullptr);

        for (int i = 0; i < fileTree.getNumProperties(); ++i)
        {
            if (threadShouldExit())
                return;

            const auto key = fileTree.getPropertyName (i);

            if (key != stateId && ! record.hasProperty (key))
                record.setProperty (key, fileTree[key].toString(), nullptr);
        }

        record.getOrCreateChildWithName (searchAssetId, nullptr);
        asset = fileTree.getChildWithName (searchAssetId);
    }

    // The current preset's asset is changed on the message thread, where the merge tries the
    // preset lock again.
    if (asset.isValid())
    {
        juce::WeakReference<InternalPlugin> processor (owner);
        juce::MessageManager::callAsync ([processor, asset]
        {
            if (auto* p = processor.get())
                p->addAssetMetaData (asset, false);
        });
    }
}

void InternalPlugin::PresetSearcher::cleanList (juce::ValueTree list)
{
    juce::Array<juce::File> filesToDelete;

    {
        const juce::ScopedLock sl (owner->getPresetLibrary().getListLock());
        const auto product = owner->getName();
        std::unordered_set<juce::String> seenKeys;

        for (int i = list.getNumChildren(); --i >= 0;)
        {
            if (threadShouldExit())
                break;

            auto record = list.getChild (i);
            const auto properName = toProperName (record[searchNameId].toString());

            if (properName.isEmpty())
            {
                list.removeChild (i, nullptr);
                continue;
            }

            record.removeProperty (stateId, nullptr);
            const auto pack = record[packId].toString();

            if (pack.equalsIgnoreCase (product))
            {
                if (const auto path = record[pathId].toString(); juce::File::isAbsolutePath (path))
                    filesToDelete.add (juce::File (path));

                list.removeChild (i, nullptr);
                continue;
            }

            if (! record.hasProperty (idId) && ! record.hasProperty (pathId))
            {
                list.removeChild (i, nullptr);
                continue;
            }

            const auto key = properName + pack;

            // Of several records with one key the one nearest the end stays.
            if (! seenKeys.insert (key).second)
                list.removeChild (i, nullptr);
        }
    }

    // Files go outside the lock; only ".fx" files inside the user's preset folder ever do.
    for (const auto& file : filesToDelete)
        if (file.existsAsFile())
            PresetFolders::deleteIfAllowed (file);
}
