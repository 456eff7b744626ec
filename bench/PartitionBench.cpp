// How the convolution engine should partition a long response: juce::dsp::Convolution's default
// (uniform partitions of the block size) against its non-uniform form (uniform block-size partitions
// for a head of H samples, then partitions of H for the rest), all without latency, on a 3 s
// response at 48 kHz. Every variant's output is checked against the uniform engine's.

#include "BenchCommands.h"
#include "Harness.h"

#include <algorithm>
#include <iostream>
#include <optional>

namespace bench
{
namespace
{
// Builds one engine per partitioning for a given block size, records each one's answer to a short
// check noise, then times them all on a longer noise in alternating rounds. The records become
// results in the order of the head table, and both the report and the final choice find variants
// by that position. The whole measurement runs once per block size, and nothing is printed until
// both runs are done. The choice is made on the 128-sample results alone; the 512-sample figures
// of the same head are only quoted beside it.
constexpr double rate = 48000.0;
constexpr std::uint32_t responseSeed = 7;
constexpr std::uint32_t noiseSeed = 11;
constexpr std::uint32_t checkSeed = 23;
// The uniform entry must stay first: the check outputs are compared with the first variant's, and
// the report takes its uniform figures from the first result.
constexpr int heads[] = { 0, 64, 128, 256, 512, 1024, 2048, 4096, 8192 }; // 0: uniform
constexpr int rounds = 3;

// What is left of a variant once its engine is gone: the figures the tables and the choice read.
// The peak is the uniform engine's, so it is the same in each result of one block size.
struct VariantResult
{
    int head = 0;
    Measurement measurement; // medians over the rounds (max: the largest)
    double maxDifference = 0, peak = 0;
    bool loaded = false;
};

// A live engine with its state between rounds. The process function holds a bare pointer to the
// engine, so the two have to live and die together, as they do here.
struct Variant
{
    int head = 0;
    std::unique_ptr<juce::dsp::Convolution> engine;
    BlockFunction process;
    // False when the wait ended before the engine reported the expected response length; such a
    // variant cannot be chosen.
    bool loaded = false;
    juce::AudioBuffer<float> checkOutput;
    std::vector<Measurement> rounds;
    // Position in the timing noise, carried from one round to the next. The warm-up and the check
    // use a local offset instead, so each variant starts its first round at 0.
    int offset = 0;
};

// A head of 0 is only a marker for the default constructor and is never passed on as a partition
// size.
std::unique_ptr<juce::dsp::Convolution> makeEngine (int head)
{
    if (head == 0)
        return std::make_unique<juce::dsp::Convolution>();

    return std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { head });
}

/** A prepared engine of the variant playing the 3 s response, with the check signal's output from a
    clean start. */
std::unique_ptr<Variant> prepareVariant (int head, int block, const juce::AudioBuffer<float>& check)
{
    auto variant = std::make_unique<Variant>();
    variant->head = head;
    variant->engine = makeEngine (head);
    auto* engine = variant->engine.get();
    engine->prepare ({ rate, (juce::uint32) block, 2 });

    auto raw = decayingNoiseResponse (rate, 3.0, responseSeed);
    // The length has to be taken before the buffer is moved into the engine. Trimming can shorten
    // the response, so the wait below compares with the length the engine will play, not with the
    // raw 3 s.
    const int expected = engineLengthOf (raw);
    engine->loadImpulseResponse (std::move (raw), rate, juce::dsp::Convolution::Stereo::no,
                                 juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);

    // Processes in place: the block handed in is overwritten with the convolved output.
    variant->process = [engine] (juce::AudioBuffer<float>& b)
    {
        juce::dsp::AudioBlock<float> audio (b);
        engine->process (juce::dsp::ProcessContextReplacing<float> (audio));
    };

    // Silence until the response is in place and the crossfade is over, then a clean start.
    juce::AudioBuffer<float> silence (2, block);
    silence.clear();
    int offset = 0;
    // The response is loaded in the background and taken up while blocks are processed, so the
    // engine has to be kept running here; merely waiting would not bring it in.
    variant->loaded = runUntil (variant->process, [engine, expected] { return engine->getCurrentIRSize() == expected; },
                                silence, offset, rate, block, 0.2, 120.0);
    engine->reset();

    // The warm-up moved the offset on. From 0 again, sample i of the check output answers the same
    // input in every variant, which the sample by sample comparison needs.
    offset = 0;
    variant->checkOutput.setSize (2, check.getNumSamples());
    variant->checkOutput.clear();
    // The 192000 check samples divide evenly into 1500 blocks of 128 or 375 of 512, so no tail is
    // left unprocessed.
    measureBlocks (variant->process, check, offset, rate, block, check.getNumSamples() / block, &variant->checkOutput);
    return variant;
}

// Takes its own copy to sort. With three rounds it returns the middle value; an even count would
// give the upper of the two middle ones.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// All engines are prepared and checked before the first timed round. With the default 8 s, a round
// is 128000 samples: 1000 blocks of 128, but only 250 of 512, where the minimum of 700 takes over.
std::vector<VariantResult> runBlock (int block, double audioSeconds, const juce::AudioBuffer<float>& noise,
                                     const juce::AudioBuffer<float>& check)
{
    std::vector<std::unique_ptr<Variant>> variants;
    for (const int head : heads)
        variants.push_back (prepareVariant (head, block, check));

    // Rounds in which every variant takes its turn, so that a slow spell of the machine does not fall
    // on one variant alone; the median round counts.
    for (int round = 0; round < rounds; ++round)
        for (auto& v : variants)
            v->rounds.push_back (measureBlocks (v->process, noise, v->offset, rate, block,
                                                blocksFor (audioSeconds / rounds, rate, block, 700)));

    const auto& uniform = variants.front()->checkOutput;
    const double peak = uniform.getMagnitude (0, uniform.getNumSamples());
    std::vector<VariantResult> results;

    for (const auto& v : variants)
    {
        VariantResult r;
        r.head = v->head;
        r.loaded = v->loaded;
        r.peak = peak;

        // Compared at zero lag without alignment, so a variant that delayed its output would show
        // a large difference. The uniform engine is compared with itself and gives 0.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < uniform.getNumSamples(); ++i)
                r.maxDifference = juce::jmax (r.maxDifference, (double) std::abs (v->checkOutput.getSample (ch, i) - uniform.getSample (ch, i)));

        // Each figure gets its own median, so the CPU and p99 of one row may come from different
        // rounds. Round p99s of 0.4, 0.9 and 0.5 ms give 0.5 ms, while the maximum keeps the worst
        // block of all rounds and allocations are averaged.
        std::vector<double> cpu, p50, p99;
        for (const auto& m : v->rounds)
        {
            cpu.push_back (m.cpuPerSecond);
            p50.push_back (m.times.p50);
            p99.push_back (m.times.p99);
            r.measurement.times.max = juce::jmax (r.measurement.times.max, m.times.max);
            r.measurement.allocationsPerBlock += m.allocationsPerBlock / (double) v->rounds.size();
        }

        r.measurement.cpuPerSecond = median (cpu);
        r.measurement.times.p50 = median (p50);
        r.measurement.times.p99 = median (p99);
        results.push_back (r);
    }

    return results;
}

std::string name (int head) { return head == 0 ? "uniform (default)" : "non-uniform, head " + std::to_string (head); }
std::string millis (double seconds) { return fixed (1000.0 * seconds, 3); }
} // namespace

