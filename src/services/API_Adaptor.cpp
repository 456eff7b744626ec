/*
 * Carries requests to a web service, keeps the replies for a limited time and runs file downloads
 * beside them. Queued requests are taken one per run of the worker thread, and a 100 ms timer
 * starts the thread again while any are left. Replies and failed calls alike end in the cache,
 * which listeners read after a change message. Blocking calls run on the caller's thread and
 * bypass the queue, while downloads run in their own slots. Separate locks guard the queue, the
 * cache, the slots and the open streams, and waits for another thread happen outside them.
 */
#include "services/API_Adaptor.h"

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "core/ServiceTexts.h"
#include "services/JsonToJuce.h"
#include "services/NameHelpers.h"
#include "core/UserNotice.h"

namespace
{
juce::ValueTree& sharedUserData()
{
    static juce::ValueTree tree { "userData" };
    return tree;
}

// Shared by every client in the process and read on worker threads, hence atomic. Each value is
// atomic by itself, so a read during setDeadlines can see a mix of old and new ones.
std::atomic<int> replyDeadlineMs { API_Adaptor::Deadlines{}.replyMs };
std::atomic<int> downloadWindowMs { API_Adaptor::Deadlines{}.downloadWindowMs };
std::atomic<juce::int64> downloadMinBytesPerSecond { API_Adaptor::Deadlines{}.downloadMinBytesPerSecond };
} // namespace

API_Adaptor::Deadlines API_Adaptor::getDeadlines() noexcept
{
    return { replyDeadlineMs.load(), downloadWindowMs.load(), downloadMinBytesPerSecond.load() };
}

void API_Adaptor::setDeadlines (Deadlines deadlines) noexcept
{
    replyDeadlineMs = deadlines.replyMs;
    downloadWindowMs = deadlines.downloadWindowMs;
    downloadMinBytesPerSecond = deadlines.downloadMinBytesPerSecond;
}

// Sets the size and time limits by endpoint. The address is compared without its parameters, so a
// login call with any query still gets the account limit. A timeout above the default reply
// deadline becomes the deadline itself; a shorter one leaves the configured deadline in force.
ServiceStream::Options API_Adaptor::replyOptions (const juce::URL& url, int timeoutMs) const
{
    const auto address = url.toString (false);
    const auto isAt = [this, &address] (const char* path) { return address == baseAddress + path; };

    ServiceStream::Options options;
    options.timeoutMs = timeoutMs;
    options.maxBytes = maxReplyBytes;

    for (const auto* path : { loginPath, registrationPath, googleLoginPath, userInfoPath, setUserInfoPath, uploadProfileImagePath })
        if (isAt (path))
            options.maxBytes = ServiceTexts::maxAccountReplyBytes;

    if (isAt (newsPath))
        options.maxBytes = ServiceTexts::maxNewsReplyBytes;

    // A call whose connection may take longer than any reply (a large upload) keeps that time.
    options.deadlineMs = timeoutMs > Deadlines{}.replyMs ? timeoutMs : replyDeadlineMs.load();
    return options;
}

API_Adaptor::API_Adaptor()
    : juce::Thread ("API connection"),
      baseAddress (ServiceConfig::serviceAddress())
{
    responses.ensureStorageAllocated (8);

    if (crashLogFile().existsAsFile())
        sendCrashLog();
}

// The flag comes first so that replies arriving during the teardown are no longer stored. The
// worker is stopped before the downloads are taken, because it is the one that starts queued
// downloads.
API_Adaptor::~API_Adaptor()
{
    beingDestroyed = true;
    leaveClipInfoRequests();
    stopTimer();
    stopWorker();
    stopTimer(); // the worker may have restarted the tick before it saw the request to exit
    masterReference.clear();

    // The slots are swapped out under the lock but destroyed outside it: finished() takes the same
    // lock on a task's thread, so waiting for that thread with the lock held could deadlock.
    decltype (downloadTasks) tasks;
    {
        const juce::ScopedLock sl (downloadLock);
        std::swap (tasks, downloadTasks);
    }
    for (auto& task : tasks)
        if (task != nullptr)
            task->cancel();

    tasks.clear(); // waits for each task's thread
}

