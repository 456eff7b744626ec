// The toolbar's status widgets: the load meter, the notice box and the tempo widget.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/Metronome.h"
#include "editor/StatusWidgets.h"
#include "support/MessagePump.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace status_widgets_test
{

using hollowtap::test::ui::coloursNear;
using hollowtap::test::ui::isOneColour;
using hollowtap::test::ui::snapshot;

namespace
{
// Every test in this file uses this fixture, so each one runs against the shared state that the
// base class sets up.
struct StatusWidgets : hollowtap::test::SharedStateTest
{
    // Holding this pointer for the whole test keeps one MySharedData alive, so a tempo that a
    // widget sets can be read back through the same play head afterwards.
    juce::SharedResourcePointer<MySharedData> shared;
};

/** A processor whose loading and saving the test sets. */
struct BusyProcessor : hollowtap::test::ScriptedProcessor
{
    // Stopping the threads here, in the derived destructor, means they end while the overrides and
    // the two flags below still exist. By the time a base destructor runs, both are gone.
    ~BusyProcessor() override { stopWorkerThreads(); }
    bool isLoading() const override { return loading; }
    bool isSaving() const override { return saving; }
    bool loading = false, saving = false;
};

// Paints the component and its children into an image that is thrown away. The callers want what
// painting does to the component's state, not the pixels. The size is raised to at least 1 x 1
// because an image needs a positive width and height.
void paintOnce (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
}
} // namespace

// Painting is what moves the shown load, so each paintOnce() is one step. A higher load is taken
// over whole, while a lower one closes 5 % of the gap: from 0.9 towards 0.1 the first paint gives
// 0.9 x 0.95 + 0.1 x 0.05 = 0.86.
TEST_F (StatusWidgets, TheLoadMeterRisesAtOnceAndFallsByFivePercentOfTheGapPerPaint)
{
    // The meter's callback captures this variable by reference, so assigning to it changes what
    // the next paint reads.
    float load = 0.1f;
    CPU_Monitor meter ([&load] { return load; });
    meter.setSize (50, 15);

    paintOnce (meter);
    EXPECT_FLOAT_EQ (meter.getShownLoad(), 0.1f);

    load = 0.9f;
    paintOnce (meter);
    EXPECT_FLOAT_EQ (meter.getShownLoad(), 0.9f) << "a rise shows at the next paint";

    load = 0.1f;
    float expected = 0.9f;
    for (int i = 0; i < 10; ++i)
    {
        paintOnce (meter);
        // The expected value is carried on from its own last result, not from the meter's, so an
        // error in any step stays visible in the later ones. After ten paints it is near 0.58.
        expected = expected * 0.95f + 0.1f * 0.05f;
        EXPECT_NEAR (meter.getShownLoad(), expected, 1.0e-5f) << "paint " << i;
    }

    // The first argument is the load shown so far, the second the newly read one. A reading of 3
    // is a rise, so it would be taken at once if the clamp did not hold it at 1.
    EXPECT_EQ (CPU_Monitor::nextShownLoad (0.5f, 3.0f), 1.0f) << "clamped to 1";
}

TEST_F (StatusWidgets, TheLoadMeterOnScreenRepaintsWhenWhatItDrawsChangesAndNotForASteadyLoad)
{
    // A component only gets repaint messages of its own once it has a native window, which needs a
    // display. Without one the test is skipped, not failed.
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    // Counts paints after the base class has painted, so once paints is above 0 the shown load has
    // already been updated by that paint.
    struct CountingMeter : CPU_Monitor
    {
        using CPU_Monitor::CPU_Monitor;

        void paint (juce::Graphics& g) override
        {
            CPU_Monitor::paint (g);
            ++paints;
        }

        int paints = 0;
    };

    std::atomic<float> load { 0.3f };
    CountingMeter meter ([&load] { return load.load(); });
    meter.setBounds (100, 100, 50, 15);
    meter.addToDesktop (0);
    meter.setVisible (true);
    ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (meter)); // its first exposure paints it as well
    // Comparing floats with == works here because a rise copies the load unchanged. A fall would
    // only creep towards its target.
    ASSERT_TRUE (hollowtap::test::pumpUntil ([&] { return meter.paints > 0 && meter.getShownLoad() == 0.3f; },
                                             hollowtap::test::eventCeilingMs));

    // A quiet while means the window manager's first exposures are over; it may still send another.
    for (int turn = 0; turn < 20; ++turn)
    {
        // The count restarts on each turn, so the loop ends at the first spell of 300 ms without a
        // paint. It gives up after 20 turns, about six seconds of pumping.
        meter.paints = 0;
        hollowtap::test::pumpMessages (300);

        if (meter.paints == 0)
            break;
    }

    meter.paints = 0;
    // Ten repaint intervals give the meter's timer several chances to ask for a repaint, so a
    // count of 0 means it compared and found nothing new.
    hollowtap::test::pumpMessages (10 * CPU_Monitor::repaintIntervalMs); // a fixed spell: nothing may come
    EXPECT_EQ (meter.paints, 0) << "a steady load draws the same picture: nothing to repaint";

    // The new load is higher than the shown one, so a single repaint is enough to reach exactly
    // 0.6.
    load = 0.6f;
    EXPECT_TRUE (hollowtap::test::pumpUntil ([&] { return meter.paints > 0 && meter.getShownLoad() == 0.6f; },
                                             hollowtap::test::eventCeilingMs));

    meter.removeFromDesktop();
}

