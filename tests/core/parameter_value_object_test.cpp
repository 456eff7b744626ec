/*
 * Checks the value object that parameters share: the stored value and its listeners, a set of
 * ranges, units and default for each quantise mode, modulation amounts and buffers, automation
 * points, colours and icons. Changing a value can tell listeners at once on the calling thread,
 * while an asynchronous message waits until it is collected. The range tests turn on which mode is
 * active, because most range calls touch only that mode's set. The stress tests run a writer and a
 * reader side by side and look for values that neither could have produced.
 */
#include <gtest/gtest.h>

#include "core/ParameterValueObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace parameter_value_object_test
{

namespace
{
/** Records every notification: who was told, on which thread. */
struct RecordingListener : ParameterValueObject::Listener
{
    explicit RecordingListener (int idToRecord = 0, std::vector<int>* orderLog = nullptr)
        : id (idToRecord), order (orderLog) {}

    // Runs on whichever thread delivers the message and takes no lock, so a test must join that
    // thread before reading these fields.
    void PVO_Changed (ParameterValueObject& o) override
    {
        ++calls;
        lastValue = o.getValue();
        lastThread = std::this_thread::get_id();

        if (order != nullptr)
            order->push_back (id);
    }

    int id;
    std::vector<int>* order;
    int calls = 0;
    float lastValue = 0.0f;
    std::thread::id lastThread;
};

// Leaves the listener list from inside its own callback, which changes the list while the object
// is walking it.
struct SelfRemovingListener : ParameterValueObject::Listener
{
    void PVO_Changed (ParameterValueObject& o) override
    {
        ++calls;
        o.remove_PVO_Listener (this);
    }

    int calls = 0;
};

void expectRange (const juce::NormalisableRange<float>& r, float start, float end)
{
    EXPECT_FLOAT_EQ (r.start, start);
    EXPECT_FLOAT_EQ (r.end, end);
}

/** A range that converts by a square law, as a parameter with conversion functions of its own has. */
juce::NormalisableRange<float> squareLawRange (float start, float end)
{
    // Half way gives a quarter of the span: 0..100 converts 0.5 to 25, where a linear range would
    // give 50. The way back clamps the proportion to 0..1 before the root, so a value below the
    // start cannot yield a non-number. The null is the snapping function, which is not used.
    return { start, end,
             [] (float s, float e, float v) { return s + (e - s) * v * v; },
             [] (float s, float e, float x) { return std::sqrt (juce::jlimit (0.0f, 1.0f, (x - s) / (e - s))); },
             nullptr };
}
} // namespace

// The neutral pitch scale reads as 1, whereas the neutral beat grid and quantise type read as 0.
// The pitch and beat sets already hold ranges and units although they are not yet marked
// available.
TEST (ParameterValueObject, aFreshObjectIsUnquantisedWithTheDocumentedSets)
{
    ParameterValueObject o;

    EXPECT_EQ (o.getValue(), 0.0f);
    EXPECT_EQ (o.getNormalisedValue(), 0.0f);
    EXPECT_EQ (o.getQuantizeType(), 0);
    EXPECT_EQ (o.getBeatGrid(), 0);
    EXPECT_EQ (o.getPitchScale(), 1);
    EXPECT_EQ (o.getCurrentUnits(), "");
    EXPECT_TRUE (o.isEnabled());
    EXPECT_FALSE (o.isGesturing());
    EXPECT_FALSE (o.isRecording());
    EXPECT_EQ (o.getNumModScalars(), 0);
    EXPECT_EQ (o.getColourAsSet(), juce::Colours::transparentWhite);

    expectRange (o.getMaxRange(), 0.0f, 1.0f);

    const auto pitch = o.getQProps (QuantizeType::pitch);
    const auto beat = o.getQProps (QuantizeType::beat);
    EXPECT_FALSE (pitch.available);
    EXPECT_FALSE (beat.available);
    expectRange (pitch.maxRange, -24.0f, 24.0f);
    expectRange (beat.maxRange, 1.0f / 64.0f, 4.0f);
    EXPECT_EQ (pitch.units, "semis");
    EXPECT_EQ (beat.units, "meas");
}

// The threshold itself counts as zero on both sides, so 1.0e-8 is stored as 0 while 1.1e-8 is
// kept.
TEST (ParameterValueObject, valuesWithinOneHundredMillionthOfZeroAreStoredAsZero)
{
    struct Row { float in; float stored; const char* what; };

    const Row rows[] = {
        { 5.0e-9f, 0.0f, "below the threshold" },
        { -1.0e-8f, 0.0f, "exactly at the threshold, negative" },
        { 1.0e-8f, 0.0f, "exactly at the threshold" },
        { 1.1e-8f, 1.1e-8f, "just above the threshold" },
        { -0.5f, -0.5f, "an ordinary value" },
    };

    for (const auto& row : rows)
    {
        ParameterValueObject o;
        // Starts from 0.25 so that a zero afterwards comes from the second call and not from the
        // initial state.
        o.setValue (0.25f, false);
        o.setValue (row.in, false);
        EXPECT_EQ (o.getValue(), row.stored) << row.what;
    }
}

// A value is stored and announced only if it is finite and differs from the stored one. Passing
// false stores it silently.
TEST (ParameterValueObject, settingTheStoredValueAgainOrANonNumberTellsNobody)
{
    ParameterValueObject o;
    RecordingListener listener;
    o.add_PVO_Listener (&listener);

    o.setValue (0.3f, true);
    o.setValue (0.3f, true);
    EXPECT_EQ (listener.calls, 1);

    o.setValue (0.4f, false);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (o.getValue(), 0.4f);

    // A non-number compares unequal to everything, so a check for a changed value alone would let
    // it through.
    o.setValue (std::numeric_limits<float>::quiet_NaN(), true);
    o.setValue (std::numeric_limits<float>::infinity(), true);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (o.getValue(), 0.4f);

    o.remove_PVO_Listener (&listener);
}

// Adding a listener twice or adding null has no effect, so the three are told once each in the
// order 3, 2, 1. The repeated second listener also keeps its old place.
TEST (ParameterValueObject, listenersAreToldAtOnceOnTheChangingThreadNewestFirst)
{
    ParameterValueObject o;
    std::vector<int> order;
    RecordingListener first (1, &order), second (2, &order), third (3, &order);

    o.add_PVO_Listener (&first);
    o.add_PVO_Listener (&second);
    o.add_PVO_Listener (&third);
    o.add_PVO_Listener (&second); // already present: ignored
    o.add_PVO_Listener (nullptr);

    std::thread::id writer;
    std::thread t ([&] {
        writer = std::this_thread::get_id();
        o.setValue (0.5f, true);
    });
    // The log and the thread ids are plain data, and joining first makes it legal to read them
    // here.
    t.join();

    EXPECT_EQ (order, (std::vector<int> { 3, 2, 1 }));
    EXPECT_EQ (third.lastThread, writer);
    EXPECT_EQ (first.lastValue, 0.5f);

    o.remove_PVO_Listener (&second);
    order.clear();
    o.setValue (0.6f, true);
    EXPECT_EQ (order, (std::vector<int> { 3, 1 }));

    o.remove_PVO_Listener (&first);
    o.remove_PVO_Listener (&third);
}

// The newer listener is told first, so it removes itself while the older one is still waiting for
// its turn. The older one must be reached in both rounds and the newer one only in the first.
TEST (ParameterValueObject, aListenerMayRemoveItselfWhileBeingTold)
{
    ParameterValueObject o;
    RecordingListener older;
    SelfRemovingListener newer;
    o.add_PVO_Listener (&older);
    o.add_PVO_Listener (&newer);

    o.setValue (1.0f, true);
    o.setValue (2.0f, true);

    EXPECT_EQ (newer.calls, 1);
    EXPECT_EQ (older.calls, 2);
    o.remove_PVO_Listener (&older);
}

TEST (ParameterValueObject, anAsynchronousMessageWaitsForTheMessageThreadToCollectIt)
{
    ParameterValueObject o;
    EXPECT_FALSE (o.deliverPendingMessage());

    // The listener is added only after this call, so a message kept for later would wrongly reach
    // it.
    o.sendMessage (false); // no listeners: nothing to deliver later either
    RecordingListener listener;
    o.add_PVO_Listener (&listener);
    EXPECT_FALSE (o.deliverPendingMessage());

    // Sending from another thread must not run the callback there; it leaves a mark that this
    // thread collects below.
    std::thread ([&] { o.sendMessage (false); }).join();
    EXPECT_EQ (listener.calls, 0);

    EXPECT_TRUE (o.deliverPendingMessage());
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.lastThread, std::this_thread::get_id());
    // Collecting uses the message up, so a second attempt finds nothing.
    EXPECT_FALSE (o.deliverPendingMessage());

    // With true the listeners are told within the call, and nothing has to be collected.
    o.sendMessage (true);
    EXPECT_EQ (listener.calls, 2);
    o.remove_PVO_Listener (&listener);
}

