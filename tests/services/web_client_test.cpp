// The web client against the local stand-in of the service: what goes on the wire (read from the
// stand-in's request log), what the reply cache holds afterwards, downloads that only ever leave
// whole files, stopping without a forced kill, and the addresses it will talk to at all.

#include <gtest/gtest.h>

#include "core/AudioFileRules.h"
#include "core/PictureLoader.h"
#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "services/API_Adaptor.h"
#include "services/PresetFile.h"
#include "services/ServiceDownload.h"
#include "support/BroadcastCounter.h"
#include "support/MessagePump.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"

#include <atomic>
#include <functional>
#include <thread>

namespace web_client_test
{

using namespace hollowtap::test;

namespace
{
// The upper bound for a wait, in milliseconds. Waits end as soon as their condition holds, so a
// passing test spends only what it needs and a busy machine still gets its time.
constexpr int patienceMs = 60000;

// The type of the tree is not looked at: a bare "response" node counts as empty, and so does an
// invalid tree. A test that must tell a stored failure from no reply at all has to check more than
// this.
bool isEmptyTree (const juce::ValueTree& tree)
{
    return tree.getNumProperties() == 0 && tree.getNumChildren() == 0;
}

/** A stand-in of its own and a client built to talk to it. */
class WebClient : public SharedStateTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
        client = std::make_unique<API_Adaptor>();
        ASSERT_EQ (client->getBaseAddress(), standin.address());
    }

    void TearDown() override
    {
        client.reset();
        SharedStateTest::TearDown();
    }

    // The path is appended as it stands, so callers write it without a leading slash, which is
    // also the form in which the log is searched.
    juce::URL endpoint (const juce::String& path) const { return juce::URL (standin.address() + path); }

    // Fetches the whole log on each call and compares method and path exactly. Fields play no
    // part, so two requests to one path with different fields count as 2.
    int count (const juce::String& method, const juce::String& path) const
    {
        int n = 0;
        for (const auto& entry : standin.log())
            n += entry["method"].toString() == method && entry["path"].toString() == path ? 1 : 0;
        return n;
    }

    /** Waits until the stand-in has logged n requests of that method to path. The log is asked
        for every 50 ms: a request each millisecond would crowd out the connections under test. */
    bool waitUntilLogged (const juce::String& method, const juce::String& path, int n) const
    {
        // Zero lies far enough in the past for the first poll to ask at once; the 50 ms spacing
        // applies from the second one on.
        auto lastAsked = 0.0;
        return pumpUntil ([&]
        {
            if (juce::Time::getMillisecondCounterHiRes() - lastAsked < 50.0)
                return false;

            lastAsked = juce::Time::getMillisecondCounterHiRes();
            // More than n requests also end the wait, so a test that needs an exact number calls
            // count() again afterwards.
            return count (method, path) >= n;
        }, patienceMs);
    }

    // All three conditions are needed. A request being performed may have left the queue while the
    // thread still runs, and between two runs the thread is stopped while requests still wait for
    // the timer's tick. Downloads are not covered; waitForDownloads() is for those.
    bool waitUntilIdle() const
    {
        return pumpUntil ([this] { return client->getNumQueuedRequests() == 0 && ! client->isThreadRunning()
                                          && ! client->isTimerRunning(); },
                          patienceMs);
    }

    // An empty file asks about downloads to whatever target, so this returns true once none is
    // under way.
    bool waitForDownloads() const
    {
        return pumpUntil ([this] { return ! client->isDownloading ({}); }, patienceMs);
    }

    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    std::unique_ptr<API_Adaptor> client;
};

const char* const presetsPath = "presets/get_presets/";
const char* const downloadPath = "presets/download_preset/";

juce::URL presetDownload (const juce::String& base, const juce::String& name)
{
    return juce::URL (base + downloadPath).withParameter ("preset_name", name).withParameter ("product_name", "Hollowtap");
}
} // namespace

TEST_F (WebClient, ADuplicateWhileQueuedIsSentOnceAndAgainOnceTheWorkerTookIt)
{
    // The worker performs one request per run and is restarted only by the message thread's tick,
    // so while the slow first request is in flight the next ones stay queued.
    ASSERT_TRUE (standin.inject ("news/get_news/", "delay", 1, 1500));
    const auto request = endpoint (presetsPath).withParameter ("search", "vault");

    client->addRequest (endpoint ("news/get_news/"), API_Adaptor::apiCall);
    client->addRequest (request, API_Adaptor::apiCall);
    client->addRequest (request, API_Adaptor::apiCall);
    // Two when the worker has not yet taken the news request, one when it has. Three would mean
    // that the repeated request was queued twice.
    EXPECT_LE (client->getNumQueuedRequests(), 2);
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (count ("POST", presetsPath), 1);

    // The queue is empty by now, so the same request is no longer a duplicate. The reply already
    // in the cache does not hold it back either: the count goes from 1 to 2.
    client->addRequest (request, API_Adaptor::apiCall);
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (count ("POST", presetsPath), 2);
}

