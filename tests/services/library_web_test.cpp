// The content library against the local stand-in of the web service: the start-up pack list, pack
// look-ups, whole-pack downloads, the replies it folds into its records, and the installation of
// the archives it fetched.

#include <gtest/gtest.h>

#include "core/ServiceTexts.h"

#include "account/NewsList.h"
#include "core/FolderLayout.h"
#include "core/shared_state_fixture.h"
#include "services/LibraryWorkers.h"
#include "services/NameHelpers.h"
#include "support/BroadcastCounter.h"
#include "support/MessagePump.h"
#include "support/RecordingNotices.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"

#include <vector>

namespace library_web_test
{

using namespace hollowtap::test;

namespace
{
// Upper limit in milliseconds for each pumpUntil and waitForLogOf in this file. Running out of it
// fails the test, while the waits that have to show that nothing happens use pumpMessages with
// spells of their own.
constexpr int patienceMs = 60000;

using hollowtap::test::fieldOf;

/** A digest of every file below folder: relative paths and contents. */
juce::String folderDigest (const juce::File& folder)
{
    // Only files are listed, so an empty folder that appears or goes does not change the digest. A
    // changed, added, removed or renamed file does.
    juce::StringArray lines;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        lines.add (file.getRelativePathFrom (folder) + " " + StandinProcess::sha1Of (file));

    // The order in which a folder is walked is not fixed, so the lines are sorted before joining.
    // Otherwise two digests of the same contents could differ.
    lines.sort (false);
    return lines.joinIntoString ("\n");
}

class LibraryWeb : public SharedStateTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
        // The sink captures this fixture, so it must not outlive the test. TearDown puts the
        // previous one back.
        previousSink = setDisplayMessageSink ([this] (const juce::String& text)
        {
            // The same lock guards the copy made in noticesSoFar, so a message cannot be appended
            // while a test is reading the list.
            const juce::ScopedLock sl (noticeLock);
            notices.add (text);
        });
    }

    void TearDown() override
    {
        library.reset();
        setDisplayMessageSink (previousSink);
        API_Adaptor::setUserData (previousUserData);
        SharedStateTest::TearDown();
    }

    // Makes the library and waits for its reading to end. The pack list reply may still be on its
    // way on return, so a test that needs a pack waits for it with packNamed. A failed ASSERT here
    // leaves only this helper and not the calling test.
    void makeLibrary()
    {
        library = std::make_unique<LibraryManager>();
        ASSERT_EQ (library->api.getBaseAddress(), standin.address());
        ASSERT_TRUE (pumpUntil ([this] { return library->hasFinishedReading(); }, patienceMs));
    }

    /** The stand-in's log entries for one path. */
    juce::Array<juce::var> logOf (const juce::String& path) const
    {
        return standin.logOf (path);
    }

    bool waitForLogOf (const juce::String& path, int count) const
    {
        return standin.waitForLogOf (path, count, 0, patienceMs);
    }

    // Gives the record of a pack filed under Hollowtap, or an invalid tree when there is none,
    // which makes it usable as a pumpUntil condition. The lock covers the look-up only: the
    // returned tree refers to the library's own data and not to a copy.
    juce::ValueTree packNamed (const juce::String& name) const
    {
        const juce::ScopedLock sl (library->libraryLock);
        return library->packsTree.getChildWithName ("Hollowtap").getChildWithProperty ("name", name);
    }

    // Sets static user data that API_Adaptor keeps outside the fixture. The id 1 is the user for
    // whom LibraryPackDownload buys its pack, and TearDown restores the earlier data.
    void signIn()
    {
        API_Adaptor::setUserData (juce::ValueTree ("userData", { { "id", 1 }, { "email", "test@example.org" } }));
    }

    // Returns a copy taken under the lock, so callers can compare it at leisure while further
    // messages arrive.
    juce::StringArray noticesSoFar() const
    {
        const juce::ScopedLock sl (noticeLock);
        return notices;
    }

    using Stage = LibraryManager::ArchiveProgress::Stage;

