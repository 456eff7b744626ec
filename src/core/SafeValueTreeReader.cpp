/*
 * Turns bytes in juce::ValueTree's binary form into a tree, and gives an invalid tree when the
 * bytes are malformed or exceed the caller's limits. The file and stream readers first load their
 * content into memory and, like the memory-block reader, end in the pointer-and-size overload,
 * which runs one Parser over the whole buffer. The Parser descends recursively through trees and
 * values, and a failure at any level abandons the whole document, so no partial tree comes out.
 * The final function goes the other way: it walks a tree already in memory and tells whether it
 * keeps to the same limits.
 */
#include "core/SafeValueTreeReader.h"

#include "core/FileChecks.h"

#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace
{
    // The type markers of juce::var's binary form.
    enum : juce::uint8
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8,
        markerUndefined = 9
    };

    // One instance parses one buffer, front to back. It copies neither the bytes nor the limits,
    // so both must outlive it. Every read checks the bytes left before it moves pos, which keeps
    // pos <= end and stops remaining() from wrapping below zero.
    class Parser
    {
    public:
        Parser (const juce::uint8* bytes, size_t size, const SafeValueTreeReader::Limits& l)
            : data (bytes), end (size), limits (l)
        {
        }

        juce::ValueTree parseDocument()
        {
            juce::ValueTree tree;

            // The root is depth 1. Bytes left over after it make the document invalid, so a valid
            // tree followed by extra data is refused.
            if (! readTree (tree, 1) || pos != end)
                return {};

            return tree;
        }

    private:
        const juce::uint8* data;
        size_t pos = 0;
        size_t end;
        const SafeValueTreeReader::Limits& limits;
        // Every name met so far: a large file repeats a few names many times, and each new
        // Identifier would otherwise be looked up in the process-wide pool again.
        std::unordered_map<std::string, juce::Identifier> names;
        std::string nameKey;

        size_t remaining() const noexcept { return end - pos; }

        bool readByte (juce::uint8& value)
        {
            if (remaining() < 1)
                return false;

            value = data[pos++];
            return true;
        }

        // The first byte holds the number of magnitude bytes in its low seven bits and the sign in
        // its top bit; the magnitude follows, lowest byte first. So 02 2C 01 is 0x012C = 300, 81
        // 05 is -5, and a lone 00 is 0.
        bool readCompressedInt (int& value)
        {
            juce::uint8 sizeByte = 0;

            if (! readByte (sizeByte))
                return false;

            const int numBytes = sizeByte & 0x7f;

            // At most four bytes also keeps the shift below at 24 or less, within the 32-bit
            // magnitude.
            if (numBytes > 4 || remaining() < (size_t) numBytes)
                return false;

            juce::uint32 magnitude = 0;

            for (int i = 0; i < numBytes; ++i)
                magnitude |= (juce::uint32) data[pos++] << (8 * i);

            // Larger magnitudes would not survive the cast to int; with this bound the negation
            // cannot overflow either.
            if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
                return false;

            value = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
            return true;
        }

        // A count of things that each take at least one byte can never exceed the bytes left.
        bool readCount (int& count, size_t bytesAvailable)
        {
            return readCompressedInt (count) && count >= 0 && (size_t) count <= bytesAvailable;
        }

        static bool isValidText (const juce::uint8* text, size_t numBytes)
        {
            return juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (text), (int) numBytes);
        }

        // Reads a zero-terminated name and moves pos past the terminator. An empty name, or one
        // with no terminator before the end of the data, fails.
        bool readName (juce::Identifier& name)
        {
            const auto* start = data + pos;
            const auto* terminator = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));

            if (terminator == nullptr || terminator == start)
                return false;

            const auto length = (size_t) (terminator - start);

            if (length > (size_t) std::numeric_limits<int>::max() || ! isValidText (start, length))
                return false;

            nameKey.assign (reinterpret_cast<const char*> (start), length);

            if (const auto known = names.find (nameKey); known != names.end())
            {
                name = known->second;
            }
            else
            {
                // Only a name not met before counts against the limit; repeats were answered by
                // the map above, however many there are.
                if (names.size() >= (size_t) limits.maxDistinctNames)
                    return false;

                name = juce::Identifier (juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int) length));
                names.emplace (nameKey, name);
            }

            pos += length + 1;
            return true;
        }

        bool readFixed (void* destination, size_t numBytes)
        {
            if (remaining() < numBytes)
                return false;

            std::memcpy (destination, data + pos, numBytes);
            pos += numBytes;
            return true;
        }

        // A value is a compressed size, a marker byte and the payload, the size counting marker
        // and payload together. The int 7 is 01 05 01 07 00 00 00: size 5, markerInt, four payload
        // bytes. The depth passed in is that of the tree or array holding the value.
        bool readVar (juce::var& value, int depth)
        {
            int numBytes = 0;

            if (! readCompressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > remaining())
                return false;

            // Size zero has not even a marker and stands for a void var, which is distinct from
            // markerUndefined.
            if (numBytes == 0)
            {
                value = juce::var();
                return true;
            }

            const auto valueEnd = pos + (size_t) numBytes;
            const auto payload = (size_t) numBytes - 1;
            juce::uint8 marker = 0;
            // The result needs no check: numBytes is at least 1 here and no more than the bytes
            // left.
            readByte (marker);

            switch (marker)
            {
                case markerInt:
                {
                    char raw[4];
                    if (payload != 4 || ! readFixed (raw, 4))
                        return false;
                    value = (int) juce::ByteOrder::littleEndianInt (raw);
                    break;
                }

                case markerInt64:
                {
                    char raw[8];
                    if (payload != 8 || ! readFixed (raw, 8))
                        return false;
                    value = (juce::int64) juce::ByteOrder::littleEndianInt64 (raw);
                    break;
                }

                case markerDouble:
                {
                    char raw[8];
                    if (payload != 8 || ! readFixed (raw, 8))
                        return false;
                    const auto bits = juce::ByteOrder::littleEndianInt64 (raw);
                    double number;
                    std::memcpy (&number, &bits, sizeof (number));
                    value = number;
                    break;
                }

                case markerBoolTrue:
                case markerBoolFalse:
                    if (payload != 0)
                        return false;
                    value = (marker == markerBoolTrue);
                    break;

                case markerUndefined:
                    if (payload != 0)
                        return false;
                    value = juce::var::undefined();
                    break;

                case markerString:
                {
                    // The text and its terminator, with no other zero byte inside.
                    const auto* text = data + pos;
                    // The test for an empty payload must come first, because payload - 1 would
                    // wrap around for 0.
                    if (payload < 1 || text[payload - 1] != 0
                         || std::memchr (text, 0, payload - 1) != nullptr
                         || ! isValidText (text, payload - 1))
                        return false;
                    value = juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) (payload - 1));
                    pos += payload;
                    break;
                }

                case markerBinary:
                    if (payload > limits.maxBlobBytes)
                        return false;
                    value = juce::MemoryBlock (data + pos, payload);
                    pos += payload;
                    break;

                case markerArray:
                {
                    // Arrays nest through readVar's recursion, so they share the depth limit with
                    // trees. With maxDepth 2, an array in a root property (depth 1) is read, but
                    // an array inside that one (depth 2) is refused.
                    if (depth >= limits.maxDepth)
                        return false;

                    int count = 0;
                    if (! readCount (count, valueEnd - pos))
                        return false;

                    juce::Array<juce::var> elements;

                    for (int i = 0; i < count; ++i)
                    {
                        juce::var element;
                        // An element checks its size against the whole document, not against this
                        // array, so its end is compared with valueEnd afterwards.
                        if (pos >= valueEnd || ! readVar (element, depth + 1) || pos > valueEnd)
                            return false;
                        elements.add (std::move (element));
                    }

                    value = std::move (elements);
                    break;
                }

                default:
                    return false;
            }

            // The payload must fill the declared size exactly; an array whose elements end early
            // fails here.
            return pos == valueEnd;
        }

        // Reads a type name, a property count with its name and value pairs, then a child count
        // with the children in the same form. The caller's tree is assigned only once everything
        // has been read.
        bool readTree (juce::ValueTree& tree, int depth)
        {
            if (depth > limits.maxDepth)
                return false;

            juce::Identifier type;
            if (! readName (type))
                return false;

            int numProperties = 0;
            if (! readCount (numProperties, remaining()) || numProperties > limits.maxPropertiesPerTree)
                return false;

            juce::ValueTree result (type);

            for (int i = 0; i < numProperties; ++i)
            {
                juce::Identifier name;
                juce::var value;

                if (! readName (name) || ! readVar (value, depth))
                    return false;

                // A name that occurs twice in one tree keeps the later value.
                result.setProperty (name, std::move (value), nullptr);
            }

            int numChildren = 0;
            if (! readCount (numChildren, remaining()))
                return false;

            for (int i = 0; i < numChildren; ++i)
            {
                juce::ValueTree child;
                if (! readTree (child, depth + 1))
                    return false;

                result.appendChild (child, nullptr);
            }

            tree = std::move (result);
            return true;
        }
    };
}

