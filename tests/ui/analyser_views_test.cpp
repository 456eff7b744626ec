// The analyser views: the live spectrum, the multiband panel, the equaliser's graph with its
// options, and the equaliser's editor with its band controls and chooser. Their pure rules against
// the formulas they implement, their layouts, their mouse rules, their pixels inside filled regions,
// and all of them painted while an audio thread runs.

#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "engine/AutoFilter.h"
#include "engine/FFT.h"
#include "engine/FFTFrame.h"
#include "engine/FFTHistory.h"
#include "engine/MultiBandEQ.h"
#include "engine/ParaEQ.h"
#include "panels/AutoFilterUI.h"
#include "panels/FFTUI.h"
#include "panels/LimiterUI.h"
#include "panels/MultiBandEQUI.h"
#include "panels/ParaEQUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ParamTestSupport.h"
#include "ui/ParamMenus.h"
#include "ui/Contrast.h"
#include "ui/Style.h"
#include "ui/StyleDrawing.h"
#include "ui/UiTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace analyser_views_test
{

namespace
{
using hollowtap::test::AllocationCounter;
using hollowtap::test::pumpUntil;
using hollowtap::test::SharedStateTest;
using hollowtap::test::ui::coloursNear;
using hollowtap::test::ui::pixelAt;
using hollowtap::test::ui::snapshot;

// At 48 kHz a block of 256 samples lasts about 5.3 ms, so the 40 blocks played by several tests
// are 10240 samples, more than the 8192 of the analysers' middle length. The FFT sizes expected
// further down depend on this rate.
constexpr double analyserRate = 48000.0;
constexpr int analyserBlock = 256;
// The longest a pumpUntil call may wait, in milliseconds. It is a ceiling and not a delay: a wait
// ends as soon as its condition holds.
constexpr int analyserPatienceMs = 20000;

// Builds an event that is handed straight to a component's handler, so no real pointer moves. The
// position and the press position are in c's own coordinates, and the event counts as dragged
// exactly when the two differ. A plain press carries no modifier flags at all, not even the left
// button's.
juce::MouseEvent pointerAt (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt, bool popup = false, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const auto mods = popup ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) : juce::ModifierKeys();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downAt, now, clicks, p != downAt);
}

juce::MouseEvent pointerAt (juce::Component& c, juce::Point<float> p) { return pointerAt (c, p, p); }

// Acts out a click synchronously, so a test can check its effect on the next line. The toggle
// state flips first because onClick reads the new state. The flip sends no notification, which
// leaves onClick as the one callback run here. Pressing a toggle that is already on switches it
// off.
void press (juce::Button& b)
{
    if (b.getClickingTogglesState())
        b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
    if (b.onClick)
        b.onClick();
}

/** Noise at amplitude 0.5 in both channels. */
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    // nextFloat gives 0 up to but not including 1, so samples run from -0.5 to just under 0.5. The
    // two channels get different values, and the caller's generator moves on, so successive blocks
    // differ as well.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

// Holds what the view tests share: the shared data kept alive by its resource pointer, the style
// used as the default look, and a noise generator with a fixed seed. Each test gets a fresh
// fixture, so the noise of a single-threaded test is the same on every run.
class AnalyserViews : public SharedStateTest
{
protected:
    juce::SharedResourcePointer<MySharedData> shared;
    StyleSheet style;
    juce::Random random { 11 };

    void SetUp() override
    {
        // The rate and block size are set before any processor or view of the test exists, and
        // they match the values makePrepared passes to prepareToPlay.
        shared->setSampleRateAndBlockSize (analyserRate, analyserBlock);
        juce::LookAndFeel::setDefaultLookAndFeel (&style);
    }

    void TearDown() override
    {
        // The default look points at the style member, which dies with the fixture. Clearing it
        // here, before the base class tears down, keeps later components from reaching a destroyed
        // object.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        SharedStateTest::TearDown();
    }

    // Makes a processor with both nodes' fade speed at zero, set before prepareToPlay so that the
    // preparation already finds it. The caller owns the result while the views take a raw pointer,
    // so a test declares the processor before its editor and the editor is destroyed first.
    template <typename P>
    std::unique_ptr<P> makePrepared()
    {
        auto p = std::make_unique<P>();
        p->getInputNode().setFadeSpeed (0.0f);
        p->getOutputNode().setFadeSpeed (0.0f);
        p->prepareToPlay (analyserRate, analyserBlock);
        return p;
    }

    // Runs blocks on the calling thread, which makes their effects visible as soon as it returns.
    // The buffer is refilled for every block because processBlock works in place and may have
    // changed it.
    void play (juce::AudioProcessor& p, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, analyserBlock);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            fillNoise (buffer, random);
            p.processBlock (buffer, midi);
        }
    }

    /** One frame of a view: the vertical blank's mark, then a paint. */
    static void frame (FFTGraphView& view)
    {
        // No display drives these views in a test, so the mark is set by hand before the paint.
        // Tests that count frames rely on one call being one frame.
        view.repaintedOnVBlank = true;
        snapshot (view);
    }
};

/** Puts band k of eq at a frequency and gain (normalised), of a type, in use and on. */
void placeBand (ParityEQAP& eq, int k, float freq, float gain, int type = FilterBand::defaultPeak)
{
    // Writes the fields and parameters first and calls rebuildFilter last, so that the filter is
    // designed from all of them. Both values run from 0 to 1: on a 400 by 300 graph a frequency of
    // 0.5 lies at x = 200, and a gain of 0.75 is +18 dB at y = 75.
    auto& band = eq.getBand (k);
    band.filterType = type;
    band.set = true;
    band.enabled = true;
    band.freqParam->setValue (freq);
    band.gainParam->setValue (gain);
    eq.rebuildFilter (k);
}

// Marks every band unused and drops the equaliser's focus, for tests that need a known start.
// Types, frequencies and gains keep their values, and no filter is rebuilt, so a band brought back
// later starts from whatever it held.
void clearBands (ParityEQAP& eq)
{
    for (int k = 0; k < eq.getNumBands(); ++k)
        eq.getBand (k).set = false;
    eq.focusedBand = -1;
}
} // namespace

//==============================================================================
TEST (SpectrumRules, BandsGapsSmoothingAndFallFollowTheirFormulas)
{
    using namespace SpectrumRules;
    // One band per pixel, held between 256 and 2048: a width of 100 is raised to 256, 300 stays as
    // it is, and 4000 is cut to 2048.
    EXPECT_EQ (bandCount (100), 256);
    EXPECT_EQ (bandCount (300), 300);
    EXPECT_EQ (bandCount (4000), 2048);

    struct GapCase { std::vector<float> in, out; };
    // A negative value marks a band without data. Between two known bands the gap is filled along
    // a straight line, so 2, -1, -1, 5 becomes 2, 3, 4, 5. A gap at either end repeats the nearest
    // known value, and with nothing known the result is all zeros.
    const GapCase gaps[] = {
        { { 2, -1, 4 }, { 2, 3, 4 } },
        { { 2, -1, -1, 5 }, { 2, 3, 4, 5 } },
        { { -1, -1, 4 }, { 4, 4, 4 } },
        { { 1, -1, -1 }, { 1, 1, 1 } },
        { { -1, -1, -1 }, { 0, 0, 0 } },
    };

    for (const auto& c : gaps)
    {
        std::vector<float> out (c.in.size());
        fillGaps (c.in.data(), out.data(), (int) c.in.size());
        EXPECT_EQ (out, c.out);
    }

    // A single 60 at band 0 spreads over three values at band 0, four at band 1, five at band 2.
    std::vector<float> spike (8, 0.0f), smooth (8);
    spike[0] = 60.0f;
    smoothBands (spike.data(), smooth.data(), 8);
    // The average covers up to two bands on each side and divides by the bands that exist: 60 / 3
    // = 20, 60 / 4 = 15, 60 / 5 = 12. Band 3 averages bands 1 to 5, which no longer include the
    // spike, hence 0.
    EXPECT_FLOAT_EQ (smooth[0], 20.0f);
    EXPECT_FLOAT_EQ (smooth[1], 15.0f);
    EXPECT_FLOAT_EQ (smooth[2], 12.0f);
    EXPECT_FLOAT_EQ (smooth[3], 0.0f);

    // s is the new value, o the one drawn before, and drawn what comes out. A larger value is
    // taken at once, while a smaller one lets the old fall by 0.4 a frame: 1 after 2 draws 1.6,
    // and 0 after 0.3 stops at 0. In difference mode the sizes are compared without their sign and
    // the fall is towards zero, so 0.1 after -1 draws -0.6.
    struct FallCase { float s, o; bool difference; float drawn; };
    const FallCase falls[] = {
        { 3.0f, 2.0f, false, 3.0f },   { 1.0f, 2.0f, false, 1.6f },   { 0.0f, 0.3f, false, 0.0f },
        { -2.0f, 1.0f, true, -2.0f },  { 0.1f, -1.0f, true, -0.6f },  { 0.0f, -0.3f, true, 0.0f },
        { 0.0f, 0.3f, true, 0.0f },    { 0.0f, 0.0f, true, 0.0f },
    };

    for (const auto& c : falls)
        EXPECT_FLOAT_EQ (fallOff (c.s, c.o, c.difference), c.drawn) << c.s << " after " << c.o;

    // At a height of 200 an ordinary spectrum rests 5 pixels above the bottom and rises 50 pixels
    // per unit: 195 - 50 = 145. A difference has its zero at mid-height and moves 25 pixels per
    // unit either way, so -1 lies at 100 + 25 = 125.
    EXPECT_FLOAT_EQ (outlineY (0.0f, 200.0f, false), 195.0f);
    EXPECT_FLOAT_EQ (outlineY (1.0f, 200.0f, false), 145.0f);
    EXPECT_FLOAT_EQ (outlineY (0.0f, 200.0f, true), 100.0f);
    EXPECT_FLOAT_EQ (outlineY (-1.0f, 200.0f, true), 125.0f);
}

