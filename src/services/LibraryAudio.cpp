// The library's local audio: sample and track records, their menus and searches, and the scanner
// that fills them.

#include "services/libraryManager.h"

#include "core/AudioFileRules.h"
#include "core/FolderLayout.h"
#include "services/AudioScanner.h"
#include "services/NameHelpers.h"

#include <cmath>
#include <optional>
#include <utility>

namespace
{
/** Takes the library's lock for one record. On a scanner's thread it gives up, instead of waiting,
    once the scanner is asked to stop: whoever stops a scan may hold the lock while it waits. */
class RecordLock
{
public:
    // Only a scanner's own thread polls; any other thread waits as long as it takes. Callers must
    // check isLocked() before they touch a list.
    explicit RecordLock (juce::CriticalSection& lockToTake) : lock (lockToTake)
    {
        auto* scan = dynamic_cast<AudioScanner*> (juce::Thread::getCurrentThread());

        if (scan == nullptr)
        {
            lock.enter();
            locked = true;
            return;
        }

        while (! (locked = lock.tryEnter()))
        {
            if (scan->threadShouldExit())
                return;

            // Sleeping between attempts keeps the wait cheap, while a stop request is still
            // noticed within about a millisecond.
            juce::Thread::sleep (1);
        }
    }

    ~RecordLock()
    {
        // After giving up there is nothing to release, and leaving a critical section that was
        // never entered is not allowed.
        if (locked)
            lock.exit();
    }

    bool isLocked() const noexcept { return locked; }

private:
    juce::CriticalSection& lock;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (RecordLock)
};

/** A private copy of the record of path in list, or a new record of that type when there is none:
    files are read without the lock, and the list changes only in storeRecord. Nothing when a
    stopping scanner gave up the lock. */
std::optional<juce::ValueTree> workingRecord (juce::CriticalSection& lock, LibraryManager::PathIndex& index,
                                              const juce::String& path, const juce::Identifier& type)
{
    const RecordLock held (lock);

    if (! held.isLocked())
        return std::nullopt;

    // Copying an invalid tree gives an invalid tree, so a path that isn't listed falls through to
    // a new, empty record of the given type.
    const auto copy = index.find (path).createCopy();
    return copy.isValid() ? copy : juce::ValueTree (type);
}

/** Puts a working record into list: onto the record of the same path when there is one (which
    is returned), else as a new copy (and record itself is returned). An invalid tree when a
    stopping scanner gave up the lock. */
juce::ValueTree storeRecord (juce::CriticalSection& lock, juce::ValueTree list, LibraryManager::PathIndex& index,
                             juce::ValueTree record)
{
    const RecordLock held (lock);

    if (! held.isLocked())
        return {};

    // Looked up again, because another thread may have added the same path while the file was
    // being read without the lock.
    if (auto existing = index.find (record["path"].toString()); existing.isValid())
    {
        // Properties the working record lacks are removed from the listed one, but a working
        // record starts as a copy of it and so brings the earlier values along. Children stay as
        // they are.
        existing.copyPropertiesFrom (record, nullptr);
        return existing;
    }

    // The list gets a copy of its own, so changes made later to the returned record don't reach
    // the library in this case.
    list.appendChild (record.createCopy(), nullptr);
    return record;
}

/** The length in samples a reader can really deliver. An uncompressed file's header may claim far
    more than the file holds: its frames are then counted from the file's size instead. */
juce::int64 playableLength (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto format = reader.getFormatName();
    // Widened to 64 bits before multiplying. A 16-bit stereo file has 32 bits per frame, so
    // 1,000,044 bytes give at most 1,000,044 * 8 / 32 = 250,011 frames, whatever the header
    // claims. The header's own bytes are counted too, so this is an upper limit, not an exact
    // length.
    const auto bitsPerFrame = (juce::int64) reader.bitsPerSample * (juce::int64) reader.numChannels;

    // Compressed formats are left out, as their size says nothing direct about the number of
    // frames; the test above zero also guards the division.
    if ((format == "WAV file" || format == "AIFF file") && bitsPerFrame > 0)
        return juce::jmin (reader.lengthInSamples, file.getSize() * 8 / bitsPerFrame);

    return reader.lengthInSamples;
}

/** Whether a reader describes sound at all: a rate and at least one channel. */
bool isUsable (const juce::AudioFormatReader* reader)
{
    // The null test has to come first. A rate that is not a number fails the comparison with zero,
    // and an infinite one fails isfinite.
    return reader != nullptr && reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate) && reader->numChannels > 0;
}

