// The chain through the built VST3 bundle, hosted the way a host does it (the framework's VST3
// hosting; the message thread dispatching while a second thread plays the audio thread), timed the
// same way as the headless chain and set up the same way, so the two can be put side by side.
//
// The bundle takes its response from its default preset: the factory presets are written into the
// scratch folders and the default preset's response file is replaced by the benchmark's response.

#include "BenchCommands.h"
#include "Harness.h"

#include "content/FactoryContent.h"
#include "hollowtap-host/MessageThreadCalls.h"
#include "core/FolderLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

namespace bench
{
namespace
{
using host::onMessageThread;
using host::runWithMessageLoop;

constexpr std::uint32_t responseSeed = 7;
constexpr std::uint32_t noiseSeed = 11;

std::string millis (double seconds) { return fixed (1000.0 * seconds, 3); }

std::string tableRow (const std::string& what, double rate, int block, double response, const Measurement& m)
{
    return row ({ what, fixed (rate / 1000.0, 1) + " kHz", std::to_string (block), fixed (response, 0) + " s",
                  fixed (m.cpuPerSecond, 4), millis (m.times.p50), millis (m.times.p99), millis (m.times.max),
                  millis (m.budget), fixed (100.0 * m.times.p99 / m.budget, 1) + " %", fixed (m.allocationsPerBlock, 2),
                  countsLocks() ? fixed (m.locksPerBlock, 2) : "n/a" });
}

/** The headless chain at the same settings, in this process, for the side by side. */
Measurement runHeadless (double rate, int block, double responseSeconds, int numBlocks, const juce::AudioBuffer<float>& noise)
{
    auto processor = makeTopProcessor();
    processor->prepareToPlay (rate, block);

    const auto raw = decayingNoiseResponse (rate, responseSeconds, responseSeed);
    const int expected = engineLengthOf (raw);
    processor->getConvolution().loadImpulseResponse (raw, rate);

    juce::MidiBuffer midi;
    auto* p = processor.get();
    const BlockFunction process = [p, &midi] (juce::AudioBuffer<float>& b) { midi.clear(); p->processBlock (b, midi); };

    int offset = 0;
    runUntil (process, [p, expected] { return p->getConvolution().getCurrentResponseLength() == expected; }, noise, offset,
              rate, block, 0.2, 120.0);
    return measureBlocks (process, noise, offset, rate, block, numBlocks);
}
} // namespace

int runBundleBench (const Arguments& args)
{
    const juce::File bundle (args.text ("bundle"));
    const double rate = args.number ("rate", 48000.0);
    const int block = (int) args.number ("block", 512);
    const double responseSeconds = args.number ("response", 3.0);
    const double audioSeconds = args.number ("seconds", 8.0);
    const int numBlocks = blocksFor (audioSeconds, rate, block, 1000);
    const auto noise = stereoNoise (10 * (int) rate, noiseSeed);

    if (! bundle.isDirectory())
    {
        std::cerr << "hollowtap_bench: no bundle at \"" << bundle.getFullPathName() << "\" (--bundle)\n";
        return 2;
    }

    // Headless first: the scratch folders hold no preset yet, so nothing is loaded on top of it.
    const auto headless = runHeadless (rate, block, responseSeconds, numBlocks, noise);

    // The bundle's default preset, with the benchmark's response as its impulse response.
    if (const auto written = FactoryContent::writePresets (factoryPresetDir()); written.failed())
    {
        std::cerr << "hollowtap_bench: " << written.getErrorMessage() << "\n";
        return 1;
    }

    const auto raw = decayingNoiseResponse (rate, responseSeconds, responseSeed);
    const int length = engineLengthOf (raw);
    const auto responseFile = FactoryContent::responseFolder().getChildFile (FactoryContent::defaultPresetName() + ".wav");

    if (! writeFloatWav (responseFile, raw, rate))
    {
        std::cerr << "hollowtap_bench: cannot write " << responseFile.getFullPathName() << "\n";
        return 1;
    }

    // The plug-in reports its tail as the response plus 0.3 s, never under one second.
    const double expectedTail = juce::jmax (1.0, length / rate + 0.3);

    Measurement hosted;
    double tail = 0.0;
    juce::String mixText;

    const int result = runWithMessageLoop ([&]
    {
        juce::OwnedArray<juce::PluginDescription> types;
        onMessageThread ([&] { juce::VST3PluginFormat format; format.findAllTypesForFile (types, bundle.getFullPathName()); });

        if (types.isEmpty())
        {
            std::cerr << "hollowtap_bench: not a loadable VST3 bundle: " << bundle.getFullPathName() << "\n";
            return 2;
        }

        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::String error;
        onMessageThread ([&] { juce::VST3PluginFormat format; instance = format.createInstanceFromDescription (*types[0], rate, block, error); });

        if (instance == nullptr)
        {
            std::cerr << "hollowtap_bench: could not create the plug-in: " << error << "\n";
            return 2;
        }

        onMessageThread ([&]
                         {
                             auto layout = instance->getBusesLayout();
                             for (auto& set : layout.inputBuses)
                                 set = juce::AudioChannelSet::stereo();
                             for (auto& set : layout.outputBuses)
                                 set = juce::AudioChannelSet::stereo();

                             instance->setBusesLayout (layout);
                             instance->enableAllBuses();
                             instance->setRateAndBufferSizeDetails (rate, block);
                             instance->prepareToPlay (rate, block);
                         });

        const int channels = juce::jmax (2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> scratch (channels, block);
        juce::MidiBuffer midi;
        const int blockMs = juce::jmax (1, (int) (1000.0 * block / rate));

        // Blocks at about real-time pace while the default preset loads (a scene load needs both the
        // message thread and the audio thread), until the tail shows the benchmark's response.
        const auto settle = [&] (int milliseconds, bool untilLoaded)
        {
            for (int elapsed = 0; elapsed < milliseconds; elapsed += blockMs)
            {
                scratch.clear();
                midi.clear();
                instance->processBlock (scratch, midi);
                juce::Thread::sleep (blockMs);

                if (untilLoaded && elapsed % 50 < blockMs)
                {
                    onMessageThread ([&] { tail = instance->getTailLengthSeconds(); });
                    if (std::abs (tail - expectedTail) < 0.5 / rate)
                        return true;
                }
            }

            return false;
        };

        if (! settle (30000, true))
            std::cerr << "hollowtap_bench: the bundle's tail is " << tail << " s, not " << expectedTail
                      << " s: its response may not be the benchmark's\n";

        onMessageThread ([&]
                         {
                             setBenchParameters (*instance);
                             for (auto* parameter : instance->getParameters())
                                 if (parameter->getName (256) == "Mix")
                                     mixText = parameter->getCurrentValueAsText();
                         });
        settle (300, false);

        // The same loop as the headless runs; this thread is the audio thread.
        juce::AudioBuffer<float> source (channels, noise.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            source.copyFrom (ch, 0, noise, ch % 2, 0, noise.getNumSamples());

        int offset = 0;
        auto* plugin = instance.get();
        hosted = measureBlocks ([plugin, &midi] (juce::AudioBuffer<float>& b) { midi.clear(); plugin->processBlock (b, midi); },
                                source, offset, rate, block, numBlocks);

        onMessageThread ([&] { instance->releaseResources(); instance.reset(); });
        return 0;
    }, 1);

    if (result != 0)
        return result;

    std::cout << "### Through the built bundle\n\n"
              << "The bundle hosted with juce::VST3PluginFormat (processBlock called on a thread of its own while the "
              << "message thread runs), its default preset's response replaced by the benchmark's (the plug-in "
              << "reported a tail of " << fixed (tail, 4) << " s, " << fixed (expectedTail, 4) << " s expected), every "
              << "host parameter at its default and Mix at " << mixText << "; the headless chain set up the same way "
              << "in the same process. " << audioSeconds << " s of audio (at least 1000 blocks) each. Allocations "
              << "and locks through the bundle include the framework's VST3 host and plug-in wrappers.\n\n"
              << header ({ "", "rate", "block", "response", "CPU s/s", "p50 ms", "p99 ms", "max ms", "budget ms",
                           "p99 / budget", "allocs / block", "locks / block" })
              << "\n"
              << tableRow ("headless chain", rate, block, responseSeconds, headless) << "\n"
              << tableRow ("through the bundle", rate, block, responseSeconds, hosted) << "\n\n"
              << "Hosting costs " << fixed (hosted.cpuPerSecond / headless.cpuPerSecond, 3)
              << "x the headless chain's CPU.\n\n"
              << "<!-- key bundle-48k-512-3s: " << fixed (hosted.cpuPerSecond, 4) << " -->\n"
              << std::flush;

    return 0;
}
} // namespace bench
