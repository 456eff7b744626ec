// The .fx preset file: its exact bytes, the state round trip, reading hexadecimal with or without
// blanks, unusable files, and saving that reports failure and writes before it deletes.

#include <gtest/gtest.h>

#include "core/SafeValueTreeReader.h"
#include "services/PresetFolders.h"
#include "services/PresetTestSupport.h"

#include <atomic>

namespace preset_file_test
{

using namespace hollowtap::test;

namespace
{
// Adds no members of its own; the processor and library used in these tests come from
// PresetLibraryTest.
class PresetFileFormat : public PresetLibraryTest
{
};

using Attributes = std::vector<std::pair<juce::String, juce::String>>;

/** The document as the format prescribes it, built from its rules: the declaration and an empty
    line, the "Preset" element whose attributes move to a new line (indented to just after the tag)
    once the line has passed 60 characters, the asset child indented by two, CR LF line ends. */
juce::String expectedDocument (const Attributes& attributes, const juce::String& assetElement)
{
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Preset");
    int lineLength = 0;

    for (const auto& [key, value] : attributes)
    {
        // The length is tested before an attribute is added and leaves out the tag itself. In the
        // saved-preset test, name, pack, id and product_name take 17 + 12 + 7 + 24 = 60
        // characters. That is not more than 60, so product_version still joins the first line,
        // bringing it to 83, and state opens the second.
        if (lineLength > 60)
        {
            // Seven blanks match the width of "<Preset". The attribute brings its own leading
            // blank, so it lines up under the first attribute of the line above.
            text << "\r\n" << juce::String::repeatedString (" ", juce::String ("Preset").length() + 1);
            lineLength = 0;
        }

        const auto attribute = " " + key + "=\"" + value + "\"";
        text << attribute;
        lineLength += attribute.length();
    }

    return text + ">\r\n  " + assetElement + "\r\n</Preset>\r\n";
}
} // namespace

TEST_F (PresetFileFormat, ASavedPresetHasExactlyTheDocumentTheFormatDescribes)
{
    // Values below 0x10 show that a byte is written with two digits: 0x0f must give "0f", not "f".
    const juce::uint8 bytes[] = { 0x00, 0x0f, 0xa0, 0xff };
    // A fixed state makes the state attribute predictable, so the whole document can be compared
    // as text.
    processor.fixedState = juce::MemoryBlock (bytes, sizeof (bytes));

    // A juce::ValueTree copy refers to the same data, so the properties set below land in the
    // processor's own metadata.
    auto meta = processor.meta;
    meta.setProperty ("name", "Dark Room", nullptr);
    meta.setProperty ("pack", "Core", nullptr);
    meta.setProperty ("id", 5, nullptr);
    meta.setProperty ("owned", true, nullptr);          // never written
    meta.setProperty ("path", "/elsewhere/x.fx", nullptr); // local only
    meta.setProperty ("two words", "x", nullptr);        // not an XML name: skipped
    meta.setProperty ("file", "Core/x.fx", nullptr);     // local only
    auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 9, nullptr);
    asset.setProperty ("name", "Room", nullptr);

    ASSERT_TRUE (library.saveCurrentPreset().wasOk());

    // The folder is "User" although the pack property says "Core". The file keeps "Core" as its
    // attribute, so the place of a file and its pack attribute may differ.
    const auto file = userPluginFolder().getChildFile ("User/Dark Room.fx");
    ASSERT_TRUE (file.existsAsFile()) << "an ordinary user's save goes to the \"User\" pack";

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));

    // Attributes keep the order in which they were set. The last four are not set in this test,
    // and preset_name repeats the name.
    const auto expected = expectedDocument ({ { "name", "Dark Room" },
                                              { "pack", "Core" },
                                              { "id", "5" },
                                              { "product_name", "Scripted" },
                                              { "product_version", "0.20" },
                                              { "state", "00 0f a0 ff" },
                                              { "preset_name", "Dark Room" } },
                                            "<asset id=\"9\" name=\"Room\"/>");

    EXPECT_EQ (written.toString(), expected);
    // The size check catches bytes that a text comparison can miss, such as a zero byte, where a
    // string comparison ends.
    EXPECT_EQ (written.getSize(), (size_t) expected.getNumBytesAsUTF8()) << "byte for byte";
    EXPECT_EQ (processor.meta["product_version"].toString(), "0.20") << "the metadata carries the saved version";
    EXPECT_EQ (processor.meta["owned"], juce::var (true)) << "the metadata itself keeps what the file leaves out";
}

