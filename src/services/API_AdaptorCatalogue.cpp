// The catalogue endpoints of the web client, the paged search over its current search, and the
// downloads of files to their local places.

#include "services/API_Adaptor.h"

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "services/JsonToJuce.h"
#include "services/NameHelpers.h"
#include "services/ServiceFields.h"

using namespace ServiceFields;

namespace
{
const char* const searchPlatform = "Hollowtap";

/** The pack every preset the user saves belongs to, and where a preset without a pack lands. */
const char* const catalogueUserPack = "User";

// Holds the one observer that all clients in the process share. The static is built on first use,
// so it doesn't depend on initialisation order across source files. Nothing locks it: install an
// observer while no other thread is recording a request.
API_Adaptor::RequestObserver& requestObserver()
{
    static API_Adaptor::RequestObserver observer;
    return observer;
}

/** Product names that carry the old "ML " prefix are sent without it to some catalogue endpoints. */
juce::String withoutLegacyPrefix (const juce::String& productName)
{
    // The comparison is case-sensitive and needs the space: "ML Drums" becomes "Drums", while
    // "MLDrums" and "ml Drums" stay as they are. The 3 is the length of the prefix.
    return productName.startsWith ("ML ") ? productName.substring (3) : productName;
}

/** One client's wish for a clip description that another client's request is fetching. */
struct ClipAsker
{
    // Not owned. leaveClipInfoRequests takes a client's entries out, which is what keeps this
    // pointer valid for whoever finds it under the lock.
    API_Adaptor* client = nullptr;
    juce::URL url;      // as the asker built it: its reply is cached under its own address
    bool announce = true; // a sync asker reads its reply itself, without a change message
};

/** A clip request on its way: the client that sends it and the clients waiting for its reply. */
struct SharedClipRequest
{
    // The client whose reply settles the request. It is only compared with this, never followed,
    // and settling, handing on and marking as underway do nothing for a client that isn't named
    // here.
    const API_Adaptor* owner = nullptr;
    // Millisecond reading of now() from when the current owner took the request on; it restarts
    // when the request changes hands.
    juce::uint32 started = 0;
    // False while the request is merely queued, true once its reply is being read. A sync asker
    // waits for the owner only when this is true; otherwise it sends a request of its own.
    bool underway = false;
    std::vector<ClipAsker> askers;
    // Manual reset, so one signal releases all waiting threads and also a thread that starts to
    // wait after the signal. It is shared because the map entry is erased right after signalling,
    // while waiters still hold their copy.
    std::shared_ptr<juce::WaitableEvent> done = std::make_shared<juce::WaitableEvent> (true);
};

/** The clip descriptions of the whole process. Clients are taken out of it under the lock before
    they go (see the destructor), so a pointer found here under the lock is alive. */
struct SharedClipInfo
{
    // Guards both maps. It is re-entrant, and a client's reply may be stored while it is held, so
    // code reached from there must not wait for another thread that needs this lock.
    juce::CriticalSection lock;
    // Holds only bodies that describesClip accepted, so a failed reply is asked for again next
    // time. Entries stay until forgetClipDescriptions empties the whole map.
    std::map<juce::String, juce::String> known; // the body of a described clip, by key
    std::map<juce::String, SharedClipRequest> inFlight;
};

SharedClipInfo& sharedClipInfo()
{
    static SharedClipInfo shared;
    return shared;
}

// A request that never settled (its address refused after it was registered) stops holding
// others back after this long.
constexpr juce::uint32 clipRequestGiveUpMs = 60000;

/** The address with its fields, without "owned". */
juce::String clipKey (const juce::URL& url)
{
    // For an address A with id=7, email=x and owned=1 the key is A, "id=7" and "email=x" on
    // separate lines. Asks with and without "owned" therefore share one request, while different
    // emails stay apart. The fields are taken in the order they were added, so callers that should
    // share must add them in the same order.
    auto key = url.toString (false);
    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();

    for (int i = 0; i < names.size(); ++i)
        if (names[i] != "owned")
            key << '\n' << names[i] << '=' << values[i];

    return key;
}

/** Whether body describes the clip url asks for (by id when it asks by id). */
bool describesClip (const juce::URL& url, const juce::ValueTree& tree)
{
    // An error reply, or one without an id, is not a description and must not enter the shared
    // cache.
    if (! tree.hasProperty ("id") || tree.hasProperty ("error_message"))
        return false;

    // An ask for id 7 answered with id 8 is refused. An ask by file name has no id to compare, so
    // a reply with some id and no error is enough.
    const auto idIndex = url.getParameterNames().indexOf ("id");
    return idIndex < 0 || (int) tree["id"] == url.getParameterValues()[idIndex].getIntValue();
}

/** A clip file name reduced to the characters the service accepts in one. */
juce::String toClipFileName (const juce::String& fileName)
{
    // Other characters are dropped, not replaced: "Kick#1 (dry).wav" becomes "Kick1 dry.wav".
    return fileName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- .");
}

/** The fields shared by the clip and the audio-pack search from the tempo on. */
juce::URL withArtistTypeGenreAndEmail (juce::URL url, const SearchParameters& p)
{
    // Both forms travel in the same "artist" field, so at most one is sent; the id wins when both
    // are set, and -1 means no id.
    if (p.artistId != -1)
        url = url.withParameter ("artist", juce::String (p.artistId));
    else if (p.artistName.isNotEmpty())
        url = url.withParameter ("artist", p.artistName);

    url = withIf (url, p.audioType.isNotEmpty(), "type", p.audioType);
    url = withIf (url, p.genre.isNotEmpty(), "genre", p.genre);
    return withEmailIfSet (url, "email");
}
} // namespace

