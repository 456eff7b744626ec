#pragma once

#include <juce_core/juce_core.h>

/** The editor's look at whether a file is on disk, counted: views keep the answer in their own data
    and ask again only when the library or a download may have changed it, never while painting,
    and tests read the count around a paint to see that it holds.

    Threads: any thread but the audio thread. */
struct FileChecks
{
    /** Whether file exists as a file; counts one check. */
    static bool existsAsFile (const juce::File& file);

    /** The checks made so far in this process. */
    static int getCount() noexcept;
};
