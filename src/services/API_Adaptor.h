#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "services/SearchParameters.h"
#include "services/ServiceDownload.h"
#include "services/ServiceStream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

/** Client of the maker's web service: a queue of POST requests worked off one per run of its
    worker thread, a small cache of parsed replies (at most one per endpoint address, dropped after
    5 s), up to ten file downloads at once, and a change message after every finished piece of
    work. Users never wait on it except in blocking calls: they queue a request and, on the change
    message, read replies through getResponsesForReading().

    The service's base address is read once, when the client is built; without one (or with one
    that is not safe, see ServiceConfig::isSafeAddress) the client is offline and sends nothing.
    Only safe addresses are ever contacted, downloads included.

    Stopping never kills a thread: stopWorker() and the destructor ask the worker to exit, break
    off its connection and wait for it.

    Threads: any thread unless stated. The queue, the cache and the download slots each have their
    own lock, and no lock is held while another is taken; nothing is held across network I/O.
    The restart tick and change messages run on the message thread. */
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer,
                    public juce::URL::DownloadTaskListener
{
public:
    enum RequestType
    {
        apiCall = 1,
        fileDownload = 3,
        fileUpload = 4
    };

    /** One queued request. */
    struct API_Request
    {
        juce::URL url;
        RequestType type = apiCall;
        juce::File target;
        int timeoutMs = defaultQueuedTimeoutMs; // the connection time-out of an API call
        juce::String address;                   // the URL with its parameters, as the queue compares it
    };

    /** One cached reply. A finished download has the file URL of its target as url and the
        target's full path as text. */
    struct Response
    {
        int status = 0;
        juce::String text;
        juce::Image image;
        juce::ValueTree tree { "response" };
        juce::uint32 time = 0;
        juce::URL url;
    };

    /** What a caller asked of the client, kept for inspection. */
    struct RecordedRequest
    {
        juce::String endpoint;
        juce::StringPairArray fields;
        juce::File file;        // a download's target or an upload's file
        bool blocking = false;
        RequestType type = apiCall;
        bool replacesExisting = false; // a download asked for although its target is on disk
    };

    /** The account fields that requests carry, read in one piece. */
    struct AccountIdentity
    {
        juce::String email;
        int id = -1;
        juce::String hubId;
    };

    /** How long the service may take: every API call and upload, blocking or queued, gets a
        whole-reply deadline of replyMs (or its own connection time-out where that is longer, as
        for large uploads); a download goes on while it brings at least
        downloadMinBytesPerSecond over each downloadWindowMs. Process-wide; tests shorten them. */
    struct Deadlines
    {
        int replyMs = 20000;
        int downloadWindowMs = 20000;
        juce::int64 downloadMinBytesPerSecond = 4096;
    };

    static Deadlines getDeadlines() noexcept;
    static void setDeadlines (Deadlines) noexcept;

    /** The options of an API call or upload to url with this connection time-out: its deadline,
        and its byte cap (smaller for the account's and the news's replies, which carry only
        short texts). */
    ServiceStream::Options replyOptions (const juce::URL& url, int timeoutMs) const;

    static constexpr int maxDownloads = 10;
    static constexpr int defaultQueuedTimeoutMs = 3000;
    static constexpr int defaultUploadTimeoutMs = 150000; // an upload queued without a time-out of its own
    static constexpr juce::uint32 replyLifetimeMs = 5000;
    static constexpr juce::int64 maxReplyBytes = 8 * 1024 * 1024;
    static constexpr juce::int64 maxCrashLogBytes = 256 * 1024;
    static constexpr const char* crashReportPath = "crashlogs/report_crash/";

    API_Adaptor();
    ~API_Adaptor() override;

    /** The base address this client talks to, ending in "/"; empty when offline. */
    const juce::String& getBaseAddress() const noexcept { return baseAddress; }
    bool isOnline() const noexcept { return baseAddress.isNotEmpty(); }

    /** For an online action the user asked for by name (buying, uploading, signing in, fetching a
        missing preset, refreshing from the service): true when this client has a service to talk
        to; otherwise the user gets one notice saying the product works offline, and the result is
        false. Working offline is the normal state, not a fault: searches and everything the user
        did not ask for are skipped without a word (the browser and the account window say once, in
        place, that online results need a service). Any thread. */
    bool checkOnlineForUser() const;

    /** What the user is told when an action needs the web service and there is none. */
    static constexpr const char* offlineNotice = "Working offline: no web service is set up";

    //==============================================================================
    /** Queues a request unless the same URL with the same fields is already queued. Offline, or
        for an address that is not safe, nothing is queued. Returns whether it was queued.
        timeoutMs is the connection time-out the worker gives an API call. */
    bool addRequest (const juce::URL& url, RequestType type, const juce::File& target = {},
                     int timeoutMs = defaultQueuedTimeoutMs);

    /** Requests waiting in the queue (not counting the one the worker performs). */
    int getNumQueuedRequests() const;

    /** sync: performs the request on the calling thread (5 s connection time-out), caches and
        announces its reply and returns that reply. Not sync: queues it and returns a
        default Response. Offline: a default Response, nothing sent. */
    Response makeAPICall (const juce::URL& url, bool sync);

    /** Parses body and caches it as the one reply of url's address, replacing older ones. Nothing
        is stored once the client is being destroyed, or for a body that begins with "file". (The
        worker drops the reply of a request it was told to stop itself.) */
    void saveResponse (const juce::URL& url, const juce::String& body);

    /** Caches the announcement of a finished download into target (its file URL, its full path as
        text) and broadcasts it, as a finished download task does. */
    void storeFinishedDownload (const juce::File& target);

    /** Drops replies older than 5000 ms (unsigned 32-bit milliseconds, so the counter may wrap). */
    void removeOldResponses();

    /** Drops every reply whose URL with its fields equals response's, ignoring case. */
    void removeResponse (const Response& response);

    /** The newest reply whose address (without fields) equals url's exactly, else a default one. */
    Response getMostRecentResponseOfType (const juce::URL& url) const;

    /** Empties the cache, then the queue; a request the worker already took still completes. */
    void reset();
    void clearAllResponses();

    /** Drops old replies, then the newest reply's tree, or an invalid tree when none is cached. */
    juce::ValueTree getLastTree();

    juce::Array<Response> getResponses() const;

    /** How a user reads replies on a change message: drops old replies when more than 9 are
        cached, then returns a copy of the whole cache (oldest first) taken in one piece. */
    juce::Array<Response> getResponsesForReading();

    /** Whether response answers the request to this client's base address + endpointPath. */
    bool isReplyTo (const Response& response, const juce::String& endpointPath) const;

    /** Whether response announces a finished download (its text is then the local file). */
    static bool isDownloadReply (const Response& response);

    //==============================================================================
    /** Starts downloading address into target in a free slot; dropped without a word when all
        slots are busy, when offline, or when the address is not safe. */
    void startDownload (const juce::URL& address, const juce::File& target);

    /** True while a download into target is unfinished, from addDownload on; an empty File asks
        about any download. A finished download stops counting together with the storing and
        announcing of its reply: whoever handles the reply may ask for the same file again. */
    bool isDownloading (const juce::File& target) const;

    /** Breaks off the unfinished downloads into target (all of them for an empty File). */
    void cancelDownload (const juce::File& target);

    bool isUploading() const noexcept { return uploading.load(); }
    int getDownloadPercent() const noexcept { return downloadPercent.load(); }

    //==============================================================================
    /** Asks the worker to exit, breaks off its connection and waits for it; nothing it was doing
        is stored or announced afterwards. */
    void stopWorker();

    /** Breaks off the blocking requests other threads are making on this client now and makes
        every later one fail at once, until allowBlockingRequests(). Lets the owner of a thread that
        blocks on this client end it without waiting out a connection time-out. */
    void refuseBlockingRequests();
    void allowBlockingRequests();

    /** How many download slots exist, busy or free (they are made as needed, up to maxDownloads,
        and kept). */
    int getNumDownloadSlots() const;

    /** Replaces the millisecond counter that stamps and expires replies (tests). Call it before
        the client is used. */
    using Clock = juce::uint32 (*)();
    void setClock (Clock newClock) noexcept { clock = newClock; }

    //==============================================================================
    // Reports the user does not ask for: each goes out at most once per process, and never
    // while offline. Message thread.

    /** Queues the upload of the waiting crash log (its first 256 KiB) as the first client of the
        process; the log is deleted once the service has taken it, and kept for a later process
        otherwise. Every constructor calls it, through the message thread, when a log exists. */
    void sendCrashLog();

    /** Queues the start-up ping: product, version, operating system, host and region. Returns
        whether it was queued (false when another client sent it, or offline). */
    bool pingUsageStats();

    /** Lets the next pingUsageStats send again, as in a fresh process: for a test that stands for
        the first opening of the editor whatever ran before it in the same process. */
    static void forgetUsagePing() noexcept;

    /** Drops the clip descriptions the process keeps (see askClipInfo): what the service says of a
        clip changes with purchases and uploads, so the next ask goes out. Also for a test that
        stands for a fresh process. */
    static void forgetClipDescriptions();

    /** The file the crash handler writes and the next process uploads. */
    static juce::File crashLogFile();

    /** Shares the process's account tree with every client. */
    static void setUserData (juce::ValueTree userData);
    static juce::ValueTree getUserData();

    /** The lock that writers of the account tree hold, so that readers on other threads see its
        fields together. */
    static juce::CriticalSection& getUserDataLock();
    static AccountIdentity getAccountIdentity();

    //==============================================================================
    // Accounts, purchases and uploads. Operations that read their own reply block the calling
    // thread for up to their reply deadline (Deadlines); those that tell the user the outcome do it
    // with a notice. Any thread.

    static constexpr juce::int64 maxAudioUploadBytes = 200000000;
    static constexpr juce::int64 maxPictureUploadBytes = 20000000;

    /** Whether file exists and is at most maxBytes long: what may be uploaded. */
    static bool isUploadable (const juce::File& file, juce::int64 maxBytes);

    /** Signs in ("response"); sync: the reply, not cached. 8 s. Not sync: queued with that
        time-out, an invalid tree returned; the reply arrives in the cache like any other (the
        caller finds it with isReplyTo and drops it with removeResponse, as it holds the password
        in its address). Offline: the offline notice, nothing sent. */
    juce::ValueTree customer_Login (const juce::String& email, const juce::String& password, bool sync = true);

    /** Signs in with a partner code; redirectUri is the loopback address of the sign-in listener.
        8 s; sync as customer_Login. */
    juce::ValueTree loginWithGoogle (const juce::String& code, const juce::String& redirectUri, bool sync = true);

    /** Signs up ("response"). 6 s; sync as customer_Login. */
    juce::ValueTree customerRegistration (const juce::String& email, const juce::String& userName,
                                          const juce::String& password, bool sync = true);

    /** Queues the request for the maker's news ("marketing/get_news/"); offline nothing is sent
        and nothing is said (the news page says it in place). */
    void getNews();

    static constexpr const char* loginPath = "customer/login/";
    static constexpr const char* registrationPath = "customer/register/";
    static constexpr const char* googleLoginPath = "customer/google_login/";
    static constexpr const char* newsPath = "marketing/get_news/";

    /** A user's details ("userData") when sync, else queued (an invalid tree). Ids below 1 send
        nothing and give an invalid tree. */
    juce::ValueTree getUserInfo (int userId, bool sync);
    juce::ValueTree getUserInfo (const juce::String& email, bool sync);
    juce::ValueTree getUserInfo_FromHub (const juce::String& hubId, const juce::String& email, bool sync);

    /** Saves the profile fields for the signed-in e-mail, empty ones too (a cleared field must
        reach the service). sync: on the calling thread, the reply is not read; else queued with a
        3000 ms connection time-out, its reply cached for the caller to read. */
    void setUserInfo (const juce::ValueTree& fields, bool sync);
    static constexpr const char* setUserInfoPath = "registration/set_user_info/";
    static constexpr const char* userInfoPath = "registration/get_user_info/";

    /** Downloads a user's picture unless it is already on disk. */
    void getUserImage (int userId);
    static juce::File getUserImageFile (int userId);

    /** Buys an item for the signed-in user, caches the reply, stores the new balance and tells
        the user the outcome. True when the item is now the user's. */
    bool purchase_preset (int presetId);
    bool purchasePresetPack (int packId);
    bool purchaseAudioPack (int packId);

    /** Queues the purchase of a clip; the listeners read its reply. */
    void purchaseAudioClip (int clipId);

    void setPresetPurchased (int id);
    void setClipPurchased (int clipId);
    void getCustomerPurchases();

    /** Sends a preset of the user's with its file; writes the running version into meta. What is
        sent names no place on this disk (SharedPreset); meta's "asset" child, when it has an
        "id", is the response the sent document names. */
    Response uploadPreset (juce::ValueTree meta, const juce::File& presetFile, bool sync);

    /** uploadPreset for a preset file's bytes read already, sent under fileName. */
    Response uploadPreset (juce::ValueTree meta, const juce::String& fileName, const juce::MemoryBlock& fileBytes, bool sync);

    /** Sends changed details of an uploaded preset. */
    Response updatePreset (int presetId, const juce::ValueTree& meta, bool sync);

    void addPresetToPack (int presetId, int packId);

    /** Sends an audio clip of the user's (at most 200000000 bytes). sync: its reply tree; else
        queued as an upload, and an invalid tree. Nothing is sent for nobody signed in. */
    juce::ValueTree uploadAudio (const juce::File& audio, const juce::String& pack, bool sync);

    /** Sends a clip's thumbnail (at most 20000000 bytes). */
    void uploadAudioThumb (int clipId, const juce::File& image, bool sync);

    /** Sends the user's profile picture. sync: waits for the reply (10 s to connect, the reply
        deadline in all), tells the user the outcome and reports a failure to the maker. Not sync:
        queued as an upload with the same times; the caller reads the cached reply (empty when
        none came in time) and calls reportProfileUpload. */
    void uploadProfileImage (const juce::File& image, bool sync);
    static constexpr const char* uploadProfileImagePath = "registration/upload_profile_image/";

    /** Tells the user how a profile picture upload went, from its reply tree (no properties: no
        connection), and reports a failure to the maker (on this thread when syncReport, else queued). */
    void reportProfileUpload (const juce::ValueTree& reply, bool syncReport);

    /** Sends an error report to the maker: on the calling thread (5 s) when sync, else queued. */
    void sendEmail (const juce::String& subject, const juce::String& message, bool sync = true);

    //==============================================================================
    // The catalogue: presets, preset packs, clips, audio packs, producers, updates and the
    // advertisement. Fields go out in a fixed order; a field whose condition fails is left out.
    // Queued operations return at once (an invalid tree or a default Response); "sync" ones block
    // the calling thread for up to their reply deadline. Any thread, except where stated.

    /** Asks for a preset's description by product and name ("presets/get_preset/"). */
    Response getPreset (const juce::String& productName, const juce::String& presetName, bool sync);

    /** Asks for a preset's description by its server id ("presets/get_preset/"). */
    Response getPreset (int presetId, bool sync);

    /** Queues the ask for a preset's description (by id when presetId is not -1, else by product and
        name) with a patience of timeoutMs: for a caller that never waits on the reply, so that a
        slow service still gets its answer through. */
    void askForPreset (int presetId, const juce::String& productName, const juce::String& presetName, int timeoutMs);

    void checkOnlineForPresets (const juce::String& productName);
    void searchForPresets (const juce::String& productName, const juce::ValueTree& filters);
    void searchForPresets (const SearchParameters& parameters);
    Response getPackList (const juce::String& productName, bool sync);
    void searchPresetPacks (const SearchParameters& parameters);
    void getPresetPackInfo (int packId);
    void getPresetPackInfo (const juce::String& productName, const juce::String& packName);
    void getPackImage (int packId);

    /** Lists a preset pack's presets after breaking off the worker's request in flight, whose
        reply is then never stored. Message thread. */
    void viewPresetPackItems (int packId);

    /** Fetches a preset's file into the preset folder / product / pack / proper name + ".fx"; an
        empty pack is the user's own, "User". Names that cannot be a file or folder name send
        nothing. With replaceExisting a file already there is fetched afresh (see addDownload). */
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& packName,
                         bool replaceExisting = false);

    void searchAudio (const SearchParameters& parameters);

    /** Searches audio packs after breaking off the worker's request in flight. Message thread. */
    void searchPacks (const SearchParameters& parameters);

    /** Lists an audio pack's clips after breaking off the worker's request in flight. Message thread. */
    void viewPack (int packId, int page);

    void getAudioPackInfo (int packId);
    void getAudioPackInfo (const juce::String& packName);

    /** Asks for a clip's description ("clip/get_audio_info/"); ids below 1 send nothing. */
    void getClipInfo (int clipId, bool sync, bool owned);

    /** Asks for a clip's description by file name; an empty name sends nothing and gives an
        invalid tree. sync returns the tree of the newest cached reply. */
    juce::ValueTree getClipInfoForFilename (const juce::String& fileName, bool sync, const juce::String& pack);

    /** Asks for a clip's links and downloads its full file, else its preview, to its local file. */
    void downloadAudio (int clipId, const juce::String& pack, bool owned);
    void downloadAudio (const juce::String& fileName, const juce::String& pack);

    juce::ValueTree getProducerInfo (int producerId, bool sync);
    void getProducerImage (int producerId);
    /** The address getProducerImage fetches for a producer (its local file is a file per id). */
    juce::URL producerImageAddress (int producerId) const;
    void getAllCurrentVersions();

    /** The plug-in advertisement ("response"); its picture is fetched unless it is on disk. */
    juce::ValueTree get_PluginAPI_Ad();

    /** Makes parameters the current search and runs it for their page; reset first drops the
        cached replies and the queued requests of earlier searches. Message thread. */
    void refreshSearch (const SearchParameters& parameters, bool reset);

    /** Asks for the next page of the current search, when there is one. Message thread. */
    void nextPageOfSearchResults();

    //==============================================================================
    // Downloads to their local files (getLocalFileForDownload). Any thread.

    /** Queues one download unless target is on its way, or already on disk and not to be replaced.
        A replacing download keeps the file on disk until the new one has arrived whole and takes
        its place in one step, so a download that never comes loses nothing. */
    void addDownload (const juce::URL& address, const juce::File& target, bool replaceExisting = false);

    /** Downloads address to its local file. An empty or rejected address does nothing. */
    void download (const juce::URL& address);

    /** Downloads a picture unless it is already on disk. */
    void getImage (const juce::URL& address);

    /** The image view's entry: lets the worker's request in flight go without waiting for it,
        then downloads the picture. */
    void getImageAtUrl (const juce::String& address);

    /** True when a website address's picture is already in the downloads folder. */
    bool check_image_downloaded (const juce::URL& address) const;

    //==============================================================================
    /** Sees every request an operation builds, as it is handed on (tests). Set it on the message
        thread while no client is in use; an empty function removes it. */
    using RequestObserver = std::function<void (const API_Adaptor&, const RecordedRequest&)>;
    static void setRequestObserver (RequestObserver observer);

    /** Restarts the worker when requests remain, then drops old replies. Message thread. */
    virtual void threadComplete();

    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void run() override;
    void timerCallback() override;

    SearchParameters currentSearch;

