#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Installs the ".zip" archives that updates drop into the application folder.

    An archive is unpacked as a whole or not at all: every entry is checked first (no absolute
    paths, no "..", no links, nothing that would land outside the destination), everything is
    unpacked into a hidden staging folder inside the destination, and only then are the files moved
    into place, with the files they replace kept aside until the last move has succeeded. Any
    failure puts back what was there. An archive that was installed is deleted, so the next start
    does not install it again over files the user has changed since.

    How far an unpack has come can be watched from another thread through progress: a fraction that
    only ever grows, by the bytes unpacked (most of the time) and then the files moved into place,
    and that reaches 1 only once the whole archive is installed. A failed unpack leaves it short.

    Threads: whichever thread calls it blocks while it unpacks (the start-up installers on the
    message thread, content packs on the library's archive installer). */
struct InstallerUnpacker
{
    /** Unpacks archive into destination, overwriting files of the same names. */
    static juce::Result unpack (const juce::File& archive, const juce::File& destination,
                                std::atomic<float>* progress = nullptr);

    /** unpack for an archive already opened. */
    static juce::Result unpack (juce::ZipFile& zip, const juce::File& destination,
                                std::atomic<float>* progress = nullptr);

    /** The share of progress given to unpacking the bytes; moving the files into place (renames
        within one folder, far quicker) takes the rest. */
    static constexpr float unpackedShare = 0.95f;

    /** Installs every ".zip" directly in appFolder (deleting each one that installed), then deletes
        every file directly in updatesFolder. Returns the number of archives installed. */
    static int checkForNewInstallers (const juce::File& appFolder, const juce::File& updatesFolder);

    /** Whether text (an entry name as the archive reader made it) is well-formed UTF-8. */
    static bool isValidText (const juce::String& text);

    /** Whether an entry name is one this installer would unpack (before looking at the disk). */
    static bool isAcceptableEntryName (const juce::String& entryName);
};
