#include "engine/modulation/SeqMod.h"

#include "core/FiniteVar.h"
#include "engine/modulation/MeasureTiming.h"
#include "modulation_ui/SeqModUI.h"

#include <cmath>

namespace
{
constexpr int n = SeqMod::numCells;

// A position this close below a step's end already belongs to the next step, so that rounding in
// x * S never moves a step boundary back by one cell.
constexpr double boundaryTolerance = 1.0e-5;

constexpr float shortestLengthInBars = 1.0f / 64.0f;

/** The step a position 0..1 lies in, for a pattern of s steps (may be s for a position just below 1). */
int stepIndexOf (double x, int s) noexcept
{
    const double step = 1.0 / s;
    auto j = std::floor (x * s);

    if (step - (x - j * step) <= boundaryTolerance)
        j += 1.0;

    return (int) j;
}

/** The first cell of step j (taken round the pattern, so step s is cell 0 again). */
int keyCellOfStep (int j, int s) noexcept
{
    const auto k = (int) std::floor ((double) j * n / s);
    return ((k % n) + n) % n;
}

int keyCellOf (double x, int s) noexcept
{
    if (! std::isfinite (x))
        x = 0.0;

    x -= std::floor (x); // whole turns change nothing: the pattern loops
    return keyCellOfStep (stepIndexOf (x, s), s);
}

/** Moves from a toward b by f. Across zero it is a plain mix; on one side of zero it never passes b. */
float lerpTowards (float a, float b, float f) noexcept
{
    if ((a <= 0.0f && 0.0f <= b) || (b <= 0.0f && 0.0f <= a))
        return f * b + (1.0f - f) * a;

    if (f == 1.0f)
        return b;

    const float v = a + f * (b - a);
    return b > a ? juce::jmin (v, b) : juce::jmax (v, b);
}

/** The quadratic bend through (0,0) and (1,1) whose control point sits at height c. */
float bend (float c, float p) noexcept
{
    return 2.0f * c * p * (1.0f - p) + p * p;
}

float limitToUnit (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
}
} // namespace

//==============================================================================
/** What a block needs to place its samples: with "Sync" on one position for the whole block, else the
    period of one pass in samples (0 when there is no sample rate: the pattern rests at its start). */
struct SeqMod::Clock
{
    bool synced = false;
    float syncedPosition = 0.0f;
    double period = 0.0;

    float positionAt (juce::uint64 sampleCounter) const noexcept
    {
        if (synced)
            return syncedPosition;

        if (! (period > 0.0))
            return 0.0f;

        // In double: a float count of samples stops resolving single samples after a few minutes.
        const double p = std::fmod ((double) sampleCounter, period) / period;
        return juce::jlimit (0.0f, 1.0f, (float) p);
    }
};

SeqMod::Clock SeqMod::readClock() const noexcept
{
    Clock clock;
    const float lengthValue = len.getParamValue();
    const double bars = std::isfinite (lengthValue) ? (double) juce::jmax (lengthValue, shortestLengthInBars)
                                                    : 1.0;
    auto& playHead = sharedData->getPlayHead();
    const auto position = playHead.getPosition();

    if (sync.getValue() != 0.0f)
    {
        clock.synced = true;

        // Four quarter notes make a bar here, whatever the time signature.
        const double songBars = (position ? position->getPpqPosition().orFallback (0.0) : 0.0) * 0.25;
        const double p = std::fmod (songBars, bars) / bars;
        clock.syncedPosition = std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, (float) p) : 0.0f;
        return clock;
    }

    const double sampleRate = sharedData->getSampleRate();

    if (! (sampleRate > 0.0))
        return clock;

    const auto timing = MeasureTiming::from (position ? position->getBpm() : juce::Optional<double>(),
                                             playHead.getBeatsPerMeasure());
    const double samplesPerBar = timing.beatsPerMeasure * sampleRate / (timing.bpm / 60.0);
    const double period = bars * samplesPerBar;
    clock.period = std::isfinite (period) && period > 0.0 ? period : 0.0;
    return clock;
}

