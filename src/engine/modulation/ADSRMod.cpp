/*
 * Runs an envelope gated by the input level: processAutomation compares each block's level with
 * the trigger, steps the record's stage and position sample by sample and writes the curve of
 * Shape::valueAt into its output. Stage times and the sustain level reach it as atomics, refreshed
 * from the parameters on a change, a load or a new rate, while currentShape reads the slopes
 * directly. Stage, position, release start level and the running flag live in the ModState. A
 * second path moves the display record directly: startPlaying and stopPlaying set its stage, and
 * advanceRecord carries it forward for getValueAfter and applyToBlock. Both paths hand their
 * result to the editor through publish.
 */
#include "engine/modulation/ADSRMod.h"

#include "core/FiniteVar.h"
#include "engine/modulation/MeasureTiming.h"
#include "engine/modulation/ModParameterSetup.h"
#include "modulation_ui/ADSRModUI.h"

#include <cmath>

namespace
{
// Shape::valueAt divides by the stage times, so this floor keeps them off zero.
constexpr float minStageMs = 0.1f;
constexpr float maxStageMs = 10000.0f;
// Levels this close to either end skip the curve search in calculatePhaseTimeFromEnv and count as
// the end itself.
constexpr float nearSilent = 0.001f;
constexpr float nearFull = 0.999f;
// The search resolves a hundredth of a stage, for example 10 ms of a 1000 ms attack.
constexpr int phaseSearchSteps = 100;

const juce::Identifier triggerLevelKey { "triggerLevel" };

/** Sets the record's last output sample, the value the owner and the display read. */
void setLastOutput (AutoMod::ModState& state, float value) noexcept
{
    // The arrays reserve their storage at creation, so adding the first element does not allocate.
    if (state.output.isEmpty())
        state.output.add (value);
    else
        state.output.getReference (state.output.size() - 1) = value;
}
} // namespace

//==============================================================================
float ADSRMod::Shape::valueAt (juce::int32 stage, double timeMs, float releaseStart) const noexcept
{
    // The clamp holds a stage's end value for times past its end; 250 ms into a 1000 ms stage
    // gives 0.25.
    auto progress = [timeMs] (float stageMs) { return juce::jlimit (0.0f, 1.0f, (float) (timeMs / stageMs)); };

    switch (stage)
    {
        // A bend of 0.5 makes q a straight line. At a quarter of the attack, bend 0 gives 0.0625,
        // bend 0.5 gives 0.25 and bend 1 gives 0.4375.
        case attack:  return q (progress (attackMs), attackBend);
        // Falls from 1 to the sustain level: with sustain 0.5 and a straight slope, halfway gives
        // 0.5 + 0.5 * 0.5 = 0.75.
        case decay:   return sustainLevel + (1.0f - sustainLevel) * (1.0f - q (progress (decayMs), decayBend));
        case sustain: return sustainLevel;
        // Scaling by the release start level lets the fall begin where the envelope stood, without
        // a jump; from 0.8 on a straight slope, halfway gives 0.4.
        case release: return releaseStart * (1.0f - q (progress (releaseMs), releaseBend));
        default:      return 0.0f;
    }
}

// The braces fill Shape in the order its fields are declared: bends, sustain, times. They are all
// floats, so reordering the fields would swap values without a compile error.
ADSRMod::Shape ADSRMod::currentShape() const noexcept
{
    // Slopes are read as normalised positions (inversion included): 0 is -100 %, 0.5 a straight line,
    // 1 is +100 %. The attack rises, so its bend runs the other way for the same convexity.
    return { 1.0f - attackSlope.getValue(),
             decaySlope.getValue(),
             releaseSlope.getValue(),
             getSustainLevel(),
             getAttackTime(),
             getDecayTime(),
             getReleaseTime() };
}

