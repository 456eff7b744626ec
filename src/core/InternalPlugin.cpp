#include "core/InternalPlugin.h"

#include "core/FlagPoll.h"
#include "core/FlushDenormals.h"
#include "core/MathUtils.h"
#include "core/MidiBytes.h"
#include "core/ParameterChanges.h"
#include "core/PluginFactory.h"
#include "core/PresetScanner.h"
#include "core/PresetUploader.h"
#include "core/SafeValueTreeReader.h"
#include "core/ScopedMessageThreadAccess.h"
#include "core/ServiceConfig.h"
#include "core/Theme.h"
#include "editor/AP_Editor.h"
#include "editor/EditorWindows.h"
#include "editor/PluginContainer.h"
#include "services/API_Adaptor_Deleting.h"
#include "services/PresetLibrary.h"
#include "services/libraryManager.h"
#include "ui/DisplayWindow.h"

#include <cmath>

std::atomic<bool> refreshingUserData { false };

namespace
{
/** dB to gain, with -100 dB and below as silence. */
inline float gainFromDb (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

/** Gives a smoother a new target unless it is approximately the present one (JUCE 7.0.5 compares
    exactly, and restarting the ramp for a rounding difference would stretch it). */
template <typename Smoothed>
void setTargetUnlessNearlyEqual (Smoothed& smoothed, float target) noexcept
{
    if (! nearlyEqual (smoothed.getTargetValue(), target))
        smoothed.setTargetValue (target);
}

// Made once, before any audio runs: an identifier made from text takes the string pool's lock.
const juce::Identifier presetNameKey { "name" }, loadedPresetKey { "loaded_preset" };

/** Crossfade between a processed and a dry block along a straight line from a0 to a1 (the weight of
    the processed signal) over n samples. */
void crossfade (juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& dry, int n, float a0, float a1) noexcept
{
    const int channels = juce::jmin (work.getNumChannels(), dry.getNumChannels());
    const float step = (a1 - a0) / (float) n;
    const float dryStep = ((1.0f - a1) - (1.0f - a0)) / (float) n;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* w = work.getWritePointer (ch);
        const auto* d = dry.getReadPointer (ch);

        for (int k = 0; k < n; ++k)
            w[k] = w[k] * (a0 + (float) k * step) + d[k] * ((1.0f - a0) + (float) k * dryStep);
    }
}
} // namespace

//==============================================================================
InternalPlugin::InternalPlugin (const juce::AudioProcessor::BusesProperties& buses)
    : juce::AudioPluginInstance (buses)
{
    recordLengthParam = std::make_unique<MidiParam> ("none", juce::NormalisableRange<float> (0.0f, 1.0f));
    recordSyncParam = std::make_unique<MidiParam> ("none", juce::NormalisableRange<float> (0.0f, 1.0f));
    enabledParam = std::make_unique<MidiParam> ("intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f));
    mixParam = std::make_unique<MidiParam> ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f));
    liveParam = std::make_unique<MidiParam> ("live", juce::NormalisableRange<float> (0.0f, 1.0f));

    sharedData->refreshStyleSheet();
    configureBuiltInParameters();

    presetLibrary = std::make_unique<PresetLibrary> (*this);
    loadSaveThread = std::make_unique<PlugLoadSave> (*this);
    presetSearcher = std::make_unique<PresetSearcher> (this);

    webClient.addChangeListener (this);

    {
        // The library announces on the message thread; hosts build processors on their own threads.
        const ScopedMessageThreadAccess messageThread;
        sharedData->getLibrary().addChangeListener (this);
    }

    sceneReadyBroadcaster.addChangeListener (this);
    presetSaveBroadcaster.addChangeListener (this);
    liveParam->addChangeListener (this);
    enabledParam->addChangeListener (this);

    // Room for every slot, so that slot edits only swap pointers under the locks the blocks take.
    modStates.reserve ((size_t) maxModSlots);
    modStateOwners.reserve ((size_t) maxModSlots);

    {
        auto first = makeModulator (AutoMod::blankMod);
        const juce::ScopedLock sl (modSlots.getLock());
        modSlots.ensureStorageAllocated (maxModSlots);
        modSlots.add (first);
    }
    syncModStates();

    API_Adaptor::setUserData (sharedData->getUserData());
    sharedData->registerInstance (this);
    FlagPoll::add (this, [this] { return pollFlags(); });
}

