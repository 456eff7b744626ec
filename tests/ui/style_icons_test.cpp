/*
 * Checks the style sheet's table of one hundred vector icons: that each has a shape, that some are
 * exact transforms of others, and which of them react to a new base colour. Icons are addressed by
 * index, and the index numbers in the tests are part of what is being fixed. Paths are compared
 * element by element with a small tolerance where a transform may round, and as text where they
 * must stay identical. Each test builds its own sheet, so recolouring one does not touch another.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Style.h"

#include <set>

namespace style_icons_test
{

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

/** Same elements, same kinds, points within a thousandth. */
::testing::AssertionResult pathsMatch (const juce::Path& actual, const juce::Path& expected)
{
    // Both paths are walked in step, so the first element that differs is the one reported.
    juce::Path::Iterator a (actual), b (expected);
    int element = 0;

    for (;; ++element)
    {
        // Both iterators advance before either result is looked at; if only one has ended, the
        // paths differ in length.
        const bool moreA = a.next(), moreB = b.next();

        if (moreA != moreB)
            return ::testing::AssertionFailure() << "lengths differ at element " << element;

        if (! moreA)
            return ::testing::AssertionSuccess();

        // A line or a move fills only the first pair of coordinates. The others keep what earlier
        // elements left there, which agrees as long as those elements matched.
        const float pa[] { a.x1, a.y1, a.x2, a.y2, a.x3, a.y3 }, pb[] { b.x1, b.y1, b.x2, b.y2, b.x3, b.y3 };

        if (a.elementType != b.elementType)
            return ::testing::AssertionFailure() << "element " << element << " is of another kind";

        for (int i = 0; i < 6; ++i)
            if (std::abs (pa[i] - pb[i]) > 1.0e-3f)
                return ::testing::AssertionFailure() << "element " << element << " differs";
    }
}

juce::Path transformed (const juce::Path& p, const juce::AffineTransform& t)
{
    // applyTransform() changes a path in place, so the work is done on a copy and the sheet's own
    // icon stays as it was.
    auto copy = p;
    copy.applyTransform (t);
    return copy;
}

// Reads through the icon without a null check, so the index must lie between 0 and 99. The
// reference points into the sheet and must not outlive it.
const juce::Path& pathOf (const StyleSheet& sheet, int index) { return sheet.getIcon (index)->getPath(); }
} // namespace

TEST (StyleIcons, TheHundredIconsAllHaveShapesAndNothingLiesOutsideTheTable)
{
    StyleSheet sheet;

    for (int i = 0; i < StyleSheet::numIcons; ++i)
    {
        ASSERT_NE (sheet.getIcon (i), nullptr) << i;
        EXPECT_FALSE (pathOf (sheet, i).isEmpty()) << i;
    }

    // The valid indices end at 99. One step outside on either side gives null instead of reading
    // past the table.
    EXPECT_EQ (sheet.getIcon (-1), nullptr);
    EXPECT_EQ (sheet.getIcon (100), nullptr);

    // Empty sub-paths make the plus's box 20 x 20 and the sine's 20 x 24.
    EXPECT_EQ (sheet.getIcon (59)->getDrawableBounds(), juce::Rectangle<float> (0, 0, 20, 20));
    const auto sine = pathOf (sheet, 85).getBounds();
    EXPECT_FLOAT_EQ (sine.getWidth(), 20.0f);
    EXPECT_FLOAT_EQ (sine.getHeight(), 24.0f);
}