//==============================================================================
ADSRMod::ADSRMod()
{
    using Start = ModParameterStart;
    setUpModParameter (attackParam, "ms", 0.1f, 6000.0f, 0.3, 0.05f, Start::normalised (0.3f));
    setUpModParameter (decayParam, "ms", 0.1f, 5000.0f, 0.3, 0.1f, Start::normalised (0.3f));
    setUpModParameter (sustainParam, "%", 0.0f, 100.0f, 0.0, 0.5f, Start::plain (50.0f));
    setUpModParameter (releaseParam, "ms", 1.0f, 5000.0f, 0.3, 0.3f, Start::plain (500.0f));
    setUpModParameter (attackSlope, "%", -100.0f, 100.0f, 0.0, 0.3f, Start::normalised (0.5f));
    setUpModParameter (decaySlope, "%", -100.0f, 100.0f, 0.0, 0.7f, Start::normalised (0.5f));
    setUpModParameter (releaseSlope, "%", -100.0f, 100.0f, 0.0, 0.7f, Start::normalised (0.5f));

    type = adsrMod;

    ownDisplayState = ModState::create();
    setDisplayState (ownDisplayState);

    // No listener is registered yet, so the starting values must be pulled into the atomics here;
    // otherwise they would keep their built-in defaults.
    refreshAllParams();

    // Listening is set up on the message thread, which a modulator built by the scene thread is not
    // on; posted last, so it never meets a half-built modulator.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ADSRMod> (this)]
    {
        // The weak reference reads null if the modulator was deleted before this message ran.
        if (auto* mod = weak.get())
            mod->registerAsParameterListener();
    });
}

ADSRMod::~ADSRMod()
{
    // Cleared before the members go, so a registration still waiting in the message queue finds
    // null instead of a dying object.
    masterReference.clear();
}

void ADSRMod::registerAsParameterListener()
{
    // The slopes need no refresh of an atomic, but listening to them lets changeListenerCallback
    // pass their changes on as a change message.
    for (auto* p : { &releaseSlope, &decaySlope, &attackSlope, &releaseParam, &sustainParam, &attackParam, &decayParam })
        p->addChangeListener (this);
}

//==============================================================================
float ADSRMod::stageTimeOf (const MidiParam& param) const
{
    const auto units = param.getUnits();
    const auto value = (double) param.getParamValue();
    double ms;

    if (units == "ms")
    {
        ms = value;
    }
    else if (units == "meas")
    {
        const auto timing = MeasureTiming::of (sharedData->getPlayHead());
        // The value times the divisor over the tempo is in seconds, hence the factor 1000. With a
        // divisor of 240 at 120 bpm, a value of 0.25 gives 500 ms.
        ms = value * timing.measureDivisor() / timing.bpm * 1000.0;
    }
    else
    {
        // A negative result lies outside the clamped range below, so refreshTime can tell it from
        // a real time.
        return -1.0f;
    }

    return juce::jlimit (minStageMs, maxStageMs, (float) ms);
}

void ADSRMod::refreshTime (const MidiParam& param, std::atomic<float>& time)
{
    const auto ms = stageTimeOf (param);

    // Units that give no time leave the previous time in force. A NaN fails this test as well.
    if (ms > 0.0f)
        time.store (ms, std::memory_order_relaxed);
}

void ADSRMod::refreshSustain()
{
    const auto units = sustainParam.getUnits();
    const auto v = sustainParam.getParamValue();
    float level = v;

    // In dB, -100 or less counts as silence and -20 gives 0.1; in %, 50 gives 0.5. Other units
    // pass through as they are, and setSustain clamps the result.
    if (units == "dB")
        level = v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f;
    else if (units == "%")
        level = v / 100.0f;

    setSustain (level);
}

void ADSRMod::refreshAllParams()
{
    refreshTime (attackParam, attackMs);
    refreshTime (decayParam, decayMs);
    refreshTime (releaseParam, releaseMs);
    refreshSustain();
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (getSampleRate() <= 0.0f)
        return;

    // A slope matches no branch, as currentShape reads it afresh, but still reaches the change
    // message below.
    if (source == static_cast<juce::ChangeBroadcaster*> (&attackParam))
        refreshTime (attackParam, attackMs);
    else if (source == static_cast<juce::ChangeBroadcaster*> (&decayParam))
        refreshTime (decayParam, decayMs);
    else if (source == static_cast<juce::ChangeBroadcaster*> (&releaseParam))
        refreshTime (releaseParam, releaseMs);
    else if (source == static_cast<juce::ChangeBroadcaster*> (&sustainParam))
        refreshSustain();

    sendChangeMessage();
}

//==============================================================================
void ADSRMod::setTriggerLevel (float linearLevel) noexcept
{
    // A NaN trigger would fail both comparisons in processAutomation, so the envelope could
    // neither start nor release.
    if (std::isfinite (linearLevel))
        triggerLevel.store (linearLevel, std::memory_order_relaxed);
}

