/*
 * Connects a host parameter to a reference-counted value object that several parameters may share.
 * A new value passes through updateValueInternal, which inverts, quantises and stores it, adds
 * modulation and stores the resulting plain value. Announcements to the host are mostly posted as
 * bits and carried out in handOverOnMessageThread, which keeps them in the order gesture begin,
 * value, gesture end. Changes made by another sharer arrive through PVO_Changed and through change
 * counters compared at each poll. Scenes and settings store the host-facing value, ranges, grids
 * and modulation amounts, and loading feeds them back through the same update path.
 */
#include "core/MidiParam.h"

#include "core/FiniteVar.h"
#include "core/ModSlots.h"
#include "core/QuietLog.h"

#include <cmath>
#include <optional>
#include <utility>

// When true, startGesture and endGesture open and close the host's gesture themselves. When false
// they only flip the shared switch, and followSharedSwitches and the timer drive the host's
// gesture.
std::atomic<bool> DawSupportsSyncAutomation { true };

namespace
{
constexpr int versionHint = 1020;

// Hosts that post gesture ends late get the end this long after the last value change...
constexpr juce::uint32 lateGestureEndMs = 100;
// ...checked this often.
constexpr int lateGestureEndPollMs = 10;

/** Scene keys of one quantisation mode's current range. */
struct RangeKeys
{
    QuantizeType type;
    juce::Identifier min, max;
};

// saveScene and loadScene both walk this table, so a mode's range is written and read under the
// same keys.
const std::array<RangeKeys, 3>& rangeKeys()
{
    static const std::array<RangeKeys, 3> keys { {
        { QuantizeType::none, "UnQ_Prop_CurrentRange_min", "UnQ_Prop_CurrentRange_max" },
        { QuantizeType::beat, "Beat_Prop_CurrentRange_min", "Beat_Prop_CurrentRange_max" },
        { QuantizeType::pitch, "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max" },
    } };
    return keys;
}

// These names are part of the stored scene and settings data: after renaming one, values saved
// under the old name are no longer found.
const juce::Identifier unitsKey { "units" };
const juce::Identifier gridKey { "QIndex" };
const juce::Identifier scaleKey { "pitch_QIndex" };
const juce::Identifier paramValueKey { "value" };
const juce::Identifier automatorId { "Automator" };
const juce::Identifier modScalarsKey { "mod_scalars" };
const juce::Identifier invertedKey { "inverted" };

// The number of amounts saveScene writes, whatever the slot count; loadScene is bounded by
// maxModSlots instead.
constexpr int savedModScalars = 8;

/** The framework identifier: the learner identifier of the construction name, or a fallback. */
juce::String frameworkIdentifierFor (const juce::String& name, const juce::String& fallback)
{
    const auto filtered = MidiLearner::filterIdentifier (name);
    return filtered.isNotEmpty() ? filtered : fallback;
}

// Stands in when there is no value object. It is static because the range getters return a
// reference that must outlive the call.
const juce::NormalisableRange<float>& unitRange()
{
    static const juce::NormalisableRange<float> range { 0.0f, 1.0f };
    return range;
}

// The exact compare is deliberate: setRange takes 0..1 to mean that no real range was set yet, and
// isBoolean needs precisely these two ends.
bool isExactlyZeroToOne (const juce::NormalisableRange<float>& r) noexcept
{
    return r.start == 0.0f && r.end == 1.0f;
}

/** A stored value as a number, absent as readFiniteFloat has it, and also for a text that is not a
    number from end to end ("abc", "", "5abc"): read as a number, such a text would quietly become
    0 or its leading digits. XML states and presets hold every value as text. */
std::optional<float> storedNumber (const juce::var& stored)
{
    if (stored.isString())
    {
        // Reading moves p past the number: after "0.5" it stands at the end, after "5abc" at
        // "abc". The digit test is needed for "", where p is at the end although nothing was read.
        const auto text = stored.toString().trim();
        auto p = text.getCharPointer();
        juce::CharacterFunctions::readDoubleValue (p);

        if (! text.containsAnyOf ("0123456789") || ! p.isEmpty())
            return std::nullopt;
    }

    return readFiniteFloat (stored);
}
} // namespace