//==============================================================================
void API_Adaptor::setRequestObserver (RequestObserver observer)
{
    requestObserver() = std::move (observer);
}

void API_Adaptor::record (RecordedRequest request) const
{
    if (const auto& observer = requestObserver())
        observer (*this, request);
}

void API_Adaptor::record (const juce::URL& url, RequestType type, bool blocking, const juce::File& file,
                          bool replacesExisting) const
{
    // Without an observer the copying of address and fields below is skipped.
    if (! requestObserver())
        return;

    RecordedRequest request;
    // A download keeps its full address because it may lie outside the service. Other requests
    // keep just the part after baseAddress, such as "presets/get_pack/"; an address without
    // baseAddress in it gives an empty endpoint. The fields are left out here and copied
    // separately below.
    request.endpoint = type == fileDownload ? url.toString (false) : url.toString (false).fromFirstOccurrenceOf (baseAddress, false, false);
    request.file = file;
    request.blocking = blocking;
    request.type = type;
    request.replacesExisting = replacesExisting;

    const auto names = url.getParameterNames();
    const auto values = url.getParameterValues();

    for (int i = 0; i < names.size(); ++i)
        request.fields.set (names[i], values[i]);

    record (std::move (request));
}

// Recording comes before the call, so the observer learns of the request whatever becomes of it.
API_Adaptor::Response API_Adaptor::sendQueuedOrBlocking (const juce::URL& url, bool sync)
{
    record (url, apiCall, sync);
    return makeAPICall (url, sync);
}

// Reads the reply on the calling thread, which blocks for it, and goes around the request queue.
// Offline, or when the address is refused, the result is an empty string; the attempt has been
// recorded by then.
juce::String API_Adaptor::readOwnStream (const juce::URL& url, int timeoutMs)
{
    record (url, apiCall, true);

    if (! isOnline() || ! ServiceConfig::isSafeAddress (url.toString (false)))
        return {};

    return performBlocking (url, timeoutMs).body;
}

// The tree begins as a valid node of the given type, and an empty body adds no properties to it.
// Callers therefore test for properties, not for validity, to tell whether a reply came.
juce::ValueTree API_Adaptor::parseAs (const juce::String& body, const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous (body, tree);
    return tree;
}

//==============================================================================
API_Adaptor::Response API_Adaptor::getPreset (const juce::String& productName, const juce::String& presetName, bool sync)
{
    const auto url = endpoint ("presets/get_preset/")
                         .withParameter ("preset_name", presetName)
                         .withParameter ("product_name", productName);
    return sendQueuedOrBlocking (withAccountIdentity (url), sync);
}