TEST_F (StatusWidgets, ALoadThatIsNotANumberLeavesOnlyTheBackground)
{
    CPU_Monitor meter ([] { return std::numeric_limits<float>::quiet_NaN(); });
    meter.setSize (50, 15);
    // The snapshot runs the paint with a load that is not a number. Such a value fails every
    // ordered comparison, so without a case of its own it could slip past a clamp and into the
    // bar's width.
    const auto image = snapshot (meter);
    EXPECT_TRUE (isOneColour (image));
    // The point (10, 7) lies towards the left on the middle row of the 50 x 15 meter, and the
    // shown load stays at 0 although a paint took place.
    EXPECT_EQ (image.getPixelAt (10, 7), juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::shadeColorId));
    EXPECT_EQ (meter.getShownLoad(), 0.0f);

    // The cast selects the constructor that takes a plugin pointer. With no plugin there is no
    // load to read, and the meter must still paint one plain colour.
    CPU_Monitor orphan (static_cast<InternalPlugin*> (nullptr));
    orphan.setSize (50, 15);
    EXPECT_TRUE (isOneColour (snapshot (orphan)));
}

// barColour() takes the shown load first and the current load second. The shown load decides
// whether the bar leaves green at all, and the current load decides how far it goes towards red.
TEST_F (StatusWidgets, TheBarTurnsFromGreenTowardsRedByTheCurrentLoadAboveOneHalf)
{
    const auto green = juce::Colours::green, red = juce::Colours::red;

    EXPECT_EQ (CPU_Monitor::barColour (0.5f, 0.9f), green) << "a shown load of one half stays green";
    // Green (0, 128, 0) moves channel by channel towards red (255, 0, 0) by the share (v - 0.5) x 2.
    for (const float v : { 0.6f, 0.75f, 0.9f, 1.0f })
    {
        // For v = 0.75 the share is 0.5, which gives about (128, 64, 0). The tolerance of 2 per
        // channel allows for different rounding in the blend.
        const float share = (v - 0.5f) * 2.0f;
        const juce::Colour expected ((juce::uint8) juce::roundToInt (255.0f * share),
                                     (juce::uint8) juce::roundToInt (128.0f * (1.0f - share)), (juce::uint8) 0);
        EXPECT_TRUE (coloursNear (CPU_Monitor::barColour (v, v), expected, 2)) << v;
    }
    EXPECT_EQ (CPU_Monitor::barColour (1.0f, 1.0f), red);
    // The shown load of 0.8 passes the one-half mark, but the current load of 0.2 gives (0.2 -
    // 0.5) x 2 = -0.6, which is held at 0.
    EXPECT_EQ (CPU_Monitor::barColour (0.8f, 0.2f), green) << "the share is clamped at 0";
}

