#include "support/MessagePump.h"

#include <atomic>
#include <memory>

#include <juce_events/juce_events.h>

namespace juce
{
// Defined in juce_events/native/juce_linux_Messaging.cpp (JUCE 7.0.5): dispatches the next pending
// message, timer or file-descriptor callback; with true it returns false at once when none is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace hollowtap::test
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        if (condition && condition())
            return true;

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition ? condition() : false;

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
