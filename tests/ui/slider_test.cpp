#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "ui/ML_Slider.h"
#include "ui/ParamMenus.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

using hollowtap::test::ui::pixelAt;
using hollowtap::test::ui::snapshot;

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> pos, juce::Point<int> downAt, juce::ModifierKeys mods,
                          bool dragged = false, int clicks = 1)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, juce::Time::getCurrentTime(), downAt.toFloat(), juce::Time::getCurrentTime(), clicks, dragged };
}

const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

struct SliderTest : hollowtap::test::SharedStateTest
{
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<MidiParam> param = std::make_unique<MidiParam> ("Decay", juce::NormalisableRange<float> (0.0f, 10.0f));
    std::unique_ptr<ML_Slider> slider = std::make_unique<ML_Slider> (param.get());

    void SetUp() override { slider->setSize (60, 60); }
};
} // namespace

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
    EXPECT_FLOAT_EQ (param->getParamValue(), 0.75f);
    editor.setText ("0");
    slider->editorHidden (nullptr, editor);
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
    label.changeListenerCallback (nullptr);
    EXPECT_EQ (label.getText(), "5 ");
    EXPECT_EQ (label.getTimerInterval(), 1000);

    label.changeListenerCallback (nullptr); // unchanged value: nothing new
    EXPECT_EQ (label.getTimerInterval(), 1000);

    label.timerCallback();
    EXPECT_EQ (label.getText(), "Decay");
    EXPECT_FALSE (label.isTimerRunning());

    label.showValue();
    EXPECT_EQ (label.getTimerInterval(), 500);
    EXPECT_EQ (label.getText(), "5 ");
}

TEST_F (SliderTest, theValueArcEndsAtTheValueAngle)
{
    StyleSheet sheet;
    sheet.buildColors (StyleSheet::defaultBaseColour());
    slider->setLookAndFeel (&sheet);
    slider->setSize (100, 100);

    // Knob box: s = 87 at (7, 4); the value arc lies in the outer ring (0.8 to 1 of the radius),
    // where the track's band lets it through.
    const juce::Point<float> centre { 7.0f + 43.5f, 4.0f + 43.5f };
    auto arcDrawnAt = [centre] (const juce::Image& a, const juce::Image& b, float degrees) {
        const auto angle = juce::degreesToRadians (degrees);
        for (float r = 0.8f * 43.5f; r <= 43.5f; r += 0.5f)
        {
            const auto x = juce::roundToInt (centre.x + r * std::sin (angle));
            const auto y = juce::roundToInt (centre.y - r * std::cos (angle));
            if (pixelAt (a, x, y) != pixelAt (b, x, y))
                return true;
        }
        return false;
    };

    param->updateValue (0.0f, false, 0.0);
    const auto empty = snapshot (*slider);
    param->updateValue (0.5f, false, 0.0); // the arc runs from 225 degrees to twelve o'clock
    const auto half = snapshot (*slider);
    slider->setLookAndFeel (nullptr);

    for (float inside : { 240.0f, 300.0f, 350.0f })
        EXPECT_TRUE (arcDrawnAt (half, empty, inside)) << inside;
    for (float beyond : { 10.0f, 60.0f, 120.0f })
        EXPECT_FALSE (arcDrawnAt (half, empty, beyond)) << beyond;
}

TEST_F (SliderTest, aSliderThatOutlivesItsParameterPaintsShadeAndIgnoresGestures)
{
    param.reset();
    EXPECT_EQ (slider->getMidiParam(), nullptr);
    slider->mouseDown (mouseAt (*slider, { 10, 10 }, { 10, 10 }, leftButton));
    slider->mouseDrag (mouseAt (*slider, { 20, 10 }, { 10, 10 }, leftButton, true));
    slider->mouseUp (mouseAt (*slider, { 20, 10 }, { 10, 10 }, {}, true));
    ML_Slider::myMenuCallback (12, slider.get());
    const auto image = snapshot (*slider);
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (image));
    EXPECT_EQ (slider->getLabel().getCurrentValueString(), "");
}

TEST_F (SliderTest, barsFillFromTheLeftOrFromTheBottomUpToTheValue)
{
    StyleSheet sheet;
    sheet.buildColors (StyleSheet::defaultBaseColour());
    slider->setLookAndFeel (&sheet);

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
    EXPECT_TRUE (changedAt ({ 10, 103 }));
    EXPECT_FALSE (changedAt ({ 10, 97 }));
    EXPECT_FALSE (changedAt ({ 10, 20 }));

    slider->setSize (25, 25); // below 26: no knob, whatever the value
    EXPECT_FALSE (changedAt ({ 4, 4 }));
    slider->setLookAndFeel (nullptr);
}

TEST_F (SliderTest, administratorInformationLinesDescribeTheParameter)
{
    param->setRange (2.0f, 8.0f);
    param->setUnits ("ms");
    juce::PopupMenu menu;
    addParamInfoItems (menu, *param);

    juce::StringArray texts;
    juce::Array<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        ids.add (it.getItem().itemID);
    }
    EXPECT_EQ (ids, juce::Array<int> ({ 1111, 1112, 1113, 1114, 1115, 1116 }));
    EXPECT_EQ (texts[0], "Decay(Decay)");
    EXPECT_EQ (texts[1], "range: [2 8] / [0 10]");
    EXPECT_EQ (texts[2], "units: ms");
    EXPECT_TRUE (texts[3].startsWith ("skew: 1"));
    EXPECT_TRUE (texts[4].startsWith ("val: "));
    EXPECT_EQ (texts[5], "enabled: 1");
}
