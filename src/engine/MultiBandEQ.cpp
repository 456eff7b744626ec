/*
 * Each block is split by crossover filters into four bands, which are scaled by gliding gains and
 * summed back over the input. Preparation has to come first: it sets the glide lengths, designs
 * the filters and sizes the buffers that processing then only shrinks. In a block, the glides take
 * new targets from the parameters, the filters are redesigned if a crossover is moving, and one of
 * three routes fills sumBuffer. The display's curve takes another path, repeating the design in
 * its own sections from the frequencies and rate that the audio side published.
 */
#include "engine/MultiBandEQ.h"

#include "core/globals.h"
#include "engine/FilterResponse.h"
#include "panels/MultiBandEQUI.h"

#include <algorithm>
#include <cmath>

namespace
{
// Two Butterworth stages in one section make a fourth-order Linkwitz-Riley low- or high-pass.
constexpr float butterworthQ = 0.70710677f;
constexpr int crossoverOrder = 2;

// The index is the band number used throughout: entry b goes with bands[b], gainParams[b] and
// bandGains[b].
constexpr const char* bandNames[MultiBandEQProcessor::numBands] { "Low", "Mid", "Mid Hi", "Hi" };

// Converts decibels to a linear factor: 6 dB gives about 1.995 and 0 dB gives 1. The cut to exact
// zero starts at -100 dB, so the bottom of the parameter range, -80 dB, still yields 0.0001.
float gainFactor (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * dB);
}

void design (FilterBand& section, int type, float sampleRate, float frequency)
{
    // Type and order are set before the rebuild because the call takes neither of them as an
    // argument.
    section.filterType = type;
    section.order = crossoverOrder;
    section.rebuildFilterCascades (sampleRate, frequency, butterworthQ, 1.0f);
}
} // namespace

//==============================================================================
MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeCode = 5;

    // The analyser only watches: its stages follow their levels at once instead of fading the
    // equaliser's output in a second time after construction.
    analyser.getInputNode().setFadeSpeed (0.0f);
    analyser.getOutputNode().setFadeSpeed (0.0f);
    analyser.setRunInside (*this);

    auto& mix = getMixParam();
    const auto mixName = mix.getName (1024);
    // The order of the addParam calls in this constructor must match ParamIndex, since other code
    // finds these parameters by their position.
    addParam (new MidiParam (mixName.isNotEmpty() ? mixName : juce::String ("invalid"), mix));

    for (int b = 0; b < numBands; ++b)
    {
        auto* gain = addParam (new MidiParam (bandNames[b], juce::NormalisableRange<float> (0.0f, 1.0f)));
        // The range comes before the skew: 0 dB lies inside -80 to 6, but would be the lower end
        // of the initial 0 to 1 range.
        gain->setRange (-80.0f, 6.0f);
        gain->setUnits ("dB");
        gain->setSkewFactorFromMidPoint (0.0);
        gain->setDefaultValue (0.0f, false);
        gain->setParamValue (0.0f);
        gainParams[(size_t) b] = gain;
    }

    const auto makeCrossover = [this] (const char* name, float initialHz)
    {
        auto* p = addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setRange (20.0f, 20000.0f);
        p->setUnits ("Hz");
        // Under JUCE's skew rule a factor below 1 widens the low end: 200 Hz sits at about 0.24 of
        // the travel instead of 0.009.
        p->setSkewFactor (0.3);
        p->setParamValue (initialHz);
        return p;
    };

    freqLoParam = makeCrossover ("Freq Lo", 200.0f);
    freqHiParam = makeCrossover ("Freq Hi", 8000.0f);

    defaultPresetCheck = false;
    initParams();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    // Done in the destructor body, while the members still exist; they are destroyed as soon as it
    // ends.
    stopWorkerThreads();
}

juce::Component* MultiBandEQProcessor::createNativeUI()
{
    return new MultiBandEQ_UI (this);
}

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* p)
{
    InternalPlugin::setPlayHead (p);
    analyser.setPlayHead (p);
}

//==============================================================================
void MultiBandEQProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    for (auto& gain : bandGains)
    {
        // A glide of 10 ms, so 480 steps at 48 kHz. The gains settle on their previous target, not
        // on the parameters; on a new processor that is 0, so the first block fades in.
        gain.reset ((int) std::floor (0.01 * sampleRate));
        gain.setCurrentAndTargetValue (gain.getTargetValue());
    }

    for (auto* crossover : { &crossoverLo, &crossoverHi })
        crossover->reset ((int) std::floor (0.05 * sampleRate));

    // The crossovers jump to their parameters before rebuildFilters, which designs from the
    // glides' current values and would otherwise use stale frequencies.
    crossoverLo.setCurrentAndTargetValue (freqLoParam->getParamValue());
    crossoverHi.setCurrentAndTargetValue (freqHiParam->getParamValue());

    rebuildFilters();

    // Room for the prepared block; shorter blocks reuse it (the base cuts longer ones to this size).
    bandBuffers.setSize (2 * numBands, juce::jmax (1, blockSize));
    sumBuffer.setSize (2, juce::jmax (1, blockSize));

    analyser.prepareToPlay (sampleRate, blockSize);
}

