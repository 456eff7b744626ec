/*
 * Checks the audio and MIDI level meters in two ways: their scale rules as plain functions with
 * worked numbers, and the components by feeding a real stage or processor and reading back scale,
 * slider, peak marks and pixels. For the audio meters a helper runs constant blocks through an
 * AudioNode, whose own metering the component then shows. The expected pixel positions follow from
 * the rules: a level becomes decibels, decibels become a share of the scale, and that share
 * becomes a height. One test needs a real window and is skipped without a display.
 */
#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "support/MessagePump.h"
#include "ui/LevelIndicators.h"
#include "ui/UiTestSupport.h"

namespace level_indicators_test
{

namespace
{
using namespace LevelMeterRules;
using hollowtap::test::ui::pixelAt;

/** A stage that has metered a steady level on both channels. */
void feed (AudioNode& node, float level)
{
    // The stage is prepared and its gains settled before any audio, so that the level is not
    // metered through a gain still on its way. Eight blocks of 512 samples are about 93 ms at
    // 44100 Hz.
    node.prepare (44100.0, 512);
    node.settleGains();
    juce::AudioBuffer<float> block (2, 512);

    for (int i = 0; i < 8; ++i)
    {
        // Filled anew before each pass, so that every block enters at the same level whatever
        // processing left in the buffer.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), level, 512);

        node.processAudio (block);
    }
}

class LevelIndicatorTest : public hollowtap::test::SharedStateTest
{
protected:
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST (LevelMeterRules, LevelsPeaksTintsAndDotsFollowTheScale)
{
    EXPECT_FLOAT_EQ (levelToDb (0.1f), -20.0f);
    // Zero and negative levels have no logarithm and get the floor of -100 dB; 1.0e-9 would be
    // -180 dB and is held to the same floor.
    EXPECT_EQ (levelToDb (0.0f), -100.0f);
    EXPECT_EQ (levelToDb (-0.5f), -100.0f);
    EXPECT_EQ (levelToDb (1.0e-9f), -100.0f);
    // The share is the distance from the bottom over the length of the scale: (-20 + 80) / 80 =
    // 0.75.
    EXPECT_FLOAT_EQ (proportion (levelToDb (0.1f), -80.0f, 0.0f), 0.75f);
    EXPECT_FLOAT_EQ (proportion (0.0f, -80.0f, 6.0f), 80.0f / 86.0f);

    // The mark jumps up and falls back by 5 % of the distance per repaint.
    EXPECT_DOUBLE_EQ (nextPeakHold (0.5, 0.8), 0.8);
    EXPECT_DOUBLE_EQ (nextPeakHold (0.5, 0.0), 0.475);
    EXPECT_DOUBLE_EQ (nextPeakHold (0.475, 0.0), 0.475 * 0.95);

    // The tint starts above 0.85 and rises in a straight line to 0.33 at the top: 0.9 gives 0.05 /
    // 0.15 of 0.33, which is 0.11.
    struct { float q, alpha; } tints[] { { 0.5f, 0.0f }, { 0.85f, 0.0f }, { 0.9f, 0.05f * 0.33f / 0.15f }, { 1.0f, 0.33f } };
    for (auto t : tints)
        EXPECT_NEAR (tintAlpha (t.q), t.alpha, 1.0e-6f) << t.q;

    // Height over width, kept within 4 and 12: 60 / 10 is 6, 200 / 10 is cut to 12 and 40 / 20 is
    // raised to 4. A width of zero must give 12 and not a division by zero.
    struct { int w, h, dots; } columns[] { { 10, 60, 6 }, { 10, 200, 12 }, { 20, 40, 4 }, { 0, 40, 12 } };
    for (auto c : columns)
        EXPECT_EQ (midiDotCount (c.w, c.h), c.dots) << c.w << " x " << c.h;

    // Dots count from 1, and each shows its part of level times count: 0.6 of 4 dots is 2.4, so
    // two are full, the third has 0.4 and the fourth is dark.
    EXPECT_EQ (midiDotBrightness (0.5f, 1, 4), 1.0f);
    EXPECT_EQ (midiDotBrightness (0.5f, 2, 4), 1.0f);
    EXPECT_FLOAT_EQ (midiDotBrightness (0.6f, 3, 4), 0.4f);
    EXPECT_EQ (midiDotBrightness (0.5f, 4, 4), 0.0f);
}

TEST_F (LevelIndicatorTest, TheStageVolumeSetsTheScaleAndAParameterRangeMovesZeroDbAndTheDefault)
{
    AudioNode node ("Out");
    AudioLevelIndicator meter (&node, "Output");
    const auto& volume = node.getVolumeParam().getMaxRange();
    EXPECT_EQ (meter.getScale(), juce::Range<float> (volume.start, volume.end));
    ASSERT_NE (meter.getSlider(), nullptr);
    EXPECT_EQ (meter.getSlider()->getName(), "Output");
    EXPECT_EQ (meter.getSlider()->style, (int) juce::Slider::LinearVertical);

    MidiParam gain ("Gain", juce::NormalisableRange<float> (-80.0f, 6.0f));
    meter.addSliderParam (&gain, true);
    EXPECT_EQ (meter.getScale(), juce::Range<float> (-80.0f, 6.0f));
    // The default becomes the position of 0 dB within the range, here (0 + 80) / 86.
    EXPECT_FLOAT_EQ (gain.getParam()->getDefaultValue(), 80.0f / 86.0f);

    // Without takeRange the scale stays.
    MidiParam other ("Other", juce::NormalisableRange<float> (-20.0f, 20.0f));
    meter.addSliderParam (&other, false);
    EXPECT_EQ (meter.getScale(), juce::Range<float> (-80.0f, 6.0f));
    // 0 dB lies at 20 / 40 of this range, and the default is expected there although the meter's
    // scale was not taken from it.
    EXPECT_FLOAT_EQ (other.getParam()->getDefaultValue(), 0.5f);
}

TEST_F (LevelIndicatorTest, TheSliderHidesOnANarrowOrLowMeterOrWhenAskedTo)
{
    AudioNode node ("Out");
    AudioLevelIndicator meter (&node, "Output");

    // The slider needs more than 10 pixels of width and more than 30 of height; the rows test each
    // limit with the other side large enough.
    struct { int w, h; bool visible; } sizes[] { { 10, 100, false }, { 11, 31, true }, { 40, 30, false }, { 40, 200, true } };
    for (auto s : sizes)
    {
        meter.setSize (s.w, s.h);
        EXPECT_EQ (meter.getSlider()->isVisible(), s.visible) << s.w << " x " << s.h;
    }

    // The last size, 40 x 200, showed the slider, so only this call can be what hides it.
    meter.setSliderVisible (false);
    EXPECT_FALSE (meter.getSlider()->isVisible());
}

TEST_F (LevelIndicatorTest, AnRmsOfOneTenthFillsThreeQuartersAndThePeakMarkSitsOnTop)
{
    AudioNode node ("Out");
    feed (node, 0.1f);
    ASSERT_NEAR (node.getOutputLevel (0), 0.1f, 0.005f); // -20 dB within 0.5 dB

    AudioLevelIndicator meter (&node, "Output");
    // With this range -20 dB is 0.75 of the scale, or 150 of the 200 pixels, which puts the top of
    // the bar at y 50.
    MidiParam gain ("Gain", juce::NormalisableRange<float> (-80.0f, 0.0f));
    meter.addSliderParam (&gain, true);
    meter.setSize (40, 200);
    // The slider lies over the bars and would disturb the pixels read below.
    meter.setSliderVisible (false);

    const auto image = hollowtap::test::ui::snapshot (meter);
    // Bar from the bottom up to y 50 in both channels (x 10 and 30), nothing above but the mark.
    for (int x : { 10, 30 })
    {
        EXPECT_GT (pixelAt (image, x, 150).getAlpha(), 100) << x; // the gradient fades out toward the bottom
        EXPECT_GT (pixelAt (image, x, 53).getAlpha(), 200) << x;
        EXPECT_EQ (pixelAt (image, x, 45).getAlpha(), 0) << x;
    }
    // Read after the snapshot, because the mark moves as the meter is painted. The allowed 0.01 is
    // 0.8 dB on this scale, a little more than the 0.5 dB granted to the level itself.
    EXPECT_NEAR (meter.getPeakHold (0), 0.75f, 0.01f);
    EXPECT_NEAR (meter.getPeakHold (1), 0.75f, 0.01f);
}

TEST_F (LevelIndicatorTest, AMeterTakesTheWindowsFramesOnlyWhileABarOrAPeakMarkMoves)
{
    // Frames come from a window on the screen, so without a display there is nothing to listen to.
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    using hollowtap::test::eventCeilingMs;
    using hollowtap::test::pumpUntil;

    AudioNode node ("Out");
    feed (node, 0.0f);
    AudioLevelIndicator meter (&node, "Output");
    meter.setBounds (100, 100, 40, 200);
    meter.addToDesktop (0);
    meter.setVisible (true);
    ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (meter));
    EXPECT_FALSE (meter.isMoving());
    EXPECT_FALSE (meter.isListeningToFrames()) << "silence: nothing to animate";

