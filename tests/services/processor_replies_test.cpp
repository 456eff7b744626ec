// The processor acting on the replies its own web client caches: newest first, the two early ends,
// purchases that mark only the preset they bought, saved presets, finished preset downloads, the
// user's details without their secrets, and the start-up request for them.

#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "core/ServiceConfig.h"
#include "services/PresetTestSupport.h"
#include "ui/DisplayMessage.h"

#include <algorithm>
#include <string>

namespace processor_replies_test
{

using namespace hollowtap::test;

namespace
{
// Each test caches a reply with reply(), calls APIAdaptorFinished() itself, then checks the state
// that changed and which replies are still cached. A pass takes the newest reply first, so the
// order of the reply() calls is part of what a test says.
class ProcessorReplies : public PresetLibraryTest
{
protected:
    void SetUp() override
    {
        // setDisplayMessageSink hands back the sink it replaces; keeping it lets TearDown put it
        // back. The lambda captures this fixture.
        previousSink = setDisplayMessageSink ([this] (const juce::String& text) { notices.add (text); });
    }

    void TearDown() override
    {
        // The sink goes back first because its lambda points into this fixture. Logging out
        // matters because the user data is shared by all holders of the SharedResourcePointer: one
        // test expects to find no balance there while others set one.
        setDisplayMessageSink (previousSink);
        shared->logout();
        PresetLibraryTest::TearDown();
    }

    API_Adaptor& client() { return processor.getWebClient(); }

    // Stands in for a finished request: the body goes straight into the client's cache under the
    // URL it would have been asked with. The optional field makes that URL specific, such as
    // preset_id=17; without a field the URL stays bare.
    juce::URL reply (const juce::String& path, const juce::String& body, const juce::String& field = {}, const juce::String& value = {})
    {
        auto url = juce::URL (client().getBaseAddress() + path);
        if (field.isNotEmpty())
            url = url.withParameter (field, value);
        client().saveResponse (url, body);
        return url;
    }

    // Returns void because ASSERT_TRUE leaves the function with a bare return. The wait lets
    // whatever loading the master role starts end first, so that it does not mix with the test's
    // own replies.
    void becomeIdleMaster()
    {
        processor.setAsMasterProcessor (true);
        ASSERT_TRUE (pumpUntil ([this] { return ! processor.isLoadingOrSaving(); }, eventCeilingMs));
    }

