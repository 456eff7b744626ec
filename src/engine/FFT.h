#pragma once

#include <juce_dsp/juce_dsp.h>

#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"

#include <atomic>
#include <complex>
#include <memory>
#include <vector>

class FFT_Frame;

/** The spectrum analyser: a processor that leaves its audio untouched and hands a mono copy of every
    block to the displays through a lock-free pipe. A display drains the pipe on the message thread and
    reads a Hann-windowed, mel-band spectrum of the newest fftSize samples (getMelSpectrum), or, for an
    analyser fed with two signals through process_difference, the band-wise difference of their
    spectra (getMelDiffSpec).

    Threads:
    - Feeding (processBlock_internal through the base road, process_difference): the audio thread that
      runs this analyser or its owner. It only mixes to mono and writes into the pipes; it never waits:
      it try-locks dataLock and drops the block while a resolution change holds it.
    - Reading (getNumReadyInQueue, getMelSpectrum, getMelDiffSpec, getCurrentFFT, calculateFFT,
      inverseFFT): one reading thread per analyser, normally the message thread. The readers' work
      members (rings, frameBuffer, fftData, spectrum, melSpectrum) are theirs; the locking reads take
      readerLock, so a frame history reading measure frames (read_STFT, calculateFrameSpectrum) on its
      own thread can share them with a display.
    - The measure buffer: one feeding thread writes it (writeToSTFTBuffer) and moves the atomic write
      position; a frame reader reads only spans the write position is not inside (is_STFT_available).
      resetSTFT belongs to the reader while the feed is idle (the transport stopped).
    - setResolution / setResMs: the message thread or prepareToPlay. It makes the new transform and
      buffers under no lock the audio thread or a reader takes, then swaps them in under the reader
      lock and resizes the pipes under dataLock, so neither a reader nor a feed ever sees half a
      change. It never takes the callback lock: a host's audio thread holding it never waits.
    - getFFTSize and getLastBlockTime: any thread. */
class FFTProcessor : public InternalPlugin
{
public:
    /** Carries mono audio from the feeding thread to the reader: a single-producer single-consumer
        queue, and on the reader's side a ring of the most recent samples. */
    class FFT_DataPipe
    {
    public:
        FFT_DataPipe();

        /** Writes samples into the queue; what does not fit is dropped. Feeding thread. */
        void write (const float* samples, int numSamples) noexcept;

        /** Moves everything waiting into the ring (grown to length when shorter) and copies the ring's
            newest length samples, oldest first, into destination. Reader thread. */
        void drain (float* destination, int length);

        int getNumReady() const noexcept { return queue != nullptr ? queue->getNumReady() : 0; }

        LockFreeQueue::Ptr queue;
        juce::Array<float> ring;   // grows to the longest length ever drained, never shrinks
        int writeIndex = 0;        // where the next drained sample goes in ring
    };

