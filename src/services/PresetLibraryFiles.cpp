// The preset library's files: lookup, saving, reading and importing.

#include "services/PresetLibrary.h"

#include "core/InternalPlugin.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetFolders.h"

juce::File PresetLibrary::getPresetFile (const juce::String& name) const
{
    return PresetFolders::findPreset (processor.getName(), toProperName (name));
}

juce::Result PresetLibrary::saveCurrentPreset()
{
    if (processor.isLoading())
        return juce::Result::fail ("A scene is loading");

    const juce::ScopedLock sl (processor.presetLock);
    auto meta = processor.meta;

    if (! meta.isValid())
        return juce::Result::fail ("There is no current preset");

    meta.setProperty ("product_name", processor.getName(), nullptr);
    meta.setProperty ("product_version", PresetFile::versionText (MySharedData::getCurrentProductVersion()), nullptr);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto hex = PresetFile::stateToHex (state);

    juce::ValueTree presetTree ("Preset");
    presetTree.appendChild (meta.getOrCreateChildWithName ("asset", nullptr).createCopy(), nullptr);

    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i);

        if (! key.toString().equalsIgnoreCase ("owned") && ! key.toString().equalsIgnoreCase ("state")
            && ! PresetFile::isLocalOnlyKey (key))
            presetTree.setProperty (key, meta[key], nullptr);
    }

    if (hex.isEmpty())
        return juce::Result::fail ("The processor has no state");

    presetTree.setProperty ("state", hex, nullptr);

    auto name = meta["name"].toString();
    if (name.isEmpty())
        name = meta["preset_name"].toString();

    if (! isAcceptableFileName (name))
        return juce::Result::fail ("The preset has no usable name");

    presetTree.setProperty ("preset_name", name, nullptr);

    auto pack = juce::String ("User");

    if (processor.getSharedData().isUserAdmin())
    {
        pack = meta["pack"].toString();
        if (pack.isEmpty())
            pack = "Core";
    }

    const auto pluginFolder = PresetFolders::userPluginFolder (processor.getName());
    const auto target = childFileWithin (childFileWithin (pluginFolder, pack), name + ".fx");

    if (target == juce::File())
        return juce::Result::fail ("The pack \"" + pack + "\" cannot be a folder name");

    if (const auto written = PresetFile::write (target, presetTree); written.failed())
        return written;

    target.setLastModificationTime (juce::Time::getCurrentTime());

    // Only once the new file is in place do the copies it replaces go.
    if (const auto stray = childFileWithin (pluginFolder, name + ".fx"); stray.existsAsFile())
        PresetFolders::deleteIfAllowed (stray);

    for (const auto& copy : PresetFolders::findCopies (pluginFolder, name))
        if (copy != target && copy.getParentDirectory().getFileNameWithoutExtension() != pack)
            PresetFolders::deleteIfAllowed (copy);

    processor.sendChangeMessage();
    return juce::Result::ok();
}

juce::ValueTree PresetLibrary::loadPresetXml (const juce::File& file)
{
    if (const auto root = PresetFile::parse (file); root != nullptr && root->getNumAttributes() > 0)
        return PresetFile::toTree (*root);

    // An oversized file is refused, not judged: only a file that was read and found unusable goes.
    if (file.getSize() <= PresetFile::maxFileBytes)
        PresetFolders::deleteIfAllowed (file);

    return {};
}

void PresetLibrary::addPreset (const juce::File& file)
{
    const auto root = PresetFile::parse (file);

    if (root == nullptr)
    {
        if (file.existsAsFile() && file.getSize() <= PresetFile::maxFileBytes)
        {
            {
                const juce::ScopedLock sl (namesLock);
                processor.presets.removeChild (processor.presets.getChildWithProperty ("name", file.getFileNameWithoutExtension()), nullptr);
            }

            PresetFolders::deleteIfAllowed (file);
        }

        return;
    }

    if (root->getNumAttributes() == 0)
        return;

    const auto tree = PresetFile::toTree (*root);

    if (tree.getNumProperties() == 0)
    {
        PresetFolders::deleteIfAllowed (file);
        return;
    }

    auto name = tree["name"].toString();
    if (name.isEmpty())
        name = tree["preset_name"].toString();
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    const auto properName = toProperName (name);

    if (! isAcceptableFileName (properName))
        return;

    auto record = getMetaForPreset (properName);

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);
        record.setProperty (key, tree[key], nullptr);
    }

    // A file imported twice must not leave two assets behind.
    for (const auto& child : tree)
    {
        record.removeChild (record.getChildWithName (child.getType()), nullptr);
        record.appendChild (child.createCopy(), nullptr);
    }

    auto actualFile = file;
    const auto pluginFolder = PresetFolders::userPluginFolder (processor.getName());

    if (file.getParentDirectory() == pluginFolder)
    {
        auto pack = tree["pack"].toString();
        if (! isAcceptableFileName (pack))
            pack = "User";

        const auto packFolder = childFileWithin (pluginFolder, pack);
        const auto destination = childFileWithin (packFolder, file.getFileName());

        // An existing file in the pack folder is never overwritten: the stray copy then stays.
        if (destination != juce::File() && ! destination.exists() && packFolder.createDirectory().wasOk()
            && file.moveFileTo (destination))
            actualFile = destination;
    }

    noteFile (record, actualFile);

    {
        const juce::ScopedLock sl (namesLock);

        if (! presetNames.contains (properName))
            presetNames.add (properName);

        presetNames.sortNatural();
    }
}

void PresetLibrary::refreshPresetFromFile (const juce::String& name)
{
    if (const auto file = getPresetFile (name); file.existsAsFile())
    {
        addPreset (file);
        processor.sendChangeMessage();
    }
}