    juce::SharedResourcePointer<MySharedData> shared;
    DisplayMessageSink previousSink;
    juce::StringArray notices;
};
} // namespace

// Preset 17 is showing. A purchase reply for 18 may change the balance only; one for 17 also marks
// the current preset as owned.
TEST_F (ProcessorReplies, APurchaseAndNewerPresetDetailsBothApplyAndLeaveTheCache)
{
    processor.meta.setProperty ("id", 17, nullptr);
    processor.meta.setProperty ("name", "Cellar Vault", nullptr);
    // Starts from a known false, so a later true can only come from the purchase reply.
    processor.setPresetOwned (false);

    // Bought while another preset was showing: the balance counts, the current preset is not it.
    reply ("presets/purchase/", R"({"balance":99.5,"preset_id":18})", "preset_id", "18");
    processor.APIAdaptorFinished();
    EXPECT_EQ ((double) shared->getUserData()["balance"], 99.5) << "kept as the number it is";
    EXPECT_FALSE ((bool) processor.meta["owned"]);

    reply ("presets/purchase/", R"({"balance":250,"preset_id":17})", "preset_id", "17");
    // Cached last, so it is taken first. It has a preset child, so the pass goes on to the older
    // purchase; the next test shows a reply without that child ending the pass.
    reply ("presets/get_preset/", R"({"preset":{"name":"Cellar Vault","id":17,"comments":"warm"}})", "preset_id", "17");
    processor.APIAdaptorFinished();

    EXPECT_EQ ((double) shared->getUserData()["balance"], 250.0);
    EXPECT_TRUE ((bool) processor.meta["owned"]);
    EXPECT_TRUE (client().getResponses().isEmpty());
}

// Two replies wait, the pack and then the newer "{}". The pass meets "{}" first, removes id 17
// from the metadata, asks again by name and stops, so the pack is not applied yet.
TEST_F (ProcessorReplies, APresetReplyWithoutAChildDropsTheStaleIdAsksByNameAndHoldsOlderReplies)
{
    becomeIdleMaster();
    processor.meta.setProperty ("id", 17, nullptr);
    processor.meta.setProperty ("name", "Cellar Vault", nullptr);
    // Forgets what was requested while becoming master, so that the count of one below covers just
    // the request made by this pass.
    recorded.clear (client());

    reply ("presets/get_pack/", R"({"name":"Urban Spaces","id":2,"price":2.5})", "id", "2");
    reply ("presets/get_preset/", "{}", "preset_id", "17");
    processor.APIAdaptorFinished();

    EXPECT_FALSE (processor.meta.hasProperty ("id"));
    const auto asked = requestsTo ("presets/get_preset/");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].fields["preset_name"], "Cellar Vault");
    EXPECT_FALSE (processor.packs.getChildWithName ("Urban Spaces").isValid());

    // The by-name request fails here (nothing answers): its empty reply takes the childless one's
    // place, and the passes its change message starts end there too.
    ASSERT_TRUE (pumpUntil ([this] { return ! client().isThreadRunning() && client().getNumQueuedRequests() == 0; }, 60000));
    ASSERT_EQ (client().getResponses().size(), 2) << "both wait: the preset reply and the older one";
    EXPECT_FALSE (processor.packs.getChildWithName ("Urban Spaces").isValid());

    // Once the childless reply is gone, the older one is applied.
    client().removeResponse (client().getResponses().getLast());
    processor.APIAdaptorFinished();
    EXPECT_EQ ((double) processor.packs.getChildWithName ("Urban Spaces")["price"], 2.5);

    reply ("presets/get_pack/", R"({"name":"","id":3})", "id", "3"); // a pack without a name has no record
    processor.APIAdaptorFinished();
    // Still one child, Urban Spaces: the nameless reply added nothing.
    EXPECT_EQ (processor.packs.getNumChildren(), 1);
}

TEST_F (ProcessorReplies, ClipDetailsApplyOnlyToTheCurrentAssetAndAnUnreadableOneChangesNothing)
{
    processor.meta.setProperty ("name", "Cellar Vault", nullptr);
    // A ValueTree is a handle to shared data, so this variable sees what the processor later
    // writes into the asset.
    auto asset = processor.meta.getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 7, nullptr);
    ASSERT_EQ (processor.getAssetId(), 7);

    reply ("clip/get_audio_info/", R"({"id":8,"name":"Boiler Room"})", "clip_id", "8");
    // The newer reply matches asset 7 and is copied; the older one for clip 8 is used up without
    // effect. Were the id ignored, Boiler Room, handled last, would overwrite Stairwell.
    reply ("clip/get_audio_info/", R"({"id":7,"name":"Stairwell","length":2.5})", "clip_id", "7");
    processor.APIAdaptorFinished();
    EXPECT_EQ (asset["name"].toString(), "Stairwell");
    EXPECT_EQ ((double) asset["length"], 2.5);
    EXPECT_TRUE (client().getResponses().isEmpty()) << "both handled, the other clip's too";

    // A body that does not parse comes as an empty tree (the client never caches a reply without
    // one): it names no clip, changes nothing and does not hold up the older purchase, which sets
    // the balance and makes the asset it names owned.
    reply ("clip/purchase/", R"({"balance":12,"clip_id":7})", "clip_id", "7");
    // Newest, so it is met before the purchase. Unlike a childless preset reply, it must not stop
    // the pass, or the balance of 12 would not be set.
    reply ("clip/get_audio_info/", "not json", "clip_id", "7");
    processor.APIAdaptorFinished();
    EXPECT_EQ (asset["name"].toString(), "Stairwell");
    EXPECT_EQ ((double) shared->getUserData()["balance"], 12.0);
    EXPECT_TRUE ((bool) asset["owned"]);
    EXPECT_TRUE (client().getResponses().isEmpty());
}

