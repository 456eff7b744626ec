// The whole reverb chain headless (HollowtapProcessor, as the plug-in entry makes it), over sample
// rates, block sizes and response lengths; then the cost of its stages, one by one.

#include "BenchCommands.h"
#include "Harness.h"

#include "engine/PartitionedConvolver.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

namespace bench
{
namespace
{
constexpr std::uint32_t responseSeed = 7;
constexpr std::uint32_t noiseSeed = 11;

struct Loaded
{
    std::unique_ptr<HollowtapProcessor> processor;
    juce::MidiBuffer midi;
    int sourceOffset = 0;
    bool ok = false;
};

/** A fresh top processor prepared at rate / block and playing a response of `seconds`. */
std::unique_ptr<Loaded> loadChain (double rate, int block, double seconds, const juce::AudioBuffer<float>& noise)
{
    auto loaded = std::make_unique<Loaded>();
    loaded->processor = makeTopProcessor();
    auto& processor = *loaded->processor;
    processor.prepareToPlay (rate, block);

    const auto raw = decayingNoiseResponse (rate, seconds, responseSeed);
    const int expected = engineLengthOf (raw);
    processor.getConvolution().loadImpulseResponse (raw, rate);

    auto* state = loaded.get();
    loaded->ok = runUntil ([state] (juce::AudioBuffer<float>& b) { state->midi.clear(); state->processor->processBlock (b, state->midi); },
                           [&processor, expected] { return processor.getConvolution().getCurrentResponseLength() == expected; },
                           noise, loaded->sourceOffset, rate, block, 0.2, 120.0);

    if (! loaded->ok)
        std::cerr << "hollowtap_bench: the response of " << seconds << " s did not reach the engine at "
                  << rate << " Hz / " << block << "\n";

    return loaded;
}

std::string millis (double seconds) { return fixed (1000.0 * seconds, 3); }

void printChainTable (double audioSeconds)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blocks[] = { 64, 128, 512, 1024 };
    const double responses[] = { 1.0, 3.0 };

    const auto noise = stereoNoise (10 * 48000, noiseSeed);

    std::cout << "### Whole chain, headless\n\n"
              << "HollowtapProcessor with Mix 100 % and every other parameter at its default, stereo noise in; "
              << audioSeconds << " s of audio (at least 1000 blocks) per row after the response is in place. "
              << "CPU is the thread's CPU time per second of audio; block times are wall time per processBlock call; "
              << "the budget is block / rate. " << describeMachineNoise() << "\n\n";

    std::cout << header ({ "rate", "block", "response", "CPU s/s", "p50 ms", "p99 ms", "max ms", "budget ms",
                           "p99 / budget", "allocs / block", "locks / block" })
              << "\n";

    std::string keys;

    for (const double rate : rates)
        for (const int block : blocks)
            for (const double response : responses)
            {
                auto loaded = loadChain (rate, block, response, noise);
                auto* state = loaded.get();
                const auto m = measureBlocks ([state] (juce::AudioBuffer<float>& b) { state->midi.clear(); state->processor->processBlock (b, state->midi); },
                                              noise, loaded->sourceOffset, rate, block, blocksFor (audioSeconds, rate, block, 1000));

                if (loaded->processor->getSilencedBlockCount() != 0)
                    std::cerr << "hollowtap_bench: the chain silenced non-finite blocks\n";

                std::cout << row ({ fixed (rate / 1000.0, 1) + " kHz", std::to_string (block), fixed (response, 0) + " s",
                                    fixed (m.cpuPerSecond, 4), millis (m.times.p50), millis (m.times.p99), millis (m.times.max),
                                    millis (m.budget), fixed (100.0 * m.times.p99 / m.budget, 1) + " %",
                                    loaded->ok ? fixed (m.allocationsPerBlock, 2) : "n/a",
                                    countsLocks() ? fixed (m.locksPerBlock, 2) : "n/a" })
                          << std::endl;

                if (rate == 48000.0 && (block == 512 || block == 128) && response == 3.0)
                    keys += "<!-- key chain-48k-" + std::to_string (block) + "-3s: " + fixed (m.cpuPerSecond, 4) + " -->\n"
                          + "<!-- key chain-48k-" + std::to_string (block) + "-3s-p99: " + millis (m.times.p99) + " -->\n";
            }

