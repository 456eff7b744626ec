#pragma once

#include <juce_core/juce_core.h>

/** Writes a line to the process's logger when one is installed (a host tool, a test), and drops it
    otherwise: inside a host the plug-in has no output of its own, and the framework's fallback would
    put the line on the host's standard error. Any thread; never on the audio thread, as the line
    allocates. */
inline void logIfListened (const juce::String& line)
{
    if (juce::Logger::getCurrentLogger() != nullptr)
        juce::Logger::writeToLog (line);
}
