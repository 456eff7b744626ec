#include "services/ServiceDownload.h"

#include "core/AudioFileRules.h"
#include "core/FileChecks.h"
#include "core/PictureLoader.h"
#include "core/globals.h"
#include "services/API_Adaptor.h"
#include "services/PresetFile.h"

ServiceDownload::ServiceDownload (const juce::URL& url, const juce::File& file, juce::URL::DownloadTaskListener& l)
    : juce::Thread ("Service download"), address (url), target (file), listener (l)
{
    targetLocation = target;
}

ServiceDownload::~ServiceDownload()
{
    cancel();
    waitForThreadToExit (-1);
}

void ServiceDownload::cancel()
{
    signalThreadShouldExit();
    stream.cancel();
}

void ServiceDownload::start()
{
    startThread();
}

juce::int64 ServiceDownload::maxBytesFor (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".fx")
        return (juce::int64) PresetFile::maxFileBytes;

    // The service's pictures of packs, producers and users land in files without an extension.
    if (extension.isEmpty() || image_exts.contains (extension))
        return 20000000;

    if (audio_exts.contains (extension))
        return 200000000;

    return 500000000;
}

bool ServiceDownload::holdsWhatItsNamePromises (const juce::File& part, const juce::File& target)
{
    // A proxy's or a portal's page sent with success would otherwise be kept under the name, and
    // never fetched again.
    const auto extension = target.getFileExtension().toLowerCase();

    if (audio_exts.contains (extension))
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return AudioFileRules::openAs (formats, part, target) != nullptr;
    }

    // The service's pictures of packs, producers and users land in files without an extension.
    if (extension.isEmpty() || image_exts.contains (extension))
        return PictureLoader::load (part).isValid();

    if (extension == ".fx")
    {
        const auto reading = PresetFile::read (part);
        return reading.root != nullptr && PresetFile::whyNotAPreset (*reading.root, false).isEmpty();
    }

    if (extension == ".zip")
    {
        juce::ZipFile archive (FileChecks::openRegular (part).stream.release(), true);
        return archive.getNumEntries() > 0;
    }

    return true;
}

bool ServiceDownload::makeFolder (const juce::File& folder)
{
    // Several downloads may make the same new folders at once, and a creation fails on the first
    // level another thread made first; a later attempt finds those levels there.
    for (int attempt = 0; attempt < 8; ++attempt)
        if (folder.createDirectory().wasOk() || folder.isDirectory())
            return true;

    return false;
}

void ServiceDownload::run()
{
    const auto part = partFileFor (target);
    bool ok = false;
    int status = 0;

    if (part.deleteFile() && makeFolder (target.getParentDirectory()))
    {
        std::unique_ptr<juce::FileOutputStream> out (part.createOutputStream());

        if (out != nullptr && out->openedOk())
        {
            const auto deadlines = API_Adaptor::getDeadlines();
            ServiceStream::Options options;
            options.post = false;
            options.timeoutMs = 30000;
            options.maxBytes = maxBytesFor (target);
            options.slowWindowMs = deadlines.downloadWindowMs;
            options.minBytesPerSecond = deadlines.downloadMinBytesPerSecond;

            const auto result = stream.download (address, options, *out,
                                                 [this] (juce::int64 soFar, juce::int64 total)
                                                 {
                                                     listener.progress (this, soFar, total);
                                                 });
            out->flush();
            ok = result.ok && out->getStatus().wasOk() && out->getPosition() > 0;
            status = result.status;
            downloaded = out->getPosition();
        }

        out.reset();
        ok = ok && holdsWhatItsNamePromises (part, target) && part.moveFileTo (target);

        if (! ok)
            part.deleteFile();
    }

    if (stream.wasCancelled())
    {
        done = true;
        return; // broken off by its owner: nobody waits for the announcement
    }

    httpCode = status;
    error = ! ok;
    finished = true;
    listener.finished (this, ok);
    done = true;
}