TEST_F (WebClient, TwoFieldSetsToOneEndpointAreBothSentAndOnlyTheLaterReplyIsKept)
{
    BroadcastCounter changes (*client);
    client->addRequest (endpoint (presetsPath).withParameter ("page", "1"), API_Adaptor::apiCall);
    client->addRequest (endpoint (presetsPath).withParameter ("page", "2"), API_Adaptor::apiCall);
    ASSERT_TRUE (waitUntilIdle());
    // Change messages are delivered through the message loop and may arrive after the worker has
    // gone idle, so they need a wait of their own.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }, patienceMs));

    EXPECT_EQ (count ("POST", presetsPath), 2);
    const auto replies = client->getResponses();
    // Replies are kept per address without the fields. Page 1 and page 2 share one address, so the
    // second reply takes the place of the first, and the stored URL shows which request it belongs
    // to.
    ASSERT_EQ (replies.size(), 1);
    EXPECT_EQ (replies[0].url.getParameterValues()[0], "2");
    EXPECT_TRUE (replies[0].tree.getChildWithName ("pagination").isValid());
    EXPECT_TRUE (client->isReplyTo (replies[0], presetsPath));
}

// Each round first stores a good reply and then provokes one fault at the same address, so the
// test shows a replacement and not merely a cache that stayed empty.
TEST_F (WebClient, EveryKindOfFailedReplyReplacesTheGoodOneWithAnEmptyTree)
{
    struct Case { const char* mode; int size; };
    const Case cases[] = {
        { "empty", 0 }, { "notjson", 0 }, { "status500", 0 }, { "drop", 0 }, { "truncate", 0 },
        { "big", (int) API_Adaptor::maxReplyBytes + 64 }, { "deep", 65 }, { "wide", 200000 },
        { "single-quoted", 1000000 },
    };

    for (const auto& c : cases)
    {
        client->addRequest (endpoint (presetsPath).withParameter ("good", c.mode), API_Adaptor::apiCall);
        ASSERT_TRUE (waitUntilIdle());
        // Without this check the round could pass with no good reply ever stored, as a missing
        // reply has an empty tree too.
        ASSERT_FALSE (isEmptyTree (client->getMostRecentResponseOfType (endpoint (presetsPath)).tree)) << c.mode;

        ASSERT_TRUE (standin.inject (presetsPath, c.mode, 1, 0, c.size));
        client->addRequest (endpoint (presetsPath).withParameter ("bad", c.mode), API_Adaptor::apiCall);
        ASSERT_TRUE (waitUntilIdle());

        const auto replies = client->getResponses();
        ASSERT_EQ (replies.size(), 1) << c.mode;
        // The field name tells the two requests apart: "bad" proves that the entry was written for
        // the failed request and is not the good one with its tree emptied.
        EXPECT_EQ (replies[0].url.getParameterNames()[0], "bad") << c.mode;
        EXPECT_TRUE (isEmptyTree (replies[0].tree)) << c.mode;
        // An invalid tree would pass isEmptyTree() as well. The type shows that a real, empty
        // "response" node was stored.
        EXPECT_EQ (replies[0].tree.getType().toString(), "response");
    }
}

TEST_F (WebClient, ABlockingCallReturnsItsReplyAndAnnouncesIt)
{
    BroadcastCounter changes (*client);
    // The second argument makes the call wait for its reply, so the result can be checked straight
    // away. Only the announcement still needs the message loop to run.
    const auto reply = client->makeAPICall (endpoint (presetsPath).withParameter ("search", "cellar"), true);

    EXPECT_TRUE (reply.tree.getChildWithName ("pagination").isValid());
    EXPECT_EQ (count ("POST", presetsPath), 1);
    EXPECT_TRUE (pumpUntil ([&] { return changes.count > 0; }, patienceMs));
}

TEST_F (WebClient, AnUploadPostsItsFileAndCachesTheReply)
{
    const auto file = root.getChildFile ("take.wav");
    // The text is 4 characters repeated 1000 times, which gives the 4000 bytes expected in the log
    // below.
    ASSERT_TRUE (root.createDirectory().wasOk() && file.replaceWithText (juce::String::repeatedString ("RIFF", 1000)));

    const auto request = endpoint ("clip/upload_audio/").withParameter ("user_id", "1").withParameter ("title", "take")
                             .withFileToUpload ("audio_file", file, "audio/wav");
    client->addRequest (request, API_Adaptor::fileUpload);
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_FALSE (client->isUploading());
    const auto log = standin.log();
    ASSERT_EQ (log.size(), 1);
    ASSERT_EQ (log[0]["files"].size(), 1);
    EXPECT_EQ ((int) log[0]["files"][0]["size"], 4000);
    // The look-up is made with the full upload request, fields and file included, and still finds
    // the reply, since only the address counts.
    EXPECT_EQ (client->getMostRecentResponseOfType (request).tree["title"].toString(), "take");
}

