// The product panel and the editor entry against the local stand-in of the web service: the usage
// ping of the first opening, a clip picture fetched by its link, an administrator's own response
// saved and uploaded, a picture sent as a clip's thumbnail, and a preset whose response
// is missing, fetched first by one instance or several.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "core/FolderLayout.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "engine/Hollowtap.h"
#include "engine/ReverbTestSupport.h"
#include "panels/HollowtapUI.h"
#include "services/API_Adaptor_Deleting.h"
#include "services/PresetLibrary.h"
#include "services/SharedPreset.h"
#include "support/MessagePump.h"
#include "support/RecordingNotices.h"
#include "support/ResultAssertions.h"
#include "support/StandinProcess.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>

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

    /** Pumps until the stand-in has received nothing new for a while; true once it is quiet. */
    bool waitForQuietService()
    {
        for (int round = 0; round < 60; ++round)
        {
            const auto before = standin.log().size();
            pumpMessages (1500); // a fixed spell, as quiet means that no further request comes

            if (standin.log().size() == before && processor != nullptr && ! processor->isLoadingOrSaving()
                && ! processor->getWebClient().isDownloading ({}))
                return true;
        }

        return false;
    }

    /** The preset as the browser hands it to the processor: the service's description of it. */
    juce::ValueTree serviceDescription (int presetId)
    {
        const auto reply = standin.post ("presets/get_preset/", { { "preset_id", juce::String (presetId) },
                                                                  { "user_email", "test@example.org" } });
        auto* preset = reply.json["preset"].getDynamicObject();
        juce::ValueTree tree ("Preset");

        if (preset != nullptr)
            for (const auto& property : preset->getProperties())
                if (! property.value.isObject())
                    tree.setProperty (property.name, property.value, nullptr);

        return tree;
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
            // The saved file as it may leave the machine: its places on the disk cut to file names.
            juce::MemoryBlock savedBytes;
            ASSERT_TRUE (saved.loadFileAsData (savedBytes));
            const auto sent = SharedPreset::documentFor (savedBytes.getData(), savedBytes.getSize(), {});
            ASSERT_FALSE (sent.isEmpty());
            const juce::TemporaryFile sentCopy;
            ASSERT_TRUE (sentCopy.getFile().replaceWithData (sent.getData(), sent.getSize()));
            EXPECT_EQ (upload["files"][0]["sha1"].toString(), StandinProcess::sha1Of (sentCopy.getFile()));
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


TEST_F (ProductPanelOnline, TwoInstancesWithTheirPanelsOpenAskOnceInAllForTheirPresetsClip)
{
    // As in a fresh process: no description is known yet.
    API_Adaptor::forgetClipDescriptions();
    signIn ("test@example.org");
    processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    auto other = std::make_unique<HollowtapProcessor>();
    ASSERT_TRUE (waitForQuietService());

    const auto description = serviceDescription (401);
    const int since = standin.log().size();

    // The second instance asks while the first one's download is still under way: the retry guard
    // drops its own request, so it has only the first one's download to load from.
    ASSERT_TRUE (standin.inject ("presets/download_preset/", "delay", 1, 3000));
    processor->updateLibraryMeta (description);
    processor->loadPreset ("Closet", false);
    ASSERT_TRUE (standin.waitForLogOf ("presets/download_preset/", 1, since, 60000));
    ASSERT_TRUE (processor->getWebClient().isDownloading (juce::File()));
    other->updateLibraryMeta (description);
    other->loadPreset ("Closet", false);

    ASSERT_TRUE (pumpUntil ([&] { return processor->getCurrentPresetName() == "Closet"
                                         && other->getCurrentPresetName() == "Closet"; }, 60000));

    open();
    auto otherPanel = std::make_unique<HollowtapUI> (other.get());

    for (int i = 0; i < 20; ++i)
    {
        processor->sendChangeMessage();
        other->sendChangeMessage();
        pumpMessages (20);
    }

    ASSERT_TRUE (waitForQuietService());

    std::map<juce::String, int> perClip;
    for (const auto& entry : standin.logOf ("clip/get_audio_info/", since))
        ++perClip[fieldOf (entry, "id") + "|" + fieldOf (entry, "email")];

    ASSERT_FALSE (perClip.empty()) << "the clip's description is asked for";

    for (const auto& [clip, count] : perClip)
    {
        std::cout << "clip description requests for " << clip << ": " << count << std::endl;
        EXPECT_EQ (count, 1) << clip.toStdString();
    }

    // Both panels got the description they would have asked for.
    EXPECT_EQ (processor->getAssetId(), other->getAssetId());

    otherPanel.reset();
    other.reset();
}
} // namespace product_panel_web_test

