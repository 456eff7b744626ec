#include "core/RunningRMS.h"

#include <cmath>
#include <limits>

RunningRMS::RunningRMS (int windowSize)
{
    setWinSize (windowSize);
}

void RunningRMS::setWinSize (int windowSize)
{
    if (windowSize <= 0 || windowSize == winSize || windowSize > std::numeric_limits<int>::max() / 2)
        return;

    winSize = windowSize;
    invWinSize = 1.0f / (float) windowSize;
    writePosition = 0;
    sumOfSquares = 0.0;
    mean = 0.0;
    rms = 0.0;
    peakIndex = 0;

    if (ringLength < 2 * windowSize)
    {
        ringLength = 2 * windowSize;
        ring.allocate ((size_t) ringLength, true);
        squares.allocate ((size_t) ringLength, true);
        peakIndices.allocate ((size_t) ringLength, true);
    }
    else
    {
        ring.clear ((size_t) ringLength);
        squares.clear ((size_t) ringLength);
    }

    peakDqClear();
    publish();
}

void RunningRMS::peakDqPushBack (int index) noexcept
{
    peakIndices[peakTail] = index;
    peakTail = peakTail + 1 == ringLength ? 0 : peakTail + 1;
}

void RunningRMS::push (float x)
{
    // One NaN or infinity would poison the running sums for good, not just for one window.
    if (! std::isfinite (x))
        x = 0.0f;

    const auto inv = invWinSize;
    auto leaving = writePosition - winSize;

    if (leaving < 0)
        leaving += ringLength;

    mean = mean - (double) (inv * ring[leaving]) + (double) (inv * x);
    ring[writePosition] = x;

    auto square = (double) (x * x);

    if (! std::isfinite (square))
        square = (double) std::numeric_limits<float>::max();

    // Rounding in the running sum can leave it slightly below zero after loud input turns to
    // silence, and the square root of that would be NaN.
    sumOfSquares = std::max (0.0, sumOfSquares - squares[leaving] + square);
    squares[writePosition] = square;

    if (! isPeakDqEmpty() && peakDqFront() == leaving)
        peakDqPopFront();

    // Equal magnitudes pop the older entry, so ties keep the newer sample.
    while (! isPeakDqEmpty() && std::abs (x) >= std::abs (ring[peakDqBack()]))
        peakDqPopBack();

    peakDqPushBack (writePosition);
    peakIndex = peakDqFront();

    if (++writePosition == ringLength)
        writePosition = 0;
}

void RunningRMS::addSample (float x)
{
    if (ringLength == 0 || winSize <= 0)
        return;

    push (x);
    rms = std::sqrt ((double) invWinSize * sumOfSquares);
    publish();
}

double RunningRMS::addSamples (const float* samples, int n)
{
    if (ringLength == 0 || winSize <= 0)
        return 0.0;

    if (samples != nullptr)
        for (int i = 0; i < n; ++i)
            push (samples[i]);

    rms = std::sqrt ((double) invWinSize * sumOfSquares);
    publish();
    return rms;
}

void RunningRMS::publish() noexcept
{
    publishedRms.store ((float) rms, std::memory_order_relaxed);
    publishedMean.store ((float) mean, std::memory_order_relaxed);
    publishedPeak.store (ringLength > 0 && peakIndex >= 0 && peakIndex < ringLength ? std::abs (ring[peakIndex]) : 0.0f,
                         std::memory_order_relaxed);
}
