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

// A host may build and drop an editor on its own thread while holding the message manager's lock
// (the VST3 wrapper on Linux does, before that thread becomes the message thread): the timer cannot
// tick meanwhile, so the lock is what registering needs, not the message thread itself.
void ShowingPoll::add (juce::Component& component, std::function<void()> poll)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    if (auto* timer = ShowingPollTimer::getInstance())
        timer->add (component, std::move (poll));
}

void ShowingPoll::remove (juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    if (auto* timer = ShowingPollTimer::getInstanceWithoutCreating())
        timer->remove (component);
}
