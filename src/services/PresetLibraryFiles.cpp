// The preset library's files: lookup, saving, reading and importing.

#include "services/PresetLibrary.h"

#include "core/InternalPlugin.h"
#include "core/FileChecks.h"
#include "core/FolderLayout.h"
#include "core/QuietLog.h"
#include "core/UserNotice.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetFolders.h"
#include "services/libraryManager.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace
{
/** True when both name one file on disk, as two spellings do on a disk that ignores case. */
bool sameFileOnDisk (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error) && ! error;
}

/** True for a regular file (links followed): nothing else is ever opened as a preset. */
bool isRegularFile (const juce::File& file)
{
    struct stat status {};
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
}

/** True when both files hold the same bytes; files too large to be presets, and anything but
    regular files (a pipe would hold the read for good), are never compared. */
bool holdSameBytes (const juce::File& a, const juce::File& b)
{
    if (a.getSize() != b.getSize())
        return false;

    const auto first = FileChecks::readRegular (a, PresetFile::maxFileBytes);
    const auto second = FileChecks::readRegular (b, PresetFile::maxFileBytes);
    return first.outcome == FileChecks::Outcome::opened && second.outcome == FileChecks::Outcome::opened
           && first.bytes == second.bytes;
}
} // namespace

juce::File PresetLibrary::getPresetFile (const juce::String& name) const
{
    return PresetFolders::findPreset (processor.getName(), toProperName (name));
}

juce::Result PresetLibrary::describeCurrentPreset (CurrentPreset& described)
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
    const auto scene = processor.presetSceneOf (state);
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
    described = { presetTree, scene, name };
    return juce::Result::ok();
}

juce::Result PresetLibrary::saveCurrentPreset()
{
    // Asked before the lock, which a load holds for its whole run.
    if (processor.isLoading())
        return juce::Result::fail ("A scene is loading");

    const juce::ScopedLock sl (processor.presetLock);
    CurrentPreset described;

    if (const auto result = describeCurrentPreset (described); result.failed())
        return result;

    const auto& name = described.name;
    const auto& presetTree = described.tree;
    const auto& scene = described.sound;

    const auto pack = savePack();
    const auto target = saveTarget (name);

    if (target == juce::File())
        return juce::Result::fail ("The pack \"" + pack + "\" cannot be a folder name");

    // The user is told why in words of the disk ("No space left on device"), not by a path.
    if (const auto written = PresetFile::write (target, presetTree); written.failed())
    {
        const auto message = written.getErrorMessage();
        const auto prefix = "Could not write " + target.getFullPathName() + ": ";
        return juce::Result::fail (message.startsWith (prefix) ? message.substring (prefix.length()) : message);
    }

    target.setLastModificationTime (juce::Time::getCurrentTime());

    // Only once the new file is in place do the copies it replaces go.
    for (const auto& copy : filesReplacedBySave (name))
        PresetFolders::deleteIfAllowed (copy);

    if (scene.isValid())
        processor.takeSoundAsReference (scene);

    processor.sendChangeMessage();
    return juce::Result::ok();
}

juce::String PresetLibrary::savePack() const
{
    auto pack = juce::String ("User");
    const bool administrator = processor.getSharedData().isUserAdmin();

    // An administrator files presets into the product's packs. Without a web service the user's
    // library is all there is, and everyone may file into packs of their own.
    if (administrator || ! processor.getWebClient().isOnline())
    {
        pack = processor.meta["pack"].toString().trim();
        if (pack.isEmpty())
            pack = administrator ? "Core" : "User";
    }

    return pack;
}

juce::File PresetLibrary::saveTarget (const juce::String& name) const
{
    const auto pluginFolder = PresetFolders::userPluginFolder (processor.getName());
    return childFileWithin (childFileWithin (pluginFolder, savePack()), name + ".fx");
}

juce::Array<juce::File> PresetLibrary::filesReplacedBySave (const juce::String& name) const
{
    juce::Array<juce::File> replaced;

    if (! isAcceptableFileName (name))
        return replaced;

    const auto pluginFolder = PresetFolders::userPluginFolder (processor.getName());
    const auto pack = savePack();
    const auto target = saveTarget (name);

    if (const auto stray = childFileWithin (pluginFolder, name + ".fx"); stray.existsAsFile() && PresetFolders::mayDelete (stray))
        replaced.add (stray);

    for (const auto& copy : PresetFolders::findCopies (pluginFolder, name))
        if (copy != target && copy.getParentDirectory().getFileNameWithoutExtension() != pack && ! replaced.contains (copy)
            && PresetFolders::mayDelete (copy))
            replaced.add (copy);

    return replaced;
}

