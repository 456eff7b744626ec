#include "editor/BrowserLinks.h"

#include <juce_gui_basics/juce_gui_basics.h>

juce::URL getAssetURL (const juce::ValueTree&)
{
    return {};
}

juce::PopupMenu buildTreeInspectorMenu (const juce::ValueTree&)
{
    return {};
}

void displayAsPopup (const juce::ValueTree&)
{
}
