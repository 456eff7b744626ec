#include "engine/FilterBand.h"

#include "core/FlushDenormals.h"
#include "core/MidiParam.h"
#include "engine/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace
{
// Designs are kept just below Nyquist: at rates under 40 kHz the 20 kHz ceiling would otherwise lie
// above it, where the bilinear designs turn unstable.
constexpr double nyquistGuard = 0.499;

// Gain factors are held to -100 .. +100 dB before the stage root: a factor of 0 has no peak or shelf
// design (the formulas divide by its square root).
constexpr double minGainFactor = 1.0e-5;
constexpr double maxGainFactor = 1.0e5;

/** The five stored coefficients b0 b1 b2 a1 a2, divided by a0 in the design's own precision, the way
    the framework's coefficient sets store a six-value design. */
template <typename NumericType>
std::array<double, FilterBand::biquadCoefficients> normalise (const std::array<NumericType, 6>& design)
{
    const auto a0 = design[3];
    const auto a0Inverse = a0 != NumericType() ? static_cast<NumericType> (1) / a0 : NumericType();

    return { (double) (design[0] * a0Inverse), (double) (design[1] * a0Inverse), (double) (design[2] * a0Inverse),
             (double) (design[4] * a0Inverse), (double) (design[5] * a0Inverse) };
}

bool usesGain (int type) noexcept
{
    return type >= FilterBand::lowShelf && type <= FilterBand::defaultPeak;
}

/** A decaying state below this is set to 0 when a run ends, so silence never reaches denormals. */
void snapToZero (double& x) noexcept
{
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0.0;
}

/** One second-order stage (coefficients b0 b1 b2 a1 a2) over n samples in place, transposed direct
    form II, evaluated term by term in this order everywhere so every path gives the same samples. */
void runBiquad (double* data, int n, const double* c, FilterBand::StageState& state) noexcept
{
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    double s1 = state.s1, s2 = state.s2;

    for (int i = 0; i < n; ++i)
    {
        const double input = data[i];
        const double output = (input * b0) + s1;
        data[i] = output;
        s1 = (input * b1) - (output * a1) + s2;
        s2 = (input * b2) - (output * a2);
    }

    snapToZero (s1);
    snapToZero (s2);
    state = { s1, s2 };
}

/** Stages stages on Channels channels at once, sample by sample: each stage's recursion waits on
    its own previous sample only, so the stages and channels overlap in the processor instead of
    running one after another over the block. The same arithmetic, in the same order, as runBiquad
    stage after stage. coefficients holds 5 per stage; state s1 s2 per stage and channel. */
template <int Stages, int Channels>
void runSteadyCascade (const float* const* input, double* const* output, int n, const double* coefficients,
                       double* state) noexcept
{
    double k[Stages][5];
    double s1[Stages][Channels], s2[Stages][Channels];

    for (int st = 0; st < Stages; ++st)
    {
        for (int j = 0; j < 5; ++j)
            k[st][j] = coefficients[st * 5 + j];

        for (int ch = 0; ch < Channels; ++ch)
        {
            s1[st][ch] = state[(st * Channels + ch) * 2];
            s2[st][ch] = state[(st * Channels + ch) * 2 + 1];
        }
    }

    for (int i = 0; i < n; ++i)
    {
        double x[Channels];

        for (int ch = 0; ch < Channels; ++ch)
            x[ch] = (double) input[ch][i];

        for (int st = 0; st < Stages; ++st)
        {
            for (int ch = 0; ch < Channels; ++ch)
            {
                const double in = x[ch];
                const double out = (in * k[st][0]) + s1[st][ch];
                s1[st][ch] = (in * k[st][1]) - (out * k[st][3]) + s2[st][ch];
                s2[st][ch] = (in * k[st][2]) - (out * k[st][4]);
                x[ch] = out;
            }
        }

        for (int ch = 0; ch < Channels; ++ch)
            output[ch][i] = x[ch];
    }

    for (int st = 0; st < Stages; ++st)
    {
        for (int ch = 0; ch < Channels; ++ch)
        {
            snapToZero (s1[st][ch]);
            snapToZero (s2[st][ch]);
            state[(st * Channels + ch) * 2] = s1[st][ch];
            state[(st * Channels + ch) * 2 + 1] = s2[st][ch];
        }
    }
}

/** Eight lanes (four paths, two channels each) at once, sample by sample: runBiquad's arithmetic
    term by term on each lane. Lanes 0-3 run through their first StagesLow stages and lanes 4-7
    through their first StagesHigh (the stages beyond a lane's own pass its input on, so a half runs
    only as many as its longest path has). coefficients holds [stage][5][lane] and state
    [stage][s1, s2][lane] for maxPathStages stages.

    Each lane's result is rounded to float. Without Summed the first `lanes` lanes are written, each
    to its own array in outputs. With Summed only outputs[0] and outputs[1] are written: per channel
    c, the lanes' floats times gains (float, per lane) added up from 0 in the order lanes 4 + c,
    0 + c, 2 + c, 6 + c.

    With EqualOuterTaps every lane's running stages have b2 == b0, so in * b2 is the product in * b0
    already made: the same samples for one multiplication less per stage. */
using FourLanes = double __attribute__ ((vector_size (32)));
using FourFloats = float __attribute__ ((vector_size (16)));
using TwoFloats = float __attribute__ ((vector_size (8)));
constexpr int pathLanes = 8;

template <int StagesLow, int StagesHigh, bool Summed, bool EqualOuterTaps>
inline __attribute__ ((always_inline))
void runLanes (const float* left, const float* right, float* const* outputs, int lanes, int n,
               const double* coefficients, double* state, const float* gains) noexcept
{
    constexpr int stages = FilterBand::maxPathStages;
    constexpr int stagesOf[2] { StagesLow, StagesHigh };
    FourLanes k[stages][FilterBand::biquadCoefficients][2], s1[stages][2], s2[stages][2];

    for (int st = 0; st < stages; ++st)
        for (int h = 0; h < 2; ++h)
        {
            for (int j = 0; j < FilterBand::biquadCoefficients; ++j)
                std::memcpy (&k[st][j][h], coefficients + (st * FilterBand::biquadCoefficients + j) * pathLanes + 4 * h,
                             sizeof (FourLanes));

            std::memcpy (&s1[st][h], state + (st * 2) * pathLanes + 4 * h, sizeof (FourLanes));
            std::memcpy (&s2[st][h], state + (st * 2 + 1) * pathLanes + 4 * h, sizeof (FourLanes));
        }

    // The outputs' addresses in locals of their own, so that a sample stored through one is not
    // taken to have moved them; each half's four lanes are rounded to float in one conversion, which
    // rounds each lane as a one-by-one (float) cast does.
    float* out[pathLanes] {};
    FourFloats gain[2] {};

    for (int lane = 0; lane < (Summed ? 2 : lanes); ++lane)
        out[lane] = outputs[lane];

    if constexpr (Summed)
        for (int h = 0; h < 2; ++h)
            std::memcpy (&gain[h], gains + 4 * h, sizeof (FourFloats));

    // Step i runs stage st on sample i - st, taking what stage st - 1 gave in the step before: no
    // stage waits on another within a step, so the processor overlaps them instead of passing each
    // sample down the cascade before the next can start. Every stage still sees its samples in
    // order and does the same arithmetic: the same samples and states as stage after stage. A half
    // with fewer stages passes its last output on unchanged, so both halves give sample i - depth + 1
    // in step i. The first and last depth - 1 steps run only the stages that have a sample.
    constexpr int depth = std::max (StagesLow, StagesHigh);
    FourLanes pipe[depth][2] {};

    const auto step = [&] (int i, auto edge) __attribute__ ((always_inline))
    {
        FourLanes next[depth][2] {};
        bool ran[depth] {};

        for (int st = 0; st < depth; ++st)
        {
            ran[st] = ! decltype (edge)::value || (i - st >= 0 && i - st < n);

            if (! ran[st])
                continue;

            for (int h = 0; h < 2; ++h)
            {
                FourLanes in = pipe[std::max (0, st - 1)][h];

                if (st == 0)
                {
                    const double l = (double) left[i], r = (double) right[i];
                    in = FourLanes { l, r, l, r };
                }

                if (st >= stagesOf[h])
                {
                    next[st][h] = in;
                    continue;
                }

                const FourLanes first = in * k[st][0][h];
                const FourLanes out = first + s1[st][h];
                s1[st][h] = (in * k[st][1][h]) - (out * k[st][3][h]) + s2[st][h];
                s2[st][h] = (EqualOuterTaps ? first : in * k[st][2][h]) - (out * k[st][4][h]);
                next[st][h] = out;
            }
        }

        for (int st = 0; st < depth; ++st)
            if (ran[st])
                for (int h = 0; h < 2; ++h)
                    pipe[st][h] = next[st][h];

        if (! ran[depth - 1])
            return;

        const int at = i - (depth - 1);
        const FourLanes* x = pipe[depth - 1];

        if constexpr (Summed)
        {
            // The products and sums a cleared float sum gets when each lane pair's gain-scaled
            // samples are added to it in turn.
            const FourFloats low = __builtin_convertvector (x[0], FourFloats) * gain[0];
            const FourFloats high = __builtin_convertvector (x[1], FourFloats) * gain[1];
            TwoFloats total = TwoFloats { 0.0f, 0.0f } + __builtin_shufflevector (high, high, 0, 1);
            total = total + __builtin_shufflevector (low, low, 0, 1);
            total = total + __builtin_shufflevector (low, low, 2, 3);
            total = total + __builtin_shufflevector (high, high, 2, 3);
            out[0][at] = total[0];
            out[1][at] = total[1];
        }
        else
        {
            for (int h = 0; h < 2; ++h)
            {
                const FourFloats rounded = __builtin_convertvector (x[h], FourFloats);

                for (int j = 0; j < 4; ++j)
                    if (4 * h + j < lanes)
                        out[4 * h + j][at] = rounded[j];
            }
        }
    };

    int i = 0;

    for (; i < std::min (depth - 1, n); ++i)
        step (i, std::true_type {});

    for (; i < n; ++i)
        step (i, std::false_type {});

    for (; i < n + depth - 1; ++i)
        step (i, std::true_type {});

    for (int st = 0; st < stages; ++st)
        for (int h = 0; h < 2; ++h)
        {
            std::memcpy (state + (st * 2) * pathLanes + 4 * h, &s1[st][h], sizeof (FourLanes));
            std::memcpy (state + (st * 2 + 1) * pathLanes + 4 * h, &s2[st][h], sizeof (FourLanes));
        }
}

template <bool Summed, bool EqualOuterTaps>
inline __attribute__ ((always_inline))
void runLanesFor (int stagesLow, int stagesHigh, const float* left, const float* right, float* const* outputs,
                  int lanes, int n, const double* coefficients, double* state, const float* gains) noexcept
{
    const bool longLow = stagesLow > 2, longHigh = stagesHigh > 2;

    if (longLow && longHigh)
        runLanes<4, 4, Summed, EqualOuterTaps> (left, right, outputs, lanes, n, coefficients, state, gains);
    else if (longLow)
        runLanes<4, 2, Summed, EqualOuterTaps> (left, right, outputs, lanes, n, coefficients, state, gains);
    else if (longHigh)
        runLanes<2, 4, Summed, EqualOuterTaps> (left, right, outputs, lanes, n, coefficients, state, gains);
    else
        runLanes<2, 2, Summed, EqualOuterTaps> (left, right, outputs, lanes, n, coefficients, state, gains);
}

/** runLanes for the stages each half needs, rounded up to 2 or 4, summed when gains are given. The
    loops are inlined here, so they are compiled for each instruction-set level this function is:
    besides the usual two, x86-64-v4, whose 32 vector registers hold every stage's coefficients and
    states and the values between the stages at once. The arithmetic stays four lanes to a register
    (only the copies in and out at a block's ends may use wider ones), so the samples are the same. */
HOLLOWTAP_WIDE_VECTOR_CLONES
void runPathLanes (int stagesLow, int stagesHigh, bool equalOuterTaps, const float* left, const float* right,
                   float* const* outputs, int lanes, int n, const double* coefficients, double* state,
                   const float* gains) noexcept
{
    if (gains != nullptr)
    {
        if (equalOuterTaps)
            runLanesFor<true, true> (stagesLow, stagesHigh, left, right, outputs, lanes, n, coefficients, state, gains);
        else
            runLanesFor<true, false> (stagesLow, stagesHigh, left, right, outputs, lanes, n, coefficients, state, gains);
    }
    else
    {
        if (equalOuterTaps)
            runLanesFor<false, true> (stagesLow, stagesHigh, left, right, outputs, lanes, n, coefficients, state, gains);
        else
            runLanesFor<false, false> (stagesLow, stagesHigh, left, right, outputs, lanes, n, coefficients, state, gains);
    }
}

template <int Channels>
void runSteadyCascade (int stages, const float* const* input, double* const* output, int n,
                       const double* coefficients, double* state) noexcept
{
    switch (stages)
    {
        case 1: runSteadyCascade<1, Channels> (input, output, n, coefficients, state); break;
        case 2: runSteadyCascade<2, Channels> (input, output, n, coefficients, state); break;
        case 3: runSteadyCascade<3, Channels> (input, output, n, coefficients, state); break;
        case 4: runSteadyCascade<4, Channels> (input, output, n, coefficients, state); break;
        case 5: runSteadyCascade<5, Channels> (input, output, n, coefficients, state); break;
        case 6: runSteadyCascade<6, Channels> (input, output, n, coefficients, state); break;
        case 7: runSteadyCascade<7, Channels> (input, output, n, coefficients, state); break;
        default: runSteadyCascade<8, Channels> (input, output, n, coefficients, state); break;
    }
}
} // namespace

