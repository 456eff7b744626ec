/*
 * Drives a spectrum analyser with synthetic signals and checks its sizing, feeding, transforms,
 * mel bands and bookkeeping. Audio goes in by block, is mixed to mono and waits in a pipe. The
 * tests either drain that pipe to see exactly what was pushed, or ask for a spectrum and compare
 * it with values computed independently here. The sample rate lives in a state shared between
 * tests and analysers, so it has to be set along with the analyser's own preparation. Two tests
 * add a second thread to check that feeding neither waits for a resolution change nor breaks under
 * one.
 */
#include <gtest/gtest.h>

#include "../core/shared_state_fixture.h"
#include "core/globals.h"
#include "engine/FFT.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace fft_processor_test
{

using hollowtap::test::AllocationCounter;

namespace
{
constexpr double twoPi = 6.283185307179586;

// Holds the shared state for the length of a test, and supplies signal sources and a second,
// independent calculation of the mel band layout. The expected values come from these helpers, so
// a change to the analyser's band rules has to be matched in bandEdges.
class FFTProcessorTest : public hollowtap::test::SharedStateTest
{
protected:
    // A SharedResourcePointer refers to one process-wide instance that lives as long as some
    // pointer to it does, so a rate stored through this member is seen by other holders of the
    // same type.
    juce::SharedResourcePointer<MySharedData> shared;

    /** Prepares the analyser as its owner would, with the master's rate stored in the shared state. */
    static void prepare (FFTProcessor& analyser, MySharedData& sharedState, double rate, int block)
    {
        // Stored first, so the new rate is already in the shared state when the analyser prepares
        // itself.
        sharedState.setSampleRateAndBlockSize (rate, block);
        analyser.prepareToPlay (rate, block);
    }

    /** Feeds a stereo signal in blocks of blockSize through the analyser's own processing. */
    static void feed (FFTProcessor& analyser, const std::vector<float>& left, const std::vector<float>& right, int blockSize)
    {
        // Both channels must hold at least left.size() samples, since only the left one sets the
        // loop's end, and blockSize must be positive or the loop would not advance. A new buffer
        // is made per block, so this helper cannot be used where allocations are counted.
        juce::MidiBuffer midi;

        for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
        {
            // The last block shrinks to what is left, so the signal's length need not be a
            // multiple of blockSize.
            const int n = (int) std::min ((size_t) blockSize, left.size() - start);
            juce::AudioBuffer<float> block (2, n);
            block.copyFrom (0, 0, left.data() + start, n);
            block.copyFrom (1, 0, right.data() + start, n);
            analyser.processBlock_internal (block, midi);
        }
    }

    static std::vector<float> sine (double frequency, double rate, int n, float amplitude)
    {
        std::vector<float> x ((size_t) n);

        // The angle is computed afresh from i in double and narrowed only at the end, so no phase
        // error builds up over a long signal.
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (twoPi * frequency * i / rate);

        return x;
    }

    static std::vector<float> noise (int n, unsigned seed)
    {
        // A fixed seed makes the sequence repeatable: two calls with the same n and seed return
        // the same samples.
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
        std::vector<float> x ((size_t) n);

        for (auto& v : x)
            v = distribution (generator);

        return x;
    }

    /** Everything waiting in a pipe, oldest first. */
    static std::vector<float> drainAll (FFTProcessor::FFT_DataPipe& pipe)
    {
        // Asks for exactly as many samples as are waiting, so nothing older is mixed in. Draining
        // also empties the pipe, which lets a test reuse one analyser for several cases.
        const int n = pipe.getNumReady();
        std::vector<float> out ((size_t) n);
        pipe.drain (out.data(), n);
        return out;
    }

    /** Band edges as the analyser defines them: centres on the mel mapping of i / N, neighbours'
        centres as edges, the outer bands mirrored (the last band's rule first). */
    static std::pair<double, double> bandEdges (int i, int numBands)
    {
        // The limit matters for band 0, whose lower neighbour would be at proportion -1 / N. The
        // upper neighbour of the last band is at N / N = 1, which is still in range.
        const auto at = [numBands] (int band)
        {
            return (double) AudioSpectrumMel.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) band / (float) numBands));
        };
        const double c = at (i);
        double l = at (i - 1), u = at (i + 1);

        // The order of the two rules decides the single-band case. With N = 1, c and l are both 20
        // Hz, so this rule gives u = 20 and the next gives l = 20, a band of no width. Run the
        // other way round, l would first fall far below zero and u would then stay at the top of
        // the range.
        if (i == numBands - 1)
            u = c + (c - l);
        if (i == 0)
            l = c - (u - c);

        return { l, u };
    }

    /** A band is empty when no bin frequency k * rate / length (below Nyquist) falls inside it. */
    static bool noBinInside (int i, int numBands, double rate, int length)
    {
        const auto [l, u] = bandEdges (i, numBands);
        const double binHz = rate / length;

        // Counts from k = 0, so the direct current bin takes part, and both edges are inclusive.
        // At 44.1 kHz and length 2048 the bins lie at 0, 21.5, 43.1 Hz and so on, so a band from
        // 25 to 40 Hz would be empty.
        for (int k = 0; k < length / 2; ++k)
            if (k * binHz >= l && k * binHz <= u)
                return false;

        return true;
    }
};

