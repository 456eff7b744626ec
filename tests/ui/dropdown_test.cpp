/*
 * Tests the drop-down controls at three levels: choosing and replacing entries in an icon box,
 * saving and loading a combo box's choice in a scene, and turning wave samples into icon paths.
 * The icon box tests share a fixture that counts callbacks and change messages separately, since
 * both must report a change. Change messages arrive through the message loop, so the tests pump it
 * before reading that count. The scene tests work directly on a ValueTree, under a key derived
 * from the box's and its parent's names.
 */
#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include "support/MessagePump.h"
#include "support/ParamTestSupport.h"
#include "modulation_ui/WaveformComboBox.h"
#include "ui/ML_Combobox.h"
#include "ui/Style.h"

namespace dropdown_test
{

using namespace hollowtap::test;

namespace
{
// The size doubles as the icon's identity: its path bounds are exactly that wide and high, so a
// test can tell from them whether an icon was replaced.
juce::DrawablePath iconOf (float size)
{
    juce::DrawablePath icon;
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, size, size);
    icon.setPath (p);
    return icon;
}

struct IconBox : ::testing::Test
{
    IconBox()
    {
        // Yields ids 10, -1 and 30 on icons 10, 11 and 12 wide, mixing explicit ids with one the
        // box must assign.
        for (int i = 0; i < 3; ++i)
            box.addIconItem (iconOf (10.0f + (float) i), i == 1 ? -1 : 10 * (i + 1));
        box.onChange = [this] { ++callbacks; };
        box.addChangeListener (&messages);
    }

    // The counter is declared after the box and so is destroyed first; deregistering here keeps
    // the box from holding a pointer to a dead listener.
    ~IconBox() override { box.removeChangeListener (&messages); }

    ML_IconComboBox box { "shapes" };
    int callbacks = 0;
    ChangeCounter messages;
};
} // namespace

TEST_F (IconBox, ChoosingTheCurrentEntryAgainChangesNothing)
{
    EXPECT_EQ (box.getIds(), (juce::Array<int> { 10, 2, 30 })); // -1 stands for the position + 1

    box.menuChoice (1); // index 0 is already selected
    box.menuChoice (0); // dismissed
    box.setSelectedId (10);
    // Gives a wrongly queued change message time to arrive; without this the zero count below
    // would prove nothing.
    pumpMessages (20);
    EXPECT_EQ (callbacks, 0);
    EXPECT_EQ (messages.count, 0);

    // Menu results are the index + 1, as 0 means dismissed: 3 selects index 2, whose id is 30.
    box.menuChoice (3);
    pumpMessages (20);
    EXPECT_EQ (box.selectedIndex, 2);
    EXPECT_EQ (box.getSelectedId(), 30);
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (messages.count, 1);

    box.setSelectedId (2);
    pumpMessages (20);
    EXPECT_EQ (box.selectedIndex, 1);
    EXPECT_EQ (callbacks, 2);
    EXPECT_EQ (messages.count, 2);
}

TEST_F (IconBox, AnUnknownIdSelectsNothingAndABadIconIndexIsIgnored)
{
    box.setSelectedId (99);
    EXPECT_EQ (box.selectedIndex, -1);
    EXPECT_EQ (box.getSelectedId(), 0);

    const auto before = box.getIcon (0)->getPath().getBounds();
    // With three icons the valid indices are 0 to 2, so 3 and -1 probe just past either end.
    box.changeIcon (3, iconOf (50.0f));
    box.changeIcon (-1, iconOf (50.0f));
    EXPECT_EQ (box.getIcon (0)->getPath().getBounds(), before);
    box.changeIcon (0, iconOf (50.0f));
    EXPECT_EQ (box.getIcon (0)->getPath().getBounds().getWidth(), 50.0f);

    // The popup lists one row per icon under index + 1.
    const auto menu = box.buildMenu();
    EXPECT_EQ (menu.getNumItems(), 3);
}

TEST_F (IconBox, ABoxKeepsAtMostHalfItsWidthAndRowsFollowItsHeightWithinTwelveToTwentyFour)
{
    // Half of 100 caps the requested 80 at 50, while 30 in a box 101 wide is under the cap and
    // stays.
    box.setSize (100, 80);
    EXPECT_EQ (box.getHeight(), 50);
    box.setSize (101, 30);
    EXPECT_EQ (box.getHeight(), 30);

    EXPECT_EQ (DropDownRules::itemHeight (8), 12);
    EXPECT_EQ (DropDownRules::itemHeight (18), 18);
    EXPECT_EQ (DropDownRules::itemHeight (40), 24);
}

