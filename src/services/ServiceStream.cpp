/*
 * Runs an HTTP request on the caller's thread and hands the reply's body, block by block, to a
 * sink that may refuse it. perform() gathers the blocks in memory and download() writes them to a
 * stream; both go through exchange(), which takes libcurl or, for an address with files, the
 * framework's stream. Either route checks the status and the byte cap before the sink sees a
 * block. cancel() reaches a running exchange through activeSocket and active, which are touched
 * only under the lock; the flag is set under it too, so a cancel comes either before a connection
 * is published or after it, and is never lost between.
 */
#include "services/ServiceStream.h"

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

ServiceStream::~ServiceStream() = default;

bool ServiceStream::carriesFiles (const juce::URL& url)
{
    // The framework keeps the files of an upload to itself: a copy made of everything else it shows
    // differs from the address only by them.
    juce::URL bare (url.toString (false));
    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();

    for (int i = 0; i < names.size(); ++i)
        bare = bare.withParameter (names[i], values[i]);

    // Both get the same one-byte body: the framework compares empty bodies through a null pointer.
    const juce::MemoryBlock body ("-", 1);
    // Giving both the same body also keeps POST data of the caller's own from counting as a
    // difference.
    return ! (bare.withPOSTData (body) == url.withPOSTData (body));
}

ServiceStream::Result ServiceStream::exchange (const juce::URL& url, const Options& options, const Sink& sink)
{
    // The flag is never reset, so a cancelled object answers every later request with a failure of
    // status 0.
    if (cancelled.load())
        return {};

    return carriesFiles (url) ? exchangeThroughFramework (url, options, sink)
                              : exchangeThroughCurl (url, options, sink);
}

//==============================================================================
struct ServiceStream::CurlCalls
{
    // What the callbacks share about one transfer. It lives on the stack of exchangeThroughCurl
    // and must outlast the handle, whose cleanup may still call close(). within starts true
    // because write() is not called for an empty body, and a 204 reply must still count as a
    // success.
    struct Transfer
    {
        ServiceStream& owner;
        CURL* curl;
        const Options& options;
        const Sink& sink;
        juce::int64 received = 0;
        bool within = true;
    };

    static size_t write (char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const auto n = size * count;

        long status = 0;
        curl_easy_getinfo (t.curl, CURLINFO_RESPONSE_CODE, &status);
        // Stays -1 when the reply declares no length; then only the running count guards the cap.
        curl_off_t declared = -1;
        curl_easy_getinfo (t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);

        // A refused status's body is never read, nor one that is (or says it is) over the cap.
        t.received += (juce::int64) n;
        // The sink comes last in the chain, so a refused block never reaches it. With a cap of
        // 8388608, a reply declaring 9000000 bytes is refused at its first block.
        t.within = status >= 200 && status < 300 && t.received <= t.options.maxBytes
                   && (declared < 0 || declared <= t.options.maxBytes)
                   && t.sink (data, (int) n, t.received, declared < 0 ? -1 : (juce::int64) declared);

        // Any count other than n makes libcurl end the transfer with a write error.
        return t.within && ! t.owner.cancelled.load() ? n : 0;
    }

    // libcurl calls this about once a second even when no data moves, so a cancel is noticed also
    // while there is no socket to shut down. A value other than 0 aborts the transfer.
    static int progress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Transfer*> (user)->owner.cancelled.load() ? 1 : 0;
    }

    // The socket is kept so that cancel() can shut it down: a wait on it then ends at once.
    static curl_socket_t open (void* user, curlsocktype, curl_sockaddr* address)
    {
        auto& owner = static_cast<Transfer*> (user)->owner;
        const juce::ScopedLock sl (owner.lock);

        // Checked under the lock that cancel() holds while it sets the flag: either the cancel is
        // seen here, or cancel() finds the socket stored below.
        if (owner.cancelled.load())
            return CURL_SOCKET_BAD;

        const auto s = ::socket (address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        owner.activeSocket = s;
        return s;
    }

    static int close (void* user, curl_socket_t s)
    {
        auto& owner = static_cast<Transfer*> (user)->owner;
        const juce::ScopedLock sl (owner.lock);

        // libcurl may try several addresses and close an earlier socket after a later one was
        // opened; the later one must stay known. Closing under the lock keeps cancel() from
        // shutting down a descriptor number the system has already given to something else.
        if (owner.activeSocket == s)
            owner.activeSocket = -1;

        return ::close (s);
    }
};