InternalPlugin::~InternalPlugin()
{
    // Subclasses closed them already; a window opened since, or a processor without a subclass
    // destructor, is closed here, before anything the windows may still reach goes.
    closeWindows();

    const ScopedMessageThreadAccess messageThread;
    FlagPoll::remove (this);
    sharedData->deregisterInstance (this);

    // The last one: the notices go now, with the message manager held, rather than in the
    // framework's shutdown clean-up on whichever thread the host releases the plug-in from.
    if (sharedData->getRegisteredInstances().isEmpty())
        DisplayWindow::closeAll();

    presetSearcher->stop();
    if (presetScanner != nullptr)
        presetScanner->stop();
    if (presetUploader != nullptr)
        presetUploader->stop();
    if (loadSaveThread->isThreadRunning())
        loadSaveThread->stopAndWait();

    masterReference.clear();

    liveParam->removeChangeListener (this);
    enabledParam->removeChangeListener (this);
    webClient.removeChangeListener (this);
    sharedData->getLibrary().removeChangeListener (this);
    sceneReadyBroadcaster.removeChangeListener (this);
    presetSaveBroadcaster.removeChangeListener (this);
    webClient.stopWorker();

    if (isMasterProcessor())
        saveSettings();

    // Records hold references to their modulators' lists; detach before the slots go.
    clearMods();
}

InternalPlugin* InternalPlugin::CreatePluginInstance (const juce::String&)
{
    return dynamic_cast<InternalPlugin*> (createTopProcessor());
}

void InternalPlugin::configureBuiltInParameters()
{
    auto& mix = *mixParam;
    mix.setMaxRange (0.0f, 100.0f);
    mix.setRange (0.0f, 100.0f);
    mix.setParamValue (100.0f);
    mix.setDefaultValue (1.0f, true);
    mix.setUnits ("%");

    auto& live = *liveParam;
    live.setName ("Live");
    live.setParamValue (0.0f);
    live.buttonMode = MidiParam::toggle;
    live.setMaxRange (0.0f, 1.0f);
    live.setRange (0.0f, 1.0f);
    live.getParam()->setIntegerOnly (true);
    live.getParam()->setColor (juce::Colours::lightblue, false);

    auto& enabled = *enabledParam;
    enabled.setName ("Enabled");
    enabled.setParamValue (1.0f);
    enabled.getParam()->setColor (juce::Colours::gold, false);
    enabled.buttonMode = MidiParam::toggle;
    enabled.setMaxRange (0.0f, 1.0f);
    enabled.setRange (0.0f, 1.0f);
    enabled.getParam()->setIntegerOnly (true);
    enabled.setDefaultValue (1.0f, true);
    enabled.saveMode = 1;

    auto& length = *recordLengthParam;
    length.setUnits ("meas");
    length.setQProps (QuantizeType::beat, juce::NormalisableRange<float> (0.25f, 4.0f, 0.0f, 0.25595802f));
    length.setBeatQuant (BeatQuantizations::straight);
    length.setParamValue (1.0f);
    length.setSkewFactorFromMidPoint (1.0);
    length.valueNames = { "1/4", "1/2", "1", "2", "4" };
    length.valueNamesAreNumbers = true;
    length.customPrefix = "1/";

    auto& sync = *recordSyncParam;
    sync.setMaxRange (0.0f, 1.0f);
    sync.setRange (0.0f, 1.0f);
    sync.getParam()->setIntegerOnly (true);
    sync.getParam()->setColor (juce::Colours::gold, false);

    // The buttons draw these from the style sheet's icon table; on-icons show while switched on.
    enabled.getParam()->setIconPath (findIconPath (Icon::powerOff));
    enabled.getParam()->setOnIconPath (findIconPath (Icon::powerOff));
    live.getParam()->setIconPath (findIconPath (Icon::lightning));
    sync.getParam()->setIconPath (findIconPath (Icon::metronome));
    sync.getParam()->setOnIconPath (findIconPath (Icon::metronome));
}

