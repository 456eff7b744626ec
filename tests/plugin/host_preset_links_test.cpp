// Links to the whole disk and to the kernel's process view in the user's preset folders, met by the
// command-line host: instances start and a project naming a preset is restored as they would be
// without the links, as no thread a host calls walks the preset tree (a walk through them takes
// minutes). bench/run's preset-links figures give the times.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "core/FolderLayout.h"
#include "support/ResultAssertions.h"
#include "support/TestEnvironment.h"
#include "support/ToolProcess.h"

#include <unistd.h>

namespace host_preset_links_test
{

TEST (HostToolPresetLinks, InstancesStartAndAProjectIsRestoredWithLinksToTheDiskAndProcInThePresetFolders)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    const auto& preset = FactoryContent::presets().at (1); // not the default, which a fresh instance loads
    const auto factoryFile = factoryPresetDir().getChildFile ("Hollowtap").getChildFile (preset.pack).getChildFile (preset.name + ".fx");
    ASSERT_TRUE (factoryFile.existsAsFile());

    const auto pluginFolder = presetDir().getChildFile ("Hollowtap");
    juce::Array<juce::File> links;

    for (const auto& folder : { pluginFolder, pluginFolder.getChildFile ("User") })
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());

        for (const auto& [name, target] : { std::pair<const char*, const char*> { "root", "/" }, { "proc", "/proc" } })
        {
            links.add (folder.getChildFile (name));
            ASSERT_EQ (::symlink (target, links.getLast().getFullPathName().toRawUTF8()), 0) << links.getLast().getFullPathName();
        }
    }

    const auto scratch = hollowtap::test::scratchRoot().getChildFile ("preset-links-" + juce::Uuid().toDashedString());
    scratch.createDirectory();
    const auto project = scratch.getChildFile ("project.state");
    const auto out = scratch.getChildFile ("out.wav").getFullPathName();
    const auto bundle = hollowtap::test::builtBundle().getFullPathName();

    const auto started = hollowtap::test::runHostTool ({ "instances", bundle, "--count", "2" });
    EXPECT_EQ (started.exitCode, 0) << started.output;

    const auto saved = hollowtap::test::runHostTool ({ "render", bundle, "--impulse", "0.1", "--tail", "0", "--out", out,
                                                       "--state-in", factoryFile.getFullPathName(), "--state-out", project.getFullPathName() });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    const auto restored = hollowtap::test::runHostTool ({ "render", bundle, "--impulse", "0.1", "--tail", "0", "--out", out,
                                                          "--state-in", project.getFullPathName() });
    EXPECT_EQ (restored.exitCode, 0) << restored.output;

    for (const auto& link : links)
        ::unlink (link.getFullPathName().toRawUTF8());

    scratch.deleteRecursively();
}

} // namespace host_preset_links_test
