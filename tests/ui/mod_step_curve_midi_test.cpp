// The step sequencer's editor (strokes drawn into the pattern, the play dot, the step bars, the layout,
// painting while the pattern is locked), the curve editor (nodes added, moved, bent and removed by
// mouse and keys, the focus kept across sorting and dropped when a scene replaces the nodes, painting
// while the curve is locked), the curve and MIDI modulators' editors, and both editors used hard while
// a thread standing in for the audio thread plays their modulators.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/Theme.h"
#include "engine/ModulatorTestSupport.h"
#include "engine/modulation/CurveMod.h"
#include "engine/modulation/MidiMod.h"
#include "engine/modulation/SeqMod.h"
#include "modulation_ui/CurveEditor.h"
#include "modulation_ui/CurveModUI.h"
#include "modulation_ui/MidiModUI.h"
#include "modulation_ui/ModControllerUI.h"
#include "modulation_ui/SeqModUI.h"
#include "support/LockWaitCounter.h"
#include "support/MessagePump.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace mod_step_curve_midi_test
{

using hollowtap::test::drainPostedMessages;
using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;
using hollowtap::test::SlotProcessor;
using hollowtap::test::ui::coloursNear;
using hollowtap::test::ui::pixelAt;
using hollowtap::test::ui::snapshot;
using Rect = juce::Rectangle<int>;
using Node = Curve::ControlNode;

namespace
{
// The base constructor runs before a derived fixture's members are made, so the style sheet is in
// place before CurveEditing builds its parent and editor, and before a test body builds a
// component of its own.
struct EditorTest : hollowtap::test::ModulatorTest
{
    EditorTest() { StyleSheet::installAsDefault(); }
};

// Empty on purpose: gtest names a suite after its fixture class, so each editor's tests get a
// suite of their own over the same set-up.
struct StepEditor : EditorTest {};
struct CurveModEditor : EditorTest {};
struct MidiModEditor : EditorTest {};

// Builds an event to hand straight to a component's handlers, with no window involved. The press
// and the event share one time, the click count is 1 and no button or modifier key is reported.
// The event counts as dragged just when p differs from downAt.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, 1, p != downAt);
}

/** A parent that carries a theme palette, as a tile does, so that children find the theme colours. */
struct ThemedParent : ColorShiftingComponent
{
    ThemedParent()
    {
        setSize (600, 400);
        // Done by hand because most tests snapshot only a child, so this parent may not have
        // painted, and derived its palette, by the time the child looks for colours.
        refreshColors();
    }
};

// What a translucent colour drawn on a background pixel should look like. The receiver of
// overlaidWith is the background, so swapping the arguments would give a different colour.
juce::Colour over (juce::Colour top, juce::Colour under) { return under.overlaidWith (top); }

/** Holds a lock on another thread until released (or a ceiling passes), and tells whether it has let go. */
class LockHolder
{
public:
    // The lock must be taken on another thread: juce::CriticalSection is re-entrant, so a lock
    // held by the test's own thread would not hold back a paint run on that same thread.
    explicit LockHolder (const juce::CriticalSection& lock)
        : thread ([this, &lock]
          {
              const juce::ScopedLock sl (lock);
              held = true;
              // The ceiling keeps a failing test from hanging: a paint that does wait for the lock
              // gets it in the end, and the test then sees that the holder has let go.
              release.wait (eventCeilingMs);
              // Set while the lock is still held. Whoever had to wait for the lock therefore finds
              // the flag true once it gets through, and a false flag proves that nobody waited for
              // the holder to finish.
              letGo = true;
          })
    {
        // The constructor returns only once the lock is really held; otherwise the code under test
        // could slip in before the thread had taken it.
        while (! held.load())
            std::this_thread::yield();
    }

    ~LockHolder()
    {
        // The signal must come before the join, or the destructor would sit out the rest of the
        // ceiling. After the join the lock is free.
        release.signal();
        thread.join();
    }

    bool hasLetGo() const noexcept { return letGo.load(); }

private:
    juce::WaitableEvent release;
    std::atomic<bool> held { false }, letGo { false };
    // Declared last because members are initialised in order: the thread's function uses the event
    // and both flags as soon as it starts, so they must exist by then.
    std::thread thread;
};

// The bend is given as fractions of the box that the segment to the next node spans, so the
// default of 0.5 and 0.5 is the middle of that box.
Node makeNode (float x, float y, float curveX = 0.5f, float curveY = 0.5f)
{
    Node n;
    n.x = x;
    n.y = y;
    n.curve_x = curveX;
    n.curve_y = curveY;
    return n;
}

/** Gives the curve exactly these nodes. */
void setNodes (Curve& curve, const std::vector<Node>& nodes)
{
    // Held until the load returns, so another thread that takes this lock meets the old nodes or
    // the new ones and nothing in between.
    const juce::ScopedLock lock (curve.getLock());
    juce::ValueTree scene ("curve");
    scene.setProperty ("numPts", (int) nodes.size(), nullptr);
    int i = 0;
    for (const auto& n : nodes)
    {
        // The children are named pt0, pt1 and so on in the order given, and numPts above must
        // agree with how many there are.
        juce::ValueTree pt ("pt" + juce::String (i++));
        pt.setProperty ("x", n.x, nullptr);
        pt.setProperty ("y", n.y, nullptr);
        pt.setProperty ("curve_x", n.curve_x, nullptr);
        pt.setProperty ("curve_y", n.curve_y, nullptr);
        // Each node is loaded as quadratic and inactive, whatever the Node passed in says in those
        // two fields.
        pt.setProperty ("curveType", (int) Curve::quadratic, nullptr);
        pt.setProperty ("active", false, nullptr);
        scene.appendChild (pt, nullptr);
    }
    curve.loadScene (scene);
}

// Two presses, with the double click arriving before the second release. A press on a node focuses
// it, so when p lies on a node the double click finds it focused already.
void doubleClick (CurveEditor& editor, juce::Point<float> p)
{
    editor.mouseDown (eventAt (editor, p, p));
    editor.mouseUp (eventAt (editor, p, p));
    editor.mouseDown (eventAt (editor, p, p));
    editor.mouseDoubleClick (eventAt (editor, p, p));
    editor.mouseUp (eventAt (editor, p, p));
}

void press (juce::Component& c, juce::Point<float> at) { c.mouseDown (eventAt (c, at, at)); }
// The target comes first and the point of the press second. Pass the same press point for every
// step of one drag, since the event carries it as the mouse-down position.
void dragTo (juce::Component& c, juce::Point<float> to, juce::Point<float> from) { c.mouseDrag (eventAt (c, to, from)); }
void release (juce::Component& c, juce::Point<float> at) { c.mouseUp (eventAt (c, at, at)); }
} // namespace