//==============================================================================
SeqMod::SeqMod()
{
    type = stepSeqMod;

    setUpParameters();

    // Posted: the constructor may run on the load/save thread, where listeners cannot be added, and
    // the changes made above are not meant to reach the listener. "Len" only moves the play line.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SeqMod> (this)]
    {
        if (auto* mod = weak.get())
            for (auto* p : { &mod->steps, &mod->skewParam, &mod->shape, &mod->amt, &mod->dest })
                p->addChangeListener (mod);
    });

    setDisplayState (ModState::create());
}

SeqMod::~SeqMod()
{
    masterReference.clear();
}

void SeqMod::setUpParameters()
{
    clearAutomation (0.0f);

    // Drawn as buttons that step through their values. Not a MIDI toggle (buttonMode): a learned
    // controller still sweeps them.
    for (auto* p : { &steps, &shape, &dest })
        p->getParam()->isButton = true;

    steps.setRange (4.0f, 64.0f);
    steps.setSkewFactorFromMidPoint (16.0);
    steps.setDefaultValue (16.0f, false);
    steps.updateValue (steps.convertTo0to1 (16.0f), false, 0.0);

    shape.setRange (1.0f, 4.0f);
    shape.setDefaultValue (1.0f, false);
    shape.updateValue (shape.convertTo0to1 (1.0f), false, 0.0);
    shape.valueNames = { "linear", "bezier", "quad", "exp" };

    skewParam.setRange (-100.0f, 100.0f);
    skewParam.setUnits ("%");
    skewParam.setDefaultValue (0.0f, false);
    skewParam.updateValue (skewParam.convertTo0to1 (0.0f), false, 0.0);

    dest.setRange (1.0f, 5.0f);
    dest.updateValue (dest.convertTo0to1 (1.0f), false, 0.0);
    dest.valueNames = { "next", "prev", "max", "min", "zero" };

    amt.setRange (0.0f, 100.0f);
    amt.setUnits ("%");
    amt.setDefaultValue (100.0f, false);
    amt.updateValue (amt.convertTo0to1 (100.0f), false, 0.0);

    // Counted in bars on the straight (power-of-two) grid; the names are the values themselves.
    len.setBeatQuant (BeatQuantizations::straight);
    len.setMaxRange (0.125f, 8.0f);
    len.setRange (0.125f, 8.0f);
    len.setUnits ({});
    len.setSkewFactorFromMidPoint (1.0);
    len.setDefaultValue (1.0f, false);
    len.updateValue (len.convertTo0to1 (1.0f), false, 0.0);
    len.valueNames = { "1/8", "1/4", "1/2", "1", "2", "4", "8" };
    len.valueNamesAreNumbers = true;
}

int SeqMod::getStepCount() const noexcept
{
    const float s = steps.getParamValue();
    return std::isfinite (s) ? juce::jlimit (1, numCells, juce::roundToInt (s)) : 16;
}

//==============================================================================
float SeqMod::getCurrentPercentage (const ModState* state) const noexcept
{
    return state != nullptr ? readClock().positionAt (state->sampleCounter) : 0.0f;
}

float SeqMod::valueInPattern (const std::array<float, numCells>& pattern, float position) noexcept
{
    const double y = std::isfinite (position) ? (double) position * n : 0.0;
    const double below = std::floor (y);
    const auto wrap = [] (double i) { return (((int) std::fmod (i, (double) n)) + n) % n; };

    const float a = pattern[(size_t) wrap (below)];
    const float b = pattern[(size_t) wrap (std::ceil (y))];
    return juce::jlimit (-1.0f, 1.0f, lerpTowards (a, b, (float) (y - below)));
}

float SeqMod::autoValLocked (float position) const noexcept
{
    return valueInPattern (cells, position);
}

float SeqMod::getAutoVal (float position) const noexcept
{
    const juce::ScopedLock lock (patternLock);
    return autoValLocked (position);
}

int SeqMod::getKeyIndexForPerc (float position) const noexcept
{
    return keyCellOf ((double) position, getStepCount());
}

bool SeqMod::tryCopyPattern (std::array<float, numCells>& destination) const noexcept
{
    const juce::ScopedTryLock lock (patternLock);

    if (! lock.isLocked())
        return false;

    destination = cells;
    return true;
}

std::array<float, SeqMod::numCells> SeqMod::getPattern() const noexcept
{
    const juce::ScopedLock lock (patternLock);
    return cells;
}

