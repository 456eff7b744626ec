/*
 * Checks the level readings of RunningRMS and the samples that pass through LockFreeQueue. The
 * meter tests feed blocks or single samples and compare the readings with a window measured from
 * scratch by measureDirectly. The queue tests write ramps, where a value tells its own place in
 * the stream, so that a lost, repeated or misplaced sample shows up as a wrong number. Random
 * input comes from fixed seeds, which lets a failure repeat. One test for each class adds a second
 * thread, and there only ranges or order are checked, since the timing varies.
 */
#include "core/LockFreeQueue.h"
#include "core/RunningRMS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace meters_test
{

namespace
{
    // Held in double so that the reference carries less rounding than the float readings it is
    // compared with.
    struct WindowStats { double rms, mean, peak; };

    /** The last `window` samples measured directly, with the samples before the start counting as 0. */
    WindowStats measureDirectly (const std::vector<float>& signal, size_t end, int window)
    {
        // All three start at 0, which is also the result for a window lying wholly before the
        // signal.
        double squares = 0.0, sum = 0.0, peak = 0.0;

        for (int i = 0; i < window; ++i)
        {
            // The cast comes before the subtraction because end is unsigned and would wrap round.
            // With end = 3 and i = 3 the index is -1, which counts as silence.
            const auto index = (std::ptrdiff_t) end - 1 - i;
            const auto x = index >= 0 ? (double) signal[(size_t) index] : 0.0;
            squares += x * x;
            sum += x;
            peak = std::max (peak, std::abs (x));
        }

        // Divides by the whole window even while it is filling: a single 0.5 in a window of 4 has
        // a mean of 0.125.
        return { std::sqrt (squares / window), sum / window, peak };
    }

    // The seed alone decides the sequence, so equal arguments give equal signals within one build.
    std::vector<float> noise (size_t length, float amplitude, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> signal (length);
        std::generate (signal.begin(), signal.end(), [&] { return dist (rng); });
        return signal;
    }

    // Whole numbers of this size are exact in a float, so the tests can compare ramps with plain
    // equality.
    std::vector<float> ramp (int first, int count)
    {
        std::vector<float> values ((size_t) count);
        std::iota (values.begin(), values.end(), (float) first);
        return values;
    }

    std::vector<float> readAll (LockFreeQueue& queue)
    {
        // Sized by what the queue reports as ready, then cut to what the read returned, so a
        // disagreement between the two changes the length of the result.
        std::vector<float> out ((size_t) queue.getNumReady());
        out.resize ((size_t) queue.readFrom (out.data(), (int) out.size()));
        return out;
    }
}

//==============================================================================
TEST (RunningRMS, PeakFollowsTheLargestMagnitudeInTheWindow)
{
    RunningRMS meter (4);
    const float input[] = { 1.0f, -3.0f, 2.0f, 2.0f, 0.0f, 0.0f, 0.0f };
    // The -3 enters at index 1 and is among the last four samples up to index 4. At index 5 it has
    // left, and the largest remaining magnitude is 2.
    const float peaks[] = { 1.0f, 3.0f, 3.0f, 3.0f, 3.0f, 2.0f, 2.0f };

    for (size_t i = 0; i < std::size (input); ++i)
    {
        meter.addSample (input[i]);
        EXPECT_EQ (meter.getCurrentPeak(), peaks[i]) << "after sample " << i;
    }
}

TEST (RunningRMS, AConstantFillsTheWindowOneSampleAtATime)
{
    RunningRMS meter (4);

    for (int k = 1; k <= 8; ++k)
    {
        meter.addSample (0.5f);
        // After two samples the window is half full: the mean is 0.25 and the RMS is the root of
        // 0.125. From the fourth on, an equal sample replaces the one leaving, so nothing moves.
        const auto filled = std::min (k, 4) / 4.0;
        EXPECT_NEAR (meter.getCurrentAverage(), 0.5 * filled, 1e-7) << k;
        EXPECT_NEAR (meter.getCurrentRMS(), std::sqrt (0.25 * filled), 1e-7) << k;
    }
}

TEST (RunningRMS, MatchesADirectMeasurementOfTheWindowForAnySignal)
{
    struct Row { int window; int block; };
    // Pairs a block equal to the window, blocks that do not divide it, and blocks much shorter
    // than it, so the window's end falls at many different places.
    const Row rows[] = { { 1, 1 }, { 4, 3 }, { 64, 64 }, { 100, 37 }, { 4410, 512 } };

    for (const auto& row : rows)
    {
        const auto signal = noise (20000, 0.9f, (unsigned) row.window);
        RunningRMS meter (row.window);

        for (size_t start = 0; start < signal.size(); start += (size_t) row.block)
        {
            // The last block may be short: 20000 samples in blocks of 512 leave 32 for the end.
            const auto n = (int) std::min ((size_t) row.block, signal.size() - start);
            const auto rms = meter.addSamples (signal.data() + start, n);
            const auto expected = measureDirectly (signal, start + (size_t) n, row.window);

            ASSERT_NEAR (rms, expected.rms, 1e-5) << "window " << row.window << " at " << start;
            ASSERT_NEAR (meter.getCurrentAverage(), expected.mean, 1e-5) << "window " << row.window;
            // A peak is the magnitude of one sample and involves no summing, so it must match
            // exactly, while the RMS and mean above are allowed some rounding.
            ASSERT_EQ (meter.getCurrentPeak(), (float) expected.peak) << "window " << row.window;
        }
    }
}

TEST (RunningRMS, ASmallerWindowMeasuresExactlyTheNewWindow)
{
    RunningRMS meter (256);
    // Fills the window of 256 several times over, so there is loud history that a resize could
    // carry along by mistake.
    const auto loud = noise (1000, 1.0f, 7);
    meter.addSamples (loud.data(), (int) loud.size());

    meter.setWinSize (16);
    EXPECT_EQ (meter.getCurrentRMS(), 0.0f) << "a new window starts from silence";
    EXPECT_EQ (meter.getCurrentPeak(), 0.0f);

    const auto quiet = noise (100, 0.1f, 8);
    meter.addSamples (quiet.data(), (int) quiet.size());
    // Only the last 16 quiet samples count. Any loud one left behind would lift the peak far above
    // 0.1.
    const auto expected = measureDirectly (quiet, quiet.size(), 16);
    EXPECT_NEAR (meter.getCurrentRMS(), expected.rms, 1e-6);
    EXPECT_EQ (meter.getCurrentPeak(), (float) expected.peak);
}

TEST (RunningRMS, TheCurrentSizeZeroOrANegativeSizeChangesNothing)
{
    RunningRMS meter (8);
    const auto signal = noise (50, 0.5f, 3);
    meter.addSamples (signal.data(), (int) signal.size());
    const auto rms = meter.getCurrentRMS(), peak = meter.getCurrentPeak(), mean = meter.getCurrentAverage();

    // 8 is the size already set. Treating it as a new size would reset the readings to silence, as
    // the test above shows for a real change.
    for (const auto size : { 8, 0, -5 })
    {
        meter.setWinSize (size);
        EXPECT_EQ (meter.getWinSize(), 8);
        EXPECT_EQ (meter.getCurrentRMS(), rms) << size;
        EXPECT_EQ (meter.getCurrentPeak(), peak) << size;
        EXPECT_EQ (meter.getCurrentAverage(), mean) << size;
    }
}

TEST (RunningRMS, AMeterWithoutAWindowMeasuresNothing)
{
    // Without a window there is nothing to average over, so both ways of adding samples must leave
    // the readings at 0 instead of dividing by it.
    for (const auto size : { 0, -3 })
    {
        RunningRMS meter (size);
        const float samples[] = { 1.0f, -1.0f };
        meter.addSample (0.7f);
        EXPECT_EQ (meter.addSamples (samples, 2), 0.0);
        EXPECT_EQ (meter.getCurrentRMS(), 0.0f);
        EXPECT_EQ (meter.getCurrentPeak(), 0.0f);
    }
}

TEST (RunningRMS, SilenceAfterLoudInputNeverReadsNaN)
{
    // Loud and quiet samples together, chosen so that the running sum of squares rounds to
    // slightly below zero once the window holds only silence again.
    const std::vector<float> loudThenSilent { 0.327589273f, -720.067749f, 0.0297782421f, 584.807129f,
                                              0.0f, 0.0f, 0.0f, 0.0f };

    double plainSum = 0.0;
    for (size_t i = 0; i < loudThenSilent.size(); ++i)
    {
        // The square is rounded to float before it is widened, so the amount subtracted four
        // samples later equals the amount added. Only the additions to the running sum round.
        const auto leaving = i >= 4 ? (double) (loudThenSilent[i - 4] * loudThenSilent[i - 4]) : 0.0;
        plainSum = plainSum - leaving + (double) (loudThenSilent[i] * loudThenSilent[i]);
    }
    // Checks the test's own premise: without a sum below zero, whose root is NaN, the loop below
    // would pass without proving anything.
    ASSERT_LT (plainSum, 0.0) << "the sequence no longer provokes the rounding it is meant to";

    RunningRMS meter (4);

    for (const auto x : loudThenSilent)
    {
        meter.addSample (x);
        ASSERT_FALSE (std::isnan (meter.getCurrentRMS()));
    }

    // The four zeros have pushed out every loud sample by now, so what is left can only be
    // rounding.
    EXPECT_LT (meter.getCurrentRMS(), 1e-6f);
    EXPECT_EQ (meter.getCurrentPeak(), 0.0f);
}

TEST (RunningRMS, ASampleThatIsNotANumberCountsAsSilence)
{
    RunningRMS meter (4);
    const float input[] = { 0.5f, std::nanf (""), std::numeric_limits<float>::infinity(), 0.5f };
    meter.addSamples (input, 4);

    // Two of the four samples count, so the mean square is 2 * 0.25 / 4 = 0.125.
    EXPECT_NEAR (meter.getCurrentRMS(), std::sqrt (0.5 * 0.25), 1e-7);
    EXPECT_EQ (meter.getCurrentPeak(), 0.5f);

    // A NaN that got into a running sum would stay, because subtracting it again gives NaN. Four
    // new samples must therefore bring the level to exactly what they hold.
    const float after[] = { 0.5f, 0.5f, 0.5f, 0.5f };
    EXPECT_NEAR (meter.addSamples (after, 4), 0.5, 1e-7) << "the window recovers fully";
}

TEST (RunningRMS, LevelsCanBeReadWhileTheAudioThreadAddsSamples)
{
    RunningRMS meter (441);
    std::atomic<bool> done { false };

    std::thread display ([&]
    {
        while (! done.load())
        {
            const auto rms = meter.getCurrentRMS(), peak = meter.getCurrentPeak();
            // The input stays within -1 to 1, so any reading outside 0 to 1 would come from a
            // half-updated state. A failed assertion only leaves this lambda, and the thread can
            // still be joined.
            ASSERT_TRUE (rms >= 0.0f && rms <= 1.0f);
            ASSERT_TRUE (peak >= 0.0f && peak <= 1.0f);
        }
    });

    const auto block = noise (512, 1.0f, 11);

    for (int i = 0; i < 2000; ++i)
    {
        meter.addSamples (block.data(), (int) block.size());

        // The window goes from shorter than a block of 512 to several blocks long, halfway through
        // the run.
        if (i == 1000)
            meter.setWinSize (4410); // grows the rings while the display reads
    }

    done = true;
    // The thread uses meter and done by reference, so it has to end before they go out of scope.
    display.join();
}

//==============================================================================
TEST (LockFreeQueue, AnOversizedWriteKeepsTheNewestCapacityMinusOne)
{
    LockFreeQueue queue;
    const auto written = ramp (0, 1500);
    queue.writeTo (written.data(), (int) written.size());

    // The default ring has 1000 slots and holds 999 samples. Of 0..1499 the first 501 are given
    // up, leaving 501..1499.
    EXPECT_EQ (queue.getNumReady(), 999);
    EXPECT_EQ (readAll (queue), ramp (501, 999));
}

TEST (LockFreeQueue, AWriteIntoAFullQueueChangesNothing)
{
    LockFreeQueue queue;
    const auto first = ramp (0, 999);
    queue.writeTo (first.data(), 999);

    // What is already waiting wins: none of these ten values may replace an older one.
    const auto more = ramp (5000, 10);
    queue.writeTo (more.data(), 10);

    EXPECT_EQ (queue.getNumReady(), 999);
    EXPECT_EQ (readAll (queue), first);
}

TEST (LockFreeQueue, AWriteLargerThanTheFreeSpaceDropsWhatDoesNotFit)
{
    LockFreeQueue queue;
    queue.setTotalSize (10);

    const auto first = ramp (0, 6);
    queue.writeTo (first.data(), 6);
    const auto second = ramp (100, 5);
    queue.writeTo (second.data(), 5);

    // Ten slots hold nine samples, so three of the second five fit. The start of that block is
    // kept and 103 and 104 are lost.
    EXPECT_EQ (readAll (queue), std::vector<float> ({ 0, 1, 2, 3, 4, 5, 100, 101, 102 }));
}

TEST (LockFreeQueue, PartialReadsComeOldestFirstAcrossTheRingsEnd)
{
    LockFreeQueue queue;
    queue.setTotalSize (16);

    std::vector<float> received;
    int next = 0;

    // Two rounds write 14 and read 5 + 5 + 4, which empties the queue. The ring has 16 slots, so
    // the point where reads and writes wrap shifts from pair to pair.
    for (int round = 0; round < 20; ++round)
    {
        const auto block = ramp (next, 7);
        queue.writeTo (block.data(), 7);
        next += 7;

        float out[10] = {};
        auto got = queue.readFrom (out, 5);
        EXPECT_EQ (got, 5);
        received.insert (received.end(), out, out + got);

        if (round % 2 == 1)
        {
            got = queue.readFrom (out, 10);
            EXPECT_EQ (got, 4) << "fewer than asked when fewer are ready";
            received.insert (received.end(), out, out + got);
        }
    }

    // The last round is an odd one and drains the queue, so this finds something only if a count
    // above was wrong.
    const auto rest = readAll (queue);
    received.insert (received.end(), rest.begin(), rest.end());

    EXPECT_EQ (received, ramp (0, next));

    // The -1 would be overwritten if a read from an empty queue, or of no samples, touched its
    // output.
    float none[1] = { -1.0f };
    EXPECT_EQ (queue.readFrom (none, 1), 0);
    EXPECT_EQ (queue.readFrom (none, 0), 0);
    EXPECT_EQ (none[0], -1.0f);
}

TEST (LockFreeQueue, ReadingIntoADisplayKeepsTheNewestAndWrapsAtItsEnd)
{
    LockFreeQueue queue;
    juce::Array<float> display;
    display.resize (70);

    const auto hundred = ramp (0, 100);
    queue.writeTo (hundred.data(), 100);

    EXPECT_EQ (queue.readToArray (&display, -1), 0) << "a negative start reads nothing";
    EXPECT_EQ (queue.getNumReady(), 100);

    // Of 100 waiting samples the display has room for 70, so index 0 receives sample 30.
    EXPECT_EQ (queue.readToArray (&display, 0), 70);
    EXPECT_EQ (queue.getNumReady(), 0) << "the 30 oldest are dropped unseen";

    for (int i = 0; i < 70; ++i)
        EXPECT_EQ (display[i], (float) (30 + i));

    // From index 60, twenty samples fill 60..69 and wrap to 0..9.
    const auto twenty = ramp (500, 20);
    queue.writeTo (twenty.data(), 20);
    EXPECT_EQ (queue.readToArray (&display, 60), 20);

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (display[60 + i], (float) (500 + i));
        EXPECT_EQ (display[i], (float) (510 + i));
    }

    // Index 10 still holds 30 + 10 from the first read.
    EXPECT_EQ (display[10], 40.0f) << "untouched past the wrapped part";
    EXPECT_EQ (queue.readToArray (&display, 0), 0) << "nothing ready";
}

