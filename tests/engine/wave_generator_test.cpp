/*
 * Checks the tables a WaveGenerator publishes against closed formulas: Fourier series for the
 * harmonics, point values for the sine and its skewed form, and exact polynomials for the edge
 * smoothing of PolyBlep and PolyBlamp. A test usually changes settings, waits until the rebuilt
 * tables are published, then copies a level or reads values by angle and frequency. That wait
 * matters because the tables are rebuilt on another thread, so a read made too early would see the
 * previous set, or zeros before the first one. Later tests cover saved scenes with damaged values,
 * change messages, reads during rebuilds and destruction in the middle of one.
 */
#include <gtest/gtest.h>

#include "engine/WaveTestSupport.h"
#include "engine/modulation/PolyBlep.h"
#include "engine/modulation/WaveGenerator.h"
#include "support/MessagePump.h"
#include "support/ParamTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace wave_generator_test
{

using namespace hollowtap::test;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr int tableLength = WaveGenerator::defaultWaveLength;

// Angle in radians of table point i. The division by tableLength leaves out the end point: the
// last index stays one step short of a full turn, because the next point is index 0 again.
double angleOf (int i) { return twoPi * i / tableLength; }

/** Checks the harmonics of a level: 1 .. kept follow expected (within 1e-3), the rest up to just
    below the Nyquist bin and the mean stay below 1e-5. */
void expectHarmonics (const juce::Array<float>& level, int kept, const std::function<double (int)>& expected)
{
    // A failed ASSERT leaves just this helper, not the test that called it, so a caller carries on
    // with its next check after a bad level.
    ASSERT_EQ (level.size(), tableLength);
    const CycleSpectrum spectrum (level);

    EXPECT_LT (spectrum.dc(), 1.0e-5);

    for (int k = 1; k <= kept; ++k)
        ASSERT_NEAR (spectrum.amplitude (k), expected (k), 1.0e-3) << "harmonic " << k;

    // Starts right after the last kept harmonic, so a cutoff that is one harmonic too high fails
    // here and one that is too low fails in the loop above.
    for (int k = kept + 1; k < tableLength / 2; ++k)
        ASSERT_LT (spectrum.amplitude (k), 1.0e-5) << "harmonic " << k;
}

// Amplitude of harmonic k of a saw between -1 and 1, for example 0.6366 for k = 1 and 0.3183 for k
// = 2. Rising and falling saws differ in sign and not in size, so both use it.
double sawSeries (int k) { return 2.0 / (pi * k); }
} // namespace

//==============================================================================
TEST (WaveGenerator, LevelZeroHoldsEachShapesFourierSeriesUpToTheOvertoneDepthWithoutDc)
{
    struct Row
    {
        WaveGenerator::WaveType type;
        std::function<double (int)> series;
    };

    // Square and triangle have odd harmonics alone. The square falls with 1/k (1.2732, then 0.4244
    // for k = 3), the triangle with 1/k^2 (0.8106, then 0.0901), which is why the even entries are
    // expected to be 0.
    const Row rows[] = {
        { WaveGenerator::sine, [] (int k) { return k == 1 ? 1.0 : 0.0; } },
        { WaveGenerator::fallingSaw, sawSeries },
        { WaveGenerator::risingSaw, sawSeries },
        { WaveGenerator::square, [] (int k) { return k % 2 == 1 ? 4.0 / (pi * k) : 0.0; } },
        { WaveGenerator::triangle, [] (int k) { return k % 2 == 1 ? 8.0 / (pi * pi * k * k) : 0.0; } },
    };

    WaveGenerator generator;
    // The expectations below rest on these two defaults: the depth gives the 128 kept harmonics,
    // and any skew would bend the shapes away from their plain series.
    ASSERT_EQ (generator.getBlepOvertoneDepth(), 128.0f);
    ASSERT_EQ (generator.getSkew(), 0.0f);

    for (const auto& row : rows)
    {
        SCOPED_TRACE ((int) row.type);
        ASSERT_TRUE (publishShape (generator, row.type));
        const auto level = generator.copyLevel (0);
        expectHarmonics (level, 128, row.series);

        // Harmonic amplitudes say nothing about where the cycle starts, so the sine is also
        // compared point by point, which pins its phase to 0 at index 0.
        if (row.type == WaveGenerator::sine)
            for (int i = 0; i < tableLength; ++i)
                ASSERT_NEAR (level[i], std::sin (angleOf (i)), 1.0e-4) << i;
    }
}