protected:
    /** Queues url as an API call with its own connection time-out and tells the observer. */
    void queueWithTimeout (const juce::URL& url, int timeoutMs);

    /** Tells the request observer, if any, what an operation built. */
    void record (RecordedRequest request) const;
    void record (const juce::URL& url, RequestType type, bool blocking, const juce::File& file = {},
                 bool replacesExisting = false) const;

    /** Queues url as the mode says ("queued" and "caller's choice") and tells the observer. */
    Response sendQueuedOrBlocking (const juce::URL& url, bool sync);

    /** Opens url on the calling thread and reads its body (empty when nothing came). */
    juce::String readOwnStream (const juce::URL& url, int timeoutMs);

    /** Parses a body into a fresh tree of the given type. */
    static juce::ValueTree parseAs (const juce::String& body, const juce::Identifier& type);

    juce::URL endpoint (const juce::String& path) const { return juce::URL (baseAddress + path); }
    void makeCurrent (const SearchParameters& parameters) { currentSearch = parameters; }
    void downloadClipFrom (const juce::ValueTree& reply);

    /** Breaks off the worker's request in flight and waits for the worker to end. */
    void stopWorkerBeforeListing() { stopWorker(); }

    /** A new listing of one pack's items from its first page: the search record starts afresh and the
        worker's listing in flight is stopped. */
    void beginPackListing (int packId, int searchType);