    std::cout << "\n" << keys << "\n";
}

// Rounds of the stage table: each part's least disturbed round counts (see measureStages).
constexpr int stageRounds = 9;

struct StageCosts
{
    double engine = 0, convolution = 0, equaliser = 0, compressor = 0, chain = 0;
};

StageCosts measureStages (double rate, int block, double audioSeconds, const juce::AudioBuffer<float>& noise)
{
    const int numBlocks = blocksFor (audioSeconds / stageRounds, rate, block, 100);
    auto loaded = loadChain (rate, block, 3.0, noise);
    auto& top = *loaded->processor;

    // The stage's engine alone, on the response the stage prepares from the same recording.
    const auto prepared = engineResponse (decayingNoiseResponse (rate, 3.0, responseSeed));
    PartitionedConvolver engine (prepared.getReadPointer (0), prepared.getNumSamples(), block);

    // Three parts, each run on its own so that only one engine's memory is in play at a time: the
    // whole chain; its own sub-processors called one after the other on a block of the same noise,
    // as the chain calls them; the bare engine. Nine rounds of the three take turns, and each part's
    // cheapest round counts: on a loaded machine a round only ever costs more than the code does (other
    // work evicts its caches and shares its core), and the stages are small enough that one slow
    // spell moved the median of three by a third.
    constexpr int rounds = stageRounds;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<double> spent[5];
    const double audio = (double) numBlocks * block / rate;

    const auto fill = [&] (int b)
    {
        const int at = (b * block) % (noise.getNumSamples() - block);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, noise, ch, at, block);
    };

    // The engines' worker threads count too: their CPU time over a part is added to that part (to the
    // convolution stage where the stages are called one by one), as the peers' figures include theirs.
    const auto workerDuring = [] (const std::function<void()>& part)
    {
        findWorkers();
        const double before = workerCpuSeconds();
        part();
        return workerCpuSeconds() - before;
    };

    // Each part is timed block by block, and each timed span holds about one reading of the thread's
    // CPU clock, a system call that costs a microsecond or so here: as much as a stage's block at
    // small blocks. What one reading costs is measured and taken off every span.
    const double reading = []
    {
        constexpr int readings = 20000;
        const double start = threadCpuSeconds();
        for (int i = 0; i < readings; ++i)
            threadCpuSeconds();
        return (threadCpuSeconds() - start) / (readings + 1);
    }();
    const double readings = (double) numBlocks * reading;

    for (int round = 0; round < rounds; ++round)
    {
        double t = 0;

        t += workerDuring ([&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                fill (b);
                const double t0 = threadCpuSeconds();
                midi.clear();
                top.processBlock (buffer, midi);
                t += threadCpuSeconds() - t0;
            }
        });
        spent[0].push_back ((t - readings) / audio);

        double stage[3] = {};
        stage[0] += workerDuring ([&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                fill (b);
                const double t0 = threadCpuSeconds();
                midi.clear();
                top.getConvolution().processBlock (buffer, midi);
                const double t1 = threadCpuSeconds();
                top.getEqualiser().processBlock (buffer, midi);
                const double t2 = threadCpuSeconds();
                top.getCompressor().processBlock (buffer, midi);
                const double t3 = threadCpuSeconds();
                stage[0] += t1 - t0;
                stage[1] += t2 - t1;
                stage[2] += t3 - t2;
            }
        });
        for (int i = 0; i < 3; ++i)
            spent[1 + i].push_back ((stage[i] - readings) / audio);

        t = 0;
        t += workerDuring ([&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                fill (b);
                const double t0 = threadCpuSeconds();
                engine.process (buffer.getArrayOfWritePointers(), 2, block);
                t += threadCpuSeconds() - t0;
            }
        });
        spent[4].push_back ((t - readings) / audio);
    }

    const auto lowest = [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); };

    StageCosts costs;
    costs.chain = lowest (spent[0]);
    costs.convolution = lowest (spent[1]);
    costs.equaliser = lowest (spent[2]);
    costs.compressor = lowest (spent[3]);
    costs.engine = lowest (spent[4]);
    return costs;
}

/** MIDI a host may send in every block, filled in without allocating (the buffer has room). */
class BlockMidi
{
public:
    enum Kind { longSysEx, dense };

    BlockMidi()
    {
        midi.ensureSize (1 << 17);
        sysEx.push_back (0xf0);
        for (int i = 0; i < 998; ++i)
            sysEx.push_back ((juce::uint8) (i % 0x7f));
        sysEx.push_back (0xf7);
    }

    juce::MidiBuffer& fill (Kind kind, int numSamples)
    {
        midi.clear();
        midi.addEvent (sysEx.data(), (int) sysEx.size(), numSamples / 2);

        if (kind == dense)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const juce::uint8 event[] { (juce::uint8) ((i % 2 == 0 ? 0x90 : 0x80) | (i % 16)), (juce::uint8) (i % 128), 100 };
                midi.addEvent (event, 3, i);
            }
        }
        else
        {
            const juce::uint8 noteOn[] { 0x90, 60, 100 }, noteOff[] { 0x80, 60, 0 };
            midi.addEvent (noteOn, 3, 0);
            midi.addEvent (noteOff, 3, numSamples - 1);
        }

        return midi;
    }

    static const char* describe (Kind kind)
    {
        return kind == dense ? "an event on every sample and a system exclusive message of 1000 bytes"
                             : "a system exclusive message of 1000 bytes, a note-on and a note-off";
    }

