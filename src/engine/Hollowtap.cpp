#include "engine/Hollowtap.h"

#include "core/FolderLayout.h"
#include "core/ParameterChanges.h"
#include "core/SoundReadiness.h"
#include "core/Theme.h"
#include "core/UserNotice.h"
#include "engine/SampleScan.h"
#include "panels/HollowtapUI.h"

#include <cmath>
#include <cstring>

namespace
{
/** "Mix" as hosts see it: a level without steps. Its value object takes whole percent values from the
    first scene on (loadScene), but a host shown a hundred steps may take the parameter for a plain
    integer: one stored the normalised value rounded, 0, and the project came back dry. */
class ContinuousProxy final : public MidiParam
{
public:
    using MidiParam::MidiParam;

    bool isDiscrete() const override { return false; }
    int getNumSteps() const override { return juce::AudioProcessor::getDefaultNumParameterSteps(); }
};

/** A proxy published under its target's identifier with its own display name. */
template <typename Proxy = MidiParam>
MidiParam* makeProxy (MidiParam& target, const juce::String& displayName)
{
    auto id = target.getIdentifier().toString();
    auto* proxy = new Proxy (id.isNotEmpty() ? id : juce::String ("invalid"), target);
    proxy->setName (displayName);
    return proxy;
}

} // namespace

/** The processor's answer to SoundReadiness, which lives as long as the processor. */
class HollowtapProcessor::SoundAnswer final : public SoundReadiness
{
public:
    explicit SoundAnswer (const HollowtapProcessor& processorToAsk) : processor (processorToAsk) {}