API_Adaptor::Response API_Adaptor::getPreset (int presetId, bool sync)
{
    const auto url = endpoint ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId));
    return sendQueuedOrBlocking (withAccountIdentity (url), sync);
}

void API_Adaptor::askForPreset (int presetId, const juce::String& productName, const juce::String& presetName, int timeoutMs)
{
    auto url = endpoint ("presets/get_preset/");
    // The id is enough by itself; -1 selects the lookup by name, which needs the product as well.
    url = presetId != -1 ? url.withParameter ("preset_id", juce::String (presetId))
                         : url.withParameter ("preset_name", presetName).withParameter ("product_name", productName);
    url = withAccountIdentity (url);
    // Recorded here because the request goes straight to addRequest, to carry the caller's
    // timeout, and so bypasses sendQueuedOrBlocking.
    record (url, apiCall, false);
    addRequest (url, apiCall, {}, timeoutMs);
}

void API_Adaptor::checkOnlineForPresets (const juce::String& productName)
{
    sendQueuedOrBlocking (endpoint ("presets/get_presets/")
                              .withParameter ("product_name", withoutLegacyPrefix (productName))
                              .withParameter ("page", "1"),
                          false);
}

// Sends each filter property as a field of the same name. This overload leaves currentSearch
// alone, so nextPageOfSearchResults does not continue it.
void API_Adaptor::searchForPresets (const juce::String& productName, const juce::ValueTree& filters)
{
    auto url = endpoint ("presets/get_presets/")
                   .withParameter ("product_name", productName)
                   .withParameter ("user_email", accountEmail());

    for (int i = 0; i < filters.getNumProperties(); ++i)
    {
        const auto name = filters.getPropertyName (i);
        const auto value = filters[name].toString();
        // An empty filter is left out, so it does not reach the service as a condition.
        url = withIf (url, value.isNotEmpty(), name.toString(), value);
    }

    sendQueuedOrBlocking (url, false);
}

void API_Adaptor::searchForPresets (const SearchParameters& parameters)
{
    // Makes this the search that nextPageOfSearchResults goes on from.
    makeCurrent (parameters);
    const auto& p = parameters;

    auto url = endpoint ("presets/get_presets/")
                   .withParameter ("product_name", p.productName)
                   .withParameter ("user_email", accountEmail())
                   .withParameter ("page", juce::String (p.page));
    url = withIf (url, p.packId != -1, "pack_id", juce::String (p.packId));
    url = withIf (url, p.searchText.isNotEmpty(), "search", p.searchText);
    url = withIf (url, p.ownedOnly, "owned_only", "1");
    sendQueuedOrBlocking (url, false);
}

// Points the current search at one pack before its contents are requested. Only these five fields
// change; the others, such as product name, artist and tempo limits, keep the values of the search
// before.
void API_Adaptor::beginPackListing (int packId, int searchType)
{
    currentSearch.searchText = {};
    currentSearch.packId = packId;
    currentSearch.page = 0;
    currentSearch.pageCount = 1;
    currentSearch.searchType = searchType;

    // Comes before the caller queues its request, so that the stop concerns earlier work and not
    // the new listing.
    stopWorkerBeforeListing();
}

void API_Adaptor::viewPresetPackItems (int packId)
{
    beginPackListing (packId, SearchParameters::presets);

    const auto url = endpoint ("presets/get_presets/")
                         .withParameter ("pack_id", juce::String (packId))
                         .withParameter ("search", {})
                         .withParameter ("page", "1");
    sendQueuedOrBlocking (withEmailIfSet (url, "user_email"), false);
}

API_Adaptor::Response API_Adaptor::getPackList (const juce::String& productName, bool sync)
{
    return sendQueuedOrBlocking (endpoint ("presets/list_packs/").withParameter ("product", withoutLegacyPrefix (productName)),
                                 sync);
}

void API_Adaptor::searchPresetPacks (const SearchParameters& parameters)
{
    makeCurrent (parameters);

    const auto url = endpoint ("presets/search_packs/")
                         .withParameter ("search", parameters.searchText)
                         .withParameter ("product_name", parameters.productName)
                         .withParameter ("page", juce::String (parameters.page));
    sendQueuedOrBlocking (withEmailIfSet (url, "email"), false);
}