// Reading can also grow the table: asking for slot 3 makes entries 0 to 3. Growth stops at
// maxModSlots, after which reads give 0 and writes are dropped, as they are for negative slots.
TEST (ParameterValueObject, modulationAmountsGrowOnRequestAndAreCappedAtTheSlotLimit)
{
    ParameterValueObject o;

    EXPECT_EQ (o.getModScalar (3), 0.0f);
    EXPECT_EQ (o.getNumModScalars(), 4) << "asking for slot 3 makes four zero entries";

    EXPECT_EQ (o.getModScalar (-1), 0.0f);
    EXPECT_EQ (o.getNumModScalars(), 4);

    o.setModScalar (5, 0.5f);
    EXPECT_EQ (o.getNumModScalars(), 6);
    EXPECT_EQ (o.getModScalar (5), 0.5f);
    EXPECT_EQ (o.getModScalar (4), 0.0f);

    o.setModScalar (maxModSlots - 1, -0.25f);
    EXPECT_EQ (o.getNumModScalars(), maxModSlots);

    // Scenes and editors asking for more slots than a processor may hold are capped, not grown.
    o.setModScalar (maxModSlots, 1.0f);
    o.setModScalar (-1, 1.0f);
    EXPECT_EQ (o.getModScalar (maxModSlots), 0.0f);
    EXPECT_EQ (o.getModScalar (maxModSlots + 100), 0.0f);
    EXPECT_EQ (o.getNumModScalars(), maxModSlots);
    // Only slot 5 with 0.5 and the last slot with -0.25 are not zero, so the sum is 0.25.
    EXPECT_FLOAT_EQ (o.getModScalarSum(), 0.25f);
}