    FFTProcessor();
    ~FFTProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "FFT Processor"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }

    /** Sizes the block and measure buffers and sets the length to 0.1 s at the base's rate (a power of
        two: 8192 at 44.1 and 48 kHz). Under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int blockSize) override;

    /** Pushes the block's mono mix ((L + R) / 2) into the pipe; a block of fftSize or more pushes only
        its last fftSize - 1 samples. Leaves the audio unchanged. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    /** A new spectrum view on this analyser; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;
    juce::Component* createFFTGraph();

    //==============================================================================
    // Resolution and window

    /** Sets the analysis length to the smallest power of two not below size, kept within 2 .. 2^20.
        The flag has no effect on the analysis. Announces a change with the change message. Message thread or
        prepareToPlay. */
    void setResolution (int size, bool flag);

    /** setResolution for a length in milliseconds at the base's current sample rate. */
    void setResMs (float milliseconds, bool flag);

    /** Recomputes the window for the current length and window type. Reader thread. */
    void rebuildWindow();

    void setOverlap (float fraction) noexcept { spacing = (float) getFFTSize() * fraction; }
    void setSpacing (float samples) noexcept  { spacing = samples; }
    float getSpacing() const noexcept          { return spacing; }
    int getWindowType() const noexcept         { return windowType; }
    const juce::Array<float>& getWindow() const noexcept { return window; }

    /** The analysis length, a power of two. Any thread. */
    int getFFTSize() const noexcept { return fftSize.load (std::memory_order_acquire); }

    /** The millisecond counter when audio last reached the analyser (0 before any). Any thread. */
    juce::uint32 getLastBlockTime() const noexcept { return lastBlockTime.load (std::memory_order_relaxed); }

    //==============================================================================
    // Feeding

    /** Writes channel 0 of first into the pipe and channel 0 of second into the difference pipe and
        stamps lastBlockTime. Both pipes get the same number of samples (the shorter buffer's length),
        so the two signals stay aligned, and both are written under dataLock, so a reader never drains
        one signal a block ahead of the other. Audio thread of the owner; never waits: while a
        resolution change holds dataLock the block is dropped. */
    void process_difference (const juce::AudioBuffer<float>& first, const juce::AudioBuffer<float>& second);

    /** Held by the feeding paths while they write the pipes (they only try it) and by setResolution
        while it resizes them. */
    juce::CriticalSection dataLock;

    //==============================================================================
    // Reading (reader thread)

    /** Samples waiting in the first pipe. */
    int getNumReadyInQueue() const;

    /** The mel spectrum of the newest fftSize samples, refreshed only when more than fftSize / 8 new
        samples wait (else the previous values). The first numBands values are the bands; -1 marks a
        band that no bin reaches. inLogScale gives log10 of the magnitude. */
    const juce::Array<float>& getMelSpectrum (int numBands, bool inLogScale);

    /** Band-wise difference of the two pipes' log mel spectra, second minus first; 0 where either band
        is empty. Refreshes the frames when more than fftSize / 8 samples wait in the first pipe. */
    const juce::Array<float>& getMelDiffSpec (int numBands);

    /** The lock the reading calls hold; the feed never takes it (tests hold it to show that). */
    juce::CriticalSection& getReaderLock() noexcept { return readerLock; }

    /** The input pipe and the difference pipe, for a reader that wants the samples themselves. */
    FFT_DataPipe& getPipe() noexcept     { return pipe; }
    FFT_DataPipe& getDiffPipe() noexcept { return diffPipe; }

    /** |X(i)| of a windowed transform of the newest fftSize samples, for every index of melSpectrum. */
    const juce::Array<float>& getCurrentFFT();

    //==============================================================================
    // Transforms

    /** Forward transform (non-negative frequencies) of the analysis length's samples of source,
        windowed when asked, into destination (resized to fftSize values). Reader thread. */
    void calculateFFT (const float* source, std::vector<std::complex<float>>& destination, bool applyWindow);

    /** Reduces a spectrum of spectrumSize values (bins up to Nyquist in its first half) to numBands
        triangular mel bands from 20 Hz to 20 kHz: each band is the weighted mean magnitude of its bins,
        -1 when no bin falls inside it, log10 of max (value, 1e-10) in the log scale. phases, when not
        null, receives each band's weighted phase. The two unnamed floats are not used. Any thread. */
    static void buildMelSpec (const std::complex<float>* spectrum, int spectrumSize, float* output,
                              int numBands, float sampleRate, float, float, float* phases, bool inLogScale);

    /** Inverse of a real-only forward transform of fftSize values: writes the fftSize samples of the
        time signal. A spectrum of any other length writes nothing and gives false. Reader thread. */
    bool inverseFFT (float* destination, const std::vector<std::complex<float>>& spectrum);

    //==============================================================================
    // Short-time analysis over one measure (nothing feeds it yet)

    /** Writes up to two channels of buffer into the measure-long circular buffer, resizing it first
        when the measure length changed (then it allocates: not on the audio thread). */
    void writeToSTFTBuffer (const juce::AudioBuffer<float>& buffer);

    /** True when the write position is not inside the span [start, start + count) of the measure. */
    bool is_STFT_available (int start, int count) const;

    /** Gives frame count samples of the measure buffer's mono mix from start on (wrapping at the
        measure's end) followed by count zeros, its place in the measure, and then its spectrum
        (calculateFrameSpectrum). Reader thread, under the reader lock. */
    void read_STFT (int start, int count, FFT_Frame& frame);

    /** The full forward transform (negative frequencies included) of the first half of the frame's
        time data, windowed unless the window type is 0, into the frame. A frame whose bin count is not
        the analysis length gets an empty spectrum. Reader thread, under the reader lock. */
    void calculateFrameSpectrum (FFT_Frame& frame);

    void resetSTFT();
    int getSTFTWritePosition() const noexcept { return stftWritePos.load (std::memory_order_acquire); }
    const juce::AudioBuffer<float>& getMeasureBuffer() const noexcept { return measureBuffer; }

    //==============================================================================
    /** "C# 4" style name of noteNumber for 1..119, else empty. */
    juce::String getNoteName() const;

    juce::int16 noteNumber = -1;

private:
    /** Sizes the frame buffer and the band array for a mel read; returns the analysis length.
        Reader thread, under readerLock. */
    int prepareMelRead (int numBands);

    void setWindowValues (int size);
    static juce::Array<float> makeWindow (int size, int type);
    void writeMono (const juce::AudioBuffer<float>& buffer, int start, int count) noexcept;
    void announceResolutionChange();
    float melRate() const;

    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> fftData;                       // 2 x fftSize, the transform's work area
    std::vector<std::complex<float>> spectrum;        // fftSize values, the last transform
    juce::Array<float> melSpectrum;
    juce::Array<float> window;
    float spacing = 0.0f;
    int windowType = 1;
    std::atomic<int> stftWritePos { 0 };  // the feed writes it while a frame reader reads it
    juce::AudioBuffer<float> measureBuffer;
    juce::AudioBuffer<float> blockBuffer;             // the feed's mono mix; audio thread only
    juce::AudioBuffer<float> frameBuffer;             // where the readers assemble frames
    std::vector<float> diffScratch;                   // the first signal's bands in getMelDiffSpec
    FFT_DataPipe pipe, diffPipe;
    std::atomic<int> fftSize { 0 };
    std::atomic<juce::uint32> lastBlockTime { 0 };

    // Keeps a resolution change from overlapping a reader.
    juce::CriticalSection readerLock;

    // Keeps two resolution changes from overlapping each other.
    juce::CriticalSection resolutionLock;

    static const juce::String noteNames[13];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