//==============================================================================
void InternalPlugin::initParams()
{
    publishParamsTo (*this, this);

    const auto email = sharedData->getEmail();

    if (email.isNotEmpty() && email != ServiceConfig::anonymousEmail() && ! refreshingUserData.exchange (true))
        refreshUserMeta (false);
}

void InternalPlugin::setAsMasterProcessor (bool shouldBeMaster)
{
    isMaster.store (shouldBeMaster);

    if (shouldBeMaster)
    {
        sharedData->registerInstance (this);
        presetSearcher->becameMaster();
    }

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->showVisualModulation = true;

    loadSettingsIfNeeded();
}

void InternalPlugin::loadSettingsIfNeeded()
{
    if (! isMasterProcessor())
        return;

    {
        const juce::ScopedLock sl (getSettingsLock());
        if (settings.getNumProperties() > 0 && ! settingsLoadInterrupted.load())
            return;
    }

    // A running pass is a scene load (the settings load marks the tree first): interrupting it
    // would lose the scene, so the settings load follows it instead.
    if (loadSaveThread->isThreadRunning())
    {
        settingsLoadDeferred = true;
        return;
    }

    {
        const juce::ScopedLock sl (getSettingsLock());
        settings.setProperty ("loaded", 1, nullptr);
    }

    settingsLoadInterrupted = false;

    loadSaveThread->begin (0, {});
}

const juce::String InternalPlugin::getParameterName (int index)
{
    auto* p = getControlParameter (index);
    jassert (p != nullptr);
    return p != nullptr ? p->getName (1024) : juce::String();
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in.size() <= 2 && out.size() <= 2 && in == out && ! in.isDisabled();
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.descriptiveName = getName();
    d.fileOrIdentifier = getName();
    d.uniqueId = typeCode;
    d.deprecatedUid = typeCode;
    d.lastFileModTime = juce::Time (0);
    d.pluginFormatName = "custom";
    d.manufacturerName = "Marrowlake Software";
    d.category = "Native";
    d.version = HOLLOWTAP_VERSION_STRING;
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
    d.isInstrument = getTotalNumInputChannels() == 0 || juce::JUCEApplicationBase::isStandaloneApp();
}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* p)
{
    if (p != getPlayHead())
        juce::AudioPluginInstance::setPlayHead (p);
}

juce::Component* InternalPlugin::getDebugView()
{
    sharedData->debugView = true;
    return nullptr;
}

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return makeEditorShell (createNativeUI(), isMasterProcessor());
}

juce::AudioProcessorEditor* InternalPlugin::makeEditorShell (juce::Component* panel, bool sendUsagePing)
{
    // The client sends the process's one ping and deletes itself; one that has nothing to send goes
    // at once.
    if (sendUsagePing)
        API_Adaptor_Deleting::sendUsagePing();

    return new AP_Editor (panel, this);
}

//==============================================================================
juce::String InternalPlugin::getCurrentPresetName() const
{
    // Hosts and the load/save thread swap "state" on their own threads.
    const juce::ScopedLock sl (stateTreeLock);
    const auto name = meta.getProperty (presetNameKey).toString();
    return name.isNotEmpty() ? name : state.getProperty (loadedPresetKey).toString();
}

juce::String InternalPlugin::getCurrentProgramName() const
{
    const auto name = getCurrentPresetName();
    return name.isNotEmpty() ? name : juce::String ("Default");
}

