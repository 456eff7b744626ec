// What a new user sees with the factory content installed and no web service: the product panel opens
// on the default preset's picture of its space, every factory preset and pack has its picture where
// the panel and the pack tiles look, a preset whose picture is gone still opens, and a pack tile shows
// the installed artwork only while the service gives none.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/SearchCols.h"
#include "engine/Hollowtap.h"
#include "panels/HollowtapUI.h"
#include "services/PresetLibrary.h"
#include "services/NameHelpers.h"
#include "support/MessagePump.h"

#include <cmath>

namespace factory_face_test
{

using namespace hollowtap::test;

namespace
{
double faceLuma (juce::Colour c)
{
    return 0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue();
}

/** Pearson's correlation of two equally long series. */
double correlationOf (const std::vector<double>& a, const std::vector<double>& b)
{
    const auto n = (double) a.size();
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;

    for (size_t i = 0; i < a.size(); ++i)
    {
        sa += a[i]; sb += b[i];
        saa += a[i] * a[i]; sbb += b[i] * b[i]; sab += a[i] * b[i];
    }

    const auto spreadA = saa - sa * sa / n, spreadB = sbb - sb * sb / n;
    return spreadA > 0 && spreadB > 0 ? (sab - sa * sb / n) / std::sqrt (spreadA * spreadB) : 0.0;
}

void writeFacePicture (const juce::File& file, int width)
{
    juce::Image image (juce::Image::RGB, width, 8, true);
    juce::Graphics (image).fillAll (juce::Colours::teal);
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

class FreshUserOffline : public SharedStateTest
{
protected:
    // Before anything makes a web client: no service is set up, as on a new machine.
    ScopedEnvironment offline { "HOLLOWTAP_SERVICE_URL", nullptr };
    juce::SharedResourcePointer<MySharedData> shared;

    void SetUp() override { ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install())); }

    void TearDown() override
    {
        pumpMessages (50);
        SharedStateTest::TearDown();
    }

    static juce::File installedPicture (const juce::String& presetName)
    {
        return FactoryContent::pictureFolder().getChildFile (FactoryContent::pictureFileName (presetName));
    }

    static bool shows (HollowtapUI& panel, const juce::File& file)
    {
        const auto expected = juce::ImageFileFormat::loadFrom (file);
        const auto& shown = panel.getSpaceImage().getPicture();
        return shown.isValid() && expected.isValid() && shown.getBounds() == expected.getBounds()
            && shown.getPixelAt (shown.getWidth() / 3, shown.getHeight() / 2) == expected.getPixelAt (expected.getWidth() / 3, expected.getHeight() / 2);
    }
};
} // namespace

TEST_F (FreshUserOffline, EveryFactoryPresetAndPackHasItsPictureWhereThePanelAndTheTilesLook)
{
    // Drawn at the sizes they are shown at: the panel's default face, twice the tallest tile.
    EXPECT_EQ (juce::Point<int> (FactoryContent::pictureWidth, FactoryContent::pictureHeight),
               juce::Point<int> (HollowtapUI::defaultWidth, HollowtapUI::defaultHeight));
    EXPECT_EQ (FactoryContent::packArtworkSize, 2 * SearchCols::PackColumn::maxTileHeight);

    for (const auto& preset : FactoryContent::presets())
    {
        SCOPED_TRACE (preset.name);
        const auto file = installedPicture (preset.name);
        EXPECT_EQ (juce::ImageFileFormat::loadFrom (file).getBounds(), juce::Rectangle<int> (0, 0, 920, 460));
        EXPECT_EQ (HollowtapUI::localSpacePicture ("Hollowtap", preset.name), file) << "the machine's copy for a user without one";
    }

    ASSERT_FALSE (FactoryContent::packs().isEmpty());

    for (const auto& pack : FactoryContent::packs())
    {
        SCOPED_TRACE (pack);
        const auto file = FactoryContent::packArtworkFolder().getChildFile (pack + ".png");
        EXPECT_EQ (juce::ImageFileFormat::loadFrom (file).getBounds(), juce::Rectangle<int> (0, 0, 400, 400));
        EXPECT_EQ (localPackArtwork ("Hollowtap", pack), file);
    }

    // A user's own picture comes first; a pack nobody drew has none.
    const auto own = mediaDirectory().getChildFile ("30/Hollowtap/CellarVault.png");
    writeFacePicture (own, 12);
    EXPECT_EQ (HollowtapUI::localSpacePicture ("Hollowtap", "Cellar Vault"), own);
    EXPECT_EQ (localPackArtwork ("Hollowtap", "Nobody's Pack"), juce::File());
    EXPECT_EQ (localPackArtwork ("Hollowtap", "../Core"), juce::File());
}

TEST_F (FreshUserOffline, ThePanelOpensOnTheDefaultPresetsPictureOfItsSpace)
{
    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilSceneApplied (processor));
    ASSERT_EQ (processor.getCurrentPresetName(), FactoryContent::defaultPresetName());

    HollowtapUI panel (&processor);
    const auto file = installedPicture (FactoryContent::defaultPresetName());
    ASSERT_TRUE (pumpUntil ([&] { return shows (panel, file); }, eventCeilingMs));

    // Sampled over the whole face, the panel's brightness follows the picture's: most of what the
    // user sees is the space, under the vignette, not a gradient.
    const auto face = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    std::vector<double> shown, drawn;

    for (int y = 10; y < panel.getHeight(); y += 20)
    {
        for (int x = 10; x < panel.getWidth(); x += 20)
        {
            if (x < 40 && y < 40)
                continue; // the controls' toggle

            shown.push_back (faceLuma (face.getPixelAt (x, y)));
            drawn.push_back (faceLuma (picture.getPixelAt (x, y)));
        }
    }

    EXPECT_GT (correlationOf (shown, drawn), 0.6);

    processor.stopLoadThreads();
}

