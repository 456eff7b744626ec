// The colour chooser: where its sliders start from a seed, that opening it changes no colour, that a
// slider move rebuilds the shared theme from the three sliders, that the editor keeps the chosen
// colour, and that the chooser goes once the focus leaves it (or, never focused, at a press outside).
// The audio settings: the window's size, the selector's place and its colours handed down.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "editor/AudioSettingsLayout.h"
#include "editor/ColorShifter.h"
#include "support/FakePointer.h"
#include "support/MessagePump.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace colour_chooser_test
{

using hollowtap::test::pumpMessages;
using hollowtap::test::pumpUntil;

namespace
{
// Looked up anew at each call, so calls before and after an action reveal a rebuilt theme.
juce::Colour themeBase()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId);
}

/** Puts the default theme back after a test that rebuilt it. */
struct ColourTest : hollowtap::test::SharedStateTest
{
    void TearDown() override
    {
        // The cast gives null when the default look and feel is not a StyleSheet, and then there
        // is nothing to put back. Without the restore, the colours a test picked would leak into
        // the tests after it.
        if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            sheet->buildColors (StyleSheet::defaultBaseColour());
        hollowtap::test::SharedStateTest::TearDown();
    }

    // Holding this pointer keeps the one shared instance alive for the whole test, so settings
    // written by an editor that has closed can still be read.
    juce::SharedResourcePointer<MySharedData> shared;
};

using ColourChooser = ColourTest;
} // namespace

