// The factory content installed under redirected roots, and top processors that use it: the default
// preset from the factory folder, stepping through the factory presets, a user's own copy of a response
// before the machine's, a preset whose response is missing everywhere, a project that brings its preset back,
// the product's own names on disk, and every factory preset's reverb heard beside pink noise.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "core/InternalPluginTestSupport.h"
#include "core/ServiceConfig.h"
#include "core/ServiceTexts.h"
#include "core/shared_state_fixture.h"
#include "engine/ReverbTestSupport.h"
#include "engine/Hollowtap.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetLibrary.h"
#include "support/ParamTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "support/RequestRecorder.h"

#include <cmath>
#include <limits>
#include <vector>

namespace factory_content_test
{

using namespace hollowtap::test;

namespace
{
class FactoryContentTest : public SharedStateTest
{
protected:
    // An ASSERT that fails in SetUp keeps the test body from running, so no test starts without
    // the factory content.
    void SetUp() override { ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install())); }

    // The reference points into the list that presets() hands out, so it relies on that list
    // outliving the call.
    static const FactoryContent::Preset& factoryPreset (const juce::String& name)
    {
        for (const auto& p : FactoryContent::presets())
            if (p.name == name)
                return p;

        // A reference cannot say "not found", so an unknown name throws, and the test framework
        // reports the exception as a failure of the test.
        throw std::runtime_error ("no such factory preset");
    }

    /** The top scene, then the equaliser's part of it, which the equaliser applies through its own
        hand-over once the top scene has given it over. */
    static bool waitUntilReverbApplied (HollowtapProcessor& processor)
    {
        return waitUntilSceneApplied (processor) && waitUntilSceneApplied (processor.getEqualiser());
    }

    /** The processor's parameters hold the preset's values. */
    static void expectParametersOf (InternalPlugin& processor, const juce::String& name)
    {
        for (const auto& [parameter, value] : factoryPreset (name).parameters)
        {
            // The null check ends only this helper, so a missing parameter skips the preset's
            // remaining ones while the calling test goes on.
            auto* p = processor.getParameterByName (parameter);
            ASSERT_NE (p, nullptr) << parameter;
            EXPECT_NEAR (p->getParamValue(), value, 1.0e-3f) << name << ": " << parameter;
        }
    }
};
} // namespace

