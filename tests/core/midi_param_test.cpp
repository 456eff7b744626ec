/*
 * Pins down how a MidiParam turns host writes, widget edits, MIDI and saved trees into one stored
 * value, and whom it tells about each change. Tests that watch host traffic share a fixture whose
 * processor publishes two parameters to a recording host; the others build a free-standing
 * parameter. Change messages and many host calls arrive later through the message loop, so tests
 * pump it before clearing the recorders and again before reading them. The persistence tests save
 * or hand-build a ValueTree, load it into a parameter and compare ranges, value, modulation
 * amounts and log lines.
 */
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/ModSlots.h"
#include "support/MessagePump.h"
#include "support/ParamTestSupport.h"

#include <cmath>
#include <limits>
#include <thread>

namespace midi_param_test
{

using namespace hollowtap::test;

namespace
{
/** Counts value-object notifications and notes the thread they came on. */
struct PvoCounter : ParameterValueObject::Listener
{
    void PVO_Changed (ParameterValueObject&) override
    {
        ++count;
        thread = std::this_thread::get_id();
    }

    // Atomic so that a call from another thread is counted correctly while the test polls. The
    // thread id beside it is overwritten by each call, so it names the latest caller only.
    std::atomic<int> count { 0 };
    std::thread::id thread;
};

/** A processor with published parameters, a host listening to it, and the counters a test reads. */
struct PublishedParams : testing::Test
{
    // Both parameters are added before publishing, and the host listens only after that. The value
    // and change listeners sit on cutoff alone, so the counters say nothing about toggleParam.
    void SetUp() override
    {
        cutoff = processor.addParam (new MidiParam ("Cutoff", { 0.0f, 100.0f }));
        toggleParam = processor.addParam (new MidiParam ("Bypass", { 0.0f, 1.0f }));
        processor.publishParamsTo (processor);
        processor.addListener (&host);

        cutoff->getParam()->add_PVO_Listener (&listener);
        cutoff->addChangeListener (&changes);
    }

    // Members are destroyed in reverse order, so the counters and the host go before the processor
    // and must be unhooked here. The automation flag is global and one test turns it off;
    // resetting it here works even when a failed assertion ends that test early.
    void TearDown() override
    {
        cutoff->removeChangeListener (&changes);
        cutoff->getParam()->remove_PVO_Listener (&listener);
        processor.removeListener (&host);
        DawSupportsSyncAutomation = true;
    }

    /** Lets every hand-over and posted message of the last steps arrive. */
    static void settle() { pumpMessages (5 * MessageThreadHandOver::pollIntervalMs); }

    ParamTestProcessor processor;
    MidiParam* cutoff = nullptr;
    MidiParam* toggleParam = nullptr;
    HostRecorder host;
    PvoCounter listener;
    ChangeCounter changes;
};

// The message sits at sample 0, so it is the first and only event of its block.
juce::MidiBuffer single (const juce::MidiMessage& m)
{
    juce::MidiBuffer buffer;
    buffer.addEvent (m, 0);
    return buffer;
}

// Runs one MIDI block on the calling thread, so a test picks the "audio" thread by where it calls
// this. The parameter's present normalised value goes in as the starting value, and what lands in
// the second buffer is ignored.
void sendMidi (MidiParam& p, const juce::MidiMessage& m)
{
    auto buffer = single (m);
    juce::MidiBuffer unused;
    p.processMidi (buffer, unused, {}, p.getValue());
}
} // namespace

//==============================================================================
TEST_F (PublishedParams, aHostWriteChangesTheValueAndTellsNobody)
{
    // Anything still under way from the setup has to arrive before the recorders are cleared, or
    // it would be blamed on the write below. The listener count is not reset, so it must still be
    // zero since the fixture started.
    settle();
    host.clear();
    changes.count = 0;

    cutoff->setValue (0.25f);
    EXPECT_FLOAT_EQ (cutoff->getParamValue(), 25.0f);
    EXPECT_FLOAT_EQ (cutoff->getValue(), 0.25f);

    // Silence only means something once posted messages had time to arrive; checking straight
    // after the write would miss a late one.
    settle();
    EXPECT_TRUE (host.snapshot().empty());
    EXPECT_EQ (listener.count, 0);
    EXPECT_EQ (changes.count, 0);

    // The same edit made by a widget reaches everyone, the host from the message thread.
    cutoff->updateValue (0.5f, true, 0.0);
    // The value listener is called inside updateValue, so its count is already 1 before any
    // pumping. The change message and the host call are checked only after it.
    EXPECT_EQ (listener.count, 1);
    settle();
    EXPECT_GE (changes.count, 1);

    const auto events = host.snapshot();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.back().kind, HostRecorder::Kind::value);
    EXPECT_FLOAT_EQ (events.back().value, 0.5f);
    // The test itself runs and pumps the message loop, so its own thread id is the message
    // thread's.
    EXPECT_EQ (events.back().thread, std::this_thread::get_id());
}