FilterBand::FilterBand()
{
    reset (44100.0f);

    // The default set is second order with all five coefficients zero: silence until designed.
    for (int stage = 0; stage < maxStages; ++stage)
    {
        stageCoefficients[(size_t) stage] = new Coefficients();
        allPassCoefficients[(size_t) stage] = new Coefficients();
    }
}

FilterBand::~FilterBand() = default;

void FilterBand::reset (float sampleRate)
{
    const int length = sampleRate > 0.0f ? (int) std::min (sampleRate / 100.0f, 1.0e8f) : 0;

    for (auto* ramps : { &coefficientRamps, &allPassRamps })
    {
        for (auto& stageRamps : *ramps)
        {
            for (auto& ramp : stageRamps)
            {
                const bool moving = ramp.isRamping();
                const double current = (double) (float) ramp.getCurrent();
                const double target = (double) (float) ramp.getTarget();

                ramp.setCurrentAndTarget (moving ? current : target);
                ramp.setRampLength (length);

                if (moving)
                    ramp.setTarget (target);
            }
        }
    }

    if (workBuffer.getNumChannels() != 2 || workBuffer.getNumSamples() != workBufferSamples)
        workBuffer.setSize (2, workBufferSamples);
}

void FilterBand::rebuildFilterCascades (float sampleRate, float frequency, float Q, float gain)
{
    if (! (sampleRate > 0.0f))
        return;

    enabled = true;
    set = true;
    smoothedFreq.setCurrentAndTargetValue (frequency);
    smoothedGain.setCurrentAndTargetValue (gain);
    smoothedQ.setCurrentAndTargetValue (Q);

    if (frequency == 0.0f || Q == 0.0f)
        return;

    designCoefficients<float> (sampleRate, frequency, Q, gain);
}