// Gives an empty File for a relative or empty path; callers compare the result with juce::File()
// before they use it.
juce::File fileAtPath (const juce::String& path)
{
    // A relative path would be taken from the working directory.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::String folderNameOf (const juce::File& file)
{
    return file.getParentDirectory().getFileName();
}

/** The legal form of a file's stem, kept to letters, digits and '_'. */
juce::String reducedNameOf (const juce::File& file)
{
    // Spaces, dots, brackets and accented letters all go: "Kick 01 (dry).wav" becomes "Kick01dry".
    // A name with none of the kept characters becomes empty.
    return juce::File::createLegalFileName (file.getFileNameWithoutExtension())
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

// A property that is present counts even when its text is empty, so values set earlier survive a
// second pass over the same file.
void setIfMissing (juce::ValueTree& record, const juce::Identifier& name, const juce::var& value)
{
    if (! record.hasProperty (name))
        record.setProperty (name, value, nullptr);
}

// The opposite of setIfMissing: it overwrites, but an empty value leaves the old one in place.
void setIfNotEmpty (juce::ValueTree& record, const juce::Identifier& name, const juce::String& value)
{
    if (value.isNotEmpty())
        record.setProperty (name, value, nullptr);
}

/** The length in milliseconds at the file's own rate. */
double lengthInMs (const juce::AudioFormatReader& reader, const juce::File& file)
{
    return reader.sampleRate > 0.0 ? (double) playableLength (reader, file) * 1000.0 / reader.sampleRate : 0.0;
}

// The menu takes ownership of the drawable it is given, so each submenu needs its own copy. Null,
// when there is no such icon, means a submenu without one.
std::unique_ptr<juce::Drawable> audioIconCopy (Icon which)
{
    if (auto* icon = findIcon (which))
        return icon->createCopy();

    return {};
}

// Searches depth first, a node before its children, and returns the first match. The hasProperty
// test matters: a missing property reads as void, so a void value would otherwise match every node
// that lacks the name.
juce::ValueTree findNode (const juce::ValueTree& node, const juce::Identifier& name, const juce::var& value)
{
    if (node.hasProperty (name) && node[name] == value)
        return node;

    for (const auto& child : node)
        if (auto found = findNode (child, name, value); found.isValid())
            return found;

    return {};
}

// Looks only at the direct children of each list, unlike findNode, which goes down to any depth.
bool anyListHas (const juce::ValueTree& library, const juce::Identifier& name, const juce::var& value)
{
    for (auto i = library.getNumChildren(); --i >= 0;)
        if (library.getChild (i).getChildWithProperty (name, value).isValid())
            return true;

    return false;
}
} // namespace

//==============================================================================
int ValueTreeSorter::compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const
{
    // Such records compare as equal, which leaves their order to the sort. The empty name is
    // caught here because an Identifier must not be made from an empty string.
    if (! first.isValid() || ! second.isValid() || primaryProperty.isEmpty() || first.getNumProperties() == 0)
        return 0;

    const auto compare = [&] (const juce::String& property)
    {
        // Natural order without regard to case: "kick 2" comes before "Kick 10".
        return first[juce::Identifier (property)].toString()
            .compareNatural (second[juce::Identifier (property)].toString(), false);
    };

    const auto result = compare (primaryProperty);
    // The second property decides only between records that tie on the first.
    return result == 0 && secondaryProperty.isNotEmpty() ? compare (secondaryProperty) : result;
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> LibraryManager::openAudio (const juce::File& file)
{
    // The loader's own rule: a file it would refuse is never listed, and nothing but a regular
    // file is opened (a named pipe would hold the scan in its open for good).
    return AudioFileRules::open (formatManager, file);
}

// A file that cannot be opened as audio is still listed, by its name and folder alone; addTrack
// refuses such a file.
juce::ValueTree LibraryManager::addSample (const juce::File& file, bool readTags)
{
    if (! file.existsAsFile())
        return {};

    const auto reader = openAudio (file);
    return storeSample (file, reader.get(), readTags);
}

// Fills a private working record first and touches the list only in storeRecord, so the lock is
// never held while the file is read. A null reader skips the metadata.
juce::ValueTree LibraryManager::storeSample (const juce::File& file, juce::AudioFormatReader* reader, bool readTags)
{
    const auto path = file.getFullPathName();
    auto record = workingRecord (libraryLock, *sampleIndex, path, "Sample");

    if (! record.has_value())
        return {};

    // Title and filename are set afresh on every call, so a title kept from an earlier call is
    // replaced; only a tag read further down can change it again.
    const auto legalName = juce::File::createLegalFileName (file.getFileNameWithoutExtension());
    record->setProperty ("title", legalName, nullptr);
    record->setProperty ("filename", legalName, nullptr);

    for (auto* name : { "path", "source", "originalFile" })
        record->setProperty (name, path, nullptr);

    // Set before fillMetaData, so with readTags an artist tag can replace the folder name. In
    // storeTrack the order is reversed.
    record->setProperty ("artist", folderNameOf (file), nullptr);

    if (reader != nullptr)
        fillMetaData (*record, file, *reader, readTags);

    const auto stored = storeRecord (libraryLock, samplesTree, *sampleIndex, *record);

    // A stopping scanner that gave up the lock has changed nothing, so there is nothing to
    // announce.
    if (stored.isValid())
        sendChangeMessage();

    return stored;
}

juce::ValueTree LibraryManager::addTrack (const juce::File& file, bool readTags)
{
    if (! file.existsAsFile())
        return {};

    const auto reader = openAudio (file);
    return reader != nullptr ? storeTrack (file, *reader, readTags) : juce::ValueTree();
}

// Works like storeSample, on a private copy, but sends no change message of its own.
juce::ValueTree LibraryManager::storeTrack (const juce::File& file, juce::AudioFormatReader& reader, bool readTags)
{
    const auto path = file.getFullPathName();
    auto record = workingRecord (libraryLock, *trackIndex, path, "Track");

    if (! record.has_value())
        return {};

    record->setProperty ("path", path, nullptr);
    record->setProperty ("originalFile", path, nullptr);
    fillMetaData (*record, file, reader, readTags);
    // Set after fillMetaData, so the folder name wins over any artist tag in the file.
    record->setProperty ("artist", folderNameOf (file), nullptr);
    return storeRecord (libraryLock, tracksTree, *trackIndex, *record);
}

// Sorts a file into tracks or samples by its length. A stem ending in "_p" is skipped before the
// file is opened, and so is anything without a usable rate or channel.
juce::ValueTree LibraryManager::addAudio (const juce::File& file, bool readTags)
{
    if (file.getFileNameWithoutExtension().endsWith ("_p") || ! file.existsAsFile())
        return {};

    // The one opening of the file: its length decides the list, and the record is made from it.
    const auto reader = openAudio (file);

    if (! isUsable (reader.get()))
        return {};

    // Whole seconds, rounded down: 1,320,000 frames at 44,100 Hz are 29.93 s and count as 29. The
    // division relies on isUsable having refused a rate of zero.
    const auto seconds = (int) ((double) playableLength (*reader, file) / reader->sampleRate);

    return seconds >= trackSeconds ? storeTrack (file, *reader, readTags)
                                   : storeSample (file, reader.get(), readTags);
}

// Leaves the record as it was when its path is relative, names nothing on disk or cannot be
// opened.
void LibraryManager::buildBasicMetaData (juce::ValueTree& record, bool readTags)
{
    const auto file = fileAtPath (cleanFilePath (record["path"].toString()));

    if (file == juce::File() || ! file.exists())
        return;

    if (const auto reader = openAudio (file))
        fillMetaData (record, file, *reader, readTags);
}

// Works in two passes: file name, folder and length fill what is missing, then tags, if wanted,
// overwrite. It takes no lock; storeSample and storeTrack call it on private copies.
void LibraryManager::fillMetaData (juce::ValueTree& record, const juce::File& file, juce::AudioFormatReader& reader, bool readTags)
{
    const auto base = file.getFileNameWithoutExtension();
    setIfMissing (record, "filename", base);
    setIfMissing (record, "name", base);
    setIfMissing (record, "title", base);
    setIfMissing (record, "source", file.getFullPathName());

    if (reader.sampleRate > 0.0)
    {
        const auto seconds = (double) ((float) playableLength (reader, file) / reader.sampleRate);
        setIfMissing (record, "length", seconds);
        setIfMissing (record, "duration", seconds);
    }

    setIfMissing (record, "artist", folderNameOf (file));

    if (! readTags)
        return;

    // As soon as a file has any metadata at all, the fallbacks apply too: without a "TPE1" entry
    // the artist becomes "unknown" instead of the folder name, and without "TIT2" the title
    // becomes the file's stem. A missing genre leaves the record's own.
    if (const auto& tags = reader.metadataValues; tags.size() > 0)
    {
        setIfNotEmpty (record, "title", tags.getValue ("TIT2", base));
        setIfNotEmpty (record, "artist", tags.getValue ("TPE1", "unknown"));
        setIfNotEmpty (record, "album", tags.getValue ("TALB", "unknown"));
        setIfNotEmpty (record, "genre", tags.getValue ("genre", {}));
    }

    // Catches a file lying directly in the root folder, whose parent has no name.
    if (record["artist"].toString().isEmpty())
        record.setProperty ("artist", "unknown", nullptr);
}

// Reads the file first and takes the lock only to write. A valid info describes the track; only
// without one are the file's own tags used.
void LibraryManager::updateTrackFileInfo (juce::ValueTree& track, const juce::ValueTree& info)
{
    const auto file = fileAtPath (track["path"].toString());

    if (file == juce::File() || ! file.exists())
        return;

    const auto reader = openAudio (file);

    if (reader == nullptr)
        return;

    const auto durationMs = lengthInMs (*reader, file);
    const auto reducedName = reducedNameOf (file);

    {
        const juce::ScopedLock sl (libraryLock);
        // Set first, so that a duration given by info replaces the measured one.
        track.setProperty ("duration", durationMs, nullptr);

        if (info.isValid())
        {
            for (auto i = info.getNumProperties(); --i >= 0;)
            {
                const auto name = info.getPropertyName (i);
                track.setProperty (name, info[name].toString(), nullptr);
            }

            // The service gives a clip's duration in seconds; the track keeps milliseconds.
            auto details = juce::ValueTree (info).getOrCreateChildWithName ("track", nullptr);

            for (auto i = details.getNumChildren(); --i >= 0;)
            {
                auto detail = details.getChild (i);

                if (detail.hasType ("duration"))
                    detail.setProperty ("value", (double) detail["value"] * 1000.0, nullptr);

                // Each child of "track" becomes a property named after the child's type: a
                // "duration" child with the value 3.5 sets the track's duration to 3500.
                track.setProperty (detail.getType(), detail["value"], nullptr);
            }
        }
        else if (const auto& tags = reader->metadataValues; tags.size() > 0)
        {
            track.setProperty ("filename", reducedName, nullptr);
            track.setProperty ("title", tags.getValue ("TIT2", reducedName), nullptr);
            track.setProperty ("artist", tags.getValue ("TPE1", "unknown"), nullptr);
            track.setProperty ("album", tags.getValue ("TALB", "unknown"), nullptr);
            track.setProperty ("duration", durationMs, nullptr);
        }
    }

    // Sent once the lock is released, so this method never holds it while announcing.
    sendChangeMessage();
}

juce::ValueTree LibraryManager::getOrCreateTrackWithPath (const juce::String& address)
{
    const auto path = juce::URL::removeEscapeChars (cleanFilePath (address)
                                                        .replace ("file://localhost", {})
                                                        .replace ("file:///", "/"));

    if (juce::URL::isProbablyAWebsiteURL (path))
        return {};

    const auto file = fileAtPath (path);

    if (file == juce::File() || ! file.exists())
        return {};

    // Covers both the search and the append, so two callers asking for the same file get one
    // record.
    const juce::ScopedLock sl (libraryLock);

    if (auto existing = trackIndex->find (file.getFullPathName()); existing.isValid())
        return existing;

    // The audio isn't opened here: a new track has no length or tags until another method fills
    // them in.
    juce::ValueTree track ("Track");
    track.setProperty ("path", file.getFullPathName(), nullptr);
    track.setProperty ("artist", "unknown", nullptr);
    track.setProperty ("filename", reducedNameOf (file), nullptr);
    tracksTree.appendChild (track, nullptr);
    return track;
}

//==============================================================================
juce::ValueTree LibraryManager::getNodeWithProp (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock sl (libraryLock);
    return findNode (libraryTree, name, value);
}

// A match on "path" anywhere in the library comes before any match on "audioFile".
juce::ValueTree LibraryManager::getItemWithPath (const juce::String& path)
{
    if (auto item = getNodeWithProp ("path", path); item.isValid())
        return item;

    return getNodeWithProp ("audioFile", path);
}

void LibraryManager::copyMeta (const juce::ValueTree& item)
{
    juce::ValueTree target;

    // The id is used only when the item has no "audioFile" at all; an audio file that isn't found
    // is not looked up again by id.
    if (item.hasProperty ("audioFile"))
        target = getNodeWithProp ("audioFile", item["audioFile"]);
    else if (item.hasProperty ("id"))
        target = getNodeWithProp ("id", item["id"]);

    // Trees compare by identity, so this is the case where the item itself is the record that was
    // found.
    if (! target.isValid() || target == item)
        return;

    const juce::ScopedLock sl (libraryLock);

    // Properties the item doesn't have stay on the target, and children are not copied.
    for (auto i = 0; i < item.getNumProperties(); ++i)
    {
        const auto name = item.getPropertyName (i);
        target.setProperty (name, item[name], nullptr);
    }
}

bool LibraryManager::existsInLibrary (const juce::String& title)
{
    const juce::ScopedLock sl (libraryLock);
    return anyListHas (libraryTree, "title", title);
}

bool LibraryManager::existsInLibrary (const juce::File& file)
{
    const juce::ScopedLock sl (libraryLock);
    return anyListHas (libraryTree, "path", file.getFullPathName());
}

bool LibraryManager::existsInLibrary (const juce::File& file, const juce::String&)
{
    return existsInLibrary (file);
}

//==============================================================================
bool LibraryManager::mayDeleteFile (const juce::File& file) const
{
    if (! file.existsAsFile() || formatManager.findFormatForFileExtension (file.getFileExtension()) == nullptr)
        return false;

    // A copy, so the folders added below don't end up in the member.
    juce::StringArray folders (scannedFolders);
    folders.add (downloadDirectory().getFullPathName());

    for (auto i = 0; i < searchPath.getNumPaths(); ++i)
        folders.add (searchPath[i].getFullPathName());

    {
        const juce::ScopedLock sl (libraryLock);

        for (const auto& dir : libraryTree.getChildWithName ("directories"))
            folders.add (dir["path"].toString());
    }

    // Relative and empty entries turn into an empty File and are passed over, as they could
    // otherwise stand for an unintended folder.
    for (const auto& folder : folders)
        if (const auto root = fileAtPath (folder); root != juce::File() && file.isAChildOf (root))
            return true;

    return false;
}

// The files go first, as far as mayDeleteFile allows, then the record. The record is removed even
// when its file stays. The tree is taken by value, so it remains usable after it has left its
// parent.
void LibraryManager::deleteItem (juce::ValueTree item)
{
    if (! item.isValid())
        return;

    // Records come from files and from the web service alike: only the library's own audio goes.
    if (item.hasProperty ("path"))
        if (const auto file = fileAtPath (item["path"].toString()); mayDeleteFile (file))
            file.deleteFile();

    if (item.hasProperty ("preview_link"))
        if (const auto local = getLocalFileForDownload (juce::URL (item["preview_link"].toString())); mayDeleteFile (local))
            local.deleteFile();

    {
        const juce::ScopedLock sl (libraryLock);

        if (auto parent = item.getParent(); parent.isValid())
            parent.removeChild (item, nullptr);
    }

    sendChangeMessage();
}

//==============================================================================
void LibraryManager::sortByArtistAndTitle (juce::ValueTree list)
{
    ValueTreeSorter sorter { "artist", "title" };
    // A stable sort stays within bounds even where the comparison is not a strict order (a record
    // without properties compares equal to everything).
    list.sort (sorter, nullptr, true);
}

// Does nothing while another thread holds the lock. The lock is re-entrant, so the call from
// getSamplesMenu, which already has it, does sort.
void LibraryManager::sortSamples()
{
    const juce::ScopedTryLock stl (libraryLock);

    if (stl.isLocked())
        sortByArtistAndTitle (samplesTree);
}

// Keeps the order of the list, so an item's id minus idBase is the record's index at the time the
// menu was built.
juce::PopupMenu LibraryManager::buildMenu (juce::ValueTree list, int idBase, juce::Colour colour, Icon icon)
{
    juce::Array<std::pair<juce::String, juce::String>> entries;
    entries.ensureStorageAllocated (list.getNumChildren());

    for (const auto& record : list)
        entries.add ({ record["artist"].toString(), record["title"].toString() });

    return buildMenu (entries, idBase, colour, icon);
}

// Puts each run of neighbouring entries with the same artist into one submenu, so the entries must
// come sorted. With idBase 100, the artists A, A, B give a submenu A with the items 100 and 101
// and a submenu B with 102; A, B, A would give A twice.
juce::PopupMenu LibraryManager::buildMenu (const juce::Array<std::pair<juce::String, juce::String>>& entries,
                                           int idBase, juce::Colour colour, Icon icon)
{
    juce::PopupMenu result, pending;
    juce::String artist;

    const auto addPending = [&]
    {
        // Uses the artist of the group just finished, so it has to run before artist is changed.
        // The count test skips the call for the very first entry, and the exchange leaves pending
        // empty for the next group.
        if (pending.getNumItems() > 0)
            result.addSubMenu (artist, std::exchange (pending, {}), true, audioIconCopy (icon), false, 0);
    };

    for (auto i = 0; i < entries.size(); ++i)
    {
        const auto& [recordArtist, title] = entries.getReference (i);

        if (recordArtist != artist)
            addPending();

        artist = recordArtist;
        // The hue moves on by a thousandth of the colour circle per entry: entry 250 is a quarter
        // turn away from the base colour.
        pending.addColouredItem (idBase + i, title, colour.withRotatedHue ((float) i / 1000.0f), true, false);
    }

    // The last group has no change of artist after it to close it.
    addPending();
    return result;
}

juce::PopupMenu LibraryManager::getSamplesMenu()
{
    // Walking the list while another thread holds the lock could meet it half changed: the mirror
    // kept beside it gives the same records in their present order instead.
    const juce::ScopedTryLock stl (libraryLock);

    if (stl.isLocked())
    {
        sortSamples();
        // Has to follow the sort, as a change of order marks the mirror stale.
        sampleMirror->refresh();
        lastSamplesMenu = buildMenu (samplesTree, samplesMenuBase, juce::Colours::lightblue, Icon::playOutline);
        return lastSamplesMenu;
    }

    juce::Array<std::pair<juce::String, juce::String>> entries;

    // Without the lock the mirror is the first choice, and the menu built last is used only when
    // the mirror is stale.
    if (sampleMirror->copyTo (entries))
        return buildMenu (entries, samplesMenuBase, juce::Colours::lightblue, Icon::playOutline);

    return lastSamplesMenu;
}

//==============================================================================
void LibraryManager::SampleMirror::refresh()
{
    const juce::ScopedLock sl (lock);
    entries.clearQuick();
    entries.ensureStorageAllocated (list.getNumChildren());

    for (const auto& record : list)
        entries.add ({ record["artist"].toString(), record["title"].toString() });

    stale = false;
}

// Leaves copy untouched and returns false when stale. The entries are copied out so that the menu
// is built without holding the mirror's lock.
bool LibraryManager::SampleMirror::copyTo (juce::Array<std::pair<juce::String, juce::String>>& copy) const
{
    const juce::ScopedLock sl (lock);

    if (stale)
        return false;

    copy = entries;
    return true;
}

// Stays in force until the next refresh; nothing else clears the flag.
void LibraryManager::SampleMirror::markStale()
{
    const juce::ScopedLock sl (lock);
    stale = true;
}

void LibraryManager::SampleMirror::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // A tree listener also hears of changes deeper down; only direct children of the list are
    // mirrored.
    if (parent != list)
        return;

    const juce::ScopedLock sl (lock);

    if (stale)
        return;

    // Keeps up with plain appends only. With 5 entries, the list must now have 6 children and the
    // new one must be at index 5. Anything else, such as an insertion in the middle, would shift
    // the entries against the list.
    if (list.getNumChildren() == entries.size() + 1 && list.getChild (entries.size()) == child)
        entries.add ({ child["artist"].toString(), child["title"].toString() });
    else
        stale = true;
}

void LibraryManager::SampleMirror::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == list)
        markStale();
}