//==============================================================================
TEST_F (StepEditor, stepStrokesWriteClampedValuesFillSkippedStepsAndEndOnRelease)
{
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    // getEditor hands over a raw pointer that the caller owns. Declared after the modulator, the
    // editor is also destroyed before it.
    std::unique_ptr<juce::Component> editor (seq->getEditor());
    auto* ui = dynamic_cast<SeqModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    ui->setBounds (0, 0, 242, 111);
    auto& graph = ui->getGraph();
    const float w = (float) graph.getWidth(), h = (float) graph.getHeight();
    ASSERT_GT (w, 0.0f);

    // The height of the pointer as a step value: the top edge is +1, the bottom edge -1, and
    // beyond them the value is clamped. At 0.6 of the height it is (1 - 0.6) * 2 - 1 = -0.2.
    const auto valueFor = [h] (float y) { return juce::jlimit (0.0f, 1.0f, 1.0f - y / h) * 2.0f - 1.0f; };
    const auto positionFor = [w] (float x) { return juce::jlimit (0.0f, 1.0f, x / w); };

    // Sixteen steps: step j's key cell is floor (j * 128 / 16) = 8 j, so the first step is cell 0 and the
    // last cell 120.
    ASSERT_EQ (juce::roundToInt (seq->steps.getParamValue()), 16);
    struct Row
    {
        const char* shows;
        juce::Point<float> at;
        size_t cell;
    };
    // The cells follow from the x fraction: 0.5 falls in step 8, cell 64; 0.25 in step 4, cell 32;
    // and 0.7 in step floor (11.2) = 11, cell 88. Positions outside the graph are clamped to the
    // first or last step.
    const Row rows[] = {
        { "above the graph: +1", { w * 0.5f, -30.0f }, 64 },
        { "below the graph: -1", { w * 0.25f, h + 40.0f }, 32 },
        { "left of the graph: the first step", { -40.0f, h * 0.5f }, 0 },
        { "right of the graph: the last step", { w + 60.0f, h * 0.25f }, 120 },
        { "inside", { w * 0.7f, h * 0.6f }, 88 },
    };

    for (const auto& row : rows)
    {
        // Each row starts from an all-zero pattern, so a value found in a cell comes from this
        // row's press alone.
        seq->clearAutomation (0.0f);
        press (graph, row.at);
        EXPECT_TRUE (seq->isGesturing()) << row.shows;
        const float expected = valueFor (row.at.y);
        const auto pattern = seq->getPattern();
        EXPECT_FLOAT_EQ (pattern[row.cell], expected) << row.shows;
        // The two ends and the middle of the loop stand in for the rest of the pattern; the row's
        // own cell is left out of the check.
        for (const size_t other : { 0, 64, 120 })
            if (other != row.cell)
                EXPECT_EQ (pattern[other], 0.0f) << row.shows << ": cell " << other;
        release (graph, row.at);
        EXPECT_FALSE (seq->isGesturing()) << row.shows;
    }
    // Pins the helper itself, so that the rows above cannot pass through an expectation that was
    // not clamped. For y = -30 in a graph 66 high, 1 + 30 / 66 is about 1.45, which clamps to 1
    // and gives +1.
    EXPECT_EQ (valueFor (-30.0f), 1.0f);
    EXPECT_EQ (valueFor (h + 40.0f), -1.0f);

    // A fast stroke from step 1 to step 9 fills the steps between on the way.
    seq->clearAutomation (0.0f);
    // The middle of step k, half a step from either border, so that rounding cannot move the
    // pointer into a neighbour.
    const auto xOfStep = [w] (int k) { return ((float) k + 0.5f) / 16.0f * w; };
    // The inverse of valueFor inside the graph: 0.2 lies at (1 - 0.6) * h = 0.4 h, and valueFor
    // (0.4 h) gives 0.2 again.
    const auto yOfValue = [h] (float v) { return (1.0f - (v + 1.0f) * 0.5f) * h; };
    // Asks the sequencer for the cell instead of assuming 8 k, so this part follows the
    // sequencer's own mapping.
    const auto keyOfStep = [&] (int k) { return (size_t) seq->getKeyIndexForPerc (positionFor (xOfStep (k))); };
    ASSERT_EQ (juce::roundToInt (seq->steps.getParamValue()), 16);

    const juce::Point<float> from (xOfStep (1), yOfValue (0.2f)), to (xOfStep (9), yOfValue (0.8f));
    press (graph, from);
    // One drag event jumps over eight steps at once, as a fast mouse does, so the steps between
    // get no event of their own and must be filled from the two ends.
    dragTo (graph, to, from);
    release (graph, to);

    auto pattern = seq->getPattern();
    EXPECT_NEAR (pattern[keyOfStep (1)], 0.2f, 1.0e-5f);
    EXPECT_NEAR (pattern[keyOfStep (9)], 0.8f, 1.0e-5f);
    // Asks only that the filled steps rise strictly from 0.2 and stay below 0.8. The exact shape
    // of the fill is left open.
    for (int k = 2; k < 9; ++k)
    {
        EXPECT_GT (pattern[keyOfStep (k)], pattern[keyOfStep (k - 1)]) << "step " << k << " filled on the way";
        EXPECT_LT (pattern[keyOfStep (k)], 0.8f) << k;
    }

    // Released: the next press starts a new stroke and fills nothing.
    press (graph, { xOfStep (12), yOfValue (0.9f) });
    release (graph, { xOfStep (12), yOfValue (0.9f) });
    pattern = seq->getPattern();
    // Steps 10 and 11 lie between the old stroke's end at step 9 and the new press at step 12. Had
    // the release not closed the first stroke, they would hold filled values.
    EXPECT_EQ (pattern[keyOfStep (10)], 0.0f);
    EXPECT_EQ (pattern[keyOfStep (11)], 0.0f);
    EXPECT_NEAR (pattern[keyOfStep (12)], 0.9f, 1.0e-5f);

    // Calls the button's handler directly, so no message loop has to run before the pattern is
    // read.
    ui->getClearButton().onClick();
    for (const float v : seq->getPattern())
        ASSERT_EQ (v, 0.0f);
}

TEST_F (StepEditor, aStrokeEndingPastAnEdgeWritesTheStepAtThatEdgeAndNothingRoundTheLoop)
{
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    // The graph alone, without the editor around it, so that its width can be set to 256 and a
    // step is exactly 16 pixels.
    SeqModUI::ModGraph graph (*seq);
    graph.setBounds (0, 0, 256, 100);
    ASSERT_EQ (juce::roundToInt (seq->steps.getParamValue()), 16);

    // Sixteen steps over 256 pixels: step j spans x 16 j .. 16 j + 16 and its key cell is 8 j.
    struct Row
    {
        float startX, endX;
        size_t written, untouched;
    };
    // The strokes start in step 14 (232 / 16 = 14.5) or step 1 (24 / 16 = 1.5) and end past the
    // nearer edge. The overshoots of 5 and 10 pixels lie on either side of half a step, so a
    // position rounded or wrapped past the edge would show in one of them.
    const Row rows[] = {
        { 232.0f, 256.0f + 5.0f, 120, 0 },
        { 232.0f, 256.0f + 10.0f, 120, 0 },
        { 24.0f, -5.0f, 0, 120 },
        { 24.0f, -10.0f, 0, 120 },
    };

    for (const auto& row : rows)
    {
        seq->clearAutomation (0.0f);
        // Half the height is the value 0 and the top is +1. The start therefore leaves its cell at
        // zero, and the 1 can only come from where the stroke ended.
        const juce::Point<float> from (row.startX, 50.0f), to (row.endX, 0.0f);
        press (graph, from);
        dragTo (graph, to, from);
        release (graph, to);

        const auto pattern = seq->getPattern();
        const auto shows = "a stroke from x " + juce::String (row.startX) + " to " + juce::String (row.endX);
        EXPECT_EQ (pattern[row.written], 1.0f) << shows;
        EXPECT_EQ (pattern[row.untouched], 0.0f) << shows << " reached the other end of the loop";
        // Cell 64 is step 8, halfway round the loop. A fill that took the long way from one end to
        // the other would have crossed it.
        EXPECT_EQ (pattern[64], 0.0f) << shows;
    }
}

TEST_F (StepEditor, aStepGraphDeletedMidStrokeEndsTheStrokeSoTheNextOneFillsNothing)
{
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    // Steps are 16 pixels wide in both graphs below, so step 2 is pressed at x = 40 and step 10 at
    // x = 168.
    const auto xOfStep = [] (int k) { return ((float) k + 0.5f) * 16.0f; };

    {
        // The scope ends without a mouse-up, so only the destruction of the editor can close the
        // stroke.
        auto editor = std::unique_ptr<juce::Component> (seq->getEditor());
        auto& graph = dynamic_cast<SeqModUI&> (*editor).getGraph();
        editor->setBounds (0, 0, 256, 200);
        ASSERT_EQ (graph.getWidth(), 256);
        press (graph, { xOfStep (2), 10.0f });
        ASSERT_TRUE (seq->isGesturing());
    }

    EXPECT_FALSE (seq->isGesturing()) << "the stroke outlived its editor";
    // -1 means that there is no earlier cell to fill from. Clearing the gesture flag alone would
    // not be enough: a cell left behind here would join the next write to step 2.
    EXPECT_EQ (seq->getLastWrittenCell(), -1);

    // A write by another hand (a new editor, a recording) starts afresh: nothing is filled from step 2.
    SeqModUI::ModGraph next (*seq);
    next.setBounds (0, 0, 256, 100);
    // The top edge writes +1 into step 10, whose cell is 80. Steps 3 to 9, checked below, are the
    // ones a stroke still open at step 2 would have filled.
    press (next, { xOfStep (10), 0.0f });
    release (next, { xOfStep (10), 0.0f });
    const auto pattern = seq->getPattern();
    EXPECT_EQ (pattern[80], 1.0f);
    for (int k = 3; k < 10; ++k)
        EXPECT_EQ (pattern[(size_t) (8 * k)], 0.0f) << "step " << k;
}

