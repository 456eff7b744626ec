// The preset records and the impulse-response asset of the current preset.

#include "services/PresetLibrary.h"

#include "core/InternalPlugin.h"
#include "core/SafeValueTreeReader.h"
#include "core/ServiceConfig.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/libraryManager.h"

#include <unordered_set>

namespace
{
const juce::Identifier metaNameId { "name" }, presetNameId { "preset_name" }, metaIdId { "id" }, ownedId { "owned" },
    metaAssetId { "asset" }, productNameId { "product_name" }, metaProductVersionId { "product_version" },
    downloadLinkId { "download_link" }, metaPathId { "path" }, fileId { "file" }, packId { "pack" };

/** Keys that older services and presets carried and that no record keeps. */
const char* const retiredKeys[] = { "presetGroup", "preset_group", "group", "userEmail", "pluginVersion",
                                    "quernfield_asset_id", "quernfield_producer_name" };

/** The local-only keys of a record, to be put back after its content came from elsewhere. */
juce::NamedValueSet localKeysOf (const juce::ValueTree& record)
{
    juce::NamedValueSet keys;

    for (const auto& key : { metaPathId, fileId })
        if (record.hasProperty (key))
            keys.set (key, record[key]);

    return keys;
}

void restoreLocalKeys (juce::ValueTree record, const juce::NamedValueSet& keys)
{
    for (const auto& key : { metaPathId, fileId })
        record.removeProperty (key, nullptr);

    for (const auto& entry : keys)
        record.setProperty (entry.name, entry.value, nullptr);
}

/** Takes a description's properties into a record by the merge rules: never the state (nor, unless
    asked, the unsaved-changes mark) or where a file lies here, never an empty name, an id only where
    the record has none, ownership only ever granted, never a link to a preset file, and anything
    else only when its text differs. */
void mergeProperties (const juce::ValueTree& description, juce::ValueTree record, bool takeDirtyMark)
{
    for (int i = 0; i < description.getNumProperties(); ++i)
    {
        const auto key = description.getPropertyName (i);
        const auto value = description[key];
        const auto text = key.toString();

        if (text.equalsIgnoreCase ("state") || (! takeDirtyMark && text.equalsIgnoreCase ("dirty"))
            || PresetFile::isLocalOnlyKey (key))
            continue;

        if ((key == metaNameId || key == presetNameId) && value.toString().isEmpty())
            continue;

        if (key == metaIdId)
        {
            if (! record.hasProperty (metaIdId))
                record.setProperty (metaIdId, value, nullptr);

            continue;
        }

        if (key == ownedId)
        {
            if (! (bool) record[ownedId] && (bool) value)
                record.setProperty (ownedId, true, nullptr);

            continue;
        }

        if (key == downloadLinkId && value.toString().endsWith ("fx"))
            continue;

        if (record[key].toString() != value.toString())
            record.setProperty (key, value, nullptr);
    }
}

/** The web service's request address of an endpoint, without fields, as the client's replies are
    filed. */
juce::URL endpointOf (const API_Adaptor& client, const juce::String& path)
{
    return juce::URL (client.getBaseAddress() + path);
}
} // namespace

juce::ValueTree PresetLibrary::getMetaForPreset (const juce::String& name)
{
    auto properName = toProperName (name);
    const auto current = processor.getCurrentPresetName();

    if (current.equalsIgnoreCase (properName) && current != properName)
        properName = toProperName (current);

    const juce::ScopedLock sl (getListLock());
    auto record = processor.presets.getChildWithProperty (metaNameId, properName);

    if (! record.isValid())
    {
        record = juce::ValueTree ("Preset");
        record.setProperty (metaNameId, properName, nullptr);
        processor.presets.appendChild (record, nullptr);
    }

    return record;
}

void PresetLibrary::clearMeta()
{
    processor.meta = juce::ValueTree ("meta");
}

