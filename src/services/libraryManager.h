#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/Theme.h"
#include "services/API_Adaptor.h"
#include "services/SearchParameters.h"

#include <atomic>
#include <memory>
#include <unordered_map>

class AudioScanner;
namespace juce { class AudioThumbnailCache; }

/** The process's content library: the indexed samples and tracks, the per-product preset lists and
    pack records, the folders to index, and the web client the whole process shares with the
    browser. The shared state creates the one instance and owns it.

    The trees live in memory under libraryTree ("Packs", "Presets", "Samples", "Tracks", then
    "directories") and in the "Library" folder between processes: the "Library Reader" thread reads
    the four library files once at creation, the destructor writes back every tree whose file was
    read (or found missing or set aside) in this run and that changed since, each file replaced in
    one step, and never one the reader would refuse. A file that cannot be read is set aside as
    "<name>.bad", never deleted, and the user is told; no new file takes its place until the user's
    library changes.

    Threads: construction, destruction, folder registration, pack downloads and the reply handling
    run on the message thread. The trees may be touched from other threads (the reader, the audio
    scanner, the pack downloader, the preset searcher) only while libraryLock is held; every
    operation here that changes or walks them takes it for as long as it needs, never across file
    or network I/O. */
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener
{
public:
    class LibraryReader;
    class PackDownloader;
    class ArchiveInstaller;

    /** The product name under which sample packs are filed. */
    static constexpr const char* samplePackProduct = "Tamberlyn";

    /** The names of the library files, in the order they are read. */
    static const juce::StringArray& libraryFileNames();

    LibraryManager();
    ~LibraryManager() override;

    LibraryManager (const LibraryManager&) = delete;
    LibraryManager& operator= (const LibraryManager&) = delete;

    //==============================================================================
    // Folders to index. Message thread.

    /** Adds every existing folder of the settings tree's "PathList" to searchPath. */
    void loadSettings (juce::ValueTree settings);

    /** Appends one "pathType" per folder of searchPath to the tree's "PathList". */
    void saveSettings (juce::ValueTree settings) const;

    /** Registers folder for indexing and rescans every registered folder plus the downloads folder. */
    void scanDirectory (const juce::File& folder);

    /** Makes folders the search path, empties the samples and tracks and rescans exactly those. */
    void rescanLibrary (const juce::FileSearchPath& folders);

    /** Deletes window (a window about this library, which may delete itself before) when the
        library goes. Message thread. */
    void closeWithLibrary (juce::Component* window);

    /** The folder list of the last startAudioScan. */
    juce::StringArray getLastAudioScanFolders() const;

    /** Whether the reader has finished (successfully or not). */
    bool hasFinishedReading() const noexcept { return readingDone.load(); }

    //==============================================================================
    // Preset lists and pack records. Any thread but the audio thread unless stated.

    juce::StringArray listPresetPacks (const juce::String& product) const;

    /** The preset names of one pack folder on disk. The empty pack lists the product folder's own
        files: the presets without pack. */
    juce::StringArray listPresetsInPack (const juce::String& product, const juce::String& pack) const;

    /** The product's preset list (created when missing); for "Tamberlyn", the "Samples" tree. A
        handle, not a copy: walk it under libraryLock. */
    juce::ValueTree getPresetsListFor (const juce::String& product);

    juce::ValueTree getPreset (const juce::String& product, int id);
    juce::ValueTree getPreset (const juce::String& product, const juce::String& name);

    /** The pack record with that id, or an invalid tree after asking the web service. Never
        creates a record. */
    juce::ValueTree getPackMeta (const juce::String& product, int id);

    /** The pack record with that name (or its proper name), created when missing and named in
        proper form; asks the web service while the record has no id. */
    juce::ValueTree getPackMeta (const juce::String& product, const juce::String& name);

    /** Stores a pack description (with "id" and "name") in the product's records. */
    void updatePackMeta (const juce::String& product, const juce::ValueTree& description);

    /** Starts downloading every preset of a pack, ending a download in progress first. Message thread. */
    void downloadPack (const juce::String& product, int id);
    bool isDownloadingPack (int id) const;
    void cancelPackDownload();
    float getPackDLProgress() const;

    //==============================================================================
    // Clip assets and ownership.

    juce::ValueTree getAsset (int id);
    bool isClipOwned (int id);

    /** Stores a clip description under its id. Any thread but the audio thread. */
    void addOrUpdateAsset (const juce::ValueTree& description);

    juce::ValueTree getAssetFor (const juce::File& file);
    juce::ValueTree getAssetNumber (int index);

    /** Files a clip description with its local file among the samples or tracks. */
    void addOrUpdateClip (const juce::ValueTree& clip);

    /** Whether a browser item (preset or clip row) counts as the user's. */
    static bool isPresetOwned (const juce::ValueTree& item, int userId);

    //==============================================================================
    // Downloads and replies. Message thread.

    /** Downloads a web address through api into its local file; a ".zip" archive fetched this
        way is installed into the application folder when it arrives. */
    void downloadFile (const juce::URL& address);

    /** Checks an archive before installing it: no links, relative paths without "..", only
        "Presets/", "Downloads/" or "SampleBanks/" themselves (as empty folder entries) and what lies
        below them, at least one file, and within the entry and size caps. */
    static juce::Result checkArchive (const juce::File& archive);

    /** checkArchive for an archive already opened, archiveBytes long. */
    static juce::Result checkArchive (juce::ZipFile& zip, juce::int64 archiveBytes);

    /** Checks an archive, then unpacks it into destination; an archive refused or failing on the
        way leaves destination as it was. Blocks: the library itself installs on its archive
        installer's thread. progress, when given, follows the unpack (InstallerUnpacker). */
    static juce::Result installContentArchive (const juce::File& archive, const juce::File& destination,
                                               std::atomic<float>* progress = nullptr);

    /** Where an archive fetched with downloadFile has got to. */
    struct ArchiveProgress
    {
        enum class Stage
        {
            none,        // never asked for, or long finished
            downloading, // asked for and coming, or arrived and about to be handed over
            installing,  // arrived: waiting for the installer or being unpacked
            installed,
            failed       // refused or broken: the user was told "Install Failed"
        };

        Stage stage = Stage::none;
        float fraction = 0.0f; // of the unpack, 0 to 1 (1 once installed)

        bool isUnderWay() const noexcept { return stage == Stage::downloading || stage == Stage::installing; }
    };

    /** The progress of the archive that downloadFile stores in archive. Message thread (the unpack's
        fraction is read from an atomic the installer's thread raises). */
    ArchiveProgress getArchiveProgress (const juce::File& archive) const;

    static constexpr int maxArchiveEntries = 4096;

    /** What a pack may unpack to, declared before anything is written: in all, and as a multiple of
        the archive's own size. Responses, pictures and presets compress a few times at most; far
        more is a pack built to fill the disk. */
    static constexpr juce::int64 maxArchiveBytes = 512 * 1024 * 1024;
    static constexpr juce::int64 maxArchiveExpansion = 100;

    static constexpr const char* installedNotice = "New Presets Installed";
    static constexpr const char* installFailedNotice = "Install Failed";

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sendChangeMessage(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sendChangeMessage(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

    /** The pack downloader's own web client (tests watch what it asks for). */
    API_Adaptor& getPackDownloaderClient();

    //==============================================================================
private:
    std::unique_ptr<PackDownloader> packDownloader; // first: ended first, destroyed last
    std::unique_ptr<ArchiveInstaller> archiveInstaller;

public:
    juce::FileSearchPath searchPath;

    juce::ValueTree libraryTree { "Library" };
    juce::ValueTree samplesTree { "Samples" }, tracksTree { "Tracks" }, presetsTree { "Presets" }, packsTree { "Packs" };
    juce::ValueTree searchResults { "searchResults" };

    //==============================================================================
    // Local audio: the sample and track records, their menus and searches, and the audio scanner
    // (LibraryAudio.cpp).
    //
    // Records are looked up and changed under libraryLock; files are opened and measured without
    // it, so a scan never keeps other threads out of the trees for longer than one record takes.
    // Any thread but the audio thread, except where stated.

    /** The framework's basic formats (with ".mp3"); every audio file of the library is read through it. */
    struct BasicAudioFormats : juce::AudioFormatManager
    {
        BasicAudioFormats() { registerBasicFormats(); }
    };

    BasicAudioFormats formatManager;

    /** Menu ids: samples from 100000, tracks from 200000, plus the record's index in its sorted list. */
    static constexpr int samplesMenuBase = 100000;
    static constexpr int tracksMenuBase = 200000;

    /** Files of this many whole seconds or more are tracks, shorter ones samples. */
    static constexpr int trackSeconds = 60;

    /** The records of one list by their "path", kept up to date as the list changes, so that
        finding a file's record does not walk the list. Changed by the list's own callbacks (on the
        thread that changes the list); read under libraryLock. */
    class PathIndex : private juce::ValueTree::Listener
    {
    public:
        explicit PathIndex (juce::ValueTree listToFollow) : list (listToFollow) { list.addListener (this); }
        ~PathIndex() override { list.removeListener (this); }

        /** The first record of the list whose "path" is path, or an invalid tree. */
        juce::ValueTree find (const juce::String& path)
        {
            if (stale)
                rebuild();

            const auto found = records.find (path);
            return found != records.end() ? found->second : juce::ValueTree();
        }

    private:
        juce::ValueTree list;
        std::unordered_map<juce::String, juce::ValueTree> records;
        bool stale = true;

        void rebuild()
        {
            records.clear();

            for (const auto& record : list)
                if (record.hasProperty ("path"))
                    records.emplace (record["path"].toString(), record);

            stale = false;
        }

        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
        {
            if (parent != list || stale || ! child.hasProperty ("path"))
                return;

            // A second record of a path counts only when it comes first in the list.
            if (! records.emplace (child["path"].toString(), child).second && list.indexOf (child) < list.getNumChildren() - 1)
                stale = true;
        }

        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override
        {
            if (parent == list)
                stale = true;
        }

        void valueTreePropertyChanged (juce::ValueTree& record, const juce::Identifier& name) override
        {
            if (name == juce::Identifier ("path") && record.getParent() == list)
                stale = true;
        }

        void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override
        {
            if (parent == list)
                stale = true;
        }

        void valueTreeRedirected (juce::ValueTree&) override { stale = true; }
    };

    /** Adds or refreshes the sample record of file (and sends the change message); returns it, or an
        invalid tree when the file does not exist. A file no format reads still gets a record. */
    juce::ValueTree addSample (const juce::File& file, bool readTags);

    /** Adds or refreshes the track record of file; an invalid tree when no format reads the file.
        A track's artist is always its folder's name. */
    juce::ValueTree addTrack (const juce::File& file, bool readTags);

    /** addSample or addTrack by the file's length in whole seconds; an invalid tree for a preview
        copy (a stem ending in "_p") and for a file no format reads. */
    juce::ValueTree addAudio (const juce::File& file, bool readTags);

    /** Fills the properties a record lacks from its "path" file (names, source, length and
        duration in seconds, artist = folder), then, with readTags, the title, artist, album and
        genre tags. Changes record in place: pass a tree no other thread uses. */
    void buildBasicMetaData (juce::ValueTree& record, bool readTags);

    /** Refreshes a track's duration (in milliseconds) from its file, then its properties from info
        or, without info, from the file's tags; sends the change message. */
    void updateTrackFileInfo (juce::ValueTree& track, const juce::ValueTree& info);

    /** The track of a local path or "file://" address, created when missing; an invalid tree for a
        web address or a path where nothing exists. */
    juce::ValueTree getOrCreateTrackWithPath (const juce::String& path);

    /** The first node of the whole library tree (each node before its children) whose property
        name equals value, else an invalid tree. */
    juce::ValueTree getNodeWithProp (const juce::Identifier& name, const juce::var& value);

    /** The node whose "path", else whose "audioFile", is path. */
    juce::ValueTree getItemWithPath (const juce::String& path);

    /** Copies every property of item onto the record of the same "audioFile" (else "id"). */
    void copyMeta (const juce::ValueTree& item);

    /** Whether a record directly below one of the library's lists has that title, or that path.
        The name of the third form takes no part. */
    bool existsInLibrary (const juce::String& title);
    bool existsInLibrary (const juce::File& file);
    bool existsInLibrary (const juce::File& file, const juce::String& name);

    /** Removes item from its list and sends the change message. Its file (and the local copy of its
        preview) is deleted only when it is an audio file inside a folder the library indexes or
        the downloads folder; anything else on disk is left alone. Message thread. */
    void deleteItem (juce::ValueTree item);

    /** Sorts "Samples" by artist, then title, when libraryLock is free at once; else leaves them. */
    void sortSamples();

    /** The samples (or tracks) sorted by artist and title, one submenu per run of equal artists;
        item ids are the base plus the record's index in its sorted list. When another thread holds
        libraryLock the list is not sorted: the samples menu is built from the samples in their
        present order (so an artist may come in several submenus), and the tracks menu is the last
        one built, empty before the first. Never waits for libraryLock. Message thread. */
    juce::PopupMenu getSamplesMenu();
    juce::PopupMenu getTracksMenu();

    /** Every distinct track artist, in list order. */
    juce::StringArray getArtistList();

    /** Copies of the samples, then the tracks, whose title, artist, album or tempo contains the
        search text ignoring case (each once); they are also kept in the search results. An invalid
        tree when the search is not local. */
    juce::ValueTree searchAudio (const SearchParameters& params);

    /** An empty "results" tree: no plug-ins are indexed. */
    juce::ValueTree searchForPlugs (const SearchParameters& params);

    /** Asks the web service for clips when the search is online. Message thread. */
    void searchOnline (const SearchParameters& params);

    /** The library's web client's current search. Message thread. */
    SearchParameters getLastSearchParams();

    /** The lists themselves (handles, not copies): walk or change them under libraryLock. */
    juce::ValueTree getSamplesTree() const { return samplesTree; }
    juce::ValueTree getTracksTree() const { return tracksTree; }
    juce::ValueTree getSearchResults() const { return searchResults; }

    /** Replaces the running scan (stopping it first) by a new scanner over folders, in order.
        Message thread. */
    void startAudioScan (const juce::StringArray& folders);

    /** Asks the running scan to stop and waits for it to end; records already made stay. Message thread. */
    void stopAudioScan();

    /** Whether a scanner's thread is running. Message thread. */
    bool isAudioScanRunning() const;

private:
    LibraryReader* reader = nullptr; // owned; also deleted at shutdown, which tells us (readerGone)

public:
    API_Adaptor api;
    std::unique_ptr<juce::AudioThumbnailCache> thumbnailCache;
    juce::CriticalSection libraryLock;

private:
    friend class LibraryReader;

    /** The tree a library file holds, or an invalid tree for another name. */
    juce::ValueTree treeForFile (const juce::String& name) const;
    int fileIndex (const juce::String& name) const { return libraryFileNames().indexOf (name); }

    void readerGone (LibraryReader* gone);
    void readSettingsFile();
    /** Writes the library files that changed; the settings too unless withSettings is false,
        which is how a worker thread may save what it learned (the settings belong to the message
        thread). */
    void saveLibraryFiles (bool withSettings = true);
    juce::ValueTree productNode (juce::ValueTree root, const juce::String& product);
    void handleReply (const API_Adaptor::Response& reply, bool& stopWalk);
    void installArchive (const API_Adaptor::Response& reply);

    // Set by the reader (under libraryLock) for each file whose content it took in, that did not
    // exist or that it set aside: only these trees are written back, and only when changed.
    std::atomic<bool> fileRead[4] {};

    /** Notes that a library tree changed (on whichever thread changed it). */
    struct ChangeMarker : juce::ValueTree::Listener
    {
        std::atomic<bool> changed { false };

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed = true; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed = true; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed = true; }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed = true; }
        void valueTreeRedirected (juce::ValueTree&) override { changed = true; }
    };

    ChangeMarker changeMarkers[4];
    std::atomic<bool> readingDone { false };
    bool settingsRead = false;

    // Archives downloadFile started, by their local file: only these are installed.
    juce::Array<juce::File> requestedArchives;

    juce::StringArray lastAudioScanFolders;
    juce::Array<juce::Component::SafePointer<juce::Component>> scanWindows;
    mutable juce::CriticalSection scanListLock;

    //==============================================================================
    // Local audio (LibraryAudio.cpp).
    friend class AudioScanner;

    static void sortByArtistAndTitle (juce::ValueTree list);
    std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& file);
    juce::ValueTree storeSample (const juce::File& file, juce::AudioFormatReader* reader, bool readTags);
    juce::ValueTree storeTrack (const juce::File& file, juce::AudioFormatReader& reader, bool readTags);
    void fillMetaData (juce::ValueTree& record, const juce::File& file, juce::AudioFormatReader& reader, bool readTags);

    std::unique_ptr<PathIndex> sampleIndex, trackIndex; // under libraryLock

    /** The artist and title of every sample in list order, kept beside the list under a lock of
        its own that is only ever held for a moment, so that the samples menu can be built while
        another thread holds libraryLock. Additions at the end are followed one by one; any other
        change makes it stale until it is taken again from the list under libraryLock. */
    class SampleMirror : private juce::ValueTree::Listener
    {
    public:
        explicit SampleMirror (juce::ValueTree listToFollow) : list (listToFollow) { list.addListener (this); }
        ~SampleMirror() override { list.removeListener (this); }

        /** Takes every record again. Call with libraryLock held. */
        void refresh();

        /** Whether it follows the list; fills entries when it does. */
        bool copyTo (juce::Array<std::pair<juce::String, juce::String>>& entries) const;

    private:
        juce::ValueTree list;
        juce::CriticalSection lock;
        juce::Array<std::pair<juce::String, juce::String>> entries;
        bool stale = false;

        void markStale();
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
        void valueTreePropertyChanged (juce::ValueTree& record, const juce::Identifier& name) override;
        void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
        void valueTreeRedirected (juce::ValueTree&) override { markStale(); }
    };

    std::unique_ptr<SampleMirror> sampleMirror;
    juce::PopupMenu buildMenu (juce::ValueTree list, int idBase, juce::Colour colour, Icon icon);
    static juce::PopupMenu buildMenu (const juce::Array<std::pair<juce::String, juce::String>>& entries,
                                      int idBase, juce::Colour colour, Icon icon);
    bool mayDeleteFile (const juce::File& file) const;
    void forgetScanner (AudioScanner* gone);
    API_Adaptor& webClient();

    juce::StringArray scannedFolders;          // every folder a scan was started over; under libraryLock
    juce::PopupMenu lastSamplesMenu, lastTracksMenu;
    AudioScanner* scanner = nullptr;           // also deleted at shutdown: it clears this when it goes

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryManager)
};

/** Orders library records by one property, then another, as text in natural order ignoring case. */
struct ValueTreeSorter
{
    juce::String primaryProperty, secondaryProperty;

    int compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const;
};
