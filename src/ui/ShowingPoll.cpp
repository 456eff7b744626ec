#include "ui/ShowingPoll.h"
#include "ui/VisibleInWindow.h"
#include "ui/WindowShowing.h"

#include <algorithm>

namespace
{
/** Ticks on the frame callbacks of a window that shows a registered view, when there is one: the
    framework wakes the message thread for every window's frame anyway (at the display's rate, or 100
    a second where the display names none), so a tick taken there costs no wake-up of its own. The
    timer ticks when no window does, and otherwise only checks, every backstopMs, that the window's
    frames still come (a closed window's peer is gone without a word). */
class ShowingPollTimer final : private juce::Timer,
                               private juce::ComponentPeer::VBlankListener,
                               public juce::DeletedAtShutdown
{
public:
    ~ShowingPollTimer() override
    {
        {
            const juce::ScopedLock sl (lock);
            stopTimer();
        }

        leaveFrames();
        tickersMessage->owner = nullptr;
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

    static constexpr int backstopMs = 500;
    static constexpr juce::uint32 framesLateMs = 200;

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (framesFrom != nullptr && now - lastFrame < framesLateMs)
            return;

        leaveFrames();

        if (! anyInShownWindow())
        {
            pause();
            return;
        }

        tick (now);
        rideFrames();
    }

    void onVBlank() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        lastFrame = now;

        if (isEmpty())
            leaveFrames();
        else if (! anyInShownWindow())
            pause();
        else if (now - lastTick + frameSlackMs >= (juce::uint32) ShowingPoll::intervalMs)
            tick (now);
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
        return isTimerRunning() || framesFrom != nullptr;
    }

private:
    /** Every registered view is in a window a host hides: no tick until one shows (windowsChanged). */
    void pause()
    {
        leaveFrames();
        const juce::ScopedLock sl (lock);
        stopTimer();
    }

    bool anyInShownWindow() const
    {
        const juce::ScopedLock sl (lock);
        return std::any_of (entries.begin(), entries.end(),
                            [] (const Entry& e) { return ! WindowShowingWatch::isInHiddenWindow (*e.component); });
    }

    // A frame a little early still ticks, so that a 60 Hz display ticks on every second frame.
    static constexpr juce::uint32 frameSlackMs = 4;

    bool isEmpty() const
    {
        const juce::ScopedLock sl (lock);
        return entries.empty();
    }

    /** Listens to the frames of a window that shows a registered view, and lets the timer only check. */
    void rideFrames()
    {
        juce::ComponentPeer* peer = nullptr;

        {
            const juce::ScopedLock sl (lock);

            for (const auto& entry : entries)
                if (isVisibleInWindow (*entry.component))
                    if ((peer = entry.component->getPeer()) != nullptr)
                        break;
        }

        if (peer == nullptr)
            return;

        peer->addVBlankListener (this);
        framesFrom = peer;
        lastFrame = juce::Time::getMillisecondCounter();

        // Under the lock, as add reads whether the timer runs on whichever thread makes a view.
        const juce::ScopedLock sl (lock);
        startTimer (backstopMs);
    }

    /** Stops listening to frames (to a window that still exists) and ticks on the timer again. */
    void leaveFrames()
    {
        if (framesFrom == nullptr)
            return;

        if (juce::ComponentPeer::isValidPeer (framesFrom))
            framesFrom->removeVBlankListener (this);

        framesFrom = nullptr;

        const juce::ScopedLock sl (lock);

        if (isTimerRunning())
            startTimer (ShowingPoll::intervalMs);
    }

    void tick (juce::uint32 now)
    {
        lastTick = now;

        {
            const juce::ScopedLock sl (lock);

            // Not isShowing: it asks the X server whether the window is minimised, a round trip per
            // view per tick.
            for (auto& entry : entries)
                if (isVisibleInWindow (*entry.component) && ++entry.ticksShowing % entry.everyTicks == 0)
                    entry.poll();
        }

        // Inside a window's frame callback the tickers wait for a message of their own: one may load
        // a preset that ends a stage and the windows it opened, and a window must not go while it
        // calls its listeners. The message needs no wake-up: the thread is awake and takes it next.
        if (framesFrom != nullptr)
        {
            if (! tickersMessage->pending)
            {
                tickersMessage->pending = true;
                tickersMessage->post();
            }
        }
        else
        {
            runTickers();
        }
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

    // Message thread: the window whose frames tick the poll (null while the timer does), the time of
    // its last frame and of the last tick.
    juce::ComponentPeer* framesFrom = nullptr;
    juce::uint32 lastFrame = 0, lastTick = 0;

    /** Runs the tickers after a frame callback; made once and posted again, so ticking allocates
        nothing. Message thread. */
    struct TickersMessage final : juce::CallbackMessage
    {
        explicit TickersMessage (ShowingPollTimer* o) : owner (o) {}

        void messageCallback() override
        {
            pending = false;

            if (owner != nullptr)
                owner->runTickers();
        }

        ShowingPollTimer* owner;
        bool pending = false;
    };

    const juce::ReferenceCountedObjectPtr<TickersMessage> tickersMessage { new TickersMessage (this) };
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