void API_Adaptor::getPresetPackInfo (int packId)
{
    sendQueuedOrBlocking (endpoint ("presets/get_pack/").withParameter ("id", juce::String (packId)), false);
}

void API_Adaptor::getPresetPackInfo (const juce::String& productName, const juce::String& packName)
{
    sendQueuedOrBlocking (endpoint ("presets/get_pack/")
                              .withParameter ("product_name", productName)
                              .withParameter ("pack_name", packName),
                          false);
}

void API_Adaptor::getPackImage (int packId)
{
    download (endpoint ("presets/get_pack_image/").withParameter ("id", juce::String (packId)));
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& packName,
                                  bool replaceExisting)
{
    // The proper form of the name is used both for the file and in the request, so the two agree.
    const auto properName = toProperName (presetName);
    // Folder and request both use the shortened product. For product "ML Drums" without a pack,
    // the file goes to the folders "Drums" and then "User" in the preset directory.
    const auto product = withoutLegacyPrefix (productName);

    // Every name that is given must stay one folder or file name.
    const auto folder = childFileWithin (childFileWithin (presetDir(), product), packName.isEmpty() ? catalogueUserPack : packName);
    const auto target = childFileWithin (folder, properName + ".fx");

    // An empty File means that one of the names could not be kept inside its folder; nothing is
    // requested then.
    if (target == juce::File())
        return;

    addDownload (endpoint ("presets/download_preset/")
                     .withParameter ("preset_name", properName)
                     .withParameter ("product_name", product),
                 target, replaceExisting);
}

//==============================================================================
void API_Adaptor::searchAudio (const SearchParameters& parameters)
{
    makeCurrent (parameters);
    const auto& p = parameters;

    auto url = endpoint ("audioclip/search_audio/")
                   .withParameter ("search", p.searchText)
                   .withParameter ("searchPlatform", searchPlatform);

    // The id takes precedence over the name, and the two go in different fields.
    if (p.packId != -1)
        url = url.withParameter ("pack_id", juce::String (p.packId));
    else if (p.packName.isNotEmpty())
        url = url.withParameter ("pack_name", p.packName);

    // The page is sent only when the search has a page count above zero.
    url = withIf (url, p.pageCount > 0, "page", juce::String (p.page));
    // The limits are left out below these thresholds: a lower limit of 79 is not sent and 80 is;
    // an upper limit of 84 is not sent and 85 is. The pack search differs: it sends any tempo
    // other than zero.
    url = withIf (url, p.bpmLow >= 80.0f, "bpm_low", juce::String (p.bpmLow));
    url = withIf (url, p.bpmHigh >= 85.0f, "bpm_high", juce::String (p.bpmHigh));
    sendQueuedOrBlocking (withArtistTypeGenreAndEmail (url, p), false);
}

void API_Adaptor::searchPacks (const SearchParameters& parameters)
{
    makeCurrent (parameters);
    // As in beginPackListing, the worker is stopped before the new request is queued, not after.
    stopWorkerBeforeListing();
    const auto& p = parameters;

    auto url = endpoint ("pack/search/")
                   .withParameter ("search", p.searchText)
                   .withParameter ("searchPlatform", searchPlatform);
    url = withIf (url, p.pageCount > 0, "page", juce::String (p.page));
    url = withIf (url, p.bpmLow != 0.0f, "bpm_low", juce::String (p.bpmLow));
    url = withIf (url, p.bpmHigh != 0.0f, "bpm_high", juce::String (p.bpmHigh));
    sendQueuedOrBlocking (withArtistTypeGenreAndEmail (url, p), false);
}

void API_Adaptor::viewPack (int packId, int page)
{
    beginPackListing (packId, SearchParameters::audioClips);

    const auto url = endpoint ("audioclip/search_audio/")
                         .withParameter ("pack", juce::String (packId))
                         .withParameter ("search", {})
                         .withParameter ("searchPlatform", searchPlatform)
                         .withParameter ("page", juce::String (page));
    sendQueuedOrBlocking (withEmailIfSet (url, "email"), false);
}

void API_Adaptor::getAudioPackInfo (int packId)
{
    sendQueuedOrBlocking (endpoint ("clip/get_pack_info/").withParameter ("id", juce::String (packId)), false);
}