// The exit signal must precede the lock. performRequest checks it under the same lock before
// registering its stream, so a request either sees the signal and gives up or is registered in
// time to be cancelled here; otherwise the endless wait could last as long as the request.
void API_Adaptor::stopWorker()
{
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (workerStreamLock);
        if (workerStream != nullptr)
            workerStream->cancel();
    }

    waitForThreadToExit (-1);
}

void API_Adaptor::setUserData (juce::ValueTree userData)
{
    const juce::ScopedLock sl (getUserDataLock());
    sharedUserData() = userData;
}

// A ValueTree is a handle to shared data, so the caller gets the same tree, not a snapshot. The
// lock covers only the copying of the handle; getAccountIdentity shows how to read several
// properties under one lock.
juce::ValueTree API_Adaptor::getUserData()
{
    const juce::ScopedLock sl (getUserDataLock());
    return sharedUserData();
}

juce::CriticalSection& API_Adaptor::getUserDataLock()
{
    static juce::CriticalSection lock;
    return lock;
}

API_Adaptor::AccountIdentity API_Adaptor::getAccountIdentity()
{
    const juce::ScopedLock sl (getUserDataLock());
    const auto& tree = sharedUserData();
    // An id of -1 means that the tree has none.
    return { tree["email"].toString(), tree.hasProperty ("id") ? (int) tree["id"] : -1, tree["hub_id"].toString() };
}

bool API_Adaptor::checkOnlineForUser() const
{
    if (isOnline())
        return true;

    postUserNotice (offlineNotice);
    return false;
}

//==============================================================================
bool API_Adaptor::addRequest (const juce::URL& url, RequestType type, const juce::File& target, int timeoutMs)
{
    if (! isOnline() || ! ServiceConfig::isSafeAddress (url.toString (false)))
        return false;

    // The key includes the parameters, so the same endpoint with other parameters counts as a
    // different request.
    const auto text = url.toString (true);

    {
        const juce::ScopedLock sl (requestLock);

        // A request already waiting is refused with false rather than queued twice.
        if (! queuedAddresses.insert (text).second)
            return false;

        requests.add ({ url, type, target, timeoutMs, text });
    }

    // A running worker will not look at the queue again in this run, so the timer is set to start
    // it anew once it ends.
    if (isThreadRunning())
        startTimer (100);
    else
        startThread();

    return true;
}

int API_Adaptor::getNumQueuedRequests() const
{
    const juce::ScopedLock sl (requestLock);
    return requests.size();
}

// A queued call returns an empty response at once, and its reply is found later in the cache. A
// blocking call returns its own reply and also announces it.
API_Adaptor::Response API_Adaptor::makeAPICall (const juce::URL& url, bool sync)
{
    if (! isOnline() || ! ServiceConfig::isSafeAddress (url.toString (false)))
        return {};

    if (! sync)
    {
        addRequest (url, apiCall);
        return {};
    }

    // This request's own reply: the newest in the cache may by now be another thread's.
    auto reply = keepOwnReply (url, performBlocking (url, 5000).body);
    sendChangeMessage();
    return reply;
}

API_Adaptor::Response API_Adaptor::makeResponse (const juce::URL& url, const juce::String& body) const
{
    // Copied by construction, then moved in: JUCE's MemoryBlock assignment passes a null pointer to
    // memcpy when the address carries no POST data.
    Response response;
    response.url = juce::URL (url);
    response.text = body;
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous (body, response.tree);
    response.time = now();
    return response;
}

