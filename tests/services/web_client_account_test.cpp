// The web client acting for the user against the local stand-in: signing up and in, the user's
// details and picture, purchases with their notices and balance, and uploads within their limits.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/shared_state_fixture.h"
#include "services/API_Adaptor.h"
#include "support/BroadcastCounter.h"
#include "support/MessagePump.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace web_client_account_test
{

using namespace hollowtap::test;

namespace
{
// Upper bound in milliseconds for each wait below; the waits are asserted, so a condition that
// never comes true fails the test instead of hanging it.
constexpr int patienceMs = 60000;

/** A stand-in of its own, a client talking to it, an account tree of the test's making and the
    notices the user would see. */
class AccountEndpoints : public SharedStateTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
        // The lambda holds the fixture's address, so the sink it replaces is kept and put back in
        // TearDown before the fixture goes.
        previousSink = setDisplayMessageSink ([this] (const juce::String& text)
        {
            // A notice arrives on whichever thread raises it, and one test below calls the client
            // from a thread of its own.
            const juce::ScopedLock sl (noticeLock);
            notices.add (text);
        });
        // A ValueTree is a handle to shared data. The client and the fixture therefore look at one
        // account tree: signIn changes what later requests send, and a balance the client stores
        // can be read back from user.
        API_Adaptor::setUserData (user);
        // Made last, so that the service address, the notice sink and the account are all in place
        // when the client first looks.
        client = std::make_unique<API_Adaptor>();
    }

    void TearDown() override
    {
        // The client goes before the sink and the account are restored, so nothing it does while
        // ending can reach the previous ones.
        client.reset();
        setDisplayMessageSink (previousSink);
        API_Adaptor::setUserData (previousUser);
        SharedStateTest::TearDown();
    }

    // Signs in without any request, by writing to the tree the client shares. Both values are
    // needed: a clip upload identifies the user by id, a preset upload by e-mail.
    void signIn (int id, const juce::String& email)
    {
        user.setProperty ("id", id, nullptr);
        user.setProperty ("email", email, nullptr);
    }

    // Copies and empties the list under one lock, so that a notice raised in between is neither
    // lost nor reported twice. Each call gives the notices since the one before.
    juce::StringArray takeNotices()
    {
        const juce::ScopedLock sl (noticeLock);
        auto taken = notices;
        notices.clear();
        return taken;
    }

    /** The requests the stand-in logged, as "path" and the ordered "name=value" pairs. */
    juce::StringArray logged() const
    {
        juce::StringArray lines;

        // The fields come as an array of [name, value] pairs and not as an object, which is what
        // lets the tests compare their order. An entry without fields gives the path followed by a
        // single space.
        for (const auto& entry : standin.log())
        {
            juce::StringArray fields;
            for (const auto& pair : *entry["fields"].getArray())
                fields.add (pair[0].toString() + "=" + pair[1].toString());

            lines.add (entry["path"].toString() + " " + fields.joinIntoString ("&"));
        }

        return lines;
    }

    // Puts the file in "files" below the test's root. A name used twice in one test is the same
    // file resized, so files needed together must have different names.
    juce::File makeFile (const juce::String& name, juce::int64 size) const
    {
        const auto file = root.getChildFile ("files").getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.create();
        // Sets the length without writing the bytes, which read as zeros. That keeps the 200 MB
        // files cheap on a file system that stores holes.
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size);
        return file;
    }

    // Declared before service, whose initialiser asks it for its address; members are initialised
    // in the order of their declaration.
    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    // Read while the fixture is being built, before SetUp swaps in the test's own account tree.
    juce::ValueTree previousUser { API_Adaptor::getUserData() };
    juce::ValueTree user { "userData" };
    DisplayMessageSink previousSink;
    juce::CriticalSection noticeLock;
    juce::StringArray notices;
    std::unique_ptr<API_Adaptor> client;
};
} // namespace

