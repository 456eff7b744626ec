// The processor's host state, its scenes, the per-product settings and the load/save thread that
// applies them.

#include "core/InternalPlugin.h"
#include "core/ThreadStop.h"

#include "core/AtomicFileWriter.h"
#include "core/FiniteVar.h"
#include "core/FolderLayout.h"
#include "core/ModSlots.h"
#include "core/QuietLog.h"
#include "core/SafeValueTreeReader.h"
#include "core/StoredScene.h"
#include "services/PresetLibrary.h"
#include "services/libraryManager.h"

#include <functional>

namespace
{
const juce::Identifier sessionId { "session" }, numOfModsId { "numOfMods" }, modTypeId { "modType" },
    inNodeId { "inNode" }, outNodeId { "outNode" }, loadedPresetId { "loaded_preset" }, nameId { "name" },
    pluginNameId { "pluginName" }, armToRecId { "armToRec" }, assetId { "asset" },
    productVersionId { "product_version" }, presetSoundId { "presetSound" };

constexpr int defaultNumMods = 4;
constexpr int fadeWaitStepMs = 200;
constexpr double settingsWaitMs = 2000.0;

/** Same type, the same properties with the same values and the same children, in whatever order
    each was written: a host's save rebuilds a scene and may append what a preset holds elsewhere. */
bool sameSceneContent (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties() || a.getNumChildren() != b.getNumChildren())
        return false;

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto key = a.getPropertyName (i);

        if (! b.hasProperty (key) || b[key] != a[key])
            return false;
    }

    juce::Array<int> matched;

    for (const auto& child : a)
    {
        bool found = false;

        for (int j = 0; j < b.getNumChildren() && ! found; ++j)
        {
            if (! matched.contains (j) && sameSceneContent (child, b.getChild (j)))
            {
                matched.add (j);
                found = true;
            }
        }

        if (! found)
            return false;
    }

    return true;
}

juce::Identifier modRecordName (int index) { return juce::Identifier ("mod" + juce::String (index)); }

/** The slot count a scene asks for: 4 when it names none or names it with something that is not a
    number, at most the slot maximum. */
int readNumMods (const juce::ValueTree& scene)
{
    const auto count = readFiniteNumber (scene[numOfModsId]);

    if (! count || ! (scene[numOfModsId].isInt() || scene[numOfModsId].isInt64() || scene[numOfModsId].isDouble()))
        return defaultNumMods;

    return (int) juce::jlimit (0.0, (double) maxModSlots, std::round (*count));
}

/** XML attributes hold text and binary data only: array and object values (the modulation amounts)
    are left out of the older form rather than written as empty text. */
std::unique_ptr<juce::XmlElement> toXmlWithoutArrays (juce::ValueTree tree)
{
    std::function<void (juce::ValueTree)> strip = [&strip] (juce::ValueTree t)
    {
        for (int i = t.getNumProperties(); --i >= 0;)
            if (const auto& v = t[t.getPropertyName (i)]; v.isArray() || v.isObject() || v.isMethod())
                t.removeProperty (t.getPropertyName (i), nullptr);

        for (auto child : t)
            strip (child);
    };

    strip (tree);
    return tree.createXml();
}

/** The kind an older slot record (without "modType") describes by its content, or -1. */
int kindOfOlderRecord (const juce::ValueTree& record)
{
    if (record.getChildWithName ("Phase").isValid())
        return AutoMod::lfoMod;
    if (record.getChildWithName ("Attack").isValid())
        return AutoMod::adsrMod;
    if (record.getChildWithName ("Steps").isValid())
        return AutoMod::stepSeqMod;
    if (record.hasProperty ("midiType"))
        return AutoMod::midiMod;
    return -1;
}
} // namespace

//==============================================================================
juce::CriticalSection& InternalPlugin::getSettingsLock()
{
    // One per process: every processor of a product shares its settings tree, and settings loads run
    // on each processor's own thread.
    return MySharedData::getSettingsLock();
}

juce::Identifier InternalPlugin::getPlugID() const
{
    const auto id = getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return juce::Identifier (id.isNotEmpty() ? id : juce::String ("Plugin"));
}

