#include "core/PresetScanner.h"
#include "core/FileChecks.h"

#include "core/AtomicFileWriter.h"
#include "core/FolderLayout.h"
#include "engine/Hollowtap.h"
#include "services/NameHelpers.h"
#include "services/PresetFolders.h"
#include "services/PresetLibrary.h"
#include "services/libraryManager.h"
#include "core/UserNotice.h"

namespace
{
/** How often a wait asks whether the thread should exit. */
constexpr int exitCheckMs = 20;

const juce::String userPack { "User" };

/** A step handed to the message thread: the scanner waits for done, and a step it gave up on
    (abandoned) is not run when its turn comes after all. */
struct PostedStep : juce::ReferenceCountedObject
{
    juce::WaitableEvent done;
    std::atomic<bool> abandoned { false }, ran { false };
};

/** The root of the application folders that holds file: the user's, else the machine's; an
    empty File for a file under neither. */
juce::File rootHolding (const juce::File& file)
{
    for (const auto& root : { appDir(), sysAppDir() })
        if (file.isAChildOf (root))
            return root;

    return {};
}

/** Whether name is a file name that begins with key and a dot: key + ".*", compared as text so that
    a key holding wildcard characters matches only itself. */
bool isKeyedFile (const juce::File& file, const juce::String& key)
{
    return key.isNotEmpty() && file.getFileName().startsWith (key + ".");
}
} // namespace

//==============================================================================
int InternalPlugin::Preset_Scanner::MyVersionSorter::compareElements (const juce::ValueTree& first, const juce::ValueTree& second)
{
    return first["product_version"].toString().compare (second["product_version"].toString());
}

//==============================================================================
InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin* owner)
    : juce::Thread ("ML Content RESCANNER"),
      plugin (owner),
      target (owner),
      exportFolder (desktopDir().getChildFile ("pack_installers"))
{
}

InternalPlugin::Preset_Scanner::~Preset_Scanner()
{
    stop();
}

void InternalPlugin::Preset_Scanner::launch (int newMode)
{
    stop();
    mode = newMode;
    startThread (juce::Thread::Priority::background);
}

void InternalPlugin::Preset_Scanner::stop()
{
    signalThreadShouldExit();

    if (getCurrentThreadId() == getThreadId())
        return;

    // Blocking requests end at once when refused; every other wait of the run asks whether the
    // thread should exit, so the join below is short.
    client.refuseBlockingRequests();
    plugin->getWebClient().refuseBlockingRequests();
    waitForThreadToExit (-1);
    client.allowBlockingRequests();
    plugin->getWebClient().allowBlockingRequests();
}

juce::File InternalPlugin::Preset_Scanner::getProductExportFolder() const
{
    return exportFolder.getChildFile (plugin->getName().replace (" ", "_"));
}

juce::File InternalPlugin::Preset_Scanner::maintainersFolder()
{
    return desktopDir().getChildFile ("Hlwt latest");
}

void InternalPlugin::Preset_Scanner::run()
{
    switch (mode.load())
    {
        case 0:
            refreshAndRebuildCurrent();
            break;

        case 1:
            refreshAllPresets();
            break;

        case 2:
            downloadPresetsInAllPacks();
            break;

        case 3:
            if (const auto name = readOnMessageThread<juce::String> ([] (InternalPlugin& p) { return p.getCurrentPresetName(); });
                name.has_value() && name->isNotEmpty())
                exportPreset (*name);
            break;

        case 4:
            exportAllPacks();
            break;

        default:
            break;
    }
}

//==============================================================================
bool InternalPlugin::Preset_Scanner::onMessageThread (std::function<void (InternalPlugin&)> step)
{
    if (threadShouldExit())
        return false;

    juce::ReferenceCountedObjectPtr<PostedStep> posted (new PostedStep());

    const bool queued = juce::MessageManager::callAsync ([posted, weak = target, step = std::move (step)]
    {
        if (! posted->abandoned.load())
        {
            if (auto* processor = weak.get())
            {
                step (*processor);
                posted->ran = true;
            }
        }

        posted->done.signal();
    });

    if (! queued)
        return false;

    while (! posted->done.wait (exitCheckMs))
    {
        if (threadShouldExit())
        {
            posted->abandoned = true;
            return false;
        }
    }

    return posted->ran.load();
}

juce::ValueTree InternalPlugin::Preset_Scanner::currentMetadata()
{
    return readOnMessageThread<juce::ValueTree> ([] (InternalPlugin& p) { return p.getCurrentMetadata().createCopy(); })
        .value_or (juce::ValueTree());
}

bool InternalPlugin::Preset_Scanner::pause (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;

    while (! threadShouldExit())
    {
        const auto remaining = end - juce::Time::getMillisecondCounterHiRes();

        if (remaining <= 0.0)
            return true;

        wait (juce::jmin (exitCheckMs, juce::jmax (1, (int) remaining)));
    }

    return false;
}