TEST_F (PresetFileFormat, SavingThenLoadingGivesTheIdenticalStateBytes)
{
    // 0.37 and 5 are the marks by which the second processor's scene is recognised at the end.
    processor.param ("Depth").setParamValue (0.37f);
    processor.custom = 5;
    processor.meta.setProperty ("name", "Round Trip", nullptr);

    ASSERT_TRUE (library.saveCurrentPreset().wasOk());
    // Taken after the save and compared with the bytes in the file, so saving must not leave the
    // processor with a state other than the one it wrote.
    const auto saved = hostStateOf (processor);

    const auto file = library.getPresetFile ("Round Trip");
    ASSERT_TRUE (file.existsAsFile());
    const auto tree = library.loadPresetXml (file);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (PresetFile::hexToState (tree["state"].toString()), saved);
    EXPECT_FALSE (tree.hasProperty ("path")) << "where the file lies is never read from it";

    // Another processor loads the preset and ends with the same scene.
    PresetTestProcessor other;
    // The second library finds the preset through the shared folders on disk; nothing is handed
    // over in memory.
    PresetLibrary otherLibrary (other);
    otherLibrary.loadPreset ("Round Trip", false);
    // loadPreset returns while the scene is still on its way, so parameter values may be read only
    // after the wait below.
    EXPECT_TRUE (other.isSceneInFlight()) << "the state arrives through the scene-load handshake";
    ASSERT_TRUE (waitUntilSceneApplied (other));
    EXPECT_NEAR (other.param ("Depth").getParamValue(), 0.37f, 1.0e-6f);
    EXPECT_EQ (other.custom.load(), 5);
    // Both properties are set by loading, since the file holds neither. "path" is the full path
    // and "file" is the part below the plug-in's preset folder, pack included.
    EXPECT_EQ (other.meta["path"].toString(), file.getFullPathName());
    EXPECT_EQ (other.meta["file"].toString(), "User/Round Trip.fx");
}

TEST (PresetFileHex, StatesReadAlikeWithOrWithoutBlanks)
{
    const juce::uint8 bytes[] = { 0x00, 0x0f, 0xa0, 0xff };
    const juce::MemoryBlock expected (bytes, sizeof (bytes));

    EXPECT_EQ (PresetFile::stateToHex (expected), "00 0f a0 ff");

    // Characters that are not hexadecimal digits are skipped and the digits left over are paired.
    // "xyz000fa0ff" loses three letters, and "000fa0ff0" has nine digits, of which the last finds
    // no partner and is dropped.
    for (const auto* text : { "00 0f a0 ff", "000fa0ff", "00\r\n0F A0\tff", "00-0f:a0,ff", "xyz000fa0ff", "000fa0ff0" })
        EXPECT_EQ (PresetFile::hexToState (text), expected) << "\"" << text << "\"";

    EXPECT_TRUE (PresetFile::hexToState ("").isEmpty());
    EXPECT_TRUE (PresetFile::hexToState ("0").isEmpty()) << "a lone digit is no byte";
    // The "e" of "hex" is a valid digit, but it stands alone and so makes no byte.
    EXPECT_TRUE (PresetFile::hexToState ("not hex").isEmpty());
}

