#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** What the convolution stage does to a response before its engine plays it, the same arithmetic
    as the framework's convolution: silence below -80 dB trimmed from both ends (kept between
    rates), then resampled to the running rate and normalised to an L2 norm of 0.125. Pure
    functions; any thread but the audio thread (they allocate). */
namespace ResponsePreparation
{
/** A response kept between rates: trimmed, at the rate it was read. */
struct Trimmed
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 44100.0;
    bool normalise = true;
};

/** Channel 0 of mono at rate, trimmed; one zero sample when all of it is below -80 dB, a unit
    impulse when it is empty. */
Trimmed trim (const juce::AudioBuffer<float>& mono, double rate);

/** The response an engine plays before any load: a unit impulse at 44.1 kHz, not normalised. */
Trimmed unitImpulse();

/** Why the samples of mono (channel 0) can be no response, or an empty text when they can: a sample
    that is NaN or infinite, or nothing but denormal samples besides zeros. Either would play as
    silence with no word (trimmed away, or flushed on the audio thread), so such a file is refused
    like an unreadable one. A denormal sample among audible ones is only a faint tail and stays. */
juce::String refusalOf (const juce::AudioBuffer<float>& mono);

/** True when every sample of response is zero: trim leaves one zero sample of a response with
    nothing above -80 dB, which plays silence. */
bool isSilent (const Trimmed& response);

/** False for a response whose samples are finite but so large that its energy, summed in single
    precision as the engine sums it, overflows: normalising or resampling it would give infinities
    or NaN. Such a response is refused like an unreadable file. */
bool isPlayable (const Trimmed& response);

/** response resampled to rate, then normalised (or, unnormalised, scaled by its rate over rate).
    Never holds a non-finite sample: an unplayable response comes back as one zero sample. */
juce::AudioBuffer<float> atRate (const Trimmed& response, double rate);
} // namespace ResponsePreparation