TEST_F (ColourChooser, TheSlidersStartAtTheSeedWithinTheirRangesAndOpeningChangesNoColour)
{
    // The limits that the rows probe are 0.1 to 0.66 for saturation and 0.05 to 0.95 for
    // brightness: a seed with saturation 0.9 starts its slider at 0.66, one with 0.05 at 0.1.
    const struct { const char* what; float hue, saturation, brightness; double expectedSaturation, expectedBrightness; } cases[] {
        { "inside every range", 0.3f, 0.5f, 0.5f, -1, -1 },
        { "saturation above the top", 0.6f, 0.9f, 0.5f, 0.66, -1 },
        { "saturation below the bottom", 0.1f, 0.05f, 0.5f, 0.1, -1 },
        { "brightness above the top", 0.8f, 0.4f, 0.99f, -1, 0.95 },
        { "brightness below the bottom", 0.8f, 0.4f, 0.01f, -1, 0.05 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = themeBase();
        const auto seed = juce::Colour::fromHSV (c.hue, c.saturation, c.brightness, 1.0f);

        auto* chooser = new ColorShifter (seed);
        // Becomes null if the chooser deletes itself while messages are pumped, and deleting null
        // does nothing, so the loop cannot delete it twice.
        juce::Component::SafePointer<ColorShifter> alive (chooser);
        // Compared with the seed's own hue, not the row's, because the colour stores 8-bit
        // channels and its hue comes back slightly different.
        EXPECT_NEAR (chooser->hueSlider.getValue(), seed.getHue(), 1.0e-6);
        // A row's -1 means "the seed's own" (a dark seed's saturation is what its 8-bit channels make of it).
        EXPECT_NEAR (chooser->saturationSlider.getValue(), c.expectedSaturation < 0 ? seed.getSaturation() : c.expectedSaturation, 0.01);
        EXPECT_NEAR (chooser->brightnessSlider.getValue(), c.expectedBrightness < 0 ? seed.getBrightness() : c.expectedBrightness, 0.01);
        EXPECT_EQ (chooser->getBounds(), juce::Rectangle<int> (0, 0, 150, 150));
        // Black marks "nothing chosen yet"; the seed is not taken over as a choice.
        EXPECT_EQ (chooser->chosenColour, juce::Colours::black);

        // Gives deferred slider callbacks time to run, so that a late rebuild of the theme would
        // be caught by the next check.
        pumpMessages (20);
        EXPECT_EQ (themeBase(), before) << "opening rebuilds nothing";
        delete alive.getComponent();
    }
}

TEST_F (ColourChooser, ASliderMoveRebuildsTheSharedThemeFromTheThreeSliders)
{
    juce::Component layout;
    layout.setSize (600, 300);
    auto* chooser = new ColorShifter (themeBase());
    layout.addAndMakeVisible (chooser);
    chooser->setBounds (225, 0, 150, 150);

    // The synchronous notification runs the slider's callback inside setValue, so the theme is
    // rebuilt at each of the three moves and no pumping is needed. The last rebuild sees all three
    // values.
    chooser->hueSlider.setValue (0.7, juce::sendNotificationSync);
    chooser->saturationSlider.setValue (0.3, juce::sendNotificationSync);
    chooser->brightnessSlider.setValue (0.4, juce::sendNotificationSync);

    const auto expected = juce::Colour::fromHSV (0.7f, 0.3f, 0.4f, 1.0f);
    EXPECT_EQ (chooser->chosenColour, expected);
    EXPECT_EQ (themeBase(), expected);

    // Another component of the process sees the same theme at once.
    juce::Component elsewhere;
    // This component has no parent and no colours of its own, so the lookup ends at the default
    // look and feel.
    EXPECT_EQ (elsewhere.findColour (StyleSheet::baseColorId), expected);
    // A parent component does not delete its children, so the test does.
    delete chooser;
}

TEST_F (ColourChooser, TheSliderRowsAndTheirCaptionsSitInThirds)
{
    ColorShifter chooser (themeBase());
    // A third of the height less 8 is 47.33 pixels. Rows start at its half multiples plus 4, cut
    // to whole pixels: 27, 75 and 122.
    EXPECT_EQ (chooser.hueSlider.getBounds(), juce::Rectangle<int> (10, (int) (0.5 * (150 - 8) / 3.0 + 4), 130, 15));
    EXPECT_EQ (chooser.saturationSlider.getBounds(), juce::Rectangle<int> (10, (int) (1.5 * (150 - 8) / 3.0 + 4), 130, 15));
    EXPECT_EQ (chooser.brightnessSlider.getBounds(), juce::Rectangle<int> (10, (int) (2.5 * (150 - 8) / 3.0 + 4), 130, 15));
    EXPECT_FALSE (hollowtap::test::ui::isOneColour (hollowtap::test::ui::snapshot (chooser)));
}

TEST_F (ColourChooser, TheEditorStoresTheChosenColourWhenItCloses)
{
    hollowtap::test::PanelProcessor processor (600, 300);
    const auto expected = juce::Colour::fromHSV (0.25f, 0.5f, 0.6f, 1.0f);

    {
        AP_Editor editor (processor.createNativeUI(), &processor);
        auto* chooser = new ColorShifter (themeBase());
        editor.getLayout().addAndMakeVisible (chooser);
        chooser->setBounds (editor.getLayout().getWidth() / 2 - 75, 0, 150, 150);
        // The first two moves are silent and the last one notifies, so a single callback picks up
        // all three sliders.
        chooser->hueSlider.setValue (0.25, juce::dontSendNotification);
        chooser->saturationSlider.setValue (0.5, juce::dontSendNotification);
        chooser->brightnessSlider.setValue (0.6, juce::sendNotificationSync);
    }

    // Read after the scope above has destroyed the editor, since the closing is what stores the
    // colour. Both sides are compared in their text form.
    EXPECT_EQ (shared->getSettingsFor (processor.getName())["UISeedColor"].toString(), expected.toString());
}

//==============================================================================
TEST_F (ColourTest, TheAudioSettingsAre400By500WithTheSelectorInsideA10PixelMargin)
{
    AudioSettingsLayout layout (&shared->getDeviceManager());
    EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 400, 500));
    EXPECT_FALSE (layout.isOpaque());
    // The framework's selector then fits its own height to the rows it shows.
    const auto selector = layout.getSelector().getBounds();
    // The margin of 10 on each side leaves 380 by 480 of the 400 by 500. The height is replaced
    // before comparing because the selector shortens itself to its rows.
    EXPECT_EQ (selector.withHeight (480), juce::Rectangle<int> (10, 10, 380, 480));
    EXPECT_LE (selector.getHeight(), 480);
    EXPECT_EQ (layout.getSelector().findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);
}