TEST_F (StepEditor, aPressAnywhereInTheStepEditorEvenOnAKnobClearsTheRecordedMark)
{
    // The clicks below go through a window's peer, which only exists where windows can be opened;
    // without a display the test is skipped and does not fail.
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    std::unique_ptr<juce::Component> editor (seq->getEditor());
    auto* ui = dynamic_cast<SeqModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    ui->setBounds (100, 100, 242, 111);
    ui->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    ui->setVisible (true);
    // A window may appear only after some messages have been handled, so the loop is pumped until
    // the editor shows, with a ceiling in case it never does.
    ASSERT_TRUE (pumpUntil ([&] { return ui->isShowing() && ui->getPeer() != nullptr; }, eventCeilingMs));

    const auto pattern = seq->getPattern();
    auto* peer = ui->getPeer();
    // Through the peer, as the windowing system delivers a press: the editor hears its children's.
    const auto click = [peer] (juce::Point<float> at)
    {
        // The button appears in the modifiers here and is gone in the second event. That change is
        // what JUCE turns into a press and a release. The position is relative to the window, so
        // the editor's own coordinates can be used although it sits at 100, 100.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };

    for (int index : { 1, 5, 7 }) // "Steps", "Skew", "Range"
    {
        auto& knob = ui->getSlider (index);
        ASSERT_FALSE (knob.getBounds().isEmpty()) << SeqModUI::sliderNames[index];
        // Set again for each knob, so that each click has to clear the mark by itself.
        seq->setWasRecorded (true);
        click (knob.getBounds().getCentre().toFloat());
        EXPECT_FALSE (seq->getWasRecorded()) << SeqModUI::sliderNames[index];
    }
    EXPECT_EQ (seq->getPattern(), pattern) << "the knobs drew nothing";

    seq->setWasRecorded (true);
    // The graph covers the top 66 pixels at this size, so 20, 20 lies on it. This click does draw,
    // which is why the pattern was compared before it.
    click ({ 20.0f, 20.0f });
    EXPECT_FALSE (seq->getWasRecorded()) << "on the graph";
    EXPECT_FALSE (seq->isGesturing());

    // Closes the window while the editor is still whole, before the pointers above go out of
    // scope.
    ui->removeFromDesktop();
}

//==============================================================================
TEST (StepEditorLayout, graphControlsAndCornerButtonAndOnlyTheGraphWhenNarrow)
{
    // Each rectangle is checked against the formula and, in many cases, against plain numbers too,
    // so a mistake made alike in the layout and in the formula here would still show.
    const int w = 242, h = 111;
    const auto l = SeqModUI::layoutFor (w, h);
    // The width is shared out in three and a half columns: 242 / 3.5 is about 69.14, which
    // truncates to 69 for a column's width.
    const float b = (float) w / 3.5f;
    // The controls start 4 pixels under the graph: 0.6 * 111 = 66.6 truncates to 66, so c is 70.
    const int c = (int) (0.6f * (float) h) + 4;
    EXPECT_EQ (l.graph, Rect (0, 0, w, (int) (0.6f * (float) h)));
    EXPECT_EQ (l.graph, Rect (0, 0, 242, 66));
    ASSERT_TRUE (l.controlsShown);
    EXPECT_EQ (l.sliders[0], Rect (0, c, (int) b, 15)) << "\"Len\"";
    EXPECT_EQ (l.sliders[0], Rect (0, 70, 69, 15));
    EXPECT_EQ (l.sliders[1], Rect (0, c + 15, (int) b, h - c - 15)) << "\"Steps\"";
    EXPECT_EQ (l.sliders[1], Rect (0, 85, 69, 26));
    EXPECT_EQ (l.sliders[4], Rect ((int) b, c, (int) b, 15)) << "\"Dest\"";
    EXPECT_EQ (l.sliders[3].getPosition(), juce::Point<int> ((int) b, c + 15)) << "\"Amt\"";
    EXPECT_EQ (l.sliders[2].getX(), (int) (2.0f * b)) << "\"Shape\"";
    // The product is taken before truncating: 3 * 69.14 + 2 = 209.43 gives 209. Truncating the
    // column width first would give 3 * 69 + 2 = 209 here but could differ at other widths.
    EXPECT_EQ (l.sliders[6].getX(), (int) (3.0f * b + 2.0f)) << "\"Sync\"";
    EXPECT_EQ (l.sliders[6].getX(), 209);
    EXPECT_EQ (l.sliders[7].getX(), 209) << "\"Range\" under it";
    EXPECT_EQ (l.sliders[7].getY(), l.sliders[6].getBottom());
    EXPECT_LE (l.sliders[7].getBottom(), h) << "\"Range\" stays inside the editor";
    EXPECT_EQ (l.clear, Rect (w - 19, 2, 17, 17));
    EXPECT_EQ (l.clear, Rect (223, 2, 17, 17));

    const auto narrow = SeqModUI::layoutFor (34, h);
    EXPECT_EQ (narrow.graph, Rect (0, 0, 34, 66));
    EXPECT_FALSE (narrow.controlsShown);

    // The real editor: at 34 wide nothing but the graph has an area.
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    SeqModUI ui (seq.get());
    ui.setBounds (0, 0, 34, h);
    EXPECT_EQ (ui.getGraph().getBounds(), narrow.graph);
    // The components still exist when the editor is narrow; they are hidden by having no area, so
    // they can neither draw nor take a click.
    for (int i = 0; i < SeqModUI::numSliders; ++i)
        EXPECT_TRUE (ui.getSlider (i).getBounds().isEmpty()) << SeqModUI::sliderNames[i];
    EXPECT_TRUE (ui.getClearButton().getBounds().isEmpty());

    // The same editor is widened again, which shows that the narrow layout leaves nothing behind
    // that keeps the controls away.
    ui.setBounds (0, 0, w, h);
    EXPECT_EQ (ui.getClearButton().getBounds(), l.clear);
    EXPECT_EQ (ui.getClearButton().getButtonText(), "X");
    EXPECT_EQ (ui.getClearButton().getTooltip(), "Clear Automation: Reset all sequence steps to zero.");
    for (int i = 0; i < SeqModUI::numSliders; ++i)
        EXPECT_EQ (ui.getSlider (i).getBounds(), l.sliders[(size_t) i]) << SeqModUI::sliderNames[i];
}

TEST_F (StepEditor, thePlayDotSitsAtThePublishedPositionInTheColourOfTheRecordingState)
{
    setRate (48000.0);
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    seq->clearAutomation (0.0f);
    const auto record = registeredRecord (*seq);
    EXPECT_EQ (seq->getCurrentPercentage(), 0.0f) << "nothing played yet";
    // Ten blocks of 4800 samples are 48000 samples, one second at this rate.
    for (int i = 0; i < 10; ++i)
        runBlock (*seq, record, 0.0f, 4800);

    const float p = seq->getCurrentPercentage();
    EXPECT_EQ (p, record->position) << "the position the last block ended at";
    // The dot has to stand well inside the graph, so that neither an edge nor the wrap of the loop
    // comes near the sampled pixels.
    ASSERT_GT (p, 0.1f);
    ASSERT_LT (p, 0.9f);

    ThemedParent parent;
    SeqModUI::ModGraph graph (*seq);
    parent.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 200, 100);
    const float w = 200.0f, h = 100.0f, v = 0.0f;
    // The top left corner of the dot, whose centre lies 2 pixels further in. The centre runs from
    // 4 to w - 4 across and from 8 to h - 8 down; for v = 0 it is at 84 * 0.5 + 8 = 50, the middle
    // of the graph.
    const float x = p * (w - 8.0f) + 4.0f - 2.0f, y = (h - 16.0f) * (0.5f - 0.5f * v) + 8.0f - 2.0f;
    const int cx = (int) (x + 2.0f), cy = (int) (y + 2.0f);

    // A disabled sequencer draws its pattern without the dot, so this image is the background on
    // which the dot's translucent colours are worked out below.
    seq->setEnabled (false);
    const auto plain = snapshot (graph);
    seq->setEnabled (true);

    // Serves only as a target for setRecording: a sequencer with a target counts as armed, one
    // with a null target does not.
    MidiParam recorded ("Recorded", { 0.0f, 1.0f });
    struct Row
    {
        const char* shows;
        bool armed, gesturing;
        juce::Colour colour;
    };
    const Row rows[] = {
        { "not armed: orange", false, false, juce::Colours::orange.withAlpha (0.55f) },
        { "armed and gesturing: red", true, true, juce::Colours::red.withAlpha (0.75f) },
        { "armed: orange-red", true, false, juce::Colours::orangered.withAlpha (0.66f) },
    };

    for (const auto& row : rows)
    {
        seq->setRecording (row.armed ? &recorded : nullptr);
        seq->setGesturing (row.gesturing);
        const auto image = snapshot (graph);
        EXPECT_TRUE (coloursNear (pixelAt (image, cx, cy), over (row.colour, pixelAt (plain, cx, cy)), 6)) << row.shows;
        // Twelve pixels to the right nothing may differ from the image without a dot, so a mark
        // that spreads wider than the dot is caught.
        EXPECT_EQ (pixelAt (image, cx + 12, cy), pixelAt (plain, cx + 12, cy)) << row.shows << ": beside the dot";
    }

    // The parameter is declared after the sequencer and so dies first; the sequencer must not be
    // left holding a pointer to it.
    seq->setRecording (nullptr);
    seq->setGesturing (false);
}

