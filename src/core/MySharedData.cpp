/*
 * Holds the state the rest of the program shares: the account tree, settings per product, audio
 * device setup, plugin list, processor registry, focus and a few drawn textures. The account tree
 * is loaded before its listener is attached; from then on a property change comes back through
 * valueTreePropertyChanged to saveUserData, which spaces out the file writes, and the destructor
 * writes one last time. Methods that edit several account fields set the loading flag to mute that
 * path, make their edits under the account lock and then ask for one save. Changes of the plugin
 * list and the audio device arrive through changeListenerCallback.
 */
#include "core/MySharedData.h"

#include "core/AtomicFileWriter.h"
#include "core/BrowserLauncher.h"
#include "core/CrashHandler.h"
#include "core/FileChecks.h"
#include "core/FolderLayout.h"
#include "core/InstallerUnpacker.h"
#include "core/QuietLog.h"
#include "core/SafeValueTreeReader.h"
#include "core/Theme.h"
#include "core/ServiceConfig.h"
#include "core/pluginListPanel.h"
#include "services/API_Adaptor.h"
#include "services/libraryManager.h"

#include <cmath>
#include <limits>

// The processor base tells its processors about focus changes; until it is part of the build the
// registry only keeps the pointers.
#if __has_include("core/InternalPlugin.h")
 #include "core/InternalPlugin.h"
 #define HOLLOWTAP_HAS_PROCESSOR_BASE 1
#else
 // With 0, setFocused still stores the focused processor but calls none of the registered ones.
 #define HOLLOWTAP_HAS_PROCESSOR_BASE 0
#endif

namespace
{
    const juce::Identifier idProperty ("id");
    const juce::Identifier hubIdProperty ("hub_id");
    const juce::Identifier emailProperty ("email");
    const juce::Identifier nameProperty ("name");
    const juce::Identifier userNameProperty ("user_name");
    const juce::Identifier balanceProperty ("balance");
    const juce::Identifier directoryProperty ("directory");
    const juce::Identifier versionProperty ("version");
    const juce::Identifier widthProperty ("width");
    const juce::Identifier heightProperty ("height");
    const juce::Identifier audioDeviceProperty ("audioDevice");

    // getProductNode drops every character outside this set, so names that differ only in spaces
    // or punctuation share one node.
    constexpr const char* productNodeCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
}

//==============================================================================
MySharedData::MySharedData()
    : createdAtMs (juce::Time::getMillisecondCounter())
{
    installDefaultTheme();

    directory = desktopDir().getFullPathName();
    // These values stand until a device is opened or setSampleRateAndBlockSize is called, so
    // readers find a usable rate from the start.
    deviceSetup.sampleRate = 44100.0;
    deviceSetup.bufferSize = 512;
    setSampleRateAndBlockSize (deviceSetup.sampleRate, deviceSetup.bufferSize);

    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    // Registering calls getAllCommands and getCommandInfo on this object, so both must work this
    // early in construction.
    commandManager->registerAllCommandsForTarget (this);
    commandManager->setFirstCommandTarget (this);

    library = std::make_unique<LibraryManager>();

    knownPlugins.addChangeListener (this);

    crashHandler = std::make_unique<CrashHandler> (appDir().getChildFile ("crashLog"));

    loadUserData();
    // Attached only after loading, so filling the tree from disk does not count as an edit.
    userData.addListener (this);

    checkForNewInstallers();
    buildTextures();
}

MySharedData::~MySharedData()
{
    // A deferred save must not fire during teardown; whatever it was waiting to store goes out
    // with writeUserFile below.
    deferredSave.stopTimer();

    // A list change still in the queue would otherwise never reach its file.
    knownPlugins.dispatchPendingMessages();
    // The dispatch above reaches savePluginList through this listener, so it may be detached only
    // afterwards.
    knownPlugins.removeChangeListener (this);

    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (this);

    userData.removeListener (this);
    // Written whether or not a save is pending, because the directory is stamped only at write
    // time and changing it does not notify the tree's listener.
    writeUserFile();

    for (auto& texture : textures)
        texture = {};

    library.reset();
    commandManager.reset();
    deviceManager.reset();

    // Last: the host's own crash handling comes back only once nothing of ours runs any more.
    crashHandler.reset();
}

