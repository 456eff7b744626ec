#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/Theme.h"
#include "ui/Style.h"

namespace icon_names_test
{
namespace
{
/** Makes a style sheet the default look and feel while it lives, restoring the previous one. */
class DefaultSheet
{
public:
    DefaultSheet() : previous (juce::LookAndFeel::getDefaultLookAndFeel()) { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~DefaultSheet() { juce::LookAndFeel::setDefaultLookAndFeel (&previous); }

    StyleSheet sheet;

private:
    juce::LookAndFeel& previous;
};

/** Whether drawing the icon into a small image leaves any visible pixel. */
bool drawsSomething (const juce::DrawablePath& icon)
{
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    {
        juce::Graphics g (image);
        icon.drawWithin (g, { 2.0f, 2.0f, 28.0f, 28.0f }, juce::RectanglePlacement::centred, 1.0f);
    }

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;

    return false;
}
} // namespace

TEST (IconNames, EveryNamedIconIsTheSheetsIconOfItsNumberAndDraws)
{
    DefaultSheet theme;

    for (int number = 0; number < numIcons; ++number)
    {
        const auto icon = static_cast<Icon> (number);
        const auto* found = findIcon (icon);

        ASSERT_NE (found, nullptr) << number;
        EXPECT_EQ (found, theme.sheet.getIcon (number)) << number;
        EXPECT_EQ (found, theme.sheet.getIcon (icon)) << number;
        EXPECT_EQ (findIconPath (icon).toString(), found->getPath().toString()) << number;

        // The two arrows into a bracket are transparent outlines without a stroke: they show only
        // where a caller strokes or fills them in colours of its own.
        const bool invisibleByDesign = icon == Icon::arrowIntoRight || icon == Icon::arrowIntoLeft;
        EXPECT_EQ (drawsSomething (*found), ! invisibleByDesign) << number;
    }

    EXPECT_EQ (theme.sheet.getIcon (numIcons), nullptr);
}

// Menus and stored records carry icon numbers; each name stands for the number it always had.
TEST (IconNames, NumbersThatMenusAndRecordsCarryMapToTheSameIconsAsBefore)
{
    struct Row
    {
        int number;
        Icon name;
    };

    const Row rows[] {
        { 0, Icon::powerOff },  { 1, Icon::powerOn },   { 2, Icon::lightning }, { 11, Icon::playOutline },
        { 32, Icon::mute },     { 35, Icon::swap },     { 41, Icon::list },     { 46, Icon::copies },
        { 56, Icon::keyboard }, { 58, Icon::grid },     { 59, Icon::plus },     { 62, Icon::folder },
        { 64, Icon::metronome }, { 76, Icon::magnifier }, { 82, Icon::envelope }, { 85, Icon::sine },
        { 87, Icon::gear },     { 90, Icon::steps },    { 91, Icon::jagged },   { 92, Icon::chart },
        { 99, Icon::peak },
    };

    DefaultSheet theme;

    for (const auto& row : rows)
    {
        EXPECT_EQ (static_cast<int> (row.name), row.number);
        EXPECT_EQ (findIcon (static_cast<Icon> (row.number)), findIcon (row.name)) << row.number;
    }
}

TEST (IconNames, TheLookupFollowsTheLookAndFeelAskedAndFindsNothingWithoutIcons)
{
    juce::LookAndFeel_V4 plain;
    juce::LookAndFeel& previous = juce::LookAndFeel::getDefaultLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel (&plain);

    EXPECT_EQ (findIcon (Icon::gear), nullptr);
    EXPECT_TRUE (findIconPath (Icon::gear).isEmpty());

    // A component with a style sheet of its own finds that sheet's icons under a plain default.
    StyleSheet own;
    juce::Component component;
    component.setLookAndFeel (&own);
    EXPECT_EQ (findIcon (Icon::gear, component), own.getIcon (Icon::gear));

    component.setLookAndFeel (nullptr);
    EXPECT_EQ (findIcon (Icon::gear, component), nullptr);

    juce::LookAndFeel::setDefaultLookAndFeel (&previous);
}
} // namespace icon_names_test
