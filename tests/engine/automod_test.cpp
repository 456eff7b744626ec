/*
 * Exercises the modulator base class, its per-voice style records, the factory for the eight kinds
 * and the blank editor. A record is registered with addState; updateQueue then makes the record it
 * is given the displayed one and queues its last output value, and getLatestData moves waiting
 * values into a history of 70 for drawing. Without a registered record that path does nothing, so
 * the display tests register one first. Colours come from a counter shared by all modulators in
 * the process, so the tests measure it relative to its value at their start. Several tests also
 * fix what the audio side may not do: wait for a lock or allocate.
 */
#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include <typeinfo>

#include "engine/modulation/MidiMod.h"
#include "engine/modulation/CurveMod.h"
#include "engine/modulation/EnvFollMod.h"
#include "engine/modulation/ADSRMod.h"
#include "engine/modulation/AutoMod.h"
#include "engine/modulation/MetaMod.h"
#include "engine/modulation/ModFactory.h"
#include "engine/modulation/SeqMod.h"
#include "engine/modulation/WaveGenMod.h"
#include "modulation_ui/AutoModUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ParamTestSupport.h"
#include "ui/Style.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace automod_test
{

using namespace hollowtap::test;

namespace
{
using ModState = AutoMod::ModState;

/** Opens the lock and the queue that only the audio path touches. */
struct ProbeMod : AutoMod
{
    using AutoMod::displayQueue;
    using AutoMod::stateLock;
};

/** Each test builds the shared state a fresh process would, as every modulator holds it. */
struct AutoModTest : SharedStateTest
{
    // A SharedResourcePointer keeps the shared object alive while at least one pointer to it
    // exists. Holding one here means that modulators can come and go within a test without the
    // object being rebuilt.
    juce::SharedResourcePointer<MySharedData> shared;

    // The last value in the list matters most to the callers, as that is the one updateQueue
    // shows.
    static ModState::Ptr recordWithOutput (std::initializer_list<float> values)
    {
        auto record = ModState::create();
        for (auto v : values)
            record->output.add (v);
        return record;
    }

    /** Pushes one display value per record through the audio thread's hook. */
    static void pushValues (AutoMod& mod, const ModState::Ptr& record, const std::vector<float>& values)
    {
        // The output is cut back to a single value on each pass because one call queues one value,
        // the last. Some record must already be registered with the modulator, or nothing is
        // queued.
        for (auto v : values)
        {
            record->output.clearQuick();
            record->output.add (v);
            mod.updateQueue (record);
        }
    }

    // Hue wraps round at 1, so the shorter way is taken: 0.98 and 0.03 differ by 0.95 directly but
    // by 0.05 across the seam.
    static float hueDistance (float a, float b)
    {
        const auto d = std::abs (a - b);
        return std::min (d, 1.0f - d);
    }
};
} // namespace

//==============================================================================
TEST_F (AutoModTest, ColoursStepATenthOfTheHueCircleSoTheEleventhRepeatsTheFirstAndTheCounterNeverResets)
{
    // Read before the first modulator is made. The counter belongs to the class and not to an
    // instance, so tests that ran earlier in the process have already moved it.
    const auto startIndex = AutoMod::getModIndex();

    AutoMod first;
    std::vector<juce::Colour> colours { first.getColour() };

    // Intermediate modulators are destroyed at once: the counter must not go back.
    for (int i = 1; i < 11; ++i)
        colours.push_back (AutoMod().getColour());

    // One lasting modulator and ten temporaries make eleven steps.
    EXPECT_EQ (AutoMod::getModIndex(), startIndex + 11.0f);

    for (size_t i = 0; i < colours.size(); ++i)
    {
        SCOPED_TRACE (i);
        // Colour channels are stored in 8 bits, so saturation, brightness and hue come back
        // slightly rounded; the tolerances allow for that.
        EXPECT_NEAR (colours[i].getSaturation(), 0.9f, 0.01f);
        EXPECT_NEAR (colours[i].getBrightness(), 0.9f, 0.01f);
        EXPECT_EQ (colours[i].getAlpha(), 255);

        if (i > 0)
        {
            // Adding 1 before fmod keeps the step positive across the seam: from 0.95 to 0.05 it
            // is -0.9 + 1 = 0.1.
            const auto step = std::fmod (colours[i].getHue() - colours[i - 1].getHue() + 1.0f, 1.0f);
            EXPECT_NEAR (step, 0.1f, 0.01f);
        }
    }

    EXPECT_LT (hueDistance (colours[10].getHue(), colours[0].getHue()), 0.01f);

    // The hue is the look and feel's modulator colour turned by a tenth per modulator made so far.
    const auto base = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::edgeColorId)
                          .withSaturation (0.9f).withBrightness (0.9f);
    // The 1 accounts for the modulator itself, which is counted before its colour is chosen. With
    // a base hue of 0.5 and six made before, 0.5 + 0.7 = 1.2 wraps to 0.2.
    const auto expectedHue = std::fmod (base.getHue() + (startIndex + 1.0f) * 0.1f, 1.0f);
    EXPECT_LT (hueDistance (colours[0].getHue(), expectedHue), 0.01f);
}

