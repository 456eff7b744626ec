#pragma once

#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "core/AudioNode.h"
#include "core/DisplayUse.h"
#include "core/HeldNotes.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/ObjectWithParamArray.h"
#include "core/PollPace.h"
#include "engine/modulation/AutoMod.h"
#include "services/API_Adaptor.h"

#include <atomic>

class PresetLibrary;
class PresetUploader;

/** Set once per process when the first processor asks the web service for the signed-in user's details. */
extern std::atomic<bool> refreshingUserData;

/** The base of every processor: the top processor and the internal processors it owns.

    It owns the input and output stages, the built-in parameters, the modulator slots, the value
    trees, the worker-thread objects and its own web client, and runs the whole per-block road around
    the subclass's DSP: input stage, transport, modulators, processBlock_internal, the loading fade,
    the dry/wet mix, the output stage, the soft clip, MIDI out and the load measurement.

    Exactly one processor per plug-in instance is the master (the one the plug-in entry creates); the
    others are sub-processors that their owner runs through the same road without the once-per-block
    duties (modulators, transport, mix, clip, MIDI out, visual modulation).

    Threads:
    - construction, destruction, initParams, setAsMasterProcessor, slot edits, editors: message thread.
    - prepareToPlay and processBlock: the host's audio thread (prepareToPlay under the callback lock).
      The audio thread takes only the slot and state locks (around single reads) and never allocates,
      waits or posts: work for the message thread (preset steps, the default preset, change messages)
      raises flags that the shared flag poll (FlagPoll) collects on the message thread.
    - scenePending, the CPU load and the MIDI levels are written on the audio thread and read
      anywhere.
    - host state calls come on any thread but the audio thread; a restore puts the parameter values
      in place at once and stores the scene, whose rest the load/save thread applies while the road
      holds the output dry. Notices to the host leave from the message thread only. Subclasses stop that thread
      (stopLoadThreads) first in their destructors, since it calls their overrides. */
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    class PlugLoadSave;
    class PresetSearcher;
    class Preset_Scanner;

    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);
    ~InternalPlugin() override;

    /** Creates a top processor without making it master. Nothing in the system calls it. */
    static InternalPlugin* CreatePluginInstance (const juce::String& name);

    //==============================================================================
    // Framework operations

    const juce::String getName() const override { return "Plugin"; }

    /** Audio thread, under the callback lock. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    /** The whole road. Audio thread. Blocks longer than prepared run in prepared-size pieces. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlock;

    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    /** The host sees one program, named after the current preset: stepping through presets is the
        processor's own business. Names are read on any thread but the audio thread. */
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override { return index == 0 ? getCurrentProgramName() : juce::String(); }
    void changeProgramName (int, const juce::String&) override {}

    /** The current preset's name, or "Default" while there is none, so that hosts never list a
        nameless program. */
    juce::String getCurrentProgramName() const;
    juce::StringArray getProgramsList() const { return { getCurrentProgramName() }; }

    /** The host state: SaveVar for the host as a binary value tree, or, while a scene is pending or
        loading, that pending scene itself. Any thread but the audio thread. */
    void getStateInformation (juce::MemoryBlock&) override;

    /** setStateFromData with the session kept; the parameter values of the state are in place when
        this returns (set as a restore: the host reads them back, no gesture, no edit), the rest of
        the scene follows through the scene-load handshake. Any thread but the audio thread. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Accepts every play head, null included (the host may release the one it gave). */
    void setPlayHead (juce::AudioPlayHead* p) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;
    const juce::String getParameterName (int index) override;
    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    void fillInPluginDescription (juce::PluginDescription&) const override;

    //==============================================================================
    // The processor's own virtual operations

    virtual void globalFocusChanged() {}
    virtual bool isLoading() const;
    virtual bool isSaving() const;
    virtual void prepareToPlay_internal (double sampleRate, int blockSize) = 0;

    /** The subclass's DSP on the work buffer. Audio thread. */
    virtual void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) = 0;
    virtual bool isPresetOwned();
    virtual void setPresetOwned (bool owned);
    virtual bool isAssetOwned();
    virtual void setAssetOwned (bool owned);
    virtual juce::String getCurrentPresetDebug() { return getCurrentPresetName(); }
    /** Fetches the current preset afresh: its file stays and keeps playing until the new copy has
        arrived, which is then loaded. Message thread. */
    virtual void refreshPreset();
    virtual void uploadAssets (bool) {}

    /** The sound that plays when it is the user's own (a file of theirs, not one that came from the
        service or with the product): what goes up as a saved preset's asset. None in the base. Any
        thread but the audio thread. */
    virtual juce::File getOwnSoundToUpload() const { return {}; }

    /** Sends a saved preset to the web service in the background: a copy of its description meta
        and the bytes of file as they are now, after the user's own sound (getOwnSoundToUpload),
        whose clip the preset then names (PresetUploader). Message thread. */
    void uploadSavedPreset (const juce::ValueTree& meta, const juce::File& file);

    /** Whether a saved preset is being uploaded or waits to be. Any thread. */
    bool isUploadingPreset() const;
    void valueChanged (juce::Value&) override {}
    void parameterValueChanged (int, float) override {}

    /** A gesture on one of this processor's published parameters began or ended: it counts as a
        touch, an armed processor records it into a step sequencer, and live mode switches "Enabled"
        on while anything is touched. Gestures on "Enabled" (or a proxy of it) are live mode's own and
        are not touches. Message thread: the parameters hand gestures made on other threads over
        before anyone hears of them. */
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** The processor's own editor component; the caller owns it. */
    virtual juce::Component* createNativeUI() = 0;

    /** The editor window around panel (owned by it), the one place that makes one, so processors
        reach their views through createNativeUI alone. sendUsagePing: also send the process's ping. */
    juce::AudioProcessorEditor* makeEditorShell (juce::Component* panel, bool sendUsagePing);
    virtual juce::Component* getDebugView();
    virtual void loadAudio (juce::File) {}
    virtual void settingsLoaded (juce::ValueTree) {}
    virtual void API_InfoFinished (API_Adaptor::Response) {}
    virtual void API_DownloadFinished (API_Adaptor::Response) {}

    /** Asks the service for the signed-in user's details unless they are known; with wait the
        details are merged before it returns, else when the reply arrives. Message thread. */
    void refreshUserMeta (bool wait);

    /** Applies the replies cached by this processor's own client, newest first, and removes what
        it handled. Message thread. */
    void APIAdaptorFinished();

    /** Reads the product's settings into the processor. Runs on the load/save thread (mode 0) under
        the settings lock. */
    virtual void loadSettings();

    /** Writes favourites, live mode, the record-arm switch and every parameter's settings into the
        settings tree and the file. Only after this processor's own settings load completed, so a
        processor that dies while loading never writes defaults over the stored settings. Message
        thread (the master's destructor, which reaches this version only: a subclass that extends it
        calls its own from its own destructor). */
    virtual void saveSettings();
    virtual void loadScene (juce::ValueTree) {}
    virtual void saveScene (juce::ValueTree) {}
    virtual void loadSession (juce::ValueTree) {}
    virtual void saveSession (juce::ValueTree) {}

    /** The scene-ready and preset-save broadcasters start the load/save thread; "Live" applies live
        mode. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}

    //==============================================================================
    // Parameters and master (message thread)

    /** Hands every parameter the framework does not hold yet to it, with this processor as listener;
        once per process asks for the signed-in user's details. */
    void initParams();

    void setAsMasterProcessor (bool shouldBeMaster);
    bool isMasterProcessor() const noexcept { return isMaster.load (std::memory_order_relaxed); }
    void loadSettingsIfNeeded();

    MidiParam& getEnabledParam() noexcept { return *enabledParam; }

    /** "Enabled" as the host sees it: its published proxy, else the processor's own. */
    MidiParam& getHostEnabledParam() noexcept;

    /** Live mode switches "Enabled" through here (message thread): the value it had before live
        mode first changed it is kept and given back when live mode is turned off. */
    void switchEnabledForLiveMode (bool on);
    MidiParam& getMixParam() noexcept { return *mixParam; }
    MidiParam& getLiveParam() noexcept { return *liveParam; }
    MidiParam& getRecordLengthParam() noexcept { return *recordLengthParam; }
    MidiParam& getRecordSyncParam() noexcept { return *recordSyncParam; }

    AudioNode& getInputNode() noexcept { return inNode; }
    AudioNode& getOutputNode() noexcept { return outNode; }

    //==============================================================================
    // Queries and other operations

    juce::String getCurrentPresetName() const;
    bool isLoadingOrSaving() const { return isLoading() || isSaving(); }

    /** Starts the content rescanner (core/PresetScanner.h) in mode, made on first use and kept;
        a run under way is stopped first, without a forced kill. Message thread. */
    void launchPresetScanner (int mode);

    /** The mode the preset scanner was last started in; -1 before its first start. Message thread. */
    int getPresetScannerMode() const noexcept;

    /** The content rescanner, or null before the first launch. */
    Preset_Scanner* getPresetScanner() const noexcept { return presetScanner.get(); }

    void stopLoadThreads();

    /** Closes the windows opened for this processor (closeWindows) and stops every worker that
        calls its overrides (the shared flag poll, the load/save thread, the preset searcher with its
        timer, the preset scanner, whose blocking requests are broken off). A subclass calls it first in its
        destructor, before its part of the object goes. */
    void stopWorkerThreads();

    /** Keeps a window opened for this processor: a modal overlay, the floating panel inside it (which
        may leave it for the desktop) or a free desktop window. The processor deletes those still
        open first thing when it goes; one that goes earlier is simply forgotten. Message thread. */
    void registerWindow (juce::Component* window);

    /** Deletes, newest first, every registered window still open and every hosted-plug-in window
        that shows this processor; other processors' windows stay. Any thread but the audio thread
        (it takes the message-thread lock when needed). */
    void closeWindows();

    /** The registered windows still open. Message thread. */
    int getNumOpenWindows() const;
    void setDirty (bool);
    void focus();
    bool isFocused() const;
    /** Opens the per-parameter modulation window ("Mods") on param's index (0 when null or not
        listed), with slot focused unless it is -1. Message thread. */
    void showAutomation (MidiParam* param, int slot);

    /** The processor type code, reported as the plug-in description's unique id. */
    int getTypeCode() const noexcept { return typeCode; }

    /** Fraction of real time the last block took (blocks over 64 samples), measured while the
        processor is displayed (see isDisplayed). Any thread. */
    float getCpuLoad() const noexcept { return cpuLoad.load (std::memory_order_relaxed); }
    float getMidiInputLevel() const noexcept { return midiInLevel.load (std::memory_order_relaxed); }
    float getMidiOutputLevel() const noexcept { return midiOutLevel.load (std::memory_order_relaxed); }

    /** MIDI events the road left out because a block carried more than its MIDI buffers hold: each
        buffer reserves, in prepareToPlay, room for a three-byte event on every sample of twice the
        prepared block and never less than minimumMidiRoom bytes, and the road never grows them on
        the audio thread. An event that does not fit is dropped whole (a long system-exclusive
        message, or the last events of a very dense block) and counted here. Any thread. */
    int getDroppedMidiEventCount() const noexcept { return droppedMidiEvents.load (std::memory_order_relaxed); }

    static constexpr int minimumMidiRoom = 32768;

    /** The output fade's current level in dB (0 processed, -100 dry); -100 while a fade-in the
        next block begins is still waiting for it. Any thread. */
    float getFadeLevelDb() const noexcept
    {
        return fadeInFromDry.load() ? -100.0f : fadeLevelDb.load (std::memory_order_relaxed);
    }

    //==============================================================================
    // Displays. Meters, level streams and analysers cost time on the audio thread, so a processor
    // that another processor runs inside its block feeds them only while a display of it (or of a
    // processor that runs it) is open (a DisplayUse counts one). A processor that runs on its own
    // (the master, or one a test or a gallery drives) always feeds them.

    /** Makes this processor a part of owner's processing, run inside owner's block; owner outlives
        it. Its constructor's thread, before any audio runs. */
    void setRunInside (InternalPlugin& owner) noexcept { runInside = &owner; }

    /** Whether anything can read this block's meters and streams: a display of it is open, it runs
        on its own without being the master (whose meters only its displays read), or the processor
        that runs it is a sub-processor that is displayed. Any thread. */
    bool isDisplayed() const noexcept;

    /** Told by the editor while a host hides the window it is in (and keeps the editor): nothing on
        the screen waits for the flags then, so their poll keeps its idle pace. Message thread. */
    void setEditorHiddenByHost (bool hidden) noexcept { editorHiddenByHost = hidden; }

    API_Adaptor& getWebClient() noexcept { return webClient; }
    MySharedData& getSharedData() noexcept { return *sharedData; }

    //==============================================================================
    // Modulator slots (message thread or the load/save thread; each takes the slot lock)

    void setNumMods (int n);
    juce::ReferenceCountedObjectPtr<AutoMod> addMod (AutoMod::MOD_TYPE kind);
    void setMod (int index, AutoMod::MOD_TYPE kind);
    juce::ReferenceCountedObjectPtr<AutoMod> getMod (int index) const;
    void removeMod (int index);
    juce::ReferenceCountedObjectPtr<AutoMod> getOrCreateModForBase (AutoMod::MOD_TYPE kind, MidiParam* base);
    void clearMods();

    /** Arms or disarms recording gestures into step sequencers; disarming stops every sequencer that
        is recording. Message thread. */
    void setRecordMods (bool shouldRecord);
    bool isRecordingMods() const noexcept { return recordMods; }

    /** Host indexes of the parameters whose gesture is in progress, each once. Message thread. */
    const juce::Array<int>& getTouchedParams() const noexcept { return touchedParams; }
    int getNumMods() const { return modSlots.size(); }

    /** The slot count read under the slots' lock, for the message thread while a scene load on the
        load/save thread may change the slots. */
    int lockedModSlotCount() const
    {
        const juce::ScopedLock sl (modSlots.getLock());
        return modSlots.size();
    }
    int getNumModStates() const;

    /** The slot list as it stands, each modulator held by reference. The slot lock is held only while
        the pointers are copied (room for every slot is made before it is taken). A copy may keep a
        modulator that a slot edit has since let go: drop it on the message thread. */
    juce::ReferenceCountedArray<AutoMod> copyModSlots() const;

    /** The same copy, for timers that must not wait: false (and copy empty) while another thread
        holds the slot lock. */
    bool tryCopyModSlots (juce::ReferenceCountedArray<AutoMod>& copy) const;

    /** The slot position of mod, found by identity; -1 when no slot holds it. */
    int indexOfMod (const AutoMod* mod) const;

    /** Announces every change of the slot list. */
    juce::ChangeBroadcaster slotListBroadcaster;

    /** The scene-load handshake's broadcasters. */
    juce::ChangeBroadcaster sceneReadyBroadcaster, presetSaveBroadcaster;

    //==============================================================================
    // Preset stepping and loading (message thread)

    virtual void loadPreset (const juce::String& name, bool force);
    virtual void nextPreset();
    virtual void prevPreset();

    /** Host-facing program-change and default-preset requests the audio thread raised and the
        message thread has not collected yet. Any thread. */
    int getPendingPresetSteps() const noexcept { return pendingPresetSteps.load(); }

    //==============================================================================
    // Host state and scenes. A scene is never applied on the caller's thread: it is stored in
    // "state", the output fades to the dry input, and the load/save thread applies it.

    /** Reads a host state or a preset's state: the older binary-XML form or a binary value tree,
        both through bounded readers (StoredScene). Anything unreadable is refused with a line in the
        log, the current state stays and false comes back. Any thread but the audio thread. */
    bool setStateFromData (const void* data, int sizeInBytes, bool keepSession);

    /** The scene as a tree; forHost adds the "session" child and the host-only parameters. While a
        scene is pending or loading, that scene itself, with the current values of the parameters a
        host restore has put in place already (the host may have changed them since). It never
        waits for the settings load. Any thread but the audio thread. */
    juce::ValueTree SaveVar (bool forHost);

    /** The older XML scene (no modulator slots). While a scene is pending or loading, the pending
        state. */
    std::unique_ptr<juce::XmlElement> SaveXml (bool forHost);

    /** Stores a scene as "state" and raises scenePending (not when called on this processor's own
        load/save thread). Invalid trees are ignored. Any thread but the audio thread. */
    void LoadVar (juce::ValueTree tree, bool unused = false);

    /** The older XML scene, read into a tree: stored as "state" and handed to the load/save thread
        at once. */
    void loadOlderScene (juce::ValueTree tree, bool keepSession);

    /** This processor's scene as the child of its own type in parent. The parent's properties are
        never touched. */
    void saveToTree (juce::ValueTree& parent);

    /** Takes this processor's scene from the child of its type in parent. */
    void loadFromTree (juce::ValueTree& parent);

    /** getName kept to ASCII letters, digits and '_': the root type of every scene. */
    juce::Identifier getPlugID() const;

    /** True from the moment a scene is stored until the load/save thread has applied it. Any
        thread. */
    bool isSceneInFlight() const noexcept;

    /** Counts the scenes stored from outside the load/save thread (a host's restore, a preset):
        whoever acts later on an earlier choice learns from it that a newer one came. Any thread. */
    juce::uint32 getStoredSceneCount() const noexcept { return storedSceneGeneration.load(); }

    /** Applies the stored scene on the calling thread, without fade or hand-over. Only for a
        processor no audio can reach yet (while its owner is being constructed), so that a new
        instance is its default preset from the first query on. Message thread. */
    void applySceneAtOnce();

    /** Parameters whose values this processor's scenes leave alone, because the scene of the
        processor that owns this one carries them (through proxies sharing their value objects).
        Message thread, before any scene is stored. */
    void leaveValuesToOwner (const juce::Array<MidiParam*>& params);

    /** Tells the host of changes from the message thread: called elsewhere, it raises flags that
        the shared flag poll collects. Any thread but the audio thread. */
    void requestHostDisplayUpdate (const juce::AudioProcessorListener::ChangeDetails& details);

    //==============================================================================
    // Settings

    /** Sets a property of the product's settings tree. Any thread but the audio thread. */
    void setSetting (const juce::String& key, const juce::var& value);

    /** Writes the settings tree to Settings / ("pluginName" + ".settings"), replacing the file in one
        step. Fails, deleting nothing, when the tree was never loaded, the name leaves the settings
        folder or a folder stands at the path. Message thread. */
    juce::Result writeSettingsFile();

    /** What the last saveSettings wrote, or why it wrote nothing. */
    juce::Result getLastSettingsSaveResult() const { return lastSettingsSaveResult; }

    /** True once this processor's own settings load ran to its end. Any thread. */
    bool hasLoadedSettings() const noexcept { return settingsLoadCompleted.load(); }

    /** A copy of the product's settings tree. Any thread but the audio thread. */
    juce::ValueTree getSettingsCopy() const;

    /** Live mode: "Enabled" becomes momentary and light blue, else a gold toggle; "Live" follows
        without notification. Message thread or the load/save thread. */
    void setLiveMode (bool live);

    // The settings load fills the favourites on the load/save thread while an editor reads them: each
    // access holds this lock, never the settings lock, which a slow settings load holds throughout.
    juce::StringArray favorites;
    mutable juce::CriticalSection favoritesLock;
    bool armToRec = false;

    /** Whether this processor's browsers offer the switch between presets and audio clips. Read
        once when a browser is built; no processor of this product turns it on. */
    bool browserMode = false;

    //==============================================================================
    // Preset operations: each forwards to this processor's preset library (see PresetLibrary for
    // their threads).

    juce::File getPresetFile (const juce::String& name);
    juce::ValueTree loadPresetXml (juce::File file);
    void updateLibraryMeta (juce::ValueTree description);
    void addAssetMetaData (juce::ValueTree clip, bool force);
    void refreshPresetMeta (bool sync);

    /** "meta" and "state" become new, empty trees. */
    void clearMetaAndState();
    void setMetadata (juce::ValueTree tree);
    juce::Result saveCurrentPreset();

    /** Imports a preset file into the records and the name list (an empty or unreadable file adds
        nothing). Message thread. */
    void addPreset (const juce::File& file);
    int getAssetId() const;
    juce::URL getAssetURL() const;

    /** The local file of the current preset's impulse-response asset, or an empty File. */
    juce::File getAssetFile() const;
    void setPreset (int index);

    /** Starts a quick refresh of the name list unless one runs, then returns the names known now.
        Message thread. */
    juce::StringArray getPresetsList();

    /** Starts a quick refresh of the name list unless one runs. Message thread. */
    void refreshPresetsTree();

    /** Sends a change message whenever a refresh of the name list has run to its end with names
        that differ from those before it, so that views listing the presets read them again (on the
        message thread, as change messages arrive). */
    juce::ChangeBroadcaster& getPresetListBroadcaster() noexcept { return presetListBroadcaster; }

    /** Searches this processor's preset records on the preset searcher's thread, stopping a job in
        progress first; copies of the matches are appended to results. Message thread. */
    void getPresetsMatching (const SearchParameters& params, juce::ValueTree results);

    /** Imports the file at newPath (the preset under its new name) and, unless the two strings are
        the same, removes the old name; a rename that keeps the name but for letter case or pack is
        done in place and never deletes the new file. Message thread. */
    void renamePreset (const juce::String& oldName, const juce::String& newPath);

    /** Removes the record, the user's file and the name, then refreshes the name list, so a factory
        preset that the user's copy hid is offered again. Message thread. */
    void removePreset (const juce::String& name);

    /** Starts an empty preset: no metadata, no stored state; the host hears of a program change. */
    void newProgram();

    juce::StringArray getPresetPacks() const;
    juce::StringArray getPresetsInPack (const juce::String& pack) const;

    /** Asks the web service for this plug-in's presets. Message thread. */
    void checkOnlineForPresets();

    /** Searches the web service's presets of this plug-in with the filters of the tree. Message
        thread. */
    void searchForPresets (juce::ValueTree filters);

    /** Copies a preset description into target with the record merge rules: "id" only where
        "meta" has none, ownership only granted, a preset file's link never taken. */
    void copyPresetMeta (juce::ValueTree source, juce::ValueTree target);

    /** Makes sure the content library has a pack record for every pack the records name (asking
        the web service for those without an id) and returns the "packs" tree. */
    juce::ValueTree getPackTree (bool unused = false);

    /** Asks the web service for the current asset's description; with sync the reply is merged
        before this returns. */
    void refreshAssetMeta (bool sync);

    /** Buys the current preset for the signed-in user; true when it is now the user's. Blocks the
        calling thread for the purchase. */
    bool purchaseCurrentPreset();

    /** The "asset" child of "meta" (created when missing); invalid when "meta" is. */
    juce::ValueTree getAssetMetaData (juce::ValueTree unused = {});

    /** The "asset" child of the named preset's record, created when missing. */
    juce::ValueTree getAssetForPreset (const juce::String& name);

    /** The "meta" tree itself (a handle, not a copy). */
    juce::ValueTree getCurrentMetadata() const { return meta; }

    /** Favourite slots: empty beyond the list; setting a slot beyond the end appends. Message
        thread; stored with the product settings. */
    juce::String getFavorite (int slot) const;
    void setFavorite (int slot, const juce::String& name);
    void setCurrentAsFavorite (int slot);

    /** True while the sound (the scene a preset would keep, see soundOf) differs from the sound of
        the preset as last loaded or saved. While a scene loads or another thread holds the preset
        lock it answers what it last found. Message thread (it builds the scene). */
    bool isStateModified();

    /** What a preset keeps of a scene: without what a host keeps beside the sound (its session,
        the host-only parameters, "Enabled"), the preset's name and a remembered reference. */
    juce::ValueTree soundOf (const juce::ValueTree& scene) const;

    /** A host state made fit for a preset file: a remembered reference is taken out of it (state is
        rewritten then). Returns the scene it holds, invalid when it holds none. */
    juce::ValueTree presetSceneOf (juce::MemoryBlock& state) const;

    /** Takes the sound of scene as the one the modified mark compares with: a preset was saved. */
    void takeSoundAsReference (const juce::ValueTree& scene);

    /** Properties of the stored scene ("state"). Any thread but the audio thread. */
    juce::var getPresetProperty (const juce::Identifier& key, const juce::var& defaultValue) const;
    void setPresetProperty (const juce::Identifier& key, const juce::var& value);

    PresetLibrary& getPresetLibrary() noexcept { return *presetLibrary; }
    PresetSearcher& getPresetSearcher() noexcept { return *presetSearcher; }

    /** The preset lock: the load/save thread holds it for a whole run; metadata writers only try it
        and skip their work while another thread holds it. Re-entrant. */
    juce::CriticalSection presetLock;

    // Values the subclasses and the scene code share.
    juce::ValueTree packs { "packs" }, presets { "presets" }, meta { "meta" }, state { "state" },
        settings { "settings" };

    /** The sound of the preset as last loaded or saved (see soundOf), the modified mark's reference;
        invalid while nothing has been loaded. Under stateTreeLock. */
    juce::ValueTree preset;
    std::atomic<bool> lastFoundModified { false };
    std::atomic<bool> scenePending { false };
    // The audio thread's flags are taken by the process's shared flag poll (FlagPoll).
    bool defaultPresetCheck = true;
    juce::String defaultPresetName { "Default" };
    std::atomic<bool> stateWasSet { false };

