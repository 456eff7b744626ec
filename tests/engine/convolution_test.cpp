// The convolution stage: its output against a direct-form convolution, the three-second cut at the
// running rate, mono loading, loads from other threads, failed loads, and its scene format.

#include <gtest/gtest.h>

#include "ReverbTestSupport.h"
#include "core/FolderLayout.h"
#include "core/shared_state_fixture.h"
#include "engine/FIRImpulseFilter.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include "support/RequestRecorder.h"

namespace convolution_test
{

using namespace hollowtap::test;

namespace
{
// Wraps the shared-state fixture with a place to write responses. Tests here write real WAV files
// and load them through the stage, so the file reading, trimming and normalising are exercised
// along with the convolution.
class ConvolutionStage : public SharedStateTest
{
protected:
    // Builds a path and creates nothing, which is why a test can also use it to name a file that
    // is missing.
    juce::File scratchFile (const juce::String& name) const { return root.getChildFile ("files").getChildFile (name); }

    /** A response file at rate holding samples in channel 0. */
    juce::File writeResponse (const juce::String& name, const std::vector<float>& samples, double rate) const
    {
        const auto file = scratchFile (name);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a file.
        EXPECT_TRUE (writeFloatWav (file, monoBuffer (samples), rate));
        return file;
    }
};

/** A random response with near-silent stretches at both ends that the engine trims away. */
std::vector<float> randomResponse (size_t taps, unsigned seed)
{
    // The same taps and seed must give the same samples, because several tests call this once for
    // the file and again to work out the expected length.
    auto samples = noise (taps, 1.0f, seed);

    // The first 40 samples become +-5.0e-5 and the last 40 exactly zero, so 3000 taps keep 2920
    // samples of noise between them. With fewer than 40 taps the indices would run outside the
    // vector.
    for (size_t i = 0; i < 40; ++i)
    {
        samples[i] = (i % 2 == 0 ? 5.0e-5f : -5.0e-5f);
        samples[taps - 1 - i] = 0.0f;
    }

    return samples;
}
} // namespace

TEST_F (ConvolutionStage, TheOutputIsTheDirectConvolutionWithTheTrimmedNormalisedResponse)
{
    struct Pattern { const char* name; int prepared; std::vector<int> sizes; };
    // The last pattern prepares for 1024, its largest block, and its sizes add up to 2410. The
    // input is longer than that, so the list starts over and block boundaries fall at different
    // places in the response.
    const Pattern patterns[] = {
        { "single samples", 1, { 1 } },
        { "64", 64, { 64 } },
        { "512", 512, { 512 } },
        { "4096", 4096, { 4096 } },
        { "changing sizes", 1024, { 1, 17, 300, 64, 1024, 5, 999 } },
    };

    const auto response = randomResponse (3000, 7);
    const auto h = trimmedAndNormalised (response);
    const auto input = noise (2500, 0.5f, 11);
    auto x = input;
    // The full convolution has 2500 + h.size() - 1 samples. The zeros let the whole tail come out
    // and leave 65 more samples in which the output must have died away.
    x.resize (input.size() + h.size() + 64, 0.0f);
    const auto reference = directConvolution (x, h);

    double peak = 0.0;
    for (auto y : reference)
        peak = std::max (peak, std::abs (y));

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // The samples are written at the running rate itself, so nothing is resampled and the one
        // reference computed above holds for all three rates.
        const auto file = writeResponse ("random.wav", response, rate);

        for (const auto& pattern : patterns)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks: " + pattern.name);
            ConvolutionProcessor stage;
            stage.prepareToPlay (rate, pattern.prepared);
            ASSERT_TRUE (stage.loadImpulseFromFile (file).wasOk());
            // The comparison means nothing until the engine plays the new response, so the test
            // first waits for a response of the expected length.
            ASSERT_TRUE (settleResponse (stage, stage, (int) h.size(), rate, pattern.prepared));

            // The counter lives outside the lambda so that the pattern carries on from block to
            // block; the modulo takes it back to the first size.
            size_t next = 0;
            std::vector<float> right;
            const auto left = runThrough (stage, x, [&] { return pattern.sizes[next++ % pattern.sizes.size()]; }, &right);

            // Both outputs are held to one reference, since both channels get the same input and
            // the same mono response.
            double worst = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
                worst = std::max ({ worst, std::abs (left[i] - reference[i]), std::abs (right[i] - reference[i]) });

            // The tolerance is relative to the loudest reference sample, 80 dB below it, so it
            // does not depend on how loud the random response turns out.
            EXPECT_LE (worst, 1.0e-4 * peak);
        }
    }
}

