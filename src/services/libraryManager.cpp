// The library's life (creation, the library files, the folders to index) and its preset lists and
// pack records.

#include "services/libraryManager.h"

#include "core/AtomicFileWriter.h"
#include "core/FolderLayout.h"
#include "core/MySharedData.h"
#include "core/QuietLog.h"
#include "core/SafeValueTreeReader.h"
#include "core/ScopedMessageThreadAccess.h"
#include "core/UserNotice.h"
#include "services/LibraryWorkers.h"
#include "services/NameHelpers.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
// These names are also the spelling inside the stored library files, so changing one leaves
// existing records unfound. "path" serves twice: for the registered folders in the library tree
// and for the entries of the settings' "PathList". The lower-case "presets" is the list inside one
// pack record, not the "Presets" tree.
const juce::Identifier directoriesType ("directories");
const juce::Identifier dirType ("dir");
const juce::Identifier recordPathProperty ("path");
const juce::Identifier recordIdProperty ("id");
const juce::Identifier recordNameProperty ("name");
const juce::Identifier presetsType ("presets");

// The comparison is case-sensitive, so "Bass" and "bass" both stay in the list. The first
// occurrence keeps its place.
void addUnique (juce::StringArray& list, const juce::String& name)
{
    if (! list.contains (name))
        list.add (name);
}

juce::StringArray sortedNaturally (juce::StringArray list)
{
    // sortNatural ignores case already.
    list.sortNatural();
    return list;
}

bool existsAtPath (const juce::String& path)
{
    // The absolute test comes first because juce::File expects a full path; an empty or relative
    // string read from a stored tree is turned away before a File is made of it.
    return juce::File::isAbsolutePath (path) && juce::File (path).exists();
}

/** Removes from tree every record, at any depth, that the reader would refuse on its own (more
    properties than a tree may hold, or a value too large); returns how many went. */
int leaveOutUnstorable (juce::ValueTree& tree, const ValueTreeReadLimits& limits)
{
    int removed = 0;

    // Runs backwards because removeChild shifts every later child down by one; going forwards, the
    // child after a removed one would be skipped.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);

        // The structure alone: the file's size is checked once the records are settled.
        if (SafeValueTreeReader::fitsWithin (child, 1, limits))
            continue;

        // A child that does not fit may be at fault itself or only hold something that is. It is
        // removed only for its own property count or an oversized blob; otherwise the search goes
        // on below it. A pack with one oversized preset thus loses that preset and stays.
        bool unstorable = child.getNumProperties() > limits.maxPropertiesPerTree;

        for (int p = 0; p < child.getNumProperties() && ! unstorable; ++p)
            if (const auto* blob = child[child.getPropertyName (p)].getBinaryData())
                unstorable = blob->getSize() > limits.maxBlobBytes;

        if (unstorable)
        {
            tree.removeChild (i, nullptr);
            ++removed;
        }
        else
        {
            removed += leaveOutUnstorable (child, limits);
        }
    }

    return removed;
}

/** Replaces file by tree in one step. A record the reader would refuse is left out of the file
    (every other one is written); a tree the reader would still refuse, or a write that fails,
    leaves the old file as it was. */
juce::Result writeTree (const juce::File& file, const juce::ValueTree& tree)
{
    // The same limits the reader applies, so a file is replaced only by content that the next
    // start can read back. The size is known only after serialising, hence the memory stream
    // before the check.
    const auto limits = LibraryManager::LibraryReader::fileLimits();
    juce::MemoryOutputStream content;
    tree.writeToStream (content);

    if (SafeValueTreeReader::fitsWithin (tree, content.getDataSize(), limits))
        return AtomicFileWriter::write (file, content.getMemoryBlock());

    // Pruning works on a copy, so the caller's tree keeps the records that the file has to do
    // without.
    auto storable = tree.createCopy();

    if (const auto removed = leaveOutUnstorable (storable, limits); removed > 0)
        logIfListened ("Library file \"" + file.getFileName() + "\": " + juce::String (removed)
                       + " record(s) too large to store were left out");

    juce::MemoryOutputStream rest;
    storable.writeToStream (rest);

    // Checked again because pruning handles single records only: the total size, the depth or the
    // root's own properties may still be over the limits. Failing here happens before the file is
    // touched.
    if (! SafeValueTreeReader::fitsWithin (storable, rest.getDataSize(), limits))
        return juce::Result::fail ("too large to be read back");

    return AtomicFileWriter::write (file, rest.getMemoryBlock());
}

