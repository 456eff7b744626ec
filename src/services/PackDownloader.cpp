#include "services/LibraryWorkers.h"

#include "core/ScopedMessageThreadAccess.h"
#include "core/UserNotice.h"
#include "services/NameHelpers.h"

#include <cstring>

namespace
{
/** Sample banks arrive as "<preset name>_sample.flac" and bring a preset of that name. */
constexpr const char* sampleBankEnding = "_sample.flac";
constexpr const char* sampleBankProduct = "SFZ";
constexpr const char* sampleBankPack = "User";
} // namespace

LibraryManager::PackDownloader::PackDownloader (LibraryManager& o)
    : juce::Thread ("Pack Downloader"), owner (o)
{
    const ScopedMessageThreadAccess messageThread;
    api.addChangeListener (this);
}

LibraryManager::PackDownloader::~PackDownloader()
{
    end();

    const ScopedMessageThreadAccess messageThread;
    api.removeChangeListener (this);
}

void LibraryManager::PackDownloader::begin (const juce::ValueTree& pack)
{
    end();

    packTree = pack;

    {
        const juce::ScopedLock sl (owner.libraryLock);
        product = packTree["plugin"].toString();
        packId = (int) packTree["id"];
        presets = packTree.getChildWithName ("presets").createCopy();
        packNameForNotice = packTree["name"].toString();
    }

    startThread();
}

void LibraryManager::PackDownloader::end()
{
    signalThreadShouldExit();
    api.refuseBlockingRequests();
    waitForThreadToExit (-1);
    api.allowBlockingRequests();
}

bool LibraryManager::PackDownloader::isDownloading (int id) const
{
    return isThreadRunning() && packTree.isValid() && (int) packTree["id"] == id;
}

int LibraryManager::PackDownloader::clientLoad() const
{
    return api.getNumQueuedRequests() + api.getNumDownloadSlots();
}

bool LibraryManager::PackDownloader::pause()
{
    wait (100);

    if (! threadShouldExit())
        return true;

    api.reset();
    return false;
}

void LibraryManager::PackDownloader::run()
{
    downloadProgress = 0.0f;
    const auto count = presets.getNumChildren();
    bool learnedAssets = false;
    juce::Array<std::pair<juce::String, juce::URL>> responses; // each downloaded preset's response
    int unanswered = count == 0 ? 1 : 0; // a pack whose list never came cannot be fetched either

    for (int i = 0; i < count; ++i)
    {
        downloadProgress = (float) i / (float) count;

        if (threadShouldExit())
        {
            api.reset();
            return;
        }

        const auto name = presets.getChild (i)["name"].toString();
        const auto reply = api.getPreset (product, name, true);

        // Stopped during the request: its reply was broken off and means nothing.
        if (threadShouldExit())
        {
            api.reset();
            return;
        }

        const auto description = reply.tree.getChild (0);

        if (! description.isValid())
            ++unanswered;

        // A preset the service files under another pack is left to that pack.
        if ((int) description.getProperty ("pack_id", 0) == packId)
        {
            api.downloadPreset (name, product, description["pack"].toString());

            // The file on disk will name its response but not who may play it: the library keeps
            // what the service says of that response, so that a later load from the preset menu
            // knows a response the user has not bought from one still on its way.
            if (const auto asset = description.getChildWithName ("asset"); asset.isValid())
            {
                owner.addOrUpdateAsset (asset.createCopy());
                learnedAssets = true;

                if (const auto link = asset["download_link"].toString(); link.isNotEmpty())
                    responses.add ({ name, juce::URL (link) });
            }

            api.downloadAudio ((int) description.getProperty ("asset_id", -1), {}, false);
        }

        while (clientLoad() >= busyLimit)
            if (! pause())
                return;
    }

    while (api.isDownloading ({}) || clientLoad() >= busyLimit)
        if (! pause())
            return;

    const auto packName = packNameForNotice.isNotEmpty() ? "\"" + packNameForNotice + "\"" : juce::String ("the pack");

    // The button showed "downloading" all along: a run that got nothing (or not everything) says
    // so once, as an offline press does.
    if (unanswered > 0)
    {
        const auto what = unanswered >= juce::jmax (1, count)
                              ? packName + " was not downloaded"
                              : juce::String (unanswered) + " of " + juce::String (count) + " presets of " + packName + " were not downloaded";
        postUserNotice (what.substring (0, 1).toUpperCase() + what.substring (1) + ": the service does not answer.",
                        UserNoticeKind::failure);
    }

    // A preset that came without its response would be listed as installed and could not be
    // played: the user learns which ones did not come.
    juce::StringArray withoutResponse;

    for (const auto& [name, link] : responses)
        if (! findLocalCopyOfDownload (link).existsAsFile())
            withoutResponse.add (name);

    if (! withoutResponse.isEmpty())
    {
        // Within a notice's line: the names while they are few, else how many.
        const auto names = "\"" + withoutResponse.joinIntoString ("\", \"") + "\"";
        const auto which = names.length() <= 40 ? names : juce::String (withoutResponse.size()) + " presets";
        postUserNotice ("The impulse response" + juce::String (withoutResponse.size() == 1 ? "" : "s") + " of " + which + " in "
                            + packName + " did not download: not installed.",
                        UserNoticeKind::failure);
    }

    // What the service said of the responses must outlive a host that never closes the library
    // normally: without it, the next run would take a preset it fetched for one the user may play.
    if (learnedAssets)
        owner.saveLibraryFiles (false);

    owner.sendChangeMessage();
}

void LibraryManager::PackDownloader::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &api)
        return;

    const auto replies = api.getResponsesForReading();

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);

        if (! API_Adaptor::isDownloadReply (reply) || ! juce::File::isAbsolutePath (reply.text))
            continue;

        const auto fileName = juce::File (reply.text).getFileName();

        if (fileName.endsWith (sampleBankEnding))
            api.downloadPreset (fileName.dropLastCharacters ((int) std::strlen (sampleBankEnding)), sampleBankProduct, sampleBankPack);
    }
}