void FilterBand::retargetDesign (double sampleRate, double frequency, double Q, double gain)
{
    if (! (sampleRate > 0.0) || frequency == 0.0 || Q == 0.0)
        return;

    designCoefficients<double> (sampleRate, frequency, Q, gain);
}

template <typename NumericType>
void FilterBand::designCoefficients (double sampleRate, NumericType frequency, NumericType Q, NumericType gain)
{
    using Design = juce::dsp::IIR::ArrayCoefficients<NumericType>;

    const int type = filterType.load();

    // A negative or non-finite Q, or a non-finite frequency or gain, has no stable design: keep the old one.
    if (type < lowPass || type > defaultPeak || ! std::isfinite (frequency) || ! std::isfinite (Q) || Q < 0)
        return;

    if (usesGain (type) && std::isnan (gain))
        return;

    const auto stages = static_cast<NumericType> (juce::jlimit (1, maxStages, order.load()));
    const auto limitedGain = juce::jlimit (static_cast<NumericType> (minGainFactor),
                                           static_cast<NumericType> (maxGainFactor), gain);
    const auto stageGain = std::pow (limitedGain, static_cast<NumericType> (1) / stages);

    auto designFrequency = juce::jlimit (static_cast<NumericType> (minDesignFrequency),
                                         static_cast<NumericType> (maxDesignFrequency), frequency);
    designFrequency = std::min (designFrequency, static_cast<NumericType> (sampleRate * nyquistGuard));

    std::array<NumericType, 6> main {};

    switch (type)
    {
        case lowPass:    main = Design::makeLowPass (sampleRate, designFrequency, Q); break;
        case highPass:   main = Design::makeHighPass (sampleRate, designFrequency, Q); break;
        case bandPass:   main = Design::makeBandPass (sampleRate, designFrequency, Q); break;
        case notch:      main = Design::makeNotch (sampleRate, designFrequency, Q); break;
        case lowShelf:   main = Design::makeLowShelf (sampleRate, designFrequency, Q, stageGain); break;
        case highShelf:  main = Design::makeHighShelf (sampleRate, designFrequency, Q, stageGain); break;
        default:         main = Design::makePeakFilter (sampleRate, designFrequency, Q, stageGain); break;
    }

    const auto mainCoefficients = normalise (main);
    const auto allPass = normalise (Design::makeAllPass (sampleRate, designFrequency, Q));

    retarget (coefficientRamps, mainCoefficients.data());
    retarget (allPassRamps, allPass.data());
    responseDirty = true;
}

