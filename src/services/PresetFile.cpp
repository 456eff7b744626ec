#include "services/PresetFile.h"

#include "core/AtomicFileWriter.h"
#include "core/XmlStateReader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

juce::String PresetFile::stateToHex (const juce::MemoryBlock& state)
{
    return juce::String::toHexString (state.getData(), (int) state.getSize(), 1);
}

juce::MemoryBlock PresetFile::hexToState (const juce::String& text)
{
    juce::MemoryBlock result;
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
    return std::isfinite (value) ? (int) std::llround (juce::jlimit (-1.0e6, 1.0e6, value) * 100.0) : 0;
}

bool PresetFile::isLocalOnlyKey (const juce::Identifier& key)
{
    return key.toString().equalsIgnoreCase ("path") || key.toString().equalsIgnoreCase ("file");
}

std::unique_ptr<juce::XmlElement> PresetFile::toXml (const juce::ValueTree& tree)
{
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
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return { nullptr, Outcome::missing, "there is no file" };

    // Not blocking, and the type is judged on what was opened: a pipe given a preset's name
    // would otherwise hold the open (and the thread) until something writes into it.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
    {
        const int error = errno;

        if (error == ENOENT || error == ENOTDIR)
            return { nullptr, Outcome::missing, "there is no such file" };

        return { nullptr, Outcome::unreadable, "it cannot be opened (" + juce::String (std::strerror (error)) + ")" };
    }

    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };

    struct stat status {};

    if (::fstat (fd, &status) != 0)
        return { nullptr, Outcome::unreadable, "it cannot be examined (" + juce::String (std::strerror (errno)) + ")" };

    if (S_ISDIR (status.st_mode))
        return { nullptr, Outcome::missing, "a folder has its name" };

    if (! S_ISREG (status.st_mode))
        return { nullptr, Outcome::refused, "it is not a regular file" };

    if (status.st_size > maxFileBytes)
        return { nullptr, Outcome::refused, "it is larger than " + juce::String (maxFileBytes / (1024 * 1024)) + " MB" };

    juce::HeapBlock<char> bytes ((size_t) status.st_size + 1);
    size_t total = 0;

    // A file that grows while it is read is read to its size when opened, plus the one byte
    // that tells it grew: that is then refused as oversized only when it passes the limit.
    while (total <= (size_t) status.st_size)
    {
        const auto got = ::read (fd, bytes.get() + total, (size_t) status.st_size + 1 - total);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            return { nullptr, Outcome::unreadable, "it cannot be read (" + juce::String (std::strerror (errno)) + ")" };
        }

        if (got == 0)
            break;

        total += (size_t) got;
    }

    return readBytes (bytes.get(), total);
}

PresetFile::Reading PresetFile::readBytes (const void* data, size_t numBytes)
{
    auto* text = static_cast<const char*> (data);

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
    const auto rawBytes = std::strlen (raw);

    if (rawBytes == 0)
        return { nullptr, Outcome::malformed, "it holds no text" };

    XmlStateLimits limits;
    limits.maxTextBytes = (size_t) maxFileBytes;
    limits.maxDepth = maxNesting;

    if (const auto check = XmlStateReader::checkText (raw, rawBytes, limits); check.verdict != XmlStateReader::TextCheck::within)
        return { nullptr, check.verdict == XmlStateReader::TextCheck::beyondLimits ? Outcome::refused : Outcome::malformed, check.reason };

    if (auto root = juce::XmlDocument::parse (document))
        return { std::move (root), Outcome::read, {} };

    return { nullptr, Outcome::malformed, "it is not well-formed XML" };
}

std::unique_ptr<juce::XmlElement> PresetFile::parse (const juce::File& file)
{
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