bool InternalPlugin::Preset_Scanner::waitWhileBusy (int stepMs)
{
    while (plugin->isLoadingOrSaving())
        if (! pause (stepMs))
            return false;

    return ! threadShouldExit();
}

bool InternalPlugin::Preset_Scanner::waitForProcessorReplies()
{
    auto& web = plugin->getWebClient();

    while (web.getNumQueuedRequests() > 0 || web.isThreadRunning())
        if (! pause (busyStepMs))
            return false;

    // The worker posted its change message before it ended: a step posted now comes after it, so
    // the processor has taken in the replies once this one has run.
    return onMessageThread ([] (InternalPlugin&) {});
}

//==============================================================================
void InternalPlugin::Preset_Scanner::loadSync (const juce::String& name)
{
    if (! onMessageThread ([name] (InternalPlugin& p) { p.loadPreset (name, false); }))
        return;

    // A preset missing here downloads first and loads when it has arrived: the wait for the load to
    // begin counts only the time no download runs, however slow the connection or the machine. A
    // finished download announces its file in a change message posted before it counts as ended, so
    // once a step posted after that has run on the message thread, the processor has taken the file
    // in and begun its load; the time until then does not count either.
    bool began = false, downloadSeen = false;

    for (int check = 0; check < loadStartChecks;)
    {
        began = plugin->isLoadingOrSaving();

        if (began)
            break;

        if (! pause (checkIntervalMs))
            return;

        if (plugin->getWebClient().isDownloading (juce::File()))
        {
            downloadSeen = true;
        }
        else if (downloadSeen)
        {
            downloadSeen = false;

            if (! onMessageThread ([] (InternalPlugin&) {}))
                return;
        }
        else
        {
            ++check;
        }
    }

    if (! began)
        return;

    while (plugin->isLoadingOrSaving())
        if (! pause (checkIntervalMs))
            return;

    // Quiet means no load, no save and no download of the processor's still running (a preset's
    // impulse response arrives after the preset).
    for (int quiet = 0; quiet < quietChecksNeeded;)
    {
        if (! pause (checkIntervalMs))
            return;

        const bool busy = plugin->isLoadingOrSaving() || plugin->getWebClient().isDownloading (juce::File());
        quiet = busy ? 0 : quiet + 1;
    }
}

void InternalPlugin::Preset_Scanner::saveSync (bool upload)
{
    if (upload)
        plugin->uploadAssets (true); // blocks here; the asset it records is merged on the message thread

    struct Saved
    {
        juce::ValueTree meta;
        juce::String name;
    };

    const auto saved = readOnMessageThread<Saved> ([] (InternalPlugin& p)
    {
        p.saveCurrentPreset();
        return Saved { p.getCurrentMetadata().createCopy(), p.getCurrentPresetName() };
    });

    if (! saved.has_value() || ! upload || threadShouldExit())
        return;

    const auto copies = PresetFolders::findCopies (PresetFolders::userPluginFolder (plugin->getName()), saved->name);

    if (! copies.isEmpty())
        plugin->getWebClient().uploadPreset (saved->meta, copies.getFirst(), true);
}

void InternalPlugin::Preset_Scanner::refreshPresetMetaSync()
{
    // The request goes out on the processor's own worker, not on the message thread; its reply is
    // merged by the processor's reply handling, as that of a blocking refresh is.
    if (onMessageThread ([] (InternalPlugin& p) { p.refreshPresetMeta (false); }))
        waitForProcessorReplies();
}

void InternalPlugin::Preset_Scanner::refreshAssetMetaSync()
{
    // Whole on the message thread: the blocking look-up inside (a few seconds at most) compares the
    // reply with the asset id it read before emptying the description, which only this one step
    // knows.
    onMessageThread ([] (InternalPlugin& p) { p.refreshAssetMeta (true); });
}

void InternalPlugin::Preset_Scanner::refreshAndRebuildCurrent()
{
    refreshPresetMetaSync();

    if (threadShouldExit())
        return;

    refreshAssetMetaSync();

    if (! threadShouldExit())
        rebuildAsset();
}