    feed (node, 0.1f);
    EXPECT_TRUE (pumpUntil ([&] { return meter.isListeningToFrames(); }, eventCeilingMs)) << "a level moves the bars";

    // Silence long enough for the stage's own meters to fall below the scale (-80 dB).
    for (int i = 0; i < 1000 && juce::jmax (node.getPeakLevel (0), node.getOutputLevel (0)) > 1.0e-4f; ++i)
        feed (node, 0.0f);
    // A level of 1.0e-4 is -80 dB. The loop above gives up after 1000 rounds, and this check tells
    // that case from a real fall to silence.
    ASSERT_LE (juce::jmax (node.getPeakLevel (0), node.getOutputLevel (0)), 1.0e-4f);
    EXPECT_TRUE (pumpUntil ([&] { return ! meter.isListeningToFrames(); }, eventCeilingMs))
        << "back to silence, the frames go once the peak marks have fallen";
    // The mark is a share of the 200-pixel height and must end within half a pixel of the bottom,
    // below 0.0025. At 5 % per repaint a mark at 0.75 needs about 112 repaints to get there.
    EXPECT_LT (meter.getPeakHold (0) * 200.0f, 0.5f);

    meter.removeFromDesktop();
}

TEST_F (LevelIndicatorTest, AScaleOfNoHeightDrawsNoBars)
{
    AudioNode node ("Out");
    feed (node, 0.5f);
    AudioLevelIndicator meter (&node, "Output");
    meter.setSize (40, 200);
    meter.setSliderVisible (false);
    // Shows first that the meter draws bars on its normal scale; otherwise a single colour below
    // could also mean that there was no level to draw.
    ASSERT_FALSE (hollowtap::test::ui::isOneColour (hollowtap::test::ui::snapshot (meter)));

    for (auto scale : { juce::Range<float> (-6.0f, -6.0f), juce::Range<float> (6.0f, -80.0f) })
    {
        // juce::Range lifts an end below its start up to the start, so the second scale arrives
        // here as 6 to 6.
        meter.setScale (scale.getStart(), scale.getEnd());
        EXPECT_TRUE (hollowtap::test::ui::isOneColour (hollowtap::test::ui::snapshot (meter)));
    }

    // A parameter whose range is empty keeps its default (there is no position of 0 dB) and gives
    // the meter a scale of no height.
    MidiParam flat ("Flat", juce::NormalisableRange<float> (-6.0f, 6.0f));
    // 0.25 is deliberately not 0.5, the position of 0 dB in the first range, so a default worked
    // out again would be noticed.
    flat.setDefaultValue (0.25f, true);
    flat.setMaxRange (5.0f, 5.0f);
    meter.addSliderParam (&flat, true);
    meter.setSliderVisible (false);
    EXPECT_EQ (flat.getParam()->getDefaultValue(), 0.25f);
    EXPECT_EQ (meter.getScale(), juce::Range<float> (5.0f, 5.0f));
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (hollowtap::test::ui::snapshot (meter)));
}

TEST_F (LevelIndicatorTest, AMidiMeterReadsInputOutputOrNothingAndDrawsItsDots)
{
    hollowtap::test::ScriptedProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // A controller at its highest value, 127, brings the input level to 1.0, which the check after
    // processBlock makes sure of.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    processor.processBlock (buffer, midi);
    ASSERT_EQ (processor.getMidiInputLevel(), 1.0f);

    // The second argument picks the source: 0 reads the input and 1 the output. Another number, or
    // no processor at all, reads as silence.
    EXPECT_EQ (MidiLevelIndicator (&processor, 0).getLevel(), 1.0f);
    EXPECT_EQ (MidiLevelIndicator (&processor, 1).getLevel(), processor.getMidiOutputLevel());
    EXPECT_EQ (MidiLevelIndicator (&processor, 2).getLevel(), 0.0f);
    EXPECT_EQ (MidiLevelIndicator (nullptr, 0).getLevel(), 0.0f);

    MidiLevelIndicator lit (&processor, 0);
    // The height of 60 over the width of 10 gives six dots, and at a level of 1.0 even the last is
    // full: 6 - 5 = 1.
    lit.setSize (10, 60);
    const auto image = hollowtap::test::ui::snapshot (lit);
    // Six dots of 10 pixels; the bottom one's centre is at y 55, the top one's at y 5, all lit.
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (pixelAt (image, 5, 55), juce::Colours::yellow, 8));
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (pixelAt (image, 5, 5), juce::Colours::yellow, 8));
}

} // namespace level_indicators_test
