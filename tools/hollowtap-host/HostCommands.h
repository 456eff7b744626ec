#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

/** The command-line host's commands. Each runs with a live message loop on the main thread; the
    audio work runs on a separate thread, as in a real host. */
namespace host
{
enum ExitCode
{
    ok = 0,
    usageError = 1,
    loadError = 2,
    badValue = 2,          // a --set value the parameter does not read, a number flag out of its range
    inputError = 3,
    unknownParameter = 4,
    stateMismatch = 5,
    processingError = 6,
    noDisplay = 7
};

struct Options
{
    juce::String command;
    juce::File bundle;
    juce::File input, output, stateIn, stateOut;
    juce::Array<juce::File> stateFiles;  // every --state-in, in order (rtcheck swaps between them)
    juce::String generator;              // "impulse", "noise" or empty for --in
    double generatorSeconds = 1.0;
    double sampleRate = 0.0;             // 0: the input file's rate, else 48000
    int blockSize = 512;
    int largestBlock = 16384;            // rtcheck: prepared size and largest block
    bool blockOnPurpose = false;         // rtcheck: only allocate once in a real-time context
    double tailSeconds = 2.0;
    int settleMs = 600;
    int instances = 2;
    bool countGiven = false;
    juce::Point<int> windowSize;         // snapshot: the size a user drags the window to (0: none)
    int waitMs = 1000;                   // snapshot: time with the editor open before the pixels are read
    int reopen = 0;                      // snapshot: editors opened and closed before the one read
    bool allParameters = false;          // info: each MIDI controller parameter too, not only their count
    juce::Array<juce::Point<int>> clicks; // snapshot: left clicks at editor positions, in order, before the read
    juce::StringPairArray settings;      // parameter name -> value text (or "norm:x")
    juce::StringArray settingOrder;
};

/** Parses argv; returns false with a message and the exit code for bad arguments: badValue for a
    number flag whose value is not a number the tool can use, usageError for anything else. */
bool parseOptions (const juce::StringArray& args, Options& options, juce::String& error, int& exitCode);

juce::String usage();

/** Runs one command; the return value is the process exit code. Message thread. */
int run (const Options& options);
} // namespace host