    /** Polled progress goes only forward: through the stages in order, and within one stage the
        fraction never falls. */
    static void expectRising (const std::vector<LibraryManager::ArchiveProgress>& seen)
    {
        // Starts at the second poll, as each is compared with the one before it. With no poll or a
        // single one there is nothing to compare and the check passes.
        for (size_t i = 1; i < seen.size(); ++i)
        {
            // The comparison uses the numeric order of the Stage enumerators, so reordering them
            // changes what counts as forward.
            EXPECT_GE ((int) seen[i].stage, (int) seen[i - 1].stage) << "poll " << i;

            // The fraction may start again at a low value when the stage changes: 0.9 in one stage
            // followed by 0.1 in the next passes, but 0.9 followed by 0.8 in the same stage does
            // not.
            if (seen[i].stage == seen[i - 1].stage)
                EXPECT_GE (seen[i].fraction, seen[i - 1].fraction) << "poll " << i;
        }
    }

    juce::String media (const juce::String& relative) const { return standin.address() + "API/Media/1/" + relative; }

    // Read while the fixture is being constructed, hence before any signIn, so it holds the data
    // that was there before the test.
    juce::ValueTree previousUserData { API_Adaptor::getUserData() };
    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    std::unique_ptr<LibraryManager> library;

    DisplayMessageSink previousSink;
    juce::CriticalSection noticeLock;
    // Guarded by noticeLock, both in the sink and where the tests clear it.
    juce::StringArray notices;
};
} // namespace

//==============================================================================
TEST_F (LibraryWeb, StartUpAsksOnceForTheProductsPacksAndFilesTheReplyUnderTheRequestedProduct)
{
    makeLibrary();
    ASSERT_TRUE (pumpUntil ([this] { return packNamed ("Small Rooms").isValid(); }, patienceMs));

    // Read after a pack has arrived, so the request that brought it is in the log already. Exactly
    // one entry means that start-up did not ask twice.
    const auto asked = logOf ("presets/list_packs/");
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0]["method"].toString(), "POST");
    EXPECT_EQ (fieldOf (asked[0], "product"), "Hollowtap");

    for (const auto* name : { "Core", "Urban Spaces", "Stone Chapels", "Small Rooms" })
        EXPECT_TRUE (packNamed (name).isValid()) << name;

    // The download tests build on these figures: they ask for pack 2 and expect its four presets.
    EXPECT_EQ ((int) packNamed ("Urban Spaces")["id"], 2);
    EXPECT_EQ (packNamed ("Urban Spaces").getChildWithName ("presets").getNumChildren(), 4);
}

TEST_F (LibraryWeb, APackListReplyWithTwoPacksGivesTwoRecords)
{
    // Has to come before makeLibrary, as the request it answers is sent at start-up. The second
    // pack names no plugin and must still be filed under Hollowtap, the product that was asked
    // for, since packNamed looks nowhere else.
    ASSERT_TRUE (standin.inject ("presets/list_packs/", "raw", 1, 0, 0,
                                 R"({"packs":[{"id":11,"name":"Quarry Echo","plugin":"Hollowtap"},{"id":12,"name":"Well Shaft"}]})"));
    makeLibrary();

    ASSERT_TRUE (pumpUntil ([this] { return packNamed ("Well Shaft").isValid(); }, patienceMs));
    EXPECT_EQ ((int) packNamed ("Quarry Echo")["id"], 11);
    EXPECT_EQ (library->packsTree.getChildWithName ("Hollowtap").getNumChildren(), 2);
}

