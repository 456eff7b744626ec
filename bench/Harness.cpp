/*
 * Drives audio callbacks with looping noise and turns what they cost into CPU, block time,
 * allocation and lock figures. The caller's source offset is carried from call to call, so a
 * warm-up or a wait and the measurement after it hear one continuous stream. A caller typically
 * runs blocks until background loading has finished, then measures a fixed number of blocks, with
 * the worker threads' CPU added to that of the calling thread. Helpers beside this bring a whole
 * processor to known settings and time a fixed piece of arithmetic, which shows how much of the
 * spread comes from the machine.
 */
#include "Harness.h"

#include <cmath>
#include <iostream>

namespace bench
{
namespace
{
// Copies in pieces and wraps at the end of the source: with 192000 samples and an offset of
// 191900, a block of 512 takes 100 samples, then 412 from the start, and leaves the offset at 412.
// The source must not be empty, or the loop would make no progress. A mono source feeds every
// channel.
void fillFrom (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& source, int& offset)
{
    const int n = buffer.getNumSamples();
    const int length = source.getNumSamples();

    for (int done = 0; done < n;)
    {
        if (offset >= length)
            offset = 0;

        const int piece = juce::jmin (n - done, length - offset);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, done, source, ch % source.getNumChannels(), offset, piece);

        done += piece;
        offset += piece;
    }
}
} // namespace

// The process works in place on a stereo buffer. block, numBlocks and rate must be positive, since
// the results are divided by them. A capture buffer, if given, receives the output from its first
// sample on.
Measurement measureBlocks (const BlockFunction& process, const juce::AudioBuffer<float>& source, int& sourceOffset,
                           double rate, int block, int numBlocks, juce::AudioBuffer<float>* capture)
{
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<double> times ((std::size_t) numBlocks);
    Measurement result;
    std::uint64_t allocations = 0, locks = 0;

    // The convolution engines' worker threads work for this thread's blocks: their CPU counts too.
    // The workers' clocks are read from files: outside this thread's measured span.
    findWorkers();
    const double workersStart = workerCpuSeconds();
    const double threadStart = threadCpuSeconds();

    for (int b = 0; b < numBlocks; ++b)
    {
        fillFrom (buffer, source, sourceOffset);

        RealTimeCounts counted;
        // The wall clock brackets only the callback and its counting scope, so filling the input
        // and capturing the output stay out of the block times. The counts have to be read before
        // the scope closes.
        const double start = wallSeconds();
        {
            const CountingScope counting;
            process (buffer);
            counted = counting.counts();
        }
        times[(std::size_t) b] = wallSeconds() - start;

        allocations += counted.allocations;
        locks += counted.locks;
        result.blocksThatAllocated += counted.allocations > 0 ? 1 : 0;
        result.blocksThatLocked += counted.locks > 0 ? 1 : 0;

        if (capture != nullptr)
        {
            // The capture may be shorter than the run: with 1000 samples and blocks of 512, the
            // second block copies 488 and the third gets a negative n, which skips the copy.
            const int at = b * block;
            const int n = juce::jmin (block, capture->getNumSamples() - at);
            for (int ch = 0; ch < juce::jmin (2, capture->getNumChannels()) && n > 0; ++ch)
                capture->copyFrom (ch, at, buffer, ch, 0, n);
        }
    }

    // Mirrors the order at the start: this thread's clock is read before the workers' clocks, so
    // reading those is not charged to it. The span covers the whole loop, including the input
    // copies that the block times leave out.
    const double threadEnd = threadCpuSeconds();
    const double cpu = threadEnd - threadStart + workerCpuSeconds() - workersStart;
    result.audioSeconds = (double) numBlocks * block / rate;
    result.cpuPerSecond = cpu / result.audioSeconds;
    result.times = summarise (std::move (times));
    result.budget = block / rate;
    result.allocationsPerBlock = (double) allocations / numBlocks;
    result.locksPerBlock = (double) locks / numBlocks;
    return result;
}

// Returns false on a timeout, without running the extra blocks. The state is tested before each
// block, so if it is ready at once only the extra blocks run.
bool runUntil (const BlockFunction& process, const std::function<bool()>& ready, const juce::AudioBuffer<float>& source,
               int& sourceOffset, double rate, int block, double afterwards, double timeoutSeconds)
{
    juce::AudioBuffer<float> buffer (2, block);
    // The timeout counts audio, not wall time: 120 s at 44.1 kHz in blocks of 64 is 82688 blocks,
    // however quickly they run.
    const int limit = (int) std::ceil (timeoutSeconds * rate / block);

    int b = 0;
    for (; b < limit && ! ready(); ++b)
    {
        fillFrom (buffer, source, sourceOffset);
        process (buffer);

        // The engine builds a response on a thread of its own; a short pause now and then leaves it
        // room on a busy machine.
        if (b % 16 == 15)
            juce::Thread::sleep (1);
    }

    // Asked again because the loop can also end at the limit, and the last block may just have
    // completed the work.
    if (! ready())
        return false;

    const int more = (int) std::ceil (afterwards * rate / block);
    for (int i = 0; i < more; ++i)
    {
        fillFrom (buffer, source, sourceOffset);
        process (buffer);
    }

    return true;
}

