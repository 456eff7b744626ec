#include "engine/PartitionedConvolver.h"

#include "engine/SplitFFT.h"
#include "engine/VectorClones.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include <pthread.h>

namespace
{
using int64 = std::int64_t;

constexpr int G = PartitionedConvolver::directLength;

// A job's atomic word: frame << 4 | (channels - 1) << 3 | phase.
enum Phase : int64 { emptySlot = 0, queued = 1, running = 2, done = 3, taken = 4 };

constexpr int64 pack (int64 frame, int channels, Phase phase) noexcept
{
    return (frame << 4) | ((int64) (channels - 1) << 3) | phase;
}

constexpr int64 frameOf (int64 word) noexcept { return word >> 4; }
constexpr int channelsOf (int64 word) noexcept { return (int) ((word >> 3) & 1) + 1; }
constexpr Phase phaseOf (int64 word) noexcept { return (Phase) (word & 7); }

constexpr int64 nobody = -1;
constexpr int64 missingFrame = std::numeric_limits<int64>::min();

/** Results the worker may be behind by before a job's slot is needed again. */
constexpr int jobSlots = 4;

/** Ring slots beyond a level's partitions: a worker held up inside a job this many partitions still
    leaves the frames it reads alone. */
constexpr int spareFrames = 2;

int64 wrap (int64 value, int64 modulus) noexcept
{
    const auto r = value % modulus;
    return r < 0 ? r + modulus : r;
}

int nextPowerOfTwo (int64 n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

std::size_t roundUp (std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

std::atomic<std::uint64_t> lateResultsEverywhere { 0 };
std::atomic<void (*)()> workerHook { nullptr };

// The hot loops below are vectorised by the compiler, once for AVX2 and FMA and once for the rest.

/** sum = x * h, or sum += x * h, over n bins (a multiple of 16) in split form, bin 0 holding DC and
    Nyquist (SplitFFT), each multiplied on its own. */
HOLLOWTAP_VECTOR_CLONES
void multiplySpectra (float* __restrict sumRe, float* __restrict sumIm, const float* __restrict xRe,
                      const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm, int n,
                      bool accumulate) noexcept
{
    // Bin 0 is done over below: the loops treat it as a complex bin like the others.
    const float dc = (accumulate ? sumRe[0] : 0.0f) + xRe[0] * hRe[0];
    const float nyquist = (accumulate ? sumIm[0] : 0.0f) + xIm[0] * hIm[0];

    if (accumulate)
    {
        for (int k = 0; k < n; ++k)
        {
            sumRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
            sumIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
        }
    }
    else
    {
        for (int k = 0; k < n; ++k)
        {
            sumRe[k] = xRe[k] * hRe[k] - xIm[k] * hIm[k];
            sumIm[k] = xRe[k] * hIm[k] + xIm[k] * hRe[k];
        }
    }

    sumRe[0] = dc;
    sumIm[0] = nyquist;
}

/** Eight floats in one vector register (two on a processor without AVX). */
typedef float Floats8 __attribute__ ((vector_size (32)));

/** y[0 .. 8 Lanes) for the direct form below: Lanes vectors of sums stay in registers over all the
    taps, so each tap costs one broadcast, Lanes loads and Lanes multiply-adds. Always inlined, so
    that it takes on the instruction set of the clone it is inlined into. */
template <int Lanes>
__attribute__ ((always_inline)) inline void directFormRun (const float* __restrict reversedTaps,
                                                           const float* __restrict window, float* __restrict y) noexcept
{
    Floats8 sum[Lanes] {};

    for (int k = 0; k < G; ++k)
    {
        const float h = reversedTaps[k];

        for (int j = 0; j < Lanes; ++j)
        {
            Floats8 x;
            std::memcpy (&x, window + k + 8 * j, sizeof (x));
            sum[j] += h * x;
        }
    }

    std::memcpy (y, sum, sizeof (sum));
}

/** y[i] = sum over k of reversedTaps[k] * window[i + k]: window holds the G - 1 inputs before the
    segment and then the segment's count inputs. */
HOLLOWTAP_VECTOR_CLONES
void directForm (const float* __restrict reversedTaps, const float* __restrict window, float* __restrict y,
                 int count) noexcept
{
    int i = 0;

    for (; i + 32 <= count; i += 32)
        directFormRun<4> (reversedTaps, window + i, y + i);

    for (; i + 8 <= count; i += 8)
        directFormRun<1> (reversedTaps, window + i, y + i);

    for (; i < count; ++i)
    {
        float sum = 0.0f;

        for (int k = 0; k < G; ++k)
            sum += reversedTaps[k] * window[i + k];

        y[i] = sum;
    }
}
} // namespace

//==============================================================================
struct PartitionedConvolver::LevelState
{
    Level level;
    const SplitFFT* fft = nullptr;
    int P = 0, count = 0, stride = 0, ringSize = 0;
    int tapsEnd = 0;                        // the partitions hold the taps below this one
    bool head = false;                      // replaced by the uniform head in uniform calls
    bool isUniform = false;                 // the uniform head itself

    float* response = nullptr;              // count spectra: re then im, stride apart
    float* ring[maxChannels] {};            // ringSize spectra per channel (audio thread writes)
    std::vector<int64> ringFrame;           // the frame each ring slot holds (audio thread only)

    // Worker levels only.
    float* inputSlot[maxChannels] {};       // jobSlots blocks of P inputs
    std::vector<int64> inputFrame;          // the block each input slot holds (audio thread only)
    float* resultOutput[maxChannels] {};    // jobSlots blocks of P outputs
    std::unique_ptr<std::atomic<int64>[]> jobWord;
    std::atomic<int64> inside { nobody };   // the frame of the job the worker reads for, if any
    std::atomic<int64> written { nobody };  // the last job whose frame spectra the worker finished
    int64 awaited = nobody;                 // a taken-back job whose frame the worker was writing (audio thread)
    int64 pendingFrame = nobody;            // the job due next (audio thread only)
    bool pendingOnAudio = false;

    /** Whether the worker has finished writing this frame's spectra for these channels. */
    bool workerWrote (int64 frame, int channels) const noexcept
    {
        return written.load (std::memory_order_acquire) == pack (frame, channels, done);
    }

    float* spectrum (float* base, int64 index) const noexcept { return base + (std::size_t) index * 2 * (std::size_t) stride; }
    const float* partition (int i) const noexcept { return response + (std::size_t) i * 2 * (std::size_t) stride; }
};

//==============================================================================
std::vector<PartitionedConvolver::Level> PartitionedConvolver::scheduleFor (int length, int growth, int largest,
                                                                          int smallestOnWorker)
{
    std::vector<Level> result;
    int offset = G, size = G;

    while (offset < length)
    {
        const int next = size * growth;
        const int remaining = length - offset;
        // Enough partitions that the next level starts at twice its own size.
        const int toNext = (2 * next - offset) / size;
        const bool last = size >= largest || next > largest || remaining <= toNext * size;
        const int count = last ? (remaining + size - 1) / size : toNext;

        result.push_back ({ size, count, offset, size >= smallestOnWorker });
        offset += count * size;
        size = next;
    }

    return result;
}

PartitionedConvolver::PartitionedConvolver (const float* response, int length, int hostBlock)
    : PartitionedConvolver (response, length,
                            scheduleFor (length, defaultGrowth, defaultLargest, smallestOnWorkerFor (hostBlock)), hostBlock)
{
}

int PartitionedConvolver::smallestOnWorkerFor (int hostBlock) noexcept
{
    const int head = uniformHeadFor (hostBlock);
    return head >= 256 ? 16384 : head > 0 ? 4096 : defaultSmallestOnWorker;
}

bool PartitionedConvolver::exportMeasuredPlans (const char* path)
{
    // Overlap-save transforms are twice a partition: from the smallest partition to the largest.
    return SplitFFT::exportMeasuredPlans (path, 2 * G, 2 * defaultLargest);
}

int PartitionedConvolver::uniformHeadFor (int hostBlock) noexcept
{
    // Below 128 the small levels are the uniform head already; above 1024 a head partition's
    // transform would cost more than the levels it replaces.
    if (hostBlock < 2 * G)
        return 0;

    int size = 2 * G;
    while (size * 2 <= std::min (hostBlock, 1024))
        size *= 2;

    return size;
}

int PartitionedConvolver::getUniformHeadCount() const noexcept
{
    return uniform != nullptr ? uniform->count : 0;
}

PartitionedConvolver::PartitionedConvolver (const float* response, int length, const std::vector<Level>& layout,
                                            int hostBlock)
    : schedule (layout), responseLength (std::max (1, length))
{
    // The uniform head replaces the direct form and the levels on the audio thread, up to the first
    // level on the worker. Its blocks must end where the worker's levels' blocks may end: it is no
    // larger than their smallest partition.
    uniformSize = schedule.empty() ? 0 : uniformHeadFor (hostBlock);

    for (const auto& l : schedule)
        if (l.onWorker && l.size < uniformSize)
            uniformSize = l.size >= 2 * G ? l.size : 0;

    int headEnd = 0;

    if (uniformSize > 0)
    {
        // It takes in the levels up to headReach times its own partition; a larger level on the audio
        // thread stays a level of its own (at 128 the 1024-sample level would be 64 more partitions).
        const auto beyondHead = std::find_if (schedule.begin(), schedule.end(), [this] (const Level& l)
                                              { return l.onWorker || l.size > headReach * uniformSize; });
        headEnd = beyondHead != schedule.end() ? beyondHead->offset
                                               : schedule.back().offset + schedule.back().count * schedule.back().size;
    }

    // Sizes first, then one allocation carved into aligned arrays.
    int largestP = G;
    int64 historyNeed = 2 * G, outputNeed = 2 * G, headNeed = 2 * G;

    const auto addLevel = [&] (const Level& l, int tapsEnd, bool isUniform)
    {
        auto state = std::make_unique<LevelState>();
        state->level = l;
        state->P = l.size;
        state->count = l.count;
        state->fft = &SplitFFT::get (2 * l.size);
        state->stride = state->fft->getStride();
        state->ringSize = l.count + (l.onWorker ? spareFrames : 0);
        state->tapsEnd = tapsEnd;
        state->isUniform = isUniform;
        state->head = ! isUniform && ! l.onWorker && l.offset < headEnd;
        largestP = std::max (largestP, l.size);

        // A level on the worker, and the uniform head after calls that ran the small levels, may have
        // to rebuild any frame of its delay line from the input.
        historyNeed = std::max (historyNeed, (int64) (l.onWorker || isUniform ? l.count + 2 : 2) * l.size + G);
        (state->head ? headNeed : outputNeed) = std::max (state->head ? headNeed : outputNeed, (int64) l.offset + l.size + G);
        levels.push_back (std::move (state));
    };

    for (const auto& l : schedule)
        addLevel (l, responseLength, false);

    if (uniformSize > 0)
    {
        addLevel ({ uniformSize, (headEnd + uniformSize - 1) / uniformSize, 0, false }, std::min (headEnd, responseLength), true);
        uniform = levels.back().get();
    }

    const int historyLength = nextPowerOfTwo (historyNeed);
    const int outputLength = nextPowerOfTwo (outputNeed);
    const int headLength = nextPowerOfTwo (headNeed);
    historyMask = historyLength - 1;
    outputMask = outputLength - 1;
    headMask = headLength - 1;
    const auto& largestTransform = SplitFFT::get (2 * largestP);
    const int largestStride = largestTransform.getStride();

    std::size_t floats = 0;
    std::vector<std::pair<float**, std::size_t>> carve;
    const auto want = [&] (float*& pointer, std::size_t n) { carve.push_back ({ &pointer, n }); floats += roundUp (n, 16); };

    want (directTaps, G);
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        want (history[ch], (std::size_t) historyLength);
        want (output[ch], (std::size_t) outputLength);
        if (uniform != nullptr)
            want (headOutput[ch], (std::size_t) headLength);
        want (directWindow[ch], 2 * G);
    }
    want (audioFrame, 2 * (std::size_t) largestP);
    want (workerFrame, 2 * (std::size_t) largestP);
    want (segment, G);
    // A spectrum is stride real parts, then stride imaginary parts.
    want (audioSpectrum, 2 * (std::size_t) largestStride);
    want (audioMissing, 2 * (std::size_t) largestStride);
    want (audioSum, 2 * (std::size_t) largestStride);
    want (workerSum, 2 * (std::size_t) largestStride);
    want (audioScratch, (std::size_t) largestTransform.getScratchFloats());
    want (workerScratch, (std::size_t) largestTransform.getScratchFloats());

    for (auto& state : levels)
    {
        const auto spectrumFloats = 2 * (std::size_t) state->stride;
        want (state->response, spectrumFloats * (std::size_t) state->count);

        for (int ch = 0; ch < maxChannels; ++ch)
        {
            want (state->ring[ch], spectrumFloats * (std::size_t) state->ringSize);

            if (state->level.onWorker)
            {
                want (state->inputSlot[ch], (std::size_t) jobSlots * (std::size_t) state->P);
                want (state->resultOutput[ch], (std::size_t) jobSlots * (std::size_t) state->P);
            }
        }

        state->ringFrame.assign ((std::size_t) state->ringSize, 0);

        if (state->level.onWorker)
        {
            state->inputFrame.assign (jobSlots, missingFrame);
            state->jobWord.reset (new std::atomic<int64>[jobSlots]);
            for (int i = 0; i < jobSlots; ++i)
                state->jobWord[i].store (emptySlot, std::memory_order_relaxed);
        }
    }

    arenaBytes = floats * sizeof (float);
    arena = static_cast<float*> (std::aligned_alloc (SplitFFT::alignment, arenaBytes));

    if (arena == nullptr)
        throw std::bad_alloc();

    std::memset (arena, 0, arenaBytes);

    float* next = arena;
    for (auto& [pointer, n] : carve)
    {
        *pointer = next;
        next += roundUp (n, 16);
    }

    for (int k = 0; k < G; ++k)
        directTaps[G - 1 - k] = k < length ? response[k] : 0.0f;

    buildLevels (response);
    reset();

    sem_init (&wake, 0, 0);
    worker = std::thread ([this] { workerLoop(); });

    // Named so that profilers and the benchmark's CPU accounting can tell it among other threads.
    pthread_setname_np (worker.native_handle(), "hollowtap-conv");
}

void PartitionedConvolver::buildLevels (const float* response)
{
    for (auto& state : levels)
    {
        const int P = state->P;
        const float scale = 1.0f / (float) (2 * P); // the inverse transform's gain
        auto* time = audioFrame;

        for (int i = 0; i < state->count; ++i)
        {
            const int first = state->level.offset + i * P;
            const int taps = std::clamp (state->tapsEnd - first, 0, P);

            std::fill (time, time + 2 * P, 0.0f);
            for (int k = 0; k < taps; ++k)
                time[k] = response[first + k] * scale;

            auto* spectrum = state->spectrum (state->response, i);
            state->fft->forward (time, spectrum, audioScratch);
        }
    }
}

PartitionedConvolver::~PartitionedConvolver()
{
    exitRequested.store (true, std::memory_order_release);
    sem_post (&wake);

    if (worker.joinable())
        worker.join();

    sem_destroy (&wake);
    std::free (arena);
}

//==============================================================================
void PartitionedConvolver::process (float* const* io, int numChannels, int numSamples) noexcept
{
    const int channels = std::clamp (numChannels, 0, maxChannels);

    if (channels == 0 || numSamples <= 0)
        return;

    // The delay lines hold both channels' frames under one bookkeeping: start afresh when the
    // channels in use change.
    if (channels != lastChannels)
    {
        if (! fresh)
            reset();

        lastChannels = channels;
    }

    fresh = false;

    const int64 callEnd = now + numSamples;
    const bool uniformCall = uniform != nullptr && now % uniformSize == 0 && numSamples % uniformSize == 0;

    if (uniformCall != inUniform)
        switchHead (uniformCall, channels);

    if (uniformCall)
    {
        processUniform (io, channels, numSamples, callEnd);
        return;
    }

    for (int done = 0; done < numSamples;)
    {
        const int length = std::min (numSamples - done, G - (int) (now % G));

        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = io[ch] + done;
            float* window = directWindow[ch];

            writeHistory (ch, x, length);

            std::memcpy (window + G - 1, x, (std::size_t) length * sizeof (float));
            directForm (directTaps, window, segment, length);
            std::memmove (window, window + length, (std::size_t) (G - 1) * sizeof (float));

            float* waiting = output[ch];
            for (int i = 0; i < length; ++i)
            {
                const int index = (int) ((now + i) & outputMask);
                x[i] = segment[i] + waiting[index];
                waiting[index] = 0.0f;
            }

            if (uniform != nullptr)
            {
                float* headWaiting = headOutput[ch];
                for (int i = 0; i < length; ++i)
                {
                    const int index = (int) ((now + i) & headMask);
                    x[i] += headWaiting[index];
                    headWaiting[index] = 0.0f;
                }
            }
        }

        now += length;
        done += length;

        if (now % G == 0)
            boundary (channels, callEnd);
    }
}

