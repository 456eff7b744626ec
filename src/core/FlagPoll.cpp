#include "core/FlagPoll.h"

#include "core/PollPace.h"
#include "ui/ShowingPoll.h"

#include <algorithm>
#include <vector>

namespace
{
class FlagPollTimer final : private juce::Timer,
                            public juce::DeletedAtShutdown
{
public:
    FlagPollTimer()
    {
        // Work found on a tick of the views' poll keeps this timer quick too, for when they hide.
        ShowingPoll::addTicker (this, [this]
                                {
                                    lastViewsTick = juce::Time::getMillisecondCounter();

                                    if (pollAll())
                                        if (const int ms = pace.next (true); ms != getTimerInterval())
                                            startTimer (ms);
                                });
    }

    ~FlagPollTimer() override
    {
        ShowingPoll::removeTicker (this);
        stopTimer();
        clearSingletonInstance();
    }

    void add (const void* owner, std::function<bool()> poll)
    {
        const juce::ScopedLock sl (lock);
        removeLocked (owner);
        clients.push_back ({ owner, std::move (poll) });

        if (! isTimerRunning())
            startTimer (FlagPoll::busyMs);
    }

    void remove (const void* owner)
    {
        const juce::ScopedLock sl (lock);
        removeLocked (owner);

        if (clients.empty())
            stopTimer();
    }

    bool viewsServe() const
    {
        return juce::Time::getMillisecondCounter() - lastViewsTick < 4 * ShowingPoll::intervalMs;
    }

    JUCE_DECLARE_SINGLETON (FlagPollTimer, false)

private:
    struct Client
    {
        const void* owner;
        std::function<bool()> poll;
    };

    void removeLocked (const void* owner)
    {
        clients.erase (std::remove_if (clients.begin(), clients.end(), [owner] (const Client& c) { return c.owner == owner; }),
                       clients.end());
    }

    /** Runs every poll; true when any found work. */
    bool pollAll()
    {
        bool busy = false;

        // A poll may make or end clients: each is looked up afresh, and one removed meanwhile is not
        // called (one that moved up waits for the next tick). The lock is not held during a poll, so
        // that it may take any lock of its own.
        for (size_t i = 0;; ++i)
        {
            std::function<bool()> poll;

            {
                const juce::ScopedLock sl (lock);

                if (i >= clients.size())
                    break;

                poll = clients[i].poll;
            }

            busy = poll() || busy;
        }

        return busy;
    }

    void timerCallback() override
    {
        int ms = pace.next (pollAll());

        if (ms == PollPace::idleMs && viewsServe())
            ms = FlagPoll::backstopMs;

        if (ms != getTimerInterval())
            startTimer (ms);
    }

    juce::CriticalSection lock;
    std::vector<Client> clients;
    PollPace pace { FlagPoll::busyMs };
    juce::uint32 lastViewsTick = 0; // message thread
};

JUCE_IMPLEMENT_SINGLETON (FlagPollTimer)
} // namespace

void FlagPoll::add (const void* owner, std::function<bool()> poll)
{
    if (auto* timer = FlagPollTimer::getInstance())
        timer->add (owner, std::move (poll));
}

void FlagPoll::remove (const void* owner)
{
    if (auto* timer = FlagPollTimer::getInstanceWithoutCreating())
        timer->remove (owner);
}

bool FlagPoll::viewsServe()
{
    auto* timer = FlagPollTimer::getInstanceWithoutCreating();
    return timer != nullptr && timer->viewsServe();
}
