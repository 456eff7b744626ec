#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "services/API_Adaptor.h"
#include "services/SearchParameters.h"

#include <memory>

class AudioScanner;

/** The process's content library (samples, tracks, presets, packs).

    This is the in-memory form the processors build against until the library itself lands: it
    keeps its preset lists and pack records in memory, lists pack folders and preset files on disk,
    reads and writes no library file, starts no thread and asks the web service nothing. The shared
    state creates the one instance with no arguments and owns it.

    Threads: create and destroy on the message thread. The preset lists are taken under libraryLock
    and may be asked for from any thread but the audio thread; the disk listings take no lock. */
class LibraryManager : public juce::ChangeBroadcaster
{
public:
    LibraryManager();
    ~LibraryManager();

    LibraryManager (const LibraryManager&) = delete;
    LibraryManager& operator= (const LibraryManager&) = delete;

    /** Held by whoever walks or rebuilds the library's trees as a whole. Re-entrant. */
    juce::CriticalSection libraryLock;

    /** The product's preset list (a child of "Presets" typed after the product, created when
        missing); for "Tamberlyn", the "Samples" tree. A handle, not a copy. */
    juce::ValueTree getPresetsListFor (const juce::String& product);

    /** The pack record with that id, or an invalid tree. */
    juce::ValueTree getPackMeta (const juce::String& product, int id);

    /** The pack record with that name (or its proper name), created when missing; named in proper form. */
    juce::ValueTree getPackMeta (const juce::String& product, const juce::String& name);

    /** The pack folders of a product on disk, factory folder first, without duplicates, sorted
        naturally ignoring case. */
    juce::StringArray listPresetPacks (const juce::String& product) const;

    /** The preset names of one pack folder on disk (its direct "*.fx" files), factory folder first,
        without duplicates, sorted naturally ignoring case. The empty pack lists the product folder's
        own files: the presets without pack. */
    juce::StringArray listPresetsInPack (const juce::String& product, const juce::String& pack) const;

    /** Would store a clip description under its id; the stand-in keeps nothing. */
    void addOrUpdateAsset (const juce::ValueTree& description);

    /** Whether a browser item or preset is owned by the user; the stand-in owns nothing. */
    static bool isPresetOwned (const juce::ValueTree& item, int userId);

    /** Whether the library marks the clip owned; the stand-in owns nothing. */
    bool isClipOwned (int clipId);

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

    /** The folders the user chose to index. Message thread. */
    juce::FileSearchPath searchPath;

    /** Menu ids: samples from 100000, tracks from 200000, plus the record's index in its sorted list. */
    static constexpr int samplesMenuBase = 100000;
    static constexpr int tracksMenuBase = 200000;

    /** Files of this many whole seconds or more are tracks, shorter ones samples. */
    static constexpr int trackSeconds = 60;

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
        libraryLock the menu is not rebuilt (nor the list sorted): the last one built comes back,
        empty before the first. Never waits. Message thread. */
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
    juce::ValueTree getSamplesTree() const { return samples; }
    juce::ValueTree getTracksTree() const { return tracks; }
    juce::ValueTree getSearchResults() const { return searchResults; }

    /** Replaces the running scan (stopping it first) by a new scanner over folders, in order.
        Message thread. */
    void startAudioScan (const juce::StringArray& folders);

    /** Asks the running scan to stop and waits for it to end; records already made stay. Message thread. */
    void stopAudioScan();

    /** Whether a scanner's thread is running. Message thread. */
    bool isAudioScanRunning() const;

private:
    juce::ValueTree productNode (juce::ValueTree root, const juce::String& product);

    juce::ValueTree presetLists { "Presets" }, packs { "Packs" }, samples { "Samples" }, tracks { "Tracks" };

    //==============================================================================
    // Local audio (LibraryAudio.cpp).
    friend class AudioScanner;

    juce::ValueTree assembleLibraryTree();
    static void sortByArtistAndTitle (juce::ValueTree list);
    juce::PopupMenu buildMenu (juce::ValueTree list, int idBase, juce::Colour colour, int icon);
    bool mayDeleteFile (const juce::File& file) const;
    void forgetScanner (AudioScanner* gone);
    API_Adaptor& webClient();

    juce::ValueTree libraryTree = assembleLibraryTree();
    juce::ValueTree searchResults { "searchResults" };
    juce::StringArray scannedFolders;          // every folder a scan was started over; under libraryLock
    juce::PopupMenu lastSamplesMenu, lastTracksMenu;
    std::unique_ptr<API_Adaptor> audioClient;  // made on first use
    AudioScanner* scanner = nullptr;           // also deleted at shutdown: it clears this when it goes

    /** Stops the scan before any other member goes, however the destructor above is written. */
    struct ScanStopper
    {
        LibraryManager& owner;
        ~ScanStopper() { owner.stopAudioScan(); }
    } scanStopper { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryManager)
};

/** Orders library records by one property, then another, as text in natural order ignoring case. */
struct ValueTreeSorter
{
    juce::String primaryProperty, secondaryProperty;

    int compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const;
};