TEST_F (AnalyserViews, ASpectrumUsesItsWidthsBandsAndClosesItsOutlineAlongTheBottom)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (analyserRate, analyserBlock);
    FFTGraphView view (&analyser);

    for (auto [width, bands] : { std::pair { 100, 256 }, { 300, 300 }, { 4000, 2048 } })
    {
        view.setSize (width, 200);
        EXPECT_EQ (view.getNumBands(), bands);
    }

    // Whatever the bands, the outline closes along the bottom edge.
    view.setVisible (true);
    view.setSize (300, 200);
    // The audio has to be played before the frame, because painting is what takes the waiting data
    // and builds the outline.
    play (analyser, 40);
    frame (view);
    ASSERT_TRUE (view.hasOutline());
    EXPECT_EQ (view.getOutline().getBounds().getBottom(), 200.0f);
}

// Drives the view with a clock of its own, so that the end of the audio is a jump in a variable
// and not a real wait. The narrow view lives in its own block and is gone before the second view
// is made on the same analyser.
TEST_F (AnalyserViews, ASpectrumBelow50PixelsReadsNothingAndTheTrailFadesIn20FramesAfterTheAudioStops)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (analyserRate, analyserBlock);

    {
        FFTGraphView narrow (&analyser);
        narrow.setVisible (true);
        narrow.setSize (49, 200);
        play (analyser, 40);
        // Taken between the playing and the paint. An equal count afterwards shows that a view of
        // 49 pixels, one below the limit, took nothing from the queue.
        const int waiting = analyser.getNumReadyInQueue();
        frame (narrow);
        EXPECT_EQ (analyser.getNumReadyInQueue(), waiting);
        EXPECT_FALSE (narrow.hasOutline());
    }

    FFTGraphView view (&analyser);
    view.setVisible (true);
    view.setSize (300, 200);
    juce::uint32 now = 0;
    // The view asks this function for the time. The lambda refers to now, so each later assignment
    // to that variable moves the view's clock.
    view.milliseconds = [&] { return now; };

    for (int f = 0; f < 10; ++f)
    {
        play (analyser, 5);
        // Setting the clock to the last block's time makes the audio look fresh to the view, which
        // keeps it active while the frames go by.
        now = analyser.getLastBlockTime();
        frame (view);
    }

    ASSERT_TRUE (view.isActive());
    EXPECT_EQ (view.getActivity(), 100.0f);

    now += 1000; // no audio since
    // Each frame without audio takes 5 off the activity: 100 - 19 x 5 = 5, and the twentieth frame
    // brings it to 0. The view already counts as inactive while the trail is still fading.
    for (int f = 0; f < 19; ++f)
        frame (view);
    EXPECT_FALSE (view.isActive());
    EXPECT_EQ (view.getActivity(), 5.0f);
    frame (view);
    EXPECT_EQ (view.getActivity(), 0.0f);
}

TEST_F (AnalyserViews, InsideTheOutlineTheTrailCarriesTheGradientsColour)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (analyserRate, analyserBlock);
    FFTGraphView view (&analyser);
    view.setVisible (true);
    view.setSize (400, 200);
    // The clock stays at the last block's time, so the view is active in every one of the 30
    // frames however slowly the test runs.
    view.milliseconds = [&] { return analyser.getLastBlockTime(); };

    for (int f = 0; f < 30; ++f)
    {
        play (analyser, 5);
        frame (view);
    }

    ASSERT_TRUE (view.hasOutline());
    const auto& trail = view.getTrail();
    const int x = 200;
    const float top = view.getOutline().getBounds().getY();
    // The sample below is read at y = 180, near the floor at 195. An outline whose highest point
    // is above 150 shows that the noise was drawn as more than a line along the bottom.
    ASSERT_LT (top, 150.0f) << "noise lifts the outline well above the floor";

    // The gradient runs across the width, so x = 200 of 400 reads it at 0.5. Hue is compared and
    // not the whole colour, because the trail's fading changes the alpha; the alpha only has to be
    // above zero.
    const auto expected = view.getGradient().getColourAtPosition ((double) x / 400.0);
    const auto inside = trail.getPixelAt (x, 180);
    EXPECT_GT (inside.getAlpha(), 0);
    EXPECT_NEAR (inside.getHue(), expected.getHue(), 0.05f);
    EXPECT_EQ (trail.getPixelAt (x, 1).getAlpha(), 0) << "nothing reaches the top row";
}

TEST_F (AnalyserViews, OnceStillTheTrailDriftsUpAndRightByAPixelPer200AndFadesEachFrame)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (analyserRate, analyserBlock);
    FFTGraphView view (&analyser);
    view.differenceMode = true; // thin strokes: the trail has edges to follow
    view.setVisible (true);
    view.setSize (400, 200);
    juce::uint32 now = 0;
    view.milliseconds = [&] { return now; };

    for (int f = 0; f < 30; ++f)
    {
        play (analyser, 5);
        now = analyser.getLastBlockTime();
        frame (view);
    }

    // Still: the activity runs out (20 frames), after which nothing more is drawn into the trail.
    now += 1000;
    // These 20 frames bring the activity from 100 to 0 at 5 a frame. The comparison below needs
    // that: with any activity left, a new stroke could brighten pixels that should only move and
    // fade.
    for (int f = 0; f < 20; ++f)
        frame (view);
    ASSERT_EQ (view.getActivity(), 0.0f);

    // A juce::Image is a handle to shared pixels, so a plain copy would change along with the
    // trail. createCopy keeps the pixels as they were before the next frame.
    const auto before = view.getTrail().createCopy();
    frame (view);
    const auto& after = view.getTrail();

    // 400 pixels wide: 2 pixels a frame; each alpha times 0.9 to 1.0.
    const int d = 400 / 200;
    int compared = 0;
    // The 20-pixel margin keeps the shifted position, 2 to the right and 2 up, inside the 400 by
    // 200 image. Taking every seventh column is enough to find strokes.
    for (int x = 20; x < 380; x += 7)
        for (int y = 20; y < 180; ++y)
        {
            const int a = before.getPixelAt (x, y).getAlpha();
            const int b = after.getPixelAt (x + d, y - d).getAlpha();
            // Faint pixels are left out, since rounding to whole alpha steps weighs too much there
            // for the 0.9 factor to be checked.
            if (a < 40)
                continue;
            ++compared;
            ASSERT_LE (b, a) << "faded, at " << x << ", " << y;
            // The extra 1 allows for rounding: an alpha of 100 has to arrive as 89 to 100.
            ASSERT_GE (b, (int) (0.9f * (float) a) - 1) << "moved there, at " << x << ", " << y;
        }
    // Without this count the loop would pass on an empty trail, as every pixel would have been
    // skipped.
    EXPECT_GT (compared, 20) << "the trail holds something to follow";
}

//==============================================================================
TEST_F (AnalyserViews, TheMultibandPanelSplitsItsSpectrumAndFourSlidersByTheirRule)
{
    auto eq = makePrepared<MultiBandEQProcessor>();
    MultiBandEQ_UI panel (eq.get());
    EXPECT_EQ (panel.getName(), "MultiBand EQ");
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 450, 250));

    struct Case { int w, h; juce::Rectangle<int> spectrum; int sliderW, sliderH; };
    // The spectrum takes 55 percent of the height rounded down, 137 of 250 and 165 of 300, and the
    // sliders take the rest. Each slider is a quarter of the width rounded down, so at 450 four
    // sliders of 112 leave the last 2 pixels free.
    for (const Case& c : { Case { 450, 250, { 0, 0, 450, 137 }, 112, 113 }, Case { 300, 300, { 0, 0, 300, 165 }, 75, 135 } })
    {
        panel.setSize (c.w, c.h);
        EXPECT_EQ (panel.getSpectrum().getBounds(), c.spectrum);

        for (int band = 1; band <= 4; ++band)
            EXPECT_EQ (panel.getSlider (band).getBounds(), juce::Rectangle<int> ((band - 1) * c.sliderW, c.spectrum.getBottom(), c.sliderW, c.sliderH));
    }

    const char* names[] = { "Low", "Mid", "Mid Hi", "Hi" };
    for (int band = 1; band <= 4; ++band)
        EXPECT_EQ (panel.getSlider (band).getMidiParam(), eq->getControlParameter (band)) << names[band - 1];

    EXPECT_EQ (panel.getSpectrum().getAnalyser(), &eq->getAnalyser());
    // Child 0 is painted first and therefore lies behind its siblings.
    EXPECT_EQ (panel.getChildComponent (0), &panel.getSpectrum()) << "the spectrum first, under the sliders";

    // A list of three parameters binds two sliders and leaves the other two unbound.
    hollowtap::test::ParamTestProcessor three;
    // Asking for index 2 leaves the list with indices 0 to 2. Slider number n is bound to
    // parameter n, so slider 3 is the first to reach past the end, and it has to get a null
    // pointer instead of a parameter.
    three.getMidiParam (2);
    ASSERT_EQ (three.getNumParams(), 3);
    EXPECT_NE (MultiBandEQ_UI::sliderParameter (&three, 1), nullptr);
    EXPECT_NE (MultiBandEQ_UI::sliderParameter (&three, 2), nullptr);
    EXPECT_EQ (MultiBandEQ_UI::sliderParameter (&three, 3), nullptr);
    EXPECT_EQ (MultiBandEQ_UI::sliderParameter (&three, 4), nullptr);
}

