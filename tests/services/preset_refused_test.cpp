// Preset files the reader refuses or cannot read: they stay on disk byte for byte whether they are
// loaded, refreshed or named by a restored project, and the user and the host learn they were not
// loaded; only a file read whole and found broken goes. Pipes, links that lead out of the tree and
// the case of the user's and the machine's roots being one folder.

#include <gtest/gtest.h>

#include "core/SafeValueTreeReader.h"
#include "services/PresetFolders.h"
#include "services/PresetTestSupport.h"
#include "support/RecordingNotices.h"

#include <atomic>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace preset_refused_test
{

using namespace hollowtap::test;

namespace
{
constexpr uid_t nobody = 65534;

/** The calling thread reads and writes files as another account while it lives (the file-system
    identity is the thread's own): a file with no permissions is then truly unreadable, even to a
    test run by the administrator. */
class ScopedOtherAccount
{
public:
    ScopedOtherAccount()
    {
        ::setfsgid (nobody);
        ::setfsuid (nobody);
    }

    ~ScopedOtherAccount()
    {
        ::setfsuid (0);
        ::setfsgid (0);
    }

    /** True when the thread really reads as another account now. */
    static bool takesEffect (const juce::File& unreadable)
    {
        ScopedOtherAccount other;
        const int fd = ::open (unreadable.getFullPathName().toRawUTF8(), O_RDONLY);

        if (fd >= 0)
            ::close (fd);

        return fd < 0;
    }
};

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** text as UTF-16 with its byte-order mark. */
juce::MemoryBlock utf16 (const juce::String& text, bool bigEndian)
{
    juce::MemoryOutputStream out;
    out.writeByte (bigEndian ? (char) 0xfe : (char) 0xff);
    out.writeByte (bigEndian ? (char) 0xff : (char) 0xfe);

    for (auto c : text)
    {
        const auto unit = (juce::uint16) c;
        out.writeByte ((char) (bigEndian ? unit >> 8 : unit & 0xff));
        out.writeByte ((char) (bigEndian ? unit & 0xff : unit >> 8));
    }

    return out.getMemoryBlock();
}

class RefusedPresets : public PresetNoticesTest
{
};
} // namespace

TEST_F (RefusedPresets, AFileRefusedOrUnreadableStaysByteForByteThroughLoadRefreshAndRestore)
{
    const juce::String deep = juce::String::repeatedString ("<x>", PresetFile::maxNesting + 4)
                              + juce::String::repeatedString ("</x>", PresetFile::maxNesting + 4);

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock (const juce::String& sound)> bytes;
        bool unreadable = false;
    };

    const auto withText = [] (std::function<juce::String (const juce::String&)> make)
    {
        return [make] (const juce::String& sound) { return bytesOf (make (sound)); };
    };

    const auto afterDeclaration = [] (const juce::String& sound, const juce::String& inserted)
    {
        const auto end = sound.indexOf ("?>") + 2;
        return sound.substring (0, end) + "\r\n" + inserted + sound.substring (end);
    };

    const std::vector<Case> cases {
        { "Doctype", withText ([=] (const juce::String& s) { return afterDeclaration (s, "<!DOCTYPE Preset>"); }) },
        { "Doctype System", withText ([=] (const juce::String& s) { return afterDeclaration (s, "<!DOCTYPE Preset SYSTEM \"preset.dtd\">"); }) },
        { "Bom Doctype", [=] (const juce::String& s) {
              auto block = bytesOf (afterDeclaration (s, "<!DOCTYPE Preset>"));
              block.insert ("\xef\xbb\xbf", 3, 0);
              return block; } },
        { "Utf16 LE", [] (const juce::String& s) { return utf16 (s.replace ("UTF-8", "UTF-16"), false); } },
        { "Utf16 BE", [] (const juce::String& s) { return utf16 (s.replace ("UTF-8", "UTF-16"), true); } },
        { "Latin", [] (const juce::String& s) {
              // "Caf\xe9" in ISO-8859-1: one byte, not UTF-8.
              auto text = s.replace ("UTF-8", "ISO-8859-1").replace ("product_name", "comments=\"Caf#\" product_name");
              auto block = bytesOf (text);
              auto* data = static_cast<char*> (block.getData());
              for (size_t i = 0; i < block.getSize(); ++i)
                  if (data[i] == '#')
                      data[i] = (char) 0xe9;
              return block; } },
        { "Too Deep", withText ([=] (const juce::String& s) { return s.replace ("<asset/>", "<asset/>" + deep); }) },
        { "Oversized", withText ([] (const juce::String& s) {
              return s.replace ("<asset/>", "<asset/><!--" + juce::String::repeatedString ("x", (int) PresetFile::maxFileBytes) + "-->"); }) },
        { "Unreadable", withText ([] (const juce::String& s) { return s; }), true },
    };

    // The pack folder is everyone's to change: only the reader's restraint keeps the files there.
    const auto pack = userPluginFolder().getChildFile ("User");
    pack.createDirectory();
    ::chmod (pack.getFullPathName().toRawUTF8(), 0777);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String name (c.name);
        const auto file = pack.getChildFile (name + ".fx");
        const auto bytes = c.bytes (presetText (name));

        const auto plant = [&]
        {
            file.replaceWithData (bytes.getData(), bytes.getSize());
            ::chmod (file.getFullPathName().toRawUTF8(), c.unreadable ? 0 : 0644);
        };

        plant();
        ASSERT_EQ (contentOf (file), bytes);

        if (c.unreadable)
            ASSERT_TRUE (ScopedOtherAccount::takesEffect (file)) << "the file must be unreadable to the account that loads it";

        // Each route runs as the account that cannot read the file when that is the case.
        const auto asTheUser = [&] (const std::function<void()>& route)
        {
            if (c.unreadable)
            {
                ScopedOtherAccount other;
                route();
            }
            else
            {
                route();
            }
        };

        asTheUser ([&] {
            const auto reading = PresetFile::read (file);
            EXPECT_EQ (reading.outcome, c.unreadable ? PresetFile::Outcome::unreadable : PresetFile::Outcome::refused) << reading.reason;
        });

        {
            SCOPED_TRACE ("load");
            RecordingNotices notices;
            asTheUser ([&] { library.loadPreset (name, false); });
            EXPECT_EQ (contentOf (file), bytes);
            EXPECT_FALSE (processor.isSceneInFlight());
            EXPECT_EQ (processor.getCurrentPresetName(), "Playing Now");
            EXPECT_TRUE (noticeSaysNotLoaded (notices, name));
        }

        {
            SCOPED_TRACE ("refresh");
            asTheUser ([&] {
                library.quickRefresh();
                library.refreshPresetFromFile (name);
            });
            EXPECT_EQ (contentOf (file), bytes);
        }

        {
            SCOPED_TRACE ("restore");
            RecordingNotices notices;
            asTheUser ([&] { restoreProjectNaming (name); });
            EXPECT_NE (presetTheStateNames(), name) << "the state must not claim a preset that was not loaded";
            ASSERT_TRUE (waitUntilSceneApplied (processor));
            EXPECT_EQ (contentOf (file), bytes);
            EXPECT_EQ (processor.getCurrentPresetName(), "Playing Now");
            EXPECT_FLOAT_EQ (processor.param ("Depth").getParamValue(), 0.42f);
            EXPECT_TRUE (noticeSaysNotLoaded (notices, name));
        }

        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
        file.deleteFile();
    }
}