TEST_F (FactoryContentTest, TheSetupPutsThePresetsInTheFactoryFolderAndTheResponsesWhereTheirLinksLead)
{
    // Later tests refer to presets by name and step between neighbours, which a shorter list could
    // not serve.
    ASSERT_GE (FactoryContent::presets().size(), 3u);
    EXPECT_EQ (FactoryContent::presets().front().name, FactoryContent::defaultPresetName());

    for (const auto& preset : FactoryContent::presets())
    {
        SCOPED_TRACE (preset.name);
        const auto file = factoryPresetDir().getChildFile ("Hollowtap").getChildFile (preset.pack).getChildFile (preset.name + ".fx");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_TRUE (file.isAChildOf (root)) << "everything lands under the redirected roots";

        const auto xml = PresetFile::parse (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Preset");
        EXPECT_EQ (xml->getStringAttribute ("product_version"), "0.20");
        EXPECT_EQ (xml->getStringAttribute ("product_name"), "Hollowtap");
        EXPECT_EQ (xml->getStringAttribute ("preset_name"), preset.name);
        // A loaded preset's record does have a path, as the default preset's test checks; it must
        // therefore come from where the file was found and not from the file itself.
        EXPECT_FALSE (xml->hasAttribute ("path"));
        EXPECT_FALSE (PresetFile::hexToState (xml->getStringAttribute ("state")).isEmpty());

        const auto* asset = xml->getChildByName ("asset");
        ASSERT_NE (asset, nullptr);
        EXPECT_EQ (asset->getIntAttribute ("id"), preset.assetId);
        const auto link = asset->getStringAttribute ("download_link");
        // toString (false) leaves out any query parameters, so the link in the file has to be the
        // bare address.
        EXPECT_EQ (link, FactoryContent::responseAddress (preset.name).toString (false));
        EXPECT_TRUE (link.startsWith (ServiceConfig::serviceAddress() + "API/Media/1/Hollowtap/"));

        // The machine's copy, at the path below its downloads folder that a user's download would
        // take below theirs; nothing goes into the user's folder.
        EXPECT_FALSE (getLocalFileForDownload (juce::URL (link)).exists());
        const auto response = getFactoryFileForDownload (juce::URL (link));
        EXPECT_EQ (response, factoryDownloadsDir().getChildFile ("API/Media/1/Hollowtap").getChildFile (preset.name + ".wav"));
        ASSERT_TRUE (response.existsAsFile());

        juce::WavAudioFormat format;
        // The released stream belongs to the reader from here on; the final argument has it
        // deleted even if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (response.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
        // Length over rate gives seconds: at 48 kHz the limit is 144,000 samples.
        EXPECT_LE ((double) reader->lengthInSamples / reader->sampleRate, 3.0);
    }
}

TEST_F (FactoryContentTest, EveryResponseLinkLeadsToItsFileWithOrWithoutAServiceConfigured)
{
    for (const char* service : { "https://service.example/", "" })
    {
        const ScopedEnvironment environment ("HOLLOWTAP_SERVICE_URL", service);

        for (const auto& preset : FactoryContent::presets())
        {
            // Asked for again under each setting, so building the address and finding its file are
            // tested as a pair. The expected paths do not depend on the service, which is what
            // keeps installed responses reachable when it changes.
            const auto address = FactoryContent::responseAddress (preset.name);
            EXPECT_EQ (getFactoryFileForDownload (address), FactoryContent::responseFolder().getChildFile (preset.name + ".wav"))
                << "service \"" << service << "\", " << preset.name;
            EXPECT_EQ (getLocalFileForDownload (address), mediaDirectory().getChildFile ("1/Hollowtap").getChildFile (preset.name + ".wav"))
                << "a user's own copy would land at the same path below their downloads folder";
        }
    }
}

TEST_F (FactoryContentTest, AFreshProcessorLoadsTheDefaultPresetFromTheFactoryFolder)
{
    // Created before the processor, because the constructor already loads a preset and any request
    // it made would otherwise go unseen.
    RequestRecorder recorded;
    HollowtapProcessor processor;
    EXPECT_FALSE (processor.isSceneInFlight()) << "the constructor applies its preset whole";
    ASSERT_TRUE (waitUntilReverbApplied (processor));

    EXPECT_EQ (processor.getCurrentPresetName(), "Brickyard Underpass");
    expectParametersOf (processor, "Brickyard Underpass");
    EXPECT_TRUE (processor.meta["path"].toString().startsWith (factoryPresetDir().getFullPathName()));

    // The same file is checked at both ends: the one the processor resolves for its asset, and the
    // one the convolution was given.
    const auto response = processor.getAssetFile();
    EXPECT_EQ (response, FactoryContent::responseFolder().getChildFile ("Brickyard Underpass.wav"))
        << "a user without a copy of their own reads the machine's";
    EXPECT_TRUE (response.existsAsFile());
    EXPECT_EQ (processor.getConvolution().getRememberedFile(), response) << "the scene load hands the asset to the convolution";
    EXPECT_EQ (processor.getAssetId(), factoryPreset ("Brickyard Underpass").assetId);
    EXPECT_TRUE (recorded.of (processor.getWebClient()).empty()) << "everything needed is on disk";
    EXPECT_FALSE (downloadDirectory().exists()) << "the factory copy is read in place, never copied";

    processor.stopLoadThreads();
}

TEST_F (FactoryContentTest, NextAndPreviousStepThroughTheFactoryPresets)
{
    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilReverbApplied (processor));

    processor.getPresetLibrary().quickRefresh();
    juce::StringArray expectedNames;
    for (const auto& preset : FactoryContent::presets())
        expectedNames.add (preset.name);
    // Sorted without regard to case, the order the library must list its presets in and the order
    // the steps below follow.
    expectedNames.sort (true);
    ASSERT_EQ (processor.getPresetLibrary().getPresetNames(), expectedNames);

    struct Step { bool next; const char* expected; };
    // The walk starts at Brickyard Underpass, the first name. Two steps forward reach Glass Atrium
    // and two back return to the start; one more back wraps to Timber Loft, the last name, and one
    // forward wraps to the first again.
    const Step steps[] = { { true, "Cellar Vault" }, { true, "Glass Atrium" }, { false, "Cellar Vault" },
                           { false, "Brickyard Underpass" }, { false, "Timber Loft" }, { true, "Brickyard Underpass" } };

    for (const auto& step : steps)
    {
        if (step.next)
            processor.nextPreset();
        else
            processor.prevPreset();

        // Each step has to be applied before the next: a step starts from the current preset, and
        // that name may not change until the load is through.
        ASSERT_TRUE (waitUntilReverbApplied (processor));
        EXPECT_EQ (processor.getCurrentPresetName(), step.expected);
        expectParametersOf (processor, step.expected);
        EXPECT_EQ (processor.getConvolution().getRememberedFile().getFileNameWithoutExtension(), step.expected);
    }

    processor.stopLoadThreads();
}

