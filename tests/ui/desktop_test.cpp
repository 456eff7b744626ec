#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "support/MessagePump.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowFrames.h"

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

TEST_F (PacingOnDesktop, AWindowsFramesRunWhileAListenerOrARepaintNeedsThemAndNeverWhilePaused)
{
    using hollowtap::test::eventCeilingMs;
    using hollowtap::test::pumpUntil;

    struct Window : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            ++paints;
        }

        int paints = 0;
    } window;

    window.setBounds (100, 100, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    auto& peer = *window.getPeer();
    ASSERT_TRUE (pumpUntil ([&] { return window.paints > 0; }, eventCeilingMs));
    EXPECT_TRUE (pumpUntil ([&] { return ! windowframes::areRunning (peer); }, eventCeilingMs))
        << "a window with nothing to draw and nobody listening runs no frames";

    auto paints = window.paints;
    window.repaint();
    EXPECT_TRUE (windowframes::areRunning (peer)) << "a repaint starts them";
    EXPECT_TRUE (pumpUntil ([&] { return window.paints > paints && ! windowframes::areRunning (peer); }, eventCeilingMs))
        << "and they stop once it is drawn";

    int frames = 0;
    {
        juce::VBlankAttachment attachment (&window, [&] { ++frames; });
        EXPECT_TRUE (windowframes::areRunning (peer)) << "a listener starts them";
        EXPECT_TRUE (pumpUntil ([&] { return frames >= 3; }, eventCeilingMs)) << "and keeps them";
        EXPECT_TRUE (windowframes::areRunning (peer));
    }
    EXPECT_TRUE (pumpUntil ([&] { return ! windowframes::areRunning (peer); }, eventCeilingMs))
        << "they stop once the listener goes";

    // Paused, as for a window a host hides: neither a listener nor a repaint runs them.
    windowframes::setPaused (peer, true);
    juce::VBlankAttachment attachment (&window, [&] { ++frames; });
    window.repaint();
    EXPECT_FALSE (windowframes::areRunning (peer));
    frames = 0;
    paints = window.paints;
    hollowtap::test::pumpMessages (300); // a fixed spell, as the point is that nothing comes
    EXPECT_EQ (frames, 0);
    EXPECT_EQ (window.paints, paints);

    windowframes::setPaused (peer, false);
    EXPECT_TRUE (pumpUntil ([&] { return frames > 0 && window.paints > paints; }, eventCeilingMs))
        << "resumed, the listener hears frames and the waiting repaint is drawn";

    window.removeFromDesktop();
}

} // namespace desktop_test
