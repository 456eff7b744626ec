/*
 * Checks a stereo limiter through the gain it applies: the tests feed it short synthetic signals,
 * divide output by input and compare the result with a closed formula or an independent reference.
 * The law under test holds the loudest recent level, turns it into a target gain and ramps towards
 * that target over an attack or a release length. A limiter keeps its held level, ramp and mode
 * between blocks, so most tests build a fresh one, and the sample positions they check count from
 * that start. The later tests cover settings, scene storage and change messages, then compare the
 * loop bit for bit with a plain sample-by-sample version, and last count allocations.
 */
#include <gtest/gtest.h>

#include "engine/LinearRamp.h"
#include "engine/Limiter.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace limiter_test
{

namespace
{
/** The gain that brings a held level (dB) down to the threshold (dB). */
double limitingGain (double heldDb, double thresholdDb)
{
    // Dividing by 6.0206, the decibels in a doubling, turns the excess into a power of two. A held
    // 0 dB over a -6 dB threshold gives 2^(-6 / 6.0206), about 0.501. A level exactly at the
    // threshold is left alone.
    return heldDb > thresholdDb ? std::pow (2.0, (thresholdDb - heldDb) / 6.0206) : 1.0;
}

double toDb (double level) { return 20.0 * std::log10 (level); }

/** Feeds a per-sample stereo signal through the limiter in one block and returns the applied gain of
    each sample (output over input of the louder channel). */
std::vector<double> appliedGains (SimpleLimiter& limiter, const std::vector<std::pair<float, float>>& signal)
{
    juce::AudioBuffer<float> buffer (2, (int) signal.size());

    for (size_t i = 0; i < signal.size(); ++i)
    {
        buffer.setSample (0, (int) i, signal[i].first);
        buffer.setSample (1, (int) i, signal[i].second);
    }

    // Processing works in place, so the untouched signal vector is what the outputs are divided by
    // below.
    limiter.process (buffer);

    std::vector<double> gains;

    for (size_t i = 0; i < signal.size(); ++i)
    {
        // Dividing by the louder channel keeps the quotient defined when the other one is silent.
        // At least one channel must be nonzero in every sample, or the gain comes out as 0 / 0. An
        // untouched sample gives exactly 1, which lets callers compare with EXPECT_EQ.
        const bool leftLouder = std::abs (signal[i].first) >= std::abs (signal[i].second);
        gains.push_back (leftLouder ? buffer.getSample (0, (int) i) / (double) signal[i].first
                                    : buffer.getSample (1, (int) i) / (double) signal[i].second);
    }

    return gains;
}

std::vector<std::pair<float, float>> constant (float left, float right, int samples)
{
    return std::vector<std::pair<float, float>> ((size_t) samples, { left, right });
}

struct ChangeCounter : juce::ChangeListener
{
    int calls = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
};
} // namespace

TEST (SimpleLimiter, OneGainFromTheMeanOfBothChannelsIsAppliedToBothFromTheFirstSample)
{
    struct Case { const char* what; float left, right; };
    const Case cases[] = {
        { "both at full scale: held at the threshold", 1.0f, 1.0f },
        { "full scale on one channel alone reads -6.02 dB: not limited", 1.0f, 0.0f },
        { "silence beside full scale, the other way round", 0.0f, -1.0f },
        { "mean of unequal channels", 1.0f, 0.6f },
        { "signs do not cancel", -0.9f, 0.3f },
        { "below the threshold", 0.4f, 0.4f },
    };

    for (const auto& c : cases)
    {
        SimpleLimiter limiter;
        const double mean = 0.5 * std::abs (c.left) + 0.5 * std::abs (c.right);
        const double expected = limitingGain (toDb (mean), -6.0);

        // 2000 samples span forty holds of 50, so the gain must also stay put each time a hold
        // runs out and the same level is taken again.
        juce::AudioBuffer<float> buffer (2, 2000);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample (0, i, c.left);
            buffer.setSample (1, i, c.right);
        }

        limiter.process (buffer);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            ASSERT_NEAR (buffer.getSample (0, i), c.left * expected, 2.0e-6) << c.what << ", sample " << i;
            ASSERT_NEAR (buffer.getSample (1, i), c.right * expected, 2.0e-6) << c.what << ", sample " << i;
        }
    }

    // Pins the helper itself to a known value, since the expectations above are computed with it.
    EXPECT_NEAR (limitingGain (0.0, -6.0), 0.5, 0.002);
}

