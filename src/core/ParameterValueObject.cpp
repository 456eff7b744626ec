/*
 * Keeps a parameter's value, ranges, quantisation and modulation consistent while several threads
 * use them. Setters store the new state first, then note the change in ParameterChanges, and only
 * then tell listeners, so whoever reacts finds the new state in place. A change of quantisation
 * mode selects another range set and therefore ends by clamping the value into it. The modulation
 * pass clears, accumulates and then publishes a block, in that order. Recorded automation points
 * take a separate path under their own lock, where they are sorted and rendered into a ramped
 * curve.
 */
#include "core/ParameterValueObject.h"

#include "core/MathUtils.h"

#include <cmath>

namespace
{
// showUnits compares the shown text with this one, so units of "meas" count as measures even when
// they arrive through setCurrentUnits.
constexpr const char* beatUnits = "meas";
constexpr const char* pitchUnits = "semis";

// Ramps towards a new automation point last half a millisecond, long enough to avoid clicks.
constexpr double automationRampSeconds = 0.0005;

// Interval 0 and skew 1 make a linear range without steps.
juce::NormalisableRange<float> plainRange (float start, float end)
{
    return { start, end, 0.0f, 1.0f };
}

/** Takes source's bounds, interval and skew, field by field and only where they differ. The range's
    conversion functions stay: replacing a std::function while another thread (the modulation pass,
    MIDI learn, host automation) converts through it would free what that thread is calling. */
void takeBounds (juce::NormalisableRange<float>& dest, const juce::NormalisableRange<float>& source) noexcept
{
    if (dest.start != source.start)
        dest.start = source.start;
    if (dest.end != source.end)
        dest.end = source.end;
    if (dest.interval != source.interval)
        dest.interval = source.interval;
    if (dest.skew != source.skew)
        dest.skew = source.skew;
    if (dest.symmetricSkew != source.symmetricSkew)
        dest.symmetricSkew = source.symmetricSkew;
}

// With both ranges taken from one source, any narrowing of the current range is gone afterwards.
void takeBoundsOfBoth (juce::NormalisableRange<float>& maxRange, juce::NormalisableRange<float>& currentRange,
                       const juce::NormalisableRange<float>& source) noexcept
{
    takeBounds (maxRange, source);
    takeBounds (currentRange, source);
}

// Ignores the skew and does not clamp: 1 in 0..4 gives 0.25, and 6 gives 1.5. An empty range gives
// 0 instead of dividing by zero.
float linearProportion (float v, const juce::NormalisableRange<float>& range) noexcept
{
    const float span = range.end - range.start;
    return span != 0.0f ? (v - range.start) / span : 0.0f;
}
} // namespace

ParameterValueObject::ParameterValueObject()
{
    // Reserves room without changing the sizes, so the first points and curves need no
    // reallocation.
    automationCurve.ensureStorageAllocated (1000);
    realTimePoints.ensureStorageAllocated (10);

    // The header gives the two arrays of atomics no initialiser, so their zeros are stored here.
    for (auto& amount : modScalars)
        amount.store (0.0f, std::memory_order_relaxed);

    for (auto& sample : visualModBuffer)
        sample.store (0.0f, std::memory_order_relaxed);

    pitchSet.maxRange = pitchSet.currentRange = plainRange (-24.0f, 24.0f);
    pitchSet.units = pitchUnits;

    unquantisedSet.maxRange = unquantisedSet.currentRange = plainRange (0.0f, 1.0f);

    // 1/64 to 4 measures.
    beatSet.maxRange = beatSet.currentRange = plainRange (0.015625f, 4.0f);
    beatSet.units = beatUnits;
}

ParameterValueObject::ParameterValueObject (const juce::NormalisableRange<float>& unquantisedRange)
    : ParameterValueObject()
{
    // A plain assignment takes the conversion functions along with the bounds. That is possible
    // only here, while no other thread can hold the object yet.
    unquantisedSet.maxRange = unquantisedSet.currentRange = unquantisedRange;
}

ParameterValueObject::~ParameterValueObject()
{
    listeners.clear();
}

