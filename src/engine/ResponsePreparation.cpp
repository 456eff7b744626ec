/*
 * Takes an impulse response from raw samples to playable taps in two stages. trim cuts the quiet
 * ends and records the source rate in a Trimmed; atRate can then be run on that same Trimmed for
 * any running rate, as it works on copies and leaves its argument unchanged. refusalOf looks at
 * raw samples, while isSilent and isPlayable look at a trimmed response. Nothing is shared between
 * calls.
 */
#include "engine/ResponsePreparation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace ResponsePreparation
{
Trimmed trim (const juce::AudioBuffer<float>& mono, double rate)
{
    const int n = mono.getNumChannels() > 0 ? mono.getNumSamples() : 0;

    if (n == 0)
    {
        auto unit = unitImpulse();
        unit.sampleRate = rate;
        unit.normalise = true;
        return unit;
    }

    const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
    const auto* x = mono.getReadPointer (0);
    int begin = 0, endOffset = 0;

    // The negated comparison also holds for NaN, so NaN at either end is trimmed like silence; a
    // plain "less than" would stop there and keep it.
    while (begin < n && ! (std::abs (x[begin]) >= threshold))
        ++begin;

    while (endOffset < n && ! (std::abs (x[n - 1 - endOffset]) >= threshold))
        ++endOffset;

    Trimmed result;
    result.sampleRate = rate;

    // With nothing at or above the threshold both counts reach n, and the length below would come
    // out as -n.
    if (begin == n)
    {
        result.samples.setSize (1, 1);
        result.samples.clear();
        return result;
    }

    // Ten samples with begin 2 and endOffset 3 keep five, from index 2 to 6.
    const int length = juce::jmax (1, n - begin - endOffset);
    result.samples.setSize (1, length);
    result.samples.copyFrom (0, 0, x + begin, length);
    return result;
}

Trimmed unitImpulse()
{
    Trimmed unit;
    unit.samples.setSize (1, 1);
    unit.samples.setSample (0, 0, 1.0f);
    unit.sampleRate = 44100.0;
    unit.normalise = false;
    return unit;
}

namespace
{
/** Summed in single precision, sample by sample, as the framework's engine sums. */
float energyOf (const juce::AudioBuffer<float>& buffer)
{
    // Needs at least one channel. A NaN or infinite sample, or an overflowing sum, makes the
    // result non-finite, which the callers test for.
    const auto* samples = buffer.getReadPointer (0);
    float energy = 0.0f;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        energy += samples[i] * samples[i];

    return energy;
}

juce::AudioBuffer<float> oneZeroSample()
{
    juce::AudioBuffer<float> silence (1, 1);
    silence.clear();
    return silence;
}
} // namespace

juce::String refusalOf (const juce::AudioBuffer<float>& mono)
{
    if (mono.getNumChannels() < 1)
        return {};

    const auto* x = mono.getReadPointer (0);
    bool anyDenormal = false, anyNormal = false;

    for (int i = 0; i < mono.getNumSamples(); ++i)
    {
        switch (std::fpclassify (x[i]))
        {
            case FP_NAN:
            case FP_INFINITE: return "it holds NaN or infinite samples";
            case FP_SUBNORMAL: anyDenormal = true; break;
            case FP_NORMAL: anyNormal = true; break;
            default: break;
        }
    }

    // Zeros set neither flag, so an all-zero response passes here.
    return anyDenormal && ! anyNormal ? "its samples are all denormal" : juce::String();
}

bool isSilent (const Trimmed& response)
{
    const auto& samples = response.samples;

    if (samples.getNumChannels() < 1)
        return false;

    const auto* x = samples.getReadPointer (0);
    return std::all_of (x, x + samples.getNumSamples(), [] (float s) { return s == 0.0f; });
}

bool isPlayable (const Trimmed& response)
{
    // A finite energy bounds every sample below 2e19, where no resampling overshoot reaches the
    // float range.
    return response.samples.getNumChannels() > 0 && std::isfinite (energyOf (response.samples));
}

juce::AudioBuffer<float> atRate (const Trimmed& response, double rate)
{
    if (! isPlayable (response))
        return oneZeroSample();

    juce::AudioBuffer<float> result;

    if (response.sampleRate == rate)
    {
        result = response.samples;
    }
    else
    {
        const auto factorReading = response.sampleRate / rate;
        juce::AudioBuffer<float> original = response.samples;
        juce::MemoryAudioSource memorySource (original, false);
        juce::ResamplingAudioSource resampler (&memorySource, false, 1);

        // 1000 samples going from 96 kHz to 48 kHz give a ratio of 2 and 500 samples; the floor of
        // 1 keeps a very short response from vanishing.
        const auto finalSize = juce::roundToInt (juce::jmax (1.0, original.getNumSamples() / factorReading));
        resampler.setResamplingRatio (factorReading);
        resampler.prepareToPlay (finalSize, response.sampleRate);

        result.setSize (1, finalSize);
        resampler.getNextAudioBlock ({ &result, 0, result.getNumSamples() });
    }

    if (! response.normalise)
    {
        // Doubling the rate doubles the taps under the same curve, so halving each keeps the
        // level.
        result.applyGain ((float) (response.sampleRate / rate));
        return result;
    }

    auto* samples = result.getWritePointer (0);
    const float energy = energyOf (result);

    // Upsampling adds samples, so the sum can overflow here though it was finite before.
    if (! std::isfinite (energy))
        return oneZeroSample();

    // An energy of 4 gives 0.125 / 2 = 0.0625. Below 1e-8 the samples stay as they are, which
    // avoids dividing by zero and huge gains.
    const float factor = energy < 1.0e-8f ? 1.0f : 0.125f / std::sqrt (energy);
    juce::FloatVectorOperations::multiply (samples, factor, result.getNumSamples());
    return result;
}
} // namespace ResponsePreparation