TEST_F (FactoryContentTest, AUsersOwnCopyOfAResponseComesBeforeTheMachinesCopy)
{
    const auto own = mediaDirectory().getChildFile ("1/Hollowtap/Brickyard Underpass.wav");
    ASSERT_TRUE (own.getParentDirectory().createDirectory().wasOk());
    // The copy has to be in place before the processor is built, as the constructor picks its
    // response. Another preset's response serves as content, since the checks compare paths and
    // not sound.
    ASSERT_TRUE (FactoryContent::responseFolder().getChildFile ("Cellar Vault.wav").copyFileTo (own));

    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilReverbApplied (processor));

    EXPECT_EQ (processor.getAssetFile(), own);
    EXPECT_EQ (processor.getConvolution().getRememberedFile(), own);
    processor.stopLoadThreads();
}

TEST_F (FactoryContentTest, APresetWhoseResponseIsMissingEverywhereAndCannotBeFetchedIsRefusedWholeWithANotice)
{
    // Removes the machine's copy after SetUp installed it. With no user copy either, fetching is
    // the one way left to get the response.
    ASSERT_TRUE (FactoryContent::responseFolder().getChildFile ("Cellar Vault.wav").deleteFile());

    // The test run's service is a closed port, so the fetch is asked for and fails; without a
    // service there is nothing to ask, and the refusal comes at once.
    struct Row { const char* shows; bool withoutService; };
    const Row rows[] = { { "the service cannot be reached", false }, { "no service is configured", true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // The first row hands the variable its own value, so the test run's service stays; the
        // second passes nullptr instead. The isOnline() check below confirms that the row got the
        // case it is named for.
        const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", row.withoutService ? nullptr : std::getenv ("HOLLOWTAP_SERVICE_URL"));
        // Listens from before the processor exists, so a notice raised during the default load
        // would be caught by the check for none further down.
        const NoticeCapture notices;

        HollowtapProcessor processor;
        ASSERT_EQ (processor.getWebClient().isOnline(), ! row.withoutService);
        ASSERT_TRUE (waitUntilReverbApplied (processor));
        const auto playing = processor.getConvolution().getRememberedFile();
        ASSERT_EQ (playing.getFileNameWithoutExtension(), "Brickyard Underpass");

        // The response reaches the engine with the next blocks.
        const double rate = 48000.0;
        const int block = 512;
        processor.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // The buffer holds the previous block's output, so it is cleared each time to give the
        // processor silence as input.
        const auto runBlocks = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
            }
        };

        // Each poll also runs a block, because the engine picks up a waiting response only while
        // processing; waiting alone would never end. A length above 1 tells a real response from
        // the single sample that a silent one leaves.
        ASSERT_TRUE (pumpUntil ([&] {
            runBlocks (1);
            return ! processor.getConvolution().hasWaitingResponse() && processor.getConvolution().getCurrentResponseLength() > 1;
        }, eventCeilingMs));
        const int length = processor.getConvolution().getCurrentResponseLength();
        ASSERT_TRUE (notices.getTexts().isEmpty()) << notices.getTexts().joinIntoString ("\n");

        // Taken once the default response is playing, as the reference for the comparison after
        // the refusal.
        const auto stateBefore = hostStateOf (processor);
        processor.loadPreset ("Cellar Vault", false);
        EXPECT_EQ (processor.getCurrentPresetName(), "Brickyard Underpass") << "nothing changes while the response is asked for";

        // The notice marks the end of the attempt, so it is awaited first. The 20 blocks that
        // follow, 10,240 samples or about 0.2 s, give a response handed over by mistake the time
        // to show up in the engine.
        ASSERT_TRUE (pumpUntil ([&] { return ! notices.getTexts().isEmpty(); }, eventCeilingMs));
        ASSERT_TRUE (waitUntilReverbApplied (processor));
        runBlocks (20);

        EXPECT_EQ (processor.getCurrentPresetName(), "Brickyard Underpass") << "the name stays with the sound it names";
        expectParametersOf (processor, "Brickyard Underpass");
        EXPECT_TRUE (hostStateOf (processor) == stateBefore) << "a host saving now keeps what was there";
        EXPECT_EQ (processor.getConvolution().getRememberedFile(), playing);
        EXPECT_FALSE (processor.getConvolution().hasWaitingResponse());
        EXPECT_EQ (processor.getConvolution().getCurrentResponseLength(), length) << "the previous response still plays";

        // Exactly one notice is required, and by ASSERT because the next line reads the first
        // text.
        ASSERT_EQ (notices.getTexts().size(), 1) << notices.getTexts().joinIntoString ("\n");
        EXPECT_EQ (notices.getTexts()[0], "The impulse response of \"Cellar Vault\" is missing: Cellar Vault.wav. The previous one stays.");

        processor.stopLoadThreads();
    }
}