//==============================================================================
void ParameterValueObject::setValue (float v, bool notify)
{
    // Ignoring an equal value also ends the round trip when a listener writes back the value it
    // was just told. NaN and infinities are dropped before they can reach the audio code.
    if (! std::isfinite (v) || v == getValue())
        return;

    // The value is not clamped to any range here; callers that need that do it themselves. The
    // store comes before the note, so a reader that sees the new count also sees this value.
    value.store (snapNearZeroToZero (v), std::memory_order_relaxed);
    ParameterChanges::note();

    if (notify)
        notifyListeners();
}

float ParameterValueObject::getValueProp() const noexcept
{
    return linearProportion (getValue(), getCurrentRange());
}

void ParameterValueObject::setValueProp (float p)
{
    // The position is linear whatever the skew: 0.25 in 0..4 stores 1. A position outside 0..1
    // gives a value outside the range.
    const auto& range = getCurrentRange();
    setValue (range.start + p * (range.end - range.start), true);
}

//==============================================================================
ParameterValueObject::QuantProperties& ParameterValueObject::activeSet() noexcept
{
    // The mode alone chooses the set here, whereas defaultSet goes by the grid and the scale. The
    // two can differ: setPitchQuant with no scale sets the mode to none but keeps a beat grid, so
    // the ranges come from the unquantised set and the default from the beat set.
    switch (getQuantizeType())
    {
        case static_cast<int> (QuantizeType::beat): return beatSet;
        case static_cast<int> (QuantizeType::pitch): return pitchSet;
        default: return unquantisedSet;
    }
}

const ParameterValueObject::QuantProperties& ParameterValueObject::activeSet() const noexcept
{
    // Casting const away is sound because the other overload only picks a reference and writes
    // nothing.
    return const_cast<ParameterValueObject*> (this)->activeSet();
}

ParameterValueObject::QuantProperties& ParameterValueObject::defaultSet() noexcept
{
    // The grid is tested before the scale, the same precedence quantizeValue uses.
    if (getBeatGrid() != BeatQuantizations::none)
        return beatSet;

    return MusicalScales::isQuantizing (getPitchScale()) ? pitchSet : unquantisedSet;
}

const ParameterValueObject::QuantProperties& ParameterValueObject::defaultSet() const noexcept
{
    return const_cast<ParameterValueObject*> (this)->defaultSet();
}

// Scene loads rewrite every range on the load/save thread while hosts read them; writing only what
// really changes keeps the usual load, where nothing changes, from touching them at all.
void ParameterValueObject::setMaxRange (float lo, float hi)
{
    auto& set = activeSet();

    // All four bounds are compared, because a narrowed current range must be widened again even
    // when the max range already matches.
    if (set.maxRange.start == lo && set.currentRange.start == lo && set.maxRange.end == hi && set.currentRange.end == hi)
        return;

    set.maxRange.start = set.currentRange.start = lo;
    set.maxRange.end = set.currentRange.end = hi;
    ParameterChanges::note();
}

void ParameterValueObject::setRange (float lo, float hi)
{
    // Neither checks lo..hi against the max range nor moves the value; a caller that needs the
    // value inside must set it afterwards.
    auto& range = getCurrentRange();

    if (range.start == lo && range.end == hi)
        return;

    range.start = lo;
    range.end = hi;
    ParameterChanges::note();
}

void ParameterValueObject::resetToMaxRange()
{
    auto& set = activeSet();
    // Interval and skew come back along with the bounds.
    takeBounds (set.currentRange, set.maxRange);
    ParameterChanges::note();
}

void ParameterValueObject::setCurrentRangeOf (QuantizeType type, const juce::NormalisableRange<float>& range)
{
    auto* set = type == QuantizeType::none ? &unquantisedSet
              : type == QuantizeType::beat ? &beatSet
              : type == QuantizeType::pitch ? &pitchSet
              : nullptr;

    // An unknown type leaves everything alone, the change count included.
    if (set == nullptr)
        return;

    // A current range only bounds and steps values (positions in it are linear), so the bounds and
    // the interval are all it takes from a scene; the fields are written one by one and only when
    // they change, never the range's conversion functions.
    auto& current = set->currentRange;

    if (current.start != range.start)
        current.start = range.start;
    if (current.end != range.end)
        current.end = range.end;
    if (current.interval != range.interval)
        current.interval = range.interval;

    // Noted even when every field was equal already; that costs readers one needless re-read and
    // nothing more.
    ParameterChanges::note();
}