// Finds parameters by their displayed name and leaves those not listed alone. Values are
// normalised, so 1.0 puts Mix at the top of its range while the others return to their defaults.
void setBenchParameters (juce::AudioProcessor& processor)
{
    static const char* const names[] = { "Mix", "Push", "PreDelay", "Hi", "Mid Hi", "Mid", "Lo", "Out" };

    for (auto* parameter : processor.getParameters())
    {
        const auto name = parameter->getName (256);

        for (const auto* wanted : names)
            if (name == wanted)
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (name == "Mix" ? 1.0f : parameter->getDefaultValue());
                parameter->endChangeGesture();
            }
    }
}

std::unique_ptr<HollowtapProcessor> makeTopProcessor()
{
    auto processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    processor->initParams();

    // The wait comes before the parameters are set, so that a load still in progress cannot change
    // them afterwards. A timeout only warns, on the error stream, which keeps the tables on
    // standard output intact.
    auto* raw = processor.get();
    if (! pumpUntil ([raw] { return ! raw->isLoadingOrSaving() && ! raw->isSceneInFlight(); }, 10000))
        std::cerr << "hollowtap_bench: the processor did not settle within 10 s; measuring anyway\n";

    setBenchParameters (*processor);

    // Checks the result in the parameter's own units, where full mix reads 100 rather than the
    // normalised 1.0.
    if (auto* mix = processor->getParameterByName ("Mix"); mix == nullptr || std::abs (mix->getParamValue() - 100.0f) > 1.0e-3f)
        std::cerr << "hollowtap_bench: \"Mix\" is not at 100 %\n";

    return processor;
}

namespace
{
/** A dependent chain of multiply-adds that the compiler can neither drop nor vectorise. */
float fixedWork (int iterations) noexcept
{
    // The small addend makes up for what the factor takes away, so a stays close to 1 and does not
    // decay towards tiny values, whose arithmetic can take a different time.
    float a = 1.0f, b = 0.0f;
    for (int i = 0; i < iterations; ++i)
    {
        b += a * 1.0000001f;
        a = a * 0.9999999f + 1.0e-7f;
    }
    return b;
}
} // namespace

BlockTimes fixedWorkProbe (int repetitions)
{
    // Writing to a volatile keeps the compiler from dropping calls whose result is otherwise
    // unused.
    volatile float sink = 0.0f;

    // Calibrate to about 0.1 ms, on the fastest of a few tries.
    const int trial = 100000;
    double fastest = 1.0;
    for (int i = 0; i < 5; ++i)
    {
        const double start = wallSeconds();
        sink = sink + fixedWork (trial);
        fastest = juce::jmin (fastest, wallSeconds() - start);
    }

    // Scales the trial to the target time: if 100000 iterations took 0.2 ms at best, 50000 are
    // used. The fastest try counts because interruptions can only lengthen a timing.
    const int iterations = juce::jmax (1, (int) (trial * 1.0e-4 / juce::jmax (1.0e-9, fastest)));
    std::vector<double> times ((std::size_t) repetitions);

    for (auto& t : times)
    {
        const double start = wallSeconds();
        sink = sink + fixedWork (iterations);
        t = wallSeconds() - start;
    }

    return summarise (std::move (times));
}

std::string describeMachineNoise()
{
    const auto probe = fixedWorkProbe();
    return "The machine's own jitter, for scale: a fixed piece of arithmetic timed " + std::to_string (probe.count)
         + " times took " + fixed (1000.0 * probe.p50, 3) + " ms at the median, " + fixed (1000.0 * probe.p99, 3)
         + " ms at p99 and " + fixed (1000.0 * probe.max, 3) + " ms at most.";
}

// Rounds up so the audio covers at least the time asked for: one second at 44.1 kHz in blocks of
// 64 gives 690 blocks, unless the minimum is larger.
int blocksFor (double seconds, double rate, int block, int minBlocks)
{
    return juce::jmax (minBlocks, (int) std::ceil (seconds * rate / block));
}

// Runs the full conversion just to learn the length, so call it once and keep the result rather
// than asking in a polling loop.
int engineLengthOf (const juce::AudioBuffer<float>& raw)
{
    return engineResponse (raw).getNumSamples();
}
} // namespace bench
