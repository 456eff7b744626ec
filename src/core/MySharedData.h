#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

#include "core/CustomPlayHead.h"
#include "core/SharedMidiRing.h"

class MidiParam;
class InternalPlugin;
class AutoMod;
class LibraryManager;
class CrashHandler;

/** The one object every processor, editor and service of a process shares: the signed-in user's
    data and its file, the per-product settings read from disk, the registry of live processors
    with the focused processor and modulator, the transport, the shared sample rate and block size,
    the ring of recent MIDI messages, the process-wide switches, the command manager, the content
    library, three generated textures and the known-plug-in list. Its construction installs the
    crash handler and the waiting installers.

    Reach it only through juce::SharedResourcePointer<MySharedData>: the first holder creates it,
    the last one destroys it (and the user data are written then). The framework builds and
    destroys it while holding the pointer's own lock, so nothing its constructor or destructor
    creates may take a SharedResourcePointer<MySharedData>, and no member may hold one.

    Threads: the message thread for everything, except
    - the switches, the shared sample rate and block size, the transport and the MIDI ring, which
      the audio thread reads (and, for the transport and the ring, writes) without a lock: they are
      atomics or lock-free structures;
    - registerInstance, deregisterInstance and getRegisteredInstances, which hold the registry lock
      and may run on any thread but the audio thread. */
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget,
                     public juce::ValueTree::Listener,
                     public juce::ChangeBroadcaster
{
public:
    enum CommandIDs
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208
    };

    enum Texture
    {
        softSquareTexture,  // 128 x 128 single channel, brighter toward the centre
        colourNoiseTexture, // 128 x 128 opaque random colours
        greyNoiseTexture    // 256 x 256 single channel random levels
    };

    /** Saves of the user data requested sooner than this after creation wait until it has passed. */
    static constexpr juce::uint32 userDataSaveDelayMs = 10000;

    /** After that, the user file is written at most once in this time while changes keep coming;
        the changes between are carried by the next write. */
    static constexpr juce::uint32 userDataWriteIntervalMs = 1000;

    MySharedData();
    ~MySharedData() override;

    //==============================================================================
    // User data. Message thread.

    /** The shared "userData" tree (a handle on the one tree, not a copy). */
    juce::ValueTree getUserData() const { return userData; }

    /** Reads Settings / "user" into the user data (the constructor does this). */
    void loadUserData();

    /** Writes the user data to Settings / "user", replacing the file in one step. A request in the
        first seconds after creation, or sooner than userDataWriteIntervalMs after the last write, is
        remembered and carried out when that time has passed, or at destruction, whichever comes
        first. A write never changes the tree it writes. */
    void saveUserData();

    /** How many times the user file has been written by this object. */
    int getUserFileWriteCount() const noexcept { return userFileWrites; }

    /** Copies a server reply into the user data: its properties onto the root, and each of its
        children in place of the root's children of the same type. Keys named "password" or
        containing "token" are left out, so they never reach the user file. */
    void update_ML_UserData (const juce::ValueTree& reply);

    /** Forgets the signed-in user, writes the emptied user data and deletes the cached profile picture. */
    void logout();

    int getUserId() const;
    bool is_Logged_In() const;
    juce::String getEmail() const;
    juce::String getUserName() const;
    float getUserBalance() const;
    void setUserBalance (double balance);

    static juce::String getCurrentProductName();
    static float getCurrentProductVersion();

    /** The child of the user data named by name kept to ASCII letters, digits and '_', created
        when missing; invalid when nothing of the name remains. */
    juce::ValueTree getProductNode (const juce::String& name);
    juce::ValueTree getProductNode();

    juce::Rectangle<int> getSavedBounds (const juce::String& name);
    void setSavedBounds (const juce::String& name, juce::Rectangle<int> bounds);

    /** True when the user's e-mail is one of the configured administrator identities. */
    bool isUserAdmin() const;

    /** The folder the user last worked in: the desktop until the user data name another. */
    juce::String getDirectory() const { return directory; }
    void setDirectory (const juce::String& newDirectory) { directory = newDirectory; }

    juce::File getUserDataFile() const;

    //==============================================================================
    // Per-product settings. Any thread holding getSettingsLock(): every instance's load/save thread
    // reads them as well as the message thread.

    /** The "ALLSettings" child for a product, read from Settings / (name + ".settings") on the first
        request. A damaged file leaves the child empty; an empty name gives an invalid tree. */
    juce::ValueTree getSettingsFor (const juce::String& name);

    /** One per process, guarding the settings trees and their reading. */
    static juce::CriticalSection& getSettingsLock();

    juce::ValueTree getAllSettings() const { return allSettings; }

    //==============================================================================
    // Processors and focus.

    /** Adds the processor unless it is already registered. Any thread but the audio thread. */
    void registerInstance (InternalPlugin* processor);

    /** Removes every entry of the processor. Any thread but the audio thread. */
    void deregisterInstance (InternalPlugin* processor);

    /** A copy of the registry. Any thread but the audio thread. */
    juce::Array<InternalPlugin*> getRegisteredInstances() const;

    /** Remembers the processor (weakly; null clears) and tells every registered processor that the
        focus changed. Message thread. */
    void setFocused (const juce::WeakReference<InternalPlugin>& processor);
    InternalPlugin* getFocused() const { return focusedProcessor.get(); }

    /** Remembers the modulator (weakly) and sends a change message, unless it is already the
        focused one. Message thread. */
    void setFocusedMod (const juce::WeakReference<AutoMod>& modulator);
    AutoMod* getFocusedMod() const { return focusedMod.get(); }

    /** Forgets the focused modulator without a change message (the modulation row's pin button). */
    void clearFocusedModQuietly() { focusedMod = juce::WeakReference<AutoMod>(); }

    //==============================================================================
    // Switches: read anywhere, the audio thread included.
    std::atomic<bool> debugView { false };
    std::atomic<bool> noGraphPainting { false };   // "No Graph Painting"
    std::atomic<bool> noAudioProcessing { false }; // "No Audio Processing"

    /** The parameter last pressed on any widget (weak; message thread). No change message is sent:
        its readers poll. */
    juce::WeakReference<MidiParam> focusedParam;

    // Modulator linking (message thread): on while a modulator tile links parameters.
    bool modLinkMode = false;
    juce::Colour modLinkColour { juce::Colours::blue };

    //==============================================================================
    // Transport, device setup and MIDI.

    /** The process's transport. Written once per block by the master processor's audio thread. */
    CustomPlayHead& getPlayHead() noexcept { return playHead; }

    /** The shared sample rate and block size. Any thread, the audio thread included. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return blockSize.load (std::memory_order_relaxed); }

    /** Stores the rate and block size the host prepared with. Any thread. */
    void setSampleRateAndBlockSize (double newSampleRate, int newBlockSize) noexcept;

    /** The device setup with the shared sample rate and block size. Message thread. */
    juce::AudioDeviceManager::AudioDeviceSetup getDeviceSetup() const;

    /** The length of one bar in samples at the shared sample rate and the transport's tempo and
        time signature (numerator limited to 2..20); 44100 without a rate or a time signature. */
    int getMeasureLengthSamples() const;

    /** The ring of recent MIDI messages; store() is for the audio thread. */
    SharedMidiRing& getMidiRing() noexcept { return midiRing; }

    /** The audio device manager, created without opening a device on the first request. */
    juce::AudioDeviceManager& getDeviceManager();

    /** Opens an audio device (the saved one of the product's settings, else the default). */
    void initAudioDevice (int inputs, int outputs);

    const juce::Array<juce::MidiDeviceInfo>& getMidiInputs() const noexcept { return midiInputs; }
    const juce::Array<juce::MidiDeviceInfo>& getMidiOutputs() const noexcept { return midiOutputs; }

    //==============================================================================
    // Services. Message thread.

    LibraryManager& getLibrary() const noexcept { return *library; }
    juce::ApplicationCommandManager& getCommandManager() const noexcept { return *commandManager; }
    const juce::Image& getTexture (Texture which) const noexcept;

    /** The same texture to draw into, for a user that finds it gone (message thread). */
    juce::Image& getTextureForRedraw (Texture which) noexcept;

    /** A fresh soft-square texture: ten nested rounded squares, each more opaque than the last. */
    static juce::Image makeSoftSquareTexture();

    /** Makes a StyleSheet the default look and feel again when something else replaced it. */
    void refreshStyleSheet();

    //==============================================================================
    // Hosted plug-in list. Message thread.

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    juce::KnownPluginList& getKnownPluginList() noexcept { return knownPlugins; }

    /** appDir / "plugins_nonNative.xml", rewritten whenever the list changes. */
    static juce::File getPluginListFile();

    /** Settings / "RecentlyCrashedPluginsList": plug-ins that crashed while being scanned. */
    static juce::File getCrashedPluginsFile();

    /** Creates the list file when missing and rebuilds the list from it when it parses. */
    void loadPluginList();
    void clearPluginList();
    juce::Array<juce::PluginDescription> getEffectsList() const;
    juce::Array<juce::PluginDescription> getInstrumentsList() const;

    //==============================================================================
    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // juce::ChangeListener
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // juce::ValueTree::Listener
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    struct DeferredSave : public juce::Timer
    {
        explicit DeferredSave (MySharedData& o) : owner (o) {}
        void timerCallback() override;
        MySharedData& owner;
    };

    void checkForNewInstallers();
    void buildTextures();
    void writeUserFile();
    void savePluginList();
    void deviceManagerChanged();

    juce::ValueTree userData { "userData" };
    juce::ValueTree allSettings { "ALLSettings" };

    juce::WeakReference<InternalPlugin> focusedProcessor;
    juce::WeakReference<AutoMod> focusedMod;
    juce::Array<InternalPlugin*> registeredProcessors;
    juce::CriticalSection registryLock;

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;

    SharedMidiRing midiRing;
    CustomPlayHead playHead;

    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 512 };

    juce::Array<juce::MidiDeviceInfo> midiInputs, midiOutputs;
    juce::OwnedArray<juce::MidiBuffer> midiInputBuffers, midiOutputBuffers;

    juce::String directory;
    juce::Image textures[3];

    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<CrashHandler> crashHandler;

    bool loading = false;            // user data being replaced, cleared or stamped: no save
    bool userDataSavePending = false;
    const juce::uint32 createdAtMs;
    juce::uint32 lastWriteMs = 0;
    int userFileWrites = 0;
    DeferredSave deferredSave { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};