// The beat and pitch sets, the grid, the scale and the units are left as they are, and the value
// is not clamped.
void ParameterValueObject::resetRanges()
{
    takeBoundsOfBoth (unquantisedSet.maxRange, unquantisedSet.currentRange, plainRange (0.0f, 1.0f));
    quantizeType.store (static_cast<int> (QuantizeType::none));
    ParameterChanges::note();
}

void ParameterValueObject::copyRanges (const ParameterValueObject& other)
{
    if (&other == this)
        return;

    // Copies field by field because assigning the whole struct would also replace the ranges'
    // conversion functions, which takeBounds exists to avoid.
    const auto copySet = [] (QuantProperties& dest, const QuantProperties& source)
    {
        dest.available = source.available;
        takeBounds (dest.maxRange, source.maxRange);
        takeBounds (dest.currentRange, source.currentRange);
        dest.key = source.key;
        dest.keySelectable = source.keySelectable;
        dest.units = source.units;
        dest.defaultValue = source.defaultValue;
    };

    copySet (pitchSet, other.pitchSet);
    copySet (unquantisedSet, other.unquantisedSet);
    copySet (beatSet, other.beatSet);
    // The atomic key mirrors the pitch set's key for readers on other threads, so it must follow
    // each write of that field. The active mode, grid, scale and value are not copied.
    pitchKey.store (pitchSet.key);
    ParameterChanges::note();
}

// Touches only the max range; positions in the current range are linear, so its skew is left
// alone.
void ParameterValueObject::setSkewFactor (double skew)
{
    // The views set the skew the range already has each time they refresh: only a change is written,
    // so a refresh never writes a range that a scene load on the load/save thread is reading.
    if (std::isfinite (skew) && skew > 0.0 && getMaxRange().skew != static_cast<float> (skew))
    {
        getMaxRange().skew = static_cast<float> (skew);
        ParameterChanges::note();
    }
}

float ParameterValueObject::getDefaultValue() const noexcept
{
    return defaultSet().defaultValue;
}

// A plain default of 2 in a max range of 0..8 is stored as 0.25. The proportion is taken over the
// active set's max range, while the result goes to the set that defaultSet picks.
void ParameterValueObject::setDefaultValue (float v, bool isNormalised)
{
    // Linear over the max range on purpose: the parameter applies the skew when it reads the default.
    const auto value = isNormalised ? v : linearProportion (v, getMaxRange());
    auto& set = defaultSet();

    // A view sets the default it offers, most often the one the parameter has already; writing it
    // again would meet a scene being saved from these properties on the load/save thread.
    if (set.defaultValue != value)
        set.defaultValue = value;
}

// Keeps the text and its atomic flag in step. No set's own units are changed, so a mode can show
// its units without losing the unquantised ones.
void ParameterValueObject::showUnits (const juce::String& units)
{
    currentUnits = units;
    unitsAreMeasures.store (units == beatUnits, std::memory_order_relaxed);
}

void ParameterValueObject::setCurrentUnits (const juce::String& units)
{
    if (currentUnits == units)
        return;

    showUnits (units);
    unquantisedSet.units = units;
}

//==============================================================================
void ParameterValueObject::setQProps (QuantizeType type, const juce::NormalisableRange<float>& range, int key,
                                      bool keySelectable)
{
    // The key arguments matter only for the pitch set; the other modes ignore them.
    switch (type)
    {
        case QuantizeType::none:
            takeBoundsOfBoth (unquantisedSet.maxRange, unquantisedSet.currentRange, range);
            break;

        case QuantizeType::beat:
            beatSet.available = true;
            beatSet.units = beatUnits;
            takeBoundsOfBoth (beatSet.maxRange, beatSet.currentRange, range);
            break;

        case QuantizeType::pitch:
            pitchSet.available = true;
            pitchSet.units = pitchUnits;
            takeBoundsOfBoth (pitchSet.maxRange, pitchSet.currentRange, range);
            pitchSet.key = key;
            pitchSet.keySelectable = keySelectable;
            // Without this, quantizeValue would go on snapping to the previous key, since it reads
            // the atomic and not the set.
            pitchKey.store (key);
            break;

        default:
            break;
    }

    ParameterChanges::note();
}