TEST_F (PublishedParams, anInvertedParameterStoresTheMirrorAndSavesWhatTheHostSees)
{
    // The widget's 0.2 is stored as 1 - 0.2 = 0.8, which is 80 on 0..100. getValue mirrors it
    // back, so the host still reads 0.2.
    cutoff->setInverted (true);
    cutoff->updateValue (0.2f, true, 0.0);

    EXPECT_FLOAT_EQ (cutoff->getParam()->getNormalisedValue(), 0.8f);
    EXPECT_FLOAT_EQ (cutoff->getValue(), 0.2f);
    EXPECT_FLOAT_EQ (cutoff->getParamValue(), 80.0f);
    EXPECT_TRUE (cutoff->isOrientationInverted());

    juce::ValueTree scene ("scene");
    cutoff->saveScene (scene);
    // The scene holds the host's side of the mirror: 0.2 of 100 is 20, not the stored 80.
    EXPECT_FLOAT_EQ ((float) (double) scene.getChildWithName ("Cutoff")["value"], 20.0f);

    MidiParam restored ("Cutoff", { 0.0f, 100.0f });
    // Inversion is not among the scene's keys, so it has to be set before the load. Then 20 is
    // read as 0.2 and mirrored to 0.8 again; without it the parameter would end at 20.
    restored.setInverted (true);
    restored.loadScene (scene);
    EXPECT_FLOAT_EQ (restored.getParam()->getNormalisedValue(), 0.8f);
    EXPECT_FLOAT_EQ (restored.getParamValue(), 80.0f);
}

TEST_F (PublishedParams, valuesAreClampedIntoTheCurrentRangeWhoeverSetsThem)
{
    // 20..60 lies inside the max range, so normalised values still span 0..100. The host's 1.0
    // means 100 and is cut to 60; the widget's 0.0 means 0 and is raised to 20.
    cutoff->setRange (20.0f, 60.0f);

    cutoff->setValue (1.0f); // the host
    EXPECT_FLOAT_EQ (cutoff->getParamValue(), 60.0f);

    cutoff->updateValue (0.0f, true, 0.0); // a widget
    EXPECT_FLOAT_EQ (cutoff->getParamValue(), 20.0f);

    sendMidi (*cutoff, juce::MidiMessage::controllerEvent (1, 1, 0)); // unmapped: nothing
    EXPECT_FLOAT_EQ (cutoff->getParamValue(), 20.0f);

    // A value that is not a number is refused outright.
    cutoff->setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (cutoff->getParamValue(), 20.0f);
    EXPECT_TRUE (std::isfinite (cutoff->getValue()));
}

