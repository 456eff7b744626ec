/*
 * Drives the real slider by calling its mouse, focus, editor and timer handlers directly with
 * made-up events, then looks at the parameter, the caption, the painted pixels or the messages a
 * host receives. SliderTest has no host behind its parameter, so effects are checked right after
 * the call; HostedSliderTest puts the parameter in a processor and has to run the message loop
 * before the host's record is complete. Focus and link mode live in one shared data object, so a
 * test that turns link mode on turns it off again.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "support/MessagePump.h"
#include "support/ParamTestSupport.h"
#include "ui/ML_Slider.h"
#include "ui/ParamMenus.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace slider_test
{

using hollowtap::test::ui::pixelAt;
using hollowtap::test::ui::snapshot;

namespace
{
// pos is where the pointer is now and downAt where the press began; JUCE derives the drag offset
// from the two, so a drag has to repeat the downAt of its press. Positions are in c's own
// coordinates.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> pos, juce::Point<int> downAt, juce::ModifierKeys mods,
                          bool dragged = false, int clicks = 1)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, juce::Time::getCurrentTime(), downAt.toFloat(), juce::Time::getCurrentTime(), clicks, dragged };
}

const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

/** A slider that draws as under the pointer on request, as the gallery's does. */
struct HoverableSlider : ML_Slider
{
    using ML_Slider::ML_Slider;
    bool looksHovered() const override { return hovered || ML_Slider::looksHovered(); }
    bool hovered = false;
};

// param is declared before slider, so the slider is destroyed first; holding both by pointer lets
// a test reverse that by resetting param early. shared keeps the shared data alive for the whole
// test.
struct SliderTest : hollowtap::test::SharedStateTest
{
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<MidiParam> param = std::make_unique<MidiParam> ("Decay", juce::NormalisableRange<float> (0.0f, 10.0f));
    std::unique_ptr<HoverableSlider> slider = std::make_unique<HoverableSlider> (param.get());

    // A square is drawn and dragged as a knob; tests that need a bar resize it.
    void SetUp() override { slider->setSize (60, 60); }
};

using Kind = hollowtap::test::HostRecorder::Kind;

/** A slider on a parameter the host knows, with what the host hears. Each step lets the message
    loop run, as between real mouse events. */
struct HostedSliderTest : hollowtap::test::SharedStateTest
{
    // The parameter is added before the processor publishes its parameters, and the recorder
    // listens before the slider exists. The step and the clear at the end drop what the setup
    // itself caused, so each test starts with an empty record.
    void SetUp() override
    {
        decay = processor.addParam (new MidiParam ("Decay", { 0.0f, 10.0f }));
        processor.publishParamsTo (processor);
        processor.addListener (&host);
        slider = std::make_unique<ML_Slider> (decay);
        slider->setSize (60, 60);
        step();
        host.clear();
    }

    // The slider goes first, while its parameter and the processor still exist; if a test has
    // already reset it, the second reset does nothing. The recorder has to be removed here
    // because, declared after the processor, it is destroyed before it.
    void TearDown() override
    {
        slider.reset();
        processor.removeListener (&host);
        hollowtap::test::SharedStateTest::TearDown();
    }

    // Waits five poll intervals, so that a value waiting for the next poll reaches the host before
    // the test reads the record.
    static void step() { hollowtap::test::pumpMessages (5 * MessageThreadHandOver::pollIntervalMs); }

    // Folds runs of the same kind into one, as the number of value messages in a drag depends on
    // how the polls fall. Begin, value, value, end becomes begin, value, end; only neighbours
    // merge, so a second begin after an end would still show.
    std::vector<Kind> kindsWithoutRepeats() const
    {
        std::vector<Kind> kinds;
        for (auto k : host.kinds())
            if (kinds.empty() || kinds.back() != k)
                kinds.push_back (k);
        return kinds;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    hollowtap::test::ParamTestProcessor processor;
    hollowtap::test::HostRecorder host;
    MidiParam* decay = nullptr;
    std::unique_ptr<ML_Slider> slider;
};
} // namespace