//==============================================================================
MidiParam::MidiParam (juce::String name, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID { frameworkIdentifierFor (name, "none"), versionHint }, name)
{
    setId (name);

    ParameterValueObject::Ptr created (new ParameterValueObject (range));
    // The object is attached before polling starts, so the first poll finds it together with the
    // change counts it is compared against.
    attachTo (created.get());
    startHandOver();
}

MidiParam::MidiParam (juce::String name, juce::ReferenceCountedObjectPtr<ParameterValueObject> shared)
    : juce::RangedAudioParameter (juce::ParameterID { frameworkIdentifierFor (name, "none"), versionHint }, name)
{
    if (name.isNotEmpty())
        setId (name);

    attachTo (shared.get());
    startHandOver();
}

// Shares the target's value object instead of copying its value. With an empty name, the target's
// identifier serves as both name and identifier.
MidiParam::MidiParam (juce::String name, MidiParam& target)
    : juce::RangedAudioParameter (
        juce::ParameterID { frameworkIdentifierFor (name, target.getIdentifier().toString()), versionHint },
        name.isNotEmpty() ? name : target.getIdentifier().toString())
{
    setId (name.isNotEmpty() ? name : target.getIdentifier().toString());
    saveMode = target.saveMode;
    linkToParam (&target, true, true);
    startHandOver();
}

MidiParam::~MidiParam()
{
    // First, so that no hand-over poll reaches this parameter while it is taken apart.
    stopHandOver();
    // The late gesture timer calls back into this object, so it has to stop before the value
    // object is let go.
    stopTimer();
    detachFromParam();
    masterReference.clear();
}

//==============================================================================
void MidiParam::attachTo (ParameterValueObject* p)
{
    // Does not unregister from an earlier object; setParam calls detachFromParam first. The change
    // counts are taken over as already seen, so switches flipped before attaching are not replayed
    // to the host at the next poll.
    param = p;
    ParameterChanges::note();

    if (param != nullptr)
    {
        param->add_PVO_Listener (this);
        seenGestureChanges = param->getGestureChangeCount();
        seenEnabledChanges = param->getEnabledChangeCount();
    }
}

void MidiParam::detachFromParam()
{
    // The listener goes first, because clearing param may release the last reference and delete
    // the object.
    if (param != nullptr)
        param->remove_PVO_Listener (this);

    param = nullptr;
    ParameterChanges::note();
}

void MidiParam::setParam (ParameterValueObject* p, bool)
{
    // The audio thread may be reading this parameter (a meter's gain, say): pointing it at the
    // object it already follows must not take it apart and put it back, which would let the audio
    // thread see no object in between.
    if (p != param.get())
    {
        // Holds the new object while the old one is released, in case the old one led to the last
        // other reference to it.
        ParameterValueObject::Ptr keepAlive (p);
        detachFromParam();
        attachTo (p);
    }

    sendChangeMessageFromAnyThread();
}

// Linking shares one value object, so value, ranges, gesture and modulation are common to both
// parameters from then on. A null target ends the sharing: the parameter gets a fresh object of
// its own and an empty display name.
void MidiParam::linkToParam (MidiParam* target, bool takeName, bool copyRanges)
{
    if (target != nullptr)
    {
        customPrefix = target->customPrefix;

        if (takeName)
            setDisplayNameOnly (target->getName (1024));

        setParam (target->getParam(), copyRanges);
    }
    else
    {
        ParameterValueObject::Ptr fresh (new ParameterValueObject());
        setParam (fresh.get(), copyRanges);
        setDisplayNameOnly ({});
    }
}

//==============================================================================
bool MidiParam::isEnabled() const noexcept
{
    // A running gesture counts as enabled, so a disabled parameter reports enabled while it is
    // being moved.
    return param != nullptr && (param->isEnabled() || param->isGesturing());
}

void MidiParam::setEnabled (bool shouldBeEnabled)
{
    if (param == nullptr || param->isEnabled() == shouldBeEnabled)
        return;

    // The switch lives in the shared object. This parameter sends its change message now; the
    // other sharers notice the raised change count at their next poll.
    param->setEnabled (shouldBeEnabled);
    sendChangeMessageFromAnyThread();
}