// Every call is given twice the buffer's length, so each of them has to cut the count down itself.
// Samples and the single modulation value are kept apart, and neither is visible to the display
// until it is committed.
TEST (ParameterValueObject, modulationBuffersNeverTouchMoreThan2048Samples)
{
    ParameterValueObject o;
    constexpr int big = 2 * ParameterValueObject::modBufferSize;
    std::vector<float> ones (big, 1.0f);

    o.addToModBuffer (ones.data(), 0.5f, big);
    // Values add up within a block: 0.2 and 0.1 make 0.3.
    o.addModValue (0.2f);
    o.addModValue (0.1f);
    EXPECT_FLOAT_EQ (o.getModValue(), 0.3f);

    o.commitVisualModulation (10);
    EXPECT_FLOAT_EQ (o.getVisualModValue(), 0.3f);

    // Filled with -1, which no call here produces, so that untouched samples can be told from
    // copied zeros.
    std::vector<float> shown (big, -1.0f);
    EXPECT_EQ (o.copyVisualModBuffer (shown.data(), big), ParameterValueObject::modBufferSize);
    EXPECT_EQ (shown[9], 0.5f) << "the first ten samples are published";
    EXPECT_EQ (shown[10], 0.0f) << "later samples keep the previous block's display";
    EXPECT_EQ (shown[ParameterValueObject::modBufferSize], -1.0f) << "nothing is copied past the buffer";

    // Clearing resets the working copy only. The display keeps its old contents until the commit
    // below.
    o.clearModBuffer (big);
    EXPECT_EQ (o.getModValue(), 0.0f);

    for (int i = 0; i < ParameterValueObject::modBufferSize; ++i)
        ASSERT_EQ (o.getModBuffer()[i], 0.0f) << i;

    o.commitVisualModulation (big);
    o.copyVisualModBuffer (shown.data(), big);
    EXPECT_EQ (shown[ParameterValueObject::modBufferSize - 1], 0.0f);
    EXPECT_EQ (o.getVisualModValue(), 0.0f);
}

TEST (ParameterValueObject, clearingTheModulationBufferZeroesWhatEveryEarlierBlockDrewThere)
{
    // Clearing skips what no block has drawn into since the last full clear: a shorter clear must
    // still leave the longer block's samples for a later clear to zero, and a buffer with nothing
    // drawn must stay zero.
    ParameterValueObject o;
    const std::vector<float> ones (512, 1.0f);

    struct Step
    {
        int drawn, cleared;
    };

    // After 512 drawn and 64 cleared, samples 64 to 511 still hold 0.5, and the two steps after it
    // check that a short clear leaves them and a clear of 512 removes them. The 300 drawn samples
    // with nothing cleared are left for the last step, whose length is beyond the buffer.
    const Step steps[] = { { 0, 64 }, { 512, 64 }, { 0, 64 }, { 0, 512 }, { 100, 100 }, { 300, 0 }, { 0, 2 * ParameterValueObject::modBufferSize } };
    std::vector<float> expected ((size_t) ParameterValueObject::modBufferSize, 0.0f);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.drawn) + " drawn, " + juce::String (step.cleared) + " cleared");
        o.addToModBuffer (ones.data(), 0.5f, step.drawn);
        for (int i = 0; i < step.drawn; ++i)
            expected[(size_t) i] += 0.5f;

        o.clearModBuffer (step.cleared);
        // The model applies the same cap as the object, which keeps the oversized last clear
        // inside the array.
        for (int i = 0; i < juce::jmin (step.cleared, ParameterValueObject::modBufferSize); ++i)
            expected[(size_t) i] = 0.0f;

        for (int i = 0; i < ParameterValueObject::modBufferSize; ++i)
            ASSERT_EQ (o.getModBuffer()[i], expected[(size_t) i]) << i;
    }
}