// Counts change messages so that a test can compare the number before and after an action. The
// counter is atomic, so it may be read from a thread other than the one delivering the callback.
struct ChangeCounter : juce::ChangeListener
{
    std::atomic<int> calls { 0 };
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
};
} // namespace

//==============================================================================
TEST_F (FFTProcessorTest, IsTheTypeTwelveAnalyserThatStartsEnabledAtLength2048WithAPeriodicHannWindow)
{
    FFTProcessor analyser;

    EXPECT_EQ (analyser.getName(), "FFT Processor");
    EXPECT_EQ (analyser.getTypeCode(), 12);
    EXPECT_EQ (analyser.getEnabledParam().getParamValue(), 1.0f);
    EXPECT_EQ (analyser.getFFTSize(), 2048);
    EXPECT_EQ (analyser.getSpacing(), 1024.0f);
    EXPECT_EQ (analyser.getNoteName(), "");

    const auto& window = analyser.getWindow();
    ASSERT_EQ (window.size(), 2048);

    // The divisor 2048 is what makes the window periodic. A symmetric one would divide by 2047 and
    // reach zero at index 2047, where this one is still about 2.4e-6, more than the tolerance.
    for (int i : { 0, 1, 512, 1024, 1500, 2047 })
        EXPECT_NEAR (window[i], 0.5 * (1.0 - std::cos (twoPi * i / 2048.0)), 1.0e-6) << i;

    // The create functions return raw pointers that the caller owns. Declared after the analyser,
    // these owners are destroyed before it, so neither component outlives the object it came from.
    std::unique_ptr<juce::Component> view (analyser.createNativeUI()), graph (analyser.createFFTGraph());
    EXPECT_NE (view, nullptr);
    EXPECT_NE (graph, nullptr);
}

TEST_F (FFTProcessorTest, ResolutionRoundsUpToAPowerOfTwoAndAnnouncesOnlyRealChanges)
{
    FFTProcessor analyser;
    ASSERT_TRUE (hollowtap::test::waitForQuietLibrary (*shared));
    ChangeCounter listener;
    analyser.addChangeListener (&listener);

    struct Case { const char* what; int request, expected; bool announced; };
    // The order of the rows matters, as each starts from the size the previous one left. The
    // analyser begins at 2048, so 1000 is a change to 1024, the following 1024 is none, and -5 is
    // silent only because 0 has already brought the size down to 2.
    const Case cases[] = {
        { "1000 rounds up",                 1000, 1024, true },
        { "a power of two stays",           1024, 1024, false },
        { "one above a power doubles",      1025, 2048, true },
        { "nothing asks for the smallest",  0,    2,    true },
        { "a negative size is the smallest", -5,  2,    false },
        { "an absurd size is capped",       std::numeric_limits<int>::max(), 1 << 20, true },
    };

    for (const auto& c : cases)
    {
        // Compared as a difference, since the count carries over from row to row. The test asks
        // only whether a message came, not how many, because a broadcaster may merge several
        // changes into one callback.
        const int before = listener.calls;
        analyser.setResolution (c.request, true);
        EXPECT_EQ (analyser.getFFTSize(), c.expected) << c.what;
        EXPECT_EQ (analyser.getWindow().size(), c.expected) << c.what;
        // Change messages are delivered through the message loop, so without pumping it the count
        // would not yet show the change.
        hollowtap::test::pumpMessages (30);
        EXPECT_EQ (listener.calls > before, c.announced) << c.what;
    }

    // The listener is declared after the analyser and so destroyed first; removing it keeps the
    // analyser from holding a dangling pointer.
    analyser.removeChangeListener (&listener);
}

