// The factory content installed under redirected roots, and a fresh top processor that loads the
// default preset from the factory folder and steps through the factory presets.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "core/InternalPluginTestSupport.h"
#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "engine/Hollowtap.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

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

        const auto response = getLocalFileForDownload (juce::URL (link));
        EXPECT_EQ (response, mediaDirectory().getChildFile ("1/Hollowtap").getChildFile (preset.name + ".wav"));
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
            EXPECT_EQ (getLocalFileForDownload (FactoryContent::responseAddress (preset.name)),
                       FactoryContent::responseFolder().getChildFile (preset.name + ".wav"))
                << "service \"" << service << "\", " << preset.name;
    }
}

TEST_F (FactoryContentTest, AFreshProcessorLoadsTheDefaultPresetFromTheFactoryFolder)
{
    HollowtapProcessor processor;
    EXPECT_FALSE (processor.isSceneInFlight()) << "the constructor applies its preset whole";
    ASSERT_TRUE (waitUntilReverbApplied (processor));

    EXPECT_EQ (processor.getCurrentPresetName(), "Brickyard Underpass");
    expectParametersOf (processor, "Brickyard Underpass");
    EXPECT_TRUE (processor.meta["path"].toString().startsWith (factoryPresetDir().getFullPathName()));

    const auto response = processor.getAssetFile();
    EXPECT_EQ (response, mediaDirectory().getChildFile ("1/Hollowtap/Brickyard Underpass.wav"));
    EXPECT_TRUE (response.existsAsFile());
    EXPECT_EQ (processor.getConvolution().getRememberedFile(), response) << "the scene load hands the asset to the convolution";
    EXPECT_EQ (processor.getAssetId(), factoryPreset ("Brickyard Underpass").assetId);
    EXPECT_TRUE (processor.getWebClient().getRecordedRequests().empty()) << "everything needed is on disk";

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
