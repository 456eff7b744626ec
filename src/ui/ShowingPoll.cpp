#include "ui/ShowingPoll.h"
#include "ui/VisibleInWindow.h"

#include <algorithm>

namespace
{
class ShowingPollTimer final : private juce::Timer,
                               public juce::DeletedAtShutdown
{
public:
    ~ShowingPollTimer() override { clearSingletonInstance(); }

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

    void timerCallback() override
    {
        const juce::ScopedLock sl (lock);

        // Not isShowing: it asks the X server whether the window is minimised, a round trip per
        // view per tick.
        for (auto& entry : entries)
            if (isVisibleInWindow (*entry.component) && ++entry.ticksShowing % entry.everyTicks == 0)
                entry.poll();
    }

    // A host may build, lay out and close a plug-in's views on its own GUI thread while the plug-in's
    // message thread ticks, so the list is guarded; a poll runs with it held and only repaints.
    juce::CriticalSection lock;
    std::vector<Entry> entries;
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
