#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** The one rule by which modulators count beats and measures. A tempo the transport does not report,
    or one that is not a finite number above 0, counts as 120 bpm; a time signature without a
    positive numerator counts as four beats to the measure. Real-time safe (no allocation, no locks). */
struct MeasureTiming
{
    static constexpr double fallbackBpm = 120.0;
    static constexpr int fallbackBeatsPerMeasure = 4;

    double bpm = fallbackBpm;
    int beatsPerMeasure = fallbackBeatsPerMeasure;

    /** The timing of a reported tempo (none when the transport gives none) and numerator. */
    static MeasureTiming from (juce::Optional<double> reportedBpm, int reportedBeatsPerMeasure) noexcept
    {
        MeasureTiming timing;

        if (reportedBpm.hasValue() && std::isfinite (*reportedBpm) && *reportedBpm > 0.0)
            timing.bpm = *reportedBpm;

        if (reportedBeatsPerMeasure > 0)
            timing.beatsPerMeasure = reportedBeatsPerMeasure;

        return timing;
    }

    /** The timing of a transport: its tempo, when it reports a position, and its numerator. */
    template <typename PlayHead>
    static MeasureTiming of (const PlayHead& playHead) noexcept
    {
        const auto position = playHead.getPosition();
        return from (position.hasValue() ? position->getBpm() : juce::Optional<double>(), playHead.getBeatsPerMeasure());
    }

    /** A measure's length in seconds at 1 bpm: the numerator times 60. */
    double measureDivisor() const noexcept { return beatsPerMeasure * 60.0; }
};
