/*
 * Feeds blocks of known samples through an AudioNode and checks the samples, meter readings,
 * streams and scene records that come back. The expected gains are worked out independently by
 * small helpers for the pan law and the block-wise ramp. A node reads its rate from shared data,
 * and its ramps and meters carry over from one block to the next, so the tests set the rate first,
 * let the opening ramp finish where it would disturb the result, and then measure. Two tests run
 * the node on a second thread, to apply MIDI there and to count allocations.
 */
#include <gtest/gtest.h>

#include "core/AudioNode.h"
#include "core/shared_state_fixture.h"
#include "support/AllocationCounter.h"
#include "ui/Style.h"

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace audio_node_test
{

using namespace hollowtap::test;

namespace
{
/** The gain the stage's pan law gives a channel: +6 dB minus 3 / (distance to the far end), with the
    pan position kept inside 0.01..0.99, silent at -100 dB. */
float panLawGain (float normalisedPan, int channel)
{
    // The limit keeps both divisors below at 0.01 or more, so a pan at either end never divides by
    // zero.
    const float p = juce::jlimit (0.01f, 0.99f, normalisedPan);
    // At the centre p is 0.5, so each side gets 6 - 3 / 0.5 = 0 dB. At p = 0.25 channel 0 gets 6 -
    // 3 / 0.75 = +2 dB and channel 1 gets 6 - 3 / 0.25 = -6 dB.
    const float decibels = channel == 0 ? 6.0f - 3.0f / (1.0f - p) : 6.0f - 3.0f / p;
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

float decibelsToGain (float decibels)
{
    // There is no silence threshold here, unlike in the pan law: -80 dB gives 0.0001, not zero.
    return std::pow (10.0f, decibels / 20.0f);
}

/** The gain a linear ramp from `from` to `to` over rampLength samples applies to sample k when it is
    run in blocks of blockSize: each block interpolates from where the ramp stands at its start to where
    it stands at its end, and the block in which the ramp ends interpolates to the target at its last
    sample. */
float rampGainAt (int k, float from, float to, int rampLength, int blockSize)
{
    const auto along = [&] (int position)
    {
        // Past the end the target itself is returned, which stops the line from overshooting and
        // gives exact values for the equality checks.
        return position >= rampLength ? to : from + (to - from) * (float) position / (float) rampLength;
    };

    // Integer division rounds down to the start of the block: sample 250 in blocks of 100 belongs
    // to the block starting at 200.
    const int blockStart = k / blockSize * blockSize;
    const float start = along (blockStart);
    const float end = along (blockStart + blockSize);
    // With a ramp of 4410 in blocks of 100, the last block starts at 4400 and moves from 4400 /
    // 4410 of the way to the target over its full 100 samples, although the ramp had just 10 left.
    return start + (end - start) * (float) (k - blockStart) / (float) blockSize;
}

/** Each test builds the shared state a fresh process would: the node reads the shared rate there. */
struct AudioNodeTest : SharedStateTest
{
    // Pointers of this type share one object, which lives as long as one of them exists. Holding
    // one here keeps a rate that was set before a node is built.
    juce::SharedResourcePointer<MySharedData> shared;

    // This changes the shared rate without preparing any node, so tests can make the shared and
    // the prepared rate differ.
    void setSharedRate (double rate, int blockSize = 512) { shared->setSampleRateAndBlockSize (rate, blockSize); }

    /** Runs numSamples of constant input through the node in blocks of blockSize and returns what
        came out of each of the first two channels. */
    static std::vector<std::vector<float>> run (AudioNode& node, int numSamples, int blockSize,
                                                float in0 = 1.0f, float in1 = 1.0f)
    {
        std::vector<std::vector<float>> out (2);
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int done = 0; done < numSamples; done += blockSize)
        {
            // The last block is shorter when numSamples is not a multiple of blockSize: 2000
            // samples in blocks of 441 end with one of 236.
            const int n = juce::jmin (blockSize, numSamples - done);
            // The flags keep neither the old content nor clear it, but do reuse the memory. Both
            // channels are refilled below because the node processes in place and leaves its
            // output in the buffer.
            buffer.setSize (2, n, false, false, true);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), in0, n);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), in1, n);

            // The node keeps its ramps and meters between calls, so a later run on the same node
            // continues where this one stopped.
            node.processAudio (buffer);

            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
        }

        return out;
    }

    /** Lets every ramp of a fresh node at the shared rate finish. */
    static void settle (AudioNode& node) { run (node, 20000, 512); }
};
} // namespace

