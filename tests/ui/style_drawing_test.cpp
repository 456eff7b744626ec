/*
 * Checks the drawing rules of the style on two levels. The functions of StyleRules return plain
 * values such as shapes, colours and texts, which are compared with numbers worked out by hand.
 * The painting functions draw into transparent images, where alpha tells whether anything was
 * drawn, or are judged by what they change on the component passed to them. Tests that need a
 * whole sheet take the one that StyleSheet::installAsDefault() returns, which stays the default
 * look for the tests that follow.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Style.h"
#include "ui/StyleDrawing.h"
#include "ui/UiTestSupport.h"

namespace style_drawing_test
{

using hollowtap::test::ui::pixelAt;

namespace
{
/** A plain component with opaque button colours, at the origin of no parent (no hue turn). */
struct BodyFixture
{
    // The on and off colours are far apart in hue, blue against red, so a test can tell by hue
    // alone which one was chosen.
    BodyFixture (int w, int h)
    {
        c.setSize (w, h);
        c.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff204080));
        c.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffc03020));
    }

    juce::Component c;
};

// Paints with hover and press both off, so the result depends only on the toggle state and on the
// component's size, colours, position and properties.
juce::Image paintBody (juce::Component& c, bool toggle)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    paintAsButton (g, &c, false, false, toggle);
    return image;
}

// Looks at alpha alone, so it is only meaningful for an image that started out fully transparent,
// as those from paintBody() do.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace

TEST (ButtonBody, NothingBelowTenPixelsAndTheOnColourWhenToggledOrAlwaysOn)
{
    // Each side is tried at 9 with the other at 40, since one short side is enough to hide the
    // body. The temporary fixture lives until the end of the statement, so its component is still
    // valid during the call.
    EXPECT_FALSE (StyleRules::buttonBody (BodyFixture (9, 40).c, false, false, false).visible);
    EXPECT_FALSE (StyleRules::buttonBody (BodyFixture (40, 9).c, false, false, false).visible);
    BodyFixture narrow (9, 40);
    // The painting function must follow the same rule as buttonBody() and leave the image
    // untouched.
    EXPECT_TRUE (isBlank (paintBody (narrow.c, true)));

    BodyFixture f (40, 30);
    // Hues are compared rather than whole colours, because the body's alpha and brightness may
    // differ from the set colour. The component is at (0, 0), so its position adds no turn of its
    // own.
    const auto onHue = juce::Colour (0xffc03020).getHue();
    const auto offHue = juce::Colour (0xff204080).getHue();
    EXPECT_NEAR (StyleRules::buttonBody (f.c, false, false, true).colour.getHue(), onHue, 1.0e-3f);
    EXPECT_NEAR (StyleRules::buttonBody (f.c, false, false, false).colour.getHue(), offHue, 1.0e-3f);

    // The property's presence counts, whatever its value.
    f.c.getProperties().set ("alwaysOn", false);
    EXPECT_NEAR (StyleRules::buttonBody (f.c, false, false, false).colour.getHue(), onHue, 1.0e-3f);
}

TEST (ButtonBody, AlphaNeverAboveAThirdAndAHalfAndHoverBrightens)
{
    BodyFixture f (40, 30);
    // Colours hold alpha in 8 bits, where 0.45 rounds to 115/255, about 0.45098. The margin of
    // 0.001 lets that through.
    for (bool toggle : { false, true })
        for (bool over : { false, true })
            EXPECT_LE (StyleRules::buttonBody (f.c, over, false, toggle).colour.getFloatAlpha(), 0.45f + 1.0e-3f);

    const auto plain = StyleRules::buttonBody (f.c, false, false, false).colour;
    EXPECT_GT (StyleRules::buttonBody (f.c, true, false, false).colour.getBrightness(), plain.getBrightness());
    EXPECT_GT (StyleRules::buttonBody (f.c, false, true, false).colour.getBrightness(), plain.getBrightness());

    // Position turns the hue: (300, 150) turns it by 0.03 of a turn.
    f.c.setTopLeftPosition (300, 150);
    EXPECT_NEAR (StyleRules::positionHueShift (f.c), 0.03f, 1.0e-6f);
}

TEST (ButtonBody, SquareTrueFillsTheCornersSquareFalseRoundsThem)
{
    BodyFixture f (60, 30);

    f.c.getProperties().set ("square", true);
    // The pixel (1, 1) sits in the corner region: a square body covers it, while a rounded one
    // leaves it clear.
    EXPECT_GT (pixelAt (paintBody (f.c, true), 1, 1).getAlpha(), 0);

    f.c.getProperties().set ("square", false);
    const auto rounded = paintBody (f.c, true);
    EXPECT_EQ (pixelAt (rounded, 1, 1).getAlpha(), 0);
    // The middle of the top edge is painted, which shows that the empty corner comes from the
    // rounding and not from a missing body.
    EXPECT_GT (pixelAt (rounded, 30, 2).getAlpha(), 0);
    // The radius comes from the height of 30, the shorter side: 30 / 3 - 2 = 8.
    EXPECT_FLOAT_EQ (StyleRules::buttonBody (f.c, false, false, true).cornerSize, 30 / 3 - 2);
}