TEST_F (ColourTest, TheSelectorHandsItsColoursDownOneLevelAndColoursBoxTextGreen)
{
    AudioSettingsLayout layout (&shared->getDeviceManager());
    auto& selector = layout.getSelector();
    // Without a child of its own the loop at the end would check nothing and still pass.
    ASSERT_GT (selector.getNumChildComponents(), 0);

    juce::Component child, grandChild, greatGrandChild;
    selector.addChildComponent (child);
    child.addChildComponent (grandChild);
    grandChild.addChildComponent (greatGrandChild);

    // The three nested components are in place before the change, because the change is what hands
    // the colours down: to the selector's children and to their children, then no further.
    selector.setColour (juce::TextEditor::textColourId, juce::Colours::orange);

    for (auto* c : { &child, &grandChild })
    {
        EXPECT_EQ (c->findColour (juce::TextEditor::textColourId), juce::Colours::orange);
        // findColour could also be answered by the look and feel; this shows that the colour was
        // set on the component itself.
        EXPECT_TRUE (c->isColourSpecified (juce::TextEditor::textColourId));
        EXPECT_EQ (c->findColour (juce::Slider::textBoxTextColourId), juce::Colours::green);
    }

    EXPECT_FALSE (greatGrandChild.isColourSpecified (juce::TextEditor::textColourId)) << "only one level down";
    EXPECT_FALSE (greatGrandChild.isColourSpecified (juce::Slider::textBoxTextColourId));

    for (auto* c : selector.getChildren())
        EXPECT_EQ (c->findColour (juce::Slider::textBoxTextColourId), juce::Colours::green);
}

using ColourChooserOnDesktop = ColourTest;

TEST_F (ColourChooserOnDesktop, ItGoesWithinAFewTicksOfLosingTheFocusOrNeverFocusedOfAPressOutside)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    juce::Component window;
    window.setBounds (100, 100, 600, 300);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    window.toFront (true);

    juce::TextEditor elsewhere;
    window.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (10, 200, 200, 24);

    const auto open = [&window]
    {
        auto* chooser = new ColorShifter (themeBase());
        window.addAndMakeVisible (chooser);
        chooser->setBounds (225, 0, 150, 150);
        // The chooser deletes itself, so callers get a pointer that turns null at that moment;
        // that is the event both parts wait for.
        return juce::Component::SafePointer<ColorShifter> (chooser);
    };

    {
        SCOPED_TRACE ("the focus moves elsewhere");
        auto alive = open();
        // The focus has to arrive first: closing on a lost focus applies to a chooser that had it.
        ASSERT_TRUE (hollowtap::test::ui::focusWhenItsWindowCan (*alive));
        pumpMessages (250); // a fixed spell, as the point is that it does not close
        ASSERT_NE (alive, nullptr) << "it stays while it holds the focus";

        elsewhere.grabKeyboardFocus();
        EXPECT_TRUE (pumpUntil ([&] { return alive == nullptr; }, hollowtap::test::eventCeilingMs));
        EXPECT_EQ (window.getNumChildComponents(), 1) << "only the text field is left";
    }

    {
        SCOPED_TRACE ("never focused, then a press outside");
        hollowtap::test::FakePointer pointer;
        // Skipping here ends the test after the focus part has already been checked.
        if (! pointer.isAvailable())
            GTEST_SKIP() << "needs the X test extension";

        auto alive = open();
        pumpMessages (300); // a fixed spell, as the point is that it does not close
        ASSERT_NE (alive, nullptr) << "a chooser that never had the focus waits for a press";

        // The fake pointer moves in screen coordinates, so the text field's centre is converted
        // before use.
        const auto outside = elsewhere.getScreenBounds().getCentre();
        pointer.moveTo (outside.x, outside.y);
        // The pauses let the move, the press and the release arrive as separate events; the button
        // is let go in any case, so it does not stay down for later tests.
        pumpMessages (50);
        pointer.press (1);
        pumpMessages (50);
        pointer.release (1);
        EXPECT_TRUE (pumpUntil ([&] { return alive == nullptr; }, hollowtap::test::eventCeilingMs));
    }
}

} // namespace colour_chooser_test
