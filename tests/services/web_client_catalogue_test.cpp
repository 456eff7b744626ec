// The catalogue endpoints against the local stand-in of the service: the exact ordered fields of
// every request as the stand-in logged them, the paged search over the current search, clip and
// picture downloads into their local files, and listings that break off the request in flight.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "services/API_Adaptor.h"
#include "services/NameHelpers.h"
#include "support/MessagePump.h"
#include "support/StandinProcess.h"

#include <functional>
#include <optional>

namespace web_client_catalogue_test
{

using namespace hollowtap::test;

namespace
{
// Longest time in milliseconds that a wait may take before the assertion around it fails.
constexpr int patienceMs = 60000;
// An account with this address is treated as having no e-mail: the request for a preset by id then
// carries the hub id instead. It has to match the client's own placeholder for that row to hold.
const char* const placeholderEmail = "anonymous@marrowlake-software.com";

using Fields = std::vector<std::pair<juce::String, juce::String>>;

/** The account tree's e-mail: absent, or the given text (possibly empty). */
void setAccount (std::optional<juce::String> email, const juce::String& hubId = {})
{
    // Builds a new tree for each call, so nothing of an earlier account remains. An absent e-mail
    // and an empty one are different cases: without the property the requests leave the field out,
    // while an empty text is sent as an empty field.
    juce::ValueTree user ("userData");

    if (email.has_value())
        user.setProperty ("email", *email, nullptr);

    if (hubId.isNotEmpty())
        user.setProperty ("hub_id", hubId, nullptr);

    API_Adaptor::setUserData (user);
}

// Keeps the logged pairs as a list, so that comparing with the expected fields also compares their
// order and any repeated name. An entry whose fields are no array gives an empty list.
Fields fieldsOf (const juce::var& entry)
{
    Fields fields;

    if (const auto* pairs = entry["fields"].getArray())
        for (const auto& pair : *pairs)
            fields.emplace_back (pair[0].toString(), pair[1].toString());

    return fields;
}

class WebClientCatalogue : public SharedStateTest
{
protected:
    explicit WebClientCatalogue (int pageSize = 20) : standin (StandinProcess::Options { true, true, pageSize, {} }) {}

    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
        client = std::make_unique<API_Adaptor>();
        ASSERT_EQ (client->getBaseAddress(), standin.address());
    }

    void TearDown() override
    {
        client.reset();
        API_Adaptor::setUserData (previousUserData);
        SharedStateTest::TearDown();
    }

    /** Waits until the stand-in has logged at least n requests; asks every 50 ms so as not to
        crowd out the connections under test. */
    bool waitForLogSize (int n) const
    {
        // Starting from zero lets the first pass ask at once instead of waiting out the 50 ms.
        auto lastAsked = 0.0;
        return pumpUntil ([&]
        {
            if (juce::Time::getMillisecondCounterHiRes() - lastAsked < 50.0)
                return false;

            lastAsked = juce::Time::getMillisecondCounterHiRes();
            // At least n, not exactly n: tests that care about surplus requests compare the size
            // again once the client is idle.
            return standin.log().size() >= n;
        }, patienceMs);
    }

    bool waitUntilIdle() const
    {
        // All four conditions are needed. The queue is already empty while the worker still
        // carries its last request, and downloads run on threads of their own that neither the
        // queue nor the worker shows. The empty argument asks about downloads of whatever address.
        return pumpUntil ([this] { return client->getNumQueuedRequests() == 0 && ! client->isThreadRunning()
                                          && ! client->isTimerRunning() && ! client->isDownloading ({}); },
                          patienceMs);
    }

    juce::String address (const juce::String& path) const { return standin.address() + path; }

    juce::ValueTree previousUserData { API_Adaptor::getUserData() };
    // Has to stand before service, which reads its address while the members are being
    // initialised.
    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    std::unique_ptr<API_Adaptor> client;
};

class WebClientPaging : public WebClientCatalogue
{
protected:
    WebClientPaging() : WebClientCatalogue (2) {}
};

// A search for "hall" with the given tempo limits and every other setting at its default, so that
// a row's expected fields show what the limits add.
SearchParameters audioSearch (float bpmLow, float bpmHigh)
{
    SearchParameters p;
    p.searchText = "hall";
    p.bpmLow = bpmLow;
    p.bpmHigh = bpmHigh;
    return p;
}
} // namespace

