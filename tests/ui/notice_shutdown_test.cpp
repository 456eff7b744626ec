// Notices still fading when the processors go: the last one to go closes them, so that none is
// left for the framework's shutdown clean-up on whichever thread a host releases the plug-in from.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "support/MessagePump.h"
#include "ui/DisplayWindow.h"
#include "ui/UiTestSupport.h"

#include <atomic>
#include <memory>
#include <thread>

namespace notice_shutdown_test
{

namespace
{
// The size is tested first, so getFirst is not dereferenced on an empty list. A second open notice
// also makes this false.
bool noticeOnScreen()
{
    const auto& notices = DisplayWindow::getOpenNotices();
    return notices.size() == 1 && notices.getFirst()->isOnDesktop();
}
} // namespace

TEST (NoticeShutdown, TheLastProcessorToGoClosesTheNoticesStillFadingAndAnEarlierOneLeavesThem)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "no display";

    auto first = std::make_unique<hollowtap::test::ScriptedProcessor>();
    auto last = std::make_unique<hollowtap::test::ScriptedProcessor>();

    // The pointer is not kept; the test follows the notice only through the list of open ones.
    new DisplayWindow ("Preset Saved", true);
    ASSERT_TRUE (hollowtap::test::pumpUntil (noticeOnScreen, hollowtap::test::eventCeilingMs));

    first.reset();
    EXPECT_EQ (DisplayWindow::getOpenNotices().size(), 1) << "another processor is still there";

    // Checked with no pumping in between, so the notice must be off the list by the time the
    // destructor returns.
    last.reset();
    EXPECT_TRUE (DisplayWindow::getOpenNotices().isEmpty());
}

TEST (NoticeShutdown, ALastProcessorReleasedOnAnotherThreadClosesTheNoticesWithTheMessageThreadHeld)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "no display";

    auto processor = std::make_unique<hollowtap::test::ScriptedProcessor>();

    new DisplayWindow ("Preset Saved", true);
    ASSERT_TRUE (hollowtap::test::pumpUntil (noticeOnScreen, hollowtap::test::eventCeilingMs));

    std::atomic<bool> released { false };
    // The flag is set after the reset, so it turns true only once the processor's destructor has
    // finished.
    std::thread host ([&] { processor.reset(); released = true; });
    // Messages are pumped while the other thread destroys the processor, so work it hands to this
    // thread can still run.
    const bool ended = hollowtap::test::pumpUntil ([&] { return released.load(); }, 60000);
    host.join();

    // Asserted only after the join: a fatal failure returns at once, and destroying a thread that
    // is still joinable terminates the program.
    ASSERT_TRUE (ended);
    EXPECT_TRUE (DisplayWindow::getOpenNotices().isEmpty());
}

} // namespace notice_shutdown_test