// Choosing a beat grid makes the beat set active, so setMaxRange and setRange change that set and
// leave the other two alone. setMaxRange also resets the current range, while setRange leaves the
// maximum as it is.
TEST (ParameterValueObject, rangeOperationsOnlyChangeTheActiveMode)
{
    ParameterValueObject o;
    o.setQProps (QuantizeType::none, { 0.0f, 20.0f });
    o.setBeatQuant (BeatQuantizations::straight);

    o.setMaxRange (0.0f, 10.0f);
    expectRange (o.getQProps (QuantizeType::beat).maxRange, 0.0f, 10.0f);
    expectRange (o.getQProps (QuantizeType::beat).currentRange, 0.0f, 10.0f);
    expectRange (o.getQProps (QuantizeType::none).maxRange, 0.0f, 20.0f);
    expectRange (o.getQProps (QuantizeType::pitch).currentRange, -24.0f, 24.0f);

    o.setRange (1.0f, 2.0f);
    expectRange (o.getCurrentRange(), 1.0f, 2.0f);
    expectRange (o.getMaxRange(), 0.0f, 10.0f);

    o.setSkewFactor (0.5);
    o.resetToMaxRange();
    expectRange (o.getCurrentRange(), 0.0f, 10.0f);
    EXPECT_FLOAT_EQ (o.getCurrentRange().skew, 0.5f) << "the reset copies the skew too";
    EXPECT_FLOAT_EQ (o.getQProps (QuantizeType::none).maxRange.skew, 1.0f);

    // Going back to no grid makes the unquantised set active again, with the 0..20 it was given at
    // the start.
    o.setBeatQuant (BeatQuantizations::none);
    expectRange (o.getMaxRange(), 0.0f, 20.0f);

    o.setCurrentRangeOf (QuantizeType::pitch, { -3.0f, 3.0f });
    expectRange (o.getQProps (QuantizeType::pitch).currentRange, -3.0f, 3.0f);
    expectRange (o.getCurrentRange(), 0.0f, 20.0f); // the active mode keeps its range

    // Only the active set returns to 0..1, so the beat set still has 0..10.
    o.resetRanges();
    expectRange (o.getMaxRange(), 0.0f, 1.0f);
    expectRange (o.getQProps (QuantizeType::beat).maxRange, 0.0f, 10.0f);
}

// The valid 0.3 is set first, so a bad value that got through, or one that reset the skew to 1,
// would show.
TEST (ParameterValueObject, skewFactorsThatAreNotPositiveNumbersAreIgnored)
{
    ParameterValueObject o;
    o.setSkewFactor (0.3);

    for (double bad : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        o.setSkewFactor (bad);
        EXPECT_FLOAT_EQ (o.getMaxRange().skew, 0.3f) << bad;
    }
}

// Each of the three sets gets a different range, so a copy that mixed them up or took only the
// active one would fail. Key, units and default travel with their set.
TEST (ParameterValueObject, copyRangesTakesEverySetOfTheOtherObject)
{
    ParameterValueObject source, target;
    source.setQProps (QuantizeType::none, { -5.0f, 5.0f });
    source.setQProps (QuantizeType::pitch, { -12.0f, 12.0f }, 7, true);
    source.setQProps (QuantizeType::beat, { 0.25f, 2.0f });
    source.setCurrentUnits ("dB");
    // With true the number is already a proportion and is stored as it is, not converted through
    // the -5..5 range.
    source.setDefaultValue (0.75f, true);

    target.copyRanges (source);

    const auto pitch = target.getQProps (QuantizeType::pitch);
    EXPECT_TRUE (pitch.available);
    EXPECT_TRUE (pitch.keySelectable);
    EXPECT_EQ (pitch.key, 7);
    EXPECT_EQ (target.getQKey(), 7);
    expectRange (pitch.maxRange, -12.0f, 12.0f);
    expectRange (target.getQProps (QuantizeType::beat).currentRange, 0.25f, 2.0f);
    expectRange (target.getMaxRange(), -5.0f, 5.0f);
    EXPECT_EQ (target.getQProps (QuantizeType::none).units, "dB");
    EXPECT_FLOAT_EQ (target.getDefaultValue(), 0.75f);
}

