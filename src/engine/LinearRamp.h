#pragma once

#include "core/MathUtils.h"

#include <cmath>
#include <limits>
#include <type_traits>

/** A straight-line glide of one value towards a target over a fixed number of steps, as used for
    filter coefficients and limiter gains.

    It differs from juce::SmoothedValue (JUCE 7) in two ways the engine relies on: a new target that is
    approximately equal to the present one changes nothing (SmoothedValue compares exactly, so rounding
    noise would restart a glide), and changing the ramp length keeps the glide in progress instead of
    jumping to the target.

    Not thread-safe: one thread owns a ramp (the audio thread, for every ramp of the engine). */
template <typename FloatType>
class LinearRamp
{
    static_assert (std::is_floating_point_v<FloatType>);

public:
    /** True when a and b are within the smallest normal number, or within epsilon times the larger
        magnitude; infinities and NaN compare exactly. */
    static bool approximatelyEqual (FloatType a, FloatType b) noexcept
    {
        if (! std::isfinite (a) || ! std::isfinite (b))
            return a == b;

        if constexpr (std::is_same_v<FloatType, float>)
        {
            return nearlyEqual (a, b);
        }
        else
        {
            const auto difference = std::abs (a - b);

            return difference <= std::numeric_limits<FloatType>::min()
                || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<FloatType>::epsilon();
        }
    }

    /** Steps a later setTarget takes to arrive. A glide in progress continues from where it is and
        arrives after the new number of steps; a length of 0 or less ends it on its target. */
    void setRampLength (int numSteps) noexcept
    {
        rampLength = numSteps;

        if (countdown > 0)
        {
            if (numSteps > 0)
            {
                countdown = numSteps;
                step = (target - current) / (FloatType) numSteps;
            }
            else
            {
                setCurrentAndTarget (target);
            }
        }
    }

    int getRampLength() const noexcept { return rampLength; }

    /** Jumps to the value; no glide is pending afterwards. */
    void setCurrentAndTarget (FloatType value) noexcept
    {
        current = target = value;
        countdown = 0;
        step = FloatType();
    }

    /** Glides from the current value to the new target over the ramp length (at once when the length
        is 0 or less). A target approximately equal to the present one changes nothing. */
    void setTarget (FloatType newTarget) noexcept
    {
        if (approximatelyEqual (newTarget, target))
            return;

        if (rampLength <= 0)
        {
            setCurrentAndTarget (newTarget);
            return;
        }

        target = newTarget;
        countdown = rampLength;
        step = (target - current) / (FloatType) countdown;
    }

    /** Glides from the current value to newTarget over the full ramp length, even when newTarget
        equals the present target: ramps restarted together this way arrive together, so values that
        only make sense as a set (a filter's coefficients) move along one straight line. A value that
        already rests at newTarget stays put. */
    void restartTowards (FloatType newTarget) noexcept
    {
        if (rampLength <= 0 || newTarget == current)
        {
            setCurrentAndTarget (newTarget);
            return;
        }

        target = newTarget;
        countdown = rampLength;
        step = (target - current) / (FloatType) countdown;
    }

    /** Advances one step and returns the new current value (the target once the glide is over). */
    FloatType getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    bool isRamping() const noexcept        { return countdown > 0; }
    int getRemainingSteps() const noexcept { return countdown; }
    FloatType getCurrent() const noexcept  { return current; }
    FloatType getTarget() const noexcept   { return target; }

private:
    FloatType current {}, target {}, step {};
    int countdown = 0;
    int rampLength = 0;
};
