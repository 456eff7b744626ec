/*
 * Runs each install through a short-lived Installation object: the unpack overloads lead to its
 * run, and its destructor removes the work area on the way out. The order in run is fixed: check
 * the entries, compare the declared size with the free space, stage the contents, then rename them
 * into place. Until that last stage a failure can simply return, as the destination's own files
 * are untouched. From then on makeFolder and place record their changes in two lists, which
 * rollBack walks backwards. The work area has to outlive rollBack, which takes the replaced files
 * from it.
 */
#include "core/InstallerUnpacker.h"

#include "core/FileChecks.h"
#include "core/QuietLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
    juce::String normalisedEntryName (const juce::String& name)
    {
        return name.replaceCharacter ('\\', '/');
    }

    bool isDirectoryEntry (const juce::String& name)
    {
        return name.endsWithChar ('/');
    }

    // A rename works within one volume, which holds here because the work area lies inside the
    // destination.
    bool moveInto (const juce::File& from, const juce::File& to)
    {
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    }

    /** Copies one entry into a file, checking that it yields exactly the size the archive states:
        a damaged entry otherwise comes out silently short, and a lying one could fill the disk. */
    bool extractEntry (juce::ZipFile& zip, int index, const juce::File& target,
                       const std::function<void (juce::int64)>& onBytes)
    {
        const auto* entry = zip.getEntry (index);
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (entry == nullptr || in == nullptr || entry->uncompressedSize < 0
             || ! target.getParentDirectory().createDirectory())
            return false;

        juce::FileOutputStream out (target);

        if (! out.openedOk())
            return false;

        juce::HeapBlock<char> buffer (65536);
        juce::int64 copied = 0;

        for (;;)
        {
            // Asks for up to one byte more than is still due, so that an overlong entry shows
            // itself. With 10 bytes declared the first read asks for 11; if 10 arrive, the next
            // asks for 1 and should get nothing. If 11 arrive, wanted becomes 0 and the entry
            // fails with a single surplus byte written.
            const auto wanted = (int) std::min<juce::int64> (65536, entry->uncompressedSize + 1 - copied);

            if (wanted <= 0)
                return false; // more data than declared

            const auto got = in->read (buffer, wanted);

            if (got <= 0)
                break;

            if (! out.write (buffer, (size_t) got))
                return false;

            copied += got;
            onBytes (got);
        }

        // The stream buffers its writes, so a full disk may not show until the flush; the status
        // is read after it. The size comparison then catches an entry that ended early.
        out.flush();
        return out.getStatus().wasOk() && copied == entry->uncompressedSize;
    }

    // Serves both the free-space test and the progress divisor. A negative size counts as 0 so
    // that it cannot lower the sum (300, -1 and 200 give 500); extractEntry later refuses such an
    // entry.
    juce::int64 declaredSize (const juce::ZipFile& zip)
    {
        juce::int64 total = 0;

        for (int i = 0; i < zip.getNumEntries(); ++i)
            total += std::max<juce::int64> (0, zip.getEntry (i)->uncompressedSize);

        return total;
    }

    struct PlacedFile
    {
        juce::File target;
        juce::File backup; // the file it replaced, or none
    };

    class Installation
    {
    public:
        Installation (const juce::File& destinationFolder, std::atomic<float>* progressToShow)
            : progress (progressToShow),
              destination (destinationFolder),
              workArea (destinationFolder.getNonexistentChildFile (".installing", "", false)),
              staging (workArea.getChildFile ("new")),
              backups (workArea.getChildFile ("replaced"))
        {
        }

        // After a success this discards the replaced originals, after a failure whatever is still
        // staged.
        ~Installation()
        {
            workArea.deleteRecursively();
        }

        juce::Result run (juce::ZipFile& zip)
        {
            juce::StringArray files, folders;

            for (int i = 0; i < zip.getNumEntries(); ++i)
            {
                const auto* entry = zip.getEntry (i);

                // Comes before any other use of the name, which is also why this message leaves
                // the name out.
                if (! InstallerUnpacker::isValidText (entry->filename))
                    return juce::Result::fail ("Refused entry name");

                const auto name = normalisedEntryName (entry->filename);

                const auto target = destination.getChildFile (name);

                // The name test looks at the text alone; the path tests look at where it resolves
                // to. Entries aimed at the work area are refused because they would mix with the
                // staged files and backups.
                if (! InstallerUnpacker::isAcceptableEntryName (name) || entry->isSymbolicLink
                     || ! target.isAChildOf (destination)
                     || target == workArea || target.isAChildOf (workArea))
                    return juce::Result::fail ("Refused entry \"" + entry->filename + "\"");

                if (isDirectoryEntry (name))
                    folders.addIfNotAlreadyThere (name.dropLastCharacters (1));
                else
                    files.addIfNotAlreadyThere (name);
            }

            if (files.isEmpty() && folders.isEmpty())
                return juce::Result::fail ("Nothing to install");

            // Room for the new files beside the old ones, with some to spare.
            if (declaredSize (zip) > destination.getBytesFreeOnVolume() / 2)
                return juce::Result::fail ("Not enough free space to install");

            if (! staging.createDirectory() || ! backups.createDirectory())
                return juce::Result::fail ("Could not create the staging folder");

            const auto total = declaredSize (zip);
            juce::int64 unpacked = 0;
            // With 25 of 100 bytes done this shows 0.95 * 0.25 = 0.2375. A total of 0 can give a
            // non-finite fraction, which show ignores.
            const auto countBytes = [&] (juce::int64 bytes)
            {
                unpacked += bytes;
                show (InstallerUnpacker::unpackedShare * (float) ((double) unpacked / (double) total));
            };

            for (int i = 0; i < zip.getNumEntries(); ++i)
            {
                const auto name = normalisedEntryName (zip.getEntry (i)->filename);

                if (! isDirectoryEntry (name) && ! extractEntry (zip, i, staging.getChildFile (name), countBytes))
                    return juce::Result::fail ("Could not unpack \"" + name + "\"");
            }

            // Needed when the entries hold no bytes, since countBytes is then not called.
            show (InstallerUnpacker::unpackedShare);

            for (const auto& folder : folders)
                if (! makeFolder (destination.getChildFile (folder)))
                    return rollBack ("Could not create the folder \"" + folder + "\"");

            // With 4 files, the first one in place shows 0.95 + 0.05 * 1 / 4 = 0.9625.
            for (int i = 0; i < files.size(); ++i)
            {
                if (! place (files[i]))
                    return rollBack ("Could not install \"" + files[i] + "\"");

                // Short of 1 until the last is in place: 1 says the install is whole.
                if (i + 1 < files.size())
                    show (InstallerUnpacker::unpackedShare
                          + (1.0f - InstallerUnpacker::unpackedShare) * (float) (i + 1) / (float) files.size());
            }

            show (1.0f);
            return juce::Result::ok();
        }

    private:
        std::atomic<float>* progress;
        // Keep this order: members are initialised as declared, and staging and backups are built
        // from workArea.
        juce::File destination, workArea, staging, backups;
        std::vector<PlacedFile> placed;
        std::vector<juce::File> createdFolders; // outermost first

        /** Raises the watched fraction to at least fraction (it never goes back). Only this thread
            writes it, so a relaxed store after the comparison is enough. */
        void show (float fraction)
        {
            if (progress != nullptr && std::isfinite (fraction)
                 && fraction > progress->load (std::memory_order_relaxed))
                progress->store (std::min (fraction, 1.0f), std::memory_order_relaxed);
        }

        // Creates missing parents first and records just the folders it made, so rollBack leaves
        // older ones alone. For "a/b/c" with "a" present, it records "a/b" and then "a/b/c". A
        // file standing where a folder is needed makes it fail.
        bool makeFolder (const juce::File& folder)
        {
            if (folder.isDirectory())
                return true;

            if (folder.exists() || ! makeFolder (folder.getParentDirectory()))
                return false;

            if (! folder.createDirectory())
                return false;

            createdFolders.push_back (folder);
            return true;
        }

        bool place (const juce::String& relativePath)
        {
            const auto target = destination.getChildFile (relativePath);

            if (target.isDirectory() || ! makeFolder (target.getParentDirectory()))
                return false;

            PlacedFile record { target, {} };

            if (target.existsAsFile())
            {
                // The backup keeps the relative path, so files of the same name from different
                // folders do not collide.
                const auto backup = backups.getChildFile (relativePath);

                // If this move fails, the old file is still in place and nothing is recorded for
                // it.
                if (! backup.getParentDirectory().createDirectory() || ! moveInto (target, backup))
                    return false;

                record.backup = backup;
            }

            // Recorded before the move, so a failed move still gets its backup restored.
            placed.push_back (record);
            return moveInto (staging.getChildFile (relativePath), target);
        }

        juce::Result rollBack (const juce::String& reason)
        {
            for (auto it = placed.rbegin(); it != placed.rend(); ++it)
            {
                // No backup means the target was new, so undoing it means deleting it.
                if (it->backup != juce::File())
                    moveInto (it->backup, it->target);
                else
                    it->target.deleteFile();
            }

            // Innermost first, so that a parent is empty by the time it is looked at. A folder
            // that has gained other content stays.
            for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it)
                if (it->getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                    it->deleteFile();

            return juce::Result::fail (reason);
        }
    };
}