TEST_F (ConvolutionStage, AResponseLongerThanThreeSecondsIsCutAtTheRunningRate)
{
    struct Row { double fileRate, runningRate; };
    const Row rows[] = { { 22050.0, 48000.0 }, { 48000.0, 48000.0 }, { 96000.0, 48000.0 }, { 48000.0, 44100.0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.fileRate) + " Hz file at " + juce::String (row.runningRate) + " Hz");

        // Ten seconds of loud noise: nothing for the trimming to take, so only the cut shortens it.
        auto samples = noise ((size_t) (10.0 * row.fileRate), 1.0f, 3);
        // Moves the samples away from zero on their own side: 0.02 becomes 0.12 and -0.02 becomes
        // -0.12, so no magnitude is left below 0.1.
        for (auto& s : samples)
            s = s < 0.0f ? s - 0.1f : s + 0.1f;

        const auto file = writeResponse ("long.wav", samples, row.fileRate);
        ConvolutionProcessor stage;
        stage.prepareToPlay (row.runningRate, 512);
        ASSERT_TRUE (stage.loadImpulseFromFile (file).wasOk());

        // Three seconds at 48000 Hz are 144000 samples whatever the file's rate. Counting in file
        // samples would give 66150 for the 22050 Hz file and 288000 for the 96000 Hz one, which is
        // why the rows mix rates.
        const int expected = (int) (ConvolutionProcessor::maxResponseSeconds * row.runningRate);
        EXPECT_TRUE (settleResponse (stage, stage, expected, row.runningRate, 512))
            << "plays " << stage.getCurrentResponseLength() << " samples";
    }
}