// Runs on the caller's thread. The stream lives on this stack, so its pointer is listed only while
// the request runs and is removed under the lock before the stream is destroyed.
ServiceStream::Result API_Adaptor::performBlocking (const juce::URL& url, int timeoutMs)
{
    ServiceStream stream;

    {
        const juce::ScopedLock sl (workerStreamLock);
        if (blockingRefused)
            return {};
        blockingStreams.add (&stream);
    }

    auto result = stream.perform (url, replyOptions (url, timeoutMs));

    const juce::ScopedLock sl (workerStreamLock);
    blockingStreams.removeFirstMatchingValue (&stream);
    return result;
}

void API_Adaptor::refuseBlockingRequests()
{
    // Flag and cancellation share one lock with the registration in performBlocking, so no request
    // can slip in between them.
    const juce::ScopedLock sl (workerStreamLock);
    blockingRefused = true;

    for (auto* stream : blockingStreams)
        stream->cancel();
}

void API_Adaptor::allowBlockingRequests()
{
    const juce::ScopedLock sl (workerStreamLock);
    blockingRefused = false;
}

int API_Adaptor::getNumDownloadSlots() const
{
    const juce::ScopedLock sl (downloadLock);
    return (int) downloadTasks.size();
}

ServiceStream::Result API_Adaptor::performRequest (const juce::URL& url, int timeoutMs)
{
    ServiceStream stream;

    {
        const juce::ScopedLock sl (workerStreamLock);
        // Checked under the lock that stopWorker takes, so a stop cannot fall between this test
        // and the registration of the stream.
        if (threadShouldExit())
            return {};
        workerStream = &stream;
    }

    auto result = stream.perform (url, replyOptions (url, timeoutMs));

    const juce::ScopedLock sl (workerStreamLock);
    workerStream = nullptr;
    return result;
}

// Handles one request and ends; timerCallback notices the end and threadComplete starts the next
// run.
void API_Adaptor::run()
{
    // Started before anything can return early, so that every run is followed by threadComplete.
    startTimer (100);

    API_Request request;
    {
        const juce::ScopedLock sl (requestLock);

        // Emptied by reset(): there is nothing to ask for.
        if (requests.isEmpty())
            return;

        request = requests.removeAndReturn (0);
        // Released when the request is taken, not when it is answered, so the same address can be
        // queued again while this one runs.
        queuedAddresses.erase (request.address);
    }

    switch (request.type)
    {
        case fileUpload:
        {
            uploading = true;
            // A request queued with the general default gets the longer upload time instead; an
            // explicitly chosen timeout is kept.
            const auto result = performRequest (request.url, request.timeoutMs == defaultQueuedTimeoutMs ? defaultUploadTimeoutMs
                                                                                                           : request.timeoutMs);

            // Told to let it go while it ran: its reply is not kept.
            if (! threadShouldExit())
                saveResponse (request.url, result.body);

            if (request.url.toString (false) == baseAddress + crashReportPath)
                finishCrashReport (result.ok && ! threadShouldExit());
            else
                forgetClipDescriptions(); // an uploaded clip or picture changes what the service says

            uploading = false;
            break;
        }

        case fileDownload:
            startDownload (request.url, request.target);
            break;

        case apiCall:
        {
            const bool clipInfo = isClipInfoRequest (request.url);

            // Each request marked here is later either settled with its reply or abandoned when
            // the worker is stopped.
            if (clipInfo)
                markClipInfoUnderway (request.url);

            const auto body = performRequest (request.url, request.timeoutMs).body;

            // Stopped while it waited: the client is going away, nothing is stored or announced.
            if (threadShouldExit())
            {
                if (clipInfo)
                    abandonClipInfo (request.url);

                return;
            }

            saveResponse (request.url, body);

            if (clipInfo)
                settleClipInfo (request.url, body);

            break;
        }

        default:
            break;
    }

    if (! threadShouldExit())
        sendChangeMessage();
}

void API_Adaptor::timerCallback()
{
    if (isThreadRunning())
        return;

    stopTimer();
    threadComplete();
}

