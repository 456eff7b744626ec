// The shared poll of the views that look for values changed without a broadcast: it reaches the
// views on screen and none that is hidden.

#include <gtest/gtest.h>

#include "support/MessagePump.h"
#include "ui/ShowingPoll.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace showing_poll_test
{

using hollowtap::test::pumpMessages;
using hollowtap::test::pumpUntil;

/** A window on the desktop with one view in it. */
struct WindowWithView
{
    WindowWithView()
    {
        window.setBounds (100, 100, 120, 60);
        view.setBounds (0, 0, 40, 40);
        window.addAndMakeVisible (view);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    bool onScreen() const { return window.getPeer() != nullptr; }

    juce::Component window, view;
};

TEST (ShowingPollOnDesktop, PollsTheViewsOnScreenAndNoneThatIsHiddenOrNeverShown)
{
    juce::Component window, shown, neverShown;
    window.setBounds (100, 100, 120, 60);
    shown.setBounds (0, 0, 40, 40);
    window.addAndMakeVisible (shown);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr) << "a display is needed (scripts/with-displays)";
    neverShown.setBounds (0, 0, 40, 40);

    int shownPolls = 0, neverShownPolls = 0;
    ShowingPoll::add (shown, [&] { ++shownPolls; });
    ShowingPoll::add (neverShown, [&] { ++neverShownPolls; });

    EXPECT_TRUE (pumpUntil ([&] { return shownPolls >= 3; }, 10000));
    EXPECT_EQ (neverShownPolls, 0);

    // Its window hidden, the view is not showing: a fixed wait, as the point is that no poll comes.
    window.setVisible (false);
    pumpMessages (1);
    const int whileHidden = shownPolls;
    pumpMessages (10 * ShowingPoll::intervalMs);
    EXPECT_EQ (shownPolls, whileHidden);

    window.setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return shownPolls > whileHidden; }, 10000));

    ShowingPoll::remove (shown);
    ShowingPoll::remove (neverShown);
    const int removed = shownPolls;
    pumpMessages (10 * ShowingPoll::intervalMs); // removed: nothing may come
    EXPECT_EQ (shownPolls, removed);
}

TEST (ShowingPollOnDesktop, ViewsMadeAndClosedOnAHostsOwnThreadRegisterWhileTheTicksRun)
{
    WindowWithView desktop;
    auto& shown = desktop.view;
    ASSERT_TRUE (desktop.onScreen()) << "a display is needed (scripts/with-displays)";

    std::atomic<int> shownPolls { 0 };
    ShowingPoll::add (shown, [&] { ++shownPolls; });

    // A host's GUI thread builds and closes views of its own while the message thread ticks.
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        std::vector<std::unique_ptr<juce::Component>> views;

        for (int i = 0; i < 2000; ++i)
        {
            views.push_back (std::make_unique<juce::Component>());
            ShowingPoll::add (*views.back(), [] {});

            if (views.size() > 16)
            {
                ShowingPoll::remove (*views.front());
                views.erase (views.begin());
            }
        }

        for (auto& view : views)
            ShowingPoll::remove (*view);

        done = true;
    });

    EXPECT_TRUE (pumpUntil ([&] { return done.load() && shownPolls >= 3; }, hollowtap::test::eventCeilingMs));
    host.join();
    EXPECT_TRUE (ShowingPoll::isPolling (&shown)) << "the view on screen kept its registration";
    ShowingPoll::remove (shown);
}

namespace
{
/** Keeps what the framework logs, its failed assertions among it. */
class LogCapture : public juce::Logger
{
public:
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        text << message << "\n";
    }

    juce::String all() const
    {
        const juce::ScopedLock sl (lock);
        return text;
    }

private:
    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::String text;
};
} // namespace

TEST (ShowingPollOnDesktop, AHostThreadHoldingTheMessageManagersLockRegistersAViewTheMessageThreadThenPolls)
{
    WindowWithView desktop;
    auto& view = desktop.view;
    ASSERT_TRUE (desktop.onScreen()) << "a display is needed (scripts/with-displays)";

    // As a plug-in host's thread builds an editor: under the lock, before it is the message thread.
    LogCapture log;
    std::atomic<int> polls { 0 };
    std::atomic<bool> registered { false };
    std::thread host ([&]
    {
        const juce::MessageManagerLock lock;
        ShowingPoll::add (view, [&] { ++polls; });
        registered = true;
    });

    EXPECT_TRUE (pumpUntil ([&] { return registered.load(); }, 10000));
    host.join();
    EXPECT_TRUE (pumpUntil ([&] { return polls.load() >= 2; }, 10000));

    std::thread dropper ([&]
    {
        const juce::MessageManagerLock lock;
        ShowingPoll::remove (view);
        registered = false;
    });

    EXPECT_TRUE (pumpUntil ([&] { return ! registered.load(); }, 10000));
    dropper.join();
    EXPECT_FALSE (log.all().contains ("ShowingPoll")) << log.all();
}

} // namespace showing_poll_test