TEST_F (LibraryWeb, LookingUpAPackByNameAsksWithTheNameAsGivenAndTheReplyFillsTheRecord)
{
    // An empty list leaves the library without the pack, so that the look-up below has to ask the
    // service for it.
    ASSERT_TRUE (standin.inject ("presets/list_packs/", "raw", 1, 0, 0, R"({"packs":[]})"));
    makeLibrary();

    // The record is returned without waiting for the reply. Its name has a space where the look-up
    // had an underscore, while the request checked below carries the name unchanged.
    EXPECT_EQ (library->getPackMeta ("Hollowtap", "Urban_Spaces")["name"].toString(), "Urban Spaces");
    ASSERT_TRUE (waitForLogOf ("presets/get_pack/", 1));

    const auto asked = logOf ("presets/get_pack/");
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (fieldOf (asked[0], "product_name"), "Hollowtap");
    EXPECT_EQ (fieldOf (asked[0], "pack_name"), "Urban_Spaces");

    // Waits for the id and not merely for a record, because the look-up already gave one with just
    // a name. The id can come only with the reply.
    ASSERT_TRUE (pumpUntil ([this] { return packNamed ("Urban Spaces").hasProperty ("id"); }, patienceMs));
    EXPECT_EQ ((int) packNamed ("Urban Spaces")["id"], 2);

    // A pack of another product goes to a different endpoint, with the pack's name in the field
    // "name" instead of "pack_name".
    library->getPackMeta ("Tamberlyn", "Field Kit");
    ASSERT_TRUE (waitForLogOf ("clip/get_pack_info/", 1));
    EXPECT_EQ (fieldOf (logOf ("clip/get_pack_info/")[0], "name"), "Field Kit");
}

//==============================================================================
class LibraryPackDownload : public LibraryWeb
{
protected:
    void SetUp() override
    {
        LibraryWeb::SetUp();
        ASSERT_EQ (standin.post ("presets/purchase_pack/", { { "user_id", "1" }, { "pack_id", "2" } }).status, 200);
        signIn();
        makeLibrary();
        ASSERT_TRUE (pumpUntil ([this] { return packNamed ("Urban Spaces").isValid(); }, patienceMs));
        // Taken after start-up has brought the pack list, so logSinceStart leaves that traffic out
        // of its counts.
        startLog = standin.log().size();
    }

    // Can be called straight after downloadPack, because isDownloadingPack is true as soon as that
    // call returns. The wait therefore cannot end before the run has begun.
    void waitUntilDone()
    {
        ASSERT_TRUE (pumpUntil ([this] { return ! library->isDownloadingPack (2); }, patienceMs));
    }

    // Like logOf, but it skips the entries written before startLog and keeps those that remain in
    // their order, which lets a test check the sequence of requests.
    juce::Array<juce::var> logSinceStart (const juce::String& path) const
    {
        juce::Array<juce::var> found;

        for (const auto& entry : standin.log (startLog))
            if (entry["path"].toString() == path)
                found.add (entry);

        return found;
    }

    int startLog = 0;
};

TEST_F (LibraryPackDownload, ABoughtPackComesDownPresetByPresetWithItsClips)
{
    std::vector<float> progressAtEachPreset;
    // The observer is static and holds a reference to a local vector, so it has to be cleared
    // before this test returns. A timeout in waitUntilDone leaves only that helper, so the
    // clearing further down is still reached.
    API_Adaptor::setRequestObserver ([this, &progressAtEachPreset] (const API_Adaptor& client, const API_Adaptor::RecordedRequest& request)
    {
        // The library has a second client for its other requests. Only the pack downloader's
        // request for a preset marks the start of a new step.
        if (&client == &library->getPackDownloaderClient() && request.endpoint == "presets/get_preset/")
            progressAtEachPreset.push_back (library->getPackDLProgress());
    });

    BroadcastCounter messages (*library);
    library->downloadPack ("Hollowtap", 2);
    EXPECT_TRUE (library->isDownloadingPack (2));
    waitUntilDone();
    API_Adaptor::setRequestObserver ({});

    // Progress is the number of presets already dealt with divided by their total: 0/4, 1/4, 2/4
    // and 3/4 when the four requests go out. These quarters are exact as floats, so comparing them
    // for equality works.
    EXPECT_EQ (progressAtEachPreset, (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f }));
    EXPECT_EQ (library->getPackDLProgress(), 0.75f) << "the last value stays";

    // In the order of the pack's own list, because the loop matches the i-th request with the i-th
    // name.
    const juce::StringArray names { "Subway Platform", "Parking Deck", "Stairwell", "Tunnel Walk" };
    const auto asked = logSinceStart ("presets/get_preset/");
    ASSERT_EQ (asked.size(), names.size());

    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (asked[i]["method"].toString(), "POST");
        EXPECT_EQ (fieldOf (asked[i], "preset_name"), names[i]);
        EXPECT_TRUE (presetDir().getChildFile ("Hollowtap/Urban Spaces/" + names[i] + ".fx").existsAsFile()) << names[i];
        EXPECT_TRUE (downloadDirectory().getChildFile ("API/Media/1/Hollowtap/" + names[i] + ".wav").existsAsFile()) << names[i];
        // One request for each response file: none is fetched twice in a run.
        EXPECT_EQ (logSinceStart ("API/Media/1/Hollowtap/" + names[i] + ".wav").size(), 1) << names[i];
    }

    EXPECT_EQ (logSinceStart ("presets/download_preset/").size(), names.size());
    // At least one for each preset, as this test does not limit how often clip details are asked
    // for.
    EXPECT_GE (logSinceStart ("clip/get_audio_info/").size(), names.size());
    EXPECT_TRUE (pumpUntil ([&] { return messages.count >= 1; }, patienceMs)) << "the end of the download is announced";
}