TEST_F (WebClient, RemovingAReplyIgnoresCaseAndUsesTheFieldsWhileLookUpsAreExactWithout)
{
    const auto stored = endpoint ("clip/get_audio_info/").withParameter ("id", "Seven");
    // Puts the reply into the cache directly, with no request sent, so the test depends on the
    // matching rules alone.
    client->saveResponse (stored, R"({"id":7})");

    API_Adaptor::Response other;
    // The path differs from the stored one only in case, but the id is another one. Removal
    // compares the fields too, so the entry must survive.
    other.url = juce::URL (standin.address() + "CLIP/get_audio_info/").withParameter ("id", "eight");
    client->removeResponse (other);
    ASSERT_EQ (client->getResponses().size(), 1);

    // A look-up leaves the fields aside: x=1 finds the reply stored under id=Seven.
    EXPECT_EQ ((int) client->getMostRecentResponseOfType (endpoint ("clip/get_audio_info/").withParameter ("x", "1")).tree["id"], 7);
    // A look-up does heed the case of the path, so CLIP finds nothing. A miss comes back as a
    // response with an empty URL.
    EXPECT_EQ (client->getMostRecentResponseOfType (juce::URL (standin.address() + "CLIP/get_audio_info/")).url.toString (true), "");

    // Now path and id both match once case is ignored, SEVEN against Seven, and the entry goes.
    other.url = juce::URL (standin.address() + "CLIP/get_audio_info/").withParameter ("id", "SEVEN");
    client->removeResponse (other);
    EXPECT_TRUE (client->getResponses().isEmpty());
}

TEST_F (WebClient, BodiesThatNameAFileAreNeverCached)
{
    // Such a body leaves no entry at all, unlike the failed replies above, which are stored with
    // an empty tree.
    client->saveResponse (endpoint (presetsPath), "file:///etc/passwd");
    EXPECT_TRUE (client->getResponses().isEmpty());
}

namespace
{
// The client is given a plain function as its clock, which can capture nothing, so the time it
// reports has to live outside the test body. It is atomic so that other threads may read it while
// the test moves it on.
std::atomic<juce::uint32> fakeNow { 0 };
juce::uint32 readFakeNow() { return fakeNow.load(); }
} // namespace

TEST_F (WebClient, AReply5000MsOldStaysAndOne5001MsOldGoesEvenAcrossTheCounterWrap)
{
    client->setClock (&readFakeNow);

    // The second start is 4294965295. Adding 5000 passes the top of the 32-bit counter and gives
    // 2999, a smaller number than the start, so the age comes out right only as an unsigned
    // difference and not by comparing the two times.
    for (const juce::uint32 start : { 1000u, 0xffffffffu - 2000u })
    {
        fakeNow = start;
        client->saveResponse (endpoint (presetsPath), "{}");

        // Exactly the lifetime: the limit itself still counts as fresh. One millisecond more,
        // below, is the first age that is removed.
        fakeNow = start + API_Adaptor::replyLifetimeMs;
        client->removeOldResponses();
        EXPECT_EQ (client->getResponses().size(), 1) << start;

        fakeNow = start + API_Adaptor::replyLifetimeMs + 1;
        client->removeOldResponses();
        EXPECT_TRUE (client->getResponses().isEmpty()) << start;
    }
}

TEST_F (WebClient, ADownloadIsAGetWithItsQueryAndIsAnnouncedWithItsFile)
{
    BroadcastCounter changes (*client);
    // The folder "dl" is not created by the test, so the download has to make it before it can put
    // its file there.
    const auto target = root.getChildFile ("dl").getChildFile ("Cellar Vault.fx");
    client->addRequest (presetDownload (standin.address(), "Cellar Vault"), API_Adaptor::fileDownload, target);

    // File, end of the download and announcement are waited for one by one, as they need not
    // become visible to this thread at the same moment.
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile(); }, patienceMs));
    ASSERT_TRUE (waitForDownloads());
    ASSERT_TRUE (pumpUntil ([&] { return changes.count >= 1; }, patienceMs));

    EXPECT_GT (target.getSize(), 0);
    EXPECT_FALSE (ServiceDownload::partFileFor (target).exists());

    const auto log = standin.log();
    ASSERT_EQ (log.size(), 1);
    EXPECT_EQ (log[0]["method"].toString(), "GET");
    EXPECT_EQ (log[0]["path"].toString(), downloadPath);
    EXPECT_EQ (log[0]["fields"].size(), 2);
    // Each logged field is a pair of name and value. The space in the name has survived the
    // escaping in the query.
    EXPECT_EQ (log[0]["fields"][0][1].toString(), "Cellar Vault");

    // The reply to a download is filed under the URL of the local target, not under the address it
    // came from, and its text is the full path of the file.
    const auto reply = client->getMostRecentResponseOfType (juce::URL (target));
    EXPECT_TRUE (API_Adaptor::isDownloadReply (reply));
    EXPECT_EQ (reply.text, target.getFullPathName());
}