void API_Adaptor::threadComplete()
{
    bool more;
    {
        const juce::ScopedLock sl (requestLock);
        more = ! requests.isEmpty();
    }

    if (more)
        startThread();

    removeOldResponses();
}

//==============================================================================
void API_Adaptor::saveResponse (const juce::URL& url, const juce::String& body)
{
    // Replies whose body starts with "file" are not cached.
    if (beingDestroyed.load() || body.startsWith ("file"))
        return;

    storeResponse (url, body);
}

// Applies the same storing rule as saveResponse, but the caller gets the reply even when it is not
// kept.
API_Adaptor::Response API_Adaptor::keepOwnReply (const juce::URL& url, const juce::String& body)
{
    auto reply = makeResponse (url, body);

    if (! beingDestroyed.load() && ! body.startsWith ("file"))
        storeResponse (reply);

    return reply;
}

void API_Adaptor::storeFinishedDownload (const juce::File& target)
{
    storeResponse (juce::URL (target), target.getFullPathName());
    sendChangeMessage();
}

void API_Adaptor::storeResponse (const juce::URL& url, const juce::String& body)
{
    storeResponse (makeResponse (url, body));
}

// Keeps one reply per address, compared without parameters: a second call to the same endpoint
// with another query replaces the first one's reply. The new reply goes to the end, so the last
// entry is the newest.
void API_Adaptor::storeResponse (Response response)
{
    const auto address = response.url.toString (false);
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (false) == address)
            responses.remove (i);

    responses.add (std::move (response));
}

void API_Adaptor::removeOldResponses()
{
    const juce::ScopedLock sl (responseLock);
    const auto current = now();

    for (int i = responses.size(); --i >= 0;)
        if ((juce::uint32) (current - responses.getReference (i).time) > replyLifetimeMs)
            responses.remove (i);
}

// Unlike storeResponse, this compares the parameters too and ignores case, so a cached reply to
// the same endpoint with another query stays.
void API_Adaptor::removeResponse (const Response& response)
{
    const auto address = response.url.toString (true);
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (true).equalsIgnoreCase (address))
            responses.remove (i);
}

API_Adaptor::Response API_Adaptor::getMostRecentResponseOfType (const juce::URL& url) const
{
    const auto address = url.toString (false);
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (false) == address)
            return responses.getReference (i);

    return {};
}

// Empties the cache and the queue but leaves the running request and started downloads alone. The
// dropped requests are swapped out first, so their clip info and pending targets are given up
// without holding the queue's lock.
void API_Adaptor::reset()
{
    clearAllResponses();

    juce::Array<API_Request> dropped;
    {
        const juce::ScopedLock sl (requestLock);
        std::swap (dropped, requests);
        queuedAddresses.clear();
    }

    for (const auto& request : dropped)
        if (request.type == apiCall && isClipInfoRequest (request.url))
            abandonClipInfo (request.url);

    const juce::ScopedLock sl (downloadLock);
    for (const auto& request : dropped)
        if (request.type == fileDownload)
            pendingTargets.removeFirstMatchingValue (request.target);
}

void API_Adaptor::clearAllResponses()
{
    const juce::ScopedLock sl (responseLock);
    responses.clear();
}

juce::ValueTree API_Adaptor::getLastTree()
{
    removeOldResponses();

    const juce::ScopedLock sl (responseLock);
    return responses.isEmpty() ? juce::ValueTree() : responses.getLast().tree;
}

juce::Array<API_Adaptor::Response> API_Adaptor::getResponses() const
{
    const juce::ScopedLock sl (responseLock);
    return responses;
}

// Expired replies are cleared only once ten or more are held, so a shorter list may still contain
// some.
juce::Array<API_Adaptor::Response> API_Adaptor::getResponsesForReading()
{
    bool crowded;
    {
        const juce::ScopedLock sl (responseLock);
        crowded = responses.size() > 9;
    }

    if (crowded)
        removeOldResponses();

    return getResponses();
}

