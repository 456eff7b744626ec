#include "engine/Limiter.h"

#include <cmath>
#include <cstring>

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

// Magnitudes not above this are inaudible and read as silence; silenceMagnitude is the one whose level
// is the silence level.
constexpr float audibleMagnitude = 1.0e-7f;
constexpr float silenceMagnitude = 1.0e-5f;

// Magnitudes further apart than this factor (2.1e-3 dB) have levels in the order of the magnitudes:
// the logarithm's rounding is some thousand times finer.
constexpr float clearlyApart = 1.0f + 1.0f / 4096.0f;

/** A magnitude's level in dB. */
float levelOf (float magnitude) noexcept
{
    return magnitude > audibleMagnitude ? 20.0f * std::log10 (magnitude) : SimpleLimiter::silenceLevel;
}

/** levelOf (a) > levelOf (b), with the logarithms taken only where the magnitudes alone cannot tell. */
bool isLouder (float a, float b) noexcept
{
    const bool audibleA = a > audibleMagnitude, audibleB = b > audibleMagnitude;

    if (audibleA && audibleB)
    {
        if (a > b * clearlyApart)
            return true;

        if (b > a * clearlyApart)
            return false;
    }
    else if (audibleA)
    {
        if (a > silenceMagnitude * clearlyApart)
            return true;

        if (a * clearlyApart < silenceMagnitude)
            return false;
    }
    else if (audibleB)
    {
        if (b * clearlyApart < silenceMagnitude)
            return true;

        if (b > silenceMagnitude * clearlyApart)
            return false;
    }
    else
    {
        return false; // both silence
    }

    return levelOf (a) > levelOf (b);
}

/** How many of the first n magnitudes are audible and no higher than held, before the first that
    is not (not a number is not audible), four at a time. */
int countOnlyHolding (const float* magnitudes, int n, float held) noexcept
{
    using Four = float __attribute__ ((vector_size (16)));
    using FourMasks = int __attribute__ ((vector_size (16)));
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        Four m;
        std::memcpy (&m, magnitudes + i, sizeof (Four));
        const FourMasks holding = (m > audibleMagnitude) & (m <= held);

        if ((holding[0] & holding[1] & holding[2] & holding[3]) == 0)
            break;
    }

    while (i < n && magnitudes[i] > audibleMagnitude && magnitudes[i] <= held)
        ++i;

    return i;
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

    // The held level is the level of the held magnitude, and levels are compared through their
    // magnitudes, so a logarithm is taken only where two magnitudes lie too close to tell their
    // levels apart, or where the held level is over the threshold and sets the gain. Below
    // quietBelow a held magnitude's level is clearly under the threshold (every held magnitude is,
    // when the threshold lies under the silence level).
    const float quietBelow = quietBelowFor.get ([] (float dB)
                                                { return dB > silenceLevel + 1.0f ? std::pow (10.0f, dB / 20.0f) / clearlyApart : -1.0f; },
                                                thresholdDb);

    const auto targetFor = [thresholdDb, quietBelow] (float heldMagnitude)
    {
        if (heldMagnitude <= quietBelow)
            return 1.0f;

        const float held = levelOf (heldMagnitude);
        return held > thresholdDb ? std::pow (2.0f, (thresholdDb - held) / 6.0206f) : 1.0f;
    };

    // The running state in locals for the loop: kept in the object, every sample would load and
    // store it again, as the compiler cannot tell that the writes to the channels leave it alone.
    auto ramp = gainRamp;
    float applied = lastGain, held = heldMagnitude;
    bool attackingNow = attacking;
    int counter = holdCounter;

    float target = targetFor (held);

    // Released and resting at unity: while the target stays 1, a sample changes neither the glide
    // nor the audio (x times 1 is x), so only the hold runs.
    const auto restsAtUnity = [&] { return ! attackingNow && applied == 1.0f && ! ramp.isRamping() && ramp.getTarget() == 1.0f; };
    bool resting = restsAtUnity();

    // The mean magnitudes of a stretch of samples are worked out first, in a loop that vectorises.
    constexpr int stretch = 256;
    float magnitudes[stretch];

    for (int i = 0; i < numSamples; ++i)
    {
        const int inStretch = i % stretch;

        if (inStretch == 0)
        {
            const int length = juce::jmin (stretch, numSamples - i);

            if (right != nullptr)
                for (int j = 0; j < length; ++j)
                    magnitudes[j] = 0.5f * std::abs (left[i + j]) + 0.5f * std::abs (right[i + j]);
            else
                for (int j = 0; j < length; ++j)
                    magnitudes[j] = std::abs (left[i + j]);
        }

        // Resting at unity, a sample that is audible and no higher than the held one only counts
        // towards the hold's end: a run of them, short of that end, only adds to the count.
        if (resting && target == 1.0f)
        {
            const int end = juce::jmin (numSamples, i - inStretch + stretch);
            const int room = holdLength - 1 - counter;   // samples that can count without ending the hold
            const int last = room > 0 ? juce::jmin (end, i + room) : i;
            const int j = i + countOnlyHolding (magnitudes + inStretch, last - i, held);
            counter += j - i;
            i = j;

            if (i == end)
            {
                --i; // the loop's step goes on to the next stretch, or ends
                continue;
            }
        }

        const float magnitude = magnitudes[i % stretch];
        const bool audible = magnitude > audibleMagnitude; // not a number reads as silence

        // An audible magnitude no higher than the held one only runs the hold; any other takes the
        // held one's place at once where its level is higher, else when the hold runs out.
        if (audible && magnitude <= held ? ++counter >= holdLength
                                         : isLouder (magnitude, held) || ++counter >= holdLength)
        {
            held = magnitude;
            counter = 0;
            target = targetFor (held);
        }

        if (resting && target == 1.0f)
            continue;

        // Switching between attack and release restarts the glide from the gain last applied.
        if (target < applied && ! attackingNow)
        {
            attackingNow = true;
            ramp.setRampLength (attackSteps);
            ramp.setCurrentAndTarget (applied);
        }
        else if (target >= applied && attackingNow)
        {
            attackingNow = false;
            ramp.setRampLength (releaseSteps);
            ramp.setCurrentAndTarget (applied);
        }

        ramp.setTarget (target);
        const float gain = ramp.getNextValue();
        applied = gain;

        left[i] *= gain;

        if (right != nullptr)
            right[i] *= gain;

        resting = restsAtUnity();
    }

    gainRamp = ramp;
    lastGain = applied;
    heldMagnitude = held;
    attacking = attackingNow;
    holdCounter = counter;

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