// The first purchase names clip 8 while the asset is 7, the second names 7. Both the asset's and
// the preset's owned flags are checked, since the two purchase replies look alike apart from their
// id field.
TEST_F (ProcessorReplies, AClipPurchaseOwnsOnlyTheClipItNamesAndNeverThePreset)
{
    processor.meta.setProperty ("id", 17, nullptr);
    processor.setPresetOwned (false);
    auto asset = processor.meta.getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 7, nullptr);

    reply ("clip/purchase/", R"({"clip_id":8})", "clip_id", "8");
    processor.APIAdaptorFinished();
    EXPECT_FALSE ((bool) asset["owned"]) << "another clip";
    EXPECT_FALSE (shared->getUserData().hasProperty ("balance")) << "no balance, none set";

    reply ("clip/purchase/", R"({"clip_id":7,"balance":3})", "clip_id", "7");
    processor.APIAdaptorFinished();
    EXPECT_TRUE ((bool) asset["owned"]);
    EXPECT_FALSE ((bool) processor.meta["owned"]) << "a clip purchase is not the preset's";
}

TEST_F (ProcessorReplies, APackWithoutAnIdOrWithIdMinusOneKeepsOnlyThatId)
{
    // The request asked for id 2, but the body has none. The record then gets -1, not the 2 from
    // the URL, and the price is left out.
    reply ("presets/get_pack/", R"({"name":"Urban Spaces","price":2.5})", "id", "2");
    processor.APIAdaptorFinished();
    auto pack = processor.packs.getChildWithName ("Urban Spaces");
    ASSERT_TRUE (pack.isValid()) << "made when missing";
    EXPECT_EQ ((int) pack["id"], -1);
    EXPECT_FALSE (pack.hasProperty ("price")) << "nothing else is copied";

    // A full reply for the same name updates the record already made; the handle in pack sees the
    // new id without another lookup.
    reply ("presets/get_pack/", R"({"name":"Urban Spaces","id":2,"price":2.5})", "id", "2");
    processor.APIAdaptorFinished();
    EXPECT_EQ ((int) pack["id"], 2);

    // The price of 9 must not replace 2.5: with id -1 the pass writes the id and leaves the other
    // properties as they were.
    reply ("presets/get_pack/", R"({"name":"Urban Spaces","id":-1,"price":9})", "id", "2");
    processor.APIAdaptorFinished();
    EXPECT_EQ ((int) pack["id"], -1);
    EXPECT_EQ ((double) pack["price"], 2.5) << "an id of -1 changes only the id";
    EXPECT_EQ (processor.packs.getNumChildren(), 1);
}

TEST_F (ProcessorReplies, PresetSavedIsShownOnlyForAReplyThatDescribesThePreset)
{
    // A null notice means that no message is expected at all, as for the reply that carries an
    // error_message.
    struct Row { const char* path; const char* body; const char* notice; };
    // What decides is a preset child in the body: {"success":true} alone still counts as not
    // saved, while a preset with only an id is enough.
    const Row rows[] = {
        { "presets/upload_preset/", R"({"preset":{"name":"Mine","id":40}})", "Preset Saved" },
        { "presets/update/", R"({"preset":{"id":40}})", "Preset Saved" },
        { "presets/upload_preset/", "", "Preset Not Saved" },
        { "presets/update/", R"({"success":true})", "Preset Not Saved" },
        { "presets/update/", R"({"error_message":"Not Owner"})", nullptr },
    };

    for (const auto& row : rows)
    {
        notices.clear();
        reply (row.path, row.body);
        processor.APIAdaptorFinished();
        // Compares the whole list, so a second or repeated notice fails the row as well as a wrong
        // one.
        EXPECT_EQ (notices, row.notice == nullptr ? juce::StringArray() : juce::StringArray (row.notice)) << row.path << row.body;
        EXPECT_TRUE (client().getResponses().isEmpty());
    }
}