// The current range always becomes the requested one; the table fixes what happens to the max
// range. In the second case -1 lies below 0, so the max range becomes exactly -1..5 and not the
// union -1..10. In the third, 2..5 fits into 0..10, which stays.
TEST (MidiParam, setRangeReplacesTheMaxRangeOnlyWhenItMust)
{
    struct Case
    {
        const char* what;
        float maxStart, maxEnd, lo, hi;
        float expectedMaxStart, expectedMaxEnd;
    };

    const Case cases[] {
        { "a parameter still on 0..1 takes the range as its max range", 0.0f, 1.0f, 2.0f, 5.0f, 2.0f, 5.0f },
        { "a range beyond the max range replaces it", 0.0f, 10.0f, -1.0f, 5.0f, -1.0f, 5.0f },
        { "a range inside the max range only narrows", 0.0f, 10.0f, 2.0f, 5.0f, 0.0f, 10.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiParam p ("Time", { c.maxStart, c.maxEnd });
        p.setRange (c.lo, c.hi);

        EXPECT_FLOAT_EQ (p.getMaxRange().start, c.expectedMaxStart);
        EXPECT_FLOAT_EQ (p.getMaxRange().end, c.expectedMaxEnd);
        EXPECT_FLOAT_EQ (p.getCurrentRange().start, c.lo);
        EXPECT_FLOAT_EQ (p.getCurrentRange().end, c.hi);
        // No value is set here, so this checks that setRange itself pulls the starting value into
        // the new range.
        EXPECT_GE (p.getParamValue(), c.lo);
        EXPECT_LE (p.getParamValue(), c.hi);
    }
}

TEST (MidiParam, stepsAndBooleansFollowIntegersAndQuantisation)
{
    struct Case
    {
        const char* what;
        float start, end, interval;
        bool integerOnly;
        bool beatQuantised;
        bool expectBoolean, expectDiscrete;
        int expectedSteps;
    };

    const Case cases[] {
        { "whole numbers on 0..1 make a switch", 0.0f, 1.0f, 0.0f, true, false, true, true, 2 },
        { "whole numbers on 0..7 give eight steps", 0.0f, 7.0f, 0.0f, true, false, false, true, 8 },
        { "an active quantisation gives the finest host grid", 0.0f, 10.0f, 0.0f, false, true, false, true, 32767 },
        { "an interval counts its steps", 0.0f, 10.0f, 0.5f, false, false, false, false, 21 },
        { "a continuous range has the framework's count", 0.0f, 10.0f, 0.0f, false, false, false, false,
          juce::AudioProcessor::getDefaultNumParameterSteps() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiParam p ("Steps", { c.start, c.end, c.interval });
        p.getParam()->setIntegerOnly (c.integerOnly);

        // Two calls are needed: the first gives the parameter its beat set and range, the second
        // selects a grid from that set.
        if (c.beatQuantised)
        {
            p.setQProps (QuantizeType::beat, { 0.0f, 10.0f });
            p.setBeatQuant (BeatQuantizations::straight);
        }

        EXPECT_EQ (p.isBoolean(), c.expectBoolean);
        EXPECT_EQ (p.isDiscrete(), c.expectDiscrete);
        EXPECT_EQ (p.getNumSteps(), c.expectedSteps);
    }
}

TEST (MidiParam, textConvertsOverTheMaxRange)
{
    MidiParam p ("Level", { 0.0f, 100.0f });

    // Text carries real units and the result is normalised: 50 on 0..100 is 0.5. The next line
    // goes the other way, from 0.25 to 25.
    EXPECT_FLOAT_EQ (p.getValueForText ("50"), 0.5f);
    EXPECT_EQ (p.getText (0.25f, 3), juce::String (25.0f));
    p.setParamValue (12.345f);
    // The current value is shown with two decimals, so 12.345 is rounded to 12.35.
    EXPECT_EQ (p.getCurrentValueAsText(), "12.35");
    p.setUnits ("dB");
    EXPECT_EQ (p.getLabel(), "dB");

    // "meas" only exists where the beat set does.
    p.setUnits ("meas");
    // A refused unit leaves the previous one in place and does not clear it.
    EXPECT_EQ (p.getUnits(), "dB");
}

TEST (MidiParam, skewAndDefaultsFollowTheMaxRange)
{
    MidiParam p ("PreDelay", { 0.0f, 1.0f });
    // The parameter is still on 0..1, so this call also makes 0..200 the max range. It has to come
    // before the skew, because the midpoint 15 is measured against that range.
    p.setRange (0.0f, 200.0f);
    p.setSkewFactorFromMidPoint (15.0);

    // The skew is the exponent that maps the midpoint's share of the range to one half. 15 / 200
    // is 0.075, and log 0.5 / log 0.075 is about 0.268, so 0.075 to that power gives 0.5.
    const float expectedSkew = std::log (0.5f) / std::log (15.0f / 200.0f);
    EXPECT_FLOAT_EQ (p.getNormalisableRange().skew, expectedSkew);
    EXPECT_NEAR (p.convertFrom0to1 (0.5f), 15.0f, 1.0e-3f);

    // A default is stored linearly and read back through the skew.
    p.setDefaultValue (0.25f, true);
    // With the skew near 0.268, the linear 0.25 reads back as about 0.69.
    EXPECT_FLOAT_EQ (p.getDefaultValue(), std::pow (0.25f, expectedSkew));
    // Zero is checked separately because the skew works through logarithms or powers, and log 0
    // has no finite value. The following line shows that the two conversions undo each other.
    EXPECT_FLOAT_EQ (p.getUnskewedValue (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (p.getSkewedValue (p.getUnskewedValue (0.4f)), 0.4f);
}

TEST_F (PublishedParams, aToggleFlipsOnMidiAndIgnoresReleases)
{
    toggleParam->buttonMode = MidiParam::toggle;
    // A start between the two ends shows that a flip always lands on an end: from 0.3 the first
    // press must give 1, not 0.7 and not the controller's own 0.8.
    toggleParam->updateValue (0.3f, false, 0.0);
    // The controller value in the mapping is 0, yet later messages with 102 and 127 match it, so
    // the value takes no part in the match.
    toggleParam->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 64, 0), juce::String()));

    sendMidi (*toggleParam, juce::MidiMessage::controllerEvent (1, 64, 102)); // about 0.8
    EXPECT_FLOAT_EQ (toggleParam->getParamValue(), 1.0f);

    // Controller value 0 is the release of the button. If it flipped too, every press and release
    // pair would cancel itself.
    sendMidi (*toggleParam, juce::MidiMessage::controllerEvent (1, 64, 0));
    EXPECT_FLOAT_EQ (toggleParam->getParamValue(), 1.0f);

    sendMidi (*toggleParam, juce::MidiMessage::controllerEvent (1, 64, 127));
    EXPECT_FLOAT_EQ (toggleParam->getParamValue(), 0.0f);
}

// Two mappings drive one parameter, so it must know which of them is still pressed and may drop to
// 0 only when none is.
TEST_F (PublishedParams, aMomentaryParameterIgnoresAReleaseWhileAnotherMappingHoldsIt)
{
    toggleParam->buttonMode = MidiParam::momentary;
    toggleParam->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::noteOn (1, 60, 1.0f), juce::String()));
    toggleParam->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 20, 0), juce::String()));

    sendMidi (*toggleParam, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127));
    EXPECT_FLOAT_EQ (toggleParam->getParamValue(), 1.0f);

    sendMidi (*toggleParam, juce::MidiMessage::controllerEvent (1, 20, 0)); // the note still holds it
    EXPECT_FLOAT_EQ (toggleParam->getParamValue(), 1.0f);

    // The note-off matches the mapping learned from a note-on. It releases the last holder, so the
    // value falls.
    sendMidi (*toggleParam, juce::MidiMessage::noteOff (1, 60));
    EXPECT_FLOAT_EQ (toggleParam->getParamValue(), 0.0f);
}

