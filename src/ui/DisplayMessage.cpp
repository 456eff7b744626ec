#include "ui/DisplayMessage.h"

#include <mutex>

namespace
{
std::mutex& sinkLock()
{
    static std::mutex lock;
    return lock;
}

DisplayMessageSink& currentSink()
{
    static DisplayMessageSink sink;
    return sink;
}
} // namespace

void displayMessageWindow (const juce::String& text)
{
    DisplayMessageSink sink;

    {
        const std::lock_guard<std::mutex> guard (sinkLock());
        sink = currentSink();
    }

    // Called outside the lock, so a sink may replace itself or show a notice of its own.
    if (sink)
        sink (text);
}

DisplayMessageSink setDisplayMessageSink (DisplayMessageSink sink)
{
    const std::lock_guard<std::mutex> guard (sinkLock());
    std::swap (currentSink(), sink);
    return sink;
}
