// The compressor against the gain law worked out here: static curves of every mode with both knee
// edges, the product's fixed settings through the detector equaliser and its limiter, look-ahead and
// latency, release times, stereo link and mid/side, make-up, scenes and real-time safety.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "core/DisplayUse.h"
#include "engine/Compressor.h"
#include "engine/Hollowtap.h"
#include "panels/CompressorUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace compressor_test
{

using namespace hollowtap::test;
using CP = CompressorProcessor;

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int period = 48; // one period per 1 ms detector window at 48 kHz

double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** The reduction law and its quadratic knee, written out from the design: H > 0 cuts, H < 0 boosts. */
double hardLaw (int mode, double g, double t, double r)
{
    switch (mode)
    {
        case 0: return g > t ? (g - t) * r : 0.0;
        case 1: return g < t ? -(t - g) * r : 0.0;
        case 2: return g < t ? (t - g) * r : 0.0;
        case 3: return g > t ? (t - g) * r : 0.0;
        default: return 0.0;
    }
}

double expectedReduction (int mode, double g, double t, double r, double knee)
{
    const double k = knee * 24.0;

    if (k > 0.0 && std::abs (g - t) < k - 0.1)
    {
        const double low = (t - k) + hardLaw (mode, t - k, t, r);
        const double high = (t + k) + hardLaw (mode, t + k, t, r);
        const double x = juce::jlimit (0.0, 1.0, (g - (t - k)) / (2.0 * k));
        return ((1.0 - x) * low + x * t) * (1.0 - x) + ((1.0 - x) * t + x * high) * x - g;
    }

    return hardLaw (mode, g, t, r);
}

/** Plays the transport for the histories. */
struct PlayingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        return info;
    }
};

class CompressorTest : public SharedStateTest
{
protected:
    juce::SharedResourcePointer<MySharedData> shared;

    /** A prepared compressor whose stages pass at once; configure runs before preparation. */
    std::unique_ptr<CP> make (const std::function<void (CP&)>& configure = {}, double sampleRate = rate, int blockSize = block)
    {
        shared->setSampleRateAndBlockSize (sampleRate, blockSize);
        auto c = std::make_unique<CP>();
        c->getInputNode().setFadeSpeed (0.0f);
        c->getOutputNode().setFadeSpeed (0.0f);

        if (configure)
            configure (*c);

        c->prepareToPlay (sampleRate, blockSize);
        return c;
    }

    static void set (CP& c, CP::ParamIndex index, float plain) { c.getParam (index).setParamValue (plain); }

    /** Runs n samples of the two generators through the road; returns both output channels. */
    static std::array<std::vector<float>, 2> run (CP& c, const std::function<float (int)>& left,
                                                  const std::function<float (int)>& right, int n, int blockSize = block,
                                                  int firstSample = 0)
    {
        std::array<std::vector<float>, 2> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < n; done += blockSize)
        {
            const int len = juce::jmin (blockSize, n - done);
            buffer.setSize (2, len, false, false, true);

            for (int i = 0; i < len; ++i)
            {
                buffer.setSample (0, i, left (firstSample + done + i));
                buffer.setSample (1, i, right (firstSample + done + i));
            }

            c.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + len);
        }

        return out;
    }

    static std::function<float (int)> sine (double amplitude)
    {
        return [amplitude] (int i) { return (float) (amplitude * std::sin (twoPi * (i % period) / period)); };
    }

    static double rms (const std::vector<float>& x, size_t from)
    {
        double sum = 0.0;
        for (size_t i = from; i < x.size(); ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / (double) (x.size() - from));
    }

    /** The settled gain in dB that a steady stereo sine of this amplitude gets (0.8 s to settle, then
        100 periods measured). */
    static double settledGainDb (CP& c, double amplitude)
    {
        const int settle = (int) (0.8 * rate), measure = 100 * period;
        const auto out = run (c, sine (amplitude), sine (amplitude), settle + measure);
        return toDb (rms (out[0], (size_t) settle) / (amplitude / std::sqrt (2.0)));
    }
};
} // namespace