TEST (SimpleLimiter, TheCurrentGainIsPublishedOncePerBlockAsTheLastSamplesGain)
{
    SimpleLimiter limiter;
    EXPECT_EQ (limiter.getCurrentGain(), 1.0f) << "before any limiting";

    // Full scale on both channels is held at -6 dB from the first sample: the gain of 0 dB over it.
    const auto gains = appliedGains (limiter, constant (1.0f, 1.0f, 256));
    EXPECT_NEAR (limiter.getCurrentGain(), gains.back(), 1.0e-6);
    EXPECT_NEAR (limiter.getCurrentGain(), limitingGain (0.0, -6.0), 1.0e-4);

    // Switched off, a block changes nothing, the published gain included.
    limiter.setEnabled (false);
    // This level is far below the threshold. Were the block processed, the hold would run out
    // after 50 samples and each release step would raise the gain by about 0.00005, well beyond
    // the tolerance below.
    appliedGains (limiter, constant (0.01f, 0.01f, 256));
    EXPECT_NEAR (limiter.getCurrentGain(), gains.back(), 1.0e-6);
}

TEST (SimpleLimiter, AfterSwitchingToReleaseAPeakPullsTheGainDownOverTheAttackLength)
{
    SimpleLimiter limiter;
    // The first quiet sample has a target of 1, equal to the current gain, and that equality is
    // enough to switch to release. Without this lead-in the peak would be limited at once, with no
    // ramp to measure.
    auto signal = constant (0.001f, 0.001f, 10);     // quiet: the limiter leaves attack
    const auto loud = constant (1.0f, 1.0f, 300);
    signal.insert (signal.end(), loud.begin(), loud.end());

    const auto gains = appliedGains (limiter, signal);
    const double target = limitingGain (0.0, -6.0);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (gains[(size_t) i], 1.0);

    // Index 10 is the first loud sample and already carries step 1, so step k sits at index 9 + k.
    // Each step is about -0.005, and step 100 at index 109 reaches the target.
    for (int k = 1; k <= 100; ++k)
        EXPECT_NEAR (gains[(size_t) (9 + k)], 1.0 + k * (target - 1.0) / 100.0, 1.0e-5) << "attack step " << k;

    for (size_t i = 110; i < gains.size(); ++i)
        EXPECT_NEAR (gains[i], target, 1.0e-6);
}

TEST (SimpleLimiter, APeakIsHeldForHalfTheAttackThenTheGainRecoversOverTheRelease)
{
    SimpleLimiter limiter;
    limiter.setAttack (100.0f);
    // The sample positions below are written for a hold of 50, so a different value stops the test
    // here.
    ASSERT_EQ (limiter.getHold(), 50);

    // The peak sits at index 10 and is held through index 59. Release step 1 falls on index 60 and
    // step 10000 on index 10059, which leaves about 150 samples of the tail to show the gain
    // resting at 1.
    constexpr int lead = 10, release = 10000;
    auto signal = constant (0.001f, 0.001f, lead);
    signal.push_back ({ 1.0f, 1.0f });
    const auto tail = constant (0.001f, 0.001f, 10200);
    signal.insert (signal.end(), tail.begin(), tail.end());

    const auto gains = appliedGains (limiter, signal);
    const double target = limitingGain (0.0, -6.0);
    const size_t peak = lead;

    // Held: the gain keeps falling towards the peak's gain for 50 samples, one attack step each.
    for (int k = 0; k < 50; ++k)
        ASSERT_NEAR (gains[peak + (size_t) k], 1.0 + (k + 1) * (target - 1.0) / 100.0, 1.0e-5) << "held sample " << k;

    // Then the quiet level takes over and the gain climbs back from where it was over the release
    // (single-precision steps drift a little over 10000 of them; the last one lands on 1 exactly).
    const double from = 1.0 + 50 * (target - 1.0) / 100.0;

    // The release starts from about 0.75, because the hold ended halfway through the 100 attack
    // steps. Checking every 333rd step samples the whole climb.
    for (int k = 1; k <= release; k += 333)
        ASSERT_NEAR (gains[peak + 49 + (size_t) k], from + k * (1.0 - from) / release, 5.0e-4) << "release step " << k;

    EXPECT_LT (gains[peak + 49 + release - 1], 1.0);
    EXPECT_EQ (gains[peak + 49 + release], 1.0);
    EXPECT_EQ (gains.back(), 1.0);
}

