#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include "services/API_Adaptor.h"

class InternalPlugin;
class LibraryManager;

/** A processor's preset library: its `.fx` files, the list of preset names it offers, the preset
    records with their metadata, and the impulse-response asset of the current preset.

    It works on the processor's own trees ("meta", "presets", "packs"), its web client, its preset
    lock and its scene entry (setStateFromData), all reached through the processor's public
    members; the processor owns one library and forwards its preset operations to it. The library
    never calls those forwarded operations back.

    Names that come in from outside (a host, a file, a reply, a user) are checked at every entry:
    a name with a path separator or a wildcard, "." or "..", is refused, and names are compared
    with file names, never used as search patterns. Nothing under the factory preset folder is
    ever deleted, and only ".fx" files inside the user's preset folder are.

    Threads:
    - loading, stepping, removing, saving and the metadata writers: the message thread (saving
      also on the processor's load-save worker, which holds the preset lock).
    - getPresetFile, loadPresetXml, getMetaForPreset, setPresetsTree and quickRefresh: any thread
      but the audio thread (the preset searcher calls them).
    - The processor's "presets" tree is, after the first quick refresh, the content library's
      preset list of this plug-in, which the library's own threads and the preset searcher walk
      too: every walk or change of it, the handle itself included, holds getListLock (the
      library's libraryLock), and never across file or network I/O. The name list has a lock of
      its own, taken after the list's lock when both are needed and never the other way round;
      the list's names are merged into it at once, so readers see a list before or after a
      refresh, never one half built.
    - The metadata writers (updateLibraryMeta, refreshPresetMeta, setMetadata, addAssetMetaData)
      only try the preset lock and skip their work while another thread holds it. */
class PresetLibrary
{
public:
    explicit PresetLibrary (InternalPlugin& processor);
    ~PresetLibrary();

    //==============================================================================
    // Preset files

    /** The file of the named preset (its proper name), or an empty File. Deletes nothing. */
    juce::File getPresetFile (const juce::String& name) const;

    /** Writes the current preset's file from "meta" and the processor's state, into the user's
        preset folder / plug-in name / pack / name + ".fx" (the pack is "User", but an administrator's
        is the metadata's, "Core" when it names none, and without a web service everyone's is the
        metadata's, "User" when it names none). Fails, writing nothing, while the
        processor loads, without a state or a usable name, or when the file cannot be written; the
        same-named copies elsewhere in the user's plug-in folder go only after the write succeeded
        (a form asks the user first: filesReplacedBySave). A failed write's message is the disk's
        reason ("No space left on device"), for the user. */
    juce::Result saveCurrentPreset();

    /** The files saveCurrentPreset would delete once it wrote name: the copies of that name in the
        user's plug-in folder that lie in other packs (or loose in the plug-in folder), never the
        file it writes. Deletes nothing. Message thread. */
    juce::Array<juce::File> filesReplacedBySave (const juce::String& name) const;

    /** What saveCurrentPreset writes, without writing it: the preset's tree (its file's content),
        its name, and the sound it holds. Fails as saveCurrentPreset does, writing nothing. */
    struct CurrentPreset
    {
        juce::ValueTree tree, sound;
        juce::String name;
    };

    juce::Result describeCurrentPreset (CurrentPreset& described);

    /** The file's root element as a tree, or an invalid tree. A file read whole and found not to be
        a document (empty, cut short, not well-formed) is deleted when it lies inside the user's
        preset folder; one that could not be read or was refused (PresetFile::read), and a
        well-formed one that is no preset we can load (PresetFile::whyNotAPreset), stay as they are,
        and the user is told it was not loaded and why. */
    juce::ValueTree loadPresetXml (const juce::File& file);

    /** loadPresetXml, with whyNot set to the notice given for a file that stays (empty otherwise). */
    juce::ValueTree loadPresetXml (const juce::File& file, juce::String& whyNot);

    /** Imports a file into the records and the name list; a file lying directly in the user's
        plug-in folder moves into its pack folder. A file that is no preset stays out of both, and on
        disk unless it is not a document at all. */
    void addPreset (const juce::File& file);

    /** addPreset of the named preset's file when there is one, then a change message. */
    void refreshPresetFromFile (const juce::String& name);

    /** A rename that keeps the preset's name but for letter case or its pack ("Hall" to "HALL"),
        done in place: newFile takes the old file's place (the old file moves there when nothing
        was written under the new name yet), the other copies of the old name go but never
        newFile, and the record and the list follow the new spelling. False, doing nothing, for
        any other rename and for a newFile outside the user's plug-in folder. Message thread. */
    bool renameInPlace (const juce::String& oldName, const juce::File& newFile);

    //==============================================================================
    // Loading and stepping (message thread)

