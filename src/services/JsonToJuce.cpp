#include "services/JsonToJuce.h"

#include "core/AtomicFileWriter.h"
#include "core/FolderLayout.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

JsonToJuceReader::JsonToJuceReader() : juce::Thread ("json reader thread") {}

JsonToJuceReader::~JsonToJuceReader()
{
    // A conversion is bounded by maxDepth and the reply size, so it always ends on its own.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

namespace
{
/** Stands for a member named "": the framework's parser refuses (and asserts on) empty names, so
    they are renamed before parsing and skipped when read. A key can only carry this control
    character through an escape, and such a key is skipped alike. */
const juce::String& emptyNameMarker()
{
    static const juce::String marker = juce::String::charToString (1) + "empty";
    return marker;
}

/** Reads JSON text straight into a value tree by the rules of JsonToJuceReader, with the
    framework's parser's reading of the text (single-quoted strings, its escapes and numbers, and
    whatever follows the outermost object ignored), without building the framework's objects on
    the way: the tree is the only thing made, so a reply costs what its tree costs. The depth and
    the other bounds were checked before. */
class DirectReader
{
public:
    explicit DirectReader (const juce::String& text)
        : p (text.toRawUTF8()), end (p + text.getNumBytesAsUTF8()) {}

    /** False for text that is neither empty, an object nor an array, or that does not parse. */
    bool read (juce::ValueTree& tree)
    {
        skipWhitespace();

        if (p == end)
            return true;

        const auto c = *p++;

        if (c == '{')
            return readObject (tree);

        if (c == '[')
            return readArray (tree);

        return false;
    }

private:
    /** One member of an object, kept until the object ends: members go into the tree in the
        reverse of their order in the text. */
    struct Member
    {
        juce::Identifier name;
        juce::var value;
        juce::ValueTree child;
    };

    enum class Kind { scalar, container, failed };

    void skipWhitespace()
    {
        while (p != end && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) *p))
            ++p;
    }

    bool readString (char quote, juce::String& out)
    {
        // Most strings have no escape: they are taken as they stand.
        const auto* start = p;

        while (p != end && *p != quote && *p != '\\')
            ++p;

        if (p == end)
            return false;

        if (*p == quote)
        {
            out = juce::String::fromUTF8 (start, (int) (p - start));
            ++p;
            return true;
        }

        juce::MemoryOutputStream buffer (256);
        buffer.write (start, (size_t) (p - start));

        while (p != end)
        {
            const auto c = *p++;

            if (c == quote)
            {
                out = buffer.toUTF8();
                return true;
            }

            if (c != '\\')
            {
                buffer.writeByte (c);
                continue;
            }

            if (p == end)
                return false;

            juce::juce_wchar escaped = (unsigned char) *p++;

            switch (escaped)
            {
                case 'a': escaped = '\a'; break;
                case 'b': escaped = '\b'; break;
                case 'f': escaped = '\f'; break;
                case 'n': escaped = '\n'; break;
                case 'r': escaped = '\r'; break;
                case 't': escaped = '\t'; break;
                case 'u':
                {
                    escaped = 0;

                    for (int i = 0; i < 4; ++i)
                    {
                        const auto digit = p != end ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p++) : -1;

                        if (digit < 0)
                            return false;

                        escaped = (escaped << 4) + (juce::juce_wchar) digit;
                    }

                    break;
                }
                default:
                    // Any other escaped byte stands for itself (the start of a character included).
                    buffer.writeByte ((char) escaped);
                    continue;
            }

            if (escaped == 0)
                return false;

            buffer.appendUTF8Char (escaped);
        }

        return false;
    }

    /** Reads a member's name (after its opening quote); invalid for "". The names of one reply
        repeat: each spelling is looked up in the framework's string pool once. */
    bool readName (juce::Identifier& out)
    {
        const auto* start = p;

        while (p != end && *p != '"' && *p != '\\')
            ++p;

        if (p != end && *p == '"')
        {
            const std::string_view spelling (start, (size_t) (p - start));
            ++p;

            if (spelling.empty())
                return true;

            if (const auto known = names.find (spelling); known != names.end())
                out = known->second;
            else
                out = names.emplace (spelling, juce::Identifier (juce::String::fromUTF8 (start, (int) spelling.size()))).first->second;

            return true;
        }

        p = start;
        juce::String name;

        if (! readString ('"', name))
            return false;

        if (name.isNotEmpty())
            out = name;

        return true;
    }

    static const juce::Identifier& emptyName()
    {
        static const juce::Identifier marker (emptyNameMarker());
        return marker;
    }

    bool readNumber (bool negative, juce::var& out)
    {
        const auto* start = p;

        if (p == end || *p < '0' || *p > '9')
            return false;

        juce::uint64 value = 0;

        for (; p != end; ++p)
        {
            const auto c = *p;

            if (c >= '0' && c <= '9')
            {
                value = value * 10 + (juce::uint64) (c - '0');
                continue;
            }

            if (c == 'e' || c == 'E' || c == '.')
            {
                // Read apart from the framework's number reader, whose digit counter overflows on a
                // long exponent; a number no double holds is refused with the reply.
                double asDouble = 0.0;
                const auto [next, error] = std::from_chars (start, end, asDouble, std::chars_format::general);

                if (error != std::errc())
                    return false;

                p = next;
                out = negative ? -asDouble : asDouble;
                return true;
            }

            if (juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) c) || c == ',' || c == '}' || c == ']')
                break;

            return false;
        }

        const auto magnitude = (juce::int64) value;
        const auto signedValue = negative ? (juce::int64) (0 - value) : magnitude;
        out = (magnitude >> 31) != 0 ? juce::var (signedValue) : juce::var ((int) signedValue);
        return true;
    }

    bool matchWord (const char* rest)
    {
        for (; *rest != 0; ++rest, ++p)
            if (p == end || *p != *rest)
                return false;

        return true;
    }

    /** Reads one value: a scalar into scalar, an object or an array into a new child of the given
        type. */
    Kind readValue (juce::var& scalar, juce::ValueTree& child, const juce::Identifier& childType)
    {
        skipWhitespace();

        if (p == end)
            return Kind::failed;

        const auto c = *p++;

        switch (c)
        {
            case '{': child = juce::ValueTree (childType); return readObject (child) ? Kind::container : Kind::failed;
            case '[': child = juce::ValueTree (childType); return readArray (child) ? Kind::container : Kind::failed;
            case '"':
            case '\'':
            {
                juce::String text;
                if (! readString (c, text))
                    return Kind::failed;
                scalar = text;
                return Kind::scalar;
            }
            case '-': skipWhitespace(); return readNumber (true, scalar) ? Kind::scalar : Kind::failed;
            case 't': scalar = true; return matchWord ("rue") ? Kind::scalar : Kind::failed;
            case 'f': scalar = false; return matchWord ("alse") ? Kind::scalar : Kind::failed;
            case 'n': scalar = juce::var(); return matchWord ("ull") ? Kind::scalar : Kind::failed;
            default:
                --p;
                return readNumber (false, scalar) ? Kind::scalar : Kind::failed;
        }
    }

    bool readObject (juce::ValueTree& tree)
    {
        std::vector<Member> members;

        for (;;)
        {
            skipWhitespace();

            if (p == end)
                return false;

            const auto c = *p++;

            if (c == '}')
                break;

            if (c != '"')
                return false;

            juce::Identifier identifier;
            if (! readName (identifier))
                return false;

            skipWhitespace();

            if (p == end || *p++ != ':')
                return false;

            // A member "" (or its stand-in) cannot name a property or a child: read and dropped.
            const auto named = identifier.isValid() && identifier != emptyName();

            if (! named)
                identifier = "object";

            Member member { identifier, {}, {} };
            const auto kind = readValue (member.value, member.child, identifier);

            if (kind == Kind::failed)
                return false;

            if (named)
            {
                // A name given twice keeps its first place and its last value, as the framework's
                // parser has it.
                auto same = std::find_if (members.begin(), members.end(), [&] (const Member& m) { return m.name == identifier; });

                if (same != members.end())
                    *same = std::move (member);
                else
                    members.push_back (std::move (member));
            }

            if (const auto next = readSeparator ('}'); next != Next::more)
            {
                if (next == Next::failed)
                    return false;

                break;
            }
        }

        for (auto m = members.rbegin(); m != members.rend(); ++m)
        {
            if (m->child.isValid())
                tree.appendChild (m->child, nullptr);
            else
                tree.setProperty (m->name, m->value, nullptr);
        }

        return true;
    }

    bool readArray (juce::ValueTree& tree)
    {
        static const juce::Identifier objectType ("object");

        for (int index = 0;; ++index)
        {
            skipWhitespace();

            if (p == end)
                return false;

            if (*p == ']')
            {
                ++p;
                return true;
            }

            juce::var scalar;
            juce::ValueTree child;
            const auto kind = readValue (scalar, child, objectType);

            if (kind == Kind::failed)
                return false;

            if (kind == Kind::container)
                tree.appendChild (child, nullptr);
            else
                tree.setProperty (indexName (index), textOf (scalar), nullptr);

            if (const auto next = readSeparator (']'); next != Next::more)
                return next == Next::closed;
        }
    }

    enum class Next { more, closed, failed };

    /** Reads what follows an item: a comma, the container's closer, or anything else (a failure). */
    Next readSeparator (char closer)
    {
        skipWhitespace();

        if (p == end)
            return Next::failed;

        const auto c = *p++;
        return c == ',' ? Next::more : c == closer ? Next::closed : Next::failed;
    }

    /** An array item as the text its property holds; small whole numbers, the usual items of long
        arrays, share one text each. */
    static juce::String textOf (const juce::var& scalar)
    {
        static const auto texts = []
        {
            std::vector<juce::String> made;
            for (int i = 0; i < 1024; ++i)
                made.emplace_back (i);
            return made;
        }();

        if (scalar.isInt() && (int) scalar >= 0 && (int) scalar < (int) texts.size())
            return texts[(size_t) (int) scalar];

        return scalar.toString();
    }

    /** The property name of an array's item: its index, made once per index. */
    static const juce::Identifier& indexName (int index)
    {
        static const auto names = []
        {
            std::vector<juce::Identifier> made;
            for (int i = 0; i < 1024; ++i)
                made.emplace_back (juce::String (i));
            return made;
        }();

        if (index < (int) names.size())
            return names[(size_t) index];

        thread_local juce::Identifier beyond;
        beyond = juce::Identifier (juce::String (index));
        return beyond;
    }

    const char* p;
    const char* const end;
    std::unordered_map<std::string_view, juce::Identifier> names;
};
} // namespace