//==============================================================================
juce::File MySharedData::getUserDataFile() const
{
    return settingsDir().getChildFile ("user");
}

// Replaces the whole account tree with the stored one. If nothing valid can be read, the tree
// stays empty, which the rest of the class treats as signed out.
void MySharedData::loadUserData()
{
    const auto file = getUserDataFile();

    if (! file.exists())
        file.create();

    {
        const juce::ScopedValueSetter<bool> replacing (loading, true);
        const auto stored = SafeValueTreeReader::readFromFile (file);
        const juce::ScopedLock account (API_Adaptor::getUserDataLock());

        userData.removeAllChildren (nullptr);
        userData.removeAllProperties (nullptr);

        if (stored.isValid())
            userData.copyPropertiesAndChildrenFrom (stored, nullptr);
    }

    const auto storedDirectory = userData[directoryProperty].toString();

    // juce::File expects a full path, so the text is tested before a File is made from it. A
    // folder that has since disappeared is ignored and the current directory stays, on the first
    // load the desktop.
    if (juce::File::isAbsolutePath (storedDirectory) && juce::File (storedDirectory).isDirectory())
        directory = storedDirectory;

    {
        // Muted because the stamp alone is no reason to write the file; it reaches the disk with
        // the next save.
        const juce::ScopedValueSetter<bool> stamping (loading, true);
        getProductNode().setProperty (versionProperty, getCurrentProductVersion(), nullptr);
    }
}

// Writes the user file now, or arranges for one later write when it is too soon after construction
// or after the previous write. Callers can therefore ask for a save after each change without
// counting them.
void MySharedData::saveUserData()
{
    // Unsigned arithmetic keeps the differences right across a wrap of the counter.
    const auto now = juce::Time::getMillisecondCounter();
    const auto sinceCreation = now - createdAtMs;
    // For example, a last write at 4294967290 and a counter now at 5 give 11 ms, not a huge or
    // negative number.
    const auto sinceWrite = now - lastWriteMs;
    juce::uint32 wait = 0;

    // The start-up delay is checked first. The write interval applies only once something was
    // written, since lastWriteMs has no meaning before that.
    if (sinceCreation < userDataSaveDelayMs)
        wait = userDataSaveDelayMs - sinceCreation;
    else if (userFileWrites > 0 && sinceWrite < userDataWriteIntervalMs)
        wait = userDataWriteIntervalMs - sinceWrite;

    if (wait > 0)
    {
        // A burst of changes (a sign-out clearing the tree one property at a time) is one write.
        userDataSavePending = true;

        // A running timer is left alone: restarting it on each change would let a steady stream of
        // edits postpone the save for ever. The extra millisecond makes sure the wait is over when
        // it fires.
        if (! deferredSave.isTimerRunning())
            deferredSave.startTimer ((int) wait + 1);

        return;
    }

    writeUserFile();
}

void MySharedData::DeferredSave::timerCallback()
{
    // Stopped before saving, because saveUserData starts the timer only when it is not running and
    // may need to wait again.
    stopTimer();

    // The flag is already clear when another call wrote the file in the meantime; then there is
    // nothing left to do.
    if (owner.userDataSavePending)
        owner.saveUserData();
}

void MySharedData::writeUserFile()
{
    // Web workers read the account fields under the account lock; stamp and copy under it, and
    // write the copy outside it.
    // The folder is stamped on the copy: a save that changed the tree it saves would ask for
    // another save, and one of a caller that is emptying the tree would never end.
    juce::ValueTree snapshot;
    {
        const juce::ScopedLock account (API_Adaptor::getUserDataLock());
        snapshot = userData.createCopy();
    }

    snapshot.setProperty (directoryProperty, directory, nullptr);
    // Booked before the write is tried, so a failed write also starts the interval. The failure is
    // logged, and the next change or the destructor writes again.
    userDataSavePending = false;
    lastWriteMs = juce::Time::getMillisecondCounter();
    ++userFileWrites;

    const auto result = AtomicFileWriter::write (getUserDataFile(), [&snapshot] (juce::OutputStream& out)
    {
        snapshot.writeToStream (out);
        return true;
    }, 16384, 0600); // the account's file is the user's alone

    if (result.failed())
    {
        logIfListened (result.getErrorMessage());
    }
}