// Unlike a missing response, an unusable one does not refuse the whole preset: its name and
// settings load, and only the sound stays with the previous response. A silent file is accepted,
// but announced.
TEST_F (FactoryContentTest, AResponseOfNonFiniteOrDenormalSamplesIsRefusedWithANoticeAndASilentOneSaysItIsSilent)
{
    const NoticeCapture notices;
    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilReverbApplied (processor));

    const double rate = 48000.0;
    const int block = 512;
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto runBlocks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    };

    // Returns once the engine has taken over the waiting response, running a block per poll to let
    // it do so. It cannot be used after the silent row, whose length of 1 would keep it waiting
    // until the ceiling.
    const auto settled = [&]
    {
        return pumpUntil ([&] {
            runBlocks (1);
            return ! processor.getConvolution().hasWaitingResponse() && processor.getConvolution().getCurrentResponseLength() > 1;
        }, eventCeilingMs);
    };

    ASSERT_TRUE (settled());
    const auto playing = processor.getConvolution().getRememberedFile();
    const int length = processor.getConvolution().getCurrentResponseLength();
    ASSERT_EQ (playing.getFileNameWithoutExtension(), "Brickyard Underpass");

    // The user's own copy of the next preset's response comes before the machine's.
    const auto own = mediaDirectory().getChildFile ("1/Hollowtap/Cellar Vault.wav");

    struct Row
    {
        const char* shows;
        std::vector<float> samples;
        bool refused;
        const char* says;
    };

    // A valid impulse with one infinite sample at index 100 among 4,800, so the check has to look
    // through the samples and not just at the first or at the overall shape.
    std::vector<float> oneInf (4800, 0.0f);
    oneInf[0] = 1.0f;
    oneInf[100] = std::numeric_limits<float>::infinity();

    // 1e-42 is below the smallest normal float, about 1.2e-38, yet not zero, so that row must be
    // told apart from the silent one.
    const Row rows[] = {
        { "one infinite sample", oneInf, true, "NaN or infinite" },
        { "every sample NaN", std::vector<float> (4800, std::numeric_limits<float>::quiet_NaN()), true, "NaN or infinite" },
        { "every sample 1e-42", std::vector<float> (4800, 1.0e-42f), true, "denormal" },
        { "every sample zero", std::vector<float> (4800, 0.0f), false, "silent" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // Goes back to the default first, so that each row starts with the same response playing
        // and loading Cellar Vault is a real change of preset.
        processor.loadPreset ("Brickyard Underpass", false);
        ASSERT_TRUE (waitUntilReverbApplied (processor));
        ASSERT_TRUE (settled());
        ASSERT_EQ (processor.getConvolution().getRememberedFile(), playing);

        // Written only once the default has settled, and to the same path in every row, so each
        // load of Cellar Vault meets this row's samples.
        ASSERT_TRUE (writeFloatWav (own, monoBuffer (row.samples), rate));
        // Notices add up over the rows. The count from before the load is therefore also the index
        // of the one text this row may add.
        const auto before = notices.getTexts().size();
        processor.loadPreset ("Cellar Vault", false);
        ASSERT_TRUE (waitUntilReverbApplied (processor));
        runBlocks (20);

        EXPECT_EQ (processor.getCurrentPresetName(), "Cellar Vault") << "the preset's settings still load";
        EXPECT_FALSE (processor.getConvolution().hasWaitingResponse());
        // A refused file leaves the convolution with the earlier one. The silent file is
        // remembered as the user's own copy, with a response just one sample long.
        EXPECT_EQ (processor.getConvolution().getRememberedFile(), row.refused ? playing : own);
        EXPECT_EQ (processor.getConvolution().getCurrentResponseLength(), row.refused ? length : 1);

        const auto texts = notices.getTexts();
        ASSERT_EQ (texts.size(), before + 1) << texts.joinIntoString ("\n");
        EXPECT_TRUE (texts[before].contains ("\"Cellar Vault\"")) << texts[before];
        EXPECT_TRUE (texts[before].contains (row.says)) << texts[before];
        // Compares two truth values, so the sentence has to be there for a refused file and must
        // be absent for the silent one, which does replace the previous response.
        EXPECT_EQ (texts[before].contains ("The previous one stays"), row.refused) << texts[before];
        EXPECT_LT (texts[before].length(), ServiceTexts::noticeCharacters) << "the whole of it shows";
    }

    processor.stopLoadThreads();
}