TEST_F (HostedSliderTest, theHostHearsEachGestureAsTheSliderOpensAndClosesIt)
{
    const juce::Point<int> down { 30, 30 };

    // Press, drag, release: begin, the values, end.
    decay->updateValue (0.5f, true, 0.0);
    step();
    host.clear();
    slider->mouseDown (mouseAt (*slider, down, down, leftButton));
    step();
    slider->mouseDrag (mouseAt (*slider, { 45, 15 }, down, leftButton, true));
    step();
    slider->mouseDrag (mouseAt (*slider, { 60, 0 }, down, leftButton, true));
    slider->mouseUp (mouseAt (*slider, { 60, 0 }, down, {}, true)); // before the last value's poll
    step();
    EXPECT_EQ (kindsWithoutRepeats(), (std::vector<Kind> { Kind::begin, Kind::value, Kind::end }));
    // The entry before the closing end is the last value heard: 0.5 + (30 + 30) / 300 = 0.7. It
    // shows that the release did not overtake the final drag position.
    EXPECT_NEAR (host.snapshot()[host.snapshot().size() - 2].value, 0.7f, 1.0e-5f);

    // A double-click: begin, the default, end.
    host.clear();
    decay->setDefaultValue (0.25f, true);
    slider->mouseDoubleClick (mouseAt (*slider, down, down, leftButton, false, 2));
    step();
    const auto events = host.snapshot();
    // Compared without folding, since a double-click sends exactly one value. It has to be an
    // ASSERT because the next line reads events[1].
    ASSERT_EQ (host.kinds(), (std::vector<Kind> { Kind::begin, Kind::value, Kind::end }));
    EXPECT_NEAR (events[1].value, decay->getUnskewedValue (decay->getDefaultValue()), 1.0e-6f);

    // A press whose release never comes: losing the focus ends the gesture.
    host.clear();
    slider->mouseDown (mouseAt (*slider, down, down, leftButton));
    slider->focusLost (juce::Component::focusChangedDirectly);
    step();
    // No value appears between the two, since pressing a knob does not move it.
    EXPECT_EQ (host.kinds(), (std::vector<Kind> { Kind::begin, Kind::end }));

    // A slider that goes under a held button (its editor closed mid-drag): the host hears the end.
    host.clear();
    slider->mouseDown (mouseAt (*slider, down, down, leftButton));
    slider->mouseDrag (mouseAt (*slider, { 45, 15 }, down, leftButton, true));
    // Destroying the slider has to close the gesture it opened; the parameter lives on in the
    // processor and is checked below.
    slider.reset();
    step();
    EXPECT_EQ (kindsWithoutRepeats(), (std::vector<Kind> { Kind::begin, Kind::value, Kind::end }));
    EXPECT_FALSE (decay->isGesturing());
}

TEST_F (HostedSliderTest, buttonsLearningAndLinkModeOpenNoGesture)
{
    // The button drawing toggles 1 and 0 with no gesture around them.
    decay->setMaxRange (0.0f, 1.0f);
    decay->setRange (0.0f, 1.0f);
    decay->getParam()->isButton = true;
    step();
    host.clear();
    for (int click = 0; click < 2; ++click)
    {
        slider->mouseDown (mouseAt (*slider, { 5, 5 }, { 5, 5 }, leftButton));
        // A step follows each press, so the first click's 1 is delivered before the second click
        // replaces it with 0.
        step();
        slider->mouseUp (mouseAt (*slider, { 5, 5 }, { 5, 5 }, {}));
        step();
    }
    std::vector<float> values;
    for (const auto& e : host.snapshot())
    {
        EXPECT_EQ (e.kind, Kind::value);
        values.push_back (e.value);
    }
    EXPECT_EQ (values, (std::vector<float> { 1.0f, 0.0f }));

    // Armed learning re-arms and keeps the value; link mode only focuses. Neither tells the host.
    decay->getParam()->isButton = false;
    decay->updateValue (0.3f, true, 0.0);
    step();
    host.clear();
    decay->mapNextMidi();
    // Cleared so that the focus check below can only pass if the press sets it.
    shared->focusedParam = nullptr;
    slider->mouseDown (mouseAt (*slider, { 5, 5 }, { 5, 5 }, leftButton));
    slider->mouseUp (mouseAt (*slider, { 5, 5 }, { 5, 5 }, {}));
    EXPECT_TRUE (decay->isMidiLearnEnabled());
    EXPECT_EQ (shared->focusedParam.get(), decay);

    decay->clearMap();
    shared->focusedParam = nullptr;
    shared->modLinkMode = true;
    slider->mouseDown (mouseAt (*slider, { 5, 5 }, { 5, 5 }, leftButton));
    // Outside link mode this drag would add 45 / 300 = 0.15 to the knob; the value checked at the
    // end is still 0.3.
    slider->mouseDrag (mouseAt (*slider, { 50, 5 }, { 5, 5 }, leftButton, true));
    slider->mouseUp (mouseAt (*slider, { 50, 5 }, { 5, 5 }, {}, true));
    shared->modLinkMode = false;
    step();
    EXPECT_EQ (shared->focusedParam.get(), decay);
    EXPECT_TRUE (host.snapshot().empty());
    EXPECT_FLOAT_EQ (decay->getValue(), 0.3f);
}