bool MidiParam::isGesturing() const noexcept
{
    return param != nullptr && param->isGesturing();
}

void MidiParam::startGesture()
{
    // The gesture switch is shared and does not nest: while one sharer has a gesture running, a
    // start from any other is ignored.
    if (param == nullptr || param->isGesturing())
        return;

    if (DawSupportsSyncAutomation && hasHostIndex())
    {
        // The host is called directly only on the message thread; from elsewhere a bit is posted
        // and the next poll makes the call.
        if (isMessageThread())
            beginHostGesture();
        else
            requestHandOver (beginGestureBit);
    }

    param->setGesture (true);
}

void MidiParam::endGesture()
{
    if (param == nullptr || ! param->isGesturing())
        return;

    if (DawSupportsSyncAutomation && hasHostIndex())
    {
        if (isMessageThread())
        {
            // A value announcement still waiting for the next poll belongs inside the gesture: a
            // host that heard it after the end would record the last value outside it.
            const auto pending = takePendingHandOver();
            if ((pending & hostNotifyBit) != 0)
                sendValueChangedMessageToListeners (getValue());
            // Taking the pending bits also took work unrelated to the value, so the rest is posted
            // again for the next poll.
            if (const auto rest = pending & ~hostNotifyBit; rest != 0)
                requestHandOver (rest);

            endHostGesture();
        }
        else
        {
            requestHandOver (endGestureBit);
        }
    }

    param->setGesture (false);
}

void MidiParam::beginHostGesture()
{
    // hostGestureOpen keeps begin and end strictly paired, since direct calls, polls and the timer
    // can all ask for either. It is set before the host is called, so a nested request returns
    // here.
    if (hostGestureOpen || ! hasHostIndex())
        return;

    hostGestureOpen = true;
    beginChangeGesture();
}

void MidiParam::endHostGesture()
{
    if (! hostGestureOpen)
        return;

    hostGestureOpen = false;
    endChangeGesture();
}

void MidiParam::followSharedSwitches()
{
    if (param == nullptr)
        return;

    // Counts are compared rather than the switch itself: one turned off and on again between two
    // polls looks unchanged but has a new count.
    if (const auto enabledChanges = param->getEnabledChangeCount(); enabledChanges != seenEnabledChanges)
    {
        seenEnabledChanges = enabledChanges;
        sendChangeMessage();
    }

    const auto gestureChanges = param->getGestureChangeCount();

    if (gestureChanges == seenGestureChanges)
        return;

    // Recorded before the mode check below, so gestures already handled by startGesture are not
    // replayed if DawSupportsSyncAutomation later turns false.
    seenGestureChanges = gestureChanges;

    if (DawSupportsSyncAutomation || ! hasHostIndex())
        return;

    // Every parameter sharing the value object follows its gesture switch. A gesture that began and
    // ended between two polls still opens the host's gesture, so that begin and end stay paired.
    beginHostGesture();

    // While the gesture runs the timer must not close it. Once it has ended, polling starts, and
    // timerCallback closes the host's gesture after the values have settled.
    if (param->isGesturing())
        stopTimer();
    else
        startTimer (lateGestureEndPollMs);
}

void MidiParam::timerCallback()
{
    // With the last update at 1000 ms, the polls before 1100 ms do nothing and the first one from
    // then on ends the gesture. Each further update pushes the end back.
    if (juce::Time::getMillisecondCounter() - lastUpdateMs.load() >= lateGestureEndMs)
    {
        stopTimer();
        endHostGesture();
    }
}

//==============================================================================
void MidiParam::updateValue (float normalised, bool notify, double time)
{
    updateValueInternal (normalised, notify, time, false);
}