bool API_Adaptor::isReplyTo (const Response& response, const juce::String& endpointPath) const
{
    return isOnline() && response.url.toString (false) == baseAddress + endpointPath;
}

bool API_Adaptor::isDownloadReply (const Response& response)
{
    return response.url.toString (false).startsWith ("file");
}

//==============================================================================
void API_Adaptor::startDownload (const juce::URL& address, const juce::File& target)
{
    if (! isOnline() || target == juce::File() || ! ServiceConfig::isSafeAddress (address.toString (false)))
    {
        const juce::ScopedLock sl (downloadLock);
        pendingTargets.removeFirstMatchingValue (target);
        return;
    }

    auto task = std::make_unique<ServiceDownload> (address, target, *this);
    ServiceDownload* started = nullptr;
    std::unique_ptr<ServiceDownload> finishedTask;

    {
        const juce::ScopedLock sl (downloadLock);

        for (auto& slot : downloadTasks)
        {
            if (slot == nullptr || slot->isDone())
            {
                // A finished task is moved out and destroyed at the end of the function, after the
                // lock is released. Slots emptied by cancelDownload are null and are reused here
                // too.
                finishedTask = std::move (slot);
                slot = std::move (task);
                started = slot.get();
                break;
            }
        }

        if (started == nullptr && (int) downloadTasks.size() < maxDownloads)
        {
            downloadTasks.push_back (std::move (task));
            started = downloadTasks.back().get();
        }

        // The connection is made on the task's own thread, so starting it here keeps the lock short.
        if (started != nullptr)
            started->start();
        else
            pendingTargets.removeFirstMatchingValue (target);
    }
}

// An empty file asks about any download. Pending targets count as well, so a download is reported
// before it has a slot.
bool API_Adaptor::isDownloading (const juce::File& target) const
{
    const juce::ScopedLock sl (downloadLock);

    if (target == juce::File() ? ! pendingTargets.isEmpty() : pendingTargets.contains (target))
        return true;

    for (const auto& slot : downloadTasks)
        if (slot != nullptr && slot->isUnderWay() && (target == juce::File() || slot->getTarget() == target))
            return true;

    return false;
}

void API_Adaptor::cancelDownload (const juce::File& target)
{
    std::vector<std::unique_ptr<ServiceDownload>> cancelled;

    {
        const juce::ScopedLock sl (downloadLock);

        // Moving a task out leaves a null slot, which startDownload fills again.
        for (auto& slot : downloadTasks)
            if (slot != nullptr && ! slot->isDone() && (target == juce::File() || slot->getTarget() == target))
                cancelled.push_back (std::move (slot));
    }

    for (auto& task : cancelled)
        task->cancel();

    cancelled.clear(); // waits for each task's thread, outside the lock
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // An unknown total length shows as 100; otherwise the value is rounded down, so 1 of 3 bytes
    // gives 33.
    downloadPercent = totalLength > 0 ? (int) ((double) bytesDownloaded * 100.0 / (double) totalLength) : 100;
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool)
{
    const auto target = task->getTargetLocation();

    {
        const juce::ScopedLock sl (downloadLock);
        pendingTargets.removeFirstMatchingValue (target);
    }

    // The reply, its announcement and the end of the download's count are one step for whoever
    // reads replies (they take this lock): a handler that finds the reply never finds the download
    // still under way, and a thread that sees it over knows the announcement is already posted.
    const juce::ScopedLock sl (responseLock);
    // saveResponse takes the same lock again, which works because a JUCE CriticalSection is
    // re-entrant.
    saveResponse (juce::URL (target), target.getFullPathName());
    downloadPercent = 0;
    sendChangeMessage();

    if (auto* download = dynamic_cast<ServiceDownload*> (task))
        download->markAnnounced();
}