TEST (ParameterValueObject, rangeChangesAfterConstructionKeepTheConversionLaw)
{
    // The conversion functions are fixed when the object is made; later changes take bounds, interval
    // and skew only, so a thread converting meanwhile never calls a function being replaced.
    ParameterValueObject o (squareLawRange (0.0f, 100.0f));
    // This object converts in a straight line, which makes it a useful source: copying from it
    // must bring its bounds but not its law.
    ParameterValueObject plain;
    plain.setQProps (QuantizeType::none, { 0.0f, 50.0f });

    // Under the square law 0.5 gives a quarter of the span, so the expected values are 25 for
    // 0..100, 50 for 0..200, 12.5 for 0..50 and 0.25 for 0..1. A linear law would give twice as
    // much each time.
    const auto half = [&o] { return o.getMaxRange().convertFrom0to1 (0.5f); };
    EXPECT_FLOAT_EQ (half(), 25.0f);

    o.setQProps (QuantizeType::none, { 0.0f, 200.0f });
    EXPECT_FLOAT_EQ (half(), 50.0f);

    o.copyRanges (plain);
    EXPECT_FLOAT_EQ (half(), 12.5f);
    expectRange (o.getCurrentRange(), 0.0f, 50.0f);

    // Narrows the current range first, so that the reset has something to undo.
    o.setRange (10.0f, 20.0f);
    o.resetToMaxRange();
    expectRange (o.getCurrentRange(), 0.0f, 50.0f);
    EXPECT_FLOAT_EQ (o.getCurrentRange().convertFrom0to1 (0.5f), 12.5f);

    o.resetRanges();
    EXPECT_FLOAT_EQ (half(), 0.25f);
}

// With false the argument is a plain value, and its share of the range is stored: 5 in 0..20 gives
// 0.25. The skew must not enter into it, or the result would differ between the three rounds.
TEST (ParameterValueObject, aPlainDefaultIsStoredAsItsLinearProportionWhateverTheSkew)
{
    for (double skew : { 1.0, 0.3, 4.0 })
    {
        ParameterValueObject o;
        o.setQProps (QuantizeType::none, { 0.0f, 20.0f });
        o.setSkewFactor (skew);

        o.setDefaultValue (5.0f, false);
        EXPECT_FLOAT_EQ (o.getDefaultValue(), 0.25f) << "skew " << skew;
    }

    ParameterValueObject o;
    o.setMaxRange (3.0f, 3.0f);
    o.setDefaultValue (3.0f, false);
    EXPECT_EQ (o.getDefaultValue(), 0.0f) << "an empty range gives 0, not a division by zero";
}

// Three sets each hold a default: 0.1 unquantised, 0.6 for beat and 0.9 for pitch. Choosing a grid
// or scale decides which one is read and written, and the second half selects each again to show
// that none overwrote another.
TEST (ParameterValueObject, theDefaultFollowsTheGridOrScaleInUse)
{
    ParameterValueObject o;
    o.setDefaultValue (0.1f, true);

    o.setBeatQuant (BeatQuantizations::dotted);
    EXPECT_EQ (o.getDefaultValue(), 0.0f) << "the beat set has its own default";
    o.setDefaultValue (0.6f, true);

    o.setPitchQuant (MusicalScales::major);
    o.setDefaultValue (0.9f, true);

    o.setPitchQuant (MusicalScales::none);
    EXPECT_FLOAT_EQ (o.getDefaultValue(), 0.1f);
    o.setBeatQuant (BeatQuantizations::dotted);
    EXPECT_FLOAT_EQ (o.getDefaultValue(), 0.6f);
    o.setPitchQuant (MusicalScales::major);
    EXPECT_FLOAT_EQ (o.getDefaultValue(), 0.9f);
}

// The current range counts, not the maximum of 0..10. In 2..6 the value 3 gives (3 - 2) / 4 =
// 0.25, and a proportion of 0.5 gives 2 + 0.5 * 4 = 4.
TEST (ParameterValueObject, valueProportionIsLinearInTheCurrentRange)
{
    ParameterValueObject o;
    RecordingListener listener;
    o.add_PVO_Listener (&listener);
    o.setQProps (QuantizeType::none, { 0.0f, 10.0f });
    o.setRange (2.0f, 6.0f);

    o.setValue (3.0f, false);
    EXPECT_FLOAT_EQ (o.getValueProp(), 0.25f);

    // Unlike the silent setValue above, setting the proportion tells the listeners.
    o.setValueProp (0.5f);
    EXPECT_FLOAT_EQ (o.getValue(), 4.0f);
    EXPECT_EQ (listener.calls, 1);

    // An empty range would divide by zero, so the proportion is defined as 0.
    o.setRange (2.0f, 2.0f);
    EXPECT_EQ (o.getValueProp(), 0.0f);
    o.remove_PVO_Listener (&listener);
}