TEST_F (SliderTest, aRotaryPressDragReleaseOpensMovesAndClosesOneGesture)
{
    param->updateValue (0.5f, false, 0.0);
    const juce::Point<int> down { 30, 30 };

    slider->mouseDown (mouseAt (*slider, down, down, leftButton));
    EXPECT_TRUE (param->isGesturing());
    EXPECT_FLOAT_EQ (param->getValue(), 0.5f); // the press itself leaves a knob where it was
    EXPECT_EQ (shared->focusedParam.get(), param.get());

    slider->mouseDrag (mouseAt (*slider, { 60, 0 }, down, leftButton, true)); // +30 right, 30 up
    EXPECT_NEAR (param->getValue(), 0.7f, 1.0e-5f);

    // Same pointer position with shift held: a tenth of the 0.2 movement, counted from the value
    // at the press and not from the 0.7 just reached, so 0.5 + 0.02.
    slider->mouseDrag (mouseAt (*slider, { 60, 0 }, down, leftButton.withFlags (juce::ModifierKeys::shiftModifier), true));
    EXPECT_NEAR (param->getValue(), 0.52f, 1.0e-5f);

    slider->mouseUp (mouseAt (*slider, { 60, 0 }, down, juce::ModifierKeys(), true));
    EXPECT_FALSE (param->isGesturing());
}

TEST_F (SliderTest, aButtonParameterTogglesWithoutAGesture)
{
    param->setMaxRange (0.0f, 1.0f);
    param->setRange (0.0f, 1.0f);
    param->getParam()->isButton = true;
    ASSERT_TRUE (slider->isButtonMode());

    slider->mouseDown (mouseAt (*slider, { 5, 5 }, { 5, 5 }, leftButton));
    EXPECT_EQ (param->getValue(), 1.0f);
    EXPECT_FALSE (param->isGesturing());
    slider->mouseUp (mouseAt (*slider, { 5, 5 }, { 5, 5 }, {}));
    // The toggle belongs to the press; the release in between changed nothing, so this second
    // press returns to 0.
    slider->mouseDown (mouseAt (*slider, { 5, 5 }, { 5, 5 }, leftButton));
    EXPECT_EQ (param->getValue(), 0.0f);
}

TEST_F (SliderTest, armedLearningReArmsAndLinkModeOnlyFocuses)
{
    param->updateValue (0.3f, false, 0.0);
    param->mapNextMidi();
    slider->mouseDown (mouseAt (*slider, { 10, 10 }, { 10, 10 }, leftButton));
    EXPECT_TRUE (param->isMidiLearnEnabled());
    EXPECT_FALSE (param->isGesturing());
    EXPECT_FLOAT_EQ (param->getValue(), 0.3f);

    MidiParam other ("Other", { 0.0f, 1.0f });
    ML_Slider second (&other);
    second.setSize (200, 20); // a bar would jump to the pointer
    shared->modLinkMode = true;
    // As a bar this press would set 150 / 200 = 0.75, so a value still at 0 shows that link mode
    // stopped it.
    second.mouseDown (mouseAt (second, { 150, 10 }, { 150, 10 }, leftButton));
    shared->modLinkMode = false;
    EXPECT_EQ (shared->focusedParam.get(), &other);
    EXPECT_FALSE (other.isGesturing());
    EXPECT_EQ (other.getValue(), 0.0f);
}

