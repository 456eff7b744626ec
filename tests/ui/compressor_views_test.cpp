// The compressor's views (transfer curve, history graph, editor) and the limiter panel: their pure
// rules against the formulas they implement, their pixels inside filled regions, their mouse rules,
// the editor's actions and layouts, and all of them painted while an audio thread runs.

#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "engine/Compressor.h"
#include "engine/Limiter.h"
#include "engine/ParaEQ.h"
#include "panels/CompressorUI.h"
#include "panels/LimiterUI.h"
#include "panels/ParaEQUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "ui/LevelIndicators.h"
#include "ui/ML_Slider.h"
#include "ui/Style.h"
#include "ui/StyleDrawing.h"
#include "ui/Contrast.h"
#include "ui/UiTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace compressor_views_test
{

namespace
{
using hollowtap::test::AllocationCounter;
using hollowtap::test::pumpUntil;
using hollowtap::test::SharedStateTest;
using hollowtap::test::ui::coloursNear;
using hollowtap::test::ui::pixelAt;
using hollowtap::test::ui::snapshot;
using CP = CompressorProcessor;

constexpr double viewsRate = 48000.0;
// At 48 kHz a block lasts 5.33 ms.
constexpr int viewsBlock = 256;
// An upper bound, not a delay: the waits that use it end as soon as their condition holds.
constexpr int viewsPatienceMs = 20000;

// Plays the part of the host's transport: it reports the flag and a fixed tempo. Changing the flag
// has no effect until the shared play head is updated from it.
struct TransportRunning : juce::AudioPlayHead
{
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        return info;
    }
};

// Takes the press position apart from the current one and derives the dragged flag from their
// difference, so one function serves presses and drags. Positions are local to the component, and
// no modifier or mouse button flags are set.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downAt, now, 1, p != downAt);
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p) { return mouseAt (c, p, p); }

/** What a click does to a button: toggle when it toggles, then its action. */
void clickOn (juce::Component* c)
{
    // The cast gives null for a part that is no button or does not exist. The assertion then ends
    // this helper only: the failure is recorded, but the calling test runs on.
    auto* b = dynamic_cast<juce::Button*> (c);
    ASSERT_NE (b, nullptr);

    // The new state is in place before the action runs, because handlers read it. It is set
    // without notification, since a notifying change would run onClick by itself and the action
    // would happen twice.
    if (b->getClickingTogglesState())
        b->setToggleState (! b->getToggleState(), juce::dontSendNotification);

    if (b->onClick)
        b->onClick();
}

/** The y where a path of line segments crosses x (the first crossing), or NaN. */
float pathYAt (const juce::Path& path, float x)
{
    // Flattening breaks curves into straight pieces, so plain interpolation is enough on each. The
    // piece from (0, 200) to (50, 150) gives 200 - 50 x 20 / 50 = 180 at x 20.
    juce::PathFlatteningIterator it (path);

    while (it.next())
    {
        const float x1 = it.x1, x2 = it.x2;

        // Vertical pieces are left out because the division by x2 - x1 would be by zero. The range
        // test takes either direction, so a path drawn from right to left works too.
        if (x1 != x2 && x >= juce::jmin (x1, x2) && x <= juce::jmax (x1, x2))
            return it.y1 + (it.y2 - it.y1) * (x - x1) / (x2 - x1);
    }

    // No comparison with NaN holds, so a path that misses x makes the caller's EXPECT_NEAR fail
    // instead of passing by chance.
    return std::numeric_limits<float>::quiet_NaN();
}

class CompressorViews : public SharedStateTest
{
protected:
    juce::SharedResourcePointer<MySharedData> shared;
    TransportRunning transport;

    void SetUp() override
    {
        // The rate and block size are set before a test builds a processor or a panel. The sample
        // counts expected further down, such as 480 for 10 ms, rest on this rate.
        shared->setSampleRateAndBlockSize (viewsRate, viewsBlock);
        juce::LookAndFeel::setDefaultLookAndFeel (&style);
    }

    void TearDown() override
    {
        // The style is a member of this fixture and dies with it, so the process must stop
        // pointing at it first.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        SharedStateTest::TearDown();
    }

    // The views get the raw pointer, so a test keeps the result in a local declared before them;
    // it then outlives them at the end of the scope.
    std::unique_ptr<CP> makeCompressor()
    {
        auto c = std::make_unique<CP>();
        c->getInputNode().setFadeSpeed (0.0f);
        c->getOutputNode().setFadeSpeed (0.0f);
        c->prepareToPlay (viewsRate, viewsBlock);
        return c;
    }

    void setPlaying (bool playing)
    {
        transport.playing = playing;
        // Views and processors ask the shared play head, not the fake one, so the flag has to be
        // pushed through here to take effect.
        shared->getPlayHead().updateFromDAW (&transport);
    }

    // Writes one value to each transfer queue, the way a processed block would, so the two stay in
    // step. With no audio thread running, the test decides exactly what the next paint will find.
    static void feedPair (CP& c, float level, float output)
    {
        c.transferLevel->writeTo (&level, 1);
        c.transferOutput->writeTo (&output, 1);
    }

    // Puts the same number of entries in all three history queues. The graph reads them in step,
    // so unequal counts would leave a remainder behind; one test below does that on purpose,
    // without this helper.
    static void feedHistory (CP& c, int n, float in, float out, float gain)
    {
        for (int i = 0; i < n; ++i)
        {
            c.inputHistory->writeTo (&in, 1);
            c.outputHistory->writeTo (&out, 1);
            c.gainReductionHistory->writeTo (&gain, 1);
        }
    }

    StyleSheet style;
};
} // namespace

//==============================================================================
TEST (CompressorRules, ScalesMarksAndLimitsFollowTheirFormulas)
{
    using namespace CompressorRules;
    // The members are named after what they compare; rules that return whole numbers are cast to
    // float so that one table can hold them all.
    struct Case { const char* what; float actual, expected; };
    // The scale is skewed by 1.5: half way down is -60 x 0.5^1.5 = -21.2 dB, not -30. The way back
    // raises the share of 60 dB to the power 2/3.
    const float floorHalf = -60.0f * std::pow (0.5f, 1.5f);
    // Some rows worked out. With the separator at 0.33 of 300 pixels, levels run from 99 + 10 =
    // 109 down to 300 - 4 = 296, so -6 dB lies at 109 + 187 x 0.215 = 149.3. The gain band reaches
    // 1.5 times the threshold, -45 dB at -30, while its grid shows at least 6 dB. The zoom adds
    // 200 per pixel within 20 to 2000: 10 pixels from 100 would make 2100 and stop at 2000. A gain
    // of 0.5 is 6.02 dB, a quarter of the limiter's 24.
    const Case cases[] = {
        { "curve: 0 is 0 dB", dBForProp (0.0f), 0.0f },
        { "curve: 1 is the floor", dBForProp (1.0f), -60.0f },
        { "curve: half way on the skew", dBForProp (0.5f), floorHalf },
        { "curve: below 0 clamps", dBForProp (-0.2f), 0.0f },
        { "curve: above 1 clamps", dBForProp (1.3f), -60.0f },
        { "curve: the inverse", propForDb (floorHalf), 0.5f },
        { "curve: above 0 dB clamps", propForDb (6.0f), 0.0f },
        { "curve: below the floor clamps", propForDb (-80.0f), 1.0f },
        { "curve: no skew is linear", dBForProp (0.25f, -60.0f, 1.0f), -15.0f },
        { "level: silence", levelToDb (0.0f), -100.0f },
        { "level: below silence", levelToDb (1.0e-9f), -100.0f },
        { "level: half", levelToDb (0.5f), 20.0f * std::log10 (0.5f) },
        { "peak: 0 dB is the last mark", (float) peakIndex (1.0f - propForDb (0.0f)), 59.0f },
        { "peak: the floor is the first", (float) peakIndex (1.0f - propForDb (levelToDb (0.001f))), 0.0f },
        { "dot: one pair at full factor", dotAlpha (0, 1), 0.33f },
        { "dot: the first of many", dotAlpha (0, 5), 0.33f * 0.9f },
        { "dot: the last of many", dotAlpha (4, 5), 0.33f },
        { "dot: hue turn 40 px off the line", dotHueTurn (60.0f, 20.0f), 0.03f },
        { "ring: below zero wraps up", (float) ringIndex (-3, 10), 7.0f },
        { "ring: past the end wraps", (float) ringIndex (23, 10), 3.0f },
        { "history: 0 dB at the band top", historyLevelY (0.0f, 0.33f, 300.0f), 109.0f },
        { "history: -6 dB", historyLevelY (-6.0f, 0.33f, 300.0f), 109.0f + 187.0f * std::pow (0.1f, 2.0f / 3.0f) },
        { "history: -60 dB at the bottom less 4", historyLevelY (-60.0f, 0.33f, 300.0f), 296.0f },
        { "history: above 0 dB clamps", historyLevelY (5.0f, 0.33f, 300.0f), 109.0f },
        { "history: below the floor clamps", historyLevelY (-80.0f, 0.33f, 300.0f), 296.0f },
        { "history: back from -6 dB", historyDbForY (historyLevelY (-6.0f, 0.33f, 300.0f), 0.33f, 300.0f), -6.0f },
        { "history: back from above the band", historyDbForY (20.0f, 0.33f, 300.0f), 0.0f },
        { "history: back from below the band", historyDbForY (299.0f, 0.33f, 300.0f), -60.0f },
        { "gain band: T -2 shows 3 dB", gainBandFloor (-2.0f), -3.0f },
        { "gain grid: T -2 shows 6 dB", gainGridMax (-2.0f), 6.0f },
        { "gain band: T -30", gainBandFloor (-30.0f), -45.0f },
        { "gain grid: T -30", gainGridMax (-30.0f), 45.0f },
        { "gain y: 0 dB at 4", historyGainY (0.0f, -30.0f, 0.33f, 300.0f), 4.0f },
        { "gain y: the floor at sep H - 16", historyGainY (-45.0f, -30.0f, 0.33f, 300.0f), 99.0f - 16.0f },
        { "gain y: past the floor clamps", historyGainY (-60.0f, -30.0f, 0.33f, 300.0f), 99.0f - 16.0f },
        { "separator: above stops at 0.1", separatorFor (5.0f, 300.0f), 0.1f },
        { "separator: below stops at 0.7", separatorFor (290.0f, 300.0f), 0.7f },
        { "separator: between", separatorFor (150.0f, 300.0f), 0.5f },
        { "zoom: 10 px right from 100", zoomRate (100.0f, 10.0f, 0.0f), 2000.0f },
        { "zoom: 10 px up from 100", zoomRate (100.0f, 0.0f, -10.0f), 2000.0f },
        { "zoom: 10 px down from 100", zoomRate (100.0f, 0.0f, 10.0f), 20.0f },
        { "zoom: a small move", zoomRate (100.0f, 1.0f, 0.0f), 300.0f },
        { "limiter: no limiting", limiterReduction (1.0f), 0.0f },
        { "limiter: 6 dB is a quarter", limiterReduction (0.5f), -20.0f * std::log10 (0.5f) / 24.0f },
        { "limiter: 40 dB fills", limiterReduction (0.01f), 1.0f },
        { "limiter: no gain fills", limiterReduction (0.0f), 1.0f },
        { "limiter bar: a quarter", (float) limiterBarHeight (200, 0.25f), 50.0f },
        { "limiter bar: full less the inset", (float) limiterBarHeight (200, 1.0f), 196.0f },
        { "limiter bar: no room", (float) limiterBarHeight (3, 1.0f), 0.0f },
        { "time: 10 ms at 48 kHz", msToSamples (10.0f, 48000.0), 480.0f },
        { "time: 2500 ms at 48 kHz", msToSamples (2500.0f, 48000.0), 120000.0f },
    };

    // The tolerance grows with the expected value: 0.001 near zero, but 120 for the 120000
    // samples, where a fixed one would be finer than a float can hold.
    for (const auto& c : cases)
        EXPECT_NEAR (c.actual, c.expected, 1.0e-3f * juce::jmax (1.0f, std::abs (c.expected))) << c.what;
}

