// The host tool's snapshot of the editor, opened through the bundle's VST3 view on the display.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/shared_state_fixture.h"
#include "support/TestEnvironment.h"
#include "support/ToolProcess.h"
#include "ui/UiTestSupport.h"

namespace snapshot_tool_test
{

namespace
{
using hollowtap::test::runHostTool;

juce::String bundlePath() { return hollowtap::test::builtBundle().getFullPathName(); }

/** The "size: WxH" line the tool prints. */
juce::Point<int> reportedSize (const juce::String& output)
{
    const auto text = output.fromLastOccurrenceOf ("size: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return { text.upToFirstOccurrenceOf ("x", false, false).getIntValue(), text.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
}

void expectNoLeakReport (const juce::String& output)
{
    EXPECT_FALSE (output.contains ("LeakSanitizer")) << output;
    EXPECT_FALSE (output.contains ("juce_LeakedObjectDetector")) << output;
    EXPECT_FALSE (output.contains ("Leaked objects")) << output;
}

struct SnapshotToolOnDesktop : ::testing::Test
{
    void SetUp() override
    {
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";
    }

    juce::File folder { hollowtap::test::scratchRoot().getChildFile ("snapshot-" + juce::Uuid().toDashedString()) };
    juce::File png { folder.getChildFile ("editor.png") };

    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F (SnapshotToolOnDesktop, TheEditorAroundTheProductPanelIs928By489AndNotOneColour)
{
    const auto result = runHostTool ({ "snapshot", bundlePath(), "--out", png.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // The 920 x 460 panel under the 25-pixel toolbar with a 4-pixel rim: 928 x 489.
    EXPECT_EQ (reportedSize (result.output), juce::Point<int> (928, 489)) << result.output;

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 928);
    EXPECT_EQ (image.getHeight(), 489);
    EXPECT_FALSE (hollowtap::test::ui::isOneColour (image));
}

TEST_F (SnapshotToolOnDesktop, AWindowDraggedWiderTakesTheHeightTheScaledLayoutNeeds)
{
    // (w, the height the scaled layout needs: trunc (489 x (w - 12) / 920 + 4))
    for (const auto& [asked, expectedHeight] : { std::pair { 1200, 635 }, std::pair { 1000, 529 } })
    {
        SCOPED_TRACE (asked);
        const auto result = runHostTool ({ "snapshot", bundlePath(), "--out", png.getFullPathName(), "--size",
                                           juce::String (asked) + "x720", "--wait", "1500" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto size = reportedSize (result.output);
        ASSERT_GE (size.x, 932) << result.output;
        EXPECT_EQ (size.y, (int) (489.0 * (size.x - 12) / 920.0 + 4.0)) << result.output;
        EXPECT_EQ (size, juce::Point<int> (asked, expectedHeight)) << result.output;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        EXPECT_EQ (image.getWidth(), size.x);
        EXPECT_EQ (image.getHeight(), size.y);
    }
}

TEST_F (SnapshotToolOnDesktop, TwentyReopeningsWithTwoInstancesEndCleanly)
{
    const auto result = runHostTool ({ "snapshot", bundlePath(), "--out", png.getFullPathName(), "--reopen", "20",
                                       "--count", "2", "--wait", "300" }, 300000);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (png.existsAsFile());
    expectNoLeakReport (result.output);
}

TEST_F (SnapshotToolOnDesktop, ClicksOnTheMenuAndMyAccountShowTheAccountWindowInTheSnapshot)
{
    // The menu button sits at the toolbar's right end; "My Account" is the first item of its menu.
    // The item closes the menu at once and opens its window later: on a loaded machine, seconds
    // later. The tool takes its picture once the windows have held still for the wait.
    const auto result = runHostTool ({ "snapshot", bundlePath(), "--out", png.getFullPathName(), "--wait", "6000",
                                       "--click", "914,12", "--click", "916,37" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    expectNoLeakReport (result.output);

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());

    // The selected tab's bar: a tall run of one saturated colour, which nothing in the editor has.
    bool barFound = false;

    for (int x = 0; x < image.getWidth() && ! barFound; ++x)
    {
        int run = 0;
        juce::Colour previous;

        for (int y = 0; y < image.getHeight() && ! barFound; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            const bool vivid = c.getSaturation() > 0.3f && c.getBrightness() > 0.3f;
            run = vivid && c == previous ? run + 1 : (vivid ? 1 : 0);
            previous = c;
            barFound = run >= 100;
        }
    }

    EXPECT_TRUE (barFound) << "no account window in the snapshot\n" << result.output;
}

TEST (SnapshotTool, WithoutADisplayItExitsWithItsOwnCode)
{
    const hollowtap::test::ScopedEnvironment noDisplay ("DISPLAY", nullptr);
    const auto png = hollowtap::test::scratchRoot().getChildFile ("no-display.png");
    const auto result = runHostTool ({ "snapshot", bundlePath(), "--out", png.getFullPathName() });

    EXPECT_EQ (result.exitCode, 7) << result.output;
    EXPECT_TRUE (result.output.contains ("display")) << result.output;
    EXPECT_FALSE (png.existsAsFile());
}

} // namespace snapshot_tool_test