// Looks at a modulator straight after construction: no type, no target parameter, nothing
// displayed, and three switches with their starting values.
TEST_F (AutoModTest, EveryModulatorStartsBlankAndEnabledWithItsThreeButtonParameters)
{
    AutoMod mod;

    EXPECT_EQ (mod.getType(), AutoMod::blankMod);
    EXPECT_TRUE (mod.isEnabled());
    EXPECT_FALSE (mod.builtIn);
    EXPECT_EQ (mod.baseParam.get(), nullptr);
    EXPECT_EQ (mod.getDisplayState(), nullptr);

    struct Row
    {
        MidiParam* param;
        const char* name;
        float value, defaultValue;
    };

    // "Sync" has no default of its own; the value object's is the start of the range.
    for (const auto& row : { Row { &mod.sync, "Sync", 0.0f, 0.0f },
                             Row { &mod.range, "Range", 1.0f, 1.0f },
                             Row { &mod.loopMode, "Loop Mode", 1.0f, 1.0f } })
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.param->getName (100), row.name);
        EXPECT_EQ (row.param->getMaxRange().start, 0.0f);
        EXPECT_EQ (row.param->getMaxRange().end, 1.0f);
        EXPECT_EQ (row.param->getCurrentRange().start, 0.0f);
        EXPECT_EQ (row.param->getCurrentRange().end, 1.0f);
        EXPECT_EQ (row.param->getParamValue(), row.value);
        EXPECT_EQ (row.param->getDefaultValue(), row.defaultValue);
        EXPECT_TRUE (row.param->getParam()->isButton);
        EXPECT_EQ (row.param->buttonMode.load(), (int) MidiParam::toggle);

        // A two-state button: the host sees a switch, and values in between land on off or on.
        EXPECT_TRUE (row.param->isBoolean());
        // 0.4 is below the middle and lands on off. The starting value is put back afterwards so
        // that later checks find the parameter as it was.
        row.param->setParamValue (0.4f);
        EXPECT_EQ (row.param->getParamValue(), 0.0f);
        row.param->setParamValue (row.value);
    }

    EXPECT_EQ (mod.sync.getParam()->getColor(), juce::Colours::gold);
    EXPECT_EQ (mod.range.getParam()->getColor(), juce::Colours::white);

    auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (style, nullptr);
    // "Sync" uses the same drawing for both states, while "Range" below needs two different ones.
    EXPECT_EQ (mod.sync.getParam()->getIconPath().toString(), style->getIcon (64)->getPath().toString());
    EXPECT_EQ (mod.sync.getParam()->getOnIconPath().toString(), style->getIcon (64)->getPath().toString());

    // Unipolar and bipolar icons differ, both fit the 16 x 20 drawing box.
    const auto off = mod.range.getParam()->getIconPath();
    const auto on = mod.range.getParam()->getOnIconPath();
    EXPECT_NE (off.toString(), on.toString());
    EXPECT_EQ (off.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 16.0f, 20.0f));
    EXPECT_EQ (on.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 16.0f, 20.0f));
}

