// Drives the command-line host on the built bundle, as a user or a script would.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "core/FolderLayout.h"
#include "support/TestEnvironment.h"
#include "support/ToolProcess.h"

namespace host_tool_test
{

namespace
{
using hollowtap::test::ToolResult;

ToolResult runTool (juce::StringArray args, int timeoutMs = 120000)
{
    return hollowtap::test::runHostTool (std::move (args), timeoutMs);
}

void expectNoAssertions (const ToolResult& result)
{
    EXPECT_FALSE (result.output.contains ("JUCE Assertion")) << result.output;
}

juce::String bundlePath() { return hollowtap::test::builtBundle().getFullPathName(); }

/** One "  <index> id=<id> name="<name>" ..." line of the info listing, split into its fields. */
struct ListedParameter
{
    int index = -1;
    juce::String id, name, label, minText, maxText;
    double defaultValue = -1.0;
    bool automatable = true;
};

juce::String quotedField (const juce::String& line, const juce::String& key)
{
    return line.fromFirstOccurrenceOf (" " + key + "=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
}

std::vector<ListedParameter> listedParameters (const juce::String& output)
{
    std::vector<ListedParameter> parameters;

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (! line.startsWith ("  ") || ! line.contains (" id="))
            continue;

        ListedParameter p;
        p.index = line.trim().getIntValue();
        p.id = line.fromFirstOccurrenceOf (" id=", false, false).upToFirstOccurrenceOf (" ", false, false);
        p.name = quotedField (line, "name");
        p.label = quotedField (line, "label");
        p.minText = quotedField (line, "min");
        p.maxText = quotedField (line, "max");
        p.defaultValue = line.fromFirstOccurrenceOf (" default=", false, false).getDoubleValue();
        p.automatable = ! line.contains ("not-automatable");
        parameters.push_back (p);
    }

    return parameters;
}

double skewForMidPoint (double start, double end, double mid)
{
    return (double) (float) (std::log (0.5) / std::log ((mid - start) / (end - start)));
}
} // namespace

TEST (HostTool, InfoListsTheIdentityBusesAndTheEightParametersFirst)
{
    const auto result = runTool ({ "info", bundlePath() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    expectNoAssertions (result);

    EXPECT_TRUE (result.output.contains ("name: Hollowtap\n")) << result.output;
    EXPECT_TRUE (result.output.contains ("vendor: Marrowlake Software\n"));
    EXPECT_TRUE (result.output.contains ("version: 9.12\n"));
    EXPECT_TRUE (result.output.contains ("category: Fx\n"));
    EXPECT_TRUE (result.output.contains ("input bus 0: \"In\" Stereo (2)"));
    EXPECT_TRUE (result.output.contains ("output bus 0: \"Out\" Stereo (2)"));
    EXPECT_TRUE (result.output.contains ("accepts midi: yes"));
    EXPECT_TRUE (result.output.contains ("produces midi: yes"));
    EXPECT_FALSE (result.output.contains ("input bus 1:")) << "no side-chain bus";
    // One program, the current preset, in the plug-in's program list, as the host session test reads it
    // through the unit information; without a program-change parameter beside it.
    EXPECT_TRUE (result.output.contains ("programs: 1 (\"")) << result.output;

    // Host-facing defaults follow from each range's skew: a dB band's 0 dB sits mid-control, "Out"
    // puts -12 dB there, so its 0 dB default lies at ((0 + 80) / 86) ^ skew.
    const double bandDefault = std::pow (80.0 / 86.0, skewForMidPoint (-80, 6, 0));
    const double outDefault = std::pow (80.0 / 86.0, skewForMidPoint (-80, 6, -12));

    struct Expected
    {
        const char* id;
        const char* name;
        const char* label;
        double defaultValue;
    };

    // Ids are the VST3 wrapper's hashes of the framework identifiers "Mix", "PreGain", "PreDelay",
    // "Hi", "MidHi", "Mid", "Low" and "Volume".
    const Expected expected[] = {
        { "77372",      "Mix",      "%",  0.85 },
        { "1345061026", "Push",     "dB", 0.0 },
        { "892053696",  "PreDelay", "ms", 0.0 },
        { "2337",       "Hi",       "dB", bandDefault },
        { "74337609",   "Mid Hi",   "dB", bandDefault },
        { "77352",      "Mid",      "dB", bandDefault },
        { "76596",      "Lo",       "dB", bandDefault },
        { "420467514",  "Out",      "dB", outDefault },
    };

    const auto parameters = listedParameters (result.output);
    ASSERT_GT (parameters.size(), 9u) << result.output;

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (parameters[i].index, (int) i);
        EXPECT_EQ (parameters[i].id, expected[i].id);
        EXPECT_EQ (parameters[i].name, expected[i].name);
        EXPECT_EQ (parameters[i].label, expected[i].label);
        EXPECT_NEAR (parameters[i].defaultValue, expected[i].defaultValue, 1.0e-5);
        EXPECT_TRUE (parameters[i].automatable);
    }

    struct Range { double lo, hi; };
    const Range ranges[] = { { 0, 100 }, { 0, 20 }, { 0, 200 }, { -80, 6 }, { -80, 6 }, { -80, 6 }, { -80, 6 }, { -80, 6 } };

    for (size_t i = 0; i < std::size (ranges); ++i)
    {
        EXPECT_NEAR (parameters[i].minText.getDoubleValue(), ranges[i].lo, 1.0e-6) << parameters[i].name;
        EXPECT_NEAR (parameters[i].maxText.getDoubleValue(), ranges[i].hi, 1.0e-6) << parameters[i].name;
    }

    EXPECT_EQ (parameters[8].name, "Bypass");

    // The wrapper's controller parameters carry MIDI controllers to MIDI learn; hosts cannot automate them.
    size_t controllerParameters = 0;
    for (size_t i = 9; i < parameters.size(); ++i)
    {
        EXPECT_FALSE (parameters[i].automatable) << parameters[i].name;
        EXPECT_NE (parameters[i].name, "Program");
        controllerParameters += parameters[i].name.startsWith ("MIDI CC") ? 1 : 0;
    }
    EXPECT_EQ (controllerParameters, parameters.size() - 9);
}

TEST (HostTool, HelpPrintsTheUsageAndSucceeds)
{
    struct Case { juce::StringArray args; int exitCode; };
    const Case cases[] = { { { "--help" }, 0 }, { { "-h" }, 0 }, { { "render", "--help" }, 0 }, { {}, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto result = runTool (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains ("usage:\n  hollowtap-host --help\n")) << result.output;
        EXPECT_EQ (result.output.contains ("missing command or bundle"), c.exitCode != 0) << result.output;
    }
}

TEST (HostTool, RendersAGeneratedImpulseIntoAWavWithTheRequestedTail)
{
    const auto out = hollowtap::test::scratchRoot().getChildFile ("impulse.wav");
    const auto result = runTool ({ "render", bundlePath(), "--impulse", "0.5", "--rate", "44100", "--block", "256",
                                   "--tail", "0.25", "--out", out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    expectNoAssertions (result);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 22050 + 11025);
    EXPECT_TRUE (reader->usesFloatingPointData);
}

TEST (HostTool, StateSavedFromOneInstanceRestoresEveryParameterInAnother)
{
    const auto result = runTool ({ "roundtrip", bundlePath(), "--set", "Mix=37", "--set", "PreDelay=norm:0.6",
                                   "--set", "Out=-6", "--set", "Lo=norm:0.25" });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    expectNoAssertions (result);
    EXPECT_TRUE (result.output.contains ("mismatches: 0")) << result.output;
}

TEST (HostTool, TwoInstancesLoadAndRunInOneProcess)
{
    const auto result = runTool ({ "instances", bundlePath(), "--count", "2" });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    expectNoAssertions (result);
    EXPECT_TRUE (result.output.contains ("instance 1:")) << result.output;
}

TEST (HostTool, TheRealTimeCheckPlaysEveryBlockSizeAndLoadsStatesWhileAudioRuns)
{
    const auto state = hollowtap::test::scratchRoot().getChildFile ("rtcheck.state");
    const auto saved = runTool ({ "render", bundlePath(), "--impulse", "0.1", "--tail", "0", "--settle-ms", "100",
                                  "--set", "Mix=40", "--out", state.withFileExtension ("wav").getFullPathName(),
                                  "--state-out", state.getFullPathName() });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    const auto result = runTool ({ "rtcheck", bundlePath(), "--max-block", "2048", "--settle-ms", "100",
                                   "--state-in", state.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    expectNoAssertions (result);

    // The given state is loaded on its own and with the overlapping loads, then the check's own
    // state makes the round trip.
    EXPECT_TRUE (result.output.contains ("sizes from 1 to 2048 samples")) << result.output;
    EXPECT_TRUE (result.output.contains (", 3 state loads,")) << result.output;
}

TEST (HostTool, BadInputsFailWithAClearMessageAndANonZeroExit)
{
    const auto scratch = hollowtap::test::scratchRoot().getChildFile ("bad-inputs");
    scratch.createDirectory();

    // A bundle whose shared object is not a library.
    const auto broken = scratch.getChildFile ("Broken.vst3");
    broken.getChildFile ("Contents/x86_64-linux").createDirectory();
    broken.getChildFile ("Contents/x86_64-linux/Broken.so").replaceWithText ("garbage");

    const auto notAWav = scratch.getChildFile ("noise.wav");
    notAWav.replaceWithText ("RIFF but not really");
    const auto out = scratch.getChildFile ("out.wav").getFullPathName();
    const auto notAPreset = scratch.getChildFile ("Empty.fx");
    notAPreset.replaceWithText ("<?xml version=\"1.0\"?>\n<Preset name=\"Empty\"/>\n");
    const auto refused = scratch.getChildFile ("Broken Room.fx");
    refused.replaceWithText ("<?xml version=\"1.0\"?>\n<Preset name=\"Broken Room\" state=\"DEADBEEF00112233\"/>\n");

    // States that name no preset, or the default one, refused all the same: a word, random bytes,
    // and a state the host saved, cut short.
    const auto hello = scratch.getChildFile ("hello.state");
    hello.replaceWithText ("hello");
    const auto noise = scratch.getChildFile ("noise.state");
    juce::MemoryBlock noiseBytes (3000);
    juce::Random random (75);
    for (size_t i = 0; i < noiseBytes.getSize(); ++i)
        noiseBytes[i] = (char) random.nextInt (256);
    noise.replaceWithData (noiseBytes.getData(), noiseBytes.getSize());

    const auto whole = scratch.getChildFile ("whole.state");
    ASSERT_EQ (runTool ({ "render", bundlePath(), "--impulse", "0.1", "--tail", "0", "--settle-ms", "0", "--out", out,
                          "--state-out", whole.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock wholeBytes;
    ASSERT_TRUE (whole.loadFileAsData (wholeBytes) && wholeBytes.getSize() > 120);
    const auto cut = scratch.getChildFile ("cut.state");
    cut.replaceWithData (wholeBytes.getData(), 120);

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        const char* message;
    };

    const Case cases[] = {
        { "missing bundle", { "info", scratch.getChildFile ("Nowhere.vst3").getFullPathName() }, 2, "no plug-in bundle" },
        { "broken bundle", { "info", broken.getFullPathName() }, 2, "not a loadable VST3 bundle" },
        { "missing input", { "render", bundlePath(), "--in", scratch.getChildFile ("absent.wav").getFullPathName(), "--out", out }, 3, "no input file" },
        { "bad WAV", { "render", bundlePath(), "--in", notAWav.getFullPathName(), "--out", out }, 3, "not a readable audio file" },
        { "unknown parameter", { "render", bundlePath(), "--impulse", "--out", out, "--set", "Wobble=3" }, 4, "unknown parameter \"Wobble\"" },
        { "unknown option", { "render", bundlePath(), "--frobnicate" }, 1, "unknown option" },
        { "no block size", { "rtcheck", bundlePath(), "--max-block", "0" }, 1, "--max-block must be 1..65536" },
        { "missing state", { "rtcheck", bundlePath(), "--state-in", scratch.getChildFile ("absent.state").getFullPathName() }, 3, "no state in" },
        { "preset without a state", { "rtcheck", bundlePath(), "--state-in", notAPreset.getFullPathName() }, 3, "no state in" },
        { "state the plug-in refuses", { "render", bundlePath(), "--impulse", "--out", out, "--state-in", refused.getFullPathName() },
          3, "refused the state" },
        { "a word as a state", { "render", bundlePath(), "--impulse", "--out", out, "--state-in", hello.getFullPathName() },
          3, "refused the state" },
        { "random bytes as a state", { "render", bundlePath(), "--impulse", "--out", out, "--state-in", noise.getFullPathName() },
          3, "refused the state" },
        { "a saved state cut short", { "render", bundlePath(), "--impulse", "--out", out, "--state-in", cut.getFullPathName() },
          3, "refused the state" },
        { "unreadable value", { "render", bundlePath(), "--impulse", "--out", out, "--set", "Mix=abc" }, 2, "bad value for \"Mix\"" },
        { "a number with something after it", { "render", bundlePath(), "--impulse", "--out", out, "--set", "Mix=5abc" }, 2, "bad value for \"Mix\"" },
        { "unreadable normalised value", { "render", bundlePath(), "--impulse", "--out", out, "--set", "Mix=norm:x" }, 2, "bad value for \"Mix\"" },
        { "a value beyond the range", { "render", bundlePath(), "--impulse", "0.1", "--tail", "0", "--out", out, "--set", "Mix=-5" },
          0, "clamped to 0%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = runTool (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
    }
}

TEST (HostTool, PresetsLoadAsAHostRestoresThemAndEachPlaysItsOwnRoom)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    juce::Array<juce::File> presets;
    for (const auto& preset : FactoryContent::presets())
        presets.add (factoryPresetDir().getChildFile ("Hollowtap").getChildFile (preset.pack).getChildFile (preset.name + ".fx"));

    ASSERT_GE (presets.size(), 2);
    for (const auto& preset : presets)
        ASSERT_TRUE (preset.existsAsFile()) << preset.getFullPathName();

    const auto scratch = hollowtap::test::scratchRoot().getChildFile ("preset-renders");
    scratch.createDirectory();

    const auto renderWith = [&] (const juce::String& name, const juce::StringArray& extra)
    {
        const auto out = scratch.getChildFile (name + ".wav");
        juce::StringArray args { "render", bundlePath(), "--impulse", "0.25", "--tail", "0.75", "--out", out.getFullPathName() };
        args.addArray (extra);
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        expectNoAssertions (result);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        juce::AudioBuffer<float> audio;
        if (reader != nullptr)
        {
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }
        return audio;
    };

    // A fresh instance plays the default preset; another preset, loaded from its file, plays its own
    // room.
    const auto fresh = renderWith ("fresh", {});
    const auto other = renderWith ("other", { "--state-in", presets[1].getFullPathName() });
    ASSERT_EQ (fresh.getNumSamples(), other.getNumSamples());
    ASSERT_GT (fresh.getNumSamples(), 0);

    double difference = 0.0;
    for (int c = 0; c < fresh.getNumChannels(); ++c)
        for (int i = 0; i < fresh.getNumSamples(); ++i)
            difference = std::max (difference, (double) std::abs (fresh.getSample (c, i) - other.getSample (c, i)));
    EXPECT_GT (difference, 1.0e-3) << "the preset's own response and settings are heard";

    // Every preset swapped in while audio runs, each checked by its name afterwards.
    juce::StringArray args { "rtcheck", bundlePath(), "--max-block", "512", "--settle-ms", "100" };
    for (const auto& preset : presets)
        args.addArray ({ "--state-in", preset.getFullPathName() });

    const auto result = runTool (args);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    expectNoAssertions (result);
    EXPECT_TRUE (result.output.contains (", " + juce::String (presets.size() * 2 + 1) + " state loads,")) << result.output;
}

} // namespace host_tool_test