// Hears property changes in the root and in any node below it; == on trees compares identity, not
// content. Adding or removing children does not come through here, so methods that do so call
// saveUserData themselves.
void MySharedData::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (! loading && (tree == userData || tree.isAChildOf (userData)))
        saveUserData();
}

namespace
{
/** Reply keys that must never reach the user file: passwords and tokens of any kind. */
bool isSecretKey (const juce::Identifier& name)
{
    // Case is ignored in both tests. A password key must match as a whole, while token may stand
    // anywhere in the name, as in AccessToken or token_type.
    return name.toString().equalsIgnoreCase ("password") || name.toString().containsIgnoreCase ("token");
}

// Works through all levels of the tree. A ValueTree is a handle, so the by-value parameter still
// edits the caller's tree; counting down keeps the remaining indices right after a removal.
void removeSecrets (juce::ValueTree tree)
{
    for (int i = tree.getNumProperties(); --i >= 0;)
        if (const auto name = tree.getPropertyName (i); isSecretKey (name))
            tree.removeProperty (name, nullptr);

    for (auto child : tree)
        removeSecrets (child);
}
} // namespace

// Merges a server reply into the account tree: properties overwrite those of the same name and
// others stay, while a child replaces the existing children of its type as a whole. A reply that
// is the account tree itself, or part of it, is ignored.
void MySharedData::update_ML_UserData (const juce::ValueTree& received)
{
    if (! received.isValid() || received == userData || received.isAChildOf (userData))
        return;

    // Copied because removeSecrets edits in place and the caller may still need the secrets in its
    // own tree.
    const auto reply = received.createCopy();
    removeSecrets (reply);

    {
        // One save for the whole reply, not one per property.
        const juce::ScopedValueSetter<bool> merging (loading, true);
        const juce::ScopedLock account (API_Adaptor::getUserDataLock());

        for (int i = 0; i < reply.getNumProperties(); ++i)
        {
            const auto name = reply.getPropertyName (i);
            userData.setProperty (name, reply[name], nullptr);
        }

        for (const auto& child : reply)
        {
            int insertAt = -1;

            // Counting down leaves insertAt at the lowest index removed, so the new child takes
            // the place of the first old one. With children A, B, C, B and a reply holding B,
            // indices 3 and 1 are removed and the result is A, B, C. With no match, -1 appends.
            for (int i = userData.getNumChildren(); --i >= 0;)
            {
                if (userData.getChild (i).hasType (child.getType()))
                {
                    userData.removeChild (i, nullptr);
                    insertAt = i;
                }
            }

            // A tree can have only one parent and this child still belongs to the reply, so a copy
            // is added.
            userData.addChild (child.createCopy(), insertAt, nullptr);
        }
    }

    saveUserData();
}

// Empties the account tree, product nodes with their window sizes included; getProductNode creates
// those again on demand.
void MySharedData::logout()
{
    {
        const juce::ScopedValueSetter<bool> clearing (loading, true);
        const juce::ScopedLock account (API_Adaptor::getUserDataLock());
        userData.removeAllChildren (nullptr);
        userData.removeAllProperties (nullptr);
    }

    // The next user to sign in must not see this one's picture.
    settingsDir().getChildFile ("Profile Image.jpeg").deleteFile();
    saveUserData();
}

int MySharedData::getUserId() const
{
    return (int) userData.getProperty (idProperty, -1);
}

// Either kind of identity is enough: a numeric id or a hub id. An id of -1 counts as none.
bool MySharedData::is_Logged_In() const
{
    return getUserId() != -1 || userData.hasProperty (hubIdProperty);
}

