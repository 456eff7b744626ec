// A project whose preset file the plug-in refuses, restored by the command-line host: the host is
// told the preset was not loaded, and the file stays as it was.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "core/FolderLayout.h"
#include "support/ResultAssertions.h"
#include "support/TestEnvironment.h"
#include "support/ToolProcess.h"

namespace host_refused_preset_test
{

TEST (HostToolRefusedPreset, AProjectNamingARefusedPresetFailsAndTheFileStays)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    const auto& preset = FactoryContent::presets().at (1); // not the default, which a fresh instance loads
    const auto factoryFile = factoryPresetDir().getChildFile ("Hollowtap").getChildFile (preset.pack).getChildFile (preset.name + ".fx");
    ASSERT_TRUE (factoryFile.existsAsFile());

    // The user's own copy of the preset, found before the factory's.
    const auto userFile = presetDir().getChildFile ("Hollowtap/User").getChildFile (preset.name + ".fx");
    ASSERT_TRUE (userFile.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (factoryFile.copyFileTo (userFile));

    const auto scratch = hollowtap::test::scratchRoot().getChildFile ("refused-preset-" + juce::Uuid().toDashedString());
    scratch.createDirectory();
    const auto project = scratch.getChildFile ("project.state");
    const auto out = scratch.getChildFile ("out.wav").getFullPathName();
    const auto bundle = hollowtap::test::builtBundle().getFullPathName();

    const auto saved = hollowtap::test::runHostTool ({ "render", bundle, "--impulse", "0.1", "--tail", "0", "--out", out,
                                                       "--state-in", factoryFile.getFullPathName(), "--state-out", project.getFullPathName() });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    // The same preset, now with a harmless document type the reader refuses.
    auto text = userFile.loadFileAsString();
    const auto declarationEnd = text.indexOf ("?>") + 2;
    ASSERT_GT (declarationEnd, 1);
    text = text.substring (0, declarationEnd) + "\r\n<!DOCTYPE Preset>" + text.substring (declarationEnd);
    ASSERT_TRUE (userFile.replaceWithText (text, false, false, nullptr));
    juce::MemoryBlock before;
    userFile.loadFileAsData (before);

    const auto restored = hollowtap::test::runHostTool ({ "render", bundle, "--impulse", "0.1", "--tail", "0", "--out", out,
                                                          "--state-in", project.getFullPathName() });
    EXPECT_NE (restored.exitCode, 0) << restored.output;
    EXPECT_TRUE (restored.output.contains ("\"" + preset.name + "\"")) << restored.output;

    juce::MemoryBlock after;
    userFile.loadFileAsData (after);
    EXPECT_EQ (after, before) << "the refused file stays byte for byte";

    userFile.deleteFile();
    scratch.deleteRecursively();
}

} // namespace host_refused_preset_test