bool JsonToJuceReader::prepareForParsing (const juce::String& text, juce::String& prepared, int depthLimit)
{
    // UTF-8 keeps every structural character a single byte, so a byte scan sees the structure.
    // The scan must read strings exactly as the framework's parser does (it takes '...' as well as
    // "..." for values), or brackets hidden in what it takes for a string escape the depth bound.
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::vector<size_t> emptyNames;

    // Each open object or array: the separators seen so far and, for an array, how many of its
    // items are objects or arrays (the others become properties named by their index).
    struct Open { bool isObject; int separators; int containers; };
    std::vector<Open> open;
    open.reserve ((size_t) juce::jmax (0, depthLimit) + 1);

    // Every member name is interned by the framework for the life of the process, so the names are
    // counted, as spelt, before any is made.
    std::unordered_set<std::string_view> names;

    const auto propertiesOf = [] (const Open& o) { return o.separators + 1 - (o.isObject ? 0 : o.containers); };

    double fillCost = 0.0;
    const auto closeContainer = [&]
    {
        const auto properties = (double) propertiesOf (open.back());
        fillCost += properties * properties / 2.0;
        open.pop_back();
        return fillCost <= maxPropertyFillCost;
    };

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const auto c = bytes[i];

        if (c == '"' || c == '\'')
        {
            const auto start = i;

            for (++i; i < bytes.size() && bytes[i] != c; ++i)
                if (bytes[i] == '\\')
                    ++i;

            if (c != '"' || open.empty() || ! open.back().isObject)
                continue;

            auto next = i + 1;
            while (next < bytes.size() && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) bytes[next]))
                ++next;

            if (next >= bytes.size() || bytes[next] != ':')
                continue;

            if (i == start + 1)
                emptyNames.push_back (start);
            else if (names.insert (bytes.substr (start + 1, juce::jmin (i, bytes.size()) - start - 1)).second
                     && (int) names.size() > maxDistinctNames)
                return false;
        }
        else if (c == '{' || c == '[')
        {
            if ((int) open.size() >= depthLimit)
                return false;

            if (! open.empty())
                ++open.back().containers;

            open.push_back ({ c == '{', 0, 0 });
        }
        else if (c == '}' || c == ']')
        {
            if (open.empty())
                break; // the reader stops here too: nothing after it is read

            if (! closeContainer())
                return false;
        }
        else if (c == ',' && ! open.empty())
        {
            ++open.back().separators;

            if (propertiesOf (open.back()) > maxProperties)
                return false;
        }
    }

    // A text cut short still costs the reader what it read before it failed.
    while (! open.empty())
        if (! closeContainer())
            return false;

    if (emptyNames.empty())
    {
        prepared = text;
        return true;
    }

    std::string renamed;
    renamed.reserve (bytes.size() + emptyNames.size() * 8);
    size_t copied = 0;

    for (const auto position : emptyNames)
    {
        renamed.append (bytes.substr (copied, position + 1 - copied));
        renamed.append (emptyNameMarker().toRawUTF8());
        copied = position + 1;
    }

    renamed.append (bytes.substr (copied));
    prepared = juce::String::fromUTF8 (renamed.data(), (int) renamed.size());
    return true;
}

