#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include "engine/LinearRamp.h"

#include <array>
#include <atomic>
#include <initializer_list>

class MidiParam;

/** One filter section: up to eight identical second-order IIR stages in cascade, plus a twin cascade
    of all-pass stages at the same frequency and Q that gives a signal the section's phase without its
    magnitude. Stereo, processed in double precision; a new design is reached by gliding every
    coefficient over a short linear ramp, never by switching.

    The section also carries per-band state its owners keep with it (parameter links, smoothed
    frequency/gain/Q, a response-dirty flag, magnitudes, a path and a colour); owners read and write
    those members directly.

    Threads:
    - rebuildFilterCascades, retargetDesign, process and process_phaseOnly run on the audio thread and
      take no lock; they never allocate (blocks longer than the work buffer are filtered in chunks).
    - The coefficient sets are written by the audio thread while ramps move. Response-curve readers on
      other threads hold `lock` while they read them; the audio path does not take it.
    - type, order and the four switches are atomics, so an owner may flip them from any thread.
    - links, smoothed values, magnitudes, path and colour belong to the owner, which says who touches
      them. */
class FilterBand
{
public:
    /** The design of each stage. 8 is the peak a new section starts with and behaves exactly as 7. */
    enum FilterType
    {
        lowPass = 1,
        highPass = 2,
        bandPass = 3,
        notch = 4,
        lowShelf = 5,
        highShelf = 6,
        peak = 7,
        defaultPeak = 8
    };

    static constexpr int maxStages = 8;
    static constexpr int coefficientSlots = 6;       // a second-order set uses the first five
    static constexpr int biquadCoefficients = 5;
    static constexpr int workBufferSamples = 4096;   // longer blocks are filtered in chunks this long
    static constexpr float minDesignFrequency = 20.0f;
    static constexpr float maxDesignFrequency = 20000.0f;

    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    using Ramps = std::array<std::array<LinearRamp<double>, coefficientSlots>, maxStages>;

    /** Not ready: passes audio through until the first design. Ramps last 441 samples (10 ms at 44.1 kHz). */
    FilterBand();
    ~FilterBand();

    /** Sets every coefficient ramp to (int) (sampleRate / 100) steps; a glide in progress continues
        over the new length. Call from the thread that processes the section (or while it is stopped). */
    void reset (float sampleRate);

    /** Designs the section: the cascade of `order` stages of `filterType` whose stage gains multiply
        to `gain` (a linear factor, used by shelves and peaks), and the all-pass twin. A sample rate of 0
        changes nothing; a frequency or Q of 0 marks the section ready and stores the smoothed values
        but keeps the coefficients. Audio thread. */
    void rebuildFilterCascades (float sampleRate, float frequency, float Q, float gain);

    /** The coefficient part of rebuildFilterCascades made in double precision, leaving the flags and
        smoothed values alone (the auto-filter glides its own). Audio thread. */
    void retargetDesign (double sampleRate, double frequency, double Q, double gain);

    /** Filters channels 0 and 1 in place through the active stages. Does nothing until the section
        is both set and enabled, nor while it gives its input back (see givesInputBack). Audio thread. */
    void process (juce::AudioBuffer<float>& buffer);

    /** first.process then second.process, for two sections in series on the same channels: while
        neither glides, both run as one cascade in double precision (the samples between them are
        not rounded to float). Audio thread. */
    static void processInSeries (FilterBand& first, FilterBand& second, juce::AudioBuffer<float>& buffer);

    /** The same for any number of sections in series, in array order: while every running one is
        steady, they filter the same channels and have at most maxStages stages in all, they run as
        one cascade; otherwise section after section. Audio thread. */
    static void processInSeries (FilterBand* const* sections, int numSections, juce::AudioBuffer<float>& buffer);

    /** Up to four paths that each filter the same two channels through at most two sections in
        series (first, then second; a section that is not set, enabled and of some order passes its
        input on, and second may be null). Each path's result goes to its own two outputs. */
    struct Path
    {
        FilterBand* first;
        FilterBand* second;
        float* output[2];
    };

    static constexpr int maxPathStages = 4;

    /** Runs every path at once, sample by sample, in double precision, the paths' stages side by
        side in vector lanes, with the arithmetic processInSeries does. Only while every running
        section is steady and filters both channels, no path has more than maxPathStages stages and
        numSamples fits the work buffer; then true. Otherwise false with every state as it was (the
        outputs may have been written), and the caller runs the paths one by one. Paths 0 and 1 share
        one half of the lanes and paths 2 and 3 the other; a half runs as many stages as its longest
        path, so paths of like length are best given together. Audio thread. */
    static bool processPathsSideBySide (const float* left, const float* right, int numSamples,
                                        std::initializer_list<Path> paths) noexcept;

    /** Where processPathsSideBySide puts four paths' weighted sum instead of each path's result:
        channel c gets, from 0, each path's sample rounded to float times the path's gain (in float),
        added in float path after path in list order: the very samples that adding each path's
        gain-scaled output to a cleared float sum, path after path, gives. */
    struct WeightedSum
    {
        float* output[2];               // not the inputs: a refused run may have written them
        std::array<float, 4> gains;     // per path, in list order
    };