TEST_F (FFTProcessorTest, PreparingSetsTheLengthToATenthOfASecondRoundedUpToAPowerOfTwo)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        FFTProcessor analyser;
        prepare (analyser, *shared, rate, 512);

        // Worked out independently of the analyser: 44100 Hz gives 4410 samples and thus 8192,
        // 96000 Hz gives 9600 and thus 16384, and 192000 Hz gives 19200 and thus 32768.
        int expected = 1;
        while (expected < (int) (0.1 * rate))
            expected *= 2;

        EXPECT_EQ (analyser.getFFTSize(), expected) << rate;
    }

    FFTProcessor analyser;
    prepare (analyser, *shared, 48000.0, 256);
    analyser.setResMs (250.0f, true); // 12000 samples
    EXPECT_EQ (analyser.getFFTSize(), 16384);
    // Not-a-number has no meaningful conversion to an integer, so it has to end at the smallest
    // length rather than at an arbitrary one.
    analyser.setResMs (std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_EQ (analyser.getFFTSize(), 2);
}

//==============================================================================
TEST_F (FFTProcessorTest, EachBlockPushesItsMonoMixAndLeavesTheAudioAlone)
{
    struct Case { const char* what; int channels; float left, right, pushed; };
    // The right value is ignored in the mono row. Averaging that block as if it had a silent
    // second channel would push 0.25 instead of 0.5.
    const Case cases[] = {
        { "opposite channels cancel",       2, 1.0f, -1.0f, 0.0f },
        { "stereo is averaged",             2, 0.2f, 0.6f,  0.4f },
        { "a mono block is pushed unscaled", 1, 0.5f, 0.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        // A new analyser per row starts with an empty pipe and a last block time of 0, so the
        // checks below cannot pass on leftovers.
        FFTProcessor analyser;
        prepare (analyser, *shared, 44100.0, 512);

        juce::AudioBuffer<float> block (c.channels, 300);
        // An AudioBuffer does not initialise its samples when constructed with a size.
        block.clear();
        juce::FloatVectorOperations::fill (block.getWritePointer (0), c.left, 300);
        if (c.channels > 1)
            juce::FloatVectorOperations::fill (block.getWritePointer (1), c.right, 300);

        juce::AudioBuffer<float> original;
        // A deep copy, needed because the analyser gets the block by reference and could write to
        // it.
        original.makeCopyOf (block);
        juce::MidiBuffer midi;
        analyser.processBlock_internal (block, midi);

        const auto pushed = drainAll (analyser.getPipe());
        ASSERT_EQ (pushed.size(), 300u) << c.what;
        for (float v : pushed)
            ASSERT_FLOAT_EQ (v, c.pushed) << c.what;

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ (block.getSample (ch, i), original.getSample (ch, i)) << c.what;

        EXPECT_GT (analyser.getLastBlockTime(), 0u) << c.what;
    }
}

TEST_F (FFTProcessorTest, ABlockOfAtLeastTheAnalysisLengthPushesOnlyItsNewestLengthMinusOneSamples)
{
    FFTProcessor analyser;
    prepare (analyser, *shared, 44100.0, 512); // length 8192; the mono mix goes through a 1024-sample buffer
    ASSERT_EQ (analyser.getFFTSize(), 8192);

    struct Case { int blockLength, expectedFirst, expectedCount; };
    // At length 8192 a block contributes at most 8191 samples. Of 10000, the first 1809 are
    // skipped, so the pushed values run from 1809 to 9999; of 8192, only sample 0 is lost.
    const Case cases[] = {
        { 10000, 10000 - 8191, 8191 },
        { 8192,  1,            8191 },
        { 8191,  0,            8191 },
        { 3000,  0,            3000 },
    };

    for (const auto& c : cases)
    {
        // Each sample holds its own index, so a pushed value tells where it came from. Whole
        // numbers of this size are exact in a float, and averaging two equal channels returns them
        // unchanged, which allows exact comparison.
        std::vector<float> ramp ((size_t) c.blockLength);
        for (int i = 0; i < c.blockLength; ++i)
            ramp[(size_t) i] = (float) i;

        // Passing the block length as blockSize sends the whole ramp in a single call; smaller
        // blocks would not meet the limit.
        feed (analyser, ramp, ramp, c.blockLength);
        const auto pushed = drainAll (analyser.getPipe());

        ASSERT_EQ ((int) pushed.size(), c.expectedCount) << c.blockLength;
        for (int i = 0; i < c.expectedCount; ++i)
            ASSERT_EQ (pushed[(size_t) i], (float) (c.expectedFirst + i)) << c.blockLength << " at " << i;
    }
}

TEST_F (FFTProcessorTest, ADisabledAnalyserPushesNothingAndKeepsItsLastBlockTime)
{
    FFTProcessor analyser;
    prepare (analyser, *shared, 44100.0, 512);
    analyser.getEnabledParam().setParamValue (0.0f);

    const std::vector<float> x (512, 0.25f);
    feed (analyser, x, x, 512);

    EXPECT_EQ (analyser.getNumReadyInQueue(), 0);
    EXPECT_EQ (analyser.getLastBlockTime(), 0u);
}

TEST_F (FFTProcessorTest, TheBaseRoadFeedsTheAnalyserInBlocksOfAnySize)
{
    FFTProcessor analyser;
    prepare (analyser, *shared, 48000.0, 64);
    juce::MidiBuffer midi;

    int total = 0;
    // The sizes run from a single sample to far more than the 64 prepared for. Their sum, 1082, is
    // below the analysis length of 8192, so each sample should still be waiting at the end.
    for (int n : { 1, 17, 64, 1000 })
    {
        juce::AudioBuffer<float> block (2, n);
        juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.5f, n);
        juce::FloatVectorOperations::fill (block.getWritePointer (1), -0.5f, n);
        analyser.processBlock (block, midi);
        total += n;
    }

    const auto pushed = drainAll (analyser.getPipe());
    ASSERT_EQ ((int) pushed.size(), total);
    for (float v : pushed)
        ASSERT_EQ (v, 0.0f);
}

