/*
 * Synthesises a room's impulse response and encodes it as a WAV file. render checks the room,
 * places the mirror-image reflections by their extra travel time, adds three bands of decaying
 * noise whose level follows from the absorption, and scales the sum to a fixed peak. Delays are
 * counted from the direct sound, so both parts share one time axis. writeWav takes such a
 * one-channel buffer and hands the finished bytes to AtomicFileWriter.
 */
#include "content/RoomImpulse.h"

#include "core/AtomicFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
using Filter = juce::dsp::IIR::Filter<double>;
using Coefficients = juce::dsp::IIR::Coefficients<double>;

// The comparisons are strict, so a point on a wall counts as outside.
bool inside (const RoomSpec::Point& p, const RoomSpec& room)
{
    return p.x > 0 && p.x < room.width && p.y > 0 && p.y < room.depth && p.z > 0 && p.z < room.height;
}

bool isUsable (const RoomSpec& room)
{
    // The range tests are negated so that a NaN size or absorption fails them too.
    for (const auto size : { room.width, room.depth, room.height })
        if (! (size >= 1.0 && size <= 100.0))
            return false;

    for (const auto alpha : room.absorption)
        if (! (alpha > 0.0 && alpha <= 1.0))
            return false;

    return inside (room.source, room) && inside (room.listener, room);
}

double distance (const RoomSpec::Point& a, const RoomSpec::Point& b)
{
    return std::sqrt ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

/** The coordinate of the source's mirror image m walls away along one axis (0 is the source). */
double mirrored (int m, double length, double coordinate)
{
    // Even images are shifted copies, odd ones reflected. With length 10 and coordinate 3, m = 1
    // gives 17, m = -1 gives -3 and m = 2 gives 23.
    return (m % 2 == 0) ? m * length + coordinate : (m + 1) * length - coordinate;
}

/** signal through a fourth-order Linkwitz-Riley section (two second-order Butterworth sections). */
std::vector<double> linkwitzRiley (const std::vector<double>& signal, Coefficients::Ptr coefficients)
{
    // The two sections share coefficients, but each needs its own filter state.
    Filter first (coefficients), second (coefficients);
    std::vector<double> result (signal.size());

    for (size_t i = 0; i < signal.size(); ++i)
        result[i] = second.processSample (first.processSample (signal[i]));

    return result;
}

// Scales the signal to an RMS of one, so that a later gain alone sets its energy; silence is left
// as it is.
void normaliseRms (std::vector<double>& signal)
{
    double sum = 0;

    for (const auto s : signal)
        sum += s * s;

    if (const auto rms = std::sqrt (sum / (double) signal.size()); rms > 0)
        for (auto& s : signal)
            s /= rms;
}
} // namespace

double RoomImpulse::volume (const RoomSpec& room)
{
    return room.width * room.depth * room.height;
}

double RoomImpulse::surface (const RoomSpec& room)
{
    return 2.0 * (room.width * room.depth + room.width * room.height + room.depth * room.height);
}

double RoomImpulse::reverbTime (const RoomSpec& room, int band)
{
    // A 10 x 8 x 3 m room has 240 cubic metres and 268 square metres; at absorption 0.2 it rings
    // for 38.64 / 53.6 = 0.72 s.
    return 0.161 * volume (room) / (surface (room) * room.absorption[(size_t) juce::jlimit (0, 2, band)]);
}

