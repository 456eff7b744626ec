// The product panel and the editor entry against the local stand-in of the web service: the usage
// ping of the first opening, a clip picture fetched by its link, an administrator's own response
// saved and uploaded, and a picture sent as a clip's thumbnail.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "engine/Hollowtap.h"
#include "engine/ReverbTestSupport.h"
#include "panels/HollowtapUI.h"
#include "services/API_Adaptor_Deleting.h"
#include "support/MessagePump.h"
#include "support/StandinProcess.h"

namespace product_panel_web_test
{

using namespace hollowtap::test;

namespace
{
constexpr int catalogueClip = 7101; // a clip of the stand-in's catalogue, with a picture of its own

juce::Array<juce::var> entriesFor (const StandinProcess& standin, const juce::String& path)
{
    juce::Array<juce::var> found;
    for (const auto& entry : standin.log())
        if (entry["path"].toString() == path)
            found.add (entry);
    return found;
}

class ProductPanelOnline : public SharedStateTest
{
protected:
    void SetUp() override { ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString(); }

    void TearDown() override
    {
        panel.reset();
        processor.reset();
        drainPostedMessages();
        SharedStateTest::TearDown();
    }

    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<HollowtapProcessor> processor;
    std::unique_ptr<HollowtapUI> panel;

    void signIn (const juce::String& email) { shared->getUserData().setProperty ("email", email, nullptr); }

    HollowtapUI& open()
    {
        if (processor == nullptr)
            processor = std::make_unique<HollowtapProcessor>();

        panel = std::make_unique<HollowtapUI> (processor.get());
        return *panel;
    }

    static void writeResponse (const juce::File& file)
    {
        juce::AudioBuffer<float> response (1, 100);
        response.clear();
        response.setSample (0, 0, 1.0f);
        response.setSample (0, 99, 0.5f);
        ASSERT_TRUE (writeFloatWav (file, response, 48000.0));
    }
};
} // namespace

TEST_F (ProductPanelOnline, TheFirstOpeningThemesTheEditorLetsItGrowAnyWayAndPingsOnceForTwoOpenings)
{
    // Whatever opened an editor before in this process, this opening stands for the first.
    API_Adaptor::forgetUsagePing();
    processor = std::make_unique<HollowtapProcessor>();
    auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (laf.findColour (StyleSheet::baseColorId), juce::Colour (0xff202530).withBrightness (0.1f));
        EXPECT_NE (dynamic_cast<HollowtapUI*> (dynamic_cast<AP_Editor&> (*editor).getContent()), nullptr);

        auto* constrainer = editor->getConstrainer();
        EXPECT_EQ (constrainer->getMaximumWidth(), 10000);
        EXPECT_EQ (constrainer->getMaximumHeight(), 10000);
        EXPECT_EQ (constrainer->getFixedAspectRatio(), 0.0);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 928, 489));

        // Each resize holds the window to the layout's proportions again.
        editor->setSize (1200, 700);
        EXPECT_EQ (editor->getHeight(), 635);
        EXPECT_NEAR (constrainer->getFixedAspectRatio(), 928.0 / 489.0, 1.0e-9);
    }

    std::unique_ptr<juce::AudioProcessorEditor> second (processor->createEditor());
    ASSERT_TRUE (standin.waitForLogOf ("usage/start_session/", 1, 0, 60000));
    second.reset();

    // The second opening made no client to send with: nothing more can arrive.
    EXPECT_EQ (API_Adaptor_Deleting::sendUsagePing(), nullptr);
    EXPECT_EQ (entriesFor (standin, "usage/start_session/").size(), 1);
}