template void FilterBand::designCoefficients<float> (double, float, float, float);
template void FilterBand::designCoefficients<double> (double, double, double, double);

void FilterBand::retarget (Ramps& ramps, const double* newCoefficients)
{
    // Every stage takes the design, active or not; an inactive stage's ramps advance once the order includes it.
    // A stage's five coefficients restart together, so they travel one straight line from where they are to
    // the design. Stable second-order sets form a convex region, so every set on that line is stable too.
    // Restarting only the coefficients whose target changed would let the others finish early and pass
    // through sets outside that region (an a1 already at its target with a2 still on its way: a pole
    // beyond the unit circle, and a cascade that grows without bound while designs keep changing).
    for (auto& stageRamps : ramps)
    {
        bool changed = false;

        for (int i = 0; i < biquadCoefficients && ! changed; ++i)
            changed = ! LinearRamp<double>::approximatelyEqual (newCoefficients[i], stageRamps[(size_t) i].getTarget());

        if (changed)
            for (int i = 0; i < biquadCoefficients; ++i)
                stageRamps[(size_t) i].restartTowards (newCoefficients[i]);
    }
}

void FilterBand::process (juce::AudioBuffer<float>& buffer)
{
    if (! (set.load() && enabled.load()))
        return;

    const int stages = getActiveStages();
    const bool steady = isSteady (stageCoefficients, coefficientRamps, stages);

    if (! (steady && restsAsIdentity (stages)))
        runCascade (buffer, stageState, stageCoefficients, coefficientRamps, stages, steady);
}