TEST_F (LibraryPackDownload, ARunTheServiceDoesNotAnswerEndsAndSaysSoOnce)
{
    struct Case { const char* what; int refused; bool stopped; const char* notice; };
    // One refusal uses up one preset request, so 4 refuses the whole pack and 1 only its first
    // preset. Stopping the service has to be the last case, as nothing can be injected or served
    // afterwards.
    const Case cases[] = {
        { "every preset refused", 4, false, "\"Urban Spaces\" was not downloaded: the service does not answer." },
        { "one preset refused", 1, false, "1 of 4 presets of \"Urban Spaces\" were not downloaded: the service does not answer." },
        { "the service stopped", 0, true, "\"Urban Spaces\" was not downloaded: the service does not answer." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made anew in each round, so that the single notice expected below belongs to this run
        // alone.
        RecordingNotices recorded;

        if (c.stopped)
            standin.kill();
        else
            ASSERT_TRUE (standin.inject ("presets/get_preset/", "status500", c.refused));

        library->downloadPack ("Hollowtap", 2);
        waitUntilDone();
        pumpMessages (100); // a fixed spell, as the point is that no second notice comes

        const auto notices = recorded.notices();
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0].text, c.notice);
        EXPECT_EQ (notices[0].kind, UserNoticeKind::failure);
    }
}

TEST_F (LibraryPackDownload, AResponseThatFailsToDownloadIsNamedInANoticeAndItsPresetIsNotInstalled)
{
    // Five failing replies instead of one, so that a repeated request for the same file would fail
    // as well. The other three responses are not touched.
    ASSERT_TRUE (standin.inject ("API/Media/1/Hollowtap/Stairwell.wav", "status500", 5));
    RecordingNotices recorded;

    library->downloadPack ("Hollowtap", 2);
    waitUntilDone();
    pumpMessages (100); // a fixed spell, as the point is that no second notice comes

    // The preset file and its response come by separate requests, so the first can be on disk
    // without the second. The notice reports that case as not installed.
    EXPECT_TRUE (presetDir().getChildFile ("Hollowtap/Urban Spaces/Stairwell.fx").existsAsFile()) << "its file came";
    EXPECT_FALSE (downloadDirectory().getChildFile ("API/Media/1/Hollowtap/Stairwell.wav").exists()) << "its response did not";
    EXPECT_TRUE (downloadDirectory().getChildFile ("API/Media/1/Hollowtap/Tunnel Walk.wav").existsAsFile());

    const auto notices = recorded.notices();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].text, "The impulse response of \"Stairwell\" in \"Urban Spaces\" did not download: not installed.");
    EXPECT_EQ (notices[0].kind, UserNoticeKind::failure);
    // The names of preset and pack are part of the text, and the whole must stay below the limit
    // for a notice.
    EXPECT_LT (notices[0].text.length(), ServiceTexts::noticeCharacters);
}