TEST_F (PublishedParams, aMidiDrivenValueIsSetAtOnceAndAnnouncedOnlyFromTheMessageThread)
{
    cutoff->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
    // Drops whatever the setup and the new mapping may have posted, so that the recorders hold
    // only the effects of the MIDI message.
    settle();
    host.clear();
    changes.count = 0;

    // A real second thread stands for the audio thread. It is joined before the checks and the
    // message loop does not run in between, so the value must have been set by processMidi itself,
    // and a count above zero would mean a listener was called from the wrong thread.
    std::thread audio ([&] { sendMidi (*cutoff, juce::MidiMessage::controllerEvent (1, 7, 127)); });
    audio.join();

    EXPECT_FLOAT_EQ (cutoff->getParamValue(), 100.0f);
    EXPECT_EQ (listener.count, 0);
    EXPECT_TRUE (host.snapshot().empty());
    EXPECT_FALSE (cutoff->isGesturing());

    // Three host events are the least a complete edit makes: begin, one value, end. The extra
    // settling afterwards lets late or repeated events into the snapshot, so they are checked as
    // well.
    ASSERT_TRUE (pumpUntil ([&] { return listener.count > 0 && changes.count > 0 && host.kinds().size() >= 3; }, eventCeilingMs));
    settle();

    const auto messageThread = std::this_thread::get_id();
    EXPECT_EQ (listener.thread, messageThread);
    EXPECT_EQ (changes.thread, messageThread);

    const auto events = host.snapshot();
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front().kind, HostRecorder::Kind::begin);
    EXPECT_EQ (events.back().kind, HostRecorder::Kind::end);

    // The loop covers everything between begin and end. Comparing i + 1 with the size avoids
    // subtracting from an unsigned number. Controller value 127 is full scale, hence 1.0 in each
    // event.
    for (size_t i = 1; i + 1 < events.size(); ++i)
    {
        EXPECT_EQ (events[i].kind, HostRecorder::Kind::value);
        EXPECT_FLOAT_EQ (events[i].value, 1.0f);
    }

    for (const auto& e : events)
        EXPECT_EQ (e.thread, messageThread);
}

// Nothing is pumped here, so the host must be called inside startGesture and endGesture. Two
// starts and two ends reach it as a single begin and a single end.
TEST_F (PublishedParams, gesturesReachTheHostAtOnceWhereItTakesThemInOrder)
{
    cutoff->startGesture();
    EXPECT_EQ (host.kinds(), std::vector<HostRecorder::Kind> { HostRecorder::Kind::begin });
    cutoff->startGesture(); // already running
    cutoff->endGesture();
    cutoff->endGesture();
    EXPECT_EQ (host.kinds(), (std::vector<HostRecorder::Kind> { HostRecorder::Kind::begin, HostRecorder::Kind::end }));

    // A parameter the host does not know never calls it.
    MidiParam unpublished ("Loose", { 0.0f, 1.0f });
    // The gesture still runs inside the parameter, which also makes it count as enabled, while the
    // host's list stays at the two earlier events.
    unpublished.startGesture();
    EXPECT_TRUE (unpublished.isGesturing());
    EXPECT_TRUE (unpublished.isEnabled());
    unpublished.endGesture();
    EXPECT_EQ (host.kinds().size(), 2u);
}