// Falls back from the email to the hub id and then to the shared anonymous address, which
// isUserAdmin relies on to recognise that nobody is signed in.
juce::String MySharedData::getEmail() const
{
    if (userData.hasProperty (emailProperty))
        return userData[emailProperty].toString();

    if (userData.hasProperty (hubIdProperty))
        return userData[hubIdProperty].toString();

    return ServiceConfig::anonymousEmail();
}

juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty (nameProperty))
        return userData[nameProperty].toString();

    if (userData.hasProperty (userNameProperty))
        return userData[userNameProperty].toString();

    return {};
}

float MySharedData::getUserBalance() const
{
    if ((getUserId() == -1 && ! userData.hasProperty (hubIdProperty)) || ! userData.hasProperty (balanceProperty))
        return 0.0f;

    return (float) userData[balanceProperty];
}

void MySharedData::setUserBalance (double balance)
{
    {
        // Unmuted, the listener could start the file write while the account lock is still held,
        // and web workers would wait for the disk.
        const juce::ScopedValueSetter<bool> setting (loading, true);
        const juce::ScopedLock account (API_Adaptor::getUserDataLock());
        userData.setProperty (balanceProperty, balance, nullptr);
    }

    saveUserData();
}

juce::String MySharedData::getCurrentProductName()
{
    const juce::String name ("Hollowtap");
    return name.startsWith ("ML ") ? name.substring (3) : name;
}

float MySharedData::getCurrentProductVersion()
{
    return 0.2f;
}

// Finds or creates the child of the account tree for a product. The result is a handle, so setting
// a property on it edits the account tree and triggers a save. A name with no usable character
// gives an invalid tree.
juce::ValueTree MySharedData::getProductNode (const juce::String& name)
{
    const auto key = name.retainCharacters (productNodeCharacters);

    if (key.isEmpty())
        return {};

    auto node = userData.getChildWithName (key);

    if (! node.isValid())
    {
        node = juce::ValueTree (key);
        userData.appendChild (node, nullptr);
    }

    return node;
}

juce::ValueTree MySharedData::getProductNode()
{
    return getProductNode (getCurrentProductName());
}

// Only the size is kept: the position is always 0, 0, and a zero width or height means none was
// stored.
juce::Rectangle<int> MySharedData::getSavedBounds (const juce::String& name)
{
    const auto node = getProductNode (name);
    return { 0, 0, (int) node.getProperty (widthProperty, 0), (int) node.getProperty (heightProperty, 0) };
}

void MySharedData::setSavedBounds (const juce::String& name, juce::Rectangle<int> bounds)
{
    auto node = getProductNode (name);
    // Each of the two calls reaches the listener; saveUserData folds the second into a later
    // write.
    node.setProperty (widthProperty, bounds.getWidth(), nullptr);
    node.setProperty (heightProperty, bounds.getHeight(), nullptr);
}

bool MySharedData::isUserAdmin() const
{
    const auto email = getEmail();
    return email != ServiceConfig::anonymousEmail() && ServiceConfig::isAdministrator (email);
}

//==============================================================================
juce::CriticalSection& MySharedData::getSettingsLock()
{
    // A function-local static is built on first use, safely across threads, and is the same lock
    // for every caller.
    static juce::CriticalSection lock;
    return lock;
}

// Returns the cached tree of a product and reads its file only on the first request. The callers
// here hold getSettingsLock around it, as it may add to the shared tree.
juce::ValueTree MySharedData::getSettingsFor (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    if (auto existing = allSettings.getChildWithName (name); existing.isValid())
        return existing;

    juce::ValueTree settings (name);
    // Added before the read, so a missing or unreadable file leaves an empty cached tree and is
    // not tried again on each call.
    allSettings.appendChild (settings, nullptr);

    const auto folder = settingsDir();
    const auto file = folder.getChildFile (name + ".settings");

    // A name that is not a plain file name must not lead the read out of the settings folder.
    if (file.getParentDirectory() != folder)
        return settings;

    try
    {
        if (const auto stored = SafeValueTreeReader::readFromFile (file); stored.isValid())
            settings.copyPropertiesAndChildrenFrom (stored, nullptr);
    }
    catch (...)
    {
        // Out of memory while reading: the product starts from empty settings.
        settings.removeAllProperties (nullptr);
        settings.removeAllChildren (nullptr);
    }

    return settings;
}