TEST_F (WebClientCatalogue, EveryCatalogueRequestSendsItsFieldsInTheirOrderUnderTheirConditions)
{
    const juce::String me ("me@example.com");

    struct Row
    {
        const char* shows;
        std::optional<juce::String> email;
        juce::String hubId;
        std::function<void (API_Adaptor&)> act;
        // The method, path and fields are compared with the newest log entry. For a row that sends
        // nothing the path and fields are not looked at.
        const char* method;  // nullptr: nothing is sent
        const char* path;
        Fields fields;
    };

    SearchParameters presetSearch;
    presetSearch.productName = "Hollowtap";
    presetSearch.page = 2;
    presetSearch.packId = 3;
    presetSearch.searchText = "hall";
    presetSearch.ownedOnly = true;

    // Has ids and names for both the pack and the artist. The ids win: the request carries pack_id
    // 3 and artist 9, and neither "Night" nor "Ann".
    SearchParameters fullAudio = audioSearch (80.0f, 85.0f);
    fullAudio.packId = 3;
    fullAudio.packName = "Night";
    fullAudio.artistId = 9;
    fullAudio.artistName = "Ann";
    fullAudio.audioType = "loop";
    fullAudio.genre = "ambient";

    // Used for two calls that treat it differently. The audio search drops the lower limit of 70
    // and sends the pack's name; the pack search sends 70 as well as 90 and leaves the pack out.
    SearchParameters wide = audioSearch (70.0f, 90.0f);
    wide.packName = "Night";
    wide.artistName = "Ann";

    // One property with text and one without: "genre" goes out and the empty "mood" does not.
    juce::ValueTree filters ("filters");
    filters.setProperty ("genre", "dark", nullptr);
    filters.setProperty ("mood", "", nullptr);

    // Product names differ by call: "ML Hollowtap" is sent whole for a preset or a pack asked for
    // by name, but as "Hollowtap" for the preset check, the pack list and a preset download. Tempo
    // limits of an audio search are sent from 80 for the lower and 85 for the upper: 80 and 85
    // both go, 79.9 and 84.9 both stay out, and of 70 and 90 only the 90 goes. A pack search sends
    // even 12.5, but not 0.
    const Row rows[] = {
        { "preset by name keeps the prefix and names the signed-in user", me, "h1",
          [] (API_Adaptor& c) { c.getPreset ("ML Hollowtap", "Dark Room", false); }, "POST", "presets/get_preset/",
          { { "preset_name", "Dark Room" }, { "product_name", "ML Hollowtap" }, { "user_email", me } } },
        { "preset by id with the placeholder sends the hub id", juce::String (placeholderEmail), "h1",
          [] (API_Adaptor& c) { c.getPreset (42, true); }, "POST", "presets/get_preset/",
          { { "preset_id", "42" }, { "hub_id", "h1" } } },
        { "preset by id without identity", std::nullopt, {},
          [] (API_Adaptor& c) { c.getPreset (42, false); }, "POST", "presets/get_preset/", { { "preset_id", "42" } } },
        { "the preset check strips the prefix", me, {},
          [] (API_Adaptor& c) { c.checkOnlineForPresets ("ML Hollowtap"); }, "POST", "presets/get_presets/",
          { { "product_name", "Hollowtap" }, { "page", "1" } } },
        { "the pack list strips the prefix", me, {},
          [] (API_Adaptor& c) { c.getPackList ("ML Hollowtap", true); }, "POST", "presets/list_packs/",
          { { "product", "Hollowtap" } } },
        { "pack info by name keeps the prefix", me, {},
          [] (API_Adaptor& c) { c.getPresetPackInfo ("ML Hollowtap", "Night"); }, "POST", "presets/get_pack/",
          { { "product_name", "ML Hollowtap" }, { "pack_name", "Night" } } },
        { "pack info by id", me, {},
          [] (API_Adaptor& c) { c.getPresetPackInfo (5); }, "POST", "presets/get_pack/", { { "id", "5" } } },
        { "filters send their non-empty properties after the e-mail", me, {},
          [&] (API_Adaptor& c) { c.searchForPresets ("Hollowtap", filters); }, "POST", "presets/get_presets/",
          { { "product_name", "Hollowtap" }, { "user_email", me }, { "genre", "dark" } } },
        { "the preset search record", juce::String(), {},
          [&] (API_Adaptor& c) { c.searchForPresets (presetSearch); }, "POST", "presets/get_presets/",
          { { "product_name", "Hollowtap" }, { "user_email", "" }, { "page", "2" }, { "pack_id", "3" },
            { "search", "hall" }, { "owned_only", "1" } } },
        { "a preset pack listing", me, {},
          [] (API_Adaptor& c) { c.viewPresetPackItems (4); }, "POST", "presets/get_presets/",
          { { "pack_id", "4" }, { "search", "" }, { "page", "1" }, { "user_email", me } } },
        { "a preset pack search sends its empty text", juce::String(), {},
          [] (API_Adaptor& c) { SearchParameters p; p.productName = "Hollowtap"; c.searchPresetPacks (p); },
          "POST", "presets/search_packs/", { { "search", "" }, { "product_name", "Hollowtap" }, { "page", "1" } } },
        { "an audio search from 80 and 85 with ids hiding names", me, {},
          [&] (API_Adaptor& c) { c.searchAudio (fullAudio); }, "POST", "audioclip/search_audio/",
          { { "search", "hall" }, { "searchPlatform", "Hollowtap" }, { "pack_id", "3" }, { "page", "1" },
            { "bpm_low", "80" }, { "bpm_high", "85" }, { "artist", "9" }, { "type", "loop" },
            { "genre", "ambient" }, { "email", me } } },
        { "an audio search just below the limits", std::nullopt, {},
          [] (API_Adaptor& c) { c.searchAudio (audioSearch (79.9f, 84.9f)); }, "POST", "audioclip/search_audio/",
          { { "search", "hall" }, { "searchPlatform", "Hollowtap" }, { "page", "1" } } },
        { "an audio search from 70 to 90 sends only the upper limit", std::nullopt, {},
          [&] (API_Adaptor& c) { c.searchAudio (wide); }, "POST", "audioclip/search_audio/",
          { { "search", "hall" }, { "searchPlatform", "Hollowtap" }, { "pack_name", "Night" }, { "page", "1" },
            { "bpm_high", "90" }, { "artist", "Ann" } } },
        { "a pack search sends both limits and no pack", std::nullopt, {},
          [&] (API_Adaptor& c) { c.searchPacks (wide); }, "POST", "pack/search/",
          { { "search", "hall" }, { "searchPlatform", "Hollowtap" }, { "page", "1" }, { "bpm_low", "70" },
            { "bpm_high", "90" }, { "artist", "Ann" } } },
        { "a pack search sends 12.5", std::nullopt, {},
          [] (API_Adaptor& c) { c.searchPacks (audioSearch (12.5f, 0.0f)); }, "POST", "pack/search/",
          { { "search", "hall" }, { "searchPlatform", "Hollowtap" }, { "page", "1" }, { "bpm_low", "12.5" } } },
        { "an audio pack listing", me, {},
          [] (API_Adaptor& c) { c.viewPack (7, 1); }, "POST", "audioclip/search_audio/",
          { { "pack", "7" }, { "search", "" }, { "searchPlatform", "Hollowtap" }, { "page", "1" }, { "email", me } } },
        { "audio pack info by id", me, {},
          [] (API_Adaptor& c) { c.getAudioPackInfo (7); }, "POST", "clip/get_pack_info/", { { "id", "7" } } },
        { "audio pack info by name", me, {},
          [] (API_Adaptor& c) { c.getAudioPackInfo ("Night"); }, "POST", "clip/get_pack_info/", { { "name", "Night" } } },
        { "clip id 0 sends nothing", me, {}, [] (API_Adaptor& c) { c.getClipInfo (0, false, true); }, nullptr, nullptr, {} },
        { "clip info of an owned clip, blocking", me, {},
          [] (API_Adaptor& c) { c.getClipInfo (12, true, true); }, "POST", "clip/get_audio_info/",
          { { "id", "12" }, { "owned", "1" }, { "email", me } } },
        { "an empty file name sends nothing", me, {},
          [] (API_Adaptor& c) { EXPECT_FALSE (c.getClipInfoForFilename ({}, true, "Night").isValid()); }, nullptr, nullptr, {} },
        { "a clip file name loses its brackets; a present empty e-mail is sent", juce::String(), {},
          [] (API_Adaptor& c) { c.getClipInfoForFilename ("Drum Loop (1).wav", false, "Night"); }, "POST", "clip/get_audio_info/",
          { { "pack", "Night" }, { "email", "" }, { "filename", "Drum Loop 1.wav" } } },
        { "an absent e-mail is not sent", std::nullopt, {},
          [] (API_Adaptor& c) { c.getClipInfoForFilename ("a.wav", true, {}); }, "POST", "clip/get_audio_info/",
          { { "filename", "a.wav" } } },
        { "a clip download by name keeps the pack before the file", me, {},
          [] (API_Adaptor& c) { c.downloadAudio ("nothing.wav", "Night"); }, "POST", "clip/get_audio_info/",
          { { "pack", "Night" }, { "file", "nothing.wav" }, { "email", me } } },
        { "a clip download by id", juce::String(), {},
          [] (API_Adaptor& c) { c.downloadAudio (999999, "Night", true); }, "POST", "clip/get_audio_info/",
          { { "id", "999999" }, { "email", "" }, { "pack", "Night" }, { "owned", "1" } } },
        { "clip id -1 sends nothing", me, {}, [] (API_Adaptor& c) { c.downloadAudio (-1, "Night", true); }, nullptr, nullptr, {} },
        { "producer information, blocking", me, {},
          [] (API_Adaptor& c) { EXPECT_EQ (c.getProducerInfo (3, true).getType().toString(), "producerData"); },
          "POST", "producer/get_producer_info/", { { "id", "3" } } },
        { "the current versions", me, {},
          [] (API_Adaptor& c) { c.getAllCurrentVersions(); }, "POST", "updates/get_all_current_versions/", { { "OS", "OSX" } } },
        { "a preset download strips the prefix and leaves the pack out", me, {},
          [] (API_Adaptor& c) { c.downloadPreset ("dark_room", "ML Hollowtap", "Night"); }, "GET", "presets/download_preset/",
          { { "preset_name", "Dark Room" }, { "product_name", "Hollowtap" } } },
        { "a pack's picture", me, {},
          [] (API_Adaptor& c) { c.getPackImage (3); }, "GET", "presets/get_pack_image/", { { "id", "3" } } },
        { "a producer's picture", me, {},
          [] (API_Adaptor& c) { c.getProducerImage (3); }, "GET", "producer/get_producer_image/", { { "id", "3" } } },
    };

    // Requests expected in the log so far. The log is not emptied between rows, so a row that
    // should send nothing but did would break the count at the next sending row. For that reason
    // the table has to end with a row that sends.
    int expected = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // Set anew for each row, so that no row depends on the account of the one before it.
        setAccount (row.email, row.hubId);
        row.act (*client);

        if (row.method == nullptr)
        {
            // The next row's request comes right after the previous one in the log.
            continue;
        }

        ++expected;
        ASSERT_TRUE (waitForLogSize (expected));
        // The log shows that the request arrived, not that the client is done with its reply. Only
        // once the client is idle would a follow-up request have been made and be counted.
        ASSERT_TRUE (waitUntilIdle());

        const auto log = standin.log();
        ASSERT_EQ (log.size(), expected) << "one request each";
        // The newest entry, which is this row's because the size was just checked. The reference
        // points into the local copy of the log.
        const auto& entry = log.getReference (expected - 1);
        EXPECT_EQ (entry["method"].toString(), row.method);
        EXPECT_EQ (entry["path"].toString(), row.path);
        // Compares names, values and order, so a surplus field fails as surely as a missing one.
        EXPECT_EQ (fieldsOf (entry), row.fields);
    }
}