TEST_F (StepEditor, aFrameRepaintsOnlyTheMovingPlayDotsOldAndNewPlaces)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    setRate (48000.0);
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    seq->clearAutomation (0.0f);
    const auto record = registeredRecord (*seq);

    // What the graph's frames ask to repaint reaches the parent under it: the graph is not opaque.
    struct Recorder : ThemedParent
    {
        // The clip bounds of each paint tell which area was asked for. The recorded rectangles are
        // in the parent's coordinates, which equal the graph's because the graph sits at 0, 0.
        void paint (juce::Graphics& g) override { painted.push_back (g.getClipBounds()); }
        std::vector<juce::Rectangle<int>> painted;
    } parent;

    SeqModUI::ModGraph graph (*seq);
    parent.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 200, 100);
    parent.addToDesktop (0);
    parent.setVisible (true);
    ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (parent));
    // The window's own opening paints have to be over before frames are counted, or they would be
    // taken for repaints asked for by the graph.
    ASSERT_TRUE (hollowtap::test::ui::settlePaints (parent.painted, parent.getLocalBounds()));

    // Frames on a clock of their own, far ahead of the display's, so that only these frames run.
    double clock = FramePacer::clockSeconds() + 1.0e6;
    const auto frame = [&] (bool paintExpected)
    {
        // Each call moves the clock on by a whole second, so the pacer sees a new frame as due
        // every time. paintExpected tells the helper whether a paint should follow the frame.
        return hollowtap::test::ui::paintedAfterFrame (parent.painted, [&] { graph.paceFrame (clock += 1.0); }, paintExpected);
    };

    frame (false); // the first paints it all
    const float before = seq->getCurrentPercentage();
    // 4800 samples are a tenth of a second, enough to move the dot; the check below makes sure
    // that it did.
    runBlock (*seq, record, 0.0f, 4800);
    const float after = seq->getCurrentPercentage();
    ASSERT_NE (after, before);

    const auto& pattern = graph.getShownPattern();
    // The dot's area depends on the position and on the pattern's value there, so both places are
    // worked out from the pattern the graph is showing. The union also covers a single repaint
    // that spans the two.
    const auto dots = graph.dotArea (before, pattern).getUnion (graph.dotArea (after, pattern));
    const auto painted = frame (true);
    ASSERT_FALSE (painted.empty());

    for (const auto& area : painted)
        EXPECT_TRUE (dots.contains (area)) << area.toString() << " is outside the dot's places " << dots.toString();

    EXPECT_TRUE (frame (false).empty()) << "the dot stands still";

    seq->setAutomationData (0.5f, 1.0f);
    // Exactly one repaint of the full bounds: one cell has changed, yet the graph does not try to
    // work out which part of the drawing that touches.
    EXPECT_EQ (frame (true), std::vector<juce::Rectangle<int>> { graph.getLocalBounds() }) << "a changed pattern is drawn whole";
}

TEST_F (StepEditor, theStepUnderThePointerIsLitBrighterThanTheOthersAndADisabledSequencerShowsOnlyItsPattern)
{
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    seq->clearAutomation (0.5f);

    ThemedParent parent;
    SeqModUI::ModGraph graph (*seq);
    parent.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 200, 100);
    const float w = 200.0f, h = 100.0f;
    const float n = seq->steps.getParamValue();
    ASSERT_GT (n, 0.0f);

    // The column in the middle of step k. With 16 steps over 200 pixels, step 5 gives 5.5 / 16 *
    // 200 = 68.75, column 68.
    const auto middleOfStep = [&] (int k) { return (int) (((float) k + 0.5f) / n * w); };
    // The value 0.5 lies a quarter of the way down, at 25 of 100 pixels, and the bars reach from
    // there to the bottom. The sampled row is then 25 + 75 * 0.7 = 77.5, row 77.
    const float barTop = h * (0.5f - 0.5f * 0.5f);
    const int y = (int) (barTop + (h - barTop) * 0.7f); // inside the bars, well below the pattern line

    const auto plain = snapshot (graph);
    // The pointer position is set directly in place of a mouse move; with it set the graph also
    // draws the bars of the other steps.
    graph.pointerShown = juce::Point<int> (middleOfStep (5), 50);
    const auto lit = snapshot (graph);

    // The lit step has a white veil of 0.3 and the others one of 0.15, each measured against the
    // same pixel in the image without a pointer.
    EXPECT_TRUE (coloursNear (pixelAt (lit, middleOfStep (5), y), over (juce::Colours::white.withAlpha (0.3f), pixelAt (plain, middleOfStep (5), y)), 4))
        << "the step under the pointer";
    for (int k : { 3, 9, 12 })
        EXPECT_TRUE (coloursNear (pixelAt (lit, middleOfStep (k), y), over (juce::Colours::white.withAlpha (0.15f), pixelAt (plain, middleOfStep (k), y)), 4))
            << "step " << k;
    EXPECT_EQ (pixelAt (lit, middleOfStep (9), (int) barTop - 6), pixelAt (plain, middleOfStep (9), (int) barTop - 6)) << "above the bars";

    // Disabled: neither bars nor dot, only the pattern.
    seq->setEnabled (false);
    // Taken with the pointer still over step 5, and the next image without it. Equal pixels in the
    // two show that the pointer makes no difference to a disabled graph.
    const auto disabled = snapshot (graph);
    graph.pointerShown.reset();
    const auto disabledPlain = snapshot (graph);
    for (int k : { 0, 5, 9 })
        EXPECT_EQ (pixelAt (disabled, middleOfStep (k), y), pixelAt (disabledPlain, middleOfStep (k), y)) << k;
    // The dot at position 0, on the pattern's value 0.5.
    const int dotY = (int) ((h - 16.0f) * (0.5f - 0.5f * 0.5f) + 8.0f);
    // Position 0 puts the dot's centre at x = 4, and the value 0.5 puts it at y = 84 * 0.25 + 8 =
    // 29. The image named plain was taken while enabled and so has the dot there.
    EXPECT_NE (pixelAt (disabledPlain, 4, dotY), pixelAt (plain, 4, dotY)) << "the dot went";
}

TEST_F (StepEditor, whileThePatternIsLockedElsewhereTheGraphPaintsItsLastCopyWithoutWaiting)
{
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    ThemedParent parent;
    SeqModUI::ModGraph graph (*seq);
    parent.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 200, 100);

    seq->clearAutomation (0.25f);
    // This paint does two jobs: it gives the graph its copy of the pattern at 0.25, and it is the
    // image that the locked paint has to match.
    const auto before = snapshot (graph);
    // Changed after that paint, so the live pattern and the graph's copy now differ. Without this
    // step the test could not tell a stale copy from a fresh one.
    seq->clearAutomation (-0.5f);

    {
        LockHolder holder (seq->getPatternLock());
        const auto during = snapshot (graph);
        // Asked straight after the paint, while the holder is still in scope. Had the paint
        // waited, it could only have returned after the holder reached its ceiling and set its
        // flag.
        EXPECT_FALSE (holder.hasLetGo()) << "the paint waited for the lock";
        for (const float v : graph.getShownPattern())
            ASSERT_EQ (v, 0.25f) << "the last copy";
        for (int x : { 30, 100, 170 })
            for (int y : { 20, 50, 80 })
                EXPECT_EQ (pixelAt (during, x, y), pixelAt (before, x, y));
    }

    // The holder has gone and the lock is free, so this paint is the first that can pick up the
    // -0.5 written before the lock was taken.
    juce::ignoreUnused (snapshot (graph));
    for (const float v : graph.getShownPattern())
        ASSERT_EQ (v, -0.5f) << "a fresh copy once the lock is free";
}

//==============================================================================
struct CurveEditing : EditorTest
{
    CurveEditing()
    {
        // The editor becomes a child of the themed parent before it is first painted, as it takes
        // its colours from there.
        parent.addAndMakeVisible (editor);
        editor.setBounds (0, 0, 200, 100);
    }

    /** Where the editor hit-tests a node (the view range is 0..1). */
    juce::Point<float> at (float x, float y) const { return { x * 200.0f, (1.0f - y) * 100.0f }; }

    void show (const std::vector<Node>& nodes)
    {
        setNodes (curve, nodes);
        // The editor hit-tests its own copy of the nodes. A press sent right after setNodes, with
        // no paint between, would otherwise meet the old ones.
        editor.takeCopy();
    }

    // The order matters: the editor points to the curve and is a child of the parent, so it is
    // declared last and destroyed first.
    Curve curve;
    ThemedParent parent;
    CurveEditor editor { &curve };
};

TEST_F (CurveEditing, aDoubleClickAddsAFocusedNodeInEmptySpaceAndRemovesANodeButNeverTheLast)
{
    // A new curve starts with two nodes. The steps below show them to lie at 0, 0 and 1, 1.
    ASSERT_EQ (curve.getNumNodes(), 2);

    doubleClick (editor, { 100.0f, 30.0f });
    ASSERT_EQ (curve.getNumNodes(), 3);
    const auto added = curve.getNode (1);
    EXPECT_FLOAT_EQ (added.x, 100.0f / 200.0f);
    EXPECT_FLOAT_EQ (added.y, 1.0f - 30.0f / 100.0f);
    EXPECT_EQ (added.curve_x, 0.5f);
    EXPECT_EQ (added.curve_y, 0.5f);
    EXPECT_EQ (added.curveType, 1);
    EXPECT_FALSE (added.active);
    EXPECT_EQ (editor.getFocusedIndex(), 1) << "focused where the sorted curve put it";
    // -1, -1 stands for no press, so a drag that follows the double click has no starting point to
    // go by.
    EXPECT_EQ (editor.getPressPosition(), juce::Point<float> (-1.0f, -1.0f));

    // Two pixels across and three down from the new node at 100, 30, which is near enough to count
    // as a hit.
    doubleClick (editor, { 102.0f, 33.0f });
    EXPECT_EQ (curve.getNumNodes(), 2) << "on the node: removed";
    EXPECT_EQ (editor.getFocusedIndex(), -1);

    doubleClick (editor, at (0.0f, 0.0f));
    ASSERT_EQ (curve.getNumNodes(), 1);
    EXPECT_EQ (curve.getNode (0).x, 1.0f);

    // Only the node at 1, 1 is left. A double click on it must neither empty the curve nor leave
    // the focus on it.
    doubleClick (editor, at (1.0f, 1.0f));
    EXPECT_EQ (curve.getNumNodes(), 1) << "the last node stays";
    EXPECT_EQ (editor.getFocusedIndex(), -1);
    EXPECT_EQ (curve.getNode (0).x, 1.0f);
}

