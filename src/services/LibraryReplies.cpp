// What the library takes from the replies of the web client it shares with the browser: pack
// descriptions, the product's pack list, clip purchases, and the content archives it fetched.

#include "services/libraryManager.h"
#include "services/LibraryWorkers.h"

#include "core/FolderLayout.h"
#include "core/FileChecks.h"
#include "core/InstallerUnpacker.h"
#include "core/QuietLog.h"
#include "services/NameHelpers.h"
#include "core/UserNotice.h"

#include <cstring>
#include <memory>

namespace
{
/** The folders of the application folder an archive may put files in. */
const char* const installableFolders[] { "Presets/", "Downloads/", "SampleBanks/" };

juce::String urlFieldOf (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

bool isBelowInstallableFolder (const juce::String& entryName)
{
    for (const auto* folder : installableFolders)
        if (entryName.startsWith (folder) && entryName.length() > (int) std::strlen (folder))
            return true;

    return false;
}

/** Most zip tools store each folder as an entry of its own, the installable folders included. */
bool isInstallableFolderEntry (const juce::String& entryName)
{
    for (const auto* folder : installableFolders)
        if (entryName == folder)
            return true;

    return false;
}
} // namespace

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &api)
    {
        sendChangeMessage();
        return;
    }

    const auto replies = api.getResponsesForReading();

    for (int i = replies.size(); --i >= 0;)
    {
        bool stopWalk = false;
        handleReply (replies.getReference (i), stopWalk);

        if (stopWalk)
            return;
    }

    sendChangeMessage();
}

void LibraryManager::handleReply (const API_Adaptor::Response& reply, bool& stopWalk)
{
    const auto& tree = reply.tree;

    if (api.isReplyTo (reply, "clip/get_pack_info/"))
    {
        updatePackMeta (samplePackProduct, tree);
    }
    else if (api.isReplyTo (reply, "presets/get_pack/"))
    {
        if (const auto product = tree["plugin"].toString(); product.isNotEmpty())
            updatePackMeta (product, tree);
    }
    else if (API_Adaptor::isDownloadReply (reply))
    {
        installArchive (reply);
        api.removeOldResponses();
    }
    else if (api.isReplyTo (reply, "presets/list_packs/"))
    {
        const auto product = urlFieldOf (reply.url, "product");

        if (product.isEmpty())
        {
            stopWalk = true;
            return;
        }

        for (const auto& pack : tree.getChildWithName ("packs"))
            updatePackMeta (product, pack);
    }
    else if (api.isReplyTo (reply, "clip/purchase/"))
    {
        if (tree.hasProperty ("clip_id"))
        {
            auto asset = getAsset ((int) tree["clip_id"]);
            const juce::ScopedLock sl (libraryLock);
            asset.setProperty ("owned", 1, nullptr);
        }
    }
}

//==============================================================================
void LibraryManager::downloadFile (const juce::URL& address)
{
    if (! juce::URL::isProbablyAWebsiteURL (address.toString (false)))
        return;

    const auto target = getLocalFileForDownload (address);

    if (target == juce::File())
        return;

    // Only archives asked for here are ever installed.
    if (target.getFileExtension() == ".zip")
        requestedArchives.addIfNotAlreadyThere (target);

    api.download (address);
}

juce::Result LibraryManager::checkArchive (const juce::File& archive)
{
    juce::ZipFile zip (FileChecks::openRegular (archive).stream.release(), true);
    return checkArchive (zip, archive.getSize());
}

juce::Result LibraryManager::checkArchive (juce::ZipFile& zip, juce::int64 archiveBytes)
{
    const auto count = zip.getNumEntries();

    if (count == 0)
        return juce::Result::fail ("Not a usable archive");

    if (count > maxArchiveEntries)
        return juce::Result::fail ("Too many entries");

    juce::int64 total = 0;
    int files = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (! InstallerUnpacker::isValidText (entry->filename))
            return juce::Result::fail ("Refused entry name");

        const auto name = entry->filename.replaceCharacter ('\\', '/');
        const bool isFolder = name.endsWithChar ('/');

        if (entry->isSymbolicLink || ! InstallerUnpacker::isAcceptableEntryName (name)
             || ! (isBelowInstallableFolder (name) || isInstallableFolderEntry (name))
             || (isFolder && entry->uncompressedSize != 0))
            return juce::Result::fail ("Refused entry \"" + entry->filename + "\"");

        if (entry->uncompressedSize < 0 || (total += entry->uncompressedSize) > maxArchiveBytes)
            return juce::Result::fail ("Too large");

        if (! isFolder)
            ++files;
    }

    // Folders alone would install nothing the user could see.
    if (files == 0)
        return juce::Result::fail ("Nothing to install");

    if (total > archiveBytes * maxArchiveExpansion)
        return juce::Result::fail ("Unpacks to more than " + juce::String (maxArchiveExpansion) + " times its size");

    return juce::Result::ok();
}