juce::ValueTree PresetLibrary::loadPresetXml (const juce::File& file)
{
    juce::String whyNot;
    return loadPresetXml (file, whyNot);
}

juce::ValueTree PresetLibrary::loadPresetXml (const juce::File& file, juce::String& whyNot)
{
    auto reading = PresetFile::read (file);

    if (reading.outcome == PresetFile::Outcome::missing)
        return {};

    // Only a file read whole and found not to be a document goes. One refused or not readable here
    // may be sound (another account's, another encoding, larger than we take), and a well-formed one
    // we cannot use may come from a later version or another program: they stay as they are.
    if (reading.outcome == PresetFile::Outcome::malformed)
    {
        PresetFolders::deleteIfAllowed (file);
        return {};
    }

    auto reason = reading.reason;

    if (reading.root != nullptr)
    {
        reason = PresetFile::whyNotAPreset (*reading.root, true);

        if (reason.isEmpty())
            return PresetFile::toTree (*reading.root);
    }

    whyNot = "Preset \"" + file.getFileNameWithoutExtension() + "\" was not loaded: " + reason;
    logIfListened (whyNot + " (" + file.getFullPathName() + ")");
    postUserNotice (whyNot, UserNoticeKind::failure, &processor);
    return {};
}

void PresetLibrary::addPreset (const juce::File& file)
{
    const auto reading = PresetFile::read (file);
    const auto& root = reading.root;

    if (root == nullptr)
    {
        // As at a load, only a file read whole and found unusable goes; a refused or unreadable
        // one stays on disk and out of the records.
        if (reading.outcome == PresetFile::Outcome::malformed)
        {
            {
                const juce::ScopedLock sl (getListLock());
                processor.presets.removeChild (processor.presets.getChildWithProperty ("name", file.getFileNameWithoutExtension()), nullptr);
            }

            PresetFolders::deleteIfAllowed (file);
        }
        else if (reading.outcome != PresetFile::Outcome::missing)
        {
            logIfListened ("Preset file " + file.getFullPathName() + " left as it is: " + reading.reason);
        }

        return;
    }

    // A well-formed file we cannot use stays on disk and out of the records; a load says why.
    if (const auto reason = PresetFile::whyNotAPreset (*root, false); reason.isNotEmpty())
    {
        logIfListened ("Preset file " + file.getFullPathName() + " left as it is: " + reason);
        return;
    }

    const auto tree = PresetFile::toTree (*root);

    auto name = tree["name"].toString();
    if (name.isEmpty())
        name = tree["preset_name"].toString();
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    const auto properName = toProperName (name);

    if (! isAcceptableFileName (properName))
        return;

    auto record = getMetaForPreset (properName);
    {
        const juce::ScopedLock sl (getListLock());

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

bool PresetLibrary::renameInPlace (const juce::String& oldName, const juce::File& newFile)
{
    const auto oldProper = toProperName (oldName);
    const auto newProper = toProperName (newFile.getFileNameWithoutExtension());

    const auto pluginFolder = PresetFolders::userPluginFolder (processor.getName());

    if (newFile == juce::File() || ! newFile.hasFileExtension ("fx") || ! isAcceptableFileName (newProper)
        || ! newProper.equalsIgnoreCase (oldProper) || pluginFolder == juce::File() || ! newFile.isAChildOf (pluginFolder))
        return false;

    // When nothing was written under the new name yet, the old file's content moves there.
    const auto source = newFile.existsAsFile() ? newFile : getPresetFile (oldProper);
    const auto root = PresetFolders::mayDelete (source) ? PresetFile::parse (source) : nullptr;

    if (root == nullptr)
        return true;

    // The document names the preset too, and follows the new spelling.
    auto tree = PresetFile::toTree (*root);
    bool respelled = false;

    for (const auto* key : { "name", "preset_name" })
    {
        if (tree[key].toString().equalsIgnoreCase (newProper) && tree[key].toString() != newProper)
        {
            tree.setProperty (key, newProper, nullptr);
            respelled = true;
        }
    }

    if ((source != newFile || respelled) && PresetFile::write (newFile, tree).failed())
        return true;

    // Only now do the old name's copies go, but never the new file, which a disk that ignores case
    // also finds under the old name.
    for (const auto& copy : PresetFolders::findCopies (pluginFolder, oldProper))
        if (copy != newFile && ! sameFileOnDisk (copy, newFile))
            PresetFolders::deleteIfAllowed (copy);

    if (newProper != oldProper)
    {
        // The record keeps its metadata (and stays "meta" when it is the current preset's) under
        // the new spelling.
        {
            const juce::ScopedLock listLocked (getListLock());

            if (auto record = processor.presets.getChildWithProperty ("name", oldProper); record.isValid())
                record.setProperty ("name", newProper, nullptr);
        }
        {
            const juce::ScopedLock sl (namesLock);
            presetNames.removeString (oldProper);
        }

        auto meta = processor.meta;

        for (const auto* key : { "name", "preset_name" })
            if (meta[key].toString() == oldProper)
                meta.setProperty (key, newProper, nullptr);
    }

    addPreset (newFile);
    return true;
}

//==============================================================================
void PresetLibrary::quickRefresh()
{
    const auto product = processor.getName();
    const auto list = library().getPresetsListFor (product);

    if (juce::Thread::currentThreadShouldExit())
        return;

    // Something other than a folder where the user's preset folder belongs is left alone: only
    // preset files are ever deleted. The folder then cannot be made, and the scan finds nothing.
    if (! presetDir().exists())
        presetDir().createDirectory();

    juce::StringArray found;
    scanFolder (PresetFolders::factoryPluginFolder (product), false, list, found);
    scanFolder (PresetFolders::userPluginFolder (product), true, list, found);

    if (juce::Thread::currentThreadShouldExit())
    {
        mergeNames (found, {});
        return;
    }

    adoptList (list, found);
}

void PresetLibrary::scanFolder (const juce::File& folder, bool mayChange, const juce::ValueTree& list,
                                juce::StringArray& found)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return;

    bool renamed = false;

    for (const auto& file : PresetFolders::scanTree (folder, [] { return juce::Thread::currentThreadShouldExit(); }))
    {
        if (juce::Thread::currentThreadShouldExit())
            return;

        if (! file.existsAsFile())
            continue;

        const auto properName = toProperName (file.getFileNameWithoutExtension());

        if (! isAcceptableFileName (properName))
            continue;

        if (mayChange && file.getFileNameWithoutExtension() != properName)
        {
            bringToProperName (file, properName, list);
            renamed = true;
        }

        // Only a regular file is a preset: a pipe or a device under a preset's name is renamed
        // like any other entry, but never listed (opening it could wait for good).
        if (isRegularFile (file.getSiblingFile (properName + ".fx")) || isRegularFile (file))
            found.addIfNotAlreadyThere (properName);
    }

    // What lookups on the message thread use names the files as they are now.
    if (renamed && ! juce::Thread::currentThreadShouldExit())
        PresetFolders::scanTree (folder, [] { return juce::Thread::currentThreadShouldExit(); });
}

void PresetLibrary::bringToProperName (const juce::File& file, const juce::String& properName, const juce::ValueTree& list)
{
    if (! PresetFolders::mayDelete (file))
        return;

    const auto twin = file.getSiblingFile (properName + ".fx");

    if (twin.exists())
    {
        // A disk that ignores case finds the file itself under the proper name.
        if (sameFileOnDisk (file, twin))
            return;

        // Only a true duplicate goes; two different presets both stay.
        if (twin.existsAsFile() && holdSameBytes (file, twin))
            PresetFolders::deleteIfAllowed (file);

        return;
    }

    // A failed rename leaves the file under its old name.
    if (! file.moveFileTo (twin))
        return;

    // A record that knew the old file follows it.
    const juce::ScopedLock sl (getListLock());

    for (const auto& records : { list, processor.presets })
        for (auto record : records)
            if (record["path"].toString() == file.getFullPathName())
                noteFile (record, twin);
}
