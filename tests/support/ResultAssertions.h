#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace hollowtap::test
{
/** A result as an assertion, so a failure prints the reason the code gave. */
inline ::testing::AssertionResult succeeded (const juce::Result& result)
{
    if (result.wasOk())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << result.getErrorMessage();
}
} // namespace hollowtap::test
