// Modulators played on a thread standing in for the audio thread while the message thread edits
// them as their editors do: a 1024-node curve whose node is dragged back to back, and a step pattern
// stroked back to back. Block times and the locks the audio thread took or waited for, against the
// same blocks with nobody editing.

#include "BenchCommands.h"
#include "BenchSupport.h"
#include "Harness.h"

#include "core/MySharedData.h"
#include "engine/modulation/CurveMod.h"
#include "engine/modulation/SeqMod.h"

#include <atomic>
#include <iostream>
#include <thread>

namespace bench
{
namespace
{
constexpr double rate = 48000.0;

/** A scene of n nodes spread evenly over 0..1 on a zigzag. */
juce::ValueTree curveScene (int n)
{
    juce::ValueTree scene ("curve");
    scene.setProperty ("numPts", n, nullptr);

    for (int i = 0; i < n; ++i)
    {
        juce::ValueTree pt ("pt" + juce::String (i));
        pt.setProperty ("x", (float) i / (float) (n - 1), nullptr);
        pt.setProperty ("y", (i % 2) == 0 ? 0.2f : 0.8f, nullptr);
        pt.setProperty ("curveType", (int) Curve::quadratic, nullptr);
        scene.appendChild (pt, nullptr);
    }

    return scene;
}

/** One move of the dragged node, as the curve editor's drag makes it: the node set under the curve's
    lock, then the display path rebuilt and announced. */
void dragOnce (Curve& curve, int index, float y)
{
    auto node = curve.getNode (index);
    node.y = y;

    {
        const juce::ScopedLock lock (curve.getLock());
        curve.setNode (index, node);
    }

    curve.refreshCurve (0.0f, 1.0f);
}

struct Row
{
    BlockTimes times;
    double locksPerBlock = 0;
    std::uint64_t waits = 0, edits = 0;
};

/** Blocks of `block` samples through mod for `seconds` of audio on a thread of their own, paced at
    the real rate, while edit runs back to back on this thread (none when null). */
Row run (AutoMod& mod, int block, double seconds, const std::function<void (int)>& edit)
{
    auto record = AutoMod::ModState::create();
    mod.addState (record);

    const int numBlocks = juce::jmax (200, (int) (seconds * rate / block));
    std::vector<double> times ((size_t) numBlocks);
    std::uint64_t locks = 0, waits = 0;
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        const double period = block / rate;
        double next = wallSeconds();

        for (int b = 0; b < numBlocks; ++b)
        {
            record->inputLevel = 0.0f;
            record->numSamples = block;

            const CountingScope counting;
            const double start = wallSeconds();
            mod.processAutomation (record);
            times[(size_t) b] = wallSeconds() - start;
            const auto counts = counting.counts();
            locks += counts.locks;
            waits += counts.waits;

            next += period;
            if (const double rest = next - wallSeconds(); rest > 0)
                std::this_thread::sleep_for (std::chrono::duration<double> (rest));
        }

        done = true;
    });

    Row row;

    while (! done)
    {
        if (edit)
            edit ((int) row.edits++);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    audio.join();
    mod.removeState (record.get());

    row.times = summarise (times);
    row.locksPerBlock = (double) locks / numBlocks;
    row.waits = waits;
    return row;
}

void printRow (const char* what, int block, const Row& row)
{
    const double budget = block / rate;
    std::cout << "| " << what << " | " << block << " | " << fixed (1000.0 * row.times.p99, 3) << " | "
              << fixed (1000.0 * row.times.max, 3) << " | " << fixed (100.0 * row.times.max / budget, 1) << " % | "
              << fixed (row.locksPerBlock, 2) << " | " << row.waits << " | " << row.edits << " |\n";
}
} // namespace

int runModulatorBench (const Arguments& args)
{
    const double seconds = args.number ("seconds", 4.0);
    juce::SharedResourcePointer<MySharedData> shared;

    std::cout << "### Modulators edited while they play (48 kHz)\n\n"
              << "Each row plays " << fixed (seconds, 1) << " s of blocks on a thread of its own, paced at the real rate; "
              << "meanwhile this (the message) thread edits back to back as the editors do, or rests. "
              << "\"locks / block\" counts the mutex calls of the audio thread, \"waits\" those that found the mutex held "
              << "(counted: " << (countsLocks() ? "yes" : "no, sanitizer build") << "). " << describeMachineNoise() << "\n\n"
              << "| modulator, editing | block | p99 ms | max ms | max / budget | locks / block | waits | edits |\n"
              << "|---|--:|--:|--:|--:|--:|--:|--:|\n";

    for (const int block : { 64, 512 })
    {
        shared->setSampleRateAndBlockSize (rate, block);

        juce::ReferenceCountedObjectPtr<CurveMod> curveMod (new CurveMod());
        curveMod->loopMode.setParamValue (1.0f);
        curveMod->rate.setParamValue (50.0f);
        curveMod->getCurve().loadScene (curveScene (Curve::maxNodes));
        const int dragged = Curve::maxNodes / 2;

        printRow ("curve of 1024 nodes, resting", block, run (*curveMod, block, seconds, {}));
        printRow ("curve of 1024 nodes, a node dragged", block,
                  run (*curveMod, block, seconds, [&] (int i) { dragOnce (curveMod->getCurve(), dragged, (float) (i % 100) / 100.0f); }));

        juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
        seq->steps.setParamValue (64.0f);
        printRow ("step pattern, resting", block, run (*seq, block, seconds, {}));
        printRow ("step pattern, stroked", block, run (*seq, block, seconds, [&] (int i)
        {
            seq->setGesturing (true);
            seq->setAutomationData ((float) (i % 97) / 97.0f, (float) (i % 13) / 6.5f - 1.0f);
        }));
        seq->setGesturing (false);
    }

    std::cout << "\n";
    return 0;
}
} // namespace bench