bool InternalPlugin::knownToHaveNoPresetName() const noexcept
{
    const juce::ScopedTryLock tl (stateTreeLock);
    // Only a text is read as text here: turning a number into text would allocate.
    const auto holdsNoName = [] (const juce::var& v)
    {
        return v.isVoid() || v.isUndefined() || (v.isString() && v.toString().isEmpty());
    };

    return tl.isLocked() && holdsNoName (meta.getProperty (presetNameKey))
           && holdsNoName (state.getProperty (loadedPresetKey));
}

bool InternalPlugin::isLoading() const { return loadSaveThread != nullptr && loadSaveThread->isLoadingNow(); }
bool InternalPlugin::isLoadingScene() const noexcept { return loadSaveThread != nullptr && loadSaveThread->isSceneLoadingNow(); }
bool InternalPlugin::isSaving() const { return loadSaveThread != nullptr && loadSaveThread->isSavingNow(); }

void InternalPlugin::launchPresetScanner (int mode)
{
    if (presetScanner == nullptr)
        presetScanner = std::make_unique<Preset_Scanner> (this);

    presetScanner->launch (mode);
}

int InternalPlugin::getPresetScannerMode() const noexcept
{
    return presetScanner != nullptr ? presetScanner->mode.load() : -1;
}

void InternalPlugin::stopLoadThreads()
{
    if (loadSaveThread->isThreadRunning())
        loadSaveThread->stopAndWait();
}

void InternalPlugin::stopWorkerThreads()
{
    {
        // The shared poll calls into the whole object, overrides included: it stops before a subclass
        // starts to go, which a host may do on a thread of its own while the message thread polls.
        const ScopedMessageThreadAccess messageThread;
        FlagPoll::remove (this);
    }

    closeWindows();
    presetSearcher->stop();

    if (presetScanner != nullptr)
        presetScanner->stop();

    if (presetUploader != nullptr)
        presetUploader->stop();

    stopLoadThreads();
}

void InternalPlugin::setDirty (bool)
{
    if (meta.isValid())
        sendChangeMessage();
}

void InternalPlugin::focus()
{
    if (sharedData->getFocused() != this)
    {
        sharedData->setFocused (this);
        sendChangeMessage();
    }
}

bool InternalPlugin::isFocused() const
{
    return sharedData->getFocused() == this;
}

void InternalPlugin::showAutomation (MidiParam* param, int slot)
{
    openModsWindow (this, param, slot);
}

void InternalPlugin::registerWindow (juce::Component* window)
{
    openWindows.removeAllInstancesOf (nullptr);

    if (window != nullptr)
        openWindows.addIfNotAlreadyThere (window);
}

void InternalPlugin::closeWindows()
{
    const ScopedMessageThreadAccess messageThread;
    PluginWindow::closeCurrentlyOpenWindowsFor (this);

    // Deleting an overlay deletes the panel it holds, and a panel's content may open or close
    // others: take them one at a time from the end, reading the list again after each.
    while (! openWindows.isEmpty())
    {
        const auto window = openWindows.removeAndReturn (openWindows.size() - 1);
        delete window.getComponent();
    }
}

int InternalPlugin::getNumOpenWindows() const
{
    int n = 0;
    for (const auto& window : openWindows)
        if (window != nullptr)
            ++n;
    return n;
}

//==============================================================================
DisplayUse::DisplayUse (InternalPlugin* processorShown) : processor (processorShown)
{
    if (processorShown != nullptr)
        processorShown->openDisplays.fetch_add (1, std::memory_order_relaxed);
}

DisplayUse::~DisplayUse()
{
    if (auto* p = processor.get())
        p->openDisplays.fetch_sub (1, std::memory_order_relaxed);
}

