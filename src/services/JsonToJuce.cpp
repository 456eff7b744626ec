#include "services/JsonToJuce.h"

#include "core/AtomicFileWriter.h"
#include "core/FolderLayout.h"

#include <string>
#include <string_view>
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
} // namespace

bool JsonToJuceReader::prepareForParsing (const juce::String& text, juce::String& prepared, int depthLimit)
{
    // UTF-8 keeps every structural character a single byte, so a byte scan sees the structure.
    // The scan must read strings exactly as the framework's parser does (it takes '...' as well as
    // "..." for values), or brackets hidden in what it takes for a string escape the depth bound.
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::vector<size_t> emptyNames;

    // Separators seen so far in each open object or array, and the cost of filling the tree: a
    // property set on a value tree (and on the parser's objects) searches the names already there,
    // so a container of n entries costs about n * n.
    std::vector<int> separators;
    separators.reserve ((size_t) juce::jmax (0, depthLimit) + 1);
    double quadraticCost = 0.0;

    const auto closeContainer = [&separators, &quadraticCost]
    {
        const auto entries = (double) separators.back() + 1.0;
        quadraticCost += entries * entries;
        separators.pop_back();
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

            if (c == '"' && i == start + 1)
            {
                auto next = i + 1;
                while (next < bytes.size() && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) bytes[next]))
                    ++next;

                if (next < bytes.size() && bytes[next] == ':')
                    emptyNames.push_back (start);
            }
        }
        else if (c == '{' || c == '[')
        {
            if ((int) separators.size() >= depthLimit)
                return false;

            separators.push_back (0);
        }
        else if (c == '}' || c == ']')
        {
            if (separators.empty())
                break; // the parser stops here too: nothing after it is read

            closeContainer();
        }
        else if (c == ',' && ! separators.empty())
        {
            if (++separators.back() >= maxEntries)
                return false;
        }
    }

    // A text cut short still costs the parser what it read before it failed.
    while (! separators.empty())
        closeContainer();

    if (quadraticCost > maxQuadraticCost)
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

    // The framework's parser recurses once per level: bound the depth before it runs.
    juce::String prepared;
    if (! prepareForParsing (json, prepared, maxDepth))
        return false;

    if (! juce::JSON::parse (prepared, parsedValue).wasOk())
        return false;

    ReadObject (juce::var (parsedValue), destination, 0);
    return true;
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