ParameterValueObject::QuantProperties ParameterValueObject::getQProps (QuantizeType type) const
{
    switch (type)
    {
        case QuantizeType::pitch: return pitchSet;
        case QuantizeType::beat: return beatSet;
        default: return unquantisedSet;
    }
}

void ParameterValueObject::setBeatQuant (BeatQuantizations::Beat grid)
{
    // Leaves before the grid is stored, so mode, grid, scale, units and value stay as they were. A
    // later grid of none does not clear the integer flag either.
    if (BeatQuantizations::makesIntegerOnly (grid))
    {
        integerOnly.store (true);
        ParameterChanges::note();
        return;
    }

    beatGrid.store (grid);

    if (grid != BeatQuantizations::none)
    {
        quantizeType.store (static_cast<int> (QuantizeType::beat));
        beatSet.available = true;
        // A grid and a scale exclude each other; setPitchQuant clears the grid in the same way.
        pitchScale.store (MusicalScales::none);
        beatSet.units = beatUnits;
        showUnits (beatUnits);
    }
    else
    {
        quantizeType.store (static_cast<int> (QuantizeType::none));
        showUnits (unquantisedSet.units);
    }

    ParameterChanges::note();
    // The mode now selects another current range, which may not contain the value. An unquantised
    // 10 that meets the beat set's initial range becomes 4, its upper bound.
    clampValueIntoCurrentRange();
}

void ParameterValueObject::setPitchQuant (MusicalScales::Scale mask)
{
    pitchScale.store (mask);

    if (! MusicalScales::isQuantizing (mask))
    {
        quantizeType.store (static_cast<int> (QuantizeType::none));
        showUnits (unquantisedSet.units);
    }
    else
    {
        pitchSet.available = true;
        quantizeType.store (static_cast<int> (QuantizeType::pitch));
        pitchSet.units = pitchUnits;
        showUnits (pitchUnits);
        // Switching a scale on reopens the current range to the full max range and drops an
        // earlier narrowing. Switching a grid on keeps the beat set's narrowing.
        pitchSet.currentRange.start = pitchSet.maxRange.start;
        pitchSet.currentRange.end = pitchSet.maxRange.end;
        // The grid has to go, because quantizeValue looks at it first and would never reach the
        // scale.
        beatGrid.store (BeatQuantizations::none);
    }

    ParameterChanges::note();
    clampValueIntoCurrentRange();
}

void ParameterValueObject::setQKey (int key)
{
    // The set's copy serves getQProps and copyRanges, the atomic serves quantizeValue. The stored
    // value is not snapped again to the new key.
    pitchSet.key = key;
    pitchKey.store (key);
    ParameterChanges::note();
}

float ParameterValueObject::quantizeValue (float v) const noexcept
{
    // The grid is loaded once, so another thread switching it between the test and the cast cannot
    // change which grid is used.
    if (const int grid = getBeatGrid(); grid != BeatQuantizations::none)
        return static_cast<float> (Q_Functions::Quantize (v, static_cast<BeatQuantizations::Beat> (grid)));

    return Q_Functions::quantizePitch (v, getPitchScale(), getQKey());
}

bool ParameterValueObject::applyQuantMenuCode (int resultCode)
{
    const auto command = decodeQuantMenuCode (resultCode);

    // The setters called here note the change and clamp where needed, so nothing is left to do
    // after them.
    switch (command.kind)
    {
        case QuantMenuCommand::Kind::setPitchScale:
            setPitchQuant (static_cast<MusicalScales::Scale> (command.argument));
            return true;

        case QuantMenuCommand::Kind::setBeatGrid:
            setBeatQuant (static_cast<BeatQuantizations::Beat> (command.argument));
            return true;

        case QuantMenuCommand::Kind::setBaseKey:
            setQKey (command.argument);
            return true;

        case QuantMenuCommand::Kind::notQuantization:
            break;
    }

    return false;
}

