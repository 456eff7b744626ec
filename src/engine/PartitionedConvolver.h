#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>

#include <semaphore.h>
#include <vector>

class SplitFFT;

/** Zero-latency convolution of one or two channels with one mono response, non-uniformly
    partitioned: the first taps in direct form, then levels of growing partitions convolved by
    overlap-save with frequency-domain delay lines. A level of partition size P takes the block
    that ends on a multiple of P; the small levels are computed at once on the audio thread, the
    large ones by the engine's worker thread, each result due one partition after its block ended.
    The audio thread never waits for the worker: a result that is not ready when it is due (or that
    could not be handed over) the audio thread computes itself, and counts it as late. A host block
    so long that a result falls due inside it is computed in the block as well, so the cost of a
    block follows its length, never an announced maximum.

    Given the host's block size B (128 to 1024; a larger one counts as 1024), a call that starts on a
    multiple of B and lasts whole blocks of B runs the head of the response (the direct form and the
    levels on the audio thread up to headReach B) as one uniform level of partition B instead,
    computed once per block rather than piece by piece: hosts that call with the block they
    announced pay for no partition smaller than their block. Any other call runs the small levels;
    the engine moves between the two at any call, rebuilding what the other head would have had
    pending from the input history.

    Threads:
    - construction and destruction: any thread but the audio thread (they plan transforms, allocate,
      start and join the worker).
    - process, reset and retire: the audio thread, one at a time; none of them allocates, locks or
      waits.
    - the worker reads the response's spectra (never written after construction), the audio
      thread's delay lines of the frames a job needs (which the audio thread leaves alone while a
      worker job may read them: see `inside`) and the job's input slots; it writes only the job's
      result slots and its own frame's slot of the delay line, which the audio thread leaves alone
      while the worker is inside that job. It writes that frame first and announces it (`written`):
      a job the audio thread took back from the worker keeps the frame the worker wrote, so the
      frames after it need not transform it again. Jobs meet in one atomic word per slot that
      carries the frame, the channel count and the phase (queued, running, done, taken), so that a
      claim never mistakes an old job for a new one.
    - getLateResults, getResponseLength, getMemoryBytes: any thread.
    The worker thread is named "hollowtap-conv". */
class PartitionedConvolver
{
public:
    static constexpr int maxChannels = 2;

    /** Taps convolved in direct form; also the smallest partition (chosen by measurement). */
    static constexpr int directLength = 64;

    struct Level
    {
        int size = 0;        // partition length P
        int count = 0;       // partitions in the level
        int offset = 0;      // first tap the level covers
        bool onWorker = false;
    };

    /** The partition layout for a response of length taps: partitions grow by growth from
        directLength up to largest; levels of at least smallestOnWorker samples run on the worker.
        Every level after the first starts at twice its partition size, which gives the worker one
        partition of time. */
    static std::vector<Level> scheduleFor (int length, int growth = defaultGrowth, int largest = defaultLargest,
                                           int smallestOnWorker = defaultSmallestOnWorker);

    static constexpr int defaultGrowth = 4, defaultLargest = 16384, defaultSmallestOnWorker = 1024;

    /** Builds the engine for response[0 .. length) (at least one tap) and starts its worker.
        hostBlock is the block size the host announced, 0 when unknown (see above); the layout is
        scheduleFor's for it (smallestOnWorkerFor). */
    PartitionedConvolver (const float* response, int length, int hostBlock = 0);
    PartitionedConvolver (const float* response, int length, const std::vector<Level>& schedule, int hostBlock = 0);

    /** Measures the transform plans of every length an engine of the default layouts plans
        (SplitFFT::exportMeasuredPlans) and writes them to path. Not the audio thread. */
    static bool exportMeasuredPlans (const char* path);

    /** The uniform head's partition for a host block size: 0 (none) below 128. */
    static int uniformHeadFor (int hostBlock) noexcept;

    /** The smallest level on the worker for a host block size, chosen by measurement. With a uniform
        head the levels up to 1024 stay on the audio thread, taken into the head from 256 on (about a
        fifth less CPU at 256 and 512, the same at 1024; at 128, where the 1024-sample level stays a
        level of its own, a tenth less or nothing, and far fewer late results). From a head of 256 on
        the 4096-sample level stays there too: one transform each way per channel every 4096 samples
        costs less where it falls due than a worker woken for it (side by side at 512 about a tenth of
        the stage), for a few per cent of the budget in that one block; at 128 it measured no cheaper. */
    static int smallestOnWorkerFor (int hostBlock) noexcept;

    /** The uniform head takes in the levels on the audio thread up to this many times its partition. */
    static constexpr int headReach = 4;
    ~PartitionedConvolver();