TEST_F (WebClient, AFailedDownloadLeavesNeitherTheTargetNorAPartFileAndIsStillAnnounced)
{
    BroadcastCounter changes (*client);
    const auto folder = root.getChildFile ("dl");

    struct Case { const char* mode; juce::String address; };
    const Case cases[] = {
        { "status404", presetDownload (standin.address(), "Cellar Vault").toString (true) },
        { "truncate", presetDownload (standin.address(), "Cellar Vault").toString (true) },
        { "", presetDownload (standin.address(), "No Such Preset").toString (true) },
        { "", "http://127.0.0.1:9/refused.fx" },
    };

    for (const auto& c : cases)
    {
        if (juce::String (c.mode).isNotEmpty())
            ASSERT_TRUE (standin.inject (downloadPath, c.mode));

        // A fresh name for each case, so a file left behind by one cannot be mistaken for the
        // result of another.
        const auto target = folder.getChildFile (juce::String (c.mode) + juce::Uuid().toDashedString() + ".fx");
        // Taken before the start, as the counter runs on through all the cases and only a rise
        // shows that this failure was announced.
        const auto before = changes.count;
        client->startDownload (juce::URL (c.address), target);

        ASSERT_TRUE (waitForDownloads()) << c.address;
        ASSERT_TRUE (pumpUntil ([&] { return changes.count > before; }, patienceMs)) << c.address;
        EXPECT_FALSE (target.exists()) << c.mode << " " << c.address;
        EXPECT_FALSE (ServiceDownload::partFileFor (target).exists()) << c.address;
    }
}

TEST_F (WebClient, AnExistingFileIsKeptWhenItsDownloadFails)
{
    const auto target = root.getChildFile ("dl").getChildFile ("kept.fx");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    // Known contents make the difference visible between a file left alone and one that was
    // emptied or overwritten with the error reply.
    ASSERT_TRUE (target.replaceWithText ("good"));

    ASSERT_TRUE (standin.inject (downloadPath, "status404"));
    client->startDownload (presetDownload (standin.address(), "Cellar Vault"), target);
    ASSERT_TRUE (waitForDownloads());
    EXPECT_EQ (target.loadFileAsString(), "good");
}

// Every kind of file is paired with both error pages. Each pair downloads twice: the first reply
// is a page and must leave nothing, the second is the real file and must be kept and readable.
TEST_F (WebClient, ADownloadThatIsAnErrorPageIsNotKeptWhateverItsKindAndTheNextDownloadFetchesItAgain)
{
    struct Kind
    {
        const char* shows;
        juce::String path; // what the stand-in serves
        juce::URL address;
        const char* fileName;
        std::function<bool (const juce::File&)> holdsIt;
    };

    // Declared before the table because the first reader below holds a reference to it.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The path is listed beside the address because count() compares paths without a query, and
    // the preset's address has one. The third row saves a picture under a name with no extension,
    // so the name gives no hint of the contents.
    const Kind kinds[] {
        { "a response", "API/Media/1/Hollowtap/Stairwell.wav", endpoint ("API/Media/1/Hollowtap/Stairwell.wav"), "Stairwell.wav",
          [&] (const juce::File& f) { return AudioFileRules::open (formats, f) != nullptr; } },
        { "a picture", "API/Media/1/Thumbs/7101.png", endpoint ("API/Media/1/Thumbs/7101.png"), "7101.png",
          [] (const juce::File& f) { return PictureLoader::load (f).isValid(); } },
        { "a picture without an extension", "API/Media/1/Thumbs/7101.png", endpoint ("API/Media/1/Thumbs/7101.png"), "thumb-7101",
          [] (const juce::File& f) { return PictureLoader::load (f).isValid(); } },
        { "a preset", downloadPath, presetDownload (standin.address(), "Cellar Vault"), "Cellar Vault.fx",
          [] (const juce::File& f) { return PresetFile::read (f).root != nullptr; } },
        { "an archive", "API/Media/1/Installers/hollowtap-extras.zip", endpoint ("API/Media/1/Installers/hollowtap-extras.zip"), "extras.zip",
          [] (const juce::File& f) { return juce::ZipFile (f).getNumEntries() > 0; } },
    };

    struct Page { const char* shows; const char* mode; const char* body; };
    // The "raw" page sends the body given here. The "notjson" mode is passed an empty one.
    const Page pages[] {
        { "a gateway's error page with status 200", "raw",
          "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>" },
        { "the service's own page with status 200", "notjson", "" },
    };

    for (const auto& kind : kinds)
    {
        const auto target = root.getChildFile ("dl").getChildFile (kind.fileName);

        for (const auto& page : pages)
        {
            SCOPED_TRACE (juce::String (kind.shows) + ", " + page.shows);
            // The round before ends with the real file in place, which would make the check for a
            // missing target fail.
            target.deleteFile();
            // The log grows through the whole test and the two picture rows share one path, so
            // requests are counted from here and not from zero.
            const int before = count ("GET", kind.path);

            // The fault holds for one request, so the second download of this round gets the real
            // file.
            ASSERT_TRUE (standin.inject (kind.path, page.mode, 1, 0, 0, page.body));
            client->startDownload (kind.address, target);
            ASSERT_TRUE (waitForDownloads());
            EXPECT_EQ (count ("GET", kind.path), before + 1);
            EXPECT_FALSE (target.exists()) << "a page is not what the name promises";
            EXPECT_FALSE (ServiceDownload::partFileFor (target).exists());

            // Nothing stands in the way of asking again, and the real file is kept.
            client->startDownload (kind.address, target);
            ASSERT_TRUE (waitForDownloads());
            EXPECT_EQ (count ("GET", kind.path), before + 2);
            ASSERT_TRUE (target.existsAsFile());
            EXPECT_TRUE (kind.holdsIt (target));
        }
    }
}

