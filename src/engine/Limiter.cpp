#include "engine/Limiter.h"

#include <cmath>

namespace
{
const juce::Identifier useLimiterKey { "useLimiter" };
const juce::Identifier thresholdKey { "limThreshold" };
const juce::Identifier attackKey { "limAtt" };
const juce::Identifier releaseKey { "limRel" };

// Lengths are held to what an int of samples can count; below 1 sample the gain jumps anyway.
constexpr float maxSamples = 1.0e8f;

float limitSamples (float samples) noexcept
{
    return juce::jlimit (0.0f, maxSamples, samples);
}

/** A stored number, or the fallback when the key is missing or holds no finite number (a scene from
    outside is not trusted: a NaN threshold would silence the output). */
float readNumber (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    const auto* value = tree.getPropertyPointer (key);

    if (value == nullptr)
        return fallback;

    double number = 0.0;

    if (value->isDouble() || value->isInt() || value->isInt64() || value->isBool())
        number = (double) *value;
    else if (value->isString() && value->toString().trim().containsOnly ("0123456789+-.eE"))
        number = value->toString().trim().getDoubleValue();
    else
        return fallback;

    return std::isfinite (number) ? (float) number : fallback;
}
} // namespace

void SimpleLimiter::setAttack (float samples)
{
    if (std::isnan (samples))
        return;

    const float length = limitSamples (samples);
    attack = length;
    hold = (int) (length * 0.5f);
}

void SimpleLimiter::setRelease (float samples)
{
    if (! std::isnan (samples))
        release = limitSamples (samples);
}

void SimpleLimiter::setThreshold (float dB)
{
    if (std::isfinite (dB))
        threshold = dB;
}

void SimpleLimiter::setHold (float samples)
{
    if (! std::isnan (samples))
        hold = (int) limitSamples (samples);
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (! enabled.load() || numSamples <= 0 || numChannels <= 0)
        return;

    const float thresholdDb = threshold.load();
    const int attackSteps = (int) attack.load();
    const int releaseSteps = (int) release.load();
    const int holdLength = hold.load();

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // The level in dB is needed only where it can change the held level. An audible magnitude no
    // higher than the held one has a level no higher than the held level (the logarithm rises with
    // it), so there only the hold runs; and the target gain, a function of the held level alone,
    // changes only with it.
    const auto targetFor = [thresholdDb] (float held)
    {
        return held > thresholdDb ? std::pow (2.0f, (thresholdDb - held) / 6.0206f) : 1.0f;
    };

    float target = targetFor (heldLevel);

    for (int i = 0; i < numSamples; ++i)
    {
        const float magnitude = right != nullptr ? 0.5f * std::abs (left[i]) + 0.5f * std::abs (right[i])
                                                 : std::abs (left[i]);
        const bool audible = magnitude > 1.0e-7f; // not a number reads as silence
        const float previousHeld = heldLevel;

        if (audible && magnitude <= heldMagnitude)
        {
            if (++holdCounter >= holdLength)
            {
                heldLevel = 20.0f * std::log10 (magnitude);
                heldMagnitude = magnitude;
                holdCounter = 0;
            }
        }
        else
        {
            const float level = audible ? 20.0f * std::log10 (magnitude) : silenceLevel;

            if (level > heldLevel || ++holdCounter >= holdLength)
            {
                heldLevel = level;
                heldMagnitude = magnitude;
                holdCounter = 0;
            }
        }

        if (heldLevel != previousHeld)
            target = targetFor (heldLevel);

        // Switching between attack and release restarts the glide from the gain last applied.
        if (target < lastGain && ! attacking)
        {
            attacking = true;
            gainRamp.setRampLength (attackSteps);
            gainRamp.setCurrentAndTarget (lastGain);
        }
        else if (target >= lastGain && attacking)
        {
            attacking = false;
            gainRamp.setRampLength (releaseSteps);
            gainRamp.setCurrentAndTarget (lastGain);
        }

        gainRamp.setTarget (target);
        const float gain = gainRamp.getNextValue();
        lastGain = gain;

        left[i] *= gain;

        if (right != nullptr)
            right[i] *= gain;
    }

    currentGain.store (lastGain, std::memory_order_relaxed);
    buffer.setNotClear();
}

void SimpleLimiter::loadScene (juce::ValueTree tree)
{
    const auto* storedEnabled = tree.getPropertyPointer (useLimiterKey);
    enabled = storedEnabled != nullptr ? (bool) *storedEnabled : true;
    threshold = readNumber (tree, thresholdKey, defaultThreshold);
    attack = limitSamples (readNumber (tree, attackKey, sceneDefaultAttack));
    release = limitSamples (readNumber (tree, releaseKey, defaultRelease));

    changePending = true;
}

void SimpleLimiter::saveScene (juce::ValueTree tree) const
{
    tree.setProperty (useLimiterKey, enabled.load(), nullptr);
    tree.setProperty (thresholdKey, (double) threshold.load(), nullptr);
    tree.setProperty (attackKey, (double) attack.load(), nullptr);
    tree.setProperty (releaseKey, (double) release.load(), nullptr);
}

bool SimpleLimiter::sendPendingChangeMessage()
{
    if (! changePending.exchange (false))
        return false;

    sendSynchronousChangeMessage();
    return true;
}