juce::Result LibraryManager::installContentArchive (const juce::File& archive, const juce::File& destination,
                                                    std::atomic<float>* progress)
{
    // One reading of the archive for the check and the unpack: the file could change in between.
    juce::ZipFile zip (FileChecks::openRegular (archive).stream.release(), true);
    auto result = checkArchive (zip, archive.getSize());

    if (result.wasOk())
        result = InstallerUnpacker::unpack (zip, destination, progress);

    return result;
}

LibraryManager::ArchiveProgress LibraryManager::getArchiveProgress (const juce::File& archive) const
{
    if (requestedArchives.contains (archive))
    {
        // Asked for but neither coming nor arrived (offline, refused address, a file already there
        // that the client would not fetch again): nothing is under way, nothing to wait for.
        const auto arrived = [&]
        {
            for (const auto& reply : api.getResponses())
                if (API_Adaptor::isDownloadReply (reply) && reply.text == archive.getFullPathName())
                    return true;

            return false;
        };

        if (api.isDownloading (archive) || arrived())
            return { ArchiveProgress::Stage::downloading, 0.0f };
    }

    return archiveInstaller != nullptr ? archiveInstaller->getProgress (archive) : ArchiveProgress {};
}

void LibraryManager::installArchive (const API_Adaptor::Response& reply)
{
    if (! juce::File::isAbsolutePath (reply.text))
        return;

    const juce::File archive (reply.text);

    // Another user of the shared client may have fetched it for its own ends.
    if (archive.getFileExtension() != ".zip" || ! requestedArchives.contains (archive))
        return;

    requestedArchives.removeFirstMatchingValue (archive);
    api.removeResponse (reply);

    // The download failed, or brought what is not an archive and was dropped: the user asked for it.
    if (! archive.existsAsFile())
    {
        postUserNotice (installFailedNotice, UserNoticeKind::failure);
        return;
    }

    if (archiveInstaller == nullptr)
        archiveInstaller = std::make_unique<ArchiveInstaller>();

    archiveInstaller->add (archive, appDir());
}

//==============================================================================
LibraryManager::ArchiveInstaller::~ArchiveInstaller()
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.clear();
    }

    waitForThreadToExit (-1);
}

void LibraryManager::ArchiveInstaller::add (const juce::File& archive, const juce::File& destination)
{
    bool start = false;
    {
        const juce::ScopedLock sl (queueLock);
        queue.add ({ archive, destination });
        start = ! working;
        working = true;
    }

    if (start)
    {
        // A run that found the queue empty is on its way out: it is let go before the next starts.
        waitForThreadToExit (-1);
        startThread();
    }
}

bool LibraryManager::ArchiveInstaller::isBusy() const
{
    const juce::ScopedLock sl (queueLock);
    return working;
}

LibraryManager::ArchiveProgress LibraryManager::ArchiveInstaller::getProgress (const juce::File& archive) const
{
    const juce::ScopedLock sl (queueLock);

    if (archive == juce::File())
        return {};

    if (archive == current)
        return { ArchiveProgress::Stage::installing, currentFraction.load (std::memory_order_relaxed) };

    for (const auto& waiting : queue)
        if (waiting.first == archive)
            return { ArchiveProgress::Stage::installing, 0.0f };

    for (int i = finished.size(); --i >= 0;)
        if (finished.getReference (i).first == archive)
            return finished.getReference (i).second ? ArchiveProgress { ArchiveProgress::Stage::installed, 1.0f }
                                                    : ArchiveProgress { ArchiveProgress::Stage::failed, 0.0f };

    return {};
}

void LibraryManager::ArchiveInstaller::run()
{
    for (;;)
    {
        std::pair<juce::File, juce::File> next;
        {
            const juce::ScopedLock sl (queueLock);

            if (queue.isEmpty())
            {
                working = false;
                return;
            }

            next = queue.removeAndReturn (0);
            currentFraction.store (0.0f, std::memory_order_relaxed);
            current = next.first;
        }

        const auto result = installContentArchive (next.first, next.second, &currentFraction);

        if (result.failed())
            logIfListened ("Archive not installed: " + result.getErrorMessage());

        next.first.deleteFile();
        {
            // Finished before the notice goes out, so whoever hears it sees the outcome here.
            const juce::ScopedLock sl (queueLock);
            current = juce::File();
            finished.add ({ next.first, result.wasOk() });

            if (finished.size() > finishedKept)
                finished.remove (0);
        }

        if (result.wasOk())
            postUserNotice (installedNotice);
        else
            postUserNotice (installFailedNotice, UserNoticeKind::failure);
    }
}