TEST_F (CompressorTest, ParametersStreamsAndEditorsAreBuiltAsTheProcessorDefines)
{
    auto c = make();

    EXPECT_EQ (c->getName(), "Compressor");
    EXPECT_EQ (c->getTypeCode(), 40);
    ASSERT_EQ (c->getNumParams(), (int) CP::numParamIndices);
    EXPECT_EQ (c->getBusCount (true), 2);
    EXPECT_EQ (c->getBus (true, 1)->getName(), "Sidechain");

    const char* ids[] = { "intPlugEnabled", "Mix", "PreGain", "Threshold", "Ratio", "Attack", "Release", "Knee",
                          "Lookahead", "PostGain", "AutoMakeup", "Sidechain", "MidSideMode", "StereoLink",
                          "AutoRelease", "UsePeak", "SoftClip", "Saturation", "TanHSaturation", "EnableEQ" };
    for (int i = 0; i < CP::numParamIndices; ++i)
        EXPECT_EQ (c->getControlParameter (i)->getParameterID(), ids[i]) << i;

    EXPECT_FLOAT_EQ (c->getParam (CP::thresholdIndex).getParamValue(), -15.0f);
    EXPECT_FLOAT_EQ (c->getParam (CP::ratioIndex).getParamValue(), 0.5f);
    EXPECT_FLOAT_EQ (c->getParam (CP::kneeIndex).getParamValue(), 0.5f);
    EXPECT_FLOAT_EQ (c->getParam (CP::usePeakIndex).getParamValue(), 0.0f); // RMS although the default is peak
    EXPECT_FLOAT_EQ (c->getParam (CP::usePeakIndex).getDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ (c->getMixParam().getValue(), 1.0f);
    EXPECT_FALSE (c->getParam (CP::softClipIndex).isEnabled());
    EXPECT_EQ (c->getParam (CP::enableEqIndex).getParam(), c->getDetectorEQ().getEnabledParam().getParam());
    EXPECT_FALSE (c->getParam (CP::sidechainIndex).getParam()->getOnIconPath().isEmpty());
    EXPECT_TRUE (c->getParam (CP::sidechainIndex).highlightWhenOff);
    EXPECT_EQ (c->getParam (CP::sidechainIndex).getParam()->getIcon().getFill().colour, juce::Colours::white);
    EXPECT_EQ (c->getParam (CP::sidechainIndex).getParam()->getOnIcon().getFill().colour, juce::Colours::purple);
    EXPECT_FALSE (c->getParam (CP::ratioIndex).highlightWhenOff);

    EXPECT_EQ (c->getMode(), CP::downwardCompression);
    EXPECT_FALSE (c->isMidSideMode());
    EXPECT_EQ (c->getMidCompBy(), 0);
    EXPECT_EQ (c->getSideCompBy(), 2);
    EXPECT_NEAR (c->getSaturationGain(), (1.0 - 45.0 / 60.0) * 0.5, 1.0e-6);

    std::unique_ptr<juce::Component> ui (c->createNativeUI()), graph (c->createGraph());
    ASSERT_NE (dynamic_cast<CompressorUI*> (ui.get()), nullptr);
    ASSERT_NE (dynamic_cast<TransferCurve*> (graph.get()), nullptr);
    EXPECT_EQ (static_cast<TransferCurve*> (graph.get())->getProcessor(), c.get());
}

// Every mode at levels on both sides of both knee edges: the knee applies only where |G - T| < k - 0.1.
TEST_F (CompressorTest, StaticCurveOfEveryModeFollowsTheGainLawWithTheDetectorEqualiserOff)
{
    constexpr double t = -20.0, r = 0.5, knee = 0.25, k = knee * 24.0;
    const double levels[] = { -40.0, t - k - 0.5, t - k + 0.05, t - k + 0.2, t - 2.0, t, t + 3.0,
                              t + k - 0.2, t + k - 0.05, t + k + 0.5, -3.0 };

    for (int mode = 0; mode < 4; ++mode)
    {
        auto c = make ([&] (CP& comp) {
            set (comp, CP::thresholdIndex, (float) t);
            set (comp, CP::ratioIndex, (float) r);
            set (comp, CP::kneeIndex, (float) knee);
            set (comp, CP::enableEqIndex, 0.0f);
            comp.setMode ((CP::CompressorMode) mode);
        });

        for (double g : levels)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", RMS level " + std::to_string (g));
            const double amplitude = std::sqrt (2.0) * std::pow (10.0, g / 20.0);
            const double expected = expectedReduction (mode, g, t, r, knee);

            EXPECT_NEAR (settledGainDb (*c, amplitude), -expected, 0.02);
            EXPECT_NEAR (c->getGainTargetFor ((float) (amplitude / std::sqrt (2.0))), expected, 0.005);
        }
    }
}

TEST_F (CompressorTest, PeakDetectionReadsTheSinePeakAndAHardKneeBreaksAtTheThreshold)
{
    auto c = make ([] (CP& comp) {
        set (comp, CP::thresholdIndex, -20.0f);
        set (comp, CP::ratioIndex, 0.75f);
        set (comp, CP::kneeIndex, 0.0f);
        set (comp, CP::usePeakIndex, 1.0f);
        set (comp, CP::enableEqIndex, 0.0f);
    });

    for (double peakDb : { -30.0, -20.5, -19.5, -10.0 })
    {
        SCOPED_TRACE (peakDb);
        EXPECT_NEAR (settledGainDb (*c, std::pow (10.0, peakDb / 20.0)), -hardLaw (0, peakDb, -20.0, 0.75), 0.02);
    }
}

