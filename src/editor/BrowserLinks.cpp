/*
 * Finds the link of a browser item and lists item trees in a menu for inspection. getAssetURL()
 * builds on getAssetLink(), and displayAsPopup() opens what buildTreeInspectorMenu() returns, so
 * the menu can be built without being shown.
 */
#include "editor/BrowserLinks.h"

namespace
{
const juce::Identifier assetId { "asset" }, downloadLinkId { "download_link" }, previewLinkId { "preview_link" };
} // namespace

juce::String getAssetLink (const juce::ValueTree& item)
{
    // The property's presence decides, not its content: an empty preview_link gives an empty
    // result and the asset child is not consulted.
    if (item.hasProperty (previewLinkId))
        return item[previewLinkId].toString();

    if (const auto asset = item.getChildWithName (assetId); asset.isValid())
    {
        if (asset.hasProperty (downloadLinkId))
            return asset[downloadLinkId].toString();

        if (asset.hasProperty (previewLinkId))
            return asset[previewLinkId].toString();
    }

    return {};
}

juce::URL getAssetURL (const juce::ValueTree& item)
{
    const auto link = getAssetLink (item);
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
    // One counter runs by reference through all levels. With one child of two properties and one
    // property on the tree itself, the entries get ids 1, 2 and 3.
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