//==============================================================================
TEST (ParaEQRules, AxesAndStoredChoicesFollowTheirFormulas)
{
    using namespace ParaEQRules;
    struct Case { const char* what; float actual, expected; };
    // The frequency axis is not linear: 800 Hz is already half-way between 20 Hz and 20 kHz. The
    // gain axis is, with 72 dB over the height: y = 75 of 300 is 36 - 72 x 75 / 300 = 18 dB. A
    // band without gain is placed by (1 - 0.3 - 0.1) x 300 = 180, held between 0 and the height.
    const Case cases[] = {
        { "20 Hz at the left", xForFrequency (20.0f, 400.0f), 0.0f },
        { "800 Hz in the middle", xForFrequency (800.0f, 400.0f), 200.0f },
        { "20 kHz at the right", xForFrequency (20000.0f, 400.0f), 400.0f },
        { "below 20 Hz clamps", xForFrequency (5.0f, 400.0f), 0.0f },
        { "above 20 kHz clamps", xForFrequency (30000.0f, 400.0f), 400.0f },
        { "+36 dB at the top", yForGain (36.0f, 300.0f), 0.0f },
        { "0 dB at mid-height", yForGain (0.0f, 300.0f), 150.0f },
        { "-36 dB at the bottom", yForGain (-36.0f, 300.0f), 300.0f },
        { "back from the top", gainForY (0.0f, 300.0f), 36.0f },
        { "back from 75 px", gainForY (75.0f, 300.0f), 18.0f },
        { "gainless: (1 - q - m) H", gainlessY (0.3f, 0.1f, 300.0f), 180.0f },
        { "gainless: clamped at the top", gainlessY (0.9f, 0.5f, 300.0f), 0.0f },
        { "gainless: clamped at the bottom", gainlessY (0.0f, -0.5f, 300.0f), 300.0f },
        { "length S", lengthMs (0), 50.0f },
        { "length M", lengthMs (1), 100.0f },
        { "length L", lengthMs (2), 250.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.actual, c.expected, 1.0e-3f) << c.what;

    EXPECT_EQ (storedChoice (2, 1), 2);
    // Only a whole number from 0 to 2 is taken as a choice. The text "2" and the number 1.5 could
    // be converted, but they too read as the default, like an empty or out-of-range value.
    for (const juce::var& bad : { juce::var(), juce::var (3), juce::var (-1), juce::var (1.5), juce::var ("2") })
        EXPECT_EQ (storedChoice (bad, 7), 7) << bad.toString();

    for (int type = 0; type <= 9; ++type)
        EXPECT_EQ (typeHasGain (type), type >= 5 && type <= 8) << type;
}

TEST_F (AnalyserViews, AGraphClickFocusesTheNearestLowerBandWithin16PixelsAndAnEmptyOneDragsNothing)
{
    auto eq = makePrepared<ParityEQAP>();
    clearBands (*eq);
    ParaFreqGraph graph (eq.get());
    graph.setSize (400, 300);

    placeBand (*eq, 2, 0.5f, 0.5f);
    // With two bands at the same point the distance cannot decide between them, so the lower index
    // has to win.
    placeBand (*eq, 5, 0.5f, 0.5f); // on top of band 2
    const auto at = graph.getFilterXY (2, true);
    ASSERT_EQ (at, graph.getFilterXY (2, false)) << "a peak's marker and handle coincide";

    struct Case { float dx; int focused; };
    // The reach of 16 pixels includes its end: 16.0 focuses band 2 and 16.1 focuses none. The last
    // case clicks right on the handle again, because the checks after the loop need band 2
    // focused.
    for (const Case& c : { Case { 16.0f, 2 }, Case { 16.1f, -1 }, Case { 0.0f, 2 } })
    {
        graph.mouseDown (pointerAt (graph, at + juce::Point<float> (c.dx, 0.0f)));
        graph.mouseUp (pointerAt (graph, at));
        EXPECT_EQ (graph.getFocusedFilter(), c.focused) << c.dx;
    }

    EXPECT_EQ (eq->focusedBand, 2);
    EXPECT_EQ (graph.getXParam(), eq->getBand (2).freqParam);
    EXPECT_EQ (graph.getYParam(), eq->getBand (2).gainParam);

    // A press on empty space leaves nothing to drag.
    const float freq = eq->getBand (2).freqParam->getValue(), gain = eq->getBand (2).gainParam->getValue();
    graph.mouseDown (pointerAt (graph, { 20.0f, 20.0f }));
    graph.mouseDrag (pointerAt (graph, { 300.0f, 250.0f }, { 20.0f, 20.0f }));
    graph.mouseUp (pointerAt (graph, { 300.0f, 250.0f }));
    EXPECT_EQ (graph.getFocusedFilter(), -1);
    EXPECT_EQ (eq->getBand (2).freqParam->getValue(), freq);
    EXPECT_EQ (eq->getBand (2).gainParam->getValue(), gain);

    // A focused band follows the drag.
    graph.mouseDown (pointerAt (graph, at));
    graph.mouseDrag (pointerAt (graph, { 100.0f, 75.0f }, at));
    graph.mouseUp (pointerAt (graph, { 100.0f, 75.0f }));
    EXPECT_FLOAT_EQ (eq->getBand (2).freqParam->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (eq->getBand (2).gainParam->getValue(), 0.75f);
}

// Repeats the empty press with a whole editor, where the equaliser's change messages also reach
// the graph. Such a message must not bring the focus back to band 2 between the press and the
// drag, or the drag would move that band.
TEST_F (AnalyserViews, InTheEditorAnEmptyPressThenADragMovesNoBandThoughTheCurvesAnnounceEveryFrame)
{
    auto eq = makePrepared<ParityEQAP>();
    clearBands (*eq);
    placeBand (*eq, 2, 0.5f, 0.5f);
    ParityEditor editor (eq.get());
    auto& graph = editor.getGraph();
    const auto at = graph.getFilterXY (2, true);

    graph.mouseDown (pointerAt (graph, at));
    graph.mouseUp (pointerAt (graph, at));
    ASSERT_EQ (eq->focusedBand, 2);
    const float freq = eq->getBand (2).freqParam->getValue(), gain = eq->getBand (2).gainParam->getValue();

    const juce::Point<float> empty (20.0f, 20.0f), to (300.0f, 250.0f);
    graph.mouseDown (pointerAt (graph, empty));
    // A frame between the press and the drag: the curves are redrawn and announced.
    eq->refreshResponseCurves (graph.getWidth());
    // Delivers the announcement at once, on this thread, so it is certain to arrive between the
    // press and the drag.
    eq->dispatchPendingMessages();
    graph.mouseDrag (pointerAt (graph, to, empty));
    graph.mouseUp (pointerAt (graph, to));

    EXPECT_EQ (graph.getFocusedFilter(), -1);
    EXPECT_EQ (eq->getBand (2).freqParam->getValue(), freq);
    EXPECT_EQ (eq->getBand (2).gainParam->getValue(), gain);

    // The band chooser moving the equaliser's focus still brings the graph along.
    editor.getChooser().menuChosen (5 + 1);
    eq->dispatchPendingMessages();
    EXPECT_EQ (graph.getFocusedFilter(), 5);
    EXPECT_EQ (graph.getXParam(), eq->getBand (5).freqParam);
}

TEST_F (AnalyserViews, ADoubleClickFocusesANearBandOrCreatesOneAtTheClickUntilNoneIsFree)
{
    auto eq = makePrepared<ParityEQAP>();
    clearBands (*eq);
    ParaFreqGraph graph (eq.get());
    graph.setSize (400, 300);

    placeBand (*eq, 0, 0.5f, 0.5f);
    // The offset of 8 and 9 pixels is a distance of about 12, inside the reach of 16, so the
    // double click focuses band 0 and creates nothing.
    const auto near = graph.getFilterXY (0, false) + juce::Point<float> (8.0f, 9.0f);
    graph.mouseDoubleClick (pointerAt (graph, near, near, false, 2));
    EXPECT_EQ (graph.getFocusedFilter(), 0);
    EXPECT_EQ (eq->focusedBand, 0);

    // Away from it: band 1, the first free one, at the click: 75 px down is +18 dB.
    graph.mouseDoubleClick (pointerAt (graph, { 100.0f, 75.0f }, { 100.0f, 75.0f }, false, 2));
    auto& made = eq->getBand (1);
    EXPECT_TRUE (made.set.load());
    EXPECT_TRUE (made.enabled.load());
    EXPECT_FLOAT_EQ (made.freqParam->getValue(), 0.25f);
    EXPECT_NEAR (made.gainParam->getParamValue(), 18.0f, 1.0e-3f);
    EXPECT_EQ (graph.getFocusedFilter(), 1);
    EXPECT_EQ (eq->focusedBand, 1);

    // With every band marked as used there is none left to create. The graph then drops its own
    // focus to -1, while the equaliser keeps the band it had focused last.
    for (int k = 0; k < eq->getNumBands(); ++k)
        eq->getBand (k).set = true;

    graph.mouseDoubleClick (pointerAt (graph, { 380.0f, 280.0f }, { 380.0f, 280.0f }, false, 2));
    EXPECT_EQ (graph.getFocusedFilter(), -1) << "with none free, nothing is created or focused";
    EXPECT_EQ (eq->focusedBand, 1);
}

// Both parameters of a band share one popup menu, so the item number has to say which of them is
// meant. The test first checks that each submenu's numbers stay within their own range, then sends
// codes for one parameter and looks at both.
TEST_F (AnalyserViews, TheBandMenuOffsetsEachParametersItemsAndRoutesThemToThatParameterOnly)
{
    auto eq = makePrepared<ParityEQAP>();
    clearBands (*eq);
    ParaFreqGraph graph (eq.get());
    graph.setSize (400, 300);
    placeBand (*eq, 3, 0.4f, 0.6f);
    graph.setFocusedFilter (3);

    auto* x = graph.getXParam();
    auto* y = graph.getYParam();
    ASSERT_NE (x, nullptr);
    ASSERT_NE (y, nullptr);

    const auto menu = graph.buildBandMenu();
    juce::Array<int> headers;
    for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
    {
        auto& item = top.getItem();
        headers.add (item.itemID);
        ASSERT_NE (item.subMenu, nullptr);
        const int low = item.itemID == 1 ? ParaEQRules::xMenuOffset : ParaEQRules::yMenuOffset;

        // The second argument makes the iterator go down into nested submenus too. Entries with id
        // 0 cannot be chosen, so they need no offset.
        for (juce::PopupMenu::MenuItemIterator it (*item.subMenu, true); it.next();)
            if (it.getItem().itemID != 0)
            {
                EXPECT_GE (it.getItem().itemID, low);
                EXPECT_LT (it.getItem().itemID, low + ParaEQRules::xMenuOffset);
            }
    }
    EXPECT_EQ (headers, juce::Array<int> ({ 1, 2 }));

    // Both parameters start from the same beat quantising with the same range, so a difference
    // seen afterwards comes from the codes sent.
    for (auto* p : { x, y })
        p->getParam()->setQProps (QuantizeType::beat, { 0.0f, 1.0f });

    struct Case { int code; std::function<bool (MidiParam&)> acted; };
    // Each code is the number before an offset is added, paired with the change it has to cause.
    // The larger ones carry their choice in the last digits: 50003 sets beat grid 3, and 60011
    // sets key 11.
    const Case cases[] = {
        { 221, [] (MidiParam& p) { return p.isMidiLearnEnabled(); } },
        { 50003, [] (MidiParam& p) { return p.getParam()->getBeatGrid() == 3; } },
        { 60011, [] (MidiParam& p) { return p.getParam()->getQKey() == 11; } },
        { 12, [] (MidiParam& p) { return p.isInverted(); } },
    };

    // The y parameter goes first because x is still untouched then, so any effect on x shows a
    // wrong route. In the second loop y already has every setting, which is why only x is checked.
    for (const auto& c : cases)
    {
        FreqGraphMenuCallback (ParaEQRules::yMenuOffset + c.code, &graph, x, y);
        EXPECT_TRUE (c.acted (*y)) << c.code;
        EXPECT_FALSE (c.acted (*x)) << c.code << " reached the other parameter";
    }

    for (const auto& c : cases)
    {
        FreqGraphMenuCallback (ParaEQRules::xMenuOffset + c.code, &graph, x, y);
        EXPECT_TRUE (c.acted (*x)) << c.code;
    }
}

// Reads the colour rule directly through bandColour, then checks a pixel of the drawn graph. An
// unfocused band keeps its hue at half the saturation and 0.3 of the alpha, and one switched off
// loses its saturation whether focused or not.
TEST_F (AnalyserViews, GraphColoursGreyAnOffBandDimUnfocusedOnesAndFillTheFocusedMarkerInItsColour)
{
    auto eq = makePrepared<ParityEQAP>();
    clearBands (*eq);
    ParaFreqGraph graph (eq.get());
    graph.setSize (400, 300);

    placeBand (*eq, 0, 0.3f, 0.5f);
    placeBand (*eq, 1, 0.7f, 0.8f);
    graph.setFocusedFilter (0);

    const auto own0 = eq->getBand (0).colour, own1 = eq->getBand (1).colour;
    EXPECT_EQ (graph.bandColour (0), own0);
    EXPECT_NEAR (graph.bandColour (1).getFloatAlpha(), own1.getFloatAlpha() * 0.3f, 0.01f);
    EXPECT_NEAR (graph.bandColour (1).getSaturation(), own1.getSaturation() * 0.5f, 0.01f);

    eq->getBand (0).enabled = false;
    EXPECT_EQ (graph.bandColour (0).getSaturation(), 0.0f);
    EXPECT_NEAR (graph.bandColour (0).getFloatAlpha(), 0.66f, 0.01f);
    eq->getBand (0).enabled = true;

    // A low-pass has no gain: its marker and handle may coincide; nothing turns into NaN.
    placeBand (*eq, 2, 0.5f, 0.5f, FilterBand::lowPass);
    graph.refreshGraph();
    // A marker and a handle at the same point have a distance of zero, and dividing by it would
    // give a value that is not a number. One such coordinate would spoil the path it is added to,
    // so every point and the bounds of the responses are checked.
    for (const bool marker : { true, false })
    {
        const auto p = graph.getFilterXY (2, marker);
        EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y)) << (marker ? "marker " : "handle ") << p.toString();
    }
    EXPECT_TRUE (std::isfinite (graph.getFilterY (2)));
    for (const int k : { -1, 2 })
    {
        const auto bounds = eq->getFreqResponse (k).getBounds();
        EXPECT_TRUE (std::isfinite (bounds.getY()) && std::isfinite (bounds.getBottom())) << "response " << k;
    }

    const auto& image = graph.graphImages[0];
    // Three pixels above the centre is still within the filled marker of band 0, but clear of the
    // line that crosses its middle.
    const auto centre = graph.getFilterXY (0, false).roundToInt();
    const auto inside = image.getPixelAt (centre.x, centre.y - 3); // inside the ring, off the total's line
    EXPECT_NEAR (inside.getHue(), own0.getHue(), 0.04f);
    EXPECT_GT (inside.getSaturation(), 0.3f);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 255) << "the canvas is opaque";
}