//==============================================================================
void MySharedData::registerInstance (InternalPlugin* processor)
{
    const juce::ScopedLock lock (registryLock);
    registeredProcessors.addIfNotAlreadyThere (processor);
}

void MySharedData::deregisterInstance (InternalPlugin* processor)
{
    const juce::ScopedLock lock (registryLock);
    // The registry holds plain pointers, so a processor must be removed here before it is
    // destroyed.
    registeredProcessors.removeAllInstancesOf (processor);
}

juce::Array<InternalPlugin*> MySharedData::getRegisteredInstances() const
{
    const juce::ScopedLock lock (registryLock);
    // Returns a copy, so callers can loop over it without holding the lock.
    return registeredProcessors;
}

void MySharedData::setFocused (const juce::WeakReference<InternalPlugin>& processor)
{
    focusedProcessor = processor;

   #if HOLLOWTAP_HAS_PROCESSOR_BASE
    // Called outside the lock: a processor may ask the registry again from its handler.
    for (auto* registered : getRegisteredInstances())
        if (registered != nullptr)
            registered->globalFocusChanged();
   #endif
}

void MySharedData::setFocusedMod (const juce::WeakReference<AutoMod>& modulator)
{
    // Unlike setFocused, setting the same modulator again announces nothing. The change message
    // below is delivered later on the message thread, and several in a row may arrive as one.
    if (focusedMod.get() == modulator.get())
        return;

    focusedMod = modulator;
    sendChangeMessage();
}

//==============================================================================
void MySharedData::setSampleRateAndBlockSize (double newSampleRate, int newBlockSize) noexcept
{
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    blockSize.store (newBlockSize, std::memory_order_relaxed);
}

// The rate and block size can be set without any device change, so the current ones replace those
// of the stored setup.
juce::AudioDeviceManager::AudioDeviceSetup MySharedData::getDeviceSetup() const
{
    auto setup = deviceSetup;
    setup.sampleRate = getSampleRate();
    setup.bufferSize = getBlockSize();
    return setup;
}

// Length of one bar in samples: at 48000 Hz, 120 bpm and 4/4 it is 48000 * 0.5 * 4 = 96000.
// Without a rate or a time signature it returns 44100, so callers never get zero for lack of a
// host position.
int MySharedData::getMeasureLengthSamples() const
{
    const auto rate = getSampleRate();
    const auto position = playHead.getPosition();
    const auto timeSignature = position.hasValue() ? position->getTimeSignature() : juce::nullopt;

    if (rate == 0.0 || ! timeSignature.hasValue())
        return 44100;

    // A tempo of zero (or nonsense) would make the bar endless: use the default half a second.
    const auto bpm = position->getBpm();
    const auto secondsPerBeat = bpm.hasValue() && *bpm > 0.0 && std::isfinite (*bpm) ? 60.0 / *bpm : 0.5;
    const auto beatsPerBar = juce::jlimit (2, 20, timeSignature->numerator);

    const auto samples = rate * secondsPerBeat * beatsPerBar;

    // Written as a negation so that NaN, for which every comparison is false, also takes the
    // fallback.
    if (! (samples >= 0.0))
        return 44100;

    // Limited while still a double, because casting a value beyond the int range is undefined.
    return (int) juce::jmin (samples, (double) std::numeric_limits<int>::max());
}

// Created on first request, so a process that never asks for a device has no manager; other code
// must therefore allow for a null deviceManager.
juce::AudioDeviceManager& MySharedData::getDeviceManager()
{
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }

    return *deviceManager;
}

