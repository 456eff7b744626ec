#include "services/AudioScanner.h"

#include "services/libraryManager.h"

#include <mutex>

std::atomic<int> AudioScanner::runningScans { 0 };

namespace
{
std::mutex watcherLock;
std::function<void (const juce::File&)> fileWatcher;
} // namespace

void AudioScanner::setFileWatcher (std::function<void (const juce::File&)> watcher)
{
    const std::lock_guard<std::mutex> guard (watcherLock);
    fileWatcher = std::move (watcher);
}

AudioScanner::AudioScanner (LibraryManager& owner, const juce::StringArray& folderList)
    : juce::Thread ("Audio Scanner"),
      library (owner),
      folders (folderList)
{
}

AudioScanner::~AudioScanner()
{
    // The walk checks for this request before every file, so waiting for it never needs a kill
    // (a killed thread could leave the library's lock held for good).
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    library.forgetScanner (this);
}

void AudioScanner::run()
{
    ++runningScans;

    for (const auto& path : folders)
    {
        if (threadShouldExit())
            break;

        // A relative path would be taken from the working directory.
        if (juce::File::isAbsolutePath (path))
            scanFolder (juce::File (path));
    }

    --runningScans;
}

void AudioScanner::scanFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    const auto wildcard = library.formatManager.getWildcardForAllFormats();

    // noCycles: a link back up the tree would otherwise be walked forever.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, wildcard, juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (threadShouldExit())
            return;

        scanFile (entry.getFile());
    }
}

void AudioScanner::scanFile (const juce::File& file)
{
    if (file.getParentDirectory().getFileName() == "Veldran"
        || file.getFileNameWithoutExtension().endsWith ("_p"))
        return;

    std::function<void (const juce::File&)> watcher;
    {
        const std::lock_guard<std::mutex> guard (watcherLock);
        watcher = fileWatcher;
    }

    if (watcher)
        watcher (file);

    // The library opens the file once, for its length and its record alike (regular files only).
    library.addAudio (file, false);
}