void PresetLibrary::updateLibraryMeta (juce::ValueTree description)
{
    const juce::ScopedTryLock tl (processor.presetLock);

    if (! tl.isLocked() || ! description.isValid())
        return;

    const auto name = description[metaNameId].toString();

    if (name.isEmpty() || description[productNameId].toString() != processor.getName())
        return;

    // The record belongs to the shared list, which other threads walk under its lock.
    const juce::ScopedLock listLocked (getListLock());
    auto record = getMetaForPreset (name);

    if (record == description)
        return;

    const int recordId = record.getProperty (metaIdId, -1);
    const int descriptionId = description.getProperty (metaIdId, -1);

    if (recordId != -1 && recordId != descriptionId)
    {
        // Another server id under the same name: the description replaces the record, but where the
        // file lies on this machine is not the description's to say.
        if (record[metaNameId].toString().equalsIgnoreCase (name))
        {
            const auto local = localKeysOf (record);
            record.removeAllChildren (nullptr);
            record.removeAllProperties (nullptr);
            record.copyPropertiesAndChildrenFrom (description, nullptr);
            restoreLocalKeys (record, local);
        }

        return;
    }

    if (description.getType().toString().equalsIgnoreCase ("asset"))
        return;

    const int recordVersion = PresetFile::versionHundredths (record.getProperty (metaProductVersionId, 0));
    const int descriptionVersion = PresetFile::versionHundredths (description.getProperty (metaProductVersionId, 0));

    if (recordVersion > 100 && recordVersion > descriptionVersion)
        return;

    // A newer version on the server is asked for; the file on disk stays until its replacement
    // has arrived (the newest copy wins the lookup then).
    if (recordVersion > 100 && descriptionVersion > recordVersion)
        downloadPreset (record[metaNameId].toString(), true);

    mergeProperties (description, record, false);

    for (const auto* key : retiredKeys)
        record.removeProperty (key, nullptr);

    processor.sendChangeMessage();
}

API_Adaptor::Response PresetLibrary::refreshPresetMeta (bool synchronous)
{
    if (! processor.isMasterProcessor() || ! processor.meta.isValid())
        return {};

    const juce::ScopedTryLock tl (processor.presetLock);

    if (! tl.isLocked())
        return {};

    const auto meta = processor.meta;

    if (meta.hasProperty (metaIdId))
        return processor.getWebClient().getPreset ((int) meta[metaIdId], synchronous);

    auto name = meta[metaNameId].toString();
    if (name.isEmpty())
        name = meta[presetNameId].toString();

    if (name.isEmpty())
        return {};

    return processor.getWebClient().getPreset (processor.getName(), name, synchronous);
}

void PresetLibrary::setMetadata (const juce::ValueTree& tree)
{
    const juce::ScopedTryLock tl (processor.presetLock);

    if (! tl.isLocked() || ! tree.isValid())
        return;

    const juce::ScopedLock listLocked (getListLock());
    auto meta = processor.meta;
    const auto local = localKeysOf (meta);
    meta.copyPropertiesFrom (tree, nullptr);
    restoreLocalKeys (meta, local);

    // In front of an older asset, so that lookups by name find the new one.
    if (const auto asset = tree.getChildWithName (metaAssetId); asset.isValid())
        meta.addChild (asset.createCopy(), 0, nullptr);

    meta.removeChild (meta.getChildWithName ("state"), nullptr);
}

void PresetLibrary::copyPresetMeta (const juce::ValueTree& source, juce::ValueTree target)
{
    if (! source.isValid() || ! target.isValid() || source == target)
        return;

    // Every rule applies to the target: the current preset's record is not another tree's.
    mergeProperties (source, target, true);
    processor.sendChangeMessage();
}

juce::ValueTree PresetLibrary::getPackTree()
{
    describePacks (library(), processor.getName(), processor.presets, processor.packs);
    return processor.packs;
}

void PresetLibrary::describePacks (LibraryManager& content, const juce::String& product, const juce::ValueTree& presets,
                                   juce::ValueTree packs)
{
    juce::StringArray packNames;

    {
        const juce::ScopedLock sl (content.libraryLock);

        // Each pack once, in the order its first record comes, its proper name told apart ignoring
        // case. Records share a few pack names, so each spelling is brought to proper form once and
        // looked up by hash: the message thread asks for this at every search.
        std::unordered_set<juce::String> spellings, properKeys;

        for (const auto& record : presets)
        {
            if (auto pack = record[packId].toString(); pack.isNotEmpty() && spellings.insert (pack).second)
                if (auto proper = toProperName (pack); properKeys.insert (proper.toUpperCase()).second)
                    packNames.add (proper);
        }
    }

    for (const auto& pack : packNames)
    {
        // A search thread asked to stop leaves at once (the message thread may be waiting for it).
        if (juce::Thread::currentThreadShouldExit())
            return;

        // Asks the web service while the library's record has no id.
        auto record = content.getPackMeta (product, pack);

        if (! record.isValid())
            continue;

        juce::ValueTree known;
        {
            const juce::ScopedLock sl (content.libraryLock);
            record.getOrCreateChildWithName ("presets", nullptr);
            known = record.createCopy();
        }

        // The processor's own record of the pack, as its replies fill it.
        auto own = packs.getOrCreateChildWithName (pack, nullptr);

        for (int i = 0; i < known.getNumProperties(); ++i)
            if (const auto key = known.getPropertyName (i); ! own.hasProperty (key))
                own.setProperty (key, known[key], nullptr);
    }
}

