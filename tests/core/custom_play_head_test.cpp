/*
 * Drives a CustomPlayHead through its two sources of time and checks the position it reports.
 * moveMarkers advances its own clock by a block of samples, while updateFromDAW takes over what a
 * host answers. Both work on the same stored position, so the tests often feed a host value first
 * and then let the own clock carry on from it. The beat, bar and subdivision getters are checked
 * against that position, and the last test reads it from two threads while a third party to the
 * play head keeps writing.
 */
#include "core/CustomPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace custom_play_head_test
{

namespace
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    /** A host whose next answer the test sets. */
    struct FakeHost : juce::AudioPlayHead
    {
        // Empty until a test sets it, so a fresh FakeHost stands for a host that reports no
        // position at all.
        juce::Optional<PositionInfo> answer;
        juce::Optional<PositionInfo> getPosition() const override { return answer; }
    };

    // Fills in the position and time signature only. Tempo, bar start and times stay unreported
    // unless a test adds them, which lets a test tell a kept value from a cleared one.
    PositionInfo hostAt (double ppq, int numerator = 4, int denominator = 4)
    {
        PositionInfo info;
        info.setPpqPosition (ppq);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
        return info;
    }

    // The play head is expected to answer even before it has seen a host or a block.
    PositionInfo positionOf (const CustomPlayHead& head)
    {
        const auto position = head.getPosition();
        EXPECT_TRUE (position.hasValue());
        return *position;
    }
}

