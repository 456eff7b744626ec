#include "engine/FIRImpulseFilter.h"

#include "core/FolderLayout.h"
#include "panels/FIRImpulseFilterUI.h"
#include "services/NameHelpers.h"

#include <cmath>

namespace
{
/** Files claiming rates outside this span are not audio we can use (and would make the three
    seconds read absurdly long). */
constexpr double lowestFileRate = 1000.0, highestFileRate = 768000.0;

constexpr auto stereo = juce::dsp::Convolution::Stereo::no;
constexpr auto trim = juce::dsp::Convolution::Trim::yes;
constexpr auto normalise = juce::dsp::Convolution::Normalise::yes;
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
    engine.reset();
    getWebClient().addChangeListener (this);
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    stopWorkerThreads();
    getWebClient().removeChangeListener (this);
}

juce::Component* ConvolutionProcessor::createNativeUI()
{
    return new FIRImpulseFilterUI (this);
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
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1
        || ! (reader->sampleRate >= lowestFileRate && reader->sampleRate <= highestFileRate))
        return {};

    // Cut at three seconds of the file's own rate: the engine resamples afterwards, so the response
    // is three seconds long at whatever rate it runs.
    const auto longest = (juce::int64) std::floor (maxResponseSeconds * reader->sampleRate);
    const int length = (int) juce::jmin (reader->lengthInSamples, longest);

    ResponseMailbox::Response response { juce::AudioBuffer<float> (1, length), reader->sampleRate };

    if (! reader->read (&response.samples, 0, length, 0, true, false))
        return {};

    auto* samples = response.samples.getWritePointer (0);

    for (int i = 0; i < length; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;

    return response;
}

juce::Result ConvolutionProcessor::loadImpulseFromFile (juce::File file)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("No impulse response at " + file.getFullPathName());

    auto response = readResponseFile (file);

    if (response.samples.getNumSamples() == 0)
        return juce::Result::fail ("Not an audio file that can be read: " + file.getFullPathName());

    mailbox.offer (std::move (response));
    rememberFile (file);
    return juce::Result::ok();
}

void ConvolutionProcessor::loadImpulseResponse (juce::AudioBuffer<float> samples, double sampleRate)
{
    if (samples.getNumChannels() < 1 || samples.getNumSamples() < 1 || ! (sampleRate > 0.0))
        return;

    if (samples.getNumChannels() > 1)
        samples.setSize (1, samples.getNumSamples(), true);

    mailbox.offer ({ std::move (samples), sampleRate });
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
}

//==============================================================================
void ConvolutionProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    if (sampleRate != (double) preparedRate)
    {
        preparedRate = (int) sampleRate;

        if (const auto file = getRememberedFile(); file.existsAsFile())
            loadImpulseFromFile (file);
    }

    // No audio runs here: a waiting response goes to the engine first, so that the preparation
    // below builds it at once.
    serviceRequests();

    engineBlock = juce::jlimit (1, maxEngineBlock, blockSize);
    engine.prepare ({ sampleRate, (juce::uint32) engineBlock, 2 });
    setLatencySamples (engine.getLatency());
    responseLength.store (engine.getCurrentIRSize(), std::memory_order_relaxed);
}

void ConvolutionProcessor::serviceRequests() noexcept
{
    if (resetRequested.exchange (false))
        engine.reset();

    // A default Response owns no memory, so taking into it frees nothing on this thread.
    ResponseMailbox::Response incoming;

    if (mailbox.take (incoming))
        engine.loadImpulseResponse (std::move (incoming.samples), incoming.sampleRate, stereo, trim, normalise);
}

void ConvolutionProcessor::clearRunningState() noexcept
{
    engine.reset();
}

void ConvolutionProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    serviceRequests();

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    if (engineBlock <= 0 || channels == 0)
        return;

    for (int start = 0; start < n; start += engineBlock)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) start,
                                            (size_t) juce::jmin (engineBlock, n - start));
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    responseLength.store (engine.getCurrentIRSize(), std::memory_order_relaxed);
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

        getWebClient().downloadAudio (query, "Hollowtap");
    }
}

void ConvolutionProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    if (source != &getWebClient())
        return;

    const auto responses = getWebClient().getResponsesForReading();
    const auto downloads = downloadDirectory();

    for (int i = responses.size(); --i >= 0;)
    {
        const auto& response = responses.getReference (i);

        if (! API_Adaptor::isDownloadReply (response))
            continue;

        // A finished download names its file; only files inside the downloads folder are taken.
        const juce::File file (juce::File::isAbsolutePath (response.text) ? response.text : juce::String());

        if (! file.existsAsFile() || ! file.isAChildOf (downloads))
            break;

        loadImpulseFromFile (file);
    }
}
