#pragma once

#include <juce_core/juce_core.h>

namespace bench
{
/** "--name value" pairs after the command word. */
class Arguments
{
public:
    Arguments (int argc, char* argv[], int first)
    {
        for (int i = first; i + 1 < argc; i += 2)
            values.set (juce::String (argv[i]).trimCharactersAtStart ("-"), juce::String::fromUTF8 (argv[i + 1]));
    }

    juce::String text (const juce::String& name, const juce::String& fallback = {}) const
    {
        return values.getValue (name, fallback);
    }

    double number (const juce::String& name, double fallback) const
    {
        return values.containsKey (name) ? values[name].getDoubleValue() : fallback;
    }

private:
    juce::StringPairArray values;
};

/** The whole chain headless over rates, blocks and response lengths, then its stages. */
int runChainBench (const Arguments&);

/** The chain's output over fixed input, written raw (--out) and compared with an earlier one
    (--against): a check that a change keeps the chain's samples. */
int writeChainOutput (const Arguments&);

/** The built bundle hosted through the framework's VST3 hosting (--bundle path). */
int runBundleBench (const Arguments&);

/** Our convolution stage and chain against ffmpeg's afir and zita-convolver's fconvolver on the same
    response and the same noise (--work folder for the files). */
int runPeerComparison (const Arguments&);

/** The engine's partitioning: uniform against non-uniform heads of 64 to 8192 samples. */
int runPartitionBench (const Arguments&);

/** The content library at scale: the audio scan, a large library file, the browser's local search
    and merge, an editor opening over many presets, and a pack install (--tables scan,file,browser,editor,mark,install,lookup). */
int runLibraryBench (const Arguments&);

/** The library's table of a pack installed through its installer against on the message thread
    (PackInstallBench.cpp); the pack is made in scratch. */
void packInstallTable (const juce::File& scratch);

/** The stage's own engine: partition layouts, announced maximum against actual blocks, memory, late
    results. */
int runEngineBench (const Arguments&);

/** Modulators played while the message thread edits them as their editors do: block times, locks
    and waits of the audio thread (--seconds per row). */
int runModulatorBench (const Arguments&);

/** Service replies of hostile shapes up to the client's size cap: read or refused, and how long. */
int runReplyBench (const Arguments&);
} // namespace bench