TEST_F (SliderTest, doubleClickSetsTheDefaultAndFocusLossEndsAGesture)
{
    param->setDefaultValue (0.25f, true);
    param->updateValue (0.9f, false, 0.0);
    slider->mouseDoubleClick (mouseAt (*slider, { 10, 10 }, { 10, 10 }, leftButton, false, 2));
    EXPECT_NEAR (param->getValue(), param->getUnskewedValue (param->getDefaultValue()), 1.0e-6f);
    EXPECT_FALSE (param->isGesturing());

    slider->mouseDown (mouseAt (*slider, { 10, 10 }, { 10, 10 }, leftButton));
    ASSERT_TRUE (param->isGesturing());
    slider->focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (param->isGesturing());
}

TEST_F (SliderTest, aDisabledParameterStillTakesAPressAndDisablesAgainOnRelease)
{
    param->setEnabled (false);
    slider->refreshUI();
    ASSERT_FALSE (slider->isEnabled());

    slider->setSize (200, 20);
    // The 200 wide bar sets 50 / 200 = 0.25 from the press alone. The press enables the slider for
    // the gesture, and the release gives it the parameter's disabled state back.
    slider->mouseDown (mouseAt (*slider, { 50, 10 }, { 50, 10 }, leftButton));
    EXPECT_TRUE (slider->isEnabled());
    EXPECT_NEAR (param->getValue(), 0.25f, 1.0e-5f);
    slider->mouseUp (mouseAt (*slider, { 50, 10 }, { 50, 10 }, {}));
    EXPECT_FALSE (slider->isEnabled());
}

TEST_F (SliderTest, typedValuesAndValueNameChoicesReachTheParameter)
{
    param->customPrefix = ":1";
    juce::TextEditor editor;
    editor.setText ("4");
    slider->editorHidden (nullptr, editor);
    // getParamValue is the plain value, here 1 - 1/4 = 0.75 on the 0 to 10 range; getValue, used
    // further down, is the proportion from 0 to 1.
    EXPECT_FLOAT_EQ (param->getParamValue(), 0.75f);
    editor.setText ("0");
    slider->editorHidden (nullptr, editor);
    // Refused text leaves the last accepted value in place.
    EXPECT_FLOAT_EQ (param->getParamValue(), 0.75f);
    editor.setText ("abc");
    slider->editorHidden (nullptr, editor);
    EXPECT_FLOAT_EQ (param->getParamValue(), 0.75f);

    param->customPrefix = {};
    param->valueNames = { "Low", "Mid", "High" };
    ASSERT_EQ (slider->getValueNameMenu().getNumItems(), 3);
    slider->applyValueNameChoice (3);
    EXPECT_FLOAT_EQ (param->getValue(), 1.0f);
    slider->applyValueNameChoice (0);
    EXPECT_FLOAT_EQ (param->getValue(), 1.0f);
}

TEST_F (SliderTest, theCaptionShowsTheValueAfterAChangeOrHoverAndReturnsToTheName)
{
    auto& label = slider->getLabel();
    ASSERT_EQ (label.getText(), "Decay");

    param->updateValue (0.5f, false, 0.0);
    // Called by hand, so the test needs no message loop. A proportion of 0.5 on 0 to 10 reads 5,
    // followed by the space before the empty units.
    label.changeListenerCallback (nullptr);
    EXPECT_EQ (label.getText(), "5 ");
    EXPECT_EQ (label.getTimerInterval(), 1000);

    // The timer ends the display: it puts the name back and stops itself.
    label.timerCallback();
    EXPECT_EQ (label.getText(), "Decay");
    EXPECT_FALSE (label.isTimerRunning());

    label.changeListenerCallback (nullptr); // unchanged value: the name stays, no timer starts
    EXPECT_EQ (label.getText(), "Decay");
    EXPECT_FALSE (label.isTimerRunning());

    label.showValue();
    EXPECT_EQ (label.getTimerInterval(), 500);
    EXPECT_EQ (label.getText(), "5 ");
}