// The fixed settings of the product. The detector equaliser is flat, but its limiter holds the
// detector's mean magnitude (both channels carry the same sine here) at -6 dB: above a sine peak of
// -6 dBFS the detector sees a sine of peak 10^(-6/20), so the gain reduction stays at what that level
// gets (about -9 dB RMS) and the output rises 1:1 with the input. The sine's 48-sample period is
// shorter than the limiter's 50-sample hold, so the held peak, and with it the limiter's gain, stays
// put within a period.
TEST_F (CompressorTest, ProductSettingsFollowTheLawUntilTheDetectorLimiterSaturatesIt)
{
    // The compressor of the product's own top processor, with the settings its constructor gives it.
    shared->setSampleRateAndBlockSize (rate, block);
    HollowtapProcessor reverb;
    auto* c = &reverb.getCompressor();
    c->getInputNode().setFadeSpeed (0.0f);
    c->getOutputNode().setFadeSpeed (0.0f);
    c->prepareToPlay (rate, block);

    const double ratio = c->getParam (CP::ratioIndex).getParamValue();
    ASSERT_EQ (c->getParam (CP::thresholdIndex).getParamValue(), -16.0f);
    ASSERT_NEAR (ratio, 0.775, 1.0e-6);
    ASSERT_EQ (c->getParam (CP::kneeIndex).getParamValue(), 0.5f);
    ASSERT_EQ (c->getParam (CP::autoReleaseIndex).getParamValue(), 1.0f);
    ASSERT_EQ (c->getParam (CP::postGainIndex).getParamValue(), 0.0f);
    ASSERT_EQ (c->getParam (CP::autoMakeupIndex).getParamValue(), 0.0f);
    ASSERT_EQ (c->getDetectorEQ().getEnabledParam().getParamValue(), 1.0f);

    const double limitPeak = std::pow (10.0, -6.0 / 20.0);

    for (double peakDb : { -40.0, -30.0, -24.0, -16.0, -10.0, -7.0, -4.0, -2.0, 0.0 })
    {
        SCOPED_TRACE (peakDb);
        const double amplitude = std::pow (10.0, peakDb / 20.0);
        const double detected = juce::jmin (amplitude, limitPeak) / std::sqrt (2.0);
        const double expected = expectedReduction (0, toDb (detected), -16.0, ratio, 0.5);

        EXPECT_NEAR (settledGainDb (*c, amplitude), -expected, 0.01);
    }
}

TEST_F (CompressorTest, DetectorListenPutsTheDetectorPairOut)
{
    // The detector equaliser off and the channels linked by a quarter: the detector pair is
    // mid -/+ 0.75 side of the pre-gained input, whatever the compression does to the audio.
    auto c = make ([] (CP& comp) {
        set (comp, CP::enableEqIndex, 0.0f);
        set (comp, CP::preGainIndex, 6.0f);
        set (comp, CP::thresholdIndex, -40.0f);
        comp.getParam (CP::stereoLinkIndex).updateValue (0.25f, true, 0.0);
    });

    const auto left = [] (int i) { return (float) (0.3 * std::sin (twoPi * i / 100.0)); };
    const auto right = [] (int i) { return (float) (0.1 * std::cos (twoPi * i / 37.0)); };
    const double push = std::pow (10.0, 6.0 / 20.0);

    const auto listen = [&] (bool on, int first)
    {
        c->setDetectorListen (on);
        return run (*c, left, right, 4800, block, first);
    };

    const auto heard = listen (true, 0);
    for (int i = 0; i < 4800; i += 7)
    {
        const double l = push * left (i), r = push * right (i);
        const double mid = (l + r) * 0.5, side = (r - l) * 0.5;
        EXPECT_NEAR (heard[0][(size_t) i], mid - 0.75 * side, 1.0e-5) << i;
        EXPECT_NEAR (heard[1][(size_t) i], mid + 0.75 * side, 1.0e-5) << i;
    }

    const auto compressed = listen (false, 4800);
    EXPECT_LT (rms (compressed[0], 2400), 0.5 * push * 0.3 / std::sqrt (2.0)) << "off, the compressed audio leaves";
}

