#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/** Carries notifications from threads that must not post messages (the audio thread above all) to the
    message thread, without locks or allocation on the raising side.

    A client raises bits in its own atomic mask; one process-wide timer on the message thread polls every
    registered client every pollIntervalMs and hands it the bits raised since the last poll (also when
    there are none, so a client can poll its own flags there). After a second without bits it polls
    every PollPace::idleMs only, until bits come again.

    Threads:
    - requestHandOver: any thread, the audio thread included (one atomic or, nothing else).
    - constructing and destroying a client: any thread but the audio thread; both take the registry lock
      briefly, and a client destroyed on another thread waits until a poll calling it has returned. Bits
      raised before startHandOver wait until then.
    - handOverOnMessageThread: the message thread only, called without the registry lock (which is the
      innermost lock of the process and guards only the list): a handler may take any lock, and may
      wait for a thread that is making or ending a client. */
class MessageThreadHandOver
{
public:
    static constexpr int pollIntervalMs = 10;

    class Client
    {
    public:
        Client();
        virtual ~Client();

        /** Raises bits for the next poll. Any thread; audio thread: lock-free, allocation-free. */
        void requestHandOver (juce::uint32 bits) noexcept
        {
            pendingBits.fetch_or (bits, std::memory_order_acq_rel);
        }

    protected:
        /** Called on the message thread at every poll with the bits raised since the previous one. */
        virtual void handOverOnMessageThread (juce::uint32 bits) = 0;

        /** The bits raised since the last poll, cleared. For a handler that raised bits itself and wants
            them delivered in the same poll. Message thread. */
        juce::uint32 takePendingHandOver() noexcept { return pendingBits.exchange (0, std::memory_order_acq_rel); }

        /** Lets polls reach this client. A client is registered from construction on but polled only
            after this call, so that a poll never calls into a half-built object: the most derived class
            calls it at the end of its constructor (or before the first request it needs answered). */
        void startHandOver() noexcept { ready.store (true, std::memory_order_release); }

        /** Leaves the registry; no poll reaches this client afterwards. Derived destructors call it
            first, so that a poll never calls into a half-destroyed object. Safe to call twice. */
        void stopHandOver();

    private:
        friend class MessageThreadHandOver;

        std::atomic<juce::uint32> pendingBits { 0 };
        std::atomic<bool> ready { false };
        bool registered = false;

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    /** Polls every client now; true when any had bits raised. Message thread. The timer calls it;
        tests may call it to flush. */
    static bool deliverPending();

private:
    MessageThreadHandOver() = delete;
};
