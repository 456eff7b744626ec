// The editor window and its layout: the window's size from the stored width and the panel, the
// settings it keeps, the toolbar's rectangles, the strips, the status over the first two buttons.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "editor/AP_Layout.h"
#include "editor/PresetQuickLaunch.h"
#include "editor/StatusWidgets.h"
#include "modulation_ui/ModControllerUI.h"
#include "services/API_Adaptor.h"
#include "ui/Contrast.h"
#include "ui/DisplayArea.h"
#include "ui/ML_buttons.h"
#include "ui/PresetsComboBox.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace editor_window_test
{

using hollowtap::test::PanelProcessor;

namespace
{
/** The window the rules give for a panel and a stored width (none: 0), on displays whose tallest
    user area is tallest pixels high (0: no display). */
juce::Point<int> expectedWindow (int panelWidth, int panelHeight, int storedWidth, int tallest)
{
    // Works out the size independently of the editor, so the tests do not compare the editor with
    // itself. Panels below 300 x 200 are raised first, as the layout does.
    const double pw = juce::jmax (panelWidth, 300), ph = juce::jmax (panelHeight, 200);
    // The layout adds 4 pixels on each side, 25 above for the toolbar and 4 below: a 920 x 460
    // panel gives 928 x 489.
    const double layoutW = pw + 8.0, layoutH = ph + 25.0 + 4.0;
    const double ratio = layoutW / layoutH;

    // What the editor's own layout pass makes of a size.
    const auto settle = [&] (juce::Point<int> size)
    {
        // Only the width decides; the height passed in is ignored. For 925 the scale is 913 / 920,
        // below 1, so the result snaps to the unscaled layout, 928 x 489.
        const double scale = (size.x - 12.0) / pw;
        if (scale >= 1.0)
            return juce::Point<int> (size.x, (int) (layoutH * scale + 4.0));
        return juce::Point<int> ((int) layoutW, (int) layoutH);
    };

    // Zero and negative widths count as none and fall back to the panel's width. The cap is 2.5
    // layouts: a stored 5000 becomes 2320 for a 928 pixel layout.
    const int width = storedWidth > 0 ? juce::jmin (storedWidth, (int) (2.5 * layoutW)) : (int) pw;
    auto size = settle ({ width, (int) (width / ratio) });

    // Settled a second time because the height follows from the new width. With a 1080 pixel user
    // area, a stored 2200 first gives a height of 1166; 95 percent is 1026, the width becomes
    // 1947, and settling gives 1947 x 1032.
    if (tallest > 0 && size.y > tallest)
        size = settle ({ (int) (0.95 * tallest * ratio), (int) (0.95 * tallest) });

    return size;
}

struct EditorWindow : hollowtap::test::SharedStateTest
{
    void SetUp() override
    {
        seedBefore = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId);
    }

    void TearDown() override
    {
        // Tests here rebuild the default look and feel with other base colours, and a master
        // editor restores a seed into it; the standard theme is put back for whatever runs next.
        if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            sheet->buildColors (StyleSheet::defaultBaseColour());
        shared->debugView = false;
        hollowtap::test::SharedStateTest::TearDown();
    }

    // The settings are found by the processor's name, not by instance, so a processor made later
    // under the same name meets what an earlier one left. That is why tests remove keys before
    // they set their own. A ValueTree refers to shared data, so a property set on the result
    // reaches the editor.
    juce::ValueTree settingsOf (InternalPlugin& p) { return shared->getSettingsFor (p.getName()); }

    juce::SharedResourcePointer<MySharedData> shared;
    juce::Colour seedBefore;
};

// Both dimensions in one point, so that a single comparison reports width and height together.
juce::Point<int> sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }
} // namespace

