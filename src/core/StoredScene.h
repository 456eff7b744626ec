#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The scene a host state or a preset's state holds, read through the bounded readers: the older
    binary-XML form or a binary value tree. The processor takes a state only when this reads it, and
    the host tool asks the same question to tell a refused state from a taken one.

    Threads: any thread but the audio thread; no shared state. */
struct StoredScene
{
    juce::ValueTree scene;
    bool olderForm = false; // binary XML: the load/save thread applies it without the fade

    /** On failure the result names why the data is refused and scene is invalid. */
    static juce::Result read (const void* data, size_t numBytes, StoredScene& result);
};