TEST_F (WebClient, RedirectsAreNeverFollowedSoFieldsAndFilesGoNowhereElse)
{
    // A 307 keeps the method and the body: followed, it would post the user's fields (or fetch the
    // file) a second time, wherever it points. Here it points at an endpoint that would answer well.
    const juce::String elsewhere = "usage/start_session/";
    const auto form = endpoint (presetsPath).withParameter ("user_email", "test@example.org");
    const auto file = root.getChildFile ("take.wav");
    ASSERT_TRUE (root.createDirectory().wasOk() && file.replaceWithText ("RIFF"));

    struct Case { const char* name; std::function<void()> send; };
    const Case cases[] = {
        { "queued", [&] { client->addRequest (form, API_Adaptor::apiCall); } },
        { "blocking", [&] { client->makeAPICall (form, true); } },
        { "upload", [&] { client->addRequest (form.withFileToUpload ("audio_file", file, "audio/wav"), API_Adaptor::fileUpload); } },
    };

    for (const auto& c : cases)
    {
        // Puts a reply in place first. A client that ignored the redirect and stored nothing would
        // leave kept=1 behind, and the check for an empty tree would catch it.
        client->saveResponse (form, R"({"kept":1})");
        ASSERT_TRUE (standin.inject (presetsPath, "redirect", 1, 0, 0, elsewhere));
        c.send();
        ASSERT_TRUE (waitUntilIdle()) << c.name;

        EXPECT_EQ (count ("POST", presetsPath), 1) << c.name;
        EXPECT_EQ (count ("POST", elsewhere), 0) << c.name;
        EXPECT_TRUE (isEmptyTree (client->getMostRecentResponseOfType (form).tree)) << c.name;
        // Starts the next case with an empty log, so that each one can expect exactly 1 request.
        ASSERT_TRUE (standin.reset());
    }

    const auto target = root.getChildFile ("dl").getChildFile ("Cellar Vault.fx");
    const auto download = presetDownload (standin.address(), "Cellar Vault");
    // Cutting off the base leaves a relative target that leads back to the same download. As the
    // redirect is given once, following it would fetch the real preset and log a second GET, and
    // both are checked below.
    ASSERT_TRUE (standin.inject (downloadPath, "redirect", 1, 0, 0, download.toString (true).fromFirstOccurrenceOf (standin.address(), false, false)));
    client->startDownload (download, target);
    ASSERT_TRUE (waitForDownloads());

    EXPECT_EQ (count ("GET", downloadPath), 1);
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (ServiceDownload::partFileFor (target).exists());
}