//==============================================================================
TEST_F (CompressorViews, TheCurveMarksTheThresholdPeaksAndTheLatestPair)
{
    auto c = makeCompressor();
    TransferCurve curve (c.get());
    curve.setSize (100, 100);
    // Set before the first paint; the lookups below do not depend on it, as they map decibels to
    // pixels directly.
    c->getParam (CP::thresholdIndex).setParamValue (-16.0f);

    EXPECT_NEAR (curve.get_Y_for_db (-16.0f), 100.0f * std::pow (16.0f / 60.0f, 2.0f / 3.0f), 1.0e-3f);
    // The same position as a plain number: 16 / 60 = 0.267, and that to the power 2/3 is 0.414 of
    // the 100 pixels. It would catch a formula that is wrong in the same way on both sides of the
    // line above.
    EXPECT_NEAR (curve.get_Y_for_db (-16.0f), 41.4f, 0.05f);
    EXPECT_NEAR (curve.get_X_for_db (0.0f), 100.0f, 1.0e-4f);
    EXPECT_NEAR (curve.get_dB_for_X (100.0f), 0.0f, 1.0e-4f);
    EXPECT_NEAR (curve.get_dB_for_Y (100.0f), -60.0f, 1.0e-4f);

    float x = 0, y = 0;
    // Painting is what empties the queues, so each snapshot is one step of the view. This one
    // finds nothing.
    snapshot (curve);
    EXPECT_FALSE (curve.getMarker (x, y)) << "no marker before the first pair";

    // One pair at full scale: the right edge, the last peak; no division by n - 1.
    feedPair (*c, 1.0f, 1.0f);
    snapshot (curve);
    ASSERT_TRUE (curve.getMarker (x, y));
    EXPECT_FLOAT_EQ (x, 1.0f);
    EXPECT_FLOAT_EQ (y, 0.0f);
    EXPECT_EQ (curve.getInPeak (59), 1.0f);
    EXPECT_EQ (curve.getOutPeak (59), 1.0f);

    // A paint without pairs keeps the marker and the peaks: they decay per new pair only.
    snapshot (curve);
    ASSERT_TRUE (curve.getMarker (x, y));
    EXPECT_FLOAT_EQ (x, 1.0f);
    EXPECT_EQ (curve.getInPeak (59), 1.0f);

    // 0.001 is -60 dB, right at the floor. Zero has no logarithm; it is read as -100 dB and clamps
    // to the same left edge and first mark.
    struct Case { float level; int peak; };
    for (const auto& k : { Case { 0.001f, 0 }, Case { 0.0f, 0 } })
    {
        feedPair (*c, k.level, k.level);
        snapshot (curve);
        EXPECT_EQ (curve.getInPeak (k.peak), 1.0f) << k.level;
        ASSERT_TRUE (curve.getMarker (x, y));
        EXPECT_FLOAT_EQ (x, 0.0f) << k.level;
        EXPECT_TRUE (std::isfinite (y));
    }

    // Marks fade by 0.97 for each pair that arrives. The two quiet pairs leave 0.9409; fading per
    // paint would give less, as there was also a paint without pairs.
    EXPECT_NEAR (curve.getInPeak (59), 0.97f * 0.97f, 1.0e-6f) << "two pairs since the full-scale one";
    EXPECT_EQ (c->transferLevel->getNumReady(), 0);
}

TEST_F (CompressorViews, TheCurveReadsUnequalQueuesAsPairsAndLeavesTheUnpairedLevelsForLater)
{
    auto c = makeCompressor();
    TransferCurve curve (c.get());
    curve.setSize (100, 100);

    // Full scale marks the right edge (x 1) or the top (y 0), -60 dB the left edge or the bottom.
    const float quiet = 0.001f, full = 1.0f;
    // The loud level is third, and so is the loud output below. Emptying each queue on its own
    // would set the marker from the last level, which is quiet, and later outputs would meet the
    // wrong levels.
    for (const float level : { quiet, quiet, full, quiet, quiet })
        c->transferLevel->writeTo (&level, 1);
    for (const float output : { quiet, quiet, full })
        c->transferOutput->writeTo (&output, 1);

    float x = -1, y = -1;
    snapshot (curve);
    ASSERT_TRUE (curve.getMarker (x, y));
    EXPECT_FLOAT_EQ (x, 1.0f) << "the third level with the third output";
    EXPECT_FLOAT_EQ (y, 0.0f);
    EXPECT_EQ (c->transferLevel->getNumReady(), 2) << "the unpaired levels wait";
    EXPECT_EQ (c->transferOutput->getNumReady(), 0);

    // These two outputs complete the pairs with the levels left waiting, so the marker moves to
    // the bottom left and both queues end level.
    for (const float output : { quiet, quiet })
        c->transferOutput->writeTo (&output, 1);
    snapshot (curve);
    ASSERT_TRUE (curve.getMarker (x, y));
    EXPECT_FLOAT_EQ (x, 0.0f) << "the fifth level with the fifth output";
    EXPECT_FLOAT_EQ (y, 1.0f);
    EXPECT_EQ (c->transferLevel->getNumReady(), 0);
}

TEST_F (CompressorViews, TheCurveIsTheDiagonalBelowTheThresholdAndFlatPastItAtFullRatioWithoutKnee)
{
    auto c = makeCompressor();
    // Full ratio without a knee makes the curve two straight pieces with a sharp corner, which can
    // be checked without repeating the gain formula.
    c->getParam (CP::thresholdIndex).setParamValue (-20.0f);
    c->getParam (CP::ratioIndex).setParamValue (1.0f);
    c->getParam (CP::kneeIndex).setParamValue (0.0f);

    TransferCurve curve (c.get());
    curve.setSize (200, 200);
    // Rebuilds the path from the parameters just set, so it can be read without painting.
    curve.refreshCurve();

    // At 200 pixels the threshold of -20 dB lies at y = 200 x (1/3)^(2/3) = 96.2 and x = 103.8.
    // The axes mirror each other, which is why unity gain is the line y = 200 - x.
    const float thresholdX = curve.get_X_for_db (-20.0f), thresholdY = curve.get_Y_for_db (-20.0f);

    // The probes stop 3 pixels short of the corner on either side, where flattening or rounding
    // could blur the two pieces together.
    for (float x : { 5.0f, 40.0f, thresholdX - 3.0f })
        EXPECT_NEAR (pathYAt (curve.getCurve(), x), 200.0f - x, 0.6f) << "unity gain at x " << x;

    for (float x : { thresholdX + 3.0f, 150.0f, 198.0f })
        EXPECT_NEAR (pathYAt (curve.getCurve(), x), thresholdY, 0.6f) << "held at the threshold at x " << x;
}

