#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/** Turns a JSON reply into a value tree by fixed rules: object members become properties or
    children named after the member, array elements become children of type "object" (objects and
    arrays) or text properties named by their index ("0", "1", ...). Members of one object come out
    in the reverse of their order in the text; the tree's own type is never changed.

    Replies come from outside, so the input is bounded before the framework's recursive parser
    sees it: nesting deeper than maxDepth, more than maxEntries members or items in one object or
    array, and replies whose containers together would cost more than maxQuadraticCost to fill
    are refused before anything is parsed, so any reply within the client's size cap is read or
    refused in a time that grows with its size alone; members with empty names are skipped.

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

    /** The most members of one object, or items of one array, accepted. */
    static constexpr int maxEntries = 10000;

    /** Filling a container of n entries costs about n * n name comparisons (the framework's
        property sets search by name); the sum over a reply's containers is bounded by this, the
        cost of two containers of maxEntries. */
    static constexpr double maxQuadraticCost = 2.0 * maxEntries * maxEntries;

    JsonToJuceReader();
    ~JsonToJuceReader() override;

    /** Parses json and reads it into destination. True when the text parsed (an empty or
        all-white-space text parses as nothing); false for anything else, including a top-level
        scalar, nesting deeper than maxDepth and the other bounds above, and the destination is then left as it was. */
    bool ReadJsonSynchronous (const juce::String& json, juce::ValueTree& destination);

    /** Reads an object's members into tree (an array's elements when it is an array). False, with
        the tree unchanged, for anything that is not an object or an array. */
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
    juce::var parsedValue;

private:
    /** False when text nests objects and arrays deeper than depthLimit (brackets inside strings of
        either quote kind do not count) or breaks the entry bounds; else prepared is text with every member name "" renamed to a marker that
        ReadObject skips. */
    static bool prepareForParsing (const juce::String& text, juce::String& prepared, int depthLimit);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonToJuceReader)
};
