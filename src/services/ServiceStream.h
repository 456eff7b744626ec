#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** One HTTP exchange whose connection another thread can break off, with a deadline of its own: the
    exchange runs on the calling thread, and cancel() from any thread makes it return at once (an
    upload of files within about a second). A body is read whole up to a byte cap; a status outside
    2xx, a broken-off, late or short transfer and a body over the cap all count as failures.

    Requests without files go straight through libcurl's easy interface, which waits on the socket
    and nothing else; the framework's stream (used for uploads of files, whose body only it can
    build) sleeps 100 ms before every connection.

    Threads: perform() on one thread at a time; cancel() from any thread. */
class ServiceStream
{
public:
    struct Options
    {
        bool post = true;           // parameters in the POST body; GET carries them in the query
        int timeoutMs = 3000;       // to connect, and the longest a reply may come at under 100 bytes a second
        juce::int64 maxBytes = 8 * 1024 * 1024;
        int deadlineMs = 0;         // the whole exchange, reply included; 0: none

        // A transfer slower than minBytesPerSecond over slowWindowMs is cut off (in place of the
        // 100 bytes a second over timeoutMs above); 0: that rule alone.
        int slowWindowMs = 0;
        juce::int64 minBytesPerSecond = 0;
    };

    struct Result
    {
        bool ok = false;
        int status = 0;             // 0: no connection
        juce::String body;          // empty unless ok
        bool expired = false;       // cut off by the deadline or as too slow
    };

    ~ServiceStream();

    /** Performs a request and reads its body as text. */
    Result perform (const juce::URL& url, const Options& options);

    /** Performs a GET and streams the body into out, calling progress after each block (bytes so
        far, declared total or -1). ok only for a 2xx status with the whole body within the cap. */
    Result download (const juce::URL& url, const Options& options, juce::OutputStream& out,
                     const std::function<void (juce::int64, juce::int64)>& progress);

    /** Breaks off the exchange in progress and every later one on this object. */
    void cancel();

    bool wasCancelled() const noexcept { return cancelled.load(); }

private:
    using Sink = std::function<bool (const char*, int, juce::int64, juce::int64)>;

    Result exchange (const juce::URL& url, const Options& options, const Sink& sink);
    Result exchangeThroughCurl (const juce::URL& url, const Options& options, const Sink& sink);
    Result exchangeThroughFramework (const juce::URL& url, const Options& options, const Sink& sink);

    static bool carriesFiles (const juce::URL& url);

    juce::CriticalSection lock;
    juce::WebInputStream* active = nullptr;  // the framework's stream in progress
    int activeSocket = -1;                   // libcurl's socket in progress
    std::atomic<bool> cancelled { false };

    struct CurlCalls;
    friend struct CurlCalls;
};
