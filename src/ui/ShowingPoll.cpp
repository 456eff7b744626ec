#include "ui/ShowingPoll.h"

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
        remove (component);
        entries.push_back ({ &component, std::move (poll), juce::jmax (1, everyTicks), 0 });

        if (! isTimerRunning())
            startTimer (ShowingPoll::intervalMs);
    }

    void remove (juce::Component& component)
    {
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [&component] (const Entry& e) { return e.component == &component; }),
                       entries.end());

        if (entries.empty())
            stopTimer();
    }

    bool contains (const juce::Component* component) const
    {
        return std::any_of (entries.begin(), entries.end(), [component] (const Entry& e) { return e.component == component; });
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ShowingPollTimer)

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
        for (auto& entry : entries)
            if (entry.component->isShowing() && ++entry.ticksShowing % entry.everyTicks == 0)
                entry.poll();
    }

    std::vector<Entry> entries;
};

JUCE_IMPLEMENT_SINGLETON (ShowingPollTimer)
} // namespace

void ShowingPoll::add (juce::Component& component, std::function<void()> poll, int everyTicks)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* timer = ShowingPollTimer::getInstance())
        timer->add (component, std::move (poll), everyTicks);
}

bool ShowingPoll::isPolling (const juce::Component* component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* timer = ShowingPollTimer::getInstanceWithoutCreating();
    return timer != nullptr && timer->contains (component);
}

void ShowingPoll::remove (juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* timer = ShowingPollTimer::getInstanceWithoutCreating())
        timer->remove (component);
}