TEST_F (PresetFileFormat, AFileWhoseHexHasNoBlanksLoadsLikeOneWithBlanks)
{
    processor.param ("Depth").setParamValue (0.61f);
    const auto state = hostStateOf (processor);

    for (const auto* name : { "With Blanks", "Without Blanks" })
    {
        // The document is produced by the real writer, so the two files differ in their name and
        // in the blanks of the state, and in nothing else.
        auto text = PresetFile::toDocument ([&] {
            juce::ValueTree tree ("Preset");
            tree.setProperty ("name", name, nullptr);
            tree.setProperty ("product_name", "Scripted", nullptr);
            tree.setProperty ("product_version", "0.20", nullptr);
            // A group size of 0 makes juce::String::toHexString write the digits without blanks.
            tree.setProperty ("state", juce::String (name) == "With Blanks" ? PresetFile::stateToHex (state)
                                                                           : juce::String::toHexString (state.getData(), (int) state.getSize(), 0),
                              nullptr);
            return tree;
        }());
        writeText (userPluginFolder().getChildFile ("User").getChildFile (juce::String (name) + ".fx"), text);

        PresetTestProcessor target;
        PresetLibrary targetLibrary (target);
        // A fresh processor is used for each name, so the second load cannot pass on what the
        // first one left behind.
        targetLibrary.loadPreset (name, false);
        // The session the state was saved with stays the project's: a preset brings the sound.
        auto expected = SafeValueTreeReader::readFromData (state);
        // The session child is taken out of the expected tree because loading a preset leaves it
        // out. If there were none, removeChild would get an invalid tree and do nothing.
        expected.removeChild (expected.getChildWithName ("session"), nullptr);
        // isEquivalentTo compares properties and children in depth, without regard to the order of
        // properties.
        EXPECT_TRUE (target.state.isEquivalentTo (expected)) << name;
        // The loop does not wait for the scene to be applied, so the load threads are stopped
        // before the processor and its library are destroyed at the end of the pass.
        target.stopLoadThreads();
    }
}

// The same unusable text is put in both the user's and the factory folder, so the location alone
// decides whether the file is deleted.
TEST_F (PresetFileFormat, MalformedFilesAreDeletedOnlyInsideTheUsersPresetFolder)
{
    // Files read whole and found not to be documents; one refused unread (nesting too deep, a
    // document type) may be sound and stays (preset_refused_test), as does a well-formed one we
    // cannot use (preset_unusable_test).
    struct Case { juce::String text; const char* shows; };
    const Case cases[] = {
        { "", "an empty file" },
        { "not xml at all", "no document" },
        { "<Preset name=\"Cut\" state=\"0a", "a document cut short" },
        { "<html><body>not closed</html>", "elements that do not match" },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        // A new number per case keeps a file left from an earlier case from being mistaken for
        // this one; the factory copies do remain.
        const auto name = "Broken " + juce::String (++index);
        const auto user = writeText (userPluginFolder().getChildFile ("User").getChildFile (name + ".fx"), c.text);
        const auto factory = writeText (factoryPluginFolder().getChildFile ("Core").getChildFile (name + ".fx"), c.text);

        EXPECT_FALSE (library.loadPresetXml (factory).isValid()) << c.shows;
        EXPECT_TRUE (factory.existsAsFile()) << "a factory file is never deleted: " << c.shows;

        EXPECT_FALSE (library.loadPresetXml (user).isValid()) << c.shows;
        EXPECT_FALSE (user.existsAsFile()) << "an unusable user file goes: " << c.shows;
    }
}

// A save has to write the new file first and remove same-named copies afterwards; the other way
// round, a failed write would cost the user the last copy.
TEST_F (PresetFileFormat, ASaveThatCannotWriteReportsFailureAndDeletesNothing)
{
    const auto otherPack = writePreset (userPluginFolder().getChildFile ("Core/Dark Room.fx"), "Dark Room");
    // A plain file with the folder's name keeps the pack folder from being created. This makes the
    // write fail without relying on access rights, which some accounts are exempt from.
    writeText (userPluginFolder().getChildFile ("User"), "a file where the pack folder belongs");

    processor.meta.setProperty ("name", "Dark Room", nullptr);
    const auto result = library.saveCurrentPreset();

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (otherPack.existsAsFile()) << "the copy in another pack goes only after a successful write";

    for (const auto* badName : { "../Escaped", "Dark*", "a/b", "" })
    {
        processor.meta.setProperty ("name", badName, nullptr);
        // Saving also knows a preset_name, so it is removed to leave the bad name as the sole
        // candidate.
        processor.meta.removeProperty ("preset_name", nullptr);
        EXPECT_TRUE (library.saveCurrentPreset().failed()) << badName;
    }

    // "../Escaped" would end up in one of these places if it were resolved against the pack folder
    // or the folder above it.
    EXPECT_FALSE (presetDir().getChildFile ("Escaped.fx").exists());
    EXPECT_FALSE (userPluginFolder().getChildFile ("Escaped.fx").exists());
}