TEST_F (FFTProcessorTest, FeedingNeverAllocates)
{
    FFTProcessor analyser;
    prepare (analyser, *shared, 44100.0, 512);
    juce::MidiBuffer midi;

    // The buffers are built and cleared before the counter starts, so their own allocations are
    // not counted. The 10000-sample block is longer than the analysis length and so covers the
    // shortened path too.
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int n : { 1, 511, 512, 10000 })
        blocks.emplace_back (2, n);
    for (auto& b : blocks)
        b.clear();

    // Must come after the setup above, as anything allocated from here on could count against the
    // analyser.
    AllocationCounter allocations;

    for (auto& b : blocks)
    {
        analyser.processBlock_internal (b, midi);
        analyser.process_difference (b, b);
    }

    EXPECT_EQ (allocations.count(), 0u);
}

TEST_F (FFTProcessorTest, AFeedThatMeetsAResolutionChangeDropsItsBlockInsteadOfWaiting)
{
    FFTProcessor analyser;
    prepare (analyser, *shared, 44100.0, 512);

    std::atomic<bool> held { false }, release { false };
    // The lock has to be held by another thread: a juce::CriticalSection is re-entrant, so this
    // thread could take it again and would never meet a conflict.
    std::thread changer ([&]
    {
        const juce::ScopedLock lock (analyser.dataLock);
        held = true;
        while (! release)
            std::this_thread::yield();
    });

    // Waits until the lock is really taken; otherwise the feed could run first and push its block
    // normally.
    while (! held)
        std::this_thread::yield();

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    // The lock is released only after both calls return, so a feed that waited for it would hang
    // the test here rather than fail an expectation.
    analyser.processBlock_internal (block, midi);
    analyser.process_difference (block, block);

    // Has to precede the join, because the other thread spins until it sees this flag.
    release = true;
    changer.join();

    EXPECT_EQ (analyser.getNumReadyInQueue(), 0);
    EXPECT_EQ (analyser.getDiffPipe().getNumReady(), 0);
}