// Three graphs are opened in turn on one equaliser. The first starts from the defaults and changes
// them, the second reads back what was stored, and the third finds values outside the range. Each
// earlier graph is destroyed first, so the choices can only have survived in the equaliser's
// settings.
TEST_F (AnalyserViews, TheSpectrumOptionsStartAtTheirDefaultsReadBadValuesAsThemAndKeepTheLength)
{
    auto eq = makePrepared<ParityEQAP>();

    {
        ParaFreqGraph graph (eq.get());
        auto& o = graph.getOptions();
        EXPECT_EQ (o.display, 1);
        EXPECT_EQ (o.colour, 2);
        EXPECT_EQ (o.length, 1);
        EXPECT_TRUE (o.getDisplayButton (1).getToggleState()) << "In/Out";
        EXPECT_TRUE (o.getColourButton (2).getToggleState()) << "Highlight";
        EXPECT_TRUE (graph.isHighlighting());
        EXPECT_TRUE (graph.getInputView().isVisible());
        EXPECT_TRUE (graph.getOutputView().isVisible());
        EXPECT_FALSE (graph.getDifferenceView().isVisible());
        EXPECT_TRUE (graph.getDifferenceView().differenceMode);

        // The boundary for the "fft" button: a graph 100 pixels high hides it, and one pixel more
        // shows it.
        for (auto [height, shown] : { std::pair { 100, false }, { 101, true } })
        {
            graph.setSize (400, height);
            EXPECT_EQ (graph.getFFTButton().isVisible(), shown) << height;
        }

        // The sizes agree with the next power of two above the length at 48 kHz: 50 ms is 2400
        // samples and gives 4096, and 250 ms is 12000 samples and gives 16384.
        for (auto [choice, size] : { std::pair { 0, 4096 }, { 2, 16384 } })
        {
            press (o.getLengthButton (choice));
            for (auto* a : { &eq->getInputAnalyser(), &eq->getOutputAnalyser(), &eq->getDifferenceAnalyser() })
                EXPECT_EQ (a->getFFTSize(), size);
        }

        // A preparation sets the analysers back to 100 ms; the graph puts its choice back.
        eq->prepareToPlay (analyserRate, analyserBlock);
        // The graph puts its choice back through the message loop, so the test has to pump
        // messages. It waits for all three analysers together, because they need not change in the
        // same step.
        EXPECT_TRUE (pumpUntil ([&] { return eq->getOutputAnalyser().getFFTSize() == 16384
                                             && eq->getInputAnalyser().getFFTSize() == 16384
                                             && eq->getDifferenceAnalyser().getFFTSize() == 16384; },
                                analyserPatienceMs));

        press (o.getDisplayButton (2));
        EXPECT_TRUE (graph.getDifferenceView().isVisible());
        EXPECT_FALSE (graph.getOutputView().isVisible());
        press (o.getColourButton (0));
        EXPECT_FALSE (graph.isHighlighting());
    }

    // What was chosen is stored and read back; values out of range read as the defaults.
    {
        ParaFreqGraph graph (eq.get());
        EXPECT_EQ (graph.getOptions().display, 2);
        EXPECT_EQ (graph.getOptions().colour, 0);
        EXPECT_EQ (graph.getOptions().length, 2);
    }

    // The accepted range is 0 to 2, so all three values read as the defaults 1, 2 and 1. Length 1
    // is 100 ms, 4800 samples at 48 kHz, hence the size of 8192 checked at the end.
    eq->setSetting ("fft_display", 5);
    eq->setSetting ("fft_color", -1);
    eq->setSetting ("fft_length", 9);
    ParaFreqGraph graph (eq.get());
    EXPECT_EQ (graph.getOptions().display, 1);
    EXPECT_EQ (graph.getOptions().colour, 2);
    EXPECT_EQ (graph.getOptions().length, 1);
    EXPECT_EQ (eq->getOutputAnalyser().getFFTSize(), 8192);
}