TEST_F (StatusWidgets, TheNoticeTextFollowsTheFirstRuleThatApplies)
{
    using A = NotificationScreen::Activity;

    // Each row clears the first flag still set in the row above and leaves the later ones on, so a
    // row only passes if its rule outranks all those after it. Loading, for instance, silences the
    // text for saving.
    const struct { A activity; const char* text; } cases[] {
        { { true, true, true, true }, "" },           // a download: nothing
        { { false, true, true, true }, ". Uploading ." },
        { { false, false, true, true }, "" },         // loading: nothing
        { { false, false, false, true }, ". Saving ." },
        { { false, false, false, false }, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NotificationScreen::textFor (c.activity, 0), c.text);

    const A saving { false, false, false, true };
    // The number of dots on each side is the count plus one, so counts of 0, 1 and 3 give one, two
    // and four dots.
    EXPECT_EQ (NotificationScreen::textFor (saving, 1), ".. Saving ..");
    EXPECT_EQ (NotificationScreen::textFor (saving, 3), ".... Saving ....");

    // Visibility has a rule of its own, apart from the text: a download or a load shows the box
    // although its own text is empty.
    EXPECT_TRUE (NotificationScreen::shouldShow ({ true, false, false, false }));
    EXPECT_TRUE (NotificationScreen::shouldShow ({ false, false, true, false }));
    EXPECT_FALSE (NotificationScreen::shouldShow ({ false, true, false, true })) << "uploads and saves alone stay hidden";
}

TEST_F (StatusWidgets, TheNoticeBoxShowsOnlyWhileLoadingAndCountsItsDotsPerTick)
{
    BusyProcessor processor;
    juce::Component parent;
    parent.setSize (600, 400);
    NotificationScreen notices (&processor);
    // addChildComponent() attaches the box without making it visible, so any later change in
    // visibility comes from poll().
    parent.addChildComponent (notices);
    EXPECT_EQ (notices.getBounds(), parent.getLocalBounds()) << "it covers its parent";
    parent.setSize (700, 450);
    EXPECT_EQ (notices.getBounds(), parent.getLocalBounds()) << "and follows it";
    // Both flags start as true, so the check fails unless the call really sets them to false.
    bool clicks = true, childClicks = true;
    notices.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks) << "every click goes through";

    notices.poll();
    EXPECT_FALSE (notices.isVisible()) << "idle";

    processor.loading = true;
    // The count goes up by one per poll and wraps after 3. It is still 0 after the idle poll
    // above, so the first poll while loading gives 1.
    juce::Array<int> dots;
    for (int i = 0; i < 5; ++i)
    {
        notices.poll();
        EXPECT_TRUE (notices.isVisible());
        dots.add (notices.getDotCount());
    }
    EXPECT_EQ (dots, juce::Array<int> ({ 1, 2, 3, 0, 1 }));

    processor.loading = false;
    processor.saving = true;
    notices.poll();
    EXPECT_FALSE (notices.isVisible()) << "a save alone does not show it";
}

TEST_F (StatusWidgets, TheNoticeBoxOutlivesItsProcessorDoingNothing)
{
    // The processor is on the heap so that the test can destroy it while the box, which was given
    // a plain pointer to it, lives on.
    auto processor = std::make_unique<BusyProcessor>();
    processor->loading = true;
    NotificationScreen notices (processor.get());
    notices.setSize (300, 200);
    notices.poll();
    ASSERT_TRUE (notices.isVisible());

    processor.reset();
    // Both the poll and the snapshot after it run with the processor gone, and neither may reach
    // through the old pointer. The box was showing beforehand, so the blank picture is a real
    // change of state.
    notices.poll();
    EXPECT_TRUE (isOneColour (snapshot (notices)));
}

//==============================================================================
TEST_F (StatusWidgets, TapsSetTheTempoFromTheirIntervalClampedTo20To300)
{
    // The tempo is 60000 divided by the interval in milliseconds: 500 ms gives 120, 100 ms gives
    // 600 and 4000 ms gives 15. The last two fall outside 20 to 300 and end at the limits.
    const struct { double intervalMs, bpm; } cases[] {
        { 500.0, 60000.0 / 500.0 },
        { 100.0, 300.0 },   // 600, clamped
        { 4000.0, 20.0 },   // 15, clamped
    };

    for (const auto& c : cases)
    {
        // The widget reads this clock in place of the real one, so the interval is exact and no
        // time has to pass. A new widget per case keeps a pending tap from leaking into the next.
        double now = 1000.0;
        MetronomeWidget widget ([&now] { return now; });
        widget.buttonClicked (&widget.getTapButton());
        EXPECT_TRUE (widget.isTapPending());
        EXPECT_EQ (widget.getTapButton().findColour (juce::TextButton::buttonOnColourId), juce::Colours::gold);

        // Even 4000 ms counts as an interval here, because a pending tap is only dropped by
        // poll(), which this test does not call between the taps.
        now += c.intervalMs;
        widget.buttonClicked (&widget.getTapButton());
        EXPECT_FALSE (widget.isTapPending());
        EXPECT_DOUBLE_EQ (*shared->getPlayHead().getPosition()->getBpm(), c.bpm) << c.intervalMs << " ms";
    }
}