protected:
    /** Processes one piece no longer than the prepared block size. Audio thread. */
    void processPiece (juce::AudioBuffer<float>&, juce::MidiBuffer&);

    /** Meters MIDI, steps presets, feeds the learners, and in the master evaluates the modulators
        and applies them to every parameter. Audio thread. */
    void processMods (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi);

    /** Moves the master's 5 ms mix ramp over the block, toward the wet fraction the parameters give
        now, into mixFrom and mixTo; true when the block then needs the crossfade against the dry
        copy, false while the mix rests fully wet or a scene or a save keeps the wet part out. Audio
        thread. */
    bool startMix (int numSamples);

    /** The master's MIDI output and output activity level. Audio thread. */
    void processMidiOut (juce::MidiBuffer& out, juce::MidiBuffer& in, int numSamples);

    /** The block's copy from before the processing, which the fade and the mix blend back in.
        Audio thread. */
    juce::AudioBuffer<float>& getDryBuffer() noexcept { return dryBuffer; }

    /** Whether this block has a dry copy, that is whether anything blends it back in: the master's
        mix unless it rests fully wet, and the fade while it moves or holds the output away from the
        processed signal. Audio thread, within processBlock_internal. */
    bool hasDryCopy() const noexcept { return dryCopied; }

    /** Puts mod into the slot at index as a built-in modulator (its kind stays with the slot) in
        place of what the slot held, and brings the evaluation records along. The modulator is made
        by the caller and the one it replaces is let go here, both outside the slot lock. False when
        there is no such slot. Message thread. */
    bool installBuiltInMod (int index, AutoMod::Ptr mod);

    /** Raises a change message for the message thread to send. Any thread. */
    void requestChangeMessage() noexcept { changeMessageRequested.store (true); }

    /** Called by the shared flag poll (every 20 ms while busy) after this processor's flags: a
        subclass delivers here what its other threads left for the message thread. */
    virtual void deliverPendingMessages() {}

    /** True while applySceneAtOnce runs: a subclass's loadScene applies its sub-processors' scenes at
        once too. */
    bool isApplyingSceneAtOnce() const noexcept { return applyingSceneAtOnce; }

    /** True while the load/save thread applies a scene. Any thread; audio thread. */
    bool isLoadingScene() const noexcept;

    /** True while blocks arrive: the host has not suspended processing and the last block began less
        than audioIdleMs ago. Any thread but the audio thread. */
    bool isAudioRunning() const;

    /** True when the host has suspended processing or no block has begun for audioIdleMs, counted
        from this processor's creation when none ever came. Any thread but the audio thread. */
    bool hasAudioBeenQuiet() const;

    /** How long without a block counts as the host not running the audio loop. */
    static constexpr juce::uint32 audioIdleMs = 500;

    int typeCode = -1;
    bool hostSync = true;
    float currentSampleRate = 44100.0f;
    // Written by the host's preparation, read by the audio thread and by the load/save thread's
    // modulator records.
    std::atomic<int> preparedBlockSize { 0 };
    int preparedChannels = 2;

    juce::ReferenceCountedArray<AutoMod, juce::CriticalSection> modSlots;
    // One record per slot position, and the modulator it is registered with (which it keeps alive
    // until the record changes hands on the message thread). Reserved for maxModSlots.
    std::vector<AutoMod::ModState::Ptr> modStates;
    std::vector<AutoMod::Ptr> modStateOwners;
    int modStateCapacity = 0;
    juce::CriticalSection stateLock;
    bool recordMods = false;        // message thread
    juce::Array<int> touchedParams; // message thread

    /** "Enabled" before live mode first switched it; empty while live mode has not touched it. Message
        thread. */
    std::optional<float> enabledBeforeLiveMode;
    void giveBackEnabledAfterLiveMode();
    int lastProgramChange = -1;

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor webClient;
    AudioNode inNode { "in" }, outNode { "out" };

