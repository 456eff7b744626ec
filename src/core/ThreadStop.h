#pragma once

#include <juce_core/juce_core.h>

/** Asks a worker to stop and waits for it however long it takes. The framework's timed stop kills a
    thread that misses its time, and on a loaded machine a working thread misses short times; a killed
    thread leaves whatever lock it held taken. The worker's loop must check threadShouldExit between
    its steps and wake from wait() on notify(). Any thread but the worker's own. */
inline void stopThreadWithoutKill (juce::Thread& thread)
{
    thread.signalThreadShouldExit();
    thread.notify();
    thread.waitForThreadToExit (-1);
}
