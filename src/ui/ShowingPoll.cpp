#include "ui/ShowingPoll.h"
#include "ui/VisibleInWindow.h"
#include "ui/WindowShowing.h"

#include <algorithm>

namespace
{
/** Ticks on a timer of its own while a registered view's window shows. It does not listen to a
    window's frames: a window's frames stop while nothing listens to them and nothing waits to be
    drawn, so a listener would keep them running at the display's rate (100 a second where the
    display names none) for a poll that needs 30. What a tick repaints is still drawn on the window's
    next frame. */
class ShowingPollTimer final : private juce::Timer,
                               public juce::DeletedAtShutdown
{
public:
    ~ShowingPollTimer() override
    {
        {
            const juce::ScopedLock sl (lock);
            stopTimer();
        }

        clearSingletonInstance();
    }

    void add (juce::Component& component, std::function<void()> poll, int everyTicks)
    {
        const juce::ScopedLock sl (lock);
        remove (component);
        entries.push_back ({ &component, std::move (poll), juce::jmax (1, everyTicks), 0 });

        if (! isTimerRunning())
            startTimer (ShowingPoll::intervalMs);
    }

    void remove (juce::Component& component)
    {
        const juce::ScopedLock sl (lock);
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [&component] (const Entry& e) { return e.component == &component; }),
                       entries.end());

        if (entries.empty())
            stopTimer();
    }

    void addTicker (const void* owner, std::function<void()> tick)
    {
        const juce::ScopedLock sl (lock);
        removeTicker (owner);
        tickers.push_back ({ owner, std::move (tick) });
    }

    void removeTicker (const void* owner)
    {
        const juce::ScopedLock sl (lock);
        tickers.erase (std::remove_if (tickers.begin(), tickers.end(), [owner] (const Ticker& t) { return t.owner == owner; }),
                       tickers.end());
    }

    bool contains (const juce::Component* component) const
    {
        const juce::ScopedLock sl (lock);
        return std::any_of (entries.begin(), entries.end(), [component] (const Entry& e) { return e.component == component; });
    }

    JUCE_DECLARE_SINGLETON (ShowingPollTimer, false)

private:
    struct Entry
    {
        juce::Component* component;
        std::function<void()> poll;
        int everyTicks;
        int ticksShowing;
    };

    struct Ticker
    {
        const void* owner;
        std::function<void()> tick;
    };

    void timerCallback() override
    {
        if (! anyInShownWindow())
        {
            pause();
            return;
        }

        tick();
    }

public:
    /** Starts ticking again after pause, when a registered view's window shows. */
    void windowsChanged()
    {
        if (anyInShownWindow())
        {
            const juce::ScopedLock sl (lock);

            if (! isTimerRunning() && ! entries.empty())
                startTimer (ShowingPoll::intervalMs);
        }
    }

    bool isTicking() const
    {
        const juce::ScopedLock sl (lock);
        return isTimerRunning();
    }

private:
    /** Every registered view is in a window a host hides: no tick until one shows (windowsChanged). */
    void pause()
    {
        const juce::ScopedLock sl (lock);
        stopTimer();
    }

    bool anyInShownWindow() const
    {
        const juce::ScopedLock sl (lock);
        return std::any_of (entries.begin(), entries.end(),
                            [] (const Entry& e) { return ! WindowShowingWatch::isInHiddenWindow (*e.component); });
    }

    void tick()
    {
        {
            const juce::ScopedLock sl (lock);

            // Not isShowing: it asks the X server whether the window is minimised, a round trip per
            // view per tick.
            for (auto& entry : entries)
                if (isVisibleInWindow (*entry.component) && ++entry.ticksShowing % entry.everyTicks == 0)
                    entry.poll();
        }

        runTickers();
    }

    void runTickers()
    {
        // A tick may load a preset whose views join or leave, or remove a ticker: each is looked up
        // afresh, and one removed meanwhile is not called (one that moved up may wait a tick).
        for (size_t i = 0;; ++i)
        {
            std::function<void()> tick;

            {
                const juce::ScopedLock sl (lock);

                if (i >= tickers.size())
                    break;

                tick = tickers[i].tick;
            }

            tick();
        }
    }

    // A host may build, lay out and close a plug-in's views on its own GUI thread while the plug-in's
    // message thread ticks, so the list is guarded; a poll runs with it held and only repaints.
    juce::CriticalSection lock;
    std::vector<Entry> entries;
    std::vector<Ticker> tickers;
};

JUCE_IMPLEMENT_SINGLETON (ShowingPollTimer)
} // namespace

void ShowingPoll::add (juce::Component& component, std::function<void()> poll, int everyTicks)
{
    if (auto* timer = ShowingPollTimer::getInstance())
        timer->add (component, std::move (poll), everyTicks);
}

bool ShowingPoll::isPolling (const juce::Component* component)
{
    auto* timer = ShowingPollTimer::getInstanceWithoutCreating();
    return timer != nullptr && timer->contains (component);
}

void ShowingPoll::remove (juce::Component& component)
{
    if (auto* timer = ShowingPollTimer::getInstanceWithoutCreating())
        timer->remove (component);
}

void ShowingPoll::addTicker (const void* owner, std::function<void()> tick)
{
    if (auto* timer = ShowingPollTimer::getInstance())
        timer->addTicker (owner, std::move (tick));
}

void ShowingPoll::removeTicker (const void* owner)
{
    if (auto* timer = ShowingPollTimer::getInstanceWithoutCreating())
        timer->removeTicker (owner);
}

void ShowingPoll::windowsChanged()
{
    if (auto* timer = ShowingPollTimer::getInstanceWithoutCreating())
        timer->windowsChanged();
}

bool ShowingPoll::isTicking()
{
    auto* timer = ShowingPollTimer::getInstanceWithoutCreating();
    return timer != nullptr && timer->isTicking();
}