TEST_F (WebClientPaging, NextPagesFollowTheCurrentSearchAndListingsResetIt)
{
    setAccount (std::nullopt);

    SearchParameters search;
    search.searchType = SearchParameters::presetPacks;
    search.productName = "Hollowtap";
    search.page = 2;
    search.pageCount = 3;
    // Written straight into the client, as if page 2 of 3 had been reached, so that the first
    // request in the log is the one for page 3.
    client->currentSearch = search;

    client->nextPageOfSearchResults();
    ASSERT_TRUE (waitForLogSize (1));
    ASSERT_TRUE (waitUntilIdle());
    // The step to the next page is kept in the current search, from 2 to 3, and the request
    // carries the same number.
    EXPECT_EQ (client->currentSearch.page, 3);
    EXPECT_EQ (fieldsOf (standin.log()[0]), (Fields { { "search", "" }, { "product_name", "Hollowtap" }, { "page", "3" } }));

    client->nextPageOfSearchResults(); // page 3 of 3
    // No search is known by this number. The record still becomes the current one, but nothing is
    // queued for it.
    search.searchType = 4;
    client->refreshSearch (search, false);
    EXPECT_EQ (client->currentSearch.searchType, 4) << "an unknown kind becomes current";
    EXPECT_EQ (client->getNumQueuedRequests(), 0);

    client->currentSearch.genre = "kept";
    client->viewPack (7, 1);
    // A reference to the client's live record, read before messages are pumped again, so these
    // values are what viewPack itself set. It fills in the pack, the kind and the page numbers and
    // empties the text, but leaves the genre alone.
    const auto& current = client->currentSearch;
    EXPECT_EQ (current.packId, 7);
    EXPECT_EQ (current.page, 0);
    EXPECT_EQ (current.pageCount, 1);
    EXPECT_EQ (current.searchType, SearchParameters::audioClips);
    EXPECT_TRUE (current.searchText.isEmpty());
    EXPECT_EQ (current.genre, "kept");

    ASSERT_TRUE (waitForLogSize (2));
    ASSERT_TRUE (waitUntilIdle());
    // Checked only now, when the client is idle, so that a late request from either of the two
    // silent calls would have been counted.
    EXPECT_EQ (standin.log().size(), 2) << "the last page and the unknown kind sent nothing";
    EXPECT_EQ (standin.log()[1]["path"].toString(), "audioclip/search_audio/");
}