TEST_F (CompressorTest, TheDisplayStreamsCarryTheDetectorLevelTheGainAndTheLevelsInAndOut)
{
    auto c = make ([] (CP& comp) {
        set (comp, CP::enableEqIndex, 0.0f);
        set (comp, CP::thresholdIndex, -30.0f);
        set (comp, CP::ratioIndex, 0.5f);
        set (comp, CP::kneeIndex, 0.0f);
        set (comp, CP::autoMakeupIndex, 0.0f);
        set (comp, CP::postGainIndex, 0.0f);
    });

    PlayingHost host;
    shared->getPlayHead().updateFromDAW (&host);
    c->setHistoryRate (100.0f); // a history point every 480 samples

    // A steady 0.25 on both channels: the detector reads 0.25 (-12.04 dB), 17.96 dB over the
    // threshold, so the law takes half of that off.
    const auto steady = [] (int) { return 0.25f; };
    run (*c, steady, steady, (int) rate);

    const auto drain = [] (LockFreeQueue& q)
    {
        std::vector<float> values ((size_t) q.getNumReady());
        q.readFrom (values.data(), (int) values.size());
        return values;
    };

    for (auto* q : { c->inputHistory.get(), c->outputHistory.get(), c->gainReductionHistory.get(),
                     c->transferLevel.get(), c->transferOutput.get() })
        drain (*q);

    run (*c, steady, steady, 4800, block, (int) rate);

    const double levelDb = toDb (0.25);
    const double reductionDb = (levelDb + 30.0) * 0.5;
    const double gain = std::pow (10.0, -reductionDb / 20.0);

    const struct { LockFreeQueue* stream; size_t points; double expected, tolerance; const char* shows; } rows[] {
        { c->gainReductionHistory.get(), 10, -reductionDb, 0.01, "the gain in dB, one point per period" },
        { c->inputHistory.get(), 10, levelDb, 0.01, "the input level in dB" },
        { c->outputHistory.get(), 10, levelDb - reductionDb, 0.01, "the output level in dB" },
        { c->transferLevel.get(), 240, 0.25, 1.0e-4, "the detector level, every 20th sample" },
        { c->transferOutput.get(), 240, 0.25 * gain, 1.0e-4, "the level after the gain" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        const auto values = drain (*row.stream);
        EXPECT_EQ (values.size(), row.points);

        for (float v : values)
            EXPECT_NEAR (v, row.expected, row.tolerance);
    }
}

TEST_F (CompressorTest, LookaheadDelaysTheAudioByTheReportedLatency)
{
    struct Case { double sampleRate; float ms; int blockSize; int preparedBlock; };
    const Case cases[] = {
        { 48000.0, 10.0f, 512, 512 },   // 480 samples
        { 48000.0, 10.0f, 1, 64 },
        { 44100.0, 3.3f, 97, 128 },     // odd block, fractional look-ahead
        { 96000.0, 10.0f, 4096, 1024 }, // blocks longer than prepared
        { 48000.0, 0.0f, 256, 256 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (std::to_string (k.sampleRate) + " Hz, " + std::to_string (k.ms) + " ms, block " + std::to_string (k.blockSize));
        auto c = make ([&] (CP& comp) {
            set (comp, CP::lookaheadIndex, k.ms);
            set (comp, CP::kneeIndex, 0.0f);
            set (comp, CP::thresholdIndex, 0.0f);
        }, k.sampleRate, k.preparedBlock);

        const int expectedLatency = (int) (float) (k.ms * k.sampleRate / 1000.0);
        EXPECT_EQ (c->getLatencySamples(), expectedLatency);

        const int impulseAt = (int) (0.3 * k.sampleRate); // after the make-up fade-in
        const auto out = run (*c, [&] (int i) { return i == impulseAt ? 0.25f : 0.0f; }, [] (int) { return 0.0f; },
                              impulseAt + expectedLatency + 1000, k.blockSize);

        const auto peak = std::max_element (out[0].begin(), out[0].end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ ((int) (peak - out[0].begin()), impulseAt + expectedLatency);
        EXPECT_NEAR (*peak, 0.25f, 1.0e-5f);
    }
}

TEST_F (CompressorTest, BlocksLongerThanTheLookaheadRingAllowsAreProcessedInPieces)
{
    auto c = make ([] (CP& comp) {
        set (comp, CP::lookaheadIndex, 10.0f);
        set (comp, CP::kneeIndex, 0.0f);
        set (comp, CP::thresholdIndex, 0.0f);
    }, rate, 30000);

    // A block of 30000 samples with a 24000-sample ring: written in pieces so the delayed samples
    // are read before they are overwritten.
    const int n = 30000, impulseAt = 29000;
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    buffer.clear();
    c->processBlock_internal (buffer, midi); // the make-up fade-in passes
    buffer.clear();
    buffer.setSample (0, impulseAt - 480, 0.25f);
    c->processBlock_internal (buffer, midi);

    EXPECT_NEAR (buffer.getSample (0, impulseAt), 0.25f, 1.0e-5f);
    EXPECT_NEAR (buffer.getMagnitude (0, 0, impulseAt), 0.0f, 1.0e-7f);
}

TEST_F (CompressorTest, LatencyFollowsLookaheadChangesWithoutTheAudioThreadTouchingTheFramework)
{
    auto c = make();
    EXPECT_EQ (c->getLatencySamples(), 0);

    // On the message thread the latency follows at once.
    c->getParam (CP::lookaheadIndex).setValueNotifyingHost (c->getParam (CP::lookaheadIndex).convertTo0to1 (5.0f));
    EXPECT_EQ (c->getLatencySamples(), 240);

    // From another thread (MIDI on the audio thread) it waits for the message thread's timer.
    std::thread other ([&] { c->getParam (CP::lookaheadIndex).setValueNotifyingHost (1.0f); });
    other.join();
    EXPECT_TRUE (pumpUntil ([&] { return c->getLatencySamples() == 480; }, eventCeilingMs));

    // Before the shared rate is known, changes are ignored.
    shared->setSampleRateAndBlockSize (0.0, block);
    c->getParam (CP::lookaheadIndex).setValueNotifyingHost (0.0f);
    pumpMessages (120); // a fixed spell, as the point is that the latency does not change
    EXPECT_EQ (c->getLatencySamples(), 480);
}

// The envelope's release is measured on its decay towards a steady lower level:
// e(m) - L = (e(0) - L) b^m with b = exp(-1000 / (time x rate)).
TEST_F (CompressorTest, AutomaticReleaseTimeFollowsTheDetectorCrestFactor)
{
    struct Case { const char* what; bool autoRelease; std::function<float (int)> loud, quiet; double expectedMs; };
    const Case cases[] = {
        { "sine, crest factor sqrt 2", true, sine (0.9), sine (0.1), 20.0 * std::sqrt (2.0) },
        { "steady level, peak equals RMS", true, [] (int) { return 0.9f; }, [] (int) { return 0.1f; }, 20.0 },
        { "manual release", false, sine (0.9), sine (0.1), 50.0 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        auto c = make ([&] (CP& comp) {
            set (comp, CP::autoReleaseIndex, k.autoRelease ? 1.0f : 0.0f);
            set (comp, CP::enableEqIndex, 0.0f);
        });

        run (*c, k.loud, k.loud, (int) (0.5 * rate), 96);
        run (*c, k.quiet, k.quiet, 96, 96, (int) (0.5 * rate)); // the detector window refills

        const double level = std::abs (k.quiet (0)) < 1.0e-6 ? 0.1 / std::sqrt (2.0) : 0.1;
        const double e0 = c->getEnvelope (0) - level;
        const int m = 960;
        run (*c, k.quiet, k.quiet, m, 96, (int) (0.5 * rate) + 96);
        const double e1 = c->getEnvelope (0) - level;

        ASSERT_GT (e1, 0.0);
        EXPECT_NEAR (-1000.0 * m / (rate * std::log (e1 / e0)), k.expectedMs, k.expectedMs * 0.01);
    }
}

TEST_F (CompressorTest, UnshownTheChannelsEnvelopesRunTogetherAndGiveTheSamplesOfOneChannelAtATime)
{
    // Two compressors inside a master: one nobody displays (both envelopes in one pass, each piece's
    // steps with the coefficient its first step picks, the flush only near the guard, the automatic
    // release's exponential only for pieces that release, pieces on the law's unity side filled with
    // 1), one whose display is open (channel after channel, every step as it comes). Bursts that stop
    // on one channel while the other plays make auto release carry its rate across pieces and from
    // the left channel to the right.
    ScriptedProcessor master;
    master.setAsMasterProcessor (true);

    const auto burst = [] (int seed, int onLength, int offLength, float between)
    {
        return [seed, onLength, offLength, between] (int i)
        {
            const int cycle = i % (onLength + offLength);
            const auto hash = (unsigned) (i * 2654435761u + (unsigned) seed * 40503u);
            return (cycle < onLength ? 0.6f : between) * ((float) (hash >> 8) / 16777216.0f - 0.5f);
        };
    };

    // Every mode, and a value outside them (unity gain): the unshown pass picks its envelope step
    // per mode once, the shown one tests the mode on every sample. Faint noise between the bursts
    // takes the levels and the envelopes under the denormal guard, where the steps are flushed to 0
    // and an envelope closing in from above ends up under its level.
    const struct { bool autoRelease, usePeak; float link; int mode; float between = 0.0f; } rows[] {
        { true, false, 0.0f, CP::downwardCompression }, { true, true, 50.0f, CP::downwardCompression },
        { false, false, 100.0f, CP::downwardCompression }, { true, false, 30.0f, CP::downwardCompression },
        { true, false, 0.0f, CP::upwardCompression }, { false, true, 50.0f, CP::downwardExpansion },
        { true, false, 30.0f, CP::upwardExpansion }, { true, false, 0.0f, 7 },
        { true, false, 0.0f, CP::upwardCompression, 3.0e-15f }, { true, true, 0.0f, CP::downwardExpansion, 3.0e-15f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.autoRelease ? "auto" : "manual") + " release, link " + juce::String (row.link)
                      + ", mode " + juce::String (row.mode) + ", between bursts " + juce::String (row.between));
        const auto configure = [&] (CP& comp)
        {
            comp.setMode ((CP::CompressorMode) row.mode);
            set (comp, CP::autoReleaseIndex, row.autoRelease ? 1.0f : 0.0f);
            set (comp, CP::usePeakIndex, row.usePeak ? 1.0f : 0.0f);
            set (comp, CP::stereoLinkIndex, row.link);
            set (comp, CP::thresholdIndex, -30.0f);
            set (comp, CP::ratioIndex, 0.5f);
        };

        auto unshown = make (configure), shown = make (configure);
        unshown->setRunInside (master);
        shown->setRunInside (master);
        DisplayUse display (shown.get());
        ASSERT_FALSE (unshown->isDisplayed());
        ASSERT_TRUE (shown->isDisplayed());

        const auto left = burst (1, 7000, 3000, row.between), right = burst (2, 2500, 4100, row.between);
        int done = 0;
        bool followed = false;   // some envelope left 0, so the comparison saw envelopes move

        for (const int length : { 512, 7, 100, 1, 333, 512, 64, 2048, 15, 512, 4000, 512 })
        {
            const auto a = run (*unshown, left, right, length, length, done);
            const auto b = run (*shown, left, right, length, length, done);

            for (int ch = 0; ch < 2; ++ch)
            {
                ASSERT_EQ (a[(size_t) ch], b[(size_t) ch]) << "channel " << ch << ", from sample " << done;
                ASSERT_EQ (unshown->getEnvelope (ch), shown->getEnvelope (ch)) << "channel " << ch << ", after sample " << done + length;
            }

            done += length;
            followed = followed || unshown->getEnvelope (0) != 0.0f || unshown->getEnvelope (1) != 0.0f;
        }

        EXPECT_TRUE (followed);
    }
}

TEST_F (CompressorTest, StereoLinkSharesTheDetectorBetweenChannels)
{
    constexpr double big = 0.8, small = 0.05, t = -30.0, r = 0.5;

    // The detector sample as the design builds it, its RMS over one period, and that level's law.
    const auto linkedReduction = [&] (double w, int channel)
    {
        double sum = 0.0;
        for (int i = 0; i < period; ++i)
        {
            const double s = std::sin (twoPi * i / period);
            const double left = big * s, right = small * s;
            const double mid = (left + right) * 0.5, side = (right - left) * 0.5;
            const double d0 = mid - (1.0 - w) * side, d1 = mid + (1.0 - w) * side;
            const double x = (channel == 0 ? d0 : d1) * (1.0 - w) + std::max (std::abs (d0), std::abs (d1)) * w;
            sum += x * x;
        }
        return expectedReduction (0, toDb (std::sqrt (sum / period)), t, r, 0.0);
    };

    for (float link : { 0.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (link);
        auto c = make ([&] (CP& comp) {
            set (comp, CP::thresholdIndex, (float) t);
            set (comp, CP::ratioIndex, (float) r);
            set (comp, CP::kneeIndex, 0.0f);
            set (comp, CP::stereoLinkIndex, link);
            set (comp, CP::enableEqIndex, 0.0f);
        });

        const int settle = (int) (0.8 * rate);
        const auto out = run (*c, sine (big), sine (small), settle + 100 * period);
        const double w = link / 100.0;

        EXPECT_NEAR (toDb (rms (out[0], (size_t) settle) / (big / std::sqrt (2.0))), -linkedReduction (w, 0), 0.02);
        EXPECT_NEAR (toDb (rms (out[1], (size_t) settle) / (small / std::sqrt (2.0))), -linkedReduction (w, 1), 0.02);
    }
}

TEST_F (CompressorTest, MidSideScalesMidAndSideByTheirSelectedGainArrays)
{
    constexpr double midAmp = 0.6, sideAmp = 0.03, t = -30.0, r = 0.5;
    const double midLaw = expectedReduction (0, toDb (midAmp / std::sqrt (2.0)), t, r, 0.0);
    const double sideLaw = expectedReduction (0, toDb (sideAmp / std::sqrt (2.0)), t, r, 0.0);

    struct Case { int midBy, sideBy; double midDb, sideDb; };
    const Case cases[] = {
        { 0, 2, -midLaw, 0.0 },      // side passes unscaled
        { 1, 0, -sideLaw, -midLaw }, // crossed
        { 2, 2, 0.0, 0.0 },          // only split and rebuilt
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (std::to_string (k.midBy) + "/" + std::to_string (k.sideBy));
        auto c = make ([&] (CP& comp) {
            set (comp, CP::thresholdIndex, (float) t);
            set (comp, CP::ratioIndex, (float) r);
            set (comp, CP::kneeIndex, 0.0f);
            set (comp, CP::enableEqIndex, 0.0f);
            comp.setMidSide (true, k.midBy, k.sideBy);
        });

        const int settle = (int) (0.8 * rate);
        const auto left = [] (int i) { return (float) ((midAmp - sideAmp) * std::sin (twoPi * (i % period) / period)); };
        const auto right = [] (int i) { return (float) ((midAmp + sideAmp) * std::sin (twoPi * (i % period) / period)); };
        const auto out = run (*c, left, right, settle + 100 * period);

        std::vector<float> mid, side;
        for (size_t i = 0; i < out[0].size(); ++i)
        {
            mid.push_back ((out[0][i] + out[1][i]) * 0.5f);
            side.push_back ((out[1][i] - out[0][i]) * 0.5f);
        }

        EXPECT_NEAR (toDb (rms (mid, (size_t) settle) / (midAmp / std::sqrt (2.0))), k.midDb, 0.02);
        EXPECT_NEAR (toDb (rms (side, (size_t) settle) / (sideAmp / std::sqrt (2.0))), k.sideDb, 0.05);
    }
}

TEST_F (CompressorTest, SidechainPairDrivesTheDetectorOnlyWhenTheBufferCarriesIt)
{
    constexpr double quiet = 0.05, loud = 0.8, t = -30.0, r = 0.5;

    for (bool useSidechain : { false, true })
        for (int channels : { 2, 4 })
        {
            SCOPED_TRACE (std::to_string (useSidechain) + ", " + std::to_string (channels) + " channels");
            auto c = make ([&] (CP& comp) {
                set (comp, CP::thresholdIndex, (float) t);
                set (comp, CP::ratioIndex, (float) r);
                set (comp, CP::kneeIndex, 0.0f);
                set (comp, CP::sidechainIndex, useSidechain ? 1.0f : 0.0f);
                set (comp, CP::enableEqIndex, 0.0f);
            });

            // The road hands processors two channels, so the side-chain bus is fed directly.
            juce::AudioBuffer<float> buffer (channels, block);
            juce::MidiBuffer midi;
            const int settle = (int) (0.8 * rate) / block * block;
            double sum = 0.0;
            int counted = 0;

            for (int done = 0; done < settle + 10 * block; done += block)
            {
                for (int i = 0; i < block; ++i)
                {
                    const auto s = (float) std::sin (twoPi * ((done + i) % period) / period);
                    for (int ch = 0; ch < channels; ++ch)
                        buffer.setSample (ch, i, (float) ((ch < 2 ? quiet : loud) * s));
                }

                c->processBlock_internal (buffer, midi);

                if (done >= settle)
                    for (int i = 0; i < block; ++i, ++counted)
                        sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
            }

            const double detected = (useSidechain && channels == 4) ? loud : quiet;
            const double expected = expectedReduction (0, toDb (detected / std::sqrt (2.0)), t, r, 0.0);
            EXPECT_NEAR (toDb (std::sqrt (sum / counted) / (quiet / std::sqrt (2.0))), -expected, 0.02);
        }
}

TEST_F (CompressorTest, MakeupFadesInAfterTheFirstPreparationAndAutomaticMakeupRestoresHalfTheReduction)
{
    auto c = make ([] (CP& comp) {
        set (comp, CP::kneeIndex, 0.0f);
        set (comp, CP::thresholdIndex, 0.0f);
        set (comp, CP::enableEqIndex, 0.0f);
    });

    // 0.2 s linear ramp from 0 to the 0 dB PostGain, sample by sample across blocks.
    const int rampLength = (int) std::floor (0.2 * rate);
    const auto constant = [] (int) { return 0.1f; };
    auto out = run (*c, constant, constant, rampLength + 1000, 300);

    for (int i : { 0, 1, 299, 300, 4801, rampLength / 2, rampLength - 1 })
        EXPECT_NEAR (out[0][(size_t) i], 0.1f * (float) i / (float) rampLength, 1.0e-6f) << i;
    EXPECT_FLOAT_EQ (out[0].back(), 0.1f);

    // A later preparation snaps the smoother to its target: no fade.
    c->prepareToPlay (rate, block);
    out = run (*c, constant, constant, 600);
    EXPECT_FLOAT_EQ (out[0][0], 0.1f);

    // Automatic make-up: target sqrt(input RMS / output RMS), half the reduction in dB comes back.
    auto a = make ([] (CP& comp) {
        set (comp, CP::thresholdIndex, -30.0f);
        set (comp, CP::ratioIndex, 0.5f);
        set (comp, CP::kneeIndex, 0.0f);
        set (comp, CP::autoMakeupIndex, 1.0f);
        set (comp, CP::enableEqIndex, 0.0f);
    });
    const double amplitude = 0.5, reduction = expectedReduction (0, toDb (amplitude / std::sqrt (2.0)), -30.0, 0.5, 0.0);
    const int settle = (int) (3.0 * rate);
    out = run (*a, sine (amplitude), sine (amplitude), settle + 100 * period);
    EXPECT_NEAR (toDb (rms (out[0], (size_t) settle) / (amplitude / std::sqrt (2.0))), -reduction / 2.0, 0.05);
}

TEST_F (CompressorTest, EnabledOffPassesTheBlockUnchanged)
{
    auto c = make ([] (CP& comp) {
        set (comp, CP::thresholdIndex, -40.0f);
        set (comp, CP::preGainIndex, 12.0f);
        set (comp, CP::lookaheadIndex, 5.0f);
        set (comp, CP::enabledIndex, 0.0f);
    });

    juce::Random random (7);
    std::vector<float> input;
    const auto noise = [&] (int i) {
        while ((int) input.size() <= i)
            input.push_back (random.nextFloat() * 2.0f - 1.0f);
        return input[(size_t) i];
    };

    const auto out = run (*c, noise, noise, 5000, 333);

    for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_EQ (out[0][i], input[i]) << i;
}

TEST_F (CompressorTest, BlocksNeverAllocateWhateverTheirLengthChannelsOrHistoryRate)
{
    PlayingHost host;
    shared->getPlayHead().updateFromDAW (&host);

    // On its own the compressor is shown (the display streams are fed, channel after channel); inside
    // a master without a display its envelopes run together.
    ScriptedProcessor master;
    master.setAsMasterProcessor (true);

    for (const bool shown : { true, false })
    {
        SCOPED_TRACE (shown ? "shown" : "inside a master, not shown");

        auto c = make ([] (CP& comp) {
            set (comp, CP::autoReleaseIndex, 1.0f);
            set (comp, CP::autoMakeupIndex, 1.0f);
            set (comp, CP::lookaheadIndex, 7.0f);
            set (comp, CP::stereoLinkIndex, 30.0f);
        });

        if (! shown)
            c->setRunInside (master);

        ASSERT_EQ (c->isDisplayed(), shown);

        juce::AudioBuffer<float> stereo (2, 4 * block), sidechain (4, block);
        juce::MidiBuffer midi;
        juce::Random random (3);
        for (auto* b : { &stereo, &sidechain })
            for (int ch = 0; ch < b->getNumChannels(); ++ch)
                for (int i = 0; i < b->getNumSamples(); ++i)
                    b->setSample (ch, i, random.nextFloat() - 0.5f);

        // Warm up once: the framework's first calls may set up their own state.
        c->processBlock (stereo, midi);

        const float historyRates[] = { 100.0f, 1.0e-4f, 1.0e9f, 37.0f };
        const int lengths[] = { 1, 17, block, 3 * block + 5, 64 };

        std::size_t allocations = 0;

        for (int round = 0; round < 4; ++round)
        {
            // Settings change off the counted calls: only the processing is measured.
            c->setHistoryRate (historyRates[round]);
            c->getParam (CP::sidechainIndex).setParamValue ((float) (round % 2));
            c->setMidSide (round % 2 == 1, 0, 1);

            AllocationCounter counter;

            for (int n : lengths)
            {
                juce::AudioBuffer<float> piece (stereo.getArrayOfWritePointers(), 2, 0, n);
                c->processBlock (piece, midi);
            }

            juce::AudioBuffer<float> direct (sidechain.getArrayOfWritePointers(), 4, 0, 100 + round);
            c->processBlock_internal (direct, midi);
            allocations += counter.count();
        }

        EXPECT_EQ (allocations, 0u);

        if (shown)
            EXPECT_GT (c->gainReductionHistory->getNumReady() + c->inputHistory->getNumReady(), 0);
    }
}

TEST_F (CompressorTest, HistoryRateIsHeldAboveZeroAndBelowTheSampleRate)
{
    auto c = make();

    for (float bad : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        c->setHistoryRate (bad);
        EXPECT_FLOAT_EQ (c->getHistoryRate(), 100.0f);
    }

    c->setHistoryRate (1.0e9f);
    EXPECT_FLOAT_EQ (c->getHistoryRate(), (float) rate);

    // A period of one sample: every sample writes a history point.
    PlayingHost host;
    shared->getPlayHead().updateFromDAW (&host);
    const auto quiet = [] (int) { return 0.01f; };
    run (*c, quiet, quiet, 200, 200);
    EXPECT_EQ (c->inputHistory->getNumReady(), 200);
    EXPECT_EQ (c->gainReductionHistory->getNumReady(), 200);
}

TEST_F (CompressorTest, SilenceAfterLoudInputLeavesNoDenormalOrNaN)
{
    for (int mode = 0; mode < 5; ++mode)
    {
        SCOPED_TRACE (mode);
        auto c = make ([&] (CP& comp) {
            comp.setMode ((CP::CompressorMode) mode);
            set (comp, CP::autoReleaseIndex, 1.0f);
            set (comp, CP::releaseIndex, 5000.0f);
        });

        // Called directly, outside the road's flush-to-zero, so the processor's own guards show.
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto isClean = [] (float x) { return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL; };

        for (int b = 0; b < 2000; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, b < 20 ? (float) std::sin (0.05 * (b * block + i)) : 0.0f);

            c->processBlock_internal (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_TRUE (isClean (buffer.getSample (ch, i))) << b;
        }

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (isClean (c->getEnvelope (ch)));
        EXPECT_EQ (buffer.getMagnitude (0, 0, block), 0.0f);
    }
}

TEST_F (CompressorTest, SceneKeysRoundTripAndMissingKeysReadAsZero)
{
    auto c = make();
    c->setMode (CP::upwardExpansion);
    c->setMidSide (true, 1, 0);

    juce::ValueTree scene ("Compressor");
    c->saveScene (scene);
    EXPECT_EQ ((int) scene["compressorMode"], 3);
    EXPECT_EQ ((int) scene["midCompBy"], 1);
    EXPECT_EQ ((int) scene["sideCompBy"], 0);
    EXPECT_TRUE ((bool) scene["useMidSideMode"]);
    EXPECT_TRUE (scene.hasProperty ("useLimiter")); // the detector equaliser's keys on the same node

    auto fresh = make();
    fresh->loadScene (scene);
    EXPECT_EQ (fresh->getMode(), CP::upwardExpansion);
    EXPECT_TRUE (fresh->isMidSideMode());
    EXPECT_EQ (fresh->getMidCompBy(), 1);
    EXPECT_EQ (fresh->getSideCompBy(), 0);

    juce::ValueTree junk ("Compressor");
    junk.setProperty ("compressorMode", "not a number", nullptr);
    junk.setProperty ("midCompBy", std::numeric_limits<double>::quiet_NaN(), nullptr);
    fresh->loadScene (junk);
    EXPECT_EQ (fresh->getMode(), 0);
    EXPECT_FALSE (fresh->isMidSideMode());
    EXPECT_EQ (fresh->getMidCompBy(), 0);
    EXPECT_EQ (fresh->getSideCompBy(), 0); // not the constructor's 2
}

TEST_F (CompressorTest, UpwardCompressionOfSilenceGivesTheFullBoostAndSilenceStaysSilent)
{
    auto c = make ([] (CP& comp) {
        comp.setMode (CP::upwardCompression);
        set (comp, CP::enableEqIndex, 0.0f);
    });

    // Threshold -15, Ratio 0.5, envelope at -100 dB: +42.5 dB.
    EXPECT_NEAR (c->getGainTargetFor (0.0f), -42.5f, 1.0e-4f);
    EXPECT_NEAR (c->getGainTargetFast (-100.0f, -15.0f, 0.5f, 0.0f, -15.0f, -15.0f), -42.5f, 1.0e-4f);

    const auto out = run (*c, [] (int) { return 0.0f; }, [] (int) { return 0.0f; }, 20000);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (out[0].data(), (int) out[0].size()), 0.0f);
}

} // namespace compressor_test
