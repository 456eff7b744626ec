// The editor menu: what it offers to whom, under which wrapper, and what each choice does.

#include <gtest/gtest.h>

#include <cmath>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Layout.h"
#include "ui/ParamMenus.h"
#include "ui/Style.h"

#include <vector>

namespace editor_menu_test
{

namespace
{
/** Makes processors built in its scope believe they run under the given framework wrapper. */
class ScopedWrapperType
{
public:
    // The initialiser list reads the old value before the body overwrites it, so nested scopes
    // unwind in the right order.
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    }

    // Also runs when a fatal assertion returns from the test early, so a wrapper type set here
    // does not leak into the next case or test.
    ~ScopedWrapperType() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous; }

private:
    const juce::AudioProcessor::WrapperType previous;
};

struct Row
{
    int id = 0;
    juce::String title, label; // label: what a custom row shows
    juce::Colour colour;
    bool ticked = false, enabled = false;
    std::vector<Row> subMenu;
};

// Copies what the tests compare out of the menu, so the rows stay usable after a temporary menu
// has gone. The iterator visits one level only by default; submenus are reached by the recursion
// below, which ends at items without one.
std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        Row row;
        row.id = item.itemID;
        row.title = item.text;
        row.colour = item.colour;
        row.ticked = item.isTicked;
        row.enabled = item.isEnabled;

        // The cast gives null both for an item without a custom component and for one of another
        // type; the label then stays empty.
        if (auto* custom = dynamic_cast<CustomMenuItem*> (item.customComponent.get()))
            row.label = custom->getText();

        if (item.subMenu != nullptr)
            row.subMenu = rowsOf (*item.subMenu);

        rows.push_back (row);
    }

    return rows;
}

// Takes the ids of one level only, in menu order. Ids inside a submenu need a call of their own,
// as for the Admin rows below.
std::vector<int> idsOf (const std::vector<Row>& rows)
{
    std::vector<int> ids;
    for (const auto& r : rows)
        ids.push_back (r.id);
    return ids;
}

class EditorMenu : public hollowtap::test::SharedStateTest
{
protected:
    // The switches and the e-mail live in the shared state rather than in this fixture, so a test
    // that sets them would otherwise pass them on to whichever test uses that state next.
    void TearDown() override
    {
        shared->getUserData().removeProperty ("email", nullptr);
        shared->noGraphPainting = false;
        shared->noAudioProcessing = false;
        shared->debugView = false;
        hollowtap::test::SharedStateTest::TearDown();
    }

    // The address has to match the one in the environment variable set by admins below; the
    // assertion confirms that the shared state accepts it before a test relies on the Admin
    // submenu.
    void signInAsAdministrator()
    {
        shared->getUserData().setProperty ("email", "boss@example.com", nullptr);
        ASSERT_TRUE (shared->isUserAdmin());
    }

    // Set before the shared state exists and restored after it is gone: its web client's threads
    // read the environment, and setenv racing their getenv crashed a run.
    hollowtap::test::ScopedEnvironment admins { "HOLLOWTAP_ADMIN_IDENTITIES", "boss@example.com" };
    // Must stay declared after admins: members are built in declaration order and destroyed in
    // reverse, which is what gives the variable the longer life.
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (EditorMenu, TheWrapperDecidesWhetherAudioSettingsAreOffered)
{
    const struct
    {
        juce::AudioProcessor::WrapperType wrapper;
        std::vector<int> ids;
        const char* why;
    } cases[] {
        { juce::AudioProcessor::wrapperType_VST3, { 1, 3, 4 }, "inside a VST3 host" },
        { juce::AudioProcessor::wrapperType_Undefined, { 1, 2, 3, 4 }, "undefined wrapper" },
        { juce::AudioProcessor::wrapperType_Standalone, { 1, 2, 3, 4 }, "stand-alone" },
        { juce::AudioProcessor::wrapperType_LV2, { 1, 3, 4 }, "another plug-in wrapper" },
    };

    for (const auto& c : cases)
    {
        // Declared before the processor and the layout, so the wrapper type is in place when both
        // are built and is put back only after both are destroyed.
        const ScopedWrapperType wrapper (c.wrapper);
        hollowtap::test::PanelProcessor processor (300, 200);
        AP_Layout layout (processor.createNativeUI(), &processor);

        // Item 2 is the one that comes and goes, so a list of four ids means audio settings are
        // offered and { 1, 3, 4 } means they are not.
        EXPECT_EQ (layout.offersAudioSettings(), c.ids.size() == 4) << c.why;
        EXPECT_EQ (idsOf (rowsOf (layout.getEditorMenu())), c.ids) << c.why;
    }
}

TEST_F (EditorMenu, TheFirstItemsShowAnIconAndALabelUnderTheirTitles)
{
    hollowtap::test::PanelProcessor processor (300, 200);
    AP_Layout layout (processor.createNativeUI(), &processor);
    const auto rows = rowsOf (layout.getEditorMenu());
    ASSERT_EQ (rows.size(), 4u) << "no administrator: no Admin submenu";

    const struct
    {
        const char* title;
        const char* label;
    } expected[] { { "Account", "My Account" }, { "Audio & Midi", "Audio & Midi" },
                   { "Change Colors", "Change Colors" }, { "Mods", "Mix Mods" } };

    // Title and label are compared separately because they come from different places: the title
    // from the menu item's text, the label from its custom component. The first row shows the
    // difference, "Account" against "My Account".
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].title, expected[i].title);
        EXPECT_EQ (rows[i].label, expected[i].label);
        EXPECT_TRUE (rows[i].enabled);
        EXPECT_FALSE (rows[i].ticked);
    }
}

