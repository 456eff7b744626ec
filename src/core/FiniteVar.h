#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <optional>

/** Numbers read from stored trees (scenes, settings, MIDI maps), which come from files and hosts and
    are not trusted: a value that is missing, not a number or infinite reads as absent. Any thread. */
inline std::optional<double> readFiniteNumber (const juce::var& v)
{
    if (v.isVoid() || v.isUndefined() || v.isArray() || v.isObject() || v.isBinaryData() || v.isMethod())
        return std::nullopt;

    const double d = static_cast<double> (v);

    if (! std::isfinite (d))
        return std::nullopt;

    return d;
}

/** A number narrowed to float: absent as well when it is finite as a double but beyond a float's
    range, where the narrowing would make it infinite. */
inline std::optional<float> readFiniteFloat (const juce::var& v)
{
    const auto d = readFiniteNumber (v);

    if (! d || std::abs (*d) > (double) std::numeric_limits<float>::max())
        return std::nullopt;

    return static_cast<float> (*d);
}

/** A whole number in lo..hi, or absent when the value is missing, not finite or out of range. */
inline std::optional<int> readIntInRange (const juce::var& v, int lo, int hi)
{
    const auto d = readFiniteNumber (v);

    if (! d || *d < (double) lo || *d > (double) hi)
        return std::nullopt;

    return static_cast<int> (*d);
}