juce::AudioBuffer<float> RoomImpulse::render (const RoomSpec& room)
{
    if (! isUsable (room))
        return {};

    const double direct = distance (room.source, room.listener);

    // The gains below divide by the path length, so positions that nearly coincide are refused.
    if (direct < 0.1)
        return {};

    // Early reflections: the image sources, the direct sound at time zero.
    struct Image
    {
        double delay, gain;
    };

    std::vector<Image> images;
    // Absorption is a share of energy, so the amplitude kept at each wall is the square root of
    // the rest. The mid band serves for the whole spectrum here.
    const double wallReflection = std::sqrt (1.0 - room.absorption[1]);
    double lastDelay = 0;

    for (int mx = -maxReflectionOrder; mx <= maxReflectionOrder; ++mx)
        for (int my = -maxReflectionOrder; my <= maxReflectionOrder; ++my)
            for (int mz = -maxReflectionOrder; mz <= maxReflectionOrder; ++mz)
            {
                const int hits = std::abs (mx) + std::abs (my) + std::abs (mz);

                // hits is the number of walls the sound has met; a limit of three leaves 63
                // images, the source included.
                if (hits > maxReflectionOrder)
                    continue;

                const RoomSpec::Point image { mirrored (mx, room.width, room.source.x),
                                              mirrored (my, room.depth, room.source.y),
                                              mirrored (mz, room.height, room.source.z) };
                const double path = distance (image, room.listener);
                const double delay = (path - direct) / speedOfSound;
                images.push_back ({ delay, std::pow (wallReflection, hits) / path });
                lastDelay = juce::jmax (lastDelay, delay);
            }

    double longest = 0;
    for (int band = 0; band < 3; ++band)
        longest = juce::jmax (longest, reverbTime (room, band));

    // The slowest band sets the length: 0.72 s to fall 60 dB becomes 1.08 s for 90 dB. The second
    // term keeps the last reflection inside the buffer.
    const double end = juce::jmax (longest * tailDecayDb / 60.0, lastDelay + 0.01);

    if (end > maxSeconds)
        return {};

    const auto length = (size_t) std::ceil (end * sampleRate);
    // The spare samples leave room for the write to index + 1 below and are cut off afterwards.
    std::vector<double> response (length + 2, 0.0);

    for (const auto& image : images)
    {
        // Linear interpolation puts each arrival between two samples.
        const double position = image.delay * sampleRate;
        const auto index = (size_t) position;
        const double fraction = position - (double) index;
        // An arrival at position 100.25 puts 0.75 of its gain into sample 100 and 0.25 into sample
        // 101.
        response[index] += image.gain * (1.0 - fraction);
        response[index + 1] += image.gain * fraction;
    }

    response.resize (length);

    // The diffuse tail: one noise split into three bands, each decaying at its own time.
    juce::Random random (room.seed);
    std::vector<double> noise (length);

    for (auto& s : noise)
        s = random.nextDouble() * 2.0 - 1.0;

    // The middle and high bands are both split from this signal, so neither repeats what the low
    // band holds.
    const auto above = linkwitzRiley (noise, Coefficients::makeHighPass (sampleRate, lowCrossoverHz));
    std::array<std::vector<double>, 3> bands { linkwitzRiley (noise, Coefficients::makeLowPass (sampleRate, lowCrossoverHz)),
                                               linkwitzRiley (above, Coefficients::makeLowPass (sampleRate, highCrossoverHz)),
                                               linkwitzRiley (above, Coefficients::makeHighPass (sampleRate, highCrossoverHz)) };

    // Diffuse-field theory: the reverberant energy is 16 pi / A relative to a direct sound of energy
    // 1 / r^2 at r; each band carries a third of it.
    const double mixingTime = std::sqrt (volume (room)) / 1000.0;

    for (int band = 0; band < 3; ++band)
    {
        auto& signal = bands[(size_t) band];
        normaliseRms (signal);

        const double absorptionArea = surface (room) * room.absorption[(size_t) band];
        const double energy = 16.0 * juce::MathConstants<double>::pi / absorptionArea / 3.0;
        const double decayRate = 3.0 * std::log (10.0) / reverbTime (room, band); // amplitude: -60 dB at T
        // With unit RMS noise the decaying tail sums to about gain squared * sampleRate / (2 *
        // decayRate); setting that equal to energy gives this gain.
        const double gain = std::sqrt (energy * 2.0 * decayRate / sampleRate);

        for (size_t n = 0; n < length; ++n)
        {
            const double t = (double) n / sampleRate;
            // The tail fades in until the mixing time, about 15 ms for 240 cubic metres, so that
            // it does not cover the first reflections.
            const double onset = t < mixingTime ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t / mixingTime) : 1.0;
            response[n] += signal[n] * gain * std::exp (-decayRate * t) * onset;
        }
    }

    double peak = 0;
    for (const auto s : response)
        peak = juce::jmax (peak, std::abs (s));

    juce::AudioBuffer<float> result (1, (int) length);
    // One factor for the whole response keeps the balance between reflections and tail.
    const double scale = peak > 0 ? 0.89125 / peak : 0.0; // -1 dBFS

    for (size_t n = 0; n < length; ++n)
        result.setSample (0, (int) n, (float) (response[n] * scale));

    return result;
}

juce::Result RoomImpulse::writeWav (const juce::AudioBuffer<float>& response, const juce::File& target)
{
    if (response.getNumChannels() != 1 || response.getNumSamples() == 0)
        return juce::Result::fail ("Nothing to write");

    juce::MemoryBlock data;
    {
        // The block ends before data is used: destroying the writer completes the WAV header and
        // flushes the stream into data.
        juce::WavAudioFormat format;
        auto stream = std::make_unique<juce::MemoryOutputStream> (data, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, 1, 24, {}, 0));

        if (writer != nullptr)
            stream.release(); // the writer owns it now

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples()))
            return juce::Result::fail ("Could not encode " + target.getFileName());
    }

    // Encoding has succeeded by this point, so a failure above leaves the target untouched.
    return AtomicFileWriter::write (target, data);
}