TEST_F (FactoryContentTest, AProjectRestoreBringsBackItsPresetsOwnRecordAndResponse)
{
    // Declared outside the block so that the state outlives the processor that made it; the second
    // processor then has nothing but this block to restore from.
    juce::MemoryBlock project;
    {
        HollowtapProcessor saved;
        ASSERT_TRUE (waitUntilReverbApplied (saved));
        saved.loadPreset ("Glass Atrium", false);
        ASSERT_TRUE (waitUntilReverbApplied (saved));
        project = hostStateOf (saved);
        saved.stopLoadThreads();
    }

    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilReverbApplied (processor));
    ASSERT_EQ (processor.getCurrentPresetName(), "Brickyard Underpass");

    // Counts the records of that name in the processor's list, which shows a restore that adds a
    // second copy instead of using the one there.
    const auto recordsNamed = [&] (const juce::String& name)
    {
        int count = 0;
        for (const auto& record : processor.presets)
            count += record["name"].toString() == name ? 1 : 0;
        return count;
    };

    // The second pass restores onto a processor that already has the preset, where an asset or
    // record appended instead of replaced would show as a count of 2.
    for (int restore = 0; restore < 2; ++restore)
    {
        SCOPED_TRACE ("restore " + juce::String (restore + 1));
        restoreHostState (processor, project);
        ASSERT_TRUE (waitUntilReverbApplied (processor));

        EXPECT_EQ (processor.getCurrentPresetName(), "Glass Atrium");
        EXPECT_EQ (processor.meta["pack"].toString(), "Core");
        EXPECT_EQ (processor.getAssetId(), factoryPreset ("Glass Atrium").assetId);
        EXPECT_EQ (processor.meta.getNumChildren(), 1) << "one asset, however often the project opens";
        // ValueTree's == asks whether both refer to the same node, not whether their contents
        // match, so an equal copy of the record would fail here.
        EXPECT_EQ (processor.meta, processor.getPresetLibrary().getMetaForPreset ("Glass Atrium")) << "the preset's own record";
        expectParametersOf (processor, "Glass Atrium");
        EXPECT_EQ (processor.getConvolution().getRememberedFile(), FactoryContent::responseFolder().getChildFile ("Glass Atrium.wav"));

        EXPECT_EQ (recordsNamed ("Glass Atrium"), 1);
        EXPECT_EQ (recordsNamed ("Brickyard Underpass"), 1) << "the previous preset's record is left as it was";
        // Brickyard Underpass was current when the first restore came in. Its record must still
        // hold its own single asset, which it would not if the restored data had been written into
        // the record in use.
        const auto previous = processor.getPresetLibrary().getMetaForPreset ("Brickyard Underpass");
        EXPECT_EQ (previous.getNumChildren(), 1);
        EXPECT_EQ ((int) previous.getChildWithName ("asset")["id"], factoryPreset ("Brickyard Underpass").assetId);
    }

    processor.stopLoadThreads();
}

