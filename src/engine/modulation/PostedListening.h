#pragma once

#include <juce_events/juce_events.h>

#include "engine/modulation/AutoMod.h"

#include <functional>

/** Runs registration on the message thread: at once when called there (or when the process has no
    message manager, so no message thread to race with), otherwise posted and run only if mod still
    exists by then. JUCE's change broadcasters may only gain listeners on the message thread, while
    scene loads build modulators on the load/save thread. Any thread but the audio thread. */
inline void runOnMessageThreadWhileAlive (AutoMod& mod, std::function<void()> registration)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        registration();
        return;
    }

    juce::MessageManager::callAsync ([weak = juce::WeakReference<AutoMod> (&mod), registration = std::move (registration)] {
        if (weak != nullptr)
            registration();
    });
}
