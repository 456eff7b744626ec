#include "engine/modulation/EnvFollMod.h"

#include "core/FiniteVar.h"
#include "core/MathUtils.h"
#include "engine/modulation/ModParameterSetup.h"
#include "modulation_ui/EnvFollModUI.h"

#include <cmath>

namespace
{
const juce::Identifier rangeMinKey { "envRange_min" };
const juce::Identifier rangeMaxKey { "envRange_max" };

/** A stored window bound in dB, or fallback when it is missing or not a finite float. */
float readBound (const juce::var& stored, float fallback)
{
    const auto d = readFiniteNumber (stored);
    return d && std::isfinite ((float) *d) ? (float) *d : fallback;
}

/** A one-pole coefficient for a time in ms at rate r; times of 0.01 ms and below follow at once. */
float smoothingCoefficient (float ms, float rate) noexcept
{
    return ms <= 0.01f ? 1.0f : 1.0f - std::exp (-1.0f / (ms * rate * 0.001f));
}
} // namespace

EnvFollMod::EnvFollMod()
{
    using Start = ModParameterStart;
    setUpModParameter (attackParam, "ms", 0.1f, 6000.0f, 0.3, 0.05f, Start::normalised (0.3f));
    setUpModParameter (releaseParam, "ms", 1.0f, 5000.0f, 0.3, 0.3f, Start::plain (500.0f));
    setUpModParameter (attackSlope, "%", -100.0f, 100.0f, 0.0, 0.3f, Start::normalised (0.5f));
    setUpModParameter (releaseSlope, "%", -100.0f, 100.0f, 0.0, 0.7f, Start::normalised (0.5f));
    setUpModParameter (holdParam, "ms", 0.1f, 100.0f, 0.3, 0.05f, Start::normalised (0.3f));

    // Shown short; the identifiers keep the full names, which key the scene.
    attackParam.setName ("A");
    releaseParam.setName ("R");
    attackSlope.setName ("slope");
    releaseSlope.setName ("slope");
    holdParam.setName ("hold");

    type = envFollowerMod;

    ownDisplayState = ModState::create();
    setDisplayState (ownDisplayState);
}

EnvFollMod::~EnvFollMod()
{
    masterReference.clear();
}

//==============================================================================
float EnvFollMod::mapLevel (float linearLevel, Window w) noexcept
{
    const float magnitude = std::abs (linearLevel);

    // Silence, and anything that is not a finite level, sits at the floor.
    const float db = magnitude > 0.0f && std::isfinite (magnitude) ? std::max (floorDb, 20.0f * std::log10 (magnitude))
                                                                    : floorDb;

    // A window with equal bounds is a threshold.
    if (! (w.maximum > w.minimum))
        return db >= w.maximum ? 1.0f : 0.0f;

    return juce::jlimit (0.0f, 1.0f, (db - w.minimum) / (w.maximum - w.minimum));
}

void EnvFollMod::setWindow (float minimumDb, float maximumDb) noexcept
{
    if (std::isfinite (minimumDb) && std::isfinite (maximumDb) && minimumDb <= maximumDb)
        window.store ({ minimumDb, maximumDb }, std::memory_order_relaxed);
}

//==============================================================================
void EnvFollMod::processAutomation (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! isEnabled() || getType() == blankMod)
        return;

    const auto sharedRate = sharedData->getSampleRate();

    if (! (sharedRate > 0.0 && std::isfinite (sharedRate)))
        return;

    auto& state = *statePtr;
    const auto rate = (float) sharedRate;
    const auto attack = smoothingCoefficient (attackParam.getParamValue(), rate);
    const auto release = smoothingCoefficient (releaseParam.getParamValue(), rate);
    const auto holdSamples = std::floor (std::max (0.0f, holdParam.getParamValue() * rate * 0.001f));
    const auto w = getWindow();

    float envelope = state.lastValue;
    float peak = state.peakLevel;
    float held = state.heldLevel;
    float holdLeft = state.holdCount;

    const int n = state.numSamples;
    const int numInputs = state.input.size();
    const float blockLevel = std::isfinite (state.inputLevel) ? state.inputLevel : 0.0f;
    const float blockPosition = mapLevel (blockLevel, w);

    if (float* out = state.prepareOutput (n))
    {
        for (int i = 0; i < n; ++i)
        {
            float x = blockLevel, position = blockPosition;

            if (i < numInputs)
            {
                x = state.input.getUnchecked (i);
                x = std::isfinite (x) ? x : 0.0f;
                position = mapLevel (x, w);
            }

            // A level at or above the held one takes over and restarts the hold; a lower one waits
            // out the hold first.
            if (position >= held)
            {
                held = position;
                holdLeft = holdSamples;
            }
            else if (holdLeft > 0.0f)
            {
                holdLeft -= 1.0f;
            }
            else
            {
                held = position;
            }

            envelope += (held - envelope) * (envelope < held ? attack : release);
            envelope = snapNearZeroToZero (juce::jlimit (0.0f, 1.0f, envelope));
            out[i] = envelope;

            peak = std::max (peak, std::abs (x));
        }

        // Output never shrinks; an earlier, longer block left elements past this one. The last
        // element is what the owner applies and the display shows, so it carries this block's end.
        if (const int size = state.output.size(); size > n)
            juce::FloatVectorOperations::fill (out + n, envelope, size - n);
    }

    state.lastValue = envelope;
    state.peakLevel = peak;
    state.heldLevel = held;
    state.holdCount = holdLeft;

    displayOutput.store (envelope, std::memory_order_relaxed);
    displayHeld.store (held, std::memory_order_relaxed);
    displayPeak.store (peak, std::memory_order_relaxed);

    updateQueue (statePtr);
}

//==============================================================================
void EnvFollMod::saveScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { &attackParam, &releaseParam, &attackSlope, &releaseSlope, &holdParam, &range, &sync })
        p->saveScene (record);

    const auto w = getWindow();
    record.setProperty (rangeMinKey, (double) w.minimum, nullptr);
    record.setProperty (rangeMaxKey, (double) w.maximum, nullptr);
}

void EnvFollMod::loadScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    // A parameter missing from the record is created there as it loads; the caller's tree stays as it was.
    const auto scene = record.createCopy();

    for (auto* p : { &attackParam, &releaseParam, &attackSlope, &releaseSlope, &holdParam, &range, &sync })
        p->loadScene (scene);

    auto w = getWindow();

    w.minimum = readBound (record[rangeMinKey], defaultWindow.minimum);
    w.maximum = std::max (w.maximum, w.minimum);

    w.maximum = readBound (record[rangeMaxKey], defaultWindow.maximum);
    w.minimum = std::min (w.minimum, w.maximum);

    window.store (w, std::memory_order_relaxed);
}

juce::Component* EnvFollMod::getEditor()
{
    return new EnvFollModUI (this);
}