TEST_F (FFTProcessorTest, ResolutionChangesWhileAnotherThreadFeedsKeepSizesConsistent)
{
    FFTProcessor analyser;
    prepare (analyser, *shared, 44100.0, 256);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        int phase = 0;

        while (! stop)
        {
            // The phase runs on from block to block, so the signal is one continuous sine.
            for (int i = 0; i < 256; ++i, ++phase)
            {
                block.setSample (0, i, (float) std::sin (0.05 * phase));
                block.setSample (1, i, (float) std::sin (0.05 * phase));
            }

            analyser.processBlock_internal (block, midi);
            analyser.process_difference (block, block);
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 60; ++round)
    {
        // Cycles through 1024, 4096 and 2048. Neighbouring rounds never ask for the same length,
        // so each call is a real change made while the other thread feeds, and the spectra are
        // read straight after it.
        analyser.setResolution (round % 3 == 0 ? 1024 : round % 3 == 1 ? 4096 : 2048, true);
        const auto& bands = analyser.getMelSpectrum (64, true);
        const auto& diff = analyser.getMelDiffSpec (64);
        ASSERT_GE (bands.size(), 64);
        // Sizes or data mixed from two lengths could give infinities or not-a-number here, so
        // finite values are the condition, not particular ones.
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (diff[i]));
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    stop = true;
    audio.join();
}

//==============================================================================
TEST_F (FFTProcessorTest, AOneKilohertzSinePeaksInTheBandWhoseCentreIsNearestOnTheMelScale)
{
    struct Case { double rate; int bands; };
    const Case cases[] = { { 44100.0, 64 }, { 48000.0, 128 }, { 96000.0, 100 }, { 44100.0, 32 } };

    for (const auto& c : cases)
    {
        FFTProcessor analyser;
        prepare (analyser, *shared, c.rate, 512);

        // Exactly one analysis length of tone, so the spectrum is not diluted by silence from
        // before the feed.
        const auto x = sine (1000.0, c.rate, analyser.getFFTSize(), 0.5f);
        feed (analyser, x, x, 512);

        // Band i is centred on proportion i / N of the mel range.
        const int expected = (int) std::lround (c.bands * AudioSpectrumMel.convertTo0to1 (1000.0f));

        const auto bands = analyser.getMelSpectrum (c.bands, true);
        int peak = 0;
        for (int i = 1; i < c.bands; ++i)
            if (bands[i] > bands[peak])
                peak = i;

        EXPECT_EQ (peak, expected) << c.rate << " Hz, " << c.bands << " bands";

        // Far from the tone only the window's leakage and rounding remain.
        const int farBand = (int) (c.bands * AudioSpectrumMel.convertTo0to1 (8000.0f));
        // The bands are log10 of magnitude, so a distance of 3 means the tone's band is over 1000
        // times, or 60 dB, above the one near 8 kHz.
        EXPECT_GT (bands[peak] - bands[farBand], 3.0f) << c.rate << " Hz, " << c.bands << " bands";
    }
}

