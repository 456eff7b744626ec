#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Replaces a file's content so that a reader, a crash or a full disk only ever sees the old
    content or the new one: the new content goes to a temporary sibling, is flushed to disk, and
    then renamed over the target in one step. A failed write leaves the old file as it was and
    removes the temporary file.

    Threads: any thread but the audio thread. */
struct AtomicFileWriter
{
    /** Writes whatever writeContent puts into the stream; writeContent returns false to abandon the
        write. The target's folder is created when missing. A permissions value of 0 or more (such
        as 0600 for a file only its owner may read) is given to the new file before its first byte,
        whatever the old file's were; -1 leaves them to the process's defaults. */
    static juce::Result write (const juce::File& target,
                               const std::function<bool (juce::OutputStream&)>& writeContent,
                               size_t bufferSize = 16384, int permissions = -1);

    static juce::Result write (const juce::File& target, const juce::MemoryBlock& content);
};