TEST_F (WebClientPaging, AResetSearchKeepsTheWorkerThreadsLateReplyAndDropsTheQueuedPages)
{
    setAccount (std::nullopt);
    // Holds the first search for 1.5 seconds, long enough for the later ones to be queued behind
    // it.
    ASSERT_TRUE (standin.inject ("presets/search_packs/", "delay", 1, 1500));

    SearchParameters old;
    old.searchType = SearchParameters::presetPacks;
    old.productName = "Old";
    client->refreshSearch (old, false);
    // An empty queue with the worker still running means that the first search has left the queue
    // and is being carried out. Without this wait it could itself be among the queued requests
    // that the reset drops.
    ASSERT_TRUE (pumpUntil ([this] { return client->getNumQueuedRequests() == 0 && client->isThreadRunning(); }, patienceMs));

    // Pages 2 and 3 can only wait in the queue, as the worker is still held by page 1.
    for (int page = 2; page <= 3; ++page)
    {
        old.page = page;
        client->refreshSearch (old, false);
    }

    SearchParameters fresh;
    fresh.searchType = SearchParameters::audioClips;
    fresh.searchText = "new";
    // The second argument makes this a reset: the waiting pages are dropped, while the request
    // already under way is left to finish.
    client->refreshSearch (fresh, true);

    ASSERT_TRUE (waitForLogSize (2));
    ASSERT_TRUE (waitUntilIdle());

    const auto log = standin.log();
    ASSERT_EQ (log.size(), 2) << "the queued pages of the old search never went out";
    EXPECT_EQ (log[0]["path"].toString(), "presets/search_packs/");
    EXPECT_EQ (log[1]["path"].toString(), "audioclip/search_audio/");

    // Looked up by the bare address; the parameters in the stored address then tell which search
    // the reply belongs to.
    const auto late = client->getMostRecentResponseOfType (juce::URL (address ("presets/search_packs/")));
    EXPECT_TRUE (late.url.toString (true).contains ("product_name=Old")) << "the reply in flight was cached";
}