TEST (SimpleLimiter, OnlyTheFirstTwoChannelsAreMeasuredAndLimited)
{
    SimpleLimiter limiter;
    juce::AudioBuffer<float> buffer (3, 256);
    // The first two channels read -20 dB and need no limiting, so any change in them would show
    // that the full-scale third channel had been measured.
    for (int i = 0; i < 256; ++i)
    {
        buffer.setSample (0, i, 0.1f);
        buffer.setSample (1, i, 0.1f);
        buffer.setSample (2, i, 1.0f);
    }

    limiter.process (buffer);
    EXPECT_EQ (buffer.getSample (0, 255), 0.1f);
    EXPECT_EQ (buffer.getSample (2, 255), 1.0f);

    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 1.0f), buffer.setSample (1, i, 1.0f), buffer.setSample (2, i, 1.0f);

    // A fresh limiter is needed: the one above has already left attack and would only ramp down,
    // while sample 0 is expected to carry the full gain.
    SimpleLimiter loud;
    loud.process (buffer);
    EXPECT_NEAR (buffer.getSample (0, 0), limitingGain (0.0, -6.0), 1.0e-6);
    EXPECT_NEAR (buffer.getSample (1, 0), limitingGain (0.0, -6.0), 1.0e-6);
    EXPECT_EQ (buffer.getSample (2, 0), 1.0f);

    juce::AudioBuffer<float> mono (1, 16);
    for (int i = 0; i < 16; ++i)
        mono.setSample (0, i, 1.0f);

    SimpleLimiter single;
    single.process (mono);
    // A mono signal has to read at its own level. Averaged with a silent second channel, full
    // scale would read -6.02 dB and pass unlimited.
    EXPECT_NEAR (mono.getSample (0, 15), limitingGain (0.0, -6.0), 1.0e-6);
}

TEST (SimpleLimiter, WhenDisabledTheBufferPassesUntouchedAndNothingAdvances)
{
    SimpleLimiter limiter;
    limiter.setEnabled (false);

    juce::AudioBuffer<float> buffer (2, 500);
    for (int i = 0; i < 500; ++i)
        buffer.setSample (0, i, 1.0f), buffer.setSample (1, i, 1.0f);

    limiter.process (buffer);
    EXPECT_EQ (buffer.getSample (0, 499), 1.0f);

    // Had the peaks been seen, the held level would now pull this below-threshold signal down.
    limiter.setEnabled (true);
    // 0.4 on both channels is -7.96 dB, below the -6 dB threshold, so only a level remembered from
    // the disabled block could lower the gain.
    const auto gains = appliedGains (limiter, constant (0.4f, 0.4f, 10));
    EXPECT_EQ (gains.front(), 1.0);
}

TEST (SimpleLimiter, SettersSetTheirFieldsAndTheAttackSetsTheHold)
{
    SimpleLimiter limiter;
    EXPECT_EQ (limiter.getAttack(), 100.0f);
    EXPECT_EQ (limiter.getRelease(), 10000.0f);
    EXPECT_EQ (limiter.getThreshold(), -6.0f);
    EXPECT_EQ (limiter.getHold(), 50);
    EXPECT_TRUE (limiter.isEnabled());

    // The hold is half the attack with the fraction dropped: 301 gives 150.
    limiter.setAttack (301.0f);
    EXPECT_EQ (limiter.getAttack(), 301.0f);
    EXPECT_EQ (limiter.getHold(), 150);

    limiter.setRelease (4410.0f);
    limiter.setThreshold (-12.5f);
    // The setter takes a float but the hold counts whole samples, so 12.7 is cut to 12, not
    // rounded to 13.
    limiter.setHold (12.7f);
    EXPECT_EQ (limiter.getRelease(), 4410.0f);
    EXPECT_EQ (limiter.getThreshold(), -12.5f);
    EXPECT_EQ (limiter.getHold(), 12);

    // Not-a-number settings are ignored and the previous values stay in force.
    limiter.setThreshold (std::nanf (""));
    limiter.setAttack (std::nanf (""));
    EXPECT_EQ (limiter.getThreshold(), -12.5f);
    EXPECT_EQ (limiter.getAttack(), 301.0f);
}