void MultiBandEQProcessor::designCrossovers (std::array<Band, numBands>& sections, float sampleRate, float lo, float hi)
{
    // The geometric mean puts the middle crossover halfway on a logarithmic scale: 200 Hz and 8000
    // Hz give about 1265 Hz. The floor of 1 keeps the result above zero.
    const float mid = std::sqrt (juce::jmax (lo * hi, 1.0f));

    // The lowest band's high-pass and the highest band's low-pass are never designed: they pass
    // audio through unchanged.
    design (sections[0].lowPass, FilterBand::lowPass, sampleRate, lo);
    design (sections[1].lowPass, FilterBand::lowPass, sampleRate, mid);
    design (sections[1].highPass, FilterBand::highPass, sampleRate, lo);
    design (sections[2].lowPass, FilterBand::lowPass, sampleRate, hi);
    design (sections[2].highPass, FilterBand::highPass, sampleRate, mid);
    design (sections[3].highPass, FilterBand::highPass, sampleRate, hi);
}

void MultiBandEQProcessor::rebuildFilters()
{
    const auto sampleRate = (float) getSampleRate();

    // Without a sample rate nothing is designed or published, so the previous design and the
    // design count stand.
    if (sampleRate == 0.0f)
        return;

    const float lo = crossoverLo.getCurrentValue();
    const float hi = crossoverHi.getCurrentValue();
    designCrossovers (bands, sampleRate, lo, hi);

    // Both frequencies are stored before the rate, so a reader that acquires this rate sees
    // frequencies at least as new.
    designedLo.store (lo, std::memory_order_relaxed);
    designedHi.store (hi, std::memory_order_relaxed);
    designedRate.store (getSampleRate(), std::memory_order_release);
    crossoverDesigns.fetch_add (1, std::memory_order_release);
}

void MultiBandEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int inputChannels = buffer.getNumChannels();

    if (n <= 0 || inputChannels <= 0)
        return;

    // Never more than prepared (the base cuts longer blocks), so neither buffer reallocates.
    sumBuffer.setSize (2, n, false, false, true);
    bandBuffers.setSize (2 * numBands, n, false, false, true);

    for (int b = 0; b < numBands; ++b)
    {
        const float target = bandGainFor[(size_t) b].get (gainFactor, gainParams[(size_t) b]->getParamValue());
        auto& gain = bandGains[(size_t) b];

        if (target != gain.getTargetValue())
            gain.setTargetValue (target);
    }

    crossoverLo.setTargetValue (freqLoParam->getParamValue());
    crossoverHi.setTargetValue (freqHiParam->getParamValue());

    if (crossoverLo.isSmoothing() || crossoverHi.isSmoothing())
    {
        // The glide advances a whole block at a time, with one design for the block at the value
        // reached at its end. At 48 kHz its 2400 steps take five blocks of 512. Testing
        // isSmoothing before the skip lets the block that lands on the target still be redesigned.
        crossoverLo.skip (n);
        crossoverHi.skip (n);
        rebuildFilters();
    }

    // Adds one band into sumBuffer, which must have been cleared beforehand. Call it once per band
    // and block, because a gliding gain moves on n steps each time.
    const auto addBand = [this, n] (int b, const float* band0, const float* band1)
    {
        auto& gain = bandGains[(size_t) b];

        if (! gain.isSmoothing())
        {
            const float g = gain.getCurrentValue();
            juce::FloatVectorOperations::addWithMultiply (sumBuffer.getWritePointer (0), band0, g, n);
            juce::FloatVectorOperations::addWithMultiply (sumBuffer.getWritePointer (1), band1, g, n);
            return;
        }

        float* sum0 = sumBuffer.getWritePointer (0);
        float* sum1 = sumBuffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            // One value serves both channels; drawing one for each would run the glide at double
            // speed and set the channels apart.
            const float g = gain.getNextValue();
            sum0[i] += g * band0[i];
            sum1[i] += g * band1[i];
        }
    };

    // Usually every band at once, their sections side by side; while a crossover glides, or when
    // a run cannot go that way, band after band.
    const auto* left = buffer.getReadPointer (0);
    // With one channel 1 % 1 is 0, so the right side reads the left; with two it is 1.
    const auto* right = buffer.getReadPointer (1 % inputChannels);
    const auto path = [this] (int b) -> FilterBand::Path
    {
        return { &bands[(size_t) b].lowPass, &bands[(size_t) b].highPass,
                 { bandBuffers.getWritePointer (2 * b), bandBuffers.getWritePointer (2 * b + 1) } };
    };

    // With every gain steady the lanes add the bands up themselves, in band order as addBand
    // does; otherwise each band's output is scaled sample by sample. Either way the two bands of four
    // stages share one half of the lanes, the two of two stages the other.
    const bool gainsSteady = std::none_of (bandGains.begin(), bandGains.end(),
                                           [] (const Smoother& gain) { return gain.isSmoothing(); });
    // Reads the gain without advancing it, so the weights hold for a whole block only when
    // gainsSteady is true.
    const auto gainOf = [this] (int b) { return bandGains[(size_t) b].getCurrentValue(); };
    const FilterBand::WeightedSum weightedSum { { sumBuffer.getWritePointer (0), sumBuffer.getWritePointer (1) },
                                                { gainOf (0), gainOf (1), gainOf (2), gainOf (3) } };

    // sumBuffer is not cleared for this call, so the weighted run has to overwrite it. If it
    // returns false, the routes below start again from the input, which is why buffer stays
    // unwritten until the sum is complete.
    if (! (gainsSteady && FilterBand::processPathsSideBySide (left, right, n, { path (0), path (1), path (2), path (3) },
                                                              weightedSum)))
    {
        sumBuffer.clear();

        // The bands are passed in lane order, but each path carries its own output pointers, so
        // the loop below can still add them from 0 to 3.
        if (! gainsSteady && FilterBand::processPathsSideBySide (left, right, n, { path (1), path (2), path (0), path (3) }))
        {
            for (int b = 0; b < numBands; ++b)
                addBand (b, bandBuffers.getReadPointer (2 * b), bandBuffers.getReadPointer (2 * b + 1));
        }
        else
        {
            for (int b = 0; b < numBands; ++b)
            {
                // Refers to the band's two channels inside bandBuffers without allocating: band 2
                // starts at channel 4. The input is copied in because the filters work in place
                // and the next band needs it unfiltered.
                juce::AudioBuffer<float> band (bandBuffers.getArrayOfWritePointers() + 2 * b, 2, n);
                band.copyFrom (0, 0, buffer, 0, 0, n);
                band.copyFrom (1, 0, buffer, 1 % inputChannels, 0, n);

                FilterBand::processInSeries (bands[(size_t) b].lowPass, bands[(size_t) b].highPass, band);
                addBand (b, band.getReadPointer (0), band.getReadPointer (1));
            }
        }
    }

    buffer.copyFrom (0, 0, sumBuffer, 0, 0, n);

    if (inputChannels > 1)
        buffer.copyFrom (1, 0, sumBuffer, 1, 0, n);

    // The analyser feeds a display only.
    if (analyser.isDisplayed())
        analyser.processBlock (buffer, midi);
}