// The counterpart of the reset above: a listing does not let the request in flight finish but ends
// it, and nothing of it is cached.
TEST_F (WebClientCatalogue, AListingBreaksOffTheWorkerThreadsHangingRequestAtOnceAndThatReplyIsNeverStored)
{
    setAccount (std::nullopt);
    ASSERT_TRUE (standin.inject ("presets/get_pack/", "hang", 1));

    client->getPresetPackInfo (5);
    ASSERT_TRUE (waitForLogSize (1));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    client->viewPresetPackItems (4);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0) << "the hang was broken off";

    ASSERT_TRUE (waitForLogSize (2));
    ASSERT_TRUE (waitUntilIdle());
    standin.reset();

    // Compared as text: JUCE's URL comparison hands empty POST data to memcmp as a null pointer.
    EXPECT_TRUE (client->getMostRecentResponseOfType (juce::URL (address ("presets/get_pack/"))).url.toString (true).isEmpty());
    // The listing's own reply is cached, so the empty result above is not merely a cache that
    // nothing reached.
    EXPECT_FALSE (client->getMostRecentResponseOfType (juce::URL (address ("presets/get_presets/"))).url.toString (true).isEmpty());
}

// Covers how a download is matched to its file: by what is on disk already, by the target of a
// fetch under way, and by the id in the address.
TEST_F (WebClientCatalogue, DownloadsOnTheirOwnThreadsLandInTheirLocalFilesOnceEach)
{
    setAccount (std::nullopt);

    // A target already on disk is not fetched; two quick requests for one target give one GET.
    const auto existing = downloadDirectory().getChildFile ("API/Media/1/Packs/1.png");
    // An empty file is enough, as it is the file's presence that counts and not its content.
    ASSERT_TRUE (existing.create().wasOk());
    client->addDownload (juce::URL (address ("API/Media/1/Packs/1.png")), existing);

    const auto target = root.getChildFile ("one/2.png");
    client->addDownload (juce::URL (address ("API/Media/1/Packs/2.png")), target);
    // The two addresses differ by a parameter and only the target is the same, so this shows that
    // the target decides whether a fetch is a repeat.
    client->addDownload (juce::URL (address ("API/Media/1/Packs/2.png")).withParameter ("again", "1"), target);

    // Each pack's and producer's picture has a file of its own.
    client->getPackImage (3);
    client->getPackImage (4);
    client->getProducerImage (901);
    // Four requests: 2.png once, the pictures of packs 3 and 4, and the picture of producer 901.
    // The file already on disk adds none.
    ASSERT_TRUE (waitForLogSize (4));
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (standin.log().size(), 4);
    EXPECT_TRUE (target.existsAsFile());
    // The id travels as a parameter but ends up as the file's name. Without it both packs would
    // share one file, and the second would be taken as already fetched.
    const auto pack3 = downloadDirectory().getChildFile ("presets/get_pack_image/3");
    const auto pack4 = downloadDirectory().getChildFile ("presets/get_pack_image/4");
    ASSERT_TRUE (pack3.existsAsFile() && pack4.existsAsFile());
    juce::MemoryBlock data3, data4;
    ASSERT_TRUE (pack3.loadFileAsData (data3) && pack4.loadFileAsData (data4));
    EXPECT_NE (data3, data4) << "two packs, two pictures";
    EXPECT_TRUE (downloadDirectory().getChildFile ("producer/get_producer_image/901").existsAsFile());

    client->getPackImage (3);
    EXPECT_TRUE (client->check_image_downloaded (juce::URL (address ("presets/get_pack_image/")).withParameter ("id", "3")));
    // Id 9 was never asked for, so the answer has to depend on the id and not only on the path the
    // two addresses share.
    EXPECT_FALSE (client->check_image_downloaded (juce::URL (address ("presets/get_pack_image/")).withParameter ("id", "9")));

    // The advertisement's picture is fetched once over two calls.
    const auto before = standin.log().size();
    EXPECT_TRUE (client->get_PluginAPI_Ad().hasProperty ("image_url"));
    // Two more entries: the request for the advertisement and the one for the picture it names.
    // The second call adds only the first of these, which makes three.
    ASSERT_TRUE (waitForLogSize (before + 2));
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (client->get_PluginAPI_Ad().getType().toString(), "response");
    ASSERT_TRUE (waitForLogSize (before + 3));
    ASSERT_TRUE (waitUntilIdle());

    int pictures = 0;
    for (const auto& entry : standin.log())
        pictures += entry["path"].toString().endsWith ("ad.png") ? 1 : 0;
    // Counted over the whole log by the end of the path, so a second fetch is found wherever it
    // stands.
    EXPECT_EQ (pictures, 1);
}

