#pragma once

#include <juce_core/juce_core.h>

/* Names and addresses turned into the names and files the system keeps on disk.

   Everything here keeps no state and may run on any thread but the audio thread (strings and paths
   allocate). getLocalFileForDownload looks on disk only for the full-quality file of a preview. */

/** The title case the library uses for preset, pack and clip names: "_" and white space separate
    words, runs of them become one blank, each word's first letter is upper-cased, a lower-case
    letter followed by an upper-case one gets a blank between them, and no other letter changes. */
juce::String toProperName (const juce::String& name);

/** A path written with back-slashes (as the web service may send it) in the running system's form:
    back-slashes become the separator and a leading "C:" drive is dropped. Paths without a
    back-slash come back unchanged. */
juce::String cleanFilePath (const juce::String& path);

/** The local file a download from address lands in: the downloads folder followed by the
    address's unescaped path ("/5462/" read as "/1/"; a pack's or producer's picture in a file
    named after its id below its endpoint's path), the preset folder for a preset download, or
    the full-quality sibling of a preview that is already on disk.

    Addresses whose path would leave its folder ("..", an absolute or home-relative path, escaped
    separators, control characters) or that name no file give an empty File. */
juce::File getLocalFileForDownload (const juce::URL& address);

/** Where a picture from address is kept in the downloads folder: as getLocalFileForDownload, but
    without the "/5462/", preset and preview rules. An empty File where that one rejects the path. */
juce::File getDownloadedPictureFile (const juce::URL& address);

/** Where the product's installation keeps its own copy of what a download from address would bring:
    the machine's downloads folder followed by the same path as getLocalFileForDownload's below the
    user's. Such copies are read in place, never written, moved or deleted. An empty File for a
    preset download and for every address getLocalFileForDownload rejects. */
juce::File getFactoryFileForDownload (const juce::URL& address);

/** A pack's artwork kept on disk for when the service gives none (offline, or a pack it does not
    know): "Packs" / product / pack name + ".png" below the user's media folder, else below the
    machine's (where the product's installation puts the factory packs' artwork). An empty File when
    neither exists or a name could leave those folders. Reads the disk: not for paint. */
juce::File localPackArtwork (const juce::String& product, const juce::String& packName);

/** The copy on disk that a download from address stands for, as the library reads it: the user's
    own copy when it is there, else the installation's copy when that one is there, else the user's
    file (which does not exist yet: where a download would put it). An empty File where
    getLocalFileForDownload rejects the address. */
juce::File findLocalCopyOfDownload (const juce::URL& address);

/** True for a name that may become one file or folder name: not empty, not "." or "..", no path
    separator, no wildcard ("*", "?"), no control character and no leading "~" (which the framework
    reads as a home folder). Preset, pack and product names are checked with it wherever they come
    in from outside. */
bool isAcceptableFileName (const juce::String& name);

/** folder / name when name is acceptable, else an empty File. The result's parent is always folder. */
juce::File childFileWithin (const juce::File& folder, const juce::String& name);

/** folder / relativePath when every segment of the path is an acceptable name, else an empty File.
    Empty segments ("a//b") are skipped; the result always lies below folder. */
juce::File descendantWithin (const juce::File& folder, const juce::String& relativePath);
