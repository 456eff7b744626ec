#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** The `.fx` preset document: an XML declaration and one "Preset" element whose attributes are the
    preset's metadata, whose "state" attribute is the processor state in hexadecimal, and whose
    "asset" child describes the impulse response.

    Writing and reading only; which file a preset lives in is PresetFolders' business, and what the
    metadata means is PresetLibrary's.

    Threads: any thread but the audio thread; no shared state. */
struct PresetFile
{
    /** Larger files are not presets; they are refused before they are read. */
    static constexpr juce::int64 maxFileBytes = 8 * 1024 * 1024;

    /** Deeper element nesting is refused before the document is parsed. */
    static constexpr int maxNesting = 32;

    /** Lowercase hexadecimal, two digits per byte, one blank between bytes. */
    static juce::String stateToHex (const juce::MemoryBlock& state);

    /** Every pair of hexadecimal digits in text, whatever lies between them. */
    static juce::MemoryBlock hexToState (const juce::String& text);

    /** A product version as the files carry it: exactly two decimals ("0.20"). */
    static juce::String versionText (double version);

    /** A version read from a file or a reply, in hundredths (0.2 and "0.20" are both 20), so that
        a float's rounding never makes two equal versions differ. */
    static int versionHundredths (const juce::var& version);

    /** True for the keys that only describe where this machine keeps the file ("path", "file"):
        they are never written, and never taken from a file or a reply. */
    static bool isLocalOnlyKey (const juce::Identifier& key);

    /** The element for a tree: its properties as attributes in order, its children as elements.
        Keys and child types that are not valid XML names are left out. */
    static std::unique_ptr<juce::XmlElement> toXml (const juce::ValueTree& tree);

    /** The whole document as the files hold it (declaration, CR LF line ends, attributes wrapped
        beyond 60 characters). */
    static juce::String toDocument (const juce::ValueTree& presetTree);

    /** Replaces file's content with the document in one step; on failure the old file is untouched. */
    static juce::Result write (const juce::File& file, const juce::ValueTree& presetTree);

    /** What came of reading a file. Only a file that was read whole and found not to be a
        well-formed document (an empty or a cut-short one among them) is malformed: a file that is
        refused (not a regular file, oversized, not UTF-8, carrying a document type, nested too
        deeply) or could not be read says nothing about whether it is a preset. */
    enum class Outcome
    {
        read,       // root holds the document's root element
        missing,    // nothing of that name
        unreadable, // there, but opening or reading it failed
        refused,    // there and maybe sound, but not read as a preset
        malformed   // read whole: not a well-formed document
    };

    struct Reading
    {
        std::unique_ptr<juce::XmlElement> root;
        Outcome outcome = Outcome::missing;
        juce::String reason; // for a person, empty when read
    };

    /** Reads file: only a regular file is opened (never anything that could block an open or a
        read), and never when it is larger than maxFileBytes. */
    static Reading read (const juce::File& file);

    /** Why a well-formed document is not a preset this product can load, or empty when it is one:
        its root is a "Preset" element whose "state" holds bytes in hexadecimal, and with readState
        those bytes read as a scene. */
    static juce::String whyNotAPreset (const juce::XmlElement& root, bool readState);

    /** read for a file's bytes already read. */
    static Reading readBytes (const void* data, size_t numBytes);

    /** read's root element: null for a missing, unreadable, refused or malformed file. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

    /** parse for a file's bytes already read (UTF-8, with or without its byte-order mark): null
        as parse, and for bytes that are not well-formed UTF-8. */
    static std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t numBytes);

    /** parse for a document already read: null for an empty, oversized, too deeply nested or
        malformed text, or one carrying a document type. */
    static std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

    /** The tree of an element: attributes as properties (local-only keys dropped), child elements
        as children; text is ignored. */
    static juce::ValueTree toTree (const juce::XmlElement& element);
};