void PartitionedConvolver::processUniform (float* const* io, int channels, int numSamples, int64 callEnd) noexcept
{
    const int B = uniformSize;

    for (int done = 0; done < numSamples; done += B)
    {
        for (int ch = 0; ch < channels; ++ch)
            writeHistory (ch, io[ch] + done, B);

        // The head's share of the block's own output joins what the larger levels left for it.
        computeOnAudioThread (*uniform, (now + B) / B, channels, now);

        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = io[ch] + done;
            float* waiting = output[ch];

            for (int i = 0; i < B; ++i)
            {
                const int index = (int) ((now + i) & outputMask);
                x[i] = waiting[index];
                waiting[index] = 0.0f;
            }
        }

        now += B;
        ++uniformBlocks;
        boundary (channels, callEnd);
    }
}

void PartitionedConvolver::switchHead (bool toUniform, int channels) noexcept
{
    inUniform = toUniform;

    if (toUniform)
    {
        // The uniform head computes the whole head's share of every sample it plays: what the small
        // levels left for later goes.
        for (int ch = 0; ch < maxChannels; ++ch)
            std::fill (headOutput[ch], headOutput[ch] + headMask + 1, 0.0f);

        return;
    }

    // Back to the small levels, which take over as if they had run all along: the direct form's
    // window, and the part from now on of every result of theirs whose block has ended (their delay
    // lines rebuild the frames they missed from the history).
    for (int ch = 0; ch < channels; ++ch)
        readHistory (ch, now - (G - 1), directWindow[ch], G - 1);

    const auto floorDivide = [] (int64 a, int64 b) { return a / b - (a % b < 0 ? 1 : 0); };

    for (auto& state : levels)
    {
        auto& L = *state;

        if (! L.head)
            continue;

        // The result of frame f covers [f P - P + offset, f P + offset).
        for (int64 f = floorDivide (now - L.level.offset, L.P) + 1; f <= floorDivide (now, L.P); ++f)
            computeOnAudioThread (L, f, channels, f * L.P - L.P + L.level.offset, now);
    }
}