TEST (WebClientAddresses, OnlyHttpsOrLoopbackHttpIsSafe)
{
    struct Case { const char* address; bool safe; };
    const Case cases[] = {
        { "https://x/", true },
        { "HTTPS://api.example.org:8443/v1/", true },
        { "http://127.0.0.1:5/", true },
        { "http://127.255.0.9/", true },
        { "http://[::1]/", true },
        { "http://[::1]:8080/a", true },
        { "http://localhost/", true },
        { "http://LocalHost:80", true },
        { "http://example.org/", false },
        { "http://localhost.example.org/", false },
        { "http://127.0.0.1.example.org/", false },
        { "http://128.0.0.1/", false },
        { "http://127.0.0.256/", false },
        { "http://127.0.0.1@example.org/", false },
        { "http://127.0.0.1\\@example.org/", false },
        { "http://127.0.0.1:80x/", false },
        { "http://[::2]/", false },
        { "ftp://127.0.0.1/", false },
        { "file:///x", false },
        { "https:///x", false },
        { "127.0.0.1/", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ServiceConfig::isSafeAddress (c.address), c.safe) << c.address;
}

TEST (WebClientAddresses, WithoutASafeServiceAddressTheClientIsOfflineAndSendsNothing)
{
    StandinProcess standin;
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
    // This only picks an unused name and creates no file, so the file's existence at the end would
    // mean that a download had written it.
    const auto scratch = juce::File::createTempFile ("offline.fx");

    // The type is spelled out because a braced list mixing strings and nullptr cannot be deduced.
    // The null entry unsets the variable, as distinct from setting it to an empty string.
    for (const char* base : std::initializer_list<const char*> { "", "http://example.org/", nullptr })
    {
        // Must come before the client, which takes its service address from the environment. Being
        // declared first, it is also undone only after the client is gone.
        const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", base);
        API_Adaptor client;
        EXPECT_FALSE (client.isOnline()) << (base != nullptr ? base : "unset");
        EXPECT_TRUE (ServiceConfig::serviceAddress().isEmpty());

        const juce::URL request (standin.address() + presetsPath);
        EXPECT_EQ (client.makeAPICall (request, true).url.toString (true), "");
        client.makeAPICall (request, false);
        client.addRequest (request, API_Adaptor::apiCall);
        client.startDownload (presetDownload (standin.address(), "Cellar Vault"), scratch);
        EXPECT_EQ (client.getNumQueuedRequests(), 0);
        EXPECT_FALSE (client.isDownloading ({}));
    }

    EXPECT_EQ (standin.log().size(), 0);
    EXPECT_FALSE (scratch.exists());
}

TEST (WebClientAddresses, OfflineSearchesAndBackgroundWorkAreSilentAndEachOnlineActionTheUserAskedForSaysWhy)
{
    juce::StringArray notices;
    // The sink refers to a local list, so the previous one has to be put back before the test
    // returns. The checks in between are all EXPECTs, which do not leave the function early.
    const auto previousSink = setDisplayMessageSink ([&notices] (const juce::String& text) { notices.add (text); });
    const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", nullptr);
    API_Adaptor client;

    client.makeAPICall (juce::URL ("https://service.invalid/presets/get_presets/"), false);
    client.getPreset (101, false);
    client.download (juce::URL ("https://service.invalid/a.png"));
    EXPECT_TRUE (notices.isEmpty()) << "requests the user did not ask for say nothing";

    // Working offline is the usual state: a search runs over the local library only, quietly, at
    // every opening of a browser and every letter typed.
    SearchParameters search;
    search.searchType = SearchParameters::presets;
    client.refreshSearch (search, true);
    client.refreshSearch (search, false);
    EXPECT_TRUE (notices.isEmpty()) << "a search says nothing";

    // Each action that needs the service, asked for by the user, is answered once.
    client.downloadAudio (7, "Core", false);
    // Compares the whole list, so it checks the wording and that there was just one notice. The
    // second request below must add another: a repeat is not swallowed.
    EXPECT_EQ (notices, juce::StringArray (API_Adaptor::offlineNotice));
    client.downloadAudio (8, "Core", false);
    EXPECT_EQ (notices.size(), 2);
    EXPECT_EQ (client.getNumQueuedRequests(), 0);

    setDisplayMessageSink (previousSink);
}

TEST_F (WebClient, RequestsAndDownloadsToUnsafeAddressesAreRefused)
{
    // This client is online, so what is refused here is the address of the single request and not
    // the state of the client.
    client->addRequest (juce::URL ("http://example.org/presets/get_presets/"), API_Adaptor::apiCall);
    client->startDownload (juce::URL ("http://example.org/a.fx"), root.getChildFile ("a.fx"));
    EXPECT_EQ (client->getNumQueuedRequests(), 0);
    EXPECT_FALSE (client->isDownloading ({}));
    EXPECT_EQ (client->makeAPICall (juce::URL ("ftp://127.0.0.1/x"), true).url.toString (true), "");
}

TEST_F (WebClient, AfterResetTheWorkerEndsItsRunWithoutPostingAnything)
{
    client->addRequest (endpoint (presetsPath), API_Adaptor::apiCall);
    // This is the client's own reset(), called through the arrow. The same word with a dot would
    // destroy the client.
    client->reset();
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_LE (standin.log().size(), 1); // the worker may have taken the request before the reset
    // A worker that found its queue emptied must not post a blank request. Such a post would show
    // up here under another path, and its reply below under an empty address.
    for (const auto& entry : standin.log())
        EXPECT_EQ (entry["path"].toString(), presetsPath);
    for (const auto& reply : client->getResponses())
        EXPECT_NE (reply.url.toString (false), "");
}

//==============================================================================
using WebClientThreads = WebClient;

namespace
{
/** Runs stop while a watchdog waits to release the stand-in's hanging requests much later; true
    when stop returned first. What counts is the order of the two events, not how long either took. */
bool finishesBeforeTheServiceAnswers (const StandinProcess& standin, const std::function<void()>& stop)
{
    // Both events draw their number from one counter. If stop() returns by itself it gets 0 and
    // the release 1; if it returns only because the release freed it, the numbers are the other
    // way round and the result is false.
    std::atomic<int> sequence { 0 }, stoppedAt { -1 }, releasedAt { -1 };
    juce::WaitableEvent stopped;
    std::thread watchdog ([&]
    {
        // Normally ended by the signal below. If stop() hangs, the wait runs out and the release
        // lets it return, so the test fails instead of blocking for good.
        stopped.wait (patienceMs);
        // The number is drawn before the release. Drawn after it, a stop() that the release had
        // just freed could still get the lower one.
        releasedAt = sequence++;
        standin.reset();
    });

    stop();
    // Has to come before the signal, or the watchdog could wake and draw its number first.
    stoppedAt = sequence++;
    stopped.signal();
    watchdog.join();
    return stoppedAt.load() < releasedAt.load();
}
} // namespace

TEST_F (WebClientThreads, AStoppedClientBreaksOffItsRequestAtOnceAndStoresNothing)
{
    ASSERT_TRUE (standin.inject (presetsPath, "hang"));
    BroadcastCounter changes (*client);
    client->addRequest (endpoint (presetsPath), API_Adaptor::apiCall);
    ASSERT_TRUE (waitUntilLogged ("POST", presetsPath, 1));

    EXPECT_TRUE (finishesBeforeTheServiceAnswers (standin, [&] { client->stopWorker(); }));
    EXPECT_FALSE (client->isThreadRunning());
    EXPECT_TRUE (client->getResponses().isEmpty());
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no change message.
    EXPECT_EQ (changes.count, 0);
}

TEST_F (WebClientThreads, AClientDestroyedWithARequestInFlightFinishesBeforeTheServiceAnswers)
{
    ASSERT_TRUE (standin.inject (presetsPath, "hang"));
    client->addRequest (endpoint (presetsPath), API_Adaptor::apiCall);
    ASSERT_TRUE (standin.inject (downloadPath, "hang"));
    client->startDownload (presetDownload (standin.address(), "Cellar Vault"), root.getChildFile ("dl/x.fx"));
    // Two threads are held up at this point, the worker by its post and the download by its GET,
    // and destroying the client must break off both.
    ASSERT_TRUE (waitUntilLogged ("POST", presetsPath, 1) && waitUntilLogged ("GET", downloadPath, 1));

    // With a dot this empties the pointer and runs the destructor. The reset in TearDown() then
    // finds nothing left to do.
    EXPECT_TRUE (finishesBeforeTheServiceAnswers (standin, [&] { client.reset(); }));
}

TEST_F (WebClientThreads, TenDownloadsRunAtOnceTheEleventhIsDroppedAndAFreedSlotIsReused)
{
    // One hang for each slot and no more, so the request that later takes the freed slot is
    // answered normally.
    ASSERT_TRUE (standin.inject (downloadPath, "hang", API_Adaptor::maxDownloads));
    const auto folder = root.getChildFile ("dl");
    const auto targetFor = [&] (int i) { return folder.getChildFile ("p" + juce::String (i) + ".fx"); };

    for (int i = 0; i < API_Adaptor::maxDownloads; ++i)
        client->startDownload (presetDownload (standin.address(), "Cellar Vault").withParameter ("n", juce::String (i)), targetFor (i));

    // With all slots taken this one is turned away at once and not kept for later: its file is
    // still missing at the end, after a slot has become free.
    client->startDownload (presetDownload (standin.address(), "Glass Atrium"), targetFor (10));
    EXPECT_FALSE (client->isDownloading (targetFor (10)));
    EXPECT_TRUE (client->isDownloading (targetFor (3)));
    EXPECT_TRUE (client->isDownloading ({}));

    // Every hang must be used up before a download is cancelled. Cancelling one whose request had
    // not arrived would leave a hang over for the download that takes its slot.
    ASSERT_TRUE (waitUntilLogged ("GET", downloadPath, API_Adaptor::maxDownloads));
    EXPECT_EQ (count ("GET", downloadPath), API_Adaptor::maxDownloads);

    // The slot and the part file are checked without a wait in between, so the cancelling must be
    // complete when this call returns.
    client->cancelDownload (targetFor (0));
    EXPECT_FALSE (client->isDownloading (targetFor (0)));
    EXPECT_FALSE (ServiceDownload::partFileFor (targetFor (0)).exists());

    client->startDownload (presetDownload (standin.address(), "Glass Atrium"), targetFor (11));
    ASSERT_TRUE (pumpUntil ([&] { return targetFor (11).existsAsFile() && ! client->isDownloading (targetFor (11)); }, patienceMs));

    // The first downloads plus the one in the reused slot. One more would mean that the dropped
    // download had been sent after all.
    EXPECT_EQ (count ("GET", downloadPath), API_Adaptor::maxDownloads + 1);
    // The downloads that were not cancelled still hang here, and TearDown() destroys the client
    // with them under way.
    EXPECT_TRUE (client->isDownloading ({}));
    EXPECT_FALSE (targetFor (10).exists());
}

TEST_F (WebClientThreads, ADownloadWhoseReplyIsAnnouncedNoLongerCountsAsUnderWay)
{
    // Whoever handles a finished download's announcement may ask for the same file again (a preset
    // loads the file it waited for only when no download of it is under way), so the download
    // stops counting as its reply is stored, not once its thread has run on. The message thread
    // sleeps until the announcement wakes it, as a host's does, so on a busy machine it may run
    // before the download's thread gets the processor back (one core shows it best).
    struct Watch : juce::ChangeListener, juce::Timer
    {
        explicit Watch (API_Adaptor& c) : client (c) { client.addChangeListener (this); startTimer (50); }
        ~Watch() override { client.removeChangeListener (this); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            // The broadcast does not say what changed, so the reply is looked up by the current
            // target. The flag keeps later broadcasts from counting the same download twice.
            if (! seen && API_Adaptor::isDownloadReply (client.getMostRecentResponseOfType (juce::URL (target))))
            {
                seen = true;
                // Asked inside the callback, at the earliest moment a listener can know of the
                // reply. Asking later would give the download's thread time to finish and hide the
                // overlap.
                countedAfterItsReply += client.isDownloading (target) ? 1 : 0;
            }
        }

        void timerCallback() override {} // wakes the sleeping message thread now and then

        API_Adaptor& client;
        juce::File target;
        bool seen = false;
        int countedAfterItsReply = 0;
    };

    constexpr int rounds = 40;
    // Lives inside the test body, so it is taken off the client's listener list before TearDown()
    // destroys the client.
    Watch watch (*client);

    for (int i = 0; i < rounds; ++i)
    {
        // A new file name in each round means that a late broadcast from the round before finds no
        // reply for this target. Name and flag are both set before the download starts, as its
        // announcement may follow at once.
        watch.target = root.getChildFile ("dl").getChildFile ("r" + juce::String (i) + ".fx");
        watch.seen = false;
        client->startDownload (presetDownload (standin.address(), "Cellar Vault").withParameter ("n", juce::String (i)), watch.target);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + patienceMs;
        // The loop sleeps inside the call, so the deadline is only looked at when a message
        // arrives. The 50 ms timer of the watch guarantees that one does.
        while (! watch.seen && juce::Time::getMillisecondCounterHiRes() < deadline)
            sleepUntilNextMessage();

        ASSERT_TRUE (watch.seen) << i;
    }

    EXPECT_EQ (watch.countedAfterItsReply, 0) << "of " << rounds << " downloads";
}

TEST_F (WebClientThreads, QueueingSavingAndRemovingFromSeveralThreadsKeepsOneReplyPerAddress)
{
    constexpr int threads = 4, rounds = 200;
    std::atomic<int> running { threads };
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back ([&, t]
        {
            for (int i = 0; i < rounds; ++i)
            {
                // There are five addresses, e0/ to e4/, shared by all the threads. The thread's
                // number is only a field and does not separate the entries, so the threads keep
                // replacing each other's replies.
                const auto url = endpoint ("e" + juce::String (i % 5) + "/").withParameter ("t", juce::String (t));
                client->saveResponse (url, "{\"i\":" + juce::String (i) + "}");

                if (i % 10 == 0)
                    client->addRequest (endpoint ("news/get_news/").withParameter ("i", juce::String (i % 3)), API_Adaptor::apiCall);

                API_Adaptor::Response r;
                r.url = juce::URL (url); // not assigned: JUCE copies empty POST data from a null pointer
                if (i % 3 == 0)
                    client->removeResponse (r);
                if (i % 7 == 0)
                    client->removeOldResponses();
                (void) client->getResponsesForReading();
                (void) client->getMostRecentResponseOfType (url);
                (void) client->isDownloading ({});
            }
            --running;
        });
    }

    // The message thread keeps pumping while the workers run, because the client's tick depends on
    // it. Joining straight away would hold it still until they were done.
    ASSERT_TRUE (pumpUntil ([&] { return running == 0; }, patienceMs));
    for (auto& w : workers)
        w.join();
    ASSERT_TRUE (waitUntilIdle());

    juce::StringArray addresses;
    for (const auto& reply : client->getResponses())
    {
        // Without its fields the address is what a reply is kept under, so seeing one twice would
        // mean that two threads had each added an entry where one should have replaced the
        // other's.
        EXPECT_FALSE (addresses.contains (reply.url.toString (false))) << reply.url.toString (false);
        addresses.add (reply.url.toString (false));
    }
}