TEST_F (FFTProcessorTest, ASpectrumIsRefreshedOnlyWhenMoreThanAnEighthOfTheLengthIsWaiting)
{
    FFTProcessor analyser;
    prepare (analyser, *shared, 44100.0, 512);
    const int length = analyser.getFFTSize();

    const auto x = sine (1000.0, 44100.0, length, 0.5f);
    feed (analyser, x, x, 512);
    // Reading the spectrum takes in the waiting samples, so the count towards the threshold starts
    // again from here.
    const auto first = analyser.getMelSpectrum (64, true);

    // 1000 samples of silence wait, below the threshold of 8192 / 8 = 1024.
    feed (analyser, std::vector<float> (1000, 0.0f), std::vector<float> (1000, 0.0f), 500);
    EXPECT_EQ (analyser.getMelSpectrum (64, true), first);

    // A full length of silence is enough for a new, silent spectrum.
    feed (analyser, std::vector<float> ((size_t) length, 0.0f), std::vector<float> ((size_t) length, 0.0f), 512);
    const auto silent = analyser.getMelSpectrum (64, true);
    // Bands without a bin hold the marker -1 whatever the signal, so they are left out of the
    // check for silence.
    for (int i = 0; i < 64; ++i)
        if (silent[i] != -1.0f)
            EXPECT_FLOAT_EQ (silent[i], -10.0f) << i; // log10 of the 1e-10 floor
}

TEST_F (FFTProcessorTest, BandsThatNoBinReachesAreEmptyAndGiveNoDifference)
{
    FFTProcessor analyser; // length 2048 until prepared: bins 21.5 Hz apart at the shared 44.1 kHz
    const int length = analyser.getFFTSize();
    const double rate = shared->getSampleRate();
    constexpr int numBands = 128;

    const auto x = noise (length, 3);
    // Sent as one block of the full length, so 2047 samples are pushed, well above the 2048 / 8 =
    // 256 needed for a refresh. Noise puts some level in all parts of the spectrum, so a band
    // reads as empty because of its edges and not for lack of signal.
    feed (analyser, x, x, length);

    const auto bands = analyser.getMelSpectrum (numBands, true);
    int empty = 0;

    for (int i = 0; i < numBands; ++i)
    {
        const bool expectEmpty = noBinInside (i, numBands, rate, length);
        empty += expectEmpty ? 1 : 0;
        EXPECT_EQ (bands[i] == -1.0f, expectEmpty) << "band " << i;
    }

    // Guards the loop above against proving nothing: with no empty band, or with nearly all of
    // them empty, its comparison would say little.
    EXPECT_GT (empty, 0);
    EXPECT_LT (empty, numBands / 2);

    // A single band has its edges collapse onto its centre at 20 Hz.
    feed (analyser, x, x, length);
    EXPECT_EQ (analyser.getMelSpectrum (1, false)[0], -1.0f);

    FFTProcessor differ;
    juce::AudioBuffer<float> signal (1, length);
    signal.copyFrom (0, 0, x.data(), length);
    juce::AudioBuffer<float> louder;
    louder.makeCopyOf (signal);
    louder.applyGain (2.0f);
    // The second signal is twice the first, so a band with bins would show log10 (2) = 0.301. An
    // exact 0 therefore comes from the rule for empty bands and not from equal levels.
    differ.process_difference (signal, louder);
    const auto diff = differ.getMelDiffSpec (numBands);

    for (int i = 0; i < numBands; ++i)
        if (noBinInside (i, numBands, rate, length))
            EXPECT_EQ (diff[i], 0.0f) << "band " << i;
}