    /** Convolves numChannels (1 or 2) channels of numSamples samples in place. Audio thread. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Forgets all input heard so far (the response stays). Audio thread. */
    void reset() noexcept;

    /** Called once when the audio thread has stopped using the engine for good: the worker frees the
        engine's buffers and ends, so that what remains to be destroyed later is small. Audio thread. */
    void retire() noexcept;

    int getResponseLength() const noexcept { return responseLength; }

    /** Bytes held by the engine's buffers (response spectra, delay lines, histories, slots). */
    std::size_t getMemoryBytes() const noexcept { return arenaBytes; }

    /** Results of worker levels that the audio thread computed itself. */
    std::uint64_t getLateResults() const noexcept { return lateResults.load (std::memory_order_relaxed); }

    const std::vector<Level>& getSchedule() const noexcept { return schedule; }

    /** The uniform head's partition size, 0 when the engine has none, and its partition count. */
    int getUniformHeadSize() const noexcept { return uniformSize; }
    int getUniformHeadCount() const noexcept;

    /** Blocks the uniform head has run (tests and benchmarks). Audio thread. */
    std::uint64_t getUniformBlocks() const noexcept { return uniformBlocks; }

    /** Late results over every engine of the process. */
    static std::uint64_t totalLateResults() noexcept;

    /** Tests only: a function every worker calls after it has claimed a job and before it computes
        it (to make the worker slow); nullptr for none. */
    static void setWorkerHookForTesting (void (*hook)()) noexcept;

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

private:
    struct LevelState;

    void buildLevels (const float* response);
    void processUniform (float* const* io, int channels, int numSamples, std::int64_t callEnd) noexcept;
    void switchHead (bool toUniform, int channels) noexcept;
    void boundary (int channels, std::int64_t callEnd) noexcept;
    void consumeDueJob (LevelState&, std::int64_t frame, int channels) noexcept;
    void kickJob (LevelState&, std::int64_t frame, int channels, std::int64_t callEnd) noexcept;
    bool canQueue (LevelState&, std::int64_t frame, std::int64_t inside, int channels) noexcept;
    bool holdsFrame (LevelState&, std::int64_t frame, int channels) noexcept;
    void computeOnAudioThread (LevelState&, std::int64_t frame, int channels, std::int64_t outputStart,
                               std::int64_t notBefore = std::numeric_limits<std::int64_t>::min()) noexcept;
    void frameSpectrum (const LevelState&, int channel, std::int64_t frame, float* spectrum) noexcept;
    bool mayOverwrite (const LevelState&, std::int64_t newFrame, std::int64_t inside) const noexcept;
    void addToOutput (float* const* rings, int mask, int channel, std::int64_t start, const float* samples,
                      int count) noexcept;
    void writeHistory (int channel, const float* source, int count) noexcept;
    void readHistory (int channel, std::int64_t start, float* destination, int count) const noexcept;

    void workerLoop();
    bool runNextJob();
    void runJob (LevelState&, std::int64_t word);

    std::vector<Level> schedule;
    std::vector<std::unique_ptr<LevelState>> levels;   // the schedule's, then the uniform head if any
    const int responseLength;
    int uniformSize = 0;                               // the uniform head's partition, 0 for none
    LevelState* uniform = nullptr;

    // One aligned allocation holds every buffer; the worker frees it when the engine is retired.
    float* arena = nullptr;
    std::size_t arenaBytes = 0;

    // Audio thread.
    std::int64_t now = 0;
    int lastChannels = 0;
    bool fresh = true;                                // nothing heard since the last reset
    int historyMask = 0, outputMask = 0, headMask = 0;
    bool inUniform = false;                           // the last call ran the uniform head
    std::uint64_t uniformBlocks = 0;
    float* directTaps = nullptr;                      // the first directLength taps, reversed
    float* history[maxChannels] {};                   // input ring
    float* output[maxChannels] {};                    // results waiting for their time
    float* headOutput[maxChannels] {};                // the small levels' results waiting for theirs
    float* directWindow[maxChannels] {};              // the last directLength - 1 inputs, then the segment
    float* audioFrame = nullptr;                      // 2 P of time
    float* audioSpectrum = nullptr;                   // the frame's spectrum
    float* audioMissing = nullptr;                    // a frame recomputed from the history
    float* audioSum = nullptr;                        // the accumulated spectrum
    float* segment = nullptr;                         // one segment's output
    float* audioScratch = nullptr;                    // a transform's interleaved bins

    // Worker thread.
    float* workerFrame = nullptr;
    float* workerSum = nullptr;
    float* workerScratch = nullptr;
    std::atomic<bool> exitRequested { false }, retired { false };
    // A POSIX semaphore: posting it never blocks, locks or allocates, so the audio thread may.
    sem_t wake;
    std::thread worker;

    std::atomic<std::uint64_t> lateResults { 0 };
};
