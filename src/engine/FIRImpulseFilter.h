#pragma once

#include "core/InternalPlugin.h"
#include "engine/ResponseMailbox.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** The convolution stage, first in the reverb's wet chain: convolves both channels in place with an
    impulse response read from an audio file as a mono response (the file's first channel), at most
    three seconds long, then trimmed of silence below -80 dB at both ends and normalised by the
    framework's engine, which also resamples it to the running rate. The engine adds no latency.

    It remembers the file it loaded, reloads it when the sample rate changes, and carries a scene
    format of its own (key "file", with the media folder and a download as fallbacks).

    Threads:
    - loadImpulseFromFile, reset and the scene operations run on any thread but the audio thread
      (the load/save thread, the message thread, the preset scanner). They never touch the engine:
      a response read from a file waits in a mailbox, and a reset is a flag; the audio thread acts
      on both at the start of its next block, since the engine must not be given a response while
      it processes.
    - the remembered file is guarded by its own lock; the audio thread never reads it.
    - prepareToPlay_internal runs under the callback lock, processBlock_internal on the audio thread.
    - the response length is written by the audio thread and read anywhere. */
class ConvolutionProcessor : public InternalPlugin
{
public:
    /** The longest response kept, in seconds of the file's own rate (and so of the running rate). */
    static constexpr double maxResponseSeconds = 3.0;

    /** The engine is never prepared for longer blocks than this; longer blocks run in pieces.
        Larger sizes would make the framework's fallback FFT allocate on the audio thread. */
    static constexpr int maxEngineBlock = 8192;

    /** The engine's first partition, in samples (chosen by measurement). */
    static constexpr int headPartition = 2048;

    /** Message thread. */
    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void valueChanged (juce::Value&) override {}

    /** Clears the engine's running state at the start of the next block (the response stays) and
        forgets the remembered file. Any thread but the audio thread. */
    void reset() override;

    void setPlayHead (juce::AudioPlayHead* p) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;

    /** Hands a waiting response to the engine, then convolves every channel in place. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    /** The stage's small editor; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    /** Loads the responses of finished downloads announced by the stage's own web client. Message
        thread. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    /** Reads file as the next response and remembers it. Fails, changing nothing, when the file
        does not exist or holds no audio the framework can read. Any thread but the audio thread. */
    juce::Result loadImpulseFromFile (juce::File file);

    /** Offers samples (channel 0 is used) at sampleRate as the next response without a file; the
        remembered file stays as it is. Any thread but the audio thread. */
    void loadImpulseResponse (juce::AudioBuffer<float> samples, double sampleRate);

    /** The file of the last successful load, or an empty File. Any thread but the audio thread. */
    juce::File getRememberedFile() const;

    /** The length in samples of the response the engine plays now, after trimming and resampling
        (1 before any load). Any thread. */
    int getCurrentResponseLength() const noexcept { return responseLength.load (std::memory_order_relaxed); }

    /** True while a loaded response has not reached the engine yet. Any thread. */
    bool hasWaitingResponse() const noexcept { return mailbox.hasWaitingResponse(); }

    /** Clears the engine's running state now, keeping its response. Audio thread. */
    void clearRunningState() noexcept;

    /** Reads the first channel of an audio file, cut at maxResponseSeconds of the file's own rate,
        with any non-finite sample made 0. Empty samples when the file cannot be read. Any thread but
        the audio thread. */
    static ResponseMailbox::Response readResponseFile (const juce::File& file);

private:
    void rememberFile (const juce::File& file);

    /** Passes a waiting response and a requested reset to the engine. Audio thread, or under the
        callback lock while no audio runs. */
    void serviceRequests() noexcept;

    // Non-uniform partitions: a 2048-sample head partition convolved at the block size, larger
    // ones behind it. Still no latency, and far cheaper than uniform block-size partitions for
    // responses of seconds (bench/README.md has the measurements).
    juce::dsp::Convolution engine { juce::dsp::Convolution::NonUniform { headPartition } };
    ResponseMailbox mailbox;
    std::atomic<bool> resetRequested { false };
    std::atomic<int> responseLength { 1 };
    int engineBlock = 0;
    int preparedRate = 0;

    mutable juce::CriticalSection fileLock;
    juce::String rememberedFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