namespace product_panel_web_test
{
TEST_F (ProductPanelOnline, APaidPresetTheUserDoesNotOwnIsNotLoadedAndTheUserIsToldWhy)
{
    signIn ("test@example.org");
    RecordingNotices recorded;
    processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    ASSERT_TRUE (waitForQuietService());

    const auto playing = processor->getConvolution().getRememberedFile();
    const auto current = processor->getCurrentPresetName();
    const int since = standin.log().size();

    // As the browser's double-click does: the service's description, then the load.
    const auto noticesBefore = recorded.notices().size();
    const auto description = serviceDescription (202);
    ASSERT_EQ (description["name"].toString(), "Parking Deck");
    ASSERT_FALSE ((bool) description["owned"]);
    processor->updateLibraryMeta (description);
    processor->loadPreset ("Parking Deck", false);

    ASSERT_TRUE (standin.waitForLogOf ("presets/download_preset/", 1, since, 60000));
    ASSERT_TRUE (pumpUntil ([&] { return recorded.notices().size() > noticesBefore; }, 60000));
    ASSERT_TRUE (waitForQuietService());

    auto notices = recorded.notices();
    notices.erase (notices.begin(), notices.begin() + (std::ptrdiff_t) noticesBefore);
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].text, "\"Parking Deck\" is not yours yet: buy it to play it.");
    EXPECT_EQ (notices[0].kind, UserNoticeKind::failure);
    EXPECT_EQ (notices[0].instance, processor.get());

    // What shows and what plays are still the preset before, together.
    EXPECT_EQ (processor->getCurrentPresetName(), current);
    EXPECT_EQ (processor->getConvolution().getRememberedFile(), playing);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    EXPECT_FALSE (state.toString().contains ("Parking Deck.wav"));
}

