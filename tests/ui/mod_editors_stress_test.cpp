// The step sequencer's, the curve modulator's and the MIDI modulator's editors used hard while the
// processor plays blocks of every size with MIDI input on another thread: strokes drawn, nodes added,
// moved, bent and removed, curves replaced by scenes, sources switched, modulators replaced under
// their editors. The audio thread must not allocate after its warm-up, and no number that is not
// finite may reach a curve, a pattern or a parameter.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "engine/modulation/CurveMod.h"
#include "engine/modulation/MidiMod.h"
#include "engine/modulation/SeqMod.h"
#include "modulation_ui/CurveEditor.h"
#include "modulation_ui/CurveModUI.h"
#include "modulation_ui/MidiModUI.h"
#include "modulation_ui/SeqModUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <cmath>
#include <thread>
#include <vector>

namespace mod_editors_stress_test
{

using hollowtap::test::AllocationCounter;
using hollowtap::test::drainPostedMessages;
using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;
using hollowtap::test::SlotProcessor;

namespace
{
#if HOLLOWTAP_TESTS_SANITIZED
// Replacements come at rounds 20, 60, 100, 140 and 180, so even 200 rounds give five of them, the
// last curve replacement at 140. Far fewer rounds could leave a tally at the end of the test at
// zero.
constexpr int stressRounds = 200;
#else
constexpr int stressRounds = 600;
#endif

struct ModEditorsStress : hollowtap::test::SharedStateTest
{
    // Runs before the test body, so the editors made there are built with this style sheet already
    // the default.
    ModEditorsStress() { StyleSheet::installAsDefault(); }
    // Held for the whole test, so the shared object is not destroyed and built anew whenever its
    // last other user goes.
    juce::SharedResourcePointer<MySharedData> shared;
};

/** An audio thread playing a processor with MIDI in every block: each block size once to warm up,
    then the sizes in turn with the kinds of MIDI in turn until stopped. The MIDI of each block is made
    before the thread starts counting, so the count is the processor's alone. */
class MidiAudioRun
{
public:
    // Fills blockMidi completely before the thread starts and never changes it afterwards, so
    // play() can read it without a lock. The processor is held by reference and must outlive this
    // object.
    explicit MidiAudioRun (juce::AudioProcessor& processorToPlay)
        : processor (processorToPlay)
    {
        for (size_t i = 0; i < std::size (sizes); ++i)
        {
            auto& midi = blockMidi.emplace_back();
            // Block size i keeps the same kind of MIDI for the whole run; when the kinds run out
            // they start again from the first.
            const auto kind = hollowtap::test::everyBlockMidi[i % std::size (hollowtap::test::everyBlockMidi)];
            hollowtap::test::fillBlockMidi (midi, kind, sizes[i]);
        }

        thread = std::thread ([this] { play(); });
    }

    // Joins even when a failed ASSERT leaves the test early; destroying a std::thread that is
    // still joinable would end the program.
    ~MidiAudioRun() { stop(); }

    // Counts from the moment of the call and needs more than count further blocks, so 20 asks for
    // at least 21. Returns false if the ceiling passes first.
    bool waitForMoreBlocks (int count, int ceilingMs)
    {
        const int before = blocks.load();
        return pumpUntil ([&] { return blocks.load() > before + count; }, ceilingMs);
    }

    // Can be called twice: the test stops the run itself, and the destructor's later call finds
    // nothing left to join.
    void stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    // Stays 0 until play() leaves its loop, so the value means something only after stop().
    std::size_t allocationsAfterWarmUp() const noexcept { return allocations.load(); }
    bool sawOnlyFiniteOutput() const noexcept { return finite.load(); }
    int getBlocks() const noexcept { return blocks.load(); }

private:
    // The largest entry, 4096, must not exceed the size given to prepareToPlay() nor the one
    // play() reserves for its buffer.
    static constexpr int sizes[] { 32, 4096, 64, 1000, 3008, 3009, 128, 2048, 4096, 33, 512, 777 };

