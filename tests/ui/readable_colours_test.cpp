// Text and icons read on what lies under them: at least 4.5:1 in every theme the gallery draws and
// in themes made with the colour chooser.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MidiParam.h"
#include "core/shared_state_fixture.h"
#include "ui/Contrast.h"
#include "ui/ML_Slider.h"
#include "ui/ML_buttons.h"
#include "ui/Style.h"
#include "ui/StyleDrawing.h"
#include "ui/UiTestSupport.h"

namespace readable_colours_test
{

namespace
{
// The base colour is all a theme needs: buildColors derives the rest of the sheet from it. The
// text only labels failures.
struct ThemeCase
{
    const char* what;
    juce::Colour base;
};

// The chosen colours reach the ends of the chooser's ranges. Pale blue has the highest saturation
// and brightness (0.66, 0.95), near-black green the lowest (0.1, 0.05), and brown lies at middle
// brightness, where neither black nor white ink has much room.
std::vector<ThemeCase> readableThemes()
{
    return {
        { "gallery theme 0 (default)", StyleSheet::defaultBaseColour() },
        { "gallery theme 1 (product)", juce::Colour (0xff202530).withBrightness (0.1f) },
        { "gallery theme 2 (light)", juce::Colour (0xffb8c4d6) },
        // The chooser's hue, saturation (0.1 to 0.66) and brightness (0.05 to 0.95).
        { "chosen brown", juce::Colour::fromHSV (0.08f, 0.66f, 0.5f, 1.0f) },
        { "chosen pale blue", juce::Colour::fromHSV (0.6f, 0.66f, 0.95f, 1.0f) },
        { "chosen near-black green", juce::Colour::fromHSV (0.3f, 0.1f, 0.05f, 1.0f) },
    };
}

// One ink with the colours that can lie behind it. They are alternatives, not layers: the ink has
// to read on each of them alone.
struct Ink
{
    const char* what;
    juce::Colour ink;
    std::vector<juce::Colour> under;
};

float worstOf (const Ink& entry)
{
    // 21:1 is black on white, the highest ratio there is, so the first backdrop can only lower it.
    // An entry with no backdrops would return 21 and pass.
    float worst = 21.0f;
    for (auto backdrop : entry.under)
        worst = juce::jmin (worst, Contrast::worstRatio (entry.ink, { backdrop }));
    return worst;
}

/** A face filled with the theme's background holding one component, as a panel shows it. */
struct Face : juce::Component
{
    // The fill is opaque, so translucent parts of a child are blended with it in a snapshot and
    // the pixels hold the colours a user sees.
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColorId)); }
};

/** The greatest ratio any pixel inside area has against the colour at backdropAt. */
float strongestAgainst (const juce::Image& image, juce::Point<int> backdropAt, juce::Rectangle<int> area)
{
    // The backdrop is read from the picture rather than the palette, so whatever a widget paints
    // beneath its icon counts too.
    const auto face = image.getPixelAt (backdropAt.x, backdropAt.y);
    // 1:1 is the ratio of a colour with itself, and the result when nothing is drawn in the area.
    // The maximum is taken because smoothed edges blend ink and backdrop and would pull an average
    // down.
    float best = 1.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, Contrast::ratio (image.getPixelAt (x, y), face));
    return best;
}

using ReadableColours = hollowtap::test::SharedStateTest;
} // namespace