// Clip descriptions are kept for the whole process and not per client, so two clients are used:
// what one has learnt must answer the other.
TEST_F (WebClientCatalogue, AClipIsDescribedOncePerProcessAndAskedForAgainAfterAFailedRequest)
{
    // Descriptions outlive a client, so one learnt earlier in this process could otherwise answer
    // the first request here.
    API_Adaptor::forgetClipDescriptions();
    setAccount (juce::String ("test@example.org"));
    API_Adaptor other;
    const juce::URL clipInfo (address ("clip/get_audio_info/"));

    const auto describes = [&] (const API_Adaptor& c, int id)
    {
        // A missing id reads as -1, which is none of the ids used here, so a client without a
        // cached reply describes no clip.
        return (int) c.getMostRecentResponseOfType (clipInfo).tree.getProperty ("id", -1) == id;
    };
    // Counts by id, so that the requests for one clip do not disturb the count of another.
    const auto requestsFor = [&] (int id)
    {
        int n = 0;
        for (const auto& entry : standin.logOf ("clip/get_audio_info/"))
            n += fieldOf (entry, "id") == juce::String (id) ? 1 : 0;
        return n;
    };

    // While a slow reply is on its way, the same clip asked for again (owned or not, by either
    // client) waits for it, and its reply reaches both clients.
    ASSERT_TRUE (standin.inject ("clip/get_audio_info/", "delay", 1, 500));
    // The second argument chooses between blocking and queued, the third tells whether the clip is
    // owned. All three calls are queued and fall within the half second that the first reply is
    // held back.
    client->getClipInfo (7101, false, false);
    other.getClipInfo (7101, false, true);
    other.getClipInfo (7101, false, false);
    ASSERT_TRUE (pumpUntil ([&] { return describes (*client, 7101) && describes (other, 7101); }, patienceMs));

    // Known: answered at once, blocking or queued, with nothing sent.
    other.clearAllResponses();
    other.getClipInfo (7101, true, false);
    // Checked without pumping messages, as a blocking call must have its answer in place when it
    // returns. The queued call after it is given time instead.
    EXPECT_TRUE (describes (other, 7101));
    client->clearAllResponses();
    client->getClipInfo (7101, false, false);
    ASSERT_TRUE (pumpUntil ([&] { return describes (*client, 7101); }, patienceMs));
    ASSERT_TRUE (waitUntilIdle());
    // Five calls from two clients, one request.
    EXPECT_EQ (requestsFor (7101), 1);

    // A failed request keeps nothing: the next ask goes out, and what it brings is kept.
    ASSERT_TRUE (standin.inject ("clip/get_audio_info/", "status500", 1));
    client->getClipInfo (7102, true, false);
    EXPECT_FALSE (describes (*client, 7102));
    other.getClipInfo (7102, true, false);
    EXPECT_TRUE (describes (other, 7102));
    client->getClipInfo (7102, true, false);
    EXPECT_TRUE (describes (*client, 7102));
    EXPECT_EQ (requestsFor (7102), 2);

    // A purchase may change what the service says of a clip: it is asked for again.
    API_Adaptor::forgetClipDescriptions();
    client->getClipInfo (7102, true, false);
    EXPECT_EQ (requestsFor (7102), 3);
}

