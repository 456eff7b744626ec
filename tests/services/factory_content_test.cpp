// The factory content installed under redirected roots, and top processors that use it: the default
// preset from the factory folder, stepping through the factory presets, a user's own copy of a response
// before the machine's, a response that is missing everywhere, a project that brings its preset back,
// and the product's own names on disk.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "core/InternalPluginTestSupport.h"
#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "engine/Hollowtap.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetLibrary.h"
#include "support/ParamTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "support/RequestRecorder.h"

namespace factory_content_test
{

using namespace hollowtap::test;

namespace
{
class FactoryContentTest : public SharedStateTest
{
protected:
    void SetUp() override { ASSERT_TRUE (FactoryContent::install().wasOk()); }

    static const FactoryContent::Preset& factoryPreset (const juce::String& name)
    {
        for (const auto& p : FactoryContent::presets())
            if (p.name == name)
                return p;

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
            auto* p = processor.getParameterByName (parameter);
            ASSERT_NE (p, nullptr) << parameter;
            EXPECT_NEAR (p->getParamValue(), value, 1.0e-3f) << name << ": " << parameter;
        }
    }
};
} // namespace

TEST_F (FactoryContentTest, TheSetupPutsThePresetsInTheFactoryFolderAndTheResponsesWhereTheirLinksLead)
{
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
        EXPECT_FALSE (xml->hasAttribute ("path"));
        EXPECT_FALSE (PresetFile::hexToState (xml->getStringAttribute ("state")).isEmpty());

        const auto* asset = xml->getChildByName ("asset");
        ASSERT_NE (asset, nullptr);
        EXPECT_EQ (asset->getIntAttribute ("id"), preset.assetId);
        const auto link = asset->getStringAttribute ("download_link");
        EXPECT_EQ (link, FactoryContent::responseAddress (preset.name).toString (false));
        EXPECT_TRUE (link.startsWith (ServiceConfig::serviceAddress() + "API/Media/1/Hollowtap/"));

        // The machine's copy, at the path below its downloads folder that a user's download would
        // take below theirs; nothing goes into the user's folder.
        EXPECT_FALSE (getLocalFileForDownload (juce::URL (link)).exists());
        const auto response = getFactoryFileForDownload (juce::URL (link));
        EXPECT_EQ (response, factoryDownloadsDir().getChildFile ("API/Media/1/Hollowtap").getChildFile (preset.name + ".wav"));
        ASSERT_TRUE (response.existsAsFile());

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (response.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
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
    RequestRecorder recorded;
    HollowtapProcessor processor;
    EXPECT_FALSE (processor.isSceneInFlight()) << "the constructor applies its preset whole";
    ASSERT_TRUE (waitUntilReverbApplied (processor));

    EXPECT_EQ (processor.getCurrentPresetName(), "Brickyard Underpass");
    expectParametersOf (processor, "Brickyard Underpass");
    EXPECT_TRUE (processor.meta["path"].toString().startsWith (factoryPresetDir().getFullPathName()));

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
    expectedNames.sort (true);
    ASSERT_EQ (processor.getPresetLibrary().getPresetNames(), expectedNames);

    struct Step { bool next; const char* expected; };
    const Step steps[] = { { true, "Cellar Vault" }, { true, "Glass Atrium" }, { false, "Cellar Vault" },
                           { false, "Brickyard Underpass" }, { false, "Timber Loft" }, { true, "Brickyard Underpass" } };

    for (const auto& step : steps)
    {
        if (step.next)
            processor.nextPreset();
        else
            processor.prevPreset();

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
    ASSERT_TRUE (FactoryContent::responseFolder().getChildFile ("Cellar Vault.wav").copyFileTo (own));

    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilReverbApplied (processor));

    EXPECT_EQ (processor.getAssetFile(), own);
    EXPECT_EQ (processor.getConvolution().getRememberedFile(), own);
    processor.stopLoadThreads();
}

TEST_F (FactoryContentTest, AResponseMissingEverywhereGivesANoticeAndKeepsTheResponseThatPlays)
{
    ASSERT_TRUE (FactoryContent::responseFolder().getChildFile ("Cellar Vault.wav").deleteFile());
    const NoticeCapture notices;

    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilReverbApplied (processor));
    const auto playing = processor.getConvolution().getRememberedFile();
    ASSERT_EQ (playing.getFileNameWithoutExtension(), "Brickyard Underpass");

    // The response reaches the engine with the next blocks.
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

    ASSERT_TRUE (pumpUntil ([&] {
        runBlocks (1);
        return ! processor.getConvolution().hasWaitingResponse() && processor.getConvolution().getCurrentResponseLength() > 1;
    }, eventCeilingMs));
    const int length = processor.getConvolution().getCurrentResponseLength();
    ASSERT_TRUE (notices.getTexts().isEmpty()) << notices.getTexts().joinIntoString ("\n");

    processor.loadPreset ("Cellar Vault", false);
    ASSERT_TRUE (waitUntilReverbApplied (processor));
    runBlocks (20);

    EXPECT_EQ (processor.getCurrentPresetName(), "Cellar Vault") << "the preset's settings still load";
    expectParametersOf (processor, "Cellar Vault");
    EXPECT_EQ (processor.getConvolution().getRememberedFile(), playing);
    EXPECT_FALSE (processor.getConvolution().hasWaitingResponse());
    EXPECT_EQ (processor.getConvolution().getCurrentResponseLength(), length) << "the previous response still plays";

    ASSERT_EQ (notices.getTexts().size(), 1);
    EXPECT_TRUE (notices.getTexts()[0].contains ("Cellar Vault")) << notices.getTexts()[0];
    EXPECT_TRUE (notices.getTexts()[0].contains ("missing")) << notices.getTexts()[0];

    processor.stopLoadThreads();
}