//==============================================================================
TEST_F (AudioNodeTest, TheFourParametersAreConfiguredAsTheStageNeedsThem)
{
    AudioNode node ("out");
    const auto params = node.getParams();
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    struct Row
    {
        const char* identifier;
        const char* displayName;
        float start, end;
        const char* units;
        float plainAtConstruction;
        float defaultNormalised;
        int buttonMode;
        bool boolean;
    };

    // The rows follow the order of getParams(). Volume takes its default from the parameter's own
    // conversion because its scale is not linear, so 0 dB is not simply 80 / 86 of the way.
    const Row rows[] = {
        { "Volume", "Volume", -80.0f, 6.0f, "dB", 0.0f, node.getVolumeParam().convertTo0to1 (0.0f), MidiParam::continuous, false },
        { "Pan", "Pan", -100.0f, 100.0f, "%", 0.0f, 0.5f, MidiParam::continuous, false },
        { "Mute", "Mute", 0.0f, 1.0f, "", 0.0f, 0.0f, MidiParam::toggle, true },
        { "Solo", "S", 0.0f, 1.0f, "", 0.0f, 0.0f, MidiParam::toggle, true },
    };

    for (size_t i = 0; i < 4; ++i)
    {
        const auto& row = rows[i];
        auto& p = *params[i];
        SCOPED_TRACE (row.identifier);

        EXPECT_EQ (p.getIdentifier().toString(), row.identifier);
        EXPECT_EQ (p.getName (100), row.displayName);
        EXPECT_EQ (p.getMaxRange().start, row.start);
        EXPECT_EQ (p.getMaxRange().end, row.end);
        EXPECT_EQ (p.getCurrentRange().start, row.start);
        EXPECT_EQ (p.getCurrentRange().end, row.end);
        EXPECT_EQ (p.getUnits(), row.units);
        EXPECT_EQ (p.getParamValue(), row.plainAtConstruction);
        // The default is a normalised value, while getParamValue() above is in plain units: Pan
        // shows 0 % but defaults to 0.5.
        EXPECT_NEAR (p.getDefaultValue(), row.defaultNormalised, 1.0e-6f);
        EXPECT_EQ (p.buttonMode.load(), row.buttonMode);
        EXPECT_EQ (p.isBoolean(), row.boolean);
    }

    // -12 dB sits in the middle of the Volume control; Pan is linear.
    EXPECT_NEAR (node.getVolumeParam().convertTo0to1 (-12.0f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (node.getPanParam().convertTo0to1 (-50.0f), 0.25f, 1.0e-6f);

    // The style's colour is made opaque before comparing, since the parameter is expected to hold
    // it without transparency.
    EXPECT_EQ (node.getMuteParam().getParam()->getColor(), lookAndFeel.findColour (StyleSheet::yellowColorId).withAlpha (1.0f));
    EXPECT_EQ (node.getSoloParam().getParam()->getColor(), lookAndFeel.findColour (StyleSheet::lightBlueColorId).withAlpha (1.0f));
    EXPECT_FALSE (node.getMuteParam().getParam()->getIconPath().isEmpty());
    EXPECT_EQ (node.getName(), "out");
}

//==============================================================================
TEST_F (AudioNodeTest, AFreshNodeRampsUpFromSilenceOverATenthOfASecondAtTheSharedRate)
{
    struct Row
    {
        double rate;
        int blockSize;
    };

    for (const auto row : { Row { 44100.0, 512 }, Row { 48000.0, 333 }, Row { 96000.0, 4096 }, Row { 22050.0, 1 } })
    {
        SCOPED_TRACE (juce::String (row.rate) + " Hz, blocks of " + juce::String (row.blockSize));
        // The rate has to be in place before the node is built, because its opening ramp is
        // measured against it.
        setSharedRate (row.rate, row.blockSize);

        AudioNode node ("in");
        node.prepare (row.rate, row.blockSize);

        const int rampLength = (int) std::floor (0.1 * row.rate);
        // Rounds up to whole blocks: 4410 samples in blocks of 512 need nine, so the ramp ends at
        // 4608. At 96 kHz with blocks of 4096, 9600 samples end at 12288.
        const int rampEnd = (rampLength + row.blockSize - 1) / row.blockSize * row.blockSize; // end of its last block
        const auto out = run (node, rampEnd + 1000, row.blockSize);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (out[(size_t) ch][0], 0.0f);

            for (int k = 0; k < rampEnd; k += 37)
                ASSERT_NEAR (out[(size_t) ch][(size_t) k], rampGainAt (k, 0.0f, 1.0f, rampLength, row.blockSize), 1.0e-4f)
                    << "sample " << k;

            // Once the ramp is over the gain must be exactly 1, so no tolerance is allowed here.
            for (int k = rampEnd; k < rampEnd + 1000; ++k)
                ASSERT_EQ (out[(size_t) ch][(size_t) k], 1.0f) << "sample " << k;
        }
    }
}

TEST_F (AudioNodeTest, CentrePanAndZeroDecibelsLeaveTheSignalExactlyAsItWas)
{
    AudioNode node ("out");
    settle (node);

    // Different inputs, one of them negative, would reveal swapped channels or a lost sign. Exact
    // equality is possible because 0 dB is a gain of exactly 1.
    const auto out = run (node, 2000, 441, 0.3f, -0.7f);

    for (size_t k = 0; k < out[0].size(); ++k)
    {
        ASSERT_EQ (out[0][k], 0.3f);
        ASSERT_EQ (out[1][k], -0.7f);
    }
}

TEST_F (AudioNodeTest, PanAndVolumeFollowThePanLawOnceTheRampHasRun)
{
    struct Row
    {
        float pan, volume;
        const char* shows;
    };

    const Row rows[] = {
        { -100.0f, 0.0f, "hard left: the near channel at +2.97 dB, the far one silent" },
        { 100.0f, 0.0f, "hard right mirrors it" },
        { -50.0f, 0.0f, "half left: +2 dB and -6 dB" },
        { 95.0f, 0.0f, "past about 94.3 % the far channel is silent" },
        { 20.0f, -12.0f, "volume multiplies both channels" },
        { 0.0f, -80.0f, "the bottom of the volume range is quiet, not silent" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // A new node for each row keeps the ramps and settings of one case out of the next.
        AudioNode node ("out");
        node.getPanParam().setParamValue (row.pan);
        node.getVolumeParam().setParamValue (row.volume);
        settle (node);

        const auto out = run (node, 1000, 256);
        // The expectation starts from the values the parameters really hold, so rounding in the
        // conversion from plain units does not count as an error. getValue() is the normalised
        // position the pan law needs, getParamValue() the decibels.
        const float p = node.getPanParam().getValue();
        const float volume = decibelsToGain (node.getVolumeParam().getParamValue());

        for (int ch = 0; ch < 2; ++ch)
        {
            const float expected = panLawGain (p, ch) * volume;
            EXPECT_FLOAT_EQ (out[(size_t) ch].back(), expected) << "channel " << ch;
            // Equal first and last samples show that the gain was already steady, so settle() had
            // covered the whole ramp.
            EXPECT_EQ (out[(size_t) ch].front(), out[(size_t) ch].back()) << "channel " << ch;
        }
    }

    // The figures of the extremes, for the record.
    AudioNode left ("out");
    left.getPanParam().setParamValue (-100.0f);
    settle (left);
    const auto out = run (left, 10, 10);
    // Hard left is held at p = 0.01: 6 - 3 / 0.99 is about 2.97 dB, a gain of 1.4076. The far side
    // gets 6 - 3 / 0.01 = -294 dB, below the threshold and therefore exactly zero.
    EXPECT_NEAR (out[0].back(), 1.4076f, 1.0e-4f);
    EXPECT_EQ (out[1].back(), 0.0f);
}

TEST_F (AudioNodeTest, MutingRampsBothChannelsToSilenceOverATenthOfASecondAndUnmutingRampsBack)
{
    AudioNode node ("out");
    settle (node);

    const int rampLength = 4410; // a tenth of a second at the shared 44.1 kHz
    const auto expectRamp = [&] (const std::vector<std::vector<float>>& out, float from, float to, int blockSize)
    {
        const int rampEnd = (rampLength + blockSize - 1) / blockSize * blockSize;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& samples = out[(size_t) ch];
            // A block interpolates from the gain at its start, so the first sample after the
            // change still has the old gain.
            EXPECT_EQ (samples[0], from);
            EXPECT_NEAR (samples[(size_t) rampLength / 2], (from + to) / 2.0f, 1.0e-3f) << "not at once";

            for (int k = 0; k < rampEnd; ++k)
                ASSERT_NEAR (samples[(size_t) k], rampGainAt (k, from, to, rampLength, blockSize), 2.0e-5f)
                    << "channel " << ch << " sample " << k;

            for (size_t k = (size_t) rampEnd; k < samples.size(); ++k)
                ASSERT_EQ (samples[k], to) << "channel " << ch << " sample " << k;
        }
    };

    // Blocks of 441 end the ramp exactly on its 4410th sample; blocks of 100 finish it in a last,
    // longer interpolation.
    for (const int blockSize : { 441, 100 })
    {
        SCOPED_TRACE (blockSize);
        // Each pass must begin with the node at full gain. The unmuting run below restores that
        // for the next block size, as 4910 samples outlast the ramp in both cases.
        node.getMuteParam().setParamValue (1.0f);
        expectRamp (run (node, rampLength + 500, blockSize), 1.0f, 0.0f, blockSize);

        node.getMuteParam().setParamValue (0.0f);
        expectRamp (run (node, rampLength + 500, blockSize), 0.0f, 1.0f, blockSize);
    }
}

TEST_F (AudioNodeTest, AChangeOfRateMidRampGoesOnFromWhereTheRampStandsOverTheNewLength)
{
    AudioNode node ("in");
    // Five blocks of 441 are half of the 4410-sample ramp, so the gain stands at 0.5 when the rate
    // changes.
    run (node, 2205, 441); // halfway up from silence

    node.prepare (88200.0, 441);
    setSharedRate (88200.0, 441);

    const auto out = run (node, 9000, 441);

    // The remaining half is spread over a full new tenth of a second, 8820 samples, so sample 4410
    // is expected at 0.75. A plain line is enough because 8820 is exactly 20 blocks of 441.
    for (int k = 0; k < 8820; k += 49)
        ASSERT_NEAR (out[0][(size_t) k], 0.5f + 0.5f * (float) k / 8820.0f, 2.0e-5f) << "sample " << k;

    EXPECT_EQ (out[0].back(), 1.0f);
}

//==============================================================================
TEST_F (AudioNodeTest, ABufferMarkedClearIsMeteredButNotMultiplied)
{
    AudioNode node ("out");
    settle (node);
    EXPECT_NEAR (node.getOutputLevel (0), 1.0f, 1.0e-6f);

    // Muting starts a ramp; a cleared block still uses it up.
    node.getMuteParam().setParamValue (1.0f);

    // Nothing reads the stream here, so it is full: empty it to see what the block adds.
    std::vector<float> drained (10000, 1.0f);
    node.getLevelStream (0)->readFrom (drained.data(), (int) drained.size());

    // 4410 samples are both a whole mute ramp and a whole meter window at 44.1 kHz, so this one
    // block uses up the ramp and replaces every older sample in the meter.
    juce::AudioBuffer<float> silent (2, 4410);
    silent.clear();
    node.processAudio (silent);

    // Asking a JUCE buffer for a write pointer drops its cleared mark, so the mark surviving shows
    // that the node did not write to the samples.
    EXPECT_TRUE (silent.hasBeenCleared());
    // The stream was emptied before, so a count of 4410 means one entry for each sample of the
    // cleared block.
    ASSERT_EQ (node.getLevelStream (0)->readFrom (drained.data(), (int) drained.size()), 4410);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (drained.data(), 4410), 0.0f);
    EXPECT_EQ (node.getOutputLevel (-1), 0.0f);
    EXPECT_EQ (node.getPeakLevel (-1), 0.0f);

    // The input is 1 again, yet the first sample is already silent. Had the ramp waited during the
    // cleared block, this sample would still be at full gain.
    const auto out = run (node, 10, 10);
    EXPECT_EQ (out[0][0], 0.0f);
    EXPECT_EQ (out[1][0], 0.0f);
}