TEST_F (RefusedPresets, AnEmptyACutShortAndABrokenFileStillGoThroughLoadRefreshAndRestore)
{
    struct Case
    {
        const char* name;
        std::function<juce::String (const juce::String& sound)> text;
    };

    const Case cases[] {
        { "Empty", [] (const juce::String&) { return juce::String(); } },
        { "Half Written", [] (const juce::String& s) { return s.substring (0, s.length() / 2); } },
        { "Not Well Formed", [] (const juce::String& s) { return s.replace ("product_name=\"Scripted\"", "product_name=Scripted"); } },
    };

    const auto pack = userPluginFolder().getChildFile ("User");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String name (c.name);
        const auto file = pack.getChildFile (name + ".fx");
        const auto text = c.text (presetText (name));

        EXPECT_EQ (PresetFile::readBytes (text.toRawUTF8(), text.getNumBytesAsUTF8()).outcome, PresetFile::Outcome::malformed);

        writeText (file, text);
        library.loadPreset (name, false);
        EXPECT_FALSE (file.exists()) << "load";
        EXPECT_EQ (processor.getCurrentPresetName(), "Playing Now");

        writeText (file, text);
        library.refreshPresetFromFile (name);
        EXPECT_FALSE (file.exists()) << "refresh";

        writeText (file, text);
        restoreProjectNaming (name);
        ASSERT_TRUE (waitUntilSceneApplied (processor));
        EXPECT_FALSE (file.exists()) << "restore";
    }
}