PresetLibrary::RestoredPreset PresetLibrary::restorePresetRecord (const juce::String& name)
{
    const auto file = getPresetFile (name);

    if (! file.existsAsFile())
        return {};

    RestoredPreset refused;
    const auto fileTree = loadPresetXml (file, refused.problem);

    if (! fileTree.isValid())
        return refused;

    // The preset's own record, never the one "meta" held before: that is another preset's.
    const juce::ScopedLock listLocked (getListLock());
    auto record = getMetaForPreset (name);

    for (int i = 0; i < fileTree.getNumProperties(); ++i)
    {
        const auto key = fileTree.getPropertyName (i);

        if (! key.toString().equalsIgnoreCase ("state") && ! PresetFile::isLocalOnlyKey (key))
            record.setProperty (key, fileTree[key], nullptr);
    }

    record.removeProperty ("state", nullptr);

    // However often the same project is restored, the record holds one asset: the file's.
    while (record.getChildWithName (metaAssetId).isValid())
        record.removeChild (record.getChildWithName (metaAssetId), nullptr);

    const auto asset = fileTree.getChildWithName (metaAssetId);
    record.addChild (asset.isValid() ? asset.createCopy() : juce::ValueTree (metaAssetId), 0, nullptr);
    noteFile (record, file);

    return { record, SafeValueTreeReader::readFromData (PresetFile::hexToState (fileTree["state"].toString())), {} };
}

juce::String PresetLibrary::getCurrentPresetDebug()
{
    auto meta = processor.meta;
    const auto asset = meta.getOrCreateChildWithName (metaAssetId, nullptr);
    return meta.getProperty ("plugin_version", 0).toString() + " " + asset.getProperty ("plugin_version", 0).toString();
}

//==============================================================================
juce::ValueTree PresetLibrary::getAssetMetaData()
{
    auto meta = processor.meta;
    return meta.isValid() ? meta.getOrCreateChildWithName (metaAssetId, nullptr) : juce::ValueTree();
}

juce::ValueTree PresetLibrary::getAssetForPreset (const juce::String& name)
{
    return getMetaForPreset (name).getOrCreateChildWithName (metaAssetId, nullptr);
}

int PresetLibrary::getAssetId()
{
    const auto meta = processor.meta;
    int id = meta.getChildWithName (metaAssetId).getProperty (metaIdId, -1);

    if (id == -1)
        id = meta.getProperty ("asset_id", -1);

    if (id == -1)
        id = meta.getProperty ("asset_clip", -1);

    return id;
}

juce::URL PresetLibrary::getAssetURL()
{
    const auto asset = getAssetMetaData();
    juce::String link;

    for (const auto* key : { "download_link", "audio_link", "preview_link" })
    {
        if (asset.hasProperty (key))
        {
            link = asset[key].toString();
            break;
        }
    }

    link = link.replace ("/API/Media/5462/", "/API/Media/1/");

    // A link on the retired media host still serves what it can, while a fresh description is
    // asked for, once for each such link.
    if (const auto marker = ServiceConfig::retiredMediaHostMarker(); marker.isNotEmpty() && link.contains (marker))
    {
        bool ask = false;
        {
            const juce::ScopedLock sl (retiredLinkLock);
            ask = retiredLinkAskedFor != link;
            retiredLinkAskedFor = link;
        }

        if (ask)
            refreshAssetMeta (false);
    }

    return juce::URL (link);
}

juce::File PresetLibrary::getAssetFile()
{
    const auto address = getAssetURL();

    if (address.isEmpty())
        return {};

    // The user's own copy comes first; the installation's copy serves every user who has none.
    return findLocalCopyOfDownload (address);
}

