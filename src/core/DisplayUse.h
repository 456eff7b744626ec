#pragma once

#include <juce_core/juce_core.h>

class InternalPlugin;

/** Counts one open display of a processor while it lives, so that the processor feeds its meters,
    level streams and analysers (and those of the processors it runs) even when it runs inside
    another processor's block (see InternalPlugin::isDisplayed). Every panel that reads a processor's
    meters or streams holds one. The processor may go before it.

    Threads: construction and destruction on the message thread. */
class DisplayUse
{
public:
    explicit DisplayUse (InternalPlugin* processorShown);
    ~DisplayUse();

private:
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE (DisplayUse)
};
