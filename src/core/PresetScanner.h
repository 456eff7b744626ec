#pragma once

#include "core/InternalPlugin.h"

#include <functional>
#include <memory>
#include <optional>

/** The maintainers' bulk tool for the product's content, on its own thread "ML Content RESCANNER":
    in one of five modes it refreshes preset metadata against the web service, re-uploads impulse
    responses, thumbnails and presets, reloads the presets of a pack, or exports packs as installer
    folders and zip archives on the desktop.

    mode | work
    0    | the current preset: metadata and asset afresh from the service, then rebuildAsset
    1    | refreshAllPresets
    2    | downloadPresetsInAllPacks
    3    | exportPreset of the current preset
    4    | exportAllPacks, ending with zip_all_packs

    Threads: launch and stop on the message thread (stop on any thread but the scanner's own); the
    operations below on the scanner thread. The processor's preset trees belong to the message
    thread, so every step that reads or changes them (loading, the metadata refreshes, saving, the
    metadata edits) is posted there through a weak reference to the processor, and the scanner waits
    for it in short steps that ask whether it should exit. Web calls that block and file copies stay
    on the scanner thread. Every loop and wait asks whether the thread should exit, and a stop breaks
    off the blocking requests in flight, so stopping never needs a forced kill. */
class InternalPlugin::Preset_Scanner : public juce::Thread
{
public:
    explicit Preset_Scanner (InternalPlugin* owner);
    ~Preset_Scanner() override;

    /** Stops a run under way, then starts mode at background priority. Message thread. */
    void launch (int newMode);

    /** Asks the run to end, breaks off the blocking requests in flight on its own client and on
        the processor's, and waits until the thread has ended; then blocking requests are allowed
        again. Any thread but the scanner's. */
    void stop();

    void run() override;

    //==============================================================================
    // The modes' work. Scanner thread.

    /** Every preset of the product's list, newest product version first (compared as text): load,
        refresh its metadata and asset from the service, rebuild its asset, save and upload. The
        argument is not used. */
    void refreshAllPresets (bool unused = false);

    /** Asks the service for the current preset's pack and loads each of its presets in turn
        (downloading the missing ones), refreshing and rebuilding each. */
    void downloadPresetsInAllPacks();

    /** Copies the preset's file and its impulse response into the export tree: export folder /
        product / pack / the file's path below its application folder. Presets of "User", presets
        outside every pack and presets exported before are left out. */
    void exportPreset (const juce::String& name);

    /** exportPreset for every preset of every pack but "User", then zip_all_packs. */
    void exportAllPacks();

    /** Writes one archive per pack folder of the product's export folder, always afresh. */
    void zip_all_packs();

    /** Uploads the current preset's impulse response (the maintainers' copy on the desktop when
        there is one) and thumbnail, records the new clip as the preset's asset, saves and uploads
        the preset. */
    void rebuildAsset();

    /** Saves the current preset; with upload its impulse response and the preset go to the service
        too, blocking. */
    void saveSync (bool upload);

    /** Loads the named preset and waits until the processor has been quiet for 25 checks in a row;
        returns after 31 checks when the load never begins, and at once when asked to exit. */
    void loadSync (const juce::String& name);

    //==============================================================================
    /** Orders preset records by "product_version" compared as text, character by character, so
        "10.0" comes before "9.5". */
    struct MyVersionSorter
    {
        static int compareElements (const juce::ValueTree& first, const juce::ValueTree& second);
    };

    /** "pack_installers" on the desktop. */
    juce::File getExportFolder() const { return exportFolder; }

    /** The product folder of the export tree: the processor's name with "_" for every space. */
    juce::File getProductExportFolder() const;

    /** The desktop folder the maintainers keep the latest clips ("audio") and thumbnails ("images")
        in. */
    static juce::File maintainersFolder();

    static constexpr int checkIntervalMs = 100, loadStartChecks = 31, quietChecksNeeded = 25, busyStepMs = 30;

    std::atomic<int> mode { 0 };

private:
    /** Runs step on the message thread with the processor, if it still exists, and waits for it.
        False when the processor is gone, the message thread is not there or this thread was asked
        to exit first; a step given up on is never run afterwards. */
    bool onMessageThread (std::function<void (InternalPlugin&)> step);

    /** What read returns on the message thread, or nothing when the step did not run. */
    template <typename Result>
    std::optional<Result> readOnMessageThread (std::function<Result (InternalPlugin&)> read)
    {
        auto result = std::make_shared<std::optional<Result>>();

        if (! onMessageThread ([result, read] (InternalPlugin& p) { *result = read (p); }))
            return {};

        return *result;
    }

    /** A copy of the current preset's metadata, made on the message thread (invalid when the step
        did not run). */
    juce::ValueTree currentMetadata();

    /** The service's description of the current preset, and of its asset, merged as the
        processor's own refreshes merge them. */
    void refreshPresetMetaSync();
    void refreshAssetMetaSync();

    /** Waits ms in short steps; false when the thread was asked to exit. */
    bool pause (int ms);

    /** Waits in steps of stepMs while the processor loads or saves; false when asked to exit. */
    bool waitWhileBusy (int stepMs);

    /** Waits until the processor's web client has neither queued requests nor a request running,
        then lets its replies reach the processor; false when asked to exit. */
    bool waitForProcessorReplies();

    /** Copies source to target unless the target exists, through a temporary file, refusing a
        target outside the export folder. */
    bool copyIntoExport (const juce::File& source, const juce::File& target) const;

    /** The preset's metadata, loaded and saved with packFolder as its pack when it names another. */
    void settlePack (const juce::String& name, const juce::ValueTree& record, const juce::String& packFolder);

    /** refreshPresetMeta, refreshAssetMeta and rebuildAsset of the current preset; stops between
        them when asked to exit. */
    void refreshAndRebuildCurrent();

    InternalPlugin* plugin;
    juce::WeakReference<InternalPlugin> target;
    API_Adaptor client;
    const juce::File exportFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preset_Scanner)
};