private:
    /** Clip descriptions are asked for once per process, whichever client asks: a description
        already received is handed to the asker as its reply without a request, and an ask for one
        already on its way waits for that request, whose reply reaches every client that asked.
        Only a described clip is kept; after a failed request the next ask goes out again. A sync
        ask joins only a request already under way (a queued one needs the message thread to go on)
        and returns its reply; otherwise it asks itself. The key leaves out "owned": the service
        describes a clip to the account that asks, whatever the client believes it owns. */
    Response askClipInfo (const juce::URL& url, bool sync, int timeoutMs);

    /** Whether url asks for a clip description. */
    bool isClipInfoRequest (const juce::URL& url) const;

    /** The worker took this client's queued clip request up and performs it now. */
    void markClipInfoUnderway (const juce::URL& url);

    /** This client's clip request ended with body: a description is kept, and every client that
        joined the request gets the body as its reply. */
    void settleClipInfo (const juce::URL& url, const juce::String& body);

    /** This client's clip request will not be performed (stopped, emptied queue): a client that
        joined it asks in its place, so that none waits for a reply that never comes. */
    void abandonClipInfo (const juce::URL& url);

    void handOnClipRequest (const juce::String& key);

    /** Takes this client out of every shared clip request, as asker and as owner. */
    void leaveClipInfoRequests();

    bool purchaseItem (const juce::String& path, const juce::String& itemField, int itemId, bool alreadyOwnedIsSuccess);
    ServiceStream::Result performRequest (const juce::URL& url, int timeoutMs);
    void queueCrashLogUpload();
    void finishCrashReport (bool taken);

    /** saveResponse without the destruction check. */
    void storeResponse (const juce::URL& url, const juce::String& body);
    void storeResponse (Response response);

    /** How every blocking call ends: caches body as url's reply and returns this request's own
        reply, whatever other replies have reached the cache meanwhile. */
    Response keepOwnReply (const juce::URL& url, const juce::String& body);
    Response makeResponse (const juce::URL& url, const juce::String& body) const;
    juce::uint32 now() const noexcept { return clock.load()(); }

    const juce::String baseAddress;
    std::atomic<Clock> clock { &juce::Time::getMillisecondCounter };

    std::vector<std::unique_ptr<ServiceDownload>> downloadTasks;
    mutable juce::CriticalSection downloadLock;

    juce::Array<API_Request> requests;
    // The addresses of the queued requests: a merge that meets hundreds of packs queues a request
    // for each, and comparing each with the whole queue grew with the square of their number.
    std::unordered_set<juce::String> queuedAddresses;
    mutable juce::CriticalSection requestLock;

    juce::Array<Response> responses;
    mutable juce::CriticalSection responseLock;

    std::atomic<bool> uploading { false };

    // Set once the destructor has begun. The worker's own exit flag is no sign of it: the image
    // view asks the worker to let its request go while the client lives on.
    std::atomic<bool> beingDestroyed { false };
    std::atomic<int> downloadPercent { 0 };

    // The worker's connection, so that stopWorker can break it off.
    juce::CriticalSection workerStreamLock;
    ServiceStream* workerStream = nullptr;

    // The streams of blocking requests in progress on callers' threads.
    juce::Array<ServiceStream*> blockingStreams;
    bool blockingRefused = false; // under workerStreamLock

    /** Performs one blocking exchange on the calling thread, breakable by refuseBlockingRequests. */
    ServiceStream::Result performBlocking (const juce::URL& url, int timeoutMs);

    // Targets between addDownload and the end of their download: the worker may have taken the
    // request from the queue without having started its task yet.
    juce::Array<juce::File> pendingTargets;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
