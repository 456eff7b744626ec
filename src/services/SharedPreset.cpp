/*
 * Rewrites a preset so that a text which starts like a place on a disk keeps only its last name.
 * documentFor() parses the bytes into a tree, cleans it, puts the given asset in, then decodes the
 * state, cleans the scene in it and encodes it again in the form it had. removeLocalPlaces() walks
 * a tree and withoutFolders() treats each value; they call each other when a value holds a tree as
 * bytes, so nested trees are cleaned too.
 */
#include "services/SharedPreset.h"

#include "core/SafeValueTreeReader.h"
#include "core/StoredScene.h"
#include "services/PresetFile.h"

namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356; // the framework's binary-XML marker

/** The older binary-XML form of a state, as the framework writes it: marker, text length, text and
    a closing zero. */
juce::MemoryBlock binaryXmlOf (const juce::ValueTree& scene)
{
    juce::MemoryBlock block;
    const auto xml = scene.createXml();

    if (xml == nullptr)
        return block;

    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) binaryXmlMagic);
        // Holds the place of the text length, which is known only once the text is written.
        out.writeInt (0);
        xml->writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    // The 9 bytes are the marker (4), the length (4) and the closing zero (1): a block of 109
    // bytes holds 100 bytes of text.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (block.getSize() - 9));
    block.copyFrom (&length, 4, sizeof (length));
    return block;
}

juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}
} // namespace

bool SharedPreset::namesLocalPlace (const juce::String& text)
{
    const auto t = text.trimStart();

    if (t.startsWithChar ('/') || t.startsWithChar ('\\') || t == "~" || t.startsWith ("~/") || t.startsWithIgnoreCase ("file:"))
        return true;

    // A drive letter: "C:\Users\..." or "C:/Users/...".
    return t.length() >= 3 && juce::CharacterFunctions::isLetter (t[0]) && t[1] == ':' && (t[2] == '\\' || t[2] == '/');
}

juce::String SharedPreset::withoutFolders (const juce::String& text)
{
    if (! namesLocalPlace (text))
        return text;

    // Separators at the end go first, so that a folder keeps its name: "/home/me/sounds/" becomes
    // "sounds".
    const auto trimmed = text.trim().trimCharactersAtEnd ("/\\");
    // Whichever separator comes later counts. With none, both searches give -1 and the whole text
    // stays, as for "~".
    return trimmed.substring (juce::jmax (trimmed.lastIndexOfChar ('/'), trimmed.lastIndexOfChar ('\\')) + 1);
}

juce::var SharedPreset::withoutFolders (const juce::var& value)
{
    if (value.isString())
        return withoutFolders (value.toString());

    if (const auto* items = value.getArray())
    {
        // A new array, because copies of a var share theirs and the caller's value must not
        // change.
        juce::Array<juce::var> cleaned;

        for (const auto& item : *items)
            cleaned.add (withoutFolders (item));

        return cleaned;
    }

    // A tree kept as bytes (a stage's or a hosted plug-in's own state) holds places of its own.
    if (const auto* block = value.getBinaryData())
    {
        if (auto inner = SafeValueTreeReader::readFromData (*block); inner.isValid())
        {
            removeLocalPlaces (inner);
            return treeBytes (inner);
        }
    }

    return value;
}

// The tree is passed by value but is a handle to shared data, so the caller's tree is changed in
// place.
void SharedPreset::removeLocalPlaces (juce::ValueTree tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);

        // Replacing the value of an existing property leaves the order alone, so the index stays
        // valid during the loop.
        if (const auto cleaned = withoutFolders (tree[key]); ! cleaned.equalsWithSameType (tree[key]))
            tree.setProperty (key, cleaned, nullptr);
    }

    for (auto child : tree)
        removeLocalPlaces (child);
}

juce::MemoryBlock SharedPreset::documentFor (const void* data, size_t numBytes, const juce::ValueTree& asset)
{
    const auto reading = PresetFile::readBytes (data, numBytes);

    if (reading.root == nullptr)
        return {};

    auto preset = PresetFile::toTree (*reading.root);
    removeLocalPlaces (preset);

    if (asset.isValid() && asset.hasProperty ("id"))
    {
        // A fresh node takes the properties only, leaving the caller's asset untouched. Without an
        // "id", the file's own "asset" child stays, already cleaned above.
        juce::ValueTree named ("asset");
        named.copyPropertiesFrom (asset, nullptr);
        removeLocalPlaces (named);
        preset.removeChild (preset.getChildWithName ("asset"), nullptr);
        preset.addChild (named, 0, nullptr);
    }

    if (preset.hasProperty ("state"))
    {
        // The state is hex text, so the cleaning above could not see the places inside it.
        const auto state = PresetFile::hexToState (preset["state"].toString());
        StoredScene stored;

        if (StoredScene::read (state.getData(), state.getSize(), stored).failed())
            return {};

        removeLocalPlaces (stored.scene);
        preset.setProperty ("state", PresetFile::stateToHex (stored.olderForm ? binaryXmlOf (stored.scene) : treeBytes (stored.scene)),
                            nullptr);
    }

    const auto document = PresetFile::toDocument (preset);
    // The block copies the text's bytes, without the closing zero.
    return { document.toRawUTF8(), document.getNumBytesAsUTF8() };
}