// A swept controller would leave a switch hanging on the sent value. Here a non-zero value toggles
// and zero, the release of a button, is ignored.
TEST_F (AutoModTest, ALearnedControllerFlipsTheSwitchParametersInsteadOfSweepingThem)
{
    AutoMod mod;

    for (auto* param : { &mod.sync, &mod.range, &mod.loopMode })
    {
        SCOPED_TRACE (param->getName (100));
        // Controller 20 on channel 1 is tied to the parameter first, so the events sent below are
        // recognised as its own.
        param->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 20, 0), juce::String()));
        const float start = param->getParamValue();

        // Each call sends one event in a fresh buffer together with the parameter's present value,
        // so the result depends on the current state and not on earlier buffers.
        auto send = [param] (int controllerValue)
        {
            juce::MidiBuffer in, unused;
            in.addEvent (juce::MidiMessage::controllerEvent (1, 20, controllerValue), 0);
            param->processMidi (in, unused, {}, param->getValue());
            return param->getParamValue();
        };

        // 38 / 127 is about 0.30 and 102 / 127 about 0.80, yet both flip: the size of a non-zero
        // value plays no part. "Sync" starts at 0 and the other two at 1, so both directions are
        // covered.
        EXPECT_EQ (send (38), 1.0f - start) << "about 0.3 flips";
        EXPECT_EQ (send (102), start) << "about 0.8 flips back";
        EXPECT_EQ (send (0), start) << "a release is ignored";
        EXPECT_EQ (send (127), 1.0f - start);
    }
}

TEST_F (AutoModTest, ARecordIsAllZeroWithBothArraysReservingAtLeast3008Samples)
{
    // The requested size is a minimum on top of a floor: asking for 0 still reserves 3008, while
    // 8192 is honoured in full.
    for (const auto& [asked, reserved] : { std::pair { 0, 3008 }, std::pair { 3008, 3008 }, std::pair { 8192, 8192 } })
    {
        SCOPED_TRACE (asked);
        const auto record = ModState::create (asked);

        EXPECT_EQ (record->input.size(), 0);
        EXPECT_EQ (record->output.size(), 0);

        EXPECT_EQ (record->sampleCounter, 0u);
        EXPECT_EQ (record->numSamples, 0);
        EXPECT_EQ (record->stage, 0);
        EXPECT_FALSE (record->running);
        for (auto v : { record->inputLevel, record->position, record->stageStartLevel, record->lastValue,
                        record->peakLevel, record->heldLevel, record->holdCount })
            EXPECT_EQ (v, 0.0f);

        // The storage exists already: filling the whole reservation neither allocates nor moves it.
        const auto* outputStorage = record->output.begin();
        // Both arrays report size 0 but already have a storage address. Keeping these pointers
        // makes a later move visible.
        const auto* inputStorage = record->input.begin();
        ASSERT_NE (outputStorage, nullptr);
        ASSERT_NE (inputStorage, nullptr);

        AllocationCounter allocations;
        // Filling up to the reservation is what the audio path does with a block, so it must work
        // within the storage obtained at creation.
        auto* out = record->prepareOutput (reserved);
        record->input.resize (reserved);
        EXPECT_EQ (allocations.count(), 0u);

        EXPECT_EQ (out, outputStorage);
        EXPECT_EQ (record->input.begin(), inputStorage);
        EXPECT_EQ (record->output.size(), reserved);
    }
}

// Growth keeps the old values and fills the new places with zero, and a smaller request leaves the
// array as it is.
TEST_F (AutoModTest, PreparingOutputGrowsButNeverShrinksTheRecord)
{
    const auto record = recordWithOutput ({ 1.0f, 2.0f, 3.0f, 4.0f });

    EXPECT_EQ (record->prepareOutput (0), nullptr);
    EXPECT_EQ (record->prepareOutput (2), record->output.begin());
    EXPECT_EQ (record->output.size(), 4);
    // After a request for two samples the last output is still the fourth, because getLastOutput
    // goes by the size of the array and not by the latest request. Code that writes shorter blocks
    // has to bear this in mind.
    EXPECT_EQ (record->getLastOutput(), 4.0f);

    record->prepareOutput (6);
    EXPECT_EQ (record->output.size(), 6);
    EXPECT_EQ (record->output[3], 4.0f);
    EXPECT_EQ (record->output[5], 0.0f);

    // A record with no output yet reports 0 and does not read past an empty array.
    EXPECT_EQ (ModState::create()->getLastOutput(), 0.0f);
}