//==============================================================================
void InternalPlugin::Preset_Scanner::rebuildAsset()
{
    const auto findLatest = [this] (const juce::String& folderName, const juce::String& key)
    {
        juce::File found;
        const auto folder = maintainersFolder().getChildFile (folderName);

        if (key.isEmpty() || ! folder.isDirectory())
            return found;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            if (threadShouldExit())
                return juce::File();

            if (isKeyedFile (entry.getFile(), key) && entry.getFile().existsAsFile())
                found = entry.getFile();
        }

        return found;
    };

    auto* reverb = dynamic_cast<HollowtapProcessor*> (plugin);
    auto audio = reverb != nullptr ? reverb->getConvolution().getRememberedFile() : juce::File();

    const auto meta = currentMetadata();

    if (! meta.isValid())
        return;

    const auto key = meta["name"].toString().removeCharacters (" ");
    const auto latest = findLatest ("audio", key);

    if (latest.existsAsFile())
        audio = latest;

    if (! audio.existsAsFile() || threadShouldExit())
        return;

    if (reverb != nullptr)
        reverb->loadImpulseFromFile (audio);

    const auto uploaded = client.uploadAudio (audio, "Hollowtap", true);
    const auto reply = uploaded.isValid() ? uploaded.createCopy() : juce::ValueTree();
    const int clipId = reply.getProperty ("id", -1);

    // Only the maintainers' folder names a pack: the folder of a downloaded clip is the product's
    // media folder, which would move the preset out of its pack.
    const auto pack = latest.existsAsFile() ? audio.getParentDirectory().getFileName() : juce::String();

    const bool recorded = onMessageThread ([reply, pack] (InternalPlugin& p)
    {
        if (reply.isValid())
            p.addAssetMetaData (reply, false);

        if (auto current = p.getCurrentMetadata(); current.isValid())
        {
            current.setProperty ("name", p.getCurrentPresetName(), nullptr);

            if (pack.isNotEmpty())
                current.setProperty ("pack", pack, nullptr);
        }
    });

    if (! recorded)
        return;

    saveSync (true);

    if (threadShouldExit() || ! audio.existsAsFile())
        return;

    // A thumbnail belongs to a clip the service took.
    if (const auto thumbnail = findLatest ("images", key); thumbnail.existsAsFile() && clipId != -1)
        client.uploadAudioThumb (clipId, thumbnail, true);
}

//==============================================================================
void InternalPlugin::Preset_Scanner::refreshAllPresets (bool)
{
    const auto product = plugin->getName();

    // The lock is held only to sort the list and take its records: the walk below waits for the
    // message thread, which takes the lock itself to add records.
    const auto records = readOnMessageThread<juce::Array<juce::ValueTree>> ([product] (InternalPlugin& p)
    {
        auto& library = p.getSharedData().getLibrary();
        const juce::ScopedLock sl (library.libraryLock);

        auto list = library.getPresetsListFor (product);
        MyVersionSorter sorter;
        list.sort (sorter, nullptr, true);

        juce::Array<juce::ValueTree> taken;
        for (const auto& record : list)
            taken.add (record);

        return taken;
    });

    if (! records.has_value())
        return;

    const int count = records->size();
    int position = 0;

    for (const auto& record : *records)
    {
        ++position;

        if (threadShouldExit())
            return;

        const auto name = readOnMessageThread<juce::String> ([record] (InternalPlugin& p)
        {
            auto& library = p.getSharedData().getLibrary();
            const juce::ScopedLock sl (library.libraryLock);
            auto walked = record;
            walked.getOrCreateChildWithName ("asset", nullptr);
            return walked["name"].toString();
        });

        if (! name.has_value())
            return;

        postUserNotice ("REFRESH - " + *name + " " + juce::String (position * 100.0 / count, 1));

        if (name->isEmpty())
            continue;

        loadSync (*name);

        if (threadShouldExit())
            return;

        refreshAndRebuildCurrent();
    }
}

void InternalPlugin::Preset_Scanner::downloadPresetsInAllPacks()
{
    const auto meta = currentMetadata();

    if (! meta.isValid())
        return;

    const auto request = juce::URL (client.getBaseAddress() + "presets/get_pack/")
                             .withParameter ("product_name", plugin->getName())
                             .withParameter ("pack_name", meta["pack"].toString());

    const auto names = client.makeAPICall (request, true).tree.getChildWithName ("presets").createCopy();

    for (int k = 0; k < names.getNumProperties(); ++k)
    {
        const auto name = names[names.getPropertyName (k)].toString();

        if (! waitWhileBusy (busyStepMs))
            return;

        loadSync (name);

        if (! waitWhileBusy (busyStepMs))
            return;

        refreshAndRebuildCurrent();

        if (! waitWhileBusy (busyStepMs))
            return;
    }
}

//==============================================================================
bool InternalPlugin::Preset_Scanner::copyIntoExport (const juce::File& source, const juce::File& destination) const
{
    if (! destination.isAChildOf (exportFolder) || destination.exists())
        return false;

    return AtomicFileWriter::write (destination, [&source] (juce::OutputStream& out)
    {
        const auto opened = FileChecks::openRegular (source);
        return opened.stream != nullptr && out.writeFromInputStream (*opened.stream, -1) == opened.stream->getTotalLength();
    }).wasOk();
}

