#include "services/ServiceStream.h"

template <typename Sink>
ServiceStream::Result ServiceStream::exchange (const juce::URL& url, const Options& options, Sink&& sink)
{
    Result result;
    juce::WebInputStream stream (url, options.post);
    // A POST re-sent to wherever a 307 or 308 points would carry the user's fields with it.
    stream.withConnectionTimeout (options.timeoutMs).withNumRedirectsToFollow (0);

    {
        const juce::ScopedLock sl (lock);

        if (cancelled.load())
            return result;

        active = &stream;
    }

    const auto release = [this]
    {
        const juce::ScopedLock sl (lock);
        active = nullptr;
    };

    if (! stream.connect (nullptr))
    {
        release();
        return result;
    }

    result.status = stream.getStatusCode();
    const auto declared = stream.getTotalLength();
    bool within = result.status >= 200 && result.status < 300
                  && (declared < 0 || declared <= options.maxBytes);

    juce::HeapBlock<char> block (65536);
    juce::int64 received = 0;

    while (within && ! cancelled.load() && ! stream.isExhausted())
    {
        const auto n = stream.read (block.get(), 65536);

        if (n <= 0)
            break;

        received += n;
        within = received <= options.maxBytes && sink (block.get(), n, received, declared);
    }

    // A transfer that stopped early (connection dropped, fewer bytes than declared) is a failure.
    result.ok = within && ! cancelled.load() && ! stream.isError() && (declared < 0 || received == declared);
    release();
    return result;
}

ServiceStream::Result ServiceStream::perform (const juce::URL& url, const Options& options)
{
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
}