TEST_F (CurveEditing, aDragMovesTheFocusedNodeClampedToTheEdgesAndKeepsItFocusedPastItsNeighbours)
{
    show ({ makeNode (0.0f, 0.0f), makeNode (0.3f, 0.5f), makeNode (0.6f, 0.5f), makeNode (1.0f, 1.0f) });
    const auto start = at (0.3f, 0.5f);
    press (editor, start);
    ASSERT_EQ (editor.getFocusedIndex(), 1);

    struct Row
    {
        const char* shows;
        juce::Point<float> to;
        float x, y;
        int index;
    };
    // An index of -1 means that the index is not checked: at x = 0 or x = 1 the dragged node
    // shares its x with an end node, and the test leaves open which of the two sorts first.
    const Row rows[] = {
        { "past the top left: 0 and 1", { -50.0f, -40.0f }, 0.0f, 1.0f, -1 },
        { "past the bottom right: 1 and 0", { 300.0f, 500.0f }, 1.0f, 0.0f, -1 },
        { "past the node at 0.6", at (0.8f, 0.8f), 0.8f, 0.8f, 2 },
        { "back past it", at (0.2f, 0.4f), 0.2f, 0.4f, 1 },
    };

    for (const auto& row : rows)
    {
        // Every row drags from the same press point without a release between, so the target must
        // be taken as an absolute position and not added to the last one.
        dragTo (editor, row.to, start);
        const int focused = editor.getFocusedIndex();
        ASSERT_GE (focused, 0) << row.shows;
        if (row.index >= 0)
            EXPECT_EQ (focused, row.index) << row.shows;
        // Reading the curve at the focused index proves that the focus followed the node. Dragged
        // to 0.8 it has passed the node at 0.6 and becomes index 2; at 0.2 it is index 1 again.
        EXPECT_NEAR (curve.getNode (focused).x, row.x, 1.0e-6f) << row.shows;
        EXPECT_NEAR (curve.getNode (focused).y, row.y, 1.0e-6f) << row.shows;
        EXPECT_EQ (curve.getNumNodes(), 4);
    }

    // The other nodes never moved.
    EXPECT_EQ (curve.getNode (0).x, 0.0f);
    // With the dragged node back at index 1, the others have their old indices and can be compared
    // one by one.
    EXPECT_EQ (curve.getNode (2).x, 0.6f);
    EXPECT_EQ (curve.getNode (2).y, 0.5f);
    EXPECT_EQ (curve.getNode (3).x, 1.0f);
}

TEST_F (CurveEditing, aDragBetweenNodesBendsThatSegmentClampedAndAnEmptyBoxKeepsItsCoordinate)
{
    const float w = 200.0f, h = 100.0f;

    // The bend of the segment from a to b for a drag to m: each fraction clamped, or kept when the
    // box has no extent on that axis.
    const auto expectedBend = [w, h] (Node a, Node b, juce::Point<float> m)
    {
        // The two nodes are the corners of the box, in pixels with y downwards. For nodes 0, 0 and
        // 1, 1 and a drag to 50, 80 the bend is 50 / 200 = 0.25 across and (80 - 100) / (0 - 100)
        // = 0.2 up.
        const float x0 = a.x * w, x1 = b.x * w, y0 = (1.0f - a.y) * h, y1 = (1.0f - b.y) * h;
        const float cx = x1 != x0 ? juce::jlimit (0.0f, 1.0f, (m.x - x0) / (x1 - x0)) : a.curve_x;
        const float cy = y1 != y0 ? juce::jlimit (0.0f, 1.0f, (m.y - y0) / (y1 - y0)) : a.curve_y;
        return juce::Point<float> (cx, cy);
    };

    struct Row
    {
        const char* shows;
        std::vector<Node> nodes;
        juce::Point<float> pressAt, to;
        std::vector<int> bent;
    };
    // Each press point lies more than 10 pixels from the nodes on at least one axis, so no node
    // takes the focus. The fifth row presses exactly on the middle node's x but 45 pixels above
    // it, where two segments meet; the drag then gives 1, 1 in the first and 0.5, 0.6 in the
    // second.
    const Row rows[] = {
        { "inside the box", { makeNode (0, 0), makeNode (1, 1) }, { 100, 50 }, { 50, 80 }, { 0 } },
        { "beyond it: clamped to 1", { makeNode (0, 0), makeNode (1, 1) }, { 100, 50 }, { 300, -50 }, { 0 } },
        { "beyond it: clamped to 0", { makeNode (0, 0), makeNode (1, 1) }, { 100, 50 }, { -20, 150 }, { 0 } },
        { "only the segment pressed in", { makeNode (0, 0), makeNode (0.5f, 0.5f), makeNode (1, 1) }, { 150, 30 }, { 160, 20 }, { 1 } },
        { "on a shared x: both", { makeNode (0, 0), makeNode (0.5f, 0.5f), makeNode (1, 1) }, { 100, 5 }, { 150, 20 }, { 0, 1 } },
        { "equal y: the bend's y stays", { makeNode (0, 0.5f, 0.5f, 0.3f), makeNode (1, 0.5f) }, { 100, 20 }, { 50, 80 }, { 0 } },
        { "equal x: the bend's x stays", { makeNode (0.5f, 0.2f, 0.4f, 0.5f), makeNode (0.5f, 0.8f) }, { 100, 50 }, { 130, 40 }, { 0 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        show (row.nodes);
        std::vector<Node> before;
        // Read back from the curve and not taken from the row, so the comparison starts from what
        // the load really produced.
        for (int i = 0; i < curve.getNumNodes(); ++i)
            before.push_back (curve.getNode (i));

        press (editor, row.pressAt);
        ASSERT_EQ (editor.getFocusedIndex(), -1) << "pressed in empty space";
        dragTo (editor, row.to, row.pressAt);

        // A node holds the bend of the segment that starts at it, so the last node, which starts
        // none, is left out.
        for (int i = 0; i + 1 < (int) before.size(); ++i)
        {
            const auto now = curve.getNode (i);
            // A box without extent would mean a division by zero; an infinite or undefined bend
            // would then spread into each value the curve gives on that segment.
            ASSERT_TRUE (std::isfinite (now.curve_x) && std::isfinite (now.curve_y)) << i;
            EXPECT_EQ (now.x, before[(size_t) i].x);
            EXPECT_EQ (now.y, before[(size_t) i].y);

            if (std::find (row.bent.begin(), row.bent.end(), i) != row.bent.end())
            {
                const auto expected = expectedBend (before[(size_t) i], before[(size_t) i + 1], row.to);
                EXPECT_NEAR (now.curve_x, expected.x, 1.0e-6f) << "segment " << i;
                EXPECT_NEAR (now.curve_y, expected.y, 1.0e-6f) << "segment " << i;
            }
            else
            {
                EXPECT_EQ (now.curve_x, before[(size_t) i].curve_x) << "segment " << i << " untouched";
                EXPECT_EQ (now.curve_y, before[(size_t) i].curve_y) << "segment " << i << " untouched";
            }
        }
        release (editor, row.to);
    }

    // The whole drag bends the segment it started in.
    show ({ makeNode (0, 0), makeNode (1, 1) });
    press (editor, { 100, 50 });
    dragTo (editor, { 60, 70 }, { 100, 50 });
    dragTo (editor, { 40, 90 }, { 100, 50 });
    // Only the latest drag position counts: 40 / 200 = 0.2 across and (90 - 100) / -100 = 0.1 up,
    // with nothing left of the step to 60, 70.
    EXPECT_NEAR (curve.getNode (0).curve_x, 40.0f / 200.0f, 1.0e-6f);
    EXPECT_NEAR (curve.getNode (0).curve_y, (90.0f - 100.0f) / (0.0f - 100.0f), 1.0e-6f);
    EXPECT_TRUE (std::isfinite (curve.getValueAt (0.3f)));
}

TEST_F (CurveEditing, deleteAndBackspaceRemoveOnlyAFocusedNodeAndEveryKeyIsHandled)
{
    show ({ makeNode (0, 0), makeNode (0.5f, 0.5f), makeNode (1, 1) });
    const juce::KeyPress del (juce::KeyPress::deleteKey), back (juce::KeyPress::backspaceKey), letter ('a');

    // True means that the key is used up and is not passed on to a parent component. It holds even
    // when there is nothing to remove.
    EXPECT_TRUE (editor.keyPressed (del, &editor));
    EXPECT_EQ (curve.getNumNodes(), 3) << "nothing focused";

    press (editor, at (0.5f, 0.5f));
    ASSERT_EQ (editor.getFocusedIndex(), 1);
    EXPECT_TRUE (editor.keyPressed (letter, &editor));
    EXPECT_EQ (curve.getNumNodes(), 3);
    EXPECT_TRUE (editor.keyPressed (back, &editor));
    EXPECT_EQ (curve.getNumNodes(), 2);
    EXPECT_EQ (editor.getFocusedIndex(), -1);
    // The node at 1, 1 has moved down from index 2 to index 1, so it was the middle node that
    // went.
    EXPECT_EQ (curve.getNode (1).x, 1.0f);

    press (editor, at (0.0f, 0.0f));
    EXPECT_TRUE (editor.keyPressed (del, &editor));
    ASSERT_EQ (curve.getNumNodes(), 1);

    // Here the one remaining node is focused, so it is the rule about the last node, not a missing
    // focus, that keeps it.
    press (editor, at (1.0f, 1.0f));
    ASSERT_EQ (editor.getFocusedIndex(), 0);
    EXPECT_TRUE (editor.keyPressed (del, &editor));
    EXPECT_EQ (curve.getNumNodes(), 1) << "the last node stays";
}

TEST_F (CurveEditing, theFirstNodeWithinTenPixelsWinsAndNodesReplacedByASceneLoseTheFocus)
{
    // In pixels the first two nodes lie at 100, 50 and 106, 45, closer together than the reach of
    // 10, so a point can be near both.
    show ({ makeNode (0.5f, 0.5f), makeNode (0.53f, 0.55f), makeNode (1, 1) });
    EXPECT_EQ (editor.tryFocus (at (0.53f, 0.55f)), 0) << "both within reach: the first";
    // The point 110, 40 is about 14 pixels away in a straight line and still hits: the reach is
    // measured on each axis by itself, with the limit included.
    EXPECT_EQ (editor.tryFocus (at (0.5f, 0.5f) + juce::Point<float> (10.0f, -10.0f)), 0) << "10 pixels on both axes";
    // At 115, 45 the first node is 15 pixels away and drops out, while the second is 9 away. Two
    // pixels further on, the second is out of reach as well.
    EXPECT_EQ (editor.tryFocus (at (0.53f, 0.55f) + juce::Point<float> (9.0f, 0.0f)), 1);
    EXPECT_EQ (editor.tryFocus (at (0.53f, 0.55f) + juce::Point<float> (11.0f, 0.0f)), -1);

    struct Row
    {
        const char* shows;
        std::vector<Node> scene;
    };
    // Index 1 exists in both scenes, so checking that the focused index is in range would not be
    // enough; the editor has to notice that the node there is a different one.
    const Row rows[] = {
        { "fewer nodes", { makeNode (0, 1), makeNode (1, 0) } },
        { "as many, elsewhere", { makeNode (0, 0.2f), makeNode (0.4f, 0.9f), makeNode (1, 0.1f) } },
    };

    for (const auto& row : rows)
    {
        show ({ makeNode (0, 0), makeNode (0.5f, 0.5f), makeNode (1, 1) });
        press (editor, at (0.5f, 0.5f));
        ASSERT_EQ (editor.getFocusedIndex(), 1);

        // Uses setNodes and not show, so the editor is not told to take a new copy and must find
        // out during the drag.
        setNodes (curve, row.scene); // a scene loads while the node is focused
        std::vector<Node> loaded;
        for (int i = 0; i < curve.getNumNodes(); ++i)
            loaded.push_back (curve.getNode (i));

        // Neither this drag nor the delete key after it may touch the loaded nodes, which is why
        // each is compared with the values read right after the load.
        dragTo (editor, { 30.0f, 10.0f }, at (0.5f, 0.5f));
        EXPECT_EQ (editor.getFocusedIndex(), -1) << row.shows;
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &editor));
        ASSERT_EQ (curve.getNumNodes(), (int) loaded.size()) << row.shows;
        for (int i = 0; i < curve.getNumNodes(); ++i)
        {
            EXPECT_EQ (curve.getNode (i).x, loaded[(size_t) i].x) << row.shows << " " << i;
            EXPECT_EQ (curve.getNode (i).y, loaded[(size_t) i].y) << row.shows << " " << i;
        }
    }
}