bool InternalPlugin::isDisplayed() const noexcept
{
    if (openDisplays.load (std::memory_order_relaxed) > 0)
        return true;

    // The master's meters are read only by its editor, which holds a display of it while it is
    // open; any other processor on its own is read by whoever runs it.
    if (runInside == nullptr)
        return ! isMasterProcessor();

    // The master's own stages are its display's business; what it runs inside is shown only by a
    // display of that part.
    return ! runInside->isMasterProcessor() && runInside->isDisplayed();
}

//==============================================================================
void InternalPlugin::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const juce::ScopedLock callbackLock (getCallbackLock());

    // The host's rate is used as it is: forcing a floor would put every time and frequency off.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const int block = juce::jmax (1, samplesPerBlock);
    currentSampleRate = (float) rate;
    preparedBlockSize.store (block);

    // Every bus's channels travel on the road (a side chain too), never fewer than a stereo pair.
    preparedChannels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    workBuffer.setSize (preparedChannels, 4 * block, false, false, true);
    setRateAndBufferSizeDetails (rate, block);

    outputFade.reset ((int) std::floor (0.05 * rate));
    outputFade.setCurrentAndTargetValue (0.0f);
    fadeLevelDb = 0.0f;

    dryBuffer.setSize (preparedChannels, 2 * block, false, false, true);

    // A preparation starts at the wet fraction the parameters give now, so that the first block of
    // a new instance is already its preset's sound instead of fading the wet part in from nothing.
    mixRamp.reset ((int) std::floor (0.005 * rate));
    mixRamp.setCurrentAndTargetValue (enabledParam->getParamValue() == 0.0f ? 0.0f : mixParam->getParamValue() / 100.0f);

    // MIDI buffers keep their storage between blocks; the road never grows them (see copyMidi).
    midiRoom = juce::jmax (minimumMidiRoom, MidiBytes::storedSize (3) * 2 * block);
    for (auto* m : { &localMidi, &scratchMidi, &pieceMidi, &pieceOutMidi })
        m->ensureSize ((size_t) midiRoom);

    inNode.prepare (rate, block);
    outNode.prepare (rate, block);

    if (isMasterProcessor())
    {
        if (juce::PluginHostType().isBitwigStudio())
            DawSupportsSyncAutomation = false;

        sharedData->setSampleRateAndBlockSize ((double) (float) rate, block);
    }

    // Like the mix, the stages start where their parameters put them: a new instance's first block
    // is its sound, not a fade-in from silence.
    inNode.settleGains();
    outNode.settleGains();

    syncModStates();
    prepareToPlay_internal ((double) (float) rate, block);
    heldNotes.reset();
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedFlushDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int preparedBlock = preparedBlockSize.load (std::memory_order_relaxed);

    if (preparedBlock <= 0 || n <= preparedBlock)
    {
        processPiece (buffer, midi);
        return;
    }

    // Longer blocks than prepared run in prepared-size pieces, so no buffer on the road grows.
    const int hostMidiRoom = midi.data.size();
    pieceOutMidi.clear();

    for (int start = 0; start < n; start += preparedBlock)
    {
        const int length = juce::jmin (preparedBlock, n - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

        pieceMidi.clear();
        countDroppedMidi (copyMidi (pieceMidi, midi, start, length, -start));
        processPiece (piece, pieceMidi);
        countDroppedMidi (copyMidi (pieceOutMidi, pieceMidi, 0, length, start));
    }

    // Never more than the host's buffer held, so its own storage takes it.
    midi.clear();
    MidiBytes::copyWithinRoom (midi, hostMidiRoom, pieceOutMidi, 0, n, 0);
}

int InternalPlugin::copyMidi (juce::MidiBuffer& dest, const juce::MidiBuffer& source, int start, int length, int shift) const noexcept
{
    return MidiBytes::copyWithinRoom (dest, midiRoom, source, start, length, shift);
}

void InternalPlugin::countDroppedMidi (int events) noexcept
{
    if (events > 0)
        droppedMidiEvents.fetch_add (events, std::memory_order_relaxed);
}