TEST_F (SliderTest, everyColourSetOnTheSliderReachesTheCaption)
{
    auto& label = slider->getLabel();
    // One identifier is unknown to every component, so copying a fixed list of known ones would
    // fail. The half transparent background also checks that alpha survives.
    const std::pair<int, juce::Colour> set[] {
        { StyleSheet::accentColorId, juce::Colour (0xff123456) },
        { juce::Slider::trackColourId, juce::Colour (0xff654321) },
        { juce::Label::backgroundColourId, juce::Colour (0x80abcdef) },
        { 0x7654321, juce::Colour (0xff0000ff) }, // an identifier of nobody's
    };

    for (const auto& [id, colour] : set)
        slider->setColour (id, colour);

    slider->refreshLabel();

    for (const auto& [id, colour] : set)
    {
        EXPECT_TRUE (label.isColourSpecified (id)) << std::hex << id;
        EXPECT_EQ (label.findColour (id), colour) << std::hex << id;
    }

    EXPECT_FALSE (label.isColourSpecified (StyleSheet::greenColorId)) << "what the slider does not set stays unset";
}

TEST_F (SliderTest, theValueArcFillsTheTracksBandUpToTheValueAngle)
{
    StyleSheet sheet;
    sheet.buildColors (StyleSheet::defaultBaseColour());
    slider->setLookAndFeel (&sheet);

    // The track's band runs from about 0.80 to 0.98 of the knob box's half size; the value arc
    // covers the outer ring from 0.8 outwards, so the band's middle shows it wherever it runs.
    struct Size { int w, h; };
    for (const auto size : { Size { 100, 100 }, Size { 60, 60 }, Size { 56, 76 } })
    {
        SCOPED_TRACE (juce::String (size.w) + " x " + juce::String (size.h));
        slider->setSize (size.w, size.h);
        // Side of the knob's box: 100 x 100 gives min(87, 92) = 87, limited by the height, while
        // 56 x 76 gives min(63, 48) = 48, limited by the width. The integer division in the next
        // lines matters: for 87 the centre is at x 50 - 43 + 43.5 = 50.5.
        const int s = juce::jmin (size.h - 13, size.w - 8);
        const float half = (float) s / 2.0f;
        const juce::Point<float> centre { (float) (size.w / 2 - s / 2) + half, 4.0f + half };

        param->updateValue (0.0f, false, 0.0);
        const auto empty = snapshot (*slider);
        param->updateValue (0.5f, false, 0.0); // the arc runs from 225 degrees to twelve o'clock
        const auto half_ = snapshot (*slider);

        // How many of the pixels across the band's middle at that angle the arc changed.
        auto filledAcross = [&] (float degrees) {
            const auto angle = juce::degreesToRadians (degrees);
            int changed = 0, samples = 0;
            // Half-pixel steps inside the band, away from its edges, where antialiasing blends
            // colours. For 100 x 100 the radius runs from about 37.4 to 40.5, which gives 7
            // samples.
            for (float r = 0.86f * half; r <= 0.93f * half; r += 0.5f, ++samples)
            {
                // Angles count clockwise from twelve o'clock, so x takes the sine and y, which
                // grows downwards, subtracts the cosine.
                const auto x = juce::roundToInt (centre.x + r * std::sin (angle));
                const auto y = juce::roundToInt (centre.y - r * std::cos (angle));
                if (pixelAt (empty, x, y) != pixelAt (half_, x, y))
                    ++changed;
            }
            return std::make_pair (changed, samples);
        };

        // Zero sits at 225 degrees and the full sweep is 270, so half the range ends at 225 + 135
        // = 360. These three angles lie before that end; the three in the next loop lie past it,
        // where the ring is still empty.
        for (float inside : { 240.0f, 300.0f, 350.0f })
        {
            const auto [changed, samples] = filledAcross (inside);
            EXPECT_EQ (changed, samples) << inside << ": the band is filled, not only its rims";
        }
        for (float beyond : { 10.0f, 60.0f, 120.0f })
            EXPECT_EQ (filledAcross (beyond).first, 0) << beyond;
    }
    // The sheet is local and dies before the fixture's slider, so it has to be detached first.
    slider->setLookAndFeel (nullptr);
}