TEST_F (EditorWindow, TheWindowSizeFollowsTheStoredWidthAndThePanel)
{
    // The expected size depends on the machine's display, so the height is taken from the same
    // function for all cases rather than written down.
    const int tallest = tallestMonitorHeight();

    const struct { const char* what; int storedWidth; bool stored; } cases[] {
        { "no stored width: the panel's width snaps to the layout", 0, false },
        { "a wider stored width scales the layout", 1200, true },
        { "a stored 0 counts as none", 0, true },
        { "a stored -5 counts as none", -5, true },
        { "narrower than the panel + 12 snaps back to the layout", 925, true },
        { "beyond the limits: the largest width", 5000, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelProcessor processor (920, 460);
        auto settings = settingsOf (processor);
        settings.removeProperty ("width", nullptr);
        if (c.stored)
            settings.setProperty ("width", c.storedWidth, nullptr);

        // The width has to be in the settings by now, because the size under test is the one the
        // editor has straight after it is built.
        AP_Editor editor (processor.createNativeUI(), &processor);
        // The layout keeps its own unscaled size in every case; a wider window enlarges how it is
        // shown, not its bounds.
        EXPECT_EQ (sizeOf (editor.getLayout()), juce::Point<int> (928, 489));
        EXPECT_EQ (sizeOf (editor), expectedWindow (920, 460, c.stored ? c.storedWidth : 0, tallest));

        // A second pass of the editor's own layout changes nothing.
        const auto before = sizeOf (editor);
        // The sizing must be stable: if one pass fed a slightly different height into the next,
        // the window would creep with every resize.
        editor.resized();
        EXPECT_EQ (sizeOf (editor), before);
    }

    {
        SCOPED_TRACE ("1200 by the worked example");
        PanelProcessor processor (920, 460);
        settingsOf (processor).setProperty ("width", 1200, nullptr);
        AP_Editor editor (processor.createNativeUI(), &processor);
        // Written out as numbers to check expectedWindow as well: the scale is (1200 - 12) / 920 =
        // 1.2913, and 489 * 1.2913 + 4 = 635.4, cut to 635.
        EXPECT_EQ (sizeOf (editor), juce::Point<int> (1200, 635));
    }
}

TEST_F (EditorWindow, AReopenedEditorStartsWithoutItsStripsAndFitsTheSizeTheHostHandsIt)
{
    for (const bool mods : { false, true })
    {
        for (const bool favourites : { false, true })
        {
            SCOPED_TRACE (juce::String (mods ? "mods" : "no mods") + (favourites ? ", favourites" : ""));
            PanelProcessor processor (920, 460);
            auto settings = settingsOf (processor);
            // The four passes use the same settings, so the keys left by the previous combination
            // go first.
            settings.removeAllProperties (nullptr);
            settings.setProperty ("width", 1200, nullptr);
            // Settings written by a build that kept the strips: they load, and the two keys are ignored.
            settings.setProperty ("showMods", true, nullptr);
            settings.setProperty ("showFavourites", true, nullptr);
            juce::Point<int> closedAt;

            {
                AP_Editor editor (processor.createNativeUI(), &processor);
                EXPECT_FALSE (editor.getLayout().getAutomationToggle().getToggleState());
                EXPECT_FALSE (editor.getLayout().getFavouritesToggle().getToggleState());
                // Emptied while the editor is alive, so each key found after it has closed was
                // written by this editor and is not one of those put in above.
                settings.removeAllProperties (nullptr);
                // The synchronous notification runs the toggle's handlers before the call returns,
                // so the strips are already switched when the layout is arranged two lines below.
                editor.getLayout().getAutomationToggle().setToggleState (mods, juce::sendNotificationSync);
                editor.getLayout().getFavouritesToggle().setToggleState (favourites, juce::sendNotificationSync);
                editor.getLayout().resized();
                closedAt = sizeOf (editor);
            }

            // Runs after the editor's scope has ended, so keys written while it closes are checked
            // too.
            for (int i = 0; i < settings.getNumProperties(); ++i)
                EXPECT_TRUE (juce::StringArray ({ "UISeedColor", "contrast", "sat", "width", "height" })
                                 .contains (settings.getPropertyName (i).toString()))
                    << settings.getPropertyName (i).toString() << " is no key of the editor's";

            // The project reopened: the editor made anew, and the host handing it the size it kept.
            AP_Editor editor (processor.createNativeUI(), &processor);
            EXPECT_FALSE (editor.getLayout().getAutomationToggle().getToggleState());
            EXPECT_FALSE (editor.getLayout().getFavouritesToggle().getToggleState());

            // The size kept may come from a window with strips open, while the new editor starts
            // with them closed. The editor must accept the width and find a height that fits its
            // present layout.
            editor.setSize (closedAt.x, closedAt.y);
            EXPECT_EQ (editor.getWidth(), closedAt.x);
            // Brings the layout's bottom edge to window pixels. For a window of 1200 x 635 and a
            // layout 928 wide ending at 489, that is 489 * 1.293 = 632, within the 8 pixels
            // allowed.
            const float scale = (float) editor.getWidth() / (float) editor.getLayout().getWidth();
            EXPECT_LE (std::abs (editor.getHeight() - (float) editor.getLayout().getBottom() * scale), 8.0f) << "no empty strip under the layout";
        }
    }
}

TEST_F (EditorWindow, AWindowTallerThanTheTallestDisplayTakes95PercentOfItThenScales)
{
    const int tallest = tallestMonitorHeight();
    if (tallest <= 0)
        GTEST_SKIP() << "no display: the rule is left out";

    PanelProcessor processor (920, 460);
    // Below the cap of 2320, so that the display's height is what limits the window here and not
    // the largest width.
    settingsOf (processor).setProperty ("width", 2200, nullptr);
    AP_Editor editor (processor.createNativeUI(), &processor);

    // 2200 / (928 / 489) is 1159, so the case applies to user areas up to 1158 pixels high.
    ASSERT_GT ((int) (2200 / (928.0 / 489.0)), tallest) << "the case needs a display lower than the window";
    EXPECT_EQ (sizeOf (editor), expectedWindow (920, 460, 2200, tallest));
    EXPECT_LE (editor.getHeight(), tallest);
}

TEST_F (EditorWindow, DraggedNarrowerAMiniviewPanelFillsTheWindowAndTheToolbarHides)
{
    // The third argument makes this a miniview panel; without it the smallest window is the whole
    // layout, as the limits test below shows.
    PanelProcessor processor (920, 460, true);
    settingsOf (processor).removeProperty ("width", nullptr);
    AP_Editor editor (processor.createNativeUI(), &processor);
    auto& layout = editor.getLayout();

    editor.setSize (400, 200);
    EXPECT_TRUE (layout.miniView);
    EXPECT_EQ (sizeOf (editor), juce::Point<int> (400, 200));
    // In the miniview the content starts at the window's corner and takes all of it, with no room
    // left for toolbar or margins.
    EXPECT_EQ (editor.getContent()->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_FALSE (layout.getPresetBox()->isVisible());
    EXPECT_FALSE (layout.getNextButton().isVisible());

    // Growing again must leave the miniview. Of the 1200 x 600 asked for only the width is kept;
    // the height is worked out from it, which gives 635.
    editor.setSize (1200, 600);
    EXPECT_FALSE (layout.miniView);
    EXPECT_TRUE (layout.getPresetBox()->isVisible());
    EXPECT_EQ (sizeOf (editor), juce::Point<int> (1200, 635));
    // The content's bounds are in the layout's own coordinates, so they show the unscaled panel
    // although the window is wider.
    EXPECT_EQ (editor.getContent()->getBounds(), juce::Rectangle<int> (4, 25, 920, 460));
}

TEST_F (EditorWindow, LimitsAndRatioComeFromTheLayout)
{
    for (const bool mini : { false, true })
    {
        SCOPED_TRACE (mini ? "miniview" : "plain");
        PanelProcessor processor (920, 460, mini);
        AP_Editor editor (processor.createNativeUI(), &processor);
        auto* constrainer = editor.getConstrainer();
        ASSERT_NE (constrainer, nullptr);

        // Fractions are cut off: a quarter of 928 x 489 gives 232 x 122, and the maximum of 2.5
        // times gives 2320 x 1222. A plain panel may not go below its full layout.
        EXPECT_EQ (constrainer->getMinimumWidth(), mini ? (int) (0.25 * 928) : 928);
        EXPECT_EQ (constrainer->getMinimumHeight(), mini ? (int) (0.25 * 489) : 489);
        EXPECT_EQ (constrainer->getMaximumWidth(), (int) (2.5 * 928));
        EXPECT_EQ (constrainer->getMaximumHeight(), (int) (2.5 * 489));
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 928.0 / 489.0);
        EXPECT_TRUE (editor.isResizable());
    }
}

TEST_F (EditorWindow, OnlyTheMasterRestoresTheSeedButEveryEditorWritesAllFiveKeys)
{
    const auto seed = juce::Colour (0xff305070);

    for (const bool master : { false, true })
    {
        SCOPED_TRACE (master ? "master" : "not master");

        // Each pass starts from the standard theme, so that a theme changed by an earlier editor
        // cannot pass for one restored in this pass.
        if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            sheet->buildColors (StyleSheet::defaultBaseColour());
        const auto themeBefore = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId);

        PanelProcessor processor (920, 460);
        if (master)
        {
            processor.setAsMasterProcessor (true);
            // Messages are pumped until the processor has finished loading, so the editor is built
            // on a settled master and the load cannot change anything between the checks.
            ASSERT_TRUE (hollowtap::test::pumpUntil ([&] { return ! processor.isLoading(); }, hollowtap::test::eventCeilingMs));
        }

        auto settings = settingsOf (processor);
        settings.setProperty ("UISeedColor", seed.toString(), nullptr);
        settings.setProperty ("width", 1200, nullptr);

        {
            AP_Editor editor (processor.createNativeUI(), &processor);
            const auto theme = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId);
            // The same stored seed is offered in both passes; only the master takes it into the
            // theme, the other editor leaves the theme as it was.
            EXPECT_EQ (theme, master ? seed : themeBefore);
            EXPECT_EQ (editor.getWidth(), 1200) << "every editor restores its width";
            EXPECT_EQ (editor.getDebugToggle().getParentComponent() == &editor, master) << "the D2D toggle is the master's";

            // All keys are removed while the editor is open, so the five checked after its end
            // must have been written by the resize below or on closing.
            settings.removeAllProperties (nullptr);
            editor.setSize (1300, 700);
        }

        const auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
        // Compared with the theme in force and not with seed, because an editor that is no master
        // writes the colour it found, not the one that was stored.
        EXPECT_EQ (settings["UISeedColor"].toString(), lookAndFeel.findColour (StyleSheet::baseColorId).toString());
        EXPECT_TRUE (settings.hasProperty ("contrast"));
        EXPECT_TRUE (settings.hasProperty ("sat"));
        EXPECT_EQ ((int) settings["width"], 1300);
        // The 700 asked for does not survive: the scale is 1288 / 920 = 1.4, and 489 * 1.4 + 4 =
        // 688.6, cut to 688. Passing 0 leaves the display rule out of the expectation.
        EXPECT_EQ ((int) settings["height"], expectedWindow (920, 460, 1300, 0).y);
    }
}