//==============================================================================
TEST_F (AutoModTest, RecordsRegisterOnceByIdentityAndRemovingAnAbsentOneChangesNothing)
{
    AutoMod mod;
    const auto a = ModState::create();
    const auto b = ModState::create();

    // Adding a record a second time and adding null are both ignored, so the count stays at one.
    mod.addState (a);
    mod.addState (a);
    mod.addState (nullptr);
    EXPECT_EQ (mod.getNumActiveStates(), 1);

    mod.addState (b);
    EXPECT_EQ (mod.getNumActiveStates(), 2);
    EXPECT_EQ (mod.getActiveState (0), a);
    EXPECT_EQ (mod.getActiveState (1), b);
    // Indexes beyond either end give null, so a caller can probe without knowing the count.
    EXPECT_EQ (mod.getActiveState (2), nullptr);
    EXPECT_EQ (mod.getActiveState (-1), nullptr);

    // The new record has the same contents as the registered ones but is a different object, which
    // shows that removal goes by identity.
    mod.removeState (ModState::create());
    mod.removeState (nullptr);
    EXPECT_EQ (mod.getNumActiveStates(), 2);

    mod.removeState (a);
    EXPECT_EQ (mod.getNumActiveStates(), 1);
    // The remaining record moves down to index 0, so an index is not a lasting handle to a record.
    EXPECT_EQ (mod.getActiveState (0), b);

    mod.removeState (a);
    EXPECT_EQ (mod.getNumActiveStates(), 1);
}

// Checks by reference count that the modulator gives up its hold completely when a displayed
// record is removed.
TEST_F (AutoModTest, RemovingTheDisplayedRecordReleasesItOffTheAudioThread)
{
    AutoMod mod;
    auto record = ModState::create();
    mod.addState (record);
    // From here the modulator holds the record twice, in its list and for display. Removal has to
    // drop both; a leftover display reference would be let go by a later updateQueue, and the
    // record could then be freed on the audio thread.
    mod.updateQueue (record);
    ASSERT_EQ (mod.getDisplayState(), record);

    mod.removeState (record);
    EXPECT_EQ (mod.getDisplayState(), nullptr);
    EXPECT_EQ (record->getReferenceCount(), 1) << "only the test holds it now";
}

//==============================================================================
TEST_F (AutoModTest, UpdateQueueWithoutRegisteredRecordsNeitherDisplaysNorQueues)
{
    ProbeMod mod;
    const auto record = recordWithOutput ({ 0.5f });

    // The guard depends on the registered records and not on the argument, so a valid record with
    // output is turned away just like null.
    mod.updateQueue (record);
    mod.updateQueue (nullptr);

    EXPECT_EQ (mod.getDisplayState(), nullptr);
    EXPECT_EQ (mod.displayQueue.getNumReady(), 0);
}

TEST_F (AutoModTest, UpdateQueueShowsTheLatestRecordAndAnEmptyOutputCountsAsZero)
{
    // "other" is deliberately not registered: a single registered record opens the display to
    // both.
    ProbeMod mod;
    const auto registered = ModState::create();
    const auto other = recordWithOutput ({ 0.1f, 0.25f });
    mod.addState (registered);

    // Any record may be displayed once one is registered; the last output value is the one shown.
    mod.updateQueue (other);
    EXPECT_EQ (mod.getDisplayState(), other);

    // This record has no output, so it queues 0 and does not skip its turn; the middle value read
    // below shows it.
    mod.updateQueue (registered);
    EXPECT_EQ (mod.getDisplayState(), registered);

    other->output.add (0.75f);
    mod.updateQueue (other);

    // Three values are waiting, the smallest number that getLatestData will drain. They come out
    // in the order in which they were pushed.
    EXPECT_EQ (mod.displayQueue.getNumReady(), 3);
    const auto latest = mod.getLatestData();
    EXPECT_EQ (latest[67], 0.25f);
    EXPECT_EQ (latest[68], 0.0f);
    EXPECT_EQ (latest[69], 0.75f);
}

