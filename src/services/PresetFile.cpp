/*
 * Carries presets between value trees, XML text and files, and their state between bytes and hex
 * digits. Reading goes through readBytes, which checks encoding, size and nesting before the
 * framework's parser sees the text; the parse functions return only its root. Whether that root is
 * a preset is a separate question for whyNotAPreset, and toTree turns it into a tree, so callers
 * must ask for both steps themselves. Writing builds the whole element first and hands it to the
 * atomic writer.
 */
#include "services/PresetFile.h"

#include "core/AtomicFileWriter.h"
#include "core/FileChecks.h"
#include "core/StoredScene.h"
#include "core/XmlStateReader.h"

#include <cmath>
#include <cstring>

namespace
{
int hexDigitValue (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9') return (int) (c - '0');
    if (c >= 'a' && c <= 'f') return (int) (c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return (int) (c - 'A') + 10;
    return -1;
}

} // namespace

// Writes two digits per byte with a blank between bytes: 0x0a 0xff becomes "0a ff". hexToState
// passes over the blanks.
juce::String PresetFile::stateToHex (const juce::MemoryBlock& state)
{
    return juce::String::toHexString (state.getData(), (int) state.getSize(), 1);
}

juce::MemoryBlock PresetFile::hexToState (const juce::String& text)
{
    juce::MemoryBlock result;
    // Two digits make a byte, so half the length is the most that can be written: "0a ff" has 5
    // characters, room for 2 bytes, and uses both.
    result.ensureSize ((size_t) text.length() / 2);
    size_t size = 0;
    int high = -1;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = hexDigitValue (*p);

        if (digit < 0)
            continue;

        if (high < 0)
        {
            high = digit;
        }
        else
        {
            result[size++] = (char) ((high << 4) | digit);
            high = -1;
        }
    }

    // Cuts off the unused room. A last digit without a partner is dropped: "0af" gives the single
    // byte 0x0a.
    result.setSize (size);
    return result;
}

juce::String PresetFile::versionText (double version)
{
    return juce::String (version, 2);
}

int PresetFile::versionHundredths (const juce::var& version)
{
    const auto value = version.isString() ? version.toString().getDoubleValue() : (double) version;
    // Rounds, since 1.15 * 100 comes out just under 115 and a plain cast would give 114. The
    // limits keep the result within an int (at most 100000000), and NaN or an infinity counts as
    // 0.
    return std::isfinite (value) ? (int) std::llround (juce::jlimit (-1.0e6, 1.0e6, value) * 100.0) : 0;
}

bool PresetFile::isLocalOnlyKey (const juce::Identifier& key)
{
    // Case is ignored, so "Path" matches too. toTree leaves these attributes out, so a path
    // written in a document does not come in with it.
    return key.toString().equalsIgnoreCase ("path") || key.toString().equalsIgnoreCase ("file");
}

std::unique_ptr<juce::XmlElement> PresetFile::toXml (const juce::ValueTree& tree)
{
    // A child with an invalid type comes back empty from the recursion and is left out with
    // everything below it; at the root this fails the whole conversion.
    if (! juce::XmlElement::isValidXmlName (tree.getType().toString()))
        return {};

    auto element = std::make_unique<juce::XmlElement> (tree.getType().toString());

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);

        if (juce::XmlElement::isValidXmlName (key.toString()))
            element->setAttribute (key, tree[key].toString());
    }

    for (const auto& child : tree)
        if (auto childElement = toXml (child))
            element->addChildElement (childElement.release());

    return element;
}

juce::String PresetFile::toDocument (const juce::ValueTree& presetTree)
{
    const auto element = toXml (presetTree);
    return element != nullptr ? element->toString() : juce::String();
}

juce::Result PresetFile::write (const juce::File& file, const juce::ValueTree& presetTree)
{
    // Built before the file is touched, so a tree without a valid root leaves the file as it was.
    const auto element = toXml (presetTree);

    if (element == nullptr)
        return juce::Result::fail ("The preset has no valid root");

    return AtomicFileWriter::write (file, [&element] (juce::OutputStream& out)
    {
        element->writeTo (out);
        return true;
    });
}

PresetFile::Reading PresetFile::read (const juce::File& file)
{
    auto content = FileChecks::readRegular (file, maxFileBytes);

    switch (content.outcome)
    {
        case FileChecks::Outcome::opened:     return readBytes (content.bytes.getData(), content.bytes.getSize());
        case FileChecks::Outcome::missing:    return { nullptr, Outcome::missing, content.reason };
        case FileChecks::Outcome::unreadable: return { nullptr, Outcome::unreadable, content.reason };
        case FileChecks::Outcome::refused:
        case FileChecks::Outcome::oversized:  break;
    }

    return { nullptr, Outcome::refused, content.reason };
}