// Units exist both as the current text and in each mode's set; with no quantisation active, one
// call must keep the two in step.
TEST (ParameterValueObject, settingTheCurrentUnitsAlsoSetsTheUnquantisedUnits)
{
    ParameterValueObject o;
    o.setCurrentUnits ("ms");
    EXPECT_EQ (o.getCurrentUnits(), "ms");
    EXPECT_EQ (o.getQProps (QuantizeType::none).units, "ms");
}

// Without the full flag the secondary fill is the same colour at a third of its alpha; with it,
// both fills are equal. getColourAsSet keeps the alpha it was given, while getColor drops it for
// display.
TEST (ParameterValueObject, colourFillsFollowTheFullFlagAndTheShownColourIsOpaque)
{
    ParameterValueObject o;
    o.setColor (juce::Colours::red, false);
    EXPECT_EQ (o.getColourFill().colour, juce::Colours::red);
    EXPECT_EQ (o.getSecondaryFill().colour, juce::Colours::red.withMultipliedAlpha (0.33f));

    const auto translucent = juce::Colours::red.withAlpha (0.2f);
    o.setColor (translucent, true);
    EXPECT_EQ (o.getSecondaryFill().colour, translucent);
    EXPECT_EQ (o.getColourAsSet(), translucent);
    EXPECT_EQ (o.getColor(), juce::Colours::red);
}

// The counters go up on a change of state, not on each call: two calls with true count once. A new
// object is enabled already, so setEnabled (true) adds nothing and only the switch to false
// counts. Comparing against an earlier count lets a poller notice a switch that has gone back to
// its old state in between.
TEST (ParameterValueObject, switchChangesAreCountedForThePollingParameters)
{
    ParameterValueObject o;
    const auto gestureBefore = o.getGestureChangeCount();
    const auto enabledBefore = o.getEnabledChangeCount();

    std::thread ([&] {
        o.setGesture (true);
        o.setGesture (true);
    }).join();
    EXPECT_TRUE (o.isGesturing());
    EXPECT_EQ (o.getGestureChangeCount() - gestureBefore, 1u);

    o.setGesture (false);
    o.setEnabled (true);
    o.setEnabled (false);
    EXPECT_EQ (o.getGestureChangeCount() - gestureBefore, 2u);
    EXPECT_EQ (o.getEnabledChangeCount() - enabledBefore, 1u);
    EXPECT_FALSE (o.isEnabled());
}

// A second point at time 100 is dropped, so 0.5 stays. Points may arrive in any order, and the
// value follows the one with the highest time: 0.3 at 300 wins although the point at 100 was added
// later.
TEST (ParameterValueObject, automationPointsKeepTheFirstPointAtATimeAndTheLatestValue)
{
    ParameterValueObject o;
    o.addRealTimePoint (0.5f, 100.0f);
    o.addRealTimePoint (0.7f, 100.0f);
    EXPECT_EQ (o.getNumRealTimePoints(), 1);
    EXPECT_EQ (o.getValue(), 0.5f);

    ParameterValueObject p;
    p.addRealTimePoint (0.3f, 300.0f);
    p.addRealTimePoint (0.1f, 100.0f);
    EXPECT_EQ (p.getValue(), 0.3f) << "the value of the point latest in time";
}

// Values set while recording, with or without notification, must not turn into automation points.
TEST (ParameterValueObject, recordingIsADisplayFlagThatStoresNoPoints)
{
    ParameterValueObject o;
    o.setRecording (true);
    o.setValue (0.4f, true);
    o.setValue (0.8f, false);
    EXPECT_EQ (o.getNumRealTimePoints(), 0);
}

TEST (ParameterValueObject, aCurveRampsHalfAMillisecondTowardsEachPoint)
{
    ParameterValueObject o;
    o.addRealTimePoint (1.0f, 0.0f);

    constexpr int sampleRate = 48000;
    // At 48000 Hz half a millisecond is 24 samples. The curve climbs from 0 by 1/24 per sample, so
    // index 0 holds 1/24 and index 23 is the first to hold the full value.
    const int rampLength = static_cast<int> (std::floor (sampleRate * 0.0005));
    const auto& curve = o.buildAutomationCurve (64, sampleRate);

    ASSERT_EQ (curve.size(), 64);
    // Building the curve uses the points up, so they cannot be applied again to the next block.
    EXPECT_EQ (o.getNumRealTimePoints(), 0);

    for (int i = 0; i < rampLength - 1; ++i)
        EXPECT_NEAR (curve[i], (i + 1) / static_cast<float> (rampLength), 1.0e-5f) << i;

    for (int i = rampLength - 1; i < 64; ++i)
        EXPECT_EQ (curve[i], 1.0f) << i;
}