bool InternalPlugin::isOwnLoadSaveThread() const noexcept
{
    return loadSaveThread != nullptr && juce::Thread::getCurrentThread() == loadSaveThread.get();
}

bool InternalPlugin::holdsOutputDry() const noexcept
{
    // Only scenes: the settings load at start-up touches installation-level values alone, and
    // muting the wet signal for it would only make the first blocks of a new instance dip.
    return loadSaveThread->isSceneLoadingNow() || sceneHandOff.load();
}

bool InternalPlugin::isSceneInFlight() const noexcept
{
    return scenePending.load() || storedSceneGeneration.load() != handedSceneGeneration.load()
           || (loadSaveThread != nullptr && loadSaveThread->isSceneLoadingNow());
}

bool InternalPlugin::isHostSuspended() const
{
    // The framework writes the flag under the callback lock; a block in progress holds that lock and
    // means processing is not suspended.
    const juce::ScopedTryLock tl (getCallbackLock());
    return tl.isLocked() && isSuspended();
}

bool InternalPlugin::isAudioRunning() const
{
    const auto last = lastBlockTicks.load (std::memory_order_relaxed);

    if (last == 0)
        return false;

    const auto idleSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - last);
    return idleSeconds * 1000.0 < (double) audioIdleMs && ! isHostSuspended();
}

bool InternalPlugin::hasAudioBeenQuiet() const
{
    if (isHostSuspended())
        return true;

    // A processor that has never had a block counts its quiet time from its creation: a host is
    // still connecting to it then, and a scene applied at once would change parameters under it.
    const auto last = lastBlockTicks.load (std::memory_order_relaxed);
    const auto since = last != 0 ? last : createdTicks;
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - since) * 1000.0 >= (double) audioIdleMs;
}

//==============================================================================
// Host state

void InternalPlugin::getStateInformation (juce::MemoryBlock& destination)
{
    auto tree = SaveVar (true);

    // A project saved with an edited sound keeps the preset's sound beside it, so that it reopens
    // showing the edit. A scene still in flight carries its own reference already.
    if (! isSceneInFlight())
    {
        tree.removeChild (tree.getChildWithName (presetSoundId), nullptr);

        juce::ValueTree reference;
        {
            const juce::ScopedLock sl (stateTreeLock);
            reference = preset;
        }

        if (reference.isValid() && ! sameSceneContent (soundOf (tree), reference))
        {
            juce::ValueTree kept (presetSoundId);
            kept.appendChild (reference.createCopy(), nullptr);
            tree.appendChild (kept, nullptr);
        }
    }

    juce::MemoryOutputStream out (destination, false);
    tree.writeToStream (out);
}

juce::ValueTree InternalPlugin::presetSceneOf (juce::MemoryBlock& state) const
{
    auto scene = SafeValueTreeReader::readFromData (state.getData(), state.getSize());

    if (const auto kept = scene.getChildWithName (presetSoundId); kept.isValid())
    {
        scene.removeChild (kept, nullptr);
        juce::MemoryOutputStream out (state, false);
        scene.writeToStream (out);
    }

    return scene;
}

juce::ValueTree InternalPlugin::soundOf (const juce::ValueTree& scene) const
{
    auto sound = scene.createCopy();
    sound.removeChild (sound.getChildWithName (sessionId), nullptr);
    sound.removeChild (sound.getChildWithName (presetSoundId), nullptr);
    sound.removeChild (sound.getChildWithName (enabledParam->getIdentifier()), nullptr);
    sound.removeProperty (loadedPresetId, nullptr);

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i); p != nullptr && p->saveMode != 0)
            sound.removeChild (sound.getChildWithName (p->getIdentifier()), nullptr);

    return sound;
}

void InternalPlugin::takeSoundAsReference (const juce::ValueTree& scene)
{
    auto sound = soundOf (scene);
    const juce::ScopedLock sl (stateTreeLock);
    preset = sound;
    lastFoundModified = false;
}

