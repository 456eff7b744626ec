/*
 * Builds folder paths on demand from three roots. Each path function asks FolderRoots::current()
 * anew, so an override shows at the next call, while a File returned earlier keeps its old path.
 * The machine's and the user's trees have the same vendor folder under different roots; the
 * desktop is used as it is.
 */
#include "core/FolderLayout.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace
{
    // Guards activeOverride, which current() reads and ScopedOverride replaces.
    std::mutex overrideLock;
    std::optional<FolderRoots> activeOverride;

    const FolderRoots& environmentRoots()
    {
        // A local static is initialised once even when several threads arrive together, so this
        // needs no lock of its own.
        static const FolderRoots roots {
            FolderRoots::fromEnvironment ("HOLLOWTAP_USER_DATA_ROOT", juce::File::userApplicationDataDirectory),
            FolderRoots::fromEnvironment ("HOLLOWTAP_MACHINE_DATA_ROOT", juce::File::commonApplicationDataDirectory),
            FolderRoots::fromEnvironment ("HOLLOWTAP_DESKTOP_DIR", juce::File::userDesktopDirectory)
        };
        return roots;
    }

    juce::File vendorFolder (const juce::File& root)
    {
        return root.getChildFile ("Application Support").getChildFile ("Marrowlake Software");
    }
}

FolderRoots FolderRoots::current()
{
    {
        const std::lock_guard<std::mutex> lock (overrideLock);

        // The copy is made while the lock is held, so an override ending on another thread cannot
        // change it halfway.
        if (activeOverride.has_value())
            return *activeOverride;
    }

    return environmentRoots();
}

juce::File FolderRoots::fromEnvironment (const char* variableName,
                                         juce::File::SpecialLocationType fallback)
{
    const auto* raw = std::getenv (variableName);
    // An unset variable and one holding only blanks both end up empty and take the fallback.
    const auto value = raw != nullptr ? juce::String (juce::CharPointer_UTF8 (raw)).trim() : juce::String();

    if (value.isEmpty())
        return juce::File::getSpecialLocation (fallback);

    // juce::File expects an absolute path, so a relative one is resolved below: "scratch" with the
    // working directory /work gives /work/scratch.
    if (juce::File::isAbsolutePath (value))
        return juce::File (value);

    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

FolderRoots::ScopedOverride::ScopedOverride (FolderRoots replacement)
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    // Keeps the enclosing override, if there is one, so that overrides can nest; they must end in
    // the reverse order of their creation.
    if (activeOverride.has_value())
        previous = std::make_unique<FolderRoots> (*activeOverride);

    activeOverride = std::move (replacement);
}

FolderRoots::ScopedOverride::~ScopedOverride()
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    // Null means that no override was active before, so the environment's roots apply again.
    if (previous != nullptr)
        activeOverride = *previous;
    else
        activeOverride.reset();
}

juce::File sysAppDir()              { return vendorFolder (FolderRoots::current().machineData); }
juce::File factoryPresetDir()       { return sysAppDir().getChildFile ("Presets"); }
juce::File factoryDownloadsDir()    { return sysAppDir().getChildFile ("Downloads"); }
juce::File factoryMediaDirectory()  { return factoryDownloadsDir().getChildFile ("API").getChildFile ("Media"); }
juce::File factorySampleBanksDir()  { return sysAppDir().getChildFile ("SampleBanks"); }
// Names a file, unlike its neighbours, which name folders.
juce::File factoryTransformPlans()  { return sysAppDir().getChildFile ("TransformPlans").getChildFile ("Hollowtap.wisdom"); }

juce::File appDir()                 { return vendorFolder (FolderRoots::current().userData); }
juce::File downloadDirectory()      { return appDir().getChildFile ("Downloads"); }
// Keeps the same path below the downloads folder as factoryMediaDirectory(), so a relative path
// fits both trees.
juce::File mediaDirectory()         { return downloadDirectory().getChildFile ("API").getChildFile ("Media"); }
juce::File settingsDir()            { return appDir().getChildFile ("Settings"); }
juce::File layoutsDir()             { return appDir().getChildFile ("Layouts"); }
juce::File mapsDir()                { return appDir().getChildFile ("Midi Maps"); }
juce::File testsDir()               { return appDir().getChildFile ("Tests"); }
juce::File updateDir()              { return appDir().getChildFile ("Updates"); }
juce::File libraryDir()             { return appDir().getChildFile ("Library"); }
juce::File presetDir()              { return appDir().getChildFile ("Presets"); }
juce::File sampleBanksDir()         { return appDir().getChildFile ("SampleBanks"); }

juce::File desktopDir()             { return FolderRoots::current().desktop; }
