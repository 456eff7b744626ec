#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Where preset files live and which of them may go.

    Each product keeps its presets in a plug-in folder under two roots: the user's preset folder
    (searched first; a preset found there hides a factory preset of the same name) and the
    machine's factory preset folder, which this program never changes. Below the plug-in folder
    each pack has a folder of its own.

    Threads: any thread but the audio thread; no shared state. */
struct PresetFolders
{
    /** presetDir() / product, or an empty File for a product that cannot be a folder name. */
    static juce::File userPluginFolder (const juce::String& product);

    /** factoryPresetDir() / product, or an empty File likewise. */
    static juce::File factoryPluginFolder (const juce::String& product);

    /** The ".fx" files below folder whose name equals presetName + ".fx" ignoring case, in path
        order. Names are compared, never used as wildcards, so "*", "?", "," and ";" in a name match
        only themselves. On no thread is the tree walked (a host creates instances on threads of its
        own, and a link in the tree may lead to a whole disk): the files the last scanTree of folder
        found that are still there, and whatever lies directly in folder or in a folder directly
        below it, stand for the tree (only those places before the first scan). */
    static juce::Array<juce::File> findCopies (const juce::File& folder, const juce::String& presetName);

    /** Every ".fx" entry below folder (regular files or not; the caller judges), recursively with
        links followed, each real folder listed once (a link back into the tree, or a path through
        another view of the same folder, is a cycle), never descending into the system's views
        (/proc, /sys, /dev), in path order; it becomes what findCopies uses for folder. A walk asked
        to stop (shouldStop, checked at every entry; by default whether the calling thread is asked
        to exit) returns what it found so far and renews nothing. Only on the scanning thread: a link
        to a large tree makes it long. */
    static juce::Array<juce::File> scanTree (const juce::File& folder, const std::function<bool()>& shouldStop = {});

    /** What the last complete scanTree of folder found, or a scanTree of it now when there was none.
        A worker thread only, as scanTree. */
    static juce::Array<juce::File> lastScanOrScan (const juce::File& folder, const std::function<bool()>& shouldStop);

    /** The folders scanTree has listed so far on the calling thread (for tests that show a lookup
        walks nothing). */
    static int getFoldersListedByThisThread() noexcept;

    /** Forgets every scan scanTree kept (for tests that rebuild their folders). */
    static void forgetScans();

    /** The file of a preset: the newest copy in the user plug-in folder, else the newest in the
        factory plug-in folder; among equal times the first in path order. Nothing is deleted.
        An empty File when there is none or the name cannot be a file name. */
    static juce::File findPreset (const juce::String& product, const juce::String& presetName);

    /** True only for a ".fx" file that really lies inside the user's preset folder (links
        resolved) and not inside the factory preset folder. */
    static bool mayDelete (const juce::File& file);

    /** Deletes file when mayDelete allows it; true when it was deleted. */
    static bool deleteIfAllowed (const juce::File& file);

    /** file's path relative to whichever plug-in folder of product holds it ("Core/Name.fx"),
        or its full path when neither does. */
    static juce::String pathInPluginFolder (const juce::File& file, const juce::String& product);
};
