#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** How the product looks at files on disk.

    Every file the product reads (settings, the user's file, library files, the crash log, pictures,
    downloads, responses, presets) is opened here: without blocking, and read only when what was
    opened is a regular file. A pipe, a device or a socket under a file's name would otherwise hold
    the open or the read (and the thread, a host's among them) until something writes into it; it is
    refused with a line in the log and left as it is.

    The editor's look at whether a file is on disk is counted: views keep the answer in their own
    data and ask again only when the library or a download may have changed it, never while painting,
    and tests read the count around a paint to see that it holds.

    Threads: any thread but the audio thread. */
struct FileChecks
{
    /** Whether file exists as a file; counts one check. */
    static bool existsAsFile (const juce::File& file);

    /** The checks made so far in this process. */
    static int getCount() noexcept;

    enum class Outcome
    {
        opened,     // a regular file, open for reading
        missing,    // nothing of that name, or a folder
        unreadable, // there, but opening or reading it failed
        refused,    // there, but not a regular file: never read, left as it is
        oversized   // a regular file larger than allowed
    };

    struct Opened
    {
        std::unique_ptr<juce::InputStream> stream; // null unless opened
        Outcome outcome = Outcome::missing;
        juce::String reason; // for a person, empty when opened
    };

    /** file opened for reading when it is a regular file (links followed), judged on what was
        opened, so that nothing can be swapped in between. */
    static Opened openRegular (const juce::File& file);

    struct Read
    {
        juce::MemoryBlock bytes;
        Outcome outcome = Outcome::missing; // opened: bytes hold the file
        juce::String reason;
    };

    /** The whole of a regular file; one larger than maxBytes is oversized, or with takeHeadOfLarger
        its first maxBytes are taken. */
    static Read readRegular (const juce::File& file, juce::int64 maxBytes, bool takeHeadOfLarger = false);
};
