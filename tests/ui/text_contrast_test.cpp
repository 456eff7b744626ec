// Text and icons read against what they are drawn on, measured from the drawn pixels, in every theme
// the colour chooser can build (its sliders at both ends and the middle of brightness, in a few hues
// and saturations) and the gallery's three: the details pane, the browser's tiles, rows and search
// box, the toolbar's icons, the knobs' captions and the output gain over the picture of the space,
// the save form's hints, the account window's tabs and sign-in choices, and a notice. A long address
// in a sign-in field keeps its font.

#include <gtest/gtest.h>

#include "account/AccountUI.h"
#include "account/LoginLayout.h"
#include "account/UserProfileLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Layout.h"
#include "editor/ColorShifter.h"
#include "editor/PresetSavePanel.h"
#include "editor/SearchBox.h"
#include "editor/PropertiesBox.h"
#include "editor/SearchCols.h"
#include "engine/Hollowtap.h"
#include "panels/HollowtapUI.h"
#include "support/MessagePump.h"
#include "ui/Contrast.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace text_contrast_test
{
using namespace hollowtap::test;

namespace
{
/** The pixels of the area, colour by colour, with how often each occurs. */
std::map<juce::uint32, int> colourCounts (const juce::Image& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    return counts;
}

/** The area's most common colour, which is what the text or icon there is drawn on. */
juce::Colour backdropIn (const std::map<juce::uint32, int>& counts)
{
    juce::uint32 backdrop = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most)
            std::tie (backdrop, most) = std::tie (colour, count);

    return juce::Colour (backdrop);
}

/** The strongest contrast a pixel of the area has against the area's most common colour. */
float inkContrast (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto counts = colourCounts (image, area);
    const auto backdrop = backdropIn (counts);

    float strongest = 1.0f;
    for (const auto& [colour, count] : counts)
        strongest = juce::jmax (strongest, Contrast::ratio (juce::Colour (colour), backdrop));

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

/** A theme to measure in: the base colour and where it came from. */
struct Theme
{
    juce::Colour base;
    juce::String name;
};

/** The base the colour chooser builds with its sliders at these places, 0 to 1 along each. */
juce::Colour chosenBase (float hue, float saturation, float brightness)
{
    ColorShifter chooser (juce::Colours::grey);
    const auto place = [] (juce::Slider& slider, float at)
    { slider.setValue (slider.getMinimum() + (double) at * (slider.getMaximum() - slider.getMinimum()), juce::dontSendNotification); };

    place (chooser.hueSlider, hue);
    place (chooser.saturationSlider, saturation);
    place (chooser.brightnessSlider, brightness);
    chooser.sliderValueChanged (&chooser.brightnessSlider);
    return chooser.chosenColour;
}

/** The chooser's range, brightness at both ends and the middle in three hues at its strongest
    saturation and at both ends at its palest, and the gallery's three themes. */
std::vector<Theme> themes()
{
    std::vector<Theme> result;

    for (const float brightness : { 0.0f, 0.5f, 1.0f })
        for (const float hue : { 0.0f, 0.36f, 0.62f })
            result.push_back ({ chosenBase (hue, 1.0f, brightness),
                                "chooser: hue " + juce::String (hue) + ", saturation 1, brightness " + juce::String (brightness) });

    for (const float brightness : { 0.0f, 1.0f })
        result.push_back ({ chosenBase (0.55f, 0.0f, brightness), "chooser: hue 0.55, saturation 0, brightness " + juce::String (brightness) });

    for (const auto base : ui::galleryThemeBases())
        result.push_back ({ base, "gallery " + base.toString() });

    return result;
}

/** A notice as it first shows, held there. */
class SteadyNotice : public DisplayWindow
{
public:
    explicit SteadyNotice (const juce::String& text) : DisplayWindow (text, true) { stopTimer(); }

protected:
    float shownTick() const noexcept override { return 0.0f; }
};

class TextContrast : public SharedStateTest
{
protected:
    ScopedEnvironment offline { "HOLLOWTAP_SERVICE_URL", nullptr };
    juce::SharedResourcePointer<MySharedData> shared;

    StyleSheet& sheet() { return dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel()); }

    /** Builds the theme as the chooser does and lets the view take it. */
    void use (const Theme& theme, juce::Component& view)
    {
        sheet().buildColors (theme.base);
        view.sendLookAndFeelChange();
    }

    void TearDown() override
    {
        sheet().buildColors (ui::galleryThemeBases()[0]);
        pumpMessages (50);
        SharedStateTest::TearDown();
    }
};
} // namespace

