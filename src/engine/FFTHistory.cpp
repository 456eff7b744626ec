/*
 * Keeps a ring of spectral frames in step with the transport's place in the measure. A change
 * message from the analyser stops the worker, raises a rebuild request and starts the worker
 * again. Each pass of the worker serves such a request first, then reads frames up to the one the
 * play head has reached, then waits briefly. Reading is driven by two indices: the stored place in
 * the ring and a target worked out afresh from the play head. Results reach other threads through
 * the frames lock and the atomic counters.
 */
#include "engine/FFTHistory.h"

#include "core/ThreadStop.h"

#include "engine/FFT.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int waitStepMs = 2;
constexpr int maxBeatsPerMeasure = 20;

/** The first sample of frame index within a measure of the given length. */
int frameStart (int index, int measure) noexcept
{
    // Multiplying before dividing keeps rounding from adding up: with a measure of 1000 samples,
    // frame 3 starts at 3000 / 128 = 23, where 3 * (1000 / 128) would give 21. The 64-bit product
    // cannot overflow on long measures.
    return (int) ((juce::int64) index * measure / FFT_History::numFrames);
}
} // namespace

//==============================================================================
FFT_History::FFT_History (FFTProcessor& sourceToRead)
    : juce::Thread ("Frame Allocator"),
      source (sourceToRead),
      grainAnalyser (std::make_unique<FFTProcessor>()),
      cepstralAnalyser (std::make_unique<FFTProcessor>()),
      cepstralWork ((size_t) (2 * cepstralLength), 0.0f),
      cepstralSpectrum ((size_t) cepstralLength)
{
    grainAnalyser->setResolution (2 * source.getFFTSize(), true);
    cepstralAnalyser->setResolution (cepstralLength, true);
    refreshFrames();
    source.addChangeListener (this);
}

FFT_History::~FFT_History()
{
    // Unregistering comes before the stop, because the callback starts the worker again.
    source.removeChangeListener (this);
    stopThreadWithoutKill (*this);

    const juce::ScopedLock sl (framesLock);
    frames.clear();
}

void FFT_History::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The worker has to end before the request is raised: refreshFrames lowers the flag as its
    // last step and could otherwise wipe out the new request.
    stopThreadWithoutKill (*this);
    frameResolution = source.getFFTSize();
    refreshRequested = true;
    startThread();
}

bool FFT_History::pause (int ms)
{
    wait (ms);
    // A notify ends the wait early, so the result rests on the exit flag alone and not on how the
    // wait ended.
    return ! threadShouldExit();
}

void FFT_History::run()
{
    while (! threadShouldExit())
    {
        if (refreshRequested.load())
            refreshFrames();

        if (threadShouldExit())
            break;

        process_frames();

        if (! pause (waitStepMs))
            break;
    }
}

//==============================================================================
void FFT_History::refreshFrames()
{
    // The audio thread never reads the frames, so nothing here takes the analyser's callback lock; a
    // length that changes during the rebuild announces itself and asks for another one.
    const int resolution = source.getFFTSize();
    frameResolution = resolution;

    // Frame by frame, so that a stop request is heard between them; an unfinished rebuild is
    // finished at the next start (the request stays raised). Each frame is made outside the frames
    // lock and only swapped in under it, so a reader waits for a pointer exchange, not for an
    // allocation; the frame it replaces is freed after the lock is let go.
    for (int i = 0; i < numFrames; ++i)
    {
        if (threadShouldExit())
            return;

        // Frames already at this length keep their contents, and a rebuild that was cut short goes
        // on where it stopped.
        if (frameMatches (i, resolution))
            continue;

        auto fresh = std::make_unique<FFT_Frame> (resolution);
        std::unique_ptr<FFT_Frame> replaced;

        {
            const juce::ScopedLock sl (framesLock);

            if (i < frames.size())
                replaced.reset (std::exchange (frames.getRawDataPointer()[i], fresh.release()));
            else
                frames.add (fresh.release());
        }
    }

    {
        const juce::ScopedLock sl (framesLock);
        frames.removeLast (frames.size() - numFrames);
    }

    grainAnalyser->setResolution (2 * resolution, true);
    refreshRequested = false;
}

bool FFT_History::frameMatches (int index, int resolution) const
{
    const juce::ScopedLock sl (framesLock);
    // An index past the end yields a null pointer, which counts as no match, so the first build
    // adds each frame in turn.
    auto* frame = frames[index];
    return frame != nullptr && (int) frame->spectrum.size() == resolution;
}