juce::ValueTree SafeValueTreeReader::readFromData (const void* data, size_t numBytes, const Limits& limits)
{
    // The size limit is applied before any parsing starts.
    if (data == nullptr || numBytes == 0 || numBytes > limits.maxBytes)
        return {};

    return Parser (static_cast<const juce::uint8*> (data), numBytes, limits).parseDocument();
}

juce::ValueTree SafeValueTreeReader::readFromData (const juce::MemoryBlock& data, const Limits& limits)
{
    return readFromData (data.getData(), data.getSize(), limits);
}

juce::ValueTree SafeValueTreeReader::readFromStream (juce::InputStream& input, const Limits& limits)
{
    juce::MemoryBlock content;

    // One byte beyond the limit tells an oversized stream from one that fits exactly.
    const auto wanted = juce::jmin (limits.maxBytes, (size_t) std::numeric_limits<ssize_t>::max() - 1) + 1;
    input.readIntoMemoryBlock (content, (ssize_t) wanted);

    // With a limit of 100 bytes, up to 101 are requested: 101 received means too large, while 100
    // or fewer go on to the parser.
    if (content.getSize() > limits.maxBytes)
        return {};

    return readFromData (content, limits);
}

juce::ValueTree SafeValueTreeReader::readFromFile (const juce::File& file, const Limits& limits)
{
    // Settings, the user's file and the library's files are read only when they are regular files.
    const auto content = FileChecks::readRegular (file, (juce::int64) juce::jmin (limits.maxBytes, (size_t) std::numeric_limits<int>::max() - 1));

    if (content.outcome != FileChecks::Outcome::opened)
        return {};

    return readFromData (content.bytes, limits);
}