bool JsonToJuceReader::ReadJsonSynchronous (const juce::String& json, juce::ValueTree& destination)
{
    targetTree = destination;

    // The bounds come first: nothing is parsed of a reply that breaks them.
    juce::String prepared;
    if (! prepareForParsing (json, prepared, maxDepth))
        return false;

    // Read into the destination itself (copying a large tree in afterwards would cost as much
    // again); a text that fails half-way takes back what it had added.
    const auto childrenBefore = destination.getNumChildren();
    juce::ValueTree propertiesBefore (destination.getType());
    propertiesBefore.copyPropertiesFrom (destination, nullptr);

    if (DirectReader (prepared).read (destination))
        return true;

    while (destination.getNumChildren() > childrenBefore)
        destination.removeChild (destination.getNumChildren() - 1, nullptr);

    destination.copyPropertiesFrom (propertiesBefore, nullptr);
    return false;
}

bool JsonToJuceReader::ReadObject (const juce::var& value, juce::ValueTree& tree, juce::uint16 depth)
{
    if (! value.isObject() && ! value.isArray())
        return false;

    auto* object = value.getDynamicObject();

    if (object == nullptr)
    {
        if (! value.isArray())
            return false;

        ReadArray (value, tree, depth);
        return true;
    }

    const auto members = object->getProperties();

    for (int i = members.size(); --i >= 0;)
    {
        const auto name = members.getName (i);
        const auto& member = *members.getVarPointerAt (i);

        // A member "" cannot name a property or a child.
        if (name.isNull() || name.toString().isEmpty() || name.toString() == emptyNameMarker())
            continue;

        if (member.isArray())
        {
            AddChildToTree (name, tree);
            auto child = tree.getChild (tree.getNumChildren() - 1);
            ReadArray (member, child, (juce::uint16) (depth + 1));
        }
        else if (member.isObject())
        {
            AddChildToTree (name, tree);
            auto child = tree.getChild (tree.getNumChildren() - 1);
            ReadObject (member, child, (juce::uint16) (depth + 1));
        }
        else
        {
            tree.setProperty (name, member, nullptr);
        }
    }

    return true;
}