double FFT_History::getMeasurePosition() const
{
    const auto position = sharedData->getPlayHead().getPosition();

    if (! position.hasValue())
        return 0.0;

    const auto ppq = position->getPpqPosition();

    if (! ppq.hasValue() || ! std::isfinite (*ppq))
        return 0.0;

    const auto signature = position->getTimeSignature();
    int beats = signature.hasValue() ? juce::jmin (signature->numerator, maxBeatsPerMeasure) : 2;

    // A missing signature or a numerator below 3 counts as 2 beats; the divisor is therefore 2 to
    // 20 and never zero.
    if (beats < 3)
        beats = 2;

    // With 4 beats, a position of 5.5 leaves 1.5, and 1.5 / 4 = 0.375, which is frame 48 of 128. A
    // negative position gives a negative remainder and ends up as 0.
    const double p = std::fmod (*ppq, (double) beats) / beats;
    return p >= 0.0 && p <= 1.0 ? p : 0.0;
}

void FFT_History::process_frames()
{
    const auto isPlaying = [this]
    {
        const auto position = sharedData->getPlayHead().getPosition();
        return position.hasValue() && position->getIsPlaying();
    };

    if (! isPlaying())
    {
        resetFFT();
        return;
    }

    const int target = juce::jlimit (0, numFrames - 1, (int) (getMeasurePosition() * numFrames));

    // Stops short of the target frame and wraps at the end of the ring: from 126 with target 2 it
    // reads 126, 127, 0 and 1. The target stays fixed for this call; the next pass picks up later
    // movement.
    while (nextFrame.load() != target)
    {
        const int index = nextFrame.load();
        const int start = frameStart (index, sharedData->getMeasureLengthSamples());
        const int length = source.getFFTSize();

        // The frame's span must lie behind the feed's write position before it is read.
        while (! source.is_STFT_available (start, length))
            if (! pause (waitStepMs) || refreshRequested.load() || ! isPlaying())
                return;

        if (threadShouldExit() || refreshRequested.load())
            return;

        readFrame (index);
        // Advances even when readFrame skipped the frame, so a length mismatch cannot hold the
        // loop on one index.
        nextFrame.store ((index + 1) % numFrames, std::memory_order_release);
    }
}

void FFT_History::readFrame (int index)
{
    const juce::ScopedLock sl (framesLock);

    auto* frame = frames[index];
    // Adding numFrames keeps the index from going negative: frame 0 is compared with frame 127,
    // the end of the measure before.
    auto* previous = frames[(index + numFrames - 1) % numFrames];
    const int length = source.getFFTSize();

    // The analyser may have changed length before the frames were rebuilt; such a frame is left as
    // it was and not counted.
    if (frame == nullptr || previous == nullptr || (int) frame->spectrum.size() != length)
        return;

    const int measure = sharedData->getMeasureLengthSamples();

    frame->clear();
    source.read_STFT (frameStart (index, measure), length, *frame);
    FFT_Frame::refreshSpectrumStats (frame->spectrum.data(), (int) frame->spectrum.size(), frame->spectrumStats);
    // Needs the spectrum just read. The hop is the whole-sample frame distance, 750 for a measure
    // of 96000 samples.
    frame->calculateChangeFrom (*previous, measure / numFrames);
    frame->calculateMelSpectrum (FFT_Frame::defaultMelBands, (float) sharedData->getSampleRate());
    frame->calculateMelChange (*previous);

    cepstralAnalyser->setResolution (cepstralLength, true);
    frame->calculateMFCC (*cepstralAnalyser, frame->melSpectrum.data(), (int) frame->melSpectrum.size(), 0,
                          cepstralWork.data(), cepstralSpectrum);

    framesRead.fetch_add (1, std::memory_order_acq_rel);
}

void FFT_History::resetFFT()
{
    // The frames themselves are not cleared, so the last analysed ones stay readable while the
    // transport stands still.
    nextFrame.store (0, std::memory_order_release);
    source.resetSTFT();
}

//==============================================================================
int FFT_History::getNumFrames() const
{
    const juce::ScopedLock sl (framesLock);
    return frames.size();
}

bool FFT_History::withFrame (int index, const std::function<void (const FFT_Frame&)>& visit) const
{
    const juce::ScopedLock sl (framesLock);

    if (auto* frame = frames[index]; frame != nullptr && visit)
    {
        // Runs with the lock held, so a slow visit holds up the worker, and the reference must not
        // be kept after it returns.
        visit (*frame);
        return true;
    }

    return false;
}

bool FFT_History::copyMelSpectrum (int index, std::vector<float>& destination) const
{
    // When there is no such frame, destination keeps its old contents.
    return withFrame (index, [&destination] (const FFT_Frame& frame) { destination = frame.melSpectrum; });
}