TEST_F (CompressorViews, CurvePixelsShowTheDotsTheStripsAndTheThresholdLine)
{
    auto c = makeCompressor();
    c->setMode ((CP::CompressorMode) 7); // unity gain: the curve is the diagonal, out of the way
    TransferCurve curve (c.get());
    curve.setSize (600, 600);

    // A threshold whose line covers row 240 whole (y = 240.5).
    const float threshold = -60.0f * std::pow (240.5f / 600.0f, 1.5f);
    // The line is parked at -50 dB, about y 531, for the first snapshot, so row 240 shows the
    // plain background to compare with.
    c->getParam (CP::thresholdIndex).setParamValue (-50.0f);
    const auto without = snapshot (curve);
    c->getParam (CP::thresholdIndex).setParamValue (threshold);
    // Read back from the parameter, so that rounding on its way in would show here and not as a
    // puzzling colour difference below.
    ASSERT_NEAR (curve.get_Y_for_db (c->getParam (CP::thresholdIndex).getParamValue()), 240.5f, 0.02f);

    // One pair at -12 dB in, -30 dB out lands in the target image of this paint (B, the first).
    const float in = std::pow (10.0f, -12.0f / 20.0f), out = std::pow (10.0f, -30.0f / 20.0f);
    feedPair (*c, in, out);
    const auto with = snapshot (curve);
    const auto& target = curve.getTrailImage (false); // the second paint's target

    const auto c5 = curve.findColour (StyleSheet::accentColorId);
    const auto c20 = curve.findColour (StyleSheet::edgeColorId);
    // Levels run from right to left in x and from top to bottom in y. -12 dB is 0.342 of the
    // scale, so x is 394.8; -30 dB is 0.63 of it, so y is 378.
    const float dotX = (1.0f - curve.get_prop_for_db (-12.0f)) * 600.0f, dotY = curve.get_Y_for_db (-30.0f);
    // The hue turns with the distance between the dot and the threshold line, so the expected
    // colour needs the line's 240.5 as well.
    const auto dot = c5.withAlpha (0.33f).withRotatedHue (CompressorRules::dotHueTurn (dotY, 240.5f));
    EXPECT_TRUE (coloursNear (pixelAt (target, (int) dotX, (int) dotY), dot, 4)) << "inside the dot";

    // The strips: the in peak's mark at its row in c5 at its alpha, turned; a dark mark elsewhere.
    const int inPeak = CompressorRules::peakIndex (1.0f - curve.get_prop_for_db (-12.0f));
    // Sixty marks share 600 pixels, 10 each, counted from the bottom, so mark k is centred on row
    // 600 - 10 k.
    const int row = 600 - inPeak * 10;
    // (Between two marks the gradient mixes in the next, transparent one: compare the colour and
    // require the alpha nearly whole.)
    const auto opaque = [] (juce::Colour x) { return x.withAlpha ((juce::uint8) 255); };
    const auto inMark = pixelAt (target, 1, row);
    EXPECT_TRUE (coloursNear (opaque (inMark), opaque (c5.withRotatedHue (0.2f)), 4)) << "in strip at row " << row;
    EXPECT_GE (inMark.getAlpha(), 235);
    const int outPeak = CompressorRules::peakIndex (1.0f - curve.get_prop_for_db (-30.0f));
    const auto outMark = pixelAt (target, 598, 600 - outPeak * 10);
    EXPECT_TRUE (coloursNear (opaque (outMark), opaque (c5.withRotatedHue (0.2f)), 4)) << "out strip";
    EXPECT_GE (outMark.getAlpha(), 235);
    // A row between the two marks proves that the strip is not simply filled from top to bottom.
    EXPECT_EQ (pixelAt (target, 1, 300).getAlpha(), 0) << "no mark at -14 dB";

    // The threshold line lies over what the view shows there without it, in c20 at 0.66.
    const auto under = pixelAt (without, 20, 240);
    EXPECT_TRUE (coloursNear (pixelAt (with, 20, 240), under.overlaidWith (c20.withAlpha (0.66f)), 3)) << "on the line";

    // The shade lies below the diagonal from the bottom-left to the top-right corner, fading from c20
    // at 0.15 at the centre to nothing 0.05 of the size down and right: at (306, 306) a fifth of the
    // way (0.12); the mirror point above the diagonal is bare.
    const auto below = pixelAt (without, 306, 306), above = pixelAt (without, 294, 294);
    EXPECT_TRUE (coloursNear (below, above.overlaidWith (c20.withAlpha (0.12f)), 4)) << "below the diagonal";
    // The tolerance above is wide enough to accept a missing shade, so the two points must also
    // differ.
    EXPECT_NE (below, above);
}

TEST_F (CompressorViews, ACurveOf20By20KeepsItsImagesAndNeverDrawsNaN)
{
    auto c = makeCompressor();
    TransferCurve curve (c.get());
    curve.setSize (20, 20);
    // Drawn at 400 by 400 although the view is 20 by 20: the trail images do not shrink with a
    // small view.
    EXPECT_EQ (curve.getTrailImage (false).getBounds(), juce::Rectangle<int> (0, 0, 400, 400));
    EXPECT_EQ (curve.getTrailImage (true).getBounds(), juce::Rectangle<int> (0, 0, 400, 400));

    // NaN as a level and a negative output have no decibel value. The marker has to stay finite,
    // because its position goes straight into drawing.
    feedPair (*c, std::numeric_limits<float>::quiet_NaN(), -1.0f);
    snapshot (curve);
    float x = 0, y = 0;
    ASSERT_TRUE (curve.getMarker (x, y));
    EXPECT_TRUE (std::isfinite (x) && std::isfinite (y));
}

TEST_F (CompressorViews, PressingTheCurveSetsThresholdVerticallyAndRatioHorizontally)
{
    auto c = makeCompressor();
    TransferCurve curve (c.get());
    curve.setSize (100, 100);
    auto& threshold = c->getParam (CP::thresholdIndex);
    auto& ratio = c->getParam (CP::ratioIndex);

    struct Case { const char* what; juce::Point<float> at; float thresholdDb, ratioValue; };
    // The height sets the threshold, 0 dB at the top and -60 at the bottom; the width sets the
    // ratio, 0.1 at the left and 1 at the right. The last two rows press outside the view and must
    // stop at the same ends.
    const Case cases[] = {
        { "top left", { 0.0f, 0.0f }, 0.0f, 0.1f },
        { "bottom right", { 100.0f, 100.0f }, -60.0f, 1.0f },
        { "outside below and left", { -40.0f, 180.0f }, -60.0f, 0.1f },
        { "outside above and right", { 300.0f, -50.0f }, 0.0f, 1.0f },
    };

    for (const auto& k : cases)
    {
        curve.mouseDown (mouseAt (curve, k.at));
        // The press opens the gesture and the release closes it. Hosts rely on such pairs when
        // they record automation.
        EXPECT_TRUE (threshold.isGesturing()) << k.what;
        curve.mouseUp (mouseAt (curve, k.at));
        EXPECT_FALSE (threshold.isGesturing()) << k.what;
        EXPECT_NEAR (threshold.getParamValue(), k.thresholdDb, 1.0e-3f) << k.what;
        EXPECT_NEAR (ratio.getParamValue(), k.ratioValue, 1.0e-3f) << k.what;
    }
}

//==============================================================================
TEST_F (CompressorViews, TheHistoryScrollsByWhatArrivesWhilePlayingAndStandsStillOtherwise)
{
    auto c = makeCompressor();
    c->getParam (CP::thresholdIndex).setParamValue (-40.0f);
    CompHistGraph graph (c.get());
    graph.setSize (200, 300);
    setPlaying (true);
    snapshot (graph); // the first paint draws everything

    feedHistory (*c, 10, -3.0f, -20.0f, -6.0f);
    snapshot (graph);
    // A juce::Image shares its pixels when copied, so without createCopy the next scroll would
    // change this picture as well.
    const auto before = graph.getHistoryImage().createCopy();
    EXPECT_EQ (graph.getReadPosition(), 10);

    // Much quieter than the first batch, so its columns look different at the row checked below.
    feedHistory (*c, 5, -50.0f, -55.0f, 0.0f);
    snapshot (graph);
    const auto& after = graph.getHistoryImage();
    // -10 dB lands on row 165: inside the filled area under a trace at -3 dB, but above a trace at
    // -50 dB, so the row shows which batch a column belongs to.
    const int areaRow = (int) CompressorRules::historyLevelY (-10.0f, 0.33f, 300.0f);

    // The first ten entries filled columns 190 to 199. Five more push them to 185 to 194, so
    // column 192 must now look as 197 did, and 187 as 192 did.
    for (int x : { 192, 195, 197 })
        EXPECT_EQ (pixelAt (after, x - 5, areaRow), pixelAt (before, x, areaRow)) << "moved left by 5 at column " << x;

    EXPECT_NE (pixelAt (after, 198, areaRow), pixelAt (before, 198, areaRow)) << "the new columns are drawn";

    // Stopped, or held under the mouse: nothing is read and the picture stays.
    const auto still = graph.getHistoryImage().createCopy();
    setPlaying (false);
    // These six entries are written while stopped and stay queued through the next two snapshots;
    // only the release of the mouse lets them be read.
    feedHistory (*c, 6, -3.0f, -20.0f, -6.0f);
    snapshot (graph);
    EXPECT_EQ (c->inputHistory->getNumReady(), 6);
    EXPECT_EQ (pixelAt (graph.getHistoryImage(), 190, areaRow), pixelAt (still, 190, areaRow));

    setPlaying (true);
    graph.mouseDown (mouseAt (graph, { 100.0f, 150.0f }));
    EXPECT_FALSE (graph.isScrolling());
    snapshot (graph);
    EXPECT_EQ (c->inputHistory->getNumReady(), 6) << "held: nothing read";
    graph.mouseUp (mouseAt (graph, { 100.0f, 150.0f }));
    snapshot (graph);
    EXPECT_EQ (c->inputHistory->getNumReady(), 0) << "released: read";
}

