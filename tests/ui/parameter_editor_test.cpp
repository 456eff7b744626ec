/*
 * Drives ParameterEditor without a window, by calling mouseDown, learn and applyRangeProportions
 * directly and reading the result back from a MidiParam. The fixture ties the pieces together: a
 * message stored in the shared MIDI ring appears in the monitor, a click there selects it, and
 * learn turns the selection into a mapping on the parameter. Range changes take proportions of the
 * parameter's full range, and clicks in the map view toggle a mapping's fine flag. The editor
 * works on a parameter it does not own, so one test destroys the parameter first and checks that
 * the editor copes.
 */
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "editor/ParameterEditor.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace parameter_editor_test
{

namespace
{
// Builds a single left click with no drag: the event position and the mouse-down position are the
// same point. Only y varies, because the lists under test pick a row by height; x stays at 5, just
// inside the rows that start at 4.
juce::MouseEvent clickAt (juce::Component& c, int y)
{
    const juce::Point<float> pos (5.0f, (float) y);
    return { juce::Desktop::getInstance().getMainMouseSource(), pos,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
             juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false };
}

// Member order matters: the editor is built from the raw pointer in param, so it is declared later
// and destroyed earlier.
struct RangeEditorTest : hollowtap::test::SharedStateTest
{
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<MidiParam> param = std::make_unique<MidiParam> ("Decay", juce::NormalisableRange<float> (0.0f, 10.0f));
    std::unique_ptr<ParameterEditor> editor = std::make_unique<ParameterEditor> (param.get());

    /** Puts message into the shared ring and clicks the monitor's newest row. */
    void select (const juce::MidiMessage& message)
    {
        shared->getMidiRing().store (message);
        // Row 0 holds the message stored last, and y = 5 falls in that row, so the click picks the
        // message just stored.
        editor->monitor.mouseDown (clickAt (editor->monitor, 5));
    }
};
} // namespace

TEST_F (RangeEditorTest, TheSliderStartsOnTheRangesAndTheLayoutIsFixed)
{
    EXPECT_EQ (editor->getWidth(), 420);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_EQ (editor->rangeSlider.getBounds(), juce::Rectangle<int> (10, 10, 100, 20));
    EXPECT_EQ (editor->learnButton.getBounds(), juce::Rectangle<int> (10, 100, 60, 20));
    EXPECT_EQ (editor->monitor.getBounds(), juce::Rectangle<int> (4, 120, 202, 200));
    EXPECT_EQ (editor->mapView.getBounds(), juce::Rectangle<int> (210, 120, 202, 200));
    EXPECT_EQ (editor->learnButton.getButtonText(), "learn");
    EXPECT_EQ (editor->rangeSlider.getSliderStyle(), juce::Slider::TwoValueHorizontal);

    // A second editor is needed because the thumbs are checked as they stand at construction. The
    // slider's ends come from the full range, 0 to 10, and the thumbs from the current one, 2 to
    // 7.
    param->setRange (2.0f, 7.0f);
    ParameterEditor narrowed (param.get());
    EXPECT_EQ (narrowed.rangeSlider.getMinimum(), 0.0);
    EXPECT_EQ (narrowed.rangeSlider.getMaximum(), 10.0);
    EXPECT_EQ (narrowed.rangeSlider.getMinValue(), 2.0);
    EXPECT_EQ (narrowed.rangeSlider.getMaxValue(), 7.0);
}

TEST_F (RangeEditorTest, TheRangeRuleKeepsAtLeastOnePercentAndIgnoresChangesMadeByCode)
{
    // All four numbers are proportions of the 0 to 10 range, hence the factor 10 below. Equal
    // values of 0.5 push the upper end to 0.51, so the range becomes 5.0 to 5.1. At 1.0 there is
    // no room above, so the lower end gives way to 0.99. A crossed pair such as 0.6 and 0.3 keeps
    // its lower end and gets 0.61.
    struct Case { float lo, hi, expectedLo, expectedHi; };
    for (const auto& c : { Case { 0.5f, 0.5f, 0.5f, 0.51f }, Case { 1.0f, 1.0f, 0.99f, 1.0f },
                           Case { 0.0f, 0.0f, 0.0f, 0.1f }, Case { 0.2f, 0.8f, 0.2f, 0.8f },
                           Case { 0.6f, 0.3f, 0.6f, 0.61f } })
    {
        editor->applyRangeProportions (c.lo, c.hi);
        EXPECT_NEAR (param->getCurrentRange().start, 10.0f * c.expectedLo, 1.0e-4f) << c.lo << ", " << c.hi;
        EXPECT_NEAR (param->getCurrentRange().end, 10.0f * c.expectedHi, 1.0e-4f) << c.lo << ", " << c.hi;
    }

    editor->applyRangeProportions (0.2f, 0.8f);
    // The notifications are synchronous, so a listener that reacted to them would already have
    // changed the range when it is read. It must still be 2 to 8, the result of 0.2 and 0.8.
    editor->rangeSlider.setMinValue (5.0, juce::sendNotificationSync);
    editor->rangeSlider.setMaxValue (6.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (param->getCurrentRange().start, 2.0f);
    EXPECT_FLOAT_EQ (param->getCurrentRange().end, 8.0f);
}

TEST_F (RangeEditorTest, LearnMapsControllersAndNotesOnly)
{
    editor->learn(); // nothing selected yet
    EXPECT_FALSE (param->isMappedToMidi());

    // These kinds can be selected in the monitor, but learning them must leave the parameter
    // unmapped.
    for (const auto& message : { juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::programChange (1, 4) })
    {
        select (message);
        editor->learn();
        EXPECT_FALSE (param->isMappedToMidi()) << message.getDescription();
    }

    int expected = 0;
    for (const auto& message : { juce::MidiMessage::controllerEvent (2, 21, 64), juce::MidiMessage::noteOn (1, 60, 0.5f),
                                 juce::MidiMessage::noteOff (3, 62) })
    {
        select (message);
        editor->learn();
        // Mappings add up over the loop, so the expected size goes 1, 2, 3. The assertion stops
        // the test before getLast could read a mapping from an earlier round.
        ASSERT_EQ (param->getMappings().size(), ++expected) << message.getDescription();
        EXPECT_TRUE (param->getMappings().getLast().message.getRawDataSize() == message.getRawDataSize());
    }
}

TEST_F (RangeEditorTest, TheMapListHasRowsEveryTwentyTwoPixelsAndAClickTogglesFine)
{
    for (int cc : { 1, 2, 3 })
        param->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, cc, 0), juce::String()));

    // For a view 200 wide, each row is inset by 4 on both sides, which leaves 192. Tops are at 2,
    // 24 and 46; a row is 20 high with a gap of 2 below it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (ParameterEditor::MidiMapUI::rowBounds (i, 200), juce::Rectangle<int> (4, 2 + 22 * i, 192, 20));

    const auto fineFlags = [this]
    {
        juce::Array<bool> flags;
        for (const auto& m : param->getMappings())
            flags.add (m.fine);
        return flags;
    };

    // y = 30 lies in the second row, which spans 24 to 43. The same click repeated must restore
    // the flag.
    editor->mapView.mouseDown (clickAt (editor->mapView, 30));
    EXPECT_EQ (fineFlags(), (juce::Array<bool> { false, true, false }));
    editor->mapView.mouseDown (clickAt (editor->mapView, 30));
    EXPECT_EQ (fineFlags(), (juce::Array<bool> { false, false, false }));
    // y = 67 is just below the third row, which ends at 66, so no mapping belongs to it and no
    // flag may change.
    editor->mapView.mouseDown (clickAt (editor->mapView, 3 * 22 + 1));
    EXPECT_EQ (fineFlags(), (juce::Array<bool> { false, false, false }));
}