TEST_F (ConvolutionStage, AStereoFileIsLoadedAsItsFirstChannelForBothChannels)
{
    juce::AudioBuffer<float> stereo (2, 200);
    // A new AudioBuffer leaves its samples uninitialised, so they are cleared before the two
    // impulses go in.
    stereo.clear();
    stereo.setSample (0, 0, 1.0f);   // left: a unit impulse
    stereo.setSample (1, 100, 1.0f); // right: an echo the mono response must not have
    const auto file = scratchFile ("stereo.wav");
    ASSERT_TRUE (writeFloatWav (file, stereo, 48000.0));

    ConvolutionProcessor stage;
    stage.prepareToPlay (48000.0, 256);
    // The wait below is told just the expected length, and a length of 1 says little about which
    // response is playing, so the stage is primed before the load.
    ASSERT_TRUE (primeForOneSampleResponse (stage, stage, 48000.0, 256));
    ASSERT_TRUE (stage.loadImpulseFromFile (file).wasOk());
    ASSERT_TRUE (settleResponse (stage, stage, 1, 48000.0, 256));

    std::vector<float> impulse (256, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> right;
    const auto left = runThrough (stage, impulse, [] { return 256; }, &right);

    // Sample 0 must carry the impulse, which also rules out any delay. Sample 100 is where the
    // right channel's echo would appear if the second file channel had been used or mixed in.
    for (const auto* channel : std::initializer_list<const std::vector<float>*> { &left, &right })
    {
        EXPECT_NEAR ((*channel)[0], 0.125f, 1.0e-6f) << "one tap, normalised to 0.125";
        EXPECT_NEAR ((*channel)[100], 0.0f, 1.0e-6f);
    }
}

TEST_F (ConvolutionStage, AFailedLoadChangesNothing)
{
    const auto good = writeResponse ("good.wav", randomResponse (500, 5), 48000.0);
    const auto notAudio = scratchFile ("notes.wav");
    // The name ends in .wav, so the refusal has to come from the contents and not from the
    // extension.
    ASSERT_TRUE (notAudio.replaceWithText ("these are words, not samples"));

    ConvolutionProcessor stage;
    stage.prepareToPlay (48000.0, 128);
    ASSERT_TRUE (stage.loadImpulseFromFile (good).wasOk());
    // The same taps and seed as in good.wav, so this is the length the engine must reach and later
    // keep.
    const int length = (int) trimmedAndNormalised (randomResponse (500, 5)).size();
    ASSERT_TRUE (settleResponse (stage, stage, length, 48000.0, 128));

    // Finite samples whose energy overflows a float: normalised they would be silence or NaN.
    std::vector<float> huge (64, 0.0f);
    // The pattern is 3.0e38, 0, -3.0e38, 0. Each value is below the float limit of about 3.4e38,
    // but a single square, 9e76, is far beyond it.
    for (size_t i = 0; i < huge.size(); i += 2)
        huge[i] = i % 4 == 0 ? 3.0e38f : -3.0e38f;

    struct Row { const char* shows; juce::File file; };
    // The two huge files differ in rate alone: at 48000 Hz the samples are used as they are, at
    // 44100 Hz they go through the resampler, and both routes must end in a refusal.
    const Row rows[] = {
        { "a missing file", scratchFile ("missing.wav") },
        { "a file that is not audio", notAudio },
        { "samples of +-3e38 at the running rate", writeResponse ("huge48.wav", huge, 48000.0) },
        { "samples of +-3e38 to be resampled", writeResponse ("huge44.wav", huge, 44100.0) },
        { "a folder", root },
        { "no file at all", juce::File() },
    };

    for (const auto& row : rows)
    {
        // The rows share one stage, so a failure that left something behind would also show up in
        // the rows after it.
        EXPECT_TRUE (stage.loadImpulseFromFile (row.file).failed()) << row.shows;
        EXPECT_FALSE (stage.hasWaitingResponse()) << row.shows;
        EXPECT_EQ (stage.getRememberedFile(), good) << row.shows;
    }

    // Runs 4800 samples, a tenth of a second, so that a response queued by mistake would have
    // blocks in which to take over before the length is checked.
    runThrough (stage, std::vector<float> (4800, 0.0f), [] { return 128; });
    EXPECT_EQ (stage.getCurrentResponseLength(), length) << "the engine keeps its response";

    // Whatever reaches the preparation, no infinity or NaN leaves it.
    for (const double rate : { 48000.0, 44100.0, 96000.0 })
    {
        // Calls the preparation directly, past the refusal in the load, once at the source rate,
        // once resampled down to 44100 Hz and once up to 96000 Hz.
        const auto prepared = ResponsePreparation::atRate (ResponsePreparation::trim (monoBuffer (huge), 48000.0), rate);
        for (int i = 0; i < prepared.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (prepared.getSample (0, i))) << rate;
    }
}

TEST_F (ConvolutionStage, AResponseOfSamplesThatAreNotFiniteOrAllDenormalIsRefusedAndAnAllZeroOnePlaysSilence)
{
    const auto goodSamples = randomResponse (500, 5);
    const auto good = writeResponse ("good.wav", goodSamples, 48000.0);
    const int goodLength = (int) trimmedAndNormalised (goodSamples).size();

    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = 1.0e-42f;
    // Confirms the premise of the denormal rows: the smallest normal float is about 1.18e-38, so
    // 1.0e-42 must be classed as subnormal.
    ASSERT_EQ (std::fpclassify (denormal), FP_SUBNORMAL);

    auto oneInf = goodSamples;
    // Index 250 lies in the noise in the middle of the 500 samples, a part that trimming keeps.
    oneInf[250] = inf;
    auto oneNegativeInf = goodSamples;
    // Index 0 belongs to the near-silent lead-in, so this row requires the check for finite values
    // to cover the samples as read and not just what trimming would leave.
    oneNegativeInf[0] = -inf;
    auto denormalTail = goodSamples;
    // The file grows from 500 to 600 samples while the expected length stays goodLength, so the
    // denormal tail has to be trimmed off together with the zeros before it.
    denormalTail.insert (denormalTail.end(), 100, denormal);

    struct Row
    {
        const char* shows;
        std::vector<float> samples;
        const char* refusal;   // words the failure says, or null for a response that loads
        int playedLength;      // of a response that loads
    };

    // A response of nothing but zeros is accepted and plays as one sample, whereas one of nothing
    // but denormals is refused. A null refusal sends a row to the second half of the loop.
    const Row rows[] = {
        { "one infinite sample amid a good response", oneInf, "NaN or infinite", 0 },
        { "a negative infinity where it would be trimmed", oneNegativeInf, "NaN or infinite", 0 },
        { "every sample NaN", std::vector<float> (400, nan), "NaN or infinite", 0 },
        { "every sample 1e-42, a denormal", std::vector<float> (400, denormal), "denormal", 0 },
        { "a good response with a tail of denormals", denormalTail, nullptr, goodLength },
        { "every sample zero", std::vector<float> (400, 0.0f), nullptr, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        ConvolutionProcessor stage;
        stage.prepareToPlay (48000.0, 128);
        // Each row starts with a good response playing, so a refused file has something to leave
        // alone and an accepted one has something to replace.
        ASSERT_TRUE (stage.loadImpulseFromFile (good).wasOk());
        ASSERT_TRUE (settleResponse (stage, stage, goodLength, 48000.0, 128));

        const auto file = writeResponse ("crafted.wav", row.samples, 48000.0);
        const auto loaded = stage.loadImpulseFromFile (file, true);

        if (row.refusal != nullptr)
        {
            ASSERT_TRUE (loaded.failed());
            EXPECT_TRUE (loaded.getErrorMessage().contains (row.refusal)) << loaded.getErrorMessage();
            EXPECT_FALSE (stage.hasWaitingResponse());
            EXPECT_EQ (stage.getRememberedFile(), good) << "the previous response stays, and stays remembered";
            EXPECT_FALSE (stage.isResponseSilent());
            runThrough (stage, std::vector<float> (4800, 0.0f), [] { return 128; });
            EXPECT_EQ (stage.getCurrentResponseLength(), goodLength);
            continue;
        }

        ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
        EXPECT_EQ (stage.getRememberedFile(), file);
        ASSERT_TRUE (settleResponse (stage, stage, row.playedLength, 48000.0, 128));
        // Of the rows that load, just the all-zero one has a length of 1, so the length doubles as
        // the mark for silence here and below.
        EXPECT_EQ (stage.isResponseSilent(), row.playedLength == 1);

        double peak = 0.0;
        for (auto y : runThrough (stage, noise (2400, 0.5f, 3), [] { return 128; }))
            peak = std::max (peak, (double) std::abs (y));

        // The input is noise and the comparison with zero is exact, so any remainder of the good
        // response after the change would fail it.
        if (row.playedLength == 1)
            EXPECT_EQ (peak, 0.0) << "silence, as the response is";
        else
            EXPECT_GT (peak, 0.0);
    }
}

TEST_F (ConvolutionStage, ResponsesLoadedFromAnotherThreadWhileAudioRunsArriveWhole)
{
    const auto a = writeResponse ("a.wav", randomResponse (800, 1), 48000.0);
    const auto b = writeResponse ("b.wav", randomResponse (1600, 2), 48000.0);
    const int lengthB = (int) trimmedAndNormalised (randomResponse (1600, 2)).size();

    ConvolutionProcessor stage;
    stage.prepareToPlay (48000.0, 256);

    std::atomic<bool> loading { true };
    // The thread uses the stage, the files and the flag by reference, so it must be joined before
    // they go out of scope. No ASSERT stands between here and the join: an early return would
    // destroy a running thread and end the program.
    std::thread loader ([&] {
        for (int i = 0; i < 40; ++i)
        {
            // Even rounds load a and odd rounds load b. The last round is 39, so b must be both
            // the remembered file and the response that ends up playing.
            stage.loadImpulseFromFile (i % 2 == 0 ? a : b);
            juce::Thread::sleep (2);
        }
        // Cleared after the last load, so the audio loop below keeps running blocks for as long as
        // responses are arriving.
        loading = false;
    });

    const auto input = noise (256, 0.5f, 9);
    bool finite = true;

    while (loading)
        for (auto y : runThrough (stage, input, [] { return 256; }))
            finite = finite && std::isfinite (y);

    loader.join();
    EXPECT_TRUE (finite);
    EXPECT_EQ (stage.getRememberedFile(), b);
    EXPECT_TRUE (settleResponse (stage, stage, lengthB, 48000.0, 256)) << "the last load wins";
}

TEST_F (ConvolutionStage, ARateChangeReloadsTheRememberedFileAndTheEngineAddsNoLatency)
{
    const auto file = writeResponse ("second.wav", noise (48000, 1.0f, 4), 48000.0);
    const int trimmed = (int) trimmedAndNormalised (noise (48000, 1.0f, 4)).size();

    ConvolutionProcessor stage;
    stage.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (stage.loadImpulseFromFile (file).wasOk());
    ASSERT_TRUE (settleResponse (stage, stage, trimmed, 48000.0, 512));
    EXPECT_EQ (stage.getLatencySamples(), 0);

    stage.prepareToPlay (96000.0, 512);
    // No audio has run since the rate changed, so prepareToPlay itself must have put the response
    // in place. The length is exactly double because the trimmed response is what gets resampled.
    EXPECT_EQ (stage.getCurrentResponseLength(), 2 * trimmed) << "prepared straight away at the new rate";
    EXPECT_EQ (stage.getRememberedFile(), file);
    EXPECT_EQ (stage.getLatencySamples(), 0);

    stage.reset();
    EXPECT_EQ (stage.getRememberedFile(), juce::File()) << "a reset forgets the file";
    stage.prepareToPlay (48000.0, 512);
    // The file is forgotten, yet the length goes back from 2 * trimmed to trimmed, so the response
    // is prepared for the new rate from what the stage still holds.
    EXPECT_EQ (stage.getCurrentResponseLength(), trimmed) << "and keeps the response it had";
}

TEST_F (ConvolutionStage, HostBlocksLongerThanTheEngineTakesRunInPieces)
{
    ConvolutionProcessor stage;
    stage.prepareToPlay (48000.0, 16384);
    ASSERT_TRUE (primeForOneSampleResponse (stage, stage, 48000.0, 16384));
    // Loads from a buffer and not from a file. The single tap is normalised to 0.125, so the
    // output should be the input scaled by that, sample for sample.
    stage.loadImpulseResponse (monoBuffer ({ 1.0f }), 48000.0);
    ASSERT_TRUE (settleResponse (stage, stage, 1, 48000.0, 16384));

    auto input = noise (16384, 0.5f, 6);
    const auto output = runThrough (stage, input, [] { return 16384; });

    // A step of 997 is odd, so the 17 checks land at different offsets within pieces of a
    // power-of-two length. A piece that was skipped, repeated or shifted would break the match.
    for (size_t i = 0; i < input.size(); i += 997)
        EXPECT_NEAR (output[i], 0.125f * input[i], 1.0e-6f) << i;
}

TEST_F (ConvolutionStage, TheSceneFindsItsFileByPathInTheMediaFolderOrByPresetName)
{
    const auto media = mediaDirectory().getChildFile ("1").getChildFile ("Hollowtap");
    const auto hall = writeResponse ("Hall.wav", randomResponse (300, 8), 48000.0);
    ASSERT_TRUE (media.createDirectory());
    // Both copies have the same contents, so the rows can tell them apart by path alone, which is
    // what the remembered file is compared with.
    ASSERT_TRUE (hall.copyFileTo (media.getChildFile ("Hall.wav")));
    ASSERT_TRUE (hall.copyFileTo (media.getChildFile ("Big_Hall.wav")));

    struct Row { const char* shows; juce::String file, presetName; juce::File expected; bool asksService; };
    // The service is asked in one case: a relative name, found nowhere, with a preset name to ask
    // for. An empty file property ends the search at once, even though Big_Hall.wav exists for
    // that preset name.
    const Row rows[] = {
        { "an absolute path", hall.getFullPathName(), "", hall, false },
        { "a name in the media folder", "Hall.wav", "", media.getChildFile ("Hall.wav"), false },
        { "the preset's name, blanks as underscores", "elsewhere.wav", "Big Hall", media.getChildFile ("Big_Hall.wav"), false },
        { "a Windows path read from the root, not found", "C:\\Sounds\\Nowhere.wav", "", juce::File(), false },
        { "a relative name found nowhere", "Lost.wav", "Lost Room", juce::File(), true },
        { "a path that climbs out of the media folder, with no name to ask for", "../../Hall.wav", "", juce::File(), false },
        { "no file", "", "Big Hall", juce::File(), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // Declared before the stage, so it is in place before the stage can make a request and is
        // destroyed after it.
        RequestRecorder recorded;
        ConvolutionProcessor stage;
        juce::ValueTree scene ("Impulse_Tester");
        scene.setProperty ("file", row.file, nullptr);
        if (row.presetName.isNotEmpty())
            scene.setProperty ("preset_name", row.presetName, nullptr);

        stage.loadScene (scene);
        EXPECT_EQ (stage.getRememberedFile(), row.expected);
        EXPECT_EQ (recorded.of (stage.getWebClient()).size(), row.asksService ? 1u : 0u);

        juce::ValueTree saved ("Impulse_Tester");
        stage.saveScene (saved);
        // Saving writes the file that was found, not the text that was loaded: "Hall.wav" comes
        // back as a full path, and a name that was not found comes back empty.
        EXPECT_EQ (saved["file"].toString(), row.expected.getFullPathName());
    }
}

TEST_F (ConvolutionStage, TheNewestDownloadedResponseIsLoadedWhenDownloadsAreAnnounced)
{
    // The processor base's reply handling removes the finished downloads it sees; the stage still
    // gets to load the one it asked for, and of several the newest, whose announcement it drops.
    const auto folder = downloadDirectory().getChildFile ("API").getChildFile ("Media").getChildFile ("1")
                                           .getChildFile ("Hollowtap");
    ASSERT_TRUE (folder.createDirectory());
    const auto older = folder.getChildFile ("Lost_Room.wav"), newer = folder.getChildFile ("Found_Room.wav");
    ASSERT_TRUE (writeResponse ("Lost_Room.wav", randomResponse (300, 9), 48000.0).copyFileTo (older));
    ASSERT_TRUE (writeResponse ("Found_Room.wav", randomResponse (200, 10), 48000.0).copyFileTo (newer));

    ConvolutionProcessor stage;
    // The order of these two calls matters: the newer file is announced last and is the one the
    // stage must choose.
    stage.getWebClient().saveResponse (juce::URL (older), older.getFullPathName());
    stage.getWebClient().saveResponse (juce::URL (newer), newer.getFullPathName());
    // Calls the listener directly, so the test need not wait for a change message to be delivered.
    stage.changeListenerCallback (&stage.getWebClient());

    EXPECT_EQ (stage.getRememberedFile(), newer);
    EXPECT_TRUE (stage.getWebClient().getResponses().isEmpty());
}

TEST_F (ConvolutionStage, AResponseThatChangesEveryFewBlocksWhileAudioRunsOnlyEverCrossfades)
{
    // Two responses whose outputs for a constant input stay within [0, 0.18]: [1, 1] and [1, -1],
    // both normalised to taps of 0.125 / sqrt (2). Every output, mid-crossfade or not, is a weighted
    // mean of the two engines' outputs; anything outside is a click (a half-built or released engine).
    const double rate = 48000.0;
    ConvolutionProcessor stage;
    stage.prepareToPlay (rate, 64);
    // For a constant input of 1, [1, -1] settles at 0 and [1, 1] at two taps, about 0.177. Both
    // have two samples, so the waits for a length of 2 fit either one.
    stage.loadImpulseResponse (monoBuffer ({ 1.0f, -1.0f }), rate);
    ASSERT_TRUE (settleResponse (stage, stage, 2, rate, 64));

    std::atomic<bool> loading { true };
    std::thread loader ([&] {
        for (int i = 0; i < 200; ++i)
        {
            stage.loadImpulseResponse (monoBuffer ({ 1.0f, i % 2 == 0 ? 1.0f : -1.0f }), rate);
            juce::Thread::sleep (1);
        }
        loading = false;
    });

    const std::vector<float> ones (64, 1.0f);
    const float tap = 0.125f / std::sqrt (2.0f);
    // Started at the wrong ends on purpose: outputs lie between 0 and 0.18, so the first one
    // replaces both values.
    float lowest = 1.0f, highest = -1.0f;

    while (loading)
        for (const auto y : runThrough (stage, ones, [] { return 64; }))
        {
            lowest = std::min (lowest, y);
            highest = std::max (highest, y);
        }

    loader.join();
    EXPECT_GE (lowest, -1.0e-6f);
    // The upper bound is two taps of about 0.0884, with 1.0e-6 for rounding. Two engines added
    // together without weights could exceed it.
    EXPECT_LE (highest, 2.0f * tap + 1.0e-6f);
    EXPECT_TRUE (settleResponse (stage, stage, 2, rate, 64));
}

TEST_F (ConvolutionStage, OneChannelIsConvolvedAloneAndTheSecondJoinsLater)
{
    ConvolutionProcessor stage;
    stage.prepareToPlay (48000.0, 256);
    const auto response = randomResponse (3000, 12);
    stage.loadImpulseResponse (monoBuffer (response), 48000.0);
    const auto h = trimmedAndNormalised (response);
    ASSERT_TRUE (settleResponse (stage, stage, (int) h.size(), 48000.0, 256));

    auto x = noise (24 * 256, 0.5f, 13);
    const auto reference = directConvolution (x, h);
    juce::MidiBuffer midi;

    // The order matters: the mono pass comes first, so the second channel has not taken part in it
    // when the stereo pass begins.
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        // Drops the tail of the previous pass, which would otherwise be added to the start of this
        // one. The response stays loaded, since nothing reloads it before the comparison.
        stage.clearRunningState();
        std::vector<float> y;

        for (size_t done = 0; done < x.size(); done += 256)
        {
            juce::AudioBuffer<float> block (channels, 256);
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, x.data() + done, 256);
            stage.processBlock (block, midi);
            // Collects the last channel: channel 0 in the mono pass, and in the stereo pass
            // channel 1, the one that has just joined.
            y.insert (y.end(), block.getReadPointer (channels - 1), block.getReadPointer (channels - 1) + 256);
        }

        double worst = 0.0, peak = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            worst = std::max (worst, std::abs (y[i] - reference[i]));
            peak = std::max (peak, std::abs (reference[i]));
        }
        EXPECT_LE (worst, 1.0e-4 * peak);
    }
}

} // namespace convolution_test
