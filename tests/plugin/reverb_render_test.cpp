// The built bundle as a host runs it, with the factory content installed under the test's roots
// (which the host tool inherits): the default preset's reverb at several rates, and for another user
// whose own folder is empty.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "core/FolderLayout.h"
#include "support/TestEnvironment.h"
#include "support/ToolProcess.h"

#include <cmath>

namespace reverb_render_test
{

namespace
{
/** The tool's output: exit code and everything it printed. environment: NAME=value settings for
    the tool's run only. */
std::pair<int, juce::String> runTool (juce::StringArray args, const juce::StringArray& environment = {})
{
    args.insert (0, hollowtap::test::hostTool().getFullPathName());

    if (! environment.isEmpty())
    {
        juce::StringArray withEnvironment ("/usr/bin/env");
        withEnvironment.addArray (environment);
        withEnvironment.addArray (args);
        args = withEnvironment;
    }

    const auto result = hollowtap::test::runProgram (args);
    return { result.exitCode, result.output };
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return buffer;
}

/** Level in dB of channel 0 over [from, from + seconds), against full scale. */
double windowLevelDb (const juce::AudioBuffer<float>& y, double rate, double from, double seconds)
{
    const int start = (int) (from * rate), length = (int) (seconds * rate);
    double energy = 0.0;

    for (int i = start; i < juce::jmin (start + length, y.getNumSamples()); ++i)
        energy += (double) y.getSample (0, i) * y.getSample (0, i);

    return 10.0 * std::log10 (energy / length + 1.0e-30);
}

class ReverbRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install())); }

    /** The default preset's response length in seconds. */
    static double responseSeconds()
    {
        double rate = 0.0;
        const auto response = readWav (FactoryContent::responseFolder().getChildFile (FactoryContent::defaultPresetName() + ".wav"), rate);
        return rate > 0.0 ? response.getNumSamples() / rate : 0.0;
    }

    static juce::AudioBuffer<float> renderImpulse (double rate, int block, juce::StringArray settings = {},
                                                   const juce::StringArray& environment = {})
    {
        const auto out = hollowtap::test::scratchRoot().getChildFile ("reverb-" + juce::String ((int) rate) + ".wav");
        juce::StringArray args { "render", hollowtap::test::builtBundle().getFullPathName(), "--impulse", "0.5",
                                 "--rate", juce::String ((int) rate), "--block", juce::String (block),
                                 "--tail", "4", "--out", out.getFullPathName() };
        args.addArray (settings);
        const auto [code, output] = runTool (args, environment);
        EXPECT_EQ (code, 0) << output;
        EXPECT_FALSE (output.contains ("JUCE Assertion")) << output;

        double readRate = 0.0;
        auto y = readWav (out, readRate);
        EXPECT_EQ (readRate, rate);
        return y;
    }

    /** An impulse through the default preset: reverberation fills the response's length, falls
        steadily, and is gone once the response, the pre-delay and the filters' ringing are over. */
    static void expectDecayOverTheResponse (const juce::AudioBuffer<float>& y, double rate, double length)
    {
        ASSERT_GT (y.getNumSamples(), (int) (4.0 * rate));

        const double early = windowLevelDb (y, rate, 0.1, 0.1);
        const double middle = windowLevelDb (y, rate, 0.45 * length, 0.1);
        const double late = windowLevelDb (y, rate, 0.8 * length, 0.1);
        EXPECT_GT (early, -100.0) << "a dry impulse would leave nothing here";
        EXPECT_GT (early, middle + 6.0);
        EXPECT_GT (middle, late + 6.0);
        EXPECT_LT (windowLevelDb (y, rate, length + 0.35, 0.5), -120.0);
    }
};
} // namespace

TEST_F (ReverbRender, AnImpulseThroughTheDefaultPresetDecaysOverTheResponsesLength)
{
    const double length = responseSeconds();
    ASSERT_GT (length, 0.5);

    for (const auto& [rate, block] : { std::pair { 44100.0, 256 }, std::pair { 48000.0, 512 }, std::pair { 96000.0, 1024 } })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        expectDecayOverTheResponse (renderImpulse (rate, block), rate, length);
    }
}

TEST_F (ReverbRender, AnotherUserWithAnEmptyFolderHearsTheFactoryResponse)
{
    // A user who never installed anything: an empty folder of their own, the machine's content shared.
    const auto otherUser = hollowtap::test::scratchRoot().getChildFile ("other-user-" + juce::Uuid().toDashedString());
    ASSERT_TRUE (otherUser.createDirectory().wasOk());
    ASSERT_TRUE (FactoryContent::responseFolder().getChildFile (FactoryContent::defaultPresetName() + ".wav").existsAsFile());

    const double rate = 48000.0, length = responseSeconds();
    ASSERT_GT (length, 0.5);
    expectDecayOverTheResponse (renderImpulse (rate, 512, {}, { "HOLLOWTAP_USER_DATA_ROOT=" + otherUser.getFullPathName() }),
                                rate, length);

    for (const auto& file : otherUser.findChildFiles (juce::File::findFiles, true))
        EXPECT_FALSE (file.isAChildOf (otherUser.getChildFile ("Application Support/Marrowlake Software/Downloads")))
            << "nothing is copied into the user's folder: " << file.getFullPathName();
}

TEST_F (ReverbRender, AStateCarriesTheReverbFromOneInstanceToAnother)
{
    const auto [code, output] = runTool ({ "roundtrip", hollowtap::test::builtBundle().getFullPathName(), "--set", "Mix=60",
                                           "--set", "PreDelay=30", "--set", "Hi=-6" });
    EXPECT_EQ (code, 0) << output;
    EXPECT_TRUE (output.contains ("mismatches: 0")) << output;
}

TEST_F (ReverbRender, SettingsGivenToTheHostApplyOverTheDefaultPreset)
{
    const auto y = renderImpulse (48000.0, 512, { "--set", "Mix=0" });
    ASSERT_GT (y.getNumSamples(), 48000);

    EXPECT_NEAR (y.getSample (0, 0), 1.0f, 1.0e-6f) << "the dry impulse, whole";
    EXPECT_LT (windowLevelDb (y, 48000.0, 0.01, 1.0), -140.0) << "and no reverberation";
}

} // namespace reverb_render_test