void PresetLibrary::addAssetMetaData (const juce::ValueTree& description, bool force)
{
    const juce::ScopedTryLock tl (processor.presetLock);

    if (! tl.isLocked() || ! description.isValid())
        return;

    library().addOrUpdateAsset (description.createCopy());

    if (! description.hasProperty (metaIdId))
        return;

    auto asset = getAssetMetaData();

    if (! asset.isValid())
        return;

    const int descriptionId = description.getProperty (metaIdId, -1);
    const int currentId = asset.getProperty (metaIdId, -1);

    if (descriptionId == -1 || ! (currentId == -1 || currentId == descriptionId || force))
        return;

    for (int i = 0; i < description.getNumProperties(); ++i)
    {
        const auto key = description.getPropertyName (i);

        if (key == ownedId)
        {
            // Ownership is only ever granted here, never taken away.
            if (isPresetOwned() || (bool) description[ownedId])
                asset.setProperty (ownedId, true, nullptr);
        }
        else
        {
            asset.setProperty (key, description[key], nullptr);
        }
    }

    if (! getAssetFile().existsAsFile())
        processor.getWebClient().download (getAssetURL());

    processor.sendChangeMessage();
}

bool PresetLibrary::isPresetOwned()
{
    return LibraryManager::isPresetOwned (processor.meta, processor.getSharedData().getUserId());
}

bool PresetLibrary::isAssetOwned()
{
    const int id = getAssetId();

    if (id == -1)
        return true;

    auto asset = getAssetMetaData();
    const bool markedOwned = (bool) asset[ownedId];
    auto& content = library();
    const bool libraryOwned = content.isClipOwned (id);

    if (! markedOwned && ! libraryOwned)
        return false;

    if (! markedOwned && asset.isValid())
        asset.setProperty (ownedId, true, nullptr);

    // The library learns what the description knew.
    if (! libraryOwned)
        if (auto clip = content.getAsset (id); clip.isValid())
        {
            const juce::ScopedLock sl (content.libraryLock);
            clip.setProperty (ownedId, true, nullptr);
        }

    return true;
}

void PresetLibrary::refreshAssetMeta (bool synchronous)
{
    const auto meta = processor.meta;

    if (! meta.isValid())
        return;

    auto& client = processor.getWebClient();
    const auto clipInfo = endpointOf (client, "clip/get_audio_info/");

    // The newest clip reply, when it describes the clip with that id.
    const auto replyFor = [&] (int id)
    {
        const auto newest = client.getMostRecentResponseOfType (clipInfo);
        return newest.url.isEmpty() || (int) newest.tree.getProperty (metaIdId, -1) != id ? juce::ValueTree() : newest.tree;
    };

    // A fresh description takes the place of the one on hand; without one the old one stays.
    const auto replaceWith = [this] (const juce::ValueTree& description)
    {
        if (! description.isValid() || (int) description.getProperty (metaIdId, -1) == -1)
            return;

        {
            const juce::ScopedTryLock tl (processor.presetLock);

            if (! tl.isLocked())
                return;

            // Ownership is never taken away by a description.
            auto asset = getAssetMetaData();
            const bool owned = asset[ownedId];
            asset.removeAllProperties (nullptr);

            if (owned)
                asset.setProperty (ownedId, true, nullptr);
        }

        addAssetMetaData (description, true);
    };

    if (const int id = getAssetId(); id != -1)
    {
        client.getClipInfo (id, synchronous, isPresetOwned());

        if (synchronous)
            replaceWith (replyFor (id));

        return;
    }

    if (meta.hasProperty ("asset_id"))
    {
        // Only an id the service can know is asked for; a stale reply about another clip is never
        // taken for this one.
        const int id = meta["asset_id"];
        client.getClipInfo (id, true, false);

        if (id > 0)
            replaceWith (replyFor (id));

        return;
    }

    if (const auto bank = meta["SampleBankName"].toString(); bank.isNotEmpty())
        replaceWith (client.getClipInfoForFilename (bank + "_sample.flac", true, {}));
}

bool PresetLibrary::purchaseCurrentPreset()
{
    auto meta = processor.meta;

    if (! meta.isValid())
        return false;

    if (! meta.hasProperty (metaIdId))
    {
        // The reply handling merges the reply only later, on the message thread; the purchase
        // needs the id now.
        const auto reply = refreshPresetMeta (true);
        updateLibraryMeta (reply.tree.getChild (0));
    }

    if (! meta.hasProperty (metaIdId))
        return false;

    const bool owned = processor.getWebClient().purchase_preset ((int) meta[metaIdId]);
    setPresetOwned (owned);
    return owned;
}

void PresetLibrary::setPresetOwned (bool owned)
{
    auto meta = processor.meta;

    if (meta.isValid() && ((bool) meta[ownedId] != owned || ! meta.hasProperty (ownedId)))
        meta.setProperty (ownedId, owned, nullptr);
}