TEST_F (CompressorViews, BelowTheInputTraceLiesTheInputAreasColour)
{
    auto c = makeCompressor();
    c->getParam (CP::thresholdIndex).setParamValue (-60.0f); // the threshold stops at 0.9 of the height
    CompHistGraph graph (c.get());
    graph.setSize (200, 300);
    setPlaying (true);
    snapshot (graph);
    // 200 entries fill all 200 columns, so column 100 lies well inside flat traces.
    feedHistory (*c, 200, -3.0f, -40.0f, -2.0f);
    snapshot (graph);

    // Between the input trace (-3 dB) and the output's (-40 dB): the input area alone, its vertical
    // gradient from the panel colour turned and darkened.
    const auto b = graph.findColour (StyleSheet::panelColorId).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    // The expected fill, built up again from the theme's colours. It runs over the full height of
    // 300, so a row's colour is the one at y / 300 whatever level the trace has.
    juce::ColourGradient area (b.withMultipliedBrightness (0.4f), 0.0f, 0.0f, graph.findColour (StyleSheet::shadeColorId).withAlpha (0.0f),
                               0.0f, 300.0f, false);
    area.addColour (0.87, b.withMultipliedBrightness (0.3f));
    area.addColour (0.9, b.withMultipliedBrightness (0.1f));
    area.addColour (0.93, b.withMultipliedBrightness (0.0f));

    for (float dB : { -12.0f, -20.0f, -30.0f })
    {
        // All three levels lie between the two traces, below the input at -3 dB and above the
        // output at -40 dB, where nothing else is drawn over the fill.
        const int y = (int) graph.get_Y_for_dB (dB);
        EXPECT_TRUE (coloursNear (pixelAt (graph.getHistoryImage(), 100, y), area.getColourAtPosition ((double) y / 300.0), 3)) << dB;
    }

    EXPECT_EQ (pixelAt (graph.getHistoryImage(), 100, (int) graph.get_Y_for_dB (-1.0f)).getAlpha(), 0) << "nothing above the trace";
}

TEST_F (CompressorViews, TheHistoryReadsTheSmallestCountFromEachQueueAndKeepsTheRest)
{
    auto c = makeCompressor();
    CompHistGraph graph (c.get());
    graph.setSize (200, 300);
    setPlaying (true);

    const float value = -12.0f;
    // Ten, eight and nine entries: the graph takes eight from each and leaves two, none and one.
    // Reading each queue to its end would shift the three traces against each other for good.
    for (int i = 0; i < 10; ++i) c->inputHistory->writeTo (&value, 1);
    for (int i = 0; i < 8; ++i) c->outputHistory->writeTo (&value, 1);
    for (int i = 0; i < 9; ++i) c->gainReductionHistory->writeTo (&value, 1);

    snapshot (graph);
    EXPECT_EQ (graph.getReadPosition(), 8);
    EXPECT_EQ (c->inputHistory->getNumReady(), 2);
    EXPECT_EQ (c->outputHistory->getNumReady(), 0);
    EXPECT_EQ (c->gainReductionHistory->getNumReady(), 1);
}

TEST_F (CompressorViews, AShorterHistoryStartsItsRingsOverAndReadsInsideThem)
{
    auto c = makeCompressor();
    CompHistGraph graph (c.get());
    graph.setSize (400, 300);
    setPlaying (true);

    // Three rounds of 120 reach 360, still below the 400 columns, so the read position has not
    // wrapped yet.
    for (int round = 0; round < 3; ++round)
    {
        feedHistory (*c, 120, -6.0f, -9.0f, -3.0f);
        snapshot (graph);
    }

    ASSERT_EQ (graph.getReadPosition(), 360);
    // Position 360 would lie outside a ring of 100 entries, so shrinking has to start over at 0.
    graph.setSize (100, 300);
    EXPECT_EQ (graph.getHistoryLength(), 100);
    EXPECT_EQ (graph.getReadPosition(), 0);

    // Reads past the ring's end wrap (the address sanitizer sees any read outside).
    feedHistory (*c, 150, -6.0f, -9.0f, -3.0f);
    // The readout looks entries up by column while stopped, so the snapshots cover both ways into
    // the rings: through the pointer and through scrolling.
    graph.setHoverX (50);
    setPlaying (false);
    snapshot (graph);
    setPlaying (true);
    // The 150 waiting entries are more than the ring's 100, so this read has to wrap round.
    snapshot (graph);
    EXPECT_GE (graph.getReadPosition(), 0);
    EXPECT_LT (graph.getReadPosition(), 100);
}

TEST_F (CompressorViews, StoppedTheHistoryShowsReadoutsUnderThePointer)
{
    auto c = makeCompressor();
    c->getParam (CP::thresholdIndex).setParamValue (-40.0f);
    CompHistGraph graph (c.get());
    graph.setSize (300, 300);
    setPlaying (true);
    snapshot (graph);
    // Constant values over the full width give flat traces, so the row of a trace is known under
    // any column.
    feedHistory (*c, 300, -4.5f, -27.0f, -7.5f);
    snapshot (graph);
    // Readouts belong to the stopped view; while it plays, the columns move away under the
    // pointer.
    setPlaying (false);

    const auto plain = snapshot (graph);
    graph.setHoverX (150);
    const auto shown = snapshot (graph);

    // The box of the input readout right of the pointer: the background colour at 0.6 over the graph.
    const int t = (int) std::floor (graph.get_Y_for_dB (-4.5f));
    const auto box = graph.findColour (StyleSheet::backgroundColorId).withAlpha (0.6f);
    // (The faint screen-position sheen lies over both, hence the tolerance.)
    const auto under = pixelAt (plain, 153 + 78, t + 10);
    EXPECT_TRUE (coloursNear (pixelAt (shown, 153 + 78, t + 10), under.overlaidWith (box), 8));
    EXPECT_NE (pixelAt (shown, 149, t - 1), pixelAt (plain, 149, t - 1)) << "the dot on the trace";

    // The exit is at x 400, outside the 300 wide graph. It must undo what setHoverX did, so the
    // next snapshot has to equal the plain one at both places.
    graph.mouseExit (mouseAt (graph, { 400.0f, 150.0f }));
    const auto left = snapshot (graph);
    EXPECT_EQ (pixelAt (left, 153 + 78, t + 10), pixelAt (plain, 153 + 78, t + 10)) << "the readout after the pointer left";
    EXPECT_EQ (pixelAt (left, 149, t - 1), pixelAt (plain, 149, t - 1)) << "the dot after the pointer left";
}

TEST_F (CompressorViews, TheHistorysLevelScaleLabelsEveryStrongMagnitudeZeroIncluded)
{
    auto c = makeCompressor();
    CompHistGraph graph (c.get());
    graph.setSize (300, 300);
    // The labels are looked for with the info on, so the state it starts in is checked first.
    ASSERT_TRUE (graph.getInfoButton().getToggleState());
    const auto image = snapshot (graph);
    const auto text = graph.findColour (StyleSheet::textColorId);

    // Each label is a 20 x 20 box at x 0 centred 10 above its line; the text's strokes are drawn in
    // the text colour.
    const auto labelled = [&] (int magnitude)
    {
        // Magnitudes are given as positive numbers and turned into levels below zero for the
        // lookup.
        const int y = (int) graph.get_Y_for_dB ((float) -magnitude);
        // Counts pixels close to the text colour in the inner part of the label's box, clear of
        // the line itself and of the box's rim. The wide tolerance of 40 lets the softened edges
        // of thin strokes count.
        int inked = 0;
        for (int py = y - 17; py < y - 3; ++py)
            for (int px = 6; px < 14; ++px)
                if (coloursNear (pixelAt (image, px, py), text, 40))
                    ++inked;
        return inked;
    };

    for (const int magnitude : { 0, 6, 12, 24 })
        EXPECT_GT (labelled (magnitude), 0) << magnitude << " dB";
}