TEST_F (EditorWindow, ADamagedSeedLeavesTheThemeAlone)
{
    PanelProcessor processor (920, 460);
    // Only a master reads the seed, so without this the damaged text would never be tried and the
    // test would prove nothing.
    processor.setAsMasterProcessor (true);
    ASSERT_TRUE (hollowtap::test::pumpUntil ([&] { return ! processor.isLoading(); }, hollowtap::test::eventCeilingMs));
    settingsOf (processor).setProperty ("UISeedColor", "not a colour", nullptr);

    const auto before = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId);
    AP_Editor editor (processor.createNativeUI(), &processor);
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId), before);
}

TEST_F (EditorWindow, TheRimOfTheGlowFadesInFrom500PixelsAndIsLighterFrom800)
{
    // The function is static and needs no window. From 500 it rises by 0.5 / 300 for each pixel,
    // reaching 0.25 at 650 and just under 0.5 at 799, then drops to a fixed 0.2 at 800.
    EXPECT_EQ (AP_Editor::rimAlpha (499), 0.0f);
    EXPECT_EQ (AP_Editor::rimAlpha (500), 0.0f);
    EXPECT_FLOAT_EQ (AP_Editor::rimAlpha (650), 150 * 0.5f / 300.0f);
    EXPECT_FLOAT_EQ (AP_Editor::rimAlpha (799), 299 * 0.5f / 300.0f);
    EXPECT_EQ (AP_Editor::rimAlpha (800), 0.2f);
    EXPECT_EQ (AP_Editor::rimAlpha (3000), 0.2f);
}