//==============================================================================
TEST_F (AnalyserViews, TheEditorLaysOutGraphChooserControlsAndSideStripByItsSize)
{
    auto eq = makePrepared<ParityEQAP>();
    ParityEditor editor (eq.get());
    EXPECT_EQ (editor.getName(), "Para EQ UI");
    EXPECT_EQ ((int) editor.getProperties()["miniview"], 1);
    using R = juce::Rectangle<int>;

    // One pixel below the width of 800 the graph takes the whole editor. It also has to be the
    // last child, since the controls stay children and would otherwise be painted over it.
    editor.setSize (799, 400);
    EXPECT_EQ (editor.getGraph().getBounds(), R (0, 0, 799, 400));
    EXPECT_EQ (editor.getChildComponent (editor.getNumChildComponents() - 1), &editor.getGraph()) << "in front";

    // The parts are 4 pixels apart. The strip on the right is 24 wide, so the graph ends at 800 -
    // 24 - 4 = 772. The bottom row is 20 high and starts at 376, so the graph ends at 372. The
    // band controls fill 24 to 772, which is the width of 748 that the control tests use.
    editor.setSize (800, 400);
    EXPECT_EQ (editor.getChooser().getBounds(), R (0, 376, 20, 20));
    EXPECT_EQ (editor.getBandControls().getBounds(), R (24, 376, 748, 20));
    EXPECT_EQ (editor.getGraph().getBounds(), R (0, 0, 772, 372));
    EXPECT_EQ (editor.getMixSlider().getBounds(), R (776, 0, 24, 74));
    EXPECT_EQ (editor.getMeter().getBounds(), R (776, 78, 24, 148));
    EXPECT_EQ (editor.getLimiterPanel().getBounds(), R (776, 230, 24, 120));
    EXPECT_EQ (editor.getExpandButton().getButtonText(), "<<");

    // The click lays the editor out again before it returns. The strip grows to 70 pixels,
    // starting at 730, and the graph gives up the difference: 730 - 4 = 726.
    press (editor.getExpandButton());
    EXPECT_EQ (editor.getGraph().getBounds(), R (0, 0, 726, 372));
    EXPECT_EQ (editor.getLimiterPanel().getBounds(), R (730, 230, 66, 118));
    EXPECT_EQ (editor.getMixSlider().getBounds(), R (740, 10, 50, 50));
    EXPECT_EQ (editor.getExpandButton().getButtonText(), ">>");
}

// Follows one band through its life: made by the chooser, given other types, switched off and
// removed. The steps build on each other, since each finds band 3 focused as the one before left
// it.
TEST_F (AnalyserViews, BandControlsShowTheFocusedBandAndActOnlyOnIt)
{
    auto eq = makePrepared<ParityEQAP>();
    clearBands (*eq);
    ParityEditor editor (eq.get());
    editor.setSize (800, 400);
    auto& controls = editor.getBandControls();

    // With no band focused nothing acts.
    for (juce::Button* b : { (juce::Button*) &controls.getEnableButton(), (juce::Button*) &controls.getRemoveButton(),
                             (juce::Button*) &controls.getLeftButton() })
        press (*b);
    for (int k = 0; k < eq->getNumBands(); ++k)
    {
        EXPECT_FALSE (eq->getBand (k).set.load());
        EXPECT_TRUE (eq->getBand (k).use_L.load());
    }

    // Band 4 chosen while unused: made at the middle frequency, focused and designed at the next block.
    editor.getChooser().menuChosen (4);
    auto& band = eq->getBand (3);
    EXPECT_TRUE (band.set.load());
    EXPECT_TRUE (band.enabled.load());
    EXPECT_FLOAT_EQ (band.freqParam->getValue(), 0.5f);
    EXPECT_EQ (eq->focusedBand, 3);
    // The graph learns of the new focus through a message and not inside menuChosen, so the
    // messages have to be pumped before its focus or the sliders' binding is checked.
    EXPECT_TRUE (pumpUntil ([&] { return editor.getGraph().getFocusedFilter() == 3; }, analyserPatienceMs));
    EXPECT_EQ (controls.getSlider (0).getMidiParam(), band.freqParam);
    // The design happens on the audio side at the start of the next block, so one block has to run
    // before the curves are refreshed. Without it band 3 would have no response to show.
    play (*eq, 1);
    eq->refreshResponseCurves (64);
    EXPECT_FALSE (eq->getFreqResponse (3).isEmpty()) << "designed";

    // Without gain: only Freq and Q, half of the rest each.
    band.filterType = FilterBand::lowPass;
    eq->rebuildFilter (3);
    controls.refreshUI();
    EXPECT_FALSE (controls.getSlider (1).isVisible());
    EXPECT_EQ (controls.getSlider (0).getWidth(), controls.getSlider (2).getWidth());
    // The width left over from the order box, 748 - o, loses five gaps of 1 pixel and three
    // squares of 17, 56 in all. The two sliders share the remainder equally.
    const int s = 17, m = 1, o = controls.getOrderCombo().getRight();
    EXPECT_EQ (controls.getSlider (0).getWidth(), (748 - o - 5 * m - 3 * s) / 2);

    // A peak of type 7 and an order of 3 survive a refresh; only a different choice is written.
    band.filterType = FilterBand::peak;
    band.order = 3;
    controls.refreshUI();
    EXPECT_EQ (band.filterType.load(), (int) FilterBand::peak);
    EXPECT_EQ (band.order.load(), 3);
    EXPECT_EQ (controls.getTypeChooser().getSelectedId(), (int) FilterBand::defaultPeak);
    controls.getTypeChooser().menuChoice (2); // the high-pass item
    EXPECT_EQ (band.filterType.load(), (int) FilterBand::highPass);
    // A high-pass has no gain, so choosing it also has to switch the gain parameter off.
    EXPECT_FALSE (band.gainParam->isEnabled());

    // The panel is filled in the band's colour, at half brightness and a third of the alpha.
    const auto image = snapshot (controls);
    EXPECT_TRUE (coloursNear (pixelAt (image, 0, 0), band.colour.withBrightness (0.5f).withAlpha (0.33f), 3));

    // "enable" off greys the band but keeps it drawn; "X" removes it and keeps the focus.
    press (controls.getEnableButton());
    EXPECT_FALSE (band.enabled.load());
    EXPECT_EQ (editor.getGraph().bandColour (3).getSaturation(), 0.0f);
    press (controls.getRemoveButton());
    EXPECT_FALSE (band.set.load());
    EXPECT_EQ (eq->focusedBand, 3);
}

TEST_F (AnalyserViews, ABandsGainAppliesForShelvesAndPeaksWhetherTheBandIsOnOrOff)
{
    auto eq = makePrepared<ParityEQAP>();
    auto& band = eq->getBand (0);

    for (bool on : { true, false })
        for (int type = 1; type <= 8; ++type)
        {
            // The parameter's state changes in rebuildFilter, so the fields are written before the
            // call. Types 5 to 8 use the gain, and the answer must not depend on enabled, or the
            // gain of a band that is off could not be prepared.
            band.set = true;
            band.enabled = on;
            band.filterType = type;
            eq->rebuildFilter (0);
            EXPECT_EQ (band.gainParam->isEnabled(), type >= 5) << "type " << type << (on ? " on" : " off");
        }
}

TEST_F (AnalyserViews, AnUnusedBandFocusedThroughTheGraphIsCreatedAtTheMiddleFrequency)
{
    auto eq = makePrepared<ParityEQAP>();
    clearBands (*eq);
    ParaFreqGraph graph (eq.get());
    int calls = 0;
    graph.onFocusChanged = [&] { ++calls; };

    // Focusing an unused band takes the same route as creating one: it becomes used, at the middle
    // frequency, and the equaliser's focus follows. The second call with the same index returns
    // without another callback, so calls stays at 1.
    graph.setFocusedFilter (6);
    EXPECT_TRUE (eq->getBand (6).set.load());
    EXPECT_FLOAT_EQ (eq->getBand (6).freqParam->getValue(), 0.5f);
    EXPECT_EQ (eq->focusedBand, 6);
    graph.setFocusedFilter (6);
    EXPECT_EQ (calls, 1) << "the same band again changes nothing";
}