void API_Adaptor::getAudioPackInfo (const juce::String& packName)
{
    sendQueuedOrBlocking (endpoint ("clip/get_pack_info/").withParameter ("name", packName), false);
}

void API_Adaptor::getClipInfo (int clipId, bool sync, bool owned)
{
    // Ids below 1 name no clip, which covers the -1 used for "none".
    if (clipId < 1)
        return;

    auto url = endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));
    // "owned" reaches the service but plays no part in clipKey, so this ask may be answered by a
    // description fetched without it.
    url = withEmailIfSet (withIf (url, owned, "owned", "1"), "email");
    askClipInfo (url, sync, 3000);
}

juce::ValueTree API_Adaptor::getClipInfoForFilename (const juce::String& fileName, bool sync, const juce::String& pack)
{
    if (fileName.isEmpty())
        return {};

    auto url = withIf (endpoint ("clip/get_audio_info/"), pack.isNotEmpty(), "pack", pack);
    // The reduced file name is what is sent and also what enters the key, so two names that reduce
    // to the same text share one request.
    url = withEmailIfPresent (url, "email").withParameter ("filename", toClipFileName (fileName));

    auto reply = askClipInfo (url, sync, 3000);

    // A queued caller gets an empty tree even when the description was already known; askClipInfo
    // has then stored the reply and announced it.
    if (! sync)
        return {};

    // A sync ask announces as well, whether or not a description came back.
    sendChangeMessage();
    return reply.tree;
}

//==============================================================================
bool API_Adaptor::isClipInfoRequest (const juce::URL& url) const
{
    // The fields are not part of the comparison, so asks by id and by file name both match.
    // Offline it is false, in step with askClipInfo, which registers nothing then.
    return isOnline() && url.toString (false) == baseAddress + "clip/get_audio_info/";
}

// Answers from the shared cache, joins a request on its way, or becomes the owner of a new one. A
// queued ask returns an empty response unless the clip is known, and its reply is announced by a
// change message later. A sync ask blocks, either on the owner's reply or on its own read.
API_Adaptor::Response API_Adaptor::askClipInfo (const juce::URL& url, bool sync, int timeoutMs)
{
    // Offline nothing is sent, and nothing is shared.
    if (! isOnline() || ! ServiceConfig::isSafeAddress (url.toString (false)))
    {
        // The read returns an empty body here, because readOwnStream makes the same two checks; it
        // still records the request.
        if (sync)
            return keepOwnReply (url, readOwnStream (url, timeoutMs));

        sendQueuedOrBlocking (url, false);
        return {};
    }

    auto& shared = sharedClipInfo();
    const auto key = clipKey (url);
    std::shared_ptr<juce::WaitableEvent> done;
    bool owner = false;

    {
        // Looking up and registering happen under one hold of the lock. Otherwise two clients
        // could both find nothing and both send the request.
        const juce::ScopedLock sl (shared.lock);

        if (const auto known = shared.known.find (key); known != shared.known.end())
        {
            // The body is stored under the caller's own address, which may differ from the first
            // asker's by "owned".
            auto reply = keepOwnReply (url, known->second);

            if (! sync)
                sendChangeMessage();

            return reply;
        }

        auto flight = shared.inFlight.find (key);

        // The unsigned difference stays right when the millisecond counter wraps: started at
        // 4294967000 and read at 500, it gives 796. A request exactly 60000 ms old is still waited
        // for.
        if (flight != shared.inFlight.end() && (juce::uint32) (now() - flight->second.started) > clipRequestGiveUpMs)
        {
            // Gave up on: this ask takes it over, with whoever waits for it.
            flight->second.owner = this;
            flight->second.started = now();
            // A sync caller reads the reply within this call, so others may wait for it at once. A
            // queued one counts as underway only after markClipInfoUnderway.
            flight->second.underway = sync;
            owner = true;
        }
        else if (flight != shared.inFlight.end())
        {
            if (! sync)
            {
                flight->second.askers.push_back ({ this, url, true });
                return {};
            }

            // If the request is only queued, a sync caller does not join: done stays null, owner
            // stays false, and it reads the reply itself further down.
            if (flight->second.underway)
            {
                flight->second.askers.push_back ({ this, url, false });
                // The copy keeps the event alive after settleClipInfo has erased the map entry.
                done = flight->second.done;
            }
        }
        else
        {
            SharedClipRequest request;
            request.owner = this;
            request.started = now();
            request.underway = sync;
            shared.inFlight.emplace (key, std::move (request));
            owner = true;
        }
    }

    if (done != nullptr)
    {
        // The lock is not held while waiting, since the owner needs it to settle and signal. The
        // wait allows for the general reply deadline plus this request's own timeout.
        const auto waited = done->wait (getDeadlines().replyMs + timeoutMs);
        const juce::ScopedLock sl (shared.lock);

        if (! waited)
            if (auto flight = shared.inFlight.find (key); flight != shared.inFlight.end())
                std::erase_if (flight->second.askers, [this] (const ClipAsker& a) { return a.client == this; });

        // The reply was cached here when the request settled; the caller reads it from there.
        const auto known = shared.known.find (key);
        // A failed reply is not in the known map, so the caller then gets an empty response, as it
        // does after a wait that ran out.
        return known != shared.known.end() ? makeResponse (url, known->second) : Response();
    }

    if (! sync)
    {
        // A queued ask that gets this far is the owner, as the other cases have returned above.
        sendQueuedOrBlocking (url, false);
        return {};
    }

    const auto body = readOwnStream (url, timeoutMs);

    // The owner's reply must also serve the askers and free the entry. A caller that read on its
    // own beside a queued request only adds the description and leaves the entry to its owner.
    if (owner)
        settleClipInfo (url, body);
    else if (const auto tree = parseAs (body, "resp"); describesClip (url, tree))
    {
        const juce::ScopedLock sl (shared.lock);
        shared.known[key] = body;
    }

    return keepOwnReply (url, body);
}