void PartitionedConvolver::boundary (int channels, int64 callEnd) noexcept
{
    for (auto& state : levels)
    {
        auto& L = *state;

        if (L.isUniform || (inUniform && L.head) || now % L.P != 0)
            continue;

        const int64 frame = now / L.P;

        if (! L.level.onWorker)
        {
            computeOnAudioThread (L, frame, channels, now - L.P + L.level.offset);
            continue;
        }

        if (L.pendingFrame == frame - 1)
            consumeDueJob (L, frame - 1, channels);

        kickJob (L, frame, channels, callEnd);
    }
}

void PartitionedConvolver::consumeDueJob (LevelState& L, int64 frame, int channels) noexcept
{
    L.pendingFrame = nobody;

    if (L.pendingOnAudio)
        return;

    auto& word = L.jobWord[wrap (frame, jobSlots)];

    for (;;)
    {
        auto current = word.load (std::memory_order_acquire);

        if (current == pack (frame, channels, done))
        {
            const auto slot = wrap (frame, jobSlots);

            for (int ch = 0; ch < channels; ++ch)
                addToOutput (output, outputMask, ch, now, L.resultOutput[ch] + slot * L.P, L.P);

            // The worker left the frame's spectrum in its ring slot.
            L.ringFrame[(std::size_t) wrap (frame, L.ringSize)] = frame;
            return;
        }

        if (current == pack (frame, channels, queued) || current == pack (frame, channels, running))
        {
            if (! word.compare_exchange_strong (current, pack (frame, channels, taken)))
                continue; // the worker moved it on meanwhile: look again

            lateResults.fetch_add (1, std::memory_order_relaxed);
            lateResultsEverywhere.fetch_add (1, std::memory_order_relaxed);
            computeOnAudioThread (L, frame, channels, now);
            return;
        }

        // Not a job of these channels (it was dropped by a reset): nothing is due.
        return;
    }
}

