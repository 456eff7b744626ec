// Preset files that are well-formed documents we cannot use (another program's XML, a later
// version's preset, one without a state): they stay byte for byte through load, refresh and restore,
// and the user learns why. And the lookups a host's thread makes: they never walk the preset tree.

#include <gtest/gtest.h>

#include "services/PresetFolders.h"
#include "services/PresetTestSupport.h"

#include <thread>
#include <unistd.h>

namespace preset_unusable_test
{

using namespace hollowtap::test;

namespace
{
class UnusablePresets : public PresetNoticesTest
{
};

class PresetLookups : public PresetLibraryTest
{
protected:
    static bool link (const juce::File& at, const juce::String& target)
    {
        at.getParentDirectory().createDirectory();
        return ::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
    }
};
} // namespace

TEST_F (UnusablePresets, AWellFormedFileWeCannotUseStaysByteForByteThroughLoadRefreshAndRestoreAndIsNamed)
{
    struct Case
    {
        const char* name;
        std::function<juce::String (const juce::String& sound)> text;
    };

    const auto withState = [] (const juce::String& sound, const juce::String& state)
    {
        const auto start = sound.indexOf ("state=\"") + 7;
        return sound.substring (0, start) + state + sound.substring (sound.indexOf (start, "\""));
    };

    const Case cases[] {
        { "Asset Only", [] (const juce::String&) { return juce::String ("<Preset><asset/></Preset>"); } },
        { "No State", [=] (const juce::String& s) { return s.replace (" state=\"", " other=\""); } },
        { "Empty State", [=] (const juce::String& s) { return withState (s, ""); } },
        { "Other Root", [] (const juce::String& s) { return s.replace ("<Preset ", "<Settings ").replace ("</Preset>", "</Settings>"); } },
        { "Local Keys Only", [] (const juce::String&) { return juce::String ("<Preset path=\"/tmp/x.fx\" file=\"x.fx\"/>"); } },
        { "Hex Garbage", [=] (const juce::String& s) { return withState (s, "zz qq xy"); } },
        { "Not A State", [=] (const juce::String& s) { return withState (s, "0a 0b 0c"); } },
        { "Later Version", [=] (const juce::String& s) {
              return withState (s, PresetFile::stateToHex (juce::MemoryBlock ("HTv9 a state of a form to come", 31))).replace ("\"0.20\"", "\"9.00\""); } },
    };

    const auto pack = userPluginFolder().getChildFile ("User");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String name (c.name);
        const auto file = writeText (pack.getChildFile (name + ".fx"), c.text (presetText (name)));
        const auto bytes = contentOf (file);

        const auto reading = PresetFile::read (file);
        ASSERT_NE (reading.root, nullptr) << "the file is well-formed: " << reading.reason;
        EXPECT_TRUE (PresetFile::whyNotAPreset (*reading.root, true).isNotEmpty());

        {
            SCOPED_TRACE ("load");
            RecordingNotices notices;
            library.loadPreset (name, false);
            EXPECT_EQ (contentOf (file), bytes);
            EXPECT_FALSE (processor.isSceneInFlight());
            EXPECT_EQ (processor.getCurrentPresetName(), "Playing Now");
            EXPECT_TRUE (noticeSaysNotLoaded (notices, name));
        }

        {
            SCOPED_TRACE ("refresh");
            library.quickRefresh();
            library.refreshPresetFromFile (name);
            library.addPreset (file);
            EXPECT_EQ (contentOf (file), bytes);
        }

        {
            SCOPED_TRACE ("restore");
            RecordingNotices notices;
            restoreProjectNaming (name);
            EXPECT_NE (presetTheStateNames(), name) << "the state must not claim a preset that was not loaded";
            ASSERT_TRUE (waitUntilSceneApplied (processor));
            EXPECT_EQ (contentOf (file), bytes);
            EXPECT_EQ (processor.getCurrentPresetName(), "Playing Now");
            EXPECT_FLOAT_EQ (processor.param ("Depth").getParamValue(), 0.42f);
            EXPECT_TRUE (noticeSaysNotLoaded (notices, name));
        }
    }
}

