// Preset, pack and clip names in proper form, back-slash paths, and the local file of every
// download address, including addresses that try to leave their folder.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "services/NameHelpers.h"

namespace name_helpers_test
{

using namespace hollowtap::test;

// The rows fix rules that are easy to break together: separators collapse, letters are raised but
// not lowered, and the two ends of a name differ. "_intro" keeps a blank in front because its
// separator still becomes one, while the separator after "intro_" leaves nothing.
TEST (NameHelpers, ProperNamesFollowTheTitleCaseRules)
{
    struct Case { const char* name; const char* expected; const char* shows; };
    // A word break needs a separator or a lower-case letter followed by an upper-case one.
    // "helloWorld" breaks before the W, "HELLO" has no such pair, and in "mp3File" the character
    // before the F is a digit, so just the first letter changes.
    const Case cases[] = {
        { "hello_world", "Hello World", "an underscore separates words" },
        { "helloWorld", "Hello World", "camel case breaks before the upper-case letter" },
        { "hello__  world", "Hello World", "a run of separators becomes one blank" },
        { "HELLO", "HELLO", "no letter is lowered" },
        { "mp3File", "Mp3File", "a digit before an upper-case letter is no word break" },
        { "intro_", "Intro", "trailing separators vanish" },
        { "_intro", " Intro", "a leading separator leaves a leading blank" },
        { "", "", "empty stays empty" },
        { "Brickyard Underpass", "Brickyard Underpass", "a proper name stays as it is" },
        { "dark room", "Dark Room", "every word starts upper-case" },
        { "a\tb", "A B", "any white space separates" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (toProperName (c.name), juce::String (c.expected)) << c.shows;
}

TEST (NameHelpers, BackSlashPathsBecomeLocalPaths)
{
    // A back-slash is what switches the conversion on: this path loses its "C:" and gets forward
    // slashes, while the same path already written with forward slashes keeps the drive.
    EXPECT_EQ (cleanFilePath ("C:\\Samples\\a.wav"), "/Samples/a.wav");
    EXPECT_EQ (cleanFilePath ("C:/Samples/a.wav"), "C:/Samples/a.wav") << "without a back-slash nothing changes";
    EXPECT_EQ (cleanFilePath ("Clips\\a.wav"), "Clips/a.wav");
    EXPECT_EQ (cleanFilePath ("D:\\x"), "D:/x") << "only the C: drive is dropped";
}

TEST (NameHelpers, OnlySingleFileNamesAreAcceptable)
{
    // Two dots are refused as a whole name, not as part of one, so "..x" and "x.." pass. Commas,
    // semicolons and "#" are ordinary characters in a name.
    for (const auto* good : { "Dark Room", "Dark Room, Large", "a;b", "Room #2", "..x", "x.." })
        EXPECT_TRUE (isAcceptableFileName (good)) << good;

    // Refused are names that stand for a folder, reach into another one, hold a wildcard, start
    // with a tilde, contain a line break, or are empty.
    for (const auto* bad : { "", ".", "..", "../x", "a/b", "a\\b", "Dark*", "?ark", "~root", "a\nb" })
        EXPECT_FALSE (isAcceptableFileName (bad)) << bad;

    // The folder need not exist, since these checks compare paths and create nothing.
    const auto folder = juce::File ("/tmp/folder");
    EXPECT_EQ (childFileWithin (folder, "a.fx"), folder.getChildFile ("a.fx"));
    // Refusal is reported as an empty juce::File, so a caller has to test for that before using
    // the result.
    EXPECT_EQ (childFileWithin (folder, "../a.fx"), juce::File());
    EXPECT_EQ (descendantWithin (folder, "a//b/c.wav"), folder.getChildFile ("a/b/c.wav"));
    // The path enters "a", returns to the folder and then climbs to its parent. An inner ".." must
    // therefore be judged by where the whole path ends up.
    EXPECT_EQ (descendantWithin (folder, "a/../../c.wav"), juce::File());
}

class LocalFileForDownload : public SharedStateTest
{
};

// Three checks per address: the exact file, that an accepted file lies in one of the two permitted
// folders, and the matching file of the installation.
TEST_F (LocalFileForDownload, AddressesMapIntoTheirFolderOrAreRejected)
{
    // The rows append their paths directly, so this address has to end with a slash.
    const auto service = ServiceConfig::serviceAddress();
    const auto downloads = downloadDirectory();

    struct Case { juce::String address; juce::File expected; const char* shows; };
    // An expected value of {} is an empty juce::File, meaning the address is refused. In the first
    // row "a%20b.wav" decodes to "a b.wav" and the folder 5462 turns into 1. In the refused rows
    // %2e stands for a dot, %2F for a slash, %5C for a back-slash and %7E for a tilde.
    const Case cases[] = {
        { service + "API/Media/5462/Clips/a%20b.wav", downloads.getChildFile ("API/Media/1/Clips/a b.wav"),
          "escapes are decoded and /5462/ reads /1/" },
        { "https://other.example/API/Media/1/Hollowtap/Brickyard%20Underpass.wav",
          mediaDirectory().getChildFile ("1/Hollowtap/Brickyard Underpass.wav"), "any host: only the path counts" },
        { service + "clip/get_audio_info/?id=1&x=2", downloads.getChildFile ("clip/get_audio_info"),
          "form fields do not enter the file" },
        { service + "presets/download_preset/?preset_name=Brickyard%20Underpass&product_name=Hollowtap",
          presetDir().getChildFile ("Hollowtap/Brickyard Underpass.fx"), "a preset download lands in the preset folder" },
        { service + "API/%2e%2e/%2e%2e/%2e%2e/etc/passwd", {}, "escaped dots are judged after decoding" },
        { service + "%2e%2e/x.wav", {}, "an escaped parent folder" },
        { service + "%2Fetc/passwd", {}, "a leading escaped slash makes an absolute path" },
        { service + "API/../../x.wav", {}, "a plain parent folder" },
        { service + "..", {}, "the parent folder itself" },
        { service + "%7Eroot/x.wav", {}, "a home-relative path" },
        { service + "API/a%5C..%5C..%5Cx.wav", {}, "escaped back-slashes" },
        { service, {}, "an empty path names no file" },
        { {}, {}, "an empty address" },
        { service + "presets/download_preset/?preset_name=..%2F..%2Fevil&product_name=Hollowtap", {},
          "a preset name that leaves its folder" },
        { service + "presets/download_preset/?preset_name=x&product_name=..", {}, "a product that leaves its folder" },
        { service + "presets/download_preset/?preset_name=Dark*&product_name=Hollowtap", {}, "a wildcard preset name" },
    };

    for (const auto& c : cases)
    {
        // Full path strings are compared, so letter case counts even on platforms where juce::File
        // equality ignores it.
        const auto file = getLocalFileForDownload (juce::URL (c.address));
        EXPECT_EQ (file.getFullPathName(), c.expected.getFullPathName()) << c.shows << ": " << c.address;

        // This does not depend on the table's expected files, so a mistaken row could not hide a
        // file outside both folders.
        if (file != juce::File())
        {
            EXPECT_TRUE (file.isAChildOf (downloads) || file.isAChildOf (presetDir())) << c.address;
        }

        // The installation's copy lies at the same path below the machine's downloads folder;
        // presets have none there, and what is rejected for the user is rejected for it.
        const auto expectedFactory = c.expected.isAChildOf (downloads)
                                         ? factoryDownloadsDir().getChildFile (c.expected.getRelativePathFrom (downloads))
                                         : juce::File();
        EXPECT_EQ (getFactoryFileForDownload (juce::URL (c.address)).getFullPathName(), expectedFactory.getFullPathName())
            << c.shows << ": " << c.address;
    }
}

// The preview "a_p.mp3" shares its stem "a" with the full-quality files, and the answer depends on
// what the disk holds at the moment of the call.
TEST_F (LocalFileForDownload, APreviewMapsToItsFullQualityFileWhenThatIsOnDisk)
{
    const auto address = juce::URL (ServiceConfig::serviceAddress() + "API/Media/1/Clips/a_p.mp3");
    const auto clips = mediaDirectory().getChildFile ("1/Clips");

    // This has to run before any file is created, because it covers the fallback.
    EXPECT_EQ (getLocalFileForDownload (address), clips.getChildFile ("a_p.mp3")) << "nothing on disk: the preview itself";

    ASSERT_TRUE (clips.createDirectory().wasOk());
    ASSERT_TRUE (clips.getChildFile ("a.flac").create().wasOk());
    EXPECT_EQ (getLocalFileForDownload (address), clips.getChildFile ("a.flac"));

    // The .flac stays in place and is the older file, so the .wav can win only by its rank in the
    // extension list.
    ASSERT_TRUE (clips.getChildFile ("a.wav").create().wasOk());
    EXPECT_EQ (getLocalFileForDownload (address), clips.getChildFile ("a.wav")) << "the extensions are tried in list order";
}

} // namespace name_helpers_test