TEST_F (CompressorViews, HistoryControlsDragTheThresholdTheSeparatorAndTheZoom)
{
    auto c = makeCompressor();
    auto& threshold = c->getParam (CP::thresholdIndex);
    threshold.setParamValue (-20.0f);
    // A parent that counts its layouts, which is how the graph's call to be laid out again becomes
    // visible.
    struct Counting : juce::Component { int layouts = 0; void resized() override { ++layouts; } } counting;
    CompHistGraph graph (c.get());
    counting.addAndMakeVisible (graph);
    counting.setSize (300, 300);
    graph.setBounds (0, 0, 300, 300);

    // The threshold: within 10 pixels of its line.
    const float lineY = graph.getThresholdY();
    // 15 pixels off the line is outside the grip of 10, so the drag that follows must change
    // nothing; the 9 pixels of the second try are inside it.
    graph.mouseDown (mouseAt (graph, { 150.0f, lineY + 15.0f }));
    graph.mouseDrag (mouseAt (graph, { 150.0f, graph.get_Y_for_dB (-40.0f) }, { 150.0f, lineY + 15.0f }));
    graph.mouseUp (mouseAt (graph, { 150.0f, 0.0f }));
    EXPECT_NEAR (threshold.getParamValue(), -20.0f, 1.0e-3f) << "15 px away is no drag";

    graph.mouseDown (mouseAt (graph, { 150.0f, lineY + 9.0f }));
    graph.mouseDrag (mouseAt (graph, { 150.0f, graph.get_Y_for_dB (-40.0f) }, { 150.0f, lineY + 9.0f }));
    // Released at y 0, which would mean 0 dB. A threshold still near -40 shows that the release
    // itself sets nothing.
    graph.mouseUp (mouseAt (graph, { 150.0f, 0.0f }));
    EXPECT_NEAR (threshold.getParamValue(), -40.0f, 0.5f);

    // The separator: with the info on, at x 29 or less, and held within 0.1..0.7.
    threshold.setParamValue (-60.0f); // the threshold line away from the separator
    struct Case { const char* what; bool info; float x, toY; bool moves; float expected; };
    // The first two rows leave the separator at its limits: y 2 of 300 is 0.007 and stops at 0.1,
    // y 290 is 0.97 and stops at 0.7. The other two break one condition each, x one pixel too far
    // or the info off, and must leave it where it was.
    const Case cases[] = {
        { "dragged up stops at 0.1", true, 20.0f, 2.0f, true, 0.1f },
        { "dragged down stops at 0.7", true, 29.0f, 290.0f, true, 0.7f },
        { "at x 30 nothing", true, 30.0f, 150.0f, false, 0.0f },
        { "info off nothing", false, 20.0f, 150.0f, false, 0.0f },
    };

    for (const auto& k : cases)
    {
        // Each graph starts from the separator the one before stored.
        CompHistGraph g2 (c.get());
        counting.addAndMakeVisible (g2);
        g2.setBounds (0, 0, 300, 300);
        g2.getInfoButton().setToggleState (k.info, juce::dontSendNotification);
        const float start = g2.getSeparator(), sepY = start * 300.0f;
        // Counted after the new graph has been added and placed, so what it took to set it up is
        // not mistaken for the drag's effect.
        const int layoutsBefore = counting.layouts;
        g2.mouseDown (mouseAt (g2, { k.x, sepY }));
        g2.mouseDrag (mouseAt (g2, { k.x, k.toY }, { k.x, sepY }));
        g2.mouseUp (mouseAt (g2, { k.x, k.toY }));
        EXPECT_NEAR (g2.getSeparator(), k.moves ? k.expected : start, 1.0e-4f) << k.what;
        // Moves and layouts go together: a drag that takes no hold must not make the parent lay
        // itself out either.
        EXPECT_EQ (counting.layouts > layoutsBefore, k.moves) << k.what << ": the parent is laid out again";
        g2.getInfoButton().setToggleState (true, juce::dontSendNotification);
        counting.removeChildComponent (&g2);
    }

    // The zoom handle: 200 points a second per pixel right or up.
    auto& zoom = graph.getZoomButton();
    struct Drag { const char* what; float dx, dy, expected; };
    for (const auto& d : { Drag { "10 px right", 10.0f, 0.0f, 2000.0f }, Drag { "10 px up", 0.0f, -10.0f, 2000.0f },
                           Drag { "10 px down", 0.0f, 10.0f, 20.0f } })
    {
        // The rate goes back to 100 for each row, and each press starts a new drag from it. Ten
        // pixels are worth 2000, so the upward drags stop at the top limit of 2000 and the
        // downward one at the bottom limit of 20.
        c->setHistoryRate (100.0f);
        zoom.mouseDown (mouseAt (zoom, { 11.0f, 11.0f }));
        zoom.mouseDrag (mouseAt (zoom, { 11.0f + d.dx, 11.0f + d.dy }, { 11.0f, 11.0f }));
        EXPECT_FLOAT_EQ (c->getHistoryRate(), d.expected) << d.what;
    }
}

TEST_F (CompressorViews, TheHistorysInfoAndSeparatorSettingsRoundTrip)
{
    auto c = makeCompressor();
    {
        CompHistGraph graph (c.get());
        EXPECT_TRUE (graph.getInfoButton().getToggleState()) << "on by default";
        EXPECT_FLOAT_EQ (graph.getSeparator(), 0.33f);
        graph.setSize (300, 300);
        graph.getInfoButton().setToggleState (false, juce::dontSendNotification);
        // Switched back on because the separator can be dragged only while the info is shown; it
        // is switched off for good after the drag.
        graph.getInfoButton().setToggleState (true, juce::dontSendNotification);
        // The separator starts at 0.33 x 300 = 99, so the press lands on it; y 150 then makes it
        // 0.5.
        graph.mouseDown (mouseAt (graph, { 10.0f, 99.0f }));
        graph.mouseDrag (mouseAt (graph, { 10.0f, 150.0f }, { 10.0f, 99.0f }));
        graph.mouseUp (mouseAt (graph, { 10.0f, 150.0f }));
        graph.getInfoButton().setToggleState (false, juce::dontSendNotification);
    }

    // A second graph on the same processor, made after the first is gone, can know these values
    // only through the processor's settings.
    CompHistGraph again (c.get());
    EXPECT_FALSE (again.getInfoButton().getToggleState());
    EXPECT_NEAR (again.getSeparator(), 0.5f, 1.0e-4f);
    // The fallback passed here is true, so a false result proves that the property was stored and
    // not merely missing.
    EXPECT_FALSE ((bool) c->getSettingsCopy().getProperty ("infoEnabled", true));
}

//==============================================================================
TEST_F (CompressorViews, EditorButtonsSetTheModeRoutingAndViewsAsTheirTableSays)
{
    auto c = makeCompressor();
    CompressorUI editor (c.get());
    using P = CompressorUI::Part;

    struct ModeCase { int before; P button; int after; };
    // The mode number has two independent halves: expand adds 2 and compress takes it away, up
    // adds 1 and down takes it away. Pressing expand in mode 1 therefore gives 3 and keeps the 1.
    const ModeCase modes[] = { { 0, P::expandButton, 2 }, { 1, P::expandButton, 3 }, { 2, P::compressButton, 0 },
                               { 3, P::compressButton, 1 }, { 0, P::upButton, 1 }, { 2, P::upButton, 3 },
                               { 1, P::downButton, 0 }, { 3, P::downButton, 2 } };

    for (const auto& m : modes)
    {
        c->setMode ((CP::CompressorMode) m.before);
        // The mode was set behind the editor's back, so its buttons are brought into line before
        // one of them is clicked.
        editor.refreshUI();
        clickOn (editor.getPart (m.button));
        EXPECT_EQ (c->getMode(), m.after) << "from mode " << m.before;
    }

    struct RouteCase { P button; bool mid; int onValue, stateAfterSecondClick; };
    // A routing button sets 0 or 1 for its channel, and a second click on it returns to 2, the
    // value both channels start from in each round.
    for (const auto& r : { RouteCase { P::midByMid, true, 0, 2 }, RouteCase { P::midBySide, true, 1, 2 },
                           RouteCase { P::sideByMid, false, 0, 2 }, RouteCase { P::sideBySide, false, 1, 2 } })
    {
        // Starting every round with mid/side on and both routes at 2 keeps a round from depending
        // on the one before.
        c->setMidSide (true, 2, 2);
        editor.refreshUI();
        clickOn (editor.getPart (r.button));
        EXPECT_EQ (r.mid ? c->getMidCompBy() : c->getSideCompBy(), r.onValue);
        clickOn (editor.getPart (r.button));
        EXPECT_EQ (r.mid ? c->getMidCompBy() : c->getSideCompBy(), r.stateAfterSecondClick);
        EXPECT_TRUE (c->isMidSideMode()) << "routing keeps the switch";
    }

    // The rounds above left mid/side on, so this click switches it off.
    clickOn (editor.getPart (P::stereoButton));
    EXPECT_FALSE (c->isMidSideMode());
    clickOn (editor.getPart (P::auditionButton));
    EXPECT_TRUE (c->isDetectorListening());
    clickOn (editor.getPart (P::peakButton));
    EXPECT_EQ (c->getParam (CP::usePeakIndex).getValue(), 1.0f);
    clickOn (editor.getPart (P::rmsButton));
    EXPECT_EQ (c->getParam (CP::usePeakIndex).getValue(), 0.0f);

    auto* box = dynamic_cast<juce::ComboBox*> (editor.getPart (P::detectorInput));
    box->setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (c->getParam (CP::sidechainIndex).getValue(), 1.0f);

    auto toggled = [&] (P p) { return dynamic_cast<juce::Button*> (editor.getPart (p))->getToggleState(); };
    // The two option views exclude each other, and the history button clears both, so "history" is
    // the state in which neither is on.
    clickOn (editor.getPart (P::responseButton));
    EXPECT_TRUE (toggled (P::responseButton));
    clickOn (editor.getPart (P::inputButton));
    EXPECT_TRUE (toggled (P::inputButton));
    EXPECT_FALSE (toggled (P::responseButton)) << "input switches response off";
    clickOn (editor.getPart (P::historyButton));
    EXPECT_FALSE (toggled (P::inputButton));
    EXPECT_FALSE (toggled (P::responseButton));
    EXPECT_TRUE (toggled (P::historyButton));
}

