#pragma once

#include "core/InternalPlugin.h"
#include "engine/FFT.h"
#include "engine/FilterBand.h"
#include "engine/Limiter.h"

#include <atomic>
#include <memory>

class WaveGenMod;

/** A modulated filter: one filter section whose frequency, resonance and gain glide (50 ms) toward
    "Freq", "Res" and "Gain", an LFO built into modulator slot 0 that moves "Freq", a peak limiter on
    the output while this is the master processor, and a spectrum analyser fed with the output.

    Parameters, in list order: 0 "Enabled" (proxy of the base's), 1 "Mix" (proxy), 2 "Freq" (Hz, mel
    range), 3 "Res" (the section's Q), 4 "Gain" (dB), 5..8 proxies of the LFO's "Freq", "Amp", "Skew"
    and "Phase", shown as "LFO Freq", "LFO %", "LFO Skew" and "LFO Phase". Slot 0 holds the built-in
    LFO, slot 1 starts blank. The scene keeps "filterType" and "order".

    Threads:
    - prepareToPlay_internal and processBlock_internal: the audio thread. It alone moves the section's
      glides and coefficient ramps (moveFilter); every design happens there.
    - parameterValueChanged may come on the audio thread (host automation) or any other; setFilterType,
      setFilterOrder and rebuildFilter run on the message thread and loadScene on the scene thread.
      None of them designs: they set the ranges of "Res" and the switch of "Gain" and raise a request
      that the next block carries out.
    - refreshResponseCurve and getFreqResponse: the message thread. They work from the design the
      audio thread last published (atomics) in their own scratch section, never reading the live one. */
class AutoFilterProcessor : public InternalPlugin
{
public:
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        resIndex,
        gainIndex,
        lfoFreqIndex,
        lfoAmpIndex,
        lfoSkewIndex,
        lfoPhaseIndex,
        numParams
    };

    static constexpr int typeCodeValue = 2;

    /** Message thread. */
    AutoFilterProcessor();
    ~AutoFilterProcessor() override;

    const juce::String getName() const override { return "AutoFilter"; }
    void releaseResources() override {}
    void reset() override {}
    bool hasEditor() const override { return true; }

    /** The base's play head, and the analyser's. */
    void setPlayHead (juce::AudioPlayHead* p) override;

    /** Glides of 50 ms that start at the parameters, the analyser, and the limiter's 1 ms attack and
        100 ms release. Under the callback lock. */
    void prepareToPlay_internal (double sampleRate, int blockSize) override;

    /** Glides, designs when a glide moves or a redesign was asked for, filters, limits (master only)
        and feeds the analyser. Audio thread. */
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    /** A change of "Res" or "Gain" asks for a redesign at the next block. Any thread; audio thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    /** A new AutoFilterUI; the caller owns it. Message thread. */
    juce::Component* createNativeUI() override;

    /** A new FilterGraph; the caller owns it. Message thread. */
    juce::Component* createFilterGraph();

    /** "filterType" and "order"; a missing or unusable value reads as 1. loadScene widens "Res" back
        to 0.01..10 before the range rules narrow it again, and lets the LFO load an "LFO" child. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override { InternalPlugin::changeListenerCallback (source); }

    //==============================================================================
    /** The section's type (1..8; 0 reads as a low-pass); other values are ignored. Message thread. */
    void setFilterType (int type);

    /** The number of stages (1..8); other values are ignored. Message thread. */
    void setFilterOrder (int stages);

    /** Slot 0's modulator on or off; it announces a change. Message thread. */
    void setLFOEnabled (bool shouldBeEnabled);

    /** Slot 0's modulator, or null when there is no slot. Message thread. */
    AutoMod::Ptr getLFOAutomator() const;

    /** The range rules for the current type and order ("Res" 0.1..12, or 0.1..12 / order for low- and
        high-pass and both shelves; "Gain" off for those four), then a redesign request. Nothing while
        the shared rate is 0. Message or scene thread. */
    void rebuildFilter();

    /** Designs the section from its glides' current values (double precision, flags and glides left
        alone) and switches "Gain" on for shelves and peaks, off for the others. Nothing while the
        shared rate is 0, the section is not set and enabled, or a glide stands at 0. Audio thread. */
    void moveFilter();

    /** Moves the glide targets toward "Freq", 10^(Gain / 20) (held to 0.001..100) and "Res" (held to
        0.01..20). Audio thread (or while no block runs). */
    void updateFilterParams();

    /** When the design changed since the last call: n entries of the negated response in dB at
        mel-spaced frequencies (attenuation positive), then the path is cleared and a change message
        sent. Message thread. */
    void refreshResponseCurve (int numPoints);

    /** The response path: x the entry index, y the entry. Message thread. */
    const juce::Path& getFreqResponse();

    //==============================================================================
    FilterBand& getBand() noexcept { return band; }
    SimpleLimiter& getLimiter() noexcept { return limiter; }
    FFTProcessor& getAnalyser() noexcept { return analyser; }
    MidiParam& getControl (ParamIndex index) const noexcept { return *getControlParameter ((int) index); }

protected:
    void deliverPendingMessages() override;

private:
    /** What the audio thread last designed, for the response curve. */
    struct PublishedDesign
    {
        std::atomic<double> frequency { 0.0 }, gain { 1.0 }, q { 0.0 }, sampleRate { 0.0 };
        std::atomic<int> type { FilterBand::lowPass }, order { 1 };
    };

    bool isSharedRateKnown() const noexcept;
    void clearResponsePath();

    SimpleLimiter limiter;
    FilterBand band;
    FFTProcessor analyser;

    MidiParam* freqParam = nullptr;
    MidiParam* resParam = nullptr;
    MidiParam* gainParam = nullptr;

    PublishedDesign published;
    std::atomic<bool> redesignRequested { false }, rampResetRequested { false }, pathClearRequested { false };

    // Message thread: the section the response curve is designed in.
    std::unique_ptr<FilterBand> responseSection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterProcessor)
};