TEST_F (AudioNodeTest, TheLevelGettersReadEachChannelTheirMeanForMinusOneAndZeroForAnyOtherChannel)
{
    AudioNode node ("out");
    settle (node);

    // One full window of new input pushes the louder samples from settle() out of the meter.
    run (node, 4410, 441, 0.5f, -0.25f);

    struct Row
    {
        int channel;
        float rms, peak;
    };

    // The readings are magnitudes, so -0.25 reads as 0.25, and channel -1 gives (0.5 + 0.25) / 2 =
    // 0.375. The out-of-range rows include the smallest int, which must not reach an array index.
    for (const auto row : { Row { 0, 0.5f, 0.5f }, Row { 1, 0.25f, 0.25f }, Row { -1, 0.375f, 0.375f },
                            Row { 2, 0.0f, 0.0f }, Row { -2, 0.0f, 0.0f }, Row { 1000, 0.0f, 0.0f },
                            Row { std::numeric_limits<int>::min(), 0.0f, 0.0f } })
    {
        EXPECT_NEAR (node.getOutputLevel (row.channel), row.rms, 1.0e-6f) << "channel " << row.channel;
        EXPECT_NEAR (node.getPeakLevel (row.channel), row.peak, 1.0e-6f) << "channel " << row.channel;
    }

    // The mean exists for the level getters alone: -1 has no stream of its own.
    EXPECT_EQ (node.getLevelStream (2), nullptr);
    EXPECT_EQ (node.getLevelStream (-1), nullptr);
}