private:
    friend class PlugLoadSave;
    friend class DisplayUse;

    /** Takes the flags other threads raised (see FlagPoll); true when it found or started work, or
        when a display of this processor is open that the views' poll does not serve (a processor run
        on its own), which keeps the shared poll quick. Message thread. */
    bool pollFlags();
    void configureBuiltInParameters();

    /** Hands the newest stored scene to the load/save thread in mode 2. A running settings load is
        never interrupted: the start waits for it. Message thread. */
    void startSceneLoad();

    /** Whether the road keeps the output dry: a scene is being applied or waits to be handed over.
        Audio thread. */
    bool holdsOutputDry() const noexcept;

    juce::ValueTree buildScene (bool forHost);

    /** The stored scene, with the current values of the parameters a host restore put in place. */
    juce::ValueTree pendingScene (bool forHost);

    /** Puts the parameter values of the newest stored scene in place at once. */
    void applyStoredValues();

    /** The value objects of the parameters whose values a host restore of scene sets at once: the
        list's parameters that the scene loads. */
    juce::Array<const ParameterValueObject*> valuesRestoredAtOnce (const juce::ValueTree& scene) const;

    /** Writes the current values of inPlace's parameters (list and stages) into scene. */
    void saveValuesInPlace (juce::ValueTree& scene, const juce::Array<const ParameterValueObject*>& inPlace);

    /** "Enabled", the parameters of the scene (and the host-only ones for a host state) and the
        input and output stages, into root. Both scene forms write them the same way. */
    void saveParametersAndStages (juce::ValueTree& root, bool forHost);

    /** No preset name in "meta" or "state", read without waiting: a busy tree lock answers false.
        Audio thread. */
    bool knownToHaveNoPresetName() const noexcept;
    bool isOwnLoadSaveThread() const noexcept;
    bool isHostSuspended() const;
    static juce::CriticalSection& getSettingsLock();

    /** Brings the evaluation records in line with the slots: one record per slot, attached to the
        slot's modulator, at least max (reservedSamples, prepared block) long. Takes the slot lock,
        then the state lock, only to swap pointers. Message or load/save thread. */
    void syncModStates();
    /** Moves every parameter's amounts at fromPosition + 1 .. endPosition - 1 one position down. */
    void shiftModAmountsDown (int fromPosition, int endPosition);
    /** Sets the blank slot at index to kind and returns the new modulator's position. */
    int placeInBlankSlot (int index, AutoMod::MOD_TYPE kind);
    /** A modulator of kind, in the process's next colour. */
    AutoMod::Ptr makeModulator (AutoMod::MOD_TYPE kind) const;

    /** Finds or makes the step sequencer bound to param and starts it recording param. Message
        thread. */
    void recordGestureOf (MidiParam& param);

    /** In live mode, "Enabled" follows whether any control is touched. Message thread. */
    void followTouchesInLiveMode();
    void applyFade (juce::AudioBuffer<float>& work, int numSamples);
    static void softClip (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void meterMidiInput (const juce::MidiBuffer& midi) noexcept;

    /** Copies source's events in [start, start + length), moved by shift, into dest's reserved room
        and returns how many did not fit. Audio thread. */
    int copyMidi (juce::MidiBuffer& dest, const juce::MidiBuffer& source, int start, int length, int shift) const noexcept;
    void countDroppedMidi (int events) noexcept;

    std::unique_ptr<MidiParam> recordLengthParam, recordSyncParam, enabledParam, mixParam, liveParam;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputFade, mixRamp;
    float mixFrom = 1.0f, mixTo = 1.0f; // the mix ramp over the current block (startMix); audio thread
    float mixTarget = 1.0f;             // the wet fraction "Enabled" and "Mix" gave at mixTargetChanges
    std::uint32_t mixTargetChanges = 0; // (core/ParameterChanges.h); audio thread
    bool mixTargetKnown = false;
    // The master's modulation pass last ran at this count with no modulator running, leaving every
    // published parameter at its plain value with no modulation; audio thread.
    std::uint32_t modPassChanges = 0;
    bool modPassAtRest = false;
    std::atomic<float> fadeLevelDb { 0.0f };
    std::atomic<float> midiInLevel { 0.0f }, midiOutLevel { 0.0f };
    std::atomic<int> droppedMidiEvents { 0 };
    std::atomic<int> openDisplays { 0 };
    bool editorHiddenByHost = false; // message thread
    InternalPlugin* runInside = nullptr;
    bool dryCopied = true; // audio thread
    int midiRoom = 0; // bytes each road MIDI buffer holds (prepareToPlay); audio thread
    HeldNotes heldNotes;
    std::atomic<float> cpuLoad { 0.0f };
    std::atomic<bool> isMaster { false };

    juce::AudioBuffer<float> workBuffer, dryBuffer;
    juce::MidiBuffer localMidi, scratchMidi, pieceMidi, pieceOutMidi;

    juce::ChangeBroadcaster presetListBroadcaster; // outlives the threads below, which use it
    std::unique_ptr<PresetLibrary> presetLibrary;
    std::unique_ptr<PlugLoadSave> loadSaveThread;
    std::unique_ptr<PresetSearcher> presetSearcher;
    std::unique_ptr<Preset_Scanner> presetScanner;
    std::unique_ptr<PresetUploader> presetUploader;

    // Windows opened for this processor (message thread); a window deleted elsewhere reads as null.
    juce::Array<juce::Component::SafePointer<juce::Component>> openWindows;

    // Work the audio thread leaves for the message thread.
    std::atomic<int> pendingPresetSteps { 0 };
    std::atomic<bool> defaultPresetRequested { false }, changeMessageRequested { false }, sceneReadyRequested { false };

    // The scene hand-over. "state" and "preset" are swapped under stateTreeLock (hosts call in on
    // their own threads); each stored scene gets a new generation, and the one handed to the
    // load/save thread is remembered, so a scene is in flight while the two differ.
    mutable juce::CriticalSection stateTreeLock;
    std::atomic<juce::uint32> storedSceneGeneration { 0 }, handedSceneGeneration { 0 };
    std::atomic<bool> sceneHandOff { false };   // audio thread: the fade is done, the load not begun
    // A scene applied with no blocks running skipped the fade down; the next block starts from dry
    // all the same, so that the stages' ramps to the scene's values run under the fade back up.
    std::atomic<bool> fadeInFromDry { false };
    std::atomic<juce::int64> lastBlockTicks { 0 }; // start of the last block (high-resolution ticks)
    // While this processor's block runs, its start, for the processors it runs; audio thread.
    bool blockInProgress = false;
    juce::int64 blockStartTicks = 0;
    const juce::int64 createdTicks = juce::Time::getHighResolutionTicks();

    // Values a host restore put in place at once: scene passes leave them alone, for the scene of
    // this generation. sceneValuesLock orders those writes against a pass's: whichever comes later
    // is the newer scene's.
    juce::CriticalSection sceneValuesLock;
    std::atomic<juce::uint32> hostValuesGeneration { 0xffffffffu };
    juce::Array<const ParameterValueObject*> valuesLeftToOwner;
    bool applyingSceneAtOnce = false;

    // Host notifications raised off the message thread (latency, parameter info, program, state).
    std::atomic<int> hostDisplayRequests { 0 };

    // Settings and starts that wait for the load/save thread to be idle.
    std::atomic<bool> settingsLoadCompleted { false }, settingsLoadDeferred { false }, sceneStartDeferred { false };
    std::atomic<bool> settingsLoadInterrupted { false }; // a settings load was stopped before its end
    juce::Result lastSettingsSaveResult { juce::Result::fail ("not saved yet") };

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};

