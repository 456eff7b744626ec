/*
 * Drives a button bound to a parameter with hand-made mouse events and checks three results
 * together: the values written, the gesture the host hears and the button's own state and colours.
 * The fixture publishes the parameter on a test processor, attaches a host recorder and only then
 * builds the button. A click empties the recorder, listens on the parameter's value object, sends
 * the press and usually the release, pumps messages and hands back what it collected. Other tests
 * skip that helper: they refresh or paint the button directly, bind it to parameters of their own,
 * or press either half of a trigger button.
 */
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/shared_state_fixture.h"
#include "support/MessagePump.h"
#include "support/ParamTestSupport.h"
#include "ui/ML_buttons.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <thread>

namespace buttons_test
{

using namespace hollowtap::test;
using Kind = HostRecorder::Kind;

namespace
{
// A single left click without a drag: the press position equals the event position, so a handler
// that compares the two sees no movement. The component is both target and originator, which makes
// pos local to it.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> pos)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(),
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
             juce::Time::getCurrentTime(), pos.toFloat(), juce::Time::getCurrentTime(), 1, false };
}

/** A published parameter, a host listening to its processor, and a button bound to it. */
struct ButtonTest : SharedStateTest
{
    void SetUp() override
    {
        param = processor.addParam (new MidiParam ("Switch", { 0.0f, 1.0f }));
        processor.publishParamsTo (processor);
        processor.addListener (&host);
        button = std::make_unique<ML_Button> (param);
        button->setSize (40, 30);
    }

    void TearDown() override
    {
        // The button goes before the parameter it points at. The host is unregistered by hand
        // because it is declared after the processor, so it would be destroyed first and leave a
        // dangling listener behind.
        button.reset();
        processor.removeListener (&host);
        SharedStateTest::TearDown();
    }

    /** Records every value the button writes, in order. */
    struct Values : ParameterValueObject::Listener
    {
        // Reads the value during the callback, so a press and a release that both write give two
        // entries, not the last value twice.
        void PVO_Changed (ParameterValueObject& o) override { written.push_back (o.getValue()); }
        std::vector<float> written;
    };

    /** What a click did: the values written and the gesture the host heard. */
    struct Heard
    {
        std::vector<float> values;
        int begins = 0, ends = 0;
        // Turns false when an end arrives before a begin. It stays true when no end came at all,
        // so it means something only next to the two counts.
        bool beginFirst = true;
    };

    /** Presses and, unless told not to, releases. */
    Heard click (bool release = true)
    {
        // Notifications still queued from the test's own setup are delivered first; otherwise they
        // would land after clear() and count as part of the click.
        pumpMessages (20);
        host.clear();
        Values values;
        param->getParam()->add_PVO_Listener (&values);
        button->mouseDown (mouseAt (*button, { 5, 5 }));
        // Without the release the gesture stays open, and the caller has to send mouseUp itself.
        if (release)
            button->mouseUp (mouseAt (*button, { 5, 5 }));
        pumpMessages (50);
        // The listener lives on this stack frame, so it must be unregistered before the return.
        // The pump above comes first, to give writes that travel through the message loop time to
        // arrive.
        param->getParam()->remove_PVO_Listener (&values);

        Heard heard;
        heard.values = values.written;
        for (const auto& e : host.snapshot())
        {
            if (e.kind == Kind::begin)
                ++heard.begins;
            if (e.kind == Kind::end)
            {
                // Begin then end keeps the flag true; an end seen while begins is still 0 clears
                // it for good.
                heard.beginFirst = heard.beginFirst && heard.begins > 0;
                ++heard.ends;
            }
        }
        return heard;
    }

    // Declared first and so destroyed last, after the recorder that listens to it and the button
    // bound to its parameter.
    ParamTestProcessor processor;
    MidiParam* param = nullptr;
    HostRecorder host;
    std::unique_ptr<ML_Button> button;
};

} // namespace