//==============================================================================
TEST_F (EditorWindow, TheToolbarSitsAtItsRectanglesAndThePanelUnderTheOpenStrips)
{
    PanelProcessor processor (920, 460);
    AP_Layout layout (processor.createNativeUI(), &processor);
    const int w = layout.getWidth();
    ASSERT_EQ (w, 928);

    // A name that fits in 100 pixels: the box keeps its smallest width, centred.
    ASSERT_LE (layout.getPresetBox()->getIdealWidth(), 100);
    // The rectangles are chained from the box, so one wrong offset shows in those after it. For a
    // width of 928 the box spans 414 to 514, next starts at 514, browse at 539, save at 560 and
    // refresh at 581.
    const juce::Rectangle<int> box (w / 2 - 50, 2, 100, 21);
    const juce::Rectangle<int> next (box.getRight(), 2, 21, 21);
    const juce::Rectangle<int> browse (next.getRight() + 4, 2, 21, 21);
    const juce::Rectangle<int> save (browse.getRight(), 2, 21, 21);
    const juce::Rectangle<int> refresh (save.getRight(), 2, 21, 21);
    // Placed from the right edge, unlike the buttons around the box; the CPU meter in turn ends
    // where this button begins.
    const juce::Rectangle<int> menu (w - 25, 2, 21, 21);

    EXPECT_EQ (layout.getEnabledButton()->getBounds(), juce::Rectangle<int> (4, 2, 21, 21));
    EXPECT_EQ (layout.getLiveButton()->getBounds(), juce::Rectangle<int> (25, 2, 21, 21));
    EXPECT_EQ (layout.getAutomationToggle().getBounds(), juce::Rectangle<int> (25 + 21 + 16, 2, 21, 21));
    EXPECT_EQ (layout.getPresetBox()->getBounds(), box);
    EXPECT_EQ (layout.getPreviousButton().getBounds(), juce::Rectangle<int> (box.getX() - 21, 2, 21, 21));
    EXPECT_EQ (layout.getNextButton().getBounds(), next);
    EXPECT_EQ (layout.getBrowseButton().getBounds(), browse);
    EXPECT_EQ (layout.getSaveButton().getBounds(), save);
    EXPECT_EQ (layout.getRefreshButton().getBounds(), refresh);
    EXPECT_EQ (layout.getFavouritesToggle().getBounds(), juce::Rectangle<int> (refresh.getRight() + 8, 2, 21, 21));
    EXPECT_EQ (layout.getMenuButton().getBounds(), menu);
    EXPECT_EQ (layout.getCpuMeter()->getBounds(), juce::Rectangle<int> (menu.getX() - 50, 5, 50, 15));
    EXPECT_FALSE (layout.getMetronome().isVisible()) << "built complete, shown by nothing";
    EXPECT_EQ (layout.getNotices()->getBounds(), layout.getLocalBounds()) << "the notice box lies over everything";
    EXPECT_EQ (layout.getAutomationToggle().getTooltip(), "Automation & Mods");
    EXPECT_EQ (layout.getNextButton().getTooltip(), "Next Preset");
    EXPECT_EQ (layout.getRefreshButton().getTooltip(), "Refresh\nRefresh this preset from the server");
    {
        // Offline too: a press says what it could not do.
        const hollowtap::test::ScopedEnvironment offline ("HOLLOWTAP_SERVICE_URL", "");
        PanelProcessor alone (920, 460);
        AP_Layout offlineLayout (alone.createNativeUI(), &alone);
        // Confirms the premise first: with a client that was online the tooltip would say nothing
        // about the offline case.
        ASSERT_FALSE (alone.getWebClient().isOnline());
        EXPECT_EQ (offlineLayout.getRefreshButton().getTooltip(), "Refresh\nRefresh this preset from the server");
    }

    // The panel starts at 25 with no strip, at 62 under the favourites bar and at 168 under the
    // modulation row. With both open it stays at 168, since the bar ends at 60, inside the row's
    // 29 to 164.
    const struct { bool favourites, mods; int panelTop; } strips[] {
        { false, false, 25 },
        { true, false, 25 + 35 + 2 },
        { false, true, 29 + 135 + 4 },
        { true, true, 29 + 135 + 4 }, // the row covers the bar
    };

    for (const auto& s : strips)
    {
        SCOPED_TRACE (juce::String ("favourites ") + (s.favourites ? "on" : "off") + ", mods " + (s.mods ? "on" : "off"));
        // No notification is sent, so the new arrangement comes from the explicit resized() below
        // and not from the toggles' own handlers.
        layout.getFavouritesToggle().setToggleState (s.favourites, juce::dontSendNotification);
        layout.getAutomationToggle().setToggleState (s.mods, juce::dontSendNotification);
        layout.resized();

        EXPECT_EQ (layout.getPanel()->getBounds(), juce::Rectangle<int> (4, s.panelTop, 920, 460));
        // The layout grows with the strips while the panel keeps its 460 pixels: the heights are
        // 489, 526, 632 and 632.
        EXPECT_EQ (layout.getHeight(), s.panelTop + 460 + 4);
        EXPECT_EQ (layout.getWidth(), 928);
        EXPECT_EQ (layout.getFavouritesBar()->isVisible(), s.favourites);
        EXPECT_EQ (layout.getModRow()->isVisible(), s.mods);
        if (s.favourites)
            EXPECT_EQ (layout.getFavouritesBar()->getBounds(), juce::Rectangle<int> (4, 25, w - 8, 35));
        if (s.mods)
            EXPECT_EQ (layout.getModRow()->getBounds(), juce::Rectangle<int> (4, 29, w - 8, 135));
        if (s.mods && s.favourites)
        {
            // Where the two overlap, what is hit (and drawn on top) is the row.
            const auto overlap = layout.getModRow()->getBounds().getIntersection (layout.getFavouritesBar()->getBounds());
            ASSERT_FALSE (overlap.isEmpty());
            // In JUCE a child with a higher index is drawn later and hit first, so the row must
            // come after the bar.
            EXPECT_GT (layout.getIndexOfChildComponent (layout.getModRow()), layout.getIndexOfChildComponent (layout.getFavouritesBar()));
            // getComponentAt finds nothing in an invisible component, and this layout has not been
            // shown by an editor.
            layout.setVisible (true);
            auto* hit = layout.getComponentAt (overlap.getCentre());
            // The hit may be one of the row's own children, which counts as the row.
            EXPECT_TRUE (hit == layout.getModRow() || layout.getModRow()->isParentOf (hit))
                << (hit != nullptr ? hit->getName() + " " + juce::String (typeid (*hit).name()) : juce::String ("nothing"));
        }
    }
}