TEST_F (AccountEndpoints, ARegisteredUserSignsInWithThePasswordTheyChose)
{
    const auto created = client->customerRegistration ("new@example.org", "newcomer", "chosen-pw");
    EXPECT_EQ (created.getType().toString(), "response");
    EXPECT_EQ (created["user_name"].toString(), "newcomer");

    EXPECT_EQ (logged()[0], "customer/register/ email=new@example.org&password=***&user_name=newcomer");
    EXPECT_EQ (client->customer_Login ("newcomer", "chosen-pw")["email"].toString(), "new@example.org");
    EXPECT_TRUE (client->customer_Login ("new@example.org", "newcomer").hasProperty ("error_message"));
    EXPECT_EQ (client->loginWithGoogle ("standin-google-code", standin.address())["hub_id"].toString(), "hub-3003");
    // Looked at after all four calls, so it covers the registration, both password logins, the
    // refused one included, and the code login.
    EXPECT_TRUE (client->getResponses().isEmpty()) << "sign-in replies are not cached";
}

TEST_F (AccountEndpoints, EachRequestCarriesItsFieldsInOrderUnderItsConditions)
{
    // Property names are case-sensitive, so "State" and "state" live side by side. The update
    // sends the first and drops the second, yet drops "Owned" whatever its case. The empty
    // property and the asset child without an id appear in neither request.
    juce::ValueTree meta ("Preset");
    meta.setProperty ("name", "Cellar", nullptr);
    meta.setProperty ("State", "kept by the update", nullptr);
    meta.setProperty ("state", "never sent", nullptr);
    meta.setProperty ("Owned", "1", nullptr);
    meta.setProperty ("empty", "", nullptr);
    meta.appendChild (juce::ValueTree ("asset"), nullptr);
    const auto presetFile = makeFile ("Cellar.fx", 64);

    struct Row { const char* shows; std::function<void()> act; const char* expected; };
    // The order of the rows matters. The first runs with nobody signed in, the second signs in,
    // and those after it rely on that. The upload row also writes product_version into meta, so
    // moving it ahead of the update row would change what that row is given.
    const Row rows[] = {
        { "anonymous ownership sends the id -1", [&] { client->setPresetPurchased (5); },
          "presets/QF_asset_purchased/ user_id=-1&id=5" },
        { "update sends \"State\" and leaves out only \"state\" and \"owned\"",
          [&] { signIn (1, "test@example.org"); client->updatePreset (201, meta, true); },
          "presets/update/ preset_id=201&user_email=test@example.org&name=Cellar&State=kept by the update" },
        { "upload leaves out both states, and an asset without an id",
          [&] { client->uploadPreset (meta, presetFile, true); },
          "presets/upload_preset/ name=Cellar&product_version=0.20&user_email=test@example.org" },
        { "user details by id", [&] { client->getUserInfo (1, true); }, "registration/get_user_info/ user_id=1" },
        { "hub details without an e-mail", [&] { client->getUserInfo_FromHub ("hub-3003", {}, true); },
          "registration/get_user_info/ hub_id=hub-3003" },
        { "profile fields, an emptied one too", [&]
          {
              juce::ValueTree fields ("fields");
              fields.setProperty ("headline", "Echoes", nullptr);
              fields.setProperty ("url", "", nullptr);
              client->setUserInfo (fields, true);
          }, "registration/set_user_info/ user_email=test@example.org&headline=Echoes&url=" },
        { "purchases list", [&] { client->getCustomerPurchases(); }, "customer/get_purchases/ email=test@example.org" },
    };

    for (const auto& row : rows)
    {
        // Empties the log, so that the joined text below is this row's request alone and a second
        // logged request would show as a further line.
        ASSERT_TRUE (standin.reset());
        row.act();
        // Not every call in the table blocks, so the log is waited for before it is compared.
        ASSERT_TRUE (standin.waitForLogSize (1)) << row.shows;
        EXPECT_EQ (logged().joinIntoString ("\n"), row.expected) << row.shows;
    }

    EXPECT_EQ (meta["product_version"].toString(), "0.20") << "the caller's tree carries the version sent";
}

