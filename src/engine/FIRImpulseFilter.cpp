#include "engine/FIRImpulseFilter.h"

#include "core/AudioFileRules.h"

#include "core/FlushDenormals.h"
#include "core/FolderLayout.h"
#include "engine/OrderedLoads.h"
#include "engine/SplitFFT.h"
#include "panels/FIRImpulseFilterUI.h"
#include "services/NameHelpers.h"

#include <cmath>

namespace
{
constexpr double crossfadeSeconds = 0.05;
} // namespace

ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeCode = 36;

    auto& mix = getMixParam();
    const auto mixId = mix.getIdentifier().toString();
    addParam (new MidiParam (mixId.isNotEmpty() ? mixId : juce::String ("invalid"), mix));

    initParams();
    defaultPresetCheck = false;
    getWebClient().addChangeListener (this);

    // The transforms' measured plans, read before any engine is planned: again only after they were
    // freed with the plans, when the last instance went.
    SplitFFT::importMeasuredPlansOnce (factoryTransformPlans().getFullPathName().toRawUTF8());
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    stopWorkerThreads();
    getWebClient().removeChangeListener (this);
    releaseRetired();
}

juce::Component* ConvolutionProcessor::createNativeUI()
{
    return new FIRImpulseFilterUI (this);
}

juce::Component* ConvolutionProcessor::createIRGraph()
{
    return new IR_Histogram (this);
}

void ConvolutionProcessor::setPlayHead (juce::AudioPlayHead* p)
{
    InternalPlugin::setPlayHead (p);
}

//==============================================================================
ResponseMailbox::Response ConvolutionProcessor::readResponseFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = AudioFileRules::open (formats, file);

    if (reader == nullptr)
        return {};

    // Cut at three seconds of the file's own rate: the engine resamples afterwards, so the response
    // is three seconds long at whatever rate it runs.
    const auto longest = (juce::int64) std::floor (maxResponseSeconds * reader->sampleRate);
    const int length = (int) juce::jmin (reader->lengthInSamples, longest);

    ResponseMailbox::Response response { juce::AudioBuffer<float> (1, length), reader->sampleRate, nullptr };

    if (! reader->read (&response.samples, 0, length, 0, true, false))
        return {};

    return response;
}

juce::Result ConvolutionProcessor::loadImpulseFromFile (juce::File file, bool startAfresh)
{
    return loadImpulseFromFile (file, startAfresh, claimTicket());
}

juce::Result ConvolutionProcessor::loadImpulseFromFile (juce::File file, bool startAfresh, juce::uint32 ticket)
{
    return loadFile (file, startAfresh, ticket, LoaderGate::Load::choice);
}

juce::Result ConvolutionProcessor::loadFile (const juce::File& file, bool startAfresh, juce::uint32 ticket, LoaderGate::Load kind)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("there is no such file");

    const auto gate = loaderGate();

    if (gate != nullptr)
        gate->beforeRead (file, kind);

    auto response = readResponseFile (file);

    if (response.samples.getNumSamples() == 0)
        return juce::Result::fail ("it is not audio that can be read");

    if (gate != nullptr)
        gate->beforeOffer (file);

    const auto offered = offerResponse (response.samples, response.sampleRate, ticket, startAfresh, file);

    if (gate != nullptr)
        gate->afterOffer (file);

    return offered;
}

void ConvolutionProcessor::loadImpulseResponse (juce::AudioBuffer<float> samples, double sampleRate)
{
    if (samples.getNumChannels() < 1 || samples.getNumSamples() < 1 || ! (sampleRate > 0.0))
        return;

    offerResponse (samples, sampleRate, claimTicket());
}

void ConvolutionProcessor::keepPlayingResponse (juce::uint32 ticket)
{
    const std::lock_guard<std::mutex> building (buildLock);

    if (ticket < newestTicket.load())
        return;

    // The engine playing (or the source, before the first preparation) is this choice's now; what
    // an older choice left waiting must not come in after it.
    mailbox.withdrawOlderThan (ticket);
    sourceTicket = ticket;
    settle (ticket);
}

void ConvolutionProcessor::settle (juce::uint32 ticket) noexcept
{
    auto settled = settledTicket.load();

    while (settled < ticket && ! settledTicket.compare_exchange_weak (settled, ticket))
    {
    }
}

bool ConvolutionProcessor::isResponseSilent()
{
    const std::lock_guard<std::mutex> building (buildLock);
    return ResponsePreparation::isSilent (source);
}