void LibraryManager::SampleMirror::valueTreePropertyChanged (juce::ValueTree& record, const juce::Identifier& name)
{
    // Only these two texts are mirrored, so a change to any other property leaves the mirror
    // valid.
    if ((name == juce::Identifier ("artist") || name == juce::Identifier ("title")) && record.getParent() == list)
        markStale();
}

// Sorting the list ends up here, which is why getSamplesMenu refreshes after it.
void LibraryManager::SampleMirror::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == list)
        markStale();
}

// There is no mirror for tracks: while another thread holds the lock, the menu built last is
// returned, which is empty before the first build.
juce::PopupMenu LibraryManager::getTracksMenu()
{
    const juce::ScopedTryLock stl (libraryLock);

    if (stl.isLocked())
    {
        sortByArtistAndTitle (tracksTree);
        lastTracksMenu = buildMenu (tracksTree, tracksMenuBase, juce::Colours::lightseagreen, Icon::list);
    }

    return lastTracksMenu;
}

// Covers the tracks only, in the order in which each artist first appears.
juce::StringArray LibraryManager::getArtistList()
{
    juce::StringArray artists;
    const juce::ScopedLock sl (libraryLock);

    for (const auto& track : tracksTree)
        artists.addIfNotAlreadyThere (track["artist"].toString());

    return artists;
}

