// hollowtap_bench: performance figures for the reverb. Prints Markdown; asserts nothing about time.
//
//   hollowtap_bench chain     [--seconds S] [--tables chain,stages,midi]   the whole chain headless, then its stages
//   hollowtap_bench bundle    --bundle <Hollowtap.vst3> [--seconds S]   the same through the built bundle
//   hollowtap_bench compare   --work <folder> [--repeats N]       against ffmpeg afir and fconvolver
//   hollowtap_bench partition [--seconds S]                       uniform against non-uniform partitions
//   hollowtap_bench engine    [--seconds S]                       our engine: layouts, announced blocks, memory
//   hollowtap_bench replies                                      service replies read or refused, and how long
//   hollowtap_bench library   [--tables scan,file,browser,editor,mark,install,lookup] the content library at scale
//   hollowtap_bench modulators [--seconds S]    modulators played while their editors edit them
//
// bench/run builds it, installs the peers and runs every command.

#include "BenchCommands.h"
#include "BenchSupport.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: hollowtap_bench chain|output|bundle|compare|partition|engine|replies|library|modulators [--name value ...]\n";
    return 64;
}
} // namespace

int main (int argc, char* argv[])
{
    // Before anything of the product reads them.
    bench::redirectFoldersToScratch();

    if (argc < 2)
        return usage();

    const juce::String command (argv[1]);
    const bench::Arguments args (argc, argv, 2);
    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI framework;
        // The output check keeps FFTW's estimated plans: measured ones are chosen anew on every run
        // and differ in their round-off, which the compressor near its knee turns into differences
        // of a few 1e-6 between runs of the very same code.
        if (command != "output" && command != "modulators")
            bench::measureTransformPlans();

        if (command == "chain")
            result = bench::runChainBench (args);
        else if (command == "output")
            result = bench::writeChainOutput (args);
        else if (command == "bundle")
            result = bench::runBundleBench (args);
        else if (command == "compare")
            result = bench::runPeerComparison (args);
        else if (command == "partition")
            result = bench::runPartitionBench (args);
        else if (command == "engine")
            result = bench::runEngineBench (args);
        else if (command == "replies")
            result = bench::runReplyBench (args);
        else if (command == "modulators")
            result = bench::runModulatorBench (args);
        else if (command == "library")
            result = bench::runLibraryBench (args);
        else
            result = usage();
    }

    bench::removeScratch();
    return result;
}