// The three user copies cover a file directly in the plug-in's folder, one in another pack, and
// one whose name differs in letter case. "Bright Hall" shows that other presets in a searched pack
// stay.
TEST_F (PresetFileFormat, SavingReplacesTheSameNamedCopiesOfOtherPacksButNeverAFactoryFile)
{
    const auto stray = writePreset (userPluginFolder().getChildFile ("Dark Room.fx"), "Dark Room");
    const auto core = writePreset (userPluginFolder().getChildFile ("Core/Dark Room.fx"), "Dark Room");
    const auto night = writePreset (userPluginFolder().getChildFile ("Night/dark room.fx"), "Dark Room");
    const auto other = writePreset (userPluginFolder().getChildFile ("Core/Bright Hall.fx"), "Bright Hall");
    const auto factory = writePreset (factoryPluginFolder().getChildFile ("Core/Dark Room.fx"), "Dark Room");

    processor.meta.setProperty ("name", "Dark Room", nullptr);
    ASSERT_TRUE (library.saveCurrentPreset().wasOk());

    EXPECT_TRUE (userPluginFolder().getChildFile ("User/Dark Room.fx").existsAsFile());
    EXPECT_FALSE (stray.exists());
    EXPECT_FALSE (core.exists());
    EXPECT_FALSE (night.exists());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_TRUE (factory.existsAsFile());
}

TEST_F (PresetFileFormat, SavingWhileASceneIsBeingAppliedWritesNothing)
{
    // Atomic because the scene callback may run on another thread than the test, which reads one
    // flag and sets the other.
    std::atomic<bool> entered { false }, release { false };
    // Holds the scene load open until the test lets it go, so the save below is certain to meet a
    // load in progress rather than depending on timing.
    processor.onLoadScene = [&] {
        entered = true;
        while (! release)
            juce::Thread::sleep (1);
    };

    restoreHostState (processor, hostStateOf (processor));
    // Without this wait the save could run before the callback has been entered.
    ASSERT_TRUE (pumpUntil ([&] { return entered.load(); }, eventCeilingMs));

    processor.meta.setProperty ("name", "While Loading", nullptr);
    EXPECT_TRUE (library.saveCurrentPreset().failed());
    // Must come before the wait for the scene, since the callback does not return until this is
    // set.
    release = true;
    ASSERT_TRUE (waitUntilSceneApplied (processor));

    EXPECT_FALSE (library.getPresetFile ("While Loading").exists());
    EXPECT_TRUE (library.saveCurrentPreset().wasOk()) << "once the scene is applied, saving works";
}

