#include "core/MessageThreadHandOver.h"

#include "core/PollPace.h"

#include <condition_variable>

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

        // Called from another thread while the poll calls this client: wait until that call returns.
        // From within the call (the client ending itself in its handler) there is nothing to wait for.
        while (delivering == client && deliveringThread != juce::Thread::getCurrentThreadId())
        {
            Held held { lock };
            delivered.wait (held);
        }

        const int index = clients.indexOf (client);

        if (index < 0)
            return;

        clients.remove (index);

        // The poll may be walking the list: keep it on the next client.
        if (index <= walkIndex)
            --walkIndex;
    }

    template <typename Deliver>
    void poll (Deliver&& deliver)
    {
        const juce::ScopedLock sl (lock);

        if (walkIndex >= 0)
            return; // a handler re-entered the poll; the outer walk carries on

        deliveringThread = juce::Thread::getCurrentThreadId();

        for (walkIndex = 0; walkIndex < clients.size(); ++walkIndex)
        {
            delivering = clients.getUnchecked (walkIndex);

            {
                // Lock order: this registry's lock is the innermost lock of the process. It is held
                // only to read and change the list, never while a client is called, so a handler may
                // take any lock (a host's gesture begins under the framework's parameter-listener
                // lock) and any thread holding such a lock may still make or end a client (recording
                // builds a sequencer while that listener lock is held).
                const juce::ScopedUnlock unlocked (lock);
                deliver (*delivering);
            }

            delivering = nullptr;
            delivered.notify_all();
        }

        walkIndex = -1;
        deliveringThread = {};
    }

    JUCE_DECLARE_SINGLETON (HandOverPoller, false)

private:
    void timerCallback() override
    {
        if (const int ms = pace.next (MessageThreadHandOver::deliverPending()); ms != getTimerInterval())
            startTimer (ms);
    }

    PollPace pace { MessageThreadHandOver::pollIntervalMs };

    /** The registry's lock as the standard waits take it (held once by the waiting thread). */
    struct Held
    {
        juce::CriticalSection& section;
        void lock() { section.enter(); }
        void unlock() { section.exit(); }
    };

    juce::CriticalSection lock;
    std::condition_variable_any delivered; // a call to a client has returned
    juce::Array<MessageThreadHandOver::Client*> clients;
    int walkIndex = -1;
    MessageThreadHandOver::Client* delivering = nullptr; // the client being called, or null
    juce::Thread::ThreadID deliveringThread {};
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
