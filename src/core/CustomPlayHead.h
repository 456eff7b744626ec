#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <limits>

/** The process's one transport: tempo, time signature, position in quarter notes, time and playing
    state, taken from the host once per block or advanced by its own clock.

    Threads: the master processor's audio thread is the one writer (updateFromDAW, moveMarkers).
    Readers on any thread get a consistent copy of the position through a sequence lock: the writer
    never waits for them, and a reader retries only while an update (a copy of a few words) runs. setBpm, from the message thread, only leaves a tempo request that readers
    see at once and that the next update applies, so the position keeps a single writer. Should two
    audio threads try to update at the same moment (several instances of the plug-in in one
    process), the later one skips its update instead of waiting. */
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    CustomPlayHead();

    /** A consistent copy of the position; it always has a value. Any thread. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** Copies the host's position for this block; a tempo or position that is not a finite number
        counts as not reported. Audio thread. */
    void updateFromDAW (juce::AudioPlayHead* host);

    /** Advances the own clock by one block. Audio thread. */
    void moveMarkers (int numSamples, float sampleRate);

    /** Asks for a tempo; a value that is not finite is ignored. Message thread. */
    void setBpm (float bpm);

    // Queries on a consistent copy of the position. Any thread.
    int getBeatsPerMeasure() const;
    int getCurrentBeat() const;
    int getCurrentMeasure() const;
    int getCurrentEigth() const;
    int getCurrentSixteenth() const;
    bool isCrossingEigthNote() const;
    bool isCrossingSixteenthNote() const;
    float getMeterPercentage() const;

private:
    struct Snapshot
    {
        PositionInfo position;
        double previousPpq = 0.0;
    };

    static_assert (std::is_trivially_copyable_v<Snapshot>);
    static constexpr size_t numWords = (sizeof (Snapshot) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    Snapshot read() const;

    // Writer side: beginUpdate() returns false when another thread is updating right now.
    bool beginUpdate();
    void applyTempoRequest();
    void endUpdate();

    Snapshot working; // touched only by the thread holding updating

    std::atomic<bool> updating { false };
    std::atomic<std::uint32_t> sequence { 0 };
    std::array<std::atomic<std::uint64_t>, numWords> published {};
    std::atomic<float> requestedBpm { std::numeric_limits<float>::quiet_NaN() }; // NaN: no request

    JUCE_DECLARE_NON_COPYABLE (CustomPlayHead)
};