    void play()
    {
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;
        // Room for 262144 bytes is taken up front, so that copying a block's events in does not
        // have to grow the buffer while allocations are counted.
        midi.ensureSize (1 << 18);
        // Carried from block to block, so the sine runs on without a jump where the block size
        // changes.
        double phase = 0.0;

        const auto run = [&] (int i)
        {
            const auto index = (size_t) i % std::size (sizes);
            const int n = sizes[index];
            // The last argument keeps the memory already held: going from 4096 samples to 32 and
            // back again allocates nothing.
            buffer.setSize (2, n, false, false, true);

            for (int s = 0; s < n; ++s)
            {
                const auto v = 0.5f * (float) std::sin (phase);
                phase += 0.03;
                buffer.setSample (0, s, v);
                buffer.setSample (1, s, v);
            }

            midi.clear();
            // The processor gets a copy, since it may alter the buffer it is handed. A sample
            // count of -1 takes all events from the start position on.
            midi.addEvents (blockMidi[index], 0, -1, 0);
            processor.processBlock (buffer, midi);

            // Only false is ever stored, so one bad block, warm-up included, stays on record to
            // the end.
            if (! std::isfinite (buffer.getMagnitude (0, n)))
                finite = false;
        };

        // Forty blocks go three times through the twelve sizes and four further, so each size has
        // been played with its MIDI before counting starts.
        for (int i = 0; i < 40; ++i)
            run (i);

        AllocationCounter counter;

        // Goes on where the warm-up ended: block 40 has index 40 % 12 = 4, a block of 3008
        // samples.
        for (int i = 40; ! stopping.load(); ++i)
        {
            run (i);
            // Warm-up blocks are left out, so waitForMoreBlocks() sees only blocks played while
            // allocations are counted.
            blocks.fetch_add (1);
            hollowtap::test::restBetweenBlocks();
        }

        allocations = counter.count();
    }