    /** Loads the named preset: its record becomes "meta" and its state goes to the processor,
        which applies it after the output fade. A missing file is asked for from the web service. */
    void loadPreset (const juce::String& name, bool force);

    /** Asks the web service for the preset's file; of consecutive requests for one name (in the
        whole process) every second one is dropped. With replaceExisting the file is fetched even
        when it is on disk, which keeps it until the new one has arrived. */
    void downloadPreset (const juce::String& name, bool replaceExisting = false);

    /** Fetches the named preset afresh: its files stay until the new one has arrived, which is
        then loaded as the latest requested preset. Clears the retry guard, as a forced load does.
        Message thread. */
    void fetchAfresh (const juce::String& name);

    void setPreset (int index);
    void nextPreset();
    void prevPreset();

    /** Removes the record, the user's file (never a factory file) and the name. */
    void removePreset (const juce::String& name);

    /** The name given to the latest load. */
    juce::String getPendingPresetName() const;

    /** A preset file a web client of this process finished downloading: every library of its
        plug-in takes it into its list, and each one whose latest load waits for that name loads
        it. Only one instance's client downloads a preset that several instances ask for at once
        (the retry guard drops the others' requests), so the others learn of the file only here.
        Message thread. */
    static void presetDownloaded (const juce::File& file);

    /** A finished download (message thread): the preset waiting for its response loads whole if the
        response came, or stays as it was with a notice. */
    void responseDownloadFinished();

    /** Whether a response this instance asked for has not been answered yet (message thread). */
    bool isWaitingForResponses() const noexcept { return ! askedForResponses.isEmpty(); }

    juce::StringArray getPresetPacks() const;
    juce::StringArray getPresetsInPack (const juce::String& pack) const;

    //==============================================================================
    // The name list (any thread but the audio thread)

    /** A copy of the names offered for choosing and stepping. */
    juce::StringArray getPresetNames() const;

    /** Makes tree the processor's "presets" tree and adds its records' names to the list. */
    void setPresetsTree (juce::ValueTree tree);

    /** Scans the factory plug-in folder, then the user's, for ".fx" files, adds their proper
        names, and hands the content library's preset list over with setPresetsTree. In the user's
        folder a file whose name is not in proper form is renamed to it; when the proper-named file
        lies beside it already, it is deleted when both hold the same bytes and otherwise both stay.
        The factory folder is only read. Stops early when the calling thread is asked to exit,
        keeping the names found so far. */
    void quickRefresh();

    /** The lock over the processor's "presets" tree and its records (the content library's
        libraryLock). Re-entrant. */
    juce::CriticalSection& getListLock() const;

    //==============================================================================
    // Metadata

    /** The record of the named preset in "presets", created when missing. Any thread. */
    juce::ValueTree getMetaForPreset (const juce::String& name);

    /** "meta" becomes a new, empty tree. The processor replaces its "state" tree itself, under the
        lock that guards it against the host's threads. */
    void clearMeta();

    /** Merges a preset description (from a file or the web service) into its record. */
    void updateLibraryMeta (juce::ValueTree description);

    /** Asks the web service for the current preset's description (master processor only); a
        synchronous request returns its reply, a queued one a default Response. */
    API_Adaptor::Response refreshPresetMeta (bool synchronous);

    /** Replaces the current metadata's properties with tree's and puts its asset in front. */
    void setMetadata (const juce::ValueTree& tree);

    /** Copies a preset description into target by the merge rules: "state" and the local keys
        never, an empty name never, "id" only where target has none, ownership only ever granted,
        a link to a preset file never. Then a change message. */
    void copyPresetMeta (const juce::ValueTree& source, juce::ValueTree target);

    /** Makes sure the content library has a record for every pack the preset records name, asking
        the web service once per pack that has no id yet, gives each a "presets" child and a
        record in the processor's "packs" tree, and returns that tree. Message thread. */
    juce::ValueTree getPackTree();

    /** getPackTree's work for the records of presets (the list of product) into packs, a tree of
        the caller's own (a copy of the processor's "packs"): any thread, so that a search can do it
        away from the message thread. A pack's properties already in packs stay. */
    static void describePacks (LibraryManager& content, const juce::String& product, const juce::ValueTree& presets,
                               juce::ValueTree packs);

    /** What a host state's "loaded_preset" brings back from the preset's file. */
    struct RestoredPreset
    {
        juce::ValueTree record;      // the preset's own record, to become "meta"
        juce::ValueTree storedScene; // the scene the file holds, invalid when it holds none
        juce::String problem;        // why a file that is there was not loaded (it stays as it is)
    };