void InternalPlugin::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const bool master = isMasterProcessor();

    if (sharedData->noAudioProcessing.load (std::memory_order_relaxed))
    {
        midi.clear();
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    if (getSampleRate() <= 0.0)
        return;

    // The block's start marks the audio as running. A processor run inside its owner's block takes
    // the owner's reading of it, unless its own load is shown, which needs its own start.
    const bool metered = isDisplayed();
    const auto startTicks = ! metered && runInside != nullptr && runInside->blockInProgress ? runInside->blockStartTicks
                                                                                          : juce::Time::getHighResolutionTicks();
    lastBlockTicks.store (startTicks, std::memory_order_relaxed);
    const juce::ScopedValueSetter<bool> inBlock (blockInProgress, true);
    blockStartTicks = startTicks;
    heldNotes.process (midi);

    inNode.processAudio (buffer, metered);

    // The road works on the block itself when it has no more than a stereo pair, since the block's
    // channel ch leaves as the road's channel ch & 1 and so comes back to where it was; a block with
    // more channels than that goes through the work buffer. The view refers to the block's own
    // memory (its channel pointers fit in the buffer object), so neither way allocates.
    const int channels = juce::jmin (preparedChannels, buffer.getNumChannels());
    const bool inPlace = buffer.getNumChannels() <= 2;
    juce::AudioBuffer<float> blockView;

    if (inPlace)
    {
        blockView.setDataToReferTo (buffer.getArrayOfWritePointers(), channels, n);
    }
    else
    {
        workBuffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            workBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    auto& work = inPlace ? blockView : workBuffer;

    if (n == 0)
        return;

    if (master)
    {
        // The modulation pass adds to cleared values. After a pass with no modulator every value is
        // clear already, and while no parameter has changed since, the pass will not run again: the
        // parameters, each in its own object, are not visited at all.
        if (! (modPassAtRest && ParameterChanges::current() == modPassChanges))
            for (int i = 0; i < getNumPublishedParams(); ++i)
                if (auto* p = getPublishedParam (i); p != nullptr && p->getParam() != nullptr)
                    p->getParam()->clearModBuffer (n);

        if (defaultPresetCheck && ! stateWasSet && ! isLoadingOrSaving() && knownToHaveNoPresetName())
            defaultPresetRequested = true;

        if (auto* host = getPlayHead())
        {
            if (juce::JUCEApplicationBase::isStandaloneApp() || ! hostSync)
                sharedData->getPlayHead().moveMarkers (n, currentSampleRate);
            else
                sharedData->getPlayHead().updateFromDAW (host);
        }
    }

    // The first copy of the block's MIDI: what does not fit here is counted, and every later copy of
    // it leaves out the same events.
    localMidi.clear();
    countDroppedMidi (copyMidi (localMidi, midi, 0, n, 0));

    // A scene being applied comes first: the subclass must not run while the load/save thread
    // rewrites it, even when a newer scene is already pending.
    const bool heldDry = holdsOutputDry();
    const bool pending = ! heldDry && scenePending.load();

    // Raised before the scene's load starts, the fade-in is taken only once the load is over.
    if (! heldDry && fadeInFromDry.load() && fadeInFromDry.exchange (false))
        outputFade.setCurrentAndTargetValue (-100.0f);

    // The modulators move the parameters (the mix among them) but never the audio, so they run
    // before the dry copy is made: whether one is needed depends on where they leave the mix.
    setTargetUnlessNearlyEqual (outputFade, heldDry || pending ? -100.0f : 0.0f);

    if (! heldDry)
        processMods (work, midi);

    const bool mixed = master && ! heldDry && channels > 0 && startMix (n);

    // A processor whose fade rests at 0 dB and whose mix (the master's only) rests fully wet never
    // blends its dry copy back in: it makes none.
    dryCopied = mixed || outputFade.isSmoothing() || outputFade.getCurrentValue() != 0.0f || pending || heldDry;

    if (dryCopied)
    {
        dryBuffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            dryBuffer.copyFrom (ch, 0, work, ch, 0, n);
    }

    if (! heldDry)
    {
        // processMods has used the block's copy as its own scratch: the subclass gets a fresh one.
        localMidi.clear();
        copyMidi (localMidi, midi, 0, n, 0);
        processBlock_internal (work, localMidi);

        if (mixed)
            crossfade (work, dryBuffer, n, mixFrom, mixTo);

        if (pending && outputFade.getCurrentValue() <= -100.0f && scenePending.exchange (false))
        {
            // Stay dry until the load/save thread has the scene, when there is one to hand over.
            if (storedSceneGeneration.load() != handedSceneGeneration.load())
                sceneHandOff = true;

            sceneReadyRequested = true;
        }
    }

    applyFade (work, n);
    outNode.processAudio (work, metered);

    if (master)
    {
        softClip (work, n);
        processMidiOut (midi, localMidi, n);
    }

    // The load is read only by a display of this processor's.
    if (metered && n > 64 && currentSampleRate > 0.0f)
    {
        const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        cpuLoad.store ((float) (elapsed / ((double) n / currentSampleRate)), std::memory_order_relaxed);
    }

    if (! inPlace)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, workBuffer, juce::jmin (ch & 1, workBuffer.getNumChannels() - 1), 0, n);

    // The knobs' modulation display reads these copies: only an open editor of the master shows it.
    if (master && metered)
        for (int i = 0; i < getNumPublishedParams(); ++i)
            if (auto* p = getPublishedParam (i); p != nullptr && p->getParam() != nullptr)
                p->getParam()->commitVisualModulation (n);
}