TEST_F (ProductPanelOnline, APresetOfAPaidPackFetchedWithThePackIsRefusedHoweverItIsLoaded)
{
    signIn ("test@example.org");

    // The web clients read the account from the tree they are handed; here the shared user data.
    struct Account
    {
        juce::ValueTree previous = API_Adaptor::getUserData();
        explicit Account (juce::ValueTree data) { API_Adaptor::setUserData (data); }
        ~Account() { API_Adaptor::setUserData (previous); }
    } account { shared->getUserData() };

    RecordingNotices recorded;
    processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    ASSERT_TRUE (waitForQuietService());

    // The pack download the browser's button starts: preset files and previews, nothing the user
    // has not bought.
    auto& content = shared->getLibrary();
    ASSERT_TRUE (pumpUntil ([&] { return content.getPackMeta ("Hollowtap", 2).isValid(); }, 60000));
    content.downloadPack ("Hollowtap", 2);
    ASSERT_TRUE (pumpUntil ([&] { return ! content.isDownloadingPack (2); }, 60000));
    ASSERT_TRUE (waitForQuietService());

    const juce::StringArray names { "Parking Deck", "Stairwell" };

    for (const auto& name : names)
    {
        ASSERT_TRUE (presetDir().getChildFile ("Hollowtap/Urban Spaces/" + name + ".fx").existsAsFile()) << name;
        ASSERT_FALSE (mediaDirectory().getChildFile ("1/Hollowtap/" + name + ".wav").exists()) << name;
    }

    const auto playing = processor->getConvolution().getRememberedFile();
    const auto current = processor->getCurrentPresetName();

    // The file names its response but carries neither price nor ownership: the preset menu's load,
    // and a step onto it, find nothing but the file.
    const struct { const char* what; std::function<void()> load; const char* name; } ways[] {
        { "the preset menu", [&] { processor->loadPreset ("Parking Deck", false); }, "Parking Deck" },
        { "the combo box's index",
          [&] { processor->setPreset (processor->getPresetLibrary().getPresetNames().indexOf ("Stairwell")); }, "Stairwell" },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        ASSERT_TRUE (pumpUntil ([&] { return processor->getPresetsList().contains (way.name); }, 60000));
        const auto before = recorded.notices().size();
        way.load();
        ASSERT_TRUE (pumpUntil ([&] { return recorded.notices().size() > before; }, 60000));
        ASSERT_TRUE (waitForQuietService());

        const auto notices = recorded.notices();
        ASSERT_EQ (notices.size(), before + 1);
        EXPECT_EQ (notices.back().text, "\"" + juce::String (way.name) + "\" is not yours yet: buy it to play it.");

        EXPECT_EQ (processor->getCurrentPresetName(), current);
        EXPECT_EQ (processor->getConvolution().getRememberedFile(), playing);
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        EXPECT_FALSE (state.toString().contains (way.name));
    }

    // A step passes over the presets the user may not play, without a word: stopping on one
    // would hold every later step there.
    const juce::StringArray paid { "Subway Platform", "Parking Deck", "Stairwell", "Tunnel Walk" };
    const auto list = processor->getPresetLibrary().getPresetNames();
    int firstPaid = -1, lastPaid = -1;

    for (int i = 0; i < list.size(); ++i)
        if (paid.contains (list[i]))
            lastPaid = (firstPaid < 0 ? (firstPaid = i) : i);

    ASSERT_GT (firstPaid, 0) << list.joinIntoString (", ");
    ASSERT_EQ (lastPaid - firstPaid, paid.size() - 1) << list.joinIntoString (", ");

    const auto before = list[firstPaid - 1];
    processor->loadPreset (before, false);
    ASSERT_TRUE (pumpUntil ([&] { return processor->getCurrentPresetName() == before; }, 60000));
    ASSERT_TRUE (waitForQuietService());
    const auto noticesBefore = recorded.notices().size();

    processor->nextPreset();
    ASSERT_TRUE (waitForQuietService());
    EXPECT_EQ (processor->getCurrentPresetName(), list[(lastPaid + 1) % list.size()]);

    processor->prevPreset();
    ASSERT_TRUE (waitForQuietService());
    EXPECT_EQ (processor->getCurrentPresetName(), before);
    EXPECT_EQ (recorded.notices().size(), noticesBefore);
}