// Shared path of all value changes; the time argument is not used. With deferAnnouncements the
// value is stored at once but the object's listeners are called later, from
// handOverOnMessageThread, as onMidiMatched needs.
void MidiParam::updateValueInternal (float normalised, bool notify, double, bool deferAnnouncements)
{
    lastUpdateMs = juce::Time::getMillisecondCounter();
    lastUpdateValue = normalised;

    // A host or a scene can hand us anything; NaN would otherwise be stored as the normalised value.
    if (param == nullptr || ! std::isfinite (normalised))
        return;

    // The object stores the value after inversion, and getValue undoes it: with inversion on, 0.25
    // is stored as 0.75 and read back as 0.25.
    const float x = isInverted() ? 1.0f - normalised : normalised;
    // Quantising works on plain values, hence the round trip. On a linear 0..10 range with a
    // quantiser that snaps to whole numbers, 0.33 becomes 3.3, then 3, and is stored as 0.3.
    const float q = quantizeValue (convertFrom0to1 (x));
    const float n = convertTo0to1 (q);

    // Taken before the store, so that the host is told below only if the value it sees has really
    // moved.
    const float before = getValue();
    param->setNormalisedValue (n);

    const float m = modulatedPlainValue (n, param->getModValue());

    // The normalised value is already stored, but an unchanged plain value ends the update here:
    // neither the object's listeners nor the host hear of it.
    if (m == param->getValue())
        return;

    if (deferAnnouncements)
    {
        param->setValue (m, false);

        if (notify)
            param->sendMessage (false); // the listeners hear of it on the message thread
    }
    else
    {
        param->setValue (m, notify);
    }

    if (notify)
    {
        if (getValue() != before)
            notifyHost();

        sendChangeMessageFromAnyThread();
    }
}

// Modulation is added to the normalised value, so it follows the skew of the range. The result is
// held within the current range first, then quantised, then held within the max range, because a
// quantiser step may lie beyond the end.
float MidiParam::modulatedPlainValue (float normalised, float modulation) const noexcept
{
    if (param == nullptr)
        return 0.0f;

    float m = convertFrom0to1 (normalised + modulation);
    m = param->getCurrentRange().snapToLegalValue (m);
    m = quantizeValue (m);
    m = getNormalisableRange().snapToLegalValue (m);

    // Truncates towards zero rather than rounding: 2.9 becomes 2 and -2.9 becomes -2.
    if (param->isIntegerOnly())
        m = std::trunc (m);

    return m;
}

// The framework's entry for values coming from the host. It passes notify as false, so the host
// does not get its own change echoed back.
void MidiParam::setValue (float newValue)
{
    if (newValue == getValue())
        return;

    updateValue (newValue, false, 0.0);
}

float MidiParam::getValue() const
{
    if (param == nullptr)
        return 0.0f;

    // This is the value without modulation. getParamValueProp instead derives its position from
    // the plain value, which includes modulation.
    const float n = param->getNormalisedValue();
    return isInverted() ? 1.0f - n : n;
}

void MidiParam::setParamValue (float plain)
{
    updateValue (convertTo0to1 (plain), true, 0.0);
}

float MidiParam::getParamValueProp() const
{
    return param != nullptr ? convertTo0to1 (param->getValue()) : 0.0f;
}

float MidiParam::quantizeValue (float v) const noexcept
{
    return param != nullptr ? param->quantizeValue (v) : v;
}

void MidiParam::notifyHost() noexcept
{
    // Only posts a bit, so it works from whichever thread changes the value. Several requests
    // before one poll become a single announcement of the value at that time.
    requestHandOver (hostNotifyBit);
}

float MidiParam::getModValue() const noexcept
{
    return param != nullptr ? param->getModValue() : 0.0f;
}

// Adds to the modulation already collected instead of replacing it, so several sources can
// contribute.
void MidiParam::setModValue (float x) noexcept
{
    if (param != nullptr && x != 0.0f)
        param->addModValue (x);
}

float MidiParam::getVisualModValue() const noexcept
{
    return param != nullptr ? param->getVisualModValue() : 0.0f;
}

bool MidiParam::isAutomating() const noexcept
{
    return param != nullptr && param->getModScalarSum() != 0.0f;
}

//==============================================================================
const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    // as_const selects the read-only overload; setSkewFactorFromMidPoint uses the other one to
    // write to the range.
    return param != nullptr ? std::as_const (*param).getMaxRange() : unitRange();
}

const juce::NormalisableRange<float>& MidiParam::getCurrentRange() const noexcept
{
    return param != nullptr ? std::as_const (*param).getCurrentRange() : unitRange();
}