bool InternalPlugin::isStateModified()
{
    if (isSceneInFlight() || isLoadingOrSaving())
        return lastFoundModified;

    const juce::ScopedTryLock tl (presetLock);

    if (! tl.isLocked())
        return lastFoundModified;

    juce::ValueTree reference;
    {
        const juce::ScopedLock sl (stateTreeLock);
        reference = preset;
    }

    lastFoundModified = reference.isValid() && ! sameSceneContent (soundOf (buildScene (false)), reference);
    return lastFoundModified;
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // Held from the store to the values, so that no scene pass can start on this scene before its
    // values are known to be in place.
    const juce::ScopedLock values (sceneValuesLock);
    const auto before = storedSceneGeneration.load();
    setStateFromData (data, sizeInBytes, true);

    // Hosts read the parameters right after a restore and save them again: the values are in place
    // now, whether audio runs or not; the rest of the scene waits for the fade.
    if (storedSceneGeneration.load() != before)
        applyStoredValues();
}

void InternalPlugin::applyStoredValues()
{
    const juce::ScopedLock values (sceneValuesLock);

    juce::ValueTree scene;
    juce::uint32 generation;
    {
        const juce::ScopedLock sl (stateTreeLock);
        scene = state.createCopy();
        generation = storedSceneGeneration.load();
    }

    // A scene with no children is not applied at all (see applyScene).
    if (generation == hostValuesGeneration.load() || scene.getNumChildren() == 0)
        return;

    const bool withSession = scene.getChildWithName (sessionId).isValid();

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i); p != nullptr && (p->saveMode == 0 || (p->saveMode == 1 && withSession)))
            p->loadSceneValue (scene);

    hostValuesGeneration = generation;
}

juce::Array<const ParameterValueObject*> InternalPlugin::valuesRestoredAtOnce (const juce::ValueTree& scene) const
{
    const bool withSession = scene.getChildWithName (sessionId).isValid();
    juce::Array<const ParameterValueObject*> result;

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i); p != nullptr && (p->saveMode == 0 || (p->saveMode == 1 && withSession)))
            result.addIfNotAlreadyThere (p->getParam());

    return result;
}

void InternalPlugin::saveValuesInPlace (juce::ValueTree& scene, const juce::Array<const ParameterValueObject*>& inPlace)
{
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i); p != nullptr && inPlace.contains (p->getParam()))
            p->saveSceneValue (scene);

    // "Out" is the output stage's volume: the stage's own record of it must agree.
    for (auto [node, id] : { std::pair { &inNode, inNodeId }, std::pair { &outNode, outNodeId } })
        for (auto* p : node->getParams())
            if (inPlace.contains (p->getParam()))
                p->saveSceneValue (scene.getOrCreateChildWithName (id, nullptr));
}

void InternalPlugin::leaveValuesToOwner (const juce::Array<MidiParam*>& params)
{
    const juce::ScopedLock values (sceneValuesLock);

    for (auto* p : params)
        if (p != nullptr)
            valuesLeftToOwner.addIfNotAlreadyThere (p->getParam());
}

void InternalPlugin::applySceneAtOnce()
{
    jassert (! loadSaveThread->isThreadRunning());

    juce::ValueTree scene;
    juce::uint32 generation;
    {
        const juce::ScopedLock sl (stateTreeLock);
        scene = state.createCopy();
        generation = storedSceneGeneration.load();
    }

    scenePending = false;
    handedSceneGeneration = generation;
    sceneHandOff = false;

    const juce::ScopedValueSetter<bool> atOnce (applyingSceneAtOnce, true);
    const juce::ScopedLock sl (presetLock);
    loadSaveThread->applyScene (scene, generation);
}

void InternalPlugin::requestHostDisplayUpdate (const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        updateHostDisplay (details);
        return;
    }

    hostDisplayRequests.fetch_or ((details.latencyChanged ? 1 : 0) | (details.parameterInfoChanged ? 2 : 0)
                                  | (details.programChanged ? 4 : 0) | (details.nonParameterStateChanged ? 8 : 0));
}

bool InternalPlugin::setStateFromData (const void* data, int sizeInBytes, bool keepSession)
{
    stateWasSet = true;
    StoredScene read;

    if (const auto result = StoredScene::read (data, (size_t) juce::jmax (0, sizeInBytes), read); result.failed())
    {
        logIfListened ("State not loaded, the current one stays: " + result.getErrorMessage());
        return false;
    }

    if (read.olderForm)
        loadOlderScene (read.scene, keepSession);
    else
        LoadVar (read.scene, keepSession);

    return true;
}

