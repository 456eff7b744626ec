#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The folders the system keeps its files in.

    Three roots stand under everything: the user's application data folder, the machine's
    application data folder and the desktop. Each can be redirected by an environment variable
    (HOLLOWTAP_USER_DATA_ROOT, HOLLOWTAP_MACHINE_DATA_ROOT, HOLLOWTAP_DESKTOP_DIR), read once at the
    first call that needs a root, so a user or a test run can point the plug-in at a scratch folder.

    Naming a folder never creates it: whoever writes into a folder creates it first.

    Threads: any thread but the audio thread (building a path allocates). */
struct FolderRoots
{
    juce::File userData;    // stands for the user's application data folder (~/.config)
    juce::File machineData; // stands for the machine's application data folder (/opt)
    juce::File desktop;

    /** The roots in use: those of a live ScopedOverride, else those read from the environment
        the first time any root was asked for. */
    static FolderRoots current();

    /** The folder that the environment variable names, or the framework's special location when the
        variable is unset or empty. A relative value is taken from the working directory. The
        special location is only resolved when it is needed. */
    static juce::File fromEnvironment (const char* variableName,
                                       juce::File::SpecialLocationType fallback);

    /** Points every folder at other roots while it lives, then restores the previous ones.
        Meant for tests; create and destroy it while no other thread names folders. */
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (FolderRoots replacement);
        ~ScopedOverride();

        ScopedOverride (const ScopedOverride&) = delete;
        ScopedOverride& operator= (const ScopedOverride&) = delete;

    private:
        std::unique_ptr<FolderRoots> previous; // the enclosing type is incomplete here
    };
};

// The machine's folder, for content installed with the product.
juce::File sysAppDir();
juce::File factoryPresetDir();
juce::File factoryDownloadsDir();
/** The machine's counterpart of mediaDirectory(): factoryDownloadsDir() / "API" / "Media". */
juce::File factoryMediaDirectory();
juce::File factorySampleBanksDir();
/** The transform plans measured on this machine when it was installed (read by the convolution). */
juce::File factoryTransformPlans();

// The user's folder and everything the system writes there.
juce::File appDir();
juce::File downloadDirectory();
juce::File mediaDirectory();
juce::File settingsDir();
juce::File layoutsDir();
juce::File mapsDir();
juce::File testsDir();
juce::File updateDir();
juce::File libraryDir();
juce::File presetDir();
juce::File sampleBanksDir();

/** The desktop, or what HOLLOWTAP_DESKTOP_DIR names instead. */
juce::File desktopDir();