void ParameterValueObject::clampValueIntoCurrentRange()
{
    const auto& range = getCurrentRange();
    const float current = getValue();
    // The inner max handles a range whose end lies below its start: with start 4 and end 1, both 2
    // and 6 become 4.
    const float clamped = current < range.start ? range.start : std::min (current, std::max (range.start, range.end));

    // Only the plain value moves; the normalised value is not written here, so listeners have to
    // take the change from the plain one.
    if (clamped != current)
        setValue (clamped, true);
}

//==============================================================================
void ParameterValueObject::add_PVO_Listener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void ParameterValueObject::remove_PVO_Listener (Listener* listener)
{
    if (listener != nullptr)
        listeners.remove (listener);
}

void ParameterValueObject::notifyListeners()
{
    // Walks the list by index, newest first, without registering an iterator in the list, so that two
    // threads telling the listeners at once only ever read it.
    const auto& array = listeners.getListeners();

    for (int i = array.size(); --i >= 0;)
    {
        // A listener may remove itself, or others, while it is being told.
        i = std::min (i, array.size() - 1);

        // Reached with -1 when the last call emptied the list. Otherwise the clamp above resumes
        // at a valid entry: if a call at index 3 leaves one listener, the loop steps to 2 and the
        // clamp makes it 0.
        if (i < 0)
            break;

        array.getUnchecked (i)->PVO_Changed (*this);
    }
}

void ParameterValueObject::sendMessage (bool synchronous)
{
    // With nobody listening no flag is raised, so a listener added later is not told of an earlier
    // request.
    if (listeners.isEmpty())
        return;

    if (synchronous)
        notifyListeners();
    else
        messagePending.store (true, std::memory_order_release);
}

bool ParameterValueObject::deliverPendingMessage()
{
    // Reads and clears the flag in one step before telling anyone. Several requests since the last
    // call become one notification, and a request made during the callbacks is kept for the next
    // call.
    if (! messagePending.exchange (false, std::memory_order_acq_rel))
        return false;

    notifyListeners();
    return true;
}

//==============================================================================
float ParameterValueObject::getModScalar (int slot) noexcept
{
    if (slot < 0 || slot >= maxModSlots)
        return 0.0f;

    // Asking for a slot makes it part of the used count, as linking it would.
    int used = numModScalars.load (std::memory_order_relaxed);

    // A failed exchange reloads the count, and the loop stops once another thread has raised it
    // past the slot, so the count never shrinks. Asking for slot 5 with 2 in use makes it 6.
    while (used <= slot && ! numModScalars.compare_exchange_weak (used, slot + 1, std::memory_order_acq_rel))
    {
    }

    return modScalars[(size_t) slot].load (std::memory_order_relaxed);
}

void ParameterValueObject::setModScalar (int slot, float amount) noexcept
{
    if (slot < 0 || slot >= maxModSlots)
        return;

    // The count grows before the amount is stored, so a reader in between may include the slot
    // with its previous amount, which is 0 for a slot never set.
    int used = numModScalars.load (std::memory_order_relaxed);

    while (used <= slot && ! numModScalars.compare_exchange_weak (used, slot + 1, std::memory_order_acq_rel))
    {
    }

    modScalars[(size_t) slot].store (amount, std::memory_order_relaxed);
}

float ParameterValueObject::getModScalarSum() const noexcept
{
    float sum = 0.0f;

    for (int i = 0; i < getNumModScalars(); ++i)
        sum += modScalars[(size_t) i].load (std::memory_order_relaxed);

    return sum;
}

void ParameterValueObject::clearModBuffer (int numSamples) noexcept
{
    modValue.store (0.0f, std::memory_order_relaxed);

    // Past modBufferWritten the buffer holds zeros already: a parameter no modulator draws into
    // costs nothing here.
    const int n = juce::jlimit (0, modBufferSize, numSamples);
    // Clears no further than the samples written since the last full clear.
    std::fill_n (modBuffer.begin(), juce::jmin (n, modBufferWritten), 0.0f);

    // The mark drops to 0 only when the clear reached it. With 512 samples written and 256 cleared
    // it stays at 512, because samples 256 to 511 may still hold modulation.
    if (n >= modBufferWritten)
        modBufferWritten = 0;
}

