#pragma once

/** The process's content library (samples, tracks, presets, packs). This is the empty form the
    core builds against until the library itself lands: it reads nothing, starts no thread and
    writes nothing. The shared state creates the one instance with no arguments and owns it.

    Threads: create and destroy on the message thread. */
class LibraryManager
{
public:
    LibraryManager();
    ~LibraryManager();

    LibraryManager (const LibraryManager&) = delete;
    LibraryManager& operator= (const LibraryManager&) = delete;
};
