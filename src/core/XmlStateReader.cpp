/*
 * Turns binary-wrapped XML state into an XmlElement, and an element into a ValueTree, within fixed
 * limits. readBinaryXml checks the header, cuts the text at its first zero and passes it to
 * checkText, whose Scanner walks the characters once without building elements; only text that
 * passes reaches the recursive parser. toValueTree enforces the depth and attribute limits again,
 * because it takes an element from any source.
 */
#include "core/XmlStateReader.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356; // the framework's copyXmlToBinary marker

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// '<' ends a name too: "<a<b>" gives the name a, then an empty attribute name, which fails the
// scan.
bool endsName (char c) noexcept { return isSpace (c) || c == '/' || c == '>' || c == '=' || c == '<'; }

/** A forward scan over the text that follows the tag structure closely enough to bound what the
    parser will do: it never under-counts depth, attributes or names. */
class Scanner
{
public:
    Scanner (const char* text, size_t size, const XmlStateLimits& l) : p (text), end (text + size), limits (l) {}

    // Each pass consumes one whole construct or one character of text, or ends the scan. Failures
    // on form leave refusal null; broken limits set it, and checkText tells the two apart by that.
    bool run()
    {
        while (p < end)
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }

            // Comments and CDATA are skipped whole, so a '<' inside them is not taken for a tag.
            // Both also start with "<!", so they must be tested before the branch that refuses it.
            if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                // The framework's parser loops for good over a processing instruction inside an
                // element when text follows it; only the declaration outside the root is ours.
                if (depth > 0)
                    return refuse ("it holds a processing instruction inside an element");

                if (! skipPast ("?>"))
                    return false;
            }
            else if (startsWith ("<!"))
            {
                return refuse ("it carries a document type"); // which could declare entities; ours never do
            }
            else if (startsWith ("</"))
            {
                // Only the depth is tracked, not which name is closed: "<a></b>" passes here and
                // is left to the parser. A closing tag with nothing open takes the depth to -1 and
                // fails.
                if (--depth < 0 || ! skipPast (">"))
                    return false;
            }
            else if (! readStartTag())
            {
                return false;
            }
        }

        // Unclosed elements leave the depth above 0, and text without any element never sets
        // sawElement; both count as malformed.
        return depth == 0 && sawElement;
    }

    /** Why the text was refused though it may be well-formed; null when the scan failed on its form. */
    const char* refusal = nullptr;

private:
    // Returns false so that a caller can record the reason and fail in one statement.
    bool refuse (const char* why) noexcept
    {
        refusal = why;
        return false;
    }

    bool startsWith (const char* token) const noexcept
    {
        const auto length = std::strlen (token);
        return (size_t) (end - p) >= length && std::memcmp (p, token, length) == 0;
    }

    // Moves just past the next occurrence of token; when there is none, the construct is
    // unterminated and p stays where it was.
    bool skipPast (const char* token) noexcept
    {
        const std::string_view rest (p, (size_t) (end - p));
        const auto found = rest.find (token);

        if (found == std::string_view::npos)
            return false;

        p += found + std::strlen (token);
        return true;
    }

    // Element and attribute names share one set, so a repeated name counts once. The count is
    // tested after insertion: with a limit of 16384, the 16385th distinct name is refused.
    bool noteName (const char* start, const char* stop)
    {
        if (start == stop)
            return false;

        names.emplace (start, (size_t) (stop - start));
        return (int) names.size() <= limits.maxDistinctNames || refuse ("it holds too many distinct names");
    }

    bool readStartTag()
    {
        ++p; // '<'
        const auto* nameStart = p;
        while (p < end && ! endsName (*p))
            ++p;

        if (! noteName (nameStart, p))
            return false;

        // Counted before the tag's end is known, so a self-closing element needs a free level too:
        // with maxDepth 64, an element at level 65 is refused even as "<a/>".
        if (++depth > limits.maxDepth)
            return refuse ("it nests elements too deeply");

        sawElement = true;
        int attributes = 0;

        // Each turn either finishes the tag or reads one complete attribute with its quoted value.
        for (;;)
        {
            while (p < end && isSpace (*p))
                ++p;

            if (p >= end)
                return false;

            if (*p == '>')
            {
                ++p;
                return true;
            }

            if (*p == '/')
            {
                if (end - p < 2 || p[1] != '>')
                    return false;

                p += 2;
                // No closing tag will follow, so the level taken above is given back here.
                --depth;
                return true;
            }

            const auto* attributeStart = p;
            while (p < end && ! endsName (*p))
                ++p;

            if (! noteName (attributeStart, p))
                return false;

            if (++attributes > limits.maxAttributesPerElement)
                return refuse ("an element holds too many attributes");

            while (p < end && isSpace (*p))
                ++p;

            if (p >= end || *p != '=')
                return false;

            ++p;
            while (p < end && isSpace (*p))
                ++p;

            if (p >= end || (*p != '"' && *p != '\''))
                return false;

            // Only the quote that opened the value ends it, so in a="x>y" the '>' does not close
            // the tag.
            const char quote = *p++;
            while (p < end && *p != quote)
                ++p;

            if (p >= end)
                return false;

            ++p;
        }
    }

    const char* p;
    const char* const end;
    const XmlStateLimits& limits;
    int depth = 0;
    bool sawElement = false;
    std::unordered_set<std::string> names;
};