//==============================================================================
TEST (ComboBoxScene, TheChoiceRoundTripsUnderAKeyOfBothNamesWithoutPunctuation)
{
    juce::Component parent ("Filter Panel");
    ML_ComboBox first ("unused"), second ("unused");
    // The constructor's text goes to the caption, not the component name, so names that shape the
    // key must be set afterwards.
    first.setName ("a b");
    second.setName ("ab");
    parent.addChildComponent (first);
    parent.addChildComponent (second);
    for (auto* box : { &first, &second })
        box->addItemList ({ "one", "two", "three" }, 1);

    EXPECT_EQ (first.getSceneKey(), "abFilterPanel");
    EXPECT_EQ (second.getSceneKey(), first.getSceneKey()); // names differing in punctuation collide

    juce::ValueTree scene ("scene");
    first.setSelectedItemIndex (2, juce::dontSendNotification);
    first.saveToScene (scene);
    EXPECT_EQ ((int) scene.getChildWithName ("abFilterPanel")["selectedIndex"], 2);

    second.loadFromScene (scene);
    EXPECT_EQ (second.getSelectedItemIndex(), 2);

    // A scene without the box's entry resets the choice to the first item instead of keeping index
    // 2.
    juce::ValueTree empty ("scene");
    second.loadFromScene (empty);
    EXPECT_EQ (second.getSelectedItemIndex(), 0);
}

TEST (ComboBoxScene, NamesThatReduceToNothingSaveAndLoadNothing)
{
    juce::Component parent ("--");
    ML_ComboBox box ("x");
    box.setName ("? !");
    parent.addChildComponent (box);
    box.addItemList ({ "one", "two" }, 1);
    box.setSelectedItemIndex (1, juce::dontSendNotification);

    juce::ValueTree scene ("scene");
    box.saveToScene (scene);
    EXPECT_EQ (scene.getNumChildren(), 0);

    // With no usable key, loading leaves index 1 alone, unlike a valid key that is merely absent
    // from the scene.
    box.loadFromScene (scene);
    EXPECT_EQ (box.getSelectedItemIndex(), 1);
}

TEST (ComboBoxScene, TheBoxIsNamedForItsKindAndKeepsAHiddenCaption)
{
    ML_ComboBox box ("Mode");
    EXPECT_EQ (box.getName(), "ML combobox");
    EXPECT_EQ (box.nameLabel.getText(), "Mode");
    EXPECT_EQ (box.nameLabel.getName(), "namelabel");
    EXPECT_FALSE (box.nameLabel.isVisible());
    EXPECT_EQ (box.nameLabel.getParentComponent(), nullptr);
}

TEST (ComboBoxScene, TheHiddenCaptionTakesTheBoxsTextColourWhateverTheLookAndFeelSpecifies)
{
    auto& previous = juce::LookAndFeel::getDefaultLookAndFeel();
    juce::LookAndFeel_V4 plain; // no colour of the theme's own
    StyleSheet sheet;
    sheet.buildColors (juce::Colour (0xff2a4d7a));

    for (juce::LookAndFeel* laf : { static_cast<juce::LookAndFeel*> (&plain), static_cast<juce::LookAndFeel*> (&sheet) })
    {
        // Must precede the box's construction, as the caption's colour is checked straight
        // afterwards with no further update.
        juce::LookAndFeel::setDefaultLookAndFeel (laf);
        ML_ComboBox box ("Mode");
        EXPECT_TRUE (box.nameLabel.isColourSpecified (juce::Label::textColourId));
        EXPECT_EQ (box.nameLabel.findColour (juce::Label::textColourId), laf->findColour (StyleSheet::textColorId));
    }

    // Both look-and-feels are locals, so the default must stop pointing at them before they go out
    // of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (&previous);
}

//==============================================================================
TEST (WaveformBox, RedrawsKeepExactlySixIconsWithIdsOneToSix)
{
    StyleSheet::installAsDefault();
    WaveformComboBox box ("wave");
    box.setSize (60, 30);
    // The icons come from rendered waves, so the renderer has to be ready before their number and
    // height mean anything.
    ASSERT_TRUE (pumpUntil ([&] { return box.getPreview().getRenderer().isReady(); }, 20000));
    pumpMessages (50);

    // Repeated on purpose: a redraw that appended instead of replacing would push the count past
    // six.
    for (int i = 0; i < 3; ++i)
        box.redrawIcons();

    EXPECT_EQ (box.getNumIcons(), 6);
    EXPECT_EQ (box.getIds(), (juce::Array<int> { 1, 2, 3, 4, 5, 6 }));

    // A rendered sine reaches about a full box height up and down.
    EXPECT_NEAR (box.getIcon (0)->getPath().getBounds().getHeight(), 2.0f * 30.0f, 6.0f);
}

TEST (WaveformBox, AFlatWaveGetsNoUprightLineButANearlyFlatOneDoes)
{
    juce::Array<float> flat;
    flat.insertMultiple (0, 0.25f, 64);
    const auto flatPath = WaveformComboBox::wavePath (flat, 40, 20);
    EXPECT_EQ (flatPath.getBounds().getHeight(), 0.0f);
    EXPECT_EQ (flatPath.getBounds().getWidth(), 39.0f);

    juce::Array<float> nearlyFlat;
    for (int i = 0; i < 64; ++i)
        nearlyFlat.add (i < 32 ? 0.0f : 0.001f);
    // A step of 0.001 is far below one pixel in a box 20 high, yet the path comes out 3.9 high, a
    // tenth of its width of 39.
    const auto bounds = WaveformComboBox::wavePath (nearlyFlat, 40, 20).getBounds();
    EXPECT_NEAR (bounds.getHeight(), 0.1f * 39.0f, 1.0e-3f);

    EXPECT_TRUE (WaveformComboBox::wavePath ({}, 40, 20).isEmpty());
}

} // namespace dropdown_test
