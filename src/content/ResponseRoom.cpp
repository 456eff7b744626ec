/*
 * Turns an impulse response file into a picture of a box room that would ring for about as long.
 * pictureOf drives the path: it reads the first seconds of the file, reverbTime measures the
 * decay, roomFor sizes a RoomSpec to match, and RoomPicture::render draws it. No state is kept
 * between calls, and the file's path seeds the surface patterns, so drawing the same file again
 * repeats them.
 */
#include "content/ResponseRoom.h"

#include "content/RoomPicture.h"
#include "core/AudioFileRules.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr double shortestSeconds = 0.2, longestSeconds = 8.0;
constexpr double lengthToWidth = 1.6, minHeight = 2.6, heightToWidth = 0.45;
} // namespace

double ResponseRoom::reverbTime (const juce::AudioBuffer<float>& response, double sampleRate)
{
    const int n = response.getNumSamples();

    if (response.getNumChannels() == 0 || n == 0 || sampleRate <= 0.0)
        return 0.0;

    const auto* x = response.getReadPointer (0);
    std::vector<double> remaining ((size_t) n + 1, 0.0);

    // Summing backwards leaves in remaining[i] the energy from sample i to the end; the extra last
    // element is the zero the sum starts from.
    for (int i = n; --i >= 0;)
        remaining[(size_t) i] = remaining[(size_t) i + 1] + (double) x[i] * x[i];

    const double total = remaining[0];

    // Written as a negation so that a NaN total is refused along with silence.
    if (! (total > 0.0) || ! std::isfinite (total))
        return 0.0;

    int at5 = -1, at25 = -1;

    for (int i = 0; i < n && at25 < 0; ++i)
    {
        const double level = 10.0 * std::log10 (std::max (remaining[(size_t) i] / total, 1.0e-30));

        if (at5 < 0 && level <= -5.0)
            at5 = i;
        if (level <= -25.0)
            at25 = i;
    }

    // A 20 dB fall times three stands for 60 dB: 16000 samples between the marks at 48 kHz give 1
    // s. A drop through both levels at one sample gives 0.
    return at5 >= 0 && at25 > at5 ? 3.0 * (at25 - at5) / sampleRate : 0.0;
}

RoomSpec ResponseRoom::roomFor (double seconds, juce::int64 seed)
{
    const double wanted = juce::jlimit (shortestSeconds, longestSeconds, std::isfinite (seconds) ? seconds : 1.0);

    RoomSpec room;
    room.seed = seed;

    // Harder surfaces for longer times, as real rooms have them.
    const double absorption = wanted < 0.8 ? 0.3 : (wanted < 2.0 ? 0.2 : 0.12);
    room.absorption = { absorption, absorption, absorption };
    room.surfaces = wanted < 0.8 ? RoomSpec::Surfaces { RoomSpec::Material::timber, RoomSpec::Material::timber, RoomSpec::Material::plaster }
                  : wanted < 2.0 ? RoomSpec::Surfaces { RoomSpec::Material::plaster, RoomSpec::Material::concrete, RoomSpec::Material::plaster }
                                 : RoomSpec::Surfaces { RoomSpec::Material::stone, RoomSpec::Material::stone, RoomSpec::Material::stone };

    // The time grows with the room's size: the width that gives it is found by halving.
    const auto shape = [&room] (double width)
    {
        room.width = width;
        room.depth = width * lengthToWidth;
        room.height = std::max (minHeight, width * heightToWidth);
    };

    double low = 0.5, high = 400.0;

    // Halving works because the time rises with the width. For 1 s at absorption 0.2 it settles
    // near 9.6 m wide, 15.3 m deep and 4.3 m high.
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (low + high);
        shape (mid);
        (RoomImpulse::reverbTime (room, 1) < wanted ? low : high) = mid;
    }

    // The loop leaves room at the last width tried, so the final one is applied before the
    // positions are derived from it.
    shape (0.5 * (low + high));
    room.source = { room.width * 0.5, room.depth * 0.25, std::min (1.5, room.height * 0.5) };
    room.listener = { room.width * 0.5, room.depth * 0.75, std::min (1.5, room.height * 0.5) };
    return room;
}

juce::Image ResponseRoom::pictureOf (const juce::File& file, int width, int height)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = AudioFileRules::open (formats, file);

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return {};

    const auto length = (int) std::min (reader->lengthInSamples, (juce::int64) (reader->sampleRate * maxReadSeconds));
    juce::AudioBuffer<float> response (1, length);

    if (! reader->read (&response, 0, length, 0, true, false))
        return {};

    const auto seed = (juce::int64) file.getFullPathName().hashCode64();
    return RoomPicture::render (roomFor (reverbTime (response, reader->sampleRate), seed), width, height);
}