TEST_F (AudioNodeTest, TheMeterWindowIsATenthOfASecondOfTheSharedRateWhereThePreparedRoomAllows)
{
    struct Row
    {
        double preparedRate, sharedRate;
        int expectedWindow;
        const char* shows;
    };

    const Row rows[] = {
        { 44100.0, 44100.0, 4410, "the usual case" },
        { 48000.0, 48000.0, 4800, "another rate" },
        { 96000.0, 44100.0, 4410, "the shared rate rules, not the prepared one" },
        { 44100.0, 96000.0, 4410, "a window the prepared rings cannot hold waits for the next prepare" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // The node is built and prepared at a known shared rate, and the row's rate is applied
        // afterwards, so the meter room comes from the preparation and not from the later rate.
        setSharedRate (44100.0);
        AudioNode node ("out");
        node.prepare (row.preparedRate, 512);
        setSharedRate (row.sharedRate);
        settle (node);

        // One loud sample, then silence: the peak holds for exactly one window.
        run (node, 1, 1, 1.0f, 1.0f);
        int held = 1;

        // Single-sample blocks let the window be measured to the sample. The limit ends the loop
        // if the peak should never fall.
        while (node.getPeakLevel (0) > 0.0f && held < 100000)
        {
            run (node, 1, 1, 0.0f, 0.0f);
            ++held;
        }

        // The count starts at 1 for the spike. With a window of 4410 the spike is still inside
        // after 4409 silent samples and leaves with the 4410th, so held ends at 4411.
        EXPECT_EQ (held, row.expectedWindow + 1); // the spike, then a window of silence pushes it out
    }
}

TEST_F (AudioNodeTest, OnlyTheFirstTwoChannelsAreTouchedAndAnEmptyBufferIsHarmless)
{
    AudioNode node ("out");
    node.getVolumeParam().setParamValue (-6.0f);
    settle (node);
    const float gain = decibelsToGain (node.getVolumeParam().getParamValue());

    for (int channels : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        juce::AudioBuffer<float> buffer (channels, 64);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 64);

        node.processAudio (buffer);

        // The third channel must keep its input of 1, while the first two carry the settled gain
        // up to the last sample.
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_FLOAT_EQ (buffer.getSample (ch, 63), ch < 2 ? gain : 1.0f) << "channel " << ch;
    }

    juce::AudioBuffer<float> empty (2, 0);
    node.processAudio (empty);
    // A block without samples must leave the meter reading from the earlier blocks as it was.
    EXPECT_NEAR (node.getOutputLevel (0), gain, 1.0e-5f);
}

