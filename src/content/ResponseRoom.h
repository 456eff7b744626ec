#pragma once

#include "content/RoomImpulse.h"

#include <juce_graphics/juce_graphics.h>

/** A room to picture for an impulse response of the user's own: its reverberation time is read from
    the response's energy decay and the room is sized so that Sabine's formula gives that time, in
    materials that suit it. The same response always gives the same room.

    Threads: any thread but the audio thread; no shared state. */
struct ResponseRoom
{
    /** The reverberation time in seconds from Schroeder's backward integral of the response's first
        channel: three times the time the decay takes from -5 to -25 dB. 0 for a silent response or
        one that never falls by 25 dB. */
    static double reverbTime (const juce::AudioBuffer<float>& response, double sampleRate);

    /** The room whose mid-band Sabine time is seconds (held to 0.2 .. 8 s). */
    static RoomSpec roomFor (double seconds, juce::int64 seed);

    /** The picture of the room of the response in file (its first maxReadSeconds), width x height;
        a null image when the file holds no readable audio. */
    static juce::Image pictureOf (const juce::File& file, int width, int height);

    static constexpr double maxReadSeconds = 12.0;
};