void writeTreeOrLog (const juce::File& file, const juce::ValueTree& tree)
{
    if (const auto result = writeTree (file, tree); result.failed())
        logIfListened ("Library file \"" + file.getFileName() + "\" not saved, the previous one is kept: "
                       + result.getErrorMessage());
}
} // namespace

// The position in this list is the index used throughout: "Samples" is 0, so fileRead[0],
// changeMarkers[0] and case 0 of treeForFile belong together. Reordering or inserting a name means
// changing all of them, and the listener lines of the constructor and destructor, alike.
const juce::StringArray& LibraryManager::libraryFileNames()
{
    static const juce::StringArray names { "Samples", "Tracks", "Presets", "Packs" };
    return names;
}

//==============================================================================
LibraryManager::LibraryManager()
    : packDownloader (std::make_unique<PackDownloader> (*this))
{
    thumbnailCache = std::make_unique<juce::AudioThumbnailCache> (40);

    // Created before the scan at the end of the constructor, because scanDirectory passes on only
    // registered folders that exist at that moment.
    const auto downloadsFolder = appDir().getChildFile ("Samples").getChildFile ("Downloads");
    downloadsFolder.createDirectory();

    // Each insertion at index 0 pushes the earlier trees down: Tracks; Samples, Tracks; and
    // finally Packs, Presets, Samples, Tracks. Searches through the whole tree meet the lists in
    // that order.
    libraryTree.addChild (tracksTree, 0, nullptr);
    libraryTree.addChild (samplesTree, 0, nullptr);
    libraryTree.addChild (presetsTree, 0, nullptr);
    libraryTree.addChild (packsTree, 0, nullptr);

    // The indexes and the mirror attach themselves to the lists as listeners, so they are made
    // before the reader and the scan begin to add records.
    sampleIndex = std::make_unique<PathIndex> (samplesTree);
    trackIndex = std::make_unique<PathIndex> (tracksTree);
    sampleMirror = std::make_unique<SampleMirror> (samplesTree);

    // On the members themselves: a listener stays with the handle it was added to.
    samplesTree.addListener (&changeMarkers[0]);
    tracksTree.addListener (&changeMarkers[1]);
    presetsTree.addListener (&changeMarkers[2]);
    packsTree.addListener (&changeMarkers[3]);

    // Made only once the trees are joined and every listener is in place, so that no record it
    // brings in goes unnoticed.
    reader = new LibraryReader (*this);

    readSettingsFile();

    // Hosts build processors (and so the shared state) on threads of their own.
    const ScopedMessageThreadAccess messageThread;
    api.addChangeListener (this);
    api.getPackList (MySharedData::getCurrentProductName(), false);
    scanDirectory (downloadsFolder);
}

LibraryManager::~LibraryManager()
{
    // The entries are safe pointers: a window that has already deleted itself reads as null, and
    // deleting null does nothing.
    for (auto& window : scanWindows)
        delete window.getComponent();

    // The scanner and the downloader use this library: they end before anything here goes.
    stopAudioScan();
    packDownloader->end();

    // The pointer is copied first because deleting the reader calls back into readerGone, which
    // sets the member to null.
    if (auto* running = reader)
        delete running; // tells readerGone

    // Another thread may still hold the lock (a caller's long scan that the reader waited for): it
    // lets go before the lock goes with this library.
    {
        const juce::ScopedLock released (libraryLock);
    }

    api.removeChangeListener (this);
    // Saved after the scanner, the downloader and the reader have ended, so their last changes are
    // in the files, and while the change markers still tell which trees need writing.
    saveLibraryFiles();

    // The markers are declared after the trees and are therefore destroyed before them; without
    // these calls the trees would be left pointing at listeners that are gone.
    samplesTree.removeListener (&changeMarkers[0]);
    tracksTree.removeListener (&changeMarkers[1]);
    presetsTree.removeListener (&changeMarkers[2]);
    packsTree.removeListener (&changeMarkers[3]);
}

