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

    /** The ".fx" files below folder (recursively, links followed, each real folder visited once:
        a link back into the tree, or a path through another view of the same folder, is a cycle)
        whose name equals presetName + ".fx" ignoring case, in path order. Names are compared, never
        used as wildcards, so "*", "?", "," and ";" in a name match only themselves.
        On the message thread the disk is not walked: the files the last scanTree of folder found
        that are still there, and whatever lies directly in folder or in a folder directly below it,
        stand for the tree (only those places before the first scan). Elsewhere the tree is walked,
        which also renews what the message thread finds. */
    static juce::Array<juce::File> findCopies (const juce::File& folder, const juce::String& presetName);

    /** Every ".fx" entry below folder (regular files or not; the caller judges), walked as
        findCopies tells, in path order; it becomes what lookups on the message thread use for
        folder. A walk asked to stop (shouldStop, checked at every entry; by default whether the
        calling thread is asked to exit) returns what it found so far and renews nothing. Never on the message thread: a link to a large tree makes it long. */
    static juce::Array<juce::File> scanTree (const juce::File& folder, const std::function<bool()>& shouldStop = {});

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