TEST_F (EditorWindow, ThePresetBoxKeepsItsCentredHundredPixelsWhateverTheName)
{
    PanelProcessor processor (920, 460);
    AP_Layout layout (processor.createNativeUI(), &processor);
    auto& box = *layout.getPresetBox();
    const int w = layout.getWidth();

    for (const auto* name : { "Hall", "Brickyard Underpass", "A Very Long Name For A Cathedral Of Many Echoes In Winter" })
    {
        SCOPED_TRACE (name);
        // The box takes the name from the processor's meta data, so it needs refreshUI() to pick
        // up the change, and the layout a new pass, before the bounds mean anything.
        processor.meta.setProperty ("name", name, nullptr);
        box.refreshUI();
        layout.resized();

        EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (w / 2 - 50, 2, 100, 21));
        EXPECT_EQ (layout.getPreviousButton().getRight(), box.getX());
        EXPECT_EQ (layout.getNextButton().getX(), box.getRight());
    }
}

TEST_F (EditorWindow, ASmallPanelIsRaisedTo300By200)
{
    PanelProcessor processor (200, 100);
    AP_Layout layout (processor.createNativeUI(), &processor);
    // The raised panel of 300 x 200 plus the margins: 300 + 8 and 200 + 25 + 4.
    EXPECT_EQ (sizeOf (layout), juce::Point<int> (308, 229));
    EXPECT_EQ (layout.getPanel()->getBounds(), juce::Rectangle<int> (4, 25, 300, 200));
}

