// scripts/check-layers, the check that keeps includes running one way across the source folders:
// clean on the tree itself, and on a scratch tree it names the file and line of each include that
// breaks a rule.

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "support/ToolProcess.h"

namespace layer_check_test
{
namespace
{
hollowtap::test::ToolResult runCheck (const juce::File& sourceFolder)
{
    const auto script = juce::File (HOLLOWTAP_TEST_SOURCE_DIR).getChildFile ("scripts/check-layers");
    return hollowtap::test::runProgram ({ "python3", script.getFullPathName(), sourceFolder.getFullPathName() });
}

/** A small tree whose every folder includes only what it may. */
juce::File writeCleanTree (const juce::File& root)
{
    const auto src = root.getChildFile ("src");
    const std::pair<const char*, const char*> files[] {
        { "core/Base.h", "#pragma once\n" },
        { "ui/Widget.h", "#pragma once\n#include \"core/Base.h\"\n#include <vector>\n" },
        { "ui/Widget.cpp", "#include \"ui/Widget.h\"\n#include \"Widget.h\"\n" },
        { "services/Client.cpp", "#include \"core/Base.h\"\n#include \"services/Client.h\"\n" },
        { "services/Client.h", "#pragma once\n" },
        { "engine/Dsp.cpp", "#include \"core/Base.h\"\n#include \"panels/DspUI.h\"\n#include \"services/Client.h\"\n" },
        { "editor/Shell.cpp", "#include \"ui/Widget.h\"\n#include \"engine/Dsp.h\"\n#include \"services/Client.h\"\n" },
        { "panels/DspUI.h", "#pragma once\n#include \"ui/Widget.h\"\n" },
    };

    for (const auto& [path, text] : files)
    {
        const auto file = src.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }

    return src;
}
} // namespace

TEST (LayerCheck, TheSourceTreeKeepsItsLayers)
{
    const auto run = runCheck (juce::File (HOLLOWTAP_TEST_SOURCE_DIR).getChildFile ("src"));
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.trim().isEmpty()) << run.output;
}

TEST (LayerCheck, EachForbiddenIncludeIsNamedByFileAndLineAndFailsTheCheck)
{
    struct Row
    {
        const char* file;    // below src
        const char* include; // as written
        const char* reaches; // the folder it may not reach
    };

    // Every forbidden pair once, in the spellings the tree uses (folder-relative, quoted or angled,
    // through a parent folder) and in a header as well as a source.
    const Row rows[] {
        { "ui/A.cpp", "\"engine/Dsp.h\"", "engine" },
        { "ui/B.h", "\"services/Client.h\"", "services" },
        { "ui/C.cpp", "<editor/Shell.h>", "editor" },
        { "ui/D.cpp", "\"../panels/DspUI.h\"", "panels" },
        { "ui/E.cpp", "\"modulation_ui/Mixer.h\"", "modulation_ui" },
        { "ui/F.cpp", "\"account/User.h\"", "account" },
        { "services/A.cpp", "\"ui/Widget.h\"", "ui" },
        { "services/B.h", "\"editor/Shell.h\"", "editor" },
        { "services/C.cpp", "\"panels/DspUI.h\"", "panels" },
        { "services/D.cpp", "\"modulation_ui/Mixer.h\"", "modulation_ui" },
        { "services/E.cpp", "\"account/User.h\"", "account" },
        { "engine/A.cpp", "\"ui/Widget.h\"", "ui" },
        { "engine/modulation/B.cpp", "\"editor/Shell.h\"", "editor" },
    };

    const auto root = hollowtap::test::scratchRoot().getChildFile ("layer-check");
    root.deleteRecursively();
    const auto src = writeCleanTree (root);

    const auto clean = runCheck (src);
    ASSERT_EQ (clean.exitCode, 0) << "the scratch tree itself keeps the rules: " << clean.output;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.file) + " includes " + row.include);

        // The include sits on line 3, after a comment and a permitted include.
        const auto file = src.getChildFile (row.file);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::String ("// scratch\n#include \"core/Base.h\"\n#  include ") + row.include + "\n");

        const auto run = runCheck (src);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (juce::String ("src/") + row.file + ":3:")) << run.output;
        EXPECT_TRUE (run.output.contains (juce::String ("may not include src/") + row.reaches)) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;

        file.deleteFile();
    }

    EXPECT_EQ (runCheck (src).exitCode, 0) << "with the breaks gone the tree passes again";
}
} // namespace layer_check_test