TEST_F (PublishedParams, whereTheHostPostsGestureEndsLateTheEndWaitsFor100msAfterTheLastChange)
{
    // With this flag off, gesture calls go through the hand-over to the message thread and no
    // longer reach the host directly.
    DawSupportsSyncAutomation = false;
    settle();
    host.clear();

    cutoff->startGesture();
    EXPECT_TRUE (host.snapshot().empty()) << "the begin comes from the message loop";
    cutoff->updateValue (0.1f, true, 0.0);
    cutoff->endGesture();
    // Runs the hand-over by hand. The gesture has already ended by now, so this also shows that a
    // short gesture's begin is not lost.
    MessageThreadHandOver::deliverPending();
    ASSERT_FALSE (host.kinds().empty()) << "the poll after the end opens the gesture";

    // The value keeps moving after the end, as a host's automation or a modulator moves it. The
    // message loop does not run between the changes, so however long the machine takes for them no
    // poll can close the gesture early: the test sets the times between changes itself.
    std::vector<double> changeTimes { juce::Time::getMillisecondCounterHiRes() };

    // Four changes at least 50 ms apart put the last one 200 ms or more after endGesture. A wait
    // counted from endGesture would therefore be over already, and only one counted from the last
    // change passes.
    for (int i = 0; i < 4; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        cutoff->updateValue (0.2f + 0.1f * (float) i, true, 0.0);
        changeTimes.push_back (juce::Time::getMillisecondCounterHiRes());
    }

    // The list is copied once per check, so the test for empty and the look at its last entry see
    // the same state.
    ASSERT_TRUE (pumpUntil ([&] { const auto k = host.kinds(); return ! k.empty() && k.back() == HostRecorder::Kind::end; }, eventCeilingMs));

    const auto events = host.snapshot();
    ASSERT_EQ (events.front().kind, HostRecorder::Kind::begin);
    int ends = 0;

    for (const auto& e : events)
        if (e.kind == HostRecorder::Kind::end)
        {
            ++ends;
            // Each time is noted after updateValue returns, so it is slightly later than the
            // change itself and the measured gap can fall a little short of 100 ms. The limit of
            // 95 allows for that.
            EXPECT_GE (e.ms - changeTimes.back(), 95.0) << "the gesture closed before the value rested";
        }

    // Changes made after the end must neither open a second gesture nor close the first one twice.
    EXPECT_EQ (ends, 1);
}

TEST (MidiParam, aSceneWithoutTheParametersChildResetsItToItsDefaultAndCreatesTheChild)
{
    MidiParam p ("Cutoff", { 0.0f, 100.0f });
    p.setDefaultValue (0.25f, true);
    // Moves the value away from the default, so that the reset to 0.25, or 25 in real units, can
    // be seen.
    p.updateValue (0.9f, true, 0.0);

    juce::ValueTree scene ("scene");
    p.loadScene (scene);

    const auto child = scene.getChildWithName ("Cutoff");
    ASSERT_TRUE (child.isValid());
    // Loading creates the child but writes nothing into it; the keys appear only with a save.
    EXPECT_EQ (child.getNumProperties(), 0);
    EXPECT_FLOAT_EQ (p.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (p.getParamValue(), 25.0f);
}

// Fixes the stored format: key names, their order and their values. The child's name is the
// parameter's name without its space.
TEST (MidiParam, aSceneRecordHasItsExactKeysInOrder)
{
    MidiParam p ("Pre Delay", { 0.0f, 200.0f });
    p.setUnits ("ms");
    // Narrowing the range is what brings the two range keys into the record; a parameter still on
    // its full range is saved without them.
    p.setRange (10.0f, 150.0f);
    p.setParamValue (50.0f);
    // Setting slot 1 also creates slot 0, so two slots exist from here on.
    p.getParam()->setModScalar (1, 0.5f);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);

    const auto child = scene.getChildWithName ("PreDelay");
    ASSERT_TRUE (child.isValid());

    const std::vector<std::pair<const char*, juce::var>> expected {
        { "UnQ_Prop_CurrentRange_min", 10.0 },
        { "UnQ_Prop_CurrentRange_max", 150.0 },
        { "units", "ms" },
        { "QIndex", 0 },
        { "pitch_QIndex", 1 },
        { "value", 50.0 },
    };

    // The extra property is mod_scalars, which holds an array and is checked separately below.
    ASSERT_EQ (child.getNumProperties(), (int) expected.size() + 1);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (child.getPropertyName ((int) i).toString(), expected[i].first);
        EXPECT_EQ (child[expected[i].first], expected[i].second) << expected[i].first;
    }

    EXPECT_EQ (child.getPropertyName ((int) expected.size()).toString(), "mod_scalars");
    const auto* amounts = child["mod_scalars"].getArray();
    ASSERT_NE (amounts, nullptr);
    // Eight amounts are written although only two slots exist; the rest are filled with 0.
    ASSERT_EQ (amounts->size(), 8);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ ((double) amounts->getReference (i), i == 1 ? 0.5 : 0.0);

    EXPECT_TRUE (child.getChildWithName ("Automator").isValid());
    EXPECT_EQ (child.getNumChildren(), 1);

    // The amounts of slots never used are written as 0 without being created.
    EXPECT_EQ (p.getParam()->getNumModScalars(), 2);

    // A second save reuses the child and its keys.
    p.saveScene (scene);
    // A ValueTree is a handle to shared data, so child still refers to the record that the second
    // save wrote into.
    EXPECT_EQ (scene.getNumChildren(), 1);
    EXPECT_EQ (child.getNumChildren(), 1);
}