/** The processor's worker "Plug Load-Save Thread": mode 0 loads the product settings, mode 2 applies
    a stored scene once the output has faded to the dry input, mode 3 saves the current preset. A run
    holds the processor's preset lock throughout and checks often whether it should exit, so stopping
    it never needs a forced kill. It never stops itself.

    Threads: begin and stopThread on the message thread; the flags are read anywhere. */
class InternalPlugin::PlugLoadSave : public juce::Thread
{
public:
    explicit PlugLoadSave (InternalPlugin& owner);
    ~PlugLoadSave() override;

    /** Sets the mode and the tree and starts the run; the loading or saving flag is raised before the
        thread starts, so there is no moment in which a requested load is not reported. A scene
        carries the generation it was stored with. The thread must not be running. Message thread. */
    void begin (int newMode, juce::ValueTree newTree, juce::uint32 sceneGeneration = 0);

    /** Asks a run under way to end and waits for it, however long that takes. Never the framework's
        stopThread: it kills a thread that outlasts its time-out, and a run killed while it holds
        presetLock leaves that lock taken for good. Any thread but this one. */
    void stopAndWait();

    /** Applies scene on the calling thread: modulator slots, parameters, stages, session and the
        subclass's scene. Values a host restore of this generation put in place and those left to
        the owner are not touched, and no parameter is touched once a newer scene is stored. The run
        calls it after the fade; applySceneAtOnce calls it directly while no run is under way. */
    void applyScene (juce::ValueTree scene, juce::uint32 sceneGeneration);

