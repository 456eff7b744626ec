/*
 * Checks the colours StyleSheet derives from one base colour, at two levels. The StylePalette
 * tests call buildPalette and compare its entries with brightness, saturation, hue and mixing
 * worked out by hand, so the expected numbers mostly do not come from the code under test. The
 * StyleColourIds tests build a whole StyleSheet with buildColors, then look colours up by
 * identifier and compare them with that sheet's own palette, so they prove the wiring and not the
 * colour arithmetic. Each of those tests makes its own sheet and must call buildColors before it
 * reads anything.
 */
#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "ui/Contrast.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <cmath>
#include <iterator>

namespace style_palette_test
{

using hollowtap::test::ui::coloursNear;

namespace
{
// The loop unpacks this by position with a structured binding, so the order of the two fields
// matters.
struct BaseCase
{
    // Shown by SCOPED_TRACE, so a failure inside the loop names the base it came from.
    const char* what;
    juce::Colour base;
};

// The brightness of every case is read from the stored 8-bit colour, as the theme test reads it. Built
// on first use: the framework's named colours are globals of another file, not yet there while this
// file's globals are made.
const std::vector<BaseCase>& baseCases()
{
    // The last two cases differ by one step in the red channel and straddle the switch between the
    // light and dark rules. The transparent case carries alpha 0 to show that the palette ignores
    // the alpha it is given.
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

// Squeezes the base's brightness into a narrow band for each theme: a light base of 0.5 to 1 gives
// 0.5 to 0.665, a dark one of 0 to just under 0.5 gives 0.1 to just under 0.25. The result jumps
// at 0.5 and no base lands between the bands.
double expectedBackgroundBrightness (juce::Colour base)
{
    const double b = base.getBrightness();
    // A base of brightness 0.8 gives 0.5 + 0.3 * 0.33 = 0.599, and one of 0.4 gives 0.1 + 0.4 *
    // 0.3 = 0.22.
    return b >= 0.5 ? 0.5 + (b - 0.5) * 0.33 : 0.1 + b * 0.3;
}
} // namespace

TEST (StylePalette, EachBaseGivesTheBackgroundBrightnessAndSaturationOfItsThemeWithOpaqueBaseAndTranslucentText)
{
    for (const auto& [what, base] : baseCases())
    {
        // Lasts until the end of this pass of the loop, so it covers each expectation below.
        SCOPED_TRACE (what);
        const auto p = StyleSheet::buildPalette (base);
        // The expectations start from the opaque form: 0x00336699 must come out as 0xff336699 in
        // both the seed and the base.
        const auto opaque = base.withAlpha (1.0f);

        EXPECT_EQ (p.seed, opaque);
        EXPECT_EQ (p.base, opaque);
        EXPECT_NEAR (p.background.getBrightness(), expectedBackgroundBrightness (opaque), 1.0 / 255.0);

        // An 8-bit colour of brightness v holds its saturation to about one step in 255 v.
        const auto saturationStep = 1.5f / (255.0f * p.background.getBrightness());
        // The tolerance widens as the background darkens. At brightness 0.13 it is 1.5 / 33.15,
        // about 0.045, while at 0.6 it is about 0.01.
        EXPECT_NEAR (p.background.getSaturation(), 0.6f * opaque.getSaturation(), saturationStep);

        // Alpha 0.9, or more where translucent text could not read on a light face.
        for (auto text : { p.text, p.textAlt, p.textCopy })
            if (opaque.getBrightness() < 0.5f)
                EXPECT_NEAR (text.getFloatAlpha(), 0.9f, 1.0f / 255.0f);
            else
                EXPECT_GE (text.getFloatAlpha(), 0.9f - 1.0f / 255.0f);

        // Lightness 0.95 in the framework's HSL, (max + min) / 2, on a dark background; on a light one
        // that would not read and the text's brightness is moved until it does.
        if (opaque.getBrightness() < 0.5f)
        {
            // Worked out from the channels because getBrightness gives the largest channel alone,
            // which is not the HSL lightness.
            const auto lightness = (juce::jmax (p.text.getFloatRed(), p.text.getFloatGreen(), p.text.getFloatBlue())
                                    + juce::jmin (p.text.getFloatRed(), p.text.getFloatGreen(), p.text.getFloatBlue())) / 2.0f;
            EXPECT_NEAR (lightness, 0.95f, 1.0f / 255.0f);
        }
        else
        {
            // Here the exact colour is left open and only the contrast is held, against the
            // background and the panel together, since text has to read on either.
            EXPECT_GE (Contrast::worstRatio (p.text, { p.background, p.panel }), Contrast::forText);
        }
        EXPECT_EQ (p.edgeCopy, p.edge);
    }
}

TEST (StylePalette, AChannelOf128TakesTheLightRulesAnd127TheDark)
{
    // Green and blue stay at 20, so red alone sets the brightness: 128 / 255 is about 0.502 and
    // 127 / 255 about 0.498, on either side of 0.5.
    const auto light = StyleSheet::buildPalette (juce::Colour (128, 20, 20));
    const auto dark = StyleSheet::buildPalette (juce::Colour (127, 20, 20));

    // One step of red moves the expected background from about 0.249 to about 0.501, far more than
    // the tolerance, so a base sent to the wrong theme fails here.
    EXPECT_NEAR (light.background.getBrightness(), 0.5 + (128.0 / 255.0 - 0.5) * 0.33, 1.0 / 255.0);
    EXPECT_NEAR (dark.background.getBrightness(), 0.1 + 127.0 / 255.0 * 0.3, 1.0 / 255.0);

    // The light theme's shade is the background's first value at 0.3 of its brightness.
    EXPECT_NEAR (light.shade.getBrightness(), 0.3 * (0.5 + (128.0 / 255.0 - 0.5) * 0.33), 1.5 / 255.0);
}

TEST (StylePalette, AGreyBaseGivesGreyFacesAndAnAccentAtHalfSaturationMixedTowardGoldenrod)
{
    // 0x60 is 96, a brightness of about 0.38, so this base takes the dark rules.
    const auto p = StyleSheet::buildPalette (juce::Colour (0xff606060));

    for (auto c : { p.background, p.shade, p.panel, p.edge, p.strongEdge })
    {
        // Compared exactly: a hue turn or a change of saturation that tinted a grey by even one
        // step would fail.
        EXPECT_EQ (c.getRed(), c.getGreen());
        EXPECT_EQ (c.getGreen(), c.getBlue());
    }

    // A grey has no hue to turn: the framework's HSB reads it as hue 0 again when the saturation is
    // raised to the clamp's 0.5. Brightness 0.8, then 15 % of the way to goldenrod.
    const auto expected = juce::Colour::fromHSV (0.0f, 0.5f, 0.8f, 1.0f).interpolatedWith (juce::Colours::goldenrod, 0.15f);
    // The accent is the one entry here that must not stay grey, which is why it is missing from
    // the loop above.
    EXPECT_TRUE (coloursNear (p.accent, expected));
}

namespace
{
/** A colour mixed t of the way toward another as the framework mixes: premultiplied channels. */
juce::Colour paletteMixByHand (juce::Colour from, juce::Colour to, double t)
{
    // Weighting by alpha pulls the result toward the more opaque colour. From a channel of 200 at
    // alpha 0.9 to one of 100 at alpha 1, halfway gives alpha 0.95 and (180 - 40) / 0.95, about
    // 147, where a plain average gives 150. The mixed alpha must not be 0, as it is the divisor.
    const double a0 = from.getFloatAlpha(), a1 = to.getFloatAlpha();
    const double alpha = a0 + (a1 - a0) * t;
    auto channel = [&] (double c0, double c1) { return (juce::uint8) juce::roundToInt ((c0 * a0 + (c1 * a1 - c0 * a0) * t) / alpha); };
    return juce::Colour (channel (from.getRed(), to.getRed()), channel (from.getGreen(), to.getGreen()),
                         channel (from.getBlue(), to.getBlue()), (float) alpha);
}

/** Hue, saturation and brightness to 8-bit channels, by the usual six sectors. */
juce::Colour paletteHsbByHand (double h, double s, double v)
{
    // Dropping the whole part lets callers pass a hue beyond 1: 0.98 + 0.5 = 1.48 becomes 0.48,
    // then 2.88 on the scale of six.
    h = (h - std::floor (h)) * 6.0;
    // The remainder keeps the index inside the table should rounding bring the scaled hue up to
    // exactly 6.
    const int sector = (int) h % 6;
    const double f = h - std::floor (h);
    // v is the largest channel and p the smallest; q falls and t rises as f crosses the sector.
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double rgb[6][3] { { v, t, p }, { q, v, p }, { p, v, t }, { p, q, v }, { t, p, v }, { v, p, q } };
    auto byte = [] (double x) { return (juce::uint8) juce::roundToInt (x * 255.0); };
    return juce::Colour (byte (rgb[sector][0]), byte (rgb[sector][1]), byte (rgb[sector][2]));
}

// Distance the short way round the hue circle. Hues 0.98 and 0.02 differ by 0.96 directly but by
// 0.04 across the wrap. Both must already lie within 0 to 1.
double paletteHueGap (double a, double b)
{
    const double d = std::abs (a - b);
    return juce::jmin (d, 1.0 - d);
}
} // namespace

TEST (StylePalette, TheTextAccentsLieAQuarterHalfAndThreeQuartersTowardTheAccent)
{
    // The largest channel is 0x7a, or 122, so the base is dark and the text has alpha of about
    // 0.9. That makes the premultiplied mix differ from a plain one.
    const auto p = StyleSheet::buildPalette (juce::Colour (0xff2a4d7a));

    EXPECT_TRUE (coloursNear (p.textAccent1, paletteMixByHand (p.text, p.accent, 0.25), 2));
    EXPECT_TRUE (coloursNear (p.textAccent2, paletteMixByHand (p.text, p.accent, 0.5), 2));
    EXPECT_TRUE (coloursNear (p.textAccent3, paletteMixByHand (p.text, p.accent, 0.75), 2));
}

TEST (StylePalette, TheFacesStepFromTheBackgroundAndTurnTheirHuesAndTheAccentTakesTheOppositeHue)
{
    // The framework's darker (a) divides each channel by 1 + a; brighter (a) divides each channel's
    // distance from full by 1 + a. Either keeps the hue; the saturation is set afterwards.
    const auto darker = [] (double b, double a) { return b / (1.0 + a); };
    const auto brighter = [] (double b, double a) { return 1.0 - (1.0 - b) / (1.0 + a); };

    // Together these cover both themes and the wrap: the red's hue of 0.98 turned by 0.04 passes 1
    // and must come back as 0.02.
    const struct { const char* what; juce::Colour base; } cases[] {
        { "a dark blue", juce::Colour::fromHSV (0.6f, 0.9f, 0.45f, 1.0f) },
        { "a light orange", juce::Colour::fromHSV (0.1f, 0.7f, 0.8f, 1.0f) },
        { "a dark red near the wrap of the hue", juce::Colour::fromHSV (0.98f, 0.8f, 0.4f, 1.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Read back from the stored colour, since fromHSV has already rounded the channels to 8
        // bits and the requested values may be slightly off.
        const double h = c.base.getHue(), s = c.base.getSaturation(), b = c.base.getBrightness();
        const bool light = b >= 0.5;

        // The faces form a chain: panel comes from background, edge from panel, strongEdge from
        // edge. For the dark blue, 0.45 gives about 0.235, then 0.305, 0.444 and 0.494. For the
        // light orange, 0.8 gives about 0.599, then 0.545, 0.436 and 0.311, so a light theme's
        // edges get darker where a dark theme's get lighter.
        const double background = light ? 0.5 + (b - 0.5) * 0.33 : 0.1 + b * 0.3;
        const double shade = light ? background * 0.3 : darker (background, 0.25);
        const double panel = light ? darker (background, 0.1) : brighter (background, 0.1);
        const double edge = light ? darker (panel, 0.25) : brighter (panel, 0.25);
        const double strongEdge = light ? darker (edge, 0.4) : brighter (edge, 0.1);

        const struct { const char* entry; double brightness, saturation, hue; } rows[] {
            { "background", background, 0.6 * s, h + 0.04 },
            { "shade", shade, 0.6 * s, h + 0.04 },
            { "panel", panel, 0.8 * s, h + 0.02 },
            { "edge", edge, 0.8 * s, h + 0.02 },
            { "strongEdge", strongEdge, s, h },
        };

        const auto p = StyleSheet::buildPalette (c.base);
        // Must keep the same order as the rows above, because the loop pairs the two by index.
        const juce::Colour faces[] { p.background, p.shade, p.panel, p.edge, p.strongEdge };

        for (size_t i = 0; i < std::size (rows); ++i)
        {
            SCOPED_TRACE (rows[i].entry);
            const auto face = faces[i];
            // Wider than the single step allowed for the background elsewhere, as rounding to 8
            // bits can add up along the chain.
            EXPECT_NEAR (face.getBrightness(), rows[i].brightness, 4.0 / 255.0);
            EXPECT_NEAR (face.getSaturation(), rows[i].saturation, 0.03);
            EXPECT_LT (paletteHueGap (face.getHue(), rows[i].hue - std::floor (rows[i].hue)), 0.012);
        }

        // Half a turn, saturation held within 0.5 to 1, brightness 0.8, then 15 % toward goldenrod.
        const auto opposite = paletteHsbByHand (h + 0.5, juce::jlimit (0.5, 1.0, s), 0.8);
        // Goldenrod is written out as channels and the mix is done by hand, so this checks the
        // accent without the framework's own mixing. The saturations here are all above 0.5, so
        // the clamp's lower end is left to the grey base's test.
        EXPECT_TRUE (coloursNear (p.accent, paletteMixByHand (opposite, juce::Colour (218, 165, 32), 0.15), 3));
    }
}

//==============================================================================
TEST (StyleColourIds, EveryOwnIdentifierHoldsItsPaletteEntryOrFixedColour)
{
    StyleSheet sheet;
    sheet.buildColors (juce::Colour (0xff2a4d7a));
    const auto& p = sheet.getPalette();

    // Compared exactly, so a derived entry must be made by the same operations as here. The link
    // colour, for one, is a fixed blue mixed 30 % toward the text.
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

    // These numbers lie among the sheet's own identifiers but must stay without a colour.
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
        { "tabs", TabbedButtonBar::tabOutlineColourId, p.panel },
        { "MIDI keyboards", MidiKeyboardComponent::keyDownOverlayColourId, p.accent.withAlpha (0.7f) },
    };

    for (const auto& row : rows)
        EXPECT_EQ (sheet.findColour (row.id), row.expected) << row.kind;

    // Outside the table: what a fresh LookAndFeel_V4 gives from its dark scheme.
    const LookAndFeel_V4 stock;
    // Guards against a build that reaches beyond its table and overwrites stock colours.
    EXPECT_EQ (sheet.findColour (ProgressBar::foregroundColourId), stock.findColour (ProgressBar::foregroundColourId));

    // Six scheme entries, set one by one.
    using UI = LookAndFeel_V4::ColourScheme::UIColour;
    auto& scheme = sheet.getCurrentColourScheme();
    EXPECT_EQ (scheme.getUIColour (UI::windowBackground), p.background);
    EXPECT_EQ (scheme.getUIColour (UI::widgetBackground), p.background);
    EXPECT_EQ (scheme.getUIColour (UI::menuText), p.text);
    EXPECT_EQ (scheme.getUIColour (UI::defaultText), Colours::yellow);
    EXPECT_EQ (scheme.getUIColour (UI::defaultFill), Colours::green);
    EXPECT_EQ (scheme.getUIColour (UI::menuBackground), Colours::green);
    // Not among the six, so it must still hold the dark scheme's value after the build.
    EXPECT_EQ (scheme.getUIColour (UI::outline), LookAndFeel_V4::getDarkColourScheme().getUIColour (UI::outline));
}

TEST (StyleColourIds, ARepeatedBuildChangesNothingAndARefreshRestoresAnOverwrittenIdentifier)
{
    StyleSheet sheet;
    const auto base = juce::Colour (0xff2a7a4d);
    sheet.buildColors (base);

    std::vector<int> ids;
    // Takes the whole numeric range, gaps included, instead of naming each identifier.
    for (int id = 10000; id <= 10034; ++id)
        ids.push_back (id);
    // The casts give the list a single element type, since each component declares its identifiers
    // in its own enum.
    for (int id : { (int) juce::TextEditor::backgroundColourId, (int) juce::Slider::thumbColourId,
                    (int) juce::PopupMenu::backgroundColourId, (int) juce::HyperlinkButton::textColourId })
        ids.push_back (id);

    // Holds copies in the order of ids, so the loop after the second build can compare by index.
    std::vector<juce::Colour> before;
    for (int id : ids)
        before.push_back (sheet.findColour (id));

    // Would expose a build that derives colours from the sheet's current ones, since those would
    // drift further with each call.
    sheet.buildColors (base);

    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (sheet.findColour (ids[i]), before[i]) << ids[i];

    sheet.setColour (juce::TextEditor::backgroundColourId, juce::Colours::hotpink);
    // Takes no base: the colour has to come back from the palette the sheet already holds.
    sheet.refreshComponentColors();
    EXPECT_EQ (sheet.findColour (juce::TextEditor::backgroundColourId), sheet.getPalette().background);
}

} // namespace style_palette_test
