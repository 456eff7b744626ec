#pragma once

#include "core/InternalPlugin.h"
#include "core/LastResult.h"
#include "core/LockFreeQueue.h"
#include "core/RunningRMS.h"
#include "engine/ParaEQ.h"

#include <atomic>
#include <vector>

/** The dynamics stage: a feed-forward gain computer with four transfer modes, a quadratic soft knee,
    RMS or peak detection with an optional programme-dependent release, up to 10 ms of look-ahead, a
    stereo side-chain input, stereo link, mid/side operation, a detector equaliser in the side chain
    and manual or automatic make-up gain. It feeds level, output and gain-reduction streams to its
    displays.

    Parameters, in list order (the processing finds them by index): 0 "intPlugEnabled", 1 "Mix",
    2 "PreGain", 3 "Threshold", 4 "Ratio", 5 "Attack", 6 "Release", 7 "Knee", 8 "Lookahead",
    9 "PostGain", 10 "AutoMakeup", 11 "Sidechain", 12 "Mid Side Mode", 13 "Stereo Link",
    14 "AutoRelease", 15 "Use Peak", 16 "Soft Clip", 17 "Saturation", 18 "TanH Saturation",
    19 "Enable EQ". 12 and 16 to 18 are read by no processing.

    Threads:
    - prepareToPlay_internal: under the base's callback lock. It sizes every ring, buffer, array and
      meter, so processBlock_internal (audio thread) never allocates.
    - the mode, the mid/side state, the detector-listen switch and the history rate are atomics that
      editors (message thread) and scenes (load/save thread) write and the audio thread reads.
    - parameterValueChanged runs on whichever thread changed the parameter. It only stores the new
      look-ahead: the latency is handed to the framework by preparation, at once when the change came
      on the message thread, and otherwise by the shared flag poll (FlagPoll) on the message thread.
    - each display stream has the audio thread as its only writer and one display, on the message
      thread, as its only reader. */
class CompressorProcessor : public InternalPlugin
{
public:
    /** Bit 1 means expansion, bit 0 upward. Scenes may hold any other value, which gives unity gain. */
    enum CompressorMode : int
    {
        downwardCompression = 0,
        upwardCompression = 1,
        downwardExpansion = 2,
        upwardExpansion = 3
    };

    enum ParamIndex
    {
        enabledIndex = 0, mixIndex, preGainIndex, thresholdIndex, ratioIndex, attackIndex, releaseIndex,
        kneeIndex, lookaheadIndex, postGainIndex, autoMakeupIndex, sidechainIndex, midSideModeIndex,
        stereoLinkIndex, autoReleaseIndex, usePeakIndex, softClipIndex, saturationIndex,
        tanhSaturationIndex, enableEqIndex, numParamIndices
    };