namespace
{
    // Applies the Parser's limits on depth, properties, blob size and distinct names to an
    // existing tree. The two must agree, or a tree accepted here could be refused when read back.
    struct LimitCheck
    {
        const ValueTreeReadLimits& limits;
        std::unordered_set<juce::String> names;

        bool nameFits (const juce::Identifier& name)
        {
            // Inserting first and counting afterwards gives the Parser's bound: with a limit of 3,
            // the fourth distinct name fails in both. Tree types and property names share the one
            // set.
            names.insert (name.toString());
            return names.size() <= (size_t) limits.maxDistinctNames;
        }

        bool valueFits (const juce::var& value, int depth)
        {
            if (const auto* block = value.getBinaryData())
                return block->getSize() <= limits.maxBlobBytes;

            if (const auto* elements = value.getArray())
            {
                if (depth >= limits.maxDepth)
                    return false;

                for (const auto& element : *elements)
                    if (! valueFits (element, depth + 1))
                        return false;
            }

            return true;
        }

        bool treeFits (const juce::ValueTree& tree, int depth)
        {
            if (depth > limits.maxDepth || tree.getNumProperties() > limits.maxPropertiesPerTree || ! nameFits (tree.getType()))
                return false;

            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto name = tree.getPropertyName (i);

                if (! nameFits (name) || ! valueFits (tree[name], depth))
                    return false;
            }

            for (const auto& child : tree)
                if (! treeFits (child, depth + 1))
                    return false;

            return true;
        }
    };
}

// The caller supplies streamBytes, the size of the tree's binary form; it is not measured here. An
// invalid tree or a size of 0 does not fit.
bool SafeValueTreeReader::fitsWithin (const juce::ValueTree& tree, size_t streamBytes, const Limits& limits)
{
    return tree.isValid() && streamBytes > 0 && streamBytes <= limits.maxBytes
           && LimitCheck { limits, {} }.treeFits (tree, 1);
}
