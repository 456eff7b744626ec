#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** One HTTP exchange whose connection another thread can break off: the stream is opened on the
    calling thread, and cancel() from any thread makes a connect or read in progress return within
    about a second. A body is read whole up to a byte cap; a status outside 2xx, a broken-off or
    short transfer and a body over the cap all count as failures.

    Threads: perform() on one thread at a time; cancel() from any thread. */
class ServiceStream
{
public:
    struct Options
    {
        bool post = true;           // parameters in the POST body; GET carries them in the query
        int timeoutMs = 3000;
        juce::int64 maxBytes = 8 * 1024 * 1024;
    };

    struct Result
    {
        bool ok = false;
        int status = 0;             // 0: no connection
        juce::String body;          // empty unless ok
    };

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
    template <typename Sink>
    Result exchange (const juce::URL& url, const Options& options, Sink&& sink);

    juce::CriticalSection lock;
    juce::WebInputStream* active = nullptr;
    std::atomic<bool> cancelled { false };
};