TEST_F (ButtonTest, ATogglePressSetsOneFromZeroAndZeroFromAnythingElseInOneGesture)
{
    button->setAsButton (false);
    EXPECT_EQ (param->buttonMode.load(), MidiParam::toggle);
    EXPECT_TRUE (param->getParam()->isButton);

    // The 0.3 row tells "anything but zero goes to zero" apart from flipping around the middle: a
    // flip at 0.5 would send 0.3 to 1.
    for (const auto& [start, expected] : { std::pair { 0.0f, 1.0f }, std::pair { 0.3f, 0.0f }, std::pair { 1.0f, 0.0f } })
    {
        // Set before click() attaches its listener, so the start value does not show up among the
        // written ones.
        param->updateValue (start, false, 0.0);
        const auto heard = click();
        EXPECT_FLOAT_EQ (param->getValue(), expected) << start;
        // Comparing the whole list also proves that the release wrote nothing more.
        EXPECT_EQ (heard.values, std::vector<float> { expected }) << start;
        EXPECT_EQ (heard.begins, 1);
        EXPECT_EQ (heard.ends, 1);
        EXPECT_TRUE (heard.beginFirst);
        EXPECT_FALSE (param->isGesturing());
    }
}

TEST_F (ButtonTest, AMomentaryPressHoldsOneUntilTheReleaseAndAPressOnOneOnlySetsZero)
{
    button->setAsButton (true);
    EXPECT_EQ (param->buttonMode.load(), MidiParam::momentary);

    param->updateValue (0.0f, false, 0.0);
    auto pressed = click (false);
    EXPECT_EQ (pressed.values, std::vector<float> { 1.0f });
    EXPECT_TRUE (param->isGesturing());
    EXPECT_EQ (pressed.begins, 1);
    EXPECT_EQ (pressed.ends, 0);

    // The listener inside click() is gone by now. A new one, attached after the press, holds just
    // what the release writes.
    Values released;
    param->getParam()->add_PVO_Listener (&released);
    button->mouseUp (mouseAt (*button, { 5, 5 }));
    param->getParam()->remove_PVO_Listener (&released);
    EXPECT_EQ (released.written, std::vector<float> { 0.0f });
    EXPECT_FALSE (param->isGesturing());

    param->updateValue (1.0f, false, 0.0);
    const auto onOne = click();
    EXPECT_EQ (onOne.values, std::vector<float> { 0.0f }); // the release only ends the gesture
    EXPECT_EQ (onOne.begins, 1);
    EXPECT_EQ (onOne.ends, 1);
    EXPECT_FLOAT_EQ (param->getValue(), 0.0f);
}

TEST_F (ButtonTest, OnClickFollowsAnAcceptedPressAndADisabledButtonOnlyEndsARunningGesture)
{
    // -1 lies outside the parameter's range, so a 1 read later can only come from the callback.
    float seen = -1.0f;
    int clicks = 0;
    button->onClick = [&] { ++clicks; seen = param->getValue(); };
    button->setAsButton (true);

    // The momentary press writes 1, onClick reads it, and the release then takes the parameter
    // back to 0, so the callback is the one place where the 1 can be seen.
    click();
    EXPECT_EQ (clicks, 1);
    EXPECT_FLOAT_EQ (seen, 1.0f); // the value was already set

    button->setEnabled (false);
    const auto ignored = click();
    EXPECT_TRUE (ignored.values.empty());
    EXPECT_EQ (ignored.begins, 0);
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (param->isGesturing());

    button->setEnabled (true);
    click (false);
    ASSERT_TRUE (param->isGesturing());
    // Disabled between press and release: the release must still write 0 and close the gesture, or
    // the host would be left with an open gesture and a held 1.
    button->setEnabled (false);
    button->mouseUp (mouseAt (*button, { 5, 5 }));
    EXPECT_FALSE (param->isGesturing());
    EXPECT_FLOAT_EQ (param->getValue(), 0.0f);
}

TEST_F (ButtonTest, BodyColoursFollowTheParameterColourWithClampedBrightness)
{
    struct Case { juce::Colour colour; float on; };
    // The brightness of the lit body is held between 0.1 and 0.66: 0.9 becomes 0.66, 0.4 stays,
    // 0.02 becomes 0.1. The unlit body has half of that, so 0.33, 0.2 and 0.05.
    for (const auto& c : { Case { juce::Colour::fromHSV (0.6f, 0.8f, 0.9f, 1.0f), 0.66f },
                           Case { juce::Colour::fromHSV (0.6f, 0.8f, 0.4f, 1.0f), 0.4f },
                           Case { juce::Colour::fromHSV (0.6f, 0.8f, 0.02f, 1.0f), 0.1f } })
    {
        param->getParam()->setColor (c.colour, true);
        button->refreshUI();
        EXPECT_NEAR (button->findColour (juce::TextButton::buttonOnColourId).getBrightness(), c.on, 0.01f);
        EXPECT_NEAR (button->findColour (juce::TextButton::buttonColourId).getBrightness(), c.on * 0.5f, 0.01f);
    }
}

