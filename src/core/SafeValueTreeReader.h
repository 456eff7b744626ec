#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Reads the system's own binary value-tree files (the format of juce::ValueTree::writeToStream)
    without trusting them.

    The framework's reader believes every count and length it finds: a damaged or hostile file can
    make it allocate gigabytes, loop for a very long time or recurse until the stack overflows, and
    a truncated file comes back as a partial tree that looks valid. This reader checks everything
    against the bytes actually present and against the limits below, and answers with an invalid
    tree for anything that is not one complete, well-formed tree with nothing after it.

    Threads: any thread but the audio thread; no shared state. */
struct ValueTreeReadLimits
{
    size_t maxBytes = 64 * 1024 * 1024;      // larger input is refused before it is read
    int maxDepth = 64;                       // nesting of trees and of arrays inside values
    size_t maxBlobBytes = 32 * 1024 * 1024;  // one binary value
    int maxPropertiesPerTree = 1024;         // a tree's property set is searched linearly
    int maxDistinctNames = 16384;            // every name lands in the process-wide string pool
};

struct SafeValueTreeReader
{
    using Limits = ValueTreeReadLimits;

    static juce::ValueTree readFromData (const void* data, size_t numBytes, const Limits& limits = {});
    static juce::ValueTree readFromData (const juce::MemoryBlock& data, const Limits& limits = {});

    /** Reads the rest of the stream (at most maxBytes) and parses it. */
    static juce::ValueTree readFromStream (juce::InputStream& input, const Limits& limits = {});

    /** A missing, unreadable or oversized file, or anything but a regular file (never opened in a
        way that could wait), gives an invalid tree. */
    static juce::ValueTree readFromFile (const juce::File& file, const Limits& limits = {});

    /** Whether tree, written with writeToStream into streamBytes bytes, would be read back by this
        reader under limits. A writer that checks this never writes a file its own reader refuses. */
    static bool fitsWithin (const juce::ValueTree& tree, size_t streamBytes, const Limits& limits = {});
};