int runPartitionBench (const Arguments& args)
{
    const double audioSeconds = args.number ("seconds", 8.0);
    const auto noise = stereoNoise (10 * (int) rate, noiseSeed);
    const auto check = stereoNoise (4 * (int) rate, checkSeed);
    // The order matters: below, the first results are read as the 128-sample ones and the second
    // as the 512-sample ones.
    const int blocks[] = { 128, 512 };

    std::vector<VariantResult> results[2];
    for (int i = 0; i < 2; ++i)
        results[i] = runBlock (blocks[i], audioSeconds, noise, check);

    std::cout << "### Partitioning of the convolution engine (48 kHz, 3 s response, no latency)\n\n"
              << "juce::dsp::Convolution alone, stereo noise in. Each variant runs " << rounds << " times "
              << fixed (audioSeconds / rounds, 1) << " s of audio (at least 700 blocks), the variants taking turns; "
              << "CPU, p50 and p99 are the median round's, max the largest block of all. \"max |diff|\" is the largest difference of a variant's output from the uniform engine's "
              << "over 4 s of another noise, from a clean start; the peak output there is about "
              << fixed (results[0][0].peak, 3) << ". " << describeMachineNoise() << "\n\n";

    for (int i = 0; i < 2; ++i)
    {
        // The time a block lasts at the running rate: 2.667 ms for 128 samples, 10.667 ms for 512.
        const double budget = blocks[i] / rate;
        std::cout << "Blocks of " << blocks[i] << " (budget " << millis (budget) << " ms):\n\n"
                  << header ({ "partitioning", "CPU s/s", "p50 ms", "p99 ms", "max ms", "p99 / budget", "max |diff|",
                               "allocs / block" })
                  << "\n";

        for (const auto& r : results[i])
            std::cout << row ({ name (r.head), fixed (r.measurement.cpuPerSecond, 4), millis (r.measurement.times.p50),
                                millis (r.measurement.times.p99), millis (r.measurement.times.max),
                                fixed (100.0 * r.measurement.times.p99 / budget, 1) + " %",
                                r.head == 0 ? std::string ("reference") : juce::String (r.maxDifference, 2, true).toStdString(),
                                r.loaded ? fixed (r.measurement.allocationsPerBlock, 2) : "n/a" })
                      << "\n";

        std::cout << "\n";
    }

    // The choice: the lowest mean cost at 128-sample blocks whose 99th percentile block stays under a
    // quarter of the 128-sample budget.
    const double limit = 0.25 * 128.0 / rate;
    // Stays empty when no variant meets the limit, which works out at 0.667 ms.
    std::optional<VariantResult> chosen;

    // An engine still without the full response would look cheap, so unloaded variants are passed
    // over. The comparison is strict: on equal cost the earlier entry, with the smaller head, is
    // kept.
    for (const auto& r : results[0])
        if (r.loaded && r.measurement.times.p99 < limit && (! chosen || r.measurement.cpuPerSecond < chosen->measurement.cpuPerSecond))
            chosen = r;

    const auto& uniform = results[0][0];

    if (chosen)
    {
        // Both result lists follow the head table, so the chosen head's index there finds its
        // 512-sample result; a head of 256 is index 3. The search cannot fail, since the head was
        // copied from that table.
        const auto& at512 = results[1][(std::size_t) std::distance (std::begin (heads), std::find (std::begin (heads), std::end (heads), chosen->head))];
        // The factor is uniform cost over chosen cost, so above 1 the chosen variant is cheaper,
        // and it is 1.00 when the uniform engine itself wins. The key lines are HTML comments,
        // which rendered Markdown does not show.
        std::cout << "**Chosen: " << name (chosen->head) << "** — at 128-sample blocks "
                  << fixed (chosen->measurement.cpuPerSecond, 4) << " CPU s/s (uniform "
                  << fixed (uniform.measurement.cpuPerSecond, 4) << ", "
                  << fixed (uniform.measurement.cpuPerSecond / chosen->measurement.cpuPerSecond, 2) << "x), p99 "
                  << millis (chosen->measurement.times.p99) << " ms against a limit of " << millis (limit)
                  << " ms; at 512-sample blocks " << fixed (at512.measurement.cpuPerSecond, 4) << " CPU s/s (uniform "
                  << fixed (results[1][0].measurement.cpuPerSecond, 4) << "), p99 " << millis (at512.measurement.times.p99)
                  << " ms.\n"
                  << "<!-- key chosen-head: " << chosen->head << " -->\n"
                  << "<!-- key chosen-head-cpu-128: " << fixed (chosen->measurement.cpuPerSecond, 4) << " -->\n"
                  << "<!-- key uniform-cpu-128: " << fixed (uniform.measurement.cpuPerSecond, 4) << " -->\n"
                  << "<!-- key chosen-head-p99-128: " << millis (chosen->measurement.times.p99) << " -->\n"
                  << "<!-- key chosen-head-cpu-512: " << fixed (at512.measurement.cpuPerSecond, 4) << " -->\n"
                  << "<!-- key uniform-cpu-512: " << fixed (results[1][0].measurement.cpuPerSecond, 4) << " -->\n\n";
    }
    else
    {
        // No key lines are written in this case, and the run still returns 0.
        std::cout << "**No variant keeps its p99 block time under " << millis (limit) << " ms at 128-sample blocks.**\n\n";
    }

    return 0;
}
} // namespace bench