TEST_F (LibraryPackDownload, APresetTheServiceFilesUnderAnotherPackIsSkipped)
{
    {
        // Held while the pack's preset list is replaced, and released at the end of the block,
        // before the download starts to use the list.
        const juce::ScopedLock sl (library->libraryLock);
        // A ValueTree refers to shared data, so changing this one changes the library's own
        // record.
        auto presets = packNamed ("Urban Spaces").getChildWithName ("presets");
        presets.removeAllChildren (nullptr);
        presets.appendChild (juce::ValueTree ("preset", { { "name", "Nave" } }), nullptr);
        presets.appendChild (juce::ValueTree ("preset", { { "name", "Stairwell" } }), nullptr);
    }

    library->downloadPack ("Hollowtap", 2);
    waitUntilDone();

    // Both presets are looked up, as only the reply tells which pack a preset is filed under. Nave
    // is dropped at that point: it is never requested as a file and lands neither in its own
    // pack's folder nor in the requested one.
    EXPECT_EQ (logSinceStart ("presets/get_preset/").size(), 2);
    const auto downloads = logSinceStart ("presets/download_preset/");
    ASSERT_EQ (downloads.size(), 1);
    EXPECT_EQ (fieldOf (downloads[0], "preset_name"), "Stairwell");
    EXPECT_FALSE (presetDir().getChildFile ("Hollowtap/Stone Chapels/Nave.fx").exists());
    EXPECT_FALSE (presetDir().getChildFile ("Hollowtap/Urban Spaces/Nave.fx").exists());
}

TEST_F (LibraryPackDownload, ACancelDuringASlowRequestStopsTheRunBeforeTheNextPreset)
{
    // Holds the first reply back for 4000 ms, which leaves time to cancel while the request is
    // still open.
    ASSERT_TRUE (standin.inject ("presets/get_preset/", "delay", 1, 4000));
    library->downloadPack ("Hollowtap", 2);
    ASSERT_TRUE (waitForLogOf ("presets/get_preset/", 1));

    library->cancelPackDownload();
    // The pack counts as no longer downloading at once, without waiting for the delayed reply.
    EXPECT_FALSE (library->isDownloadingPack (2));

    // The 5000 ms are longer than the injected delay of 4000 ms, so the held reply is due within
    // the spell. A run that carried on after the cancel would then show a second request in the
    // log.
    pumpMessages (5000); // A fixed spell, as the point is that nothing more comes: the cancelled download asks nothing more.
    EXPECT_EQ (logSinceStart ("presets/get_preset/").size(), 1);
    EXPECT_EQ (logSinceStart ("presets/download_preset/").size(), 0);
}

TEST_F (LibraryPackDownload, DestroyingTheLibraryDuringARunEndsItCleanly)
{
    ASSERT_TRUE (standin.inject ("presets/get_preset/", "hang", 1));
    library->downloadPack ("Hollowtap", 2);
    ASSERT_TRUE (waitForLogOf ("presets/get_preset/", 1));

    library.reset();
    standin.reset();
    EXPECT_TRUE (libraryDir().getChildFile ("Packs").existsAsFile());
}

//==============================================================================
TEST_F (LibraryWeb, APackRunKeepsWhatTheServiceSaidOfEachResponseOnDiskAtOnce)
{
    // The pack is not the user's: its responses come as previews only.
    signIn();
    makeLibrary();
    ASSERT_TRUE (pumpUntil ([this] { return packNamed ("Urban Spaces").isValid(); }, patienceMs));
    library->downloadPack ("Hollowtap", 2);
    ASSERT_TRUE (pumpUntil ([this] { return ! library->isDownloadingPack (2); }, patienceMs));

    // Read by another library while this one still runs: a host that never closes it normally
    // (a crash, a killed process) still leaves it on disk.
    LibraryManager later;
    ASSERT_TRUE (pumpUntil ([&] { return later.hasFinishedReading(); }, patienceMs));

    // The four clips that belong to the presets of the pack.
    for (const int clip : { 7201, 7202, 7203, 7204 })
    {
        juce::ValueTree record;
        {
            const juce::ScopedLock sl (later.libraryLock);
            // Copied under the lock, so the checks below read a record that no longer changes with
            // the library.
            record = later.getSamplesTree().getChildWithProperty ("id", clip).createCopy();
        }

        ASSERT_TRUE (record.isValid()) << clip;
        // The fallback values are chosen to fail: without the property, owned would read as true
        // and price as 0.0, so a record that was never written cannot pass.
        EXPECT_FALSE ((bool) record.getProperty ("owned", true)) << clip;
        EXPECT_EQ ((double) record.getProperty ("price", 0.0), 1.0) << clip;
        EXPECT_FALSE (record.hasProperty ("download_link")) << clip;
    }
}

