#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "services/NameHelpers.h" // getLocalFileForDownload, cleanFilePath

/* Links and files of the browser's item trees.

   getAssetLink and getAssetURL keep no state and may run on any thread; displayAsPopup is for the
   message thread. */

/** The link of an item's sound: the item's own "preview_link" when it has one, else its "asset"
    child's "download_link", else that child's "preview_link"; empty when none is set. Cheap enough
    for every row of a long list: it parses nothing. */
juce::String getAssetLink (const juce::ValueTree& item);

/** getAssetLink as a URL; an empty URL when the item has no link. */
juce::URL getAssetURL (const juce::ValueTree& item);

/** Shows tree in a pop-up menu: one sub-menu per child (titled with its type, one entry per
    property), then one entry per property of the tree itself, each "name : value". The menu opens
    asynchronously and picks nothing. */
void displayAsPopup (const juce::ValueTree& tree);

/** The menu displayAsPopup shows. */
juce::PopupMenu buildTreeInspectorMenu (const juce::ValueTree& tree);