    /** processPathsSideBySide for exactly four paths wanted only as their weighted sum (the paths'
        own outputs are not written and may be null). Paths 1 and 2 share one half of the lanes and
        paths 0 and 3 the other, as a band splitter's two middle bands (the longer paths) and its two
        outer ones. The same conditions and the same states afterwards. Audio thread. */
    static bool processPathsSideBySide (const float* left, const float* right, int numSamples,
                                        std::initializer_list<Path> paths, const WeightedSum& sum) noexcept;

    /** The same run through the all-pass twin: the buffer gets the section's phase shift at unchanged
        magnitude. Callers use it only on sections that are set and enabled. Audio thread. */
    void process_phaseOnly (juce::AudioBuffer<float>& buffer);

    /** Starts the all-pass twin afresh: silent state, coefficients at their design. For a signal that
        resumes after the twin was left idle. Audio thread. */
    void restartPhaseOnly() noexcept;

    /** Sets the linked Q parameter's maximum range to getQMaxRange(). Needs qParam. Message thread. */
    void refreshRanges();

    /** 0.1 .. 12, or 0.1 .. 12 / order for low- and high-pass cascades (resonance piles up per stage). */
    juce::Range<float> getQMaxRange() const noexcept;

    /** True while the smoothed frequency, gain or Q is still gliding. */
    bool paramHasChanged() const noexcept;

    /** Advances the frequency, gain and Q glides by n samples when any is gliding; true when they moved
        (the band then needs a new design). */
    bool advanceGlides (int n) noexcept;

    /** Number of stages process runs: order limited to 0 .. maxStages. */
    int getActiveStages() const noexcept;

    //==============================================================================
    juce::AudioBuffer<double> workBuffer;
    juce::CriticalSection lock;

    /** The running state of one second-order stage on one channel (transposed direct form II). */
    struct StageState
    {
        double s1 = 0.0, s2 = 0.0;
    };

    /** Per stage, per channel. */
    using CascadeState = std::array<std::array<StageState, 2>, maxStages>;

    /** One set per stage shared by its left and right filter, so one ramp moves both channels. Created
        once; the ramps write straight into them. Read them under `lock` from other threads. */
    std::array<Coefficients::Ptr, maxStages> stageCoefficients;
    std::array<Coefficients::Ptr, maxStages> allPassCoefficients;

    Ramps coefficientRamps;
    Ramps allPassRamps;

    std::atomic<int> filterType { defaultPeak };
    std::atomic<int> order { 1 };

    std::atomic<bool> enabled { false };
    std::atomic<bool> set { false };
    std::atomic<bool> use_L { true };
    std::atomic<bool> use_R { true };

    // Links to the owner's parameters; the owner keeps them alive while linked.
    MidiParam* freqParam = nullptr;
    MidiParam* gainParam = nullptr;
    MidiParam* qParam = nullptr;

    /** The last designed frequency, gain and Q; the owner sets their ramp length and advances them. */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoothedFreq, smoothedGain, smoothedQ;

    std::atomic<bool> responseDirty { true };
    juce::Array<double> magnitudes;
    juce::Path responsePath;
    juce::Colour colour { juce::Colours::orange };

private:
    template <typename NumericType>
    void designCoefficients (double sampleRate, NumericType frequency, NumericType Q, NumericType gain);

    void retarget (Ramps& ramps, const double* newCoefficients);
    /** The first `stages` stages over the buffer; steady says whether isSteady holds for them. */
    void runCascade (juce::AudioBuffer<float>& buffer, CascadeState& state,
                     std::array<Coefficients::Ptr, maxStages>& coefficients, Ramps& ramps, int stages, bool steady);

    /** One cascade's part in a steady run: its state, its coefficient sets and how many stages run. */
    struct SteadyPart
    {
        CascadeState* state;
        std::array<Coefficients::Ptr, maxStages>* coefficients;
        int stages;
    };

    /** Both processPathsSideBySide: with a sum, only the sum is written. */
    static bool runPathsSideBySide (const float* left, const float* right, int numSamples,
                                    std::initializer_list<Path> paths, const WeightedSum* sum) noexcept;

    /** True when the first `stages` stages rest at a design whose numerator equals its denominator
        (a peak or shelf of 0 dB) with silent states: running them would change nothing at all. */
    bool givesInputBack (int stages) const noexcept;

    /** givesInputBack for stages already known to be steady. */
    bool restsAsIdentity (int stages) const noexcept;

    /** True when none of the first `stages` stages has a coefficient still gliding. */
    static bool isSteady (const std::array<Coefficients::Ptr, maxStages>& coefficients, const Ramps& ramps,
                          int stages) noexcept;

    /** buffer[start .. start + length) through the parts' stages (at most maxStages in all) one after
        another in one pass, sample by sample, into `work` (double). False, with every state left as it
        was, when the result would not be finite, so that the stage-by-stage path can deal with it. */
    static bool runSteady (const juce::AudioBuffer<float>& buffer, int start, int length, std::array<bool, 2> active,
                           const std::array<double*, 2>& work, const SteadyPart* parts, int numParts) noexcept;

    void runStage (int numSamples, std::array<double*, 2> channels, std::array<bool, 2> active,
                   std::array<StageState, 2>& states, Coefficients& coefficients,
                   std::array<LinearRamp<double>, coefficientSlots>& ramps);

    CascadeState stageState {}, allPassState {};

    JUCE_DECLARE_NON_COPYABLE (FilterBand)
};