    /** Fills the named preset's own record from its file (its properties, its one asset and where
        the file lies) and returns it with the file's scene. Changes nothing and returns an invalid
        record when no usable file of that name is found (with the reason in problem when a file
        is there but was refused or could not be read). Any thread but the audio thread. */
    RestoredPreset restorePresetRecord (const juce::String& name);

    /** "plugin_version" of the preset and of its asset. */
    juce::String getCurrentPresetDebug();

    //==============================================================================
    // The impulse-response asset of the current preset

    /** The asset's clip id, -1 when there is none. */
    int getAssetId();

    /** The asset's link: "download_link", else "audio_link", else "preview_link". A link on the
        retired media host (ServiceConfig::retiredMediaHostMarker) is still returned, and a fresh
        description is asked for once per such link. */
    juce::URL getAssetURL();

    /** The local file of the asset's link: the user's downloaded copy, else the installation's
        factory copy when only that exists (read in place, never changed), else where the user's
        download would land; an empty File when there is no link. */
    juce::File getAssetFile();

    /** The "asset" child of "meta" (created when missing); invalid when "meta" is. */
    juce::ValueTree getAssetMetaData();

    juce::ValueTree getAssetForPreset (const juce::String& name);

    /** Stores a clip description and merges it into the asset when it describes the asset (or
        force is set); starts the download of an asset file that is not on disk. */
    void addAssetMetaData (const juce::ValueTree& description, bool force);

    bool isPresetOwned();
    void setPresetOwned (bool owned);

    /** True for a preset without an asset (id -1), and for one whose asset the description or the
        content library says is owned (the description is then marked owned too). */
    bool isAssetOwned();

    /** Asks the web service for the asset's description: by the asset's id (with "owned" for an
        owned preset), else by a sample bank's clip file. The description on hand stays until a
        fresh one arrives: a synchronous reply for the asset replaces it before this returns, a
        queued one is merged by the processor's reply handling. */
    void refreshAssetMeta (bool synchronous);

    /** Buys the current preset for the signed-in user, first asking the web service for its id
        when the record has none; the preset's ownership becomes the outcome, which is returned.
        Blocks the calling thread for the requests. */
    bool purchaseCurrentPreset();

private:
    /** Adds folderNames (compared with case), then listNames (ignoring case), to the name list
        and sorts it ignoring case, in one step. */
    void mergeNames (const juce::StringArray& folderNames, const juce::StringArray& listNames);

    /** Makes tree the "presets" tree and merges folderNames and the names of its records into the
        name list in one step. Records of the old tree whose names tree lacks move into tree. */
    void adoptList (juce::ValueTree tree, const juce::StringArray& folderNames);

    /** The proper names of the records of tree. Under the list's lock. */
    static juce::StringArray namesOfRecords (const juce::ValueTree& tree);

    /** Scans folder as quickRefresh tells, adding the proper names to found; files are renamed or
        deleted only when mayChange. */
    void scanFolder (const juce::File& folder, bool mayChange, const juce::ValueTree& list, juce::StringArray& found);

    /** Renames or deletes file, whose name is not in proper form, as quickRefresh tells; the records
        of list and of "presets" that named the old file name the new one. */
    void bringToProperName (const juce::File& file, const juce::String& properName, const juce::ValueTree& list);

    /** The pack and the file saveCurrentPreset writes name into, as the current metadata and the
        user's standing tell. */
    juce::String savePack() const;
    juce::File saveTarget (const juce::String& name) const;

    LibraryManager& library() const;
    juce::File expectedDownloadTarget (const juce::String& name);

    /** Whether a record is of a preset the service sells that the signed-in user does not own. */
    bool isPaidAndNotOwned (const juce::ValueTree& record) const;

    /** Loads the next (+1) or previous (-1) preset of the name list that the user may play. */
    void stepPreset (int direction);
    void noteFile (juce::ValueTree record, const juce::File& file) const;

    InternalPlugin& processor;

    mutable juce::CriticalSection namesLock; // presetNames only
    juce::StringArray presetNames;

    juce::String pendingPresetName; // message thread
    // The preset waiting for its response, and the one whose download has ended: a miss after it
    // is final (message thread).
    juce::String fetchingResponseFor, fetchedResponseFor;
    juce::uint32 scenesWhenFetching = 0; // a scene stored after it (a host's restore) stands over the preset
    juce::StringArray askedForResponses; // the files this instance's client fetches for those waiting on them

    void takeFetchedResponse();

    void takeDownloadedPreset (const juce::File& file);

    // Stepping passes over presets the user may not play (message thread): the step says nothing
    // of each, and learns from the load that one was refused.
    bool steppingOver = false;
    juce::String refusedName;

    // The last asset link found on the retired media host that a fresh description was asked for.
    juce::CriticalSection retiredLinkLock;
    juce::String retiredLinkAskedFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLibrary)
};
