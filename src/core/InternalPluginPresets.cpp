// The processor's preset operations: each forwards to the processor's own preset library.

#include "core/InternalPlugin.h"

#include "core/PresetUploader.h"
#include "services/PresetFile.h"
#include "services/PresetLibrary.h"

juce::File InternalPlugin::getPresetFile (const juce::String& name)
{
    return presetLibrary->getPresetFile (name);
}

juce::ValueTree InternalPlugin::loadPresetXml (juce::File file)
{
    return presetLibrary->loadPresetXml (file);
}

void InternalPlugin::updateLibraryMeta (juce::ValueTree description)
{
    presetLibrary->updateLibraryMeta (description);
}

void InternalPlugin::addAssetMetaData (juce::ValueTree clip, bool force)
{
    presetLibrary->addAssetMetaData (clip, force);
}

void InternalPlugin::refreshPresetMeta (bool sync)
{
    presetLibrary->refreshPresetMeta (sync);
}

void InternalPlugin::clearMetaAndState()
{
    presetLibrary->clearMeta();

    const juce::ScopedLock sl (stateTreeLock);
    state = juce::ValueTree ("state");
    preset = {};
}

void InternalPlugin::setMetadata (juce::ValueTree tree)
{
    presetLibrary->setMetadata (tree);
}

juce::Result InternalPlugin::saveCurrentPreset()
{
    const auto result = presetLibrary->saveCurrentPreset();

    // The list's refresh tells its readers only of names it did not know, and a preset saved under
    // a new name is known by then (its record was renamed in place): the readers, a browser
    // filtered by a search among them, are told here that the library changed.
    if (result.wasOk())
        presetListBroadcaster.sendChangeMessage();

    return result;
}

void InternalPlugin::uploadSavedPreset (const juce::ValueTree& description, const juce::File& file)
{
    PresetUploader::Job job { description.createCopy(), file.getFileName(), {}, getOwnSoundToUpload() };

    // Read now: the name list's refresh may bring the file's name to its proper form before the
    // upload gets to it, and a later save may write over it.
    if (file.existsAsFile() && file.getSize() <= PresetFile::maxFileBytes)
        file.loadFileAsData (job.fileBytes);

    if (presetUploader == nullptr)
        presetUploader = std::make_unique<PresetUploader> (*this);

    presetUploader->send (std::move (job));
}

bool InternalPlugin::isUploadingPreset() const
{
    return presetUploader != nullptr && presetUploader->isBusy();
}

void InternalPlugin::addPreset (const juce::File& file)
{
    presetLibrary->addPreset (file);
}

int InternalPlugin::getAssetId() const
{
    return presetLibrary->getAssetId();
}

juce::URL InternalPlugin::getAssetURL() const
{
    return presetLibrary->getAssetURL();
}

juce::File InternalPlugin::getAssetFile() const
{
    return presetLibrary->getAssetFile();
}

void InternalPlugin::loadPreset (const juce::String& name, bool force)
{
    presetLibrary->loadPreset (name, force);
}

void InternalPlugin::setPreset (int index)
{
    presetLibrary->setPreset (index);
}

void InternalPlugin::nextPreset()
{
    presetLibrary->nextPreset();
}

void InternalPlugin::prevPreset()
{
    presetLibrary->prevPreset();
}

bool InternalPlugin::isPresetOwned()
{
    return presetLibrary->isPresetOwned();
}

void InternalPlugin::setPresetOwned (bool owned)
{
    presetLibrary->setPresetOwned (owned);
}

bool InternalPlugin::isAssetOwned()
{
    return presetLibrary->isAssetOwned();
}

void InternalPlugin::setAssetOwned (bool owned)
{
    if (auto asset = presetLibrary->getAssetMetaData(); asset.isValid())
        asset.setProperty ("owned", owned, nullptr);
}

//==============================================================================
juce::StringArray InternalPlugin::getPresetsList()
{
    refreshPresetsTree();
    return presetLibrary->getPresetNames();
}

void InternalPlugin::refreshPresetsTree()
{
    presetSearcher->startQuickRefresh();
}

void InternalPlugin::renamePreset (const juce::String& oldName, const juce::String& newPath)
{
    const auto newFile = juce::File::isAbsolutePath (newPath) ? juce::File (newPath) : juce::File();

    // Removing the old name would find the new file too when only the letter case differs (and on a
    // disk that ignores case it is the same file).
    if (! presetLibrary->renameInPlace (oldName, newFile))
    {
        if (newFile != juce::File())
            presetLibrary->addPreset (newFile);

        if (oldName != newPath)
            presetLibrary->removePreset (oldName);
    }

    refreshPresetsTree();
}

void InternalPlugin::removePreset (const juce::String& name)
{
    presetLibrary->removePreset (name);

    // A factory preset that the removed user copy hid comes back into the list.
    refreshPresetsTree();
}

void InternalPlugin::refreshPreset()
{
    const auto name = getCurrentPresetName();

    // Offline the user is told why the button did nothing.
    if (name.isEmpty() || ! webClient.checkOnlineForUser())
        return;

    // The preset keeps playing from its file until the fresh copy has arrived and is loaded.
    presetLibrary->fetchAfresh (name);
}

void InternalPlugin::newProgram()
{
    clearMetaAndState();
    sendChangeMessage();
    requestHostDisplayUpdate (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

juce::StringArray InternalPlugin::getPresetPacks() const
{
    return presetLibrary->getPresetPacks();
}

juce::StringArray InternalPlugin::getPresetsInPack (const juce::String& pack) const
{
    return presetLibrary->getPresetsInPack (pack);
}

juce::String InternalPlugin::getFavorite (int slot) const
{
    const juce::ScopedLock sl (favoritesLock);
    return favorites[slot];
}

void InternalPlugin::setFavorite (int slot, const juce::String& name)
{
    if (slot < 0)
        return;

    const juce::ScopedLock sl (favoritesLock);

    if (slot < favorites.size())
        favorites.set (slot, name);
    else
        favorites.add (name);
}

void InternalPlugin::setCurrentAsFavorite (int slot)
{
    setFavorite (slot, getCurrentPresetName());
}

juce::var InternalPlugin::getPresetProperty (const juce::Identifier& key, const juce::var& defaultValue) const
{
    const juce::ScopedLock sl (stateTreeLock);
    return state.getProperty (key, defaultValue);
}

void InternalPlugin::setPresetProperty (const juce::Identifier& key, const juce::var& value)
{
    const juce::ScopedLock sl (stateTreeLock);
    state.setProperty (key, value, nullptr);
}

//==============================================================================
void InternalPlugin::checkOnlineForPresets()
{
    webClient.checkOnlineForPresets (getName());
}

void InternalPlugin::searchForPresets (juce::ValueTree filters)
{
    webClient.searchForPresets (getName(), filters);
}

void InternalPlugin::copyPresetMeta (juce::ValueTree source, juce::ValueTree target)
{
    presetLibrary->copyPresetMeta (source, target);
}

juce::ValueTree InternalPlugin::getPackTree (bool)
{
    return presetLibrary->getPackTree();
}

void InternalPlugin::refreshAssetMeta (bool sync)
{
    presetLibrary->refreshAssetMeta (sync);
}

bool InternalPlugin::purchaseCurrentPreset()
{
    return presetLibrary->purchaseCurrentPreset();
}

juce::ValueTree InternalPlugin::getAssetMetaData (juce::ValueTree)
{
    return presetLibrary->getAssetMetaData();
}

juce::ValueTree InternalPlugin::getAssetForPreset (const juce::String& name)
{
    return presetLibrary->getAssetForPreset (name);
}