TEST_F (LibraryWeb, AFinishedSampleBankBringsItsPreset)
{
    makeLibrary();
    auto& client = library->getPackDownloaderClient();

    // The expected preset name is the file name decoded, without its extension and the ending
    // "_sample": "Rain%20Bank_sample.flac" gives "Rain Bank". The file requested next lacks that
    // ending and must bring nothing.
    client.download (juce::URL (standin.address() + "API/Media/5462/Tamberlyn/Field%20Kit/Rain%20Bank_sample.flac"));
    client.download (juce::URL (standin.address() + "API/Media/5462/Tamberlyn/Field%20Kit/Creek%20Stones.wav"));
    ASSERT_TRUE (waitForLogOf ("presets/download_preset/", 1));
    pumpMessages (500); // A fixed spell, as the point is that nothing more comes: no preset for the plain sample.

    // The missing preset is asked for again while the finished download's reply stays cached.
    for (const auto& asked : logOf ("presets/download_preset/"))
    {
        EXPECT_EQ (asked["method"].toString(), "GET");
        EXPECT_EQ (fieldOf (asked, "preset_name"), "Rain Bank") << "only the sample bank brings a preset";
        EXPECT_EQ (fieldOf (asked, "product_name"), "SFZ");
    }
}

TEST_F (LibraryWeb, APurchasedClipIsMarkedOwnedAndAnUnknownClipIsAskedForOnce)
{
    // Keeps the first request open for 1500 ms, so that a look-up made meanwhile stays in the
    // queue where it can be counted.
    ASSERT_TRUE (standin.inject ("presets/list_packs/", "delay", 1, 1500));
    makeLibrary();

    // Once the stand-in holds the pack list, the worker is busy with it (on a loaded machine it may
    // not have taken it from the queue yet when the library is made): both look-ups meet the first
    // one in the queue.
    ASSERT_TRUE (waitForLogOf ("presets/list_packs/", 1));
    EXPECT_FALSE (library->isClipOwned (7301));
    // Taken after the first look-up has queued its request. The same number after the second
    // look-up shows that the waiting request was recognised and not added again.
    const auto queued = library->api.getNumQueuedRequests();
    EXPECT_FALSE (library->isClipOwned (7301));
    EXPECT_EQ (library->api.getNumQueuedRequests(), queued);
    ASSERT_TRUE (waitForLogOf ("clip/get_audio_info/", 1));
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no second request.
    EXPECT_EQ (logOf ("clip/get_audio_info/").size(), 1);

    signIn();
    // The record starts as not owned, so the later value of 1 can come only from the purchase.
    library->addOrUpdateAsset (juce::ValueTree ("clip", { { "id", 7201 }, { "owned", 0 } }));
    library->api.purchaseAudioClip (7201);

    ASSERT_TRUE (pumpUntil ([this] { return library->isClipOwned (7201); }, patienceMs));
    EXPECT_EQ (library->getAsset (7201)["owned"], juce::var (1));
}

