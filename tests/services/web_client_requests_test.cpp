// What the web client would ask for the preset library: preset look-ups with the caller's
// identity, preset and file downloads that skip what is on disk, and clip look-ups.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "services/API_Adaptor.h"
#include "support/MessagePump.h"
#include "support/RequestRecorder.h"

namespace web_client_requests_test
{

using namespace hollowtap::test;

namespace
{
// Calls on one client are turned into recorded requests, which the tests read back to check
// endpoint, fields and target file. The signed-in user is state shared by the whole class
// API_Adaptor, so the fixture keeps the tree found at construction and puts it back in TearDown. A
// test that makes several rounds of calls has to clear the recorder between them or count the
// requests as running totals.
class WebClientRequests : public SharedStateTest
{
protected:
    void TearDown() override
    {
        API_Adaptor::setUserData (previousUserData);
        SharedStateTest::TearDown();
    }

    // Members are built in this order and destroyed in reverse, so the recorder exists before the
    // client and outlives it.
    RequestRecorder recorded;
    // This is a handle to the shared tree, not a snapshot: a test must install a tree of its own,
    // as edits made in place to the old one would not be undone.
    juce::ValueTree previousUserData { API_Adaptor::getUserData() };
    API_Adaptor client;
};
} // namespace

TEST_F (WebClientRequests, PresetLookUpsCarryTheSignedInIdentity)
{
    // ValueTree handles share their data, so the setProperty calls in the loop show through the
    // tree handed over here. With a deep copy every case would run with no identity.
    juce::ValueTree user ("userData");
    API_Adaptor::setUserData (user);

    // The email wins over the hub id, but the anonymous address counts as no email, so the third
    // case falls back to "h2". A null field means that neither is sent.
    struct Case { const char* email; const char* hubId; const char* field; const char* value; };
    const Case cases[] = {
        { "me@example.com", "h1", "user_email", "me@example.com" },
        { "", "h1", "hub_id", "h1" },
        { "anonymous@marrowlake-software.com", "h2", "hub_id", "h2" },
        { "", "", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        user.setProperty ("email", c.email, nullptr);
        user.setProperty ("hub_id", c.hubId, nullptr);
        recorded.clear (client);

        client.getPreset ("Hollowtap", "Dark Room", false);
        client.getPreset (42, true);
        const auto requests = recorded.of (client);
        ASSERT_EQ (requests.size(), 2u);

        EXPECT_EQ (requests[0].endpoint, "presets/get_preset/");
        EXPECT_EQ (requests[0].fields["preset_name"], "Dark Room");
        EXPECT_EQ (requests[0].fields["product_name"], "Hollowtap");
        EXPECT_EQ (requests[1].fields["preset_id"], "42");
        EXPECT_TRUE (requests[1].blocking);

        for (const auto& r : requests)
        {
            // A null field becomes an empty string, which equals neither key, so both containsKey
            // checks below then expect false.
            const juce::String expectedField (c.field != nullptr ? c.field : "");

            if (expectedField.isNotEmpty())
            {
                EXPECT_EQ (r.fields[expectedField], c.value) << c.email;
            }

            EXPECT_EQ (r.fields.containsKey ("user_email"), expectedField == "user_email") << c.email;
            EXPECT_EQ (r.fields.containsKey ("hub_id"), expectedField == "hub_id") << c.email;
        }
    }
}

TEST_F (WebClientRequests, APresetDownloadLandsInItsPackFolderUnderItsProperName)
{
    // Of three calls one request remains: "dark_room" becomes "Dark Room" and "ML " is dropped,
    // while the pack "../.." and the name "Dark*" are refused.
    client.downloadPreset ("dark_room", "ML Hollowtap", "Night");
    client.downloadPreset ("x", "Hollowtap", "../..");
    client.downloadPreset ("Dark*", "Hollowtap", "");

    const auto requests = recorded.of (client);
    ASSERT_EQ (requests.size(), 1u) << "names that are no file names send nothing";
    EXPECT_EQ (requests[0].type, API_Adaptor::fileDownload);
    EXPECT_EQ (requests[0].endpoint, ServiceConfig::serviceAddress() + "presets/download_preset/");
    EXPECT_EQ (requests[0].fields["preset_name"], "Dark Room");
    EXPECT_EQ (requests[0].fields["product_name"], "Hollowtap") << "the old prefix is not sent";
    // The pack only shapes the local path checked next.
    EXPECT_FALSE (requests[0].fields.containsKey ("pack"));
    EXPECT_EQ (requests[0].file, presetDir().getChildFile ("Hollowtap/Night/Dark Room.fx"));
}

TEST_F (WebClientRequests, DownloadsSkipWhatIsOnDiskAndAddressesWithoutAFile)
{
    const auto address = juce::URL (ServiceConfig::serviceAddress() + "API/Media/1/Clips/ir.wav");
    const auto target = mediaDirectory().getChildFile ("1/Clips/ir.wav");

    client.download (juce::URL());
    // The escapes decode to "..", giving API/../../x.wav, which names no file below the media
    // folder.
    client.download (juce::URL (ServiceConfig::serviceAddress() + "API/%2e%2e/%2e%2e/x.wav"));
    EXPECT_TRUE (recorded.of (client).empty());

    client.download (address);
    ASSERT_EQ (recorded.of (client).size(), 1u);
    EXPECT_EQ (recorded.of (client)[0].file, target);

    // The first download must be over before the file is created, so that the skips below are due
    // to the file and not to a transfer still pending.
    ASSERT_TRUE (pumpUntil ([this] { return ! client.isDownloading ({}); }, 60000)) << "nothing answers: it fails";
    // An empty file is enough, as existence alone decides.
    ASSERT_TRUE (target.create().wasOk());
    client.download (address);
    client.addDownload (address, target);
    EXPECT_EQ (recorded.of (client).size(), 1u) << "a file on disk is never fetched again";
    EXPECT_FALSE (client.isDownloading ({}));
}

TEST_F (WebClientRequests, ClipLookUpsNeedARealId)
{
    client.getClipInfo (0, false, true);
    client.getClipInfo (-1, false, true);
    EXPECT_TRUE (recorded.of (client).empty());

    // The second argument sets "owned" to "1"; when false the field is left out, not sent as "0".
    client.getClipInfo (12, true, true);
    client.getClipInfo (13, false, false);
    const auto requests = recorded.of (client);
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].endpoint, "clip/get_audio_info/");
    EXPECT_EQ (requests[0].fields["id"], "12");
    EXPECT_EQ (requests[0].fields["owned"], "1");
    EXPECT_FALSE (requests[1].fields.containsKey ("owned"));
}

} // namespace web_client_requests_test