TEST_F (ButtonTest, GlowsGreenWhileLearningOrangeOnceMappedBlueWhileModulated)
{
    button->refreshUI();
    EXPECT_EQ (button->getGlow().radius, 0.0f);
    EXPECT_EQ (button->getComponentEffect(), nullptr);

    param->mapNextMidi();
    button->refreshUI();
    EXPECT_EQ (button->getGlow().radius, 3.0f);
    EXPECT_EQ (button->getGlow().colour, juce::Colours::green);
    EXPECT_NE (button->getComponentEffect(), nullptr);

    param->mapMidiCommand (MidiMessageParsed (7, "test"));
    // Learning again while a mapping exists is what turns the glow from green to orange.
    param->mapNextMidi();
    button->refreshUI();
    EXPECT_EQ (button->getGlow().colour, juce::Colours::orange);

    // The mapping is cleared first, so the glow that follows comes from the modulation.
    param->clearMap();
    param->getParam()->setModScalar (0, 0.5f);
    ASSERT_TRUE (param->isAutomating());
    button->refreshUI();
    EXPECT_EQ (button->getGlow().radius, 3.0f);
    EXPECT_EQ (button->getGlow().colour,
               button->findColour (StyleSheet::strongEdgeColorId).interpolatedWith (juce::Colours::blue, 0.5f));
}

TEST (ButtonRulesTest, TheForegroundIsBrightInADarkThemeDarkInALightOneAndTurnedWhenOff)
{
    // Near black, middle and full brightness push against both limits: 0.05 has to be lifted to
    // 0.75 in a dark theme, and 1.0 lowered to 0.25 in a light one. The 0.01 allows for 8-bit
    // channels.
    for (float brightness : { 0.05f, 0.5f, 1.0f })
    {
        const auto colour = juce::Colour::fromHSV (0.3f, 0.6f, brightness, 1.0f);
        EXPECT_GE (ButtonRules::foregroundColour (colour, true, true, false, true).getBrightness(), 0.75f - 0.01f);
        EXPECT_LE (ButtonRules::foregroundColour (colour, false, true, false, true).getBrightness(), 0.25f + 0.01f);
    }

    // Without an icon the name is drawn at most a third saturated.
    EXPECT_LE (ButtonRules::foregroundColour (juce::Colours::red, true, false, false, true).getSaturation(), 0.34f);

    // With the fourth argument true, red comes back unchanged when lit; unlit, its hue turns from
    // 0 to 0.1 and its brightness drops from 1 to 0.8.
    const auto lit = ButtonRules::foregroundColour (juce::Colours::red, true, true, true, true);
    const auto off = ButtonRules::foregroundColour (juce::Colours::red, true, true, true, false);
    EXPECT_EQ (lit, juce::Colours::red);
    EXPECT_NEAR (off.getHue(), 0.1f, 0.01f);
    EXPECT_NEAR (off.getBrightness(), 0.8f, 0.01f);
}

TEST_F (ButtonTest, ConnectedEdgesWriteSquareOnlyOnceSet)
{
    EXPECT_FALSE (button->getProperties().contains ("square"));
    EXPECT_EQ (button->getConnectedEdges(), 12);

    button->setConnectedEdges (0);
    // A missing property also converts to false, so the contains check after this one is what
    // proves that false was really written.
    EXPECT_FALSE ((bool) button->getProperties()["square"]);
    EXPECT_TRUE (button->getProperties().contains ("square"));

    button->setConnectedEdges (12); // unchanged edges still write the property
    EXPECT_TRUE ((bool) button->getProperties()["square"]);
    button->setConnectedEdges (5);
    EXPECT_TRUE ((bool) button->getProperties()["square"]);
}

TEST_F (ButtonTest, AHostWriteFromAnotherThreadIsPaintedAtTheNextTick)
{
    // Painting is what brings the button up to date, so this first snapshot sets the baseline for
    // the stale flag.
    hollowtap::test::ui::snapshot (*button);
    EXPECT_FALSE (button->isStale());

    std::thread hostThread ([this] { param->setValueNotifyingHost (1.0f); });
    // Joining before the check means the write is complete, while the button has not been painted
    // since.
    hostThread.join();
    EXPECT_TRUE (button->isStale());

    hollowtap::test::ui::snapshot (*button);
    EXPECT_FALSE (button->isStale());
}