TEST (ReadableColourRule, BrightnessMovesOnlyAsFarAsNeededAndKeepsTheHue)
{
    const auto grey = juce::Colour::greyLevel (0.5f);
    EXPECT_NEAR (Contrast::ratio (juce::Colours::black, juce::Colours::white), 21.0f, 0.01f);

    const auto readable = juce::Colours::white.withAlpha (0.9f);
    EXPECT_EQ (Contrast::readableOn (readable, { juce::Colours::black }), readable) << "already reads: unchanged";

    // On this grey white reaches only about 4:1 and black about 5.3:1, so the orange, at about
    // 2:1, can pass only by getting darker.
    const auto moved = Contrast::readableOn (juce::Colours::orange, { grey });
    EXPECT_GE (Contrast::worstRatio (moved, { grey }), Contrast::forText);
    EXPECT_LT (Contrast::worstRatio (moved, { grey }), Contrast::forText + 0.3f) << "no further than needed";
    EXPECT_NEAR (moved.getHue(), juce::Colours::orange.getHue(), 0.01f);

    // A faint ink that no brightness makes readable becomes less translucent.
    const auto faint = Contrast::readableOn (juce::Colours::grey.withAlpha (0.3f), { juce::Colours::black });
    // Even white at 30 % over black blends to a grey of about 2.5:1, so the opacity has to rise as
    // well.
    EXPECT_GE (Contrast::worstRatio (faint, { juce::Colours::black }), Contrast::forText);
}

TEST (ReadableColourRule, AMarkKeepsAnInkThatReadsAndMovesOneThatDoesNotWithItsMargin)
{
    const auto face = juce::Colour::greyLevel (0.2f);
    struct Case { juce::Colour ink; bool keeps; };

    for (const auto& c : { Case { juce::Colour::greyLevel (0.62f), true },  // about 4.7:1, short of the margin
                           Case { juce::Colours::white, true },
                           Case { juce::Colour::greyLevel (0.4f), false }, // about 2:1
                           Case { juce::Colour::greyLevel (0.25f).withAlpha (0.5f), false } })
    {
        SCOPED_TRACE (c.ink.toString());
        // Two limits are at work: an ink at 4.5:1 or more stays as it is, while one below that
        // must move on to 4.5 x 1.5 = 6.75:1. The 4.7:1 grey lies between them and is kept.
        const auto mark = Contrast::markOn (c.ink, { face }, Contrast::forText * 1.5f);

        if (c.keeps)
            EXPECT_EQ (mark, c.ink);
        else
            EXPECT_GE (Contrast::worstRatio (mark, { face }), Contrast::forText * 1.5f);
    }
}