//==============================================================================
TEST (CustomPlayHead, AFreshPlayHeadStandsAtTheStartIn44At120)
{
    const CustomPlayHead head;
    const auto pos = positionOf (head);

    // The numerator is what counts as beats per measure; the denominator is read from the position
    // itself.
    EXPECT_EQ (head.getBeatsPerMeasure(), 4);
    EXPECT_EQ (pos.getTimeSignature()->denominator, 4);
    EXPECT_EQ (*pos.getBpm(), 120.0);
    EXPECT_EQ (*pos.getPpqPosition(), 0.0);
    EXPECT_EQ (*pos.getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_EQ (pos.getFrameRate()->getType(), juce::AudioPlayHead::fps30);
    EXPECT_TRUE (pos.getIsPlaying());
    EXPECT_FALSE (pos.getIsRecording());
    EXPECT_FALSE (pos.getTimeInSamples().hasValue());
    EXPECT_FALSE (pos.getTimeInSeconds().hasValue());

    // Beats count from 1, whereas measures, eighths and sixteenths count from 0.
    EXPECT_EQ (head.getCurrentBeat(), 1);
    EXPECT_EQ (head.getCurrentMeasure(), 0);
    EXPECT_EQ (head.getCurrentEigth(), 0);
    EXPECT_EQ (head.getCurrentSixteenth(), 0);
    EXPECT_EQ (head.getMeterPercentage(), 0.0f);
    EXPECT_FALSE (head.isCrossingEigthNote());
    EXPECT_FALSE (head.isCrossingSixteenthNote());
}

TEST (CustomPlayHead, OneSecondOfTheOwnClockAdvancesByTheTempoInBeatsPerSecond)
{
    // One second moves the position by bpm / 60 beats whatever the sample rate: 90 bpm gives 1.5
    // beats, 200 bpm about 3.333.
    struct Row { float sampleRate; float bpm; };
    const Row rows[] = { { 48000.0f, 120.0f }, { 44100.0f, 120.0f }, { 96000.0f, 90.0f }, { 8000.0f, 200.0f } };

    for (const auto& row : rows)
    {
        CustomPlayHead head;
        head.setBpm (row.bpm);
        // As many samples as the rate has per second, so the block lasts exactly one second.
        head.moveMarkers ((int) row.sampleRate, row.sampleRate);

        const auto pos = positionOf (head);
        EXPECT_NEAR (*pos.getPpqPosition(), row.bpm / 60.0, 1e-6) << row.sampleRate;
        EXPECT_EQ (*pos.getTimeInSamples(), (std::int64_t) row.sampleRate);
        EXPECT_DOUBLE_EQ (*pos.getTimeInSeconds(), 1.0);
        EXPECT_TRUE (pos.getIsPlaying());
    }

    CustomPlayHead head;
    head.moveMarkers (48000, 48000.0f);
    EXPECT_EQ (*positionOf (head).getPpqPosition(), 2.0) << "48000 samples at 120 bpm are exactly two beats";
}

TEST (CustomPlayHead, TheOwnClockCountsSamplesInSinglePrecision)
{
    // The host sets the sample count to 2^24 = 16777216, the point from which a float can no
    // longer hold every whole number. One more sample rounds back to the same value, so the count
    // does not move.
    FakeHost host;
    auto info = hostAt (0.0);
    info.setTimeInSamples (1 << 24);
    host.answer = info;

    CustomPlayHead head;
    head.updateFromDAW (&host);
    head.moveMarkers (1, 48000.0f);

    EXPECT_EQ (*positionOf (head).getTimeInSamples(), 1 << 24) << "2^24 + 1 is not a float";
}

TEST (CustomPlayHead, WithoutAUsableSampleRateTheClockHoldsStill)
{
    // A zero, a negative and a NaN rate give no duration for the block: neither the position nor
    // the time in seconds may move. The sample count needs no rate and still advances by 512.
    for (const auto rate : { 0.0f, -44100.0f, std::nanf ("") })
    {
        CustomPlayHead head;
        head.moveMarkers (512, rate);

        const auto pos = positionOf (head);
        EXPECT_EQ (*pos.getPpqPosition(), 0.0) << rate;
        EXPECT_FALSE (pos.getTimeInSeconds().hasValue());
        EXPECT_EQ (*pos.getTimeInSamples(), 512);
    }
}

TEST (CustomPlayHead, HostValuesStayThroughABlockThatReportsNone)
{
    FakeHost host;
    CustomPlayHead head;

    // Every value differs from the fresh state, so a field that was not taken over from the host
    // would show.
    auto info = hostAt (10.5, 6, 8);
    info.setBpm (90.0);
    info.setPpqPositionOfLastBarStart (9.0);
    info.setTimeInSamples (12345);
    info.setTimeInSeconds (0.25);
    info.setIsPlaying (false);
    info.setIsRecording (true);
    host.answer = info;
    head.updateFromDAW (&host);

    auto pos = positionOf (head);
    EXPECT_EQ (*pos.getBpm(), 90.0);
    EXPECT_EQ (*pos.getPpqPosition(), 10.5);
    EXPECT_EQ (*pos.getPpqPositionOfLastBarStart(), 9.0);
    EXPECT_EQ (*pos.getTimeInSamples(), 12345);
    EXPECT_FALSE (pos.getIsPlaying());
    EXPECT_TRUE (pos.getIsRecording());
    EXPECT_EQ (head.getBeatsPerMeasure(), 6);

    // An answer with nothing in it is not the same as no answer. Tempo, position and time
    // signature keep their last values, while the bar start falls to 0 and the times, frame rate
    // and recording flag are cleared.
    host.answer = PositionInfo {};
    head.updateFromDAW (&host);

    pos = positionOf (head);
    EXPECT_EQ (*pos.getBpm(), 90.0);
    EXPECT_EQ (*pos.getPpqPosition(), 10.5);
    EXPECT_EQ (head.getBeatsPerMeasure(), 6) << "the time signature stays";
    EXPECT_EQ (*pos.getPpqPositionOfLastBarStart(), 0.0) << "an unreported bar start reads 0";
    EXPECT_FALSE (pos.getTimeInSamples().hasValue());
    EXPECT_FALSE (pos.getTimeInSeconds().hasValue());
    EXPECT_FALSE (pos.getFrameRate().hasValue());
    EXPECT_FALSE (pos.getIsRecording());

    // The own clock starts from the kept position; the cleared sample count restarts from 0.
    head.moveMarkers (24000, 48000.0f);
    // 24000 samples at 48000 Hz are half a second, and at the kept 90 bpm that is 0.75 beats: 10.5
    // becomes 11.25.
    pos = positionOf (head);
    EXPECT_NEAR (*pos.getPpqPosition(), 10.5 + 0.75, 1e-6);
    EXPECT_EQ (*pos.getTimeInSamples(), 24000);
}

TEST (CustomPlayHead, AHostWithoutAPositionOrWithNonsenseChangesNothing)
{
    FakeHost host;
    CustomPlayHead head;
    head.updateFromDAW (nullptr);
    head.updateFromDAW (&host); // no position at all
    // Compares the whole position with that of an untouched play head, so a change in any field
    // would fail here.
    EXPECT_EQ (positionOf (head), CustomPlayHead().getPosition().orFallback (PositionInfo {}));

    auto info = hostAt (3.0);
    info.setBpm (100.0);
    host.answer = info;
    head.updateFromDAW (&host);

    // Valid values came first, so the check can tell that 3.0 and 100 are kept rather than
    // replaced by defaults.
    info.setPpqPosition (std::nan (""));
    info.setBpm (std::numeric_limits<double>::infinity());
    host.answer = info;
    head.updateFromDAW (&host);

    const auto pos = positionOf (head);
    EXPECT_EQ (*pos.getPpqPosition(), 3.0);
    EXPECT_EQ (*pos.getBpm(), 100.0);
}

TEST (CustomPlayHead, BarsBeatsAndSubdivisionsFollowThePosition)
{
    // Beat and measure wrap at the numerator, but eighths, sixteenths and the meter wrap at four
    // beats in any time signature. In 3/4 at 4.9: 4.9 mod 3 = 1.9 is beat 2 of measure 1, 9 mod 8
    // = 1 is the eighth, 19 mod 16 = 3 the sixteenth, and 0.9 / 4 = 0.225 the meter. Fractions are
    // cut towards zero, so -2.5 gives beat -2 + 1 = -1.
    struct Row { int numerator, denominator; double ppq; int beat, measure, eighth, sixteenth; float meter; };
    const Row rows[] = {
        { 3, 4, 4.9,  2, 1, 1,  3, 0.225f },
        { 3, 4, 3.0,  1, 1, 6, 12, 0.75f },
        { 6, 8, 7.5,  2, 1, 7, 14, 0.875f },
        { 6, 8, 5.99, 6, 0, 3,  7, 0.4975f },
        { 4, 4, 5.0,  2, 1, 2,  4, 0.25f },
        { 4, 4, 4.3,  1, 1, 0,  1, 0.075f },
        { 4, 4, -1.0, 0, 0, -2, -4, -0.25f },  // the sign survives every modulo
        { 4, 4, -2.5, -1, 0, -5, -10, -0.625f },
        { 0, 4, 2.0,  1, 0, 4,  8, 0.5f },     // a numerator of 0 neither divides nor counts beats
    };

    for (const auto& row : rows)
    {
        // A new host and play head for each row, so no row depends on the position before it.
        FakeHost host;
        host.answer = hostAt (row.ppq, row.numerator, row.denominator);

        CustomPlayHead head;
        head.updateFromDAW (&host);

        SCOPED_TRACE (juce::String (row.numerator) + "/" + juce::String (row.denominator) + " at " + juce::String (row.ppq));
        EXPECT_EQ (head.getBeatsPerMeasure(), row.numerator);
        EXPECT_EQ (head.getCurrentBeat(), row.beat);
        EXPECT_EQ (head.getCurrentMeasure(), row.measure);
        EXPECT_EQ (head.getCurrentEigth(), row.eighth);
        EXPECT_EQ (head.getCurrentSixteenth(), row.sixteenth);
        EXPECT_NEAR (head.getMeterPercentage(), row.meter, 1e-6f);
    }
}

TEST (CustomPlayHead, CrossingsAreSeenInTheBlockThatPassesAnEighthOrSixteenth)
{
    // From a 1/32-note offset, blocks of 1/8 beat never land on a boundary.
    FakeHost host;
    // No tempo is reported, so the play head stays at 120 bpm for the blocks below.
    host.answer = hostAt (0.0625);

    CustomPlayHead head;
    head.updateFromDAW (&host);
    EXPECT_FALSE (head.isCrossingSixteenthNote()) << "a host position has no previous one";

    auto previous = 0.0625;

    // 32 blocks of 0.125 beats cover four beats.
    for (int block = 1; block <= 32; ++block)
    {
        // 3000 samples are 1/16 second, or 0.125 beats. The position goes 0.1875, 0.3125, 0.4375,
        // 0.5625: the second block passes the sixteenth at 0.25, the fourth passes the eighth at
        // 0.5 and with it another sixteenth. These values are exact in binary, so the floor
        // comparison cannot be off by rounding.
        head.moveMarkers (3000, 48000.0f);
        const auto now = 0.0625 + block * 0.125;

        EXPECT_EQ (head.isCrossingEigthNote(), std::floor (2.0 * now) != std::floor (2.0 * previous)) << block;
        EXPECT_EQ (head.isCrossingSixteenthNote(), std::floor (4.0 * now) != std::floor (4.0 * previous)) << block;
        previous = now;
    }
}

TEST (CustomPlayHead, ARequestedTempoShowsAtOnceAndDrivesTheNextBlock)
{
    CustomPlayHead head;
    head.setBpm (60.0f);
    EXPECT_EQ (*positionOf (head).getBpm(), 60.0);

    head.moveMarkers (48000, 48000.0f);
    EXPECT_NEAR (*positionOf (head).getPpqPosition(), 1.0, 1e-6);

    // Neither request may disturb the 60 bpm set above.
    head.setBpm (std::nanf (""));
    head.setBpm (std::numeric_limits<float>::infinity());
    EXPECT_EQ (*positionOf (head).getBpm(), 60.0) << "a tempo that is not finite is ignored";

    // While the host drives the position, its tempo replaces the request in the next block.
    FakeHost host;
    auto info = hostAt (0.0);
    info.setBpm (97.0);
    host.answer = info;

    // The request comes before the host update, so the host has the last word on the tempo.
    head.setBpm (150.0f);
    head.updateFromDAW (&host);
    EXPECT_EQ (*positionOf (head).getBpm(), 97.0);

    // A host that reports no tempo keeps the requested one.
    host.answer = hostAt (0.0);
    head.setBpm (150.0f);
    head.updateFromDAW (&host);
    EXPECT_EQ (*positionOf (head).getBpm(), 150.0);
}

TEST (CustomPlayHead, AReaderNeverSeesATornPositionWhileTheAudioThreadWrites)
{
    // Every field the host reports comes from one counter, so a copy mixing two blocks shows up.
    struct CountingHost : juce::AudioPlayHead
    {
        // Mutable because getPosition is const. Only the thread that calls updateFromDAW touches
        // it, so it needs no atomic.
        mutable std::int64_t counter = 0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            // Counting starts at 1, which leaves 0 free to mean that no host position has arrived
            // yet.
            const auto k = ++counter;
            PositionInfo info;
            info.setPpqPosition ((double) k);
            info.setPpqPositionOfLastBarStart ((double) k);
            info.setBpm ((double) k);
            info.setTimeInSamples (k);
            info.setTimeInSeconds ((double) k);
            // The numerator runs from 1 to 7 and is never 0. For k = 8 it is 2, and the play head
            // is not playing.
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { (int) (k % 7) + 1, 4 });
            info.setIsPlaying ((k & 1) != 0);
            return info;
        }
    };

    CustomPlayHead head;
    CountingHost host;
    std::atomic<bool> done { false };
    // The readers only count what they find; the expectations run on the main thread after both
    // have been joined.
    std::atomic<int> torn { 0 };
    std::atomic<std::int64_t> reads { 0 };

    const auto reader = [&]
    {
        std::int64_t last = 0;

        while (! done.load())
        {
            const auto pos = *head.getPosition();
            const auto k = pos.getTimeInSamples().orFallback (0);

            // Until the first update the sample count is absent and reads 0, and the other fields
            // then hold defaults that match no k.
            if (k == 0)
                continue;

            // The counts stay small enough to be exact as doubles, so equality is the right test.
            // The last condition also requires that a reader never sees an older position after a
            // newer one.
            const auto consistent = *pos.getPpqPosition() == (double) k
                                    && *pos.getPpqPositionOfLastBarStart() == (double) k
                                    && *pos.getBpm() == (double) k
                                    && *pos.getTimeInSeconds() == (double) k
                                    && pos.getTimeSignature()->numerator == (int) (k % 7) + 1
                                    && pos.getIsPlaying() == ((k & 1) != 0)
                                    && k >= last;

            if (! consistent)
                ++torn;

            last = k;
            ++reads;
        }
    };

    std::thread readerA (reader), readerB (reader);

    for (int block = 0; block < 300000; ++block)
        head.updateFromDAW (&host);

    // Must come before the joins, since the readers loop until they see it.
    done = true;
    readerA.join();
    readerB.join();

    EXPECT_EQ (torn.load(), 0);
    // Without a single checked read, a torn count of 0 would prove nothing.
    EXPECT_GT (reads.load(), 0);
    // The count equals the number of updates, so each update asked the host exactly once and the
    // last one was stored.
    EXPECT_EQ (*head.getPosition()->getTimeInSamples(), 300000);
}

} // namespace custom_play_head_test