void InternalPlugin::Preset_Scanner::settlePack (const juce::String& name, const juce::ValueTree& record, const juce::String& packFolder)
{
    const auto recorded = record.getProperty ("pack", userPack).toString();

    if (recorded.isNotEmpty() && recorded == packFolder)
        return;

    loadSync (name);

    // Only this preset's own metadata takes the pack: a load that did not happen leaves another
    // preset current.
    const auto changed = readOnMessageThread<bool> ([name, packFolder] (InternalPlugin& p)
    {
        auto current = p.getCurrentMetadata();
        const auto pack = current.getProperty ("pack", userPack).toString();

        if (! current.isValid() || ! p.getCurrentPresetName().equalsIgnoreCase (name)
            || (pack.isNotEmpty() && pack == packFolder))
            return false;

        current.setProperty ("pack", packFolder, nullptr);
        return true;
    });

    if (changed.value_or (false))
        saveSync (false);
}

void InternalPlugin::Preset_Scanner::exportPreset (const juce::String& name)
{
    struct Gathered
    {
        juce::ValueTree record, asset;
        juce::File file;
    };

    const auto gathered = readOnMessageThread<Gathered> ([name] (InternalPlugin& p)
    {
        return Gathered { p.getPresetLibrary().getMetaForPreset (name).createCopy(), p.getAssetForPreset (name).createCopy(),
                          p.getPresetFile (name) };
    });

    if (! gathered.has_value() || ! gathered->file.existsAsFile())
        return;

    // A factory preset lies under the machine's folder: its path below that root has the layout a
    // user's preset has below theirs, so both unpack over the user's folder alike.
    const auto& file = gathered->file;
    const auto root = rootHolding (file);
    const auto packFolder = file.getParentDirectory().getFileName();

    if (root == juce::File() || packFolder.isEmpty() || packFolder == plugin->getName() || packFolder == userPack)
        return;

    const auto packExport = getProductExportFolder().getChildFile (packFolder);
    const auto presetTarget = packExport.getChildFile (file.getRelativePathFrom (root));

    if (! presetTarget.isAChildOf (exportFolder) || presetTarget.existsAsFile())
        return;

    settlePack (name, gathered->record, packFolder);

    if (threadShouldExit())
        return;

    copyIntoExport (file, presetTarget);

    const auto link = gathered->asset["download_link"].toString();
    const auto clip = link.isNotEmpty() ? getLocalFileForDownload (juce::URL (link)) : juce::File();

    if (! clip.existsAsFile())
    {
        // The download starts now; this run does not wait for it.
        plugin->getWebClient().downloadAudio ((int) gathered->asset.getProperty ("id", -1), {}, false);
        return;
    }

    if (clip.isAChildOf (appDir()))
        copyIntoExport (clip, packExport.getChildFile (clip.getRelativePathFrom (appDir())));
}

void InternalPlugin::Preset_Scanner::exportAllPacks()
{
    const auto packs = readOnMessageThread<juce::StringArray> ([] (InternalPlugin& p)
    {
        juce::StringArray names;

        for (const auto& record : p.getPackTree (false))
            names.add (record.hasProperty ("name") ? record["name"].toString() : record.getType().toString());

        return names;
    });

    if (! packs.has_value())
        return;

    for (const auto& pack : *packs)
    {
        if (pack.isEmpty() || pack == userPack)
            continue;

        const auto presets = plugin->getPresetsInPack (pack);
        const int count = presets.size();

        for (int i = 0; i < count; ++i)
        {
            if (threadShouldExit())
                return;

            postUserNotice ("EXPORT - " + pack + " : " + presets[i] + " " + juce::String (i * 100.0 / count, 1) + "%");
            exportPreset (presets[i]);
        }
    }

    if (! threadShouldExit())
        zip_all_packs();
}

void InternalPlugin::Preset_Scanner::zip_all_packs()
{
    const auto productFolder = getProductExportFolder();

    if (productFolder.createDirectory().failed())
        return;

    for (const auto& packFolder : productFolder.findChildFiles (juce::File::findDirectories, false, "*",
                                                                juce::File::FollowSymlinks::noCycles))
    {
        juce::ZipFile::Builder archive;

        for (const auto& entry : juce::RangedDirectoryIterator (packFolder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            if (threadShouldExit())
                return;

            archive.addFile (entry.getFile(), 9, entry.getFile().getRelativePathFrom (packFolder));
        }

        // Replaced in one step: a failed write keeps the previous archive whole.
        AtomicFileWriter::write (productFolder.getChildFile (packFolder.getFileName() + ".zip"),
                                 [&archive] (juce::OutputStream& out) { return archive.writeToStream (out, nullptr); },
                                 16384);
    }
}