void MidiParam::setMaxRange (float lo, float hi)
{
    if (param != nullptr)
        param->setMaxRange (lo, hi);
}

// Example: from the initial 0..1, asking for 0..10 sets both ranges to 0..10. Asking for 2..5 then
// narrows only the current range, and 2..20 replaces the max range as a whole, so its lower end
// moves to 2 as well.
void MidiParam::setRange (float lo, float hi)
{
    if (param == nullptr)
        return;

    const auto& current = param->getCurrentRange();

    if (current.start == lo && current.end == hi)
        return;

    const auto& max = param->getMaxRange();

    // A parameter still on the unit range takes the new range as its max range; otherwise the max range
    // is replaced only when the new range goes beyond it.
    if (isExactlyZeroToOne (max) || lo < max.start || hi > max.end)
        param->setMaxRange (lo, hi);

    param->setRange (lo, hi);

    // jlimit needs its limits in ascending order, so the ends are sorted in case the range is
    // given reversed.
    const float clamped = juce::jlimit (juce::jmin (lo, hi), juce::jmax (lo, hi), param->getValue());
    updateValue (convertTo0to1 (clamped), true, 0.0);
    sendChangeMessageFromAnyThread();
}

void MidiParam::setSkewFactor (double skew)
{
    if (param != nullptr)
        param->setSkewFactor (skew);
}

// Chooses the skew that puts mid at position 0.5. For 0..100 and a mid of 25 the proportion is
// 0.25, and log 0.5 / log 0.25 gives a skew of 0.5.
void MidiParam::setSkewFactorFromMidPoint (double mid)
{
    if (param == nullptr)
        return;

    auto& max = param->getMaxRange();
    const float proportion = ((float) mid - max.start) / (max.end - max.start);
    const float skew = std::log (0.5f) / std::log (proportion);

    max.symmetricSkew = false;

    // A mid on or beyond either end gives a zero, negative, infinite or NaN skew; the earlier skew
    // is then kept.
    if (std::isfinite (skew) && skew > 0.0f)
        max.skew = skew;

    // The range was written through a reference, not through a setter of the value object, so the
    // change is noted here.
    ParameterChanges::note();
}

float MidiParam::getSkewedValue (float p) const
{
    const float skew = getNormalisableRange().skew;

    if (skew == 1.0f)
        return p;

    if (p == 0.0f)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, std::pow (p, 1.0f / skew));
}

float MidiParam::getUnskewedValue (float p) const
{
    float result = juce::jlimit (0.0f, 1.0f, p);
    const float skew = getNormalisableRange().skew;

    if (skew != 1.0f && result != 0.0f)
    {
        result = juce::jlimit (0.0f, 1.0f, std::pow (result, skew));

        if (std::isnan (result))
            result = 0.0f;
    }

    return result;
}

void MidiParam::setDefaultValue (float v, bool isNormalised)
{
    if (param != nullptr)
        param->setDefaultValue (v, isNormalised);
}

float MidiParam::getDefaultValue() const
{
    const float stored = param != nullptr ? param->getDefaultValue() : 0.0f;
    // The stored default is a linear proportion of the range, while the host expects a control
    // position. A stored 0.25 with a skew of 0.5 is reported as 0.5.
    return getUnskewedValue (juce::jlimit (0.0f, 1.0f, stored));
}

juce::String MidiParam::getUnits() const
{
    return param != nullptr ? param->getCurrentUnits() : juce::String();
}

bool MidiParam::unitsAreMeasures() const noexcept
{
    return param != nullptr && param->showsMeasures();
}

void MidiParam::setUnits (const juce::String& units)
{
    if (param == nullptr || units == param->getCurrentUnits())
        return;

    // Measures make sense only with a beat grid, so without one the request is dropped and the
    // units stay as they are.
    if (units == "meas" && ! param->getQProps (QuantizeType::beat).available)
        return;

    param->setCurrentUnits (units);
}

juce::String MidiParam::getText (float normalised, int) const
{
    return juce::String (convertFrom0to1 (normalised));
}

float MidiParam::getValueForText (const juce::String& text) const
{
    // Text that does not start with a number reads as 0, which is then converted like any other
    // plain value.
    return convertTo0to1 (text.getFloatValue());
}

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (getParamValue(), 2);
}