/** The Mix a factory preset stores, as the factory list gives it. */
float factoryMixOf (const juce::String& presetName)
{
    for (const auto& preset : FactoryContent::presets())
        if (preset.name == presetName)
            for (const auto& [name, value] : preset.parameters)
                if (name == "Mix")
                    return value;

    ADD_FAILURE() << "no factory Mix for " << presetName;
    return -1.0f;
}

TEST_F (FreshUserOffline, APresetWhosePictureIsGoneStillOpensAndTheNextShowsItsOwn)
{
    ASSERT_TRUE (installedPicture ("Cellar Vault").deleteFile());

    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilSceneApplied (processor));
    processor.getPresetLibrary().quickRefresh();
    HollowtapUI panel (&processor);
    ASSERT_TRUE (pumpUntil ([&] { return shows (panel, installedPicture ("Brickyard Underpass")); }, eventCeilingMs));

    processor.nextPreset();
    ASSERT_TRUE (waitUntilSceneApplied (processor));
    EXPECT_EQ (processor.getCurrentPresetName(), "Cellar Vault");
    EXPECT_NEAR (processor.getParameterByName ("Mix")->getParamValue(), factoryMixOf ("Cellar Vault"), 1.0e-3f)
        << "the preset opened whole";
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.getSpaceImage().getPicture().isValid(); }, eventCeilingMs))
        << "the picture of the space before is not this one's";

    processor.nextPreset();
    ASSERT_TRUE (waitUntilSceneApplied (processor));
    EXPECT_EQ (processor.getCurrentPresetName(), "Glass Atrium");
    EXPECT_TRUE (pumpUntil ([&] { return shows (panel, installedPicture ("Glass Atrium")); }, eventCeilingMs));

    processor.stopLoadThreads();
}

TEST_F (FreshUserOffline, APackTileShowsTheInstalledArtworkOnlyWhileTheServiceGivesNone)
{
    using Tile = SearchCols::PackColumn::PackItem;
    const auto artwork = FactoryContent::packArtworkFolder().getChildFile ("Core.png");

    Tile core (juce::ValueTree ("pack", { { "name", "Core" } }), "Hollowtap");
    EXPECT_EQ (core.imageFile, artwork);
    EXPECT_EQ (core.image.getBounds(), juce::Rectangle<int> (0, 0, 400, 400));

    // The service's own picture, once on disk, is the one shown.
    const juce::String link ("http://127.0.0.1:9/API/Media/Packs/12.png");
    const auto downloaded = getLocalFileForDownload (juce::URL (link));
    writeFacePicture (downloaded, 21);
    Tile online (juce::ValueTree ("pack", { { "name", "Core" }, { "image_link", link } }), "Hollowtap");
    EXPECT_EQ (online.imageFile, downloaded);
    EXPECT_EQ (online.image.getWidth(), 21);

    // Collections and packs nobody drew show none; a broken installed file is read, never removed.
    EXPECT_EQ (Tile (juce::ValueTree ("pack", { { "name", "All" } }), "Hollowtap").imageFile, juce::File());
    EXPECT_EQ (Tile (juce::ValueTree ("pack", { { "name", "Field Kit" } }), "Hollowtap").imageFile, juce::File());

    ASSERT_TRUE (artwork.replaceWithText ("not a picture"));
    Tile broken (juce::ValueTree ("pack", { { "name", "Core" } }), "Hollowtap");
    EXPECT_FALSE (broken.image.isValid()) << "no artwork: the tile draws none";
    EXPECT_TRUE (artwork.existsAsFile());
}

TEST_F (FreshUserOffline, TheServicesPictureOfTheClipComesBeforeTheInstalledOne)
{
    HollowtapProcessor processor;
    ASSERT_TRUE (waitUntilSceneApplied (processor));
    HollowtapUI panel (&processor);
    ASSERT_TRUE (pumpUntil ([&] { return shows (panel, installedPicture (FactoryContent::defaultPresetName())); }, eventCeilingMs));

    // The clip's description as the service's reply leaves it in the panel's client, its picture downloaded.
    const auto id = processor.getAssetId();
    const juce::String link ("http://127.0.0.1:9/API/Media/1/Thumbs/" + juce::String (id) + ".png");
    writeFacePicture (downloadDirectory().getChildFile ("API/Media/1/Thumbs/" + juce::String (id) + ".png"), 21);
    auto& client = panel.getWebClient();
    client.saveResponse (juce::URL (client.getBaseAddress() + "clip/get_audio_info/").withParameter ("id", juce::String (id)),
                         "{\"id\": " + juce::String (id) + ", \"thumb_link\": \"" + link + "\"}");

    panel.refreshUI();
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.getSpaceImage().isDecoding(); }, eventCeilingMs));
    EXPECT_EQ (panel.getSpaceImage().getPicture().getWidth(), 21);

    processor.stopLoadThreads();
}

} // namespace factory_face_test