//==============================================================================
void SeqMod::setAutomationData (float position, float v) noexcept
{
    const juce::ScopedLock lock (patternLock);
    writeLocked (position, v);
}

void SeqMod::writeLocked (float position, float v) noexcept
{
    if (! std::isfinite (position) || ! std::isfinite (v))
        return;

    v = juce::jlimit (-1.0f, 1.0f, v);

    const int s = getStepCount();
    const int k = keyCellOf ((double) position, s);
    const int j = lastWrittenCell.load (std::memory_order_relaxed);

    if (gesturing.load (std::memory_order_relaxed) && j >= 0 && j < n && k != j)
    {
        // A fast stroke skips steps: the key cells it passed over get values on the straight way from
        // the last written cell to this one, walking the short way round the pattern.
        const int f = std::abs (k - j);
        const bool shortWayIsDirect = f <= n / 2;
        const int h = shortWayIsDirect ? f : n - f;
        const int direction = shortWayIsDirect == (k > j) ? 1 : -1;
        const float from = cells[(size_t) j];

        int t = 0;

        for (int c = j; c != k; c = (c + direction + n) % n, ++t)
        {
            const int m = keyCellOf ((double) c / n, s);

            if (m != j && m != k)
                cells[(size_t) m] = lerpTowards (from, v, (float) t / (float) h);
        }
    }

    cells[(size_t) k] = v;
    lastWrittenCell.store (k, std::memory_order_relaxed);
    rebuildAutomation();
}

void SeqMod::rebuildAutomation() noexcept
{
    const int s = getStepCount();
    const int shapeKind = juce::roundToInt (juce::jlimit (0.0f, 8.0f, shape.getParamValue()));
    const int destination = juce::roundToInt (juce::jlimit (0.0f, 8.0f, dest.getParamValue()));
    const float amount = amt.getParamValue();
    const float skewPercent = skewParam.getParamValue();
    const float skew = juce::jlimit (0.0f, 1.0f, (skewPercent + 100.0f) / 200.0f);
    const float c = 1.2f * skew - 0.1f;
    const float exponent = 3.75f * skew + 0.25f;

    const juce::ScopedLock lock (patternLock);

    for (int i = 0; i < n; ++i)
    {
        const int j = stepIndexOf ((double) i / n, s);
        const int keyIndex = keyCellOfStep (j, s);
        const int nextIndex = keyCellOfStep (j + 1, s);

        if (i == keyIndex || i == nextIndex || keyIndex == nextIndex)
            continue;

        const float k = cells[(size_t) keyIndex];
        float d;

        switch (destination)
        {
            case previousStep: d = cells[(size_t) keyCellOfStep ((j - 1 + s) % s, s)]; break;
            case maximum:      d = 1.0f; break;
            case minimum:      d = -1.0f; break;
            case zero:         d = 0.0f; break;
            default:           d = cells[(size_t) nextIndex]; break;
        }

        if (amount != 100.0f)
            d = k + (d - k) * amount / 100.0f;

        const int end = nextIndex == 0 ? n : nextIndex;
        const float t = (float) (i - keyIndex) / (float) (end - keyIndex);
        const float p = juce::jlimit (0.0f, 1.0f, t);
        float result;

        switch (shapeKind)
        {
            case linear:      result = lerpTowards (k, k + (d - k) * (1.0f + 2.0f * skewPercent / 100.0f), t); break;
            case bezier:      result = k + (d - k) * bend (c, p); break;
            case quad:        result = k + (d - k) * ((1.0f - t) * bend (c, p) + t * bend (1.0f - c, p)); break;
            case exponential: result = k + (d - k) * std::pow (t, exponent); break;
            default:          result = 0.0f; break;
        }

        cells[(size_t) i] = limitToUnit (result);
    }

    publishLocked();
}

void SeqMod::publishLocked() noexcept
{
    played.writable() = cells;
    played.publish();
}

void SeqMod::clearAutomation (float v) noexcept
{
    const float value = limitToUnit (v);
    const juce::ScopedLock lock (patternLock);
    cells.fill (value);
    publishLocked();
}