void PartitionedConvolver::kickJob (LevelState& L, int64 frame, int channels, int64 callEnd) noexcept
{
    L.pendingFrame = frame;
    const int64 due = now + L.P;
    const auto inside = L.inside.load();

    // Due within this very call: the worker would have no time at all.
    if (due < callEnd || ! canQueue (L, frame, inside, channels))
    {
        if (due >= callEnd)
        {
            lateResults.fetch_add (1, std::memory_order_relaxed);
            lateResultsEverywhere.fetch_add (1, std::memory_order_relaxed);
        }

        L.pendingOnAudio = true;
        computeOnAudioThread (L, frame, channels, due);
        return;
    }

    for (const auto block : { frame - 1, frame })
    {
        const auto slot = (std::size_t) wrap (block, jobSlots);

        if (L.inputFrame[slot] == block)
            continue;

        for (int ch = 0; ch < channels; ++ch)
            readHistory (ch, (block - 1) * L.P, L.inputSlot[ch] + slot * (std::size_t) L.P, L.P);

        L.inputFrame[slot] = block;
    }

    L.pendingOnAudio = false;
    L.jobWord[wrap (frame, jobSlots)].store (pack (frame, channels, queued), std::memory_order_seq_cst);
    sem_post (&wake);
}

bool PartitionedConvolver::canQueue (LevelState& L, int64 frame, int64 inside, int channels) noexcept
{
    // Every older frame of the job's delay line must be in the ring.
    for (int i = 1; i < L.count; ++i)
        if (! holdsFrame (L, frame - i, channels))
            return false;

    // A worker still inside an old job (k reads the input slots of blocks k - 1 and k) keeps those
    // slots, whatever frame they were last written for: after a reset or a run of jobs taken back,
    // a slot can hold an older block than the one jobSlots before.
    if (inside != nobody)
        for (const auto block : { frame - 1, frame })
        {
            const auto slot = wrap (block, jobSlots);

            if (L.inputFrame[(std::size_t) slot] != block
                && (slot == wrap (inside, jobSlots) || slot == wrap (inside - 1, jobSlots)))
                return false;
        }

    return true;
}