TEST_F (ProductPanelOnline, OnlyAResponseOfTheUsersOwnIsUploadedAsTheUsersClip)
{
    signIn ("test@example.org");
    shared->getUserData().setProperty ("id", 1, nullptr);

    // The web client reads the account from the tree it is handed; here the shared user data.
    struct Account
    {
        juce::ValueTree previous = API_Adaptor::getUserData();
        explicit Account (juce::ValueTree data) { API_Adaptor::setUserData (data); }
        ~Account() { API_Adaptor::setUserData (previous); }
    } account { shared->getUserData() };

    processor = std::make_unique<HollowtapProcessor>();

    const struct { const char* what; juce::File file; bool uploads; } cases[] {
        { "a downloaded clip of the service", mediaDirectory().getChildFile ("1/Hollowtap/Closet.wav"), false },
        { "a response installed with the product", factoryMediaDirectory().getChildFile ("1/Hollowtap/Cellar Vault.wav"), false },
        { "the user's own", root.getChildFile ("own/Garden Shed.wav"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int since = standin.log().size();
        writeResponse (c.file);
        ASSERT_TRUE (processor->loadImpulseFromFile (c.file).wasOk());
        processor->uploadAssets (true);
        pumpMessages (200); // a fixed spell, as the point is that nothing more comes

        const auto uploads = standin.logOf ("clip/upload_audio/", since);

        if (! c.uploads)
        {
            EXPECT_EQ (uploads.size(), 0);
            continue;
        }

        ASSERT_EQ (uploads.size(), 1);
        EXPECT_EQ (fieldOf (uploads[0], "title"), "Garden Shed");
        EXPECT_EQ (uploads[0]["files"][0]["sha1"].toString(), StandinProcess::sha1Of (c.file));
    }
}

TEST_F (ProductPanelOnline, LoadingAPresetAsksForItsClipOnceWithThePanelOpen)
{
    signIn ("test@example.org");
    processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    auto& p = open();
    juce::ignoreUnused (p);
    ASSERT_TRUE (waitForQuietService());

    const int since = standin.log().size();
    processor->updateLibraryMeta (serviceDescription (401));
    processor->loadPreset ("Closet", false);
    ASSERT_TRUE (pumpUntil ([&] { return processor->getCurrentPresetName() == "Closet"; }, 60000));

    // Change messages keep coming while the preset settles and after; none asks again.
    for (int i = 0; i < 20; ++i)
    {
        processor->sendChangeMessage();
        pumpMessages (20);
    }

    ASSERT_TRUE (waitForQuietService());

    std::map<juce::String, int> perClip;
    for (const auto& entry : standin.logOf ("clip/get_audio_info/", since))
        ++perClip[fieldOf (entry, "id") + "|" + fieldOf (entry, "email") + "|" + fieldOf (entry, "owned")];

    int asked = 0;
    for (const auto& [clip, count] : perClip)
    {
        EXPECT_EQ (count, 1) << clip.toStdString();
        asked += count;
    }

    EXPECT_GE (asked, 1) << "the clip's description is asked for";
    EXPECT_LE (asked, 2) << "once by the processor and once by the panel at most";
}
} // namespace product_panel_web_test

namespace product_panel_web_test
{
// A preset whose response is not on disk asks for it before it takes the name: the name, the
// settings, the sound and the host's state change only together, and only once the response is here.
TEST_F (ProductPanelOnline, APresetWhoseResponseIsMissingLoadsWholeOnceItArrivesAndChangesNothingWhenItFails)
{
    signIn ("test@example.org");

    for (const bool responseFails : { false, true })
    {
        SCOPED_TRACE (responseFails ? "the response fails" : "the response arrives");
        const auto response = downloadDirectory().getChildFile ("API/Media/1/Hollowtap/Closet.wav");
        response.deleteFile();

        if (responseFails)
            ASSERT_TRUE (standin.inject ("API/Media/1/Hollowtap/Closet.wav", "status500", 5));

        RecordingNotices recorded;
        processor = std::make_unique<HollowtapProcessor>();
        processor->setAsMasterProcessor (true);
        ASSERT_TRUE (waitForQuietService());

        const auto current = processor->getCurrentPresetName();
        const auto playing = processor->getConvolution().getRememberedFile();
        juce::MemoryBlock stateBefore;
        processor->getStateInformation (stateBefore);
        const auto noticesBefore = recorded.notices().size();

        processor->updateLibraryMeta (serviceDescription (401));
        processor->loadPreset ("Closet", false);

        // While the response is on its way nothing has changed.
        EXPECT_EQ (processor->getCurrentPresetName(), current);

        if (responseFails)
        {
            ASSERT_TRUE (pumpUntil ([&] { return recorded.notices().size() > noticesBefore; }, 60000));
            ASSERT_TRUE (waitForQuietService());

            auto notices = recorded.notices();
            notices.erase (notices.begin(), notices.begin() + (std::ptrdiff_t) noticesBefore);
            ASSERT_EQ (notices.size(), 1u);
            EXPECT_EQ (notices[0].text, "The impulse response of \"Closet\" is missing: Closet.wav. The previous one stays.");
            EXPECT_EQ (notices[0].kind, UserNoticeKind::failure);

            EXPECT_EQ (processor->getCurrentPresetName(), current);
            EXPECT_EQ (processor->getConvolution().getRememberedFile(), playing);
            juce::MemoryBlock stateAfter;
            processor->getStateInformation (stateAfter);
            EXPECT_TRUE (stateAfter == stateBefore) << "the host is told nothing new";
        }
        else
        {
            ASSERT_TRUE (pumpUntil ([&] { return processor->getCurrentPresetName() == "Closet"; }, 60000));
            EXPECT_TRUE (pumpUntil ([&] { return processor->getConvolution().getRememberedFile() == response; }, 60000))
                << "its own response plays";

            auto notices = recorded.notices();
            for (auto i = noticesBefore; i < notices.size(); ++i)
                EXPECT_EQ (notices[i].kind, UserNoticeKind::information) << notices[i].text;

            juce::MemoryBlock stateAfter;
            processor->getStateInformation (stateAfter);
            EXPECT_FALSE (stateAfter == stateBefore) << "the host is told of the new preset";
        }

        processor.reset();
    }
}
} // namespace product_panel_web_test

namespace product_panel_web_test
{
// Two instances choosing one preset whose response is missing share one download of it, and both
// learn how it ended: each refuses the preset when it fails, and each loads it whole when it comes.
TEST_F (ProductPanelOnline, InstancesWaitingForOneMissingResponseShareItsDownloadAndEachLoadsOrRefusesThePresetWhole)
{
    signIn ("test@example.org");
    const juce::String path ("API/Media/1/Hollowtap/Closet.wav");
    const auto response = downloadDirectory().getChildFile (path);
    response.deleteFile();

    RecordingNotices recorded;
    processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    HollowtapProcessor other;
    ASSERT_TRUE (waitForQuietService());
    ASSERT_TRUE (pumpUntil ([&] { return ! other.isLoadingOrSaving() && ! other.getWebClient().isDownloading ({}); }, 60000));

    HollowtapProcessor* const instances[] = { processor.get(), &other };
    std::map<HollowtapProcessor*, juce::String> names;
    std::map<HollowtapProcessor*, juce::MemoryBlock> states;

    for (auto* instance : instances)
    {
        names[instance] = instance->getCurrentPresetName();
        instance->getStateInformation (states[instance]);
        instance->updateLibraryMeta (serviceDescription (401));
    }

    // The download the first instance asks for hangs until the stand-in lets it go, and fails then:
    // the second asks while it runs.
    ASSERT_TRUE (standin.inject (path, "hang"));
    auto noticesBefore = recorded.notices().size();
    processor->loadPreset ("Closet", false);
    ASSERT_TRUE (standin.waitForLogOf (path, 1, 0, 60000));
    other.loadPreset ("Closet", false);

    EXPECT_FALSE (other.getWebClient().isDownloading ({})) << "the second instance joins the first one's download";
    EXPECT_EQ (standin.logOf (path).size(), 1);

    ASSERT_TRUE (standin.reset());
    ASSERT_TRUE (pumpUntil ([&] { return recorded.notices().size() >= noticesBefore + 2; }, 60000));
    ASSERT_TRUE (waitForQuietService());

    auto notices = recorded.notices();
    notices.erase (notices.begin(), notices.begin() + (std::ptrdiff_t) noticesBefore);
    ASSERT_EQ (notices.size(), 2u);

    for (auto* instance : instances)
    {
        const auto told = std::count_if (notices.begin(), notices.end(), [&] (const UserNotice& n)
        {
            return n.instance == instance && n.kind == UserNoticeKind::failure
                && n.text == "The impulse response of \"Closet\" is missing: Closet.wav. The previous one stays.";
        });
        EXPECT_EQ (told, 1);
        EXPECT_EQ (instance->getCurrentPresetName(), names[instance]);
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        EXPECT_TRUE (state == states[instance]) << "the host is told nothing new";
    }

    // Asked for again, back to back: one download, and both play the room it brought.
    const int since = standin.log().size();
    noticesBefore = recorded.notices().size();
    processor->loadPreset ("Closet", false);
    other.loadPreset ("Closet", false);

    for (auto* instance : instances)
    {
        ASSERT_TRUE (pumpUntil ([&] { return instance->getCurrentPresetName() == "Closet"; }, 60000));
        EXPECT_TRUE (pumpUntil ([&] { return instance->getConvolution().getRememberedFile() == response; }, 60000))
            << "its own response plays";
    }

    EXPECT_EQ (standin.logOf (path, since).size(), 1);
    notices = recorded.notices();
    for (auto i = noticesBefore; i < notices.size(); ++i)
        EXPECT_EQ (notices[i].kind, UserNoticeKind::information) << notices[i].text;
}
} // namespace product_panel_web_test

namespace product_panel_web_test
{
// A fresh instance whose default preset waits for its response is restored by its host meanwhile:
// the restored state stands when the download ends.
TEST_F (ProductPanelOnline, AStateTheHostRestoresWhileAFreshInstanceFetchesItsDefaultPresetsResponseStands)
{
    signIn ("test@example.org");
    const auto closet = downloadDirectory().getChildFile ("API/Media/1/Hollowtap/Closet.wav");
    processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    ASSERT_TRUE (waitForQuietService());
    processor->updateLibraryMeta (serviceDescription (401));
    processor->loadPreset ("Closet", false);
    ASSERT_TRUE (pumpUntil ([&] { return processor->getCurrentPresetName() == "Closet"
                                         && processor->getConvolution().getRememberedFile() == closet; }, 60000));
    juce::MemoryBlock project;
    processor->getStateInformation (project);
    processor.reset();

    // The factory's presets are here; the default one's response is nowhere.
    ASSERT_TRUE (succeeded (FactoryContent::install()));
    const auto fetched = downloadDirectory().getChildFile ("API/Media/1/Hollowtap/Brickyard Underpass.wav");
    fetched.deleteFile();
    ASSERT_TRUE (FactoryContent::responseFolder().getChildFile ("Brickyard Underpass.wav").deleteFile());

    processor = std::make_unique<HollowtapProcessor>();
    ASSERT_TRUE (processor->getWebClient().isDownloading (fetched)) << "the default preset's response is asked for";
    processor->setStateInformation (project.getData(), (int) project.getSize());
    ASSERT_TRUE (waitForQuietService());

    ASSERT_TRUE (fetched.existsAsFile()) << "the download ended with the response";
    EXPECT_EQ (processor->getCurrentPresetName(), "Closet") << "the host's restore stands";
    EXPECT_TRUE (pumpUntil ([&] { return processor->getConvolution().getRememberedFile() == closet; }, 60000))
        << "the restored preset's room plays";
}
} // namespace product_panel_web_test

namespace product_panel_web_test
{
// A response download that ends after the user chose another preset leaves nothing behind: the
// preset chosen again asks for its response again, and says how that ended.
TEST_F (ProductPanelOnline, APresetWhoseFetchEndedAfterAnotherChoiceAsksForItsResponseAgainWhenChosenAgain)
{
    signIn ("test@example.org");
    const juce::String path ("API/Media/1/Hollowtap/Closet.wav");
    downloadDirectory().getChildFile (path).deleteFile();

    RecordingNotices recorded;
    processor = std::make_unique<HollowtapProcessor>();
    processor->setAsMasterProcessor (true);
    ASSERT_TRUE (waitForQuietService());
    processor->updateLibraryMeta (serviceDescription (401));
    processor->updateLibraryMeta (serviceDescription (402));

    ASSERT_TRUE (standin.inject (path, "hang"));
    processor->loadPreset ("Closet", false);
    ASSERT_TRUE (standin.waitForLogOf (path, 1, 0, 60000));
    processor->loadPreset ("Bathroom Tile", false);
    ASSERT_TRUE (pumpUntil ([&] { return processor->getCurrentPresetName() == "Bathroom Tile"; }, 60000));

    // The held download fails now; the choice it served was overtaken, so nothing follows from it.
    ASSERT_TRUE (standin.reset());
    ASSERT_TRUE (waitForQuietService());
    EXPECT_EQ (processor->getCurrentPresetName(), "Bathroom Tile");

    const auto since = standin.log().size();
    const auto noticesBefore = recorded.notices().size();
    ASSERT_TRUE (standin.inject (path, "status500"));
    processor->loadPreset ("Closet", false);
    ASSERT_TRUE (standin.waitForLogOf (path, 1, since, 60000)) << "the response is asked for again";
    ASSERT_TRUE (pumpUntil ([&] { return recorded.notices().size() > noticesBefore; }, 60000));
    EXPECT_EQ (recorded.notices().back().text, "The impulse response of \"Closet\" is missing: Closet.wav. The previous one stays.");
    EXPECT_EQ (processor->getCurrentPresetName(), "Bathroom Tile");
}
} // namespace product_panel_web_test
