#include "services/PresetFolders.h"

#include <juce_events/juce_events.h>

#include "core/FolderLayout.h"
#include "services/NameHelpers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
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

/** What the last complete scan of each folder found, by the folder's path. */
struct Scans
{
    std::mutex lock;
    std::map<juce::String, juce::Array<juce::File>> byFolder;
};

Scans& scans()
{
    static Scans instance;
    return instance;
}

void sortByPath (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
}

/** True when both name the same entry on disk (one spelled through a link, or in other case). */
bool sameEntry (const juce::File& a, const juce::File& b)
{
    struct stat first {}, second {};
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

thread_local int foldersListedHere = 0;

/** True for the kernel's views of processes, devices and the system: they hold no presets, mirror
    the whole disk (/proc/N/root), and some of their entries block whoever reads them. */
bool isSystemView (const juce::File& dir)
{
    char real[PATH_MAX];

    if (::realpath (dir.getFullPathName().toRawUTF8(), real) == nullptr)
        return true;

    for (const auto* view : { "/proc", "/sys", "/dev" })
    {
        const auto length = std::strlen (view);

        if (std::strncmp (real, view, length) == 0 && (real[length] == '\0' || real[length] == '/'))
            return true;
    }

    struct statfs mounted {};
    return ::statfs (real, &mounted) == 0 && (mounted.f_type == PROC_SUPER_MAGIC || mounted.f_type == SYSFS_MAGIC);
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

juce::Array<juce::File> PresetFolders::scanTree (const juce::File& folder, const std::function<bool()>& shouldStop)
{
    juce::Array<juce::File> found;
    std::set<std::pair<dev_t, ino_t>> visited;
    bool stopped = false;

    const std::function<void (const juce::File&)> walk = [&] (const juce::File& dir)
    {
        struct stat status {};

        // stat follows links: the folder a link leads to is judged by what it really is.
        if (::stat (dir.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISDIR (status.st_mode)
            || ! visited.insert ({ status.st_dev, status.st_ino }).second || isSystemView (dir))
            return;

        ++foldersListedHere;

        DIR* stream = ::opendir (dir.getFullPathName().toRawUTF8());

        if (stream == nullptr)
            return;

        juce::Array<juce::File> subfolders;

        while (const auto* entry = ::readdir (stream))
        {
            if (shouldStop != nullptr ? shouldStop() : juce::Thread::currentThreadShouldExit())
            {
                stopped = true;
                break;
            }

            const juce::String name (juce::CharPointer_UTF8 (entry->d_name));

            if (name == "." || name == "..")
                continue;

            const auto child = dir.getChildFile (name);

            if (entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            {
                struct stat childStatus {};

                if (::stat (child.getFullPathName().toRawUTF8(), &childStatus) == 0 && S_ISDIR (childStatus.st_mode))
                {
                    subfolders.add (child);
                    continue;
                }
            }

            if (child.hasFileExtension ("fx"))
                found.add (child);
        }

        ::closedir (stream);

        for (const auto& subfolder : subfolders)
        {
            if (stopped)
                return;

            walk (subfolder);
        }
    };

    if (folder != juce::File())
        walk (folder);

    sortByPath (found);

    if (! stopped && folder != juce::File())
    {
        const std::lock_guard<std::mutex> locked (scans().lock);
        scans().byFolder[folder.getFullPathName()] = found;
    }

    return found;
}

juce::Array<juce::File> PresetFolders::lastScanOrScan (const juce::File& folder, const std::function<bool()>& shouldStop)
{
    {
        const std::lock_guard<std::mutex> locked (scans().lock);

        if (const auto scan = scans().byFolder.find (folder.getFullPathName()); scan != scans().byFolder.end())
            return scan->second;
    }

    return scanTree (folder, shouldStop);
}

int PresetFolders::getFoldersListedByThisThread() noexcept
{
    return foldersListedHere;
}

void PresetFolders::forgetScans()
{
    const std::lock_guard<std::mutex> locked (scans().lock);
    scans().byFolder.clear();
}

juce::Array<juce::File> PresetFolders::findCopies (const juce::File& folder, const juce::String& presetName)
{
    juce::Array<juce::File> copies;

    if (! isAcceptableFileName (presetName) || ! folder.isDirectory())
        return copies;

    const auto wanted = presetName + ".fx";

    // No lookup walks the tree, on whatever thread it is asked: a host creates instances on
    // threads of its own, and a link in the tree may lead anywhere, to a whole disk.
    {
        const std::lock_guard<std::mutex> locked (scans().lock);

        if (const auto scan = scans().byFolder.find (folder.getFullPathName()); scan != scans().byFolder.end())
            for (const auto& file : scan->second)
                if (file.getFileName().equalsIgnoreCase (wanted))
                    copies.add (file);
    }

    copies.removeIf ([] (const juce::File& file) { return ! file.exists(); });

    // Where presets are written (a pack folder, or the plug-in folder itself) is looked at now, so
    // a file written since the last scan is found. A real folder is listed; one a link leads to
    // could be any size, and costs a lookup of the name as written instead.
    const auto addIfNew = [&] (const juce::File& candidate)
    {
        if (! candidate.exists() || candidate.isDirectory())
            return;

        for (const auto& known : copies)
            if (known.getFullPathName() == candidate.getFullPathName() || sameEntry (known, candidate))
                return;

        copies.add (candidate);
    };

    const auto lookIn = [&] (const juce::File& dir)
    {
        struct stat status {};

        if (::lstat (dir.getFullPathName().toRawUTF8(), &status) != 0 || S_ISLNK (status.st_mode))
        {
            addIfNew (dir.getChildFile (wanted));
            return;
        }

        if (DIR* stream = ::opendir (dir.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = ::readdir (stream))
                if (const juce::String name (juce::CharPointer_UTF8 (entry->d_name)); name.equalsIgnoreCase (wanted))
                    addIfNew (dir.getChildFile (name));

            ::closedir (stream);
        }
    };

    lookIn (folder);

    for (const auto& pack : folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes))
        lookIn (pack);

    sortByPath (copies);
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