TEST (WaveGenerator, OvertoneDepthSkewAndUpperLevelsShapeTheTables)
{
    {
        SCOPED_TRACE ("a depth of 0 keeps the fundamental only");
        WaveGenerator generator;
        generator.setBlepOvertoneDepth (0.0f);
        ASSERT_TRUE (publishShape (generator, WaveGenerator::fallingSaw));
        expectHarmonics (generator.copyLevel (0), 1, sawSeries);
    }
    {
        SCOPED_TRACE ("a scene without a depth keeps harmonics 1 to 64");
        WaveGenerator generator;
        generator.loadScene (juce::ValueTree ("mod0", { { "waveType", (int) WaveGenerator::risingSaw } }));
        // Loading a scene that lacks the key gives 64, not the 128 of a freshly built generator,
        // so the two defaults must be kept apart.
        EXPECT_EQ (generator.getBlepOvertoneDepth(), 64.0f);
        ASSERT_TRUE (waitForTables (generator));
        expectHarmonics (generator.copyLevel (0), 64, sawSeries);
    }
    {
        SCOPED_TRACE ("skew 0.5 bends the sine to sin (a + 0.5 cos a) without its mean");
        WaveGenerator generator;
        generator.setSkew (0.5f);
        ASSERT_TRUE (publishShape (generator, WaveGenerator::sine));
        const auto level = generator.copyLevel (0);
        // Checks the helper's own Bessel function first. The mean of sin (a + s cos a) over one
        // turn is J1 (s), so at a = 0 the table should hold sin (0.5) - 0.2423 = 0.2372.
        EXPECT_NEAR (besselJ1 (0.5), 0.242268, 1.0e-6);
        for (int i = 0; i < tableLength; ++i)
            ASSERT_NEAR (level[i], skewedSine (angleOf (i), 0.5), 1.0e-4) << i;
    }
    {
        SCOPED_TRACE ("with every level built, level L keeps the harmonics below N / 2^(L+1)");
        WaveGenerator generator;
        ASSERT_TRUE (generator.getRenderAllLevels());
        ASSERT_TRUE (publishShape (generator, WaveGenerator::risingSaw));
        // With 4096 points, level 10 keeps the harmonics below 4096 / 2^11 = 2, which leaves the
        // fundamental, and level 6 those below 4096 / 2^7 = 32, which leaves 31. Both limits lie
        // under the default depth of 128, so the level decides here and not the depth.
        expectHarmonics (generator.copyLevel (10), 1, sawSeries);
        expectHarmonics (generator.copyLevel (6), 31, sawSeries);
    }
}