TEST (StockDrawing, ButtonTextNeedsTwelvePixelsAndTheFontIsSeventyPercentUpToSixteen)
{
    auto& sheet = StyleSheet::installAsDefault();
    juce::TextButton button ("Go");
    button.setToggleState (true, juce::dontSendNotification);

    // Resizes the same button for each call and draws only its text, with no body behind it, so
    // any pixel with alpha belongs to a letter.
    const auto drawText = [&] (int w, int h)
    {
        button.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        sheet.drawButtonText (g, button, false, false);
        return image;
    };

    // As with the body, either side on its own can suppress the text: 11 is too small whether it
    // is the width or the height.
    EXPECT_TRUE (isBlank (drawText (11, 40)));
    EXPECT_TRUE (isBlank (drawText (40, 11)));
    EXPECT_FALSE (isBlank (drawText (40, 24)));

    // A height of 10 gives 0.7 x 10 = 7, while a height of 40 would give 28 and is capped at 16.
    EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, 10).getHeight(), 7.0f);
    EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, 40).getHeight(), 16.0f);
}

TEST (StockDrawing, PasswordLabelsMaskTheirTextExceptTheFormsOwnPlaceholders)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* shown;
    };

    // The label's name decides whether a text is masked, with one star per character. The form's
    // own placeholders stay readable in lower or upper case, but a typed text that merely contains
    // the word, such as MyPassword1, is still hidden behind 11 stars. An empty text stays empty,
    // and labels with another name show their text as it is.
    for (const auto& c : { Case { "password", "abcdefg", "*******" },
                           Case { "passwordConfirm", "password", "password" },
                           Case { "Password", "PASSWORD (confirm)", "PASSWORD (confirm)" },
                           Case { "password", "MyPassword1", "***********" },
                           Case { "password", "", "" },
                           Case { "email", "abcdefg", "abcdefg" },
                           Case { "email", "MyPassword1", "MyPassword1" } })
        EXPECT_EQ (StyleRules::labelShownText (c.name, c.text), juce::String (c.shown)) << c.name << " / " << c.text;
}

TEST (StockDrawing, ABipolarSliderFillsFromItsZeroPointAndThumbsStayInside)
{
    juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    slider.setRange (-1.0, 1.0);
    const float w = 200.0f;

    // In a range of -1 to 1 the zero point lies at 0.5 of the length. The value 0.5 lies at 0.75,
    // so the fill runs from 0.5 to 0.75; -0.5 lies at 0.25, and the fill runs from 0.25 to 0.5.
    // The start is the lower end in both cases.
    for (const auto& [value, lo, hi] : { std::tuple { 0.5, 0.5f, 0.75f }, std::tuple { -0.5, 0.25f, 0.5f } })
    {
        slider.setValue (value, juce::dontSendNotification);
        const auto span = StyleRules::linearFillSpan ((float) slider.valueToProportionOfLength (value),
                                                      StyleRules::zeroProportion (slider));
        EXPECT_FLOAT_EQ (span.getStart() * w, lo * w);
        EXPECT_FLOAT_EQ (span.getEnd() * w, hi * w);
    }

    // The range 2 to 10 does not contain zero, so the fill starts at the left end.
    slider.setRange (2.0, 10.0);
    EXPECT_EQ (StyleRules::zeroProportion (slider), 0.0f);

    // At both extremes the thumb is pushed inwards so that it stays on the 200-pixel track, where
    // one centred on the position would hang over the edge by half its width.
    EXPECT_FLOAT_EQ (StyleRules::horizontalThumb (0.0f, 200, 24).getX(), 0.0f);
    EXPECT_FLOAT_EQ (StyleRules::horizontalThumb (200.0f, 200, 24).getRight(), 200.0f);

    const auto thumb = StyleRules::verticalThumb (0.5f, 20, 100);
    // This has to be an ASSERT: the lines below read through the optional, which must not be
    // empty.
    ASSERT_TRUE (thumb.has_value());
    EXPECT_FLOAT_EQ (thumb->getWidth(), 20.0f);
    EXPECT_FLOAT_EQ (thumb->getHeight(), 10.0f);
    EXPECT_FALSE (StyleRules::verticalThumb (0.5f, 20, 10).has_value()); // halves of 5 fill 10
}