TEST_F (CompressorViews, EachViewShowsItsOwnControlsAndTheSwitchesDisableTheirSliders)
{
    auto c = makeCompressor();
    CompressorUI editor (c.get());
    using P = CompressorUI::Part;
    // Visibility is asked of the part itself, so the editor does not need to be on a desktop.
    auto shown = [&] (P p) { return editor.getPart (p)->isVisible(); };
    auto knobShown = [&] (CP::ParamIndex i) { return editor.getSlider (i)->isVisible(); };

    // History view (all settings false).
    EXPECT_TRUE (knobShown (CP::thresholdIndex) && knobShown (CP::ratioIndex) && knobShown (CP::attackIndex) && knobShown (CP::releaseIndex));
    EXPECT_FALSE (shown (P::transferCurve) || shown (P::compressButton) || shown (P::detectorInput) || knobShown (CP::kneeIndex));
    // The graph keeps its left edge and width in all three views and gives up height to the strip
    // below it: 520 here, 436 with the response options and 346 with the input options.
    EXPECT_EQ (editor.getPart (P::historyGraph)->getBounds(), juce::Rectangle<int> (59, 0, 595, 520));

    clickOn (editor.getPart (P::responseButton));
    EXPECT_TRUE (shown (P::transferCurve) && shown (P::compressButton) && shown (P::peakButton) && shown (P::bigThreshold));
    EXPECT_TRUE (knobShown (CP::kneeIndex) && knobShown (CP::lookaheadIndex));
    EXPECT_FALSE (shown (P::detectorInput) || shown (P::stereoButton));
    EXPECT_EQ (editor.getPart (P::historyGraph)->getBounds(), juce::Rectangle<int> (59, 0, 595, 436));
    EXPECT_EQ (editor.getPart (P::transferCurve)->getBounds(), juce::Rectangle<int> (79, 153, 392, 279));

    clickOn (editor.getPart (P::inputButton));
    EXPECT_TRUE (shown (P::detectorInput) && shown (P::stereoButton) && shown (P::detectorGraph) && shown (P::auditionButton));
    EXPECT_TRUE (knobShown (CP::stereoLinkIndex));
    EXPECT_FALSE (shown (P::midByMid) || shown (P::transferCurve) || knobShown (CP::thresholdIndex));
    EXPECT_EQ (editor.getPart (P::historyGraph)->getBounds(), juce::Rectangle<int> (59, 0, 595, 346));
    EXPECT_EQ (editor.getPart (P::detectorGraph)->getBounds(), juce::Rectangle<int> (182, 364, 468, 141));

    clickOn (editor.getPart (P::stereoButton));
    EXPECT_TRUE (shown (P::midByMid) && shown (P::midBySide) && shown (P::sideByMid) && shown (P::sideBySide));
    // Linking the two channels has no place once mid and side are routed separately, so the knob
    // makes way for the four routing buttons.
    EXPECT_FALSE (knobShown (CP::stereoLinkIndex));
    EXPECT_TRUE (dynamic_cast<juce::Button*> (editor.getPart (P::stereoButton))->getButtonText().startsWith ("Mid "));

    EXPECT_FALSE (shown (P::softButton) || shown (P::tradButton) || shown (P::tapeButton) || shown (P::shaperLed));

    EXPECT_TRUE (editor.getSlider (CP::releaseIndex)->isEnabled());
    c->getParam (CP::autoReleaseIndex).setParamValue (1.0f);
    c->getParam (CP::autoMakeupIndex).setParamValue (1.0f);
    // The parameters were set directly, and refreshUI carries them into the editor at once,
    // without waiting for messages.
    editor.refreshUI();
    // The knobs whose values are now found automatically are disabled, so a user cannot turn
    // something that has no effect.
    EXPECT_FALSE (editor.getSlider (CP::releaseIndex)->isEnabled());
    EXPECT_FALSE (dynamic_cast<AudioLevelIndicator*> (editor.getPart (P::outputMeter))->getSlider()->isEnabled());
    EXPECT_EQ (c->getParam (CP::ratioIndex).customPrefix, ":1");
}

TEST_F (CompressorViews, FocusingABandInTheInputViewBindsTheStripsControlsToThatBand)
{
    auto c = makeCompressor();
    CompressorUI editor (c.get());
    using P = CompressorUI::Part;
    clickOn (editor.getPart (P::inputButton));
    auto* graph = dynamic_cast<ParaFreqGraph*> (editor.getPart (P::detectorGraph));
    auto* strip = dynamic_cast<ParityEditor::FilterBandControls*> (editor.getPart (P::bandControls));
    ASSERT_TRUE (graph != nullptr && strip != nullptr);

    auto& eq = c->getDetectorEQ();
    // All bands are taken out first, so the two set below have the only handles a press could hit.
    for (int k = 0; k < eq.getNumBands(); ++k)
        eq.getBand (k).set = false;
    for (const int k : { 1, 3 })
    {
        auto& band = eq.getBand (k);
        band.set = true;
        band.enabled = true;
        // Far apart in frequency, so that one handle does not cover the other.
        band.freqParam->setValue (k == 1 ? 0.2f : 0.7f);
        // The frequency was set directly on the parameter, so the filter is rebuilt before its
        // handle's position is asked for.
        eq.rebuildFilter (k);
    }

    for (const int k : { 1, 3 })
    {
        const auto at = graph->getFilterXY (k, true);
        graph->mouseDown (mouseAt (*graph, at));
        graph->mouseUp (mouseAt (*graph, at));
        ASSERT_EQ (eq.focusedBand, k);
        // Delivers the change of focus to its listeners right here instead of in a later run of
        // the message loop; the strip would otherwise still show the band before.
        eq.dispatchPendingMessages();

        auto& band = eq.getBand (k);
        // In the order of the strip's three sliders. Comparing addresses, not values, shows that a
        // slider is bound to the band's own parameter and does not just happen to show the same
        // number.
        const MidiParam* own[] = { band.freqParam, band.gainParam, band.qParam };
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (strip->getSlider (i).getMidiParam(), own[i]) << "band " << k << ", slider " << i;
        EXPECT_EQ (strip->getEnableButton().getToggleState(), band.enabled.load()) << k;
    }
}

TEST_F (CompressorViews, TheViewsCaptionRunsUpTheLeftEdgeFromTheBottomLongerForResponseThanForInput)
{
    auto c = makeCompressor();
    CompressorUI editor (c.get());
    using P = CompressorUI::Part;
    const int W = editor.getWidth(), H = editor.getHeight();
    // Calls the editor's own paint without its children, so that knobs and graphs cannot cover or
    // fake the caption. The image starts out transparent each time.
    const auto paintOnly = [&]
    {
        juce::Image image (juce::Image::ARGB, W, H, true);
        juce::Graphics g (image);
        editor.paint (g);
        return image;
    };

    // The caption's box, turned a quarter left about (11.5, H - 11.5), covers x 4 .. 19 and runs up
    // from y H - 14; its length is how far up the text differs from the history view's bare edge.
    const auto bare = paintOnly();
    // Looks for the highest row that differs and measures from the caption's start. If nothing
    // differs, top stays at H and the result is -14, which fails the check for at least 10.
    const auto reach = [&] (const juce::Image& shown)
    {
        int top = H;
        for (int y = H - 90; y < H; ++y)
            for (int x = 0; x < 24; ++x)
                if (shown.getPixelAt (x, y) != bare.getPixelAt (x, y))
                    top = juce::jmin (top, y);
        return H - 14 - top;
    };

    clickOn (editor.getPart (P::inputButton));
    const int input = reach (paintOnly());
    clickOn (editor.getPart (P::responseButton));
    // Makes sure the input caption is gone before the response one is measured, or the two could
    // be mixed up.
    ASSERT_FALSE (editor.getPart (P::inputButton) != nullptr
                  && dynamic_cast<juce::Button*> (editor.getPart (P::inputButton))->getToggleState());
    const int response = reach (paintOnly());

    EXPECT_GT (input, 10) << "\"Input\" is drawn";
    EXPECT_GT (response, input + 10) << "\"Response\" is longer";
    EXPECT_LE (response, 68) << "inside its box";
}

TEST_F (CompressorViews, TheEditorLaysOutFullCompactOrNotAtAllBySize)
{
    auto c = makeCompressor();
    CompressorUI editor (c.get());
    using P = CompressorUI::Part;
    auto* graph = editor.getPart (P::historyGraph);
    auto* curve = editor.getPart (P::transferCurve);

    // Sampled at the size the editor gives itself, before it is resized: the full layout.
    EXPECT_EQ (editor.getPart (P::inputMeter)->getBounds(), juce::Rectangle<int> (9, 4, 39, 260));
    EXPECT_EQ (editor.getSlider (CP::thresholdIndex)->getBounds(), juce::Rectangle<int> (173, 424, 92, 92));
    EXPECT_EQ (editor.getSlider (CP::mixIndex)->getBounds(), juce::Rectangle<int> (665, 287, 39, 50));

    // Both widths fall under the compact layout, where the graph takes the whole area, starts 17
    // pixels outside the left edge and is that much wider.
    for (auto size : { juce::Point<int> (714, 520), juce::Point<int> (700, 520) })
    {
        editor.setSize (size.x, size.y);
        EXPECT_EQ (graph->getBounds(), juce::Rectangle<int> (-17, 0, size.x + 17, 520));
        // The curve starts 10 pixels under the separator's share of the height: 0.33 x 520 + 10 =
        // 181.6, cut to 181, which leaves 339 for the curve.
        const int y0 = (int) (0.33f * 520.0f + 10.0f);
        EXPECT_EQ (curve->getBounds(), juce::Rectangle<int> (0, y0, size.x, 520 - y0));
        EXPECT_TRUE (curve->isVisible());
        // The last child is painted on top, so the curve has to be last to cover the graph that
        // lies behind it.
        EXPECT_EQ (editor.getIndexOfChildComponent (curve), editor.getNumChildComponents() - 1) << "in front";
    }

    const auto before = graph->getBounds();
    // Below the smallest size no layout is done at all. The parts keep their old bounds instead of
    // getting negative or empty ones.
    editor.setSize (149, 100);
    EXPECT_EQ (graph->getBounds(), before) << "too small: left as it was";
}