    void run() override;

    std::atomic<int> mode { 0 };
    juce::ValueTree tree;

    /** True while a run that loads (mode 0 or 2) is under way. Any thread. */
    bool isLoadingNow() const noexcept { return loading.load(); }
    bool isSavingNow() const noexcept { return saving.load(); }

    /** True while a mode 2 run is under way. Any thread; audio thread. */
    bool isSceneLoadingNow() const noexcept { return sceneLoading.load(); }

    /** True while a mode 0 run (the settings load) is under way. Any thread. */
    bool isSettingsLoadingNow() const noexcept { return loading.load() && mode.load() == 0; }

private:
    void loadSettingsPass();
    void applyScenePass();
    void applyModSlots (juce::ValueTree scene);

    InternalPlugin& owner;
    std::atomic<bool> loading { false }, saving { false }, sceneLoading { false };
    juce::uint32 generation = 0;
};

/** The processor's preset-library worker "Preset Searching", one per processor. Each start runs
    one job, chosen by mode: 0 searches the processor's preset records, 1 is the quick refresh of
    the preset folders and the name list, 2 the deep refresh, which completes and cleans the
    content library's preset records of this plug-in once, in the master only. A finished quick
    refresh leaves mode 3, for which a run does nothing. A 400 ms timer starts the deep refresh as
    soon as the thread is idle and stops once it is done, or at a tick that finds the processor
    not the master (becoming the master starts it again).

    The owner outlives the thread: its destructor stops the searcher before anything else goes.
    Stopping signals the thread and joins it, never kills it: every job checks threadShouldExit per
    file and per record and holds no lock across a wait. The processor's "presets" list and the
    library's records are walked and changed only under the library's libraryLock, the name list
    only through the preset library; merges into records skip their work while another thread
    holds the preset lock.

    Threads: construction, the timer, triggerSearch, startQuickRefresh and stop on the message
    thread; run on "Preset Searching". The search results tree is appended to on "Preset
    Searching": read it once isThreadRunning is false. */
