#include "engine/FilterBand.h"

#include "core/MidiParam.h"

#include <algorithm>
#include <cmath>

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
} // namespace

FilterBand::FilterBand()
{
    reset (44100.0f);

    for (int stage = 0; stage < maxStages; ++stage)
    {
        // The default set is second order with all five coefficients zero: silence until designed.
        stageCoefficients[(size_t) stage] = new Coefficients();
        allPassCoefficients[(size_t) stage] = new Coefficients();

        for (auto& filter : stageFilters[(size_t) stage])
        {
            filter.coefficients = stageCoefficients[(size_t) stage];
            filter.reset();
        }

        for (auto& filter : allPassFilters[(size_t) stage])
        {
            filter.coefficients = allPassCoefficients[(size_t) stage];
            filter.reset();
        }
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
    for (auto& stageRamps : ramps)
        for (int i = 0; i < biquadCoefficients; ++i)
            stageRamps[(size_t) i].setTarget (newCoefficients[i]);
}

void FilterBand::process (juce::AudioBuffer<float>& buffer)
{
    if (! (set.load() && enabled.load()))
        return;

    runCascade (buffer, stageFilters, stageCoefficients, coefficientRamps);
}

void FilterBand::process_phaseOnly (juce::AudioBuffer<float>& buffer)
{
    runCascade (buffer, allPassFilters, allPassCoefficients, allPassRamps);
}

void FilterBand::restartPhaseOnly() noexcept
{
    for (auto& stageRamps : allPassRamps)
        for (auto& ramp : stageRamps)
            ramp.setCurrentAndTarget (ramp.getTarget());

    for (auto& stage : allPassFilters)
        for (auto& filter : stage)
            filter.reset();
}

int FilterBand::getActiveStages() const noexcept
{
    return juce::jlimit (0, maxStages, order.load());
}

void FilterBand::runCascade (juce::AudioBuffer<float>& buffer,
                             std::array<std::array<juce::dsp::IIR::Filter<double>, 2>, maxStages>& filters,
                             std::array<Coefficients::Ptr, maxStages>& coefficients,
                             Ramps& ramps)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int stages = getActiveStages();
    const int chunkLength = workBuffer.getNumSamples();

    if (numSamples <= 0 || numChannels == 0 || stages == 0)
        return;

    // The work buffer is public; an owner that shrank it below two channels gets no filtering.
    if (workBuffer.getNumChannels() < 2 || chunkLength <= 0)
    {
        jassertfalse;
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    // Channels that are not filtered are never copied, so they stay bit for bit as they were.
    const std::array<bool, 2> active { use_L.load(), numChannels > 1 && use_R.load() };
    const std::array<double*, 2> work { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) };

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (chunkLength, numSamples - start);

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
            runStage (length, work, active, filters[(size_t) stage], *coefficients[(size_t) stage],
                      ramps[(size_t) stage]);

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

void FilterBand::runStage (int numSamples, std::array<double*, 2> channels, std::array<bool, 2> active,
                           std::array<juce::dsp::IIR::Filter<double>, 2>& filters, Coefficients& coefficients,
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
            juce::dsp::AudioBlock<double> block (&data, 1, (size_t) runLength);
            auto& filter = filters[(size_t) channel];
            filter.process (juce::dsp::ProcessContextReplacing<double> (block));

            // A NaN or infinity that got into the input stays in the filter's state for good; once the
            // run ends on one, clear what reached this run's output and start the filter afresh.
            if (! std::isfinite (data[runLength - 1]))
            {
                for (int i = 0; i < runLength; ++i)
                    if (! std::isfinite (data[i]))
                        data[i] = 0.0;

                filter.reset();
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
