#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/** Turns a JSON reply into a value tree by fixed rules: object members become properties or
    children named after the member, array elements become children of type "object" (objects and
    arrays) or text properties named by their index ("0", "1", ...). Members of one object come out
    in the reverse of their order in the text; the tree's own type is never changed.

    Replies come from outside, so the input is bounded before anything is parsed, by limits no real
    reply comes near: nesting deeper than maxDepth; more than maxProperties properties in one tree
    (an object's members, an array's items that are neither objects nor arrays); properties whose
    filling would cost more than maxPropertyFillCost name comparisons (a tree's properties are
    searched by name, so n of them cost about n * n / 2: this bounds many wide trees, never a
    long list of records, which become children at no such cost); and more than maxDistinctNames
    different member names (each is interned for the life of the process). The text is then read
    straight into the tree. So any reply within the client's size cap is read or refused in a time
    that grows with its size alone; members with empty names are skipped.

    It is also a thread and a change broadcaster so that a conversion could run in the background;
    nothing starts that thread today, and callers make one reader on the stack per conversion.

    Threads: a reader belongs to the thread that made it; it writes only into the caller's tree
    (and run() holds treeLock, when an owner set one, while it writes). */
class JsonToJuceReader : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    /** The deepest nesting of objects and arrays accepted. */
    static constexpr int maxDepth = 64;

    /** The most properties one object or array may give its tree: an object's members, an array's
        items that are neither objects nor arrays. Arrays of objects or arrays are bounded by the
        reply's size alone. */
    static constexpr int maxProperties = 10000;

    /** The most name comparisons filling every tree's properties may cost, summed over the reply
        as n * n / 2 for a tree of n properties: one list of 10,000 names, or a thousand records of
        a few hundred members, reach it. */
    static constexpr double maxPropertyFillCost = 5.0e7;

    /** The most different member names in one reply (spelt as in the text). */
    static constexpr int maxDistinctNames = 4096;

    JsonToJuceReader();
    ~JsonToJuceReader() override;

    /** Parses json and reads it into destination. True when the text parsed (an empty or
        all-white-space text parses as nothing); false for anything else, including a top-level
        scalar, nesting deeper than maxDepth and the other bounds above, and the destination is then left as it was. */
    bool ReadJsonSynchronous (const juce::String& json, juce::ValueTree& destination);

    /** Reads an already parsed object's members into tree (an array's elements when it is an
        array), by the same rules. False, with the tree unchanged, for anything that is not an
        object or an array. */
    bool ReadObject (const juce::var& value, juce::ValueTree& tree, juce::uint16 depth);
    void ReadArray (const juce::var& value, juce::ValueTree& tree, juce::uint16 depth);

    /** Sets the property name to the value as text. */
    void AddPropertyToTree (const juce::String& name, const juce::var& value, juce::ValueTree& tree);
    void AddChildToTree (const juce::Identifier& type, juce::ValueTree& tree);

    void run() override;

    /** Writes targetTree as a binary value-tree stream to "TrackData" / <Artist>_<filename> in the
        user's application folder (made a legal file name), replacing the file in one step. Sets
        savedPath to the tree's "path" and sends a change message. False (and nothing written) when the tree lacks "Artist" or "filename" or the write fails. */
    bool saveToFile();

    juce::CriticalSection* treeLock = nullptr;
    juce::ValueTree targetTree;
    juce::String savedPath;
    juce::var parsedValue; // what run() reads; ReadJsonSynchronous never builds one

private:
    /** False when text nests objects and arrays deeper than depthLimit (brackets inside strings of
        either quote kind do not count) or breaks the other bounds; else prepared is text with
        every member name "" renamed to a marker that the readers skip. */
    static bool prepareForParsing (const juce::String& text, juce::String& prepared, int depthLimit);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonToJuceReader)
};