bool PartitionedConvolver::holdsFrame (LevelState& L, int64 frame, int channels) noexcept
{
    const auto slot = (std::size_t) wrap (frame, L.ringSize);

    if (L.ringFrame[slot] == frame)
        return true;

    // A job taken back from the worker while it was inside it: its frame is in the ring once the
    // worker has finished writing it (it writes nothing there afterwards).
    if (L.awaited != frame || ! L.workerWrote (frame, channels))
        return false;

    L.ringFrame[slot] = frame;
    L.awaited = nobody;
    return true;
}

bool PartitionedConvolver::mayOverwrite (const LevelState& L, int64 newFrame, int64 inside) const noexcept
{
    if (inside == nobody || ! L.level.onWorker)
        return true;

    // The job of frame k writes the ring slot of frame k and reads those of frames k - count + 1 ..
    // k - 1: the new frame's slot is one of them when it lies 0 .. count - 1 slots behind k's.
    return wrap (inside - newFrame, L.ringSize) > L.count - 1;
}

void PartitionedConvolver::frameSpectrum (const LevelState& L, int channel, int64 frame, float* spectrum) noexcept
{
    // Frame f is the 2 P inputs that end at f P (overlap-save), transformed where the history holds
    // them unless they wrap around its end. They start on a multiple of P, so the history's pointer
    // there is aligned as the transform was planned.
    const int at = (int) (((frame - 2) * L.P) & historyMask);

    if (at + 2 * L.P <= historyMask + 1)
    {
        L.fft->forward (history[channel] + at, spectrum, audioScratch);
        return;
    }

    readHistory (channel, (frame - 2) * L.P, audioFrame, 2 * L.P);
    L.fft->forward (audioFrame, spectrum, audioScratch);
}