TEST_F (AudioNodeTest, WithoutASharedRateTheBlockPassesUntouchedAndUnmetered)
{
    // The zero rate is set before the node is built, so there is no valid rate from which to size
    // a ramp or a meter window.
    setSharedRate (0.0, 512);
    AudioNode node ("in");

    const auto out = run (node, 1000, 100, 0.8f, 0.6f);

    // The input comes out at its own level, not at the start of a ramp from silence.
    EXPECT_EQ (out[0].back(), 0.8f);
    EXPECT_EQ (out[1].back(), 0.6f);
    EXPECT_EQ (node.getOutputLevel (-1), 0.0f);
    EXPECT_EQ (node.getLevelStream (0)->getNumReady(), 0);
}

//==============================================================================
TEST_F (AudioNodeTest, SoloIsStoredButNeverChangesTheSound)
{
    for (const bool muted : { false, true })
    {
        SCOPED_TRACE (muted ? "muted" : "playing");
        AudioNode plain ("out"), soloed ("out");

        for (auto* node : { &plain, &soloed })
        {
            node->getPanParam().setParamValue (-30.0f);
            node->getVolumeParam().setParamValue (-3.0f);
        }

        soloed.getSoloParam().setParamValue (1.0f);
        ASSERT_EQ (soloed.getSoloParam().getParamValue(), 1.0f);

        // The fixed seed gives the same noise on every run, so a failure can be repeated.
        juce::Random random (7);
        juce::AudioBuffer<float> a (2, 300), b (2, 300);

        for (int block = 0; block < 40; ++block)
        {
            if (block == 10)
                for (auto* node : { &plain, &soloed })
                    node->getMuteParam().setParamValue (muted ? 1.0f : 0.0f);

            // In the muted case the ramp begun at block 10 needs 4410 / 300, about 15 blocks, so
            // solo is switched off while that ramp is still running.
            if (block == 20)
                soloed.getSoloParam().setParamValue (0.0f);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 300; ++i)
                    a.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

            // The copy has to be taken before either node runs, because processAudio overwrites
            // its buffer.
            b.makeCopyOf (a, true);
            plain.processAudio (a);
            soloed.processAudio (b);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 300; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block;
        }

        EXPECT_EQ (plain.getOutputLevel (-1), soloed.getOutputLevel (-1));
    }
}

