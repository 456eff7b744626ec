/*
 * Checks how installer archives found in the application folder are unpacked, and that one which
 * is refused or fails leaves the files there as they were. The tests build a zip with writeZip,
 * then either create the shared data, which unpacks at start-up, or call InstallerUnpacker
 * directly. Snapshots of the folder taken before and after are compared to prove that nothing
 * moved. An archive that installs is deleted, so it runs once; one that does not stays in place.
 * The last test covers the rule for entry names alone, without touching the disk.
 */
#include "shared_state_fixture.h"

#include "core/InstallerUnpacker.h"

#include <gtest/gtest.h>

#include <map>

namespace installer_test
{

using hollowtap::test::SharedStateTest;

namespace
{
    using Entries = std::vector<std::pair<juce::String, juce::String>>; // stored name, content

    // Writes the entries in the order given, which the tests rely on to place a bad entry after
    // good ones. The builder owns the streams it is handed. The assertion ends only this helper,
    // so a caller carries on after a failure that has been recorded.
    void writeZip (const juce::File& zip, const Entries& entries)
    {
        juce::ZipFile::Builder builder;

        for (const auto& [name, content] : entries)
            builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true),
                              9, name, juce::Time::getCurrentTime());

        zip.getParentDirectory().createDirectory();
        // A FileOutputStream on an existing file starts writing at its end, so an old archive has
        // to go first. The stream is closed on return, which leaves the zip complete for the
        // caller.
        zip.deleteFile();
        juce::FileOutputStream out (zip);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    /** Every file under a folder with its content, to show that nothing changed. */
    std::map<juce::String, juce::String> snapshot (const juce::File& folder)
    {
        // Keyed by relative path, so two snapshots are equal only if names and contents both
        // match. Empty folders do not appear here and need checks of their own.
        std::map<juce::String, juce::String> files;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            files[file.getRelativePathFrom (folder)] = file.loadFileAsString();

        return files;
    }

    // Takes the map by value and removes entries from that copy; the caller's snapshot stays
    // whole.
    std::map<juce::String, juce::String> withoutSettings (std::map<juce::String, juce::String> files)
    {
        // The shared state writes the user file, and its content library the library files.
        std::erase_if (files, [] (const auto& entry) { return entry.first.contains ("Settings") || entry.first.contains ("/Library/"); });
        return files;
    }

    using Shared = juce::SharedResourcePointer<MySharedData>;
}

