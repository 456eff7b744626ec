#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace hollowtap::test
{
/** How many times a thread of this process has gone to sleep and been woken (the kernel's count of
    its voluntary context switches), or -1 when it is gone. */
inline long wakeupsOfThread (int tid)
{
    const auto status = juce::File ("/proc/self/task/" + juce::String (tid) + "/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("voluntary_ctxt_switches:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.isEmpty() ? -1 : (long) line.trim().getLargeIntValue();
}

/** The id of a thread of this process with the given name (as the kernel keeps it), or 0. */
inline int threadNamed (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return task.getFileName().getIntValue();

    return 0;
}
} // namespace hollowtap::test