void MySharedData::initAudioDevice (int inputs, int outputs)
{
    auto& manager = getDeviceManager();

    // A negative count means to take the number of active channels from the open device, or 1
    // input and 2 outputs when none is open.
    if (inputs < 0 || outputs < 0)
    {
        auto* device = manager.getCurrentAudioDevice();

        if (inputs < 0)
            inputs = device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 1;

        if (outputs < 0)
            outputs = device != nullptr ? device->getActiveOutputChannels().countNumberOfSetBits() : 2;
    }

    if (inputs >= 1 && ! juce::RuntimePermissions::isGranted (juce::RuntimePermissions::recordAudio))
        juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio, [] (bool) {});

    juce::String savedState;
    {
        const juce::ScopedLock sl (getSettingsLock());
        // Copied out as a string so the settings lock is not held while a device opens.
        savedState = getSettingsFor (getCurrentProductName())[audioDeviceProperty].toString();
    }

    if (savedState.isNotEmpty())
        if (const auto xml = juce::parseXML (savedState))
            manager.initialise (2, 2, xml.get(), true);

    // Reached without a device when there was no stored state, it did not parse or its device
    // would not open; the system default is tried then.
    if (manager.getCurrentAudioDevice() == nullptr)
        manager.initialise (2, 2, nullptr, true);

    deviceSetup = manager.getAudioDeviceSetup();
    setSampleRateAndBlockSize (deviceSetup.sampleRate, deviceSetup.bufferSize);
}

void MySharedData::deviceManagerChanged()
{
    const auto setup = deviceManager->getAudioDeviceSetup();

    // No device is running at a rate of zero. The last working setup, the MIDI lists and the
    // stored state all stay as they are.
    if (setup.sampleRate == 0.0)
        return;

    deviceSetup = setup;
    setSampleRateAndBlockSize (setup.sampleRate, setup.bufferSize);

    midiInputs = juce::MidiInput::getAvailableDevices();
    midiOutputs = juce::MidiOutput::getAvailableDevices();

    // Rebuilt together with the device lists, so the buffer at index i belongs to the device at
    // index i.
    midiInputBuffers.clear();
    midiOutputBuffers.clear();

    for (int i = 0; i < midiInputs.size(); ++i)
        midiInputBuffers.add (new juce::MidiBuffer());

    for (int i = 0; i < midiOutputs.size(); ++i)
        midiOutputBuffers.add (new juce::MidiBuffer());

    if (const auto state = deviceManager->createStateXml())
    {
        // Turned into text before taking the lock; initAudioDevice parses the same property to
        // reopen the device.
        const auto text = state->toString();
        const juce::ScopedLock sl (getSettingsLock());
        getSettingsFor (getCurrentProductName()).setProperty (audioDeviceProperty, text, nullptr);
    }
}

//==============================================================================
const juce::Image& MySharedData::getTexture (Texture which) const noexcept
{
    // An index out of range is clamped to the nearest texture, so -1 gives the first and 7 the
    // last.
    return textures[juce::jlimit (0, 2, (int) which)];
}

void MySharedData::refreshStyleSheet()
{
    installDefaultTheme();
}

void MySharedData::checkForNewInstallers()
{
    const auto folder = appDir();

    if (folder.isDirectory())
        InstallerUnpacker::checkForNewInstallers (folder, updateDir());
}

juce::Image& MySharedData::getTextureForRedraw (Texture which) noexcept
{
    return textures[juce::jlimit (0, 2, (int) which)];
}

juce::Image MySharedData::makeSoftSquareTexture()
{
    juce::Image softSquare (juce::Image::SingleChannel, 128, 128, true);
    juce::Graphics g (softSquare);

    // Stacks ten centred squares from faint to solid. The first is 128 wide at opacity 0.01, the
    // last 101 wide, inset by 13.5, at opacity 1, so the edge fades in over 13.5 pixels around a
    // solid core.
    for (int i = 0; i < 10; ++i)
    {
        const auto opacity = std::pow ((float) (i + 1) / 10.0f, 2.0f);
        const auto inset = 1.5f * (float) i;
        // Shrinks by twice the inset step, which keeps each square centred.
        const auto size = 128.0f - 3.0f * (float) i;

        g.setColour (juce::Colours::white.withAlpha (opacity));
        g.fillRoundedRectangle (inset, inset, size, size, 24.0f - (float) i);
    }

    return softSquare;
}