void InternalPlugin::applyFade (juce::AudioBuffer<float>& work, int n)
{
    // Without a dry copy the fade was at rest at 0 dB when the block began; a scene that arrived
    // since starts its fade with the next block, which makes the copy.
    if (! dryCopied)
        return;

    const float g0 = gainFromDb (outputFade.getCurrentValue());
    outputFade.skip (n);
    const float level = outputFade.getCurrentValue();
    fadeLevelDb.store (level, std::memory_order_relaxed);
    const float g1 = gainFromDb (level);

    if (g0 == 1.0f && g1 == 1.0f)
        return;

    crossfade (work, dryBuffer, n, g0, g1);
}

bool InternalPlugin::startMix (int n)
{
    if (holdsOutputDry() || isSaving())
        return false;

    // "Enabled" and "Mix" are read again only after some parameter changed.
    if (const auto changes = ParameterChanges::current(); ! mixTargetKnown || changes != mixTargetChanges)
    {
        mixTarget = enabledParam->getParamValue() == 0.0f ? 0.0f : mixParam->getParamValue() / 100.0f;
        mixTargetChanges = changes;
        mixTargetKnown = true;
    }

    setTargetUnlessNearlyEqual (mixRamp, mixTarget);

    mixFrom = mixRamp.getCurrentValue();
    mixRamp.skip (n);
    mixTo = mixRamp.getCurrentValue();

    // Fully wet from end to end the crossfade would give the processed block back unchanged.
    return mixFrom != 1.0f || mixTo != 1.0f;
}

namespace
{
/** The soft clip's curve on one channel's samples beyond full scale. */
void clipChannel (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float v = x[i];
        const float a = std::abs (v);

        if (a <= 1.0f)
            continue;

        if (std::isnan (v))
            x[i] = 0.0f; // a NaN would otherwise leave as full-scale DC
        else if (a < 1.5f)
            x[i] = std::copysign (a - (a - 1.0f) * (a - 1.0f), v);
        else
            x[i] = std::copysign (1.25f, v);
    }
}
} // namespace

