// Loading, stepping, the name list and download requests.

#include "services/PresetLibrary.h"

#include "core/InternalPlugin.h"
#include "core/UserNotice.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetFolders.h"
#include "services/libraryManager.h"

#include <map>
#include <unordered_set>

namespace
{
/** The retry guard, one per process: the name of the last preset whose download was asked for. */
struct LastDownloadAttempt
{
    juce::CriticalSection lock;
    juce::String name;
};

LastDownloadAttempt& lastDownloadAttempt()
{
    static LastDownloadAttempt attempt;
    return attempt;
}

/** Every library of the process, so that a download one client finished reaches the instances
    whose own request for that name the retry guard dropped. */
struct AllLibraries
{
    juce::CriticalSection lock;
    juce::Array<PresetLibrary*> libraries;
};

AllLibraries& allLibraries()
{
    static AllLibraries all;
    return all;
}

/** The instances waiting for one missing response, by the file it goes into (message thread).
    Each instance has its own service client: the first to ask fetches it, and the others, who
    hear nothing of that download, are told when it has ended. */
std::map<juce::String, juce::Array<PresetLibrary*>>& responseWaiters()
{
    static std::map<juce::String, juce::Array<PresetLibrary*>> waiting;
    return waiting;
}
} // namespace

PresetLibrary::PresetLibrary (InternalPlugin& processorToUse) : processor (processorToUse)
{
    auto& all = allLibraries();
    const juce::ScopedLock sl (all.lock);
    all.libraries.add (this);
}

PresetLibrary::~PresetLibrary()
{
    auto& all = allLibraries();
    const juce::ScopedLock sl (all.lock);
    all.libraries.removeFirstMatchingValue (this);

    // An instance that goes while others wait on its download leaves them where they are: their
    // next choice stands as ever.
    auto& waiting = responseWaiters();

    for (const auto& file : askedForResponses)
        waiting.erase (file);

    for (auto& entry : waiting)
        entry.second.removeAllInstancesOf (this);
}

LibraryManager& PresetLibrary::library() const
{
    return processor.getSharedData().getLibrary();
}

void PresetLibrary::noteFile (juce::ValueTree record, const juce::File& file) const
{
    const juce::ScopedLock sl (getListLock());
    record.setProperty ("path", file.getFullPathName(), nullptr);
    record.setProperty ("file", PresetFolders::pathInPluginFolder (file, processor.getName()), nullptr);
}

