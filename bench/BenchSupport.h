#pragma once

// Shared pieces of the benchmarks: clocks, block-time statistics, the real-time counters, test
// signals, the engine's own response preparation, WAV files, folders and the message loop.
//
// Benchmarks print figures and ratios; nothing here judges them.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench
{
//==============================================================================
// Clocks

/** CPU time the calling thread has used, in seconds (CLOCK_THREAD_CPUTIME_ID). */
double threadCpuSeconds() noexcept;

/** A monotonic wall clock in seconds (CLOCK_MONOTONIC). */
double wallSeconds() noexcept;

//==============================================================================
// The convolution engines' worker threads, found by their name ("hollowtap-conv") among the
// process's threads, in the executable and in a bundle it loaded alike.

/** Looks up the worker threads now alive; workerCpuSeconds reads those. */
void findWorkers();

/** The CPU time the worker threads found have used, in seconds (their scheduler clocks, which count
    their time in the kernel too: waking and going to sleep). A thread that has ended since counts
    what it had used when last read. */
double workerCpuSeconds();

//==============================================================================
// Block times

struct BlockTimes
{
    double p50 = 0, p99 = 0, max = 0, mean = 0; // seconds
    std::size_t count = 0;
};

/** Sorts times (seconds per block) and reads the median, the 99th percentile and the maximum. */
BlockTimes summarise (std::vector<double> times);

//==============================================================================
// Real-time counters: heap allocations (malloc, calloc, realloc and every operator new) and mutex
// acquisitions (pthread_mutex_lock and pthread_mutex_trylock, which juce::CriticalSection and
// std::mutex use) made by the calling thread while a CountingScope lives. juce::SpinLock and other
// atomics are not seen. In sanitizer builds, whose runtimes own malloc and the mutex calls, only
// operator new is counted and locks are not. waits counts the pthread_mutex_lock calls that found the
// mutex held by another thread, so the caller had to wait for it.

struct RealTimeCounts
{
    std::uint64_t allocations = 0, locks = 0, waits = 0;
};

class CountingScope
{
public:
    CountingScope() noexcept;
    ~CountingScope();

    RealTimeCounts counts() const noexcept;

private:
    RealTimeCounts start;

    CountingScope (const CountingScope&) = delete;
    CountingScope& operator= (const CountingScope&) = delete;
};

bool countsMalloc() noexcept;
bool countsLocks() noexcept;

//==============================================================================
// Signals

/** A mono room-like response at rate: a unit direct sound, then noise of amplitude 0.5 that decays
    by 60 dB over the whole length (floor (seconds * rate) samples). The same seed gives the same
    samples. */
juce::AudioBuffer<float> decayingNoiseResponse (double rate, double seconds, std::uint32_t seed);

/** Stereo white noise, uniform in [-0.25, 0.25], independent channels. */
juce::AudioBuffer<float> stereoNoise (int numSamples, std::uint32_t seed);

/** What the convolution engine makes of a mono response at its own running rate: trimmed of the
    samples below -80 dB at both ends, then scaled to an L2 norm of 0.125, the same arithmetic the
    framework's engine uses, so the result equals the response the engine plays. */
juce::AudioBuffer<float> engineResponse (const juce::AudioBuffer<float>& raw);

//==============================================================================
// Files

/** Writes buffer as a 32-bit float WAV file, replacing any file there. */
bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate);

/** Reads a whole audio file; empty buffer when it cannot. */
juce::AudioBuffer<float> readAudio (const juce::File& file, double* rate = nullptr);

/** Points the product's folders (HOLLOWTAP_USER_DATA_ROOT, HOLLOWTAP_MACHINE_DATA_ROOT,
    HOLLOWTAP_DESKTOP_DIR) into a scratch folder unless they are set already, and points the web
    service (HOLLOWTAP_SERVICE_URL) at a closed port of the loopback address unless it is set. (An
    empty service address would not do: the factory presets' response links would then lose their
    first folder, see bench/README.md.) Call first thing in main. Returns
    the scratch folder, which removeScratch deletes. */
juce::File redirectFoldersToScratch();

/** Measures the convolution's transform plans into the scratch machine folder, as the installer
    does on a machine (unless HOLLOWTAP_BENCH_ESTIMATED_PLANS is set), so that every engine planned
    afterwards in this process, the bundle's included, runs them. Prints a line to stderr. */
void measureTransformPlans();
void removeScratch();

//==============================================================================
// Message loop

/** Dispatches messages on the calling (message) thread until condition holds or timeoutMs passes;
    returns the condition's last answer. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

//==============================================================================
// Printing

/** A number with the given decimals, or "n/a" for a negative one. */
std::string fixed (double value, int decimals);

/** A Markdown table row of the cells. */
std::string row (const std::vector<std::string>& cells);

/** A Markdown table header with its separator line. */
std::string header (const std::vector<std::string>& cells);

} // namespace bench