TEST_F (EditorWindow, AfterTheDebugSwitchTheDebugButtonsShowFromTheNextLayout)
{
    PanelProcessor processor (920, 460);
    processor.setAsMasterProcessor (true);
    ASSERT_TRUE (hollowtap::test::pumpUntil ([&] { return ! processor.isLoading(); }, hollowtap::test::eventCeilingMs));

    AP_Editor editor (processor.createNativeUI(), &processor);
    auto& layout = editor.getLayout();
    // The button exists from the start but has no parent until a layout pass finds the debug view
    // on; the flag alone triggers nothing.
    EXPECT_EQ (layout.getDebugButton().getParentComponent(), nullptr);
    EXPECT_FALSE (editor.getDebugToggle().isVisible());

    shared->debugView = true;
    EXPECT_EQ (layout.getDebugButton().getParentComponent(), nullptr) << "only from the next layout";

    // The editor's pass also arranges the layout, so one call brings up both the layout's DEBUG
    // button and the editor's D2D toggle.
    editor.resized();
    const int w = layout.getWidth();
    EXPECT_EQ (layout.getDebugButton().getParentComponent(), &layout);
    EXPECT_TRUE (layout.getDebugButton().isVisible());
    EXPECT_EQ (layout.getDebugButton().getBounds(), juce::Rectangle<int> (w - 40, 30, 35, 21));
    EXPECT_EQ (layout.getDebugButton().getButtonText(), "DEBUG");
    EXPECT_TRUE (editor.getDebugToggle().isVisible());
    EXPECT_EQ (editor.getDebugToggle().getBounds(), juce::Rectangle<int> (15, 40, 60, 30));
    EXPECT_EQ (editor.getDebugToggle().getButtonText(), "D2D");

    // Clicking either changes nothing but its own state and a repaint.
    const auto size = sizeOf (editor);
    layout.buttonClicked (&layout.getDebugButton());
    // triggerClick() only posts a message, so the toggle's state changes while messages are pumped
    // below, not on return.
    editor.getDebugToggle().triggerClick();
    hollowtap::test::pumpMessages (50);
    EXPECT_EQ (sizeOf (editor), size);
    EXPECT_TRUE (editor.getDebugToggle().getToggleState());
}

TEST_F (EditorWindow, TheStatusCodeFollowsLiveEnabledAndRecording)
{
    PanelProcessor processor (920, 460);
    AP_Layout layout (processor.createNativeUI(), &processor);

    // Live with Enabled off is left out because its code never settles; it has its own check
    // below. The last row repeats the first to show that the code returns to 0 after recording.
    const struct { float live, enabled; bool record; int code; } cases[] {
        { 0.0f, 1.0f, false, 0 },
        { 0.0f, 0.0f, false, 1 },
        { 1.0f, 1.0f, false, 2 },
        { 0.0f, 1.0f, true, 3 },
        { 0.0f, 1.0f, false, 0 },
    };

    for (const auto& c : cases)
    {
        processor.getLiveParam().setParamValue (c.live);
        processor.getEnabledParam().setParamValue (c.enabled);
        processor.setRecordMods (c.record);
        // Two ticks before the code is read give it time to move on from the previous case.
        layout.poll();
        layout.poll();
        EXPECT_EQ (layout.getStatusCode(), c.code) << "live " << c.live << ", enabled " << c.enabled << ", record " << c.record;
    }
    processor.setRecordMods (false);

    // Live on with Enabled off: the two rules take turns, tick by tick.
    processor.getLiveParam().setParamValue (1.0f);
    processor.getEnabledParam().setParamValue (0.0f);
    juce::Array<int> codes;
    for (int i = 0; i < 4; ++i)
    {
        layout.poll();
        codes.add (layout.getStatusCode());
    }
    // The loop above ended at code 0. From there the first tick reports live (2), the next one
    // switched off (1), and so on in turn.
    EXPECT_EQ (codes, juce::Array<int> ({ 2, 1, 2, 1 }));
}