TEST_F (ProductPanelOnline, AClipPictureMissingFromDiskIsFetchedByItsLinkAndShown)
{
    processor = std::make_unique<HollowtapProcessor>();
    processor->meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", catalogueClip, nullptr);
    auto& p = open();

    const juce::URL clipInfo (p.getWebClient().getBaseAddress() + "clip/get_audio_info/");
    ASSERT_TRUE (pumpUntil ([&] { return p.getWebClient().getMostRecentResponseOfType (clipInfo).tree.hasProperty ("thumb_link"); }, 20000));

    // Queued, with ownership asked for (every change message of the processor asks again).
    const auto clipRequests = entriesFor (standin, "clip/get_audio_info/");
    ASSERT_GE (clipRequests.size(), 1);
    for (const auto& request : clipRequests)
        EXPECT_TRUE (juce::JSON::toString (request["fields"], true).contains ("\"owned\", \"1\""))
            << juce::JSON::toString (request["fields"], true);

    const auto link = p.getWebClient().getMostRecentResponseOfType (clipInfo).tree["thumb_link"].toString();
    processor->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return p.getSpaceImage().getURL() == link; }, eventCeilingMs));

    const auto path = juce::URL (link).getSubPath();
    EXPECT_TRUE (pumpUntil ([&] { return entriesFor (standin, path).size() == 1; }, 20000)) << "fetched by the picture view";
    EXPECT_TRUE (pumpUntil ([&] { return p.getSpaceImage().getPicture().isValid(); }, 20000));
}

TEST_F (ProductPanelOnline, AnAdministratorsOwnResponseIsSavedAndItsFileUploadedOthersUploadNothing)
{
    const struct { const char* what; const char* email; bool uploads; } cases[] {
        { "user", "test@example.org", false },
        { "administrator", "admin@marrowlake-software.com", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        standin.reset();
        signIn (c.email);
        auto& p = open();

        const auto file = root.getChildFile ("own/room.WAV");
        writeResponse (file);
        p.loadImpulseFile (file);

        const auto saved = presetDir().getChildFile ("Hollowtap/Core/room.fx");
        EXPECT_EQ (saved.existsAsFile(), c.uploads);

        if (c.uploads)
        {
            ASSERT_TRUE (pumpUntil ([&] { return entriesFor (standin, "presets/upload_preset/").size() == 1; }, 30000));
            const auto upload = entriesFor (standin, "presets/upload_preset/")[0];
            EXPECT_EQ (upload["files"][0]["sha1"].toString(), StandinProcess::sha1Of (saved));
        }
        else
        {
            pumpMessages (1500); // A fixed spell, as the point is that nothing more comes: no upload.
            EXPECT_EQ (entriesFor (standin, "presets/upload_preset/").size(), 0);
        }

        panel.reset();
    }
}

TEST_F (ProductPanelOnline, AnAdministratorsFailedSaveUploadsNothingNotEvenAnOlderFileOfThatName)
{
    signIn ("admin@marrowlake-software.com");

    // The pack folder is a file, so the save cannot write; an older "room.fx" lies elsewhere.
    const auto folder = presetDir().getChildFile ("Hollowtap");
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("Core").deleteRecursively();
    ASSERT_TRUE (folder.getChildFile ("Core").replaceWithText ("in the way"));
    const auto older = folder.getChildFile ("Old/room.fx");
    ASSERT_TRUE (older.getParentDirectory().createDirectory());
    ASSERT_TRUE (older.replaceWithText ("<Preset name=\"room\"/>"));

    auto& p = open();
    const auto file = root.getChildFile ("own/room.wav");
    writeResponse (file);
    p.loadImpulseFile (file);

    EXPECT_EQ (processor->getCurrentMetadata()["name"].toString(), "room");
    pumpMessages (1500); // A fixed spell, as the point is that nothing more comes: no upload.
    EXPECT_EQ (entriesFor (standin, "presets/upload_preset/").size(), 0);
}

TEST_F (ProductPanelOnline, AnAdministratorsPictureGoesToTheClipOfAServicePreset)
{
    signIn ("admin@marrowlake-software.com");
    processor = std::make_unique<HollowtapProcessor>();
    processor->meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", catalogueClip, nullptr);
    auto& p = open();

    juce::Image image (juce::Image::ARGB, 16, 16, true);
    juce::Graphics (image).fillAll (juce::Colours::teal);
    const auto png = root.getChildFile ("art.png");
    {
        juce::FileOutputStream out (png);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    p.loadImage (png);
    EXPECT_EQ (entriesFor (standin, "clip/set_audio_thumbnail/").size(), 0) << "not a preset of the service (no \"id\")";

    processor->meta.setProperty ("id", 101, nullptr);
    p.loadImage (png);
    const auto sent = entriesFor (standin, "clip/set_audio_thumbnail/");
    ASSERT_EQ (sent.size(), 1) << "sent before the call returns";
    EXPECT_EQ (sent[0]["files"][0]["sha1"].toString(), StandinProcess::sha1Of (png));
}

} // namespace product_panel_web_test