TEST_F (FFTProcessorTest, TheDifferenceSpectrumIsZeroForIdenticalSignalsAndTheLevelRatioOtherwise)
{
    FFTProcessor analyser;
    prepare (analyser, *shared, 48000.0, 480);
    const int length = analyser.getFFTSize();
    constexpr int numBands = 96;

    struct Case { const char* what; float gain; };
    const Case cases[] = { { "identical", 1.0f }, { "twice as loud", 2.0f }, { "a tenth", 0.1f } };

    for (const auto& c : cases)
    {
        const auto x = noise (length, 11);

        for (int start = 0; start < length; start += 480)
        {
            // 8192 is not a multiple of 480: 17 full blocks cover 8160 samples and the last one
            // holds 32.
            const int n = std::min (480, length - start);
            juce::AudioBuffer<float> first (1, n), second (1, n);
            first.copyFrom (0, 0, x.data() + start, n);
            second.copyFrom (0, 0, x.data() + start, n);
            second.applyGain (c.gain);
            analyser.process_difference (first, second);
        }

        const auto diff = analyser.getMelDiffSpec (numBands);
        // The difference is the second signal relative to the first, so the sign matters: gains of
        // 1, 2 and 0.1 give 0, 0.301 and -1.
        const float expected = std::log10 (c.gain); // the bands are log10 of linear magnitudes

        for (int i = 0; i < numBands; ++i)
        {
            if (noBinInside (i, numBands, 48000.0, length))
                EXPECT_EQ (diff[i], 0.0f) << c.what << ", band " << i;
            else
                EXPECT_NEAR (diff[i], expected, 1.0e-4) << c.what << ", band " << i;
        }
    }
}

TEST_F (FFTProcessorTest, TwoSignalsOfDifferentLengthsStayAligned)
{
    FFTProcessor analyser;
    juce::AudioBuffer<float> longer (2, 700), shorter (1, 500);
    longer.clear();
    shorter.clear();

    // Both pipes take only the 500 samples the two signals share. Pushing 700 into one would leave
    // the pair 200 samples apart, and later spectra would compare different moments.
    analyser.process_difference (longer, shorter);

    EXPECT_EQ (analyser.getPipe().getNumReady(), 500);
    EXPECT_EQ (analyser.getDiffPipe().getNumReady(), 500);
    EXPECT_GT (analyser.getLastBlockTime(), 0u);
}

TEST_F (FFTProcessorTest, ADrainHandsOutTheNewestSamplesEvenFromALongerRing)
{
    FFTProcessor analyser;
    auto& pipe = analyser.getPipe();

    std::vector<float> scratch (2000);
    // Fills the ring with 2000 old samples first. The later drain of 100 must return the ramp and
    // not a stretch of this noise, and must leave the ring at its longer size.
    const auto old = noise (2000, 5);
    pipe.write (old.data(), 2000);
    pipe.drain (scratch.data(), 2000);

    std::vector<float> ramp (100);
    for (int i = 0; i < 100; ++i)
        ramp[(size_t) i] = (float) i;
    pipe.write (ramp.data(), 100);

    std::vector<float> out (100);
    pipe.drain (out.data(), 100);
    EXPECT_EQ (out, ramp);
    EXPECT_EQ (pipe.ring.size(), 2000);
}

//==============================================================================
TEST_F (FFTProcessorTest, TheCurrentTransformOfAConstantHoldsTheWindowSumAtDirectCurrent)
{
    FFTProcessor analyser;
    prepare (analyser, *shared, 44100.0, 512);
    const int length = analyser.getFFTSize();

    feed (analyser, std::vector<float> ((size_t) length, 0.5f), std::vector<float> ((size_t) length, 0.5f), 512);
    const auto magnitudes = analyser.getCurrentFFT();

    // The periodic Hann window sums to length / 2, and its first harmonic holds half of that.
    EXPECT_NEAR (magnitudes[0], 0.5 * length / 2, 0.01 * length);
    // With length 8192 the expected magnitudes are 2048 in bin 0 and 1024 in bin 1, each within
    // about 82. Beyond the first harmonic a periodic Hann window has no content, so bin 10 must
    // stay near zero.
    EXPECT_NEAR (magnitudes[1], 0.5 * length / 4, 0.01 * length);
    EXPECT_NEAR (magnitudes[10], 0.0f, 1.0e-3 * length);
}