TEST_F (EditorWindow, TheStatusOutlinesLiveModeAndAPluginSwitchedOff)
{
    PanelProcessor processor (920, 460);
    AP_Layout layout (processor.createNativeUI(), &processor);
    const auto enabledBounds = layout.getEnabledButton()->getBounds();
    const auto liveBounds = layout.getLiveButton()->getBounds();
    const auto liveColour = processor.getLiveParam().getParam()->getColor();
    const auto enabledColour = processor.getEnabledParam().getParam()->getColor();

    // With Enabled at x 4 to 25 and Live at 25 to 46, the live outline is 2, 0, 46 x 25 and the
    // one for off is 2, 0, 25 x 25. Live wins when both apply, unlike the status code, which
    // alternates.
    const struct { const char* what; float live, enabled; juce::Rectangle<int> outline; juce::Colour colour; } cases[] {
        { "live", 1.0f, 1.0f, enabledBounds.withRight (liveBounds.getRight()).expanded (2), liveColour },
        { "live while off", 1.0f, 0.0f, enabledBounds.withRight (liveBounds.getRight()).expanded (2), liveColour },
        { "off", 0.0f, 0.0f, enabledBounds.expanded (2), enabledColour },
        { "normal", 0.0f, 1.0f, {}, juce::Colours::transparentBlack },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.getLiveParam().setParamValue (c.live);
        processor.getEnabledParam().setParamValue (c.enabled);
        // Read straight after the parameters are set: the outline and its colour do not wait for
        // poll().
        EXPECT_EQ (layout.getStatusOutline(), c.outline);
        EXPECT_EQ (layout.getStatusColour(), c.colour);
    }
}

TEST_F (EditorWindow, TheStripOutlineAndPowerIconTakeTheirColoursInEveryStateAndTheme)
{
    PanelProcessor processor (920, 460);
    AP_Layout layout (processor.createNativeUI(), &processor);
    // The cast to a reference throws if the default look and feel is no StyleSheet, which ends the
    // test here instead of comparing colours of another theme.
    auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
    const auto enabledBounds = layout.getEnabledButton()->getBounds();
    const auto liveBounds = layout.getLiveButton()->getBounds();
    // The icon is inset by a fifth of the button: 21 / 5 = 4 on each side, which leaves a square
    // of 13 x 13.
    const auto icon = enabledBounds.reduced (layout.getEnabledButton()->getWidth() / 5);
    const auto liveColour = processor.getLiveParam().getParam()->getColor();
    const auto enabledColour = processor.getEnabledParam().getParam()->getColor();

    // Where the pixel lies between what is under it and the status colour: 0 untouched, 1 the colour itself.
    const auto tint = [] (juce::Colour pixel, juce::Colour under, juce::Colour colour)
    {
        const auto distance = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs ((int) a.getRed() - (int) b.getRed()) + std::abs ((int) a.getGreen() - (int) b.getGreen())
                   + std::abs ((int) a.getBlue() - (int) b.getBlue());
        };
        const int whole = distance (under, colour);
        // If the two colours are 200 apart and the pixel is 40 from the status colour, the result
        // is 1 - 40 / 200 = 0.8. Equal colours would divide by zero and count as untouched.
        return whole == 0 ? 0.0f : 1.0f - (float) distance (pixel, colour) / (float) whole;
    };

    struct State { const char* what; float live, enabled; juce::Colour colour; bool aroundEnabled, aroundLive; };
    // The default colour is transparent, which stands for no strip at all in the checks below.
    const State states[] {
        { "normal", 0.0f, 1.0f, {}, false, false },
        { "off", 0.0f, 0.0f, enabledColour, true, false },
        { "live", 1.0f, 1.0f, liveColour, true, true },
    };

    for (const auto base : hollowtap::test::ui::galleryThemeBases())
    {
        sheet.buildColors (base);
        // buildColors() changes the sheet's colours; this tells the layout and its children, so
        // that anything they took from the old theme is renewed before the snapshot.
        layout.sendLookAndFeelChange();
        const bool dark = ButtonRules::isDarkTheme();
        // Made opaque because it is compared with pixels of a finished picture.
        const auto face = sheet.findColour (StyleSheet::backgroundColorId).withAlpha (1.0f);

        for (const auto& state : states)
        {
            SCOPED_TRACE (base.toString() + " " + state.what);
            processor.getLiveParam().setParamValue (state.live);
            processor.getEnabledParam().setParamValue (state.enabled);
            const auto picture = hollowtap::test::ui::snapshot (layout);
            // Switched off, the row below the toolbar lies under a shade of 33 percent, so the
            // strip is measured against the shaded face. The outline samples further up are
            // compared with the plain face.
            const auto under = state.enabled == 0.0f ? face.overlaidWith (sheet.findColour (StyleSheet::shadeColorId).withAlpha (0.33f))
                                                     : face;

            // The strip's brightest row, right under the toolbar, across the whole window.
            for (int x : { 0, layout.getWidth() / 2, layout.getWidth() - 1 })
            {
                // The buttons end at 23, so this reads row 24, the last one above the panel at 25.
                // Both edges and the middle are sampled to show that the strip spans the window.
                const auto pixel = picture.getPixelAt (x, liveBounds.getBottom() + 1);
                if (state.colour.isTransparent())
                    EXPECT_TRUE (hollowtap::test::ui::coloursNear (pixel, under, 2)) << "no strip at " << x;
                else
                    EXPECT_GT (tint (pixel, under, state.colour), 0.8f) << "strip at " << x;
            }

            // The outline's left side beside the Enabled button, and its right side beside Live.
            const int y = enabledBounds.getCentreY() + 4;
            // The samples lie two pixels outside the buttons, at x 2 and x 48, where the expanded
            // outline runs. When the plug-in is off the outline ends beside Enabled, so the right
            // sample must stay plain.
            const auto left = picture.getPixelAt (enabledBounds.getX() - 2, y);
            const auto right = picture.getPixelAt (liveBounds.getRight() + 2, y);
            if (state.aroundEnabled)
                EXPECT_GT (tint (left, face, state.colour), 0.5f) << "outline left of Enabled";
            else
                EXPECT_TRUE (hollowtap::test::ui::coloursNear (left, face, 2)) << "no outline left of Enabled";
            if (state.aroundLive)
                EXPECT_GT (tint (right, face, state.colour), 0.5f) << "outline right of Live";
            else
                EXPECT_TRUE (hollowtap::test::ui::coloursNear (right, face, 2)) << "no outline right of Live";

            // The power icon: its ink is bright in a dark theme and dark in a light one, on or off, and
            // what is drawn reads against the face around it. Off shows the icon's fill too, not an
            // outline alone: a fair share of the icon's square is ink.
            float strongest = 1.0f;
            juce::Colour ink;
            int inked = 0;
            for (int py = icon.getY(); py < icon.getBottom(); ++py)
                for (int px = icon.getX(); px < icon.getRight(); ++px)
                {
                    const auto pixel = picture.getPixelAt (px, py);
                    // Finds the pixel that stands out most from the face and takes it as the ink.
                    // The search starts at 1, the contrast of a colour with itself, so ink is set
                    // only by a pixel that differs.
                    const auto ratio = Contrast::ratio (pixel, face);
                    if (ratio > strongest)
                    {
                        strongest = ratio;
                        ink = pixel;
                    }
                    // Counts pixels with a clear contrast to the face, so faint antialiased edges
                    // do not add to the share.
                    inked += ratio >= 2.0f ? 1 : 0;
                }
            EXPECT_GE (strongest, Contrast::forText);
            if (dark)
                EXPECT_GT (Contrast::luminance (ink), Contrast::luminance (face)) << "bright ink in a dark theme";
            else
                EXPECT_LT (Contrast::luminance (ink), Contrast::luminance (face)) << "dark ink in a light theme";
            // An eighth of the 13 x 13 square is 21, so at least 22 pixels must be ink; a thin
            // outline alone should not reach that.
            EXPECT_GT (inked, icon.getWidth() * icon.getHeight() / 8) << "the icon is filled";
        }
    }
}