//==============================================================================
void PresetLibrary::loadPreset (const juce::String& requestedName, bool force)
{
    const auto name = toProperName (requestedName);

    if (! isAcceptableFileName (name))
        return;

    processor.stateWasSet = true;
    fetchingResponseFor.clear(); // a newer choice stands over a response still on its way
    const auto file = getPresetFile (name);

    if (! force && processor.getCurrentPresetName().equalsIgnoreCase (name))
        return;

    if (processor.isLoading())
        processor.stopLoadThreads();

    if (force)
    {
        auto& attempt = lastDownloadAttempt();
        const juce::ScopedLock sl (attempt.lock);
        attempt.name.clear();
    }

    pendingPresetName = name;

    // Asking about an empty File would mean "any download", so a missing preset is asked about by
    // the file its download would write.
    if (processor.getWebClient().isDownloading (file != juce::File() ? file : expectedDownloadTarget (name)))
        return;

    if (! file.existsAsFile())
    {
        if (processor.getWebClient().checkOnlineForUser())
            downloadPreset (name);

        return;
    }

    auto record = getMetaForPreset (name);
    {
        const juce::ScopedLock sl (getListLock());
        record.setProperty ("name", name, nullptr);
        record.setProperty ("preset_name", name, nullptr);
        noteFile (record, file);
    }

    // A refused file leaves the current preset current: its sound, its name and what the host
    // was told.
    const auto previousMeta = processor.meta;
    processor.meta = record;

    const auto tree = loadPresetXml (file);

    if (! tree.isValid())
    {
        processor.meta = previousMeta;
        return;
    }

    // Versions are compared in the files' own precision: the running version is a float.
    const int fileVersion = tree.hasProperty ("product_version") ? PresetFile::versionHundredths (tree["product_version"]) : -1;
    const int runningVersion = PresetFile::versionHundredths (MySharedData::getCurrentProductVersion());

    if (fileVersion == -1 || runningVersion > fileVersion)
        refreshPresetMeta (false);

    if (const int recordVersion = PresetFile::versionHundredths (record.getProperty ("product_version", 0));
        recordVersion != 0 && recordVersion > fileVersion)
        downloadPreset (name, true); // the file on disk is the older one: it stays until the new one is whole

    const auto bytes = PresetFile::hexToState (tree["state"].toString());

    // loadPresetXml has read the state as a scene and told the user when it is none.
    if (bytes.isEmpty())
    {
        processor.meta = previousMeta;
        return;
    }

    // The file's asset becomes the record's before the scene is applied, so whoever applies it
    // finds the impulse response the preset names.
    if (const auto asset = tree.getChildWithName ("asset"); asset.isValid())
    {
        const juce::ScopedLock sl (getListLock());

        while (record.getChildWithName ("asset").isValid())
            record.removeChild (record.getChildWithName ("asset"), nullptr);

        record.addChild (asset.createCopy(), 0, nullptr);
    }

    // A paid preset the user does not own comes without its response: applying its scene would
    // show its name and picture over the sound of the preset before. It is not loaded, and the
    // user learns why and how to have it.
    if (isPaidAndNotOwned (record) && ! getAssetFile().existsAsFile())
    {
        processor.meta = previousMeta;
        refusedName = name;

        if (! steppingOver)
            postUserNotice ("\"" + name + "\" is not yours yet: buy it to play it.", UserNoticeKind::failure, &processor);

        return;
    }

    // Nor does one whose response is not here take the name over the sound before it: a host
    // saving the project would keep a room nobody chose. The response is asked for first, and
    // the preset loads whole when it arrives; a second miss (the download failed) or no service
    // leaves everything as it was, and says so.
    if (const auto address = getAssetURL(); ! address.isEmpty() && ! getAssetFile().existsAsFile())
    {
        const auto target = getAssetFile();
        processor.meta = previousMeta;
        refusedName = name;
        auto& service = processor.getWebClient();

        // Asked for by the link the preset names, on the client's own threads: a request by name
        // would block this thread and may find no clip of that name.
        if (fetchedResponseFor != name && service.isOnline())
        {
            auto& waiting = responseWaiters()[target.getFullPathName()];
            bool fetching = ! waiting.isEmpty(); // another instance asked already

            if (! fetching)
            {
                service.download (address); // joins a download of that file already under way
                fetching = service.isDownloading (target);

                if (fetching)
                    askedForResponses.addIfNotAlreadyThere (target.getFullPathName());
            }

            if (fetching)
            {
                waiting.addIfNotAlreadyThere (this);
                fetchingResponseFor = name;
                scenesWhenFetching = processor.getStoredSceneCount();
                refusedName.clear();
                return;
            }

            responseWaiters().erase (target.getFullPathName());
        }

        if (! steppingOver)
            postUserNotice ("The impulse response of \"" + name + "\" is missing: " + target.getFileName() + ". The previous one stays.",
                            UserNoticeKind::failure, &processor);

        return;
    }

    if (! processor.setStateFromData (bytes.getData(), (int) bytes.getSize(), false))
    {
        processor.meta = previousMeta;
        return;
    }

    auto description = tree.createCopy();
    description.removeProperty ("state", nullptr);
    updateLibraryMeta (description);

    // The scene reader may have replaced the metadata with the file's; where the file lies is known
    // only here.
    noteFile (processor.meta, file);

    processor.requestHostDisplayUpdate (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    processor.sendChangeMessage();
}

void PresetLibrary::responseDownloadFinished()
{
    // Other downloads (pictures, packs, a response asked for later) may end first.
    auto& service = processor.getWebClient();

    for (int i = askedForResponses.size(); --i >= 0;)
    {
        const auto file = askedForResponses[i];

        if (service.isDownloading (juce::File (file)))
            continue;

        askedForResponses.remove (i);
        const auto node = responseWaiters().extract (file);

        if (! node.empty())
            for (auto* instance : node.mapped())
                instance->takeFetchedResponse();
    }
}

void PresetLibrary::takeFetchedResponse()
{
    // A newer choice was made meanwhile: another preset, or a state the host restored.
    if (fetchingResponseFor.isEmpty() || processor.getStoredSceneCount() != scenesWhenFetching)
        return;

    // Loaded again either way: it finds its response now, or says it is missing and changes nothing.
    const auto name = fetchingResponseFor;
    fetchedResponseFor = name;
    loadPreset (name, true);
    fetchedResponseFor.clear();
}

bool PresetLibrary::isPaidAndNotOwned (const juce::ValueTree& record) const
{
    if (LibraryManager::isPresetOwned (record, processor.getSharedData().getUserId()))
        return false;

    // A price is only ever given by the service; the user's own presets and the files of an
    // installation carry none.
    if ((double) record.getProperty ("price", 0.0) > 0.0)
        return true;

    // A preset file fetched with its pack names its response but carries neither price nor
    // ownership: what the service said of that response, when it was asked, tells.
    const int clipId = record.getChildWithName ("asset").getProperty ("id", record.getProperty ("asset_id", -1));

    if (clipId < 1)
        return false;

    auto& content = library();
    const juce::ScopedLock sl (content.libraryLock);
    const auto clip = content.getSamplesTree().getChildWithProperty ("id", clipId);

    return clip.isValid() && ! (bool) clip.getProperty ("owned", false) && (double) clip.getProperty ("price", 0.0) > 0.0;
}

juce::File PresetLibrary::expectedDownloadTarget (const juce::String& name)
{
    juce::String pack;
    {
        const juce::ScopedLock sl (getListLock());
        pack = processor.presets.getChildWithProperty ("name", name)["pack"].toString();
    }

    // Where the web client's preset download writes it: a pack that cannot be a folder name counts
    // as none, and a preset without a pack is the user's own.
    if (! isAcceptableFileName (pack))
        pack = "User";

    return childFileWithin (childFileWithin (PresetFolders::userPluginFolder (processor.getName()), pack), name + ".fx");
}

void PresetLibrary::fetchAfresh (const juce::String& requestedName)
{
    const auto name = toProperName (requestedName);

    if (! isAcceptableFileName (name))
        return;

    {
        auto& attempt = lastDownloadAttempt();
        const juce::ScopedLock sl (attempt.lock);
        attempt.name.clear();
    }

    pendingPresetName = name;
    downloadPreset (name, true);
}

void PresetLibrary::downloadPreset (const juce::String& requestedName, bool replaceExisting)
{
    const auto name = toProperName (requestedName);

    if (! isAcceptableFileName (name))
        return;

    {
        auto& attempt = lastDownloadAttempt();
        const juce::ScopedLock sl (attempt.lock);

        if (attempt.name == name)
        {
            attempt.name.clear();
            return;
        }

        attempt.name = name;
    }

    const auto pack = getMetaForPreset (name)["pack"].toString();
    processor.getWebClient().downloadPreset (name, processor.getName(), isAcceptableFileName (pack) ? pack : juce::String(),
                                             replaceExisting);
}

juce::String PresetLibrary::getPendingPresetName() const
{
    return pendingPresetName;
}

void PresetLibrary::presetDownloaded (const juce::File& file)
{
    auto& all = allLibraries();
    const auto snapshot = [&all]
    {
        const juce::ScopedLock sl (all.lock);
        return all.libraries;
    }();

    // A load may take long (it stops a running load first), so the lock is not held across one;
    // a library gone meanwhile is passed over.
    for (auto* library : snapshot)
    {
        {
            const juce::ScopedLock sl (all.lock);

            if (! all.libraries.contains (library))
                continue;
        }

        library->takeDownloadedPreset (file);
    }
}

void PresetLibrary::takeDownloadedPreset (const juce::File& file)
{
    if (! file.existsAsFile() || ! file.hasFileExtension (".fx")
        || file.getParentDirectory().getParentDirectory().getFileName() != processor.getName())
        return;

    const auto name = file.getFileNameWithoutExtension();
    refreshPresetFromFile (name);

    if (name != pendingPresetName)
        return;

    pendingPresetName.clear();

    if (getPresetFile (name).existsAsFile())
        processor.loadPreset (name, true);
}

//==============================================================================
void PresetLibrary::setPreset (int index)
{
    const auto names = getPresetNames();

    if (juce::isPositiveAndBelow (index, names.size()))
        loadPreset (names[index], false);
}

void PresetLibrary::nextPreset()
{
    stepPreset (1);
}

void PresetLibrary::prevPreset()
{
    stepPreset (-1);
}

void PresetLibrary::stepPreset (int direction)
{
    const auto names = getPresetNames();
    const int n = names.size();

    if (n == 0)
        return;

    // Truncating remainder: from outside the list a step back lands on n - 2 (the first entry for n <= 2).
    const int current = names.indexOf (processor.getCurrentPresetName(), true);
    int index = direction > 0 ? (current + 1) % n : (current + n - 1) % n;

    // Stopping on a preset the user may not play would hold every later step there; the steps pass
    // over it, and only when nothing else can be played is the user told why once.
    juce::String firstRefused;
    {
        const juce::ScopedValueSetter<bool> quiet (steppingOver, true);

        for (int tries = 0; tries < n; ++tries)
        {
            refusedName.clear();
            loadPreset (names[index], false);

            if (refusedName.isEmpty())
                return;

            if (firstRefused.isEmpty())
                firstRefused = refusedName;

            index = direction > 0 ? (index + 1) % n : (index + n - 1) % n;
        }
    }

    postUserNotice ("\"" + firstRefused + "\" is not yours yet: buy it to play it.", UserNoticeKind::failure, &processor);
}

void PresetLibrary::removePreset (const juce::String& name)
{
    const auto properName = toProperName (name);

    if (! isAcceptableFileName (properName))
        return;

    {
        const juce::ScopedLock sl (getListLock());
        processor.presets.removeChild (processor.presets.getChildWithProperty ("name", name), nullptr);
        processor.presets.removeChild (processor.presets.getChildWithProperty ("name", properName), nullptr);
    }

    // A factory preset stays: deleteIfAllowed never touches the factory folder.
    if (const auto file = getPresetFile (properName); file.existsAsFile())
        PresetFolders::deleteIfAllowed (file);

    const juce::ScopedLock sl (namesLock);
    presetNames.removeString (name);
    presetNames.removeString (properName);
}

juce::StringArray PresetLibrary::getPresetPacks() const
{
    return library().listPresetPacks (processor.getName());
}

juce::StringArray PresetLibrary::getPresetsInPack (const juce::String& pack) const
{
    return library().listPresetsInPack (processor.getName(), pack);
}

//==============================================================================
juce::StringArray PresetLibrary::getPresetNames() const
{
    const juce::ScopedLock sl (namesLock);
    return presetNames;
}

juce::CriticalSection& PresetLibrary::getListLock() const
{
    return library().libraryLock;
}

juce::StringArray PresetLibrary::namesOfRecords (const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (const auto& record : tree)
    {
        if (juce::Thread::currentThreadShouldExit())
            break;

        names.add (toProperName (record["name"].toString()));
    }

    return names;
}

void PresetLibrary::mergeNames (const juce::StringArray& folderNames, const juce::StringArray& listNames)
{
    const juce::ScopedLock sl (namesLock);

    // Looked up by hash, not by walking the list for every name: with thousands of presets that
    // walk took seconds, under the lock the preset menus read the names with. The key ignoring case
    // is the upper-case form, which is what a comparison ignoring case compares.
    std::unordered_set<juce::String> exact, ignoringCase;
    exact.reserve ((std::size_t) (presetNames.size() + folderNames.size() + listNames.size()));
    ignoringCase.reserve (exact.bucket_count());

    for (const auto& name : presetNames)
    {
        exact.insert (name);
        ignoringCase.insert (name.toUpperCase());
    }

    // Folder names are told apart by case, as files are; a list name joins only when no name has it
    // in any case.
    for (const auto& name : folderNames)
    {
        if (isAcceptableFileName (name) && exact.insert (name).second)
        {
            ignoringCase.insert (name.toUpperCase());
            presetNames.add (name);
        }
    }

    for (const auto& name : listNames)
    {
        if (isAcceptableFileName (name) && ignoringCase.insert (name.toUpperCase()).second)
            presetNames.add (name);
    }

    presetNames.sort (true);
}

void PresetLibrary::setPresetsTree (juce::ValueTree tree)
{
    adoptList (tree, {});
}

void PresetLibrary::adoptList (juce::ValueTree tree, const juce::StringArray& folderNames)
{
    juce::StringArray listNames;
    {
        const juce::ScopedLock sl (getListLock());

        // Records written into the processor's own list before it took this one (a description that
        // arrived before the first refresh ended) move over, unless this list has one of that name;
        // they are moved, not copied, so that whoever holds one still holds the listed record.
        if (processor.presets.isValid() && processor.presets != tree)
        {
            juce::Array<juce::ValueTree> early;

            for (const auto& record : processor.presets)
                if (! tree.getChildWithProperty ("name", record["name"]).isValid())
                    early.add (record);

            for (auto& record : early)
            {
                processor.presets.removeChild (record, nullptr);
                tree.appendChild (record, nullptr);
            }
        }

        processor.presets = tree;
        listNames = namesOfRecords (tree);
    }

    mergeNames (folderNames, listNames);
}