bool FilterBand::givesInputBack (int stages) const noexcept
{
    return isSteady (stageCoefficients, coefficientRamps, stages) && restsAsIdentity (stages);
}

bool FilterBand::restsAsIdentity (int stages) const noexcept
{
    // With b0 = 1, b1 = a1 and b2 = a2 (a peak or shelf of 0 dB) and both states 0, a stage gives
    // y = x * 1 + 0 = x and keeps its states at x * b1 - y * a1 + 0 = 0 and x * b2 - y * a2 = 0, all
    // exactly: running it would change no sample and no state.
    for (int stage = 0; stage < stages; ++stage)
    {
        const double* raw = stageCoefficients[(size_t) stage]->getRawCoefficients();

        if (! (raw[0] == 1.0 && raw[1] == raw[3] && raw[2] == raw[4]))
            return false;

        for (const auto& channel : stageState[(size_t) stage])
            if (channel.s1 != 0.0 || channel.s2 != 0.0)
                return false;
    }

    return true;
}

void FilterBand::process_phaseOnly (juce::AudioBuffer<float>& buffer)
{
    const int stages = getActiveStages();
    runCascade (buffer, allPassState, allPassCoefficients, allPassRamps, stages, isSteady (allPassCoefficients, allPassRamps, stages));
}

void FilterBand::restartPhaseOnly() noexcept
{
    for (auto& stageRamps : allPassRamps)
        for (auto& ramp : stageRamps)
            ramp.setCurrentAndTarget (ramp.getTarget());

    allPassState = {};
}

int FilterBand::getActiveStages() const noexcept
{
    return juce::jlimit (0, maxStages, order.load());
}

void FilterBand::runCascade (juce::AudioBuffer<float>& buffer, CascadeState& state,
                             std::array<Coefficients::Ptr, maxStages>& coefficients, Ramps& ramps, int stages,
                             bool steady)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int chunkLength = workBuffer.getNumSamples();

    if (numSamples <= 0 || numChannels == 0 || stages == 0)
        return;

    // The work buffer is public; an owner that shrank it below two channels gets no filtering.
    if (workBuffer.getNumChannels() < 2 || chunkLength <= 0)
    {
        jassertfalse;
        return;
    }

    const ScopedFlushDenormals flushed;

    // Channels that are not filtered are never copied, so they stay bit for bit as they were.
    const std::array<bool, 2> active { use_L.load(), numChannels > 1 && use_R.load() };
    const std::array<double*, 2> work { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) };

    if (! active[0] && ! active[1])
        return;

    // With every coefficient at rest (the usual case) all stages run in one pass.
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (chunkLength, numSamples - start);

        const SteadyPart whole { &state, &coefficients, stages };

        if (! (steady && runSteady (buffer, start, length, active, work, &whole, 1)))
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                if (! active[(size_t) channel])
                    continue;

                const float* source = buffer.getReadPointer (channel, start);
                double* destination = work[(size_t) channel];

                for (int i = 0; i < length; ++i)
                    destination[i] = (double) source[i];
            }

            for (int stage = 0; stage < stages; ++stage)
                runStage (length, work, active, state[(size_t) stage], *coefficients[(size_t) stage],
                          ramps[(size_t) stage]);
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            if (! active[(size_t) channel])
                continue;

            const double* source = work[(size_t) channel];
            float* destination = buffer.getWritePointer (channel, start);

            for (int i = 0; i < length; ++i)
                destination[i] = (float) source[i];
        }
    }
}

bool FilterBand::isSteady (const std::array<Coefficients::Ptr, maxStages>& coefficients, const Ramps& ramps,
                           int stages) noexcept
{
    for (int stage = 0; stage < stages; ++stage)
    {
        const auto& set = *coefficients[(size_t) stage];
        const double* raw = set.getRawCoefficients();
        const int numCoefficients = std::min (set.coefficients.size(), (int) coefficientSlots);

        for (int i = 0; i < numCoefficients; ++i)
            if (ramps[(size_t) stage][(size_t) i].isRamping() || raw[i] != ramps[(size_t) stage][(size_t) i].getTarget())
                return false;
    }

    return true;
}