TEST_F (AudioNodeTest, SceneRecordsHoldOneChildPerParameterAndRoundTrip)
{
    AudioNode source ("in");
    source.getVolumeParam().setParamValue (-6.0f);
    source.getPanParam().setParamValue (30.0f);
    source.getMuteParam().setParamValue (1.0f);
    source.getSoloParam().setParamValue (1.0f);
    // A modulation amount on one slot shows that the record carries more than the parameter
    // values.
    source.getPanParam().getParam()->setModScalar (2, 0.25f);

    // The type of this record goes with the node's name "in". Further down the same node gets a
    // record typed "outNode", which must not count as its own.
    juce::ValueTree scene ("inNode");
    source.saveScene (scene);

    ASSERT_EQ (scene.getNumChildren(), 4);
    const char* names[] = { "Volume", "Pan", "Mute", "Solo" };

    for (int i = 0; i < 4; ++i)
    {
        const auto child = scene.getChild (i);
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (child.getType().toString(), names[i]);

        for (const char* key : { "units", "QIndex", "pitch_QIndex", "value", "mod_scalars" })
            EXPECT_TRUE (child.hasProperty (key)) << key;

        EXPECT_TRUE (child.getChildWithName ("Automator").isValid());
        ASSERT_NE (child["mod_scalars"].getArray(), nullptr);
        EXPECT_EQ (child["mod_scalars"].getArray()->size(), 8);
    }

    EXPECT_EQ (scene.getChild (0)["units"].toString(), "dB");
    EXPECT_EQ (scene.getChild (1)["units"].toString(), "%");

    // Through the binary form the host keeps.
    juce::MemoryOutputStream stream;
    scene.writeToStream (stream);
    const auto restored = juce::ValueTree::readFromData (stream.getData(), stream.getDataSize());

    AudioNode target ("in");
    target.loadScene (restored);

    // Values are compared with a small tolerance, as they pass through a conversion between plain
    // and normalised units. The modulation amount below is compared exactly.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (target.getParams()[(size_t) i]->getParamValue(), source.getParams()[(size_t) i]->getParamValue(), 1.0e-4f)
            << names[i];

    EXPECT_EQ (target.getPanParam().getParam()->getModScalar (2), 0.25f);

    // A host state without the node's record puts every parameter back to its default.
    target.loadScene (juce::ValueTree ("outNode"));
    // The target held -6 dB, 30 %, mute and solo from the first load, so these checks would fail
    // if a missing record simply left the parameters alone.
    EXPECT_NEAR (target.getVolumeParam().getParamValue(), 0.0f, 1.0e-4f);
    EXPECT_NEAR (target.getPanParam().getParamValue(), 0.0f, 1.0e-4f);
    EXPECT_EQ (target.getMuteParam().getParamValue(), 0.0f);
    EXPECT_EQ (target.getSoloParam().getParamValue(), 0.0f);
}

