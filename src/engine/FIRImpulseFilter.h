#pragma once

#include "core/InternalPlugin.h"
#include "engine/PartitionedConvolver.h"
#include "engine/ResponseMailbox.h"
#include "engine/ResponsePreparation.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

/** The convolution stage, first in the reverb's wet chain: convolves one or two channels in place
    with an impulse response read from an audio file as a mono response (the file's first channel),
    at most three seconds long, then trimmed of silence below -80 dB at both ends, resampled to the
    running rate and normalised (ResponsePreparation). The engine (PartitionedConvolver) adds no
    latency. A new response fades in over 50 ms while the previous engine fades out.

    It remembers the file it loaded, reloads it when the sample rate changes, and carries a scene
    format of its own (key "file", with the media folder and a download as fallbacks).

    Threads:
    - loadImpulseFromFile, loadImpulseResponse, reset and the scene operations run on any thread but
      the audio thread (the load/save thread, the message thread, the preset scanner). A load builds
      the whole engine for the new response on its own thread, under buildLock, and leaves it in the
      mailbox; the audio thread installs it at the start of a block. A reset is a flag.
    - the audio thread never destroys an engine: one it is done with goes to a retired slot (its
      worker frees its buffers at once) and is destroyed by the next load, reset, preparation or the
      destructor.
    - the remembered file is guarded by its own lock; the audio thread never reads it.
    - prepareToPlay_internal runs under the callback lock, processBlock_internal on the audio thread.
    - the response length is written by the audio thread and read anywhere.

    Tickets: each choice of a response (a scene's, an import, a download) claims a ticket, newer
    than every one before it, and the response travels with it: into the kept source, the engine
    built from it, the mailbox and the engine the audio thread installs. A load whose ticket is
    older than the newest claimed is dropped wherever it is found, so whichever loader finishes
    last, the newest choice's response is the one that plays. */
class ConvolutionProcessor : public InternalPlugin
{
public:
    /** The longest response kept, in seconds of the file's own rate (and so of the running rate). */
    static constexpr double maxResponseSeconds = 3.0;

    /** Blocks run through the engines in pieces of at most this many samples (the crossfade's
        buffers are this long). */
    static constexpr int maxEngineBlock = 8192;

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

    /** A stand-alone response graph (IR_Histogram) on this stage; the caller owns it. Message thread. */
    juce::Component* createIRGraph();

    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    /** Loads the response of the newest finished download announced by the stage's own web client
        and drops that announcement from the client's replies. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    /** Reads file as the next response and remembers it. Fails, changing nothing, when the file
        does not exist, holds no audio the framework can read, or holds samples no response can
        have (ResponsePreparation::refusalOf, or too large to normalise); the message says why, in a
        few words that follow the file's name ("it holds NaN or infinite samples").
        startAfresh: once the file is taken, the engine's running state is cleared first, as reset()
        clears it, so that nothing of the previous response rings into the new one. Any thread but
        the audio thread. */
    juce::Result loadImpulseFromFile (juce::File file, bool startAfresh = false);

    /** As above, for the choice that claimed ticket: nothing is offered or remembered (and the
        result is ok) once a newer ticket has been claimed. */
    juce::Result loadImpulseFromFile (juce::File file, bool startAfresh, juce::uint32 ticket);

    /** A new choice begins: loads of every older ticket are dropped from now on. Any thread but
        the audio thread. */
    juce::uint32 claimTicket() noexcept { return ++newestTicket; }

    /** The choice of ticket keeps the response that plays (it has none of its own, or its own
        could not be had): a waiting response of an older choice is withdrawn. Nothing when a newer
        ticket has been claimed. Any thread but the audio thread. */
    void keepPlayingResponse (juce::uint32 ticket);

    /** True when the response of the newest choice plays: built, installed and not fading in any
        more. Any thread. */
    bool isNewestResponsePlaying() const noexcept
    {
        return settledTicket.load() == newestTicket.load() && ! hasWaitingResponse() && ! isCrossfading();
    }

    /** A test seam on the loaders: told, on the loader's thread, when a response file is about to
        be read and when its response is about to be offered, so that a test can hold one loader
        while another finishes. One gate for the process; null (the default) for none. At start-up
        the variable HOLLOWTAP_TEST_LOAD_ORDER ("held file name|awaited file name") installs an
        OrderedLoads gate that holds reloads, for tests that drive the built bundle. */
    struct LoaderGate
    {
        /** A load for a choice, or the reload of the remembered file at a new rate. */
        enum class Load { choice, reload };