bool FilterBand::runSteady (const juce::AudioBuffer<float>& buffer, int start, int length, std::array<bool, 2> active,
                            const std::array<double*, 2>& work, const SteadyPart* parts, int numParts) noexcept
{
    std::array<const float*, 2> input {};
    std::array<double*, 2> output {};
    std::array<int, 2> channelOf {};
    int channels = 0;

    for (int channel = 0; channel < 2; ++channel)
    {
        if (! active[(size_t) channel])
            continue;

        input[(size_t) channels] = buffer.getReadPointer (channel, start);
        output[(size_t) channels] = work[(size_t) channel];
        channelOf[(size_t) channels] = channel;
        ++channels;
    }

    int stages = 0;
    for (const auto& part : std::span (parts, (size_t) numParts))
        stages += part.stages;

    if (channels == 0 || stages == 0 || stages > maxStages)
        return false;

    // Coefficients and states of every stage in running order: 5 per stage, then s1 s2 per stage and channel.
    double k[maxStages * biquadCoefficients] {};
    double s[maxStages * 2 * 2] {};
    int at = 0;

    for (const auto& part : std::span (parts, (size_t) numParts))
        for (int stage = 0; stage < part.stages; ++stage, ++at)
        {
            const double* raw = (*part.coefficients)[(size_t) stage]->getRawCoefficients();

            for (int i = 0; i < biquadCoefficients; ++i)
                k[at * biquadCoefficients + i] = raw[i];

            for (int c = 0; c < channels; ++c)
            {
                const auto& st = (*part.state)[(size_t) stage][(size_t) channelOf[(size_t) c]];
                s[(at * channels + c) * 2] = st.s1;
                s[(at * channels + c) * 2 + 1] = st.s2;
            }
        }

    if (channels == 2)
        runSteadyCascade<2> (stages, input.data(), output.data(), length, k, s);
    else
        runSteadyCascade<1> (stages, input.data(), output.data(), length, k, s);

    // A non-finite sample stays in a recursion for good, so a clean run ends on finite samples and
    // states. Anything else is left to the stage-by-stage path, which clears it stage by stage.
    bool finite = true;

    for (int c = 0; c < channels; ++c)
        finite = finite && std::isfinite (output[(size_t) c][length - 1]);

    for (int i = 0; i < stages * channels * 2; ++i)
        finite = finite && std::isfinite (s[i]);

    if (! finite)
        return false;

    at = 0;
    for (const auto& part : std::span (parts, (size_t) numParts))
        for (int stage = 0; stage < part.stages; ++stage, ++at)
            for (int c = 0; c < channels; ++c)
                (*part.state)[(size_t) stage][(size_t) channelOf[(size_t) c]] = { s[(at * channels + c) * 2],
                                                                                  s[(at * channels + c) * 2 + 1] };

    return true;
}

void FilterBand::processInSeries (FilterBand& first, FilterBand& second, juce::AudioBuffer<float>& buffer)
{
    FilterBand* const both[] { &first, &second };
    processInSeries (both, 2, buffer);
}

void FilterBand::processInSeries (FilterBand* const* sections, int numSections, juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), 2);

    // The running sections as read once here (editors may change an order meanwhile): how many stages
    // each runs and whether they are steady. They run as one cascade while they can: all steady, on
    // the same channels, at most maxStages stages in all.
    struct Running
    {
        FilterBand* section;
        int stages;
        bool steady;
    };

    Running running[maxStages] {};
    int numRunning = 0, stages = 0;
    bool together = numSamples > 0 && numChannels > 0, cutShort = false;

    for (int i = 0; i < numSections; ++i)
    {
        auto& section = *sections[i];
        const int sectionStages = section.getActiveStages();

        if (! (section.set.load() && section.enabled.load()) || sectionStages == 0)
            continue;

        const bool steady = isSteady (section.stageCoefficients, section.coefficientRamps, sectionStages);

        if (steady && section.restsAsIdentity (sectionStages))
            continue;

        // More running sections than a cascade holds stages cannot run together (each has one at least).
        if (numRunning == maxStages)
        {
            together = false;
            cutShort = true;
            break;
        }

        const auto& lead = numRunning > 0 ? *running[0].section : section;
        stages += sectionStages;
        together = together && steady && stages <= maxStages && numSamples <= lead.workBuffer.getNumSamples()
                   && lead.workBuffer.getNumChannels() >= 2
                   && section.use_L.load() == lead.use_L.load() && section.use_R.load() == lead.use_R.load();
        running[numRunning++] = { &section, sectionStages, steady };
    }

    if (together && numRunning >= 2)
    {
        const auto& lead = *running[0].section;
        const std::array<bool, 2> active { lead.use_L.load(), numChannels > 1 && lead.use_R.load() };
        const ScopedFlushDenormals flushed;
        const std::array<double*, 2> work { running[0].section->workBuffer.getWritePointer (0),
                                            running[0].section->workBuffer.getWritePointer (1) };
        SteadyPart parts[maxStages] {};

        for (int r = 0; r < numRunning; ++r)
            parts[r] = { &running[r].section->stageState, &running[r].section->stageCoefficients, running[r].stages };

        if ((active[0] || active[1]) && runSteady (buffer, 0, numSamples, active, work, parts, numRunning))
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                if (! active[(size_t) channel])
                    continue;

                const double* source = work[(size_t) channel];
                float* destination = buffer.getWritePointer (channel);

                for (int i = 0; i < numSamples; ++i)
                    destination[i] = (float) source[i];
            }

            return;
        }
    }

    if (cutShort)
    {
        // Too many to list: every section runs on its own, as read then.
        for (int i = 0; i < numSections; ++i)
            sections[i]->process (buffer);

        return;
    }

    for (int r = 0; r < numRunning; ++r)
    {
        auto& section = *running[r].section;
        section.runCascade (buffer, section.stageState, section.stageCoefficients, section.coefficientRamps,
                            running[r].stages, running[r].steady);
    }
}