juce::ValueTree InternalPlugin::SaveVar (bool forHost)
{
    // A host that saves before a restored scene is applied (a project opened and saved without
    // playing) must get that scene back, not the values it is about to replace. A preset save on
    // another thread is waited for, up to a limit; a settings load never is.
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + settingsWaitMs;

    for (;;)
    {
        if (isSceneInFlight())
            return pendingScene (forHost);

        const juce::ScopedTryLock tl (presetLock);

        // A settings load touches installation-level values only and may take its time (a slow
        // disk, a large file): the host's thread is not held up for it.
        if (tl.isLocked() || loadSaveThread->isSettingsLoadingNow() || juce::Time::getMillisecondCounterHiRes() > giveUp)
            return buildScene (forHost);

        juce::Thread::sleep (1);
    }
}

juce::ValueTree InternalPlugin::pendingScene (bool forHost)
{
    juce::ValueTree pending;
    bool valuesInPlace;
    {
        const juce::ScopedLock sl (stateTreeLock);
        pending = state.createCopy();
        valuesInPlace = hostValuesGeneration.load() == storedSceneGeneration.load();
    }

    // Values a host restore put in place may have been changed since; the rest is still to come.
    if (valuesInPlace)
        saveValuesInPlace (pending, valuesRestoredAtOnce (pending));

    if (! forHost)
        pending.removeChild (pending.getChildWithName (sessionId), nullptr);

    return pending;
}

void InternalPlugin::saveParametersAndStages (juce::ValueTree& root, bool forHost)
{
    enabledParam->saveScene (root);

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i); p != nullptr && (p->saveMode == 0 || (p->saveMode == 1 && forHost)))
            p->saveScene (root);

    inNode.saveScene (root.getOrCreateChildWithName (inNodeId, nullptr));
    outNode.saveScene (root.getOrCreateChildWithName (outNodeId, nullptr));
}

juce::ValueTree InternalPlugin::buildScene (bool forHost)
{
    const auto id = getPlugID();
    juce::ValueTree root;

    {
        const juce::ScopedLock sl (stateTreeLock);
        root = state.hasType (id) ? state.createCopy() : juce::ValueTree (id);
    }

    // A carried-over session would turn a preset into a host state that also restores host-only
    // parameters.
    if (! forHost)
        root.removeChild (root.getChildWithName (sessionId), nullptr);
    else
        saveSession (root.getOrCreateChildWithName (sessionId, nullptr));

    saveParametersAndStages (root, forHost);

    // The slots are copied under the slot lock and saved outside it: the audio thread takes that
    // lock around every slot read.
    juce::ReferenceCountedArray<AutoMod> slots;
    {
        const juce::ScopedLock sl (modSlots.getLock());
        slots.addArray (modSlots);
    }

    root.setProperty (numOfModsId, slots.size(), nullptr);

    for (int i = 0; i < slots.size(); ++i)
    {
        auto record = root.getOrCreateChildWithName (modRecordName (i), nullptr);
        record.setProperty (modTypeId, (int) slots.getUnchecked (i)->getType(), nullptr);
        slots.getUnchecked (i)->saveScene (record);
    }

    saveScene (root);

    if (meta.hasProperty (nameId))
        root.setProperty (loadedPresetId, meta[nameId], nullptr);

    // A reference carried over from a restored project belongs to that project's save only.
    root.removeChild (root.getChildWithName (presetSoundId), nullptr);
    return root;
}

std::unique_ptr<juce::XmlElement> InternalPlugin::SaveXml (bool forHost)
{
    if (isSceneInFlight() || isLoading())
    {
        juce::ValueTree copy;
        {
            const juce::ScopedLock sl (stateTreeLock);
            copy = state.createCopy();
        }

        return toXmlWithoutArrays (copy);
    }

    juce::ValueTree root (getPlugID());
    root.copyPropertiesAndChildrenFrom (meta, nullptr);

    if (forHost)
        saveSession (root.getOrCreateChildWithName (sessionId, nullptr));

    saveParametersAndStages (root, forHost);
    saveScene (root);

    return toXmlWithoutArrays (root);
}