juce::Result ConvolutionProcessor::offerResponse (const juce::AudioBuffer<float>& samples, double sampleRate, juce::uint32 ticket,
                                                  bool startAfresh, const juce::File& file)
{
    if (const auto refusal = ResponsePreparation::refusalOf (samples); refusal.isNotEmpty())
        return juce::Result::fail (refusal);

    auto trimmed = ResponsePreparation::trim (samples, sampleRate);

    if (! ResponsePreparation::isPlayable (trimmed))
        return juce::Result::fail ("its samples are too large to play");

    const std::lock_guard<std::mutex> building (buildLock);

    // A newer choice has begun since this one: its response (or its keeping the one that plays)
    // stands, whichever loader finishes last.
    if (ticket < newestTicket.load())
        return juce::Result::ok();

    if (startAfresh)
        reset();

    releaseRetired();
    source = std::move (trimmed);
    sourceTicket = ticket;

    // Remembered with the source, so that the file a scene saves is the one that plays.
    if (file != juce::File())
        rememberFile (file);

    if (buildRate > 0.0)
    {
        ResponseMailbox::Response offer;
        offer.engine = buildEngine (buildRate);
        offer.ticket = ticket;
        mailbox.offer (std::move (offer));
    }
    else
    {
        waitingForPreparation = true;
    }

    return juce::Result::ok();
}

std::unique_ptr<PartitionedConvolver> ConvolutionProcessor::buildEngine (double rate) const
{
    const auto response = ResponsePreparation::atRate (source, rate);
    return std::make_unique<PartitionedConvolver> (response.getReadPointer (0), response.getNumSamples(), buildBlock);
}

namespace
{
struct GateSlot
{
    std::mutex lock;
    std::shared_ptr<ConvolutionProcessor::LoaderGate> gate;

    GateSlot()
    {
        if (const auto order = juce::SystemStats::getEnvironmentVariable ("HOLLOWTAP_TEST_LOAD_ORDER", {}); order.isNotEmpty())
            gate = OrderedLoads::fromText (order);
    }
};

GateSlot& gateSlot()
{
    static GateSlot slot;
    return slot;
}
} // namespace

void ConvolutionProcessor::setLoaderGate (std::shared_ptr<LoaderGate> gate)
{
    auto& slot = gateSlot();
    const std::lock_guard<std::mutex> sl (slot.lock);
    slot.gate = std::move (gate);
}

std::shared_ptr<ConvolutionProcessor::LoaderGate> ConvolutionProcessor::loaderGate()
{
    auto& slot = gateSlot();
    const std::lock_guard<std::mutex> sl (slot.lock);
    return slot.gate;
}

void ConvolutionProcessor::releaseRetired()
{
    for (auto& slot : retired)
        delete slot.exchange (nullptr, std::memory_order_acquire);
}

void ConvolutionProcessor::rememberFile (const juce::File& file)
{
    const juce::ScopedLock sl (fileLock);
    rememberedFile = file.getFullPathName();
}

juce::File ConvolutionProcessor::getRememberedFile() const
{
    const juce::ScopedLock sl (fileLock);
    return rememberedFile.isNotEmpty() ? juce::File (rememberedFile) : juce::File();
}

void ConvolutionProcessor::reset()
{
    resetRequested = true;
    rememberFile ({});
    releaseRetired();
}

//==============================================================================
void ConvolutionProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    {
        // Loads from here on only keep their response: the engine is built once, below.
        const std::lock_guard<std::mutex> building (buildLock);
        buildRate = 0.0;
    }

    if (sampleRate != (double) preparedRate)
    {
        preparedRate = (int) sampleRate;

        // The reload belongs to the choice whose file it reads: once a newer one has begun, the
        // newer one's response stands, however long this read takes.
        juce::File file;
        juce::uint32 ticket;
        {
            const std::lock_guard<std::mutex> building (buildLock);
            file = getRememberedFile();
            ticket = sourceTicket;
        }

        if (file.existsAsFile())
            loadFile (file, false, ticket, LoaderGate::Load::reload);
    }

    {
        const std::lock_guard<std::mutex> building (buildLock);

        // No audio runs here: what waits is dropped, and a fresh engine holds no running state.
        ResponseMailbox::Response waiting;
        mailbox.take (waiting);
        resetRequested = false;
        releaseRetired();
        previousEngine.reset();
        crossfading = false;

        buildBlock = juce::jlimit (1, maxEngineBlock, blockSize);
        engine = buildEngine (sampleRate);
        buildRate = sampleRate;
        waitingForPreparation = false;
        settle (sourceTicket);
    }

    engineBlock = juce::jlimit (1, maxEngineBlock, blockSize);
    fadeBuffer.setSize (PartitionedConvolver::maxChannels, engineBlock);
    fade.reset (sampleRate, crossfadeSeconds);
    fade.setCurrentAndTargetValue (0.0f);

    setLatencySamples (0);
    responseLength.store (engine->getResponseLength(), std::memory_order_relaxed);
}

bool ConvolutionProcessor::retirePrevious() noexcept
{
    fade.setCurrentAndTargetValue (0.0f);

    if (previousEngine == nullptr)
    {
        crossfading = false;
        return true;
    }

    // Only this thread fills a slot, so one seen empty stays empty until it is filled below. The
    // engine is told it is retired before it is handed over: once in the slot, another thread may
    // destroy it at any moment.
    for (auto& slot : retired)
    {
        if (slot.load (std::memory_order_acquire) != nullptr)
            continue;

        previousEngine->retire();
        slot.store (previousEngine.release(), std::memory_order_release);
        crossfading = false;
        return true;
    }

    return false;
}