        virtual ~LoaderGate() = default;
        virtual void beforeRead (const juce::File&, Load) {}
        virtual void beforeOffer (const juce::File&) {}
        virtual void afterOffer (const juce::File&) {}
    };

    static void setLoaderGate (std::shared_ptr<LoaderGate> gate);

    /** True when the response kept now is silence (nothing in it above -80 dB): it loads and
        plays, but adds nothing. Any thread but the audio thread. */
    bool isResponseSilent();

    /** Offers samples (channel 0 is used) at sampleRate as the next response without a file; the
        remembered file stays as it is; a response too large to normalise is ignored. Any thread but
        the audio thread. */
    void loadImpulseResponse (juce::AudioBuffer<float> samples, double sampleRate);

    /** The file of the last successful load, or an empty File. Any thread but the audio thread. */
    juce::File getRememberedFile() const;

    /** The length in samples of the response the engine plays now, after trimming and resampling
        (1 before any load). Any thread. */
    int getCurrentResponseLength() const noexcept { return responseLength.load (std::memory_order_relaxed); }

    /** True from the moment the audio thread installs a new engine until the previous one, faded
        out, has gone. Any thread. */
    bool isCrossfading() const noexcept { return crossfading.load(); }

    /** True while a loaded response has not reached the engine yet. Any thread. */
    bool hasWaitingResponse() const noexcept { return mailbox.hasWaitingResponse() || waitingForPreparation.load(); }

    /** The engine playing now, for measurements (memory, late results); null before the first
        preparation. Audio thread, or while no audio runs. */
    const PartitionedConvolver* getEngine() const noexcept { return engine.get(); }

    /** Clears the engine's running state now, keeping its response. Audio thread. */
    void clearRunningState() noexcept;

    /** Reads the first channel of an audio file, cut at maxResponseSeconds of the file's own rate,
        samples as the file holds them. Empty samples when the file cannot be read. Any thread but
        the audio thread. */
    static ResponseMailbox::Response readResponseFile (const juce::File& file);

private:
    void rememberFile (const juce::File& file);
    static std::shared_ptr<LoaderGate> loaderGate();
    juce::Result loadFile (const juce::File& file, bool startAfresh, juce::uint32 ticket, LoaderGate::Load kind);

    /** Installs a waiting engine and acts on a requested reset. Audio thread, or under the callback
        lock while no audio runs. */
    void serviceRequests() noexcept;

    /** Trims samples (channel 0) and, once the stage has a rate, builds its engine and offers it
        (clearing the running state first when startAfresh); a failure, changing nothing, for
        samples no response can have. */
    juce::Result offerResponse (const juce::AudioBuffer<float>& samples, double sampleRate, juce::uint32 ticket,
                                bool startAfresh = false, const juce::File& file = {});

    /** Takes ticket as settled unless a newer one has been. Any thread. */
    void settle (juce::uint32 ticket) noexcept;

    std::unique_ptr<PartitionedConvolver> buildEngine (double rate) const;

    /** Ends the crossfade and hands the previous engine to a retired slot; false (keeping it) when
        every slot is taken. Audio thread. */
    bool retirePrevious() noexcept;

    /** Destroys the retired engines. Any thread but the audio thread. */
    void releaseRetired();

    // Loaders and preparation: the response kept between rates, and the rate and block engines are
    // built for (0 until the first preparation).
    std::mutex buildLock;
    ResponsePreparation::Trimmed source = ResponsePreparation::unitImpulse();
    juce::uint32 sourceTicket = 0;
    double buildRate = 0.0;
    int buildBlock = 0;
    std::atomic<bool> waitingForPreparation { false };

    // Audio thread (and the preparation, while no audio runs).
    std::unique_ptr<PartitionedConvolver> engine, previousEngine;
    std::atomic<bool> crossfading { false }; // previousEngine is set; written by the audio thread
    juce::LinearSmoothedValue<float> fade;   // the previous engine's weight
    juce::AudioBuffer<float> fadeBuffer;
    std::array<std::atomic<PartitionedConvolver*>, 4> retired {};

    ResponseMailbox mailbox;
    std::atomic<bool> resetRequested { false };
    std::atomic<juce::uint32> newestTicket { 0 };  // the newest choice claimed
    std::atomic<juce::uint32> settledTicket { 0 }; // the newest choice whose response is in the engine
    std::atomic<juce::uint32> downloadTicket { 0 }; // the choice the last download was asked for
    std::atomic<int> responseLength { 1 };
    int engineBlock = 0;
    int preparedRate = 0;

    mutable juce::CriticalSection fileLock;
    juce::String rememberedFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