void MySharedData::buildTextures()
{
    textures[softSquareTexture] = makeSoftSquareTexture();

    // Fixed seeds: the noise is only texture, and a process draws the same pictures every time.
    juce::Random colourRandom (0x636f6c6f7572);

    auto& colourNoise = textures[colourNoiseTexture];
    // Not cleared, since the loop below writes every pixel.
    colourNoise = juce::Image (juce::Image::ARGB, 128, 128, false);

    for (int y = 0; y < 128; ++y)
    {
        for (int x = 0; x < 128; ++x)
        {
            // Drawn in separate statements because C++ leaves the evaluation order of function
            // arguments open, and the picture must be the same everywhere.
            const auto red = (juce::uint8) colourRandom.nextInt (256);
            const auto green = (juce::uint8) colourRandom.nextInt (256);
            const auto blue = (juce::uint8) colourRandom.nextInt (256);
            colourNoise.setPixelAt (x, y, juce::Colour (red, green, blue));
        }
    }

    juce::Random greyRandom (0x67726579);

    auto& greyNoise = textures[greyNoiseTexture];
    greyNoise = juce::Image (juce::Image::SingleChannel, 256, 256, false);

    // Written as raw levels: a single-channel image would keep only the alpha of a colour.
    const juce::Image::BitmapData pixels (greyNoise, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            *pixels.getPixelPointer (x, y) = (juce::uint8) greyRandom.nextInt (256);
}

//==============================================================================
juce::File MySharedData::getPluginListFile()
{
    return appDir().getChildFile ("plugins_nonNative.xml");
}

juce::File MySharedData::getCrashedPluginsFile()
{
    return settingsDir().getChildFile ("RecentlyCrashedPluginsList");
}

void MySharedData::loadPluginList()
{
    const auto file = getPluginListFile();

    if (! file.exists())
        file.create();

    // Read only when it is a regular file: anything else in the settings folder could hold the read.
    const auto content = FileChecks::readRegular (file, 16 * 1024 * 1024);

    if (content.outcome != FileChecks::Outcome::opened)
        return;

    // A newly created, empty file does not parse and leaves the list as it was. Filling the list
    // announces a change, so the file is saved again afterwards.
    if (const auto xml = juce::parseXML (content.bytes.toString()))
        knownPlugins.recreateFromXml (*xml);
}

void MySharedData::clearPluginList()
{
    // The change message this sends leads to savePluginList, which stores the emptied list.
    knownPlugins.clear();
}

juce::Array<juce::PluginDescription> MySharedData::getEffectsList() const
{
    juce::Array<juce::PluginDescription> effects;

    for (const auto& type : knownPlugins.getTypes())
        if (! type.isInstrument)
            effects.add (type);

    return effects;
}

juce::Array<juce::PluginDescription> MySharedData::getInstrumentsList() const
{
    juce::Array<juce::PluginDescription> instruments;

    for (const auto& type : knownPlugins.getTypes())
        if (type.isInstrument)
            instruments.add (type);

    return instruments;
}

void MySharedData::savePluginList()
{
    const auto xml = knownPlugins.createXml();

    if (xml == nullptr)
        return;

    const auto result = AtomicFileWriter::write (getPluginListFile(), [&xml] (juce::OutputStream& out)
    {
        xml->writeTo (out);
        return true;
    });

    if (result.failed())
    {
        logIfListened (result.getErrorMessage());
    }
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Sources are told apart by address; the device manager may not exist yet, hence the null
    // test.
    if (source == &knownPlugins)
        savePluginList();
    else if (deviceManager != nullptr && source == deviceManager.get())
        deviceManagerChanged();
}

//==============================================================================
void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // A new command needs an entry here, in getCommandInfo and in perform.
    commands.add (managePluginsCommand);
    commands.add (downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    switch (commandID)
    {
        case managePluginsCommand:
            result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
            break;

        case downloadPluginsCommand:
            result.setInfo ("Download Plugins", {}, "General", 0);
            break;

        default:
            break;
    }
}

bool MySharedData::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case managePluginsCommand:
            // The window owns itself and deletes itself when closed.
            new PluginListWindow();
            return true;

        case downloadPluginsCommand:
            BrowserLauncher::open (ServiceConfig::productsPage());
            return true;

        default:
            // False lets the command manager offer the command to the next target.
            return false;
    }
}