TEST_F (SharedStateTest, AnInstallerIsUnpackedOnceAndTheUpdatesFolderIsEmptied)
{
    appDir().createDirectory();
    appDir().getChildFile ("readme.txt").replaceWithText ("old readme");
    // Covers a file that is replaced, a file whose folders must be made first, and a name ending
    // in a slash, which stands for an empty folder.
    writeZip (appDir().getChildFile ("update.zip"), { { "readme.txt", "new readme" },
                                                      { "Presets/Hollowtap/Hall.fx", "preset" },
                                                      { "Library/", "" } });

    updateDir().createDirectory();
    updateDir().getChildFile ("Hollowtap-9.13.pkg").replaceWithText ("installer");
    updateDir().getChildFile ("Kept Folder").createDirectory();

    {
        // The first pointer creates the shared object and the last one deletes it, so each such
        // block amounts to one complete start and shutdown.
        Shared shared;
    }

    EXPECT_EQ (appDir().getChildFile ("readme.txt").loadFileAsString(), "new readme");
    EXPECT_EQ (appDir().getChildFile ("Presets/Hollowtap/Hall.fx").loadFileAsString(), "preset");
    EXPECT_TRUE (appDir().getChildFile ("Library").isDirectory());
    EXPECT_FALSE (appDir().getChildFile ("update.zip").exists()) << "an installed archive is removed";
    EXPECT_EQ (updateDir().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_TRUE (updateDir().getChildFile ("Kept Folder").isDirectory()) << "only files are removed";

    // The user edits a file; the next start must not put the installer's version back.
    appDir().getChildFile ("readme.txt").replaceWithText ("edited by the user");
    {
        Shared shared;
    }
    EXPECT_EQ (appDir().getChildFile ("readme.txt").loadFileAsString(), "edited by the user");
    EXPECT_TRUE (snapshot (appDir()).count (".installing") == 0);
}

TEST_F (SharedStateTest, AMaliciousInstallerChangesNothingInsideOrOutsideTheApplicationFolder)
{
    const auto outside = root.getChildFile ("outside.txt");
    // Lies inside the test's root as well, so that an entry with an absolute path would be caught
    // by the snapshot of root.
    const auto absoluteTarget = root.getChildFile ("absolute.txt");

    struct Row { juce::String entry; const char* shows; };
    const Row rows[] = {
        { "../outside.txt", "a parent reference" },
        { "Presets/../../outside.txt", "a parent reference further in" },
        { "..\\outside.txt", "a parent reference with a backslash" },
        { absoluteTarget.getFullPathName(), "an absolute path" },
        { "C:/outside.txt", "a drive letter" },
    };

    appDir().createDirectory();
    appDir().getChildFile ("readme.txt").replaceWithText ("old readme");

    for (const auto& row : rows)
    {
        const auto archive = appDir().getChildFile ("evil.zip");
        // The bad entry sits between two harmless ones. Checking names only while writing would
        // already have replaced readme.txt, so the names must be checked before the first file is
        // touched.
        writeZip (archive, { { "readme.txt", "replaced" }, { row.entry, "escaped" }, { "new.txt", "added" } });
        // Taken with the archive in place, so the comparison below also requires the refused
        // archive to be still there.
        const auto withArchive = snapshot (root);

        EXPECT_TRUE (InstallerUnpacker::unpack (archive, appDir()).failed()) << row.shows;
        {
            Shared shared;
        }

        EXPECT_FALSE (outside.exists()) << row.shows;
        EXPECT_FALSE (absoluteTarget.exists()) << row.shows;
        EXPECT_EQ (appDir().getChildFile ("readme.txt").loadFileAsString(), "old readme") << row.shows;
        EXPECT_FALSE (appDir().getChildFile ("new.txt").exists()) << "refused as a whole: " << row.shows;

        // The start-up wrote the user and library files; apart from that, nothing moved.
        EXPECT_EQ (withoutSettings (snapshot (root)), withoutSettings (withArchive)) << row.shows;

        archive.deleteFile();
    }
}

TEST_F (SharedStateTest, AnInstallerThatFailsHalfwayLeavesEverythingAsItWas)
{
    appDir().createDirectory();
    appDir().getChildFile ("readme.txt").replaceWithText ("old readme");
    appDir().getChildFile ("blocker").replaceWithText ("a file where the archive wants a folder");

    const auto archive = appDir().getChildFile ("update.zip");
    // All three names are acceptable, so the failure comes only while writing: readme.txt and
    // fresh/new.txt can be written, then blocker turns out to be a file where a folder is needed.
    // The earlier two have to be undone.
    writeZip (archive, { { "readme.txt", "new readme" }, { "fresh/new.txt", "new" }, { "blocker/inside.txt", "cannot go here" } });
    const auto before = snapshot (appDir());

    EXPECT_TRUE (InstallerUnpacker::unpack (archive, appDir()).failed());
    EXPECT_EQ (snapshot (appDir()), before);
    // The snapshots list files only, so an empty folder left behind would escape the comparison
    // above.
    EXPECT_FALSE (appDir().getChildFile ("fresh").exists()) << "folders it made are removed again";

    EXPECT_EQ (InstallerUnpacker::checkForNewInstallers (appDir(), updateDir()), 0);
    EXPECT_TRUE (archive.existsAsFile()) << "an archive that did not install stays for a later try";
}

TEST_F (SharedStateTest, AnArchiveThatCannotBeReadInstallsNothing)
{
    appDir().createDirectory();
    const auto archive = appDir().getChildFile ("broken.zip");
    // Begins with the letters a zip file starts with, but has no archive structure behind them.
    archive.replaceWithText ("PK this is not really an archive");
    const auto before = snapshot (appDir());

    EXPECT_EQ (InstallerUnpacker::checkForNewInstallers (appDir(), updateDir()), 0);
    EXPECT_EQ (snapshot (appDir()), before);
}

TEST (InstallerEntryNames, OnlyPlainRelativeNamesAreAccepted)
{
    struct Row { const char* name; bool accepted; };
    // A parent reference counts only as a whole path part, so name..with..dots.txt passes.
    // Backslashes separate parts too, and the reference is refused wherever it leads: a\..\x would
    // end up at plain x, yet it is not accepted.
    const Row rows[] = {
        { "readme.txt", true },
        { "Presets/Hollowtap/Hall.fx", true },
        { "Library/", true },
        { "./readme.txt", true },
        { "name..with..dots.txt", true },
        { "", false },
        { "..", false },
        { "../x", false },
        { "a/../../x", false },
        { "a\\..\\x", false },
        { "/etc/passwd", false },
        { "\\server\\share", false },
        { "C:/x", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (InstallerUnpacker::isAcceptableEntryName (row.name), row.accepted) << row.name;
}

} // namespace installer_test