juce::String MidiParam::getName (int) const
{
    return getDisplayName();
}

bool MidiParam::isBoolean() const
{
    return param != nullptr && isExactlyZeroToOne (getNormalisableRange()) && param->isIntegerOnly();
}

int MidiParam::getNumSteps() const
{
    if (isBoolean())
        return 2;

    if (param != nullptr && param->isIntegerOnly())
    {
        const auto& max = getNormalisableRange();
        // Both ends count as steps: an integer range of 0..10 has 11. This is tested before
        // quantising, so an integer parameter with a grid still reports its whole-number count.
        return (int) (max.end - max.start) + 1;
    }

    if (isQuantizing())
        return 32767;

    return juce::RangedAudioParameter::getNumSteps();
}

bool MidiParam::isDiscrete() const
{
    return isBoolean() || (param != nullptr && param->isIntegerOnly()) || isQuantizing();
}

//==============================================================================
void MidiParam::setQProps (QuantizeType type, juce::NormalisableRange<float> range, int key, bool keySelectable)
{
    if (param != nullptr)
        param->setQProps (type, range, key, keySelectable);
}

bool MidiParam::isQuantizing() const noexcept
{
    return param != nullptr && param->isQuantizing();
}

void MidiParam::setBeatQuant (BeatQuantizations::Beat grid)
{
    if (param != nullptr)
        param->setBeatQuant (grid);
}

void MidiParam::setPitchQuant (MusicalScales::Scale mask)
{
    if (param != nullptr)
        param->setPitchQuant (mask);
}

void MidiParam::setQKey (int key)
{
    if (param != nullptr)
        param->setQKey (key);
}

//==============================================================================
void MidiParam::onMidiMatched (float v, double time)
{
    const int mode = buttonMode.load (std::memory_order_relaxed);

    if (v == 0.0f)
    {
        if (mode == toggle)
            return;

        if (mode == momentary && isCurrentlyHeld())
            return;
    }
    else if (mode == toggle)
    {
        v = (param == nullptr || getParamValue() < 0.5f) ? 1.0f : 0.0f;
    }

    startGesture();
    updateValueInternal (v, true, time, true);
    endGesture();
}

int MidiParam::getMidiValue()
{
    // Truncates, so 0.5 gives 63 and only a full 1.0 reaches 127.
    return (int) (getValue() * 127.0f);
}

void MidiParam::PVO_Changed (ParameterValueObject& o)
{
    // Ignores a call from an object this parameter no longer follows.
    if (&o != param.get())
        return;

    // A value that moved under modulation is the modulator's doing, not the user's: the host is not told.
    if (lastUpdateValue.load() != o.getValueProp() && o.getModScalarSum() == 0.0f && hasHostIndex())
        notifyHost();

    sendChangeMessageFromAnyThread();
}

// Runs the posted work at each poll. One MIDI message handled off the message thread may have
// posted begin, value and end together; the order of the steps here, not the order of posting,
// makes the host hear begin, value, end.
void MidiParam::handOverOnMessageThread (juce::uint32 bits)
{
    MidiLearner::handOverOnMessageThread (bits);

    // Gesture begins first, so that the host hears the values of this poll inside the gesture.
    followSharedSwitches();

    if ((bits & beginGestureBit) != 0)
        beginHostGesture();

    if (param != nullptr && param->deliverPendingMessage())
    {
        // The listeners may have asked for more (a host notification, a change message): deliver it
        // now, before the gesture closes.
        const auto more = takePendingHandOver();
        MidiLearner::handOverOnMessageThread (more);
        bits |= more;
    }

    // Sends the value as it is now, so several changes since the last poll reach the host as one,
    // inside the gesture.
    if ((bits & hostNotifyBit) != 0)
        sendValueChangedMessageToListeners (getValue());

    if ((bits & endGestureBit) != 0)
        endHostGesture();
}

