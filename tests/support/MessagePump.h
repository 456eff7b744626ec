#pragma once

#include <functional>

namespace hollowtap::test
{
/** The ceiling of a wait for an event that must come: long enough that only a hung test reaches it,
    however loaded the machine. A test never passes by reaching it. */
constexpr int eventCeilingMs = 60000;

/** Runs the message loop on the calling (message) thread for the given time: posted messages, async
    updates and timer callbacks are delivered as they come. The test build has no modal loops, so this
    drives the framework's Linux queue directly. */
void pumpMessages (int milliseconds);

/** Pumps until condition holds or timeoutMs has passed; returns the condition's last answer. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Pumps until every message posted before the call has been delivered. */
bool drainPostedMessages();
} // namespace hollowtap::test