TEST_F (RangeEditorTest, OnceTheParameterIsGoneTheRulesDoNothingAndTheListIsBlank)
{
    // A mapping and a selection are put in place first, so that learn and the click would have
    // something to act on if the parameter were still there.
    param->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
    select (juce::MidiMessage::controllerEvent (1, 9, 1));
    param.reset();

    EXPECT_EQ (editor->getParam(), nullptr);
    editor->applyRangeProportions (0.1f, 0.2f);
    editor->learn();
    editor->mapView.mouseDown (clickAt (editor->mapView, 5));
    // A single colour across the whole view means that no row was drawn.
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (hollowtap::test::ui::snapshot (editor->mapView)));
}

TEST_F (RangeEditorTest, TheMonitorListsTheRingNewestFirstAndKeepsTheClickedMessage)
{
    EXPECT_FALSE (editor->monitor.hasSelection());
    shared->getMidiRing().store (juce::MidiMessage::controllerEvent (1, 1, 1));
    shared->getMidiRing().store (juce::MidiMessage::controllerEvent (1, 2, 2));

    EXPECT_EQ (editor->monitor.messageInRow (0).getControllerNumber(), 2);
    EXPECT_EQ (editor->monitor.messageInRow (1).getControllerNumber(), 1);

    // y = 25 is in row 1, the older of the two messages, so the selection must be controller 1 and
    // not the newest one.
    editor->monitor.mouseDown (clickAt (editor->monitor, 22 + 3));
    EXPECT_TRUE (editor->monitor.hasSelection());
    EXPECT_EQ (editor->monitor.getSelectedMessage().getControllerNumber(), 1);
}

} // namespace parameter_editor_test