TEST (WaveGenerator, ReadsWrapTheAngleInterpolateTheTableAndCountSlowRatesAsOne)
{
    WaveGenerator generator;
    generator.setRenderAllLevels (false);

    // Reads are allowed before the first table set exists and must give exactly 0, for negative
    // angles as well.
    for (float angle : { 0.0f, 1.0f, 4.0f, -2.0f })
        EXPECT_EQ (generator.getValueAt (angle, 1.0f), 0.0f) << "nothing published yet";

    ASSERT_TRUE (publishShape (generator, WaveGenerator::sine));
    const auto table = generator.copyLevel (0);
    const float twoPiF = juce::MathConstants<float>::twoPi;

    EXPECT_EQ (generator.getValueAt (twoPiF, 1.0f), generator.getValueAt (0.0f, 1.0f));
    EXPECT_NEAR (generator.getValueAt (-juce::MathConstants<float>::halfPi, 1.0f), -1.0f, 1.0e-4f);
    // -7 + 2 pi is about -0.717 and still negative, so the angle -7 needs two turns added before
    // it lies inside the table. A wrap that adds a single turn would fail here.
    EXPECT_NEAR (generator.getValueAt (-7.0f, 1.0f), generator.getValueAt (-7.0f + twoPiF, 1.0f), 1.0e-5f);

    // Index 4095 is the last point, where the upper neighbour used for interpolation lies past the
    // end of the cycle. Index 1024 is the crest of the sine.
    for (int i : { 0, 1, 100, 1024, 4095 })
        EXPECT_NEAR (generator.getValueAt ((float) angleOf (i), 1.0f), table[i], 1.0e-6f) << "on table point " << i;

    // Points lie 2 pi / 4096 = 0.00153 apart, so the first angle falls about a third of the way
    // from point 0 to point 1. A straight line between neighbours misses a sine by at most 3e-7 at
    // that spacing, well inside the tolerance.
    for (double a = 0.0005; a < twoPi; a += 0.37)
    {
        EXPECT_NEAR (generator.getValueAt ((float) a, 1.0f), std::sin (a), 1.0e-5) << "between points at " << a;
        EXPECT_EQ (generator.getValueAt ((float) a, 0.25f), generator.getValueAt ((float) a, 1.0f));
        EXPECT_EQ (generator.getValueAt ((float) a, -3.0f), generator.getValueAt ((float) a, 1.0f));
    }

    // A NaN angle must read as angle 0. The exact comparison also rules out a NaN result, since
    // NaN never equals anything.
    EXPECT_EQ (generator.getValueAt (std::numeric_limits<float>::quiet_NaN(), 1.0f), generator.getValueAt (0.0f, 1.0f));
}

TEST (WaveGenerator, FastReadsTakeTheUpperLevelsAndStopAtTheLast)
{
    WaveGenerator generator;
    ASSERT_TRUE (publishShape (generator, WaveGenerator::square));
    const auto top = generator.copyLevel (10);
    const auto six = generator.copyLevel (6);

    // A frequency of 2^L reads level L: 1024 gives level 10 and 64 gives level 6. 1e9 is close to
    // 2^30, far past level 10, and must stay at that last level instead of running off the set.
    for (int i : { 3, 700, 2222 })
    {
        const auto a = (float) angleOf (i);
        EXPECT_NEAR (generator.getValueAt (a, 1024.0f), top[i], 1.0e-5f) << "frequency 2^10";
        EXPECT_NEAR (generator.getValueAt (a, 1.0e9f), top[i], 1.0e-5f) << "beyond the last level";
        EXPECT_NEAR (generator.getValueAt (a, 64.0f), six[i], 1.0e-5f) << "an exact octave reads its level";
    }

    // Every level of a sine is the same sine, so the blend across levels is too, at any rate.
    ASSERT_TRUE (publishShape (generator, WaveGenerator::sine));
    // 3 lies between the octaves 2 and 4, and 90 between 64 and 128, so these reads fall between
    // two levels, while 5000 is beyond 2^10 and falls on the last one.
    for (float f : { 1.0f, 3.0f, 90.0f, 1000.0f, 5000.0f })
        for (double a = 0.1; a < twoPi; a += 0.7)
            EXPECT_NEAR (generator.getValueAt ((float) a, f), std::sin (a), 1.0e-4) << f << " at " << a;
}

TEST (WaveGenerator, EveryLevelIsOneChannelOfTheWaveLength)
{
    WaveGenerator generator;
    ASSERT_TRUE (publishShape (generator, WaveGenerator::triangle));

    const WaveGenerator::TableReader reader (generator);
    ASSERT_EQ (reader.getNumLevels(), WaveGenerator::numLevels);

    for (int level = 0; level < reader.getNumLevels(); ++level)
    {
        // Stops the test on a missing level, because the next two lines dereference the pointer.
        ASSERT_NE (reader.getLevel (level), nullptr);
        EXPECT_EQ (reader.getLevel (level)->getNumChannels(), 1) << level;
        EXPECT_EQ (reader.getLevel (level)->getNumSamples(), tableLength) << level;
    }

    // Valid indices run from 0 to numLevels - 1. One past the end gives null, not an invalid
    // pointer.
    EXPECT_EQ (reader.getLevel (WaveGenerator::numLevels), nullptr);
    EXPECT_EQ (generator.getRenderer().getWaveLength(), tableLength);
    EXPECT_TRUE (generator.getRenderer().isReady());
}