void ConvolutionProcessor::serviceRequests() noexcept
{
    if (engine == nullptr)
        return;

    if (resetRequested.exchange (false))
    {
        engine->reset();
        retirePrevious();
    }

    // One crossfade at a time: a newer engine waits until the previous one is gone.
    if (previousEngine != nullptr && (fade.isSmoothing() || ! retirePrevious()))
        return;

    // An empty Response owns nothing, so taking into it frees nothing on this thread.
    ResponseMailbox::Response incoming;

    // Marked before the take, so that another thread never finds a response neither waiting nor
    // fading in. No previous engine is left here.
    if (mailbox.hasWaitingResponse())
        crossfading = true;

    if (! mailbox.take (incoming) || incoming.engine == nullptr)
    {
        crossfading = false;
        return;
    }

    previousEngine = std::move (engine);
    engine = std::move (incoming.engine);
    settle (incoming.ticket);
    fade.setCurrentAndTargetValue (1.0f);
    fade.setTargetValue (0.0f);
    responseLength.store (engine->getResponseLength(), std::memory_order_relaxed);
}

void ConvolutionProcessor::clearRunningState() noexcept
{
    if (engine != nullptr)
        engine->reset();

    retirePrevious();
}

void ConvolutionProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    serviceRequests();

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (PartitionedConvolver::maxChannels, buffer.getNumChannels());

    if (engine == nullptr || engineBlock <= 0 || channels == 0)
        return;

    const ScopedFlushDenormals noDenormals;

    for (int start = 0; start < n; start += engineBlock)
    {
        const int length = juce::jmin (engineBlock, n - start);
        float* io[PartitionedConvolver::maxChannels] {};

        for (int ch = 0; ch < channels; ++ch)
            io[ch] = buffer.getWritePointer (ch, start);

        if (previousEngine == nullptr)
        {
            engine->process (io, channels, length);
            continue;
        }

        float* faded[PartitionedConvolver::maxChannels] {};

        for (int ch = 0; ch < channels; ++ch)
        {
            faded[ch] = fadeBuffer.getWritePointer (ch);
            juce::FloatVectorOperations::copy (faded[ch], io[ch], length);
        }

        previousEngine->process (faded, channels, length);
        engine->process (io, channels, length);

        for (int i = 0; i < length; ++i)
        {
            const float weight = fade.getNextValue();

            for (int ch = 0; ch < channels; ++ch)
                io[ch][i] = io[ch][i] * (1.0f - weight) + faded[ch][i] * weight;
        }

        if (! fade.isSmoothing())
            retirePrevious();
    }
}

//==============================================================================
void ConvolutionProcessor::saveScene (juce::ValueTree scene)
{
    if (const auto file = getRememberedFile(); file.existsAsFile())
        scene.setProperty ("file", file.getFullPathName(), nullptr);
}

void ConvolutionProcessor::loadScene (juce::ValueTree scene)
{
    // A path stored on Windows ("C:\Sounds\Hall.wav") is read from the root ("/Sounds/Hall.wav").
    const auto path = cleanFilePath (scene["file"].toString());

    if (path.isEmpty())
        return;

    if (juce::File::isAbsolutePath (path))
    {
        loadImpulseFromFile (juce::File (path));
        return;
    }

    const auto folder = mediaDirectory().getChildFile ("1").getChildFile ("Hollowtap");
    auto candidate = descendantWithin (folder, path);

    if (! candidate.existsAsFile())
        candidate = childFileWithin (folder, scene["preset_name"].toString().replace (" ", "_") + ".wav");

    if (candidate.existsAsFile())
    {
        loadImpulseFromFile (candidate);
        return;
    }

    if (juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension().isNotEmpty())
    {
        auto query = scene["preset_name"].toString();
        if (query.isEmpty())
            query = scene["presetName"].toString();

        // Asking is a choice of its own: a response an older choice is still reading must not land
        // after the download's, and until the download lands the response that plays stays. A newer
        // choice made while it runs stands.
        const auto ticket = claimTicket();
        keepPlayingResponse (ticket);
        downloadTicket = ticket;
        getWebClient().downloadAudio (query, "Hollowtap");
    }
}

void ConvolutionProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The base's reply handling removes the finished downloads it sees, so the copy is taken first.
    const auto responses = source == &getWebClient() ? getWebClient().getResponsesForReading()
                                                     : juce::Array<API_Adaptor::Response>();

    InternalPlugin::changeListenerCallback (source);

    if (source != &getWebClient())
        return;

    const auto downloads = downloadDirectory();

    // Only the newest finished download is loaded: loading the older ones after it would leave
    // the oldest playing.
    for (int i = responses.size(); --i >= 0;)
    {
        const auto& response = responses.getReference (i);

        if (! API_Adaptor::isDownloadReply (response))
            continue;

        getWebClient().removeResponse (response);

        // A finished download names its file; only files inside the downloads folder are taken.
        const juce::File file (juce::File::isAbsolutePath (response.text) ? response.text : juce::String());

        if (file.existsAsFile() && file.isAChildOf (downloads))
            loadImpulseFromFile (file, false, downloadTicket.load());

        break;
    }
}
