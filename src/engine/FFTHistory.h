#pragma once

#include <juce_events/juce_events.h>

#include "core/MySharedData.h"
#include "engine/FFTFrame.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class FFTProcessor;

/** A measure-synchronised spectral history: one analysed frame per 1/128 of a measure, read from a
    spectrum analyser's measure-long buffer while the transport plays. The worker "Frame Allocator"
    follows the measure position, reads each frame once the analyser's write position has passed its
    span, and fills in its spectrum, bin changes, mel spectrum, mel change and cepstral coefficients
    against the frame before it. While the transport stops it starts over at frame 0.

    Frames are as long as the analyser's analysis length and are rebuilt at the new length when the
    analyser announces a change. At long lengths the frames take a lot of memory (128 frames of 8192
    bins are over 100 MB).

    Threads:
    - construction, destruction and changeListenerCallback: the message thread. The thread is started
      by the first change message of the analyser, never by the constructor.
    - run and what it calls: the worker. It polls for exit between frames and while it waits, so
      stopping it never needs a forced kill.
    - frames are guarded by the frames lock, which the worker holds while it fills one; readers on
      any other thread use withFrame or copyMelSpectrum, which take it too. */
class FFT_History : public juce::ChangeListener,
                    public juce::Thread
{
public:
    static constexpr int numFrames = 128;
    static constexpr int cepstralLength = 256;

    /** Registers with source, which must outlive this history. Message thread. */
    explicit FFT_History (FFTProcessor& source);
    ~FFT_History() override;

    /** Stops the worker, takes the analyser's length, asks for the frames to be rebuilt and starts
        the worker again. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void run() override;

    /** Creates, replaces or deletes frames so that numFrames frames of the analyser's length stand.
        Takes only the frames lock, and that only to swap a frame made outside it. Worker (or before
        it starts). */
    void refreshFrames();

    /** Reads the frames the measure position has passed; while the transport stops, goes back to
        frame 0. Worker. */
    void process_frames();

    /** Fills frame index from the analyser and against the frame before it. Worker. */
    void readFrame (int index);

    /** Back to frame 0 with an empty measure buffer. */
    void resetFFT();

    /** Where the transport stands in its measure, 0 .. 1 (0 without a position). Any thread. */
    double getMeasurePosition() const;

    //==============================================================================
    /** The index of the next frame to read. Any thread. */
    int getNextFrameIndex() const noexcept { return nextFrame.load (std::memory_order_acquire); }

    /** How many frames were read since construction. Any thread. */
    int getNumFramesRead() const noexcept { return framesRead.load (std::memory_order_acquire); }

    int getFrameResolution() const noexcept { return frameResolution.load (std::memory_order_acquire); }
    int getNumFrames() const;

    /** Calls visit with frame index under the frames lock; false when there is no such frame. Any
        thread. */
    bool withFrame (int index, const std::function<void (const FFT_Frame&)>& visit) const;

    /** Copies frame index's mel spectrum under the frames lock; false when there is no such frame.
        Any thread. */
    bool copyMelSpectrum (int index, std::vector<float>& destination) const;

private:
    /** True when frame index stands at the given length. */
    bool frameMatches (int index, int resolution) const;

    /** Waits up to ms for a notify or exit; false once the thread should exit. */
    bool pause (int ms);

    juce::SharedResourcePointer<MySharedData> sharedData;
    FFTProcessor& source;

    juce::OwnedArray<FFT_Frame> frames;
    juce::CriticalSection framesLock;

    std::atomic<int> frameResolution { 0 };
    std::atomic<bool> refreshRequested { false };
    std::atomic<int> nextFrame { 0 };
    std::atomic<int> framesRead { 0 };

    // The worker's own: a transform twice the frame length for grains and one for the cepstra.
    std::unique_ptr<FFTProcessor> grainAnalyser, cepstralAnalyser;
    std::vector<float> cepstralWork;
    std::vector<FFT_Frame::Complex> cepstralSpectrum;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_History)
};
