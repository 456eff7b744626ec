#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <vector>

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

constexpr const char* pages[] = { "palette", "icons", "stock", "bases", "slider", "caption", "buttons", "lists",
                                  "range-editor", "panels", "graph", "image", "meters", "presets", "editor",
                                  "status", "scan", "search", "favourites", "colours",
                                  "save-panel", "audio-settings",
                                  "browser-window", "browser-columns", "product-panel",
                                  "compressor-curve", "compressor-history", "compressor-editor", "limiter",
                                  "spectrum", "multiband", "para-eq", "parity-editor", "compressor-input", "auto-filter",
                                  "sign-in", "account", "news", "mod-row", "mod-panel", "mod-mixer",
                                  "mod-blank-meta", "mod-lfo", "mod-adsr", "mod-envfoll",
                                  "mod-seq", "mod-curve", "mod-midi",
                                  "midi-monitor", "midi-learn", "mod-toolbar" };

// The gallery draws each page in the themes whose bases the tests share.
constexpr int numThemes = (int) std::tuple_size_v<decltype (hollowtap::test::ui::galleryThemeBases())>;

/** The themes a page is drawn in: every one in the plain build. A theme changes only the colours a
    page's code draws with, not the code: under a sanitizer, where a page costs ten times as much, each
    page is drawn in one, the pages taking the themes in turn. */
std::vector<int> themesToDraw (int pageIndex)
{
   #if HOLLOWTAP_TESTS_SANITIZED
    return { pageIndex % numThemes };
   #else
    juce::ignoreUnused (pageIndex);
    std::vector<int> all;
    for (int theme = 0; theme < numThemes; ++theme)
        all.push_back (theme);
    return all;
   #endif
}

TEST_P (GalleryPage, WritesEveryThemeWithoutADisplayAndNoPageIsOneColour)
{
    const juce::String page (GetParam());
    const auto themes = themesToDraw ((int) (std::find (std::begin (pages), std::end (pages), GetParam()) - std::begin (pages)));
    const auto out = hollowtap::test::scratchRoot().getChildFile ("gallery-" + juce::Uuid().toDashedString());
    hollowtap::test::Subprocess gallery;

    {
        const hollowtap::test::ScopedEnvironment noDisplay ("DISPLAY", nullptr);
        juce::StringArray args { HOLLOWTAP_TEST_GALLERY_TOOL, "--out", out.getFullPathName(), "--page", page };
        if (themes.size() == 1)
            args.addArray ({ "--theme", juce::String (themes.front()) });
        ASSERT_TRUE (gallery.start (args));
    }

    const auto output = gallery.readAllProcessOutput();
    ASSERT_TRUE (gallery.waitForProcessToFinish (120000)) << output;
    EXPECT_EQ (gallery.getExitCode(), 0u) << output;

    for (int theme = 0; theme < numThemes; ++theme)
    {
        const auto file = out.getChildFile (page + "-t" + juce::String (theme) + ".png");
        if (std::find (themes.begin(), themes.end(), theme) == themes.end())
        {
            EXPECT_FALSE (file.exists()) << "a theme not asked for is not drawn";
            continue;
        }

        SCOPED_TRACE (file.getFileName());
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_FALSE (hollowtap::test::ui::isOneColour (image));
    }

    out.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Gallery, GalleryPage, ::testing::ValuesIn (pages),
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
