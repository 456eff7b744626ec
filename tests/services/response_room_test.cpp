// The room pictured for a response of the user's own: its reverberation time read from the decay,
// the room sized by Sabine's formula for that time, and a picture drawn from a response file.

#include <gtest/gtest.h>

#include "content/ResponseRoom.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace response_room_test
{

namespace
{
constexpr double rate = 48000.0;

/** Noise whose energy falls by 60 dB in seconds: amplitude exp (-3 ln 10 t / seconds). */
juce::AudioBuffer<float> decayingNoise (double seconds, double length)
{
    // A 60 dB fall is an amplitude factor of 0.001. With seconds at 0.4 the envelope reaches it at
    // sample 19200, as 0.4 * 48000.
    juce::AudioBuffer<float> response (1, (int) (length * rate));
    // The fixed seed gives the same noise on each run, so the tolerances below are met or missed
    // repeatably.
    juce::Random random (7);

    for (int i = 0; i < response.getNumSamples(); ++i)
        response.setSample (0, i, (random.nextFloat() * 2.0f - 1.0f)
                                      * (float) std::exp (-3.0 * std::log (10.0) * i / rate / seconds));

    return response;
}
} // namespace

TEST (ResponseRoom, TheReverberationTimeIsReadFromTheDecay)
{
    // A length of 1.2 times the decay lets the noise fall by 72 dB, past the 60 dB that define the
    // time.
    for (const double seconds : { 0.4, 1.2, 3.0 })
        EXPECT_NEAR (ResponseRoom::reverbTime (decayingNoise (seconds, seconds * 1.2), rate), seconds, 0.05 * seconds) << seconds;

    // Silence and a buffer without samples have no decay to measure; both give exactly 0.
    juce::AudioBuffer<float> silent (1, 4800);
    silent.clear();
    EXPECT_EQ (ResponseRoom::reverbTime (silent, rate), 0.0);
    EXPECT_EQ (ResponseRoom::reverbTime (juce::AudioBuffer<float>(), rate), 0.0);
}

TEST (ResponseRoom, TheRoomHasTheTimeBySabineWithinTheHeldRange)
{
    // Pairs of time asked and time expected: 0 is raised to 0.2 s and 30 is held at 8 s, the
    // others pass unchanged.
    const std::pair<double, double> cases[] { { 0.5, 0.5 }, { 1.5, 1.5 }, { 4.0, 4.0 }, { 0.0, 0.2 }, { 30.0, 8.0 } };

    for (const auto& [asked, expected] : cases)
    {
        const auto room = ResponseRoom::roomFor (asked, 3);
        // Works the time back from the room's size and its middle absorption band, independently
        // of how roomFor chose them.
        const double sabine = 0.161 * room.width * room.depth * room.height
                              / (2.0 * (room.width * room.depth + room.width * room.height + room.depth * room.height) * room.absorption[1]);
        EXPECT_NEAR (sabine, expected, 0.01 * expected) << asked;
        EXPECT_GE (room.height, 2.5) << asked;
        EXPECT_GT (room.depth, room.width) << "seen along its longer side";
    }
}

TEST (ResponseRoom, AResponseFileGivesAPictureAndAnythingElseNone)
{
    // createTempFile only picks an unused name; the folder has to be created separately.
    const auto folder = juce::File::createTempFile ("responses");
    folder.createDirectory();
    const auto file = folder.getChildFile ("own.wav");
    {
        // The writer owns the stream. Leaving this block destroys it, which completes the WAV
        // header and closes the file before pictureOf reads it.
        const auto response = decayingNoise (1.0, 1.2);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples()));
    }

    const auto picture = ResponseRoom::pictureOf (file, 92, 46);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 92, 46));

    // The extension says WAV but the content is text, so no picture may come from it.
    const auto text = folder.getChildFile ("not.wav");
    text.replaceWithText ("no audio");
    EXPECT_FALSE (ResponseRoom::pictureOf (text, 92, 46).isValid());
    EXPECT_FALSE (ResponseRoom::pictureOf (folder.getChildFile ("missing.wav"), 92, 46).isValid());
    folder.deleteRecursively();
}

} // namespace response_room_test