TEST (WaveGenerator, AnotherResolutionRebuildsTablesOfThatLength)
{
    WaveGenerator generator;
    generator.setRenderAllLevels (false);
    // Publishes a set of the default length first, so the 1024 points found later can come from
    // nothing but the rebuild.
    ASSERT_TRUE (publishShape (generator, WaveGenerator::sine));

    generator.getRenderer().setResolution (1000); // not a power of two: ignored
    EXPECT_EQ (generator.getRenderer().getWaveLength(), tableLength);

    generator.getRenderer().setResolution (1024);
    ASSERT_TRUE (waitForTables (generator));
    const auto level = generator.copyLevel (0);
    ASSERT_EQ (level.size(), 1024);

    for (int i = 0; i < level.size(); i += 37)
        EXPECT_NEAR (level[i], std::sin (twoPi * i / 1024.0), 1.0e-4) << i;
}

TEST (WaveGenerator, TheToneOffsetOfAScenePutsThatManyCyclesInATableAndScalesTheAngleChange)
{
    WaveGenerator generator;
    generator.setRenderAllLevels (false);
    // The two offsets act in different places: toneOffset changes how many cycles a table holds,
    // masterPitchOffset how fast the angle advances. The tone multiplier is the product of both.
    generator.loadScene (juce::ValueTree ("mod0", { { "masterPitchOffset", 2.0 }, { "toneOffset", 12.0 },
                                                    { "blepOvertoneDepth", 128.0 } }));
    EXPECT_FLOAT_EQ (generator.getToneMultiplier(), 4.0f) << "2 x 2^(12 / 12)";
    ASSERT_TRUE (waitForTables (generator));

    // An octave up: two cycles of the sine in one table.
    const auto level = generator.copyLevel (0);
    for (int i = 0; i < tableLength; i += 53)
        ASSERT_NEAR (level[i], std::sin (2.0 * angleOf (i)), 1.0e-4) << i;

    generator.prepareToPlay (48000.0f);
    // The frequency is given in radians per sample, so this value is 1 Hz at 48 kHz.
    generator.setCurrentFreq ((float) (twoPi / 48000.0));
    // The angle change carries the factor 2 of masterPitchOffset but not the octave, because the
    // table already holds two cycles and would otherwise be sped up twice. The wave length counts
    // both: 48000 / 4 = 12000 samples.
    EXPECT_NEAR (generator.getCurrentBaseAngleChange(), 2.0 * twoPi / 48000.0, 1.0e-9);
    EXPECT_NEAR (generator.getWaveLengthSamples(), 12000.0f, 0.01f) << "1 Hz four times faster";

    juce::ValueTree saved ("mod0");
    generator.saveScene (saved);
    // The scene stores the offset in semitones, 12, and not the multiplier made from it.
    EXPECT_NEAR ((double) saved["toneOffset"], 12.0, 1.0e-4);

    generator.setVolume (0.0f);
    // A volume of 0 alone does not count as mute; the state changes with clear().
    EXPECT_FALSE (generator.isMute());
    generator.clear();
    EXPECT_TRUE (generator.isMute());
}