void LibraryManager::readerGone (LibraryReader* gone)
{
    // Clears the pointer only for the reader it actually holds, so a call about another one
    // changes nothing.
    if (reader == gone)
        reader = nullptr;
}

juce::ValueTree LibraryManager::treeForFile (const juce::String& name) const
{
    // An unknown name has index -1 and ends in the default case. The trees returned are handles on
    // the live data, so a caller that leaves libraryLock needs a copy, as saveLibraryFiles makes.
    switch (fileIndex (name))
    {
        case 0: return samplesTree;
        case 1: return tracksTree;
        case 2: return presetsTree;
        case 3: return packsTree;
        default: return {};
    }
}

void LibraryManager::readSettingsFile()
{
    const auto file = libraryDir().getChildFile ("Settings");

    // On a first run this leaves an empty file, which the size check below treats as having no
    // settings yet.
    if (! file.exists() && libraryDir().createDirectory().wasOk())
        file.create();

    // A folder there is not ours to replace; the settings of this run are then not saved.
    if (! file.existsAsFile())
        return;

    // Set before the content is looked at: an empty or unreadable file still lets saveLibraryFiles
    // write this run's settings.
    settingsRead = true;

    if (file.getSize() == 0)
        return;

    juce::ValueTree stored;

    if (LibraryReader::readFile (file, stored) == LibraryReader::FileState::read)
        loadSettings (stored);
}

void LibraryManager::saveLibraryFiles (bool withSettings)
{
    const auto folder = libraryDir();

    // Something else where the folder belongs is moved aside, not deleted.
    if (folder.existsAsFile())
        folder.moveFileTo (folder.getSiblingFile (folder.getFileName() + ".bad").getNonexistentSibling (false));

    if (folder.createDirectory().failed() && ! folder.isDirectory())
        return;

    for (const auto& name : libraryFileNames())
    {
        // A file that was not read in this run (the read was stopped, or something else stands
        // there) keeps what it holds; one whose tree did not change since is already right, and
        // a set-aside file's place stays empty until the user's library changes.
        if (! fileRead[fileIndex (name)].load() || ! changeMarkers[fileIndex (name)].changed.load())
            continue;

        // Only the copying happens under the lock. Serialising and writing work on the snapshot,
        // so a slow disk does not hold up the threads that use the trees.
        juce::ValueTree snapshot;
        {
            const juce::ScopedLock sl (libraryLock);
            snapshot = treeForFile (name).createCopy();
        }

        writeTreeOrLog (folder.getChildFile (name), snapshot);
    }

    if (settingsRead && withSettings)
    {
        // Starts from an empty tree because saveSettings appends; the file then holds exactly the
        // folders of searchPath as they are now.
        juce::ValueTree settings ("settings");
        saveSettings (settings);
        writeTreeOrLog (folder.getChildFile ("Settings"), settings);
    }
}

//==============================================================================
void LibraryManager::loadSettings (juce::ValueTree settings)
{
    if (! settings.isValid())
        return;

    // A ValueTree parameter is a handle, so the nodes created here and on the next line appear in
    // the caller's tree too.
    settings.getOrCreateChildWithName ("Library", nullptr);

    for (const auto& entry : settings.getOrCreateChildWithName ("PathList", nullptr))
    {
        const auto path = entry[recordPathProperty].toString();

        // Entries that are empty, relative or no longer on disk are passed over, and a folder
        // already in searchPath is not added twice.
        if (existsAtPath (path))
            searchPath.addIfNotAlreadyThere (juce::File (path));
    }
}