void SeqMod::setGesturing (bool isGesturingNow) noexcept
{
    gesturing.store (isGesturingNow, std::memory_order_relaxed);

    if (! isGesturingNow)
        lastWrittenCell.store (-1, std::memory_order_relaxed);
}

void SeqMod::setRecording (MidiParam* p)
{
    if (p != nullptr)
    {
        wasRecorded.store (true, std::memory_order_relaxed);
        baseValue.store (p->getValue(), std::memory_order_relaxed);
        recordedParam.store (p, std::memory_order_release);
        range.updateValue (1.0f, true, 0.0);
        recording.store (true, std::memory_order_release);
        return;
    }

    recording.store (false, std::memory_order_release);
    lastWrittenCell.store (-1, std::memory_order_relaxed);
    recordedParam.store (nullptr, std::memory_order_release);
}

//==============================================================================
void SeqMod::processAutomation (ModState::Ptr state)
{
    if (state == nullptr || ! isEnabled() || getType() == blankMod)
        return;

    const int numSamples = state->numSamples;
    float* out = state->prepareOutput (numSamples);
    const auto clock = readClock();
    const bool unipolar = range.getValue() == 0.0f;
    auto counter = state->sampleCounter;

    // Once per block rather than per sample: the block plays one consistent pattern.
    const auto& pattern = played.read();

    for (int i = 0; i < numSamples; ++i)
    {
        const float v = valueInPattern (pattern, clock.positionAt (counter));
        out[i] = unipolar ? juce::jlimit (0.0f, 1.0f, (v + 1.0f) * 0.5f) : juce::jlimit (-1.0f, 1.0f, v);

        if (! clock.synced)
            ++counter;
    }

    state->sampleCounter = counter;
    state->position = clock.positionAt (counter);
    playedPosition.store (state->position, std::memory_order_relaxed);
    updateQueue (state);

    if (! recording.load (std::memory_order_acquire))
        return;

    auto* p = recordedParam.load (std::memory_order_acquire);

    if (p == nullptr)
        return;

    const float base = baseValue.load (std::memory_order_relaxed);

    if (p->isGesturing())
    {
        // The editor or a scene load may hold the pattern: this block's step is then written by the
        // next block, which finds the parameter still moving.
        if (const juce::ScopedTryLock lock (patternLock); lock.isLocked())
        {
            const float offset = p->getValue() - base;
            writeLocked (state->position, offset);

            if (numSamples == 0)
                writeLocked (state->position + 1.0f / (float) getStepCount(), offset);
        }

        if (auto* value = p->getParam())
            value->setRecording (true);
    }
    else
    {
        // Once the user lets go the parameter rests at its base value and the pattern plays the
        // recorded movement on top of it.
        p->setValue (base);

        if (auto* value = p->getParam())
            value->setRecording (false);
    }
}

//==============================================================================
void SeqMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildAutomation();
}

void SeqMod::loadScene (juce::ValueTree record)
{
    if (juce::Thread::currentThreadShouldExit() || ! record.isValid())
        return;

    // MidiParam::loadScene creates the child it looks for; a record without one stays untouched.
    for (auto* p : { &steps, &shape, &skewParam, &dest, &amt, &range, &sync, &len })
        if (record.getChildWithName (p->getIdentifier()).isValid())
            p->loadScene (record);

    if (juce::Thread::currentThreadShouldExit())
        return;

    const auto stored = record.getProperty ("autoData");

    if (const auto* values = stored.getArray())
    {
        const int count = juce::jmin (values->size(), numCells);
        const juce::ScopedLock lock (patternLock);

        for (int i = 0; i < count; ++i)
            cells[(size_t) i] = limitToUnit (readFiniteFloat (values->getReference (i)).value_or (0.0f));
    }
    else
    {
        clearAutomation (0.0f);
    }

    rebuildAutomation();
}

void SeqMod::saveScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { &steps, &shape, &skewParam, &dest, &amt, &len, &range, &sync })
        p->saveScene (record);

    const auto pattern = getPattern();
    juce::Array<juce::var> values;
    values.ensureStorageAllocated (numCells);

    for (const float v : pattern)
        values.add (v);

    record.setProperty ("autoData", values, nullptr);
}

juce::Component* SeqMod::getEditor()
{
    return new SeqModUI (this);
}
