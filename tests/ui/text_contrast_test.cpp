// Text and icons read against what they are drawn on, in each of the gallery's three themes, measured
// from the drawn pixels: the details pane's comments, the toolbar's icons, the output gain's value
// over the picture of the space, and a long address in a sign-in field keeps its font.

#include <gtest/gtest.h>

#include "account/LoginLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Layout.h"
#include "editor/PropertiesBox.h"
#include "editor/SearchCols.h"
#include "engine/Hollowtap.h"
#include "panels/HollowtapUI.h"
#include "support/MessagePump.h"
#include "ui/Contrast.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <map>
#include <tuple>

namespace text_contrast_test
{
using namespace hollowtap::test;

namespace
{
/** The strongest contrast a pixel of the area has against the area's most common colour, which is
    what the text or icon there is drawn on. */
float inkContrast (const juce::Image& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    juce::uint32 backdrop = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most)
            std::tie (backdrop, most) = std::tie (colour, count);

    float strongest = 1.0f;
    for (const auto& [colour, count] : counts)
        strongest = juce::jmax (strongest, Contrast::ratio (juce::Colour (colour), juce::Colour (backdrop)));

    return strongest;
}

/** The rows of the area that hold a pixel of clear contrast against its most common colour. */
int inkedRows (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto backdrop = image.getPixelAt (area.getX(), area.getY());
    int first = -1, last = -1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (Contrast::ratio (image.getPixelAt (x, y), backdrop) >= 2.0f)
            {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }

    return first < 0 ? 0 : last - first + 1;
}

class TextContrast : public SharedStateTest
{
protected:
    ScopedEnvironment offline { "HOLLOWTAP_SERVICE_URL", nullptr };
    juce::SharedResourcePointer<MySharedData> shared;

    StyleSheet& sheet() { return dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel()); }

    void TearDown() override
    {
        sheet().buildColors (ui::galleryThemeBases()[0]);
        pumpMessages (50);
        SharedStateTest::TearDown();
    }
};
} // namespace

TEST_F (TextContrast, TheDetailsPanesCommentsReadOnThePaneInEveryTheme)
{
    juce::ValueTree preset ("preset");
    preset.setProperty ("preset_name", "Cellar Vault", nullptr)
        .setProperty ("tags", "hall dark", nullptr)
        .setProperty ("comments", "A long tail with a dark top end, for slow pads.", nullptr);
    PropertiesBox pane (preset);
    pane.setSize (300, 450);

    for (const auto base : ui::galleryThemeBases())
    {
        SCOPED_TRACE (base.toString());
        sheet().buildColors (base);
        pane.sendLookAndFeelChange();
        const auto picture = ui::snapshot (pane);

        EXPECT_GE (inkContrast (picture, { 10, 100, 280, 40 }), Contrast::forText) << "comments";
        EXPECT_GE (inkContrast (picture, { 10, 8, 280, 20 }), Contrast::forText) << "name";
    }
}

TEST_F (TextContrast, TheAllAndUserTilesTitlesReadOnTheTileInEveryTheme)
{
    for (const auto name : { "All", "User" })
    {
        // On the column's face, as the browser lays its tiles.
        ui::ThemeFace column;
        SearchCols::PackColumn::PackItem tile (juce::ValueTree ("pack", { { "name", name } }));
        column.setSize (200, 200);
        column.addAndMakeVisible (tile);
        tile.setBounds (0, 0, 150, juce::String (name) == "All" ? 150 : 75);

        for (const auto base : ui::galleryThemeBases())
        {
            SCOPED_TRACE (juce::String (name) + " " + base.toString());
            sheet().buildColors (base);
            column.sendLookAndFeelChange();
            const auto picture = ui::snapshot (column);
            EXPECT_GE (inkContrast (picture, tile.getBounds().withSizeKeepingCentre (60, 24)), Contrast::forText);
        }
    }
}

TEST_F (TextContrast, TheToolbarsIconsReadOnTheToolbarInEveryTheme)
{
    PanelProcessor processor (920, 460);
    AP_Layout layout (processor.createNativeUI(), &processor);

    for (const auto base : ui::galleryThemeBases())
    {
        SCOPED_TRACE (base.toString());
        sheet().buildColors (base);
        layout.sendLookAndFeelChange();
        ui::snapshot (layout); // the first paint inks the icons for the theme
        const auto picture = ui::snapshot (layout);

        for (auto* button : { &layout.getBrowseButton(), &layout.getSaveButton(), &layout.getRefreshButton(), &layout.getMenuButton() })
            EXPECT_GE (inkContrast (picture, button->getBounds()), Contrast::forText) << button->getName();
    }
}

TEST_F (TextContrast, TheOutputGainsValueReadsOverThePictureOfTheSpaceInEveryTheme)
{
    HollowtapProcessor processor;
    HollowtapUI panel (&processor);
    panel.getControlsToggle().setToggleState (true, juce::dontSendNotification);
    panel.resized();

    auto* slider = panel.getMeter().getSlider();
    ASSERT_NE (slider, nullptr);

    for (const auto base : ui::galleryThemeBases())
    {
        SCOPED_TRACE (base.toString());
        sheet().buildColors (base);
        panel.sendLookAndFeelChange();
        ui::snapshot (panel);
        const auto picture = ui::snapshot (panel);

        for (auto* label : slider->getChildren())
            if (dynamic_cast<juce::Label*> (label) != nullptr && label->isVisible())
                EXPECT_GE (inkContrast (picture, panel.getLocalArea (label, label->getLocalBounds())), Contrast::forText)
                    << "the value above the fader";

        // The caption's box is wider than its word, which lies over the picture above the meter.
        EXPECT_GE (inkContrast (picture, panel.gainCaptionBounds().withSizeKeepingCentre (44, 20)), Contrast::forText)
            << "the caption \"Gain\"";
    }
}

TEST_F (TextContrast, ALongAddressInASignInFieldKeepsTheFieldsFont)
{
    LoginLayout::LoginFormContainer form;
    form.signUpTab.setToggleState (true, juce::dontSendNotification);
    form.setSize (400, 200);
    form.resized();

    const auto shortRows = inkedRows (ui::snapshot (form), form.emailLabel.getBounds().reduced (3));
    form.emailLabel.setText ("someone.with.a.rather.long.name@a-long-domain-name.example.org", juce::dontSendNotification);
    const auto longRows = inkedRows (ui::snapshot (form), form.emailLabel.getBounds().reduced (3));

    EXPECT_GE (longRows, shortRows - 2) << "the long address is drawn at the field's font, not shrunk";
    EXPECT_GE (longRows, 8);
}
} // namespace text_contrast_test