void ADSRMod::setSampleRate (int newRate)
{
    if (newRate <= 0)
        return;

    sampleRate.store ((float) newRate, std::memory_order_relaxed);
    // Times in ms don't depend on the rate; the refresh also brings "meas" times up to the current
    // tempo.
    refreshAllParams();
}

// A time set here, like a sustain level set below, lasts until the next refresh from its
// parameter, which overwrites it.
void ADSRMod::setAttack (float ms) noexcept { attackMs.store (juce::jlimit (minStageMs, maxStageMs, ms)); }
void ADSRMod::setDecay (float ms) noexcept { decayMs.store (juce::jlimit (minStageMs, maxStageMs, ms)); }
void ADSRMod::setRelease (float ms) noexcept { releaseMs.store (juce::jlimit (minStageMs, maxStageMs, ms)); }

void ADSRMod::setSustain (float level) noexcept
{
    // A NaN would pass through the clamp and turn the decay and sustain output into NaN.
    if (std::isnan (level))
        return;

    const auto clamped = juce::jlimit (0.0f, 1.0f, level);

    if (clamped != getSustainLevel())
        sustainLevel.store (clamped, std::memory_order_relaxed);
}

double ADSRMod::clockRate() noexcept
{
    // Callers divide 1000 by the result, so a shared rate of zero or one that is not finite must
    // not replace the last good one.
    if (const auto shared = sharedData->getSampleRate(); shared > 0.0 && std::isfinite (shared))
        sampleRate.store ((float) shared, std::memory_order_relaxed);

    return (double) getSampleRate();
}

//==============================================================================
void ADSRMod::processAutomation (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! isEnabled() || getType() == blankMod)
        return;

    auto& state = *statePtr;
    // Milliseconds per sample, about 0.0208 at 48 kHz.
    const double step = 1000.0 / clockRate();

    const float level = state.inputLevel;
    const float trigger = getTriggerLevel();
    // A running attack, decay or sustain is left alone while the level stays high; only an idle or
    // releasing envelope can start again.
    const bool canStart = ! state.running || state.stage == idle || state.stage == release;
    const bool canRelease = state.running && (state.stage == attack || state.stage == decay || state.stage == sustain);

    // A level equal to the trigger neither starts nor releases.
    if (canStart && level > trigger)
    {
        state.stage = attack;
        state.running = true;
        // A start during a release also begins at 0, not at the level the release had reached.
        setLastOutput (state, 0.0f);
        state.position = 0.0f;
    }
    else if (canRelease && level < trigger)
    {
        state.stage = release;
        // Read before this block's samples overwrite the output, since the release falls from this
        // level.
        state.stageStartLevel = state.getLastOutput();
        state.position = 0.0f;
    }

    if (state.running)
    {
        lastInputLevel.store (level, std::memory_order_relaxed);

        const int n = state.numSamples;

        // Without an output buffer the clock stands still for this block, but the record is still
        // published.
        if (float* out = state.prepareOutput (n))
        {
            const auto shape = currentShape();

            // Summed in double within the block, so long stages keep time to the sample.
            double position = state.position;
            auto stage = state.stage;
            int i = 0;

            // At most one stage change per sample; the stage's time carries its excess into the next.
            for (; i < n; ++i)
            {
                // The clock moves before the curve is read, so the first sample after a start lies
                // one step into the attack.
                position += step;

                if (stage == attack)
                {
                    if (position >= shape.attackMs)
                    {
                        // At 44.1 kHz a 1 ms attack ends on the 45th step, at about 1.02 ms, and
                        // the decay starts 0.02 ms in.
                        position -= shape.attackMs;
                        stage = decay;
                    }
                }
                else if (stage == decay)
                {
                    if (position >= shape.decayMs)
                    {
                        position -= shape.decayMs;
                        stage = sustain;
                    }
                }
                else if (stage == release)
                {
                    // Leaves before writing this sample, so it becomes the first of the silent
                    // ones cleared below.
                    if (position >= shape.releaseMs)
                        break;
                }
                else if (stage != sustain)
                {
                    break;
                }

                // In sustain the position keeps growing, but valueAt ignores it there.
                out[i] = shape.valueAt (stage, position, state.stageStartLevel);
            }

            if (i < n)
            {
                // If the release ends at sample 100 of 512, the remaining 412 are cleared and the
                // record goes idle.
                stage = idle;
                state.running = false;
                juce::FloatVectorOperations::clear (out + i, n - i);
            }

            state.position = (float) position;
            state.stage = stage;

            // Output never shrinks; an earlier, longer block left elements past this one. The last
            // element is what the owner applies and the display shows, so it carries this block's end.
            if (const int size = state.output.size(); size > n)
                juce::FloatVectorOperations::fill (out + n, out[n - 1], size - n);
        }
    }

    publish (statePtr);
}