// A time of -5 lies before the block's first sample. The point is removed, and its 0.9 must not
// appear even as the level the curve starts from.
TEST (ParameterValueObject, pointsBeforeTheBlockAreDroppedWithoutAffectingTheCurve)
{
    ParameterValueObject o;
    o.addRealTimePoint (0.9f, -5.0f);

    const auto& curve = o.buildAutomationCurve (32, 44100);
    EXPECT_EQ (o.getNumRealTimePoints(), 0);

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (curve[i], 0.0f) << i;
}

// Run under ThreadSanitizer (HOLLOWTAP_SANITIZE=thread) this shows the amounts are race-free: one thread
// plays the audio thread reading every slot (and growing the used count), while another plays the editor
// linking slots, setting amounts and shifting them down as removing a slot does.
TEST (ParameterValueObjectStress, readingAmountsWhileSlotsAreLinkedNeverCrashesOrTears)
{
    ParameterValueObject o;

    // Every value the writer stores; a torn read would almost surely produce something else.
    const std::vector<float> written { 0.0f, 1.0f, -1.0f, 0.123456789f, -0.987654321f, 0.333333343f };
    // Zero belongs to the accepted values because unset slots, shifted slots and slots out of
    // range all read as 0.
    const auto isWritten = [&] (float v) { return std::find (written.begin(), written.end(), v) != written.end(); };

    std::atomic<bool> readerStarted { false }, writerDone { false };
    std::atomic<int> badReads { 0 }, badCounts { 0 };
    long long reads = 0;

    std::thread audio ([&] {
        // The editor waits for this flag, so its writes do not begin before the reader is running.
        readerStarted.store (true);

        do
        {
            // Starts one below the first slot and ends past the limit, so that refused indices are
            // read under load as well.
            for (int slot = -1; slot < maxModSlots + 4; ++slot)
            {
                const float amount = o.getModScalar (slot);
                ++reads;

                if (! isWritten (amount))
                    ++badReads;
            }

            if (o.getNumModScalars() > maxModSlots || ! std::isfinite (o.getModScalarSum()))
                ++badCounts;

            // Committing writes the display buffer while the editor thread copies it out, which
            // puts that exchange under test too.
            o.clearModBuffer (ParameterValueObject::modBufferSize);
            o.commitVisualModulation (ParameterValueObject::modBufferSize);
        } while (! writerDone.load());
    });

    std::thread editor ([&] {
        while (! readerStarted.load())
            std::this_thread::yield();

        for (int round = 0; round < 20000; ++round)
        {
            // The starting value shifts with the round, so a slot keeps receiving different
            // numbers. The last two indices lie past the limit and must be ignored.
            for (int slot = 0; slot < maxModSlots + 2; ++slot)
                o.setModScalar (slot, written[(size_t) ((slot + round) % (int) written.size())]);

            // Remove the middle slot: amounts above it move down one position.
            const int removed = maxModSlots / 2;

            for (int j = removed; j < maxModSlots - 1; ++j)
            {
                // Each amount is copied down before its old slot is zeroed; the other order would
                // lose it.
                o.setModScalar (j, o.getModScalar (j + 1));
                o.setModScalar (j + 1, 0.0f);
            }

            float shown[64];
            o.copyVisualModBuffer (shown, 64);
        }

        writerDone.store (true);
    });

    editor.join();
    audio.join();

    // The read count is an ordinary variable of the audio thread and may be looked at only after
    // the join.
    EXPECT_GT (reads, 0);
    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (badCounts.load(), 0);
    EXPECT_EQ (o.getNumModScalars(), maxModSlots);
}