TEST_F (ProcessorReplies, ADownloadedPresetOfThePendingNameIsLoadedAndOtherFilesChangeNoPreset)
{
    // The load leaves the name pending; a downloaded file is later matched against that name.
    processor.loadPreset ("Cellar Vault", false);
    ASSERT_EQ (processor.getPresetLibrary().getPendingPresetName(), "Cellar Vault");
    const auto before = processor.getCurrentPresetName();

    // The download the load asks for fails here (nothing answers); what it leaves is taken first,
    // so that the replies below are the only ones.
    ASSERT_TRUE (waitForDownloads());
    processor.APIAdaptorFinished();
    ASSERT_EQ (processor.getPresetLibrary().getPendingPresetName(), "Cellar Vault");

    // Same base name as the pending preset but an audio file, so a match on the name alone would
    // wrongly load it. The name must stay pending afterwards.
    const auto audio = downloadDirectory().getChildFile ("Scripted").getChildFile ("Core").getChildFile ("Cellar Vault.wav");
    writeText (audio, "RIFF");
    // A finished download is cached with the file's own URL and with its full path as the body,
    // which is how the processor learns where the file is.
    client().saveResponse (juce::URL (audio), audio.getFullPathName());
    processor.APIAdaptorFinished();
    EXPECT_EQ (processor.getCurrentPresetName(), before);
    EXPECT_EQ (processor.getPresetLibrary().getPendingPresetName(), "Cellar Vault");

    const auto file = writePreset (userPluginFolder().getChildFile ("Core").getChildFile ("Cellar Vault.fx"), "Cellar Vault");
    client().saveResponse (juce::URL (file), file.getFullPathName());
    processor.APIAdaptorFinished();

    EXPECT_EQ (processor.getCurrentPresetName(), "Cellar Vault");
    EXPECT_EQ (processor.getCurrentMetadata()["path"].toString(), file.getFullPathName()) << "loaded from the file that came";
    EXPECT_TRUE (client().getResponses().isEmpty());
}

TEST_F (ProcessorReplies, UserDetailsAreAskedForOnlyForARealAccountAndMergeWithoutSecrets)
{
    recorded.clear (client());
    // Two cases that must send nothing: no email set yet, then the anonymous account's email.
    processor.refreshUserMeta (false);
    shared->getUserData().setProperty ("email", ServiceConfig::anonymousEmail(), nullptr);
    processor.refreshUserMeta (false);
    EXPECT_TRUE (requestsTo ("registration/get_user_info/").empty());

    shared->getUserData().setProperty ("email", "test@example.org", nullptr);
    processor.refreshUserMeta (false);
    const auto asked = requestsTo ("registration/get_user_info/");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].fields["user_email"], "test@example.org");

    // The request fails here (nothing answers); the reply below is the one the service would give.
    ASSERT_TRUE (pumpUntil ([this] { return ! client().isThreadRunning() && client().getNumQueuedRequests() == 0; }, 60000));

    // One token sits inside the profile child, so removing secrets from the top level alone would
    // not be enough.
    reply ("registration/get_user_info/",
           R"({"email":"test@example.org","userId":1,"password":"secret","access_token":"t1","profile":{"refresh_token":"t2","headline":"Echoes"}})");
    processor.APIAdaptorFinished();

    const auto user = shared->getUserData();
    EXPECT_EQ ((int) user["userId"], 1);
    EXPECT_FALSE (user.hasProperty ("password"));
    EXPECT_FALSE (user.hasProperty ("access_token"));
    EXPECT_EQ (user.getChildWithName ("profile")["headline"].toString(), "Echoes");
    EXPECT_FALSE (user.getChildWithName ("profile").hasProperty ("refresh_token"));

    // What the user file holds once the shared state writes it (at the latest after its start-up
    // delay): the details, none of the secrets.
    const auto file = shared->getUserDataFile();
    // Searches the raw bytes, so the check needs no knowledge of the file's format. A file that is
    // absent or empty gives size 0 and counts as not holding the text.
    const auto fileHolds = [&file] (const std::string& text)
    {
        juce::MemoryBlock written;
        file.loadFileAsData (written);
        const auto* begin = static_cast<const char*> (written.getData());
        const auto* end = begin + written.getSize();
        return written.getSize() > 0 && std::search (begin, end, text.begin(), text.end()) != end;
    };

    // Waiting for a harmless detail first proves that the file was written with this reply; before
    // that, finding no secrets would prove nothing.
    ASSERT_TRUE (pumpUntil ([&] { return fileHolds ("Echoes"); }, (int) MySharedData::userDataSaveDelayMs + 10000));
    // "secret" is the password's value; "token" matches both access_token and refresh_token.
    for (const char* secret : { "secret", "password", "token" })
        EXPECT_FALSE (fileHolds (secret)) << secret;

    recorded.clear (client());
    processor.refreshUserMeta (false);
    EXPECT_TRUE (requestsTo ("registration/get_user_info/").empty()) << "known details are not asked for again";
}

} // namespace processor_replies_test