TEST_F (EditorMenu, AnAdministratorGetsTheAdminSubmenuWithHueSteppedItemsAndTicksThatFollowTheSwitches)
{
    signInAsAdministrator();
    hollowtap::test::PanelProcessor processor (300, 200);
    AP_Layout layout (processor.createNativeUI(), &processor);

    // A coloured text, so that hue steps can be read back from 8-bit channels (the theme's text is
    // nearly white, where a fiftieth of a turn does not show).
    layout.setColour (StyleSheet::textColorId, juce::Colour::fromHSV (0.3f, 0.8f, 0.9f, 1.0f));

    auto rows = rowsOf (layout.getEditorMenu());
    ASSERT_EQ (rows.size(), 5u);
    // Refers into rows, so it is valid only until rows is assigned again further down; the later
    // checks go through rows.back() instead.
    const auto& admin = rows.back();
    EXPECT_EQ (admin.title, "Admin");
    EXPECT_TRUE (admin.enabled);
    ASSERT_EQ (idsOf (admin.subMenu), (std::vector<int> { 6, 7, 8, 9, 10, 11, 12, 13 }));

    const char* texts[] { "Show Debug", "Refresh Current Preset", "Refresh All Presets", "Download All Pack Presets",
                          "Export Current", "Export All Packs", "No Graph Painting", "No Audio Processing" };
    const auto k = layout.findColour (StyleSheet::textColorId);

    for (size_t i = 0; i < admin.subMenu.size(); ++i)
    {
        const auto& item = admin.subMenu[i];
        EXPECT_EQ (item.title, texts[i]);
        EXPECT_TRUE (item.enabled);
        EXPECT_FALSE (item.ticked) << "every switch is off";

        // Indices 0 to 5 are items 6 to 11, which carry the hue steps. Indices 6 and 7 are the
        // switches, items 12 and 13, which share one fixed colour.
        if (i < 6)
        {
            // Each entry a fiftieth of a turn further round the hue circle than the one above it.
            const float expectedHue = std::fmod (k.getHue() + 0.02f * (float) i, 1.0f);
            // With a text hue of 0.3 the item at index 5 should have 0.3 + 5 * 0.02 = 0.4. The
            // tolerance is a fifth of one step, enough for 8-bit rounding but too small for a
            // neighbour's hue to pass.
            EXPECT_NEAR (item.colour.getHue(), expectedHue, 4.0e-3f) << item.title;
            EXPECT_NEAR (item.colour.getSaturation(), k.getSaturation(), 1.0e-2f) << item.title;
            EXPECT_NEAR (item.colour.getBrightness(), k.getBrightness(), 1.0e-2f) << item.title;
        }
        else
        {
            EXPECT_EQ (item.colour, juce::Colours::orange) << item.title;
        }
    }

    // The ticks are read each time the menu is built.
    shared->noAudioProcessing = true;
    rows = rowsOf (layout.getEditorMenu());
    EXPECT_FALSE (rows.back().subMenu[6].ticked);
    EXPECT_TRUE (rows.back().subMenu[7].ticked);

    shared->noGraphPainting = true;
    shared->noAudioProcessing = false;
    rows = rowsOf (layout.getEditorMenu());
    EXPECT_TRUE (rows.back().subMenu[6].ticked);
    EXPECT_FALSE (rows.back().subMenu[7].ticked);
}

TEST_F (EditorMenu, TheAdministratorsItemsSwitchTheDebugViewStartTheScannerAndFlipTheSwitches)
{
    hollowtap::test::PanelProcessor processor (300, 200);
    AP_Layout layout (processor.createNativeUI(), &processor);

    EXPECT_EQ (processor.getPresetScannerMode(), -1);
    // Items 7 to 11 map to scanner modes 0 to 4, so item 9 must give mode 2. The -1 checked above
    // is the mode before any of them is chosen.
    for (int id = 7; id <= 11; ++id)
    {
        myMenuCallback (id, &layout);
        EXPECT_EQ (processor.getPresetScannerMode(), id - 7) << "item " << id;
    }

    ASSERT_FALSE (shared->debugView.load());
    myMenuCallback (6, &layout);
    EXPECT_TRUE (shared->debugView.load()) << "the processor turned the debug view on";

    // Each pair holds a pointer to the shared flag itself, so both calls act on the same switch:
    // the first turns it on, the second off again.
    for (const auto [id, flag] : { std::pair { 12, &shared->noGraphPainting }, std::pair { 13, &shared->noAudioProcessing } })
    {
        myMenuCallback (id, &layout);
        EXPECT_TRUE (flag->load()) << "item " << id;
        myMenuCallback (id, &layout);
        EXPECT_FALSE (flag->load()) << "item " << id;
    }
}

TEST_F (EditorMenu, DismissedUnknownOrWithoutALayoutTheCallbackDoesNothing)
{
    hollowtap::test::PanelProcessor processor (300, 200);
    AP_Layout layout (processor.createNativeUI(), &processor);
    const int before = layout.getNumChildComponents();

    // 0 is what a JUCE popup menu returns when it is dismissed, 5 is the gap between the ordinary
    // items and the Admin ones, and 14 is the first id past the last item.
    for (int id : { 0, -1, 5, 14, 99 })
        myMenuCallback (id, &layout);

    // These ids all belong to real items, so here it is the null layout alone that must stop the
    // callback.
    for (int id : { 1, 4, 6, 7, 12 })
        myMenuCallback (id, nullptr);

    EXPECT_EQ (layout.getNumChildComponents(), before);
    EXPECT_EQ (processor.getNumOpenWindows(), 0);
    EXPECT_EQ (processor.getPresetScannerMode(), -1);
    EXPECT_FALSE (shared->debugView.load());
    EXPECT_FALSE (shared->noGraphPainting.load());
    EXPECT_FALSE (shared->noAudioProcessing.load());
}

} // namespace editor_menu_test