TEST_F (TextContrast, TheDetailsPanesCommentsReadOnThePaneInEveryChosenTheme)
{
    juce::ValueTree preset ("preset");
    preset.setProperty ("preset_name", "Cellar Vault", nullptr)
        .setProperty ("tags", "hall dark", nullptr)
        .setProperty ("comments", "A long tail with a dark top end, for slow pads.", nullptr);
    PropertiesBox pane (preset);
    pane.setSize (300, 450);

    for (const auto& theme : themes())
    {
        SCOPED_TRACE (theme.name);
        use (theme, pane);
        const auto picture = ui::snapshot (pane);

        EXPECT_GE (inkContrast (picture, { 10, 100, 280, 40 }), Contrast::forText) << "comments";
        EXPECT_GE (inkContrast (picture, { 10, 8, 280, 20 }), Contrast::forText) << "name";
    }
}

TEST_F (TextContrast, TheAllAndUserTilesTitlesReadOnTheTileInEveryChosenTheme)
{
    for (const auto name : { "All", "User" })
    {
        // On the column's face, as the browser lays its tiles.
        ui::ThemeFace column;
        SearchCols::PackColumn::PackItem tile (juce::ValueTree ("pack", { { "name", name } }));
        column.setSize (200, 200);
        column.addAndMakeVisible (tile);
        tile.setBounds (0, 0, 150, juce::String (name) == "All" ? 150 : 75);

        for (const auto& theme : themes())
        {
            SCOPED_TRACE (juce::String (name) + ", " + theme.name);
            use (theme, column);
            const auto picture = ui::snapshot (column);
            EXPECT_GE (inkContrast (picture, tile.getBounds().withSizeKeepingCentre (60, 24)), Contrast::forText);
        }
    }
}

TEST_F (TextContrast, TheToolbarsIconsReadOnTheToolbarInEveryChosenTheme)
{
    PanelProcessor processor (920, 460);
    AP_Layout layout (processor.createNativeUI(), &processor);

    for (const auto& theme : themes())
    {
        SCOPED_TRACE (theme.name);
        use (theme, layout);
        ui::snapshot (layout); // the first paint inks the icons for the theme
        const auto picture = ui::snapshot (layout);

        for (auto* button : { &layout.getBrowseButton(), &layout.getSaveButton(), &layout.getRefreshButton(), &layout.getMenuButton() })
        {
            // An icon whose own ink already reads keeps it.
            auto* icon = dynamic_cast<juce::DrawablePath*> (button->getCurrentImage());
            ASSERT_NE (icon, nullptr) << button->getName();
            const auto under = backdropIn (colourCounts (picture, button->getBounds()));
            const bool outlined = icon->getProperties().contains ("originalStroke");
            const auto own = juce::Colour ((juce::uint32) (juce::int64) icon->getProperties()[outlined ? "originalStroke" : "originalFill"]);
            const auto drawn = outlined ? icon->getStrokeFill().colour : icon->getFill().colour;

            // The chooser's middle brightness in its strongest green leaves a face on which neither black
            // nor white reaches much over 4.5:1, and a line 1.5 pixels wide covers hardly a pixel wholly:
            // there the icon is held to what the best ink reaches, less what its edges blend away.
            const float reachable = juce::jmax (Contrast::ratio (juce::Colours::black, under), Contrast::ratio (juce::Colours::white, under));
            EXPECT_GE (inkContrast (picture, button->getBounds()), juce::jmin (Contrast::forText, 0.97f * reachable)) << button->getName();

            if (Contrast::worstRatio (own, { under }) >= Contrast::forText + 0.3f)
                EXPECT_EQ (drawn, own) << button->getName() << " recoloured though its ink reads";
        }
    }
}

