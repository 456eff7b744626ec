#pragma once

#include "core/SafeValueTreeReader.h"
#include "services/libraryManager.h"

/** Reads the four library files once, on the "Library Reader" thread. Each file is parsed into a
    tree of its own without any lock; libraryLock is taken only to merge that tree in, and only
    with tryEnter, so that a stop request is seen even while another thread holds the lock for a
    long scan. A file that cannot be opened or parsed is renamed "<name>.bad" (never replaced: the
    name is made unique) and the user is told; a folder where a file should be is left alone;
    either way the other files are still read.

    Owned by the library and also a DeletedAtShutdown: whichever deletes it first, the other learns
    of it (the destructor tells the library), so it is deleted exactly once. Its destructor asks
    the thread to exit and waits for it; it never kills it. Message thread. */
class LibraryManager::LibraryReader : public juce::Thread,
                                      public juce::DeletedAtShutdown
{
public:
    explicit LibraryReader (LibraryManager& owner);
    ~LibraryReader() override;

    enum class FileState
    {
        missing,   // nothing there: the tree starts empty
        read,
        setAside,  // unreadable or not a tree: renamed "<name>.bad"
        blocked    // a folder (or something else that is not a file) stands there
    };

    /** Reads one library file into tree (untouched unless the result is read). */
    static FileState readFile (const juce::File& file, juce::ValueTree& tree);

    /** The largest library file written or read. */
    static constexpr size_t maxFileBytes = (size_t) 1 << 30;

    /** The bounds of the library files, kept alike by the reader and the writer. */
    static ValueTreeReadLimits fileLimits();

    /** What the user is told about a library file that was set aside. */
    static juce::String setAsideNotice (const juce::String& name);

    /** Merges what a file held into the live tree: records already there (matched by "path", "id"
        or "name", in that order) are kept as they are, the file's others go before them; product
        nodes of the same type are merged the same way one level down. */
    static void mergeInto (juce::ValueTree live, const juce::ValueTree& fromFile);

    void run() override;

private:
    LibraryManager& owner;
    juce::ValueTree libraryTree;
};

/** Installs fetched archives one after another on the "Archive Installer" thread, so that checking
    and unpacking a pack never holds the message thread: each archive is checked, unpacked, deleted,
    and the user told how it went (notices may be posted from any thread). The thread runs while
    archives wait and ends when none is left; the destructor waits for the archive in hand (an
    unpack is not broken off half-way: it would leave the staging folder to clean up).

    Threads: add and the destructor on the message thread; run on its own. */
class LibraryManager::ArchiveInstaller : public juce::Thread
{
public:
    ArchiveInstaller() : juce::Thread ("Archive Installer") {}
    ~ArchiveInstaller() override;

    /** Queues archive for installing into destination and starts the thread when it is idle. */
    void add (const juce::File& archive, const juce::File& destination);

    /** Whether an archive is queued or being installed. Any thread. */
    bool isBusy() const;

    /** Where archive stands here: installing (queued or being unpacked, with the unpack's fraction),
        installed or failed (among the last finished ones), else none. Any thread. */
    ArchiveProgress getProgress (const juce::File& archive) const;

    /** How many finished archives are remembered for getProgress. */
    static constexpr int finishedKept = 16;

    void run() override;

private:
    mutable juce::CriticalSection queueLock;
    juce::Array<std::pair<juce::File, juce::File>> queue; // archive, destination
    bool working = false;                                 // under queueLock: the run has not ended
    juce::File current;                                   // under queueLock: the archive being unpacked
    juce::Array<std::pair<juce::File, bool>> finished;    // under queueLock: archive, installed; newest last

    // Raised by the unpack without a lock, read by whoever asks; reset before each archive.
    std::atomic<float> currentFraction { 0.0f };
};

/** Downloads every preset of one pack, one after another, on the "Pack Downloader" thread: a
    blocking preset request and a blocking clip look-up per preset on its own web client, the
    files queued there, never more than ten requests and downloads at a time.

    end() asks the run to stop, breaks off its blocking request and waits for it; the run also
    looks at the request between presets and in its waits, so it is never killed. Its own client
    is also heard for finished sample banks ("_sample.flac"), which bring their preset.

    Threads: begin, end and the queries on the message thread; run on its own. */
class LibraryManager::PackDownloader : public juce::Thread,
                                       public juce::ChangeListener
{
public:
    explicit PackDownloader (LibraryManager& owner);
    ~PackDownloader() override;

    /** Ends a run in progress, then downloads pack's presets. */
    void begin (const juce::ValueTree& pack);

    /** Ends a run in progress; its client's queue is emptied. */
    void end();

    bool isDownloading (int packId) const;
    float getProgress() const noexcept { return downloadProgress.load(); }
    API_Adaptor& getClient() noexcept { return api; }

    /** The throttle: the client's queued requests plus download slots reach this many. */
    static constexpr int busyLimit = 11;

    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    /** Sleeps 100 ms; false when the run is to stop (the client's queue is emptied then). */
    bool pause();
    int clientLoad() const;

    LibraryManager& owner;
    API_Adaptor api;
    juce::ValueTree packTree;
    std::atomic<float> downloadProgress { 0.0f };

    // What the run works on, taken from packTree under libraryLock before the thread starts.
    juce::String product;
    int packId = 0;
    juce::ValueTree presets;
    juce::String packNameForNotice;
};