void InternalPlugin::LoadVar (juce::ValueTree tree, bool keepSession)
{
    if (! tree.isValid())
        return;

    // A preset is a sound: the session its state was saved with (host-only values, the project's
    // view) stays the project's.
    if (! keepSession)
        tree.removeChild (tree.getChildWithName (sessionId), nullptr);

    const bool own = isOwnLoadSaveThread();

    {
        const juce::ScopedLock sl (stateTreeLock);
        state = tree;

        if (! own)
            ++storedSceneGeneration;
    }

    if (const auto presetName = tree[loadedPresetId].toString(); presetName.isNotEmpty())
    {
        if (auto restored = presetLibrary->restorePresetRecord (presetName); restored.record.isValid())
        {
            const juce::ScopedLock sl (stateTreeLock);
            meta = restored.record;
        }
        else if (restored.problem.isNotEmpty())
        {
            // The file stays, and the user was told; the state no longer claims the preset, so
            // that a host reading it back learns it was not loaded instead of finding it current.
            const juce::ScopedLock sl (stateTreeLock);
            state.removeProperty (loadedPresetId, nullptr);
        }
    }

    if (! own)
        scenePending.exchange (true);
}

void InternalPlugin::loadOlderScene (juce::ValueTree tree, bool keepSession)
{
    if (! tree.isValid())
        return;

    // A running scene load is stopped by the start that follows; a settings load is left to finish.
    updateLibraryMeta (tree);

    if (const auto asset = tree.getChildWithName (assetId); asset.hasProperty ("id"))
        addAssetMetaData (asset, false);

    if (! keepSession)
        tree.removeChild (tree.getChildWithName (sessionId), nullptr);

    const bool own = isOwnLoadSaveThread();

    {
        const juce::ScopedLock sl (stateTreeLock);
        state = tree;

        if (! own)
            ++storedSceneGeneration;
    }

    if (isMasterProcessor())
    {
        const auto version = readFiniteNumber (tree[productVersionId]).value_or (0.0);

        if ((float) version != MySharedData::getCurrentProductVersion())
            refreshPresetMeta (false);
    }

    // The older format skips the fade: the load/save thread starts at once.
    if (! own)
        sceneReadyBroadcaster.sendChangeMessage();
}

void InternalPlugin::saveToTree (juce::ValueTree& parent)
{
    if (! parent.isValid())
        return;

    const auto scene = SaveVar (false);
    auto child = parent.getOrCreateChildWithName (scene.getType(), nullptr);
    child.copyPropertiesAndChildrenFrom (scene, nullptr);

    // The parent's own properties ("numOfMods", the impulse-response file, ...) are the parent's
    // scene: a sub-processor's metadata never replaces them.
}

void InternalPlugin::loadFromTree (juce::ValueTree& parent)
{
    if (loadSaveThread->isThreadRunning() && ! isOwnLoadSaveThread())
        loadSaveThread->stopAndWait();

    clearMetaAndState();
    setMetadata (parent);
    updateLibraryMeta (parent);

    if (auto child = parent.getChildWithName (getPlugID()); child.isValid())
        LoadVar (child);
}

//==============================================================================
// The hand-over to the load/save thread

void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &sceneReadyBroadcaster)
    {
        startSceneLoad();
    }
    else if (source == &presetSaveBroadcaster)
    {
        if (loadSaveThread->isThreadRunning())
            loadSaveThread->stopAndWait();

        juce::ValueTree copy;
        {
            const juce::ScopedLock sl (stateTreeLock);
            copy = state.createCopy();
        }

        loadSaveThread->begin (3, copy);
    }
    else if (source == liveParam.get())
    {
        const bool live = liveParam->getParamValue() != 0.0f;
        setLiveMode (live);

        if (! live)
            giveBackEnabledAfterLiveMode();
    }
    else if (source == &webClient || source == &sharedData->getLibrary())
    {
        APIAdaptorFinished();
    }

    sendChangeMessage();
}

