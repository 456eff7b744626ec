/*
 * Checks the shared constants and free functions of the core: the mel mapping of the spectrum
 * range, the button range, the file type lists and the folder layout. The mel tests recompute the
 * constants independently, then test both conversions against tables and against each other. The
 * folder tests replace the roots for the length of a scope and resolve each folder inside it, so
 * they depend on the override still being alive when a folder function is called. They also check
 * that asking for a folder's name does not create it.
 */
#include "core/globals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>

namespace globals_test
{

namespace
{
    // The mel formula written out again, so the constants are compared with something other than
    // themselves. It gives about 31.75 for 20 Hz, 858.9 for 800 Hz and 3816.9 for 20000 Hz.
    double mel (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }

    float fullRange (float proportion)  { return convertSpectrumFullRange_Mel (20.0f, 20000.0f, proportion); }
    float normalised (float hz)         { return convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz); }
}

//==============================================================================
TEST (MelMapping, ConstantsAreTheMelValuesOfTheRangeEndsAndMiddle)
{
    EXPECT_DOUBLE_EQ (minMel, mel (20.0));
    EXPECT_DOUBLE_EQ (maxMel, mel (20000.0));
    EXPECT_DOUBLE_EQ (midMel, mel (800.0));
    // The skew is the exponent that moves 800 Hz to 0.5. In mel, 800 Hz lies (858.9 - 31.75) /
    // (3816.9 - 31.75) = 0.2185 of the way up, and log (0.5) / log (0.2185) is about 0.456.
    EXPECT_FLOAT_EQ (melSkew, (float) (std::log (0.5) / std::log ((midMel - minMel) / (maxMel - minMel))));
}