void LibraryManager::saveSettings (juce::ValueTree settings) const
{
    if (! settings.isValid())
        return;

    settings.getOrCreateChildWithName ("Library", nullptr);
    auto list = settings.getOrCreateChildWithName ("PathList", nullptr);

    // Entries already in the list are kept, so calling this twice with the same tree lists every
    // folder twice.
    for (int i = 0; i < searchPath.getNumPaths(); ++i)
    {
        juce::ValueTree entry ("pathType");
        entry.setProperty (recordPathProperty, searchPath[i].getFullPathName(), nullptr);
        list.appendChild (entry, nullptr);
    }
}

void LibraryManager::scanDirectory (const juce::File& folder)
{
    juce::StringArray folders;

    {
        // The lock covers only the work on the tree and is released before startAudioScan. That
        // call waits for the running scan to end, and the scanner itself needs libraryLock to
        // store records, so holding it there could leave both waiting for each other.
        const juce::ScopedLock sl (libraryLock);
        auto directories = libraryTree.getOrCreateChildWithName (directoriesType, nullptr);
        const auto path = folder.getFullPathName();

        // An empty File has an empty path and registers nothing; the folders already registered
        // are still scanned.
        if (path.isNotEmpty() && ! directories.getChildWithProperty (recordPathProperty, path).isValid())
            directories.appendChild (juce::ValueTree (dirType, { { recordPathProperty, path } }), nullptr);

        // A registered folder that is missing now, such as one on an unplugged drive, is left out
        // of this scan but stays registered for a later one.
        for (const auto& entry : directories)
            if (const auto registered = entry[recordPathProperty].toString(); existsAtPath (registered))
                folders.add (registered);
    }

    if (const auto downloads = downloadDirectory(); downloads.exists())
        folders.add (downloads.getFullPathName());

    startAudioScan (folders);
}

void LibraryManager::rescanLibrary (const juce::FileSearchPath& folders)
{
    searchPath = folders;
    juce::StringArray list;

    {
        // One lock spans the emptying and the registering, so other threads see either the old
        // lists or the cleared ones with their new folders.
        const juce::ScopedLock sl (libraryLock);
        samplesTree.removeAllChildren (nullptr);
        tracksTree.removeAllChildren (nullptr);

        // Folders registered earlier are not removed. This scan leaves them out, but the next
        // scanDirectory includes them again if they exist.
        auto directories = libraryTree.getOrCreateChildWithName (directoriesType, nullptr);

        for (int i = 0; i < folders.getNumPaths(); ++i)
        {
            const auto path = folders[i].getFullPathName();
            list.addIfNotAlreadyThere (path);

            if (! directories.getChildWithProperty (recordPathProperty, path).isValid())
                directories.appendChild (juce::ValueTree (dirType, { { recordPathProperty, path } }), nullptr);
        }
    }

    startAudioScan (list);
}

void LibraryManager::closeWithLibrary (juce::Component* window)
{
    // Drops the windows that have closed since the last call, so the list does not grow with every
    // window opened.
    scanWindows.removeIf ([] (const auto& w) { return w == nullptr; });
    scanWindows.add (window);
}

juce::StringArray LibraryManager::getLastAudioScanFolders() const
{
    // This list has a lock of its own, so asking for it does not wait for a thread that holds
    // libraryLock. The caller gets a copy.
    const juce::ScopedLock sl (scanListLock);
    return lastAudioScanFolders;
}

//==============================================================================
juce::ValueTree LibraryManager::productNode (juce::ValueTree root, const juce::String& product)
{
    // An empty product cannot name a node.
    if (product.isEmpty())
        return {};

    // juce::CriticalSection is re-entrant, so callers that already hold libraryLock, such as
    // getPresetsListFor, can come through here.
    const juce::ScopedLock sl (libraryLock);
    auto node = root.getChildWithName (product);

    if (! node.isValid())
    {
        // Even a mere lookup creates the node of an unknown product. That counts as a change of
        // the tree, so its file becomes due for writing.
        node = juce::ValueTree (product);
        root.appendChild (node, nullptr);
    }

    return node;
}