//==============================================================================
TEST (SearchParameters, AFreshRecordIsAnAudioClipSearchForTheFirstPageWithNoFilters)
{
    const SearchParameters fresh;

    EXPECT_EQ (fresh.searchType, SearchType::audioClips);
    EXPECT_EQ (fresh.page, 1);
    EXPECT_EQ (fresh.pageCount, 1);
    EXPECT_EQ (fresh.packId, -1);
    EXPECT_EQ (fresh.artistId, -1);
    EXPECT_EQ (fresh.bpmLow, 0.0f);
    EXPECT_EQ (fresh.bpmHigh, 0.0f);
    EXPECT_EQ (fresh.rangeLow, 0.0f);
    EXPECT_EQ (fresh.rangeHigh, 100.0f);
    EXPECT_TRUE (fresh.online && fresh.local);
    EXPECT_FALSE (fresh.ownedOnly);
    for (const auto* text : { &fresh.searchText, &fresh.secondaryText, &fresh.productName, &fresh.artistName,
                              &fresh.genre, &fresh.packName, &fresh.audioType })
        EXPECT_TRUE (text->isEmpty());

    // Pins the numbers themselves, so inserting or reordering values in the enumeration makes this
    // test fail.
    EXPECT_EQ ((int) SearchType::audioPacks, 1);
    EXPECT_EQ ((int) SearchType::presets, 2);
    EXPECT_EQ ((int) SearchType::presetPacks, 3);
}

TEST (WebClientAccount, TheIdentityFieldsAreReadTogetherFromTheSharedAccountTree)
{
    // The account is shared by all clients in the process, so it is kept here and put back at the
    // end for the tests that follow.
    const auto previous = API_Adaptor::getUserData();
    juce::ValueTree user ("userData");
    API_Adaptor::setUserData (user);

    // With no properties in the tree, the id reads as -1 and not as 0.
    EXPECT_EQ (API_Adaptor::getAccountIdentity().id, -1);

    {
        // A ValueTree is a handle to shared data, so these changes reach the account set above
        // without setting it again. They are made under the lock that goes with it, and the braces
        // release it before the identity is read.
        const juce::ScopedLock sl (API_Adaptor::getUserDataLock());
        user.setProperty ("email", "me@example.org", nullptr);
        user.setProperty ("id", 12, nullptr);
        user.setProperty ("hub_id", "h9", nullptr);
    }

    const auto identity = API_Adaptor::getAccountIdentity();
    EXPECT_EQ (identity.email, "me@example.org");
    EXPECT_EQ (identity.id, 12);
    EXPECT_EQ (identity.hubId, "h9");
    API_Adaptor::setUserData (previous);
}

} // namespace web_client_test
