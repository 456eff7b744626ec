#include <gtest/gtest.h>

#include "engine/modulation/MeasureTiming.h"

#include <limits>

namespace measure_timing_test
{
// Every modulator that counts in beats or measures (LFO rate, envelope stage times, step-sequencer
// length, curve rate) reads the transport through this one rule.
TEST (MeasureTiming, TempoAndNumeratorFallBackTogetherAndAMeasureLastsBeatsTimesSixtyOverTempo)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    struct Row
    {
        const char* shows;
        juce::Optional<double> bpm;
        int numerator;
        double expectedBpm;
        int expectedBeats;
        double secondsPerMeasure;
    };

    const Row rows[] {
        { "no tempo reported", juce::nullopt, 4, 120.0, 4, 2.0 },
        { "a tempo of 0", 0.0, 4, 120.0, 4, 2.0 },
        { "a negative tempo", -90.0, 3, 120.0, 3, 1.5 },
        { "NaN", nan, 7, 120.0, 7, 3.5 },
        // The LFO and the step sequencer used to take an infinite tempo as it came (a rate of
        // infinity, a step length of 0); the rule now gives it the 120 of every other bad tempo.
        { "an infinite tempo", inf, 4, 120.0, 4, 2.0 },
        { "minus infinity", -inf, 4, 120.0, 4, 2.0 },
        { "30 bpm in 4", 30.0, 4, 30.0, 4, 8.0 },
        { "30 bpm in 3", 30.0, 3, 30.0, 3, 6.0 },
        { "300 bpm in 7", 300.0, 7, 300.0, 7, 1.4 },
        { "300 bpm without a numerator", 300.0, 0, 300.0, 4, 0.8 },
        { "a negative numerator", 60.0, -3, 60.0, 4, 4.0 },
        { "nothing usable at all", nan, 0, 120.0, 4, 2.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        const auto timing = MeasureTiming::from (row.bpm, row.numerator);

        EXPECT_EQ (timing.bpm, row.expectedBpm);
        EXPECT_EQ (timing.beatsPerMeasure, row.expectedBeats);
        EXPECT_DOUBLE_EQ (timing.measureDivisor(), row.expectedBeats * 60.0);

        // The forms the four modulators compute with, each the measure's length in seconds.
        EXPECT_NEAR (timing.measureDivisor() / timing.bpm, row.secondsPerMeasure, 1.0e-12) << "envelope stages";
        EXPECT_NEAR (1.0 / (timing.bpm / timing.measureDivisor()), row.secondsPerMeasure, 1.0e-12) << "LFO and curve rates";
        EXPECT_NEAR (timing.beatsPerMeasure / (timing.bpm / 60.0), row.secondsPerMeasure, 1.0e-12) << "sequencer bar";
    }
}
} // namespace measure_timing_test
