// The frame history on an analyser whose measure buffer the test feeds from its own thread while a
// playing transport (120 bpm, 4/4, 8 kHz: a measure of 16000 samples, a frame every 125) moves on.
// The message thread reads mel spectra meanwhile; under the thread sanitizer these tests show that
// the history's frames and the analyser's reader members are shared safely.

#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include "engine/FFT.h"
#include "engine/FFTHistory.h"
#include "support/MessagePump.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace fft_history_test
{

using namespace hollowtap::test;

namespace
{
constexpr double rate = 8000.0;
constexpr int measure = 16000;
constexpr int hop = measure / FFT_History::numFrames;
constexpr int blockSize = 50;

/** The signal fed at absolute sample n, the same on both channels. */
float signalAt (juce::int64 n)
{
    return 0.5f * (float) std::sin (0.05 * (double) n) + 0.25f * (float) std::sin (0.61 * (double) n);
}

struct Transport : juce::AudioPlayHead
{
    std::atomic<double> ppq { 0.0 };
    std::atomic<bool> playing { true };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setPpqPosition (ppq.load());
        info.setIsPlaying (playing.load());
        return info;
    }
};

struct FrameHistoryThread : SharedStateTest
{
    juce::SharedResourcePointer<MySharedData> shared;
    Transport transport;
    FFTProcessor source;
    juce::int64 fed = 0; // samples fed so far; the feeding thread's

    void SetUp() override
    {
        shared->setSampleRateAndBlockSize (rate, blockSize);
        source.setResolution (64, true);
        updateTransport();
        ASSERT_EQ (shared->getMeasureLengthSamples(), measure);
        feedBlock(); // the measure buffer takes its size before any reader looks at it
    }

    /** The transport where the feed stands. Feeding thread. */
    void updateTransport()
    {
        transport.ppq = (double) fed / rate * 2.0;
        shared->getPlayHead().updateFromDAW (&transport);
    }

    /** One block of the signal into the measure buffer, then the transport moves on. Feeding thread. */
    void feedBlock()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, signalAt (fed + i));

        source.writeToSTFTBuffer (block);
        fed += blockSize;
        updateTransport();
    }

    /** Starts the history's worker the way the analyser's change message does. */
    static void start (FFT_History& history, FFTProcessor& analyser)
    {
        analyser.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&] { return history.isThreadRunning(); }, eventCeilingMs));
    }

    /** Feeds samples on a thread of its own (a little faster than real time) while the message thread
        reads mel spectra of random frames; returns the indexes the history stood at, in order. */
    std::vector<int> feedWhileReading (FFT_History& history, int samples)
    {
        std::atomic<bool> done { false };
        std::thread feeder ([&]
        {
            for (int i = 0; i < samples / blockSize; ++i)
            {
                feedBlock();
                std::this_thread::sleep_for (std::chrono::microseconds (1500));
            }

            done = true;
        });

        std::vector<int> seen;
        std::vector<float> mel;
        juce::Random random (3);

        while (! done.load())
        {
            seen.push_back (history.getNextFrameIndex());
            EXPECT_TRUE (history.copyMelSpectrum (random.nextInt (FFT_History::numFrames), mel));
            pumpMessages (1);
        }

        feeder.join();
        return seen;
    }
};
} // namespace

//==============================================================================
TEST_F (FrameHistoryThread, FramesAreReadInOrderBehindTheFeedAndStoppingStartsOverAtFrameZero)
{
    FFT_History history (source);
    EXPECT_FALSE (history.isThreadRunning()) << "the constructor does not start the worker";
    EXPECT_EQ (history.getThreadName(), "Frame Allocator");
    EXPECT_EQ (history.getNumFrames(), FFT_History::numFrames);

    start (history, source);

    // Half a measure, read while the message thread looks at the frames.
    const auto seen = feedWhileReading (history, measure / 2);

    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE (seen[i], seen[i - 1]) << "no frame is skipped back to";

    // The history reaches the frame the transport stands in, and no further.
    const int target = (int) (fed / hop);
    ASSERT_TRUE (pumpUntil ([&] { return history.getNextFrameIndex() == target; }, eventCeilingMs)) << history.getNextFrameIndex();
    EXPECT_EQ (history.getNumFramesRead(), target);

    for (int index = 0; index < FFT_History::numFrames; ++index)
    {
        history.withFrame (index, [&] (const FFT_Frame& frame)
        {
            SCOPED_TRACE (index);

            if (index >= target)
            {
                EXPECT_TRUE (frame.empty) << "not read yet";
                return;
            }

            ASSERT_FALSE (frame.empty);
            EXPECT_FLOAT_EQ (frame.position, (float) (index * hop) / (float) measure);

            // Read behind the write position: the whole span was fed.
            for (int j = 0; j < 64; ++j)
                ASSERT_FLOAT_EQ (frame.timeData[(size_t) j], signalAt (index * hop + j)) << j;

            // Empty mel bands stay -1 in the change from the frame before.
            int emptyBands = 0;
            for (size_t b = 0; b < frame.melSpectrum.size(); ++b)
            {
                if (frame.melSpectrum[b] == -1.0f)
                {
                    ++emptyBands;
                    EXPECT_EQ (frame.melChange[b], -1.0f) << b;
                }
            }

            EXPECT_GT (emptyBands, 0) << "64 bins at 8 kHz leave the lowest bands empty";
        });
    }

    // The bin changes are taken against the frame before, one hop earlier.
    history.withFrame (3, [&] (const FFT_Frame& frame)
    {
        history.withFrame (2, [&] (const FFT_Frame& before)
        {
            for (int k = 0; k < 32; ++k)
                EXPECT_FLOAT_EQ (frame.bins[(size_t) k].magnitudeChange, frame.bins[(size_t) k].magnitude - before.bins[(size_t) k].magnitude);
        });
    });

    // The transport stops: back to frame 0 with an empty measure buffer.
    transport.playing = false;
    updateTransport();
    EXPECT_TRUE (pumpUntil ([&] { return history.getNextFrameIndex() == 0 && source.getSTFTWritePosition() == 0; }, eventCeilingMs));
    const int readWhileStopped = history.getNumFramesRead();
    pumpMessages (50);
    EXPECT_EQ (history.getNumFramesRead(), readWhileStopped) << "nothing is read while stopped";
}