void PartitionedConvolver::computeOnAudioThread (LevelState& L, int64 frame, int channels, int64 outputStart,
                                                 int64 notBefore) noexcept
{
    // Only the output from notBefore on is added.
    const int skip = notBefore > outputStart ? (int) std::min<int64> (notBefore - outputStart, L.P) : 0;

    // Decided once for both channels, so that the ring's bookkeeping holds for each. A job taken back
    // from the worker may have its frame in the ring already; if the worker is still writing it, the
    // frame counts as held once the worker has finished (holdsFrame).
    const auto inside = L.inside.load();
    const bool workerWrote = L.level.onWorker && L.workerWrote (frame, channels);
    const bool store = workerWrote || mayOverwrite (L, frame, inside);
    const int n = L.stride;

    if (! store && inside == frame)
        L.awaited = frame;

    const int frameSlot = (int) wrap (frame, L.ringSize);

    for (int ch = 0; ch < channels; ++ch)
    {
        // The frame's spectrum goes straight into its ring slot when it may.
        float* own = store ? L.spectrum (L.ring[ch], frameSlot) : audioSpectrum;

        if (! workerWrote)
            frameSpectrum (L, ch, frame, own);
        multiplySpectra (audioSum, audioSum + n, own, own + n, L.partition (0), L.partition (0) + n, n, false);

        for (int i = 1, slot = frameSlot; i < L.count; ++i)
        {
            const auto older = frame - i;
            slot = slot == 0 ? L.ringSize - 1 : slot - 1;
            const float* re;

            if (holdsFrame (L, older, channels))
            {
                re = L.spectrum (L.ring[ch], slot);
            }
            else
            {
                // Left out of the ring while a held-up worker read or wrote its slot: rebuild it.
                frameSpectrum (L, ch, older, audioMissing);
                re = audioMissing;
            }

            multiplySpectra (audioSum, audioSum + n, re, re + n, L.partition (i), L.partition (i) + n, n, true);
        }

        L.fft->inverse (audioSum, audioFrame, audioScratch);

        if (L.head)
            addToOutput (headOutput, headMask, ch, outputStart + skip, audioFrame + L.P + skip, L.P - skip);
        else
            addToOutput (output, outputMask, ch, outputStart + skip, audioFrame + L.P + skip, L.P - skip);
    }

    L.ringFrame[(std::size_t) frameSlot] = store ? frame : missingFrame;
}

