// The factory impulse responses against room acoustics: each band decays at its room's Sabine
// time, the response fades below -80 dB before it ends, and it stays mono and within 3 s.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "content/RoomImpulse.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace room_impulse_test
{

namespace
{
constexpr double fs = 48000.0;

/** Sabine's reverberation time, from the room's own description. */
double sabine (const RoomSpec& room, int band)
{
    const double volume = room.width * room.depth * room.height;
    const double surface = 2.0 * (room.width * room.depth + room.width * room.height + room.depth * room.height);
    return 0.161 * volume / (surface * room.absorption[(size_t) band]);
}

/** The response through two band-pass sections around centreHz. */
std::vector<double> bandOf (const juce::AudioBuffer<float>& response, double centreHz)
{
    auto coefficients = juce::dsp::IIR::Coefficients<double>::makeBandPass (fs, centreHz, 1.4);
    // Both filters share the coefficients but keep their own state, so they work as a cascade. The
    // steeper skirts keep neighbouring bands, which may decay more slowly, out of the measurement.
    juce::dsp::IIR::Filter<double> first (coefficients), second (coefficients);
    std::vector<double> out ((size_t) response.getNumSamples());

    for (int n = 0; n < response.getNumSamples(); ++n)
        out[(size_t) n] = second.processSample (first.processSample (response.getSample (0, n)));

    return out;
}

/** T20: the Schroeder decay curve's slope between -5 and -25 dB, extrapolated to 60 dB. */
double measuredReverbTime (const std::vector<double>& signal)
{
    std::vector<double> decay (signal.size());
    double energy = 0;

    // Sums the energy from the end backwards, so decay[i] is all the energy from sample i on. That
    // makes a smooth curve which never rises. The decrement sits in the condition because i is
    // unsigned and could not go below 0.
    for (size_t i = signal.size(); i-- > 0;)
        decay[i] = (energy += signal[i] * signal[i]);

    // Running sums for a least-squares line of level against time.
    double st = 0, sd = 0, stt = 0, std_ = 0;
    int count = 0;

    for (size_t i = 0; i < decay.size(); ++i)
    {
        // decay[0] is the total energy, so the curve starts at 0 dB.
        const double db = 10.0 * std::log10 (decay[i] / decay[0]);

        // Leaves out the first 5 dB, shaped by the direct sound, and the part below -25 dB, where
        // the end of the response bends the curve.
        if (db <= -5.0 && db >= -25.0)
        {
            const double t = (double) i / fs;
            st += t; sd += db; stt += t * t; std_ += t * db;
            ++count;
        }
    }

    // The slope is negative: -40 dB per second, for example, gives a time of 1.5 s.
    const double slope = (count * std_ - st * sd) / (count * stt - st * st); // dB per second
    return -60.0 / slope;
}
} // namespace

TEST (RoomImpulse, EachFactoryResponseIsMonoWithinThreeSecondsAndStartsWithTheDirectSound)
{
    for (const auto& preset : FactoryContent::presets())
    {
        SCOPED_TRACE (preset.name);
        const auto response = RoomImpulse::render (preset.room);

        ASSERT_EQ (response.getNumChannels(), 1);
        ASSERT_GT (response.getNumSamples(), 0);
        EXPECT_LE (response.getNumSamples(), (int) (3.0 * fs));

        // Compares absolute values, so a negative peak counts too.
        const auto peakIndex = std::distance (response.getReadPointer (0),
                                              std::max_element (response.getReadPointer (0), response.getReadPointer (0) + response.getNumSamples(),
                                                                [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        // One millisecond is 48 samples at this rate.
        EXPECT_LT (peakIndex, (long) (0.001 * fs)) << "nothing at the start for a trimmer to remove";
        // The expected peak is -1 dB of full scale, about 0.891.
        EXPECT_NEAR (response.getMagnitude (0, 0, response.getNumSamples()), std::pow (10.0, -1.0 / 20.0), 1.0e-4);
    }
}

TEST (RoomImpulse, EachResponseDecaysBelowMinus80DecibelsBeforeItEnds)
{
    for (const auto& preset : FactoryContent::presets())
    {
        SCOPED_TRACE (preset.name);
        const auto response = RoomImpulse::render (preset.room);
        const auto peak = response.getMagnitude (0, 0, response.getNumSamples());
        // -80 dB is a factor of 0.0001 relative to this response's own peak, not to full scale.
        const auto threshold = peak * std::pow (10.0f, -80.0f / 20.0f);

        int lastAbove = 0;
        for (int n = 0; n < response.getNumSamples(); ++n)
            if (std::abs (response.getSample (0, n)) > threshold)
                lastAbove = n;

        // The whole last tenth of the response lies below -80 dB: a cut there loses nothing audible.
        EXPECT_LT (lastAbove, response.getNumSamples() * 9 / 10);
        // At half the Sabine time the sound has fallen by only about 30 dB, so something above the
        // threshold must still be there. Without this check a lone click followed by silence would
        // pass.
        EXPECT_GT (lastAbove, (int) (0.5 * sabine (preset.room, 1) * fs)) << "the tail is really there";
    }
}

TEST (RoomImpulse, EachBandDecaysAtItsRoomsSabineTime)
{
    // One centre for each absorption band, in the same order as the indices passed to sabine().
    const double centres[] = { 125.0, 1000.0, 8000.0 };

    for (const auto& preset : FactoryContent::presets())
    {
        const auto response = RoomImpulse::render (preset.room);

        for (int band = 0; band < 3; ++band)
        {
            // The expected time comes from the room's description alone and the measured one from
            // the samples alone; they may differ by 20 percent.
            const double expected = sabine (preset.room, band);
            const double measured = measuredReverbTime (bandOf (response, centres[band]));
            EXPECT_NEAR (measured, expected, 0.2 * expected) << preset.name << ", band around " << centres[band] << " Hz";
        }
    }
}

TEST (RoomImpulse, TheSameRoomAlwaysGivesTheSameSamples)
{
    const auto& room = FactoryContent::presets().front().room;
    const auto a = RoomImpulse::render (room);
    const auto b = RoomImpulse::render (room);

    // Equal lengths must be certain first, since the byte comparison reads that many samples from
    // both buffers.
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_EQ (std::memcmp (a.getReadPointer (0), b.getReadPointer (0), sizeof (float) * (size_t) a.getNumSamples()), 0);

    // A copy that differs in nothing but the seed, so any change in the samples is due to it.
    auto reseeded = room;
    reseeded.seed += 1;
    const auto c = RoomImpulse::render (reseeded);
    EXPECT_NE (std::memcmp (a.getReadPointer (0), c.getReadPointer (0), sizeof (float) * (size_t) a.getNumSamples()), 0);
}

TEST (RoomImpulse, RoomsThatCannotFitOrAreNoRoomsRenderNothing)
{
    // The volume is 45000 and the surface 8100, so Sabine gives 0.161 * 45000 / (8100 * 0.05),
    // about 17.9 s. A 90 dB tail would take 1.5 times that, about 27 s.
    RoomSpec cathedral;
    cathedral.width = 60; cathedral.depth = 30; cathedral.height = 25;
    cathedral.source = { 10, 10, 2 };
    cathedral.listener = { 40, 20, 2 };
    cathedral.absorption = { 0.05, 0.05, 0.05 };
    EXPECT_GT (RoomImpulse::reverbTime (cathedral, 1), 2.0);
    EXPECT_EQ (RoomImpulse::render (cathedral).getNumSamples(), 0) << "a 90 dB tail would outlast 3 s";

    auto outside = FactoryContent::presets().front().room;
    // A negative coordinate puts the listener beyond a wall; an empty buffer is the answer, not an
    // exception.
    outside.listener.x = -1;
    EXPECT_EQ (RoomImpulse::render (outside).getNumSamples(), 0);

    auto noAbsorption = FactoryContent::presets().front().room;
    // One band without absorption is enough to refuse the room: Sabine's formula divides by it, so
    // its decay would never end.
    noAbsorption.absorption[1] = 0;
    EXPECT_EQ (RoomImpulse::render (noAbsorption).getNumSamples(), 0);
}

TEST (RoomImpulse, AResponseIsWrittenAsAMono24BitWave)
{
    const auto response = RoomImpulse::render (FactoryContent::presets().back().room);
    const auto file = juce::File::createTempFile (".wav");
    ASSERT_TRUE (RoomImpulse::writeWav (response, file).wasOk());

    juce::WavAudioFormat format;
    // The reader takes over the released stream; the true has it deleted as well when the file
    // cannot be opened as WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, fs);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    ASSERT_EQ (reader->lengthInSamples, (juce::int64) response.getNumSamples());

    juce::AudioBuffer<float> read (1, response.getNumSamples());
    reader->read (&read, 0, response.getNumSamples(), 0, true, false);

    // Checks every 97th sample to keep the number of assertions low. The tolerance is 1 / 2^23,
    // one step of a 24-bit sample, which allows for rounding on writing.
    for (int n = 0; n < response.getNumSamples(); n += 97)
        ASSERT_NEAR (read.getSample (0, n), response.getSample (0, n), 1.0f / 8388608.0f) << n;

    file.deleteFile();
}

} // namespace room_impulse_test