bool InstallerUnpacker::isValidText (const juce::String& text)
{
    // An archive's names are its bytes taken as UTF-8 unchecked; the framework's text operations
    // run past the end of a malformed sequence.
    const auto* raw = text.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (raw, (int) std::strlen (raw));
}

bool InstallerUnpacker::isAcceptableEntryName (const juce::String& entryName)
{
    if (! isValidText (entryName))
        return false;

    // Backslashes are converted before the tests, so "a\..\b" is refused just like "a/../b". Whole
    // parts are compared, so "a..b" passes.
    const auto name = normalisedEntryName (entryName);

    if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar (':') || name.containsChar (0))
        return false;

    for (const auto& part : juce::StringArray::fromTokens (name, "/", {}))
        if (part == "..")
            return false;

    return true;
}

juce::Result InstallerUnpacker::unpack (const juce::File& archive, const juce::File& destination,
                                       std::atomic<float>* progress)
{
    // The zip object takes ownership of the stream and closes it on return, before
    // checkForNewInstallers deletes the archive.
    juce::ZipFile zip (FileChecks::openRegular (archive).stream.release(), true);

    // A missing destination is left for the other overload to report.
    if (zip.getNumEntries() == 0 && destination.isDirectory())
        return juce::Result::fail ("Not a usable archive: " + archive.getFileName());

    return unpack (zip, destination, progress);
}

juce::Result InstallerUnpacker::unpack (juce::ZipFile& zip, const juce::File& destination,
                                       std::atomic<float>* progress)
{
    if (! destination.isDirectory())
        return juce::Result::fail ("No folder to install into");

    if (zip.getNumEntries() == 0)
        return juce::Result::fail ("Not a usable archive");

    Installation installation (destination, progress);
    return installation.run (zip);
}

int InstallerUnpacker::checkForNewInstallers (const juce::File& appFolder, const juce::File& updatesFolder)
{
    int installed = 0;

    // The list is made before the first install, so a new ".zip" that an archive itself puts here
    // waits for the next call. An archive that fails stays and is tried again then.
    for (const auto& archive : appFolder.findChildFiles (juce::File::findFiles, false, "*.zip"))
    {
        if (! archive.hasFileExtension (".zip"))
            continue;

        if (const auto result = unpack (archive, appFolder); result.wasOk())
        {
            archive.deleteFile();
            ++installed;
        }
        else
        {
            logIfListened ("Installer not installed: " + result.getErrorMessage());
        }
    }

    for (const auto& leftover : updatesFolder.findChildFiles (juce::File::findFiles, false))
        leftover.deleteFile();

    return installed;
}