void PartitionedConvolver::addToOutput (float* const* rings, int mask, int channel, int64 start, const float* samples,
                                        int count) noexcept
{
    float* ring = rings[channel];
    const int at = (int) (start & mask);
    const int first = std::min (count, mask + 1 - at);

    for (int i = 0; i < first; ++i)
        ring[at + i] += samples[i];

    for (int i = first; i < count; ++i)
        ring[i - first] += samples[i];
}

void PartitionedConvolver::writeHistory (int channel, const float* source, int count) noexcept
{
    const int at = (int) (now & historyMask);
    const int first = std::min (count, historyMask + 1 - at);
    std::memcpy (history[channel] + at, source, (std::size_t) first * sizeof (float));
    std::memcpy (history[channel], source + first, (std::size_t) (count - first) * sizeof (float));
}

void PartitionedConvolver::readHistory (int channel, int64 start, float* destination, int count) const noexcept
{
    const float* ring = history[channel];
    const int at = (int) (start & historyMask);
    const int first = std::min (count, historyMask + 1 - at);
    std::memcpy (destination, ring + at, (std::size_t) first * sizeof (float));
    std::memcpy (destination + first, ring, (std::size_t) (count - first) * sizeof (float));
}

void PartitionedConvolver::reset() noexcept
{
    fresh = true;
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        std::fill (history[ch], history[ch] + historyMask + 1, 0.0f);
        std::fill (output[ch], output[ch] + outputMask + 1, 0.0f);
        std::fill (directWindow[ch], directWindow[ch] + 2 * G, 0.0f);

        if (uniform != nullptr)
            std::fill (headOutput[ch], headOutput[ch] + headMask + 1, 0.0f);
    }

    for (auto& state : levels)
    {
        auto& L = *state;

        if (L.level.onWorker)
        {
            // Drop every job first: a worker that claims one after this fails, and one that holds a
            // claim already shows in `inside` below.
            for (int i = 0; i < jobSlots; ++i)
            {
                auto current = L.jobWord[i].load();
                while ((phaseOf (current) == queued || phaseOf (current) == running)
                       && ! L.jobWord[i].compare_exchange_weak (current, (current & ~int64 (7)) | taken))
                {
                }
            }

            std::fill (L.inputFrame.begin(), L.inputFrame.end(), missingFrame);
            L.pendingFrame = nobody;
        }

        L.awaited = nobody;

        // The frames before now hold silence now.
        const auto latest = now / L.P;
        const bool workerReads = L.level.onWorker && L.inside.load() != nobody;

        if (! workerReads)
            for (int ch = 0; ch < maxChannels; ++ch)
                std::fill (L.ring[ch], L.ring[ch] + (std::size_t) L.ringSize * 2 * (std::size_t) L.stride, 0.0f);

        for (int64 f = latest - L.ringSize + 1; f <= latest; ++f)
            L.ringFrame[(std::size_t) wrap (f, L.ringSize)] = workerReads ? missingFrame : f;
    }
}

void PartitionedConvolver::retire() noexcept
{
    retired.store (true, std::memory_order_release);
    sem_post (&wake);
}

//==============================================================================
std::uint64_t PartitionedConvolver::totalLateResults() noexcept
{
    return lateResultsEverywhere.load (std::memory_order_relaxed);
}