TEST (MidiParam, aSceneRoundTripRestoresRangesValueAndModulation)
{
    MidiParam source ("Rate", { 0.0f, 20.0f });
    source.setUnits ("Hz");
    source.setRange (2.0f, 12.0f);
    source.setParamValue (7.0f);
    source.getParam()->setModScalar (0, 0.25f);

    juce::ValueTree scene ("scene");
    source.saveScene (scene);

    // Built with the same max range but without unit, narrowed range or amounts, so all of these
    // can only come from the tree.
    MidiParam restored ("Rate", { 0.0f, 20.0f });
    restored.loadScene (scene);

    EXPECT_FLOAT_EQ (restored.getCurrentRange().start, 2.0f);
    EXPECT_FLOAT_EQ (restored.getCurrentRange().end, 12.0f);
    EXPECT_FLOAT_EQ (restored.getParamValue(), 7.0f);
    EXPECT_EQ (restored.getUnits(), "Hz");
    EXPECT_FLOAT_EQ (restored.getParam()->getModScalar (0), 0.25f);
}

TEST (MidiParam, damagedSceneNumbersReadAsAbsent)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    MidiParam p ("Cutoff", { 0.0f, 100.0f });
    p.setDefaultValue (0.5f, true);
    // This amount differs from the ones stored below, so a slot that was skipped can be told from
    // one that was overwritten or zeroed.
    p.getParam()->setModScalar (2, 0.75f);

    juce::ValueTree scene ("scene");
    auto child = scene.getOrCreateChildWithName ("Cutoff", nullptr);

    // A value that is not a number: the parameter goes to its default.
    child.setProperty ("value", nan, nullptr);
    p.loadScene (scene);
    EXPECT_FLOAT_EQ (p.getParamValue(), 50.0f);

    // Damaged ranges fall back to the max range; damaged amounts leave their slot alone; amounts past
    // the slot maximum are ignored.
    child.setProperty ("value", 30.0, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_min", inf, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", nan, nullptr);

    juce::Array<juce::var> amounts;

    // Eight entries more than there are slots, with a damaged one at index 2. Loading has to skip
    // that one, go on with the later ones and stop at the maximum.
    for (int i = 0; i < maxModSlots + 8; ++i)
        amounts.add (i == 2 ? juce::var (nan) : juce::var (0.125));

    child.setProperty ("mod_scalars", amounts, nullptr);
    p.loadScene (scene);

    EXPECT_FLOAT_EQ (p.getCurrentRange().start, 0.0f);
    EXPECT_FLOAT_EQ (p.getCurrentRange().end, 100.0f);
    EXPECT_FLOAT_EQ (p.getParamValue(), 30.0f);
    EXPECT_FLOAT_EQ (p.getParam()->getModScalar (2), 0.75f);
    EXPECT_FLOAT_EQ (p.getParam()->getModScalar (0), 0.125f);
    EXPECT_EQ (p.getParam()->getNumModScalars(), maxModSlots);
}

TEST (MidiParam, aStoredValueThatIsNotAFiniteNumberFallsBackToTheDefaultAndOneOutOfRangeIsClampedBothWithALogLine)
{
    struct Lines : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& message) override { lines.add (message); }
    } log;
    // Collects the log lines in a list, so each case can check how many were written and what they
    // say. JUCE does not own the logger it is given.
    juce::Logger::setCurrentLogger (&log);

    // The last field is a fragment the log line must contain. 1.0e39 is finite as a double but
    // beyond the float maximum of about 3.4e38, so it counts as not finite. Text must be a number
    // as a whole: "5abc" is refused and not read as 5, while blanks around 30 are accepted.
    struct Case { juce::var stored; float expected; const char* says; };
    const Case cases[] = {
        { 1.0e39, 85.0f, "reset to its default" },
        { std::numeric_limits<double>::quiet_NaN(), 85.0f, "reset to its default" },
        { std::numeric_limits<double>::infinity(), 85.0f, "reset to its default" },
        { -std::numeric_limits<double>::infinity(), 85.0f, "reset to its default" },
        { "inf", 85.0f, "reset to its default" },
        { "abc", 85.0f, "reset to its default" },
        { "", 85.0f, "reset to its default" },
        { "5abc", 85.0f, "reset to its default" },
        { "-", 85.0f, "reset to its default" },
        { " 30 ", 30.0f, "" },
        { -5.0, 0.0f, "set to 0" },
        { 250.0, 100.0f, "set to 100" },
    };

    // A scene load and a host restore use different entry points, and both must treat the stored
    // value alike.
    for (const bool restore : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.stored.toString() + (restore ? " (host restore)" : " (scene)"));
            MidiParam mix ("Mix", { 0.0f, 100.0f });
            mix.setDefaultValue (0.85f, true);
            // For a damaged value, 30 is neither the default of 85 nor a range end, so a load that
            // merely left the old value alone would fail.
            mix.setParamValue (30.0f);

            juce::ValueTree scene ("scene");
            scene.getOrCreateChildWithName ("Mix", nullptr).setProperty ("value", c.stored, nullptr);
            log.lines.clear();

            if (restore)
                mix.loadSceneValue (scene);
            else
                mix.loadScene (scene);

            EXPECT_FLOAT_EQ (mix.getParamValue(), c.expected);

            // A case without log text demands that nothing at all is logged.
            if (juce::String (c.says).isEmpty())
            {
                EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
                continue;
            }

            // Exactly one line, so a value may not be reported twice on its way through the load.
            ASSERT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
            EXPECT_TRUE (log.lines[0].contains ("\"Mix\"") && log.lines[0].contains (c.says)) << log.lines[0];
        }
    }

    juce::Logger::setCurrentLogger (nullptr);
}