TEST_F (SliderTest, aNarrowedRangeLaysAYellowArcOverItsPartOfTheRing)
{
    StyleSheet sheet;
    sheet.buildColors (StyleSheet::defaultBaseColour());
    slider->setLookAndFeel (&sheet);
    slider->setSize (100, 100);
    param->updateValue (0.0f, false, 0.0);

    // The first pixel along the ring's radius at that angle where the two pictures differ, if any.
    const juce::Point<float> centre { 7.0f + 43.5f, 4.0f + 43.5f };
    auto changeAt = [centre] (const juce::Image& before, const juce::Image& after, float degrees) -> std::optional<std::pair<juce::Colour, juce::Colour>> {
        const auto angle = juce::degreesToRadians (degrees);
        for (float r = 0.8f * 43.5f; r <= 43.5f; r += 0.5f)
        {
            const auto x = juce::roundToInt (centre.x + r * std::sin (angle));
            const auto y = juce::roundToInt (centre.y - r * std::cos (angle));
            if (pixelAt (before, x, y) != pixelAt (after, x, y))
                return std::make_pair (pixelAt (before, x, y), pixelAt (after, x, y));
        }
        return std::nullopt;
    };

    const auto full = snapshot (*slider);
    param->setRange (2.0f, 8.0f); // 0.2 to 0.8 of the ring: 279 to 81 degrees; the value moves up to 0.2
    const auto narrowed = snapshot (*slider);
    // Detached before the checks, because the ASSERT in the loop below leaves the test at once and
    // the local sheet would go while still attached.
    slider->setLookAndFeel (nullptr);

    for (float inside : { 300.0f, 0.0f, 60.0f })
    {
        const auto change = changeAt (full, narrowed, inside);
        ASSERT_TRUE (change.has_value()) << inside;
        // Red + green - 2 * blue is 0 for a grey and grows towards yellow. Comparing it with the
        // same pixel before the change keeps the check independent of the ring's own colour.
        const auto [before, after] = *change;
        // Yellow over the ring: red and green rise more than blue.
        EXPECT_GT (after.getRed() + after.getGreen() - 2 * after.getBlue(), before.getRed() + before.getGreen() - 2 * before.getBlue())
            << inside << " " << before.toString() << " " << after.toString();
    }
    // The narrowed part ends at 81 degrees: 100 is on the ring past it, and 150 lies in the gap
    // between the ring's ends at 135 and 225.
    for (float outside : { 100.0f, 150.0f })
        if (const auto change = changeAt (full, narrowed, outside))
            ADD_FAILURE() << outside << " " << change->first.toString() << " " << change->second.toString();
}

TEST_F (SliderTest, aControlClickOpensTheTypedEntryAndAnOpenEditorKeepsTheValueShowing)
{
    param->updateValue (0.5f, false, 0.0);
    auto& label = slider->getLabel();
    label.showValue(); // hovering before the click started the caption's timer

    slider->mouseDown (mouseAt (*slider, { 10, 10 }, { 10, 10 }, leftButton.withFlags (juce::ModifierKeys::ctrlModifier)));
    EXPECT_FALSE (param->isGesturing());
    ASSERT_TRUE (label.isBeingEdited());
    EXPECT_EQ (label.getText(), "5");

    // Fires the timer by hand while the editor is open. Only after hideEditor (true), which
    // discards the typed text, does the next tick restore the name.
    label.timerCallback();
    EXPECT_TRUE (label.isTimerRunning()); // the editor holds the value until it closes
    EXPECT_EQ (label.getText(), "5");
    label.hideEditor (true);
    label.timerCallback();
    EXPECT_EQ (label.getText(), "Decay");
}

TEST_F (SliderTest, aSliderThatOutlivesItsParameterPaintsShadeAndIgnoresGestures)
{
    // Reverses the fixture's order of destruction: the slider loses its parameter first and has to
    // report null, not a dangling pointer. The calls below all run without a parameter.
    param.reset();
    EXPECT_EQ (slider->getMidiParam(), nullptr);
    slider->mouseDown (mouseAt (*slider, { 10, 10 }, { 10, 10 }, leftButton));
    slider->mouseDrag (mouseAt (*slider, { 20, 10 }, { 10, 10 }, leftButton, true));
    slider->mouseUp (mouseAt (*slider, { 20, 10 }, { 10, 10 }, {}, true));
    ML_Slider::myMenuCallback (12, slider.get());
    slider->applyValueNameChoice (1);
    EXPECT_EQ (slider->getValueNameMenu().getNumItems(), 0);
    const auto image = snapshot (*slider);
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (image));
    EXPECT_EQ (slider->getLabel().getCurrentValueString(), "");
}

