#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** Reads the older host state: XML text in the framework's binary wrapping (a 4-byte magic number, a
    4-byte length, the UTF-8 text), as AudioProcessor::copyXmlToBinary writes it.

    The framework's own reader hands any length to a recursive parser, and its tree conversion asserts
    on text content; states come from hosts and files and are not trusted. Here the text is checked
    first (size, nesting depth, attributes per element, distinct names, no document type with its
    entities) and refused as a whole when it breaks a limit; only then is it parsed, and the tree
    conversion skips text content instead of failing.

    Threads: any thread but the audio thread; no shared state. */
struct XmlStateLimits
{
    size_t maxTextBytes = 8 * 1024 * 1024;
    int maxDepth = 64;
    int maxAttributesPerElement = 1024;
    int maxDistinctNames = 16384; // every name lands in the process-wide string pool
};

struct XmlStateReader
{
    using Limits = XmlStateLimits;

    /** True when the data starts with the binary-XML magic number: such data is never read as a
        binary value tree, whether or not its XML is accepted. */
    static bool hasBinaryXmlMagic (const void* data, size_t numBytes) noexcept;

    /** The element, or null when the data is not binary XML or breaks a limit. */
    static std::unique_ptr<juce::XmlElement> readBinaryXml (const void* data, size_t numBytes, const Limits& limits = {});

    /** The tree of an element (tags become types, attributes properties, "base64:" attributes binary
        values); text content is skipped. Invalid when the element nests deeper than maxDepth or an
        element has more attributes than allowed. */
    static juce::ValueTree toValueTree (const juce::XmlElement& xml, const Limits& limits = {});

    /** The checks readBinaryXml applies to the text before parsing it. */
    static bool isWithinLimits (const char* text, size_t numBytes, const Limits& limits);

    /** isWithinLimits, telling a text that breaks a limit (or carries a document type) from one
        whose structure the scan could not follow; reason says which, for a person. A text within
        the limits may still fail to parse. */
    struct TextCheck
    {
        enum Verdict { within, beyondLimits, malformed } verdict = within;
        juce::String reason;
    };

    static TextCheck checkText (const char* text, size_t numBytes, const Limits& limits);
};
