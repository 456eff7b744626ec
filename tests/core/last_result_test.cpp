#include <gtest/gtest.h>

#include "core/LastResult.h"

#include <cmath>
#include <limits>

namespace last_result_test
{

// A block's gain of a setting in dB, as the stages compute it, with a count of the times it ran.
struct CountedGain
{
    int calls = 0;

    float operator() (float dB)
    {
        ++calls;
        return std::pow (10.0f, 0.05f * dB);
    }
};

TEST (LastResult, ComputesAgainOnlyWhenAnInputChangesAndGivesTheFunctionsOwnResult)
{
    LastResult<float, float> gainFor;
    CountedGain gain;
    const auto get = [&] (float dB) { return gainFor.get ([&] (float d) { return gain (d); }, dB); };

    EXPECT_EQ (get (-6.0f), std::pow (10.0f, 0.05f * -6.0f));
    EXPECT_EQ (get (-6.0f), std::pow (10.0f, 0.05f * -6.0f));
    EXPECT_EQ (gain.calls, 1);

    EXPECT_EQ (get (3.0f), std::pow (10.0f, 0.05f * 3.0f));
    EXPECT_EQ (gain.calls, 2);

    // Compared bit for bit: the two zeros are different inputs (a function may tell them apart, as
    // 1 / x does), and a NaN is the same input as itself, whose result the function gave already.
    get (0.0f);
    get (-0.0f);
    EXPECT_EQ (gain.calls, 4);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (std::isnan (get (nan)));
    EXPECT_TRUE (std::isnan (get (nan)));
    EXPECT_EQ (gain.calls, 5);

    gainFor.forget();
    get (nan);
    EXPECT_EQ (gain.calls, 6);
}

TEST (LastResult, AnyOfSeveralInputsChangingComputesAgain)
{
    LastResult<float, float, double> coefficientFor;
    int calls = 0;
    const auto coefficient = [&] (float ms, double rate)
    {
        ++calls;
        return (float) std::exp (-1000.0 / ((double) ms * rate));
    };

    const float at48 = coefficientFor.get (coefficient, 10.0f, 48000.0);
    EXPECT_EQ (at48, (float) std::exp (-1000.0 / (10.0 * 48000.0)));
    EXPECT_EQ (coefficientFor.get (coefficient, 10.0f, 48000.0), at48);
    EXPECT_EQ (calls, 1);

    EXPECT_EQ (coefficientFor.get (coefficient, 10.0f, 96000.0), (float) std::exp (-1000.0 / (10.0 * 96000.0)));
    EXPECT_EQ (coefficientFor.get (coefficient, 20.0f, 96000.0), (float) std::exp (-1000.0 / (20.0 * 96000.0)));
    EXPECT_EQ (calls, 3);
}

} // namespace last_result_test
