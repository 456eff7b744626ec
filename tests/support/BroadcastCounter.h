#pragma once

#include <juce_events/juce_events.h>

namespace hollowtap::test
{
/** Counts the change messages a broadcaster sends while it lives. Message thread. */
struct BroadcastCounter : juce::ChangeListener
{
    explicit BroadcastCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~BroadcastCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};
} // namespace hollowtap::test
