#pragma once

#include "core/InternalPlugin.h"
#include "core/LastResult.h"
#include "engine/FFT.h"
#include "engine/FilterBand.h"

#include <array>
#include <atomic>
#include <memory>

/** The four-band equaliser of the reverb's wet path: fourth-order Linkwitz-Riley crossovers split the
    block into "Low", "Mid", "Mid Hi" and "Hi", each band is scaled by its own gain (gliding per
    sample) and the bands are summed again. No band is phase-compensated, so with every gain at 0 dB
    the sum dips a little around the crossovers; that is the sound of this equaliser, not a fault.
    An embedded analyser sees the output.

    Parameters, in list order: 0 "Mix" (proxy of the base's Mix), 1 "Low", 2 "Mid", 3 "Mid Hi",
    4 "Hi" (band gains in dB), 5 "Freq Lo", 6 "Freq Hi" (crossovers in Hz; the middle crossover is
    their geometric mean).

    Threads: construction and editors on the message thread; prepareToPlay_internal and
    processBlock_internal on the audio thread through the base road. Every design of the running
    sections happens on the audio thread (preparation included), so they are never touched from
    elsewhere: it publishes the crossover frequencies it designed for (atomics), and the summed
    response is computed from those where it is drawn, in sections of the display's own. */
class MultiBandEQProcessor : public InternalPlugin
{
public:
    static constexpr int numBands = 4;
    static constexpr int responsePoints = 256;

    /** Positions of the parameters in the list; the top processor proxies the gains by index. */
    enum ParamIndex
    {
        mixIndex = 0,
        lowGainIndex = 1,
        midGainIndex = 2,
        midHiGainIndex = 3,
        hiGainIndex = 4,
        freqLoIndex = 5,
        freqHiIndex = 6
    };

    /** Message thread. */
    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }
    bool hasEditor() const override { return true; }

    /** A new multiband EQ panel on this processor; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** Hands the play head to this processor and its analyser. */
    void setPlayHead (juce::AudioPlayHead* p) override;

    /** Sizes the glides and buffers for the block size, designs the crossovers and prepares the
        analyser. Under the base's callback lock. */
    void prepareToPlay_internal (double sampleRate, int blockSize) override;

    /** Splits, scales and sums the block; a one-channel block feeds both band channels and only its
        channel 0 is written. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    //==============================================================================
    /** The summed magnitude response (linear) at the 256 points of getResponseFrequency, as the
        crossovers are designed and with the gains the parameters ask for (where the glides head).
        All zero until the first preparation. Computed on the caller's thread from what the audio
        thread last designed. Message thread (one caller at a time is served, others wait). */
    std::array<float, responsePoints> getResponseCurve() const;
    using juce::AudioProcessor::getResponseCurve; // the host's curve query stays reachable beside it

    /** The frequency of response point i: the mel mapping of (i + 1) / 256, so point 255 is 20 kHz. */
    static float getResponseFrequency (int point) noexcept;

    /** How many times the crossover sections have been designed. A display can compare it with the
        last value it drew to know whether the crossovers moved. Any thread. */
    int getCrossoverDesignCount() const noexcept { return crossoverDesigns.load (std::memory_order_relaxed); }

    FFTProcessor& getAnalyser() noexcept { return analyser; }

private:
    /** One band: its low-pass section first, its high-pass section second. */
    struct Band
    {
        FilterBand lowPass, highPass;
    };

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Designs the six crossover sections from the crossover glides' current values. Audio thread. */
    void rebuildFilters();

    /** The crossover design itself, into any set of sections. The thread that owns sections. */
    static void designCrossovers (std::array<Band, numBands>& sections, float sampleRate, float lo, float hi);

    std::array<Band, numBands> bands;
    FFTProcessor analyser;
    juce::AudioBuffer<float> bandBuffers, sumBuffer;   // bands' channels: band b on 2b and 2b + 1

    // What the audio thread last designed the crossovers for: rate (0 before the first design), low
    // and high crossover.
    std::atomic<double> designedRate { 0.0 };
    std::atomic<float> designedLo { 0.0f }, designedHi { 0.0f };

    // The response's own sections, made on first use by getResponseCurve and used under responseLock.
    mutable std::unique_ptr<std::array<Band, numBands>> responseBands;
    mutable juce::CriticalSection responseLock;

    std::array<Smoother, numBands> bandGains;
    std::array<LastResult<float, float>, numBands> bandGainFor; // audio thread: each band's gain of its dB
    Smoother crossoverLo, crossoverHi;

    std::array<MidiParam*, numBands> gainParams {};
    MidiParam* freqLoParam = nullptr;
    MidiParam* freqHiParam = nullptr;

    std::atomic<int> crossoverDesigns { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
