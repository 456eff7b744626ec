#include "services/libraryManager.h"

#include "core/FolderLayout.h"
#include "services/NameHelpers.h"

namespace
{
void addUnique (juce::StringArray& list, const juce::String& name)
{
    if (! list.contains (name))
        list.add (name);
}

juce::StringArray sortedNaturally (juce::StringArray list)
{
    // sortNatural ignores case already.
    list.sortNatural();
    return list;
}
} // namespace

LibraryManager::LibraryManager() = default;
LibraryManager::~LibraryManager() { stopAudioScan(); }

juce::ValueTree LibraryManager::productNode (juce::ValueTree root, const juce::String& product)
{
    if (product.isEmpty())
        return {};

    auto node = root.getChildWithName (product);

    if (! node.isValid())
    {
        node = juce::ValueTree (product);
        root.appendChild (node, nullptr);
    }

    return node;
}

juce::ValueTree LibraryManager::getPresetsListFor (const juce::String& product)
{
    const juce::ScopedLock sl (libraryLock);

    if (product == "Tamberlyn")
        return samples;

    return productNode (presetLists, product);
}

juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, int id)
{
    const auto node = productNode (packs, product);
    return node.isValid() ? node.getChildWithProperty ("id", id) : juce::ValueTree();
}

juce::ValueTree LibraryManager::getPackMeta (const juce::String& product, const juce::String& name)
{
    auto node = productNode (packs, product);

    if (! node.isValid())
        return {};

    const auto properName = toProperName (name);
    auto record = node.getChildWithProperty ("name", name);

    if (! record.isValid())
        record = node.getChildWithProperty ("name", properName);

    if (! record.isValid())
    {
        record = juce::ValueTree ("pack");
        node.appendChild (record, nullptr);
    }

    if (record["name"].toString() != properName)
        record.setProperty ("name", properName, nullptr);

    return record;
}

juce::StringArray LibraryManager::listPresetPacks (const juce::String& product) const
{
    juce::StringArray result;

    for (const auto& root : { factoryPresetDir(), presetDir() })
    {
        const auto folder = childFileWithin (root, product);

        if (folder.isDirectory())
            for (const auto& pack : folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes))
                addUnique (result, pack.getFileNameWithoutExtension());
    }

    return sortedNaturally (result);
}

juce::StringArray LibraryManager::listPresetsInPack (const juce::String& product, const juce::String& pack) const
{
    juce::StringArray result;

    for (const auto& root : { factoryPresetDir(), presetDir() })
    {
        // The empty pack is the product folder itself: the presets that belong to no pack.
        const auto productFolder = childFileWithin (root, product);
        const auto folder = pack.isEmpty() ? productFolder : childFileWithin (productFolder, pack);

        if (folder.isDirectory())
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.fx", juce::File::FollowSymlinks::no))
                addUnique (result, file.getFileNameWithoutExtension());
    }

    return sortedNaturally (result);
}

void LibraryManager::addOrUpdateAsset (const juce::ValueTree&) {}

bool LibraryManager::isPresetOwned (const juce::ValueTree&, int) { return false; }

bool LibraryManager::isClipOwned (int) { return false; }