TEST_F (FactoryContentTest, AProjectRestoreBringsBackItsPresetsOwnRecordAndResponse)
{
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

    const auto recordsNamed = [&] (const juce::String& name)
    {
        int count = 0;
        for (const auto& record : processor.presets)
            count += record["name"].toString() == name ? 1 : 0;
        return count;
    };

    for (int restore = 0; restore < 2; ++restore)
    {
        SCOPED_TRACE ("restore " + juce::String (restore + 1));
        restoreHostState (processor, project);
        ASSERT_TRUE (waitUntilReverbApplied (processor));

        EXPECT_EQ (processor.getCurrentPresetName(), "Glass Atrium");
        EXPECT_EQ (processor.meta["pack"].toString(), "Core");
        EXPECT_EQ (processor.getAssetId(), factoryPreset ("Glass Atrium").assetId);
        EXPECT_EQ (processor.meta.getNumChildren(), 1) << "one asset, however often the project opens";
        EXPECT_EQ (processor.meta, processor.getPresetLibrary().getMetaForPreset ("Glass Atrium")) << "the preset's own record";
        expectParametersOf (processor, "Glass Atrium");
        EXPECT_EQ (processor.getConvolution().getRememberedFile(), FactoryContent::responseFolder().getChildFile ("Glass Atrium.wav"));

        EXPECT_EQ (recordsNamed ("Glass Atrium"), 1);
        EXPECT_EQ (recordsNamed ("Brickyard Underpass"), 1) << "the previous preset's record is left as it was";
        const auto previous = processor.getPresetLibrary().getMetaForPreset ("Brickyard Underpass");
        EXPECT_EQ (previous.getNumChildren(), 1);
        EXPECT_EQ ((int) previous.getChildWithName ("asset")["id"], factoryPreset ("Brickyard Underpass").assetId);
    }

    processor.stopLoadThreads();
}

TEST_F (FactoryContentTest, TheHostStateAndTheSettingsFileCarryTheProductsOwnName)
{
    {
        HollowtapProcessor processor;
        processor.setAsMasterProcessor (true);
        ASSERT_TRUE (waitUntilReverbApplied (processor));
        ASSERT_TRUE (pumpUntil ([&] { return processor.hasLoadedSettings(); }, eventCeilingMs));

        const auto state = hostStateOf (processor);
        const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
        EXPECT_EQ (tree.getType().toString(), "Hollowtap");
        EXPECT_EQ (tree["loaded_preset"].toString(), "Brickyard Underpass");

        processor.setFavorite (0, "Timber Loft");
    }

    const auto file = settingsDir().getChildFile ("Hollowtap.settings");
    ASSERT_TRUE (file.existsAsFile());
    const auto settings = juce::ValueTree::readFromStream (*file.createInputStream());
    EXPECT_EQ (settings.getType().toString(), "Hollowtap");
    EXPECT_EQ (settings["pluginName"].toString(), "Hollowtap");
    EXPECT_EQ (settings["favorite0"].toString(), "Timber Loft");
}

} // namespace factory_content_test