//==============================================================================
float ADSRMod::getEnvelopeAtTime (const ModState::Ptr& state) const noexcept
{
    if (state == nullptr)
        return 0.0f;

    return currentShape().valueAt (state->stage, state->position, state->stageStartLevel);
}

float ADSRMod::getEnvelopeAtTime (EnvPhase phase, float timeMs) const
{
    const auto display = getDisplayState();
    // Without a display record a release is drawn from 0, so it reads 0 throughout.
    return currentShape().valueAt (phase, timeMs, display != nullptr ? display->stageStartLevel : 0.0f);
}

float ADSRMod::getCurrentEnvelopValue() const noexcept
{
    return currentValue.load (std::memory_order_relaxed);
}

// Each value is stored on its own with relaxed order, so a reader may pair the stage of one block
// with the time of another. Nothing should rely on them matching.
void ADSRMod::publish (const ModState::Ptr& state) noexcept
{
    updateQueue (state);
    currentValue.store (state->getLastOutput(), std::memory_order_relaxed);
    displayStage.store (state->stage, std::memory_order_relaxed);
    displayStageMs.store (state->position, std::memory_order_relaxed);
}

// Inverts the curve by walking it from t = 0 to 1 and returning the first point past the current
// level. This works because q does not fall over that range for bends from 0 to 1. The answer lies
// up to one search step late: a straight 1000 ms attack at level 0.5 gives 510 ms, as q (0.5) only
// equals the level.
float ADSRMod::calculatePhaseTimeFromEnv() const
{
    const auto display = getDisplayState();

    if (display == nullptr)
        return 0.0f;

    const auto shape = currentShape();
    const float level = display->getLastOutput();

    if (display->stage == release)
    {
        // A release this low counts as finished; from a start level of 0 the search could find no
        // lower point.
        if (level <= nearSilent)
            return shape.releaseMs;

        for (int i = 0; i <= phaseSearchSteps; ++i)
        {
            const float t = (float) i / (float) phaseSearchSteps;
            // Falling from 0.8 with a straight 500 ms release, level 0.4 is first undercut at t =
            // 0.51, giving 255 ms.
            if (level > display->stageStartLevel * (1.0f - Shape::q (t, shape.releaseBend)))
                return t * shape.releaseMs;
        }

        return shape.releaseMs;
    }

    if (display->stage == attack)
    {
        if (level <= nearSilent)
            return 0.0f;

        // q does not exceed 1, so a full level would find no crossing; it maps straight to the
        // stage's end.
        if (level >= nearFull)
            return shape.attackMs;

        for (int i = 0; i <= phaseSearchSteps; ++i)
        {
            const float t = (float) i / (float) phaseSearchSteps;
            if (Shape::q (t, shape.attackBend) > level)
                return t * shape.attackMs;
        }

        return shape.attackMs;
    }

    return 0.0f;
}

//==============================================================================
bool ADSRMod::isPlaying() const
{
    const auto display = getDisplayState();
    return display != nullptr && display->running;
}

bool ADSRMod::isInRelease() const
{
    const auto display = getDisplayState();
    return display != nullptr && display->stage == release;
}

void ADSRMod::startPlaying (bool restart)
{
    const auto display = getDisplayState();

    if (display == nullptr)
        return;

    display->stage = attack;
    display->running = true;

    if (restart)
        setLastOutput (*display, 0.0f);

    // The lookup reads the stage and the last output, so both must be set first. After a restart
    // it gives 0; otherwise it gives the attack time that matches the current level, so the rise
    // continues from there.
    display->position = calculatePhaseTimeFromEnv();
    currentValue.store (display->getLastOutput(), std::memory_order_relaxed);
}

void ADSRMod::stopPlaying (bool withRelease)
{
    const auto display = getDisplayState();

    if (display == nullptr)
        return;

    if (withRelease)
    {
        // The start level must be stored before the lookup below, which measures the fall against
        // it.
        display->stageStartLevel = display->getLastOutput();
        display->stage = release;
        display->position = calculatePhaseTimeFromEnv();
    }
    else
    {
        // applyToBlock takes its silent shortcut only when the output is 0 and the stage is idle,
        // so both are set here.
        setLastOutput (*display, 0.0f);
        display->running = false;
        display->position = 0.0f;
        display->stage = idle;
        currentValue.store (0.0f, std::memory_order_relaxed);
    }
}