void API_Adaptor::markClipInfoUnderway (const juce::URL& url)
{
    auto& shared = sharedClipInfo();
    const juce::ScopedLock sl (shared.lock);

    // The owner check keeps a client whose request was taken over from marking the new owner's
    // request.
    if (auto flight = shared.inFlight.find (clipKey (url)); flight != shared.inFlight.end() && flight->second.owner == this)
        flight->second.underway = true;
}

// Stores a valid description, passes the body to everyone who asked, wakes the sync waiters and
// removes the entry. The body is parsed before the lock is taken, so other clients are not held up
// by it.
void API_Adaptor::settleClipInfo (const juce::URL& url, const juce::String& body)
{
    auto& shared = sharedClipInfo();
    const auto key = clipKey (url);
    const auto tree = parseAs (body, "resp");
    const juce::ScopedLock sl (shared.lock);

    if (describesClip (url, tree))
        shared.known[key] = body;

    const auto flight = shared.inFlight.find (key);

    // After a takeover the former owner's reply can still fill the cache above, but the askers and
    // the entry belong to the new owner.
    if (flight == shared.inFlight.end() || flight->second.owner != this)
        return;

    // A failed reply reaches them too: each asker learns that the request ended.
    for (const auto& asker : flight->second.askers)
    {
        // Each asker gets the body under the address it built itself. The lock is held throughout,
        // so no client can leave the list while it is being called.
        asker.client->keepOwnReply (asker.url, body);

        if (asker.announce)
            asker.client->sendChangeMessage();
    }

    // Signal before erasing, since the erase drops the entry's hold on the event. Woken threads
    // take the lock first, and so look into the cache only after this method is done.
    flight->second.done->signal();
    shared.inFlight.erase (flight);
}

// Gives up the request without a reply: the cache stays unchanged and a waiting client may send
// the request again.
void API_Adaptor::abandonClipInfo (const juce::URL& url)
{
    handOnClipRequest (clipKey (url));
}

