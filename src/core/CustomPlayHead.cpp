/*
 * Keeps a transport position that is copied from the host or advanced block by block, and answers
 * beat, measure and note-crossing queries from it. Writers edit a working copy between beginUpdate
 * and endUpdate, which publishes it as atomic words under a sequence number; readers copy the
 * words and retry if the number moved. A tempo request travels separately in an atomic where NaN
 * means none: readers apply it at once, and the next update folds it into the working copy.
 */
#include "core/CustomPlayHead.h"

#include <cmath>
#include <cstring>

namespace
{
    // Host values are untrusted: a NaN or huge position must not turn into undefined integer
    // conversions (or a trap in the modulo below, which INT_MIN % -1 would cause).
    int truncToInt (double x)
    {
        // NaN fails every comparison, so the clamp below would let it through to the cast.
        if (! std::isfinite (x))
            return 0;

        constexpr auto limit = (double) std::numeric_limits<int>::max();
        return (int) juce::jlimit (-limit, limit, x);
    }

    std::int64_t toSampleCount (float x)
    {
        constexpr auto limit = 9.2233715e18f; // the largest float below 2^63
        return (std::int64_t) juce::jlimit (-limit, limit, x);
    }

    bool isFinite (const juce::Optional<double>& value)
    {
        return value.hasValue() && std::isfinite (*value);
    }
}

CustomPlayHead::CustomPlayHead()
{
    auto& pos = working.position;
    pos.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    pos.setBpm (120.0);
    pos.setPpqPosition (0.0);
    pos.setPpqPositionOfLastBarStart (0.0);
    pos.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (30));
    pos.setIsPlaying (true);
    working.previousPpq = 0.0;

    // Publishes the defaults, so a read before the first real update gets 4/4 at 120 BPM.
    beginUpdate();
    endUpdate();
}

//==============================================================================
bool CustomPlayHead::beginUpdate()
{
    // A second writer gives up instead of waiting, and its update is dropped. After true,
    // endUpdate must follow, or readers spin forever.
    if (updating.exchange (true, std::memory_order_acquire))
        return false;

    // An odd sequence tells readers that the copy is being rewritten.
    sequence.store (sequence.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Keeps the word stores in endUpdate from becoming visible before the odd sequence.
    std::atomic_thread_fence (std::memory_order_release);
    return true;
}

void CustomPlayHead::applyTempoRequest()
{
    // Taking and clearing in one step means a request stored meanwhile is either taken here or
    // left for the next update.
    const auto request = requestedBpm.exchange (std::numeric_limits<float>::quiet_NaN(),
                                                std::memory_order_relaxed);

    if (! std::isnan (request))
        working.position.setBpm ((double) request);
}

void CustomPlayHead::endUpdate()
{
    std::array<std::uint64_t, numWords> words {};
    // A raw byte copy, so Snapshot has to stay trivially copyable.
    std::memcpy (words.data(), static_cast<const void*> (&working), sizeof (Snapshot));

    for (size_t i = 0; i < numWords; ++i)
        published[i].store (words[i], std::memory_order_relaxed);

    // Even again: a reader that sees this number also sees the words stored before it.
    sequence.store (sequence.load (std::memory_order_relaxed) + 1, std::memory_order_release);
    // Released last: a writer starting while the sequence was still odd would make it even in the
    // middle of its own rewrite.
    updating.store (false, std::memory_order_release);
}

CustomPlayHead::Snapshot CustomPlayHead::read() const
{
    std::array<std::uint64_t, numWords> words {};
    float request;

    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            continue; // the writer is inside its short, non-blocking update

        for (size_t i = 0; i < numWords; ++i)
            words[i] = published[i].load (std::memory_order_relaxed);

        // Read inside the same window, so a request the writer has just consumed is never missed.
        request = requestedBpm.load (std::memory_order_relaxed);

        // Keeps the loads above from moving past the second look at the sequence.
        std::atomic_thread_fence (std::memory_order_acquire);

        // If it was 4 before and is 6 now, a whole update went by and the words may be mixed, so
        // the copy starts over.
        if (sequence.load (std::memory_order_relaxed) == before)
            break;
    }

    Snapshot snapshot;
    std::memcpy (static_cast<void*> (&snapshot), words.data(), sizeof (Snapshot));

    // A waiting tempo shows up here even if no update runs to take it in.
    if (! std::isnan (request))
        snapshot.position.setBpm ((double) request);

    return snapshot;
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    return read().position;
}

void CustomPlayHead::updateFromDAW (juce::AudioPlayHead* host)
{
    if (host == nullptr)
        return;

    // Asked before beginUpdate, because readers would spin for as long as the host took to answer.
    const auto hostPosition = host->getPosition();

    if (! hostPosition.hasValue())
        return;

    if (! beginUpdate())
        return;

    // Comes before the host's values, so a finite host tempo overrides the request, which
    // otherwise stays.
    applyTempoRequest();

    const auto& from = *hostPosition;
    auto& pos = working.position;

    if (const auto signature = from.getTimeSignature())
        pos.setTimeSignature (*signature);

    if (isFinite (from.getBpm()))
        pos.setBpm (*from.getBpm());
    else
        pos.setBpm (pos.getBpm().orFallback (120.0));

    pos.setIsPlaying (from.getIsPlaying());
    pos.setIsRecording (from.getIsRecording());
    pos.setIsLooping (from.getIsLooping());

    // A missing or non-finite position falls back to the stored one, which keeps NaN out of later
    // arithmetic.
    const auto ppq = isFinite (from.getPpqPosition()) ? *from.getPpqPosition() : working.previousPpq;
    pos.setPpqPosition (ppq);
    working.previousPpq = ppq;

    pos.setPpqPositionOfLastBarStart (isFinite (from.getPpqPositionOfLastBarStart())
                                          ? *from.getPpqPositionOfLastBarStart()
                                          : 0.0);

    // An absent value clears only the flag; the framework's record keeps the old value.
    pos.setFrameRate (from.getFrameRate());
    pos.setTimeInSeconds (from.getTimeInSeconds());
    pos.setTimeInSamples (from.getTimeInSamples());

    endUpdate();
}

