/*
 * Accepts loopback connections on one thread and hands each to a thread running serve, which reads
 * a request head, records its path and then holds the connection open. The stopping flag ends the
 * loops, and the destructor sets it before it joins. The recorded paths are shared by the serving
 * threads and the caller of paths(), under lock.
 */
#include "support/SlowServer.h"

#include <sys/socket.h>

namespace hollowtap::test
{
namespace
{
/** Writes without the signal a closed connection raises: the client hanging up is expected. */
bool send (juce::StreamingSocket& connection, const char* data, size_t size)
{
    return ::send (connection.getRawSocketHandle(), data, size, MSG_NOSIGNAL) == (ssize_t) size;
}
} // namespace

// A rate below 1 becomes 1, since serve divides by it.
SlowServer::SlowServer (Mode m, int rate) : mode (m), bytesPerSecond (juce::jmax (1, rate))
{
    if (! listener.createListener (0, "127.0.0.1"))
        return;

    acceptor = std::thread ([this]
    {
        while (! stopping.load())
        {
            // Polled so that the destructor never waits on a blocking accept.
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            if (auto* connection = listener.waitForNextConnection())
            {
                std::unique_ptr<juce::StreamingSocket> owned (connection);
                connections.emplace_back ([this, c = std::move (owned)]() mutable { serve (std::move (c)); });
            }
        }
    });
}

SlowServer::~SlowServer()
{
    // The acceptor is joined first: it alone adds to connections, so the walk below needs no lock.
    // At 1 byte per second a join can take about a second.
    stopping = true;

    if (acceptor.joinable())
        acceptor.join();

    for (auto& connection : connections)
        connection.join();

    listener.close();
}

juce::String SlowServer::address() const
{
    return listener.isConnected() ? "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/" : juce::String();
}

juce::StringArray SlowServer::paths() const
{
    const juce::ScopedLock sl (lock);
    return seen;
}

void SlowServer::serve (std::unique_ptr<juce::StreamingSocket> connection)
{
    std::string head;
    char c = 0;

    while (! stopping.load() && head.find ("\r\n\r\n") == std::string::npos)
    {
        if (connection->waitUntilReady (true, 20) != 1)
            continue;

        if (connection->read (&c, 1, false) != 1)
            return;

        head += c;
    }

    {
        const juce::ScopedLock sl (lock);
        // A head starting with "GET /a/b HTTP/1.1" is recorded as "a/b", without the leading
        // slash.
        seen.add (juce::String (head).fromFirstOccurrenceOf (" /", false, false).upToFirstOccurrenceOf (" ", false, false));
    }

    if (mode == Mode::trickle)
    {
        // At 200 bytes per second the declared million would take over 80 minutes, so the client
        // keeps waiting for the rest.
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{\"filler\":\"";
        send (*connection, start.data(), start.size());
    }

    // Until the test ends: one byte at the rate asked for, or nothing at all.
    const auto interval = 1000 / bytesPerSecond;

    while (! stopping.load())
    {
        // 200 bytes per second gives 5 ms; above 1000 the division gives 0 and the pause stays at
        // 1 ms.
        juce::Thread::sleep (juce::jmax (1, interval));

        if (mode == Mode::trickle && ! send (*connection, "x", 1))
            return;
    }
}
} // namespace hollowtap::test
