#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <cmath>

using hollowtap::test::ui::coloursNear;

namespace
{
struct BaseCase
{
    const char* what;
    juce::Colour base;
};

// The brightness of every case is read from the stored 8-bit colour, as the theme test reads it. Built
// on first use: the framework's named colours are globals of another file, not yet there while this
// file's globals are made.
const std::vector<BaseCase>& baseCases()
{
    static const std::vector<BaseCase> cases {
        { "the default base", StyleSheet::defaultBaseColour() },
        { "the product's base", juce::Colour (0xff202530).withBrightness (0.1f) },
        { "a light base", juce::Colour (0xffb8c4d6) },
        { "a grey base", juce::Colour (0xff606060) },
        { "a transparent base", juce::Colour (0x00336699) },
        { "largest channel 128 (light)", juce::Colour (128, 64, 40) },
        { "largest channel 127 (dark)", juce::Colour (127, 64, 40) },
    };
    return cases;
}

double expectedBackgroundBrightness (juce::Colour base)
{
    const double b = base.getBrightness();
    return b >= 0.5 ? 0.5 + (b - 0.5) * 0.33 : 0.1 + b * 0.3;
}
} // namespace

TEST (StylePalette, EachBaseGivesTheBackgroundBrightnessAndSaturationOfItsThemeWithOpaqueBaseAndTranslucentText)
{
    for (const auto& [what, base] : baseCases())
    {
        SCOPED_TRACE (what);
        const auto p = StyleSheet::buildPalette (base);
        const auto opaque = base.withAlpha (1.0f);

        EXPECT_EQ (p.seed, opaque);
        EXPECT_EQ (p.base, opaque);
        EXPECT_NEAR (p.background.getBrightness(), expectedBackgroundBrightness (opaque), 1.0 / 255.0);

        // An 8-bit colour of brightness v holds its saturation to about one step in 255 v.
        const auto saturationStep = 1.5f / (255.0f * p.background.getBrightness());
        EXPECT_NEAR (p.background.getSaturation(), 0.6f * opaque.getSaturation(), saturationStep);

        for (auto text : { p.text, p.textAlt, p.textCopy })
            EXPECT_NEAR (text.getFloatAlpha(), 0.9f, 1.0f / 255.0f);

        // Lightness 0.95 in the framework's HSL: (max + min) / 2.
        const auto lightness = (juce::jmax (p.text.getFloatRed(), p.text.getFloatGreen(), p.text.getFloatBlue())
                                + juce::jmin (p.text.getFloatRed(), p.text.getFloatGreen(), p.text.getFloatBlue())) / 2.0f;
        EXPECT_NEAR (lightness, 0.95f, 1.0f / 255.0f);
        EXPECT_EQ (p.edgeCopy, p.edge);
    }
}

TEST (StylePalette, AChannelOf128TakesTheLightRulesAnd127TheDark)
{
    const auto light = StyleSheet::buildPalette (juce::Colour (128, 20, 20));
    const auto dark = StyleSheet::buildPalette (juce::Colour (127, 20, 20));

    EXPECT_NEAR (light.background.getBrightness(), 0.5 + (128.0 / 255.0 - 0.5) * 0.33, 1.0 / 255.0);
    EXPECT_NEAR (dark.background.getBrightness(), 0.1 + 127.0 / 255.0 * 0.3, 1.0 / 255.0);

    // The light theme's shade is the background's first value at 0.3 of its brightness.
    EXPECT_NEAR (light.shade.getBrightness(), 0.3 * (0.5 + (128.0 / 255.0 - 0.5) * 0.33), 1.5 / 255.0);
}