void CustomPlayHead::moveMarkers (int numSamples, float sampleRate)
{
    if (! beginUpdate())
        return;

    applyTempoRequest();

    auto& pos = working.position;

    const auto samples = toSampleCount ((float) pos.getTimeInSamples().orFallback (0) + (float) numSamples);
    pos.setTimeInSamples (samples);

    // Saved before the advance, so the crossing tests compare the two ends of this block.
    working.previousPpq = pos.getPpqPosition().orFallback (0.0);

    // Beats per minute over 60: 120 BPM gives 2 beats per second, also the value used when no
    // tempo is set.
    const auto beatsPerSecond = pos.getBpm() ? (float) *pos.getBpm() * 0.016666668f : 2.0f;

    // Without a usable rate the clock holds still rather than running to infinity.
    const auto hasRate = sampleRate > 0.0f && std::isfinite (sampleRate);
    // At 120 BPM and 48000 Hz, 480 samples advance the position by 0.02 quarter notes.
    const auto advance = hasRate ? (1.0f / sampleRate) * beatsPerSecond * (float) numSamples : 0.0f;

    pos.setPpqPosition (working.previousPpq + (double) advance);
    pos.setIsPlaying (true);

    // With a zero, negative or NaN rate the seconds keep their old value, though the sample count
    // has moved.
    if (sampleRate > 0.0f)
        pos.setTimeInSeconds ((double) ((float) samples / sampleRate));

    endUpdate();
}

void CustomPlayHead::setBpm (float bpm)
{
    // NaN is the mark for no request, so storing it would wipe out one still waiting. Of several
    // requests between updates, the last wins.
    if (std::isfinite (bpm))
        requestedBpm.store (bpm, std::memory_order_relaxed);
}

//==============================================================================
int CustomPlayHead::getBeatsPerMeasure() const
{
    const auto signature = read().position.getTimeSignature();
    return signature ? signature->numerator : 4;
}

int CustomPlayHead::getCurrentBeat() const
{
    const auto pos = read().position;
    const auto signature = pos.getTimeSignature();

    // A zero numerator would make the modulo below undefined.
    if (! signature || signature->numerator == 0)
        return 1;

    const auto beat = truncToInt ((double) (float) pos.getPpqPosition().orFallback (0.0));
    // Counts from 1: in 4/4, position 5.5 truncates to 5, leaves 1, and gives beat 2.
    return beat % signature->numerator + 1;
}

int CustomPlayHead::getCurrentMeasure() const
{
    const auto pos = read().position;
    const auto numerator = pos.getTimeSignature() ? pos.getTimeSignature()->numerator : 4;

    if (numerator == 0)
        return 0;

    // Counts from 0: in 4/4, position 9 gives 2.25, so measure 2.
    return truncToInt (pos.getPpqPosition().orFallback (0.0) / numerator);
}

int CustomPlayHead::getCurrentEigth() const
{
    const auto ppq = read().position.getPpqPosition();
    // Wraps every four quarter notes whatever the time signature: position 1.75 gives 3.5, so 3.
    return ppq ? truncToInt (2.0 * *ppq) % 8 : 0;
}

int CustomPlayHead::getCurrentSixteenth() const
{
    const auto ppq = read().position.getPpqPosition();
    return ppq ? truncToInt (4.0 * *ppq) % 16 : 0;
}

bool CustomPlayHead::isCrossingEigthNote() const
{
    // One snapshot for both positions; two reads could straddle an update and compare unrelated
    // blocks.
    const auto snapshot = read();
    const auto ppq = snapshot.position.getPpqPosition().orFallback (0.0);
    // From 0.49 to 0.51 the doubled values truncate to 0 and 1, so a boundary was crossed.
    return truncToInt (2.0 * ppq) != truncToInt (2.0 * snapshot.previousPpq);
}

bool CustomPlayHead::isCrossingSixteenthNote() const
{
    const auto snapshot = read();
    const auto ppq = snapshot.position.getPpqPosition().orFallback (0.0);
    // The same test on a grid of quarter beats: 0.24 to 0.26 goes from 0 to 1.
    return truncToInt (4.0 * ppq) != truncToInt (4.0 * snapshot.previousPpq);
}

float CustomPlayHead::getMeterPercentage() const
{
    // A bar here is four quarter notes whatever the signature: position 5 is 1.25 bars, so the
    // result is 0.25.
    const auto bars = (float) read().position.getPpqPosition().orFallback (0.0) * 0.25f;

    // A position too large for float becomes infinite, and infinity minus itself would return NaN.
    if (! std::isfinite (bars))
        return 0.0f;

    return bars - std::trunc (bars);
}