void InternalPlugin::startSceneLoad()
{
    if (storedSceneGeneration.load() == handedSceneGeneration.load())
    {
        // Nothing newer than what the thread already has; a raised flag without a stored scene.
        if (! loadSaveThread->isSceneLoadingNow())
            sceneHandOff = false;

        return;
    }

    if (loadSaveThread->isThreadRunning())
    {
        if (loadSaveThread->mode.load() == 0)
        {
            // Interrupting the settings load would lose the product's settings for this instance.
            sceneStartDeferred = true;
            return;
        }

        loadSaveThread->stopAndWait();
    }

    juce::ValueTree copy;
    juce::uint32 generation;
    {
        const juce::ScopedLock sl (stateTreeLock);
        copy = state.createCopy();
        generation = storedSceneGeneration.load();
    }

    // The thread reports loading before the hand-off flag drops, so the road never sees a gap.
    loadSaveThread->begin (2, copy, generation);
    handedSceneGeneration = generation;
    sceneHandOff = false;
}

void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Reachable only for trees the processor is registered with; it registers with none.
    if (isLoadingOrSaving() || getNumParams() == 0 || ! meta.isValid() || tree == meta)
        return;

    bool unchanged;
    {
        const juce::ScopedLock sl (stateTreeLock);
        unchanged = state.isEquivalentTo (preset);
    }

    if (unchanged)
        sendChangeMessage();
}

//==============================================================================
// Settings

void InternalPlugin::loadSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    const juce::ScopedLock sl (getSettingsLock());
    auto shared = sharedData->getSettingsFor (getName());

    if (! shared.isValid())
        return;

    settings = shared;
    settings.setProperty (pluginNameId, getName(), nullptr);

    liveParam->loadScene (settings);
    setLiveMode (liveParam->getParamValue() != 0.0f);

    armToRec = (bool) settings.getProperty (armToRecId, armToRec);

    for (int i = 0; i < 10; ++i)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;

        // Set, not inserted: a load started again after being cut short must not shift the slots. A
        // slot never stored stays empty (the one program's name is the current preset, not a favourite).
        const auto favorite = settings.getProperty ("favorite" + juce::String (i), juce::String()).toString();
        const juce::ScopedLock fl (favoritesLock);
        favorites.set (i, favorite);
    }

    for (int i = 0; i < getNumParams(); ++i)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;

        if (auto* p = getControlParameter (i))
            p->loadSettings (settings);
    }

    if (! juce::Thread::currentThreadShouldExit())
        settingsLoaded (settings);
}

void InternalPlugin::saveSettings()
{
    if (! settingsLoadCompleted.load())
    {
        lastSettingsSaveResult = juce::Result::fail ("the settings were never completely loaded");
        return;
    }

    {
        const juce::ScopedLock sl (getSettingsLock());

        for (int i = 0; i < 10; ++i)
            settings.setProperty ("favorite" + juce::String (i), getFavorite (i), nullptr);

        liveParam->saveScene (settings);
        settings.setProperty (armToRecId, armToRec, nullptr);

        for (int i = 0; i < getNumParams(); ++i)
            if (auto* p = getControlParameter (i))
                p->saveSettings (settings);
    }

    lastSettingsSaveResult = writeSettingsFile();
}

juce::Result InternalPlugin::writeSettingsFile()
{
    const juce::ScopedLock sl (getSettingsLock());

    if (! settings.hasProperty (pluginNameId))
        return juce::Result::fail ("the settings were never loaded");

    const auto folder = settingsDir();
    const auto name = settings[pluginNameId].toString();
    const auto file = folder.getChildFile (name + ".settings");

    if (name.isEmpty() || file.getParentDirectory() != folder)
        return juce::Result::fail ("\"" + name + "\" is not a settings file name");

    const auto tree = settings;
    return AtomicFileWriter::write (file, [&tree] (juce::OutputStream& out)
                                    {
                                        tree.writeToStream (out);
                                        return true;
                                    });
}

void InternalPlugin::setSetting (const juce::String& key, const juce::var& value)
{
    if (key.isEmpty())
        return;

    const juce::ScopedLock sl (getSettingsLock());
    settings.setProperty (key, value, nullptr);
}

juce::ValueTree InternalPlugin::getSettingsCopy() const
{
    const juce::ScopedLock sl (getSettingsLock());
    return settings.createCopy();
}