TEST_F (EditorWindow, SwitchingThePluginOffGreysThePanelOutAndTheArrowsStepPresets)
{
    PanelProcessor processor (920, 460);
    AP_Layout layout (processor.createNativeUI(), &processor);

    processor.getEnabledParam().setParamValue (0.0f);
    // The handler is called by hand, since setting the parameter is not a click. It reads the
    // parameter just set and enables or disables the panel to match.
    layout.getEnabledButton()->onClick();
    EXPECT_FALSE (layout.getPanel()->isEnabled());
    processor.getEnabledParam().setParamValue (1.0f);
    layout.getEnabledButton()->onClick();
    EXPECT_TRUE (layout.getPanel()->isEnabled());

    // One step forward and two back: the unequal counts would show it if the two buttons were
    // wired the wrong way round.
    layout.buttonClicked (&layout.getNextButton());
    layout.buttonClicked (&layout.getPreviousButton());
    layout.buttonClicked (&layout.getPreviousButton());
    EXPECT_EQ (processor.nextCalls, 1);
    EXPECT_EQ (processor.prevCalls, 2);
}

TEST_F (EditorWindow, LevelMetersJoinTheToolbarAfterTheAutomationToggleOnce)
{
    PanelProcessor processor (920, 460);
    AP_Layout layout (processor.createNativeUI(), &processor);

    layout.showAudioLevels (true, true);
    // Asked for a second time on purpose: the layout must keep the two meters it has and not add
    // another pair.
    layout.showAudioLevels (true, true);
    const auto& items = layout.getToolbarItems();
    ASSERT_EQ (items.size(), 2);

    // The automation toggle ends at 83, so the meters start at 91 and 98, each 7 pixels wide with
    // no gap between them.
    const int first = layout.getAutomationToggle().getRight() + 8;
    EXPECT_EQ (items[0]->getBounds(), juce::Rectangle<int> (first, 2, 7, 21));
    EXPECT_EQ (items[1]->getBounds(), juce::Rectangle<int> (first + 7, 2, 7, 21));
}

} // namespace editor_window_test