TEST_F (FactoryContentTest, TheHostStateAndTheSettingsFileCarryTheProductsOwnName)
{
    {
        // The inner scope ends the processor before its settings file is read below, so the
        // favourite set last must have reached the disk by then.
        HollowtapProcessor processor;
        processor.setAsMasterProcessor (true);
        ASSERT_TRUE (waitUntilReverbApplied (processor));
        // Waits for the stored settings, so that the favourite is set on top of what was loaded
        // and not before it.
        ASSERT_TRUE (pumpUntil ([&] { return processor.hasLoadedSettings(); }, eventCeilingMs));

        const auto state = hostStateOf (processor);
        const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
        EXPECT_EQ (tree.getType().toString(), "Hollowtap");
        EXPECT_EQ (tree["loaded_preset"].toString(), "Brickyard Underpass");

        processor.setFavorite (0, "Timber Loft");
    }

    const auto file = settingsDir().getChildFile ("Hollowtap.settings");
    // Has to stop the test on failure: the next line dereferences the input stream, which is null
    // for a file that cannot be opened.
    ASSERT_TRUE (file.existsAsFile());
    const auto settings = juce::ValueTree::readFromStream (*file.createInputStream());
    EXPECT_EQ (settings.getType().toString(), "Hollowtap");
    EXPECT_EQ (settings["pluginName"].toString(), "Hollowtap");
    EXPECT_EQ (settings["favorite0"].toString(), "Timber Loft");
}