TEST (SimpleLimiter, SceneKeysRoundTripAndMissingOrUnusableOnesTakeTheSceneDefaults)
{
    SimpleLimiter limiter;
    limiter.setHold (7.0f);
    limiter.setAttack (50.0f);
    // The hold is set again because setting the attack replaces it with half of 50, which is 25.
    // The value 7 is checked after a later load.
    limiter.setHold (7.0f);
    limiter.setEnabled (false);
    limiter.setThreshold (-3.0f);
    limiter.setRelease (2000.0f);

    juce::ValueTree scene ("scene");
    limiter.saveScene (scene);
    EXPECT_TRUE (scene.getProperty ("useLimiter").isBool());
    EXPECT_TRUE (scene.getProperty ("limThreshold").isDouble());
    EXPECT_TRUE (scene.getProperty ("limAtt").isDouble());
    EXPECT_TRUE (scene.getProperty ("limRel").isDouble());

    SimpleLimiter restored;
    restored.loadScene (scene);
    EXPECT_FALSE (restored.isEnabled());
    EXPECT_EQ (restored.getThreshold(), -3.0f);
    EXPECT_EQ (restored.getAttack(), 50.0f);
    EXPECT_EQ (restored.getRelease(), 2000.0f);
    EXPECT_EQ (restored.getHold(), 50) << "loading stores the attack without touching the hold";

    // A scene without the keys gives an attack of 250, not the 100 of a new limiter. The hold
    // stays at 7 rather than following the attack to 125.
    limiter.loadScene (juce::ValueTree ("empty"));
    EXPECT_TRUE (limiter.isEnabled());
    EXPECT_EQ (limiter.getThreshold(), -6.0f);
    EXPECT_EQ (limiter.getAttack(), 250.0f);
    EXPECT_EQ (limiter.getRelease(), 10000.0f);
    EXPECT_EQ (limiter.getHold(), 7);

    juce::ValueTree bad ("bad");
    bad.setProperty ("limThreshold", std::numeric_limits<double>::quiet_NaN(), nullptr);
    bad.setProperty ("limAtt", "fast", nullptr);
    bad.setProperty ("limRel", juce::var (juce::Array<juce::var> { 1, 2 }), nullptr);
    limiter.loadScene (bad);
    EXPECT_EQ (limiter.getThreshold(), -6.0f);
    EXPECT_EQ (limiter.getAttack(), 250.0f);
    EXPECT_EQ (limiter.getRelease(), 10000.0f);

    // Properties of a tree read from XML arrive as text, so numbers and flags must be accepted as
    // strings.
    juce::ValueTree fromXml ("xml");
    fromXml.setProperty ("useLimiter", "1", nullptr);
    fromXml.setProperty ("limThreshold", "-9.5", nullptr);
    limiter.loadScene (fromXml);
    EXPECT_TRUE (limiter.isEnabled());
    EXPECT_EQ (limiter.getThreshold(), -9.5f);
}

TEST (SimpleLimiter, LoadingASceneLeavesTheChangeMessageToTheMessageThreadPoller)
{
    SimpleLimiter limiter;
    ChangeCounter listener;
    limiter.addChangeListener (&listener);

    EXPECT_FALSE (limiter.sendPendingChangeMessage());

    // Loading only marks a message as pending. The poll then delivers it before returning, and a
    // second poll finds nothing left to send.
    limiter.loadScene (juce::ValueTree ("scene"));
    EXPECT_EQ (listener.calls, 0);
    EXPECT_TRUE (limiter.sendPendingChangeMessage());
    EXPECT_EQ (listener.calls, 1);
    EXPECT_FALSE (limiter.sendPendingChangeMessage());

    // The listener is declared after the limiter and so destroyed first; it must leave the list
    // while it still exists.
    limiter.removeChangeListener (&listener);
}