void InternalPlugin::setLiveMode (bool live)
{
    auto& enabled = *enabledParam;

    if (auto* value = enabled.getParam())
        value->setColor (live ? juce::Colours::lightblue : juce::Colours::gold, false);

    liveParam->updateValue (liveParam->convertTo0to1 (live ? 1.0f : 0.0f), false, 0.0);

    enabled.buttonMode = live ? MidiParam::momentary : MidiParam::toggle;

    // Ranges are read by other threads: only a range that differs is written.
    if (const auto& range = enabled.getMaxRange(); range.start != 0.0f || range.end != 1.0f)
        enabled.setMaxRange (0.0f, 1.0f);

    enabled.setRange (0.0f, 1.0f);

    if (auto* value = enabled.getParam())
        value->setIntegerOnly (true);
}

//==============================================================================
// The load/save thread

InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& ownerToUse)
    : juce::Thread ("Plug Load-Save Thread"), owner (ownerToUse)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    stopAndWait();
}

void InternalPlugin::PlugLoadSave::stopAndWait()
{
    stopThreadWithoutKill (*this);
}

void InternalPlugin::PlugLoadSave::begin (int newMode, juce::ValueTree newTree, juce::uint32 sceneGeneration)
{
    jassert (! isThreadRunning());

    mode = newMode;
    tree = newTree;
    generation = sceneGeneration;
    loading = newMode == 0 || newMode == 2;
    saving = newMode == 1 || newMode == 3;
    sceneLoading = newMode == 2;

    if (! startThread())
        loading = saving = sceneLoading = false;
}

void InternalPlugin::PlugLoadSave::run()
{
    {
        const juce::ScopedLock sl (owner.presetLock);

        switch (mode.load())
        {
            case 0:
                loadSettingsPass();

                // Cut short (a preset loaded in the first moments stops this thread), the load
                // starts again once the thread is idle: this instance would otherwise go without
                // its favourites and MIDI maps and never write them.
                if (threadShouldExit() && ! owner.settingsLoadCompleted.load())
                {
                    owner.settingsLoadInterrupted = true;
                    owner.settingsLoadDeferred = true;
                }

                break;
            case 2: applyScenePass(); break;
            case 3: owner.saveCurrentPreset(); break;
            default: break;
        }
    }

    sceneLoading = false;
    loading = false;
    saving = false;
}

void InternalPlugin::PlugLoadSave::loadSettingsPass()
{
    const auto source = tree.isValid() ? tree : juce::ValueTree ("settings");

    for (int i = 0; i < owner.getNumParams(); ++i)
    {
        if (threadShouldExit())
            return;

        if (auto* p = owner.getControlParameter (i); p != nullptr && p->saveMode == 2)
            p->loadSettings (source);
    }

    if (threadShouldExit())
        return;

    owner.loadSettings();

    if (threadShouldExit())
        return;

    {
        const juce::ScopedLock sl (getSettingsLock());
        if (owner.settings.hasProperty (pluginNameId))
            owner.settingsLoadCompleted = true;
    }

    owner.sendChangeMessage();
}

void InternalPlugin::PlugLoadSave::applyScenePass()
{
    // The road keeps the output dry while this run lasts; wait until it is there. A sub-processor's
    // owner keeps it silent meanwhile, and without blocks there is nothing to wait for.
    while (owner.isMasterProcessor() && owner.getFadeLevelDb() > -100.0f && owner.isAudioRunning())
    {
        if (threadShouldExit())
            return;

        wait (fadeWaitStepMs);
    }

    if (! threadShouldExit())
        applyScene (tree, generation);
}