    Steinberg::tresult PLUGIN_API isSoundInPlace() override
    {
        return processor.isSoundInPlace() ? Steinberg::kResultTrue : Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (std::memcmp (iid, SoundReadiness::iid, sizeof (Steinberg::TUID)) == 0
            || std::memcmp (iid, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0)
        {
            *obj = this;
            return Steinberg::kResultOk;
        }

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    const HollowtapProcessor& processor;
};

HollowtapProcessor::HollowtapProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeCode = 36;

    mixParam = addParam (makeProxy<ContinuousProxy> (getMixParam(), "Mix"));
    mixParam->setDefaultValue (0.85f, true);

    addParam (makeProxy (compressor.getParam (CompressorProcessor::preGainIndex), "Push"));

    preDelayParam = addParam (new MidiParam ("PreDelay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    preDelayParam->setRange (0.0f, 200.0f);
    preDelayParam->setUnits ("ms");
    preDelayParam->setDefaultValue (0.0f, true);
    preDelayParam->setSkewFactorFromMidPoint (15.0);

    juce::Array<MidiParam*> bandGains;

    for (const auto& [index, name] : { std::pair { MultiBandEQProcessor::hiGainIndex, "Hi" },
                                       std::pair { MultiBandEQProcessor::midHiGainIndex, "Mid Hi" },
                                       std::pair { MultiBandEQProcessor::midGainIndex, "Mid" },
                                       std::pair { MultiBandEQProcessor::lowGainIndex, "Lo" } })
    {
        bandGains.add (equaliser.getControlParameter (index));
        addParam (makeProxy (*bandGains.getLast(), name));
    }

    // This processor's scene sets the band gains through its proxies (at once, for a host restore);
    // the equaliser's own copy of them must not land later over a value the host set meanwhile.
    equaliser.leaveValuesToOwner (bandGains);

    outParam = addParam (makeProxy (outNode.getVolumeParam(), "Out"));
    outParam->setDefaultValue (0.0f, false);

    equaliser.defaultPresetCheck = false;
    compressor.defaultPresetCheck = false;
    defaultPresetCheck = false;

    for (InternalPlugin* stage : { (InternalPlugin*) &convolution, (InternalPlugin*) &equaliser, (InternalPlugin*) &compressor })
        stage->setRunInside (*this);

    compressor.getParam (CompressorProcessor::thresholdIndex).setParamValue (-16.0f);
    compressor.getParam (CompressorProcessor::ratioIndex).updateValue (0.75f, true, 0.0);
    compressor.getParam (CompressorProcessor::autoReleaseIndex).setParamValue (1.0f);
    compressor.getParam (CompressorProcessor::softClipIndex).setParamValue (1.0f);

    postGainParam = &compressor.getParam (CompressorProcessor::postGainIndex);
    postGainParam->setParamValue (0.0f);
    postGainUnity = postGainParam->getValue();

    initParams();
    soundAnswer = std::make_unique<SoundAnswer> (*this);

    // No audio can reach a processor under construction, so the default preset is applied whole
    // right here: the host's first query already sees its values, and the first block plays it.
    loadPreset ("Brickyard Underpass", false);

    if (isSceneInFlight())
        applySceneAtOnce();
}

HollowtapProcessor::~HollowtapProcessor()
{
    // The load/save thread calls this class's overrides (loadScene among them): it stops first.
    stopWorkerThreads();
}

bool HollowtapProcessor::isSoundInPlace() const noexcept
{
    // A scene in flight offers its response before it counts as applied, so once it has landed a
    // response it brought is already waiting, or in. Each stage that takes a part of the scene
    // fades its own output while it does.
    for (const InternalPlugin* stage : { (const InternalPlugin*) this, (const InternalPlugin*) &equaliser,
                                         (const InternalPlugin*) &compressor, (const InternalPlugin*) &convolution })
        if (stage->isSceneInFlight() || stage->getFadeLevelDb() < 0.0f)
            return false;

    // The response must be the newest choice's own: a slower loader of an older one never counts.
    return convolution.isNewestResponsePlaying();
}

int32_t HollowtapProcessor::queryIAudioProcessor (const Steinberg::TUID iid, void** obj)
{
    // Only the one interface of our own: the component answers every other itself.
    if (soundAnswer != nullptr && std::memcmp (iid, SoundReadiness::iid, sizeof (Steinberg::TUID)) == 0)
        return soundAnswer->queryInterface (iid, obj);

    *obj = nullptr;
    return Steinberg::kNoInterface;
}

juce::Component* HollowtapProcessor::createNativeUI()
{
    return new HollowtapUI (this);
}

juce::AudioProcessorEditor* HollowtapProcessor::createEditor()
{
    setThemeBaseColour (juce::Colour (0xff202530).withBrightness (0.1f));

    // The product's editor sends the process's one usage ping whether or not it is the master.
    auto* editor = makeEditorShell (createNativeUI(), true);

    // The editor's own limits follow its layout; the host may make the window as large as it likes,
    // and the editor sets the layout's proportions again at each resize.
    if (auto* constrainer = editor->getConstrainer())
    {
        constrainer->setMaximumSize (10000, 10000);
        constrainer->setFixedAspectRatio (0.0);
    }

    return editor;
}

void HollowtapProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    InternalPlugin::processBlock (buffer, midi);

    if (feedbackDetected.load (std::memory_order_relaxed) == 1)
        buffer.clear();
}

void HollowtapProcessor::setPlayHead (juce::AudioPlayHead* p)
{
    InternalPlugin::setPlayHead (p);
    convolution.setPlayHead (p);
    compressor.setPlayHead (p);
    equaliser.setPlayHead (p);
}

double HollowtapProcessor::getTailLengthSeconds() const
{
    // Fixed from construction on: hosts read the tail once, when they activate the plug-in, and a
    // response loaded afterwards must never outlast what they were told.
    return tailLengthSeconds;
}

//==============================================================================
void HollowtapProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // The host's bus layout stands as it chose it (mono or stereo); only the wet chain is stereo.
    wetBuffer.setSize (2, blockSize, false, false, true);

    convolution.prepareToPlay (sampleRate, blockSize);
    compressor.prepareToPlay (sampleRate, blockSize);
    equaliser.prepareToPlay (sampleRate, blockSize);

    // A new instance's wet part is there from its first block, not faded in behind the compressor.
    compressor.settleMakeup();

    // Room for the longest pre-delay plus one block, so a block never reads what it is writing.
    const int ringLength = juce::jmax ((int) (sampleRate * 0.5), (int) std::ceil (sampleRate * maxPreDelaySeconds) + blockSize);
    ring.setSize (2, ringLength, false, true, true);
    ring.clear();
    writePosition = 0;

    // The engine convolves without latency, and no other stage delays the wet path.
    setLatencySamples (convolution.getLatencySamples());
}

void HollowtapProcessor::processBlock_internal (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    const int n = work.getNumSamples();

    const int channels = juce::jmin (2, work.getNumChannels());

    if (n == 0 || channels == 0)
        return;

    // The base hands over pieces no longer than prepared, so this never needs new memory (keeping
    // the content would: the framework then always copies into a new block).
    if (n != wetBuffer.getNumSamples())
        wetBuffer.setSize (2, n, false, false, true);

    // A mono input feeds both sides of the wet chain, whose stages are built for a stereo pair; the
    // two sides then stay identical, and channel 0 is the mono result.
    for (int ch = 0; ch < 2; ++ch)
        wetBuffer.copyFrom (ch, 0, work, juce::jmin (ch, channels - 1), 0, n);

    readParameters();
    convolution.processBlock (wetBuffer, midi);

    // Checked here as well as at the end: the equaliser's sections drop a non-finite input, which
    // would hide a convolution that keeps playing it back from its state.
    bool poisoned = hasNonFinite (wetBuffer, n);

    applyPreDelay (n);
    equaliser.processBlock (wetBuffer, midi);
    compressor.processBlock (wetBuffer, midi);

    // The settings load changes no audio parameter, so the wet part stays while it runs; a scene
    // being applied (the base does not run this then) and a preset being saved keep it out.
    const float m = readings.mix;
    const float wetWeight = isLoadingScene() || isSaving() ? 0.0f : m;
    const float gain = readings.outGain;

    for (int ch = 0; ch < channels; ++ch)
    {
        // Fully wet the dry part weighs nothing: the wet block is the mix as it stands.
        if (m == 1.0f && wetWeight == 1.0f)
        {
            work.copyFrom (ch, 0, wetBuffer, ch, 0, n);
        }
        else
        {
            work.applyGain (ch, 0, n, 1.0f - m);
            work.addFrom (ch, 0, wetBuffer, ch, 0, n, wetWeight);
        }

        work.applyGain (ch, 0, n, gain);
    }

    if (poisoned || hasNonFinite (work, n))
    {
        work.clear();
        clearChainState();
        silencedBlocks.fetch_add (1, std::memory_order_relaxed);
    }
}

void HollowtapProcessor::readParameters() noexcept
{
    const auto changes = ParameterChanges::current();

    if (readings.known && changes == readings.changes)
        return;

    readings.known = true;
    readings.changes = changes;

    // The compressor's make-up stays at 0 dB whatever set it (it moves only with a change).
    if (postGainParam->getValue() != postGainUnity)
        postGainParam->updateValue (postGainUnity, false, 0.0);

    readings.mix = mixParam->getValue();
    readings.preDelayMs = preDelayParam->getParamValue();

    const float outDb = outParam->getParamValue();
    readings.outGain = outDb > -100.0f ? std::pow (10.0f, outDb / 20.0f) : 0.0f;
}

void HollowtapProcessor::applyPreDelay (int n) noexcept
{
    const int length = ring.getNumSamples();

    if (length == 0 || n > length)
        return;

    // The delay rounds up to a whole sample: 10.01 ms at 48 kHz (480.48 samples) delays by 481.
    const auto rate = getSharedData().getSampleRate();
    const auto delaySamples = (float) ((double) readings.preDelayMs * (rate / 1000.0));
    const int delay = juce::jlimit (0, length - n, (int) std::ceil (delaySamples));

    const int write = writePosition % length;
    const int read = (write - delay + length) % length;

    for (int ch = 0; ch < 2; ++ch)
    {
        const int firstWrite = juce::jmin (n, length - write);
        ring.copyFrom (ch, write, wetBuffer, ch, 0, firstWrite);
        ring.copyFrom (ch, 0, wetBuffer, ch, firstWrite, n - firstWrite);

        // Without delay the read would give back what was just written. The ring is written all the
        // same, so that a delay set later finds the past it reaches into.
        if (delay == 0)
            continue;

        const int firstRead = juce::jmin (n, length - read);
        wetBuffer.copyFrom (ch, 0, ring, ch, read, firstRead);
        wetBuffer.copyFrom (ch, firstRead, ring, ch, 0, n - firstRead);
    }

    writePosition = (write + n) % length;
}

bool HollowtapProcessor::hasNonFinite (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (SampleScan::anyNonFinite (buffer.getReadPointer (ch), n))
            return true;

    return false;
}

void HollowtapProcessor::clearChainState() noexcept
{
    convolution.clearRunningState();
    compressor.clearRunningState();
    ring.clear();
    wetBuffer.clear();
}

//==============================================================================
juce::Result HollowtapProcessor::loadImpulseFromFile (juce::File file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return juce::Result::fail ("there is no such file");

    return convolution.loadImpulseFromFile (file);
}

void HollowtapProcessor::loadAssetResponse()
{
    // This scene's choice begins here: a response an older one is still reading never lands after it.
    const auto ticket = convolution.claimTicket();

    if (getAssetURL().isEmpty())
    {
        convolution.reset();
        convolution.keepPlayingResponse (ticket);
        return;
    }

    // A preset whose response cannot be had keeps the one playing: a reverb that falls silent (or
    // dry) without a word reads as a broken plug-in, a notice says what is missing.
    const auto file = getAssetFile();
    const auto preset = getCurrentPresetName();

    if (! file.existsAsFile())
    {
        postUserNotice ("The impulse response of \"" + preset + "\" is missing: " + file.getFileName()
                            + ". The previous one stays.", UserNoticeKind::failure, this);
        convolution.keepPlayingResponse (ticket);
        return;
    }

    // A file refused for what it holds leaves the playing response as it was, tail and all.
    if (const auto loaded = convolution.loadImpulseFromFile (file, true, ticket); loaded.failed())
    {
        convolution.keepPlayingResponse (ticket);

        // Short enough for a notice's line with a long preset name: the reason, then what stays.
        postUserNotice ("The impulse response of \"" + preset + "\" is refused (" + loaded.getErrorMessage()
                            + "). The previous one stays.",
                        UserNoticeKind::failure, this);
        return;
    }

    // Legal, and faithfully played: but a reverb that adds nothing reads as a broken plug-in.
    if (convolution.isResponseSilent())
        postUserNotice ("The impulse response of \"" + preset + "\" is silent (nothing above -80 dB): the reverb adds no sound.",
                        UserNoticeKind::information, this);
}

void HollowtapProcessor::loadScene (juce::ValueTree scene)
{
    loadAssetResponse();
    equaliser.loadFromTree (scene);

    if (isApplyingSceneAtOnce())
        equaliser.applySceneAtOnce();

    if (auto* value = mixParam->getParam())
        value->setIntegerOnly (true);

    if (meta.isValid())
        meta.getOrCreateChildWithName ("asset", nullptr);
    else
        refreshPresetMeta (false);

    requestChangeMessage();
}

void HollowtapProcessor::saveScene (juce::ValueTree scene)
{
    if (const auto file = convolution.getRememberedFile(); file.existsAsFile())
        scene.setProperty ("convFile", file.getFullPathName(), nullptr);

    equaliser.saveToTree (scene);
}

juce::File HollowtapProcessor::getOwnSoundToUpload() const
{
    const auto file = convolution.getRememberedFile();

    if (! file.existsAsFile())
        return {};

    // Only a response of the user's own becomes the user's clip. One that came from the service or
    // with the product (a factory room, another maker's clip, a preview) is referred to by the
    // preset's asset, never sent back under the user's name.
    for (const auto& folder : { downloadDirectory(), sysAppDir() })
        if (file.isAChildOf (folder))
            return {};

    return file;
}

void HollowtapProcessor::uploadAssets (bool sync)
{
    const auto file = getOwnSoundToUpload();

    if (file == juce::File())
        return;

    const auto reply = getWebClient().uploadAudio (file, "Hollowtap", sync);

    if (! reply.isValid())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        addAssetMetaData (reply, false);
        return;
    }

    // The preset trees belong to the message thread: the reply is merged there, ahead of whatever
    // the caller posts there next.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (this), reply]
    {
        if (auto* processor = weak.get())
            processor->addAssetMetaData (reply, false);
    });
}