class InternalPlugin::PresetSearcher : public juce::Thread,
                                       private juce::Timer
{
public:
    explicit PresetSearcher (InternalPlugin* owner);
    ~PresetSearcher() override;

    void run() override;

    /** Stops any running job (joining it), then searches the processor's preset records for the
        words of params' search text and appends copies of the matches to results. Message thread. */
    void triggerSearch (const SearchParameters& params, juce::ValueTree results);

    /** Starts a quick refresh at normal priority unless the thread runs. Message thread. */
    void startQuickRefresh();

    /** The processor has become the master: the timer ticks again until the deep refresh is done
        (never after stop). */
    void becameMaster();

    /** Stops the timer and the thread for good, joining the thread. Message thread. */
    void stop();

    /** Whether the deep refresh has run to its end. Any thread. */
    bool isDeepRefreshDone() const noexcept { return deepRefreshDone.load(); }

    /** Whether the 400 ms timer still ticks. Message thread. */
    bool isTicking() const { return isTimerRunning(); }

    static constexpr int searchMode = 0, quickRefreshMode = 1, deepRefreshMode = 2, refreshedMode = 3;
    static constexpr int tickMs = 400;
    std::atomic<int> mode { searchMode };

    /** The keys a search looks at, in order. */
    static const juce::StringArray& searchKeys();

    /** The words of a search text: split at white space, a quoted phrase kept as one word (without
        its quotes); empty words are dropped. */
    static juce::StringArray searchWords (const juce::String& text);

    /** Whether one of the search keys of record contains one of words, ignoring case. */
    static bool matches (const juce::ValueTree& record, const juce::StringArray& words);

private:
    void timerCallback() override;

    /** Signals the thread to exit and waits for it to end, however long that takes. */
    void stopAndJoin();

    void search();
    void deepRefresh();
    void refreshRecordFromFile (juce::ValueTree record);
    void cleanList (juce::ValueTree list);

    InternalPlugin* owner;
    SearchParameters searchParams; // message thread while the thread is idle; then the thread's
    juce::ValueTree results;       // likewise
    std::atomic<bool> deepRefreshDone { false };
    bool stopped = false; // message thread
};

