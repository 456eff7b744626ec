#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** A sliding-window level meter: after every sample it knows the RMS, the mean and the peak
    magnitude of the last window of samples, at constant cost per sample (amortised for the peak).

    Threads: the add operations and setWinSize run on the audio thread. The getters may be called
    from any thread; they read the values published at the end of the last add, never the rings. */
class RunningRMS
{
public:
    /** A size of 0 or less leaves the meter without rings; every add then does nothing. */
    explicit RunningRMS (int windowSize);

    /** Audio thread. A sample that is not a finite number is measured as silence. */
    void addSample (float x);

    /** Adds n samples in order and returns the RMS afterwards; 0 when the meter has no window.
        Audio thread. */
    double addSamples (const float* samples, int n);

    /** Starts measuring a new window from silence. Ignored for sizes of 0 or less and for the current
        size. The rings only ever grow (allocating), so a smaller window keeps them. Audio thread. */
    void setWinSize (int windowSize);

    /** Audio thread. */
    int getWinSize() const noexcept { return winSize; }

    // Any thread.
    float getCurrentRMS() const noexcept      { return publishedRms.load (std::memory_order_relaxed); }
    float getCurrentAverage() const noexcept  { return publishedMean.load (std::memory_order_relaxed); }
    float getCurrentPeak() const noexcept     { return publishedPeak.load (std::memory_order_relaxed); }

private:
    void push (float x);
    void publish() noexcept;

    // The deque of candidate peaks: ring indices whose magnitudes fall strictly from front to back.
    bool isPeakDqEmpty() const noexcept { return peakHead == peakTail; }
    int peakDqFront() const noexcept    { return peakIndices[peakHead]; }
    int peakDqBack() const noexcept     { return peakIndices[peakTail == 0 ? ringLength - 1 : peakTail - 1]; }
    void peakDqPopFront() noexcept      { peakHead = peakHead + 1 == ringLength ? 0 : peakHead + 1; }
    void peakDqPopBack() noexcept       { peakTail = peakTail == 0 ? ringLength - 1 : peakTail - 1; }
    void peakDqPushBack (int index) noexcept;
    void peakDqClear() noexcept         { peakHead = peakTail = 0; }

    int winSize = 0;
    float invWinSize = 0.0f; // 1 / winSize, as every sample's running mean uses it
    int ringLength = 0;
    juce::HeapBlock<float> ring;
    juce::HeapBlock<double> squares;
    juce::HeapBlock<int> peakIndices;

    int writePosition = 0;
    double sumOfSquares = 0.0;
    double mean = 0.0;
    double rms = 0.0;
    int peakHead = 0, peakTail = 0;
    int peakIndex = 0;

    std::atomic<float> publishedRms { 0.0f }, publishedMean { 0.0f }, publishedPeak { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (RunningRMS)
};