/** The limiter's law taken sample by sample as designed, each level read in dB as it arrives: the
    reference the limiter's own loop, which compares magnitudes where their levels are clearly apart,
    must match sample for sample. */
struct LevelByLevelLimiter
{
    float thresholdDb = SimpleLimiter::defaultThreshold;
    int attackSteps = (int) SimpleLimiter::defaultAttack, releaseSteps = (int) SimpleLimiter::defaultRelease;
    int holdLength = SimpleLimiter::defaultHold;

    LinearRamp<float> gainRamp;
    // A held magnitude of 0 sends the first audible sample to the level comparison, since no
    // audible magnitude is at or below it.
    float lastGain = 1.0f, heldLevel = SimpleLimiter::silenceLevel, heldMagnitude = 0.0f;
    bool attacking = true;
    int holdCounter = 0;

    float targetFor (float held) const
    {
        return held > thresholdDb ? std::pow (2.0f, (thresholdDb - held) / 6.0206f) : 1.0f;
    }

    void process (float* left, float* right, int n)
    {
        float target = targetFor (heldLevel);

        for (int i = 0; i < n; ++i)
        {
            const float magnitude = 0.5f * std::abs (left[i]) + 0.5f * std::abs (right[i]);
            // Comparing this way round also makes a not-a-number magnitude inaudible, so it reads
            // as silence and never reaches the logarithm.
            const bool audible = magnitude > 1.0e-7f;
            const float level = audible ? 20.0f * std::log10 (magnitude) : SimpleLimiter::silenceLevel;

            // A new level is taken when it is higher or when the hold has run out; the counter
            // advances only when it is not higher. Inaudible samples must go by level: silence
            // reads -100 dB, which is above the -140 dB of a sample at 1e-7 even though its
            // magnitude is smaller. With a hold of 50, a peak governs its own sample and the next
            // 49.
            if (audible && magnitude <= heldMagnitude ? ++holdCounter >= holdLength
                                                       : level > heldLevel || ++holdCounter >= holdLength)
            {
                heldLevel = level;
                heldMagnitude = magnitude;
                holdCounter = 0;
            }

            target = targetFor (heldLevel);

            // The ramp length changes only on a switch of mode, and the ramp restarts from the
            // last gain so that the output does not jump. Since the mode starts as attack, a loud
            // first sample skips this branch.
            if (target < lastGain && ! attacking)
            {
                attacking = true;
                gainRamp.setRampLength (attackSteps);
                gainRamp.setCurrentAndTarget (lastGain);
            }
            else if (target >= lastGain && attacking)
            {
                attacking = false;
                gainRamp.setRampLength (releaseSteps);
                gainRamp.setCurrentAndTarget (lastGain);
            }

            // The target is set on every sample, usually to the value it already has. The even
            // attack steps expected above depend on such a repeat not restarting the ramp.
            gainRamp.setTarget (target);
            lastGain = gainRamp.getNextValue();
            left[i] *= lastGain;
            right[i] *= lastGain;
        }
    }
};

