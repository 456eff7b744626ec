// What of a preset file leaves the machine: every place on the disk, in the document and in the
// processor state inside it, goes as its file name; the asset given names the response; a
// document or state that cannot be read is not sent at all.

#include <gtest/gtest.h>

#include "core/SafeValueTreeReader.h"
#include "services/PresetFile.h"
#include "services/SharedPreset.h"

namespace shared_preset_test
{
namespace
{
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}

juce::MemoryBlock documentOf (const juce::ValueTree& preset)
{
    const auto text = PresetFile::toDocument (preset);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::ValueTree sentTree (const juce::MemoryBlock& sent)
{
    const auto root = PresetFile::parseBytes (sent.getData(), sent.getSize());
    return root != nullptr ? PresetFile::toTree (*root) : juce::ValueTree();
}
} // namespace

TEST (SharedPreset, APlaceOnAnyDiskIsCutToItsFileNameAndOtherTextsStay)
{
    const struct { const char* text; const char* sent; } rows[] {
        { "/home/mara/Sounds/Garden Shed.wav", "Garden Shed.wav" },
        { "~/Sounds/Shed.wav", "Shed.wav" },
        { "C:\\Users\\Mara\\Music\\Hall.wav", "Hall.wav" },
        { "c:/Users/Mara/Hall.wav", "Hall.wav" },
        { "\\\\server\\share\\Hall.wav", "Hall.wav" },
        { "file:///home/mara/Hall.wav", "Hall.wav" },
        { "/home/mara/Sounds/", "Sounds" },
        { "Garden Shed.wav", "Garden Shed.wav" },
        { "http://127.0.0.1:9/API/Media/1/x.wav", "http://127.0.0.1:9/API/Media/1/x.wav" },
        { "reverb/room", "reverb/room" },
        { "1/4", "1/4" },
        { "", "" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (SharedPreset::withoutFolders (juce::String (row.text)), row.sent) << row.text;
}

TEST (SharedPreset, TheDocumentSentNamesTheResponseByFileNameAndAssetAndNoFolderAnywhere)
{
    // A processor state as a save writes it: the response's path on the root and in the stage,
    // and a stage's own state kept as bytes that names a path too.
    juce::ValueTree inner ("Inner");
    inner.setProperty ("lastFolder", "/home/mara/Sounds", nullptr);

    juce::ValueTree scene ("Hollowtap");
    scene.setProperty ("convFile", "/home/mara/Sounds/Garden Shed.wav", nullptr);
    scene.setProperty ("loaded_preset", "Garden Shed Mine", nullptr);
    juce::ValueTree stage ("Convolution");
    stage.setProperty ("file", "/home/mara/Sounds/Garden Shed.wav", nullptr);
    stage.setProperty ("blob", bytesOf (inner), nullptr);
    scene.appendChild (stage, nullptr);

    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", "Garden Shed Mine", nullptr);
    preset.setProperty ("comments", "recorded at /home/mara", nullptr); // the user's own words
    preset.setProperty ("image", "/home/mara/Pictures/shed.png", nullptr);
    preset.setProperty ("state", PresetFile::stateToHex (bytesOf (scene)), nullptr);
    juce::ValueTree oldAsset ("asset");
    oldAsset.setProperty ("id", 7102, nullptr);
    preset.appendChild (oldAsset, nullptr);

    juce::ValueTree clip ("response");
    clip.setProperty ("id", 20001, nullptr);
    clip.setProperty ("file_name", "Garden Shed.wav", nullptr);

    const auto sent = SharedPreset::documentFor (documentOf (preset).getData(), documentOf (preset).getSize(), clip);
    const auto tree = sentTree (sent);
    ASSERT_TRUE (tree.isValid()) << sent.toString();

    EXPECT_EQ (tree["name"].toString(), "Garden Shed Mine");
    EXPECT_EQ (tree["comments"].toString(), "recorded at /home/mara") << "words are not places";
    EXPECT_EQ (tree["image"].toString(), "shed.png");
    EXPECT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ ((int) tree.getChildWithName ("asset")["id"], 20001) << "the clip the service holds";

    const auto state = SafeValueTreeReader::readFromData (PresetFile::hexToState (tree["state"].toString()));
    ASSERT_TRUE (state.isValid());
    EXPECT_EQ (state["convFile"].toString(), "Garden Shed.wav");
    EXPECT_EQ (state["loaded_preset"].toString(), "Garden Shed Mine");
    EXPECT_EQ (state.getChild (0)["file"].toString(), "Garden Shed.wav");
    const auto* blob = state.getChild (0)["blob"].getBinaryData();
    ASSERT_NE (blob, nullptr);
    EXPECT_EQ (SafeValueTreeReader::readFromData (*blob)["lastFolder"].toString(), "Sounds");

    const auto stateText = PresetFile::hexToState (tree["state"].toString()).toString();
    EXPECT_FALSE (stateText.contains ("/home/mara"));
    EXPECT_FALSE (sent.toString().contains ("/home/mara/"));

    // Without a clip of its own, the document keeps the asset it had.
    const auto kept = sentTree (SharedPreset::documentFor (documentOf (preset).getData(), documentOf (preset).getSize(), {}));
    EXPECT_EQ ((int) kept.getChildWithName ("asset")["id"], 7102);
}

TEST (SharedPreset, WhatCannotBeReadIsNotSent)
{
    juce::ValueTree unreadable ("Preset");
    unreadable.setProperty ("name", "Broken", nullptr);
    unreadable.setProperty ("state", "00 11 22 33", nullptr);

    const juce::MemoryBlock notXml ("not a preset /home/mara", 23);

    for (const auto& bytes : { documentOf (unreadable), notXml, juce::MemoryBlock() })
        EXPECT_TRUE (SharedPreset::documentFor (bytes.getData(), bytes.getSize(), {}).isEmpty());
}
} // namespace shared_preset_test