//==============================================================================
void MidiParam::saveScene (juce::ValueTree parent)
{
    if (! parent.isValid() || param == nullptr)
        return;

    auto child = parent.getOrCreateChildWithName (getIdentifier(), nullptr);

    for (const auto& keys : rangeKeys())
    {
        const auto set = param->getQProps (keys.type);

        // An end that equals the max range is left out; loadScene fills a missing end from the max
        // range in force when it loads.
        if (set.currentRange.start != set.maxRange.start)
            child.setProperty (keys.min, (double) set.currentRange.start, nullptr);

        if (set.currentRange.end != set.maxRange.end)
            child.setProperty (keys.max, (double) set.currentRange.end, nullptr);
    }

    child.setProperty (unitsKey, param->getCurrentUnits(), nullptr);
    child.setProperty (gridKey, param->getBeatGrid(), nullptr);
    child.setProperty (scaleKey, param->getPitchScale(), nullptr);
    // Stored from the host-facing side. With inversion on and 0.75 in the object, a linear 0..100
    // range saves 25; loading turns 25 into 0.25 and updateValue inverts it back to 0.75.
    child.setProperty (paramValueKey, (double) convertFrom0to1 (getValue()), nullptr);
    child.getOrCreateChildWithName (automatorId, nullptr);

    juce::Array<juce::var> amounts;

    // Slots the object does not have are saved as 0: with three slots, the list holds three
    // amounts and five zeros.
    for (int i = 0; i < savedModScalars; ++i)
        amounts.add (i < param->getNumModScalars() ? (double) param->getModScalar (i) : 0.0);

    child.setProperty (modScalarsKey, amounts, nullptr);
}

void MidiParam::loadScene (juce::ValueTree parent, bool withValue)
{
    if (! parent.isValid() || juce::Thread::currentThreadShouldExit() || param == nullptr)
        return;

    auto child = parent.getOrCreateChildWithName (getIdentifier(), nullptr);

    // Without a usable number the rest of the record is not read: ranges, grids and modulation
    // amounts stay as they are, and only the value is reset, if values are wanted.
    if (! readFiniteFloat (child[paramValueKey]))
    {
        if (withValue)
            updateValue (sceneValueOf (child), true, 0.0);

        return;
    }

    setEnabled (true);

    // Loading may run on a background thread; if that is asked to stop, it ends here, before
    // ranges are touched.
    if (juce::Thread::currentThreadShouldExit())
        return;

    // With saveMode 2 the ranges, grids, scale and units stay as they are; the value and the
    // modulation amounts are still loaded.
    if (saveMode != 2)
    {
        for (const auto& keys : rangeKeys())
        {
            // Starts from the max range, so a missing or damaged end falls back to it: with a max
            // range of 0..100 and only a minimum of 20 stored, the result is 20..100.
            auto range = param->getQProps (keys.type).maxRange;
            range.start = readFiniteFloat (child[keys.min]).value_or (range.start);
            range.end = readFiniteFloat (child[keys.max]).value_or (range.end);
            param->setCurrentRangeOf (keys.type, range);
        }

        auto grid = readIntInRange (child[gridKey], 0, 1 << 20).value_or (BeatQuantizations::none);
        const auto scale = readIntInRange (child[scaleKey], -(1 << 20), 1 << 20).value_or (MusicalScales::none);

        // Chosen by display name and units, so renaming such a parameter changes how it loads. The
        // fixed range replaces the one just read from the record, and the beat grid is dropped.
        if (getUnits() == "%" && getDisplayName().containsIgnoreCase ("Mix"))
        {
            // setRange alone would not do: it keeps a wider max range, and returns early when the
            // current range already is 0..100.
            param->setMaxRange (0.0f, 100.0f);
            setRange (0.0f, 100.0f);
            grid = BeatQuantizations::none;
        }

        if (getDisplayName().equalsIgnoreCase ("Pan"))
        {
            param->setMaxRange (-100.0f, 100.0f);
            setRange (-100.0f, 100.0f);
            grid = BeatQuantizations::none;
        }

        if (param->getQProps (QuantizeType::beat).available && grid != param->getBeatGrid())
            setBeatQuant (static_cast<BeatQuantizations::Beat> (grid));

        if (param->getQProps (QuantizeType::pitch).available && scale != param->getPitchScale())
            setPitchQuant (static_cast<MusicalScales::Scale> (scale));

        // Units come after the grids. A record without units yields the present ones and so
        // changes nothing.
        if (const auto units = child.getProperty (unitsKey, getUnits()).toString(); units != getUnits())
            setUnits (units);

        // Written as a negated less-than so that an empty range is caught as well as a reversed
        // one: a stored 50..50 goes back to the max range.
        if (const auto unquantised = param->getQProps (QuantizeType::none).currentRange;
            ! (unquantised.start < unquantised.end))
            param->resetToMaxRange();
    }

    // After the ranges: a value beyond the range the record sets is clamped into it.
    if (withValue)
        updateValue (sceneValueOf (child), true, 0.0);

    if (const auto* amounts = child[modScalarsKey].getArray())
    {
        // Entries past the slot maximum have nowhere to go; damaged entries leave their slot alone.
        for (int i = 0; i < juce::jmin (amounts->size(), maxModSlots); ++i)
            if (const auto amount = readFiniteFloat (amounts->getReference (i)))
                param->setModScalar (i, *amount);
    }

    // updateValue stays silent when the plain value does not change, so the host is told here in
    // either case.
    if (withValue)
        notifyHost();

    sendChangeMessageFromAnyThread();
}