// Signals whose magnitudes sit where levels are close: within an ulp or a few of the held magnitude,
// of the threshold's and of the silence level's magnitude (1e-5), at the audible edge (1e-7), and
// not a number; then noise around the threshold, in blocks that split the holds anywhere.
TEST (SimpleLimiter, MagnitudeComparisonsGiveTheSamplesOfTheLevelByLevelLaw)
{
    // Moves a positive centre by up to four representable floats either way: the random draw of 0
    // to 8 becomes -4 to 4, and the loop counts towards zero from either side.
    const auto nearby = [] (float centre, juce::Random& random)
    {
        float x = centre;
        for (int steps = random.nextInt (9) - 4; steps != 0; steps += steps > 0 ? -1 : 1)
            x = std::nextafter (x, steps > 0 ? 2.0f * centre : 0.0f);
        return x;
    };

    // The signals receive the running sample index, so their patterns continue across blocks. In
    // the last row, samples 0 to 699 are quiet, 700 to 1399 loud and 1400 to 2099 silent, then it
    // repeats. The short ramps of the sparse-peak row make a hold that ends one sample off visible
    // in the gain.
    const struct { const char* what; float thresholdDb; int attack, release; std::function<float (int, juce::Random&)> signal; } rows[] {
        { "noise around the threshold", -6.0f, 100, 10000, [] (int, juce::Random& r) { return 1.2f * (r.nextFloat() - 0.5f); } },
        { "a few ulps around the threshold's magnitude", -6.0f, 10, 300,
          [&] (int, juce::Random& r) { return nearby (std::pow (10.0f, -6.0f / 20.0f), r) * (r.nextBool() ? 1.0f : -1.0f); } },
        { "a few ulps around a held magnitude", -20.0f, 20, 50, [&] (int, juce::Random& r) { return nearby (0.3f, r); } },
        { "sparse peaks a few ulps apart: the hold's timing shows", -20.0f, 2, 5,
          [&] (int, juce::Random& r) { return r.nextInt (16) == 0 ? nearby (0.3f, r) : 0.05f; } },
        { "around the silence level's magnitude and silent", -100.5f, 5, 40,
          [&] (int i, juce::Random& r) { return i % 5 == 0 ? 0.0f : nearby (1.0e-5f, r); } },
        { "around the audible edge, threshold under silence", -130.0f, 5, 40,
          [&] (int i, juce::Random& r) { return i % 7 == 0 ? 0.0f : nearby (1.0e-7f, r); } },
        { "not a number among loud samples", -12.0f, 30, 200,
          [] (int i, juce::Random& r) { return i % 37 == 0 ? std::numeric_limits<float>::quiet_NaN() : r.nextFloat(); } },
        { "quiet, loud, silent: limiting, releasing and resting", -6.0f, 100, 300,
          [] (int i, juce::Random& r) { return (i / 700) % 3 == 1 ? 2.0f * r.nextFloat() - 1.0f : (i / 700) % 3 == 0 ? 0.01f * r.nextFloat() : 0.0f; } },
    };

    for (const auto& row : rows)
        for (const int hold : { 1, 50 })
        {
            SCOPED_TRACE (juce::String (row.what) + ", hold " + juce::String (hold));
            SimpleLimiter limiter;
            limiter.setThreshold (row.thresholdDb);
            limiter.setAttack ((float) row.attack);
            limiter.setRelease ((float) row.release);
            // Must follow setAttack, which would otherwise overwrite the hold with half the
            // attack.
            limiter.setHold ((float) hold);

            LevelByLevelLimiter reference;
            reference.thresholdDb = row.thresholdDb;
            reference.attackSteps = row.attack;
            reference.releaseSteps = row.release;
            reference.holdLength = hold;

            // The fixed seed makes a failure repeatable at the same sample.
            juce::Random random (11);
            int done = 0;

            // Lengths of 1, 7, 49 and 50 make holds and ramps cross block edges, so state lost
            // between calls would show.
            for (const int length : { 512, 1, 7, 333, 64, 2048, 50, 49, 512 })
            {
                juce::AudioBuffer<float> buffer (2, length), expected (2, length);

                for (int i = 0; i < length; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, row.signal (done + i, random));

                expected.makeCopyOf (buffer);
                limiter.process (buffer);
                reference.process (expected.getWritePointer (0), expected.getWritePointer (1), length);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < length; ++i)
                    {
                        // The match is exact, with no tolerance. Not-a-number inputs stay so in
                        // the output and never compare equal, hence the separate test for them.
                        const float a = buffer.getSample (ch, i), b = expected.getSample (ch, i);
                        ASSERT_TRUE (a == b || (std::isnan (a) && std::isnan (b))) << "channel " << ch << ", sample " << done + i;
                    }

                EXPECT_EQ (limiter.getCurrentGain(), reference.lastGain);
                done += length;
            }
        }
}

TEST (SimpleLimiter, ProcessingAllocatesNothing)
{
    SimpleLimiter limiter;
    juce::AudioBuffer<float> buffer (2, 512);

    // Created after the limiter and the buffer, so that what they allocate when built is not part
    // of the check.
    hollowtap::test::AllocationCounter allocations;

    for (int block = 0; block < 50; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // One loud block followed by two quiet ones takes the loop through attack, hold and
            // release, not just a steady state.
            const float x = (block % 3 == 0) ? 1.0f : 0.01f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, -x);
        }

        limiter.process (buffer);
    }

    EXPECT_EQ (allocations.count(), 0u);
}

} // namespace limiter_test
