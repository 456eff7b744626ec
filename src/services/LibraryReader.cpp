#include "services/LibraryWorkers.h"

#include "core/FolderLayout.h"
#include "core/SafeValueTreeReader.h"

#include "core/UserNotice.h"
#include "core/FileChecks.h"

#include <sys/stat.h>

#include <unordered_map>

namespace
{
const juce::Identifier keyProperties[] { "path", "id", "name" };

/** The property that identifies a record, or none for a container (a product's node). */
juce::Identifier keyOf (const juce::ValueTree& record)
{
    for (const auto& key : keyProperties)
        if (record.hasProperty (key))
            return key;

    return {};
}

/** What makes two records the same one: their type, and the value of the first key they have
    (a container has none: one per type). */
juce::String matchKeyOf (const juce::ValueTree& record)
{
    const auto key = keyOf (record);
    auto text = record.getType().toString() + "\n" + key.toString();

    if (! key.isNull())
        text << "\n" << record[key].toString();

    return text;
}

/** The live records by their match key, the first of each kept, so that merging a large file
    looks each of its records up once instead of walking the list. */
class MatchIndex
{
public:
    explicit MatchIndex (const juce::ValueTree& live)
    {
        for (const auto& record : live)
            note (record);
    }

    juce::ValueTree find (const juce::ValueTree& record) const
    {
        const auto found = records.find (matchKeyOf (record));
        return found != records.end() ? found->second : juce::ValueTree();
    }

    void note (const juce::ValueTree& record) { records.emplace (matchKeyOf (record), record); }

private:
    std::unordered_map<juce::String, juce::ValueTree> records;
};
} // namespace

ValueTreeReadLimits LibraryManager::LibraryReader::fileLimits()
{
    // The library's own files hold every record the user has: only their size is bounded here,
    // and the library never writes a file beyond it (or beyond the other limits).
    ValueTreeReadLimits limits;
    limits.maxBytes = maxFileBytes;
    return limits;
}

LibraryManager::LibraryReader::LibraryReader (LibraryManager& o)
    : juce::Thread ("Library Reader"), owner (o), libraryTree (o.libraryTree)
{
    startThread();
}

LibraryManager::LibraryReader::~LibraryReader()
{
    // The run looks at the request between files and while it waits for the lock.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    owner.readerGone (this);
}

juce::String LibraryManager::LibraryReader::setAsideNotice (const juce::String& name)
{
    return "The library file \"" + name + "\" could not be read and was kept as \"" + name + ".bad\"";
}

LibraryManager::LibraryReader::FileState LibraryManager::LibraryReader::readFile (const juce::File& file, juce::ValueTree& tree)
{
    if (! file.exists())
        return FileState::missing;

    // Only a regular file: reading a pipe or a device could block the reader for good.
    const auto content = FileChecks::readRegular (file, (juce::int64) fileLimits().maxBytes);

    // A folder or anything but a regular file where the file belongs is left as it is.
    if (content.outcome == FileChecks::Outcome::refused || content.outcome == FileChecks::Outcome::missing)
        return FileState::blocked;

    if (content.outcome == FileChecks::Outcome::opened)
    {
        if (auto stored = SafeValueTreeReader::readFromData (content.bytes, fileLimits()); stored.isValid())
        {
            tree = stored;
            return FileState::read;
        }
    }

    // Kept for whoever wants to look at it; the next write starts afresh beside it.
    file.moveFileTo (file.getSiblingFile (file.getFileName() + ".bad").getNonexistentSibling (false));
    return FileState::setAside;
}

void LibraryManager::LibraryReader::mergeInto (juce::ValueTree live, const juce::ValueTree& fromFile)
{
    if (live.getNumChildren() == 0 && live.getNumProperties() == 0)
    {
        live.copyPropertiesAndChildrenFrom (fromFile, nullptr);
        return;
    }

    for (int i = 0; i < fromFile.getNumProperties(); ++i)
        if (const auto name = fromFile.getPropertyName (i); ! live.hasProperty (name))
            live.setProperty (name, fromFile[name], nullptr);

    // What was added while the file was being read is newer than the file: it stays, after the
    // file's own records.
    int insertAt = 0;
    MatchIndex index (live);

    for (const auto& record : fromFile)
    {
        if (auto match = index.find (record); match.isValid())
        {
            if (keyOf (record).isNull())
                mergeInto (match, record);

            continue;
        }

        auto copy = record.createCopy();
        live.addChild (copy, insertAt++, nullptr);
        index.note (copy);
    }
}

void LibraryManager::LibraryReader::run()
{
    const auto folder = libraryDir();

    for (const auto& name : libraryFileNames())
    {
        if (threadShouldExit())
            return;

        juce::ValueTree stored;
        const auto state = readFile (folder.getChildFile (name), stored);

        if (state == FileState::blocked)
            continue;

        if (state == FileState::setAside)
            postUserNotice (setAsideNotice (name));

        // Only tried, so that a stop request is seen while a long scan holds the lock.
        for (;;)
        {
            const juce::ScopedTryLock sl (owner.libraryLock);

            if (sl.isLocked())
            {
                if (state == FileState::read)
                {
                    auto live = libraryTree.getOrCreateChildWithName (name, nullptr);
                    const bool wasEmpty = live.getNumChildren() == 0 && live.getNumProperties() == 0;
                    mergeInto (live, stored);

                    // The tree now holds just what the file does: nothing to write back for it yet.
                    if (wasEmpty)
                        owner.changeMarkers[owner.fileIndex (name)].changed = false;

                    if (live == owner.samplesTree)
                        owner.sampleMirror->refresh();
                }

                owner.fileRead[owner.fileIndex (name)] = true;
                break;
            }

            wait (20);

            if (threadShouldExit())
                return;
        }
    }

    owner.readingDone = true;
    owner.sendChangeMessage();
}