TEST_F (ButtonTest, AfterItsParameterIsGoneTheButtonOwnsAStandInAndIgnoresNothingElse)
{
    auto own = std::make_unique<MidiParam> ("Loose", juce::NormalisableRange<float> (0.0f, 1.0f));
    ML_Button loose (own.get());
    loose.setSize (30, 30);
    // The parameter dies while the button is still bound to it; from here on the button must not
    // reach through its old pointer.
    own.reset();

    // Inert until asked: paint and presses do nothing.
    hollowtap::test::ui::snapshot (loose);
    loose.mouseDown (mouseAt (loose, { 3, 3 }));
    loose.mouseUp (mouseAt (loose, { 3, 3 }));

    // The first request creates a replacement named "button" with a range of 0 to 1, and the
    // second returns the same object. The paint and the press above had to come earlier, to run
    // with no parameter at all.
    auto* standIn = loose.getMidiParam();
    ASSERT_NE (standIn, nullptr);
    EXPECT_EQ (standIn->getName (10), "button");
    EXPECT_EQ (loose.getMidiParam(), standIn);
    EXPECT_EQ (standIn->getNormalisableRange().start, 0.0f);
    EXPECT_EQ (standIn->getNormalisableRange().end, 1.0f);
}

TEST_F (ButtonTest, SetMidiParamBindsAToggleUnlessMomentaryAndTakesItsName)
{
    // A range of -5 to 5 makes it visible that binding forces the range to 0 to 1.
    MidiParam other ("Other", { -5.0f, 5.0f });
    other.getParam()->setColor (juce::Colours::orange, true);
    button->setMidiParam (&other);

    EXPECT_EQ (button->getMidiParam(), &other);
    EXPECT_EQ (button->getName(), "Other");
    EXPECT_EQ (other.buttonMode.load(), MidiParam::toggle);
    EXPECT_TRUE (other.getParam()->isButton);
    EXPECT_EQ (other.getMaxRange().start, 0.0f);
    EXPECT_EQ (other.getMaxRange().end, 1.0f);
    EXPECT_EQ (button->findColour (StyleSheet::edgeColorId), juce::Colours::orange);

    MidiParam held ("Held", { 0.0f, 1.0f });
    // Set before binding: momentary is the mode that setMidiParam leaves alone.
    held.buttonMode = MidiParam::momentary;
    button->setMidiParam (&held);
    EXPECT_EQ (held.buttonMode.load(), MidiParam::momentary);
}

TEST_F (ButtonTest, WaitingForAKeyShowsTheNoticeAndShortcutsAreRecordedOnce)
{
    NoticeCapture notices;
    button->waitForKeyPress();
    EXPECT_EQ (notices.getTexts(), juce::StringArray { "Please Press a Key" });

    juce::Component top;
    top.addAndMakeVisible (*button);
    button->addShortcut (juce::KeyPress ('a'));
    button->addShortcut (juce::KeyPress ('a'));
    // The repeated 'a' and the empty key press both leave the list as it was, hence a size of 1.
    button->addShortcut (juce::KeyPress());
    EXPECT_EQ (button->getShortcuts().size(), 1);
    EXPECT_FALSE (button->keyPressed (juce::KeyPress ('a'), &top));
}

TEST_F (ButtonTest, ATriggerButtonActsOnItsLeftHalfAndOnlyClicksOnItsRight)
{
    auto trigger = std::make_unique<TriggerButton> (param);
    trigger->setSize (100, 30);
    int clicks = 0;
    trigger->onClick = [&] { ++clicks; };

    // The trigger is 100 wide, so its halves meet at 50: x 70 runs onClick and leaves the
    // parameter at 0, while x 20 runs onClick and also sets it to 1.
    trigger->mouseDown (mouseAt (*trigger, { 70, 10 }));
    trigger->mouseUp (mouseAt (*trigger, { 70, 10 }));
    EXPECT_EQ (clicks, 1);
    EXPECT_FLOAT_EQ (param->getValue(), 0.0f);

    trigger->mouseDown (mouseAt (*trigger, { 20, 10 }));
    trigger->mouseUp (mouseAt (*trigger, { 20, 10 }));
    EXPECT_EQ (clicks, 2);
    EXPECT_FLOAT_EQ (param->getValue(), 1.0f);
}

} // namespace buttons_test
