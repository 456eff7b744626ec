#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "core/AudioNode.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/ObjectWithParamArray.h"
#include "engine/modulation/AutoMod.h"
#include "services/API_Adaptor.h"

#include <atomic>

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
      raises flags that this processor's message-thread timer collects.
    - scenePending, the CPU load and the MIDI levels are written on the audio thread and read
      anywhere. */
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener,
                       private juce::Timer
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

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return getCurrentPresetName(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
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
    virtual bool isPresetOwned() { return false; }
    virtual void setPresetOwned (bool) {}
    virtual bool isAssetOwned() { return false; }
    virtual void setAssetOwned (bool) {}
    virtual juce::String getCurrentPresetDebug() { return getCurrentPresetName(); }
    virtual void refreshPreset() {}
    virtual void uploadAssets (bool) {}
    void valueChanged (juce::Value&) override {}
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override {}

    /** The processor's own editor component; the caller owns it. */
    virtual juce::Component* createNativeUI() = 0;
    virtual juce::Component* getDebugView();
    virtual void loadAudio (juce::File) {}
    virtual void settingsLoaded (juce::ValueTree) {}
    virtual void API_InfoFinished (API_Adaptor::Response) {}
    virtual void API_DownloadFinished (API_Adaptor::Response) {}
    virtual void loadSettings() {}
    virtual void saveSettings() {}
    virtual void loadScene (juce::ValueTree) {}
    virtual void saveScene (juce::ValueTree) {}
    virtual void loadSession (juce::ValueTree) {}
    virtual void saveSession (juce::ValueTree) {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}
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
    void launchPresetScanner (int mode);
    void stopLoadThreads();
    void setDirty (bool);
    void focus();
    bool isFocused() const;
    void showAutomation (MidiParam* param, int slot);

    /** The processor type code, reported as the plug-in description's unique id. */
    int getTypeCode() const noexcept { return typeCode; }

    /** Fraction of real time the last block took (blocks over 64 samples). Any thread. */
    float getCpuLoad() const noexcept { return cpuLoad.load (std::memory_order_relaxed); }
    float getMidiInputLevel() const noexcept { return midiInLevel.load (std::memory_order_relaxed); }
    float getMidiOutputLevel() const noexcept { return midiOutLevel.load (std::memory_order_relaxed); }

    /** The output fade's current level in dB (0 processed, -100 dry). Any thread. */
    float getFadeLevelDb() const noexcept { return fadeLevelDb.load (std::memory_order_relaxed); }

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
    void setRecordMods (bool shouldRecord) { recordMods = shouldRecord; }
    int getNumMods() const { return modSlots.size(); }
    int getNumModStates() const;

    /** Announces every change of the slot list. */
    juce::ChangeBroadcaster slotListBroadcaster;

    /** The scene-load handshake's broadcasters. */
    juce::ChangeBroadcaster sceneReadyBroadcaster, presetSaveBroadcaster;

    //==============================================================================
    // Preset operations the road and the slots use (the preset library fills them in)

    virtual void loadPreset (const juce::String& name, bool force);
    virtual void nextPreset();
    virtual void prevPreset();

    /** Host-facing program-change and default-preset requests the audio thread raised and the
        message thread has not collected yet. Any thread. */
    int getPendingPresetSteps() const noexcept { return pendingPresetSteps.load(); }

    // Values the subclasses and the scene code share.
    juce::ValueTree packs { "packs" }, presets { "presets" }, meta { "meta" }, state { "state" },
        settings { "settings" }, preset { "preset" };
    std::atomic<bool> scenePending { false };
    bool defaultPresetCheck = true;
    juce::String defaultPresetName { "Default" };
    std::atomic<bool> stateWasSet { false };
    juce::CriticalSection loadSaveLock;

protected:
    /** Processes one piece no longer than the prepared block size. Audio thread. */
    void processPiece (juce::AudioBuffer<float>&, juce::MidiBuffer&);

    /** Meters MIDI, steps presets, feeds the learners, and in the master evaluates the modulators
        and applies them to every parameter. Audio thread. */
    void processMods (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi);

    /** The master's dry/wet mix against the dry copy, with the 5 ms mix ramp. Audio thread. */
    void mixToBuffer (juce::AudioBuffer<float>& work);

    /** The master's MIDI output and output activity level. Audio thread. */
    void processMidiOut (juce::MidiBuffer& out, juce::MidiBuffer& in, int numSamples);

    /** Raises a change message for the message thread to send. Any thread. */
    void requestChangeMessage() noexcept { changeMessageRequested.store (true); }

    int typeCode = -1;
    bool hostSync = true;
    float currentSampleRate = 44100.0f;
    int preparedBlockSize = 0;

    juce::ReferenceCountedArray<AutoMod, juce::CriticalSection> modSlots;
    juce::Array<AutoMod::ModState::Ptr> modStates;
    juce::CriticalSection stateLock;
    bool recordMods = false;
    int lastProgramChange = -1;

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor webClient;
    AudioNode inNode { "in" }, outNode { "out" };

private:
    friend class PlugLoadSave;

    void timerCallback() override;
    void configureBuiltInParameters();

    /** Brings the evaluation records in line with the slots: one record per slot, attached to the
        slot's modulator. Takes the slot lock, then the state lock. Message or load/save thread. */
    void syncModStates();
    void shiftModAmountsDown (int fromPosition);
    AutoMod::Ptr makeModulator (AutoMod::MOD_TYPE kind) const;
    void applyFade (juce::AudioBuffer<float>& work, int numSamples);
    static void softClip (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void meterMidiInput (const juce::MidiBuffer& midi) noexcept;

    std::unique_ptr<MidiParam> recordLengthParam, recordSyncParam, enabledParam, mixParam, liveParam;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputFade, mixRamp;
    std::atomic<float> fadeLevelDb { 0.0f };
    std::atomic<float> midiInLevel { 0.0f }, midiOutLevel { 0.0f };
    juce::MidiKeyboardState keyboardState;
    std::atomic<float> cpuLoad { 0.0f };
    std::atomic<bool> isMaster { false };

    juce::AudioBuffer<float> workBuffer, dryBuffer;
    juce::MidiBuffer localMidi, scratchMidi, pieceMidi, pieceOutMidi;

    std::unique_ptr<PlugLoadSave> loadSaveThread;
    std::unique_ptr<PresetSearcher> presetSearcher;
    std::unique_ptr<Preset_Scanner> presetScanner;

    // Work the audio thread leaves for the message thread.
    std::atomic<int> pendingPresetSteps { 0 };
    std::atomic<bool> defaultPresetRequested { false }, changeMessageRequested { false }, sceneReadyRequested { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};

/** The worker that loads the product settings (mode 0) and applies stored scenes (mode 2). */
class InternalPlugin::PlugLoadSave : public juce::Thread
{
public:
    explicit PlugLoadSave (InternalPlugin& owner);
    ~PlugLoadSave() override;

    void run() override;

    std::atomic<int> mode { 0 };
    juce::ValueTree tree;

    /** True while a run that loads (mode 0 or 2) is under way. Any thread. */
    bool isLoadingNow() const noexcept { return loading.load(); }
    bool isSavingNow() const noexcept { return saving.load(); }

private:
    InternalPlugin& owner;
    std::atomic<bool> loading { false }, saving { false };
};

/** Local preset search and preset-library maintenance, driven by a 400 ms timer. Idle until the
    preset library lands. */
class InternalPlugin::PresetSearcher : public juce::Thread,
                                       private juce::Timer
{
public:
    explicit PresetSearcher (InternalPlugin* owner);
    ~PresetSearcher() override;

    void run() override {}

private:
    void timerCallback() override {}

    InternalPlugin* owner;
};

/** Bulk refresh, download and export of presets, started only from the administrator menu. Idle
    until the preset library lands. */
class InternalPlugin::Preset_Scanner : public juce::Thread
{
public:
    explicit Preset_Scanner (InternalPlugin* owner);

    void run() override {}

    std::atomic<int> mode { 0 };

private:
    InternalPlugin* owner;
};
