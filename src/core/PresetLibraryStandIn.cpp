// The processor's preset-library operations that the scene code calls, with their final interfaces.
// Until the preset library lands they do what needs neither files nor the web service: lookups find
// nothing, metadata merges keep to the current record, requests are not sent.

#include "core/InternalPlugin.h"

#include "core/FiniteVar.h"

namespace
{
const juce::Identifier nameId { "name" }, assetId { "asset" }, ownedId { "owned" }, idId { "id" };
} // namespace

juce::File InternalPlugin::getPresetFile (const juce::String&)
{
    return {};
}

juce::ValueTree InternalPlugin::loadPresetXml (juce::File)
{
    return {};
}

// Merges a description into meta only if it names this product and the current preset. A lock held
// by another thread makes the call return without merging, so callers can't count on the update.
void InternalPlugin::updateLibraryMeta (juce::ValueTree description)
{
    const juce::ScopedTryLock tl (presetLock);

    if (! tl.isLocked() || ! description.isValid() || description == meta)
        return;

    const auto name = description[nameId].toString();

    if (name.isEmpty() || description["product_name"].toString() != getName())
        return;

    // Without the library only the current preset's record is at hand.
    if (! meta[nameId].toString().equalsIgnoreCase (name) || description.getType().toString().equalsIgnoreCase ("asset"))
        return;

    for (int i = 0; i < description.getNumProperties(); ++i)
    {
        const auto key = description.getPropertyName (i);
        const auto value = description[key];
        const auto text = key.toString();

        if (text.equalsIgnoreCase ("state") || text.equalsIgnoreCase ("dirty"))
            continue;
        // An empty name must not wipe the one the record is matched by.
        if ((key == nameId || text == "preset_name") && value.toString().isEmpty())
            continue;
        // An id already recorded stays, whatever the description says.
        if (key == idId && meta.hasProperty (idId))
            continue;
        // Ownership only rises here: false never replaces true.
        if (key == ownedId && ((bool) meta[ownedId] || ! (bool) value))
            continue;
        if (text == "download_link" && value.toString().endsWith ("fx"))
            continue;

        // Compared as text, so the number 5 and the string "5" count as equal and the stored type
        // stays.
        if (meta[key].toString() != value.toString())
            meta.setProperty (key, value, nullptr);
    }

    // Runs after the merge so that keys the loop has just copied go too.
    for (const auto* key : { "presetGroup", "preset_group", "group", "userEmail", "pluginVersion",
                             "quernfield_asset_id", "quernfield_producer_name" })
        meta.removeProperty (key, nullptr);

    sendChangeMessage();
}

int InternalPlugin::getAssetId() const
{
    // The asset child's own id comes first, then the two properties of meta; a missing child
    // yields a void value and the search moves on.
    for (const auto& source : { meta.getChildWithName (assetId)[idId], meta["asset_id"], meta["asset_clip"] })
        if (const auto id = readFiniteNumber (source))
            return (int) *id;

    return -1;
}

// Unless forced, takes the clip only when its id equals getAssetId(), so a late reply for another
// asset leaves the record alone.
void InternalPlugin::addAssetMetaData (juce::ValueTree clip, bool force)
{
    const juce::ScopedTryLock tl (presetLock);

    if (! tl.isLocked() || ! clip.isValid())
        return;

    const auto id = readFiniteNumber (clip[idId]);

    if (! force && ! (id && (int) *id == getAssetId()))
        return;

    auto asset = meta.getOrCreateChildWithName (assetId, nullptr);
    // Read before the copy, because copyPropertiesFrom also removes properties the clip lacks, and
    // ownership would be lost with them.
    const bool wasOwned = (bool) asset[ownedId];
    asset.copyPropertiesFrom (clip, nullptr);

    if (wasOwned)
        asset.setProperty (ownedId, true, nullptr);

    sendChangeMessage();
}

void InternalPlugin::refreshPresetMeta (bool)
{
    // The request goes out once the preset library lands; nothing is asked until then.
}

void InternalPlugin::clearMetaAndState()
{
    const juce::ScopedLock sl (stateTreeLock);
    // Assigning new trees rebinds the members; a ValueTree handle taken earlier still refers to
    // the old record.
    meta = juce::ValueTree ("meta");
    state = juce::ValueTree ("state");
}

void InternalPlugin::setMetadata (juce::ValueTree tree)
{
    const juce::ScopedTryLock tl (presetLock);

    if (! tl.isLocked() || ! tree.isValid())
        return;

    meta.copyPropertiesFrom (tree, nullptr);

    // A tree node can have only one parent, hence the copy. Index 0 puts it ahead of an asset
    // child already present, so getChildWithName finds the new one.
    if (const auto asset = tree.getChildWithName (assetId); asset.isValid())
        meta.addChild (asset.createCopy(), 0, nullptr);

    meta.removeChild (meta.getChildWithName ("state"), nullptr);
}

void InternalPlugin::saveCurrentPreset()
{
    const juce::ScopedLock sl (presetLock);
    // Writing the preset file belongs to the preset library.
}

bool InternalPlugin::isPresetOwned()
{
    return (bool) meta[ownedId];
}

void InternalPlugin::setPresetOwned (bool owned)
{
    // A missing property reads as false, so the second test lets a first call with false still
    // write the value.
    if ((bool) meta[ownedId] != owned || ! meta.hasProperty (ownedId))
        meta.setProperty (ownedId, owned, nullptr);
}

bool InternalPlugin::isAssetOwned()
{
    // Without an asset child this reads false and creates nothing, whereas setAssetOwned adds the
    // child.
    return (bool) meta.getChildWithName (assetId)[ownedId];
}

void InternalPlugin::setAssetOwned (bool owned)
{
    meta.getOrCreateChildWithName (assetId, nullptr).setProperty (ownedId, owned, nullptr);
}