// Passes a request to the next client that can send it. With a sync asker B followed by queued
// askers C and D, B is skipped, C becomes the owner if its request is accepted, and D stays in the
// list for C's reply. If nobody can take it, the waiters are woken and the entry goes.
void API_Adaptor::handOnClipRequest (const juce::String& key)
{
    auto& shared = sharedClipInfo();
    const juce::ScopedLock sl (shared.lock);
    const auto flight = shared.inFlight.find (key);

    if (flight == shared.inFlight.end() || flight->second.owner != this)
        return;

    auto& request = flight->second;

    // The first asker that can queue it asks in this client's place; a sync asker only waits.
    while (! request.askers.empty())
    {
        // A copy, because the erase on the next line would leave a reference dangling.
        const auto asker = request.askers.front();
        request.askers.erase (request.askers.begin());

        // A sync asker leaves the list here but still holds the event, so it wakes when the new
        // owner settles the request.
        if (asker.announce && asker.client != this && asker.client->addRequest (asker.url, apiCall))
        {
            asker.client->record (asker.url, apiCall, false);
            request.owner = asker.client;
            request.started = asker.client->now();
            // The request is only queued with the new owner, so later sync callers should not wait
            // for it yet.
            request.underway = false;
            return;
        }
    }

    // Releases the sync waiters before their time runs out; unless the description is known by
    // then, they return an empty response.
    request.done->signal();
    shared.inFlight.erase (flight);
}

// Withdraws this client from the shared requests, both as asker and as owner. It has to run while
// the client still exists, since other clients call askers through their pointers.
void API_Adaptor::leaveClipInfoRequests()
{
    auto& shared = sharedClipInfo();
    juce::StringArray owned;

    {
        const juce::ScopedLock sl (shared.lock);

        for (auto& [key, request] : shared.inFlight)
        {
            std::erase_if (request.askers, [this] (const ClipAsker& a) { return a.client == this; });

            // The keys are only collected here: handOnClipRequest may erase entries, which would
            // break this loop over the same map.
            if (request.owner == this)
                owned.add (key);
        }
    }

    for (const auto& key : owned)
        handOnClipRequest (key);
}

// Empties the cache for all clients, not just this one. Requests on their way keep their entries,
// so their askers are still served.
void API_Adaptor::forgetClipDescriptions()
{
    auto& shared = sharedClipInfo();
    const juce::ScopedLock sl (shared.lock);
    shared.known.clear();
}

void API_Adaptor::downloadAudio (int clipId, const juce::String& pack, bool owned)
{
    if (clipId == -1 || ! checkOnlineForUser())
        return;

    auto url = withEmailIfPresent (endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (clipId)), "email");
    url = withIf (withIf (url, pack.isNotEmpty(), "pack", pack), owned, "owned", "1");
    // The description is read on the calling thread, past the shared clip cache, and only the file
    // itself goes through the download queue.
    downloadClipFrom (parseAs (readOwnStream (url, 10000), "resp"));
}

void API_Adaptor::downloadAudio (const juce::String& fileName, const juce::String& pack)
{
    if (fileName.isEmpty())
        return;

    auto url = withIf (endpoint ("clip/get_audio_info/"), pack.isNotEmpty(), "pack", pack);
    url = withEmailIfSet (url.withParameter ("file", fileName), "email");
    // Offline the body is empty, so the tree has no link and downloadClipFrom does nothing.
    downloadClipFrom (parseAs (readOwnStream (url, 20000), "resp"));
}

void API_Adaptor::downloadClipFrom (const juce::ValueTree& reply)
{
    // The preview stands in only when download_link is absent; a download_link that is present but
    // empty starts no download.
    const auto link = reply.hasProperty ("download_link") ? reply["download_link"].toString()
                                                          : reply["preview_link"].toString();

    if (link.isNotEmpty())
        download (juce::URL (link));
}

//==============================================================================
juce::ValueTree API_Adaptor::getProducerInfo (int producerId, bool sync)
{
    const auto url = endpoint ("producer/get_producer_info/").withParameter ("id", juce::String (producerId));

    if (sync)
        return parseAs (readOwnStream (url, 3000), "producerData");

    sendQueuedOrBlocking (url, false);
    return {};
}

juce::URL API_Adaptor::producerImageAddress (int producerId) const
{
    return endpoint ("producer/get_producer_image/").withParameter ("id", juce::String (producerId));
}

void API_Adaptor::getProducerImage (int producerId)
{
    download (producerImageAddress (producerId));
}

void API_Adaptor::getAllCurrentVersions()
{
    sendQueuedOrBlocking (endpoint ("updates/get_all_current_versions/").withParameter ("OS", "OSX"), false);
}