bool FilterBand::processPathsSideBySide (const float* left, const float* right, int numSamples,
                                         std::initializer_list<Path> paths) noexcept
{
    return runPathsSideBySide (left, right, numSamples, paths, nullptr);
}

bool FilterBand::processPathsSideBySide (const float* left, const float* right, int numSamples,
                                         std::initializer_list<Path> paths, const WeightedSum& sum) noexcept
{
    return paths.size() == pathLanes / 2 && runPathsSideBySide (left, right, numSamples, paths, &sum);
}

bool FilterBand::runPathsSideBySide (const float* left, const float* right, int numSamples,
                                     std::initializer_list<Path> paths, const WeightedSum* sum) noexcept
{
    if (numSamples <= 0 || paths.size() == 0 || paths.size() > pathLanes / 2)
        return false;

    // Lane 2q + c is channel c of the path in slot q: path p's own slot, or for a sum the slot that
    // puts the middle paths 1 and 2 in lanes 0-3 and the outer paths 0 and 3 in lanes 4-7. A lane's
    // stage that no section fills passes its input on: b0 = 1 and nothing else gives out = in + 0
    // exactly, and its states stay 0.
    constexpr int summedSlot[pathLanes / 2] { 2, 0, 1, 3 };
    double k[maxPathStages * biquadCoefficients * pathLanes] {};
    double s[maxPathStages * 2 * pathLanes] {};
    float* outputs[pathLanes] {};
    float gains[pathLanes] {};

    for (int st = 0; st < maxPathStages; ++st)
        for (int lane = 0; lane < pathLanes; ++lane)
            k[(st * biquadCoefficients) * pathLanes + lane] = 1.0;

    // Which section runs which of a path's stages, as read once here (editors may change the order).
    struct Taken
    {
        FilterBand* section;
        int stages, firstStage, slot;
    };

    Taken taken[2 * (pathLanes / 2)] {};   // two sections per path at most
    int numTaken = 0, p = 0;
    int longest[2] {};                      // the most stages of a path in lanes 0-3 and in lanes 4-7

    for (const auto& path : paths)
    {
        const int slot = sum != nullptr ? summedSlot[p] : p;
        int at = 0;

        for (auto* section : { path.first, path.second })
        {
            if (section == nullptr || ! (section->set.load() && section->enabled.load()))
                continue;

            const int stages = section->getActiveStages();

            if (stages == 0)
                continue;

            if (at + stages > maxPathStages || ! section->use_L.load() || ! section->use_R.load()
                || numSamples > section->workBuffer.getNumSamples()
                || ! isSteady (section->stageCoefficients, section->coefficientRamps, stages))
                return false;

            taken[numTaken++] = { section, stages, at, slot };

            for (int stage = 0; stage < stages; ++stage, ++at)
            {
                const double* raw = section->stageCoefficients[(size_t) stage]->getRawCoefficients();

                for (int c = 0; c < 2; ++c)
                {
                    const int lane = 2 * slot + c;
                    const auto& st = section->stageState[(size_t) stage][(size_t) c];

                    for (int j = 0; j < biquadCoefficients; ++j)
                        k[(at * biquadCoefficients + j) * pathLanes + lane] = raw[j];

                    s[(at * 2) * pathLanes + lane] = st.s1;
                    s[(at * 2 + 1) * pathLanes + lane] = st.s2;
                }
            }
        }

        if (sum != nullptr)
        {
            gains[2 * slot] = gains[2 * slot + 1] = sum->gains[(size_t) p];
        }
        else
        {
            outputs[2 * slot] = path.output[0];
            outputs[2 * slot + 1] = path.output[1];
        }

        longest[slot / 2] = std::max (longest[slot / 2], at);
        ++p;
    }

    if (sum != nullptr)
    {
        outputs[0] = sum->output[0];
        outputs[1] = sum->output[1];
    }

    // Low-pass, high-pass and notch stages have b2 == b0; when every stage the lanes
    // run has, in * b0 serves for in * b2. A stage that passes its input on has not (b2 = 0).
    bool equalOuterTaps = true;

    for (int h = 0; h < 2; ++h)
        for (int st = 0; st < (longest[h] > 2 ? 4 : 2); ++st)
            for (int lane = 4 * h; lane < 4 * h + 4; ++lane)
                equalOuterTaps = equalOuterTaps
                                 && k[(st * biquadCoefficients) * pathLanes + lane] == k[(st * biquadCoefficients + 2) * pathLanes + lane];

    const int lanes = 2 * p;
    const ScopedFlushDenormals flushed;
    runPathLanes (longest[0], longest[1], equalOuterTaps, left, right, outputs, lanes, numSamples, k, s,
                  sum != nullptr ? gains : nullptr);

    // As in runSteady: a run that ends on anything not finite is left to the one-by-one path. A sum
    // is not finite when any lane it adds up is not.
    for (int lane = 0; lane < (sum != nullptr ? 2 : lanes); ++lane)
        if (! std::isfinite (outputs[lane][numSamples - 1]))
            return false;

    for (const double state : s)
        if (! std::isfinite (state))
            return false;

    for (int t = 0; t < numTaken; ++t)
    {
        const auto& take = taken[t];

        for (int stage = 0; stage < take.stages; ++stage)
            for (int c = 0; c < 2; ++c)
            {
                const int at = take.firstStage + stage, lane = 2 * take.slot + c;
                double s1 = s[(at * 2) * pathLanes + lane], s2 = s[(at * 2 + 1) * pathLanes + lane];
                snapToZero (s1);
                snapToZero (s2);
                take.section->stageState[(size_t) stage][(size_t) c] = { s1, s2 };
            }
    }

    return true;
}