TEST_F (ReadableColours, EveryThemesTextAndIconsReachFourAndAHalfToOneOnWhatLiesUnderThem)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // The cast to a reference throws if the default look is not a StyleSheet, so one must be
    // installed before this line.
    auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
    // Declared outside the loop because the Enabled button made in each round refers to its
    // parameter.
    hollowtap::test::ScriptedProcessor processor;

    for (const auto& theme : readableThemes())
    {
        SCOPED_TRACE (theme.what);
        // Recolours the shared sheet in place, so the widgets and colours below must be made after
        // it in each round.
        sheet.buildColors (theme.base);
        const auto& p = sheet.getPalette();
        const auto c = [&sheet] (int id) { return sheet.findColour (id); };
        const auto menuFace = p.panel.interpolatedWith (p.background.darker (0.4f), 0.5f);
        // The combo box's fill is translucent, so its text is judged on the fill blended over the
        // background.
        const auto comboFace = p.background.overlaidWith (c (juce::ComboBox::backgroundColourId).withAlpha (StyleSheet::comboBoxFillAlpha));

        // Widgets on a face, drawn as a panel holds them.
        Face face;
        face.setSize (400, 200);
        juce::TextButton off ("Off"), on ("On");
        on.setToggleState (true, juce::dontSendNotification);
        // Declared before the knob that points to it, so it is destroyed after it.
        MidiParam knobParam ("Decay", juce::NormalisableRange<float> (0.0f, 10.0f));
        ML_Slider knob (&knobParam);
        knob.alwaysKnob = true;
        for (auto* child : std::initializer_list<juce::Component*> { &off, &on, &knob })
            face.addAndMakeVisible (child);
        off.setBounds (10, 10, 80, 24);
        on.setBounds (10, 40, 80, 24);
        knob.setBounds (120, 10, 60, 80);
        // Done once the knob is on the face and before the table reads its caption colour.
        knob.refreshColors();
        knob.sendLookAndFeelChange();
        const auto offBody = StyleRules::buttonBody (off, false, false, false).colour;
        const auto onBody = StyleRules::buttonBody (on, false, false, true).colour;

        // Button texts are judged on the bare background and on the body laid over it. Tab texts
        // are judged at 80 % of their opacity, which blends them towards the panel.
        const std::vector<Ink> table {
            { "label text", c (juce::Label::textColourId), { p.background, p.panel } },
            { "accented texts", p.textAccent3, { p.background, p.panel } },
            { "links", c (juce::HyperlinkButton::textColourId), { p.background } },
            { "off button text", StyleRules::buttonTextColour (off), { p.background, p.background.overlaidWith (offBody) } },
            { "on button text", StyleRules::buttonTextColour (on), { p.background, p.background.overlaidWith (onBody) } },
            { "tree triangle", StyleRules::treeTriangleColour (c (juce::TreeView::backgroundColourId), false), { c (juce::TreeView::backgroundColourId) } },
            { "tab text", c (juce::TabbedButtonBar::tabTextColourId).withMultipliedAlpha (0.8f), { p.panel } },
            { "front tab text", c (juce::TabbedButtonBar::frontTextColourId).withMultipliedAlpha (0.8f), { p.panel } },
            { "group outline", c (juce::GroupComponent::outlineColourId), { p.background } },
            { "group text", c (juce::GroupComponent::textColourId), { p.background } },
            { "combo box text", c (juce::ComboBox::textColourId), { comboFace } },
            { "list text", c (juce::ListBox::textColourId), { c (juce::ListBox::backgroundColourId) } },
            { "menu text", c (juce::PopupMenu::textColourId), { menuFace } },
            { "knob caption", knob.getLabel().captionColour(), { p.background } },
        };

        // EXPECT rather than ASSERT, so one run reports every failing entry of every theme and
        // still reaches the reset at the end.
        for (const auto& entry : table)
            EXPECT_GE (worstOf (entry), Contrast::forText) << entry.what << ": " << entry.ink.toString();

        // The Enabled icon as the toolbar draws it, on the face around it.
        Face iconFace;
        iconFace.setSize (40, 40);
        ML_Button enabled (&processor.getEnabledParam());
        iconFace.addAndMakeVisible (enabled);
        // The button spans 4 to 36. The searched square, 10 to 30, stays 6 pixels inside it, so a
        // contrasting button edge cannot pass for the icon.
        enabled.setBounds (4, 4, 32, 32);
        const auto image = hollowtap::test::ui::snapshot (iconFace);
        // Beside the icon, half-way down the button's body: what the icon lies on.
        EXPECT_GE (strongestAgainst (image, { 8, 20 }, { 10, 10, 20, 20 }), Contrast::forText) << "the Enabled icon";

        // A ticked toggle's caption (its frame stays gold) on the face it sits on.
        Face toggleFace;
        toggleFace.setSize (160, 40);
        juce::ToggleButton toggle ("Toggle button");
        toggle.setToggleState (true, juce::dontSendNotification);
        toggleFace.addAndMakeVisible (toggle);
        // The searched area starts at x 50, 40 pixels into the toggle, to leave out the tick box.
        // The backdrop point (4, 4) lies outside the toggle, on the bare face.
        toggle.setBounds (10, 8, 140, 24);
        const auto toggleImage = hollowtap::test::ui::snapshot (toggleFace);
        EXPECT_GE (strongestAgainst (toggleImage, { 4, 4 }, { 50, 14, 60, 12 }), Contrast::forText) << "a ticked toggle's caption";
    }

    // The sheet is the application-wide default look, so the last theme would otherwise stay in
    // force after this test.
    sheet.buildColors (StyleSheet::defaultBaseColour());
}

} // namespace readable_colours_test