TEST_F (FFTProcessorTest, TheInverseTransformRestoresAnUnwindowedSignalAndRefusesAnotherLength)
{
    FFTProcessor analyser; // length 2048
    const auto x = noise (2048, 7);

    std::vector<std::complex<float>> spectrum;
    // The last argument turns the window off. A Hann window is zero at its first sample, so a
    // windowed signal could not be restored by the inverse alone.
    analyser.calculateFFT (x.data(), spectrum, false);
    ASSERT_EQ (spectrum.size(), 2048u);

    std::vector<float> back (2048);
    ASSERT_TRUE (analyser.inverseFFT (back.data(), spectrum));
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (back[(size_t) i], x[(size_t) i], 1.0e-5) << i;

    std::vector<std::complex<float>> wrongLength (1024);
    // Prefilled with a recognisable value, to show that a refused call does not touch the output.
    std::vector<float> untouched (2048, 7.0f);
    EXPECT_FALSE (analyser.inverseFFT (untouched.data(), wrongLength));
    EXPECT_EQ (untouched, std::vector<float> (2048, 7.0f));
}

//==============================================================================
TEST_F (FFTProcessorTest, TheMeasureBufferWrapsAndReportsWhetherTheWritePositionIsOutsideASpan)
{
    FFTProcessor analyser;
    const int measure = shared->getMeasureLengthSamples();
    ASSERT_GT (measure, 1000);

    // Two blocks of three quarters of a measure each: the second wraps, ending half-way.
    const int blockLength = measure * 3 / 4;
    juce::AudioBuffer<float> block (2, blockLength);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockLength; ++i)
            block.setSample (ch, i, (float) i);

    analyser.writeToSTFTBuffer (block);
    analyser.writeToSTFTBuffer (block);

    // For a measure of 88200 samples the block is 66150 long. The second block starts there, puts
    // 22050 samples before the end and wraps, so its sample 22050 lands at index 0 and its last
    // one, 66149, at 44099. The write position p is then 44100.
    const int p = (2 * blockLength) % measure;
    EXPECT_EQ (analyser.getSTFTWritePosition(), p);
    EXPECT_EQ (analyser.getMeasureBuffer().getSample (1, 0), (float) (measure - blockLength));
    EXPECT_EQ (analyser.getMeasureBuffer().getSample (0, p - 1), (float) (blockLength - 1));
    EXPECT_EQ (analyser.getMeasureBuffer().getSample (0, p), (float) p); // still the first block's

    struct Case { const char* what; int start, count; bool available; };
    // A span is available when the write position is not among its samples, the end being
    // exclusive. Starting 100 samples before the end, a count of p + 100 wraps and stops at p - 1,
    // which is still free, while one sample more includes p.
    const Case cases[] = {
        { "entirely after the write position", p + 1,      100,         true },
        { "the write position is inside",      p - 500,    1000,        false },
        { "it is the first sample",            p,          10,          false },
        { "it is just past the end",           p - 1000,   1000,        true },
        { "wraps, the position lies outside",  measure - 100, 200,      true },
        { "wraps over it",                     measure - 100, p + 101,  false },
        { "wraps and ends right at it",        measure - 100, p + 100,  true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (analyser.is_STFT_available (c.start, c.count), c.available) << c.what;

    analyser.resetSTFT();
    EXPECT_EQ (analyser.getSTFTWritePosition(), 0);
    // Without a channel argument getMagnitude covers all channels, so this shows that both were
    // cleared.
    EXPECT_EQ (analyser.getMeasureBuffer().getMagnitude (0, measure), 0.0f);
}

TEST_F (FFTProcessorTest, NoteNamesCoverOneToOneHundredNineteen)
{
    FFTProcessor analyser;

    struct Case { int note; const char* name; };
    // The names follow from note / 12 for the octave and note % 12 for the pitch: 61 gives 5 and
    // 1, so "C# 5", and 69 gives 5 and 9, so "A  5". Naturals carry an extra space, which keeps
    // these names at four characters. Note 0 has no name, like values outside the range.
    const Case cases[] = { { -1, "" }, { 0, "" }, { 1, "C# 0" }, { 61, "C# 5" }, { 69, "A  5" }, { 119, "B  9" }, { 120, "" } };

    for (const auto& c : cases)
    {
        analyser.noteNumber = (juce::int16) c.note;
        EXPECT_EQ (analyser.getNoteName(), c.name) << c.note;
    }
}

} // namespace fft_processor_test