ServiceStream::Result ServiceStream::exchangeThroughCurl (const juce::URL& url, const Options& options, const Sink& sink)
{
    Result result;
    auto* curl = curl_easy_init();

    if (curl == nullptr)
        return result;

    CurlCalls::Transfer transfer { *this, curl, options, sink };

    // The body the framework would send: the fields form-encoded (bare names for empty values),
    // then any data of the caller's.
    juce::MemoryBlock body;

    if (options.post)
    {
        // The inner scope ends the stream before the body's size is read, since the stream trims
        // the block to its real length only when it is flushed or destroyed.
        juce::MemoryOutputStream out (body, false);
        const auto& names = url.getParameterNames();
        const auto& values = url.getParameterValues();

        for (int i = 0; i < names.size(); ++i)
        {
            if (i > 0)
                out << "&";

            out << juce::URL::addEscapeChars (names[i], true);

            // The fields page = "2" and genre = "" become "page=2&genre".
            if (values[i].isNotEmpty())
                out << "=" << juce::URL::addEscapeChars (values[i], true);
        }

        out << url.getPostDataAsMemoryBlock();
    }

    // A GET carries the fields in the query; for a POST they are left out here, being in the body
    // already.
    const auto address = url.toString (! options.post);
    // libcurl counts this window in whole seconds, and 0 would switch the check off, hence the
    // minimum of 1. A timeout of 3000 ms gives 3 seconds and 3001 ms gives 4, while a slow window
    // is rounded down: 1500 ms gives 1.
    const auto slowWindowSeconds = options.slowWindowMs > 0 ? juce::jmax (1, options.slowWindowMs / 1000)
                                                            : juce::jmax (1, (options.timeoutMs + 999) / 1000);

    curl_easy_setopt (curl, CURLOPT_URL, address.toRawUTF8());
    // Without this libcurl may use signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    // A POST re-sent to wherever a 307 or 308 points would carry the user's fields with it.
    curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (curl, CURLOPT_USERAGENT, (juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version).toRawUTF8());
    // 0 would mean libcurl's own long default, not an immediate timeout.
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, options.timeoutMs));
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, (long) (options.slowWindowMs > 0 ? juce::jmax ((juce::int64) 1, options.minBytesPerSecond) : 100));
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, (long) slowWindowSeconds);

    if (options.deadlineMs > 0)
        curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, (long) options.deadlineMs);

    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &CurlCalls::write);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &transfer);
    // The progress callback is only called once this is switched off.
    curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (curl, CURLOPT_XFERINFOFUNCTION, &CurlCalls::progress);
    curl_easy_setopt (curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt (curl, CURLOPT_OPENSOCKETFUNCTION, &CurlCalls::open);
    curl_easy_setopt (curl, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt (curl, CURLOPT_CLOSESOCKETFUNCTION, &CurlCalls::close);
    curl_easy_setopt (curl, CURLOPT_CLOSESOCKETDATA, &transfer);

    if (options.post)
    {
        curl_easy_setopt (curl, CURLOPT_POST, 1L);
        curl_easy_setopt (curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.getSize());
        // libcurl does not copy these bytes, so body has to live until the transfer is over. An
        // empty body is passed as "" because a null pointer would make libcurl ask a read callback
        // for the data.
        curl_easy_setopt (curl, CURLOPT_POSTFIELDS, body.getSize() > 0 ? static_cast<const char*> (body.getData()) : "");
    }

    const auto code = curl_easy_perform (curl);

    long status = 0;
    if (curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        result.status = (int) status;

    // The status has to be read before this, as the handle is gone afterwards. Cleanup closes a
    // connection still kept open, through close(), which clears activeSocket.
    curl_easy_cleanup (curl);

    // libcurl gives this one code for a connection that took too long, a transfer that was too
    // slow and a passed deadline.
    result.expired = code == CURLE_OPERATION_TIMEDOUT;
    // CURLE_OK only for the whole body: fewer bytes than declared is CURLE_PARTIAL_FILE.
    result.ok = code == CURLE_OK && transfer.within && ! cancelled.load() && result.status >= 200 && result.status < 300;
    return result;
}

//==============================================================================
ServiceStream::Result ServiceStream::exchangeThroughFramework (const juce::URL& url, const Options& options, const Sink& sink)
{
    Result result;
    juce::WebInputStream stream (url, options.post);
    // A POST re-sent to wherever a 307 or 308 points would carry the user's fields with it.
    stream.withConnectionTimeout (options.timeoutMs).withNumRedirectsToFollow (0);

    {
        // The stream is published under the lock, after a look at the flag, so that cancel()
        // either is seen here or finds the stream.
        const juce::ScopedLock sl (lock);

        if (cancelled.load())
            return result;

        active = &stream;
    }

    // The framework's stream knows no deadline: a watch breaks it off when the time is up.
    std::mutex watchLock;
    std::condition_variable watchWake;
    bool over = false;
    std::atomic<bool> expired { false };
    std::thread watch;

    if (options.deadlineMs > 0)
    {
        watch = std::thread ([&]
        {
            std::unique_lock<std::mutex> held (watchLock);

            // The wait gives false only when the time ran out with over still unset. The flag also
            // covers an exchange that finishes before this thread begins to wait.
            if (! watchWake.wait_for (held, std::chrono::milliseconds (options.deadlineMs), [&] { return over; }))
            {
                expired = true;
                const juce::ScopedLock sl (lock);
                // finish() may have withdrawn the stream just before; the lock keeps it alive
                // during the call.
                if (active != nullptr)
                    active->cancel();
            }
        });
    }

    // Every return from here on must go through this: it withdraws the stream before it is
    // destroyed, and joins the watch, since destroying a joinable std::thread ends the program.
    // The lock is released before watchLock is taken, because the watch takes them in the opposite
    // order.
    const auto finish = [&]
    {
        {
            const juce::ScopedLock sl (lock);
            active = nullptr;
        }

        if (watch.joinable())
        {
            {
                const std::lock_guard<std::mutex> held (watchLock);
                over = true;
            }
            watchWake.notify_all();
            watch.join();
        }

        // Read after the join, so a deadline that passed just after the last block still makes the
        // result a failure.
        result.expired = expired.load();
        result.ok = result.ok && ! result.expired;
        return result;
    };

    if (! stream.connect (nullptr))
        return finish();

    result.status = stream.getStatusCode();
    const auto declared = stream.getTotalLength();
    bool within = result.status >= 200 && result.status < 300
                  && (declared < 0 || declared <= options.maxBytes);

    juce::HeapBlock<char> block (65536);
    juce::int64 received = 0;

    // A refused status or a declared length over the cap skips the loop, leaving the body unread.
    while (within && ! cancelled.load() && ! expired.load() && ! stream.isExhausted())
    {
        const auto n = stream.read (block.get(), 65536);

        if (n <= 0)
            break;

        received += n;
        within = received <= options.maxBytes && sink (block.get(), n, received, declared);
    }

    // A transfer that stopped early (connection dropped, fewer bytes than declared) is a failure.
    result.ok = within && ! cancelled.load() && ! stream.isError() && (declared < 0 || received == declared);
    return finish();
}

//==============================================================================
ServiceStream::Result ServiceStream::perform (const juce::URL& url, const Options& options)
{
    // Cannot grow past maxBytes, as the cap is checked before each block is handed over.
    juce::MemoryOutputStream body;
    auto result = exchange (url, options, [&body] (const char* data, int n, juce::int64, juce::int64)
    {
        return body.write (data, (size_t) n);
    });

    if (result.ok)
        result.body = body.toUTF8();

    return result;
}

ServiceStream::Result ServiceStream::download (const juce::URL& url, const Options& options, juce::OutputStream& out,
                                               const std::function<void (juce::int64, juce::int64)>& progress)
{
    // Blocks written before a failure stay in out; the caller has to discard them when the result
    // is not ok.
    return exchange (url, options, [&out, &progress] (const char* data, int n, juce::int64 soFar, juce::int64 total)
    {
        if (! out.write (data, (size_t) n))
            return false;

        if (progress)
            progress (soFar, total);

        return true;
    });
}

void ServiceStream::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;

    if (active != nullptr)
        active->cancel();

    // Shut down, not closed: the descriptor remains libcurl's to close, and its wait on the socket
    // wakes up.
    if (activeSocket >= 0)
        ::shutdown (activeSocket, SHUT_RDWR);
}