    juce::AudioProcessor& processor;
    std::vector<juce::MidiBuffer> blockMidi;
    std::atomic<bool> stopping { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> allocations { 0 };
    std::thread thread;
};

// The event counts as dragged only when p differs from downAt, so passing the same point twice
// makes a plain press or release.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, 1, p != downAt);
}

/** A point of the component, now and then beyond its edges. */
juce::Point<float> somewhere (juce::Component& c, juce::Random& random)
{
    // Each coordinate runs from 20% before the component to 20% past it: for a width of 242, from
    // -48.4 to 290.4.
    const float w = (float) c.getWidth(), h = (float) c.getHeight();
    return { random.nextFloat() * w * 1.4f - w * 0.2f, random.nextFloat() * h * 1.4f - h * 0.2f };
}

/** Where the editor draws node i for its hit tests. */
juce::Point<float> nodePoint (CurveEditor& editor, size_t i)
{
    // Node y grows upwards and pixels grow downwards, hence 1 - y: the node (0.25, 0.75) in a 242
    // x 111 editor is at (60.5, 27.75). The index must be below the number of shown nodes.
    const auto& node = editor.getShownNodes()[i];
    return { node.x * (float) editor.getWidth(), (1.0f - node.y) * (float) editor.getHeight() };
}

// Counts gestures and not their effect: a press meant to add a node may land outside the editor
// and is counted all the same.
struct Tally
{
    int strokes = 0, added = 0, moved = 0, bent = 0, removed = 0, scenes = 0, switches = 0, replaced = 0;
};

/** A scene of n random nodes, as a loaded preset would bring. */
juce::ValueTree randomCurveScene (juce::Random& random)
{
    // Has one to six nodes, never none. They are added under the curve's lock, which is given back
    // before saveScene() is called.
    Curve source;
    {
        const juce::ScopedLock lock (source.getLock());
        for (int i = 0, n = 1 + random.nextInt (6); i < n; ++i)
        {
            Curve::ControlNode node;
            node.x = random.nextFloat();
            node.y = random.nextFloat();
            node.curve_y = random.nextFloat();
            source.addNode (node);
        }
    }
    juce::ValueTree scene ("curve");
    source.saveScene (scene);
    return scene;
}

// Returns the first match, so of the two MIDI modulators only the first gets an editor. The
// callers use the result unchecked, which holds because slots are only ever refilled with their
// own kind.
int slotOfKind (SlotProcessor& p, AutoMod::MOD_TYPE kind)
{
    for (int i = 0; i < p.getNumMods(); ++i)
        if (auto mod = p.getMod (i); mod != nullptr && mod->getType() == kind)
            return i;
    return -1;
}
} // namespace

TEST_F (ModEditorsStress, StepsAndCurvesEditedWhileAudioRuns)
{
    SlotProcessor p;
    p.prepareToPlay (48000.0, 4096);
    ASSERT_TRUE (pumpUntil ([&] { return ! p.isLoadingOrSaving(); }, eventCeilingMs));

    // The processor starts with one slot, so this and the three additions make four, two of them
    // MIDI modulators.
    p.setMod (0, AutoMod::stepSeqMod);
    p.addMod (AutoMod::curveMod);
    p.addMod (AutoMod::midiMod);
    p.addMod (AutoMod::midiMod);
    ASSERT_TRUE (drainPostedMessages());

    auto* depth = p.getParameterByName ("Depth");
    // Every slot moves "Depth", so a value that is not finite from one of them can show up in the
    // parameter read at the end.
    for (int i = 0; i < p.getNumMods(); ++i)
        depth->getParam()->setModScalar (i, 0.4f);

    ColorShiftingComponent parent;
    parent.setSize (800, 400);
    parent.refreshColors();

    std::unique_ptr<SeqModUI> steps;
    std::unique_ptr<CurveModUI> curves;
    std::unique_ptr<MidiModUI> midi;

    // The editors of whatever the slots hold now; the old editors let their modulators go here.
    const auto openEditors = [&]
    {
        // The new editor is built before reset() deletes the old one, so for a moment both exist.
        steps.reset (dynamic_cast<SeqModUI*> (p.getMod (slotOfKind (p, AutoMod::stepSeqMod))->getEditor()));
        curves.reset (dynamic_cast<CurveModUI*> (p.getMod (slotOfKind (p, AutoMod::curveMod))->getEditor()));
        midi.reset (dynamic_cast<MidiModUI*> (p.getMod (slotOfKind (p, AutoMod::midiMod))->getEditor()));
        ASSERT_TRUE (steps != nullptr && curves != nullptr && midi != nullptr);
        parent.addAndMakeVisible (*steps);
        parent.addAndMakeVisible (*curves);
        parent.addAndMakeVisible (*midi);
        steps->setBounds (0, 0, 242, 111);
        curves->setBounds (250, 0, 242, 111);
        midi->setBounds (500, 0, 242, 111);
    };
    openEditors();

    // Declared after the processor and the editors, so it is destroyed first and its thread has
    // ended before they go.
    MidiAudioRun audio (p);
    juce::Random random (60);
    Tally tally;

    for (int round = 0; round < stressRounds; ++round)
    {
        // Fetched anew each round, because openEditors() deletes the editors these references
        // point into.
        auto& graph = steps->getGraph();
        auto& curveEditor = curves->getCurveEditor();

        // Strokes and node drags have two cases of nine each. A scene needs its case and then one
        // chance in three, about 22 times in 600 rounds, which makes it the rarest of the random
        // edits here.
        switch (random.nextInt (9))
        {
            case 0:
            case 1:
            {
                const auto from = somewhere (graph, random), to = somewhere (graph, random);
                graph.mouseDown (eventAt (graph, from, from));
                graph.mouseDrag (eventAt (graph, (from + to) * 0.5f, from));
                graph.mouseDrag (eventAt (graph, to, from));
                graph.mouseUp (eventAt (graph, to, from));
                if (random.nextInt (10) == 0)
                    steps->getClearButton().onClick();
                ++tally.strokes;
                break;
            }
            case 2:
            {
                // The double-click arrives while the second press is held, so the editor has to
                // add or remove a node in the middle of a gesture.
                const auto at = somewhere (curveEditor, random);
                curveEditor.mouseDown (eventAt (curveEditor, at, at));
                curveEditor.mouseUp (eventAt (curveEditor, at, at));
                curveEditor.mouseDown (eventAt (curveEditor, at, at));
                curveEditor.mouseDoubleClick (eventAt (curveEditor, at, at));
                curveEditor.mouseUp (eventAt (curveEditor, at, at));
                ++tally.added;
                break;
            }
            case 3:
            case 4:
            {
                // On a node it moves; between nodes it bends.
                curveEditor.takeCopy();
                // Read after takeCopy(), so that the index drawn from its size fits the nodes
                // nodePoint() looks up.
                const auto& shown = curveEditor.getShownNodes();
                const bool onNode = ! shown.empty() && random.nextBool();
                const auto from = onNode ? nodePoint (curveEditor, (size_t) random.nextInt ((int) shown.size()))
                                         : somewhere (curveEditor, random);
                curveEditor.mouseDown (eventAt (curveEditor, from, from));
                for (int i = 0; i < 3; ++i)
                    curveEditor.mouseDrag (eventAt (curveEditor, somewhere (curveEditor, random), from));
                curveEditor.mouseUp (eventAt (curveEditor, from, from));
                ++(onNode ? tally.moved : tally.bent);
                break;
            }
            case 5:
            {
                curveEditor.takeCopy();
                const auto& shown = curveEditor.getShownNodes();
                if (shown.empty())
                    break;
                // The press comes first, so that the delete key or the double-click finds the node
                // under the pointer already picked.
                const auto at = nodePoint (curveEditor, (size_t) random.nextInt ((int) shown.size()));
                curveEditor.mouseDown (eventAt (curveEditor, at, at));
                if (random.nextBool())
                    curveEditor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &curveEditor);
                else
                    curveEditor.mouseDoubleClick (eventAt (curveEditor, at, at));
                curveEditor.mouseUp (eventAt (curveEditor, at, at));
                ++tally.removed;
                break;
            }
            case 6:
                // A scene replaces the nodes under whatever the editor has focused.
                if (auto* mod = curves->getModulator(); mod != nullptr && random.nextInt (3) == 0)
                {
                    // This is the editor's own modulator, which between a replacement and the next
                    // openEditors() is no longer the one in the slot.
                    mod->getCurve().loadScene (randomCurveScene (random));
                    ++tally.scenes;
                }
                break;
            case 7:
                midi->sourceClicked (random.nextInt (MidiModUI::numSources));
                ++tally.switches;
                break;
            default:
                juce::ignoreUnused (hollowtap::test::ui::snapshot (random.nextBool() ? (juce::Component&) *steps
                                                                                     : (juce::Component&) *curves));
                juce::ignoreUnused (hollowtap::test::ui::snapshot (*midi));
                break;
        }

        // Now and then a slot gets a new modulator of its kind while its editor still shows the old.
        if (round % 40 == 20)
        {
            // Round 20 replaces the step sequencer, round 60 the curve modulator, round 100 the
            // step sequencer again.
            const AutoMod::MOD_TYPE kinds[] { AutoMod::stepSeqMod, AutoMod::curveMod };
            const auto kind = kinds[(round / 40) % 2];
            p.setMod (slotOfKind (p, kind), kind);
            ++tally.replaced;
        }

        // An editor whose modulator was replaced at round 20 is worked on until round 39 ends;
        // rounds 40 to 59 then edit what the slots hold.
        if (round % 40 == 39)
            openEditors();

        if (round % 4 == 0)
            ASSERT_TRUE (drainPostedMessages());
    }