void PartitionedConvolver::setWorkerHookForTesting (void (*hook)()) noexcept
{
    workerHook.store (hook);
}

void PartitionedConvolver::workerLoop()
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);

    for (;;)
    {
        while (sem_wait (&wake) != 0)
        {
            // interrupted by a signal: wait again
        }

        if (exitRequested.load (std::memory_order_acquire))
            return;

        if (retired.load (std::memory_order_acquire))
        {
            // The audio thread is done with the engine: give its memory back now rather than when
            // the engine is finally destroyed.
            std::free (arena);
            arena = nullptr;
            return;
        }

        while (! exitRequested.load (std::memory_order_relaxed) && runNextJob())
        {
        }
    }
}

bool PartitionedConvolver::runNextJob()
{
    // Earliest due first: a job of frame f and size P is due at (f + 1) P.
    LevelState* best = nullptr;
    int64 bestWord = 0, bestDue = std::numeric_limits<int64>::max();

    for (auto& state : levels)
    {
        if (! state->level.onWorker)
            continue;

        for (int i = 0; i < jobSlots; ++i)
        {
            const auto word = state->jobWord[i].load (std::memory_order_acquire);
            const auto due = (frameOf (word) + 1) * state->P;

            if (phaseOf (word) == queued && due < bestDue)
            {
                best = state.get();
                bestWord = word;
                bestDue = due;
            }
        }
    }

    if (best == nullptr)
        return false;

    runJob (*best, bestWord);
    return true;
}

void PartitionedConvolver::runJob (LevelState& L, int64 word)
{
    const auto frame = frameOf (word);
    const int channels = channelsOf (word);
    const auto slot = wrap (frame, jobSlots);
    auto& jobWord = L.jobWord[slot];
    auto claimed = word;

    // Announce the reads before claiming: the audio thread checks `inside` after it took a job
    // back, so it either sees this claim fail or sees where the worker reads.
    L.inside.store (frame);

    if (! jobWord.compare_exchange_strong (claimed, pack (frame, channels, running)))
    {
        L.inside.store (nobody);
        return;
    }

    if (auto* hook = workerHook.load())
        hook();

    const int P = L.P, n = L.stride;
    const auto stillOurs = [&] {
        return jobWord.load (std::memory_order_relaxed) == pack (frame, channels, running)
               && ! exitRequested.load (std::memory_order_relaxed);
    };

    // The job's own frame goes straight into its ring slot, which nobody else touches meanwhile (see
    // mayOverwrite), every channel's first: once they are there the frame stays useful even if the
    // audio thread takes the job back (see holdsFrame).
    const auto frameSlot = (int) wrap (frame, L.ringSize);

    for (int ch = 0; ch < channels; ++ch)
    {
        std::memcpy (workerFrame, L.inputSlot[ch] + wrap (frame - 1, jobSlots) * P, (std::size_t) P * sizeof (float));
        std::memcpy (workerFrame + P, L.inputSlot[ch] + slot * P, (std::size_t) P * sizeof (float));
        L.fft->forward (workerFrame, L.spectrum (L.ring[ch], frameSlot), workerScratch);
    }

    L.written.store (pack (frame, channels, done), std::memory_order_release);

    bool complete = true;

    for (int ch = 0; ch < channels && complete; ++ch)
    {
        auto ringSlot = frameSlot;
        const auto* own = L.spectrum (L.ring[ch], ringSlot);
        multiplySpectra (workerSum, workerSum + n, own, own + n, L.partition (0), L.partition (0) + n, n, false);

        for (int i = 1; i < L.count; ++i)
        {
            if (! stillOurs())
            {
                complete = false;
                break;
            }

            ringSlot = ringSlot == 0 ? L.ringSize - 1 : ringSlot - 1;
            const auto* older = L.spectrum (L.ring[ch], ringSlot);
            multiplySpectra (workerSum, workerSum + n, older, older + n, L.partition (i), L.partition (i) + n, n, true);
        }

        if (complete)
        {
            L.fft->inverse (workerSum, workerFrame, workerScratch);
            std::memcpy (L.resultOutput[ch] + slot * P, workerFrame + P, (std::size_t) P * sizeof (float));
        }
    }

    L.inside.store (nobody);

    if (complete)
    {
        auto expected = pack (frame, channels, running);
        jobWord.compare_exchange_strong (expected, pack (frame, channels, done), std::memory_order_acq_rel);
    }
}