TEST_F (RefusedPresets, AnOversizedPresetIsRefusedNotDeletedThroughLoadAndImport)
{
    // A whole preset followed by padding: read in full it would load.
    const auto name = juce::String ("Big");
    const auto text = presetText (name).replace ("<asset/>", "<asset/><!--"
                                                 + juce::String::repeatedString (" ", (int) PresetFile::maxFileBytes) + "-->");
    const auto file = writeText (userPluginFolder().getChildFile ("User/Big.fx"), text);
    const auto bytes = contentOf (file);
    ASSERT_GT ((juce::int64) bytes.getSize(), PresetFile::maxFileBytes);

    const auto read = PresetFile::read (file);
    EXPECT_EQ (read.outcome, PresetFile::Outcome::refused);
    EXPECT_EQ (read.root, nullptr);

    EXPECT_FALSE (library.loadPresetXml (file).isValid());
    EXPECT_EQ (contentOf (file), bytes);

    library.loadPreset (name, false);
    EXPECT_EQ (processor.getCurrentPresetName(), "Playing Now");
    EXPECT_EQ (contentOf (file), bytes);

    library.addPreset (file);
    EXPECT_EQ (contentOf (file), bytes);
    EXPECT_FALSE (library.getPresetNames().contains (name)) << "an oversized file is no preset";
}

TEST_F (RefusedPresets, FactoryFilesAreNeverDeletedWhenTheUserAndMachineRootsAreOneFolder)
{
    const auto oneRoot = root.getChildFile ("one");
    const FolderRoots::ScopedOverride sameRoots { FolderRoots { oneRoot, oneRoot, oneRoot.getChildFile ("desktop") } };
    ASSERT_EQ (presetDir(), factoryPresetDir());

    const auto broken = factoryPresetDir().getChildFile ("Scripted/Core/Broken.fx");
    broken.getParentDirectory().createDirectory();
    broken.replaceWithText ("<Preset name=\"Broken\" state=00></Preset>");

    EXPECT_FALSE (PresetFolders::mayDelete (broken));
    EXPECT_FALSE (library.loadPresetXml (broken).isValid());
    library.addPreset (broken);
    library.removePreset ("Broken");
    EXPECT_TRUE (broken.existsAsFile()) << "a file of the machine's preset folder stays, wherever the user's lies";
}

TEST_F (RefusedPresets, APipeNamedAsAPresetIsRefusedAtOnceAndLeftAlone)
{
    const auto pipe = userPluginFolder().getChildFile ("User/Pipe.fx");
    pipe.getParentDirectory().createDirectory();
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0666), 0);

    // Should a read wait for a writer after all, a writer comes to every pipe of the folder, as
    // often as one waits, so the test ends with a failure instead of hanging. A refused read opens
    // the pipe without waiting and at once lets go; only a read left waiting is still there after
    // the first seconds, and from then on any open is one that waits.
    const auto folder = pipe.getParentDirectory();
    std::atomic<bool> done { false }, rescued { false };
    std::thread rescuer ([&] {
        for (int i = 0; i < 200 && ! done; ++i)
            juce::Thread::sleep (50);

        while (! done)
        {
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            {
                struct stat status {};
                const auto path = entry.getFile().getFullPathName();
                if (::lstat (path.toRawUTF8(), &status) != 0 || ! S_ISFIFO (status.st_mode))
                    continue;

                if (const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                {
                    rescued = true;
                    ::close (fd);
                }
            }

            juce::Thread::sleep (10);
        }
    });

    library.quickRefresh();
    EXPECT_FALSE (library.getPresetNames().contains ("Pipe")) << "a pipe is no preset";

    RecordingNotices notices;
    const auto read = PresetFile::read (pipe);
    EXPECT_EQ (read.outcome, PresetFile::Outcome::refused);

    library.loadPreset ("Pipe", false);
    EXPECT_EQ (processor.getCurrentPresetName(), "Playing Now");
    EXPECT_TRUE (noticeSaysNotLoaded (notices, "Pipe"));

    restoreProjectNaming ("Pipe");
    EXPECT_NE (presetTheStateNames(), "Pipe");
    EXPECT_TRUE (waitUntilSceneApplied (processor));

    library.refreshPresetFromFile ("Pipe");

    // A refresh renames it to the proper form like any entry, and still does not list it.
    const auto oddName = userPluginFolder().getChildFile ("User/pipe two.fx");
    ASSERT_EQ (::mkfifo (oddName.getFullPathName().toRawUTF8(), 0666), 0);
    library.quickRefresh();

    done = true;
    rescuer.join();
    EXPECT_FALSE (rescued.load()) << "something waited on the pipe";

    struct stat status {};
    EXPECT_EQ (::stat (pipe.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode)) << "the pipe is left alone";
    EXPECT_TRUE (userPluginFolder().getChildFile ("User/Pipe Two.fx").exists());
    EXPECT_FALSE (oddName.exists());
    EXPECT_FALSE (library.getPresetNames().contains ("Pipe Two"));
}