//==============================================================================
juce::ValueTree LibraryManager::searchAudio (const SearchParameters& params)
{
    if (! params.local)
        return {};

    juce::ValueTree results ("results");
    const juce::ScopedLock sl (libraryLock);

    for (const auto& list : { samplesTree, tracksTree })
    {
        for (const auto& record : list)
        {
            for (auto* field : { "title", "artist", "album", "tempo" })
            {
                if (record[field].toString().containsIgnoreCase (params.searchText))
                {
                    results.appendChild (record.createCopy(), nullptr);
                    // A tree can have only one parent, so the second list needs a copy of its own.
                    searchResults.appendChild (record.createCopy(), nullptr);
                    // One matching field is enough; going on would list the same record several
                    // times.
                    break;
                }
            }
        }
    }

    return results;
}

juce::ValueTree LibraryManager::searchForPlugs (const SearchParameters&)
{
    return juce::ValueTree ("results");
}

void LibraryManager::searchOnline (const SearchParameters& params)
{
    if (params.online)
        webClient().searchAudio (params);
}

SearchParameters LibraryManager::getLastSearchParams()
{
    return webClient().currentSearch;
}

API_Adaptor& LibraryManager::webClient()
{
    return api;
}

//==============================================================================
void LibraryManager::startAudioScan (const juce::StringArray& folders)
{
    // The old scanner has to be gone before the pointer is set again, or it would be lost and two
    // scans would run at once.
    stopAudioScan();

    for (const auto& folder : folders)
        scannedFolders.addIfNotAlreadyThere (folder);

    {
        const juce::ScopedLock sl (scanListLock);
        lastAudioScanFolders = folders;
    }

    scanner = new AudioScanner (*this, folders);
    scanner->startThread();
}

void LibraryManager::stopAudioScan()
{
    // The member is cleared before the scanner is destroyed, so a call to forgetScanner during its
    // destruction finds nothing to clear. Without a scanner this does nothing.
    const std::unique_ptr<AudioScanner> old (std::exchange (scanner, nullptr));
}

bool LibraryManager::isAudioScanRunning() const
{
    // The pointer can outlive the thread's work, so it alone doesn't mean that a scan is running.
    return scanner != nullptr && scanner->isThreadRunning();
}

void LibraryManager::forgetScanner (AudioScanner* gone)
{
    // Compares first, so a late call from a replaced scanner cannot drop the new one. It only
    // forgets the pointer and deletes nothing.
    if (scanner == gone)
        scanner = nullptr;
}