void InternalPlugin::PlugLoadSave::applyScene (juce::ValueTree scene, juce::uint32 sceneGeneration)
{
    if (threadShouldExit() || ! scene.isValid() || scene.getNumChildren() == 0)
        return;

    const bool withSession = scene.getChildWithName (sessionId).isValid();

    if (! owner.isMasterProcessor())
        owner.enabledParam->loadScene (scene);

    applyModSlots (scene);

    {
        const juce::ScopedLock values (owner.sceneValuesLock);

        // A newer scene brings its own values, and these must not land after them.
        if (owner.storedSceneGeneration.load() != sceneGeneration)
            return;

        auto inPlace = owner.valuesLeftToOwner;

        if (owner.hostValuesGeneration.load() == sceneGeneration)
            inPlace.addArray (owner.valuesRestoredAtOnce (scene));

        // Applied at once, the values are set without a word to the host, which is still setting
        // itself up and reads them when it asks.
        const auto load = [&inPlace, quietly = owner.applyingSceneAtOnce] (MidiParam& p, juce::ValueTree tree)
        {
            const bool ownValue = ! inPlace.contains (p.getParam());

            if (ownValue && quietly)
                p.loadSceneValue (tree);

            p.loadScene (tree, ownValue && ! quietly);
        };

        for (int i = 0; i < owner.getNumParams(); ++i)
        {
            if (threadShouldExit())
                return;

            if (auto* p = owner.getControlParameter (i); p != nullptr && (p->saveMode == 0 || (p->saveMode == 1 && withSession)))
                load (*p, scene);
        }

        if (threadShouldExit())
            return;

        for (auto [node, id] : { std::pair { &owner.inNode, inNodeId }, std::pair { &owner.outNode, outNodeId } })
        {
            const auto nodeScene = scene.getOrCreateChildWithName (id, nullptr);

            for (auto* p : node->getParams())
                load (*p, nodeScene);
        }
    }

    if (withSession)
        owner.loadSession (scene.getChildWithName (sessionId));

    owner.loadScene (scene);

    if (threadShouldExit())
        return;

    // The sound as loaded is what the modified mark compares with; a project saved with an edit
    // brings the sound of its preset along.
    if (const auto kept = scene.getChildWithName (presetSoundId); kept.getNumChildren() == 1)
    {
        const juce::ScopedLock sl (owner.stateTreeLock);
        owner.preset = kept.getChild (0).createCopy();
    }
    else
    {
        owner.takeSoundAsReference (owner.buildScene (false));
    }

    if (owner.getCurrentPresetName() == owner.defaultPresetName)
        owner.setPresetOwned (true);

    // Starting the settings load from here would stop this very thread: the message thread starts it
    // once this run has ended.
    if (owner.isMasterProcessor())
    {
        const juce::ScopedLock sl (getSettingsLock());
        if (owner.settings.getNumProperties() == 0)
            owner.settingsLoadDeferred = true;
    }

    owner.sendChangeMessage();
    if (owner.meta.isValid())
        owner.sendChangeMessage();

    // No parameter-info change: names, ranges and units are the same in every scene, and asking the
    // host to re-read them makes the framework's wrapper walk its parameter list on the plug-in's
    // message thread (its own thread on Linux) while the host reads that list on its own.
    if (! owner.applyingSceneAtOnce)
        owner.requestHostDisplayUpdate (juce::AudioProcessorListener::ChangeDetails()
                                            .withLatencyChanged (true)
                                            .withProgramChanged (true));
}

void InternalPlugin::PlugLoadSave::applyModSlots (juce::ValueTree scene)
{
    const int count = readNumMods (scene);
    owner.setNumMods (count);

    for (int i = 0; i < juce::jmin (count, owner.lockedModSlotCount()); ++i)
    {
        if (threadShouldExit())
            return;

        auto record = scene.getOrCreateChildWithName (modRecordName (i), nullptr);
        const auto current = owner.getMod (i);

        if (current == nullptr)
            continue;

        int kind = -1;

        if (record.hasProperty (modTypeId))
        {
            // An unknown kind is damage: the slot keeps what it has.
            kind = readIntInRange (record[modTypeId], 0, AutoMod::numModTypes - 1).value_or (-1);
        }
        else if (record.getNumChildren() == 0)
        {
            if (! current->builtIn)
                owner.setMod (i, AutoMod::blankMod);

            continue;
        }
        else
        {
            kind = kindOfOlderRecord (record);
        }

        // A pinned modulator keeps its kind; it takes the record only when the kinds agree.
        if (kind < 0 || (current->builtIn && (int) current->getType() != kind))
            continue;

        owner.setMod (i, (AutoMod::MOD_TYPE) kind);

        // A MIDI modulator moves to the last slot; the record is not meant for whatever moved here.
        if (const auto target = owner.getMod (i); target != nullptr && (int) target->getType() == kind)
            target->loadScene (record);
    }
}