TEST (MidiParam, modulationAmountsLoadForEveryStoredSlotAndStayWithoutThem)
{
    MidiParam p ("Depth", { 0.0f, 1.0f });
    juce::ValueTree scene ("scene");
    auto child = scene.getOrCreateChildWithName ("Depth", nullptr);
    child.setProperty ("value", 0.5, nullptr);

    // Twelve is more than the eight amounts a save writes for a parameter with few slots, so the
    // load must create slots to match the array.
    juce::Array<juce::var> twelve;

    for (int i = 0; i < 12; ++i)
        twelve.add (0.1 * (i + 1));

    child.setProperty ("mod_scalars", twelve, nullptr);
    p.loadScene (scene);
    EXPECT_EQ (p.getParam()->getNumModScalars(), 12);
    // Index 11 holds 0.1 * 12 = 1.2, so amounts above 1 are not clamped. The tolerance covers the
    // step from double to float.
    EXPECT_NEAR (p.getParam()->getModScalar (11), 1.2f, 1.0e-6f);

    // A record without amounts means "no change": the slots keep what they had and are not reset
    // to 0.
    child.removeProperty ("mod_scalars", nullptr);
    p.loadScene (scene);
    EXPECT_NEAR (p.getParam()->getModScalar (11), 1.2f, 1.0e-6f);
}