void InternalPlugin::softClip (juce::AudioBuffer<float>& work, int n) noexcept
{
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
    {
        auto* x = work.getReadPointer (ch);

        // Nearly every block lies within full scale throughout: one scan that vectorises finds that
        // nothing needs clipping (a NaN does, as it fails the comparison).
        bool anyOver = false;

        for (int i = 0; i < n; ++i)
            anyOver |= ! (std::abs (x[i]) <= 1.0f);

        if (! anyOver)
            continue;

        clipChannel (work.getWritePointer (ch), n);
    }
}

void InternalPlugin::processMidiOut (juce::MidiBuffer& out, juce::MidiBuffer& in, int n)
{
    // out is the host's buffer and in a copy of its events, so out's own storage holds them; only
    // events the processing added could be left out.
    const int outRoom = out.data.size();
    out.clear();
    countDroppedMidi (MidiBytes::copyWithinRoom (out, outRoom, in, 0, n, 0));

    float level = midiOutLevel.load (std::memory_order_relaxed);

    if (out.isEmpty())
    {
        if (level > 0.0f)
        {
            level *= 0.9f;
            if (level < 0.1f)
                level = 0.0f;
        }

        midiOutLevel.store (level, std::memory_order_relaxed);
        return;
    }

    float last = 0.0f;

    for (const auto metadata : out)
        if (const float eventLevel = MidiBytes (metadata).activityLevel(); eventLevel >= 0.0f)
            last = eventLevel;

    level = level < last ? last : 0.1f * last + 0.9f * level;
    midiOutLevel.store (level < 0.05f ? 0.0f : level, std::memory_order_relaxed);
}

//==============================================================================
bool InternalPlugin::pollFlags()
{
    bool busy = ! FlagPoll::viewsServe() && ! editorHiddenByHost && (isDisplayed() || getActiveEditor() != nullptr);

    if (changeMessageRequested.exchange (false))
    {
        busy = true;
        sendChangeMessage();
    }

    if (const int bits = hostDisplayRequests.exchange (0); bits != 0)
    {
        busy = true;
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                               .withLatencyChanged ((bits & 1) != 0)
                               .withParameterInfoChanged ((bits & 2) != 0)
                               .withProgramChanged ((bits & 4) != 0)
                               .withNonParameterStateChanged ((bits & 8) != 0));
    }

    if (sceneReadyRequested.exchange (false))
    {
        busy = true;
        sceneReadyBroadcaster.sendChangeMessage();
    }

    // A host that restores a state without running the audio loop (opening a project without
    // playing) would otherwise leave the scene waiting for a fade that never comes.
    // The output is held dry before the flag drops, so blocks that resume meanwhile stay dry; should
    // the audio thread take the flag first, its own hand-over follows.
    if (scenePending.load())
    {
        busy = true;

        if (hasAudioBeenQuiet())
        {
            sceneHandOff = true;
            fadeInFromDry = true;

            if (scenePending.exchange (false))
                startSceneLoad();
        }
    }

    if (! loadSaveThread->isThreadRunning())
    {
        if (sceneStartDeferred.exchange (false))
        {
            busy = true;
            startSceneLoad();
        }
        else if (settingsLoadDeferred.exchange (false))
        {
            busy = true;
            loadSettingsIfNeeded();
        }
    }
    else
    {
        busy = true;
    }

    for (int steps = pendingPresetSteps.exchange (0); steps != 0; steps += steps > 0 ? -1 : 1)
    {
        busy = true;

        if (steps > 0)
            nextPreset();
        else
            prevPreset();
    }

    if (defaultPresetRequested.exchange (false) && ! stateWasSet)
    {
        busy = true;
        loadPreset (defaultPresetName, false);
    }

    // A download's end is announced from its own thread, which may still count as under way when
    // the announcement is read: a response asked for is looked at again on every tick until it is
    // answered.
    if (presetLibrary->isWaitingForResponses())
    {
        presetLibrary->responseDownloadFinished();
        busy = true;
    }

    deliverPendingMessages();
    return busy;
}
