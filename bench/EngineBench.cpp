// The convolution stage's own engine (PartitionedConvolver): how its partition layout was chosen,
// what a block costs when the host announces a larger maximum than it uses, how often the worker
// was late, and the engine's memory beside the framework engine the stage used before.
//
// CPU figures here and in every other table of ours count the engine's worker threads as well as
// the processing thread (Harness.cpp adds the worker threads' own CPU clocks, read from the system by their name).

#include "BenchCommands.h"
#include "Harness.h"

#include "engine/PartitionedConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <malloc.h>

#include <iostream>
#include <random>

namespace bench
{
namespace
{
// Both seeds are constants, so repeated runs ask for the same response and noise and their figures
// can be compared; changing a seed breaks that comparison.
constexpr std::uint32_t responseSeed = 7;
constexpr std::uint32_t noiseSeed = 11;

/** Bytes the heap hands out now (small blocks and mapped ones). */
std::size_t heapBytes()
{
    // The allocator reports for the whole process, so one reading says nothing about a single
    // object. Callers take one before and one after, and whatever another thread allocates or
    // frees in between falls into the difference.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/** The bare engine on one layout, told the host's block or not: CPU (with its worker) and p99 per block. */
Measurement measureLayout (const std::vector<PartitionedConvolver::Level>& layout, const juce::AudioBuffer<float>& h,
                           double rate, int block, double seconds, const juce::AudioBuffer<float>& noise, int hostBlock)
{
    // Only channel 0 of the response is handed over, while the blocks below carry two channels. A
    // hostBlock of 0 stands for an engine that is not told the host's block.
    PartitionedConvolver engine (h.getReadPointer (0), h.getNumSamples(), layout, hostBlock);
    int offset = 0;
    const BlockFunction process = [&engine] (juce::AudioBuffer<float>& b)
    { engine.process (b.getArrayOfWritePointers(), 2, b.getNumSamples()); };

    // The first pass warms the engine up and its result is dropped. Half a second at 48 kHz is 188
    // blocks of 128, but only 47 of 512, which the minimum raises to 50. The shared offset lets
    // the measured pass continue in the noise where this one stopped.
    measureBlocks (process, noise, offset, rate, block, blocksFor (0.5, rate, block, 50));
    // The minimum of 200 blocks keeps the p99 from resting on a handful of timings when a short
    // run is asked for: one second at 512 samples and 48 kHz would give only 94.
    return measureBlocks (process, noise, offset, rate, block, blocksFor (seconds, rate, block, 200));
}

// Measures each layout four times, at blocks of 128 and 512, each without and with the engine
// being told the block. CPU is printed for all four runs, the p99 only for the two that were told.
void printLayouts (double seconds, const juce::AudioBuffer<float>& noise)
{
    const double rate = 48000.0;
    const auto h = engineResponse (decayingNoiseResponse (rate, 3.0, responseSeed));

    struct Row { int growth, largest, onWorker; };
    // The order is growth, largest, onWorker. Rows differ mostly in one value from the 4, 16384,
    // 1024 row, so the effect of a single choice can be read off; a row with onWorker equal to
    // largest leaves only the largest size to the worker.
    const Row rows[] = {
        { 2, 16384, 1024 }, { 4, 4096, 1024 }, { 4, 16384, 512 }, { 4, 16384, 1024 },
        { 4, 16384, 4096 }, { 4, 16384, 16384 }, { 4, 65536, 1024 }, { 8, 32768, 1024 },
    };

    std::cout << "### Partition layouts of the engine (48 kHz, 3 s response, stereo, no latency)\n\n"
              << "Partitions grow by the factor from " << PartitionedConvolver::directLength
              << " samples (the direct-form head) up to the largest size; levels of at least the worker size run on the "
                 "worker thread. CPU counts the worker. The defaults are marked: one for the engine not told the host's "
                 "block, one for the engine told a block of 128, one for a block of 256 or more (whose uniform head "
                 "column at 128 is not a case that occurs). \"Small levels\" is the engine not told "
                 "the host's block (so it runs the direct form and every level, as for calls of any other size); "
                 "\"uniform head\" is the engine told the block, whose whole blocks run the head of the response as "
                 "one level of the block's size.\n\n"
              << header ({ "growth", "largest", "worker from", "levels", "CPU s/s at 128, small levels",
                           "uniform head", "p99 / budget at 128", "CPU s/s at 512, small levels", "uniform head",
                           "p99 / budget at 512" }) << "\n";

    for (const auto& r : rows)
    {
        // The schedule depends on the response length as well as on the row, so it is built from
        // the same h that the engines below receive.
        const auto layout = PartitionedConvolver::scheduleFor (h.getNumSamples(), r.growth, r.largest, r.onWorker);
        const auto at128 = measureLayout (layout, h, rate, 128, seconds, noise, 0);
        const auto head128 = measureLayout (layout, h, rate, 128, seconds, noise, 128);
        const auto at512 = measureLayout (layout, h, rate, 512, seconds, noise, 0);
        const auto head512 = measureLayout (layout, h, rate, 512, seconds, noise, 512);
        const bool standard = r.growth == PartitionedConvolver::defaultGrowth && r.largest == PartitionedConvolver::defaultLargest;
        // A row is marked only if growth and largest are both the defaults; the worker size then
        // picks the label. The tests run from top to bottom, so if two block sizes shared a worker
        // size the first label would win. 512 is asked on behalf of the whole 256 to 1024 range
        // named in its label.
        const char* mark = ! standard ? ""
                         : r.onWorker == PartitionedConvolver::smallestOnWorkerFor (0) ? " (default, small levels)"
                         : r.onWorker == PartitionedConvolver::smallestOnWorkerFor (128) ? " (default, uniform head of 128)"
                         : r.onWorker == PartitionedConvolver::smallestOnWorkerFor (512) ? " (default, uniform head of 256 to 1024)"
                                                                                          : "";

        // Each level prints as size x count with one space between levels, so three partitions of
        // 256 appear as 256x3.
        juce::String levels;
        for (const auto& l : layout)
            levels << (levels.isEmpty() ? "" : " ") << l.size << "x" << l.count;

        // The p99 is divided by the time the block lasts. At 128 samples and 48 kHz that budget is
        // 2.67 ms, so a p99 of 0.4 ms prints as 15.0 %.
        std::cout << row ({ std::to_string (r.growth) + mark, std::to_string (r.largest),
                            std::to_string (r.onWorker), levels.toStdString(), fixed (at128.cpuPerSecond, 4),
                            fixed (head128.cpuPerSecond, 4), fixed (100.0 * head128.times.p99 / head128.budget, 1) + " %",
                            fixed (at512.cpuPerSecond, 4), fixed (head512.cpuPerSecond, 4),
                            fixed (100.0 * head512.times.p99 / head512.budget, 1) + " %" }) << "\n";
    }

    std::cout << "\n";
}

/** The stage prepared for `announced` samples, called with blocks that sizes gives. */
Measurement measureAnnounced (int announced, const std::function<int()>& sizes, double rate, double seconds,
                              const juce::AudioBuffer<float>& raw, const juce::AudioBuffer<float>& noise,
                              std::uint64_t& late)
{
    ConvolutionProcessor stage;
    stage.prepareToPlay (rate, announced);
    stage.loadImpulseResponse (raw, rate);

    juce::MidiBuffer midi;
    int offset = 0;
    // The stage reports the length of the response its engine runs, so the wait compares against
    // the length after engineResponse, not against that of the raw buffer.
    const int expected = engineLengthOf (raw);
    // Blocks of 64 keep the stage running until the new response is in place and none is waiting,
    // then for another 0.2 s (138 blocks), so that the loading is not part of the measurement.
    runUntil ([&] (juce::AudioBuffer<float>& b) { stage.processBlock (b, midi); },
              [&] { return stage.getCurrentResponseLength() == expected && ! stage.hasWaitingResponse(); }, noise, offset,
              rate, 64, 0.2, 120.0);

    // Blocks of varying length: measured one by one and summed into one figure per second of audio.
    const double audioTarget = seconds;
    // Sums seconds of audio and seconds of CPU separately, because an average of per-block rates
    // would give a 1-sample block the same weight as one of 8192.
    double audio = 0.0, cpu = 0.0;
    std::vector<double> shares;
    // Read after the response has settled, so late results from the loading phase are subtracted
    // at the end. Both readings must come from the same engine, so no response may be loaded in
    // between.
    const auto lateBefore = stage.getEngine()->getLateResults();

    // The last block may overshoot the target, by at most its own length. sizes must return at
    // least 1: an empty block adds no audio and the loop would not end.
    while (audio < audioTarget)
    {
        const int n = sizes();
        const BlockFunction process = [&] (juce::AudioBuffer<float>& b) { stage.processBlock (b, midi); };
        const auto m = measureBlocks (process, noise, offset, rate, n, 1);
        // Multiplying by the block's audio time turns the rate back into CPU seconds: 441 samples
        // at 44.1 kHz last 10 ms, so a rate of 0.05 adds 0.0005 s.
        cpu += m.cpuPerSecond * m.audioSeconds;
        audio += m.audioSeconds;
        // With a single block measured, the maximum is that block's time. It is stored as a share
        // because budgets differ: 1 ms is 69 % of a 64-sample block but about 0.5 % of one of
        // 8192.
        shares.push_back (m.times.max / m.budget);
    }

    late = stage.getEngine()->getLateResults() - lateBefore;
    // The times here are already fractions of a budget, unlike those from measureBlocks, so the
    // caller only scales them by 100 and must not divide by a budget again.
    Measurement result;
    result.audioSeconds = audio;
    result.cpuPerSecond = cpu / audio;
    result.times = summarise (shares); // as shares of each block's budget
    return result;
}

void printAnnounced (double seconds, const juce::AudioBuffer<float>& noise)
{
    const double rate = 44100.0;
    const auto raw = decayingNoiseResponse (rate, 3.0, responseSeed);
    // A fixed seed gives the random row the same sequence of sizes on every run with the same
    // standard library.
    std::mt19937 random (5);
    std::uniform_int_distribution<int> upTo8192 (1, 8192);

    // Row order matters: the first row is the reference for the ratio column, and the key lines
    // after the loop pick rows 1 and 2 by index. Insert or move a row and those indices have to
    // follow.
    struct Row { const char* name; int announced; std::function<int()> sizes; };
    const Row rows[] = {
        { "announced 64, called with 64", 64, [] { return 64; } },
        { "announced 8192, called with 64", 8192, [] { return 64; } },
        { "announced 8192, called with random sizes 1 to 8192", 8192, [&] { return upTo8192 (random); } },
        { "announced 8192, called with 8192", 8192, [] { return 8192; } },
    };

    std::cout << "### Announced maximum against the blocks the host sends (convolution stage, 44.1 kHz, 3 s response)\n\n"
              << header ({ "row", "CPU s/s (with worker)", "÷ announced-64 row", "block time p50 / p99 / max, % of its budget",
                           "late results" }) << "\n";

    // Zero means that no reference exists yet; the first row fills it and so prints 1.00x. A later
    // row at 0.03 against a reference of 0.02 prints 1.50x.
    double reference = 0.0;
    std::vector<double> ratios;

    for (const auto& r : rows)
    {
        std::uint64_t late = 0;
        const auto m = measureAnnounced (r.announced, r.sizes, rate, seconds, raw, noise, late);
        if (reference == 0.0)
            reference = m.cpuPerSecond;
        ratios.push_back (m.cpuPerSecond / reference);

        std::cout << row ({ r.name, fixed (m.cpuPerSecond, 4), fixed (m.cpuPerSecond / reference, 2) + "x",
                            fixed (100.0 * m.times.p50, 1) + " / " + fixed (100.0 * m.times.p99, 1) + " / "
                                + fixed (100.0 * m.times.max, 1) + " %",
                            std::to_string (late) }) << "\n";
    }

    std::cout << "\n<!-- key announced-8192-called-64: " << fixed (ratios[1], 2) << "x -->\n"
              << "<!-- key announced-8192-called-random: " << fixed (ratios[2], 2) << "x -->\n\n";
}

void printMemory()
{
    const double rate = 48000.0;
    const auto h = engineResponse (decayingNoiseResponse (rate, 3.0, responseSeed));

    // Each engine lives in a scope of its own, so ours is freed before the baseline for the
    // framework's engine is read.
    std::size_t ours = 0, framework = 0, oursCounted = 0;
    {
        const auto before = heapBytes();
        auto engine = std::make_unique<PartitionedConvolver> (h.getReadPointer (0), h.getNumSamples());
        // Taken while the engine is still alive; the engine's own count is read next to show how
        // much of the heap figure its buffers explain.
        ours = heapBytes() - before;
        oursCounted = engine->getMemoryBytes();
    }
    {
        const auto before = heapBytes();
        auto engine = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { 2048 });
        engine->prepare ({ rate, 512, 2 });
        // The load takes the buffer over by move, so it gets a copy; h is still needed for the
        // length test below. Equal sample rates and no trimming keep the loaded length equal to
        // that of h, without which the wait could not end early.
        auto copy = h;
        engine->loadImpulseResponse (std::move (copy), rate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        // The framework builds on its loader thread; a block installs the result.
        juce::AudioBuffer<float> block (2, 512);
        // Gives up after 2000 rounds of at least 5 ms, so after 10 s or somewhat more.
        for (int i = 0; i < 2000 && engine->getCurrentIRSize() != h.getNumSamples(); ++i)
        {
            block.clear();
            juce::dsp::AudioBlock<float> audio (block);
            engine->process (juce::dsp::ProcessContextReplacing<float> (audio));
            juce::Thread::sleep (5);
        }
        // Let the loader thread free the engine it replaced.
        juce::Thread::sleep (200);
        framework = heapBytes() - before;
    }

    // Megabytes here are 1,000,000 bytes, so 5,000,000 bytes print as 5.00 MB.
    std::cout << "### Memory of the engine (3 s stereo response at 48 kHz, prepared for 512-sample blocks)\n\n"
              << header ({ "engine", "heap bytes while it lives" }) << "\n"
              << row ({ "ours (PartitionedConvolver), measured on the heap", fixed ((double) ours / 1.0e6, 2) + " MB" }) << "\n"
              << row ({ "ours, its own count of its buffers", fixed ((double) oursCounted / 1.0e6, 2) + " MB" }) << "\n"
              << row ({ "the framework's engine the stage used before (2048-sample head)",
                        fixed ((double) framework / 1.0e6, 2) + " MB" }) << "\n"
              << "\n<!-- key engine-memory: " << fixed ((double) ours / 1.0e6, 2) << " MB (framework engine "
              << fixed ((double) framework / 1.0e6, 2) << " MB) -->\n\n";
}
} // namespace

int runEngineBench (const Arguments& args)
{
    const double seconds = args.number ("seconds", 8.0);
    const auto noise = stereoNoise (48000 * 4, noiseSeed);

    // The layout table gets half the time because it has 32 measurements: at the default of 8
    // seconds, each covers 4 s of audio, 128 s in total before warm-ups.
    printLayouts (seconds / 2.0, noise);
    printAnnounced (seconds, noise);
    printMemory();

    // Printed last because the total runs across engines; read any earlier, it would leave out the
    // tables still to come.
    std::cout << "Late results over the whole command (the audio thread computed a worker's partition itself): "
              << PartitionedConvolver::totalLateResults() << "\n\n"
              << "<!-- key engine-late: " << PartitionedConvolver::totalLateResults() << " -->\n\n";
    return 0;
}
} // namespace bench