// For this mix parameter in percent the stored range is ignored, and both ranges become 0..100.
// Had 10..20 been applied, the stored 40 would have been clamped to 20.
TEST (MidiParam, aPercentMixAlwaysLoadsOverZeroToAHundred)
{
    MidiParam p ("Dry/Wet mix", { 0.0f, 1.0f });
    p.setUnits ("%");

    juce::ValueTree scene ("scene");
    // The child's name is the parameter's name without the slash and the space.
    auto child = scene.getOrCreateChildWithName ("DryWetmix", nullptr);
    child.setProperty ("value", 40.0, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_min", 10.0, nullptr);
    child.setProperty ("UnQ_Prop_CurrentRange_max", 20.0, nullptr);
    child.setProperty ("units", "%", nullptr);

    p.loadScene (scene);

    EXPECT_FLOAT_EQ (p.getMaxRange().start, 0.0f);
    EXPECT_FLOAT_EQ (p.getMaxRange().end, 100.0f);
    EXPECT_FLOAT_EQ (p.getCurrentRange().start, 0.0f);
    EXPECT_FLOAT_EQ (p.getCurrentRange().end, 100.0f);
    EXPECT_FLOAT_EQ (p.getParamValue(), 40.0f);
}

TEST (MidiParam, settingsKeepInversionTheMidiMapAndForHostOnlyParametersTheScene)
{
    juce::ValueTree settings ("Hollowtap");

    MidiParam p ("Pre Delay", { 0.0f, 200.0f });
    p.saveMode = 1;
    // The tree has no entry for this parameter yet. The child count after the save shows that
    // loading and saving together leave a single entry.
    p.loadSettings (settings);
    p.setParamValue (150.0f);
    // Inverting keeps the real value at 150. Only the host's view changes, from 0.75 to 0.25,
    // which is 50 on 0..200.
    p.setInverted (true);
    p.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
    p.saveSettings (settings);

    // settings / PreDelay { inverted } / PreDelay { the scene keys } / midiMap / mapEntry
    ASSERT_EQ (settings.getNumChildren(), 1);
    const auto outer = settings.getChildWithName ("PreDelay");
    ASSERT_TRUE (outer.isValid());
    ASSERT_EQ (outer.getNumProperties(), 1);
    EXPECT_EQ (outer.getPropertyName (0).toString(), "inverted");
    EXPECT_TRUE (outer["inverted"].isBool());
    EXPECT_TRUE ((bool) outer["inverted"]);
    ASSERT_EQ (outer.getNumChildren(), 1);

    const auto inner = outer.getChildWithName ("PreDelay");
    ASSERT_TRUE (inner.isValid());
    EXPECT_EQ (inner.getChildWithName ("midiMap").getNumChildren(), 1);
    EXPECT_TRUE (inner.getChildWithName ("Automator").isValid());
    EXPECT_EQ (inner.getNumChildren(), 2);

    juce::StringArray keys;

    for (int i = 0; i < inner.getNumProperties(); ++i)
        keys.add (inner.getPropertyName (i).toString());

    // The two range keys are absent because the current range was never narrowed.
    EXPECT_EQ (keys, juce::StringArray ({ "units", "QIndex", "pitch_QIndex", "value", "mod_scalars" }));
    EXPECT_EQ ((double) inner["value"], 50.0); // what the host sees of the inverted 150

    MidiParam restored ("Pre Delay", { 0.0f, 200.0f });
    // The save mode is not among the stored keys, so the owner has to set it before loading for
    // the nested scene record to be read.
    restored.saveMode = 1;
    // Inversion must be in force when the stored 50 is read, because only then does it mirror back
    // to 150.
    restored.loadSettings (settings);
    EXPECT_TRUE (restored.isInverted());
    EXPECT_TRUE (restored.isMappedToMidi());
    EXPECT_FLOAT_EQ (restored.getParamValue(), 150.0f);

    // A scene parameter keeps only inversion and map in the settings.
    juce::ValueTree other ("Hollowtap");
    MidiParam sceneParam ("Mix", { 0.0f, 100.0f });
    sceneParam.saveSettings (other);
    EXPECT_FALSE (other.getChildWithName ("Mix").getChildWithName ("Mix").isValid());
}

TEST (MidiParam, proxiesShareTheirTargetsValueObjectAndKeepTheirOwnIdentifiers)
{
    MidiParam target ("Mid Hi", { -80.0f, 6.0f });
    target.saveMode = 2;
    target.customPrefix = "x";

    MidiParam named ("MidHi", target);
    MidiParam unnamed ("", target);

    // Proxies hold the same value object, so there is one value between them. Display name, prefix
    // and save mode match the target's, while each proxy has its own parameter ID.
    EXPECT_EQ (named.getParam(), target.getParam());
    EXPECT_EQ (unnamed.getParam(), target.getParam());
    EXPECT_EQ (named.getParameterID(), "MidHi");
    EXPECT_EQ (unnamed.getParameterID(), "MidHi");
    EXPECT_EQ (unnamed.getIdentifier().toString(), "MidHi");
    EXPECT_EQ (named.getName (100), "Mid Hi");
    EXPECT_EQ (named.customPrefix, "x");
    EXPECT_EQ (named.saveMode, 2);

    MidiParam out ("Volume", target);
    // Renaming changes only what is displayed; the ID stays the one given at construction.
    out.setName ("Out");
    EXPECT_EQ (out.getParameterID(), "Volume");
    EXPECT_EQ (out.getIdentifier().toString(), "Volume");
    EXPECT_EQ (out.getName (100), "Out");

    out.setParamValue (-12.0f);
    EXPECT_FLOAT_EQ (target.getParamValue(), -12.0f);
    EXPECT_FLOAT_EQ (named.getParamValue(), -12.0f);

    // Re-linking changes the value object, never the identity.
    out.linkToParam (nullptr, true, true);
    // Linking to null leaves the proxy with a value object that is not the target's. The ID
    // survives, but the display name set before is gone.
    EXPECT_NE (out.getParam(), target.getParam());
    EXPECT_EQ (out.getParameterID(), "Volume");
    EXPECT_EQ (out.getName (100), "");
}

// The ID is how a host recognises a parameter and also the name of its child in a scene, so
// changing one would cut existing sessions off from their values. Names without spaces must pass
// through unchanged.
TEST (MidiParam, hostIdentifiersAreTheLearnerIdentifiers)
{
    for (const auto* id : { "Mix", "PreGain", "PreDelay", "Hi", "MidHi", "Mid", "Low", "Volume" })
    {
        MidiParam p (id, { 0.0f, 1.0f });
        EXPECT_EQ (p.getParameterID(), id);
        EXPECT_EQ (p.getIdentifier().toString(), id);
    }

    MidiParam spaced ("Mid Hi", { 0.0f, 1.0f });
    EXPECT_EQ (spaced.getParameterID(), "MidHi");
    EXPECT_EQ (spaced.getName (100), "Mid Hi");
    // JUCE uses the version hint to order Audio Unit parameters, so it is pinned along with the
    // IDs.
    EXPECT_EQ (spaced.getVersionHint(), 1020);
}

TEST (MidiParam, enabledFollowsTheSwitchOrARunningGesture)
{
    MidiParam p ("Gate", { 0.0f, 1.0f });
    ChangeCounter changes;
    p.addChangeListener (&changes);

    p.setEnabled (false);
    EXPECT_FALSE (p.isEnabled());
    // A running gesture overrides the switch: the parameter counts as enabled although it was just
    // turned off.
    p.startGesture();
    EXPECT_TRUE (p.isEnabled());
    p.endGesture();

    // A change made to the shared switch elsewhere is noticed too.
    MidiParam twin ("Twin", p.getParam());
    ChangeCounter twinChanges;
    twin.addChangeListener (&twinChanges);
    p.setEnabled (true);
    // The twin shares the value object but was not the one called, so it learns of the change only
    // through the message loop and the test has to wait for it.
    ASSERT_TRUE (pumpUntil ([&] { return twinChanges.count > 0; }, eventCeilingMs));
    EXPECT_GE (changes.count, 1);

    // Each counter is destroyed before the parameter it listens to, so both are unhooked first.
    twin.removeChangeListener (&twinChanges);
    p.removeChangeListener (&changes);
}

} // namespace midi_param_test