TEST_F (PresetLookups, ALookupOnAHostsThreadWalksNoFolderAndFindsWhatTheLastScanFound)
{
    PresetFolders::forgetScans();

    // Where presets are written, a preset deep in a tree a link leads to, and links to the whole disk
    // and to the kernel's views, in the plug-in folder and in a pack.
    const auto near = writePreset (userPluginFolder().getChildFile ("User/Near.fx"), "Near");
    const auto outside = presetDir().getParentDirectory().getChildFile ("elsewhere");
    writePreset (outside.getChildFile ("1/2/Deep.fx"), "Deep");
    ASSERT_TRUE (link (userPluginFolder().getChildFile ("far"), outside.getFullPathName()));

    for (const auto& folder : { userPluginFolder(), userPluginFolder().getChildFile ("User") })
    {
        ASSERT_TRUE (link (folder.getChildFile ("root"), "/"));
        ASSERT_TRUE (link (folder.getChildFile ("proc"), "/proc"));
    }

    // A host creates instances on threads of its own: none is the framework's message thread.
    int listed = -1;
    const auto lookUp = [this, &listed] (const juce::String& name)
    {
        juce::File found;
        std::thread ([&] {
            const auto before = PresetFolders::getFoldersListedByThisThread();
            found = library.getPresetFile (name);
            listed = PresetFolders::getFoldersListedByThisThread() - before;
        }).join();
        return found;
    };

    EXPECT_EQ (lookUp ("Near"), near);
    EXPECT_EQ (listed, 0) << "a lookup walked the tree";
    EXPECT_EQ (lookUp ("Deep"), juce::File()) << "only where presets are written is looked at before a scan";
    EXPECT_EQ (listed, 0) << "a lookup walked the tree";
    EXPECT_EQ (lookUp ("Nowhere"), juce::File());
    EXPECT_EQ (listed, 0) << "a lookup walked the tree";

    // The scan (its own thread's work, here without the whole disk) makes the deep preset known;
    // lookups still walk nothing.
    for (const auto& folder : { userPluginFolder(), userPluginFolder().getChildFile ("User") })
        ::unlink (folder.getChildFile ("root").getFullPathName().toRawUTF8());

    std::thread ([] { PresetFolders::scanTree (userPluginFolder()); }).join();

    EXPECT_EQ (lookUp ("Deep").getFileName(), "Deep.fx");
    EXPECT_EQ (listed, 0) << "a lookup walked the tree";
    EXPECT_EQ (lookUp ("Near"), near);
    EXPECT_EQ (listed, 0) << "a lookup walked the tree";
}

TEST_F (PresetLookups, AScanListsEachRealFolderOnceAndNeverEntersTheKernelsViews)
{
    // Three real folders (the plug-in folder, User, User/Deeper), links back into the tree, and
    // links to /proc, /sys and /dev, whose entries mirror the whole disk or block whoever reads them.
    const auto tree = userPluginFolder();
    writePreset (tree.getChildFile ("User/One.fx"), "One");
    writePreset (tree.getChildFile ("User/Deeper/Two.fx"), "Two");
    ASSERT_TRUE (link (tree.getChildFile ("User/Deeper/back"), ".."));
    ASSERT_TRUE (link (tree.getChildFile ("again"), tree.getChildFile ("User").getFullPathName()));

    for (const auto& folder : { tree, tree.getChildFile ("User") })
        for (const auto* view : { "/proc", "/sys", "/dev", "/proc/self/root/proc" })
            ASSERT_TRUE (link (folder.getChildFile (juce::String (view).replaceCharacter ('/', '_')), view));

    const auto listedBefore = PresetFolders::getFoldersListedByThisThread();
    const auto found = PresetFolders::scanTree (tree);

    EXPECT_EQ (PresetFolders::getFoldersListedByThisThread() - listedBefore, 3);
    ASSERT_EQ (found.size(), 2);
    EXPECT_EQ (found[0].getFileName() + "," + found[1].getFileName(), "Two.fx,One.fx");
}

} // namespace preset_unusable_test