juce::ValueTree API_Adaptor::get_PluginAPI_Ad()
{
    auto tree = parseAs (readOwnStream (endpoint ("marketing/get_plugin_ad/"), 4000), "response");

    // The picture is only requested here, so the returned tree may reach the caller before the
    // file exists.
    if (tree.hasProperty ("image_url"))
        getImage (juce::URL (tree["image_url"].toString()));

    return tree;
}

//==============================================================================
void API_Adaptor::refreshSearch (const SearchParameters& parameters, bool resetFirst)
{
    if (resetFirst)
        reset();

    // Comes before the online check, so the current search is up to date offline too.
    makeCurrent (parameters);

    // A search also runs over the local library; offline, its online half is left out quietly.
    if (! isOnline())
        return;

    // A copy, because the search methods call makeCurrent with what they are given; passing
    // currentSearch itself would have it assigned from a reference to itself.
    const auto search = currentSearch;

    switch (search.searchType)
    {
        case SearchParameters::audioClips:  searchAudio (search); break;
        case SearchParameters::audioPacks:  searchPacks (search); break;
        case SearchParameters::presets:     searchForPresets (search); break;
        case SearchParameters::presetPacks: searchPresetPacks (search); break;
        default: break;
    }
}

void API_Adaptor::nextPageOfSearchResults()
{
    // With three pages, page 1 moves to 2 and then to 3, and a further call does nothing.
    if (currentSearch.page >= currentSearch.pageCount)
        return;

    ++currentSearch.page;
    // Without a reset, because the parameters passed are a reference to currentSearch itself.
    refreshSearch (currentSearch, false);
}

//==============================================================================
void API_Adaptor::addDownload (const juce::URL& address, const juce::File& target, bool replaceExisting)
{
    if (target == juce::File())
        return;

    {
        // The check and the claim are one step, so that two callers cannot both start a download
        // into one file (starting one deletes what the other wrote).
        const juce::ScopedLock sl (downloadLock);

        if (isDownloading (target) || (target.existsAsFile() && ! replaceExisting))
            return;

    }

    // Recorded ahead of the online and address checks, so the observer also sees a download that
    // is then not started.
    record (address, fileDownload, false, target, replaceExisting);

    if (! isOnline() || ! ServiceConfig::isSafeAddress (address.toString (false)))
        return;

    {
        const juce::ScopedLock sl (downloadLock);

        // The lock was released after the first check, so another caller may have claimed this
        // target meanwhile.
        if (isDownloading (target))
            return;

        pendingTargets.add (target);
    }

    if (! target.getParentDirectory().isDirectory())
        target.getParentDirectory().createDirectory();

    if (! addRequest (address, fileDownload, target))
    {
        // The request was not accepted, so the claim is taken back; otherwise the target would
        // stay listed as pending with no request behind it.
        const juce::ScopedLock sl (downloadLock);
        pendingTargets.removeFirstMatchingValue (target);
    }
}

void API_Adaptor::download (const juce::URL& address)
{
    if (address.isEmpty())
        return;

    // An address that maps to no local file gives an empty target, which addDownload ignores.
    addDownload (address, getLocalFileForDownload (address));
}

bool API_Adaptor::check_image_downloaded (const juce::URL& address) const
{
    // False means only that no picture is here, not that the address is unusable: getImage goes on
    // to download in that case.
    if (! juce::URL::isProbablyAWebsiteURL (address.toString (true)))
        return false;

    const auto file = getDownloadedPictureFile (address);
    return file != juce::File() && file.existsAsFile();
}

void API_Adaptor::getImage (const juce::URL& address)
{
    if (! check_image_downloaded (address))
        download (address);
}

void API_Adaptor::getImageAtUrl (const juce::String& address)
{
    // Let the worker's request in flight go without waiting for it: its reply is never stored,
    // and the download's request starts the worker again once it has ended.
    signalThreadShouldExit();
    {
        // The null check and the cancel share one hold of the lock, so the stream cannot change
        // between them as long as whoever sets workerStream takes this lock too.
        const juce::ScopedLock sl (workerStreamLock);
        if (workerStream != nullptr)
            workerStream->cancel();
    }

    download (juce::URL (address));
}
