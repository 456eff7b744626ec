#pragma once

#include "core/InternalPlugin.h"
#include "engine/Compressor.h"
#include "engine/FIRImpulseFilter.h"
#include "engine/MultiBandEQ.h"

#include <atomic>

/** The plug-in's top processor, the master of its instance: the reverb.

    The block is copied into a wet buffer, convolved with the impulse response, delayed by the
    pre-delay ring, equalised in four bands and compressed; then it is mixed with the dry block by
    "Mix" and scaled by "Out". The base road mixes by "Mix" and applies "Out" once more after that
    (both are proxies of the base's own Mix and output Volume), which is the product's law:
    out = g * (m * g * ((1 - m) * D + m * W) + (1 - m) * D), m = Mix / 100, g = the gain of "Out".

    Host parameters, in order: "Mix", "Push" (the compressor's pre-gain), "PreDelay", "Hi",
    "Mid Hi", "Mid", "Lo" (the equaliser's band gains), "Out". The compressor runs with fixed
    settings; the impulse response travels with the preset's asset.

    Threads: as InternalPlugin. The sub-processors run inside this processor's block on the audio
    thread; scenes load on the load/save thread while the road holds the output dry. */
class HollowtapProcessor : public InternalPlugin,
                           public juce::VST3ClientExtensions
{
public:
    /** The longest pre-delay, in seconds. */
    static constexpr double maxPreDelaySeconds = 0.2;

    /** What the wet chain adds behind the response besides the pre-delay: the compressor's longest
        look-ahead, and the equaliser's sections ringing out below 1e-7. */
    static constexpr double compressorLookaheadSeconds = 0.01, equaliserRingSeconds = 0.1;

    /** The tail reported to the host: the longest response the convolution keeps, then the longest
        pre-delay, look-ahead and ringing. */
    static constexpr double tailLengthSeconds =
        ConvolutionProcessor::maxResponseSeconds + maxPreDelaySeconds + compressorLookaheadSeconds + equaliserRingSeconds;

    /** Message thread. Loads the default preset and applies it whole before returning. */
    HollowtapProcessor();
    ~HollowtapProcessor() override;

    const juce::String getName() const override { return "Hollowtap"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }

    /** tailLengthSeconds, whatever response is loaded. Any thread. */
    double getTailLengthSeconds() const override;

    /** The base's audio road, then silence while feedbackDetected is 1. Audio thread. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using InternalPlugin::processBlock;

    /** Themes the default look and feel, makes the product panel, sends the usage ping and wraps
        the panel in the editor window, which may grow to 10000 x 10000 at any proportions. Message
        thread. */
    juce::AudioProcessorEditor* createEditor() override;

    /** Hands the play head to this processor and every sub-processor. */
    void setPlayHead (juce::AudioPlayHead* p) override;

    /** Prepares the sub-processors and sizes the wet buffer and the pre-delay ring; the host's bus
        layout (mono or stereo) is left as it is. Under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int blockSize) override;

    /** The wet chain (always a stereo pair; a mono input feeds both sides), the mix, the output gain
        and the non-finite guard, on the work buffer's one or two channels. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    /** A new product panel (HollowtapUI) on this processor; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** The preset's impulse response (its asset's file) and the equaliser's scene. Load/save thread. */
    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    /** Uploads the current impulse response (a blocking call on the calling thread) and merges the
        reply into the asset on the message thread: at once when called there, else posted there.
        The message thread or the content rescanner's thread (which made a weak reference to this
        processor on the message thread, so that taking another one elsewhere only reads it). */
    void uploadAssets (bool) override;
    juce::File getOwnSoundToUpload() const override;

    /** Loads file into the convolution stage; nothing (a failure) for an empty or missing file or
        one without readable audio. Any thread but the audio thread. */
    juce::Result loadImpulseFromFile (juce::File file);

    ConvolutionProcessor& getConvolution() noexcept { return convolution; }
    MultiBandEQProcessor& getEqualiser() noexcept { return equaliser; }
    CompressorProcessor& getCompressor() noexcept { return compressor; }

    /** 1 while feedback is detected: every output block is cleared until it goes back to 0. Nothing
        in the product detects feedback; the panel's alert shows while it is 1 and clears it when
        clicked. Read on the audio thread, written anywhere. */
    std::atomic<uint8_t> feedbackDetected { 0 };

    /** How many blocks the non-finite guard has silenced. Any thread. */
    int getSilencedBlockCount() const noexcept { return silencedBlocks.load (std::memory_order_relaxed); }

    /** True when the sound last handed over plays: every scene applied (the equaliser's part too),
        the newest choice's own response in the engine (never an older one's that a slower loader
        brought), and neither the output's fade nor the engines' crossfade left to run. Any thread. */
    bool isSoundInPlace() const noexcept;

    /** Hands a host that asks for SoundReadiness the processor's answer to it; nothing else. Any
        thread. */
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override;

private:
    class SoundAnswer;
    /** Hands the current preset's response (its asset's file) to the convolution stage, as a new
        choice there (older loads still running are dropped). A preset without a response clears the
        stage's memory of a file; one whose file is missing or unreadable keeps the response that
        plays and says so through a notice. Load/save thread. */
    void loadAssetResponse();

    /** Takes "Mix", "Out" and "PreDelay" into readings, and puts the compressor's make-up back at
        0 dB, when a parameter has changed since the last time. Audio thread. */
    void readParameters() noexcept;

    /** Writes the wet block into the ring and reads it back delayed by "PreDelay". Audio thread. */
    void applyPreDelay (int numSamples) noexcept;

    /** True when any sample of the block is NaN or infinite. Audio thread. */
    static bool hasNonFinite (const juce::AudioBuffer<float>&, int numSamples) noexcept;

    /** Forgets every stage's running state after a non-finite block. Audio thread. */
    void clearChainState() noexcept;

    MultiBandEQProcessor equaliser;
    CompressorProcessor compressor;
    ConvolutionProcessor convolution;

    juce::AudioBuffer<float> wetBuffer, ring;
    int writePosition = 0;

    MidiParam* mixParam = nullptr;
    MidiParam* preDelayParam = nullptr;
    MidiParam* outParam = nullptr;
    MidiParam* postGainParam = nullptr;
    float postGainUnity = 0.0f; // the normalised position of 0 dB on "PostGain"

    // Audio thread: what the parameters gave at the parameter change count `changes`
    // (core/ParameterChanges.h); read again only once the count has moved.
    struct Readings
    {
        float mix = 1.0f, outGain = 1.0f, preDelayMs = 0.0f;
        std::uint32_t changes = 0;
        bool known = false;
    } readings;

    std::atomic<int> silencedBlocks { 0 };

    std::unique_ptr<SoundAnswer> soundAnswer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HollowtapProcessor)
};