// The three refused calls have no check of the log of their own. The comparison after the
// picture's arrival covers them, as a request from any of them would stand in the log beside the
// picture's.
TEST_F (AccountEndpoints, InvalidIdsAndPicturesOnDiskSendNothing)
{
    EXPECT_FALSE (client->getUserInfo (0, true).isValid());
    EXPECT_FALSE (client->getUserInfo (0, false).isValid());
    client->purchaseAudioClip (-1);

    const auto picture = API_Adaptor::getUserImageFile (1);
    client->getUserImage (1);
    // Waits for the file and for the download to be over, so that the second call meets a picture
    // on disk and not a fetch still running.
    ASSERT_TRUE (pumpUntil ([&] { return picture.existsAsFile() && ! client->isDownloading ({}); }, patienceMs));
    EXPECT_EQ (logged().joinIntoString ("\n"), "registration/get_profile_image/ user_id=1");

    client->getUserImage (1);
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no second fetch.
    EXPECT_FALSE (client->isDownloading ({}));
    EXPECT_EQ (standin.log().size(), 1) << "a picture on disk is not fetched again";
}

TEST_F (AccountEndpoints, PurchasesTellTheUserTheOutcomeAndKeepTheBalance)
{
    EXPECT_FALSE (client->purchase_preset (201));
    client->purchaseAudioClip (8002);
    EXPECT_EQ (takeNotices(), juce::StringArray ({ "Not Logged In!", "Not Logged In!" }));
    EXPECT_EQ (standin.log().size(), 0);

    signIn (1, "test@example.org");

    struct Row { const char* mode; const char* body; std::function<bool()> buy; bool result; const char* notice; };
    // "Already Owned" counts as success without a notice for a preset and for an audio pack, but
    // as a failure with a notice for a preset pack. An empty reply and a dropped connection both
    // end in the general failure text.
    const Row rows[] = {
        { "raw", R"({"error_message":"Already Owned"})", [&] { return client->purchase_preset (201); }, true, nullptr },
        { "raw", R"({"error_message":"Already Owned"})", [&] { return client->purchaseAudioPack (501); }, true, nullptr },
        { "raw", R"({"error_message":"Already Owned"})", [&] { return client->purchasePresetPack (2); }, false, "Already Owned" },
        { "raw", R"({"error_message":"Insufficient Balance"})", [&] { return client->purchase_preset (201); }, false, "Insufficient Balance" },
        { "empty", "", [&] { return client->purchase_preset (201); }, false, "Purchase Failed!" },
        { "drop", "", [&] { return client->purchasePresetPack (2); }, false, "Purchase Failed!" },
    };

    for (const auto& row : rows)
    {
        // Set for one request on whatever path, so that each row's purchase meets its own reply
        // and leaves nothing behind for the next.
        ASSERT_TRUE (standin.inject ("*", row.mode, 1, 0, 0, row.body));
        EXPECT_EQ (row.buy(), row.result) << row.body;
        const auto seen = takeNotices();
        // A null notice means that the user sees nothing, which has to be compared with an empty
        // list and not with a list holding one empty text.
        EXPECT_EQ (seen, row.notice == nullptr ? juce::StringArray() : juce::StringArray (row.notice)) << row.mode << row.body;
        // None of these replies carries a balance, so a balance appearing here would have been
        // invented by the client.
        EXPECT_FALSE (user.hasProperty ("balance"));
    }

    // The reply is cached at once but announced only once the balance is stored.
    BroadcastCounter changes (*client);
    ASSERT_TRUE (standin.inject ("presets/purchase/", "raw", 1, 0, 0, R"({"balance":12.5,"preset_id":201})"));
    EXPECT_TRUE (client->purchase_preset (201));
    EXPECT_EQ ((double) user["balance"], 12.5);
    EXPECT_EQ (takeNotices(), juce::StringArray ("Purchase Complete!"));
    EXPECT_EQ (client->getMostRecentResponseOfType (juce::URL (standin.address() + "presets/purchase/")).tree["preset_id"].toString(), "201");
    // First waits for one announcement, then delivers whatever else is posted, so that the count
    // of exactly one also rules out a second that was still on its way.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count >= 1; }, patienceMs));
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (changes.count, 1);

    // Really bought (the stand-in acted on the purchases above too): the account keeps its balance.
    EXPECT_TRUE (client->purchase_preset (301));
    EXPECT_EQ ((double) user["balance"], (double) standin.state()["balances"]["test@example.org"]);
    // Shows that the balance was really replaced: a client that ignored this reply would still
    // hold the 12.5 of the injected one.
    EXPECT_NE ((double) user["balance"], 12.5);
}