void ADSRMod::reset()
{
    if (const auto display = getDisplayState())
    {
        display->stage = idle;
        display->running = false;
        setLastOutput (*display, 0.0f);
        display->position = 0.0f;
    }

    currentValue.store (0.0f, std::memory_order_relaxed);
    sendChangeMessage();
}

void ADSRMod::advanceRecord (ModState& state, double elapsedMs) const noexcept
{
    const auto shape = currentShape();
    double position = state.position + elapsedMs;

    // Each pass moves to a later stage, so the loop ends after three at most. With a 10 ms attack
    // and a 20 ms decay, 50 ms from the start leaves 40 after the attack, then 20 spent in
    // sustain.
    for (;;)
    {
        if (state.stage == attack && position >= shape.attackMs)
        {
            position -= shape.attackMs;
            state.stage = decay;
        }
        else if (state.stage == decay && position >= shape.decayMs)
        {
            position -= shape.decayMs;
            state.stage = sustain;
        }
        else if (state.stage == release && position >= shape.releaseMs)
        {
            state.stage = idle;
            state.running = false;
            // Time left over after the release is dropped, as idle has no clock to carry it into.
            position = 0.0;
            break;
        }
        else
        {
            break;
        }
    }

    state.position = (float) position;
    setLastOutput (state, state.running ? shape.valueAt (state.stage, position, state.stageStartLevel) : 0.0f);
}

float ADSRMod::getValueAfter (int numSamples)
{
    const auto display = getDisplayState();

    if (display == nullptr || display->stage == idle)
        return 0.0f;

    advanceRecord (*display, numSamples * 1000.0 / clockRate());
    publish (display);
    return display->getLastOutput();
}

void ADSRMod::applyToBlock (juce::AudioBuffer<float>& buffer)
{
    // Picks up the current tempo for "meas" times before the block is shaped.
    refreshAllParams();

    const auto display = getDisplayState();

    if (display == nullptr)
        return;

    if (display->getLastOutput() == 0.0f && display->stage == idle)
    {
        buffer.clear();
        return;
    }

    const double step = 1000.0 / clockRate();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Once the release ends inside the block the gain stays 0, which silences the remaining
        // samples of the scaled channels.
        float gain = 0.0f;

        if (display->stage != idle)
        {
            // Takes a fresh shape for each sample, so a parameter change can act within the block,
            // unlike in processAutomation.
            advanceRecord (*display, step);
            gain = display->getLastOutput();
        }

        for (int ch = 0; ch < channels; ++ch)
            buffer.getWritePointer (ch)[i] *= gain;
    }

    // Published once after the loop, so the editor gets the state at the block's last sample.
    publish (display);
}

//==============================================================================
void ADSRMod::saveScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    // loadScene walks the same list; a parameter added to one must be added to the other to
    // survive a save and load.
    for (auto* p : { &attackParam, &decayParam, &sustainParam, &releaseParam, &attackSlope, &decaySlope, &releaseSlope, &range, &sync })
        p->saveScene (record);

    // The trigger level is a plain atomic, not a parameter, so it needs a property of its own.
    record.setProperty (triggerLevelKey, (double) getTriggerLevel(), nullptr);
}

void ADSRMod::loadScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    // A parameter missing from the record is created there as it loads; the caller's tree stays as it was.
    const auto scene = record.createCopy();

    for (auto* p : { &attackParam, &decayParam, &sustainParam, &releaseParam, &attackSlope, &decaySlope, &releaseSlope, &range, &sync })
        p->loadScene (scene);

    // Set after the parameters load and before the refresh below, because refreshSustain divides
    // by 100 only when the units are "%".
    sustainParam.setUnits ("%");
    sustainParam.setMaxRange (0.0f, 100.0f);
    sustainParam.setRange (0.0f, 100.0f);

    if (const auto level = readFiniteNumber (record[triggerLevelKey]))
        setTriggerLevel ((float) *level);

    // Comes last so the atomics take the loaded values; the audio thread reads those, not the time
    // and sustain parameters.
    refreshAllParams();
}

juce::Component* ADSRMod::getEditor()
{
    return new ADSRModUI (this);
}