private:
    juce::MidiBuffer midi;
    std::vector<juce::uint8> sysEx;
};

void printMidiTable (double audioSeconds)
{
    const double rate = 48000.0;
    const auto noise = stereoNoise (10 * 48000, noiseSeed);

    std::cout << "### Whole chain with MIDI in every block (48 kHz, 3 s response)\n\n"
              << "As the first table, with the MIDI of the row put into every block (inside the measured call, "
              << "without allocating). The road reads events where they lie and copies them into buffers it reserved "
              << "when prepared; what does not fit is dropped and counted.\n\n";

    std::cout << header ({ "MIDI in every block", "block", "CPU s/s", "p99 ms", "allocs / block", "locks / block",
                           "events dropped" })
              << "\n";

    for (const auto kind : { BlockMidi::longSysEx, BlockMidi::dense })
        for (const int block : { 128, 512 })
        {
            auto loaded = loadChain (rate, block, 3.0, noise);
            auto* processor = loaded->processor.get();
            BlockMidi midi;
            const int droppedBefore = processor->getDroppedMidiEventCount();

            const auto m = measureBlocks ([processor, &midi, kind] (juce::AudioBuffer<float>& b)
                                          { processor->processBlock (b, midi.fill (kind, b.getNumSamples())); },
                                          noise, loaded->sourceOffset, rate, block, blocksFor (audioSeconds / 2.0, rate, block, 500));

            std::cout << row ({ BlockMidi::describe (kind), std::to_string (block), fixed (m.cpuPerSecond, 4),
                                millis (m.times.p99), loaded->ok ? fixed (m.allocationsPerBlock, 2) : "n/a",
                                countsLocks() ? fixed (m.locksPerBlock, 2) : "n/a",
                                std::to_string (processor->getDroppedMidiEventCount() - droppedBefore) })
                      << std::endl;
        }

    std::cout << std::endl;
}

void printStageTable (double audioSeconds)
{
    const double rate = 48000.0;
    const int blocks[] = { 128, 512 };
    const auto noise = stereoNoise (10 * 48000, noiseSeed);

    StageCosts costs[2];
    for (int i = 0; i < 2; ++i)
        costs[i] = measureStages (rate, blocks[i], audioSeconds, noise);

    std::cout << "### Where the chain's time goes (48 kHz, 3 s response)\n\n"
              << "Each stage is the chain's own sub-processor, called on its own on a block of the same noise (so it "
              << "includes that sub-processor's input and output stages; their meters, streams and analysers run only "
              << "while a display of the stage is open, and none is here). The chain, the three stages and the "
              << "bare engine take turns in " << stageRounds << " rounds of " << fixed (audioSeconds / stageRounds, 1)
              << " s of audio; each part's cheapest round is shown (a loaded machine only ever adds to a round). \"Rest\" is the whole chain less "
              << "the three stages: the top processor's road (modulators, input and output stages, meters, mix, fade, "
              << "soft clip), the pre-delay ring, the copies and the non-finite guard. The bare engine is the stage's "
              << "PartitionedConvolver alone, on the response the stage prepares, told the block as the stage tells it. The engines' worker threads' CPU time "
              << "is counted with the convolution stage, the bare engine and the whole chain (their scheduler clocks, "
              << "time in the kernel included). Each part is timed block by block on the thread's CPU clock, and what "
              << "one reading of that clock costs (a system call, measured) is taken off each block's time.\n\n";

    std::cout << header ({ "stage", "CPU s/s, block 128", "share", "CPU s/s, block 512", "share" }) << "\n";

    const auto line = [&] (const std::string& name, double a, double b)
    {
        std::cout << row ({ name, fixed (a, 5), fixed (100.0 * a / costs[0].chain, 1) + " %", fixed (b, 5),
                            fixed (100.0 * b / costs[1].chain, 1) + " %" })
                  << "\n";
    };

    line ("convolution stage", costs[0].convolution, costs[1].convolution);
    line ("(of which the bare engine)", costs[0].engine, costs[1].engine);
    line ("four-band equaliser", costs[0].equaliser, costs[1].equaliser);
    line ("compressor", costs[0].compressor, costs[1].compressor);

    const auto rest = [] (const StageCosts& c) { return juce::jmax (0.0, c.chain - c.convolution - c.equaliser - c.compressor); };
    line ("rest of the chain", rest (costs[0]), rest (costs[1]));
    line ("whole chain", costs[0].chain, costs[1].chain);

    // The stages after the convolution (the equaliser, and the compressor with its detector
    // equaliser and limiter) against the convolution stage itself, the aim being at most one half;
    // then with the rest of the chain added, which also holds the top processor's own road.
    const auto after = [] (const StageCosts& c) { return (c.equaliser + c.compressor) / c.convolution; };
    std::cout << row ({ "equaliser and compressor / convolution stage", fixed (after (costs[0]), 2), "", fixed (after (costs[1]), 2), "" })
              << "\n";
    const auto around = [&rest] (const StageCosts& c) { return (c.equaliser + c.compressor + rest (c)) / c.convolution; };
    std::cout << row ({ "around the convolution / convolution stage", fixed (around (costs[0]), 2), "", fixed (around (costs[1]), 2), "" })
              << "\n";
    std::cout << std::endl;
}

} // namespace