    /** Message thread. */
    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }
    bool hasEditor() const override { return true; }

    /** Hands the play head to this processor and its detector equaliser. */
    void setPlayHead (juce::AudioPlayHead* p) override;

    /** Sizes the look-ahead ring (half a second), the working buffers, gain arrays and meters,
        prepares the detector equaliser and reports the look-ahead as latency. Under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int blockSize) override;

    /** Puts the make-up gain at PostGain's, so that the blocks after this preparation start at the
        compressor's level instead of fading in. Under the callback lock. */
    void settleMakeup() noexcept
    {
        makeupSmoother.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (getParam (postGainIndex).getParamValue(), -100.0f));
    }

    /** Compresses the block in place; blocks longer than prepared or than the ring allows run in
        pieces. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    /** Forgets the signal so far: the look-ahead ring, the envelopes and the make-up reference.
        Audio thread. */
    void clearRunningState() noexcept;

    /** Stores the look-ahead for the latency and asks for a change message. Any thread; never
        allocates or posts. */
    void parameterValueChanged (int index, float value) override;

    /** A new CompressorUI for this processor; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** A new TransferCurve bound to this processor; the caller owns it. Message thread. */
    juce::Component* createGraph();

    /** Mode and mid/side state, then the detector equaliser's keys on the same node. Missing or
        unreadable values read as 0 or false. Message thread or the load/save thread. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    //==============================================================================
    /** Any thread. */
    void setMode (CompressorMode mode) noexcept { compressorMode.store ((int) mode, std::memory_order_relaxed); }
    int getMode() const noexcept { return compressorMode.load (std::memory_order_relaxed); }

    void setMidSide (bool useMidSide, int midBy, int sideBy) noexcept;
    bool isMidSideMode() const noexcept { return useMidSideMode.load (std::memory_order_relaxed); }
    int getMidCompBy() const noexcept { return midCompBy.load (std::memory_order_relaxed); }
    int getSideCompBy() const noexcept { return sideCompBy.load (std::memory_order_relaxed); }

    /** When on, the output carries the detector signal. Any thread. */
    void setDetectorListen (bool listen) noexcept { detectorListen.store (listen, std::memory_order_relaxed); }
    bool isDetectorListening() const noexcept { return detectorListen.load (std::memory_order_relaxed); }

    /** History points per second. Values that are not finite or not above 0 are ignored; the rate is
        held below the sample rate so a history period holds at least one sample. Any thread. */
    void setHistoryRate (float pointsPerSecond) noexcept;
    float getHistoryRate() const noexcept { return historyRate.load (std::memory_order_relaxed); }

    //==============================================================================
    /** The gain reduction in dB (above 0 cuts, below 0 boosts) that the gain computer gives for a
        linear level under the current Threshold, Ratio, Knee and mode, without envelope. Any thread. */
    float getGainTargetFor (float level) const noexcept;

    /** The same law on precomputed values: knee half-width and the knee corners' outputs. */
    float getGainTargetFast (float levelDb, float threshold, float ratio, float kneeHalfWidth,
                             float kneeLowOut, float kneeHighOut) const noexcept;

    /** (1 - Threshold's normalised value) x Ratio. */
    double getSaturationGain() const noexcept;

    /** The look-ahead in samples at the shared rate: the latency and the ring's delay. Any thread. */
    int getLookaheadSamples() const noexcept;

    /** The envelope of a detector channel (0 or 1), linear. Any thread (the audio thread writes it). */
    float getEnvelope (int channel) const noexcept;

    MidiParam& getParam (ParamIndex index) noexcept { return *params[index]; }
    ParityEQAP& getDetectorEQ() noexcept { return detectorEQ; }

    // Display streams: the audio thread writes, one display reads on the message thread.
    LockFreeQueue::Ptr inputHistory, outputHistory, gainReductionHistory, transferLevel, transferOutput;

