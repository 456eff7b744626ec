// Drives the command-line host on the built bundle, as a user or a script would.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "core/FolderLayout.h"
#include "support/TestEnvironment.h"
#include "support/ToolProcess.h"
#include "core/shared_state_fixture.h"

namespace host_tool_test
{

namespace
{
using hollowtap::test::ToolResult;

// Runs the command-line host through the shared helper and hands back its exit code and output.
// The limit is in milliseconds, so a call that names none gets 120000 ms, two minutes, which also
// has to cover a real-time check over the whole preset list.
ToolResult runTool (juce::StringArray args, int timeoutMs = 120000)
{
    return hollowtap::test::runHostTool (std::move (args), timeoutMs);
}

// Looks for the text JUCE prints when a debug assertion trips. The process may carry on after one
// and still exit with 0, so the tests ask for this beside the exit code. It is an EXPECT, so the
// caller goes on to its own checks after a failure here.
void expectNoAssertions (const ToolResult& result)
{
    EXPECT_FALSE (result.output.contains ("JUCE Assertion")) << result.output;
}

juce::String bundlePath() { return hollowtap::test::builtBundle().getFullPathName(); }

/** The audio of a rendered file; empty when it cannot be read. */
juce::AudioBuffer<float> renderedAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> audio;
    // Without a reader the buffer keeps its initial zero channels and zero samples. Callers
    // therefore assert the counts before they index into the result, and a failed render shows up
    // there rather than as an out-of-range read.
    if (reader != nullptr)
    {
        // The buffer has to have its final size before the read, since the number of samples to
        // read is taken from the buffer itself. The two flags after the start position ask for the
        // left and the right channel.
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }
    return audio;
}

// Largest absolute sample difference over the channels and samples both buffers have. Anything
// beyond the shorter one is ignored and two empty buffers give 0.0, so a small result means
// "equal" only after the caller has checked that the lengths match and are not zero.
double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double worst = 0.0;
    for (int c = 0; c < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

/** One "  <index> id=<id> name="<name>" ..." line of the info listing, split into its fields. */
struct ListedParameter
{
    // The index and the normalised default start at -1, a value neither takes in a listing;
    // listedParameters overwrites both for each line it accepts.
    int index = -1;
    juce::String id, name, label, minText, maxText;
    double defaultValue = -1.0;
    bool automatable = true;
};

// Takes the text between the quotes after a key, so from ` name="Mix" label="%"` the key "label"
// gives %. The space put before the key keeps a short key such as "min" from matching the end of a
// longer one. A key that is not there gives an empty string, and the value ends at the next quote.
juce::String quotedField (const juce::String& line, const juce::String& key)
{
    return line.fromFirstOccurrenceOf (" " + key + "=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
}

// Turns the text of an info run into records, in the order the tool printed them. The tests use
// the position in the result as well as the printed index, so the order must stay as it is.
std::vector<ListedParameter> listedParameters (const juce::String& output)
{
    std::vector<ListedParameter> parameters;

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        // A parameter line is indented by two spaces and carries an id. Both are needed: the brief
        // listing's "  and ... MIDI CC parameters" line is indented too, and counting it would
        // make the brief list one longer than the host's own parameters.
        if (! line.startsWith ("  ") || ! line.contains (" id="))
            continue;

        ListedParameter p;
        // getIntValue reads the digits at the front and stops at the first other character, so the
        // trimmed line "3 id=2337 ..." gives 3.
        p.index = line.trim().getIntValue();
        // The id is printed without quotes, so it ends at the next space. It stays text, which
        // lets the tests compare it digit for digit.
        p.id = line.fromFirstOccurrenceOf (" id=", false, false).upToFirstOccurrenceOf (" ", false, false);
        p.name = quotedField (line, "name");
        p.label = quotedField (line, "label");
        p.minText = quotedField (line, "min");
        p.maxText = quotedField (line, "max");
        // Also unquoted; getDoubleValue stops at the first character that cannot belong to a
        // number, so the rest of the line does no harm. A line with no default would read as 0.0,
        // the same as a real default of 0.
        p.defaultValue = line.fromFirstOccurrenceOf (" default=", false, false).getDoubleValue();
        // The listing marks the exception, not the rule: a parameter counts as automatable unless
        // its line says otherwise.
        p.automatable = ! line.contains ("not-automatable");
        parameters.push_back (p);
    }

    return parameters;
}

// The exponent that places mid at 0.5 of the control, from ((mid - start) / (end - start)) ^ skew
// = 0.5. For -80 to 6 with 0 in the middle the proportion is 80/86, about 0.930, and the skew
// about 9.58. The mid value must lie strictly between the ends, as the logarithm is infinite at
// the start and zero at the end. The cast gives the result the precision of a float skew.
double skewForMidPoint (double start, double end, double mid)
{
    return (double) (float) (std::log (0.5) / std::log ((mid - start) / (end - start)));
}
} // namespace

TEST (HostTool, InfoListsTheIdentityBusesAndTheEightParametersFirst)
{
    // The full listing is needed here, because the last loop looks at the controller parameters
    // one by one and the brief form folds them into a single line.
    const auto result = runTool ({ "info", bundlePath(), "--all" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    expectNoAssertions (result);

    // The line break belongs to the expected text: without it a longer name or version that merely
    // begins this way would pass as well.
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
    // With -12 dB in the middle the proportion is 68/86 and the skew about 2.95, so 0 dB lies at
    // (80/86) ^ 2.95, about 0.81. The bands use 0 dB as both middle and default, which brings
    // their value back to 0.5.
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
    // Ten parameters at least: the eight, Bypass and one controller. This has to be fatal, since
    // the code below indexes up to 8 without a further check and subtracts 9 from an unsigned
    // size.
    ASSERT_GT (parameters.size(), 9u) << result.output;

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        // The printed index must agree with the position in the listing, which ties the order
        // checked here to the number a host would use.
        EXPECT_EQ (parameters[i].index, (int) i);
        EXPECT_EQ (parameters[i].id, expected[i].id);
        EXPECT_EQ (parameters[i].name, expected[i].name);
        EXPECT_EQ (parameters[i].label, expected[i].label);
        EXPECT_NEAR (parameters[i].defaultValue, expected[i].defaultValue, 1.0e-5);
        EXPECT_TRUE (parameters[i].automatable);
    }

    struct Range { double lo, hi; };
    // Matched to the parameters by position, in the same order as the expected table above: Mix,
    // Push, PreDelay, then the four bands and Out.
    const Range ranges[] = { { 0, 100 }, { 0, 20 }, { 0, 200 }, { -80, 6 }, { -80, 6 }, { -80, 6 }, { -80, 6 }, { -80, 6 } };

    for (size_t i = 0; i < std::size (ranges); ++i)
    {
        // The ends are compared as numbers read from the front of the displayed text, so a unit
        // after the number does not matter.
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
    // Everything after Bypass has to be a controller parameter. If one of them had another name
    // the count would fall short of the size less 9, and the test would fail even though that
    // parameter is not automatable.
    EXPECT_EQ (controllerParameters, parameters.size() - 9);
}

// Runs the listing twice and uses the full one as the reference for the brief one, so the number
// of controller parameters is not fixed in the test.
TEST (HostTool, InfoListsTheHostParametersAndSumsUpTheMidiControllerOnesInOneLine)
{
    const auto all = runTool ({ "info", bundlePath(), "--all" });
    ASSERT_EQ (all.exitCode, 0) << all.output;
    const auto everyOne = listedParameters (all.output);

    // A parameter goes to the controllers when it has both the name and the mark. One that is
    // called "MIDI CC" but can be automated stays with the host's own, and the count of nine below
    // would then fail.
    std::vector<ListedParameter> own, controllers;
    for (const auto& p : everyOne)
        (p.name.startsWith ("MIDI CC") && ! p.automatable ? controllers : own).push_back (p);

    // The summary checks further down use the first and the last controller, which an empty list
    // does not have.
    ASSERT_FALSE (controllers.empty());
    ASSERT_EQ (own.size(), 9u) << "the eight and Bypass";

    const auto brief = runTool ({ "info", bundlePath() });
    ASSERT_EQ (brief.exitCode, 0) << brief.output;
    expectNoAssertions (brief);

    const auto listed = listedParameters (brief.output);
    ASSERT_EQ (listed.size(), own.size()) << brief.output;
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ (listed[i].name, own[i].name);

    // The stated total still counts the folded parameters: it is compared with the full listing,
    // not with the lines that are shown.
    EXPECT_TRUE (brief.output.contains ("parameters: " + juce::String ((int) everyOne.size()) + "\n")) << brief.output;

    // Keeps the marker itself and stops at the end of the line, so the checks below cannot be met
    // by text elsewhere in the output. If the tool prints no such line the result is empty and
    // they fail.
    const auto summary = brief.output.fromFirstOccurrenceOf ("  and ", true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (summary.startsWith ("  and " + juce::String ((int) controllers.size()) + " MIDI CC parameters")) << brief.output;
    // The line gives one span of indices, from the first controller to the last, both as printed
    // in the full listing.
    EXPECT_TRUE (summary.contains ("indices " + juce::String (controllers.front().index) + " to " + juce::String (controllers.back().index)))
        << summary;
    EXPECT_TRUE (summary.contains ("--all")) << summary;
    // One line replaces all the controller lines, so the brief output is shorter by their number
    // less one. With 100 controllers the full listing would have 99 lines more. An extra or a lost
    // line anywhere else in either output breaks the sum.
    EXPECT_EQ (juce::StringArray::fromLines (brief.output).size() + (int) controllers.size() - 1,
               juce::StringArray::fromLines (all.output).size())
        << "the one line stands for every controller line";
}

TEST (HostTool, HelpPrintsTheUsageAndSucceeds)
{
    struct Case { juce::StringArray args; int exitCode; };
    // The last row runs the tool with no arguments at all. It prints the same usage, but as an
    // error with exit code 1.
    const Case cases[] = { { { "--help" }, 0 }, { { "-h" }, 0 }, { { "render", "--help" }, 0 }, { {}, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto result = runTool (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains ("usage:\n  hollowtap-host --help\n")) << result.output;
        // Compares two conditions: the complaint has to appear when the exit code is not 0, and
        // has to be absent when help was asked for.
        EXPECT_EQ (result.output.contains ("missing command or bundle"), c.exitCode != 0) << result.output;
    }
}

TEST (HostTool, RendersAGeneratedImpulseIntoAWavWithTheRequestedTail)
{
    const auto out = hollowtap::test::scratchRoot().getChildFile ("impulse.wav");
    // Uses a rate and a block size other than the tool may assume by itself, and a total length
    // that does not divide into whole blocks, so the checks below show that the options were
    // followed.
    const auto result = runTool ({ "render", bundlePath(), "--impulse", "0.5", "--rate", "44100", "--block", "256",
                                   "--tail", "0.25", "--out", out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    expectNoAssertions (result);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
    // Fatal, because the lines below go through the pointer. The reader is used directly here, as
    // the rate and the sample format are not part of the buffer renderedAudio returns.
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    // 0.5 s and 0.25 s at 44100 Hz, 33075 samples together. That is 129 blocks of 256 and 51
    // samples more, so the file must end at the requested length and not at a block's end.
    EXPECT_EQ (reader->lengthInSamples, 22050 + 11025);
    EXPECT_TRUE (reader->usesFloatingPointData);
}

TEST (HostTool, StateSavedFromOneInstanceRestoresEveryParameterInAnother)
{
    // The four settings move their parameters away from the defaults the info test lists; left at
    // its default, a parameter would match in a new instance even if nothing were restored. Two
    // are given in the parameter's own unit and two as normalised values with the "norm:" prefix,
    // so both ways of writing a value are used.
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
    // Makes the state file the check below loads. Mix is set to 40 so that the state differs from
    // what a fresh instance holds.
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
    // One given state counts twice, alone and in the overlapping loads, and the check's own state
    // once: 2 x 1 + 1 = 3. The comma and space in front keep a count such as 13 from matching.
    EXPECT_TRUE (result.output.contains (", 3 state loads,")) << result.output;
}

TEST (HostTool, BadInputsFailWithAClearMessageAndANonZeroExit)
{
    const auto scratch = hollowtap::test::scratchRoot().getChildFile ("bad-inputs");
    scratch.createDirectory();

    // A bundle whose shared object is not a library.
    const auto broken = scratch.getChildFile ("Broken.vst3");
    // The folder layout is the one a VST3 bundle has on 64-bit Linux, so the tool finds a file
    // where the library belongs and fails on loading it. This keeps the case apart from the
    // missing bundle.
    broken.getChildFile ("Contents/x86_64-linux").createDirectory();
    broken.getChildFile ("Contents/x86_64-linux/Broken.so").replaceWithText ("garbage");

    const auto notAWav = scratch.getChildFile ("noise.wav");
    // Begins with the letters of a real WAV header, so the refusal has to come from reading the
    // content and not from a wrong first word.
    notAWav.replaceWithText ("RIFF but not really");
    const auto out = scratch.getChildFile ("out.wav").getFullPathName();
    const auto notAPreset = scratch.getChildFile ("Empty.fx");
    // Well-formed XML with no state attribute. The tool itself reports this one as "no state in",
    // before there is anything to hand to the plug-in.
    notAPreset.replaceWithText ("<?xml version=\"1.0\"?>\n<Preset name=\"Empty\"/>\n");
    const auto refused = scratch.getChildFile ("Broken Room.fx");
    // This one does carry a state attribute, so it gets past the tool's own check and the refusal
    // is the plug-in's.
    refused.replaceWithText ("<?xml version=\"1.0\"?>\n<Preset name=\"Broken Room\" state=\"DEADBEEF00112233\"/>\n");

    // States that name no preset, or the default one, refused all the same: a word, random bytes,
    // and a state the host saved, cut short.
    const auto hello = scratch.getChildFile ("hello.state");
    hello.replaceWithText ("hello");
    const auto noise = scratch.getChildFile ("noise.state");
    juce::MemoryBlock noiseBytes (3000);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (75);
    for (size_t i = 0; i < noiseBytes.getSize(); ++i)
        noiseBytes[i] = (char) random.nextInt (256);
    noise.replaceWithData (noiseBytes.getData(), noiseBytes.getSize());

    const auto whole = scratch.getChildFile ("whole.state");
    // Saves a real state for the cut case. It is fatal, as without this file the case would test
    // nothing; the settling time is 0 because the sound does not matter here.
    ASSERT_EQ (runTool ({ "render", bundlePath(), "--impulse", "0.1", "--tail", "0", "--settle-ms", "0", "--out", out,
                          "--state-out", whole.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock wholeBytes;
    // The size check makes sure the 120 bytes written below are really less than the whole, so
    // that the file is a cut state and not a complete one.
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

    // The exit code tells a script what kind of failure it met: 1 for a wrong command line, 2 for
    // a bundle that cannot be loaded or a value that cannot be used, 3 for an input or state file,
    // 4 for a parameter the plug-in does not have. The last row is the contrast: a readable number
    // outside the range is clamped, reported in the output, and the render succeeds with 0.
    const Case cases[] = {
        { "missing bundle", { "info", scratch.getChildFile ("Nowhere.vst3").getFullPathName() }, 2, "no plug-in bundle" },
        { "broken bundle", { "info", broken.getFullPathName() }, 2, "not a loadable VST3 bundle" },
        { "missing input", { "render", bundlePath(), "--in", scratch.getChildFile ("absent.wav").getFullPathName(), "--out", out }, 3, "no input file" },
        { "bad WAV", { "render", bundlePath(), "--in", notAWav.getFullPathName(), "--out", out }, 3, "not a readable audio file" },
        { "unknown parameter", { "render", bundlePath(), "--impulse", "--out", out, "--set", "Wobble=3" }, 4, "unknown parameter \"Wobble\"" },
        { "unknown option", { "render", bundlePath(), "--frobnicate" }, 1, "unknown option" },
        { "no block size", { "rtcheck", bundlePath(), "--max-block", "0" }, 2, "--max-block must be 1 to 65536" },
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

// Covers numbers outside the range, values that are not finite, and text with something after the
// digits. Each must be refused with exit code 2 and a message that names the option.
TEST (HostTool, EveryNumberOptionIsCheckedAgainstTheRangeItCanUse)
{
    const auto out = hollowtap::test::scratchRoot().getChildFile ("numbers.wav").getFullPathName();

    struct Case
    {
        const char* option;
        const char* value;
        const char* says;
    };

    // A rate of 1 Hz or 0.5 Hz made each settling block sleep for minutes; NaN passed every check.
    const Case cases[] = {
        { "--rate", "1", "--rate must be 1000 to 768000 Hz" },
        { "--rate", "0.5", "--rate must be 1000 to 768000 Hz" },
        { "--rate", "nan", "--rate must be" },
        { "--rate", "inf", "--rate must be" },
        { "--rate", "800000", "--rate must be" },
        { "--rate", "48k", "--rate must be" },
        { "--noise", "nan", "--noise must be more than 0 and up to 3600 seconds" },
        { "--noise", "0", "--noise must be" },
        { "--impulse", "0", "--impulse must be more than 0" },
        { "--tail", "nan", "--tail must be 0 to 600 seconds" },
        { "--tail", "-0.5", "--tail must be" },
        { "--settle-ms", "-5", "--settle-ms must be 0 to 600000 ms, a whole number" },
        { "--settle-ms", "2.5", "--settle-ms must be" },
        { "--settle-ms", "abc", "--settle-ms must be" },
        { "--block", "0", "--block must be 1 to 65536 samples" },
        { "--block", "12abc", "--block must be" },
        { "--max-block", "65537", "--max-block must be" },
        { "--count", "0", "--count must be 1 to 64" },
        { "--wait", "-1", "--wait must be" },
        { "--reopen", "1e9", "--reopen must be" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.option) + " " + c.value);
        // The tested option comes last on an otherwise valid render command. For "--impulse 0" it
        // follows an earlier 0.1, so the later value has to be the one that is judged. Options
        // such as --count and --max-block, which other tests give to other commands, are
        // range-checked here too.
        const auto result = runTool ({ "render", bundlePath(), "--impulse", "0.1", "--out", out, c.option, c.value });
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << result.output;
        // The message has to repeat the value as it was typed: "48k" and not 48, "1e9" and not a
        // long number.
        EXPECT_TRUE (result.output.contains ("not \"" + juce::String (c.value) + "\"")) << result.output;
    }

    // The ends of the ranges are taken.
    const auto edge = runTool ({ "render", bundlePath(), "--impulse", "0.05", "--rate", "1000", "--block", "64", "--tail", "0",
                                 "--settle-ms", "0", "--out", out });
    // Rate 1000, tail 0 and settling time 0 are the lowest values allowed. At that rate 0.05 s is
    // 50 samples, so the whole render is also shorter than its one block of 64.
    EXPECT_EQ (edge.exitCode, 0) << edge.output;
}

// Bypass is set by its display text, where upper and lower case and spaces around the word make no
// difference, while a word it does not know is refused.
TEST (HostTool, BypassTakesItsOwnTextAndPassesTheInputThrough)
{
    const auto scratch = hollowtap::test::scratchRoot().getChildFile ("bypass");
    scratch.createDirectory();

    const auto renderWith = [&] (const juce::String& setting)
    {
        // The file name comes from the setting, with characters a file name may not have taken
        // out, so the renders of different settings do not overwrite one another.
        const auto out = scratch.getChildFile (juce::File::createLegalFileName (setting) + ".wav");
        const auto result = runTool ({ "render", bundlePath(), "--impulse", "0.25", "--tail", "0.25", "--settle-ms", "100",
                                       "--set", setting, "--out", out.getFullPathName() });
        // An ASSERT cannot be used in a lambda that returns a value, as it leaves the function
        // with a plain return. After a failed render the caller may get an empty buffer, hence its
        // own fatal checks on the size.
        EXPECT_EQ (result.exitCode, 0) << setting << ": " << result.output;
        expectNoAssertions (result);
        return renderedAudio (out);
    };

    // Bypassed, the impulse comes out as it went in: one unit sample, nothing after it.
    for (const auto* setting : { "Bypass=On", "Bypass=on", "Bypass= On " })
    {
        SCOPED_TRACE (setting);
        const auto audio = renderWith (setting);
        ASSERT_EQ (audio.getNumChannels(), 2);
        // More than one sample is needed, as the check after the impulse covers the range from
        // sample 1 to the end.
        ASSERT_GT (audio.getNumSamples(), 1);

        for (int c = 0; c < 2; ++c)
        {
            // The first sample may differ by rounding, but what follows must be exactly zero: the
            // smallest remainder of reverb, even one far too quiet to hear, fails the test.
            EXPECT_NEAR (audio.getSample (c, 0), 1.0f, 1.0e-6f);
            EXPECT_EQ (audio.getMagnitude (c, 1, audio.getNumSamples() - 1), 0.0f) << "no reverb";
        }
    }

    // Not bypassed, the room is heard after the impulse.
    const auto playing = renderWith ("Bypass=Off");
    ASSERT_EQ (playing.getNumChannels(), 2);
    // The counterpart to the loop above. It shows that the same command does give reverb, so the
    // zeros there come from the bypass and not from a plug-in that is silent anyway.
    EXPECT_GT (playing.getMagnitude (0, 1, playing.getNumSamples() - 1), 1.0e-4f);

    const auto wrong = runTool ({ "render", bundlePath(), "--impulse", "0.1", "--out", scratch.getChildFile ("x.wav").getFullPathName(),
                                  "--set", "Bypass=Maybe" });
    EXPECT_EQ (wrong.exitCode, 2) << wrong.output;
    EXPECT_TRUE (wrong.output.contains ("bad value for \"Bypass\"")) << wrong.output;
}

TEST (HostTool, ARenderWaitsUntilTheLoadedStatesResponsePlaysWhateverTheSettlingTime)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    // The second preset in the list, not the default: a fresh instance plays the default by
    // itself, and a render that ignored the state could then not be told from a correct one.
    const auto& chosen = FactoryContent::presets()[1];
    const auto preset = factoryPresetDir().getChildFile ("Hollowtap").getChildFile (chosen.pack).getChildFile (chosen.name + ".fx");
    ASSERT_TRUE (preset.existsAsFile());

    const auto scratch = hollowtap::test::scratchRoot().getChildFile ("sound-wait");
    scratch.createDirectory();

    const auto renderWith = [&] (const juce::String& name, const juce::StringArray& extra)
    {
        const auto out = scratch.getChildFile (name + ".wav");
        juce::StringArray args { "render", bundlePath(), "--impulse", "0.25", "--tail", "0.75", "--out", out.getFullPathName() };
        args.addArray (extra);
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        expectNoAssertions (result);

        return renderedAudio (out);
    };

    // Without any settling time the render still plays the state's own room: what a long settling
    // time gives, and not the fresh instance's room.
    const auto settled = renderWith ("settled", { "--state-in", preset.getFullPathName(), "--settle-ms", "1500" });
    const auto unsettled = renderWith ("unsettled", { "--state-in", preset.getFullPathName(), "--settle-ms", "0" });
    // Rendered without a state, as the control. It gets the long settling time too, so that it
    // differs from the first render in its room and not in how long it waited.
    const auto fresh = renderWith ("fresh", { "--settle-ms", "1500" });
    ASSERT_EQ (settled.getNumSamples(), unsettled.getNumSamples());
    ASSERT_GT (settled.getNumSamples(), 0);

    const auto peak = (double) settled.getMagnitude (0, settled.getNumSamples());
    // The control check comes first and is fatal: the rooms must differ by more than a hundredth
    // of the peak, a hundred times what is allowed below. With a peak of 0.5 that is a difference
    // above 0.005 between the rooms, against at most 0.00005 between the two renders of the state.
    // Without it, two rooms that sound alike would let the test pass.
    ASSERT_GT (largestDifference (settled, fresh), 1.0e-2 * peak) << "the two rooms can be told apart";
    EXPECT_LE (largestDifference (settled, unsettled), 1.0e-4 * peak);
}

// The order a busy machine gives, forced through the built bundle: the fresh instance's own reload
// of its default preset's response is held until the restored state's response is in. The state's
// room plays all the same, and the state written afterwards names that room and keeps no edit.
TEST (HostTool, ARestoredStatePlaysItsOwnRoomWhenTheDefaultPresetsReloadFinishesLast)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    const auto& chosen = FactoryContent::presets()[1];
    const auto defaultName = FactoryContent::defaultPresetName();
    // The forced order is given by the names of two response files, so it has a meaning only if
    // the chosen preset is not the default one.
    ASSERT_NE (chosen.name, defaultName);
    const auto preset = factoryPresetDir().getChildFile ("Hollowtap").getChildFile (chosen.pack).getChildFile (chosen.name + ".fx");
    ASSERT_TRUE (preset.existsAsFile());

    const auto scratch = hollowtap::test::scratchRoot().getChildFile ("forced-order");
    scratch.createDirectory();

    const auto render = [&] (const juce::String& name)
    {
        const auto out = scratch.getChildFile (name + ".wav");
        // Held, the preparation outlasts the state's scene, which then lands with no block run yet:
        // the render still plays the scene's settled sound, without any settling time.
        const auto result = runTool ({ "render", bundlePath(), "--impulse", "0.25", "--tail", "0.75", "--settle-ms", "0",
                                       "--state-in", preset.getFullPathName(), "--state-out", scratch.getChildFile (name + ".state").getFullPathName(),
                                       "--out", out.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        expectNoAssertions (result);

        return renderedAudio (out);
    };

    // The reference, rendered before the variable is set and with otherwise the same arguments, so
    // that the order of the loads is the one thing that differs.
    const auto quiet = render ("quiet");
    // Declared outside the block below because the audio is compared after the environment object
    // has gone.
    juce::AudioBuffer<float> forced;
    {
        // Names the default preset's response first and the chosen one's second. The braces limit
        // the setting to the forced render, so later runs in this process do not inherit the
        // order.
        const hollowtap::test::ScopedEnvironment order ("HOLLOWTAP_TEST_LOAD_ORDER", (defaultName + ".wav|" + chosen.name + ".wav").toRawUTF8());
        forced = render ("forced");
    }

    ASSERT_EQ (quiet.getNumSamples(), forced.getNumSamples());
    ASSERT_GT (quiet.getNumSamples(), 0);
    EXPECT_LE (largestDifference (quiet, forced), 1.0e-4 * quiet.getMagnitude (0, quiet.getNumSamples())) << "the state's own room";

    // The host keeps the plug-in's own state, a binary tree, encoded inside its XML: its texts are
    // looked for as bytes there.
    juce::MemoryBlock hostState;
    ASSERT_TRUE (scratch.getChildFile ("forced.state").loadFileAsData (hostState));
    // Reads the binary wrapper JUCE puts around XML and gives null for data that is not in that
    // form, hence the fatal check before the pointer is used.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (hostXml, nullptr);
    juce::MemoryBlock saved;
    // This is MemoryBlock's own base64 form, which writes the number of bytes in front of the
    // data, so a general base64 decoder would not read it. Text without that count makes the call
    // return false and ends the test here.
    ASSERT_TRUE (saved.fromBase64Encoding (hostXml->getChildElementAllSubText ("IComponent", {})));
    // Searches the raw bytes for the text in UTF-8, without its closing zero. A string search
    // would stop at the first zero byte, and a binary tree may have those well before the name.
    const auto holds = [&saved] (const juce::String& text)
    {
        const auto* begin = static_cast<const char*> (saved.getData());
        const auto* end = begin + saved.getSize();
        const auto* utf8 = text.toRawUTF8();
        return std::search (begin, end, utf8, utf8 + std::strlen (utf8)) != end;
    };
    EXPECT_TRUE (holds (chosen.name + ".wav")) << "the state names the room that played";
    // The absence checks have weight because the one before them found the chosen name: the state
    // was decoded properly, and the default's file is missing from readable data.
    EXPECT_FALSE (holds (defaultName + ".wav")) << "no room the user did not choose";
    EXPECT_FALSE (holds ("presetSound")) << "no edit the user did not make";
}

TEST (HostTool, PresetsLoadAsAHostRestoresThemAndEachPlaysItsOwnRoom)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    juce::Array<juce::File> presets;
    for (const auto& preset : FactoryContent::presets())
        presets.add (factoryPresetDir().getChildFile ("Hollowtap").getChildFile (preset.pack).getChildFile (preset.name + ".fx"));

    // The comparison below takes the preset at index 1, so the list needs two entries at least.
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
    // The loop below runs over the first render's samples and reads the same positions in the
    // second, so the lengths have to be equal.
    ASSERT_EQ (fresh.getNumSamples(), other.getNumSamples());
    ASSERT_GT (fresh.getNumSamples(), 0);

    double difference = 0.0;
    for (int c = 0; c < fresh.getNumChannels(); ++c)
        for (int i = 0; i < fresh.getNumSamples(); ++i)
            difference = std::max (difference, (double) std::abs (fresh.getSample (c, i) - other.getSample (c, i)));
    // A fixed threshold, not one scaled by the peak as in the tests above: the point is that the
    // two renders clearly differ, not how closely they agree.
    EXPECT_GT (difference, 1.0e-3) << "the preset's own response and settings are heard";

    // Every preset swapped in while audio runs, each checked by its name afterwards.
    juce::StringArray args { "rtcheck", bundlePath(), "--max-block", "512", "--settle-ms", "100" };
    // The option is repeated, once for each preset, so a single run of the check loads them all
    // into the same session.
    for (const auto& preset : presets)
        args.addArray ({ "--state-in", preset.getFullPathName() });

    const auto result = runTool (args);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    expectNoAssertions (result);
    // The same count as in the real-time test above: two loads for each given state and one for
    // the check's own. With two presets that makes 5, so a preset that was skipped shows in the
    // number.
    EXPECT_TRUE (result.output.contains (", " + juce::String (presets.size() * 2 + 1) + " state loads,")) << result.output;
}

} // namespace host_tool_test