TEST (StyleIcons, DerivedIconsAreTheirSourcesTransformed)
{
    StyleSheet sheet;

    // With y pointing down, a negative angle turns anticlockwise, here by a quarter about the
    // point (5, 5).
    EXPECT_TRUE (pathsMatch (pathOf (sheet, 22), transformed (pathOf (sheet, 19), juce::AffineTransform::rotation (-pi / 2, 5, 5))));
    EXPECT_TRUE (pathsMatch (pathOf (sheet, 23), transformed (pathOf (sheet, 22), juce::AffineTransform::rotation (pi, 5, 5))));
    // The six numbers give x' = 40 - x and y' = y - 5: a mirror image from left to right, moved up
    // by 5. The next one gives y' = 20 - y, a flip from top to bottom.
    EXPECT_TRUE (pathsMatch (pathOf (sheet, 93), transformed (pathOf (sheet, 94), { -1, 0, 40, 0, 1, -5 })));
    EXPECT_TRUE (pathsMatch (pathOf (sheet, 96), transformed (pathOf (sheet, 95), { 1, 0, 0, 0, -1, 20 })));
    EXPECT_TRUE (pathsMatch (pathOf (sheet, 97), transformed (pathOf (sheet, 98), juce::AffineTransform::rotation (pi, 20, 0))));

    // This is a copy of icon 95, so adding 96 to it does not alter the sheet. The order matters,
    // because the comparison goes element by element.
    auto peak = pathOf (sheet, 95);
    peak.addPath (pathOf (sheet, 96));
    EXPECT_TRUE (pathsMatch (pathOf (sheet, 99), peak));

    // Turned twice, 23 points the other way from 22: a quarter turn from 19 the other way round.
    EXPECT_TRUE (sheet.getIcon (23)->getPath().getBounds().getCentre().getDistanceFrom (
                     transformed (pathOf (sheet, 19), juce::AffineTransform::rotation (pi / 2, 5, 5)).getBounds().getCentre())
                 < 1.0e-3f);
}

TEST (StyleIcons, ANewBaseRecoloursExactlyTheThemedIconsAndTheRandomOnesChangeShape)
{
    StyleSheet sheet;
    sheet.buildColors (juce::Colour (0xff203040));

    struct Look { juce::FillType stroke, fill; juce::String path; };
    std::vector<Look> before;

    // The looks are stored as values and the paths as text, because buildColors() changes the
    // sheet's icons and a kept pointer would show only the new state.
    for (int i = 0; i < StyleSheet::numIcons; ++i)
        before.push_back ({ sheet.getIcon (i)->getStrokeFill(), sheet.getIcon (i)->getFill(),
                            sheet.getIcon (i)->getPath().toString() });

    sheet.buildColors (juce::Colour (0xffd09030));

    const std::set<int> themed { 9, 21, 24, 26, 29, 31, 33, 36, 38, 40, 59, 93, 94, 95, 96, 97, 98, 99 };

    for (int i = 0; i < StyleSheet::numIcons; ++i)
    {
        const auto* icon = sheet.getIcon (i);
        const bool same = icon->getStrokeFill() == before[(size_t) i].stroke && icon->getFill() == before[(size_t) i].fill;
        // This checks both directions: a listed icon must change its stroke or its fill, and an
        // icon not on the list must keep both.
        EXPECT_EQ (same, themed.count (i) == 0) << "icon " << i;

        // Icons 65 and 84 are drawn anew with random shapes at each build. The other paths must
        // come out identical down to their text form.
        const bool random = i == 65 || i == 84;
        EXPECT_EQ (icon->getPath().toString() == before[(size_t) i].path, ! random) << "icon " << i;
    }

    // Unset fills stay the framework's black; unset strokes have no width.
    EXPECT_EQ (sheet.getIcon (43)->getFill(), juce::FillType (juce::Colours::black));
    EXPECT_EQ (sheet.getIcon (24)->getFill(), juce::FillType (juce::Colours::black));
    EXPECT_EQ (sheet.getIcon (22)->getFill(), juce::FillType (juce::Colours::transparentBlack));

    // A thickness of 0 means that the stroke of these icons draws nothing, whatever its fill.
    for (int i : { 22, 23, 68, 69, 70, 71, 72 })
        EXPECT_EQ (sheet.getIcon (i)->getStrokeType().getStrokeThickness(), 0.0f) << i;
}

} // namespace style_icons_test