TEST_F (RefusedPresets, AWalkVisitsEachRealFolderOnceThroughLinksBackAndThroughProc)
{
    const auto tree = userPluginFolder();
    writePreset (tree.getChildFile ("A/One.fx"), "One");
    writePreset (tree.getChildFile ("A/B/Two.fx"), "Two");

    const auto link = [] (const juce::File& at, const juce::String& target)
    {
        return ::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
    };

    ASSERT_TRUE (link (tree.getChildFile ("A/B/back"), ".."));
    ASSERT_TRUE (link (tree.getChildFile ("A/self"), "."));
    ASSERT_TRUE (link (tree.getChildFile ("viaproc"), "/proc/self/root" + tree.getFullPathName()));
    ASSERT_TRUE (link (tree.getChildFile ("again"), tree.getChildFile ("A").getFullPathName()));

    const auto found = PresetFolders::scanTree (tree);
    ASSERT_EQ (found.size(), 2) << found.size();

    juce::StringArray names;
    for (const auto& file : found)
        names.add (file.getFileName());

    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "One.fx,Two.fx");
}

TEST_F (RefusedPresets, ALookupOnTheMessageThreadUsesTheLastScanNotTheDisk)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    PresetFolders::forgetScans();

    // A tree outside the preset folder reached through a link, and a preset deep inside it.
    const auto outside = presetDir().getParentDirectory().getChildFile ("elsewhere");
    const auto deepFile = writePreset (outside.getChildFile ("1/2/3/Deep.fx"), "Deep");
    writePreset (userPluginFolder().getChildFile ("User/Near.fx"), "Near");
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), userPluginFolder().getChildFile ("far").getFullPathName().toRawUTF8()), 0);

    // Before any scan the message thread finds only where presets are written.
    EXPECT_EQ (library.getPresetFile ("Near"), userPluginFolder().getChildFile ("User/Near.fx"));
    EXPECT_EQ (library.getPresetFile ("Deep"), juce::File()) << "the message thread walked the tree";

    // The scan runs on its own thread; the deep preset is then found without walking.
    std::thread ([] { PresetFolders::scanTree (userPluginFolder()); }).join();
    EXPECT_EQ (library.getPresetFile ("Deep").getFileName(), "Deep.fx");
    EXPECT_TRUE (library.getPresetFile ("Deep").getFullPathName().contains ("/far/")) << library.getPresetFile ("Deep").getFullPathName();

    // What is gone since is not offered.
    deepFile.deleteFile();
    EXPECT_EQ (library.getPresetFile ("Deep"), juce::File());
    const auto deeper = writePreset (outside.getChildFile ("1/2/Deeper.fx"), "Deeper");

    // With a link to the whole disk beside the tree, a scan takes as long as the disk: lookups on
    // the message thread answer meanwhile from the scan before, and a scan asked to stop keeps it.
    std::thread ([] { PresetFolders::scanTree (userPluginFolder()); }).join();
    ASSERT_EQ (::symlink ("/", userPluginFolder().getChildFile ("root").getFullPathName().toRawUTF8()), 0);

    std::atomic<bool> stop { false }, ended { false };
    std::atomic<int> entries { 0 };
    std::thread wholeDisk ([&] {
        PresetFolders::scanTree (userPluginFolder(), [&] { ++entries; return stop.load(); });
        ended = true;
    });

    ASSERT_TRUE (pumpUntil ([&] { return entries.load() > 1000; }, 60000)) << "the scan went into the disk";

    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (library.getPresetFile ("Near"), userPluginFolder().getChildFile ("User/Near.fx"));
        EXPECT_EQ (library.getPresetFile ("Deeper").getFileName(), "Deeper.fx");
        EXPECT_EQ (library.getPresetFile ("Nowhere"), juce::File());
    }

    stop = true;
    wholeDisk.join();
    EXPECT_TRUE (ended.load());
    EXPECT_EQ (library.getPresetFile ("Deeper").getFileName(), "Deeper.fx") << "a stopped scan keeps the last whole one";
    ::unlink (userPluginFolder().getChildFile ("root").getFullPathName().toRawUTF8());
}

} // namespace preset_refused_test
