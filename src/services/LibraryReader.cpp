#include "services/LibraryWorkers.h"

#include "core/FolderLayout.h"
#include "core/SafeValueTreeReader.h"

#include <sys/stat.h>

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

juce::ValueTree findMatch (const juce::ValueTree& live, const juce::ValueTree& record)
{
    const auto key = keyOf (record);

    for (const auto& candidate : live)
    {
        if (! candidate.hasType (record.getType()))
            continue;

        if (key.isNull() ? keyOf (candidate).isNull() : candidate[key] == record[key])
            return candidate;
    }

    return {};
}
} // namespace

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

LibraryManager::LibraryReader::FileState LibraryManager::LibraryReader::readFile (const juce::File& file, juce::ValueTree& tree)
{
    if (! file.exists())
        return FileState::missing;

    // Only a regular file: reading a pipe or a device could block the reader for good.
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return FileState::blocked;

    if (auto stored = SafeValueTreeReader::readFromFile (file); stored.isValid())
    {
        tree = stored;
        return FileState::read;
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

    for (const auto& record : fromFile)
    {
        if (auto match = findMatch (live, record); match.isValid())
        {
            if (keyOf (record).isNull())
                mergeInto (match, record);

            continue;
        }

        live.addChild (record.createCopy(), insertAt++, nullptr);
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

        // Only tried, so that a stop request is seen while a long scan holds the lock.
        for (;;)
        {
            const juce::ScopedTryLock sl (owner.libraryLock);

            if (sl.isLocked())
            {
                if (state == FileState::read)
                    mergeInto (libraryTree.getOrCreateChildWithName (name, nullptr), stored);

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
