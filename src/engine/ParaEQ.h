#pragma once

#include "core/InternalPlugin.h"
#include "core/LastResult.h"
#include "engine/FFT.h"
#include "engine/FilterBand.h"
#include "engine/Limiter.h"

#include <array>
#include <atomic>
#include <memory>

/** The compressor's detector equaliser: ten parametric bands, a post gain and a peak limiter, with
    analysers of its input, its output and their difference and response curves for its editors.
    Each active band also gives the base's dry copy of the block its all-pass phase, so the dry
    signal keeps the equalised signal's phase.

    Parameters, in list order: 0 "Mix" (proxy of the base's Mix), 1 "Post Gain" (dB), then for each
    band N = 1..10 "Freq N" (Hz, mel range), "Gain N" (dB) and "Q N". Scene keys count bands from 0
    ("enabled0" .. "use_R9") and carry the limiter's keys.

    Threads:
    - prepareToPlay_internal, processBlock_internal and updateFilterParams: the audio thread (the
      first under the base's callback lock). Only the audio thread designs, resets or runs the
      sections and moves their smoothed values.
    - moveFilter, rebuildFilter, moveAllBands (editors, message thread) and loadScene (the thread
      that loads the owner's scene) set the parameters' ranges at once and leave the design itself to
      the next block through per-band request flags, so no section changes under a running block.
    - refreshResponseCurves and getFreqResponse: the message thread. They design from what the audio
      thread last published (atomics) into their own scratch section, never reading the live ones.
    - the sections' type, order and switches are atomics that editors and scenes may write. */
class ParityEQAP : public InternalPlugin
{
public:
    static constexpr int numBands = 10;

    /** Message thread. */
    ParityEQAP();
    ~ParityEQAP() override;

    const juce::String getName() const override { return "Parity EQ"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }

    /** Hands the play head to this equaliser and its three analysers. */
    void setPlayHead (juce::AudioPlayHead* p) override;

    /** Prepares the analysers, makes the band glides 50 ms long, resets the sections for the rate and
        designs every set and enabled band. Under the base's callback lock. */
    void prepareToPlay_internal (double sampleRate, int blockSize) override;

    /** Equalises the block, shapes the dry copy's phase, applies the post gain and the limiter and
        feeds the analysers. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    /** A new ParityEditor for this equaliser; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** The band switches, types and orders and the limiter's settings. loadScene replaces them and
        asks for every band to be designed again; untrusted values fall back to the defaults. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** Sends the limiter's change message that a scene load left pending. Message thread. */
    void deliverPendingMessages() override { limiter.sendPendingChangeMessage(); }

    //==============================================================================
    /** Moves band k's glides toward its parameters (gain held to 0.001..100, Q to 0.01..20).
        Audio thread (or while no block runs). */
    void updateFilterParams (int band);

    /** Asks for band k to be designed from its glides at the next block and sets its Q range and
        whether its gain applies. Nothing while the shared rate is 0 or the band is not set and
        enabled. Message thread or the scene thread. */
    void moveFilter (int band);

    /** After an editor changed band k's type or order: a type 0 becomes a low-pass, the Q range and
        the gain switch follow the type, then moveFilter. Message thread. */
    void rebuildFilter (int band);

    /** Asks for every band to follow its parameters and be designed at the next block. Message thread. */
    void moveAllBands();

    //==============================================================================
    /** Recomputes the bands' and the total magnitude at numPoints mel-spaced frequencies (only the
        bands designed since the last call), clears the paths and sends the change message.
        Message thread. */
    void refreshResponseCurves (int numPoints);

    /** The response path of band k (0..9), or the total for -1: x is the point index, y the level in
        dB (floored at -100). An invalid index gives an empty path. Message thread. */
    juce::Path getFreqResponse (int band);

    const juce::Array<double>& getFrequencyPoints() const noexcept { return frequencyPoints; }
    const juce::Array<double>& getTotalMagnitudes() const noexcept { return totalMagnitudes; }

    //==============================================================================
    /** Band k (0..9); editors read its colour and curve and write its type, order and switches. */
    FilterBand& getBand (int band) noexcept { return *bands.getUnchecked (band); }
    int getNumBands() const noexcept { return bands.size(); }

    SimpleLimiter& getLimiter() noexcept { return limiter; }
    FFTProcessor& getInputAnalyser() noexcept { return inputAnalyser; }
    FFTProcessor& getOutputAnalyser() noexcept { return outputAnalyser; }
    FFTProcessor& getDifferenceAnalyser() noexcept { return differenceAnalyser; }

    /** The band the editors focus on, -1 for none. Message thread. */
    int focusedBand = -1;

private:
    /** What the audio thread last designed for one band, for the response curves. */
    struct PublishedDesign
    {
        std::atomic<float> frequency { 0.0f }, gain { 1.0f }, q { 0.0f }, sampleRate { 0.0f };
        std::atomic<int> type { FilterBand::defaultPeak }, order { 1 };
        std::atomic<bool> valid { false };
    };

    /** What a band's design is made from. */
    struct DesignInputs
    {
        float frequency = 0.0f, gain = 0.0f, q = 0.0f;
        double sampleRate = 0.0;
        int type = 0, order = 0;
        bool valid = false;

        bool operator== (const DesignInputs&) const = default;
    };

    /** Designs band k from its glides' current values. Audio thread. */
    void designBand (int band);

    /** The Q range and gain switch that band k's type and order call for. Message or scene thread
        (and preparation). */
    void applyBandControls (int band);

    bool isSharedRateKnown() const noexcept;

    SimpleLimiter limiter;
    float previousPostGain = 0.0f;
    bool shapedDryCopy = true; // audio thread: the last block gave the dry copy the bands' phase (a fresh twin needs no restart)
    FFTProcessor inputAnalyser, outputAnalyser, differenceAnalyser;
    juce::AudioBuffer<float> preEqualiser;
    juce::OwnedArray<FilterBand> bands;

    // Message thread: the response curves and what they were computed from.
    juce::Array<double> frequencyPoints, scratchMagnitudes, totalMagnitudes;
    juce::Path totalPath;
    std::unique_ptr<FilterBand> responseSection;

    std::array<PublishedDesign, numBands> published;
    // Audio thread: the inputs of each band's last design, while its ramps still head for that design.
    std::array<DesignInputs, numBands> lastDesign {};
    std::array<std::atomic<bool>, numBands> designRequested {};
    std::array<std::atomic<bool>, numBands> resetRequested {};
    std::atomic<bool> followRequested { false };
    // Audio thread: each band's linear gain and the post gain, of their settings in dB.
    std::array<LastResult<float, float>, numBands> bandGainFor;
    LastResult<float, float> postGainFor;

    MidiParam* postGainParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParityEQAP)
};
