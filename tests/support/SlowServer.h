#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace hollowtap::test
{
/** An HTTP server of the test's own on a loopback port that answers slowly or not at all: it
    reads each request's head and then trickles a reply (bytesPerSecond, in single bytes, of a
    body declared far longer) or, when silent, sends nothing, until it is destroyed.

    Threads: made and destroyed by one thread; it serves each connection on a thread of its own. */
class SlowServer
{
public:
    enum class Mode { trickle, silent };

    SlowServer (Mode mode, int bytesPerSecond = 200);
    ~SlowServer();

    /** "http://127.0.0.1:<port>/", or empty when no port could be opened. */
    juce::String address() const;

    /** Requests whose head arrived so far, with their paths. */
    juce::StringArray paths() const;

private:
    void serve (std::unique_ptr<juce::StreamingSocket> connection);

    const Mode mode;
    const int bytesPerSecond;
    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    std::thread acceptor;
    std::vector<std::thread> connections;
    mutable juce::CriticalSection lock;
    juce::StringArray seen;
};
} // namespace hollowtap::test