/** The chain's output over fixed input, for checking that a change to the chain's code keeps its
    samples: at 48 kHz with the 3 s response, for blocks of 128, 512 and 100 samples, then of 512 and
    128 with the noise 20 and 30 dB louder, the chain is loaded, flushed with 4 s of silence (longer
    than the response, so no tail of the loading's noise is left), then fed 10 s of the same noise
    from its start. The outputs go one after the other to --out as raw 32-bit floats; with
    --against, the largest difference from an earlier file. */
int writeChainOutput (const Arguments& args)
{
    const double rate = 48000.0;
    const auto noise = stereoNoise (10 * 48000, noiseSeed);
    const int length = noise.getNumSamples();
    std::vector<float> output;
    std::vector<std::size_t> runLengths;

    // The last two runs feed the noise 20 and 30 dB louder, so that the wet signal reaches the
    // compressor at and above its threshold and its gain law runs.
    const std::pair<int, float> runs[] { { 128, 1.0f }, { 512, 1.0f }, { 100, 1.0f }, { 512, 10.0f }, { 128, 31.6f } };

    for (const auto& [block, inputGain] : runs)
    {
        auto loaded = loadChain (rate, block, 3.0, noise);
        if (! loaded->ok)
            return 1;

        const auto runStart = output.size();

        auto& processor = *loaded->processor;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (int done = 0; done < (int) (4.0 * rate); done += block)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
        }

        for (int at = 0; at + block <= length; at += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise.getReadPointer (ch, at), block, inputGain);

            midi.clear();
            processor.processBlock (buffer, midi);

            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    output.push_back (buffer.getSample (ch, i));
        }

        runLengths.push_back (output.size() - runStart);
    }

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (args.text ("out", "chain-output.f32"));
    out.replaceWithData (output.data(), output.size() * sizeof (float));
    std::cout << "chain output: " << output.size() << " samples to " << out.getFullPathName() << "\n";

    if (const auto against = args.text ("against"); against.isNotEmpty())
    {
        juce::MemoryBlock earlier;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (against).loadFileAsData (earlier)
            || earlier.getSize() != output.size() * sizeof (float))
        {
            std::cout << "the earlier output is missing or of another length\n";
            return 1;
        }

        // Run by run: the largest difference, and the run's peak for scale.
        const auto* before = static_cast<const float*> (earlier.getData());
        double largest = 0.0;
        std::size_t at = 0;

        for (std::size_t r = 0; r < runLengths.size(); ++r)
        {
            double difference = 0.0, peak = 0.0;
            for (const auto end = at + runLengths[r]; at < end; ++at)
            {
                difference = std::max (difference, (double) std::abs (output[at] - before[at]));
                peak = std::max (peak, (double) std::abs (before[at]));
            }

            std::cout << "block " << runs[r].first << ", input x" << runs[r].second << ": largest difference "
                      << difference << " (peak " << peak << ")\n";
            largest = std::max (largest, difference);
        }

        std::cout << "largest difference " << largest << ": " << (largest <= 1.0e-6 ? "within" : "NOT within") << " 1e-6\n";
        return largest <= 1.0e-6 ? 0 : 1;
    }

    return 0;
}

int runChainBench (const Arguments& args)
{
    const double audioSeconds = args.number ("seconds", 8.0);

    std::cout << "<!-- counters: allocations " << (countsMalloc() ? "malloc + operator new" : "operator new only")
              << ", locks " << (countsLocks() ? "pthread_mutex_lock + trylock" : "not counted") << " -->\n\n";

    // "--tables stages" (or any comma-separated subset of chain, stages, midi) runs part of it.
    const auto tables = juce::StringArray::fromTokens (args.text ("tables", "chain,stages,midi"), ",", {});

    if (tables.contains ("chain"))
        printChainTable (audioSeconds);
    if (tables.contains ("stages"))
        printStageTable (audioSeconds);
    if (tables.contains ("midi"))
        printMidiTable (audioSeconds);
    return 0;
}
} // namespace bench
