// scripts/install and scripts/install-content against scratch folders: the bundle lands in the
// machine's VST3 folder when root installs and in the user's own otherwise (or where
// HOLLOWTAP_VST3_DIR says), stripped of its debugging information while the build keeps its own; the
// content lands readable by everyone. Who runs the script is played by an `id` put first on the PATH,
// so the real home, /usr/local and /opt are never touched.

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "support/ToolProcess.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace install_script_test
{

namespace
{
using ScriptRun = hollowtap::test::ToolResult;

juce::File scriptsFolder()
{
    return juce::File (HOLLOWTAP_TEST_SOURCE_DIR).getChildFile ("scripts");
}

/** Runs a script of the tree under `env` with the given variables set (and HOLLOWTAP_VST3_DIR unset
    unless given), waiting for it with a generous ceiling. */
ScriptRun runScript (const juce::String& script, const juce::StringArray& variables, const juce::StringArray& args = {})
{
    juce::StringArray command { "env", "-u", "HOLLOWTAP_VST3_DIR" };
    command.addArray (variables);
    command.addArray ({ "bash", scriptsFolder().getChildFile (script).getFullPathName() });
    command.addArray (args);

    return hollowtap::test::runProgram (command, 300000);
}

/** Runs a shell command as the unprivileged user "nobody" through su (the test runs as root). */
ScriptRun runAsNobody (const juce::String& shellCommand)
{
    // su keeps this process's environment: a folder override given to the test run (as CI may give
    // one) must not steer the other user's install.
    const auto clean = "unset HOLLOWTAP_VST3_DIR HOLLOWTAP_SYSTEM_VST3_DIR HOLLOWTAP_BUNDLE; " + shellCommand;

    return hollowtap::test::runProgram ({ "su", "-s", "/bin/bash", "nobody", "-c", clean }, 300000);
}

/** Whether an ELF file still names a section of debugging information. */
bool carriesDebugInfo (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return false;

    const std::string needle (".debug_info");
    const auto* begin = static_cast<const char*> (data.getData());
    const auto* end = begin + data.getSize();
    return std::search (begin, end, std::boyer_moore_horspool_searcher (needle.begin(), needle.end())) != end;
}

class InstallScript : public ::testing::Test
{
protected:
    juce::File folder { hollowtap::test::scratchRoot().getChildFile ("install-" + juce::Uuid().toDashedString()) };
    juce::File home { folder.getChildFile ("home") };
    juce::File machineFolder { folder.getChildFile ("usr-local-lib-vst3") };

    void SetUp() override { ASSERT_TRUE (home.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    /** A folder holding an `id` that reports uid for `id -u` and passes everything else on. */
    juce::File fakeIdFor (int uid)
    {
        const auto bin = folder.getChildFile ("bin-" + juce::String (uid));
        const auto id = bin.getChildFile ("id");
        bin.createDirectory();
        id.replaceWithText ("#!/bin/sh\nif [ \"$1\" = \"-u\" ]; then echo " + juce::String (uid) + "; else exec /usr/bin/id \"$@\"; fi\n",
                           false, false, "\n");
        id.setExecutePermission (true);
        return bin;
    }

    juce::StringArray asUser (int uid)
    {
        return { "HOME=" + home.getFullPathName(),
                 "PATH=" + fakeIdFor (uid).getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"),
                 "HOLLOWTAP_SYSTEM_VST3_DIR=" + machineFolder.getFullPathName(),
                 "HOLLOWTAP_BUNDLE=" + hollowtap::test::builtBundle().getFullPathName() };
    }
};
} // namespace

TEST_F (InstallScript, TheBundleGoesToTheMachinesFolderForRootAndToTheUsersOwnOtherwiseStripped)
{
    const auto built = hollowtap::test::builtBundleSharedObject();
    ASSERT_TRUE (built.existsAsFile());
    const auto builtSize = built.getSize();
    const auto custom = folder.getChildFile ("ci-vst3");

    const struct { const char* who; int uid; bool custom; juce::File expected; } cases[] {
        { "root", 0, false, machineFolder },
        { "a user", 1000, false, home.getChildFile (".vst3") },
        { "a user naming a folder", 1000, true, custom },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.who);
        for (const auto& f : { machineFolder, home.getChildFile (".vst3"), custom })
            f.deleteRecursively();

        auto variables = asUser (c.uid);
        if (c.custom)
            variables.add ("HOLLOWTAP_VST3_DIR=" + custom.getFullPathName());

        const auto run = runScript ("install", variables, { "--bundle-only" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto installed = c.expected.getChildFile ("Hollowtap.vst3").getChildFile (built.getRelativePathFrom (hollowtap::test::builtBundle()));
        ASSERT_TRUE (installed.existsAsFile()) << run.output;
        EXPECT_FALSE (carriesDebugInfo (installed));
        EXPECT_LT (installed.getSize(), builtSize);

        for (const auto& other : { machineFolder, home.getChildFile (".vst3"), custom })
            if (other != c.expected)
                EXPECT_FALSE (other.exists()) << other.getFullPathName();

        EXPECT_EQ (c.expected.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1)
            << "nothing but the bundle left beside it";
    }

    EXPECT_EQ (built.getSize(), builtSize) << "the build keeps its symbols";
}

TEST_F (InstallScript, TheContentLandsReadableByEveryoneAndAnInstallWithoutABundleSaysSo)
{
    const auto buildFolder = hollowtap::test::builtBundle().getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
    if (! buildFolder.getChildFile ("tools/hollowtap-ir-generator").existsAsFile())
        GTEST_SKIP() << "the content generator is not built in " << buildFolder.getFullPathName();

    const auto machineData = folder.getChildFile ("opt");
    auto variables = asUser (0);
    variables.add ("HOLLOWTAP_MACHINE_DATA_ROOT=" + machineData.getFullPathName());
    variables.add ("HOLLOWTAP_USER_DATA_ROOT=" + home.getChildFile (".config").getFullPathName());
    variables.add ("HOLLOWTAP_BUILD_DIR=" + buildFolder.getFullPathName());

    const auto run = runScript ("install-content", variables);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto media = machineData.getChildFile ("Application Support/Marrowlake Software/Downloads/API/Media");
    for (const auto* file : { "30/Hollowtap/BrickyardUnderpass.png", "Packs/Hollowtap/Core.png", "1/Hollowtap/Brickyard Underpass.wav" })
    {
        SCOPED_TRACE (file);
        const auto installed = media.getChildFile (file);
        ASSERT_TRUE (installed.existsAsFile()) << run.output;

        struct stat info {};
        ASSERT_EQ (::stat (installed.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0044, 0044u) << "readable by group and others";
    }

    auto noBundle = asUser (1000);
    noBundle.set (3, "HOLLOWTAP_BUNDLE=" + folder.getChildFile ("missing.vst3").getFullPathName());
    const auto failed = runScript ("install", noBundle, { "--bundle-only" });
    EXPECT_NE (failed.exitCode, 0);
    EXPECT_TRUE (failed.output.contains ("no bundle at")) << failed.output;
    EXPECT_FALSE (home.getChildFile (".vst3/Hollowtap.vst3").exists());
}

TEST_F (InstallScript, AnotherUserLoadsRootsInstallAndInstallsForThemselvesWithoutRightsOverTheContent)
{
    if (geteuid() != 0 || getpwnam ("nobody") == nullptr || ! juce::File ("/bin/su").existsAsFile())
        GTEST_SKIP() << "needs root, the user nobody and su";

    const auto buildFolder = hollowtap::test::builtBundle().getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
    if (! buildFolder.getChildFile ("tools/hollowtap-ir-generator").existsAsFile())
        GTEST_SKIP() << "the content generator is not built in " << buildFolder.getFullPathName();

    // The other user runs the built host tool and reads the built bundle where they are: a build
    // folder that only its owner may enter leaves nothing to try.
    if (runAsNobody ("test -x " + hollowtap::test::hostTool().getFullPathName().quoted() + " && test -r "
                     + hollowtap::test::builtBundleSharedObject().getFullPathName().quoted() + " && test -r "
                     + scriptsFolder().getChildFile ("install").getFullPathName().quoted()).exitCode != 0)
        GTEST_SKIP() << "the user nobody cannot reach the build folder " << buildFolder.getFullPathName();

    // Root installs the content and the bundle into scratch stand-ins of /opt and /usr/local/lib/vst3.
    const auto machineData = folder.getChildFile ("opt");
    auto asRoot = asUser (0);
    asRoot.add ("HOLLOWTAP_MACHINE_DATA_ROOT=" + machineData.getFullPathName());
    asRoot.add ("HOLLOWTAP_USER_DATA_ROOT=" + home.getChildFile (".config").getFullPathName());
    asRoot.add ("HOLLOWTAP_BUILD_DIR=" + buildFolder.getFullPathName());
    ASSERT_EQ (runScript ("install-content", asRoot).exitCode, 0);
    ASSERT_EQ (runScript ("install", asRoot, { "--bundle-only" }).exitCode, 0);

    // The scratch folders above are this process's own; the other user may pass through them.
    for (auto f = folder; f != hollowtap::test::scratchRoot().getParentDirectory(); f = f.getParentDirectory())
        ASSERT_EQ (chmod (f.getFullPathName().toRawUTF8(), 0755), 0);

    const auto picture = machineData.getChildFile ("Application Support/Marrowlake Software/Downloads/API/Media/30/Hollowtap/BrickyardUnderpass.png");
    const auto pictureTime = picture.getLastModificationTime();
    const auto nobodyHome = folder.getChildFile ("nobody");
    ASSERT_TRUE (nobodyHome.createDirectory());
    ASSERT_EQ (chown (nobodyHome.getFullPathName().toRawUTF8(), getpwnam ("nobody")->pw_uid, getpwnam ("nobody")->pw_gid), 0);

    const auto environment = "HOME=" + nobodyHome.getFullPathName().quoted() + " HOLLOWTAP_USER_DATA_ROOT=" + nobodyHome.getFullPathName().quoted()
                           + " HOLLOWTAP_MACHINE_DATA_ROOT=" + machineData.getFullPathName().quoted()
                           + " HOLLOWTAP_BUILD_DIR=" + buildFolder.getFullPathName().quoted() + " PATH=/usr/bin:/bin";

    // The other user's host loads the machine-wide bundle.
    const auto loaded = runAsNobody ("env " + environment + " " + hollowtap::test::hostTool().getFullPathName().quoted() + " info "
                                     + machineFolder.getChildFile ("Hollowtap.vst3").getFullPathName().quoted());
    EXPECT_EQ (loaded.exitCode, 0) << loaded.output;
    EXPECT_TRUE (loaded.output.contains ("Hollowtap")) << loaded.output;

    // As that user, the content already there is left as it is, and the bundle goes to their own folder.
    const auto content = runAsNobody ("env " + environment + " bash " + scriptsFolder().getChildFile ("install-content").getFullPathName().quoted());
    EXPECT_EQ (content.exitCode, 0) << content.output;
    EXPECT_TRUE (content.output.contains ("left as it is")) << content.output;
    EXPECT_EQ (picture.getLastModificationTime(), pictureTime);

    const auto bundle = runAsNobody ("env " + environment + " HOLLOWTAP_BUNDLE=" + hollowtap::test::builtBundle().getFullPathName().quoted()
                                     + " bash " + scriptsFolder().getChildFile ("install").getFullPathName().quoted() + " --bundle-only");
    EXPECT_EQ (bundle.exitCode, 0) << bundle.output;
    EXPECT_TRUE (nobodyHome.getChildFile (".vst3/Hollowtap.vst3").isDirectory()) << bundle.output;
}

} // namespace install_script_test