TEST_F (SliderTest, barsFillFromTheLeftOrFromTheBottomUpToTheValue)
{
    StyleSheet sheet;
    sheet.buildColors (StyleSheet::defaultBaseColour());
    slider->setLookAndFeel (&sheet);

    // Compares one pixel with the value at 0 and at 0.5, so a change means the fill reaches it. It
    // sets both values itself, so calls do not depend on each other.
    auto changedAt = [this] (juce::Point<int> where) {
        param->updateValue (0.0f, false, 0.0);
        const auto empty = snapshot (*slider);
        param->updateValue (0.5f, false, 0.0);
        const auto half = snapshot (*slider);
        return pixelAt (empty, where.x, where.y) != pixelAt (half, where.x, where.y);
    };

    slider->setSize (200, 20); // fill width (L - 1) x 0.5 - 1 = 98.5 from x 0.5
    EXPECT_TRUE (changedAt ({ 30, 10 }));
    EXPECT_TRUE (changedAt ({ 97, 10 }));
    EXPECT_FALSE (changedAt ({ 101, 10 }));
    EXPECT_FALSE (changedAt ({ 170, 10 }));

    slider->setSize (20, 200);
    EXPECT_TRUE (changedAt ({ 10, 180 }));
    // y grows downwards, so a fill from the bottom to half of 200 covers the rows below the
    // middle: 103 changes, 97 does not.
    EXPECT_TRUE (changedAt ({ 10, 103 }));
    EXPECT_FALSE (changedAt ({ 10, 97 }));
    EXPECT_FALSE (changedAt ({ 10, 20 }));

    slider->setSize (25, 25); // below 26: no knob, whatever the value
    EXPECT_FALSE (changedAt ({ 4, 4 }));
    slider->setLookAndFeel (nullptr);
}

TEST_F (SliderTest, aHoveredSliderBrightensItsColoursUnlessItIsDisabled)
{
    StyleSheet sheet;
    sheet.buildColors (StyleSheet::defaultBaseColour());
    slider->setLookAndFeel (&sheet);
    slider->setSize (200, 20);
    param->updateValue (0.5f, false, 0.0);

    const auto normal = snapshot (*slider);
    slider->hovered = true;
    const auto hovered = snapshot (*slider);
    // x 30 lies inside the half filled bar. The 0.02 margin keeps a mere rounding difference from
    // passing as brighter.
    EXPECT_GT (pixelAt (hovered, 30, 10).getBrightness(), pixelAt (normal, 30, 10).getBrightness() + 0.02f);

    param->setEnabled (false);
    slider->refreshUI();
    const auto disabledHovered = snapshot (*slider);
    slider->hovered = false;
    // Both disabled pictures differ only in the hover flag, so equal pixels show that hovering has
    // no effect then.
    const auto disabled = snapshot (*slider);
    slider->setLookAndFeel (nullptr);
    EXPECT_EQ (pixelAt (disabledHovered, 30, 10), pixelAt (disabled, 30, 10));
}

TEST_F (SliderTest, administratorInformationLinesDescribeTheParameter)
{
    param->setRange (2.0f, 8.0f);
    param->setUnits ("ms");
    juce::PopupMenu menu;
    addParamInfoItems (menu, *param);

    juce::StringArray texts;
    juce::Array<int> ids;
    // next() has to run before the first getItem(), as the iterator starts ahead of the first
    // item.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        ids.add (it.getItem().itemID);
    }
    EXPECT_EQ (ids, juce::Array<int> ({ 1111, 1112, 1113, 1114, 1115, 1116 }));
    // juce::StringArray returns an empty string for an index past its end, so a menu that is too
    // short fails these checks instead of crashing.
    EXPECT_EQ (texts[0], "Decay(Decay)");
    // The active range comes first and the outer limits second; setRange changed only the active
    // one.
    EXPECT_EQ (texts[1], "range: [2 8] / [0 10]");
    EXPECT_EQ (texts[2], "units: ms");
    EXPECT_TRUE (texts[3].startsWith ("skew: 1"));
    EXPECT_TRUE (texts[4].startsWith ("val: "));
    EXPECT_EQ (texts[5], "enabled: 1");
}

} // namespace slider_test