TEST_F (WebClientCatalogue, PicturesAskedForOneAfterAnotherAndALaterBlockingReplyAreAllCached)
{
    setAccount (std::nullopt);

    // The image view lets the worker's request go for each picture; the client lives on.
    const juce::URL pictures[] { juce::URL (address ("API/Media/1/Packs/3.png")), juce::URL (address ("API/Media/1/Packs/4.png")) };
    // Asked for without a wait in between, so the second picture is requested while the first may
    // still be on its way.
    for (const auto& picture : pictures)
        client->getImageAtUrl (picture.toString (true));

    ASSERT_TRUE (waitForLogSize (2));
    ASSERT_TRUE (waitUntilIdle());

    const juce::URL clipInfo (address ("clip/get_audio_info/"));
    client->getClipInfo (8001, true, false);

    // Compares addresses without their parameters, so that a reply stored with the fields of its
    // request still matches the bare address.
    const auto cached = [this] (const juce::URL& url)
    {
        for (const auto& reply : client->getResponses())
            if (reply.url.toString (false) == url.toString (false))
                return true;
        return false;
    };

    for (const auto& picture : pictures)
    {
        const auto file = getLocalFileForDownload (picture);
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
        // A picture is cached under the address of its local file and not under the one it was
        // fetched from.
        EXPECT_TRUE (cached (juce::URL (file))) << file.getFullPathName();
    }

    EXPECT_TRUE (cached (clipInfo)) << "a blocking reply after them";
}