    // Makes sure that blocks are also played after the last edits, before the counters are read.
    EXPECT_TRUE (audio.waitForMoreBlocks (20, eventCeilingMs));
    audio.stop();

    EXPECT_EQ (audio.allocationsAfterWarmUp(), 0u);
    EXPECT_TRUE (audio.sawOnlyFiniteOutput());
    EXPECT_TRUE (std::isfinite (depth->getParamValue()));

    for (int i = 0; i < p.getNumMods(); ++i)
    {
        // Holds the modulator for the whole turn of the loop, as curve points into it.
        auto mod = p.getMod (i);
        Curve* curve = nullptr;
        if (auto* c = dynamic_cast<CurveMod*> (mod.get()))
            curve = &c->getCurve();
        else if (auto* m = dynamic_cast<MidiMod*> (mod.get()))
            curve = &m->getCurve();
        else if (auto* s = dynamic_cast<SeqMod*> (mod.get()))
            for (const float v : s->getPattern())
                ASSERT_TRUE (std::isfinite (v));

        if (curve != nullptr)
        {
            // Neither removals nor scenes may leave a curve without nodes.
            ASSERT_GE (curve->getNumNodes(), 1);
            for (int n = 0; n < curve->getNumNodes(); ++n)
            {
                const auto node = curve->getNode (n);
                ASSERT_TRUE (std::isfinite (node.x) && std::isfinite (node.y) && std::isfinite (node.curve_x)
                             && std::isfinite (node.curve_y)) << "slot " << i << " node " << n;
            }
        }
    }

    // The editors go, and the messages they leave behind are delivered, while the processor still
    // exists.
    steps.reset();
    curves.reset();
    midi.reset();
    ASSERT_TRUE (drainPostedMessages());

    EXPECT_GT (tally.strokes, 0);
    EXPECT_GT (tally.added, 0);
    EXPECT_GT (tally.moved, 0);
    EXPECT_GT (tally.bent, 0);
    EXPECT_GT (tally.removed, 0);
    EXPECT_GT (tally.scenes, 0);
    EXPECT_GT (tally.switches, 0);
    EXPECT_GT (tally.replaced, 0);
}
} // namespace mod_editors_stress_test