TEST (StylePalette, AGreyBaseGivesGreyFacesAndAnAccentAtHalfSaturationMixedTowardGoldenrod)
{
    const auto p = StyleSheet::buildPalette (juce::Colour (0xff606060));

    for (auto c : { p.background, p.shade, p.panel, p.edge, p.strongEdge })
    {
        EXPECT_EQ (c.getRed(), c.getGreen());
        EXPECT_EQ (c.getGreen(), c.getBlue());
    }

    // A grey has no hue to turn: the framework's HSB reads it as hue 0 again when the saturation is
    // raised to the clamp's 0.5. Brightness 0.8, then 15 % of the way to goldenrod.
    const auto expected = juce::Colour::fromHSV (0.0f, 0.5f, 0.8f, 1.0f).interpolatedWith (juce::Colours::goldenrod, 0.15f);
    EXPECT_TRUE (coloursNear (p.accent, expected));
}

TEST (StylePalette, TheTextAccentsLieAQuarterHalfAndThreeQuartersTowardTheAccent)
{
    const auto p = StyleSheet::buildPalette (juce::Colour (0xff2a4d7a));

    EXPECT_TRUE (coloursNear (p.textAccent1, p.text.interpolatedWith (p.accent, 0.25f)));
    EXPECT_TRUE (coloursNear (p.textAccent2, p.text.interpolatedWith (p.accent, 0.5f)));
    EXPECT_TRUE (coloursNear (p.textAccent3, p.text.interpolatedWith (p.accent, 0.75f)));
}

//==============================================================================
TEST (StyleColourIds, EveryOwnIdentifierHoldsItsPaletteEntryOrFixedColour)
{
    StyleSheet sheet;
    sheet.buildColors (juce::Colour (0xff2a4d7a));
    const auto& p = sheet.getPalette();

    const std::pair<int, juce::Colour> expected[] {
        { StyleSheet::backgroundColorId, p.background }, { StyleSheet::panelColorId, p.panel },
        { StyleSheet::strongEdgeColorId, p.strongEdge }, { StyleSheet::accentColorId, p.accent },
        { StyleSheet::textColorId, p.text }, { StyleSheet::textAltColorId, p.textAlt },
        { StyleSheet::textAccent1ColorId, p.textAccent1 }, { StyleSheet::textAccent2ColorId, p.textAccent2 },
        { StyleSheet::textAccent3ColorId, p.textAccent3 }, { StyleSheet::panelDarkColorId, p.panel.darker (0.4f) },
        { StyleSheet::edgeColorId, p.edge }, { StyleSheet::baseColorId, p.base },
        { StyleSheet::linkColorId, juce::Colour (0xffaaaaee).interpolatedWith (p.text, 0.3f) },
        { StyleSheet::redColorId, juce::Colours::red }, { StyleSheet::greenColorId, juce::Colours::green },
        { StyleSheet::blueColorId, juce::Colours::blue }, { StyleSheet::greyColorId, juce::Colours::grey },
        { StyleSheet::yellowColorId, juce::Colours::yellow }, { StyleSheet::lightBlueColorId, juce::Colours::lightblue },
        { StyleSheet::orangeRedColorId, juce::Colours::orangered },
        { StyleSheet::accentTintColorId, p.textAccent1.withAlpha (0.15f) },
        { StyleSheet::accentLightColorId, p.textAccent2.withLightness (0.9f) },
        { StyleSheet::whiteColorId, juce::Colours::white }, { StyleSheet::shadeColorId, p.shade },
    };

    for (const auto& [id, colour] : expected)
        EXPECT_EQ (sheet.findColour (id), colour) << id;

    EXPECT_EQ (sheet.findColour (StyleSheet::linkColorId), sheet.findColour (juce::HyperlinkButton::textColourId));

    for (int unused : { 10003, 10004, 10011, 10016, 10018, 10019, 10022 })
        EXPECT_FALSE (sheet.isColourSpecified (unused)) << unused;
}

