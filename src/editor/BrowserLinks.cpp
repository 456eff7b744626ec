#include "editor/BrowserLinks.h"

juce::URL getAssetURL (const juce::ValueTree& item)
{
    juce::String link;

    if (const auto asset = item.getChildWithName ("asset"); asset.isValid())
    {
        if (asset.hasProperty ("download_link"))
            link = asset["download_link"].toString();
        else if (asset.hasProperty ("preview_link"))
            link = asset["preview_link"].toString();
    }

    if (item.hasProperty ("preview_link"))
        link = item["preview_link"].toString();

    return link.isEmpty() ? juce::URL() : juce::URL (link);
}

namespace
{
juce::String describeProperty (const juce::ValueTree& tree, int index)
{
    const auto name = tree.getPropertyName (index);
    return name.toString() + " : " + tree[name].toString();
}

// Entries only show; each gets its own id, as the framework draws items of id 0 as separators.
void addProperties (juce::PopupMenu& menu, const juce::ValueTree& tree, int& nextId)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        menu.addItem (nextId++, describeProperty (tree, i));
}
} // namespace

juce::PopupMenu buildTreeInspectorMenu (const juce::ValueTree& tree)
{
    juce::PopupMenu menu;
    int nextId = 1;

    for (const auto& child : tree)
    {
        juce::PopupMenu sub;
        addProperties (sub, child, nextId);
        menu.addSubMenu (child.getType().toString(), sub);
    }

    addProperties (menu, tree, nextId);
    return menu;
}

void displayAsPopup (const juce::ValueTree& tree)
{
    buildTreeInspectorMenu (tree).showMenuAsync (juce::PopupMenu::Options());
}