//==============================================================================
TEST_F (LibraryWeb, AnArchiveFetchedThroughTheLibraryIsInstalledOnce)
{
    makeLibrary();
    const auto archiveAddress = juce::URL (media ("Installers/hollowtap-extras.zip"));
    const auto archive = getLocalFileForDownload (archiveAddress);

    library->downloadFile (archiveAddress);
    // The stage is set by the time downloadFile returns, so a view can show the download without
    // waiting for a message.
    EXPECT_EQ (library->getArchiveProgress (archive).stage, Stage::downloading);

    // What a view polling the library sees: stages in order, the unpack's share never going back,
    // and the outcome there once the notice is out.
    std::vector<LibraryManager::ArchiveProgress> seen;
    // The condition has a side effect: each time it is evaluated it records the progress, and it
    // ends the wait once the first notice is out.
    ASSERT_TRUE (pumpUntil ([&]
    {
        seen.push_back (library->getArchiveProgress (archive));
        return noticesSoFar().size() > 0;
    }, patienceMs));
    expectRising (seen);
    EXPECT_EQ (library->getArchiveProgress (archive).stage, Stage::installed);
    EXPECT_EQ (library->getArchiveProgress (archive).fraction, 1.0f);

    pumpMessages (500); // A fixed spell, as the point is that nothing more comes: no second notice,
    // Announces a change without a new reply. If the finished download were handled again on a
    // change, a second notice would follow.
    library->api.sendChangeMessage();
    pumpMessages (300); // nor one for a later change of the client.

    EXPECT_EQ (noticesSoFar(), juce::StringArray { LibraryManager::installedNotice });
    EXPECT_TRUE (presetDir().getChildFile ("Hollowtap/Standin Extras/Lantern Room.fx").existsAsFile());
    EXPECT_FALSE (archive.exists());

    // The reply that names the archive must be gone from the client's cached replies, as well as
    // the file from the disk.
    for (const auto& reply : library->api.getResponses())
        EXPECT_FALSE (API_Adaptor::isDownloadReply (reply) && reply.text == archive.getFullPathName());
}

// Runs through archives that end in a failure notice and archives that are left alone. In the
// first group the application folder must be unchanged and the archive gone; in the second the
// file stays where it landed and no notice comes.
TEST_F (LibraryWeb, ArchivesThatAreRefusedOrNotOursChangeNothing)
{
    struct Row
    {
        const char* shows;
        const char* archive;
        bool throughLibrary;
        const char* notice; // nullptr: none
        bool reachesInstaller = true; // a download that is no archive is dropped before
    };

    const Row rows[] {
        { "hostile entries", "hostile.zip", true, LibraryManager::installFailedNotice },
        { "a truncated archive", "truncated.zip", true, LibraryManager::installFailedNotice, false },
        { "an extension in capitals", "Hollowtap-Extras.ZIP", true, nullptr },
        { "fetched by another user of the client", "hollowtap-extras.zip", false, nullptr },
    };

    makeLibrary();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        const auto address = juce::URL (media (juce::String ("Installers/") + row.archive));
        const auto archive = getLocalFileForDownload (address);
        // The client fetches no file that is there already, so a leftover would keep the download
        // from happening.
        archive.deleteFile();

        {
            const juce::ScopedLock sl (noticeLock);
            notices.clear();
        }

        // Taken before the download, so anything that the attempt leaves behind shows up as a
        // difference.
        const auto before = folderDigest (appDir());

        // Both ways use the same client and land at the same path. Only an archive requested
        // through downloadFile is taken up for installation.
        if (row.throughLibrary)
            library->downloadFile (address);
        else
            library->api.download (address);

        // The file must end up present exactly when no notice is expected. For hostile.zip the
        // right side is false, so the wait lasts until the archive is gone; for
        // Hollowtap-Extras.ZIP it lasts until the file is there.
        ASSERT_TRUE (pumpUntil ([&] { return ! library->api.isDownloading ({}) && archive.existsAsFile() == (row.notice == nullptr); }, patienceMs));

        if (row.notice != nullptr)
            ASSERT_TRUE (pumpUntil ([this] { return ! noticesSoFar().isEmpty(); }, patienceMs));

        pumpMessages (500); // A fixed spell, as the point is that nothing more comes: no other notice, no file.

        if (row.notice != nullptr)
        {
            // The truncated archive gives the same notice as the hostile one but never reaches the
            // installer, so its stage stays none instead of failed.
            EXPECT_EQ (library->getArchiveProgress (archive).stage, row.reachesInstaller ? Stage::failed : Stage::none);
            EXPECT_EQ (noticesSoFar(), juce::StringArray { row.notice });
            EXPECT_EQ (folderDigest (appDir()), before) << "the application folder is as it was";
        }
        else
        {
            EXPECT_TRUE (noticesSoFar().isEmpty());
            EXPECT_TRUE (archive.existsAsFile()) << "left where it landed";
            EXPECT_FALSE (presetDir().getChildFile ("Hollowtap/Standin Extras").exists());
            archive.deleteFile();
        }
    }
}