TEST (MelMapping, ProportionsMapToFrequenciesAndClampAtBothEnds)
{
    // Tolerances follow the size of the result: neighbouring floats near 20000 are about 0.002
    // apart, so the 1e-3 used at 20 Hz would be too tight at the top.
    struct Row { float proportion; double hz; double tolerance; const char* shows; };
    const Row rows[] = {
        { 0.0f,   20.0,     1e-3, "the bottom of the range" },
        { 0.5f,   800.0,    1e-2, "the skew puts 800 Hz in the middle" },
        { 1.0f,   20000.0,  0.1,  "the top of the range" },
        { 0.25f,  145.26,   0.01, "a quarter of the way" },
        { 0.75f,  3597.94,  0.01, "three quarters of the way" },
        { -0.5f,  20.0,     1e-3, "below 0 clamps to 20 Hz" },
        { 1.5f,   20000.0,  0.1,  "above 1 clamps to 20000 Hz" },
        { std::nanf (""), 20.0, 1e-3, "a proportion that is not a number reads as the bottom" },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (fullRange (row.proportion), row.hz, row.tolerance) << row.shows;
}

TEST (MelMapping, FrequenciesMapToProportionsAndClampAtBothEnds)
{
    // Rows that clamp have a tolerance of 0, because they must return exactly 0 or 1. At -5000 Hz
    // the formula would take the logarithm of 1 - 7.14, a negative number, so that input has to be
    // caught as well.
    struct Row { float hz; float proportion; float tolerance; const char* shows; };
    const Row rows[] = {
        { 20.0f,     0.0f,    1e-6f, "the bottom of the range" },
        { 10.0f,     0.0f,    0.0f,  "below the range clamps to 0" },
        { 0.0f,      0.0f,    0.0f,  "zero clamps to 0" },
        { -5000.0f,  0.0f,    0.0f,  "a frequency with no logarithm clamps to 0" },
        { 800.0f,    0.5f,    1e-6f, "the middle" },
        { 100.0f,    0.2064f, 1e-4f, "100 Hz" },
        { 1000.0f,   0.5372f, 1e-4f, "1000 Hz" },
        { 20000.0f,  1.0f,    1e-6f, "the top of the range" },
        { 30000.0f,  1.0f,    0.0f,  "above the range clamps to 1" },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (normalised (row.hz), row.proportion, row.tolerance) << row.shows;
}

TEST (MelMapping, TheTwoConversionsInvertEachOtherAndDriveTheSpectrumRange)
{
    // Steps of 0.001 from 0 to 1 with both ends included.
    for (int i = 0; i <= 1000; ++i)
    {
        const auto p = (float) i / 1000.0f;
        EXPECT_NEAR (normalised (fullRange (p)), p, 2e-6f) << "proportion " << p;
        // The range object has to give the same frequency as the free function, or a control and a
        // drawing based on the two would disagree.
        EXPECT_FLOAT_EQ (AudioSpectrumMel.convertFrom0to1 (p), fullRange (p));
    }

    EXPECT_NEAR (AudioSpectrumMel.convertTo0to1 (800.0f), 0.5f, 1e-6f);
    EXPECT_EQ (AudioSpectrumMel.start, 20.0f);
    EXPECT_EQ (AudioSpectrumMel.end, 20000.0f);
}

TEST (ButtonRange, SnapsToOffBelowHalfAndToOnFromHalf)
{
    // The arguments are the start, the end and the value. A NaN compares false with everything and
    // has to end up as off.
    EXPECT_EQ (buttonSnap (0.0f, 1.0f, 0.49999f), 0.0f);
    EXPECT_EQ (buttonSnap (0.0f, 1.0f, 0.5f), 1.0f);
    EXPECT_EQ (buttonSnap (0.0f, 1.0f, std::nanf ("")), 0.0f);

    EXPECT_EQ (buttonRange.snapToLegalValue (0.49999f), 0.0f);
    EXPECT_EQ (buttonRange.snapToLegalValue (0.5f), 1.0f);
    // Only snapping makes the value binary: 0.25 snaps to 0 but still converts to 0.25.
    EXPECT_FLOAT_EQ (buttonRange.convertTo0to1 (0.25f), 0.25f) << "the mapping itself stays linear";
}

TEST (SharedConstants, FileTypesAndFormatName)
{
    // The comparison covers the order and the leading dots as well as the names.
    EXPECT_EQ (audio_exts, juce::StringArray ({ ".wav", ".aif", ".aiff", ".flac", ".mp3" }));
    EXPECT_EQ (image_exts, juce::StringArray ({ ".jpg", ".jpeg", ".png" }));
    EXPECT_EQ (PLUGIN_FORMAT_INTERNAL, juce::String ("Marrowlake"));

    // What the lists are for: every image type is one the framework decodes, and every uncompressed
    // or lossless audio type one that the formats the response loader registers read (".mp3" names
    // the web service's previews, which the loader does not open).
    for (const auto& extension : image_exts)
        EXPECT_NE (juce::ImageFileFormat::findImageFormatForFileExtension (juce::File ("/picture" + extension)), nullptr)
            << extension;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& extension : audio_exts)
        if (extension != ".mp3")
            EXPECT_NE (formats.findFormatForFileExtension (extension), nullptr) << extension;
}

//==============================================================================
class FolderLayoutTest : public ::testing::Test
{
protected:
    // Never created: the test checks that naming folders leaves it absent.
    const juce::File scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getNonexistentChildFile ("hollowtap-folders", "");
    // The three roots are separate siblings, so a folder placed under the wrong one gives a
    // different path.
    const juce::File user = scratch.getChildFile ("user");
    const juce::File machine = scratch.getChildFile ("machine");
    const juce::File desktop = scratch.getChildFile ("desk");
};

TEST_F (FolderLayoutTest, EveryFolderLiesUnderTheRedirectedRootsAndNoneIsCreated)
{
    // The roots are given in the order user, machine, desktop. The override has to outlive the
    // loop below, where the folders are resolved.
    const FolderRoots::ScopedOverride redirect ({ user, machine, desktop });

    // The user and machine roots share the same path below them; the desktop root is used as it
    // is.
    const auto userBase = user.getChildFile ("Application Support/Marrowlake Software");
    const auto machineBase = machine.getChildFile ("Application Support/Marrowlake Software");

    // Holds the function rather than its result, so the folder is resolved in the loop and a
    // failure points to that row.
    struct Row { std::function<juce::File()> folder; juce::File expected; };
    const Row rows[] = {
        { sysAppDir,             machineBase },
        { factoryPresetDir,      machineBase.getChildFile ("Presets") },
        { factoryDownloadsDir,   machineBase.getChildFile ("Downloads") },
        { factorySampleBanksDir, machineBase.getChildFile ("SampleBanks") },
        { appDir,                userBase },
        { downloadDirectory,     userBase.getChildFile ("Downloads") },
        { mediaDirectory,        userBase.getChildFile ("Downloads/API/Media") },
        { settingsDir,           userBase.getChildFile ("Settings") },
        { layoutsDir,            userBase.getChildFile ("Layouts") },
        { mapsDir,               userBase.getChildFile ("Midi Maps") },
        { testsDir,              userBase.getChildFile ("Tests") },
        { updateDir,             userBase.getChildFile ("Updates") },
        { libraryDir,            userBase.getChildFile ("Library") },
        { presetDir,             userBase.getChildFile ("Presets") },
        { sampleBanksDir,        userBase.getChildFile ("SampleBanks") },
        { desktopDir,            desktop },
    };

    for (const auto& row : rows)
        EXPECT_EQ (row.folder().getFullPathName(), row.expected.getFullPathName());

    // The scratch folder would exist if any of the calls above had created a folder.
    EXPECT_FALSE (scratch.exists());
}

TEST_F (FolderLayoutTest, AnOverrideRestoresTheRootsItReplaced)
{
    // Taken before any override, to compare with once both are gone.
    const auto before = appDir();
    {
        const FolderRoots::ScopedOverride outer ({ user, machine, desktop });
        {
            // Swaps the user and machine roots, so the app folder visibly moves. Leaving this
            // scope has to bring back the outer override's roots, not the ones from before the
            // test.
            const FolderRoots::ScopedOverride inner ({ machine, user, desktop });
            EXPECT_TRUE (appDir().isAChildOf (machine));
        }
        EXPECT_TRUE (appDir().isAChildOf (user));
    }
    EXPECT_EQ (appDir(), before);
}

TEST_F (FolderLayoutTest, AnEnvironmentVariableNamesARootAndAnUnsetOrEmptyOneFallsBack)
{
    // A name of its own, so that setting and unsetting it leaves the project's root variables
    // alone.
    constexpr auto variable = "HOLLOWTAP_FOLDER_LAYOUT_TEST_ROOT";
    const auto fallback = juce::File::tempDirectory;

    ::setenv (variable, user.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (FolderRoots::fromEnvironment (variable, fallback), user);

    ::setenv (variable, "relative/root", 1);
    // A relative path is resolved against the current working directory.
    EXPECT_EQ (FolderRoots::fromEnvironment (variable, fallback),
               juce::File::getCurrentWorkingDirectory().getChildFile ("relative/root"));

    ::setenv (variable, "  ", 1);
    // A value of nothing but spaces counts as empty.
    EXPECT_EQ (FolderRoots::fromEnvironment (variable, fallback), juce::File::getSpecialLocation (fallback));

    ::unsetenv (variable);
    EXPECT_EQ (FolderRoots::fromEnvironment (variable, fallback), juce::File::getSpecialLocation (fallback));

    EXPECT_FALSE (scratch.exists());
}

TEST_F (FolderLayoutTest, WithoutAnOverrideTheRootsComeFromTheProjectsVariables)
{
    // Only checked where the run redirects the roots: resolving the real ones would read the home folder.
    if (std::getenv ("HOLLOWTAP_USER_DATA_ROOT") == nullptr || std::getenv ("HOLLOWTAP_MACHINE_DATA_ROOT") == nullptr
        || std::getenv ("HOLLOWTAP_DESKTOP_DIR") == nullptr)
        GTEST_SKIP() << "the HOLLOWTAP_* root variables are not set for this run";

    // All three variables are known to be set here, so the fallback in the comparisons below
    // matters only for a blank one.
    const auto roots = FolderRoots::current();
    EXPECT_EQ (roots.userData, FolderRoots::fromEnvironment ("HOLLOWTAP_USER_DATA_ROOT", juce::File::tempDirectory));
    EXPECT_EQ (roots.machineData, FolderRoots::fromEnvironment ("HOLLOWTAP_MACHINE_DATA_ROOT", juce::File::tempDirectory));
    EXPECT_EQ (roots.desktop, FolderRoots::fromEnvironment ("HOLLOWTAP_DESKTOP_DIR", juce::File::tempDirectory));
    // Ties the roots to the folders: with no override, the app folder is built on the user root.
    EXPECT_EQ (appDir(), roots.userData.getChildFile ("Application Support/Marrowlake Software"));
}

} // namespace globals_test