TEST (LockFreeQueue, ReadingACountLeavesTheRestWaitingSoQueuesReadTogetherStayInStep)
{
    // Two queues written one value apart: reading the smaller count from each keeps their rings
    // paired, the extra value waits for the next read.
    LockFreeQueue levels, outputs;
    juce::Array<float> levelRing, outputRing;
    levelRing.resize (8);
    outputRing.resize (8);

    const auto five = ramp (0, 5), four = ramp (100, 4);
    levels.writeTo (five.data(), 5);
    outputs.writeTo (four.data(), 4);

    // Five against four gives 4. From index 6 in a ring of 8 that fills 6, 7, 0 and 1.
    const int n = juce::jmin (levels.getNumReady(), outputs.getNumReady());
    EXPECT_EQ (levels.readToArray (&levelRing, 6, n), 4);
    EXPECT_EQ (outputs.readToArray (&outputRing, 6, n), 4);
    EXPECT_EQ (levels.getNumReady(), 1) << "the fifth value waits";

    for (int i = 0; i < 4; ++i)
    {
        const int k = (6 + i) % 8;
        EXPECT_EQ (levelRing[k], (float) i);
        EXPECT_EQ (outputRing[k], (float) (100 + i)) << "paired at ring index " << k;
    }

    // The partner of the waiting fifth level arrives now, and both belong at index 2, that is (6 +
    // 4) % 8.
    const auto next = ramp (104, 1);
    outputs.writeTo (next.data(), 1);
    EXPECT_EQ (levels.readToArray (&levelRing, 2, 1), 1);
    EXPECT_EQ (outputs.readToArray (&outputRing, 2, 1), 1);
    EXPECT_EQ (levelRing[2], 4.0f);
    EXPECT_EQ (outputRing[2], 104.0f);

    // A count above the ring reads one ring's worth and drops nothing; 0 reads nothing.
    const auto twenty = ramp (0, 20);
    levels.writeTo (twenty.data(), 20);
    EXPECT_EQ (levels.readToArray (&levelRing, 0, 0), 0);
    EXPECT_EQ (levels.readToArray (&levelRing, 0, 100), 8);
    EXPECT_EQ (levels.getNumReady(), 12);
    EXPECT_EQ (levelRing[0], 0.0f) << "oldest first";
}