// The address of a pack's picture ends in no file extension, so the size has to be held to the
// picture limit without one to go by.
TEST_F (WebClientCatalogue, AnOversizedPictureWithoutAnExtensionIsRefused)
{
    setAccount (std::nullopt);
    // Makes one reply of 21000000 bytes, for pack 3 alone; the request for pack 4 gets the usual
    // picture.
    ASSERT_TRUE (standin.inject ("presets/get_pack_image/", "big", 1, 0, 21000000));
    client->getPackImage (3);
    ASSERT_TRUE (waitForLogSize (1));
    ASSERT_TRUE (waitUntilIdle());

    // Asks for existence of whatever kind, so that neither a finished nor a cut-off file may stand
    // at the target.
    EXPECT_FALSE (downloadDirectory().getChildFile ("presets/get_pack_image/3").exists());

    client->getPackImage (4);
    ASSERT_TRUE (waitForLogSize (2));
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_TRUE (downloadDirectory().getChildFile ("presets/get_pack_image/4").existsAsFile()) << "a picture of its size lands";
}

TEST_F (WebClientCatalogue, APresetDownloadLandsInItsPackFolderAndWithoutAPackInUser)
{
    setAccount (std::nullopt);
    // The pack becomes a folder name, so one that would climb out of the product's folder is
    // refused before a request is made.
    client->downloadPreset ("x", "Hollowtap", "../x");
    client->downloadPreset ("Brickyard Underpass", "Hollowtap", "Night");
    client->downloadPreset ("Cellar Vault", "ML Hollowtap", "");
    // Two, not three: the refused pack came first, so a request from it would raise the total
    // found once the client is idle.
    ASSERT_TRUE (waitForLogSize (2));
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (standin.log().size(), 2) << "a pack that is no folder name sends nothing";
    EXPECT_TRUE (presetDir().getChildFile ("Hollowtap/Night/Brickyard Underpass.fx").existsAsFile());
    // An empty pack puts the preset in "User", and the product's folder is named without the "ML "
    // prefix.
    EXPECT_TRUE (presetDir().getChildFile ("Hollowtap/User/Cellar Vault.fx").existsAsFile());
}

TEST_F (WebClientCatalogue, AClipDownloadTakesTheFullFileElseThePreviewAndNeverLeavesTheDownloadsFolder)
{
    setAccount (std::nullopt);
    const auto media = address ("API/Media/1/");
    // Stands for a clip downloaded earlier. The row with the preview 7_p.mp3 has to recognise
    // 7.wav as its full file and fetch nothing.
    ASSERT_TRUE (downloadDirectory().getChildFile ("API/Media/1/Clips/7.wav").create().wasOk());

    struct Row
    {
        const char* shows;
        juce::String reply;
        const char* fetched; // the path of the GET, nullptr: none
    };

    // The first row prefers the full file to the preview. The last two hide their path in percent
    // signs: %2e%2e reads as ".." and climbs four folders up from API/Media/1, and %2F puts a
    // second slash at the front, which makes the path absolute. The two fetched rows name
    // different files, because a file landed by an earlier row stays on disk and would not be
    // fetched again.
    const Row rows[] = {
        { "both links", "{\"download_link\": \"" + media + "Clips/1.wav\", \"preview_link\": \"" + media + "Previews/1_p.mp3\"}",
          "API/Media/1/Clips/1.wav" },
        { "the preview alone", "{\"preview_link\": \"" + media + "Previews/2_p.mp3\"}", "API/Media/1/Previews/2_p.mp3" },
        { "no link", "{\"title\": \"x\"}", nullptr },
        { "a preview whose full file is on disk", "{\"preview_link\": \"" + media + "Clips/7_p.mp3\"}", nullptr },
        { "a climbing link", "{\"download_link\": \"" + media + "%2e%2e/%2e%2e/%2e%2e/%2e%2e/x.wav\"}", nullptr },
        { "an absolute link", "{\"download_link\": \"" + standin.address() + "%2Ftmp/x.wav\"}", nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        ASSERT_TRUE (standin.reset());
        ASSERT_TRUE (standin.inject ("clip/get_audio_info/", "raw", 1, 0, 0, row.reply));
        // The same call for every row; only the injected description decides what is downloaded.
        client->downloadAudio ("1.wav", {});
        ASSERT_TRUE (waitUntilIdle());

        const auto log = standin.log();
        // The request for the description is always logged, so 2 means that a file was fetched
        // after it and 1 that none was.
        ASSERT_EQ (log.size(), row.fetched != nullptr ? 2 : 1);
        if (row.fetched != nullptr)
        {
            EXPECT_EQ (log[1]["method"].toString(), "GET");
            EXPECT_EQ (log[1]["path"].toString(), row.fetched);
        }
    }

}

} // namespace web_client_catalogue_test