// The mark comes from comparing sounds, not from a flag raised by an edit: putting a value back
// has to clear it. The test follows that reference sound through loading, projects reopened once
// and twice, and saving.
TEST_F (PresetFileFormat, TheModifiedMarkShowsExactlyWhenTheSoundDiffersFromTheLoadedPreset)
{
    processor.param ("Depth").setParamValue (0.37f);
    processor.meta.setProperty ("name", "Session Sound", nullptr);
    ASSERT_TRUE (library.saveCurrentPreset().wasOk());

    PresetTestProcessor played;
    PresetLibrary playedLibrary (played);
    EXPECT_FALSE (played.isStateModified()) << "nothing loaded, nothing to differ from";

    playedLibrary.loadPreset ("Session Sound", false);
    ASSERT_TRUE (waitUntilSceneApplied (played));
    EXPECT_FALSE (played.isStateModified()) << "just loaded";

    // What a host keeps beside the sound is no edit.
    played.param ("HostOnly").setParamValue (0.9f);
    // Bypass and host-only values are left changed from here on, so the project saved next also
    // shows that they do not mark a reopened preset.
    played.getEnabledParam().setParamValue (0.0f);
    EXPECT_FALSE (played.isStateModified()) << "host-only values and bypass";
    const auto unchangedProject = hostStateOf (played);

    // Read rather than assumed, because the undo has to restore exactly the value the preset was
    // loaded with.
    const float mix = played.param ("Mix").getParamValue();

    // Pairs an edit with its exact reversal; an undo that fell short would leave the mark set and
    // spoil the rows after it.
    struct Edit
    {
        const char* what;
        std::function<void()> make, undo;
    };

    const Edit edits[] {
        { "a parameter", [&] { played.param ("Depth").setParamValue (0.8f); },
          [&] { played.param ("Depth").setParamValue (0.37f); } },
        { "the mix", [&] { played.param ("Mix").setParamValue (mix * 0.58f); },
          [&] { played.param ("Mix").setParamValue (mix); } },
        { "a modulator added", [&] { played.setNumMods (played.getNumMods() + 1); },
          [&] { played.setNumMods (played.getNumMods() - 1); } },
        { "the subclass's own scene", [&] { played.custom = 7; }, [&] { played.custom = 0; } },
    };

    for (const auto& edit : edits)
    {
        edit.make();
        EXPECT_TRUE (played.isStateModified()) << edit.what;
        edit.undo();
        // Checked after the undo so that the next edit starts from an unmodified sound and its
        // mark can be put down to that edit alone.
        EXPECT_FALSE (played.isStateModified()) << edit.what << " undone";
    }

    // A project saved with an edit reopens showing it; one saved unchanged reopens unmarked.
    played.param ("Depth").setParamValue (0.8f);
    // Depth is 0.8 here while the loaded preset has 0.37. The project must therefore hold the
    // current sound and also what it is compared with.
    const auto editedProject = hostStateOf (played);

    for (const auto& [project, marked] : { std::pair { &unchangedProject, false }, std::pair { &editedProject, true } })
    {
        PresetTestProcessor reopened;
        restoreHostState (reopened, *project);
        ASSERT_TRUE (waitUntilSceneApplied (reopened));
        EXPECT_EQ (reopened.getCurrentPresetName(), "Session Sound");
        EXPECT_EQ (reopened.isStateModified(), marked);

        if (marked)
        {
            // Returning to 0.37 can clear the mark only if the reopened project still knows the
            // preset's sound; a stored "modified" flag would not be enough.
            reopened.param ("Depth").setParamValue (0.37f);
            EXPECT_FALSE (reopened.isStateModified()) << "the edit undone after the reopen";
            // The edit is put back so that the project saved next is a modified one again.
            reopened.param ("Depth").setParamValue (0.8f);

            // And saved again, it still knows its preset's sound.
            PresetTestProcessor again;
            // A second generation shows that the reference sound is written out again after being
            // read, not just once after a preset load.
            restoreHostState (again, hostStateOf (reopened));
            ASSERT_TRUE (waitUntilSceneApplied (again));
            EXPECT_TRUE (again.isStateModified());
        }
    }

    // Saving the edited sound (as itself or under a new name) makes it the reference; the file holds
    // no trace of the old one.
    for (const auto& [name, depth] : { std::pair { "Session Sound", 0.55f }, std::pair { "Session Sound Two", 0.66f } })
    {
        played.param ("Depth").setParamValue (depth);
        ASSERT_TRUE (played.isStateModified());
        played.meta.setProperty ("name", name, nullptr);
        ASSERT_TRUE (playedLibrary.saveCurrentPreset().wasOk());
        EXPECT_FALSE (played.isStateModified()) << name;

        const auto stored = PresetFile::parse (playedLibrary.getPresetFile (name));
        ASSERT_NE (stored, nullptr);
        // "presetSound" has 11 letters. toHexString separates bytes with blanks by default, as the
        // state attribute does, so the name would be found if the state contained it.
        EXPECT_FALSE (stored->getStringAttribute ("state").contains (juce::String::toHexString ("presetSound", 11)));
    }
}