TEST_F (CompressorViews, TheEditorsViewChoiceRoundTripsThroughTheSettings)
{
    auto c = makeCompressor();
    {
        CompressorUI editor (c.get());
        clickOn (editor.getPart (CompressorUI::Part::responseButton));
    }

    // Read after the editor has gone, so these are the stored settings and not the state of its
    // buttons.
    const auto settings = c->getSettingsCopy();
    EXPECT_TRUE ((bool) settings.getProperty ("viewRespOpts"));
    EXPECT_FALSE ((bool) settings.getProperty ("viewInOpts"));

    CompressorUI again (c.get());
    EXPECT_TRUE (again.getPart (CompressorUI::Part::transferCurve)->isVisible());
}

TEST_F (CompressorViews, ASectionHeaderGlowsFromTheEdgeColourAtItsTopCentre)
{
    juce::Component host;
    host.setLookAndFeel (&style);
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    {
        // The inner scope ends the drawing before the image is read.
        juce::Graphics g (image);
        paintHeader2 (g, &host, "Mode", { 20.0f, 10.0f, 160.0f, 15.0f });
    }

    // The header spans x 20 to 180, so its top centre is at 100, 10. Near the left corner the glow
    // has nearly faded into the panel colour, hence the wider tolerance there.
    EXPECT_TRUE (coloursNear (pixelAt (image, 100, 10), host.findColour (StyleSheet::edgeColorId), 3));
    EXPECT_TRUE (coloursNear (pixelAt (image, 21, 10), host.findColour (StyleSheet::panelColorId), 12)) << "towards the corner";
    EXPECT_EQ (pixelAt (image, 100, 5).getAlpha(), 0) << "nothing outside";
    // The host lets go of the style before both go out of use.
    host.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (CompressorViews, TheLimiterBarGrowsWithTheReductionInGoldAndIsAbsentWhenOff)
{
    // Full scale limited to the threshold T is T dB of reduction: over the 24 dB scale v = min (-T / 24, 1),
    // and the bar is (int) (226 v) high, at most the slider's 226 less 4.
    struct Case { const char* what; float threshold; float v; int expectedHeight; };
    // 6 of 24 dB is 0.25, and 226 x 0.25 = 56.5 is cut to 56. 40 dB is more than the scale holds,
    // so the share stops at 1 and the height at 226 - 4 = 222.
    const Case cases[] = { { "6 dB", -6.0f, 0.25f, 56 },
                           { "40 dB, past the scale", -40.0f, 1.0f, 222 } };

    for (const auto& k : cases)
    {
        // Each row gets a fresh limiter, so no gain left from the row before can smooth the new
        // one.
        SimpleLimiter limiter;
        LimiterControl panel (&limiter);
        panel.setSize (60, 300);
        const auto slider = panel.getThresholdSlider().getBounds();
        // The bar's expected place is given in fixed numbers further down, so the slider's bounds
        // are checked first: a changed layout then fails here and not in the colours.
        ASSERT_EQ (slider, juce::Rectangle<int> (0, 70, 20, 226));
        const auto quiet = snapshot (panel);
        EXPECT_TRUE (panel.getBarBounds().isEmpty()) << "gain 1";

        // Full scale reads 0 dB; a fresh limiter takes the gain for it at once.
        limiter.setThreshold (k.threshold);
        juce::AudioBuffer<float> full (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (full.getWritePointer (ch), 1.0f, 64);
        limiter.process (full);

        const auto bar = panel.getBarBounds();
        EXPECT_EQ (bar, juce::Rectangle<int> (2, 72, 16, k.expectedHeight)) << k.what;
        const auto shown = snapshot (panel);
        // Deeper reduction is brighter and further turned in hue: a quarter of the scale gives a
        // brightness of 0.45 and a turn of 0.0175, the full scale 0.9 and 0.07.
        const auto gold = juce::Colours::gold.withBrightness (0.6f * k.v + 0.3f).withRotatedHue (0.07f * k.v);
        EXPECT_TRUE (coloursNear (pixelAt (shown, 10, bar.getCentreY()), gold, 2)) << k.what;

        // The full bar ends at 72 + 222 = 294 and the slider at 296, so there is no room below it
        // to look at; the check applies to the short bar only.
        if (bar.getBottom() + 4 < slider.getBottom())
            EXPECT_EQ (pixelAt (shown, 10, bar.getBottom() + 2), pixelAt (quiet, 10, bar.getBottom() + 2)) << "below the bar";

        // No block is processed between the last look and this one, so the bar goes because of the
        // switch and not because the gain recovered.
        limiter.setEnabled (false);
        EXPECT_TRUE (panel.getBarBounds().isEmpty());
        EXPECT_EQ (pixelAt (snapshot (panel), 10, bar.getCentreY()), pixelAt (quiet, 10, bar.getCentreY())) << "off: no bar";
    }
}

TEST_F (CompressorViews, TheLimiterKnobsAreLaidOutFrom51PixelsAndTheirMovesSetSamples)
{
    SimpleLimiter limiter;
    LimiterControl panel (&limiter);
    // 51 is the narrowest width at which the knobs are placed. At 50 they keep their bounds, even
    // though the height changes too.
    panel.setSize (51, 300);
    const juce::Rectangle<int> attackAt (14, 83, 33, 33), releaseAt (14, 193, 33, 33);
    EXPECT_EQ (panel.getAttackSlider().getBounds(), attackAt);
    EXPECT_EQ (panel.getReleaseSlider().getBounds(), releaseAt);
    panel.setSize (50, 240);
    EXPECT_EQ (panel.getAttackSlider().getBounds(), attackAt) << "kept at 50";

    // The knob is in milliseconds and the limiter in samples: 10 ms at 48 kHz is 480. The attack
    // also sets the hold, to half of it.
    panel.getAttackSlider().setValue (10.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.getAttack(), 480.0f);
    EXPECT_EQ (limiter.getHold(), 240);
    panel.getReleaseSlider().setValue (2500.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.getRelease(), 120000.0f);
    panel.getThresholdSlider().setValue (-9.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.getThreshold(), -9.0f);
    clickOn (&panel.getEnableButton());
    EXPECT_FALSE (limiter.isEnabled());
}

TEST_F (CompressorViews, ALimiterRefreshWritesNothingBack)
{
    SimpleLimiter limiter;
    // The slider cannot show -20 and stops at its end, -12. A refresh that notified would send the
    // -12 back to the limiter and change the sound just by opening the panel.
    limiter.setThreshold (-20.0f);     // outside the slider's range
    limiter.setAttack (333.0f);
    // Not half of the attack of 333, so a refresh that set the attack again would be noticed here,
    // as that also rewrites the hold.
    limiter.setHold (77.0f);           // what a scene load keeps
    LimiterControl panel (&limiter);
    panel.refreshUI();

    EXPECT_FLOAT_EQ (limiter.getThreshold(), -20.0f);
    EXPECT_FLOAT_EQ (limiter.getAttack(), 333.0f);
    EXPECT_EQ (limiter.getHold(), 77);
    EXPECT_DOUBLE_EQ (panel.getThresholdSlider().getValue(), -12.0);
}

TEST_F (CompressorViews, ALimiterSceneLoadedOnAnotherThreadShowsAfterTheProcessorsTimer)
{
    ParityEQAP equaliser;
    auto& limiter = equaliser.getLimiter();
    LimiterControl panel (&limiter);

    juce::ValueTree scene ("scene");
    scene.setProperty ("useLimiter", false, nullptr);
    scene.setProperty ("limThreshold", -4.0, nullptr);
    scene.setProperty ("limRel", 24000.0, nullptr);
    // Loading happens off the message thread, where components must not be touched. The join makes
    // sure it has finished; the panel is not told directly.
    std::thread loader ([&] { limiter.loadScene (scene); });
    loader.join();

    // The panel catches up when the processor's timer runs in the message loop, so the test pumps
    // until both values are there and does not assume a fixed delay.
    EXPECT_TRUE (pumpUntil ([&]
    {
        return panel.getThresholdSlider().getValue() == -4.0 && ! panel.getEnableButton().getToggleState();
    }, viewsPatienceMs));
    // 24000 samples at 48 kHz are half a second.
    EXPECT_NEAR (panel.getReleaseSlider().getValue(), 500.0, 1.0e-6);
}

//==============================================================================
TEST_F (CompressorViews, FourViewsPaintAndWorkWhileAudioRunsWithoutAllocatingPerBlock)
{
    auto c = makeCompressor();
    c->getParam (CP::enableEqIndex).setParamValue (1.0f);
    setPlaying (true);

    auto editor = std::make_unique<CompressorUI> (c.get());
    // The test takes over the graph that createGraph returns as a raw pointer. It is declared
    // after the compressor and so goes before it.
    auto curve = std::unique_ptr<juce::Component> (c->createGraph());
    curve->setSize (100, 100);
    CompHistGraph graph (c.get());
    graph.setSize (400, 300);
    SimpleLimiter& limiter = c->getDetectorEQ().getLimiter();
    LimiterControl limiterPanel (&limiter);
    limiterPanel.setSize (60, 300);

    // The three values cross between the audio thread and the test, hence atomics: stop goes one
    // way, the two counts the other.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> allocations { 0 };

    std::thread audio ([&]
    {
        // Buffer, noise and counter are made before the loop, so the memory they take is not
        // charged to a block.
        juce::AudioBuffer<float> buffer (2, viewsBlock);
        juce::MidiBuffer midi;
        juce::Random noise (7);
        AllocationCounter counter;

        while (! stop.load())
        {
            // Fills the block with noise between -0.8 and 0.8, loud enough to keep the compressor
            // working.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < viewsBlock; ++i)
                    buffer.setSample (ch, i, noise.nextFloat() * 1.6f - 0.8f);

            // The count is taken after the noise has been written, so the difference covers the
            // play head update, the compressor and the limiter and nothing of the test's own work.
            const auto before = counter.count();
            transport.playing = true;
            shared->getPlayHead().updateFromDAW (&transport);
            c->processBlock (buffer, midi);
            limiter.process (buffer);
            allocations += counter.count() - before;
            ++blocks;
            // Gives up time between blocks, so the thread that paints gets its turn.
            hollowtap::test::restBetweenBlocks();
        }
    });

    using P = CompressorUI::Part;
    // Refers into the current editor, so it may be used only until that editor is replaced further
    // down.
    auto& zoom = editor->getHistoryGraph().getZoomButton();

    // Each of the eight actions many times over; fewer rounds where a sanitizer slows every paint.
   #if HOLLOWTAP_TESTS_SANITIZED
    constexpr int frames = 24, openings = 6;
   #else
    // 200 frames give each of the eight actions 25 turns; the reduced 24 give three.
    constexpr int frames = 200, openings = 50;
   #endif

    for (int frame = 0; frame < frames; ++frame)
    {
        // Waits for at least one more finished block per frame, so that painting and audio really
        // alternate and the final count exceeds the number of frames.
        const int atLeast = blocks.load() + 1;
        pumpUntil ([&] { return blocks.load() >= atLeast; }, viewsPatienceMs);

        snapshot (*editor);
        snapshot (*curve);
        snapshot (graph);
        snapshot (limiterPanel);

        // The clicks act on state left by earlier frames, so over the rounds the actions meet each
        // other in different views and modes.
        switch (frame % 8)
        {
            case 0: zoom.mouseDown (mouseAt (zoom, { 5.0f, 5.0f }));
                    zoom.mouseDrag (mouseAt (zoom, { 5.0f + (float) (frame % 3), 5.0f }, { 5.0f, 5.0f })); break;
            case 1: c->getParam (CP::thresholdIndex).setParamValue (-10.0f - (float) (frame % 30)); break;
            case 2: clickOn (editor->getPart (P::expandButton)); break;
            case 3: clickOn (editor->getPart (P::compressButton)); break;
            // Frames 4, 20 and so on press the input button and frames 12, 28 and so on the
            // response button, so the views take turns.
            case 4: clickOn (editor->getPart (frame % 16 == 4 ? P::inputButton : P::responseButton)); break;
            case 5: clickOn (editor->getPart (P::stereoButton)); clickOn (editor->getPart (P::midBySide)); break;
            case 6: clickOn (editor->getPart (P::auditionButton)); break;
            default: graph.mouseDown (mouseAt (graph, { 50.0f, graph.getThresholdY() }));
                     // Drags the threshold line from where it is now down to y 200, while the
                     // audio thread reads that parameter.
                     graph.mouseDrag (mouseAt (graph, { 50.0f, 200.0f }, { 50.0f, graph.getThresholdY() }));
                     graph.mouseUp (mouseAt (graph, { 50.0f, 200.0f })); break;
        }
    }

    // Editors open and close while the audio runs, two compressors' at once.
    auto other = makeCompressor();

    for (int i = 0; i < openings; ++i)
    {
        // In the first round the new editor is built before the assignment destroys the old one,
        // so for a moment two editors share the compressor.
        editor = std::make_unique<CompressorUI> (c.get());
        CompressorUI second (other.get());
        snapshot (*editor);
        snapshot (second);
        editor.reset();
    }

    stop = true;
    // The thread works on locals of this test by reference, so it has to end before they do; its
    // totals are also final only now.
    audio.join();

    EXPECT_GT (blocks.load(), frames);

    // The count is checked only in builds where the counter can see malloc; elsewhere a zero would
    // prove nothing.
    if (AllocationCounter::countsMalloc())
        EXPECT_EQ (allocations.load(), 0u) << "no block allocates";
}

TEST_F (CompressorViews, TheHistoryScalesThresholdLineAndInfoToggleReadInEveryTheme)
{
    auto c = makeCompressor();

    for (const auto base : hollowtap::test::ui::galleryThemeBases())
    {
        SCOPED_TRACE (base.toDisplayString (true));
        style.buildColors (base);
        // Built after the theme has changed, so the graph takes its colours from the new one.
        CompHistGraph graph (c.get());
        graph.setSize (200, 300);
        snapshot (graph);

        const auto under = graph.scaleBackdrops();
        // The two backdrops are indexed below, so the count is asserted before that.
        ASSERT_EQ (under.size(), 2u);
        for (const auto backdrop : under)
        {
            EXPECT_GE (Contrast::ratio (graph.levelScaleInk(), backdrop), Contrast::forText) << "level labels, threshold line";
            EXPECT_GE (Contrast::ratio (graph.gainScaleInk(), backdrop), Contrast::forText) << "gain labels";
        }

        // The history view's knobs lie on the graph: their values read on its fill.
        CompressorUI editor (c.get());
        editor.setSize (900, 600);
        snapshot (editor);
        int overGraph = 0;
        for (int i = 0; i < CP::numParamIndices; ++i)
        {
            auto* knob = editor.getSlider (i);
            // Skips indices without a knob, hidden knobs and those whose caption does not lie on
            // the graph's shade, marked by a property.
            if (knob == nullptr || ! knob->isVisible() || ! (bool) knob->getProperties()[SliderRules::captionOnShadeKey])
                continue;
            ++overGraph;
            // The shade is made opaque, because a contrast ratio needs the colour that is finally
            // seen and not a see-through one.
            EXPECT_GE (Contrast::worstRatio (knob->getLabel().captionColour(), { editor.findColour (StyleSheet::shadeColorId).withAlpha (1.0f) }),
                       Contrast::forText) << "the value of knob " << i;
        }
        // Keeps the loop honest: if the marking property were lost, every knob would be skipped
        // and nothing would have been compared.
        EXPECT_GE (overGraph, 4) << "threshold, ratio, attack and release lie on the graph";

        auto& info = graph.getInfoButton();
        const auto body = StyleRules::buttonBody (info, false, false, info.getToggleState()).colour;
        // The letter lies partly on the button's body and partly on the bare backdrop, so the
        // worse of the two must still read.
        EXPECT_GE (Contrast::worstRatio (StyleRules::buttonTextColour (info), { under[1], under[1].overlaidWith (body) }), Contrast::forText)
            << "the info toggle's \"i\"";
    }

    style.buildColors (StyleSheet::defaultBaseColour());
}

TEST_F (CompressorViews, TheInputViewsFftToggleStereoLinkAndGainValuesReadOnWhatLiesUnderThemInEveryTheme)
{
    using hollowtap::test::ui::worstRatioOverPixels;
    using P = CompressorUI::Part;
    auto c = makeCompressor();
    // Half way: the link's value crosses the bar's empty part and its fill.
    c->getParam (CP::stereoLinkIndex).setValue (0.5f);

    for (const auto base : hollowtap::test::ui::galleryThemeBases())
    {
        SCOPED_TRACE (base.toDisplayString (true));
        style.buildColors (base);

        hollowtap::test::ui::ThemeFace face;
        CompressorUI editor (c.get());
        // The face carries the editor and is what gets painted, so the pixels include everything
        // that lies under a control.
        face.setSize (900, 600);
        face.addAndMakeVisible (editor);
        editor.setBounds (face.getLocalBounds());
        auto* input = dynamic_cast<juce::Button*> (editor.getPart (P::inputButton));
        ASSERT_NE (input, nullptr);
        if (! input->getToggleState()) // the view chosen last is the processor's setting
            clickOn (input);

        auto* graph = dynamic_cast<ParaFreqGraph*> (editor.getPart (P::detectorGraph));
        auto* link = editor.getSlider (CP::stereoLinkIndex);
        ASSERT_NE (graph, nullptr);
        ASSERT_NE (link, nullptr);
        auto* meter = dynamic_cast<AudioLevelIndicator*> (editor.getPart (P::outputMeter));
        ASSERT_TRUE (meter != nullptr && meter->getSlider() != nullptr);
        ASSERT_TRUE (graph->isVisible());
        ASSERT_TRUE (link->isVisible());
        auto& fft = graph->getFFTButton();

        // The toggle's body changes with its state, so its text must read on both.
        for (const bool on : { false, true })
        {
            fft.setToggleState (on, juce::dontSendNotification);
            const auto image = snapshot (face);
            // Takes the ground from painted pixels instead of theme colours, because several
            // see-through layers may lie over each other there. The points sit at the rim of the
            // control, beside the text, so the letters themselves are not measured.
            EXPECT_GE (worstRatioOverPixels (image, face, fft, StyleRules::buttonTextColour (fft), { { 3, 4 }, { 3, 16 } }), Contrast::forText)
                << "the \"fft\" toggle, " << (on ? "on" : "off");
            // One point near each end of the bar: with the link at half, one falls on the filled
            // part and the other on the empty part, and the value crosses both.
            EXPECT_GE (worstRatioOverPixels (image, face, *link, link->getLabel().captionColour(),
                                             { { 6, link->getHeight() / 2 }, { link->getWidth() - 7, link->getHeight() / 2 } }),
                       Contrast::forText) << "the stereo link's value";

            // The output gain's value sits above the meter, on the editor's face.
            auto& gain = meter->getSlider()->getLabel();
            // Sampled in the label's top corners, which the digits leave free.
            EXPECT_GE (worstRatioOverPixels (image, face, gain, gain.captionColour(), { { 1, 1 }, { gain.getWidth() - 2, 1 } }), Contrast::forText)
                << "the output gain's value";
        }
    }

    style.buildColors (StyleSheet::defaultBaseColour());
}

} // namespace compressor_views_test