TEST_F (FrameHistoryThread, AResolutionChangeRebuildsEveryFrameAtTheNewLength)
{
    FFT_History history (source);
    start (history, source);
    feedWhileReading (history, 20 * hop);
    EXPECT_TRUE (pumpUntil ([&] { return history.getNumFramesRead() > 0; }, eventCeilingMs));

    source.setResolution (128, true);
    ASSERT_TRUE (pumpUntil ([&] { return history.getFrameResolution() == 128; }, eventCeilingMs));

    ASSERT_TRUE (pumpUntil ([&]
    {
        bool allRebuilt = history.getNumFrames() == FFT_History::numFrames;
        for (int index = 0; index < FFT_History::numFrames && allRebuilt; ++index)
            history.withFrame (index, [&] (const FFT_Frame& frame) { allRebuilt = frame.getNumBins() == 128 && frame.timeData.size() == 256; });
        return allRebuilt;
    }, eventCeilingMs));

    // Reading goes on at the new length.
    const int before = history.getNumFramesRead();
    feedWhileReading (history, 10 * hop);
    EXPECT_TRUE (pumpUntil ([&] { return history.getNumFramesRead() > before; }, eventCeilingMs));

    history.withFrame ((history.getNextFrameIndex() + FFT_History::numFrames - 1) % FFT_History::numFrames, [] (const FFT_Frame& frame)
    {
        EXPECT_FALSE (frame.empty);
        EXPECT_EQ (frame.spectrum.size(), 128u);
    });
}

TEST_F (FrameHistoryThread, AResolutionChangeAndTheFrameRebuildNeverTakeTheCallbackLock)
{
    // A host's audio thread holds the analyser's callback lock for a whole block; here it holds it
    // while the length changes and every frame is rebuilt, and lets go only once both are done or
    // the ceiling passes. Either of them waiting on the lock would hold the change up to the ceiling.
    FFT_History history (source);
    start (history, source);

    juce::WaitableEvent held, done;
    std::atomic<bool> doneWhileHeld { false };
    std::thread audio ([&]
    {
        const juce::ScopedLock block (source.getCallbackLock());
        held.signal();
        doneWhileHeld = done.wait (eventCeilingMs);
    });
    held.wait();

    source.setResolution (256, true);
    const bool rebuilt = pumpUntil ([&]
    {
        bool all = history.getFrameResolution() == 256 && history.getNumFrames() == FFT_History::numFrames;
        for (int index = 0; index < FFT_History::numFrames && all; ++index)
            history.withFrame (index, [&] (const FFT_Frame& frame) { all = frame.getNumBins() == 256; });
        return all;
    }, eventCeilingMs);
    done.signal();
    audio.join();

    EXPECT_TRUE (rebuilt);
    EXPECT_EQ (source.getFFTSize(), 256);
    EXPECT_TRUE (doneWhileHeld) << "the change or the rebuild waited for the audio thread's lock";
}

TEST_F (FrameHistoryThread, TheMeasurePositionFollowsTheTimeSignature)
{
    FFT_History history (source);

    const struct { int numerator; double ppq, expected; } rows[] {
        { 4, 2.0, 0.5 }, { 4, 5.0, 0.25 }, { 3, 4.5, 0.5 }, { 2, 3.0, 0.5 }, { 1, 0.5, 0.25 },
        { 32, 10.0, 0.5 }, { 4, -1.0, 0.0 },
    };

    for (const auto& row : rows)
    {
        struct Host : juce::AudioPlayHead
        {
            int numerator;
            double ppq;
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
                info.setPpqPosition (ppq);
                return info;
            }
        } host;
        host.numerator = row.numerator;
        host.ppq = row.ppq;
        shared->getPlayHead().updateFromDAW (&host);

        EXPECT_NEAR (history.getMeasurePosition(), row.expected, 1.0e-9) << row.numerator << "/4 at " << row.ppq;
    }
}

} // namespace fft_history_test