void FilterBand::runStage (int numSamples, std::array<double*, 2> channels, std::array<bool, 2> active,
                           std::array<StageState, 2>& states, Coefficients& coefficients,
                           std::array<LinearRamp<double>, coefficientSlots>& ramps)
{
    double* raw = coefficients.getRawCoefficients();
    const int numCoefficients = std::min (coefficients.coefficients.size(), (int) coefficientSlots);

    const auto filterRun = [&] (int runStart, int runLength)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            if (! active[(size_t) channel])
                continue;

            double* data = channels[(size_t) channel] + runStart;
            auto& state = states[(size_t) channel];
            runBiquad (data, runLength, raw, state);

            // A NaN or infinity that got into the input stays in the stage's state for good; once the
            // run ends on one, clear what reached this run's output and start the stage afresh.
            if (! std::isfinite (data[runLength - 1]))
            {
                for (int i = 0; i < runLength; ++i)
                    if (! std::isfinite (data[i]))
                        data[i] = 0.0;

                state = {};
            }
        }
    };

    bool moving = false;

    for (int i = 0; i < numCoefficients && ! moving; ++i)
        moving = ramps[(size_t) i].isRamping() || raw[i] != ramps[(size_t) i].getTarget();

    if (! moving)
    {
        filterRun (0, numSamples);
        return;
    }

    // While coefficients glide, the block is filtered in runs of 10 samples, each with the
    // coefficients of its last sample: close enough to per-sample updates at a tenth of the cost.
    constexpr int minimumRun = 10;
    int runStart = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        bool changed = false;

        for (int c = 0; c < numCoefficients; ++c)
        {
            auto& ramp = ramps[(size_t) c];

            if (ramp.isRamping())
            {
                raw[c] = ramp.getNextValue();
                changed = true;
            }
            else if (raw[c] != ramp.getTarget())
            {
                raw[c] = ramp.getTarget();
                changed = true;
            }
        }

        const int pending = i + 1 - runStart;

        if ((changed && pending >= minimumRun) || i == numSamples - 1)
        {
            filterRun (runStart, pending);
            runStart = i + 1;
        }
    }
}

bool FilterBand::paramHasChanged() const noexcept
{
    return smoothedFreq.isSmoothing() || smoothedGain.isSmoothing() || smoothedQ.isSmoothing();
}

bool FilterBand::advanceGlides (int n) noexcept
{
    if (! paramHasChanged())
        return false;

    smoothedFreq.skip (n);
    smoothedGain.skip (n);
    smoothedQ.skip (n);
    return true;
}

void FilterBand::refreshRanges()
{
    jassert (qParam != nullptr);

    if (qParam != nullptr)
    {
        const auto range = getQMaxRange();
        qParam->setMaxRange (range.getStart(), range.getEnd());
    }
}

juce::Range<float> FilterBand::getQMaxRange() const noexcept
{
    const int type = filterType.load();
    const float maxQ = (type == lowPass || type == highPass) ? 12.0f / (float) juce::jmax (1, order.load())
                                                             : 12.0f;
    return { 0.1f, maxQ };
}