//==============================================================================
TEST (AutoFilterRules, TheShownSpanAndTheTypeItemFollowTheirRules)
{
    using AutoFilterRules::shownSpan;
    // The span holds at least -6 to 6 dB and grows with the curve up to 24 dB either way. So -10
    // to 2 becomes -10 to 6, and -3 to 40 becomes -6 to 24.
    EXPECT_EQ (shownSpan (0.0f, 0.0f), juce::Range<float> (-6.0f, 6.0f));
    EXPECT_EQ (shownSpan (-10.0f, 2.0f), juce::Range<float> (-10.0f, 6.0f));
    EXPECT_EQ (shownSpan (-3.0f, 40.0f), juce::Range<float> (-6.0f, 24.0f));
    EXPECT_EQ (shownSpan (-3.0f, 12.0f), juce::Range<float> (-6.0f, 12.0f));

    // Types 7 and 8 are the two peaks and share item 7. Numbers without an item, such as 0 and 9,
    // give 0, which selects nothing.
    for (auto [type, item] : { std::pair { 0, 0 }, { 1, 1 }, { 4, 4 }, { 7, 7 }, { 8, 7 }, { 9, 0 } })
        EXPECT_EQ (AutoFilterRules::typeItem (type), item) << type;
}

// For each theme the test paints the editors and compares the ink of each text with the pixels
// under it, taking the worst ratio. The editors are made anew for each theme, after its colours
// are built. The face is declared before them, so it outlives the children it shows.
TEST_F (AnalyserViews, TheEqualiserEditorsTogglesPlaceholderValuesAndGridLabelsReadOnWhatLiesUnderThemInEveryTheme)
{
    using hollowtap::test::ui::worstRatioOverPixels;
    auto eq = makePrepared<ParityEQAP>();
    auto multiband = makePrepared<MultiBandEQProcessor>();

    for (const auto base : hollowtap::test::ui::galleryThemeBases())
    {
        SCOPED_TRACE (base.toDisplayString (true));
        style.buildColors (base);

        hollowtap::test::ui::ThemeFace face;
        ParityEditor editor (eq.get());
        MultiBandEQ_UI panel (multiband.get());
        face.setSize (1270, 400);
        face.addAndMakeVisible (editor);
        face.addAndMakeVisible (panel);
        editor.setBounds (0, 0, 800, 400);
        panel.setBounds (810, 0, 450, 250);

        auto& graph = editor.getGraph();
        auto& chooser = editor.getChooser();
        auto& mix = editor.getMixSlider();
        auto& knobValue = panel.getSlider (1).getLabel();
        const auto toggleInk = [] (juce::TextButton& b) { return [&b] { return StyleRules::buttonTextColour (b); }; };
        // The cast is to a reference, so a panel of another type throws here and fails the test
        // instead of leaving a null pointer for later.
        auto& limiter = dynamic_cast<LimiterControl&> (editor.getLimiterPanel());
        // The limiter's knobs show in the side strip once it is widened.
        const auto expandSideStrip = [&]
        {
            editor.getExpandButton().setToggleState (true, juce::dontSendNotification);
            editor.resized();
        };
        const auto knobInk = [] (juce::Slider& s) { return [&s] { return s.findColour (StyleSheet::textColorId); }; };
        // The corners of the box the value is fitted in (in the knob's 9.5-pixel font), which must
        // lie inside the ring's inner edge: the circle 3 in, less half the ring's 6-pixel width.
        const auto insideKnob = [] (juce::Slider& s)
        {
            return [&s]
            {
            const auto box = StyleRules::rotaryValueBox ((float) s.getWidth(), (float) s.getHeight(), 9.5f).reduced (1.0f);
            const float innerRadius = (float) juce::jmin (s.getWidth(), s.getHeight()) / 2.0f - 6.0f;
            std::vector<juce::Point<int>> corners;
            for (auto corner : { box.getTopLeft(), box.getTopRight(), box.getBottomLeft(), box.getBottomRight() })
            {
                EXPECT_LE (corner.getDistanceFrom (box.getCentre()), innerRadius);
                corners.push_back (corner.roundToInt());
            }
            return corners;
            };
        };
        // The corners of each grid label's text, at its end of the box by the justification.
        std::vector<juce::Point<int>> gridLabelCorners;
        // The boxes are wider than the text, and only pixels under the text matter. A label to the
        // right of a vertical line starts at the left of its box, and the others end at the right.
        // The step of 1 back is needed because a rectangle's bottom right corner is just outside
        // it.
        for (const auto& line : graph.getGridLines())
        {
            if (line.label.isEmpty())
                continue;
            const auto box = line.labelBounds;
            const int textWidth = (int) std::ceil (themeFont (12.0f).getStringWidthFloat (line.label));
            const bool rightOfLine = line.vertical && box.getX() > line.position;
            const auto text = rightOfLine ? box.withWidth (textWidth) : box.withLeft (box.getRight() - textWidth);
            gridLabelCorners.push_back (text.getTopLeft());
            gridLabelCorners.push_back (text.getBottomRight() - juce::Point<int> (1, 1));
        }
        const auto toggled = [] (juce::TextButton& b, bool on) { return [&b, on] { b.setToggleState (on, juce::dontSendNotification); }; };
        // A toggle's left margin, top and bottom: its body's gradient ends, clear of the glyph.
        const std::vector<juce::Point<int>> toggleMargin { { 3, 4 }, { 3, 16 } };

        // Half way, a bar's caption crosses its empty part and its value's fill: an end of each.
        const auto barEnds = [] (juce::Component& bar)
        {
            return bar.getHeight() > bar.getWidth() ? std::vector<juce::Point<int>> { { bar.getWidth() / 2, 6 }, { bar.getWidth() / 2, bar.getHeight() - 7 } }
                                                    : std::vector<juce::Point<int>> { { 6, bar.getHeight() / 2 }, { bar.getWidth() - 7, bar.getHeight() / 2 } };
        };

        // One text to test: how to bring it into its state, where it lies, its ink and the points
        // to read. The ink is a function because it depends on the state and the theme. A filled
        // pointsOnceSetUp takes the place of points.
        struct Case
        {
            const char* what;
            std::function<void()> setUp;
            juce::Component* where;
            std::function<juce::Colour()> ink;
            std::vector<juce::Point<int>> points;
            std::function<std::vector<juce::Point<int>>()> pointsOnceSetUp = {}; // where the set-up moves things
        };

        // The order matters. The limiter's attack case widens the side strip, and the two after it
        // have no set-up and rely on the strip still being wide. The points of the mix bar are
        // taken while the list is built, when the strip is narrow and the bar upright.
        const Case cases[] {
            { "the \"i\" toggle, on", toggled (graph.infoButton, true), &graph.infoButton, toggleInk (graph.infoButton), toggleMargin },
            { "the \"i\" toggle, off", toggled (graph.infoButton, false), &graph.infoButton, toggleInk (graph.infoButton), toggleMargin },
            { "the \"fft\" toggle, off", toggled (graph.getFFTButton(), false), &graph.getFFTButton(), toggleInk (graph.getFFTButton()), toggleMargin },
            { "the \"fft\" toggle, on", toggled (graph.getFFTButton(), true), &graph.getFFTButton(), toggleInk (graph.getFFTButton()), toggleMargin },
            { "the mix value, half way", [&] { eq->getControlParameter (0)->setValue (0.5f); }, &mix, [&] { return mix.getLabel().captionColour(); },
              barEnds (mix) },
            { "the \"filter\" placeholder", [&] { eq->focusedBand = -1; }, &chooser, [&] { return chooser.placeholderInk(); },
              { { 1, 1 }, { chooser.getWidth() - 2, chooser.getHeight() - 2 } } },
            { "a multiband knob's value", {}, &knobValue, [&] { return knobValue.captionColour(); },
              { { 1, 1 }, { knobValue.getWidth() - 2, knobValue.getHeight() - 2 } } },
            // The grid is drawn only on screen; the snapshot shows what its labels' boxes lie on,
            // the faded border included.
            { "the grid's labels", {}, &graph, [&] { return graph.gridLabelInk(); }, gridLabelCorners },
            // Where the value lies, inside the ring: the limiter's face in the side strip.
            { "the limiter's attack value", expandSideStrip, &limiter.getAttackSlider(), knobInk (limiter.getAttackSlider()), {}, insideKnob (limiter.getAttackSlider()) },
            { "the limiter's release value", {}, &limiter.getReleaseSlider(), knobInk (limiter.getReleaseSlider()), {}, insideKnob (limiter.getReleaseSlider()) },
            // The "A" above the attack knob, in the panel's letters' ink: the ends of its line.
            { "the limiter's letters", {}, &limiter, [&] { return limiter.letterInk(); }, {},
              [&] { const auto a = limiter.getAttackSlider().getBounds(); return std::vector<juce::Point<int>> { { a.getX() + 2, a.getY() - 12 }, { a.getRight() - 3, a.getY() - 12 } }; } },
        };

        for (const auto& c : cases)
        {
            if (c.setUp)
                c.setUp();
            // The whole face is painted, not just the component, because a translucent part shows
            // what lies behind it. The points and the ink are asked for only after the set-up has
            // run.
            const auto image = snapshot (face);
            ASSERT_TRUE (c.where->isVisible()) << c.what;
            const auto points = c.pointsOnceSetUp ? c.pointsOnceSetUp() : c.points;
            EXPECT_GE (worstRatioOverPixels (image, face, *c.where, c.ink(), points), Contrast::forText) << c.what;
        }
    }

    style.buildColors (StyleSheet::defaultBaseColour());
}