TEST (LockFreeQueue, AStartPastTheDisplaysEndWrapsInsteadOfWritingOutside)
{
    LockFreeQueue queue;
    juce::Array<float> display;
    display.resize (8);

    const auto three = ramp (1, 3);
    queue.writeTo (three.data(), 3);

    // 14 wraps to 6, so the values land at 6, 7 and 0. The size check below makes sure the array
    // was not grown to fit instead.
    EXPECT_EQ (queue.readToArray (&display, 8 + 6), 3);
    EXPECT_EQ (display[6], 1.0f);
    EXPECT_EQ (display[7], 2.0f);
    EXPECT_EQ (display[0], 3.0f);
    EXPECT_EQ (display.size(), 8);
}

TEST (LockFreeQueue, MostRecentReadGivesTheNewestSamplesAndMarksAllRead)
{
    LockFreeQueue queue;
    const auto written = ramp (0, 350);
    queue.writeTo (written.data(), 350);

    std::vector<float> newest (100);
    // Takes 250..349 and skips the 250 older samples, which count as read from then on.
    queue.readMostRecent (newest.data(), 100);
    EXPECT_EQ (newest, ramp (250, 100));
    EXPECT_EQ (queue.getNumReady(), 0);

    // Asking for more than half the ring grows it to 2n + 1, which starts out silent.
    std::vector<float> large (600);
    queue.readMostRecent (large.data(), 600);
    EXPECT_EQ (queue.getTotalSize(), 1201);
    EXPECT_TRUE (std::all_of (large.begin(), large.end(), [] (float x) { return x == 0.0f; }));

    // Each round asks for 600 samples but writes only 300, so the read also has to return samples
    // that an earlier read had already marked as read.
    for (int block = 0; block < 5; ++block)
    {
        const auto more = ramp (1000 + block * 300, 300);
        queue.writeTo (more.data(), 300);
        queue.readMostRecent (large.data(), 600);

        const auto end = 1000 + (block + 1) * 300;
        // After block 0 only the last 300 places hold written samples. After block 1 all 600 do,
        // beginning with 1000.
        const auto available = std::min (600, (block + 1) * 300);
        for (int i = 0; i < available; ++i)
            ASSERT_EQ (large[(size_t) (600 - available + i)], (float) (end - available + i)) << block;
    }
}