TEST_F (CurveEditing, aChangeMessageOnlyForgetsThePressAndNeverRendersAgain)
{
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;

    Curve other;
    other.addChangeListener (&counter);
    // Change messages are delivered through the message loop, so any still waiting are handled
    // first and cannot be mistaken for later ones.
    ASSERT_TRUE (drainPostedMessages());

    press (editor, { 100.0f, 50.0f });
    release (editor, { 100.0f, 50.0f });
    other.refreshCurve (0.0f, 1.0f);
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (editor.getPressPosition(), juce::Point<float> (100.0f, 50.0f)) << "not listening to that curve";

    editor.setCurve (&other);
    EXPECT_EQ (editor.getCurve(), &other);
    // Handles whatever the switch itself has posted, so that the press below can only be forgotten
    // because of the refresh.
    ASSERT_TRUE (drainPostedMessages());
    press (editor, { 100.0f, 50.0f });
    release (editor, { 100.0f, 50.0f });
    const int before = counter.count;
    other.refreshCurve (0.0f, 1.0f);
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (editor.getPressPosition(), juce::Point<float> (-1.0f, -1.0f));
    // Exactly one more message, the one from the refresh. If the editor answered by rendering the
    // curve again, that would send another change and could go on without end.
    EXPECT_EQ (counter.count, before + 1) << "the editor's answer rendered nothing";
    // A second round catches a message that was posted only while the first was being handled.
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (counter.count, before + 1);

    // Setting no curve must be possible, and so must coming back to the same one afterwards.
    editor.setCurve (nullptr);
    editor.setCurve (&other);
    EXPECT_EQ (editor.getCurve(), &other);
    // The second curve is local to this test while the editor belongs to the fixture and outlives
    // it, so the editor must let go of it here.
    editor.setCurve (&curve);
    other.removeChangeListener (&counter);
}

TEST_F (CurveEditing, whileTheCurveIsLockedElsewherePaintsAndHitTestsUseTheLastCopyWithoutWaiting)
{
    show ({ makeNode (0, 0), makeNode (1, 1) });
    juce::ignoreUnused (snapshot (editor));
    // Added behind the editor's back: its copy still has two nodes while the curve has three.
    curve.addNode (makeNode (0.5f, 0.5f));

    {
        LockHolder holder (curve.getLock());
        juce::ignoreUnused (snapshot (editor));
        EXPECT_EQ (editor.tryFocus (at (0.5f, 0.5f)), -1) << "the copy has no such node yet";
        // Hovering hit-tests as well, so it is included among the calls that must return without
        // the lock.
        editor.mouseMove (eventAt (editor, at (0.5f, 0.5f), at (0.5f, 0.5f)));
        EXPECT_FALSE (holder.hasLetGo()) << "a paint or hit test waited for the lock";
        EXPECT_EQ (editor.getShownNodes().size(), 2u);
    }

    juce::ignoreUnused (snapshot (editor));
    EXPECT_EQ (editor.getShownNodes().size(), 3u);
    // Once a paint has been able to copy the curve, the new node can be hit, at the index where
    // sorting put it.
    EXPECT_EQ (editor.tryFocus (at (0.5f, 0.5f)), 1);
}

TEST_F (CurveEditing, theFocusedNodesCentreIsTheAccentAtThreeQuartersBrightnessAndTheLineMarksTheLastEvaluation)
{
    show ({ makeNode (0, 0), makeNode (0.5f, 0.5f), makeNode (1, 1) });
    const int w = 200, h = 100;
    // Drawn inside a 4-pixel margin.
    const auto drawn = [w, h] (float x, float y) { return juce::Point<int> ((int) (4.0f + x * ((float) w - 8.0f)), (int) (4.0f + (1.0f - y) * ((float) h - 8.0f))); };
    editor.refreshColors(); // the editor's own palette, as its paint derives it
    const auto accent = editor.findColour (StyleSheet::accentColorId, true);
    const auto edge = editor.findColour (StyleSheet::edgeColorId, true);
    const auto centre = drawn (0.5f, 0.5f);

    EXPECT_TRUE (coloursNear (pixelAt (snapshot (editor), centre.x, centre.y), edge.withMultipliedBrightness (0.75f), 3)) << "not focused";
    press (editor, at (0.5f, 0.5f));
    ASSERT_EQ (editor.getFocusedIndex(), 1);
    EXPECT_TRUE (coloursNear (pixelAt (snapshot (editor), centre.x, centre.y), accent.withMultipliedBrightness (0.75f), 3)) << "focused";

    // The evaluation line, only strictly between the ends: the accent in the column of p w.
    curve.getValueAt (0.0f, true);
    // The reference image: the evaluation stands at an end, where no line is drawn. Comparing with
    // it cancels out the nodes and the curve, which look the same in both images.
    const auto none = snapshot (editor);
    const auto lineShown = [&] (float p)
    {
        const auto image = snapshot (editor);
        const int x = drawn (p, 0.0f).x;
        float moved = 0.0f;
        // The neighbouring columns are looked at too, because the line may fall between two
        // pixels. For p = 0.75 the middle column is 4 + 0.75 * 192 = 148.
        for (int dx = -1; dx <= 1; ++dx)
            moved = juce::jmax (moved, std::abs (pixelAt (image, x + dx, 30).getBrightness() - pixelAt (none, x + dx, 30).getBrightness()));
        return moved > 0.1f;
    };
    curve.getValueAt (0.75f, true);
    EXPECT_TRUE (lineShown (0.75f));
    curve.getValueAt (1.0f, true);
    EXPECT_FALSE (lineShown (1.0f));
    // The line at 0.75 has to vanish as well: it marks the latest evaluation alone and leaves no
    // trail.
    EXPECT_FALSE (lineShown (0.75f));
}

