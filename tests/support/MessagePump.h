#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace hollowtap::test
{
/** The ceiling of a wait for an event that must come: long enough that only a hung test reaches it,
    however loaded the machine. A test never passes by reaching it. */
constexpr int eventCeilingMs = 60000;

/** What a test's audio thread does between blocks: rests a millisecond, as a device's thread waits for
    its next period (a 64-sample block at 48 kHz is 1.3 ms). Flat out, it would only take a core from
    the message thread it runs beside and from the tests running in parallel. */
inline void restBetweenBlocks() { std::this_thread::sleep_for (std::chrono::milliseconds (1)); }

/** Runs the message loop on the calling (message) thread for the given time: posted messages, async
    updates and timer callbacks are delivered as they come. The test build has no modal loops, so this
    drives the framework's Linux queue directly. */
void pumpMessages (int milliseconds);

/** Pumps until condition holds or timeoutMs has passed; returns the condition's last answer. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Pumps until every message posted before the call has been delivered. */
bool drainPostedMessages();

/** Sleeps until the next message, timer or file-descriptor event and delivers it, as a host's idle
    message thread does: a thread that posts a message wakes it at once. Something must come (a
    running timer, at least). */
void sleepUntilNextMessage();
} // namespace hollowtap::test