//==============================================================================
float MultiBandEQProcessor::getResponseFrequency (int point) noexcept
{
    // Point 0 maps to 1/256 and point 255 to exactly 1; the limit catches points outside that
    // range.
    const float proportion = juce::jlimit (0.0f, 1.0f, (float) (point + 1) / (float) responsePoints);
    return AudioSpectrumMel.convertFrom0to1 (proportion);
}

std::array<float, MultiBandEQProcessor::responsePoints> MultiBandEQProcessor::getResponseCurve() const
{
    std::array<float, responsePoints> curve {};

    // Read in this order, the rate (published last) vouches for the frequencies beside it.
    const double sampleRate = designedRate.load (std::memory_order_acquire);

    if (sampleRate == 0.0)
        return curve;

    const float lo = designedLo.load (std::memory_order_relaxed);
    const float hi = designedHi.load (std::memory_order_relaxed);

    const juce::ScopedLock lock (responseLock);

    if (responseBands == nullptr)
        responseBands = std::make_unique<std::array<Band, numBands>>();

    // The running sections belong to the audio thread: design the same ones again here.
    auto& sections = *responseBands;
    designCrossovers (sections, (float) sampleRate, lo, hi);

    std::array<float, numBands> gains {};
    // Taken straight from the parameters, so the curve shows a new gain at once while the audio is
    // still gliding.
    for (int b = 0; b < numBands; ++b)
        gains[(size_t) b] = gainFactor (gainParams[(size_t) b]->getParamValue());

    for (int i = 0; i < responsePoints; ++i)
    {
        const double f = getResponseFrequency (i);
        double sum = 0.0;

        for (int b = 0; b < numBands; ++b)
        {
            const auto& band = sections[(size_t) b];
            // Filters in series multiply their magnitudes. The bands are then added as plain
            // magnitudes, without phase: at the low crossover with gains of 0 dB, bands 0 and 1
            // give about 0.5 each, so the sum is near 1.
            const double m = designedMagnitude (band.lowPass, f, sampleRate)
                           * designedMagnitude (band.highPass, f, sampleRate);
            sum += m * gains[(size_t) b];
        }

        curve[(size_t) i] = (float) sum;
    }

    return curve;
}