// The audio thread may not wait for the lock, so updateQueue has to give up when it is taken. The
// price is one lost display value.
TEST_F (AutoModTest, UpdateQueueReturnsAtOnceWithoutWritingWhileAnotherThreadHoldsTheRecordLock)
{
    ProbeMod mod;
    const auto shown = ModState::create();
    const auto incoming = recordWithOutput ({ 0.5f });
    mod.addState (shown);
    mod.updateQueue (shown);
    mod.getLatestData(); // drains nothing (one value), keeps the queue's single value waiting

    const auto waitingBefore = mod.displayQueue.getNumReady();

    std::atomic<bool> held { false };
    std::atomic<bool> holderGaveUp { false };
    juce::WaitableEvent release;

    // The lock must be held by a second thread: a juce::CriticalSection can be entered again by
    // its owner, so holding it here would not get in the way of updateQueue.
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (mod.stateLock);
        held = true;
        // Only a blocked updateQueue lets this run out.
        holderGaveUp = ! release.wait (20000);
    });

    // Waits until the lock is really held, since otherwise updateQueue could slip in before the
    // holder.
    while (! held)
        std::this_thread::yield();

    // Were this call to block, the holder's wait would run out after 20 seconds, release the lock
    // and set holderGaveUp. The test would then fail and not hang.
    mod.updateQueue (incoming);
    // Has to be read before the release is signalled, while the holder is still waiting.
    const bool returnedWhileHeld = ! holderGaveUp;

    release.signal();
    holder.join();

    EXPECT_TRUE (returnedWhileHeld);
    // The skipped call leaves both halves untouched: nothing is added to the queue and the earlier
    // record stays on display.
    EXPECT_EQ (mod.displayQueue.getNumReady(), waitingBefore);
    EXPECT_EQ (mod.getDisplayState(), shown);
}

TEST_F (AutoModTest, LatestDataDrainsOnlyWhenMoreThanTwoValuesWaitAndKeepsTheNewest70OldestFirst)
{
    ProbeMod mod;
    const auto record = ModState::create();
    mod.addState (record);

    // A history that has received nothing reads as 70 zeros, so the drawing code gets a
    // full-length array from the start.
    const juce::Array<float> zeros = [] { juce::Array<float> a; a.insertMultiple (0, 0.0f, 70); return a; }();

    EXPECT_EQ (mod.getLatestData(), zeros);

    // One or two waiting values stay in the queue.
    pushValues (mod, record, { 1.0f, 2.0f });
    // With only two values waiting the history stays unchanged and the queue keeps both, so
    // reading too early loses nothing.
    EXPECT_EQ (mod.getLatestData(), zeros);
    EXPECT_EQ (mod.displayQueue.getNumReady(), 2);

    // A third lets all three through, in order, at the newest end.
    pushValues (mod, record, { 3.0f });
    auto latest = mod.getLatestData();
    ASSERT_EQ (latest.size(), 70);
    EXPECT_EQ (latest[67], 1.0f);
    EXPECT_EQ (latest[68], 2.0f);
    EXPECT_EQ (latest[69], 3.0f);
    EXPECT_EQ (latest[66], 0.0f);
    EXPECT_EQ (mod.displayQueue.getNumReady(), 0);

    // More than the ring holds (the queue keeps 99): only the newest 70 remain, oldest first.
    std::vector<float> many;
    // The 120 values 100 to 219 are too many for both the queue and the history, which shows which
    // end each of them gives up.
    for (int i = 0; i < 120; ++i)
        many.push_back (100.0f + (float) i);

    pushValues (mod, record, many);
    // The queue takes 100 to 198 and refuses the last 21 values, so it is the newest ones that are
    // lost at this stage.
    EXPECT_EQ (mod.displayQueue.getNumReady(), AutoMod::displayQueueSize - 1) << "a full queue drops the rest";

    latest = mod.getLatestData();
    // Of the 99 queued values the history keeps the later 70: entry 0 is 100 + 29 = 129 and entry
    // 69 is 198.
    ASSERT_EQ (latest.size(), 70);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ (latest[i], 100.0f + (float) (AutoMod::displayQueueSize - 1 - 70 + i)) << i;

    // The ring carries on from where it stopped.
    pushValues (mod, record, { -1.0f, -2.0f, -3.0f });
    // Three new values push the history along by three places, so the former last entry is now
    // found at index 66.
    const auto after = mod.getLatestData();
    EXPECT_EQ (after[66], latest[69]);
    EXPECT_EQ (after[67], -1.0f);
    EXPECT_EQ (after[69], -3.0f);
}