TEST_F (AnalyserViews, TheAutoFilterEditorShowsTheGraphAloneWhenSmallAndItsSlidersByTheGainRule)
{
    auto filter = makePrepared<AutoFilterProcessor>();
    AutoFilterUI editor (filter.get());
    EXPECT_EQ (editor.getName(), "filter control");
    EXPECT_EQ ((int) editor.getProperties()["miniview"], 1);
    using R = juce::Rectangle<int>;
    using P = AutoFilterProcessor;

    // One pixel below the width of 600, where the graph stands alone.
    editor.setSize (599, 500);
    EXPECT_EQ (editor.getGraph().getBounds(), R (0, 0, 599, 500));
    EXPECT_FALSE (editor.getModRow().isVisible());
    EXPECT_FALSE (editor.getSlider (P::freqIndex).isVisible());

    struct Case { int type; bool gain; juce::Array<int> xs; int width; };
    // The sliders share the graph's width of 570: three of 190 when the type has gain, and two of
    // 285 when it has none. The low-pass case lists only two positions, so the loop below stops
    // before the gain slider, whose visibility is checked separately.
    for (const Case& c : { Case { FilterBand::peak, true, { 0, 190, 380 }, 190 }, Case { FilterBand::lowPass, false, { 0, 285 }, 285 } })
    {
        filter->setFilterType (c.type);
        editor.setSize (600, 500);
        // In the second pass the size is already 600 by 500, so setSize changes nothing and lays
        // nothing out. The direct call is what makes the layout follow the new type.
        editor.resized();
        EXPECT_EQ (editor.getGraph().getBounds(), R (0, 0, 570, 330));
        EXPECT_EQ (editor.getSlider (P::mixIndex).getBounds(), R (575, 0, 20, 330));
        EXPECT_EQ (editor.getSlider (P::gainIndex).isVisible(), c.gain);

        const int order[] = { P::freqIndex, P::resIndex, P::gainIndex };
        for (int i = 0; i < c.xs.size(); ++i)
            EXPECT_EQ (editor.getSlider (order[i]).getBounds(), R (c.xs[i], 330, c.width, 17)) << c.type;

        EXPECT_EQ (editor.getModRow().getBounds(), R (0, 351, 600, 149));
        EXPECT_TRUE (editor.getModRow().isVisible());
    }
}

TEST_F (AnalyserViews, TheFilterGraphFramesAFlatResponseInSixDecibelsAndCutsADeepNotchAtItsEdge)
{
    auto filter = makePrepared<AutoFilterProcessor>();
    FilterGraph graph (filter.get());
    graph.setSize (400, 200);

    // A peak of 0 dB leaves the signal as it is: the curve lies on the 0 dB line in the middle.
    filter->setFilterType (FilterBand::peak);
    filter->getControl (AutoFilterProcessor::gainIndex).setParamValue (0.0f);
    // The new type and gain reach the filter through the blocks played, so the graph is refreshed
    // only after them.
    play (*filter, 20);
    graph.refreshGraph();
    const auto flat = graph.getDrawnCurve().getBounds();
    // A level line has bounds of zero height, and isEmpty is true for those as well. The width is
    // therefore tested too, so only a curve that was not drawn at all fails here.
    ASSERT_FALSE (flat.isEmpty() && flat.getWidth() == 0.0f);
    EXPECT_NEAR (flat.getY(), 100.0f, 0.5f);
    EXPECT_NEAR (flat.getBottom(), 100.0f, 0.5f);
    EXPECT_NEAR (graph.getZeroLine(), 100.0f, 0.5f);
    EXPECT_TRUE (coloursNear (graph.graphImages[0].getPixelAt (200, 150), graph.findColour (StyleSheet::shadeColorId).withAlpha (1.0f), 2))
        << "no area under a flat curve";

    // A notch reaches far past 24 dB: the frame stops at 24 dB and the notch leaves it at the bottom.
    filter->setFilterType (FilterBand::notch);
    play (*filter, 20);
    graph.refreshGraph();
    EXPECT_GT (graph.getDrawnCurve().getBounds().getBottom(), 200.0f);
    // The shown span is -24 to 6 dB, 30 dB over the 192 pixels between margins of 4. The 0 dB line
    // lies 6 dB below the top: 4 + 192 x 6 / 30 = 42.4.
    EXPECT_NEAR (graph.getZeroLine(), 4.0f + 192.0f * 6.0f / 30.0f, 0.5f);
}

TEST_F (AnalyserViews, AFilterGraphRefreshKeepsBothPeaksAndAnOrderWithoutAnItem)
{
    auto filter = makePrepared<AutoFilterProcessor>();
    FilterGraph graph (filter.get());

    // The chooser has one item for both peaks and the order box has none for 3, so a refresh that
    // wrote back what the boxes show would change the band.
    filter->getBand().filterType = FilterBand::defaultPeak;
    filter->getBand().order = 3;
    graph.refreshUI();
    EXPECT_EQ (filter->getBand().filterType.load(), (int) FilterBand::defaultPeak);
    EXPECT_EQ (filter->getBand().order.load(), 3);
    EXPECT_EQ (graph.getTypeChooser().getSelectedId(), 7);

    // Item 7 stands for either peak. Writing it even when it is already selected would turn the
    // default peak into the other one.
    graph.getTypeChooser().menuChoice (7); // the peak item again: nothing to write
    EXPECT_EQ (filter->getBand().filterType.load(), (int) FilterBand::defaultPeak);
    graph.getTypeChooser().menuChoice (2);
    EXPECT_EQ (filter->getBand().filterType.load(), (int) FilterBand::highPass);
    // The synchronous notification runs the box's handler before the next line reads the order.
    graph.getOrderCombo().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (filter->getBand().order.load(), 4);
}

//==============================================================================
TEST (SpectrogramRules, EachModeReadsItsOwnDataAndColumnsFollowTheirRules)
{
    using namespace SpectrogramRules;
    // All other bins and values of the frame stay at zero, so a mode that read the wrong list or
    // place would give another number. In the lists of 8, y = 0.5 is index 4, and y = 1 would be
    // index 8, just past the end, where the answer has to be 0.
    FFT_Frame frame (1000);
    // y = 0.5 is 800 Hz on the mel axis: bin (int) (1000 x 780 / 19980) = 39.
    auto& bin = frame.bins[39];
    bin.magnitude = 2.0f;
    bin.magnitudeChange = 0.7f;
    bin.phaseDeviation = 0.3f;
    frame.melSpectrum.assign (8, 0.0f);
    frame.melChange.assign (8, 0.0f);
    frame.cepstra[0].assign (8, 0.0f);
    frame.melSpectrum[4] = 1.5f;
    frame.melChange[4] = -0.5f;
    frame.cepstra[0][4] = 2.0f;

    struct Case { int mode; float y, value; };
    const Case cases[] = {
        { fftMagnitude, 0.5f, 2.0f }, { fftChange, 0.5f, 0.7f }, { fftPhase, 0.5f, 1.3f },
        { melSpectrum, 0.5f, 1.5f },  { melChange, 0.5f, -0.5f }, { cepstrum, 0.5f, 0.5f },
        { cepstrumChange, 0.5f, 1.5f }, // no data of its own: the mel spectrum
        { melSpectrum, 1.0f, 0.0f },  { cepstrum, 1.0f, 0.0f },   { fftMagnitude, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (valueAt (frame, c.y, c.mode), c.value) << "mode " << c.mode << " at " << c.y;

    bin.magnitude = 0.005f;
    EXPECT_EQ (valueAt (frame, 0.5f, fftPhase), 0.0f) << "no phase where there is no magnitude";

    // A negative value keeps the row above's brightness; each row is purple turned by its height.
    const float values[] = { 0.5f, -1.0f, 5.0f, -2.0f };
    juce::Colour colours[4];
    columnColours (values, 4, colours);
    const float brightness[] = { 0.2f, 0.2f, 1.0f, 1.0f };

    for (int i = 0; i < 4; ++i)
    {
        const auto expected = juce::Colours::purple.withRotatedHue (1.0f - (float) i / 4.0f).withBrightness (brightness[i]);
        EXPECT_EQ (colours[i], expected) << i;
    }

    // A span is one pixel longer than the column's whole width, so neighbours overlap and rounding
    // leaves no gaps. With 128 columns over 1000 pixels a column is 7.8 wide and the first covers
    // 0 to 8. With no columns the span is empty, which avoids a division by zero.
    EXPECT_EQ (columnSpan (4, 128, 128), juce::Range<int> (4, 6));
    EXPECT_EQ (columnSpan (127, 128, 128), juce::Range<int> (127, 128)) << "the last column stops at the edge";
    EXPECT_EQ (columnSpan (0, 128, 1000), juce::Range<int> (0, 8));
    EXPECT_TRUE (columnSpan (0, 0, 100).isEmpty());

    // Centred on its monitor the rim has no light: every edge keeps the base colour.
    for (int edge = 0; edge < 4; ++edge)
        EXPECT_FLOAT_EQ (rimFactor (1.0f, 0.0f, edge), 1.0f);
    // With light from one side, edge 0 gains half and the opposite edge 2 loses as much, while
    // edge 1 between them keeps the base. That one is compared with a tolerance, as floating point
    // need not give exactly 1.
    EXPECT_FLOAT_EQ (rimFactor (0.0f, 0.5f, 0), 1.5f);
    EXPECT_NEAR (rimFactor (0.0f, 0.5f, 1), 1.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (rimFactor (0.0f, 0.5f, 2), 0.5f);

    // This component has no size, so there is no rim to outline. A null pointer has to give an
    // empty path too.
    juce::Component empty;
    for (int edge = 0; edge < 4; ++edge)
        EXPECT_TRUE (getBevelPath (&empty, edge, 0.0f).isEmpty());
    EXPECT_TRUE (getBevelPath (nullptr, 0, 0.0f).isEmpty());
}

// The writing index is replaced by a variable, so the test decides how far the history has moved
// between two paints. The view draws the columns passed since its last paint, and the count shows
// that none is skipped or repeated.
TEST_F (AnalyserViews, TheSpectrogramDrawsEachFrameOnceAsTheWritingIndexMovesAndNothingForABadIndex)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (analyserRate, analyserBlock);
    FFT_History history (analyser);
    const int n = history.getNumFrames();
    ASSERT_GT (n, 0);

    Spectrogram view (&history);
    view.setSize (300, 120);
    int index = 0;
    view.writingIndex = [&] { return index; };

    snapshot (view);
    EXPECT_EQ (view.getColumnsDrawn(), 0) << "the index stood still";
    EXPECT_EQ (view.getImage().getWidth(), n);
    EXPECT_EQ (view.getImage().getHeight(), 120);

    // A measure in uneven steps: every column once.
    for (int step : { 5, 40, 1, 60, 22 })
    {
        index = (index + step) % n;
        snapshot (view);
    }
    EXPECT_EQ (index, 0);
    EXPECT_EQ (view.getColumnsDrawn(), n);

    // One index past the last frame and one below zero. Both must leave the image, the count and
    // the last drawn column as they were.
    for (int bad : { 200, -1 })
    {
        index = bad;
        snapshot (view);
        EXPECT_EQ (view.getColumnsDrawn(), n) << bad;
        EXPECT_EQ (view.getDrawnColumn(), 0);
    }

    // Without frames nothing is drawn, and nothing divides by zero.
    Spectrogram none (nullptr);
    none.setSize (300, 120);
    snapshot (none);
    EXPECT_EQ (none.getColumnsDrawn(), 0);
}

//==============================================================================
TEST_F (AnalyserViews, TheAudioThreadFinishesItsBlocksWhileTheViewsHoldEveryLockTheyRead)
{
    auto eq = makePrepared<ParityEQAP>();
    auto multiband = makePrepared<MultiBandEQProcessor>();
    auto filter = makePrepared<AutoFilterProcessor>();

    // Views open, so every analyser is fed.
    ParityEditor eqEditor (eq.get());
    MultiBandEQ_UI panel (multiband.get());
    AutoFilterUI filterEditor (filter.get());

    FFT_History history (multiband->getAnalyser());
    ASSERT_GT (history.getNumFrames(), 0);

    // A ScopedLock can be neither copied nor moved, so each is kept behind a pointer. The vector
    // is declared after the processors and is destroyed before them, which releases the locks
    // while their owners still exist.
    std::vector<std::unique_ptr<juce::ScopedLock>> held;
    for (auto* a : { &eq->getInputAnalyser(), &eq->getOutputAnalyser(), &eq->getDifferenceAnalyser(), &multiband->getAnalyser(),
                     &filter->getAnalyser() })
        held.push_back (std::make_unique<juce::ScopedLock> (a->getReaderLock()));
    for (int k = 0; k < eq->getNumBands(); ++k)
        held.push_back (std::make_unique<juce::ScopedLock> (eq->getBand (k).lock));
    held.push_back (std::make_unique<juce::ScopedLock> (filter->getBand().lock));

    std::atomic<int> blocks { 0 };

    const bool visited = history.withFrame (0, [&] (const FFT_Frame&)
    {
        // It has to be a second thread: a juce::CriticalSection lets its own thread in again, so
        // blocks run here would pass even if they did wait. Starting and joining it inside the
        // callback keeps the frame held for all the blocks.
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, analyserBlock);
            juce::MidiBuffer midi;
            juce::Random noise (5);

            for (int b = 0; b < 1000; ++b)
            {
                fillNoise (buffer, noise);
                eq->processBlock (buffer, midi);
                multiband->processBlock (buffer, midi);
                filter->processBlock (buffer, midi);
                ++blocks;
            }
        });
        audio.join(); // a block waiting on any of these locks would never let this return
    });

    EXPECT_TRUE (visited);
    EXPECT_EQ (blocks.load(), 1000);
    // Data has to arrive in the queue even with the reader's lock taken, so the audio side did its
    // work and did not just skip it.
    EXPECT_GT (eq->getOutputAnalyser().getNumReadyInQueue(), 0);
}

