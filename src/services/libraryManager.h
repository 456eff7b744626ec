#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** The process's content library (samples, tracks, presets, packs).

    This is the in-memory form the processors build against until the library itself lands: it
    keeps its preset lists and pack records in memory, lists pack folders and preset files on disk,
    reads and writes no library file, starts no thread and asks the web service nothing. The shared
    state creates the one instance with no arguments and owns it.

    Threads: create and destroy on the message thread. The preset lists are taken under libraryLock
    and may be asked for from any thread but the audio thread; the disk listings take no lock. */
class LibraryManager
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

private:
    juce::ValueTree productNode (juce::ValueTree root, const juce::String& product);

    juce::ValueTree presetLists { "Presets" }, packs { "Packs" }, samples { "Samples" };
};