TEST (LockFreeQueue, MostRecentReadFollowsAnyTotalSize)
{
    // An analyser sizes its pipe to twice its frame; a frame shorter than 500 used to wrap wrongly.
    LockFreeQueue queue;
    queue.setTotalSize (256);

    const auto written = ramp (0, 300);
    queue.writeTo (written.data(), 300);
    // 45..299 remain of the 300 written, so the newest hundred are 200..299.
    EXPECT_EQ (queue.getNumReady(), 255);

    std::vector<float> newest (100);
    queue.readMostRecent (newest.data(), 100);
    EXPECT_EQ (newest, ramp (200, 100));
}

TEST (LockFreeQueue, ATotalSizeBelowOneIsIgnored)
{
    LockFreeQueue queue;
    const auto some = ramp (0, 5);
    queue.writeTo (some.data(), 5);

    // Five samples are waiting, so a resize that went ahead would show in the contents as well as
    // in the size.
    queue.setTotalSize (0);
    queue.setTotalSize (-10);

    EXPECT_EQ (queue.getTotalSize(), 1000);
    EXPECT_EQ (readAll (queue), some);
}

TEST (LockFreeQueue, OneWriterAndOneReaderOnTheirOwnThreadsKeepOrder)
{
    LockFreeQueue::Ptr queue (new LockFreeQueue());
    queue->setTotalSize (512);
    // Floats count whole numbers exactly well past this, so neighbouring samples always differ and
    // can be ordered.
    constexpr int total = 400000;
    std::atomic<bool> finished { false };

    std::thread writer ([&]
    {
        std::vector<float> block (64);
        for (int next = 0; next < total; next += 64)
        {
            std::iota (block.begin(), block.end(), (float) next);
            queue->writeTo (block.data(), 64); // dropped when full, like the audio thread
        }
        finished = true;
    });

    float last = -1.0f;
    int outOfOrder = 0, received = 0;
    std::vector<float> out (100);

    for (;;)
    {
        // The flag is read before the queue. The other way round, the writer could add its last
        // block and finish between an empty read and the check, and that block would be missed.
        const auto done = finished.load();
        const auto got = queue->readFrom (out.data(), (int) out.size());

        for (int i = 0; i < got; ++i)
        {
            // Only asks for a larger value, not for the next one, because blocks dropped from a
            // full queue leave gaps.
            if (! (out[(size_t) i] > last))
                ++outOfOrder;
            last = out[(size_t) i];
        }

        received += got;

        if (done && got == 0)
            break;
    }

    writer.join();
    EXPECT_EQ (outOfOrder, 0);
    // Without this, a queue that delivered nothing would pass as well ordered.
    EXPECT_GT (received, 0);
}

} // namespace meters_test