void MidiParam::loadSceneValue (juce::ValueTree parent)
{
    if (! parent.isValid() || param == nullptr)
        return;

    // Passes notify as false, so this load does not announce the value to the host by itself. A
    // missing child is an invalid tree without properties, which sceneValueOf answers with the
    // default.
    updateValue (sceneValueOf (parent.getChildWithName (getIdentifier())), false, 0.0);
    sendChangeMessageFromAnyThread();
}

float MidiParam::sceneValueOf (const juce::ValueTree& record) const
{
    const auto& stored = record[paramValueKey];
    const auto value = storedNumber (stored);
    // Cut to 40 characters so that a long damaged text cannot flood the log.
    const auto shown = [&stored] { return stored.toString().substring (0, 40); };

    if (! value)
    {
        // A record without a value is a scene from before the parameter; only damage is worth a line.
        if (! stored.isVoid())
            logIfListened ("Parameter \"" + getDisplayName() + "\" was stored as \"" + shown()
                           + "\", not a number it can take: reset to its default");

        return getDefaultValue();
    }

    // Limited by the max range, not the current one, since the conversion below works on the max
    // range. A stored 150 on 0..100 becomes 100 and returns 1.
    const auto& range = getMaxRange();
    const auto clamped = juce::jlimit (range.start, range.end, *value);

    if (clamped != *value)
        logIfListened ("Parameter \"" + getDisplayName() + "\" was stored as " + shown() + ", beyond "
                       + juce::String (range.start) + " .. " + juce::String (range.end) + ": set to "
                       + juce::String (clamped));

    return convertTo0to1 (clamped);
}

// Writes the value alone, in the same form as saveScene, so either loader can read it.
void MidiParam::saveSceneValue (juce::ValueTree parent) const
{
    if (parent.isValid() && param != nullptr)
        parent.getOrCreateChildWithName (getIdentifier(), nullptr)
            .setProperty (paramValueKey, (double) convertFrom0to1 (getValue()), nullptr);
}

void MidiParam::saveSettings (juce::ValueTree settings)
{
    if (! settings.isValid())
        return;

    auto child = settings.getOrCreateChildWithName (getIdentifier(), nullptr);
    child.setProperty (invertedKey, isInverted(), nullptr);

    // saveScene adds its own child of the same identifier inside this one. loadSettings descends
    // the same way, so the two have to keep the same nesting.
    if (saveMode == 1 || saveMode == 2)
        saveScene (child);
}

void MidiParam::loadSettings (juce::ValueTree settings)
{
    if (! settings.isValid())
        return;

    auto child = settings.getOrCreateChildWithName (getIdentifier(), nullptr);
    loadMap (child);
    // Inversion must be set before the scene is loaded, because updateValue applies it to the
    // stored host-facing value; set afterwards, it would flip the value just loaded.
    setInverted ((bool) child.getProperty (invertedKey, false));

    if (saveMode == 1 || saveMode == 2)
        loadScene (child);
}