// Depth counts the root as 1, as the scanner does. An invalid tree means refusal, and it travels
// up through every caller, so no partial tree is returned.
juce::ValueTree convert (const juce::XmlElement& xml, const XmlStateLimits& limits, int depth)
{
    if (depth > limits.maxDepth || xml.isTextElement() || xml.getTagName().isEmpty())
        return {};

    // Attributes are a linked list reached by index: bound the count before walking it by index.
    const int numAttributes = xml.getNumAttributes();

    if (numAttributes > limits.maxAttributesPerElement)
        return {};

    juce::ValueTree tree { juce::Identifier (xml.getTagName()) };

    for (int i = 0; i < numAttributes; ++i)
    {
        const auto name = xml.getAttributeName (i);
        const auto value = xml.getAttributeValue (i);

        // "base64:data" becomes a binary property named data. If nothing follows the prefix or the
        // value does not decode, the attribute falls through and is kept as plain text under its
        // full name.
        if (name.startsWith ("base64:"))
        {
            juce::MemoryBlock block;
            const auto property = name.substring (7);

            if (property.isNotEmpty() && block.fromBase64Encoding (value))
            {
                tree.setProperty (property, juce::var (block), nullptr);
                continue;
            }
        }

        if (name.isNotEmpty())
            tree.setProperty (name, value, nullptr);
    }

    for (const auto* child : xml.getChildIterator())
    {
        // Skipped before the recursion, because convert returns an invalid tree for a text element
        // and that would discard the whole result.
        if (child->isTextElement())
            continue;

        auto converted = convert (*child, limits, depth + 1);

        if (! converted.isValid())
            return {};

        tree.appendChild (converted, nullptr);
    }

    return tree;
}
} // namespace

bool XmlStateReader::hasBinaryXmlMagic (const void* data, size_t numBytes) noexcept
{
    return data != nullptr && numBytes >= 4 && juce::ByteOrder::littleEndianInt (data) == binaryXmlMagic;
}

bool XmlStateReader::isWithinLimits (const char* text, size_t numBytes, const Limits& limits)
{
    return checkText (text, numBytes, limits).verdict == TextCheck::within;
}

XmlStateReader::TextCheck XmlStateReader::checkText (const char* text, size_t numBytes, const Limits& limits)
{
    // Tested ahead of the size, so null text is malformed whatever numBytes says.
    if (text == nullptr)
        return { TextCheck::malformed, "there is no text" };

    if (numBytes > limits.maxTextBytes)
        return { TextCheck::beyondLimits, "it is too large" };

    Scanner scanner (text, numBytes, limits);

    if (scanner.run())
        return { TextCheck::within, {} };

    if (scanner.refusal != nullptr)
        return { TextCheck::beyondLimits, scanner.refusal };

    return { TextCheck::malformed, "it is not well-formed XML" };
}

std::unique_ptr<juce::XmlElement> XmlStateReader::readBinaryXml (const void* data, size_t numBytes, const Limits& limits)
{
    // The header takes 8 bytes, so 8 or fewer hold no text; this also keeps numBytes - 8 below
    // from wrapping round.
    if (! hasBinaryXmlMagic (data, numBytes) || numBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto declared = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    // A length beyond the data means the state was cut short.
    if (declared > numBytes - 8)
        return {};

    auto length = declared;

    // The writer counts the terminating zero; text stops at the first one.
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes + 8, 0, length)))
        length = (size_t) (zero - (bytes + 8));

    // The length is 0 when the header declares none or the first text byte is zero.
    if (length == 0 || ! juce::CharPointer_UTF8::isValidString (bytes + 8, (int) length)
        || ! isWithinLimits (bytes + 8, length, limits))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) length));
}

juce::ValueTree XmlStateReader::toValueTree (const juce::XmlElement& xml, const Limits& limits)
{
    return convert (xml, limits, 1);
}