juce::ValueTree LibraryManager::getPresetsListFor (const juce::String& product)
{
    const juce::ScopedLock sl (libraryLock);

    if (product == samplePackProduct)
        return samplesTree;

    return productNode (presetsTree, product);
}

juce::ValueTree LibraryManager::getPreset (const juce::String& product, int id)
{
    const juce::ScopedLock sl (libraryLock);
    // The lock is held across both steps, so the list cannot change between finding it and
    // searching it. An empty product gives an invalid list, and searching that gives an invalid
    // tree.
    return getPresetsListFor (product).getChildWithProperty (recordIdProperty, id);
}

juce::ValueTree LibraryManager::getPreset (const juce::String& product, const juce::String& name)
{
    const juce::ScopedLock sl (libraryLock);
    // Matches the name exactly as given; unlike the getPackMeta that takes a name, it does not try
    // the proper form as well.
    return getPresetsListFor (product).getChildWithProperty (recordNameProperty, name);
}

juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, int id)
{
    {
        // This scope ends before the web client is called, which keeps network work outside
        // libraryLock.
        const juce::ScopedLock sl (libraryLock);
        const auto node = productNode (packsTree, product);

        if (! node.isValid())
            return {};

        if (auto record = node.getChildWithProperty (recordIdProperty, id); record.isValid())
            return record;
    }

    if (product == samplePackProduct)
        api.getAudioPackInfo (id);
    else
        api.getPresetPackInfo (id);

    // The answer is not waited for. Once updatePackMeta has stored a record under this id, the
    // same call finds it.
    return {};
}

juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, const juce::String& name)
{
    if (name.isEmpty())
        return {};

    const auto properName = toProperName (name);
    juce::ValueTree record;

    {
        const juce::ScopedLock sl (libraryLock);
        auto node = productNode (packsTree, product);

        if (! node.isValid())
            return {};

        // The name as given is tried before the proper one, so a record stored under the raw
        // spelling is found and then renamed below instead of gaining a twin.
        record = node.getChildWithProperty (recordNameProperty, name);

        if (! record.isValid())
            record = node.getChildWithProperty (recordNameProperty, properName);

        if (! record.isValid())
        {
            record = juce::ValueTree ("pack", { { recordNameProperty, properName } });
            node.appendChild (record, nullptr);
        }

        if (properName != name)
            record.setProperty (recordNameProperty, properName, nullptr);

        // An id marks a record that the service has described. One without it is a placeholder
        // holding little more than a name, so the request below is repeated on each call until an
        // id is there.
        if (record.hasProperty (recordIdProperty))
            return record;
    }

    if (product == samplePackProduct)
        api.getAudioPackInfo (name);
    else
        api.getPresetPackInfo (product, name);

    return record;
}

