/*
 * Checks the rules a slider uses for drawing, dragging, caption placement, typed text, menu
 * choices and tinting, and the text that shows a value, as plain functions fed with numbers and
 * strings. Nothing here builds a slider or a parameter, and no state passes from one test to the
 * next. The larger rules run through tables whose rows hold the inputs and the expected result; a
 * failing row prints inputs that help to identify it, and the remaining rows still run.
 */
#include <gtest/gtest.h>

#include "ui/ML_Slider.h"
#include "ui/NameAndValueLabel.h"

namespace slider_rules_test
{

using SliderRules::Drawing;

namespace
{
constexpr int rotaryStyle = juce::Slider::RotaryHorizontalVerticalDrag;
constexpr int linearVertical = juce::Slider::LinearVertical;
} // namespace

TEST (SliderRules, theDrawingFollowsFlagStyleShapeAndLabelBelow)
{
    struct Case
    {
        bool button;
        int style, w, h;
        bool below;
        Drawing expected;
    };
    // The rows pin the precedence: the button flag beats a linear style, and a linear style beats
    // the shape. The two limits for rotary styles differ: exactly twice as wide is already a bar
    // (80x40), while exactly twice as tall is still a knob (20x40) and needs one pixel more
    // (20x41).
    const Case cases[] {
        { true, rotaryStyle, 40, 40, false, Drawing::button },
        { true, linearVertical, 200, 20, false, Drawing::button },
        { false, linearVertical, 40, 40, false, Drawing::linear },
        { false, linearVertical, 200, 20, false, Drawing::linear },
        { false, rotaryStyle, 80, 40, false, Drawing::horizontalBar },  // w = 2h
        { false, rotaryStyle, 79, 40, false, Drawing::rotary },
        { false, rotaryStyle, 20, 41, false, Drawing::verticalBar },    // h > 2w
        { false, rotaryStyle, 20, 40, false, Drawing::rotary },         // h = 2w
        { false, rotaryStyle, 200, 20, true, Drawing::rotary },         // alwaysKnob rules out bars
        { false, rotaryStyle, 20, 200, true, Drawing::rotary },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SliderRules::chooseDrawing (c.button, c.style, c.w, c.h, c.below), c.expected)
            << c.style << " " << c.w << "x" << c.h << " below " << c.below;
}

TEST (SliderRules, theDragMapsByStyleAndShapeAndFineModeMovesATenth)
{
    struct Case
    {
        int style, w, h;
        bool below;
        juce::Point<int> pos, offset;
        float start, expected;
    };
    // Bars and linear styles read the pointer's position and ignore start: x 50 of 200 gives 0.25
    // although start is 0.9. Knobs add to start: 0.5 + (30 + 30) / 300 = 0.7. A height of exactly
    // 2w drags as a vertical bar, while chooseDrawing still draws that shape as a knob.
    const Case cases[] {
        { linearVertical, 100, 100, false, { 10, 25 }, { 0, 0 }, 0.0f, 0.75f },    // (h - y) / h
        { rotaryStyle, 200, 100, false, { 50, 0 }, { 0, 0 }, 0.9f, 0.25f },        // x / w
        { linearVertical + 1, 200, 100, false, { 150, 0 }, { 0, 0 }, 0.0f, 0.75f }, // any style, wide
        { rotaryStyle, 50, 100, false, { 0, 20 }, { 0, 0 }, 0.0f, 0.8f },          // h = 2w: vertical
        { rotaryStyle, 60, 60, false, { 0, 0 }, { 30, -30 }, 0.5f, 0.7f },         // relative (dx - dy) / 300
        { rotaryStyle, 200, 100, true, { 50, 0 }, { 0, 30 }, 0.5f, 0.4f },         // alwaysKnob: relative
        { rotaryStyle, 60, 60, false, { 0, 0 }, { 600, 0 }, 0.5f, 1.0f },          // clamped
        { rotaryStyle, 60, 60, false, { 0, 0 }, { 0, 600 }, 0.5f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (SliderRules::dragProportion (c.style, c.w, c.h, c.below, c.pos, c.offset, c.start), c.expected, 1.0e-6f)
            << c.style << " " << c.w << "x" << c.h;

    // Fine mode goes a tenth of the way from the second argument to the first: 0.5 + (1.0 - 0.5) /
    // 10 = 0.55. Without it the first argument comes back untouched, hence the exact comparison.
    EXPECT_NEAR (SliderRules::applyFineMode (1.0f, 0.5f, true), 0.55f, 1.0e-6f);
    EXPECT_NEAR (SliderRules::applyFineMode (0.0f, 0.5f, true), 0.45f, 1.0e-6f);
    EXPECT_EQ (SliderRules::applyFineMode (0.8f, 0.5f, false), 0.8f);
}

TEST (SliderRules, theCaptionSitsBelowKnobsAndCoversBarsAndSmallSliders)
{
    struct Case
    {
        int style, w, h;
        bool below;
        juce::Rectangle<int> expected;
    };
    // Below a knob the caption's top is min(h - 17, w - 8) * 0.97 + 2 with the fraction cut off,
    // so 43.71 becomes 43. Height 36 still has room below and 35 does not, but alwaysKnob lifts
    // that limit too.
    const Case cases[] {
        { rotaryStyle, 60, 60, false, { 0, 43, 60, 20 } },     // min(43, 52) * 0.97 + 2 = 43.71
        { rotaryStyle, 40, 36, false, { 0, 20, 40, 20 } },     // min(19, 32) * 0.97 + 2 = 20.43
        { rotaryStyle, 40, 35, false, { 0, 0, 40, 35 } },      // too low: covers
        { rotaryStyle, 200, 30, false, { 0, 0, 200, 30 } },    // bar
        { rotaryStyle, 200, 30, true, { 0, 14, 200, 20 } },    // alwaysKnob: min(13, 192) * 0.97 + 2 = 14.61
        { rotaryStyle, 20, 20, false, { 0, 0, 20, 20 } },
        { linearVertical, 30, 200, false, { 0, 0, 30, 15 } },
        { rotaryStyle, 0, 20, false, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SliderRules::captionBounds (c.style, c.w, c.h, c.below), c.expected) << c.w << "x" << c.h;
}

TEST (SliderRules, typedTextSetsNumbersAndRatiosAndRefusesTheRest)
{
    // With the ":1" prefix the text is the left side of a ratio: 4 becomes 1 - 1/4 = 0.75.
    EXPECT_EQ (SliderRules::typedValue ("4", ":1"), 0.75f);
    EXPECT_EQ (SliderRules::typedValue ("-2.5", ""), -2.5f);
    EXPECT_EQ (SliderRules::typedValue ("", ""), 0.0f);
    EXPECT_EQ (SliderRules::typedValue ("-", ""), 0.0f);
    EXPECT_EQ (SliderRules::typedValue (".", ""), 0.0f);
    // An empty optional means refused, which differs from the 0 that empty or unfinished text
    // gives. A number followed by a unit is refused as a whole.
    EXPECT_FALSE (SliderRules::typedValue ("abc", "").has_value());
    EXPECT_FALSE (SliderRules::typedValue ("3 dB", "").has_value());
    EXPECT_FALSE (SliderRules::typedValue ("0", ":1").has_value()); // 1 - 1/0 is not finite
}

TEST (SliderRules, valueNameChoicesSetValuesOrStepsAndSingleNamesSetZero)
{
    const juce::StringArray numbers { "1/4", "1/2", "1", "2" };
    const float plain[] { 0.25f, 0.5f, 1.0f, 2.0f };
    // Choices count from 1, since JUCE's menus return 0 when dismissed. With numeric names the
    // value is the number itself, and plain marks it as such.
    for (int i = 1; i <= 4; ++i)
    {
        const auto choice = SliderRules::valueNameChoice (numbers, true, i);
        ASSERT_TRUE (choice.has_value());
        EXPECT_TRUE (choice->plain);
        EXPECT_EQ (choice->value, plain[i - 1]);
    }

    const juce::StringArray names { "Sine", "Saw", "Square" };
    for (int i = 1; i <= 3; ++i)
    {
        const auto choice = SliderRules::valueNameChoice (names, false, i);
        ASSERT_TRUE (choice.has_value());
        EXPECT_FALSE (choice->plain);
        // Word names give evenly spaced steps, (i - 1) / (n - 1): the second of three gives 1 / 2
        // = 0.5.
        EXPECT_FLOAT_EQ (choice->value, static_cast<float> (i - 1) / 2.0f);
    }

    // One name makes n - 1 zero, so the step formula alone would divide 0 by 0.
    const auto single = SliderRules::valueNameChoice ({ "Only" }, false, 1);
    ASSERT_TRUE (single.has_value());
    EXPECT_EQ (single->value, 0.0f);

    EXPECT_FALSE (SliderRules::valueNameChoice (names, false, 0).has_value()); // dismissed
    EXPECT_FALSE (SliderRules::valueNameChoice (names, false, 4).has_value());
}

TEST (SliderRules, tintingMovesEveryWhiteGreyToTheSameBrightnessOfTheTint)
{
    const auto tint = juce::Colour (0xff3366cc);
    const auto grey = juce::Colours::white.withBrightness (128.0f / 256.0f).toDisplayString (false);
    const auto svg = "<a fill=\"#FFFFFF\" stroke=\"#" + grey + "\" stop-color=\"white\" other=\"#123456\"/>";

    // Neighbouring steps can share a grey's text: the first step that writes it wins.
    int firstStep = 0;
    // Ends at step 128 at the latest, because that step produced the grey.
    while (juce::Colours::white.withBrightness (static_cast<float> (firstStep) / 256.0f).toDisplayString (false) != grey)
        ++firstStep;

    const auto tinted = SliderRules::tintSvg (svg, tint);
    EXPECT_EQ (tinted, "<a fill=\"#" + tint.withBrightness (1.0f).toDisplayString (false) + "\" stroke=\"#"
                           + tint.withBrightness (static_cast<float> (firstStep) / 256.0f).toDisplayString (false) + "\" stop-color=\"#"
                           + tint.withBrightness (1.0f).toDisplayString (false) + "\" other=\"#123456\"/>");
}

TEST (ValueText, formatsUnitsFractionsRatiosNotesAndNumbers)
{
    struct Case
    {
        float plain;
        const char* prefix;
        const char* units;
        int grid;
        float maxEnd;
        juce::String expected;
    };
    // A space follows the number even when the units are empty. On a beat grid 0.375 is 1/4 * 1.5,
    // so dotted, and 1/6 is 1/4 * 2/3, so a triplet. A ":1" prefix shows 1 / (1 - plain): 0.75
    // reads 4.0, and at 1, where that divides by zero, a symbol replaces the number.
    const Case cases[] {
        { 0.25f, "", "meas", 3, 1.0f, "1/4 " },
        { 0.375f, "", "meas", 3, 1.0f, "1/4 dot" },
        { 1.0f / 6.0f, "", "meas", 3, 1.0f, "1/4 trip" },
        { 0.1875f, "", "meas", 3, 1.0f, "1/4 trip" },
        { 2.0f, "", "meas", 3, 1.0f, "2 meas" },
        { 0.5f, "", "meas", 0, 1.0f, "0.50 meas" },
        { 1500.0f, "", "ms", 0, 1.0f, "1.5 s" },
        { 2500.0f, "", "Hz", 0, 1.0f, "2.5 kHz" },
        { -6.5f, "", "dB", 0, 1.0f, "-6.5 dB" },
        { 12.7f, "", "%", 0, 1.0f, "12 %" },
        { 2.9995f, "", "", 0, 1.0f, "3 " },
        { 0.75f, ":1", "", 0, 1.0f, "4.0:1 " },
        { 0.3f, "1:", "", 0, 1.0f, "1:3.3 " },
        { 60.0f, "", "semis", 0, 127.0f, "C4" },
        { -0.5f, "", "dB", 0, 1.0f, "-0.50 dB" },
        { 0.004f, "", "", 0, 1.0f, "0 " },
        { 1.0f, ":1", "", 0, 1.0f, juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e:1 ")) },
        { 12.0f, "", "semis", 0, 24.0f, "12 semis" },
        { 2.5f, "", "meas", 6, 1.0f, "3 meas" },
        { -2.5f, "", "meas", 6, 1.0f, "-3 meas" },
        { 1.0f, "", "meas", 3, 1.0f, "1 meas" },
        { 3000.0f, "", "", 0, 1.0f, "3 k" },
    };
    for (const auto& c : cases)
    {
        ValueTextInput in;
        in.plain = c.plain;
        in.prefix = c.prefix;
        in.units = c.units;
        in.beatGrid = c.grid;
        in.maxRangeStart = 0.0f;
        in.maxRangeEnd = c.maxEnd;
        EXPECT_EQ (NameAndValueLabel::formatValueText (in), c.expected) << c.plain << " " << c.units;
    }
}

TEST (ValueText, namedValuesShowTheNameOfTheCurrentStepUnlessTheNamesAreNumbers)
{
    ValueTextInput in;
    in.valueNames = { "Sine", "Saw", "Square" };
    // 7 matches no step, so the text reveals which field it came from: with steps at 0, 0.5 and 1,
    // a proportion of 0.6 lies nearest to Saw.
    in.plain = 7.0f;
    in.proportion = 0.6f;
    EXPECT_EQ (NameAndValueLabel::formatValueText (in), "Saw");
    in.proportion = 1.0f;
    EXPECT_EQ (NameAndValueLabel::formatValueText (in), "Square");
    // The names stay set; the flag alone switches the text to the plain value.
    in.valueNamesAreNumbers = true;
    EXPECT_EQ (NameAndValueLabel::formatValueText (in), "7 ");
}

} // namespace slider_rules_test