TEST_F (TextContrast, TheOutputGainsValueReadsOverThePictureOfTheSpaceInEveryChosenTheme)
{
    HollowtapProcessor processor;
    HollowtapUI panel (&processor);
    panel.getControlsToggle().setToggleState (true, juce::dontSendNotification);
    panel.resized();

    auto* slider = panel.getMeter().getSlider();
    ASSERT_NE (slider, nullptr);

    for (const auto& theme : themes())
    {
        SCOPED_TRACE (theme.name);
        use (theme, panel);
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

TEST_F (TextContrast, TheKnobsCaptionsReadThroughTheTranslucentColumnOverAnyPictureInEveryChosenTheme)
{
    HollowtapProcessor processor;
    HollowtapUI panel (&processor);
    panel.getControlsToggle().setToggleState (true, juce::dontSendNotification);
    panel.resized();

    // The column shows the picture of the space through it: the picture's two extremes stand in for it.
    auto& space = panel.getSpaceImage();
    space.vignette = false;
    auto& knobs = panel.getParamPanel();
    ASSERT_TRUE (knobs.isVisible());

    for (const auto& theme : themes())
    {
        for (const auto picture : { juce::Colours::black, juce::Colours::white })
        {
            SCOPED_TRACE (theme.name + ", over " + (picture == juce::Colours::black ? "black" : "white"));
            use (theme, panel);
            space.setColour (StyleSheet::panelColorId, picture);
            ui::snapshot (panel);
            const auto shown = ui::snapshot (panel);

            int captions = 0;
            for (int i = 0; i < knobs.getNumSliders(); ++i)
                if (auto* knob = knobs.getSlider (i); knob->isVisible() && ! knob->getBounds().isEmpty())
                    for (auto* caption : knob->getChildren())
                        if (dynamic_cast<juce::Label*> (caption) != nullptr && caption->isVisible())
                        {
                            ++captions;
                            EXPECT_GE (inkContrast (shown, panel.getLocalArea (caption, caption->getLocalBounds().withHeight (13))), Contrast::forText)
                                << "the caption of " << knob->getName();
                        }
            EXPECT_EQ (captions, 7);
        }
    }
}

TEST_F (TextContrast, TheBrowsersRowsAndSearchBoxReadInEveryChosenTheme)
{
    ui::ThemeFace column;
    column.setSize (300, 120);
    SearchCols::PresetColumn::PresetItem even (juce::ValueTree ("preset", { { "name", "Cellar Vault" }, { "path", "/x" } }));
    SearchCols::PresetColumn::PresetItem odd (juce::ValueTree ("preset", { { "name", "Stone Stair" }, { "path", "/y" } }));
    odd.rowIndex = 1;
    SearchBox typed ("search", "Search"), empty ("search", "Search");
    typed.setText ("hall", juce::dontSendNotification);

    for (auto [c, y] : { std::pair<juce::Component*, int> { &even, 0 }, { &odd, 20 }, { &typed, 50 }, { &empty, 85 } })
    {
        column.addAndMakeVisible (*c);
        c->setBounds (0, y, 300, c == &even || c == &odd ? 20 : 30);
    }

    for (const auto& theme : themes())
    {
        SCOPED_TRACE (theme.name);
        use (theme, column);
        const auto picture = ui::snapshot (column);

        EXPECT_GE (inkContrast (picture, even.getBounds().withWidth (200)), Contrast::forText) << "an even row";
        EXPECT_GE (inkContrast (picture, odd.getBounds().withWidth (200)), Contrast::forText) << "an odd row";
        EXPECT_GE (inkContrast (picture, typed.getBounds().withWidth (150).reduced (0, 4)), Contrast::forText) << "the search text";
        EXPECT_GE (inkContrast (picture, typed.getClearArea().translated (0, typed.getY()).reduced (2)), Contrast::forText) << "the clear mark";
        EXPECT_GE (inkContrast (picture, empty.getBounds().withWidth (150).reduced (0, 4)), Contrast::forText) << "the placeholder";
    }
}

TEST_F (TextContrast, TheSaveFormsHintsReadInTheirFieldsInEveryChosenTheme)
{
    ui::ThemeFace face;
    auto form = std::make_unique<PresetSavePanel> (nullptr);
    face.setSize (form->getWidth(), form->getHeight());
    face.addAndMakeVisible (*form);
    form->setTopLeftPosition (0, 0);

    for (const auto& theme : themes())
    {
        SCOPED_TRACE (theme.name);
        use (theme, face);
        ui::snapshot (face); // the form's paint inks its fields' hints for the theme
        const auto picture = ui::snapshot (face);

        for (auto* field : { &form->tagsEditor, &form->commentsEditor })
            EXPECT_GE (inkContrast (picture, field->getBounds().withHeight (22).reduced (2)), Contrast::forText) << field->getName();
    }
}

TEST_F (TextContrast, TheAccountWindowsTabsAndSignInChoicesReadInEveryChosenTheme)
{
    ScopedEnvironment noGoogle { "HOLLOWTAP_GOOGLE_CLIENT_ID", nullptr };
    AccountUI window (nullptr);
    auto& selector = window.getSelector();
    auto* profile = dynamic_cast<UserProfileLayout*> (window.getPage (0));
    ASSERT_NE (profile, nullptr);
    auto& chooser = profile->getLoginLayout().getChooser();
    ASSERT_TRUE (chooser.isShowing() || chooser.isVisible());

    const auto inWindow = [&window] (juce::Component& c, juce::Rectangle<int> area) { return window.getLocalArea (&c, area); };
    const int row = selector.getHeight() / AccountUI::SectionSelector::numTabs;
    const auto own = chooser.ownAccountButton.getBounds();

    for (const auto& theme : themes())
    {
        SCOPED_TRACE (theme.name);
        use (theme, window);
        const auto picture = ui::snapshot (window);

        EXPECT_GE (inkContrast (picture, inWindow (selector, { 24, row / 2 - 10, 140, 20 })), Contrast::forText) << "\"MY ACCOUNT\", chosen";
        EXPECT_GE (inkContrast (picture, inWindow (selector, { 24, row + row / 2 - 10, 140, 20 })), Contrast::forText) << "\"NEWS\"";
        EXPECT_GE (inkContrast (picture, inWindow (chooser, { chooser.getWidth() / 2 - 30, own.getY() - 26, 60, 17 })), Contrast::forText)
            << "the heading \"Login\"";
        EXPECT_GE (inkContrast (picture, inWindow (chooser, own.withWidth (own.getWidth() - own.getHeight() - 8).reduced (4, 6))), Contrast::forText)
            << "the caption \"Marrowlake\"";

        for (auto* disabled : { &chooser.googleButton, &chooser.quillhubButton })
        {
            const auto b = disabled->getBounds();
            EXPECT_GE (inkContrast (picture, inWindow (chooser, b.withY (b.getBottom()).withHeight (16))), Contrast::forText)
                << "the note under " << disabled->getCaption();
            EXPECT_GT (inkContrast (picture, inWindow (chooser, b.withWidth (b.getWidth() - b.getHeight() - 8).reduced (4, 6))), 3.0f)
                << "the disabled caption " << disabled->getCaption();
        }
    }
}

TEST_F (TextContrast, ANoticesWordsReadOnItInEveryChosenTheme)
{
    for (const auto& theme : themes())
    {
        SCOPED_TRACE (theme.name);
        sheet().buildColors (theme.base);
        SteadyNotice notice ("Login Failed");
        notice.sendLookAndFeelChange();
        EXPECT_GE (inkContrast (ui::snapshot (notice), notice.getLocalBounds().reduced (20, 10)), Contrast::forText);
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