void LibraryManager::updatePackMeta (const juce::String& product, const juce::ValueTree& description)
{
    if (! description.hasProperty (recordIdProperty) || description[recordNameProperty].toString().isEmpty())
        return;

    const juce::ScopedLock sl (libraryLock);
    auto node = productNode (packsTree, product);

    if (! node.isValid())
        return;

    // The id decides first. If a placeholder named "A" has no id and a description brings id 7 and
    // name "A", no record has id 7, so the placeholder is removed and a new record appended. A
    // handle to the placeholder that getPackMeta gave out earlier then no longer belongs to the
    // list, so look the record up again after an update.
    auto record = node.getChildWithProperty (recordIdProperty, description[recordIdProperty]);

    if (! record.isValid())
    {
        // The same name under another id: the server's pack replaces the old record.
        if (const auto sameName = node.getChildWithProperty (recordNameProperty, description[recordNameProperty]); sameName.isValid())
            node.removeChild (sameName, nullptr);

        record = juce::ValueTree ("pack");
        node.appendChild (record, nullptr);
    }

    // Replaces the whole property set: properties the description lacks disappear from the record.
    // Children are not touched, which is why the presets are merged separately below.
    record.copyPropertiesFrom (description, nullptr);

    auto presets = record.getOrCreateChildWithName (presetsType, nullptr);
    const auto described = description.getChildWithName (presetsType);

    // The description carries preset names as property values, and the property names are ignored.
    // Values "Lead", "Lead" and "" add a single "preset" child named "Lead". Presets already
    // listed stay, even if the description no longer names them.
    for (int i = 0; i < described.getNumProperties(); ++i)
    {
        const auto presetName = described[described.getPropertyName (i)].toString();

        if (presetName.isNotEmpty() && ! presets.getChildWithProperty (recordNameProperty, presetName).isValid())
            presets.appendChild (juce::ValueTree ("preset", { { recordNameProperty, presetName } }), nullptr);
    }
}

//==============================================================================
juce::StringArray LibraryManager::listPresetPacks (const juce::String& product) const
{
    juce::StringArray result;

    // Factory and user folders are merged, so a pack present in both is listed once. A product
    // without a folder in one of them simply adds nothing from there.
    for (const auto& root : { factoryPresetDir(), presetDir() })
    {
        const auto folder = childFileWithin (root, product);

        if (folder.isDirectory())
            for (const auto& pack : folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes))
                addUnique (result, pack.getFileNameWithoutExtension());
    }

    return sortedNaturally (result);
}

juce::StringArray LibraryManager::listPresetsInPack (const juce::String& product, const juce::String& pack) const
{
    juce::StringArray result;

    for (const auto& root : { factoryPresetDir(), presetDir() })
    {
        // The empty pack is the product folder itself: the presets that belong to no pack.
        const auto productFolder = childFileWithin (root, product);
        const auto folder = pack.isEmpty() ? productFolder : childFileWithin (productFolder, pack);

        // Looks only at files directly in the folder, so listing the empty pack does not pull in
        // the presets of the pack folders beside them.
        if (folder.isDirectory())
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.fx", juce::File::FollowSymlinks::no))
                addUnique (result, file.getFileNameWithoutExtension());
    }

    return sortedNaturally (result);
}

//==============================================================================
void LibraryManager::downloadPack (const juce::String& product, int id)
{
    // Comes before every check, so a running download ends even when the new one cannot start.
    packDownloader->end();

    // Offline the client says so itself; otherwise a press that starts nothing says why.
    if (! api.checkOnlineForUser())
        return;

    // Looking up an unknown id also asks the service for it, so a press that fails here may
    // succeed later, once the description has been stored.
    const auto record = product.isEmpty() ? juce::ValueTree() : getPackMeta (product, id);

    if (! record.isValid())
    {
        postUserNotice ("The pack was not downloaded: the service does not describe it.", UserNoticeKind::failure);
        return;
    }

    // Refreshes the record's preset list for a later download.
    if (const auto name = record[recordNameProperty].toString(); name.isNotEmpty())
        api.getPresetPackInfo (product, name);

    // Starts from the record as it stands now; the request above is not waited for.
    packDownloader->begin (record);
}

bool LibraryManager::isDownloadingPack (int id) const
{
    return packDownloader->isDownloading (id);
}

void LibraryManager::cancelPackDownload()
{
    // Ending is also what downloadPack and the destructor do without asking first whether a
    // download is running, so no check is needed here.
    packDownloader->end();
}

float LibraryManager::getPackDLProgress() const
{
    return packDownloader->getProgress();
}

API_Adaptor& LibraryManager::getPackDownloaderClient()
{
    // The client belongs to the downloader, so the reference must not be kept beyond the library's
    // life.
    return packDownloader->getClient();
}
