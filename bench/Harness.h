#pragma once

// Running the product's processors headless the way a host would, and timing their blocks.

#include "BenchSupport.h"

#include "engine/Hollowtap.h"

#include <functional>
#include <memory>

namespace bench
{
/** What one run of blocks cost. */
struct Measurement
{
    double cpuPerSecond = 0;      // thread CPU seconds per second of audio
    double audioSeconds = 0;      // audio processed
    BlockTimes times;             // wall time per block
    double budget = 0;            // seconds of audio per block
    double allocationsPerBlock = 0, locksPerBlock = 0;
    std::uint64_t blocksThatAllocated = 0, blocksThatLocked = 0;
};

/** A block's processing: the buffer holds the block's input on entry and its output on return. */
using BlockFunction = std::function<void (juce::AudioBuffer<float>&)>;

/** Runs numBlocks blocks of `block` samples through process, the input read from source in a
    loop starting at sourceOffset (advanced on return). Times each block on the wall clock, the whole
    run on the thread's CPU clock plus the convolution workers' (see workerCpuSeconds), and counts
    allocations and mutex acquisitions inside process. When capture is given, the outputs are written
    into it from its start (as far as it reaches). */
Measurement measureBlocks (const BlockFunction& process, const juce::AudioBuffer<float>& source, int& sourceOffset,
                           double rate, int block, int numBlocks, juce::AudioBuffer<float>* capture = nullptr);

/** Runs blocks of source through process, untimed, until ready() holds, then `afterwards` seconds
    more. False when ready() did not hold within timeoutSeconds of audio. */
bool runUntil (const BlockFunction& process, const std::function<bool()>& ready, const juce::AudioBuffer<float>& source,
               int& sourceOffset, double rate, int block, double afterwards, double timeoutSeconds);

/** Through the host interface: the eight host parameters ("Mix", "Push", "PreDelay", "Hi",
    "Mid Hi", "Mid", "Lo", "Out") to their defaults, then Mix to 100 %. */
void setBenchParameters (juce::AudioProcessor& processor);

/** The top processor as the plug-in entry makes it (master, parameters published), settled: its
    settings load has finished and no scene is in flight. Then setBenchParameters. Message thread. */
std::unique_ptr<HollowtapProcessor> makeTopProcessor();

/** The machine's own timing noise: a fixed piece of arithmetic of about 0.1 ms, timed on the wall
    clock `repetitions` times. */
BlockTimes fixedWorkProbe (int repetitions = 5000);

/** One Markdown sentence on fixedWorkProbe's figures. */
std::string describeMachineNoise();

/** How many blocks make at least `seconds` of audio and at least minBlocks blocks. */
int blocksFor (double seconds, double rate, int block, int minBlocks);

/** The response length the engine reports for raw played at its own rate. */
int engineLengthOf (const juce::AudioBuffer<float>& raw);
} // namespace bench