void ParameterValueObject::commitVisualModulation (int numSamples) noexcept
{
    // Has to run after the block's last addition and before the next clear, or the editor would
    // get a partial or empty block.
    visualModValue.store (getModValue(), std::memory_order_relaxed);

    const int n = juce::jlimit (0, modBufferSize, numSamples);

    // Zeros are copied too, which is how the drawn modulation goes flat once no modulator writes.
    // Samples past n keep what an earlier block published.
    for (int i = 0; i < n; ++i)
        visualModBuffer[(size_t) i].store (modBuffer[(size_t) i], std::memory_order_relaxed);
}

void ParameterValueObject::addModValue (float offset) noexcept
{
    // The load and the store are two steps, so an addition from a second thread could be lost;
    // this relies on the audio thread being the only writer.
    modValue.store (getModValue() + offset, std::memory_order_relaxed);
}

void ParameterValueObject::addToModBuffer (const float* output, float amount, int numSamples) noexcept
{
    const int n = juce::jlimit (0, modBufferSize, numSamples);
    // Keeps the longest extent of the block's additions, on which clearModBuffer depends; writing
    // the buffer without raising it would leave old samples uncleared.
    modBufferWritten = juce::jmax (modBufferWritten, n);

    for (int i = 0; i < n; ++i)
        modBuffer[(size_t) i] += amount * output[i];
}

int ParameterValueObject::copyVisualModBuffer (float* destination, int numSamples) const noexcept
{
    const int n = juce::jlimit (0, modBufferSize, numSamples);

    // Each sample is read whole, but the audio thread may publish meanwhile, so a copy can mix two
    // blocks. The destination needs room for n samples.
    for (int i = 0; i < n; ++i)
        destination[i] = visualModBuffer[(size_t) i].load (std::memory_order_relaxed);

    return n;
}

//==============================================================================
void ParameterValueObject::setEnabled (bool shouldBeEnabled) noexcept
{
    // The exchange makes only real changes count, even when two threads set the same state at
    // once. Counting also lets a poller notice a switch that went off and on again between two
    // polls.
    if (enabled.exchange (shouldBeEnabled) != shouldBeEnabled)
        enabledChanges.fetch_add (1, std::memory_order_acq_rel);
}

void ParameterValueObject::setGesture (bool isRunning) noexcept
{
    if (gesture.exchange (isRunning) != isRunning)
        gestureChanges.fetch_add (1, std::memory_order_acq_rel);
}

//==============================================================================
void ParameterValueObject::setColor (juce::Colour c, bool full) noexcept
{
    // Bit 32 marks that a colour was set and bit 33 that it was full, both above the ARGB value.
    colourState.store (c.getARGB() | colourSetBit | (full ? colourFullBit : 0), std::memory_order_relaxed);
}

juce::Colour ParameterValueObject::getColourAsSet() const noexcept
{
    // The cast keeps the low 32 bits and so strips the two flags.
    return juce::Colour (static_cast<juce::uint32> (colourState.load (std::memory_order_relaxed)));
}

juce::FillType ParameterValueObject::getColourFill() const
{
    const auto state = colourState.load (std::memory_order_relaxed);
    // The flag decides, not the alpha, so a fully transparent colour that was set is still used
    // instead of white.
    return (state & colourSetBit) != 0 ? juce::Colour (static_cast<juce::uint32> (state)) : juce::Colours::white;
}

juce::FillType ParameterValueObject::getSecondaryFill() const
{
    const auto state = colourState.load (std::memory_order_relaxed);
    if ((state & colourSetBit) == 0)
        return juce::Colours::white;

    const juce::Colour c (static_cast<juce::uint32> (state));
    // Unless the colour was set as full, an opaque one comes back with an alpha of 0.33.
    return (state & colourFullBit) != 0 ? c : c.withMultipliedAlpha (0.33f);
}

