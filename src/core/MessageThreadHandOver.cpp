#include "core/MessageThreadHandOver.h"

#include "core/PollPace.h"

namespace
{
/** The registry and its timer. Deleted when the framework shuts down; clients that outlive it simply
    find no registry to leave. */
class HandOverPoller final : private juce::Timer,
                             public juce::DeletedAtShutdown
{
public:
    HandOverPoller()
    {
        clients.ensureStorageAllocated (256);
        startTimer (MessageThreadHandOver::pollIntervalMs);
    }

    ~HandOverPoller() override
    {
        stopTimer();
        clearSingletonInstance();
    }

    void add (MessageThreadHandOver::Client* client)
    {
        const juce::ScopedLock sl (lock);
        clients.addIfNotAlreadyThere (client);
    }

    void remove (MessageThreadHandOver::Client* client)
    {
        const juce::ScopedLock sl (lock);
        const int index = clients.indexOf (client);

        if (index < 0)
            return;

        clients.remove (index);

        // A poll further up this thread's stack may be walking the list: keep it on the next client.
        if (index <= walkIndex)
            --walkIndex;
    }

    template <typename Deliver>
    void poll (Deliver&& deliver)
    {
        const juce::ScopedLock sl (lock);

        if (walkIndex >= 0)
            return; // a handler re-entered the poll; the outer walk carries on

        for (walkIndex = 0; walkIndex < clients.size(); ++walkIndex)
            deliver (*clients.getUnchecked (walkIndex));

        walkIndex = -1;
    }

    JUCE_DECLARE_SINGLETON (HandOverPoller, false)

private:
    void timerCallback() override
    {
        if (const int ms = pace.next (MessageThreadHandOver::deliverPending()); ms != getTimerInterval())
            startTimer (ms);
    }

    PollPace pace { MessageThreadHandOver::pollIntervalMs };

    juce::CriticalSection lock;
    juce::Array<MessageThreadHandOver::Client*> clients;
    int walkIndex = -1;
};

JUCE_IMPLEMENT_SINGLETON (HandOverPoller)
} // namespace

MessageThreadHandOver::Client::Client()
{
    if (auto* poller = HandOverPoller::getInstance())
    {
        poller->add (this);
        registered = true;
    }
}

MessageThreadHandOver::Client::~Client()
{
    stopHandOver();
}

void MessageThreadHandOver::Client::stopHandOver()
{
    if (! registered)
        return;

    registered = false;

    if (auto* poller = HandOverPoller::getInstanceWithoutCreating())
        poller->remove (this);
}

bool MessageThreadHandOver::deliverPending()
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool delivered = false;

    if (auto* poller = HandOverPoller::getInstanceWithoutCreating())
        poller->poll ([&delivered] (Client& client)
                      {
                          if (client.ready.load (std::memory_order_acquire))
                          {
                              const auto bits = client.takePendingHandOver();
                              delivered = delivered || bits != 0;
                              client.handOverOnMessageThread (bits);
                          }
                      });

    return delivered;
}
