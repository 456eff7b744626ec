#include "ui/ShowingPoll.h"

namespace
{
class ShowingPollTimer final : private juce::Timer,
                               public juce::DeletedAtShutdown
{
public:
    ~ShowingPollTimer() override { clearSingletonInstance(); }

    void add (juce::Component& component, std::function<void()> poll)
    {
        remove (component);
        entries.push_back ({ &component, std::move (poll) });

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

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ShowingPollTimer)

private:
    struct Entry
    {
        juce::Component* component;
        std::function<void()> poll;
    };

    void timerCallback() override
    {
        for (const auto& entry : entries)
            if (entry.component->isShowing())
                entry.poll();
    }

    std::vector<Entry> entries;
};

JUCE_IMPLEMENT_SINGLETON (ShowingPollTimer)
} // namespace

void ShowingPoll::add (juce::Component& component, std::function<void()> poll)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* timer = ShowingPollTimer::getInstance())
        timer->add (component, std::move (poll));
}

void ShowingPoll::remove (juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* timer = ShowingPollTimer::getInstanceWithoutCreating())
        timer->remove (component);
}