//==============================================================================
TEST_F (CurveModEditor, blocksOf64NeverWaitWhileA1024NodeCurveIsDraggedAndARecordingPatternStroked)
{
    setRate (48000.0);
    juce::ReferenceCountedObjectPtr<CurveMod> curveMod (new CurveMod());
    curveMod->loopMode.setParamValue (1.0f);
    auto& curve = curveMod->getCurve();
    {
        std::vector<Node> nodes;
        // As many nodes as a curve can hold, evenly spaced and alternating between 0.2 and 0.8, so
        // that every segment slopes and the curve is as costly to edit as possible.
        for (int i = 0; i < Curve::maxNodes; ++i)
            nodes.push_back (makeNode ((float) i / (float) (Curve::maxNodes - 1), i % 2 == 0 ? 0.2f : 0.8f));
        setNodes (curve, nodes);
    }
    ASSERT_EQ (curve.getNumNodes(), Curve::maxNodes);

    // Recording as well, so the audio thread also writes the pattern the editor strokes.
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    MidiParam recorded ("Recorded", { 0.0f, 1.0f });
    // The gesture is started before the audio thread runs, so the sequencer is both armed and fed
    // from its first block.
    recorded.startGesture();
    seq->setRecording (&recorded);

    ThemedParent parent;
    CurveEditor curveEditor (&curve);
    SeqModUI::ModGraph graph (*seq);
    parent.addAndMakeVisible (curveEditor);
    parent.addAndMakeVisible (graph);
    curveEditor.setBounds (0, 0, 400, 200);
    graph.setBounds (0, 200, 400, 100);

    // A node near the middle dragged up and down, the pattern stroked across, turn about, until the
    // audio thread has played a few hundred blocks meanwhile. (Nodes lie 2.5 to a pixel: the press
    // takes the first within reach.)
    const auto middle = curveEditor.getShownNodes()[(size_t) Curve::maxNodes / 2];
    const juce::Point<float> grip (middle.x * 400.0f, (1.0f - middle.y) * 200.0f);
    press (curveEditor, grip);
    // The focused node need not be the one aimed at: the first within 10 pixels wins, and at this
    // density that is some twenty nodes earlier. Everything below therefore uses the index the
    // editor reports.
    const int dragged = curveEditor.getFocusedIndex();
    ASSERT_GE (dragged, 0);
    // The drag keeps to the node's own x, so only its height changes and it never passes a
    // neighbour.
    const float gripX = curveEditor.getShownNodes()[(size_t) dragged].x * 400.0f;

    const auto curveRecord = registeredRecord (*curveMod), seqRecord = registeredRecord (*seq);
    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> waits { 0 };
    std::atomic<bool> stop { false };
    // The lambda uses locals by reference, and a thread that is still joinable when destroyed ends
    // the program. Until the join below the test therefore uses only EXPECT, as a failing ASSERT
    // would return early.
    std::thread audio ([&]
    {
        while (! stop)
        {
            const hollowtap::test::LockWaitCounter counter;
            runBlock (*curveMod, curveRecord, 0.0f, 64);
            runBlock (*seq, seqRecord, 0.0f, 64);
            waits += counter.count();
            ++blocks;
            std::this_thread::yield();
        }
    });

    const auto waitForBlocks = [&] (int more)
    {
        // Counts from the blocks already played at the moment of the call. The ceiling turns a
        // blocked audio thread into a false result instead of a hang.
        const int target = blocks + more;
        const auto ceiling = juce::Time::getMillisecondCounter() + (juce::uint32) eventCeilingMs;
        while (blocks < target && juce::Time::getMillisecondCounter() < ceiling)
            std::this_thread::yield();
        return blocks >= target;
    };

    const int firstBlock = blocks;
    float lastY = grip.y;
    int drags = 0;
    press (graph, { 0.0f, 50.0f });
    const auto ceiling = juce::Time::getMillisecondCounter() + (juce::uint32) eventCeilingMs;
    // Goes on until both are reached, 200 drags and 300 blocks, so a fast editor or a slow audio
    // thread cannot make the overlap too short.
    while ((drags < 200 || blocks < firstBlock + 300) && juce::Time::getMillisecondCounter() < ceiling)
    {
        // The height runs from 20 to 179 and starts over, always inside the graph of 200, so no
        // drag is clamped and the last one gives exactly 1 - lastY / 200.
        lastY = (float) (20 + drags % 160);
        dragTo (curveEditor, { gripX, lastY }, grip);
        // Moves 7 pixels at a time and wraps at 400, so the stroke crosses the pattern again and
        // again and the jump back makes it fill many steps at once.
        dragTo (graph, { (float) (drags * 7 % 400), (float) (drags % 100) }, { 0.0f, 50.0f });
        ++drags;
    }
    release (curveEditor, { gripX, lastY });
    release (graph, { 0.0f, 50.0f });
    EXPECT_GE (blocks - firstBlock, 300) << "blocks played while editing";

    {
        // The editors' locks held outright: the blocks go on regardless.
        const juce::ScopedLock curveLock (curve.getLock());
        const juce::ScopedLock patternLock (seq->getPatternLock());
        EXPECT_TRUE (waitForBlocks (50)) << "a block waited for a lock an editor holds";
    }

    stop = true;
    // After the join no other thread uses the modulators, so the recording target can be taken
    // away and the curve read without a race.
    audio.join();
    seq->setRecording (nullptr);

    // The count means something only where the counter is able to see waits; elsewhere zero would
    // prove nothing, so the check is left out.
    if (hollowtap::test::LockWaitCounter::countsWaits())
        EXPECT_EQ (waits.load(), 0u) << "blocks that waited for a lock held elsewhere";

    // What the audio thread plays is the last edit.
    ASSERT_EQ (curveEditor.getFocusedIndex(), dragged) << "the node kept its place: only its height moved";
    // Evaluated at the node's own x, the curve must give the node's height, which shows that the
    // rendered curve followed the last drag and not just the list of nodes.
    EXPECT_NEAR (curve.getValueAt (curve.getNode (dragged).x), 1.0f - lastY / 200.0f, 1.0e-5f);
}

//==============================================================================
TEST_F (CurveModEditor, theCurveModulatorsEditorPutsTheCurveOverThreeControlsThatAllShow)
{
    juce::ReferenceCountedObjectPtr<CurveMod> mod (new CurveMod());
    std::unique_ptr<juce::Component> editor (mod->getEditor());
    auto* ui = dynamic_cast<CurveModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);

    ThemedParent parent;
    parent.addAndMakeVisible (*ui);
    ui->setBounds (0, 0, 100, 100);

    // At 100 by 100 the split d is 70 and the usable width e is 90, which gives the curve 90 by 60
    // pixels.
    const int W = 100, H = 100, d = juce::jmin (H, (int) (0.7 * H)), e = W - 10;
    EXPECT_EQ (ui->getCurveEditor().getBounds(), Rect (5, 5, W - 10, d - 10));
    EXPECT_EQ (ui->getCurveEditor().getBounds(), Rect (5, 5, 90, 60));
    // The third control takes what the division leaves over, so the row fills the width exactly
    // even when e is not a multiple of 3.
    const Rect controls[] = { { 5, d + 5, e / 3, H - d - 10 }, { 5 + e / 3, d + 5, e / 3, H - d - 10 }, { 5 + 2 * (e / 3), d + 5, e - 2 * (e / 3), H - d - 10 } };
    for (int i = 0; i < CurveModUI::numControls; ++i)
    {
        EXPECT_EQ (ui->getControl (i).getBounds(), controls[i]) << i;
        EXPECT_EQ (ui->getControl (i).getBounds(), Rect (5 + 30 * i, 75, 30, 20)) << i;
    }

    EXPECT_EQ (ui->getCurveEditor().getCurve(), &mod->getCurve());
    EXPECT_EQ (ui->getControl (0).getMidiParam(), &mod->rate);
    EXPECT_EQ (ui->getControl (1).getMidiParam(), &mod->depth);
    EXPECT_EQ (ui->getControl (2).getMidiParam(), &mod->loopMode);

    // Every control draws something, the loop switch in both states.
    for (float loop : { 1.0f, 0.0f })
    {
        // The switch may draw itself differently when on and off, and neither state may come out
        // blank.
        mod->loopMode.setParamValue (loop);
        for (int i = 0; i < CurveModUI::numControls; ++i)
            EXPECT_FALSE (hollowtap::test::ui::isOneColour (snapshot (ui->getControl (i)))) << i << " loop " << loop;
    }

    auto* raw = mod.get();
    // Drops the test's own reference while the editor is open. The modulator lives on only if the
    // editor holds a counted reference itself.
    mod = nullptr;
    EXPECT_EQ (ui->getAutoMod(), raw) << "the editor keeps its modulator";
    editor.reset();
}

