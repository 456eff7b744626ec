#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class LibraryManager;

/** The worker that walks a list of folders once and hands every readable audio file to the library:
    files of a minute or more as tracks, shorter ones as samples. Preview copies (a stem ending in
    "_p") and files directly inside a folder named "Veldran" are skipped.

    The library owns it and replaces it for every new folder list; a scanner the library has not
    deleted by the time the framework shuts down is deleted then. Either way it is deleted once: its
    destructor stops the thread (asks it to exit and waits for it, never a kill) and tells the
    library it is gone.

    Threads: construct, start and delete on the message thread; run() is the "Audio Scanner" thread.
    It opens each file without the library's lock and takes the lock only to add the record, and it
    checks for an exit request before every file. Only regular files are opened: a named pipe or a
    device could hold the thread in its open for good, and then the destructor too. */
class AudioScanner : public juce::Thread,
                     public juce::DeletedAtShutdown
{
public:
    AudioScanner (LibraryManager& library, const juce::StringArray& folders);
    ~AudioScanner() override;

    void run() override;

    /** Scans of the process whose run has begun and not yet returned. Any thread. */
    static int getNumRunningScans() noexcept { return runningScans.load(); }

    /** Called on the scanner's thread with each file just before it is opened, without the
        library's lock; empty to remove. Lets a test hold a scan at a known file. Any thread. */
    static void setFileWatcher (std::function<void (const juce::File&)> watcher);

private:
    void scanFolder (const juce::File& folder);
    void scanFile (const juce::File& file);

    LibraryManager& library;
    const juce::StringArray folders;

    static std::atomic<int> runningScans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioScanner)
};