juce::DrawablePath ParameterValueObject::makeIcon (bool on) const
{
    // Fills are looked up each time an icon is built, so a later setColor shows only in icons
    // requested after it.
    const auto& own = ownIconFills[on ? 1 : 0];

    juce::DrawablePath icon;
    icon.setPath (on ? onIconPath : iconPath);
    icon.setFill (own ? own->fill : getSecondaryFill());
    icon.setStrokeType (juce::PathStrokeType (1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    icon.setStrokeFill (own ? own->stroke : getColourFill());
    return icon;
}

juce::DrawablePath ParameterValueObject::getIcon() const
{
    return makeIcon (false);
}

juce::DrawablePath ParameterValueObject::getOnIcon() const
{
    return makeIcon (true);
}

void ParameterValueObject::setIconFills (bool on, const juce::FillType& fill, const juce::FillType& strokeFill)
{
    ownIconFills[on ? 1 : 0] = IconFills { fill, strokeFill };
}

//==============================================================================
void ParameterValueObject::addRealTimePoint (float pointValue, float time)
{
    const juce::ScopedLock sl (realTimePointsLock);

    // The first point at a given time wins; a second one is dropped without changing the value
    // either.
    for (const auto& point : realTimePoints)
        if (point.time == static_cast<double> (time))
            return;

    realTimePoints.add ({ pointValue, static_cast<double> (time) });

    RealTimeDataSorter sorter;
    realTimePoints.sort (sorter);

    // After sorting, the last point is the latest in time, not the latest added: 0.8 at time 100
    // followed by 0.2 at time 50 leaves the value at 0.8. Not notifying also keeps listener code
    // from running under the lock.
    setValue (realTimePoints.getLast().value, false);
}

int ParameterValueObject::getNumRealTimePoints() const
{
    const juce::ScopedLock sl (realTimePointsLock);
    return realTimePoints.size();
}

const juce::Array<float>& ParameterValueObject::buildAutomationCurve (int numSamples, int sampleRate)
{
    const juce::ScopedLock sl (realTimePointsLock);

    numSamples = std::max (0, numSamples);

    // The array grows but never shrinks, so after a shorter block only the first numSamples
    // entries are fresh. The caller gets a reference to this array, and the next call overwrites
    // it.
    if (automationCurve.size() < numSamples)
        automationCurve.resize (numSamples);

    RealTimeDataSorter sorter;
    realTimePoints.sort (sorter);

    while (! realTimePoints.isEmpty() && realTimePoints.getReference (0).time < 0.0)
        realTimePoints.remove (0);

    if (! realTimePoints.isEmpty() && realTimePoints.getReference (0).time > numSamples)
        realTimePoints.remove (0);

    // The initial rate of 0 brings the first call through here as well. The length is rounded
    // down: 48000 gives 24 samples, 44100 gives 22. A ramp still running ends at its target.
    if (static_cast<double> (sampleRate) != rampSampleRate)
    {
        rampSampleRate = sampleRate;
        rampLength = static_cast<int> (std::floor (sampleRate * automationRampSeconds));
        rampValue = rampTarget;
        rampStepsLeft = 0;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // A point falls due at the first whole sample at or after its time. Points at 10.2 and
        // 10.7 are taken at samples 11 and 12.
        if (! realTimePoints.isEmpty() && realTimePoints.getReference (0).time <= i)
        {
            const float target = realTimePoints.getReference (0).value;

            // A point that repeats the current target is consumed without restarting the ramp.
            if (! nearlyEqual (target, rampTarget))
            {
                // Rates below 2000 give a length of 0; the output then jumps to the target, and
                // the division below is never reached.
                if (rampLength <= 0)
                {
                    rampValue = rampTarget = target;
                    rampStepsLeft = 0;
                }
                else
                {
                    rampTarget = target;
                    rampStepsLeft = rampLength;
                    // Starts from the present output, so a point that arrives in the middle of a
                    // ramp bends it without a jump.
                    rampStep = (target - rampValue) / static_cast<float> (rampLength);
                }
            }

            realTimePoints.remove (0);
        }

        float output = rampTarget;

        if (rampStepsLeft > 0)
        {
            --rampStepsLeft;
            // The last step takes the target itself, so rounding errors from the repeated
            // additions do not remain. A ramp from 0 to 1 over 24 samples puts out 1/24 at the
            // sample that took the point and exactly 1 at the 24th.
            output = rampStepsLeft == 0 ? rampTarget : rampValue + rampStep;
            rampValue = output;
        }

        automationCurve.set (i, output);
    }

    return automationCurve;
}