private:
    /** One piece no longer than the working buffers or the ring allows. Audio thread. */
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** The per-sample gains of both detector channels. Audio thread. */
    void calculateGainArray (juce::AudioBuffer<float>& detector);

    /** Feeds one piece of detector channel c (mixed with the other channel by the stereo link) to its
        level window and returns the level the envelope follows over the piece; with auto release it
        also sets the release time in ms from the window's crest. Audio thread. */
    float measureDetectorPiece (juce::AudioBuffer<float>& detector, int c, int start, int length, float link,
                                bool midSide, bool usePeak, bool autoRelease, float& releaseMs);

    void writeHistories (const juce::AudioBuffer<float>& output, int n);
    /** Make-up gain, automatic (from the level before the chunk and after its gains) or PostGain's. */
    void applyMakeup (juce::AudioBuffer<float>& buffer, int n, int d, bool autoMakeup);

    /** Hands the stored look-ahead to the framework as latency, if one is waiting (true then).
        Message thread or preparation. */
    bool applyPendingLatency();

    /** The shared sample rate, or 0 before the master knows it. Any thread. */
    double sharedRate() const noexcept;

    struct Law
    {
        float threshold, ratio, knee, lowOut, highOut;
        int mode;
    };

    Law currentLaw() const noexcept;
    static float reduction (int mode, float g, float t, float r) noexcept;
    static float applyLaw (const Law& law, float levelDb) noexcept;

    /** The gain for a linear envelope: exactly 1 at or below unityBelow, else the law's. */
    static float gainForEnvelope (const Law& law, float e, float unityBelow) noexcept;

    /** The linear envelope at or below which the law gives exactly no change; -1 for a law without
        such a side. */
    static float unityEnvelopeBelow (const Law& law) noexcept;

    ParityEQAP detectorEQ;
    MidiParam* params[numParamIndices] {};

    std::atomic<int> compressorMode { downwardCompression };
    std::atomic<bool> useMidSideMode { false };
    std::atomic<int> midCompBy { 0 }, sideCompBy { 2 };
    std::atomic<bool> detectorListen { false };
    std::atomic<float> historyRate { 100.0f };

    // Audio thread (sized by preparation).
    juce::AudioBuffer<float> ring { 2, 441 };
    int writePosition = 0;
    int chunkCapacity = 0;
    juce::AudioBuffer<float> detectorBuffer, delayedInput, midSideBuffer;
    juce::Array<float> gainArrays[2];
    // Per detector piece of a chunk, per channel: the level, and the automatic release time in ms the
    // detector last set (0: none).
    std::vector<float> pieceLevels[2], pieceReleases[2];
    std::atomic<float> envelopes[2] { { 0.0f }, { 0.0f } };
    /** The detector's level window on one channel: its last `size` samples, measured after every
        piece of gainChunk samples. Each sample is kept as the square and the magnitude the measure
        reads, and each piece as the sum of its squares and its largest magnitude, so a measure adds
        up the pieces the window holds whole and reads samples only for the part of the oldest piece
        still in it (no running sum, whose rounding would pile up). A sample that is not finite counts
        as silence. Audio thread; prepare allocates. */
    struct DetectorWindow
    {
        /** What one add kept: how many samples, the sum of their squares, their largest magnitude. */
        struct Piece
        {
            int count = 0;
            double sumOfSquares = 0.0;
            float peak = 0.0f;
        };

        std::vector<double> squares = std::vector<double> (1024, 0.0);
        std::vector<float> magnitudes = std::vector<float> (1024, 0.0f);
        std::vector<Piece> pieces = std::vector<Piece> (1024);  // a ring, newest at newestPiece
        int size = 1024, position = 0;
        float inverseSize = 1.0f / 1024.0f;
        int newestPiece = 0, numPieces = 0;
        float rms = 0.0f, peak = 0.0f;

        void prepare (int capacity);
        /** A new size starts from silence; held to what was prepared. */
        void setSize (int newSize) noexcept;
        void add (const float* samples, int n) noexcept;
    };

    DetectorWindow detectorMeters[2];
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> preGainSmoother { 0.0f }, makeupSmoother { 0.0f };
    float referenceLevel = 0.0f;   // the side-chain's RMS before the chunk, for the automatic make-up
    // Audio thread: what a chunk makes of settings that rarely move (gains of dB, the envelope's
    // coefficients of times in ms at the rate, the law's unity bound of mode, threshold and knee).
    LastResult<float, float> preGainFor, makeupFor;
    LastResult<float, float, double> attackCoefficientFor, releaseCoefficientOf;
    LastResult<float, int, float, float> unityBelowFor;
    RunningRMS inputHistoryMeter { 1024 }, outputHistoryMeter { 1024 };
    int historyMeterCapacity = 1024;
    int historyCounter = 0;
    int displayCounter = 0, transferCounter = 0;
    float smoothedLevel = 0.0f, smoothedOutput = 0.0f, smoothedGain = 0.0f;

    // The look-ahead waiting to become the framework's latency.
    std::atomic<int> pendingLatency { 0 };
    std::atomic<bool> latencyPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