juce::String PresetFile::whyNotAPreset (const juce::XmlElement& root, bool readState)
{
    if (! root.hasTagName ("Preset"))
        return "it is not a preset (its root element is <" + root.getTagName() + ">)";

    const auto state = root.getStringAttribute ("state");

    if (state.trim().isEmpty())
        return "it holds no state";

    const auto bytes = hexToState (state);

    if (bytes.isEmpty())
        return "its state is not a state";

    // With readState false, one pair of hex digits is enough to pass; otherwise the bytes must
    // also read as a scene, which is then thrown away.
    if (StoredScene scene; readState && StoredScene::read (bytes.getData(), bytes.getSize(), scene).failed())
        return "its state is not a state";

    return {};
}

PresetFile::Reading PresetFile::readBytes (const void* data, size_t numBytes)
{
    auto* text = static_cast<const char*> (data);

    // These marks would fail the UTF-8 check as well; testing them first gives a more exact
    // reason.
    if (numBytes >= 2 && ((text[0] == '\xff' && text[1] == '\xfe') || (text[0] == '\xfe' && text[1] == '\xff')))
        return { nullptr, Outcome::refused, "it is UTF-16 text, not UTF-8" };

    if (numBytes >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        numBytes -= 3;
    }

    if (numBytes == 0)
        return { nullptr, Outcome::malformed, "it is empty" };

    if (numBytes > (size_t) maxFileBytes)
        return { nullptr, Outcome::refused, "it is larger than " + juce::String (maxFileBytes / (1024 * 1024)) + " MB" };

    // Malformed UTF-8 would be re-encoded on its way into a string, and the framework's parser has
    // been seen to loop for good over what comes out. Text in another encoding is not ours to judge.
    if (! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
        return { nullptr, Outcome::refused, "it is not UTF-8 text" };

    // The framework's parser recurses once per element level and expands a document type's
    // entities: the text is checked first the way the parser will read it, and a document type is
    // refused outright (no preset needs one).
    const auto document = juce::String::fromUTF8 (text, (int) numBytes);
    const auto* raw = document.toRawUTF8();
    // The string ends at the first zero byte, so the length is taken anew: bytes that begin with a
    // zero pass the empty test above and still hold no text.
    const auto rawBytes = std::strlen (raw);

    if (rawBytes == 0)
        return { nullptr, Outcome::malformed, "it holds no text" };

    XmlStateLimits limits;
    limits.maxTextBytes = (size_t) maxFileBytes;
    limits.maxDepth = maxNesting;

    // Text beyond the limits is refused and other failures count as malformed; either way the
    // parser does not see it.
    if (const auto check = XmlStateReader::checkText (raw, rawBytes, limits); check.verdict != XmlStateReader::TextCheck::within)
        return { nullptr, check.verdict == XmlStateReader::TextCheck::beyondLimits ? Outcome::refused : Outcome::malformed, check.reason };

    if (auto root = juce::XmlDocument::parse (document))
        return { std::move (root), Outcome::read, {} };

    return { nullptr, Outcome::malformed, "it is not well-formed XML" };
}

std::unique_ptr<juce::XmlElement> PresetFile::parse (const juce::File& file)
{
    // A null root stands for every failure alike; read also gives the outcome and the reason.
    return read (file).root;
}

std::unique_ptr<juce::XmlElement> PresetFile::parseBytes (const void* data, size_t numBytes)
{
    return readBytes (data, numBytes).root;
}

std::unique_ptr<juce::XmlElement> PresetFile::parseText (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    const auto numBytes = std::strlen (raw);

    if (numBytes == 0 || numBytes > (size_t) maxFileBytes)
        return {};

    return readBytes (raw, numBytes).root;
}

// Recurses once per element level, so maxNesting bounds the depth only for elements that came
// through readBytes. Each value arrives as a string, whatever type it had before toXml.
juce::ValueTree PresetFile::toTree (const juce::XmlElement& element)
{
    juce::ValueTree tree (element.getTagName());

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const juce::Identifier key (element.getAttributeName (i));

        if (! isLocalOnlyKey (key))
            tree.setProperty (key, element.getAttributeValue (i), nullptr);
    }

    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (toTree (*child), nullptr);

    return tree;
}
