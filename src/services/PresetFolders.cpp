#include "services/PresetFolders.h"

#include "core/FolderLayout.h"
#include "services/NameHelpers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
/** The path with every link and "." or ".." resolved, as far as it exists. */
juce::String resolvedPath (const juce::File& file)
{
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical (std::filesystem::path (file.getFullPathName().toStdString()), error);
    return error ? juce::String() : juce::String (resolved.string());
}

bool liesInside (const juce::String& path, const juce::String& folder)
{
    return path.isNotEmpty() && folder.isNotEmpty()
           && path.startsWith (folder.trimCharactersAtEnd (juce::File::getSeparatorString()) + juce::File::getSeparatorString());
}
} // namespace

juce::File PresetFolders::userPluginFolder (const juce::String& product)
{
    return childFileWithin (presetDir(), product);
}

juce::File PresetFolders::factoryPluginFolder (const juce::String& product)
{
    return childFileWithin (factoryPresetDir(), product);
}

juce::Array<juce::File> PresetFolders::findCopies (const juce::File& folder, const juce::String& presetName)
{
    juce::Array<juce::File> copies;

    if (! isAcceptableFileName (presetName) || ! folder.isDirectory())
        return copies;

    const auto wanted = presetName + ".fx";

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        if (file.getFileName().equalsIgnoreCase (wanted))
            copies.add (file);

    std::sort (copies.begin(), copies.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    return copies;
}

juce::File PresetFolders::findPreset (const juce::String& product, const juce::String& presetName)
{
    for (const auto& folder : { userPluginFolder (product), factoryPluginFolder (product) })
    {
        juce::File newest;
        juce::Time newestTime (0);

        for (const auto& copy : findCopies (folder, presetName))
        {
            if (const auto time = copy.getLastModificationTime(); newest == juce::File() || time > newestTime)
            {
                newest = copy;
                newestTime = time;
            }
        }

        if (newest != juce::File())
            return newest;
    }

    return {};
}

bool PresetFolders::mayDelete (const juce::File& file)
{
    if (! file.hasFileExtension ("fx") || ! file.existsAsFile())
        return false;

    const auto path = resolvedPath (file);
    return liesInside (path, resolvedPath (presetDir())) && ! liesInside (path, resolvedPath (factoryPresetDir()));
}

bool PresetFolders::deleteIfAllowed (const juce::File& file)
{
    return mayDelete (file) && file.deleteFile();
}

juce::String PresetFolders::pathInPluginFolder (const juce::File& file, const juce::String& product)
{
    for (const auto& folder : { userPluginFolder (product), factoryPluginFolder (product) })
        if (folder != juce::File() && file.isAChildOf (folder))
            return file.getRelativePathFrom (folder);

    return file.getFullPathName();
}