namespace
{
/** Pink noise (equal energy in every octave) from white noise through a sum of one-pole filters
    whose spectrum stays within 0.05 dB of -3 dB per octave above 10 Hz; scaled to rmsDb. */
std::vector<float> pinkNoise (size_t length, double rmsDb, unsigned seed)
{
    // The white noise has a peak of 1 and the filters change its level, so the energy is summed
    // along the way and the scaling comes last. The length must not be zero, since the energy is
    // divided by it.
    const auto white = hollowtap::test::noise (length, 1.0f, seed);
    std::vector<float> pink (length);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, energy = 0;

    for (size_t i = 0; i < length; ++i)
    {
        const double w = white[i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double y = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        // Updated after y is formed, so b6 adds the previous input sample and not the current one.
        // Moving this line up would change the spectrum.
        b6 = w * 0.115926;
        pink[i] = (float) y;
        energy += y * y;
    }

    // Target amplitude over measured RMS: -18 dB is about 0.126, so noise that came out at an RMS
    // of 2 is multiplied by about 0.063.
    const auto gain = std::pow (10.0, rmsDb / 20.0) / std::sqrt (energy / (double) length);
    for (auto& x : pink)
        x = (float) (x * gain);

    return pink;
}

// RMS level of a stretch in dB relative to 1.0. The caller must keep from + length within the
// signal, as nothing checks it. The tiny constant turns pure silence into -300 dB, where the
// logarithm of zero would be minus infinity.
double levelDb (const std::vector<float>& y, size_t from, size_t length)
{
    double energy = 0.0;
    for (size_t i = from; i < from + length; ++i)
        energy += (double) y[i] * y[i];

    return 10.0 * std::log10 (energy / (double) length + 1.0e-30);
}

// The largest absolute sample in dB, so that full scale, 1.0, is exactly 0 dB and a check for less
// than 0 also rejects a sample that just touches it.
double peakDb (const std::vector<float>& y)
{
    float peak = 0.0f;
    for (auto v : y)
        peak = std::max (peak, std::abs (v));

    return 20.0 * std::log10 (peak + 1.0e-30);
}
} // namespace

TEST_F (FactoryContentTest, EveryFactoryPresetsReverbIsHeardBesideTheDryNoiseWithoutClipping)
{
    // Pink noise at -18 dBFS RMS, as program material is often levelled. Fully wet, the reverb must
    // come within 6 dB of the dry level; at the preset's own mix, its tail 100 ms after the noise stops
    // must be no more than 20 dB under what played while it ran; and nothing reaches full scale.
    const double rate = 48000.0, inputDb = -18.0;
    const int block = 512;
    const auto seconds = [rate] (double s) { return (size_t) (s * rate); };
    // Long enough for every room's response to fill up (its last second holds under a thousandth of
    // its energy), then measured over half a second.
    const size_t build = seconds (1.5), measured = seconds (0.5);
    const auto input = pinkNoise (build + measured, inputDb, 74);
    const auto each = [block] { return block; };

    for (const auto& preset : FactoryContent::presets())
    {
        SCOPED_TRACE (preset.name.toStdString());

        HollowtapProcessor processor;
        processor.setAsMasterProcessor (true);
        // The preset is loaded only after the settings are in, so that nothing they bring can
        // arrive on top of it.
        ASSERT_TRUE (pumpUntil ([&] { return processor.hasLoadedSettings(); }, eventCeilingMs));
        processor.loadPreset (preset.name, false);
        ASSERT_TRUE (waitUntilReverbApplied (processor));
        processor.prepareToPlay (rate, block);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (FactoryContent::responseFolder().getChildFile (preset.name + ".wav")));
        ASSERT_NE (reader, nullptr);
        // With the file at the processing rate, its length in samples can be compared with the
        // engine's without any conversion.
        ASSERT_EQ (reader->sampleRate, rate);
        juce::AudioBuffer<float> file (1, (int) reader->lengthInSamples);
        reader->read (&file, 0, file.getNumSamples(), 0, true, false);
        const std::vector<float> response (file.getReadPointer (0), file.getReadPointer (0) + file.getNumSamples());
        // The engine's response can be shorter than the file, so the length to wait for is worked
        // out from the trimmed samples. Measuring before that response is in use would judge the
        // wrong sound.
        ASSERT_TRUE (settleResponse (processor.getConvolution(), processor, (int) trimmedAndNormalised (response).size(), rate, block));

        auto& mix = *processor.getParameterByName ("Mix");
        // Read before the mix is changed, as it is needed again for the second run. It must lie
        // strictly between 0 and 100, or that run would have no reverb to hear or would only
        // repeat the fully wet one.
        const float ownMix = mix.getParamValue();
        ASSERT_GT (ownMix, 0.0f);
        ASSERT_LT (ownMix, 100.0f);

        mix.setParamValue (100.0f);
        const auto wet = runThrough (processor, input, each);
        const double wetDb = levelDb (wet, build, measured);
        EXPECT_NEAR (wetDb, levelDb (input, build, measured), 6.0) << "fully wet";

        mix.setParamValue (ownMix);
        // The processor still rings from the wet run, but that dies away in the 1.5 s of build-up
        // before anything is measured.
        auto played = runThrough (processor, input, each);
        // Has to follow the noise directly, with nothing processed in between: its input is
        // silent, so what comes out is the tail still held in the processor.
        const auto after = runThrough (processor, std::vector<float> (seconds (0.2), 0.0f), each);
        const double playingDb = levelDb (played, build, measured);
        // Covers 75 to 125 ms after the noise ends, about samples 3,600 to 6,000 of the silent
        // run. If the noise played at -20 dB, for example, this stretch must be at -40 dB or
        // above.
        const double tailDb = levelDb (after, seconds (0.075), seconds (0.05)); // centred on 100 ms
        EXPECT_GE (tailDb, playingDb - 20.0) << "the tail 100 ms after the noise stops, at " << ownMix << " %";

        // Joined only after both levels are taken, so that the peak check covers the noise and its
        // tail as one signal.
        played.insert (played.end(), after.begin(), after.end());
        EXPECT_LT (peakDb (wet), 0.0);
        EXPECT_LT (peakDb (played), 0.0);

        processor.stopLoadThreads();
        // Given up before the next pass creates a processor that asks for the same role.
        processor.setAsMasterProcessor (false);
    }
}

} // namespace factory_content_test