TEST_F (LibraryWeb, ANewsCardKeepsItsButtonWhileItsPackageComesInAndTheNoticeTellsTheOutcome)
{
    // The card works without the fixture's own library, which stays null here as makeLibrary is
    // not called. Holding the shared data for the whole test keeps its library alive across the
    // rows.
    const juce::SharedResourcePointer<MySharedData> shared;
    ASSERT_TRUE (waitForQuietLibrary (*shared));

    const struct
    {
        const char* archive;
        const char* notice; // nullptr: nothing comes
    } rows[] {
        { "hollowtap-extras.zip", LibraryManager::installedNotice },
        { "hostile.zip", LibraryManager::installFailedNotice },
        { "already-here.zip", nullptr }, // the client fetches no file that is there already
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.archive);
        {
            const juce::ScopedLock sl (noticeLock);
            notices.clear();
        }

        const auto address = media (juce::String ("Installers/") + row.archive);
        NewsList::NewsItem card (juce::ValueTree ("object", { { "headline", "Extras" }, { "action", "Get them" },
                                                              { "action_url", address } }));
        // The card needs a size before it can lay out its button and be drawn into the snapshots
        // below.
        card.setSize (500, 200);

        if (row.notice == nullptr)
        {
            // The file is put exactly where the client would store the download, and its folder
            // has to exist before it can be written.
            const auto there = getLocalFileForDownload (juce::URL (address));
            ASSERT_TRUE (there.getParentDirectory().createDirectory() && there.replaceWithText ("left over"));

            // triggerClick only posts the click, so messages have to be pumped before it takes
            // effect.
            card.getActionButton().triggerClick();
            pumpMessages (300); // A fixed spell, as the point is that nothing comes.
            EXPECT_TRUE (card.getActionButton().isVisible()) << "the button stays to press again";
            EXPECT_TRUE (noticesSoFar().isEmpty());
            continue;
        }

        // The card keeps its button as it is; the library's notice tells how the package went.
        const auto before = card.createComponentSnapshot (card.getLocalBounds());
        card.getActionButton().triggerClick();
        EXPECT_TRUE (card.getActionButton().isVisible());
        ASSERT_TRUE (pumpUntil ([this] { return ! noticesSoFar().isEmpty(); }, patienceMs));
        EXPECT_EQ (noticesSoFar(), juce::StringArray { row.notice });
        EXPECT_TRUE (card.getActionButton().isVisible());

        // Nothing drawn around the button (which may show its own pressed or focused face).
        const auto after = card.createComponentSnapshot (card.getLocalBounds());
        // Two extra pixels on each side leave the button's edge out of the comparison along with
        // its face.
        const auto button = card.getActionButton().getBounds().expanded (2);
        int changed = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (! button.contains (x, y))
                    changed += after.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
        // Counts the pixels outside the button that differ between the two snapshots, so a single
        // changed pixel fails the test.
        EXPECT_EQ (changed, 0) << "no progress drawn on the card";
    }
}

TEST_F (LibraryWeb, OnlyWebAddressesAreDownloaded)
{
    makeLibrary();
    const auto local = root.getChildFile ("some.zip");
    // The file really exists, so the refusal is due to the kind of address and not to a missing
    // file.
    local.create();

    // Start-up requests have to be finished first. Otherwise the empty queue checked below could
    // be confused with their traffic.
    ASSERT_TRUE (pumpUntil ([this] { return library->api.getNumQueuedRequests() == 0 && ! library->api.isThreadRunning(); }, patienceMs));

    library->downloadFile (juce::URL (local));
    EXPECT_FALSE (library->api.isDownloading ({}));
    EXPECT_EQ (library->api.getNumQueuedRequests(), 0);
}

} // namespace library_web_test