TEST (StockDrawing, AThinScrollBarKeepsInsetsOfOneAndTwo)
{
    // The slot is inset by 1 on every side, giving 98 x 4. The thumb is inset by 2 from its own
    // stretch of 10 to 40, giving 12 to 38, and 2 high. Each corner radius is half the thickness:
    // 2 for the slot and 1 for the thumb.
    const auto shape = StyleRules::scrollbarShape (0, 0, 100, 6, false, 10, 30);
    EXPECT_EQ (shape.slot, juce::Rectangle<float> (1.0f, 1.0f, 98.0f, 4.0f));
    EXPECT_EQ (shape.thumb, juce::Rectangle<float> (12.0f, 2.0f, 26.0f, 2.0f));
    EXPECT_FLOAT_EQ (shape.slotCorner, 2.0f);
    EXPECT_FLOAT_EQ (shape.thumbCorner, 1.0f);

    // With the vertical flag the bar's length runs along y. A thumb of length 0 comes out empty,
    // although the insets would take 4 off it.
    const auto vertical = StyleRules::scrollbarShape (0, 0, 6, 100, true, 10, 0);
    EXPECT_EQ (vertical.slot, juce::Rectangle<float> (1.0f, 1.0f, 4.0f, 98.0f));
    EXPECT_TRUE (vertical.thumb.isEmpty());
}

TEST (StockDrawing, TableColumnsSortTrianglesAndTabWidths)
{
    // A column name is cut at its underscore, then given a capital first letter and lower case for
    // the rest. An empty name has no first letter and stays empty.
    for (const auto& [name, shown] : { std::pair { "a", "A" }, std::pair { "name", "Name" },
                                       std::pair { "USER_NAME", "User" }, std::pair { "user_name", "User" },
                                       std::pair { "", "" } })
        EXPECT_EQ (StyleRules::tableColumnText (name), juce::String (shown)) << name;

    // Forwards points up: the apex lies above the base; backwards below it.
    const auto up = StyleRules::sortTriangle (100, 20, true).getBounds();
    const auto down = StyleRules::sortTriangle (100, 20, false).getBounds();
    // In a header 20 high the triangle spans y = 7 to 13, because 0.35 x 20 = 7 and 0.65 x 20 =
    // 13. Across a width of 100 it spans x = 80 to 90.
    EXPECT_FLOAT_EQ (up.getY(), 0.35f * 20.0f);
    EXPECT_FLOAT_EQ (up.getBottom(), 20.0f - 0.35f * 20.0f);
    EXPECT_FLOAT_EQ (down.getY(), 20.0f - 0.65f * 20.0f);
    EXPECT_FLOAT_EQ (down.getBottom(), 0.65f * 20.0f);
    EXPECT_FLOAT_EQ (up.getX(), 80.0f);
    EXPECT_FLOAT_EQ (up.getRight(), 90.0f);

    // With a depth of 20 the overlap is 1 + 6 = 7. The text width plus both overlaps is held
    // between 40 and 160, and 20 is added after that: 1 gives 60, 1000 gives 180, and 50.4 gives
    // 64 + 20 = 84.
    const int depth = 20, overlap = 1 + depth / 3;
    EXPECT_EQ (StyleRules::tabBestWidth (1.0f, overlap, depth), 2 * depth + 20);
    EXPECT_EQ (StyleRules::tabBestWidth (1000.0f, overlap, depth), 8 * depth + 20);
    EXPECT_EQ (StyleRules::tabBestWidth (50.4f, overlap, depth), (int) (50.4f + 2 * overlap) + 20);
}

TEST (StockDrawing, DrawingSetsSliderAlphaRemovesTheRotaryTextBoxAndCentresComboText)
{
    auto& sheet = StyleSheet::installAsDefault();
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);

    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    linear.setSize (100, 20);
    // The drawing call itself sets the component's alpha from its enabled state. The tolerance is
    // one 8-bit step, the precision in which a component keeps its alpha.
    linear.setEnabled (false);
    sheet.drawLinearSlider (g, 0, 0, 100, 20, 10.0f, 0.0f, 100.0f, juce::Slider::LinearHorizontal, linear);
    EXPECT_NEAR (linear.getAlpha(), 0.5f, 1.0f / 255.0f);

    // The slider is created with a text box below it, so finding none afterwards shows that the
    // drawing call removed it.
    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    rotary.setSize (60, 60);
    sheet.drawRotarySlider (g, 0, 0, 60, 60, 0.5f, 0.0f, 4.0f, rotary);
    EXPECT_EQ (rotary.getTextBoxPosition(), juce::Slider::NoTextBox);

    juce::ComboBox box;
    box.setSize (100, 20);
    sheet.drawComboBox (g, 100, 20, false, 0, 0, 0, 0, box);
    EXPECT_EQ (box.getJustificationType(), juce::Justification (juce::Justification::centred));

    // The face is the box's background colour at alpha 0.5, whatever alpha that colour carries.
    juce::Image face (juce::Image::ARGB, 100, 20, true);
    {
        // This needs a fresh transparent image: in the first one, what the earlier calls drew
        // would blend with the face and change its alpha.
        juce::Graphics fg (face);
        sheet.drawComboBox (fg, 100, 20, false, 0, 0, 0, 0, box);
    }
    EXPECT_NEAR (face.getPixelAt (20, 10).getFloatAlpha(), 0.5f, 1.5f / 255.0f);

}

} // namespace style_drawing_test