TEST_F (AudioNodeTest, LearnedMidiDrivesTheStageParameters)
{
    AudioNode node ("out");
    // Learning depends on the controller, not on the value it had at that moment: it is taught
    // with 64, and a later 127 still drives it.
    node.getVolumeParam().mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 64), juce::String()));
    node.getMuteParam().mapMidiCommand (MidiMessageParsed (juce::MidiMessage::noteOn (1, 60, 1.0f), juce::String()));

    juce::MidiBuffer input, unused;
    input.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    input.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 1);

    // The audio thread is not the message thread: nothing it does may be posted from there.
    std::thread audio ([&] { node.processMidi (input, unused); });
    // Joining first means the audio thread has finished before the parameters are read here.
    audio.join();

    // Controller value 127 is the top of the range, which for Volume is +6 dB.
    EXPECT_NEAR (node.getVolumeParam().getParamValue(), 6.0f, 1.0e-4f);
    EXPECT_EQ (node.getMuteParam().getParamValue(), 1.0f);
    EXPECT_TRUE (unused.isEmpty());
}

//==============================================================================
TEST_F (AudioNodeTest, NothingOnTheAudioPathAllocatesAfterPrepareForAnyBlockSizeOrRateChange)
{
    setSharedRate (44100.0, 4096);
    AudioNode node ("out");
    node.prepare (44100.0, 4096);
    // The second preparation makes room for the higher rate, so the later move to 96 kHz needs no
    // new memory.
    node.prepare (96000.0, 4096);
    node.getPanParam().mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 10, 64), juce::String()));

    juce::AudioBuffer<float> storage (2, 4096);
    storage.clear();
    juce::MidiBuffer midi, unused;
    // Space for the events is reserved here, before counting starts, so that addEvent in the loop
    // does not have to grow the buffer.
    midi.ensureSize (1024);

    std::size_t allocations = 0;

    std::thread audio ([&]
    {
        AllocationCounter counter;

        for (int n = 1; n <= 4096; ++n)
        {
            // Rate and block size move under the node now and then; the rings were sized for both rates.
            if (n == 1000)
                shared->setSampleRateAndBlockSize (96000.0, 4096);
            if (n == 2000)
                shared->setSampleRateAndBlockSize (192000.0, 1024); // beyond the prepared room
            if (n == 3000)
                shared->setSampleRateAndBlockSize (44100.0, 4096);

            // The mute value flips every seven blocks: n = 7 gives 0, n = 14 gives 1. This keeps
            // ramps starting and stopping across many block sizes.
            if (n % 7 == 0)
                node.getMuteParam().getParam()->setValue ((n / 7) % 2 == 0 ? 1.0f : 0.0f, false);

            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 10, n % 128), 0);

            // This buffer refers to the channels of storage instead of owning samples, so building
            // one for each size does not allocate.
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
            node.processMidi (midi, unused);
            node.processAudio (block);
            juce::ignoreUnused (node.getOutputLevel (-1), node.getPeakLevel (-1));
        }

        // The count is taken inside the thread before it ends, so its shutdown and the join are
        // left out.
        allocations = counter.count();
    });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    // The last block sends 4096 % 128 = 0, which puts Pan at its lower end, away from its default
    // of 0.
    EXPECT_NE (node.getPanParam().getParamValue(), 0.0f); // the MIDI did reach the parameter
}

