#pragma once

#include "ui/DisplayMessage.h"

#include <juce_core/juce_core.h>

namespace hollowtap::test
{
/** Records every display message while it lives, in place of the sink that was set (restored when it
    goes). Any thread may post. */
class RecordingDisplayMessages
{
public:
    RecordingDisplayMessages()
        : previous (setDisplayMessageSink ([this] (const juce::String& text)
          {
              const juce::ScopedLock sl (lock);
              recorded.add (text);
          }))
    {
    }

    ~RecordingDisplayMessages() { setDisplayMessageSink (previous); }

    /** The messages posted since the last take, oldest first. */
    juce::StringArray take()
    {
        const juce::ScopedLock sl (lock);
        return std::exchange (recorded, {});
    }

    bool contains (const juce::String& text) const
    {
        const juce::ScopedLock sl (lock);
        return recorded.contains (text);
    }

private:
    juce::CriticalSection lock;
    juce::StringArray recorded;
    const DisplayMessageSink previous;

    JUCE_DECLARE_NON_COPYABLE (RecordingDisplayMessages)
};
} // namespace hollowtap::test
