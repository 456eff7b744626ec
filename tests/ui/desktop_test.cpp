#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "support/MessagePump.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/UiTestSupport.h"

namespace desktop_test
{

namespace
{
/** Counts the paints that follow a paced repaint, as an animation would count its frames. */
struct CountingGraph : public SyncRepaintComponent
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);

        if (repaintedOnVBlank)
        {
            ++frames;
            repaintedOnVBlank = false;
        }
    }

    int frames = 0;
};

class PacingOnDesktop : public hollowtap::test::SharedStateTest
{
protected:
    void SetUp() override
    {
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";
    }

    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (PacingOnDesktop, AShownGraphRepaintsFromTheVerticalBlankAtMostFortyTimesASecondAndNeverWhileSwitchedOff)
{
    CountingGraph graph;
    graph.setBounds (100, 100, 200, 120);
    graph.addToDesktop (0);
    graph.setVisible (true);

    // Count from the first paced frame on: showing the window paints once by itself.
    ASSERT_TRUE (hollowtap::test::pumpUntil ([&] { return graph.frames > 0; }, hollowtap::test::eventCeilingMs));
    graph.frames = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (hollowtap::test::pumpUntil ([&] { return graph.frames >= 10; }, 20000));
    hollowtap::test::pumpMessages (300); // a fixed spell over which the frame rate is measured
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
    EXPECT_LE (graph.frames, elapsed / 0.025 + 1);

    // Switched off and the frame marker cleared in one go on the message thread, where the vertical
    // blanks come too: a repaint already asked for may still paint, but no longer counts, so any frame
    // counted from here on was paced after the switch.
    shared->noGraphPainting = true;
    graph.frames = 0;
    graph.repaintedOnVBlank = false;

    // Vertical blanks enough for several paced frames at forty a second: none may bring one.
    int blanks = 0;
    const juce::VBlankAttachment blankCounter (&graph, [&] { ++blanks; });
    ASSERT_TRUE (hollowtap::test::pumpUntil ([&] { return blanks >= 20; }, 20000));
    if (auto* peer = graph.getPeer())
        peer->performAnyPendingRepaintsNow();
    EXPECT_EQ (graph.frames, 0);
    shared->noGraphPainting = false;

    graph.removeFromDesktop();
}

} // namespace desktop_test