TEST (StyleColourIds, OneFrameworkIdentifierPerComponentKindTakesItsPaletteColourAndOthersKeepTheStockValue)
{
    StyleSheet sheet;
    sheet.buildColors (juce::Colour (0xff6a3d2a));
    const auto& p = sheet.getPalette();
    using namespace juce;

    struct Row { const char* kind; int id; Colour expected; };
    const Row rows[] {
        { "windows", ResizableWindow::backgroundColourId, p.edge },
        { "alert windows", AlertWindow::outlineColourId, p.edge },
        { "tooltips", TooltipWindow::outlineColourId, p.text },
        { "file dialogs", DirectoryContentsDisplayComponent::textColourId, p.text.withBrightness (0.8f) },
        { "progress bars", ProgressBar::backgroundColourId, p.background },
        { "text buttons", TextButton::buttonColourId, p.edge.withAlpha (0.5f) },
        { "labels", Label::outlineColourId, Colours::transparentBlack },
        { "text editors", TextEditor::focusedOutlineColourId, p.strongEdge },
        { "combo boxes", ComboBox::backgroundColourId, p.shade.withAlpha (0.66f) },
        { "popup menus", PopupMenu::highlightedBackgroundColourId, p.strongEdge.withAlpha (0.5f) },
        { "sliders", Slider::textBoxOutlineColourId, p.edge.darker (0.4f).withAlpha (0.85f) },
        { "scroll bars", ScrollBar::thumbColourId, p.edge },
        { "list boxes", ListBox::outlineColourId, p.strongEdge },
        { "tree views", TreeView::evenItemsColourId, p.panel.withRotatedHue (-0.02f) },
        { "tabs", TabbedButtonBar::frontTextColourId, p.accent },
        { "MIDI keyboards", MidiKeyboardComponent::keyDownOverlayColourId, p.accent.withAlpha (0.7f) },
    };

    for (const auto& row : rows)
        EXPECT_EQ (sheet.findColour (row.id), row.expected) << row.kind;

    // Outside the table: what a fresh LookAndFeel_V4 gives from its dark scheme.
    const LookAndFeel_V4 stock;
    for (int id : { (int) ProgressBar::foregroundColourId, (int) GroupComponent::outlineColourId })
        EXPECT_EQ (sheet.findColour (id), stock.findColour (id)) << id;

    // Six scheme entries, set one by one.
    using UI = LookAndFeel_V4::ColourScheme::UIColour;
    auto& scheme = sheet.getCurrentColourScheme();
    EXPECT_EQ (scheme.getUIColour (UI::windowBackground), p.background);
    EXPECT_EQ (scheme.getUIColour (UI::widgetBackground), p.background);
    EXPECT_EQ (scheme.getUIColour (UI::menuText), p.text);
    EXPECT_EQ (scheme.getUIColour (UI::defaultText), Colours::yellow);
    EXPECT_EQ (scheme.getUIColour (UI::defaultFill), Colours::green);
    EXPECT_EQ (scheme.getUIColour (UI::menuBackground), Colours::green);
    EXPECT_EQ (scheme.getUIColour (UI::outline), LookAndFeel_V4::getDarkColourScheme().getUIColour (UI::outline));
}

TEST (StyleColourIds, ARepeatedBuildChangesNothingAndARefreshRestoresAnOverwrittenIdentifier)
{
    StyleSheet sheet;
    const auto base = juce::Colour (0xff2a7a4d);
    sheet.buildColors (base);

    std::vector<int> ids;
    for (int id = 10000; id <= 10034; ++id)
        ids.push_back (id);
    for (int id : { (int) juce::TextEditor::backgroundColourId, (int) juce::Slider::thumbColourId,
                    (int) juce::PopupMenu::backgroundColourId, (int) juce::HyperlinkButton::textColourId })
        ids.push_back (id);

    std::vector<juce::Colour> before;
    for (int id : ids)
        before.push_back (sheet.findColour (id));

    sheet.buildColors (base);

    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (sheet.findColour (ids[i]), before[i]) << ids[i];

    sheet.setColour (juce::TextEditor::backgroundColourId, juce::Colours::hotpink);
    sheet.refreshComponentColors();
    EXPECT_EQ (sheet.findColour (juce::TextEditor::backgroundColourId), sheet.getPalette().background);
}