//==============================================================================
TEST_F (AutoModTest, SetTypeSendsAChangeMessageOnlyWhenTheKindChanges)
{
    AutoMod mod;
    ChangeCounter changes;
    mod.addChangeListener (&changes);

    mod.setType (AutoMod::blankMod);
    // Change messages are delivered through the message loop, so it has to run before silence can
    // be taken as a result.
    pumpMessages (50);
    EXPECT_EQ (changes.count, 0);

    mod.setType (AutoMod::lfoMod);
    // Delivery is awaited before the next change, because a ChangeBroadcaster merges messages that
    // are still pending and two changes would be counted as one.
    EXPECT_TRUE (pumpUntil ([&] { return changes.count > 0; }, eventCeilingMs));
    EXPECT_EQ (mod.getType(), AutoMod::lfoMod);

    mod.setType (AutoMod::lfoMod);
    pumpMessages (50);
    EXPECT_EQ (changes.count, 1);

    mod.setType (AutoMod::blankMod);
    EXPECT_TRUE (pumpUntil ([&] { return changes.count > 1; }, eventCeilingMs));
    EXPECT_EQ (changes.count, 2);

    // The counter is declared after the modulator and so destroyed first; without this call the
    // modulator would be left with a dangling listener.
    mod.removeChangeListener (&changes);
}

TEST_F (AutoModTest, EachKindShowsItsIconFromTheTableAndUnknownKindsShowNone)
{
    auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (style, nullptr);

    // The placeholder table repeats shapes, so compare against the entry itself rather than by shape.
    const std::pair<int, int> kindToIcon[] { { 0, 59 }, { 1, 85 }, { 2, 91 }, { 3, 82 },
                                             { 4, 90 }, { 5, 1 },  { 6, 91 }, { 7, 0 } };
    AutoMod mod;

    for (const auto& [kind, icon] : kindToIcon)
    {
        SCOPED_TRACE (kind);
        // Going through a cast lets the table use plain numbers and lets the loop below try values
        // that the enum does not name.
        mod.setType (static_cast<AutoMod::MOD_TYPE> (kind));
        EXPECT_EQ (mod.getIcon().toString(), style->getIcon (icon)->getPath().toString());
        EXPECT_FALSE (mod.getIcon().isEmpty());
    }

    // The loop above ended on a kind that has an icon, so an empty path here shows that an unknown
    // kind does not keep its predecessor's.
    for (int kind : { 8, 100, -1 })
    {
        mod.setType (static_cast<AutoMod::MOD_TYPE> (kind));
        EXPECT_TRUE (mod.getIcon().isEmpty()) << kind;
    }
}

//==============================================================================
TEST_F (AutoModTest, TheFactoryMakesEveryKindAndNothingOutsideZeroToSeven)
{
    for (int kind = 0; kind < AutoMod::numModTypes; ++kind)
    {
        SCOPED_TRACE (kind);
        // The kind is a plain int, so the factory itself has to check the range; numbers outside 0
        // to 7 give null.
        const auto mod = createModulator (kind);
        ASSERT_NE (mod, nullptr);
        EXPECT_EQ (static_cast<int> (mod->getType()), kind);
        EXPECT_TRUE (mod->isEnabled());

        // Each kind gets its own engine.
        const AutoMod& object = *mod;
        // typeid on a reference to a polymorphic object yields its actual class. Unlike
        // dynamic_cast it does not accept a further derived class, so the match has to be exact.
        const auto& made = typeid (object);
        // The position in this array is the kind's number, so its order must follow MOD_TYPE:
        // index 1 stands for the LFO and index 5 for the meta modulator.
        const bool expected[] = { made == typeid (AutoMod),    made == typeid (WaveGenMod),
                                  made == typeid (EnvFollMod), made == typeid (ADSRMod),
                                  made == typeid (SeqMod),     made == typeid (MetaMod),
                                  made == typeid (CurveMod),   made == typeid (MidiMod) };
        EXPECT_TRUE (expected[kind]);
    }

    for (int kind : { -1, 8, 1000, std::numeric_limits<int>::min() })
        EXPECT_EQ (createModulator (kind), nullptr) << kind;
}