TEST_F (StatusWidgets, ASingleTapIsForgottenAfterTwoSeconds)
{
    double now = 5000.0;
    MetronomeWidget widget ([&now] { return now; });
    widget.buttonClicked (&widget.getTapButton());

    // The limit is exclusive: at 7000 the tap of 5000 still pends, and at 7001 it is forgotten.
    now += 2000.0;
    widget.poll();
    EXPECT_TRUE (widget.isTapPending()) << "two seconds exactly still pend";

    now += 1.0;
    widget.poll();
    EXPECT_FALSE (widget.isTapPending());
    EXPECT_EQ (widget.getTapButton().findColour (juce::TextButton::textColourOffId),
               widget.findColour (StyleSheet::textColorId));
}

TEST_F (StatusWidgets, ATypedTempoIsClampedAndTheLabelFollowsThePlayHead)
{
    MetronomeWidget widget;
    widget.setSize (130, 21);
    // The three parts sit side by side: the button ends at 55 where the label starts, and the
    // label ends at 95 where the display starts. The display takes the remaining width less a
    // margin of 3, here 32.
    EXPECT_EQ (widget.getTapButton().getBounds(), juce::Rectangle<int> (25, 2, 30, 17));
    EXPECT_EQ (widget.getTempoLabel().getBounds(), juce::Rectangle<int> (55, 3, 40, 15));
    EXPECT_EQ (widget.getDisplay().getBounds(), juce::Rectangle<int> (95, 4, 130 - 95 - 3, 13));

    const struct { const char* typed; double bpm; } typedTempos[] { { "15", 20.0 }, { "140", 140.0 }, { "900", 300.0 } };

    for (const auto& t : typedTempos)
    {
        // The synchronous notification calls the label's listeners before setText() returns, so
        // the tempo can be checked on the next line without running the message loop.
        widget.getTempoLabel().setText (t.typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (*shared->getPlayHead().getPosition()->getBpm(), t.bpm) << t.typed;
    }

    // The tempo is set past the widget, so the label only catches up at the next poll. It shows
    // the whole part: 97.6 reads 97, not 98.
    shared->getPlayHead().setBpm (97.6f);
    widget.poll();
    EXPECT_EQ (widget.getTempoLabel().getText(), "97");
}

TEST_F (StatusWidgets, TheBeatDisplayLightsUpToTheCurrentBeatAndNothingForAZeroNumerator)
{
    const auto at = [] (double ppq, int numerator, double bpm)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setPpqPosition (ppq);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        p.setBpm (bpm);
        return p;
    };

    // The count is the whole part of the beat, modulo the numerator, plus one: beat 5 lights 5 % 4
    // + 1 = 2 cells in 4/4 and 5 % 3 + 1 = 3 in 3/4.
    EXPECT_EQ (MetronomeDisplay::litCells (at (0.0, 4, 120.0)), 1);
    EXPECT_EQ (MetronomeDisplay::litCells (at (2.7, 4, 120.0)), 3);
    EXPECT_EQ (MetronomeDisplay::litCells (at (5.0, 4, 120.0)), 2);
    EXPECT_EQ (MetronomeDisplay::litCells (at (5.0, 3, 120.0)), 3);
    EXPECT_EQ (MetronomeDisplay::litCells (at (1.0, 4, 0.0)), 0) << "a tempo of 0";
    EXPECT_EQ (MetronomeDisplay::litCells (at (-3.0, 4, 120.0)), 0) << "a negative beat";
    // A numerator of 0 would divide by zero in the modulo, so it has to be caught first. The same
    // goes for paintBeats(), which would otherwise split the width into no cells.
    EXPECT_EQ (MetronomeDisplay::litCells (at (1.0, 0, 120.0)), 0) << "a numerator of 0";

    juce::Image image (juce::Image::ARGB, 80, 10, true);
    {
        juce::Graphics g (image);
        MetronomeDisplay::paintBeats (g, { 0.0f, 0.0f, 80.0f, 10.0f }, at (1.0, 0, 120.0), juce::Colours::red);
    }
    EXPECT_TRUE (isOneColour (image));
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);

    {
        juce::Graphics g (image);
        // Four beats in 80 pixels make cells 20 wide. Beat 1 lights two of them, up to x = 40, so
        // x = 30 is lit and x = 50 is not. The image was still blank from the step before.
        MetronomeDisplay::paintBeats (g, { 0.0f, 0.0f, 80.0f, 10.0f }, at (1.0, 4, 120.0), juce::Colours::red);
    }
    EXPECT_GT (image.getPixelAt (30, 5).getAlpha(), 0) << "the second cell lit";
    EXPECT_EQ (image.getPixelAt (50, 5).getAlpha(), 0) << "the third dark";
}

} // namespace status_widgets_test