void JsonToJuceReader::ReadArray (const juce::var& value, juce::ValueTree& tree, juce::uint16 depth)
{
    for (int i = 0; i < value.size(); ++i)
    {
        const auto& element = value[i];

        if (element.isObject() || element.isArray())
        {
            AddChildToTree ("object", tree);
            auto child = tree.getChild (tree.getNumChildren() - 1);
            ReadObject (element, child, (juce::uint16) (depth + 1));
        }
        else
        {
            AddPropertyToTree (juce::String (i), element, tree);
        }
    }
}

void JsonToJuceReader::AddPropertyToTree (const juce::String& name, const juce::var& value, juce::ValueTree& tree)
{
    if (name.isNotEmpty())
        tree.setProperty (name, value.toString(), nullptr);
}

void JsonToJuceReader::AddChildToTree (const juce::Identifier& type, juce::ValueTree& tree)
{
    tree.appendChild (juce::ValueTree (type), nullptr);
}

void JsonToJuceReader::run()
{
    juce::CriticalSection unshared;
    const juce::ScopedLock lock (treeLock != nullptr ? *treeLock : unshared);
    ReadObject (juce::var (parsedValue), targetTree, 0);
}

bool JsonToJuceReader::saveToFile()
{
    if (! targetTree.hasProperty ("Artist") || ! targetTree.hasProperty ("filename"))
        return false;

    // The name comes from a reply: it must stay one file inside the folder.
    const auto name = juce::File::createLegalFileName (targetTree["Artist"].toString() + "_"
                                                       + targetTree["filename"].toString());

    if (name.isEmpty() || name == "." || name == "..")
        return false;

    const auto folder = appDir().getChildFile ("TrackData");

    if (! folder.isDirectory())
    {
        folder.deleteFile();

        if (! folder.createDirectory() && ! folder.isDirectory())
            return false;
    }

    const auto tree = targetTree;
    const auto written = AtomicFileWriter::write (folder.getChildFile (name), [&tree] (juce::OutputStream& out)
    {
        tree.writeToStream (out);
        return true;
    });

    if (written.failed())
        return false;

    savedPath = targetTree["path"].toString();
    sendChangeMessage();
    return true;
}