TEST_F (AutoModTest, ABlankOrDisabledModulatorLeavesItsRecordUntouched)
{
    AutoMod blank;
    const auto record = recordWithOutput ({ 0.2f, 0.4f });
    // The record asks for 512 samples but holds two, so a modulator that did process it would have
    // to enlarge the output, and the size check would catch that.
    record->numSamples = 512;
    blank.addState (record);

    // Both states are run on the same record, as disabled and blank are separate reasons for doing
    // nothing.
    blank.setEnabled (false);
    blank.processAutomation (record);
    blank.setEnabled (true);
    blank.processAutomation (record);

    EXPECT_EQ (record->output.size(), 2);
    EXPECT_EQ (record->output[1], 0.4f);
}

//==============================================================================
TEST_F (AutoModTest, TheBlankEditorOffersSixKindsInItsOrderAndOutsideARowAClickDoesNothing)
{
    AutoMod::Ptr mod (new AutoMod());
    // The caller owns the editor. It is declared after the modulator and so goes first, while the
    // modulator it refers to still exists.
    std::unique_ptr<juce::Component> editor (mod->getEditor());
    auto* blank = dynamic_cast<BlankModUI*> (editor.get());
    ASSERT_NE (blank, nullptr);
    EXPECT_EQ (blank->getModulator(), mod.get());

    juce::StringArray texts;
    std::vector<AutoMod::MOD_TYPE> kinds;
    for (int i = 0; i < blank->getNumButtons(); ++i)
    {
        auto* button = blank->getButton (i);
        texts.add (button->getButtonText());
        kinds.push_back (button->getKind());
        EXPECT_EQ (button->getName(), button->getButtonText());
        // Choosing a kind needs a surrounding row to act on. Without one the call returns false,
        // and the type checked at the end is still blank.
        EXPECT_FALSE (blank->chooseKind (button->getKind())) << "no row shows the editor";
    }

    EXPECT_EQ (texts, juce::StringArray ({ "meta", "adsr", "lfo", "env fol", "Seq", "Curve" }));
    // This is the order on screen and not that of the enum. Two of the eight kinds, the blank one
    // and the MIDI one, have no button.
    EXPECT_EQ (kinds, (std::vector<AutoMod::MOD_TYPE> { AutoMod::metaMod, AutoMod::adsrMod, AutoMod::lfoMod,
                                                        AutoMod::envFollowerMod, AutoMod::stepSeqMod,
                                                        AutoMod::curveMod }));
    EXPECT_EQ (mod->getType(), AutoMod::blankMod);
}

TEST_F (AutoModTest, TheDisplayHookAllocatesNothingOnTheAudioPath)
{
    AutoMod mod;
    const auto first = ModState::create();
    const auto second = ModState::create();
    mod.addState (first);
    mod.addState (second);

    // Counting begins once the records exist and are registered, so the figure covers the loop
    // alone.
    AllocationCounter allocations;

    for (int block = 0; block < 200; ++block)
    {
        // Alternating records also swaps the display record each time.
        const auto& record = (block % 2 == 0) ? first : second;
        // The size asked for equals the reservation, so the first pass grows the array within its
        // storage and later passes leave it alone.
        record->prepareOutput (ModState::reservedSamples);
        // The block number goes into the last sample, the one that updateQueue shows, so the
        // values that got through can be recognised afterwards.
        record->output.set (ModState::reservedSamples - 1, (float) block);
        // 200 passes are about twice what the queue holds, so the case of a full queue is measured
        // for allocations too.
        mod.updateQueue (record);
    }

    EXPECT_EQ (allocations.count(), 0u);
    // Blocks 0 to 98 filled the 99 places, hence 98 as the newest value. The count was read before
    // this call, so the array returned here does not affect it.
    EXPECT_EQ (mod.getLatestData().getLast(), 98.0f) << "the queue held 99 values, then dropped the rest";
}

} // namespace automod_test
