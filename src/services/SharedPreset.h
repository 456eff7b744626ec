#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** What of a preset leaves the machine when it is uploaded. A preset file names the places it came
    from on this disk (the response that plays, inside the hex-coded state, and perhaps more in the
    future); whoever downloads the preset would read the user's account name and folders there.
    The copy that is sent names each such place by its file name alone, and names the response by
    the asset the service knows it as.

    Threads: any thread but the audio thread; no shared state. */
struct SharedPreset
{
    /** Whether text names a place on a disk: an absolute path of this or another system, a home
        folder, or a file link. */
    static bool namesLocalPlace (const juce::String& text);

    /** text cut to its last name when it names a place on a disk, else text as it is. */
    static juce::String withoutFolders (const juce::String& text);

    /** A value with every text inside it (in arrays and in value trees stored as binary data, too)
        cut by withoutFolders. */
    static juce::var withoutFolders (const juce::var& value);

    /** Cuts every property of tree, at any depth, by withoutFolders. */
    static void removeLocalPlaces (juce::ValueTree tree);

    /** The document to send for a preset file's bytes: the file's tree with every local place cut
        to its file name, the processor state inside it included; asset, when it has an "id",
        stands in for the file's own "asset" child (the clip the service now holds for the sound).
        Empty when the bytes are not a preset document, or its state cannot be read (what cannot
        be read cannot be cleaned either, and a stranger's plug-in could not read it either). */
    static juce::MemoryBlock documentFor (const void* data, size_t numBytes, const juce::ValueTree& asset);
};