TEST_F (AudioNodeTest, ANewFadeSpeedTakesEffectAtTheNextBlock)
{
    AudioNode node ("out");
    settle (node);

    node.setFadeSpeed (10.0f); // 441 samples at 44.1 kHz
    node.getMuteParam().setParamValue (1.0f);
    // Three blocks of 147 make up the 441-sample ramp exactly, so the plain line below holds
    // without a longer last block. Sample 220 is expected at about 0.501.
    const auto out = run (node, 1000, 147);

    EXPECT_NEAR (out[0][220], 1.0f - 220.0f / 441.0f, 2.0e-5f);
    EXPECT_EQ (out[0][441], 0.0f);
}

TEST_F (AudioNodeTest, TheVolumeScaleMultipliesBothTargetsAndIgnoresNonFiniteFactors)
{
    AudioNode node ("out");
    node.scaleVolumeTarget (0.5f);
    node.scaleVolumeTarget (std::numeric_limits<float>::quiet_NaN());
    node.scaleVolumeTarget (std::numeric_limits<float>::infinity());
    // The scale was set before any block ran, so the opening ramp climbs straight to 0.5. A NaN or
    // infinity let through would have spoiled this target.
    settle (node);

    const auto out = run (node, 10, 10);
    EXPECT_EQ (out[0].back(), 0.5f);
    EXPECT_EQ (out[1].back(), 0.5f);
}

TEST_F (AudioNodeTest, EachBlockTakesTheTargetsOfTheParametersAsTheyStandWhateverSetTheRampsBefore)
{
    // The targets are worked out again only when some parameter or the scale moved; blocks in
    // between reuse them, yet still put them on the ramps, which the pan-and-mute law may have
    // pointed elsewhere meanwhile.
    AudioNode node ("out");
    // Without a fade the targets apply at once, so the last sample of a single block is enough to
    // read each new gain.
    node.setFadeSpeed (0.0f);
    node.getPanParam().setParamValue (-50.0f);
    node.getVolumeParam().setParamValue (-6.0f);
    settle (node);

    const auto expectLaw = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        // The input is constantly 1, so the output is the gain itself. Running this block also
        // moves the node on, which makes the order of the calls below matter.
        const auto out = run (node, 64, 64);
        const float p = node.getPanParam().getValue();
        const float volume = node.getMuteParam().getParamValue() != 0.0f ? 0.0f
                                                                         : decibelsToGain (node.getVolumeParam().getParamValue());

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_FLOAT_EQ (out[(size_t) ch].back(), panLawGain (p, ch) * volume) << "channel " << ch;
    };

    expectLaw ("settled");

    // No parameter changes here, so the next block has no new value to prompt it, yet it must
    // still bring back the -6 dB volume.
    node.calcCurrentPanAndMuteOnly();
    expectLaw ("after the pan-and-mute law, nothing moved");

    node.getVolumeParam().setParamValue (-12.0f);
    expectLaw ("volume moved");

    node.getMuteParam().setParamValue (1.0f);
    expectLaw ("muted");

    node.getMuteParam().setParamValue (0.0f);
    node.getPanParam().setParamValue (30.0f);
    expectLaw ("unmuted and panned the other way");

    // What the node reads can also move without a new value: an inversion, another value object.
    node.getPanParam().setInverted (true);
    expectLaw ("pan inverted");

    ParameterValueObject::Ptr other (new ParameterValueObject());
    other->setValue (-20.0f, false);
    run (node, 64, 64); // the node has seen the count after that value
    // The count had already been seen, so the switch to another object must itself make the node
    // work out its targets again.
    node.getVolumeParam().setParam (other.get(), false);
    expectLaw ("volume on another value object");

    node.scaleVolumeTarget (0.25f);
    const auto scaled = run (node, 64, 64);
    // Pan is still inverted and Volume still reads the object at -20 dB, so the scale of 0.25
    // comes on top of both.
    EXPECT_FLOAT_EQ (scaled[0].back(), 0.25f * panLawGain (node.getPanParam().getValue(), 0) * decibelsToGain (-20.0f));
}

} // namespace audio_node_test