TEST (WaveGenerator, StepAndRampPointsSmoothTheEdgeWhereverItFallsBetweenSamples)
{
    // A unit step (and a unit bend) sampled naively, then corrected, must equal the edge smoothed by a
    // two-sample triangle: B (t) for the step and its integral R (t) for the bend, at t = n - p.
    auto smoothedStep = [] (double t) { return t < -1.0 ? 0.0 : t < 0.0 ? (t + 1) * (t + 1) / 2 : t < 1.0 ? 1 - (1 - t) * (1 - t) / 2 : 1.0; };
    // The pieces meet without a jump: both give 1/6 at t = 0, where the naive bend is still 0, and
    // at t = 1 the curve has rejoined the plain ramp.
    auto smoothedBend = [] (double t) { return t < -1.0 ? 0.0 : t < 0.0 ? std::pow (t + 1, 3) / 6 : t < 1.0 ? t + std::pow (1 - t, 3) / 6 : t; };

    // Covers an edge exactly on a sample, some in between, and one a hair before the next sample,
    // where a rounding slip would put the correction on the wrong pair.
    for (double p : { 5.0, 5.25, 5.5, 5.9, 6.0 - 1.0e-9 })
    {
        SCOPED_TRACE (p);
        constexpr int n = 12;
        float step[n], bend[n];

        for (int i = 0; i < n; ++i)
        {
            // For p = 5.25 the naive step is 0 at sample 5 and 1 at sample 6. The smoothed one is
            // 0.75^2 / 2 = 0.28125 and 1 - 0.25^2 / 2 = 0.96875, so the correction adds 0.28125 to
            // the first and takes 0.03125 from the second.
            step[i] = i >= p ? 1.0f : 0.0f;
            bend[i] = (float) std::max (0.0, i - p);
        }

        PolyBlep steps;
        PolyBlamp ramps;
        ASSERT_TRUE (steps.addPoint (p, 1.0f));
        ASSERT_TRUE (ramps.addPoint (p, 1.0f));
        steps.processBlock (step, n);
        ramps.processBlock (bend, n);

        // Processing uses the points up. A point left in the list would be applied again in the
        // next block.
        EXPECT_TRUE (steps.isEmpty());
        EXPECT_TRUE (ramps.isEmpty());

        for (int i = 0; i < n; ++i)
        {
            EXPECT_NEAR (step[i], smoothedStep (i - p), 1.0e-6) << i;
            EXPECT_NEAR (bend[i], smoothedBend (i - p), 1.0e-6) << i;
        }
    }

    PolyBlep full;
    for (int i = 0; i < EdgePointList::capacity; ++i)
        EXPECT_TRUE (full.addPoint (i, 1.0f));
    EXPECT_FALSE (full.addPoint (3.5, 1.0f)) << "a list holds at most 16 points";

    float edge[2] { 0.0f, 1.0f };
    PolyBlep outside;
    // An edge reaches less than one sample to either side, so points at -5 and 40 are far from
    // samples 0 and 1.
    outside.addPoint (-5.0, 1.0f);
    outside.addPoint (40.0, 1.0f);
    outside.processBlock (edge, 2);
    EXPECT_EQ (edge[0], 0.0f) << "points away from the block touch nothing";
    EXPECT_EQ (edge[1], 1.0f);
}