TEST_F (AccountEndpoints, UploadsStayWithinTheirLimitsAndCarryTheFile)
{
    struct Size { const char* name; juce::int64 size; juce::int64 limit; bool uploadable; };
    // The limits include their own value: 200000000 bytes may be uploaded as audio and 200000001
    // may not, and for pictures the step lies between 20000000 and 20000001. The files b.wav and
    // d.png are used again below as the ones too large to send.
    const Size sizes[] = {
        { "a.wav", 200000000, API_Adaptor::maxAudioUploadBytes, true },
        { "b.wav", 200000001, API_Adaptor::maxAudioUploadBytes, false },
        { "c.png", 20000000, API_Adaptor::maxPictureUploadBytes, true },
        { "d.png", 20000001, API_Adaptor::maxPictureUploadBytes, false },
    };

    for (const auto& s : sizes)
        EXPECT_EQ (API_Adaptor::isUploadable (makeFile (s.name, s.size), s.limit), s.uploadable) << s.name;

    EXPECT_FALSE (API_Adaptor::isUploadable (root.getChildFile ("missing.wav"), API_Adaptor::maxAudioUploadBytes));

    const auto clip = root.getChildFile ("files").getChildFile ("cellar take.wav");
    juce::MemoryBlock bytes;
    // Counting numbers instead of zeros, so that a lost, repeated or reordered part of the body
    // changes the checksum compared at the end.
    for (int i = 0; i < 5000; ++i)
        bytes.append (&i, sizeof (i));
    ASSERT_TRUE (clip.replaceWithData (bytes.getData(), bytes.getSize()));

    EXPECT_FALSE (client->uploadAudio (clip, "Mine", true).isValid()) << "nobody signed in";
    signIn (1, "test@example.org");
    EXPECT_FALSE (client->uploadAudio (root.getChildFile ("files/b.wav"), "Mine", true).isValid());
    client->uploadAudioThumb (8002, root.getChildFile ("files/d.png"), true);
    // One look covers the three calls above: the upload without a user, the clip one byte over its
    // limit and the picture one byte over its own.
    EXPECT_EQ (standin.log().size(), 0);

    // The empty pack leaves its field out, and the title is made from the file's name: "cellar
    // take.wav" becomes "Cellar Take".
    const auto reply = client->uploadAudio (clip, {}, true);
    EXPECT_EQ (reply["title"].toString(), "Cellar Take");

    const auto log = standin.log();
    ASSERT_EQ (log.size(), 1);
    EXPECT_EQ (logged()[0], "clip/upload_audio/ user_id=1&title=Cellar Take") << "no pack field for an empty pack";
    EXPECT_EQ (log[0]["files"][0]["field"].toString(), "audio_file");
    EXPECT_EQ (log[0]["files"][0]["content_type"].toString(), "audio/wav");
    EXPECT_EQ (log[0]["files"][0]["sha1"].toString(), StandinProcess::sha1Of (clip));
}

