#include "support/MessagePump.h"

#include <atomic>
#include <memory>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/XTestDisplay.h"

namespace juce
{
// Defined in juce_events/native/juce_linux_Messaging.cpp (JUCE 7.0.5): dispatches the next pending
// message, timer or file-descriptor callback; with true it returns false at once when none is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace hollowtap::test
{
namespace
{
/** Events the framework's own round trips have read off its X connection wait in Xlib's queue until
    something else arrives on it. A host's busy desktop sends something all the time; a test's quiet
    one may not for a minute. A nudge now and then brings them out. */
void nudgeTheWindowsClient()
{
    if (juce::ComponentPeer::getNumPeers() > 0)
        nudgeWindowClient ((unsigned long) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (0)->getNativeHandle());
}
} // namespace

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    auto lastNudge = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        if (condition && condition())
            return true;

        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (now >= end)
            return condition ? condition() : false;

        if (now - lastNudge >= 20.0)
        {
            lastNudge = now;
            nudgeTheWindowsClient();
        }

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

void pumpMessages (int milliseconds)
{
    pumpUntil ({}, milliseconds);
}

void sleepUntilNextMessage()
{
    juce::dispatchNextMessageOnSystemQueue (false);
}

bool drainPostedMessages()
{
    // The queue delivers in order: once a message posted now arrives, everything before it has.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return pumpUntil ([done] { return done->load(); }, eventCeilingMs);
}
} // namespace hollowtap::test