// The colour fills serve as the default for both icon states. Here only the "on" state is given
// green and blue of its own, so the "off" state still follows the colour, with the secondary fill
// inside and the colour fill as its stroke. Path and stroke style do not depend on where the fills
// come from.
TEST (ParameterValueObjectIcons, eachStateDrawsItsPathWithTheColourFillsUnlessItWasGivenFillsOfItsOwn)
{
    ParameterValueObject o;
    EXPECT_TRUE (o.getIcon().getPath().isEmpty()); // never set
    EXPECT_TRUE (o.getOnIcon().getPath().isEmpty());

    juce::Path off, on;
    off.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    on.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    o.setIconPath (off);
    o.setOnIconPath (on);

    const auto red = juce::Colour (0xffcc2020);
    o.setColor (red, false);
    o.setIconFills (true, juce::FillType (juce::Colours::green), juce::FillType (juce::Colours::blue));
    o.setColor (red, false); // a later colour leaves the state's own fills alone

    const auto offIcon = o.getIcon();
    EXPECT_EQ (offIcon.getPath(), off);
    EXPECT_EQ (offIcon.getFill().colour, red.withMultipliedAlpha (0.33f)); // the secondary fill
    EXPECT_EQ (offIcon.getStrokeFill().colour, red);                      // the colour fill

    const auto& stroke = offIcon.getStrokeType();
    EXPECT_EQ (stroke.getStrokeThickness(), 1.75f);
    EXPECT_EQ (stroke.getJointStyle(), juce::PathStrokeType::curved);
    EXPECT_EQ (stroke.getEndStyle(), juce::PathStrokeType::butt);

    const auto onIcon = o.getOnIcon();
    EXPECT_EQ (onIcon.getPath(), on);
    EXPECT_EQ (onIcon.getFill().colour, juce::Colours::green);
    EXPECT_EQ (onIcon.getStrokeFill().colour, juce::Colours::blue);
    EXPECT_EQ (onIcon.getStrokeType().getStrokeThickness(), 1.75f);
}

TEST (ParameterValueObjectStress, rangeResetsRacingConversionsNeverTouchWhatTheConvertingThreadCalls)
{
    // Both objects have the same bounds and law, so every range operation below ends at 0..1 and
    // half way stays at exactly 0.25. Any other result means that the converting thread saw a
    // half-made change.
    ParameterValueObject o (squareLawRange (0.0f, 1.0f));
    ParameterValueObject same (squareLawRange (0.0f, 1.0f));

    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 };
    std::atomic<long> conversions { 0 };

    // What the modulation pass, MIDI learn and host automation do on their threads.
    std::thread converter ([&] {
        do
        {
            if (o.getMaxRange().convertFrom0to1 (0.5f) != 0.25f || o.getCurrentRange().convertFrom0to1 (0.5f) != 0.25f)
                ++wrong;
            // The main loop goes on until 1000 conversions are done, even after its 20000 rounds,
            // so a converter that starts late still gets to overlap with it.
            conversions.fetch_add (1);
        } while (! done.load());
    });

    // What scene loads and the range menus do meanwhile, with ranges that end up where they were.
    for (int round = 0; round < 20000 || conversions.load() < 1000; ++round)
    {
        o.resetToMaxRange();
        o.setQProps (QuantizeType::none, { 0.0f, 1.0f });
        o.copyRanges (same);
        o.resetRanges();
    }

    done = true;
    converter.join();
    EXPECT_EQ (wrong.load(), 0);
}

TEST (ParameterValueObject, AColourSetOnOneThreadWhileAnotherReadsItIsReadWholeInEitherOrder)
{
    // The settings load sets the live switch's colour on its thread while the message thread builds
    // an editor that reads it. Only relaxed flags pass between the two here, which order nothing: the
    // colour itself must be safe to share.
    ParameterValueObject o;
    o.setColor (juce::Colours::gold, false);
    std::atomic<bool> go { false }, set { false };

    // Gives up after a minute, so that a failure ends the test instead of hanging it. The unsigned
    // subtraction stays correct when the millisecond counter wraps round.
    const auto waitFor = [] (const std::atomic<bool>& flag)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (! flag.load (std::memory_order_relaxed))
        {
            if (juce::Time::getMillisecondCounter() - start > 60000)
                return false;
            std::this_thread::yield();
        }
        return true;
    };

    std::thread loader ([&]
    {
        if (waitFor (go))
            o.setColor (juce::Colours::lightblue, false);
        // Set even if the wait ran out, so that the main thread is not left waiting for its own
        // time limit.
        set.store (true, std::memory_order_relaxed);
    });

    // Read before the load sets it, then after.
    EXPECT_EQ (o.getColor(), juce::Colours::gold);
    go.store (true, std::memory_order_relaxed);
    EXPECT_TRUE (waitFor (set));
    // These reads take place before the join, which would otherwise order the two threads and hide
    // what is being tested.
    EXPECT_EQ (o.getColor(), juce::Colours::lightblue);
    EXPECT_EQ (o.getColourFill().colour, juce::Colours::lightblue);
    EXPECT_EQ (o.getSecondaryFill().colour, juce::Colours::lightblue.withMultipliedAlpha (0.33f));
    loader.join();
}

} // namespace parameter_value_object_test