TEST (WaveGenerator, ScenesRoundTripAndUntrustedValuesChangeNothing)
{
    WaveGenerator source;
    source.setWaveType (WaveGenerator::triangle);
    source.setSkew (-0.25f);
    // 40 differs both from the 128 of a new generator and from the 64 of a scene without the key,
    // so a depth lost on the way would show up below.
    source.setBlepOvertoneDepth (40.0f);
    source.setVolume (0.3f);
    source.setPhaseAngleTarget (1.25f);

    juce::ValueTree saved ("mod0");
    source.saveScene (saved);

    const juce::StringArray keys { "waveType", "masterPitchOffset", "volume", "pan", "skew", "blepOvertoneDepth",
                                   "phaseAngleTarget", "stereo", "hardSync", "toneOffset" };
    // Count, names and order are all fixed here, so a property that is added, renamed or moved in
    // saveScene needs a matching change in this list.
    ASSERT_EQ (saved.getNumProperties(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (saved.getPropertyName (i).toString(), keys[i]) << "written in order";

    WaveGenerator restored;
    restored.loadScene (saved);
    EXPECT_EQ (restored.getWaveType(), WaveGenerator::triangle);
    EXPECT_FLOAT_EQ (restored.getSkew(), -0.25f);
    EXPECT_FLOAT_EQ (restored.getBlepOvertoneDepth(), 40.0f);
    EXPECT_FLOAT_EQ (restored.getVolume(), 0.3f);
    EXPECT_FLOAT_EQ (restored.getPhaseAngleTarget(), 1.25f);

    // Saving once more compares the properties that have no check of their own above, such as pan,
    // stereo and hardSync.
    juce::ValueTree again ("mod0");
    restored.saveScene (again);
    EXPECT_TRUE (again.isEquivalentTo (saved)) << again.toXmlString();

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Row
    {
        const char* shows;
        juce::Identifier key;
        juce::var value;
        std::function<void (const WaveGenerator&)> check;
    };

    // Damaged values fall into three groups: some leave the current setting alone (shape, NaN
    // skew, phase target), a finite skew out of range is limited, and the others act as if the key
    // were missing. That is why an infinite depth ends at 64 and not at the 40 loaded before.
    const Row rows[] = {
        { "a shape past the six keeps the current one", "waveType", 9, [] (auto& g) { EXPECT_EQ (g.getWaveType(), WaveGenerator::triangle); } },
        { "a negative shape keeps the current one", "waveType", -1, [] (auto& g) { EXPECT_EQ (g.getWaveType(), WaveGenerator::triangle); } },
        { "a NaN skew keeps the skew", "skew", nan, [] (auto& g) { EXPECT_FLOAT_EQ (g.getSkew(), -0.25f); } },
        { "a skew beyond one is limited", "skew", 7.0, [] (auto& g) { EXPECT_EQ (g.getSkew(), 1.0f); } },
        { "an infinite depth counts as absent", "blepOvertoneDepth", inf, [] (auto& g) { EXPECT_EQ (g.getBlepOvertoneDepth(), 64.0f); } },
        { "a pitch offset of 0 counts as absent", "masterPitchOffset", 0.0, [] (auto& g) { EXPECT_EQ (g.getMasterPitchOffset(), 1.0f); } },
        { "a negative pitch offset counts as absent", "masterPitchOffset", -3.0, [] (auto& g) { EXPECT_EQ (g.getMasterPitchOffset(), 1.0f); } },
        { "a NaN tone offset counts as absent", "toneOffset", nan, [] (auto& g) { EXPECT_EQ (g.getToneMultiplier(), 1.0f); } },
        { "a NaN phase target keeps the target", "phaseAngleTarget", nan, [] (auto& g) { EXPECT_FLOAT_EQ (g.getPhaseAngleTarget(), 1.25f); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        WaveGenerator target;
        // Loads the intact scene first, so that there are known settings for a damaged value to
        // keep.
        target.loadScene (saved);
        ASSERT_TRUE (waitForTables (target));

        // A ValueTree refers to shared data, so changing saved directly would carry the damage of
        // one row into the next.
        auto damaged = saved.createCopy();
        damaged.setProperty (row.key, row.value, nullptr);
        target.loadScene (damaged);
        // Runs before the wait for the tables, so the settings have to be in place when loadScene
        // returns, not when the rebuild ends.
        row.check (target);

        // A shape less its mean stays within 2, plus the overshoot of its band limit.
        ASSERT_TRUE (waitForTables (target));
        for (float a = 0.0f; a < 6.3f; a += 0.05f)
        {
            const float v = target.getValueAt (target.skewAngle (a), 1.0f);
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 2.2f) << v;
        }
    }
}

TEST (WaveGenerator, ANewTableSetIsAnnouncedWithAChangeMessage)
{
    WaveGenerator generator;
    ChangeCounter changes;
    pumpMessages (20); // the generator hooks itself to its renderer through a posted call
    generator.addChangeListener (&changes);

    generator.triggerRefresh();
    // Waits for at least one message instead of an exact count, because change messages sent close
    // together can be merged into one.
    EXPECT_TRUE (pumpUntil ([&] { return changes.count >= 1; }, 20000));
    // The message must arrive on the thread that pumps messages, here the test's own, and not on
    // the one that builds the tables.
    EXPECT_EQ (changes.thread, std::this_thread::get_id());
    EXPECT_NEAR (generator.getValueAt (juce::MathConstants<float>::halfPi, 1.0f), 1.0f, 1.0e-4f);

    // changes is declared after the generator and is destroyed first, so without this call the
    // generator would briefly hold a pointer to a dead listener.
    generator.removeChangeListener (&changes);
}

//==============================================================================
TEST (WaveGenerator, ReadsStayFiniteAndBoundedWhileAnotherThreadRebuildsAndTheLastSettingsWin)
{
    WaveGenerator generator;
    generator.setRenderAllLevels (false);
    std::atomic<bool> done { false };
    std::atomic<int> badReads { 0 }, reads { 0 };

    std::thread reader ([&]
    {
        // Each thread has its own generator of random numbers, since juce::Random is not
        // synchronised. The fixed seed repeats the same sequence of angles on each run.
        juce::Random random (7);
        while (! done.load())
        {
            // One "block" per reader, as the LFO reads them.
            const WaveGenerator::TableReader tables (generator);
            for (int i = 0; i < 64; ++i)
            {
                // Angles run from -0.5 to just under 6.5, past both ends of the cycle, so the wrap
                // is exercised during the rebuilds too.
                const float v = tables.getValueAt (random.nextFloat() * 7.0f - 0.5f, 1.0f);
                if (! std::isfinite (v) || std::abs (v) > 1.2f)
                    badReads.fetch_add (1);
            }
            reads.fetch_add (64);
        }
    });

    // Unskewed, the band-limited shapes stay within +-1.18 (the Gibbs overshoot of the square and the
    // saws); a skew of at most 0.01 adds at most 0.0064 by the mean it removes.
    juce::Random random (11);
    for (int change = 0; change < 300; ++change)
    {
        generator.setWaveType (change % WaveGenerator::numWaveTypes);
        generator.setSkew ((random.nextFloat() * 2.0f - 1.0f) * 0.01f);
        generator.triggerRefresh();

        // Messages are handled on six of the 300 changes, so in between the requests for a rebuild
        // pile up while earlier ones may still be running.
        if (change % 50 == 0)
            pumpMessages (5);
    }

    generator.setWaveType (WaveGenerator::sine);
    // The reader is still running and its limit of 1.2 applies here too. A sine with skew 0.3
    // loses a mean of J1 (0.3) = 0.148 and reaches -1.148 at most, which fits; a larger skew could
    // break the limit without any fault in the reads.
    generator.setSkew (0.3f);
    generator.triggerRefresh();

    ASSERT_TRUE (waitForTables (generator));
    done = true;
    reader.join();

    // Without this check, a reader that never got to run would pass with zero bad reads.
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (badReads.load(), 0);

    // Whichever rebuilds were skipped or overtaken, the set left at the end must match the
    // settings made last.
    const auto level = generator.copyLevel (0);
    for (int i = 0; i < tableLength; ++i)
        ASSERT_NEAR (level[i], skewedSine (angleOf (i), 0.3), 1.0e-4) << i;
}

TEST (WaveGenerator, DestroyingAGeneratorWhileItsThreadRebuildsReturnsPromptly)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        // Held by pointer so that the destructor, which has to stop the running rebuild, can be
        // called and timed on its own.
        auto generator = std::make_unique<WaveGenerator>();
        generator->triggerRefresh(); // all eleven levels of six shapes: the longest rebuild there is
        // The pauses grow from 0 to 3.6 ms over the ten attempts, so destruction meets the rebuild
        // at different stages, including right after the request.
        std::this_thread::sleep_for (std::chrono::microseconds (attempt * 400)); // into the rebuild, at varying depths

        const auto start = std::chrono::steady_clock::now();
        generator.reset();
        const auto took = std::chrono::steady_clock::now() - start;

        // The renderer is killed by force after a second; it must have left long before.
        EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (took).count(), 1000);
    }
}

} // namespace wave_generator_test