TEST_F (PresetFileFormat, APresetCarryingADocumentTypeIsRefusedAndTheCurrentSoundStays)
{
    // State, product and version are all usable, so in the second case the document type is the
    // one thing left to refuse.
    const auto stateHex = PresetFile::stateToHex (hostStateOf (processor));
    const auto presetElement = [&] (const juce::String& name) {
        return "<Preset name=\"" + name + "\" product_name=\"Scripted\" product_version=\"0.20\" state=\"" + stateHex + "\">";
    };

    // Each entity holds ten of the one before: the last would expand to ten to the ninth copies.
    juce::String laughs ("<!DOCTYPE Preset [<!ENTITY l0 \"ha\">");
    // Entity l1 consists of ten references to l0, l2 of ten to l1, and so on up to l9.
    for (int i = 1; i <= 9; ++i)
        laughs << "<!ENTITY l" << i << " \"" << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10) << "\">";
    laughs << "]>";

    // The framework's parser skips a document type whole, so the closing tags inside this one must
    // not make the million levels behind it look shallow (the stack would overflow).
    constexpr int levels = 1000000;
    // Counted as ordinary tags, the million closings would cancel the million openings that
    // follow, and the depth would seem to be zero.
    const auto hiddenClosings = "<!DOCTYPE Preset [<!ENTITY e \"x\">" + juce::String::repeatedString ("</a>", levels) + "]>";

    struct Case { juce::String text; const char* shows; };
    // The names run from 1 in row order, matching the file names made from the index in the loop.
    // In the last row "&l9;" takes the place of the product name, so reading that attribute would
    // call for the expansion.
    const Case cases[] = {
        { hiddenClosings + presetElement ("Hostile 1") + juce::String::repeatedString ("<a>", levels),
          "a million closing tags inside the document type and a million levels behind it" },
        { "<!DOCTYPE Preset [<!ATTLIST Preset product_name CDATA \"Scripted\">]>" + presetElement ("Hostile 2") + "</Preset>",
          "an internal subset before an otherwise usable preset" },
        { laughs + presetElement ("Hostile 3").replace ("Scripted", "&l9;") + "</Preset>", "entity expansion" },
    };

    // A known value and name to recognise the current sound by after each refusal.
    processor.param ("Depth").setParamValue (0.42f);
    processor.meta.setProperty ("name", "Playing Now", nullptr);

    // Counts the general change notices a host would receive; parameter changes are ignored.
    struct HostChanges : juce::AudioProcessorListener
    {
        int count = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++count; }
    } host;
    processor.addListener (&host);

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shows);
        const auto name = "Hostile " + juce::String (++index);
        const auto file = userPluginFolder().getChildFile ("User").getChildFile (name + ".fx");

        // The file is written afresh before each step, so no step depends on whether the one
        // before left it in place.
        writeText (file, c.text);
        EXPECT_EQ (PresetFile::parse (file), nullptr);

        writeText (file, c.text);
        library.loadPreset (name, false);
        // An accepted preset is in flight right after loadPreset, so this shows that the refusal
        // comes before any scene load is started.
        EXPECT_FALSE (processor.isSceneInFlight());
        EXPECT_EQ (processor.getCurrentPresetName(), "Playing Now");
        EXPECT_FLOAT_EQ (processor.param ("Depth").getParamValue(), 0.42f);
        EXPECT_EQ (host.count, 0) << "a refused preset is no news to the host";

        // A host restoring a project that names the file: the project's values come back, the
        // file stays unread.
        writeText (file, c.text);
        auto session = SafeValueTreeReader::readFromData (hostStateOf (processor));
        // The project keeps its own values and is changed only to name the refused file as its
        // loaded preset.
        session.setProperty ("loaded_preset", name, nullptr);
        juce::MemoryOutputStream out;
        session.writeToStream (out);
        restoreHostState (processor, out.getMemoryBlock());
        ASSERT_TRUE (waitUntilSceneApplied (processor));
        EXPECT_EQ (processor.getCurrentPresetName(), "Playing Now");
        EXPECT_FLOAT_EQ (processor.param ("Depth").getParamValue(), 0.42f);
        // Restoring a project may itself notify the host, so the count starts again at zero for
        // the next case.
        host.count = 0;
    }

    // The listener is a local object and the processor outlives it, so it must be removed before
    // the test returns.
    processor.removeListener (&host);
}

} // namespace preset_file_test
