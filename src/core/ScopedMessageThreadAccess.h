#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Holds the framework's message-thread lock for the scope unless the caller already is the message
    thread.

    Inside a plug-in on Linux the framework's message thread is the plug-in's own background thread,
    while hosts create, restore and destroy processors on theirs; code that builds components or adds
    change listeners there takes this first. Never use it on the audio thread. */
class ScopedMessageThreadAccess
{
public:
    ScopedMessageThreadAccess()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            lock = std::make_unique<juce::MessageManagerLock>();
    }

private:
    std::unique_ptr<juce::MessageManagerLock> lock;

    JUCE_DECLARE_NON_COPYABLE (ScopedMessageThreadAccess)
};
