#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>

/** A rectangular room with a sound source and a listener, described well enough to render an
    impulse response from it and to draw a picture of it (RoomPicture). Absorption is given for three
    bands (below 250 Hz, 250 Hz to 4 kHz, above 4 kHz) as Sabine coefficients of the average wall;
    the surfaces' materials and the light only change how the room looks. */
struct RoomSpec
{
    struct Point
    {
        double x = 0, y = 0, z = 0;
    };

    enum class Material
    {
        plaster,
        concrete,
        brick,
        stone,
        timber,
        glass // panes in a frame, with the sky behind them
    };

    struct Surfaces
    {
        Material walls = Material::plaster, floor = Material::concrete, ceiling = Material::plaster;
    };

    struct Light
    {
        enum class Kind
        {
            lamps,   // a row of lamps under the ceiling along the room's length
            skylight, // daylight from above (the ceiling's glass, or an open sky)
            windows  // daylight through a row of windows in one long wall
        };

        Kind kind = Kind::lamps;
        double warmth = 0.5; // 0 a cold blue-white, 1 a deep orange
        double level = 0.6;  // 0 nearly dark, 1 bright
    };

    double width = 10, depth = 8, height = 3; // metres along x, y and z
    Point source, listener;
    std::array<double, 3> absorption { 0.2, 0.2, 0.2 }; // low, mid, high
    juce::int64 seed = 1;
    Surfaces surfaces {};
    Light light {};
};

/** Renders the impulse responses of the factory presets: the early reflections of the room's
    image sources (up to the third order) followed by a diffuse tail of noise that decays in each
    band at the room's Sabine reverberation time. The same room always gives the same samples.

    The response starts with the direct sound, is mono, and runs until its tail has decayed by
    90 dB, which must happen within three seconds; a room whose tail would not fit renders nothing.

    Threads: any thread but the audio thread; no shared state. */
struct RoomImpulse
{
    static constexpr double sampleRate = 48000.0;
    static constexpr double maxSeconds = 3.0;
    static constexpr double speedOfSound = 343.0;           // m/s
    static constexpr double lowCrossoverHz = 250.0;
    static constexpr double highCrossoverHz = 4000.0;
    static constexpr int maxReflectionOrder = 3;
    static constexpr double tailDecayDb = 90.0;              // the response ends where the tail is this far down

    static double volume (const RoomSpec&);
    static double surface (const RoomSpec&);

    /** Sabine: 0.161 V / (S alpha) seconds for the band (0 low, 1 mid, 2 high). */
    static double reverbTime (const RoomSpec&, int band);

    /** The response, one channel at sampleRate; empty when the room's tail cannot fit in
        maxSeconds or the room is not a room (a size, an absorption or a position out of range). */
    static juce::AudioBuffer<float> render (const RoomSpec&);

    /** A mono 24-bit WAV file at sampleRate, written in one step. */
    static juce::Result writeWav (const juce::AudioBuffer<float>& response, const juce::File& target);
};