TEST_F (AccountEndpoints, ABlockingUploadReturnsItsOwnReplyWhateverElseArrives)
{
    const auto clip = makeFile ("cellar take.wav", 4096);
    signIn (1, "test@example.org");

    // The upload is held while other blocking replies reach the cache before it.
    ASSERT_TRUE (standin.inject ("clip/upload_audio/", "delay", 1, 400));
    std::atomic<bool> uploaded { false };
    juce::ValueTree reply;
    // The reply is written before the flag is set and is read only after the join, so the two
    // threads never touch it at the same time.
    std::thread uploader ([&] { reply = client->uploadAudio (clip, {}, true); uploaded = true; });

    int others = 0;
    // Keeps blocking replies coming for as long as the upload is held, at most 50 of them. Each
    // has its own value of n. An upload that returned the latest cached reply instead of its own
    // would come back with a preset listing and fail the title check.
    while (! uploaded.load() && others < 50)
    {
        client->makeAPICall (juce::URL (standin.address() + "presets/get_presets/").withParameter ("n", juce::String (others)), true);
        ++others;
    }

    uploader.join();
    EXPECT_EQ (reply["title"].toString(), "Cellar Take");
    EXPECT_TRUE (reply.hasProperty ("id"));
}

// Three refusals: a file that does not exist, one far too large and one a single byte over the
// limit. They are silent, with neither a request, an error mail nor a notice.
TEST_F (AccountEndpoints, AMissingOrOversizedProfilePictureIsNotSent)
{
    signIn (1, "test@example.org");
    client->uploadProfileImage (root.getChildFile ("files/absent.jpg"), true);
    client->uploadProfileImage (makeFile ("huge.jpg", 30000000), true);
    client->uploadProfileImage (makeFile ("just.jpg", API_Adaptor::maxPictureUploadBytes + 1), true);

    EXPECT_EQ (standin.log().size(), 0);
    EXPECT_TRUE (takeNotices().isEmpty());
}

TEST_F (AccountEndpoints, TheProfilePictureUploadTellsTheUserAndReportsFailures)
{
    const auto picture = makeFile ("me.jpg", 2048);

    struct Row { const char* mode; const char* body; const char* notice; const char* mail; };
    const Row rows[] = {
        { "", "", "Profile Updated", nullptr },
        { "raw", R"({"errorMessage":"Image Too Wide"})", "Image Too Wide", "connection error Image Too Wide" },
        { "notjson", "", "connection error", "connection error trying to upload preset" },
        { "empty", "", "connection error", "connection error trying to upload preset" },
    };

    signIn (1, "test@example.org");

    for (const auto& row : rows)
    {
        ASSERT_TRUE (standin.reset());

        if (juce::String (row.mode).isNotEmpty())
            ASSERT_TRUE (standin.inject ("registration/upload_profile_image/", row.mode, 1, 0, 0, row.body));

        client->uploadProfileImage (picture, true);
        EXPECT_EQ (takeNotices(), juce::StringArray (row.notice)) << row.mode;

        const auto mails = standin.state()["emails"];
        // Fatal on purpose, as the first mail is looked into below.
        ASSERT_EQ (mails.size(), row.mail == nullptr ? 0 : 1) << row.mode;

        if (row.mail != nullptr)
        {
            EXPECT_EQ (mails[0]["subject"].toString(), "ERROR");
            EXPECT_EQ (mails[0]["message"].toString(), row.mail);
        }
    }

    // Without an "email" at all the field says "none"; an empty one is sent empty.
    user.removeProperty ("email", nullptr);
    ASSERT_TRUE (standin.reset());
    client->uploadProfileImage (picture, true);
    user.setProperty ("email", "", nullptr);
    client->uploadProfileImage (picture, true);
    // Each upload is followed by a mail about its failure, so two uploads make four lines. The id
    // is still set throughout; only the e-mail differs between the two.
    EXPECT_EQ (logged().joinIntoString ("\n"), "registration/upload_profile_image/ user_email=none\n"
                                               "send_error_email/ subject=ERROR&message=connection error Unknown User\n"
                                               "registration/upload_profile_image/ user_email=\n"
                                               "send_error_email/ subject=ERROR&message=connection error Unknown User");
}

} // namespace web_client_account_test