TEST_F (AnalyserViews, EditorsPaintAndWorkWhileAudioRunsWithoutAllocatingPerBlock)
{
    auto eq = makePrepared<ParityEQAP>();
    auto multiband = makePrepared<MultiBandEQProcessor>();
    auto filter = makePrepared<AutoFilterProcessor>();
    // Held by pointer because the second half of the test replaces them. The graph and controls
    // references belong to this first editor and must not be used once it has been replaced.
    auto editor = std::make_unique<ParityEditor> (eq.get());
    MultiBandEQ_UI panel (multiband.get());
    auto filterEditor = std::make_unique<AutoFilterUI> (filter.get());
    auto& graph = editor->getGraph();
    auto& controls = editor->getBandControls();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> allocations { 0 };

    // The thread refers to locals of this test and has to be joined before they go. For that
    // reason no ASSERT stands between here and the join: it would return early and destroy a
    // running thread, which ends the program.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, analyserBlock);
        juce::MidiBuffer midi;
        juce::Random noise (3);
        AllocationCounter counter;

        while (! stop.load())
        {
            fillNoise (buffer, noise);
            // The count is taken after the noise is filled and again after the last processor, so
            // it covers the three processBlock calls and nothing of the test's own work.
            const auto before = counter.count();
            eq->processBlock (buffer, midi);
            multiband->processBlock (buffer, midi);
            filter->processBlock (buffer, midi);
            allocations += counter.count() - before;
            ++blocks;
            hollowtap::test::restBetweenBlocks();
        }
    });

   #if HOLLOWTAP_TESTS_SANITIZED
    constexpr int frames = 24, openings = 6;
   #else
    constexpr int frames = 200, openings = 50;
   #endif

    for (int f = 0; f < frames; ++f)
    {
        // Waits for at least one more block before each round, so the paints and changes are
        // spread over running audio. The wait also pumps the messages that the views depend on.
        const int atLeast = blocks.load() + 1;
        pumpUntil ([&] { return blocks.load() >= atLeast; }, analyserPatienceMs);

        // The editors are painted as a whole here, so the frame helper does not apply and each of
        // the five spectra gets its mark by hand.
        for (auto* v : { &graph.getInputView(), &graph.getOutputView(), &graph.getDifferenceView(), &panel.getSpectrum(),
                         &filterEditor->getGraph().getSpectrum() })
            v->repaintedOnVBlank = true;

        snapshot (*editor);
        snapshot (panel);
        snapshot (*filterEditor);
        auto& filterGraph = filterEditor->getGraph();

        // One kind of user action per frame, in turn. Stepping by 5 through remainders of 3, 7 and
        // 4 reaches different lengths, types and orders over the run, with the filter's order one
        // item ahead of the equaliser's. The last case alternates between chooser items 5 and 10.
        switch (f % 5)
        {
            case 0: press (graph.getOptions().getLengthButton (f % 3)); break;
            case 1:
            {
                // The focus can be -1, which is no band to ask a position for, so band 0 stands
                // in.
                const auto at = graph.getFilterXY (juce::jmax (0, eq->focusedBand), true);
                graph.mouseDown (pointerAt (graph, at));
                graph.mouseDrag (pointerAt (graph, at + juce::Point<float> (5.0f, 3.0f), at));
                graph.mouseUp (pointerAt (graph, at));
                break;
            }
            case 2: controls.getTypeChooser().menuChoice (1 + f % 7);
                    filterGraph.getTypeChooser().menuChoice (1 + f % 7); break;
            case 3: controls.getOrderCombo().setSelectedItemIndex (f % 4, juce::sendNotificationSync);
                    filterGraph.getOrderCombo().setSelectedItemIndex ((f + 1) % 4, juce::sendNotificationSync);
                    filterGraph.mouseDown (pointerAt (filterGraph, { 100.0f, 100.0f }));
                    filterGraph.mouseDrag (pointerAt (filterGraph, { 150.0f + (float) (f % 7), 80.0f }, { 100.0f, 100.0f }));
                    filterGraph.mouseUp (pointerAt (filterGraph, { 150.0f, 80.0f })); break;
            default: editor->getChooser().menuChosen (1 + f % 10); break;
        }
    }

    // Editors open and close while the audio runs, two of each at once.
    auto other = makePrepared<ParityEQAP>();
    auto otherFilter = makePrepared<AutoFilterProcessor>();

    for (int i = 0; i < openings; ++i)
    {
        // In the first round the new editor is built before the old one is destroyed by the
        // assignment, so one processor has two for a moment. In later rounds the pointer is
        // already empty, and the editor opens anew on running audio.
        editor = std::make_unique<ParityEditor> (eq.get());
        filterEditor = std::make_unique<AutoFilterUI> (filter.get());
        ParityEditor second (other.get());
        AutoFilterUI secondFilter (otherFilter.get());
        snapshot (*editor);
        snapshot (second);
        snapshot (*filterEditor);
        snapshot (secondFilter);
        editor.reset();
        filterEditor.reset();
    }

    // The flag has to be set before the join, since the loop ends only on it. After the join the
    // counters no longer change and can be read as final.
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), frames);

    // Where malloc is not counted, a total of zero would prove nothing, so the check is made only
    // where it is.
    if (AllocationCounter::countsMalloc())
        EXPECT_EQ (allocations.load(), 0u) << "no block allocates";
}

} // namespace analyser_views_test
