#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/shared_state_fixture.h"
#include "support/Subprocess.h"
#include "support/TestEnvironment.h"
#include "ui/UiTestSupport.h"

namespace gallery_test
{

// The gallery runs as a person would run it, without a display: every monitor query falls back then.
// One test per page, so that each runs in its own process and the slow sanitizer builds share them out.
class GalleryPage : public ::testing::TestWithParam<const char*>
{
};

TEST_P (GalleryPage, WritesEveryThemeWithoutADisplayAndNoPageIsOneColour)
{
    const juce::String page (GetParam());
    const auto out = hollowtap::test::scratchRoot().getChildFile ("gallery-" + juce::Uuid().toDashedString());
    hollowtap::test::Subprocess gallery;

    {
        const hollowtap::test::ScopedEnvironment noDisplay ("DISPLAY", nullptr);
        ASSERT_TRUE (gallery.start (juce::StringArray { HOLLOWTAP_TEST_GALLERY_TOOL, "--out", out.getFullPathName(),
                                                        "--page", page }));
    }

    const auto output = gallery.readAllProcessOutput();
    ASSERT_TRUE (gallery.waitForProcessToFinish (120000)) << output;
    EXPECT_EQ (gallery.getExitCode(), 0u) << output;

    for (int theme = 0; theme < 3; ++theme)
    {
        const auto file = out.getChildFile (page + "-t" + juce::String (theme) + ".png");
        SCOPED_TRACE (file.getFileName());
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_FALSE (hollowtap::test::ui::isOneColour (image));
    }

    out.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Gallery, GalleryPage,
                          ::testing::Values ("palette", "icons", "stock", "bases", "slider", "caption", "buttons", "lists",
                                             "range-editor", "panels", "graph", "image", "meters", "presets", "editor",
                                             "status", "scan", "search", "favourites", "colours",
                                             "save-panel", "audio-settings",
                                             "browser-window", "browser-columns", "product-panel",
                                             "compressor-curve", "compressor-history", "compressor-editor", "limiter",
                                             "spectrum", "multiband", "para-eq", "parity-editor", "compressor-input", "auto-filter",
                                             "sign-in", "account", "news", "mod-row", "mod-panel", "mod-mixer",
                                             "mod-blank-meta", "mod-lfo", "mod-adsr", "mod-envfoll",
                                             "mod-seq", "mod-curve", "mod-midi",
                                             "midi-monitor", "midi-learn", "mod-toolbar"),
                          [] (const auto& info) { return juce::String (info.param).removeCharacters ("-").toStdString(); });

TEST (Gallery, AnUnknownPageOrThemeFailsWithAMessageAndWritesNothing)
{
    const auto out = hollowtap::test::scratchRoot().getChildFile ("gallery-" + juce::Uuid().toDashedString()).getFullPathName();

    for (auto args : { juce::StringArray { HOLLOWTAP_TEST_GALLERY_TOOL, "--out", out, "--page", "nope" },
                       juce::StringArray { HOLLOWTAP_TEST_GALLERY_TOOL, "--out", out, "--theme", "7" },
                       juce::StringArray { HOLLOWTAP_TEST_GALLERY_TOOL } })
    {
        hollowtap::test::Subprocess gallery;
        ASSERT_TRUE (gallery.start (args));
        const auto output = gallery.readAllProcessOutput();
        ASSERT_TRUE (gallery.waitForProcessToFinish (60000));
        EXPECT_NE (gallery.getExitCode(), 0u) << args.joinIntoString (" ");
        EXPECT_TRUE (output.contains ("hollowtap-gallery:")) << output;
    }

    EXPECT_FALSE (juce::File (out).exists());
}

} // namespace gallery_test