//==============================================================================
TEST (MidiEditorLayout, sixButtonsInAColumnBesideTheCurve)
{
    const int W = 242, H = 111;
    const auto l = MidiModUI::layoutFor (W, H);
    // For a height of 111 the inner height is 107, and 107 / 6 truncates to 17 for both the column
    // width and the slot height. A button is 4 less, 13 by 13.
    const int inner = H - 4, c = juce::jmin (W - 4, inner / 6), slot = inner / 6;
    for (int i = 0; i < MidiModUI::numSources; ++i)
    {
        EXPECT_EQ (l.buttons[(size_t) i], Rect (4, 2 + i * slot + 2, c - 4, slot - 4)) << i;
        EXPECT_EQ (l.buttons[(size_t) i], Rect (4, 4 + 17 * i, 13, 13)) << i;
    }
    EXPECT_EQ (l.editor, Rect (c + 6, 6, W - 4 - c - 8, inner - 8));
    EXPECT_EQ (l.editor, Rect (23, 6, 213, 99));

    // At size zero the inner height would be -4. The widths and heights must come out as 0 and not
    // negative, and only the fixed margins remain.
    const auto empty = MidiModUI::layoutFor (0, 0);
    EXPECT_EQ (empty.buttons[0], Rect (4, 4, 0, 0));
    EXPECT_EQ (empty.editor, Rect (6, 6, 0, 0));
}

TEST_F (MidiModEditor, theMidiEditorStartsOnItsModulatorLightsItsSourceAndSwitchesOnlyToMidiEntries)
{
    MidiMod::ModList list;
    // The place in the list is what a button selects: 0 is a sequencer, 1 the velocity modulator,
    // 2 a blank slot and 3 the note modulator. Button 5 lies past the end.
    list.add (new SeqMod());
    auto* velocity = new MidiMod (MidiMod::velocity, &list);
    list.add (velocity);
    list.add (new AutoMod());
    auto* note = new MidiMod (MidiMod::note, &list);
    list.add (note);

    std::unique_ptr<juce::Component> editor (note->getEditor());
    auto* ui = dynamic_cast<MidiModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    ui->setBounds (0, 0, 242, 111);
    EXPECT_EQ (ui->getModList(), &list);

    const auto lit = [ui]
    {
        juce::Array<int> on;
        for (int i = 0; i < MidiModUI::numSources; ++i)
            if (ui->getButton (i).getToggleState())
                on.add (i);
        return on;
    };
    // The modulator, the base's pointer to it, the curve on show and the lights must all agree.
    // Exactly one button may be lit, the one for the modulator's source type, which need not be
    // the number of its place in the list.
    const auto shows = [&] (MidiMod* mod)
    {
        return ui->getModulator() == mod && ui->getAutoMod() == mod && ui->getCurveEditor().getCurve() == &mod->getCurve()
            && lit() == juce::Array<int> { (int) mod->getMidiType() };
    };

    EXPECT_TRUE (shows (note)) << "its own modulator, though the list starts with another";

    for (int i = 0; i < MidiModUI::numSources; ++i)
    {
        EXPECT_EQ (ui->getButton (i).getName(), MidiModUI::sourceNames[i]);
        EXPECT_EQ (ui->getButton (i).getTooltip(), juce::String (MidiModUI::sourceNames[i]) + " Modulation Source");
    }

    struct Row
    {
        const char* shows;
        int button;
        MidiMod* edited;
    };
    // The rows build on each other: each click starts from the modulator that the row before left
    // in the editor.
    const Row rows[] = {
        { "a sequencer's place: only the lights", 0, note },
        { "a MIDI modulator's place: switches", 1, velocity },
        { "a blank slot's place: only the lights", 2, velocity },
        { "the edited source again: stays lit", 0, velocity },
        { "past the list: only the lights", 5, velocity },
        { "back to the note modulator", 3, note },
    };

    for (const auto& row : rows)
    {
        auto& button = ui->getButton (row.button);
        // The click arrives as a message, so the state can be checked only after the messages have
        // been drained.
        button.triggerClick(); // posted, as a click is
        ASSERT_TRUE (drainPostedMessages());
        EXPECT_TRUE (shows (row.edited)) << row.shows;
    }

    // Switched: the editor now listens to the curve it shows.
    press (ui->getCurveEditor(), { 50, 50 });
    release (ui->getCurveEditor(), { 50, 50 });
    // A change in the note modulator's curve makes the editor forget its press, which it does only
    // for a curve it listens to. The switching back and forth must have moved the listener along
    // with the curve.
    note->getCurve().refreshCurve (0.0f, 1.0f);
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (ui->getCurveEditor().getPressPosition(), juce::Point<float> (-1.0f, -1.0f));
    editor.reset();
}

TEST_F (MidiModEditor, aMidiModulatorOutsideAProcessorShowsItsOwnCurveAndButtonsOnlyLight)
{
    // Made without a list, as no processor owns it, so a button has no other modulator to switch
    // to.
    juce::ReferenceCountedObjectPtr<MidiMod> mod (new MidiMod());
    mod->setMidiType (MidiMod::mpeY);
    std::unique_ptr<juce::Component> editor (mod->getEditor());
    auto* ui = dynamic_cast<MidiModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getModList(), nullptr);
    EXPECT_EQ (ui->getCurveEditor().getCurve(), &mod->getCurve());

    for (int i = 0; i < MidiModUI::numSources; ++i)
    {
        // A real click may flip the button before its handler runs. Flipping it here by hand makes
        // sourceClicked put the lights right again from that state.
        ui->getButton (i).setToggleState (! ui->getButton (i).getToggleState(), juce::dontSendNotification);
        ui->sourceClicked (i);
        EXPECT_EQ (ui->getModulator(), mod.get());
        for (int k = 0; k < MidiModUI::numSources; ++k)
            EXPECT_EQ (ui->getButton (k).getToggleState(), k == (int) MidiMod::mpeY) << i << " " << k;
    }
}

TEST_F (MidiModEditor, theModulationPassNeverEvaluatesAMidiModulatorSoItsEditorShowsNoEvaluation)
{
    SlotProcessor p;
    p.prepareToPlay (48000.0, 512);
    // The curve modulator goes in first and so sits just before the MIDI one. It is the control at
    // the end: its trace proves that the processor did run its modulators.
    p.addMod (AutoMod::curveMod);
    p.addMod (AutoMod::midiMod);
    const int last = p.getNumMods() - 1;
    auto* midi = dynamic_cast<MidiMod*> (p.getMod (last).get());
    ASSERT_NE (midi, nullptr);
    EXPECT_NE (midi->getModList(), nullptr);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer events;
    for (int block = 0; block < 40; ++block)
    {
        // Filled again for each block, because processBlock works in place and leaves its output
        // in the buffer.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 512);
        hollowtap::test::fillBlockMidi (events, hollowtap::test::BlockMidi::channelMessages, 512);
        p.processBlock (buffer, events);
    }

    // A position of 0 is an end of the curve, and the curve editor draws its evaluation line only
    // strictly between the ends.
    EXPECT_EQ (midi->getCurve().getReadPosition(), 0.0f) << "no evaluation line";
    for (const float v : midi->getLatestData())
        ASSERT_EQ (v, 0.0f) << "no trace";

    std::unique_ptr<juce::Component> editor (midi->getEditor());
    auto* ui = dynamic_cast<MidiModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getModulator(), midi);
    EXPECT_EQ (ui->getModList(), midi->getModList());

    // A closed tile traces the curve modulator's output, and nothing for the MIDI modulator.
    ModRow row (&p);
    row.setBounds (0, 0, 920, 135);
    // The row builds its tiles while messages are handled, so the loop is pumped until there is
    // one for each modulator.
    ASSERT_TRUE (pumpUntil ([&] { return row.getNumTiles() == p.getNumMods(); }, eventCeilingMs));
    row.setChecking (false);
    shared->setFocusedMod (nullptr);
    const auto traceBand = [&] (int slot)
    {
        auto* tile = row.getTile (slot);
        // Unpinned and without a focused modulator the tile counts as closed, and that is the
        // state in which it draws a trace.
        tile->getPinButton().setToggleState (false, juce::dontSendNotification);
        tile->setSize (100, 135);
        tile->resized();
        // For a tile 135 high, half is 67, so the band starts at y = 61 and is 59 high. It keeps 6
        // pixels away from the sides, so the frame does not count as a second colour.
        const int half = tile->getHeight() / 2;
        return snapshot (*tile).getClippedImage ({ 6, half - 6, 88, half - 8 });
    };
    // Checked first to show that the band does catch a trace when there is one; a band of one
    // colour for the MIDI modulator then means something.
    EXPECT_FALSE (hollowtap::test::ui::isOneColour (traceBand (last - 1))) << "the curve modulator's trace";
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (traceBand (last))) << "no trace for the MIDI modulator";
}
} // namespace mod_step_curve_midi_test
