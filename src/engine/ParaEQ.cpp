#include "engine/ParaEQ.h"

#include "core/FiniteVar.h"
#include "core/globals.h"
#include "engine/FilterResponse.h"
#include "panels/ParaEQUI.h"

#include <cmath>

namespace
{
constexpr int activeAtStart = 4;
constexpr float initialFreqPositions[ParityEQAP::numBands] { 0.2f, 0.4f, 0.6f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };

// Glide targets move only for changes above this, so a parameter at rest settles the band.
constexpr float glideThreshold = 0.001f;

// A scene load gives the coefficient ramps their 44.1 kHz length (441 steps); the next preparation
// sets them for the running rate.
constexpr float eqSceneRampRate = 44100.0f;

juce::Identifier bandKey (const char* word, int band)
{
    return juce::Identifier (juce::String (word) + juce::String (band));
}

/** A stored switch, or the fallback when the key is missing or holds something that is not a
    number, a bool or a text (scenes come from files and hosts and are not trusted). */
bool readSwitch (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    const auto* value = tree.getPropertyPointer (key);

    if (value == nullptr)
        return fallback;

    if (value->isBool() || value->isInt() || value->isInt64() || value->isString())
        return (bool) *value;

    if (value->isDouble())
        return std::isfinite ((double) *value) ? (bool) *value : fallback;

    return fallback;
}

int readWhole (const juce::ValueTree& tree, const juce::Identifier& key, int lo, int hi, int fallback)
{
    const auto* value = tree.getPropertyPointer (key);
    return value != nullptr ? readIntInRange (*value, lo, hi).value_or (fallback) : fallback;
}

bool bandUsesGain (int type) noexcept
{
    return type >= FilterBand::lowShelf && type <= FilterBand::defaultPeak;
}

/** Sets a parameter's current and maximal range, bringing its value inside. */
void setBandCurrentAndMaxRange (MidiParam& p, float lo, float hi)
{
    p.setRange (lo, hi);
    p.setMaxRange (lo, hi);
}

float levelInDb (double magnitude) noexcept
{
    return magnitude > 0.0 ? (float) juce::jmax (20.0 * std::log10 (magnitude), -100.0) : -100.0f;
}
} // namespace

//==============================================================================
ParityEQAP::ParityEQAP()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    getEnabledParam().setParamValue (1.0f);
    typeCode = 6;
    defaultPresetCheck = false;

    // The analysers only watch: their stages follow their levels at once instead of fading the
    // equaliser's signal in again after construction.
    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
    {
        analyser->setRunInside (*this);
        analyser->getInputNode().setFadeSpeed (0.0f);
        analyser->getOutputNode().setFadeSpeed (0.0f);
    }

    auto& mix = getMixParam();
    auto* mixProxy = addParam (new MidiParam (mix.getIdentifier().toString(), mix));
    mixProxy->updateValue (1.0f, true, 0.0);
    mixProxy->setDefaultValue (1.0f, true);

    postGainParam = addParam (new MidiParam ("Post Gain", juce::NormalisableRange<float> (-12.0f, 12.0f)));
    postGainParam->setParamValue (0.0f);
    postGainParam->setDefaultValue (0.0f, false);

    for (int k = 0; k < numBands; ++k)
    {
        auto* band = bands.add (new FilterBand());
        const auto number = juce::String (k + 1);

        auto* freq = addParam (new MidiParam ("Freq " + number, AudioSpectrumMel));
        freq->setUnits ("Hz");
        freq->setValue (initialFreqPositions[k]);

        auto* gain = addParam (new MidiParam ("Gain " + number, juce::NormalisableRange<float> (-30.0f, 30.0f)));
        gain->setParamValue (0.0f);
        gain->setDefaultValue (0.0f, false);
        gain->setUnits ("dB");

        auto* q = addParam (new MidiParam ("Q " + number, juce::NormalisableRange<float> (0.1f, 10.0f)));
        q->setParamValue (2.0f);
        q->setDefaultValue (0.70710677f, false);

        band->set = k < activeAtStart;
        band->enabled = k < activeAtStart;
        band->filterType = FilterBand::defaultPeak;
        band->colour = juce::Colours::red.withRotatedHue ((float) k / 10.0f);
        band->smoothedFreq.setCurrentAndTargetValue (100.0f);
        band->smoothedGain.setCurrentAndTargetValue (1.0f);
        band->smoothedQ.setCurrentAndTargetValue (0.7f);
        band->freqParam = freq;
        band->gainParam = gain;
        band->qParam = q;
    }

    responseSection = std::make_unique<FilterBand>();

    initParams();
}

ParityEQAP::~ParityEQAP()
{
    stopWorkerThreads();
}

juce::Component* ParityEQAP::createNativeUI()
{
    return new ParityEditor (this);
}

void ParityEQAP::setPlayHead (juce::AudioPlayHead* p)
{
    InternalPlugin::setPlayHead (p);

    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
        analyser->setPlayHead (p);
}

bool ParityEQAP::isSharedRateKnown() const noexcept
{
    return sharedData->getSampleRate() != 0.0;
}

//==============================================================================
void ParityEQAP::prepareToPlay_internal (double sampleRate, int blockSize)
{
    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
        analyser->prepareToPlay (sampleRate, blockSize);

    const int glideLength = (int) std::floor (0.05 * sampleRate);

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands.getUnchecked (k);

        for (auto* smoothed : { &band.smoothedFreq, &band.smoothedGain, &band.smoothedQ })
        {
            smoothed->reset (glideLength);
            smoothed->setCurrentAndTargetValue (smoothed->getTargetValue());
        }

        band.reset ((float) sampleRate);
        lastDesign[(size_t) k].valid = false;

        // Preparation designs every band itself; earlier requests are settled by it.
        resetRequested[(size_t) k] = false;
        designRequested[(size_t) k] = false;
    }

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands.getUnchecked (k);
        updateFilterParams (k);

        if (isSharedRateKnown() && band.set.load() && band.enabled.load())
        {
            if (band.filterType.load() == 0)
                band.filterType = FilterBand::lowPass;

            applyBandControls (k);
            designBand (k);
        }
    }

    // Room for the prepared block, so the copy of each block reuses it.
    preEqualiser.setSize (2, juce::jmax (1, blockSize));
}

void ParityEQAP::updateFilterParams (int k)
{
    auto& band = *bands.getUnchecked (k);

    if (band.freqParam == nullptr || band.gainParam == nullptr || band.qParam == nullptr)
        return;

    const float f = band.freqParam->getParamValue();
    const float dB = band.gainParam->getParamValue();
    const float g = bandGainFor[(size_t) k].get ([] (float d)
                                                 { return juce::jlimit (0.001f, 100.0f, d <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * d)); },
                                                 dB);
    const float q = juce::jlimit (0.01f, 20.0f, band.qParam->getParamValue());

    const auto follow = [] (auto& smoothed, float value)
    {
        if (std::abs (value - smoothed.getTargetValue()) > glideThreshold)
            smoothed.setTargetValue (value);
    };

    follow (band.smoothedFreq, f);
    follow (band.smoothedGain, g);
    follow (band.smoothedQ, q);
}

void ParityEQAP::designBand (int k)
{
    auto& band = *bands.getUnchecked (k);

    if (! isSharedRateKnown() || ! (band.set.load() && band.enabled.load()))
        return;

    const float f = band.smoothedFreq.getCurrentValue();
    const float g = band.smoothedGain.getCurrentValue();
    const float q = band.smoothedQ.getCurrentValue();

    if (f == 0.0f || q == 0.0f)
        return;

    // A band whose type was never chosen is designed as the low-pass rebuildFilter makes of it;
    // otherwise it would keep whatever coefficients it had (all zero at first: silence).
    if (band.filterType.load() == 0)
        band.filterType = FilterBand::lowPass;

    // A glide too slow to move a float (a step under half a unit in the last place) leaves the same
    // inputs block after block, and their design is the one the band's ramps already head for: only
    // what the design does to the glides is done (they settle where they stand).
    const DesignInputs inputs { f, g, q, currentSampleRate, band.filterType.load(), band.order.load(), currentSampleRate > 0.0 };

    if (inputs.valid && inputs == lastDesign[(size_t) k])
    {
        band.smoothedFreq.setCurrentAndTargetValue (f);
        band.smoothedGain.setCurrentAndTargetValue (g);
        band.smoothedQ.setCurrentAndTargetValue (q);
        return;
    }

    lastDesign[(size_t) k] = inputs;

    // Published before the design marks the band dirty, so a curve computed for that mark sees it.
    auto& design = published[(size_t) k];
    design.frequency = f;
    design.gain = g;
    design.q = q;
    design.sampleRate = currentSampleRate;
    design.type = band.filterType.load();
    design.order = band.order.load();
    design.valid = true;

    band.rebuildFilterCascades (currentSampleRate, f, q, g);
}

void ParityEQAP::applyBandControls (int k)
{
    auto& band = *bands.getUnchecked (k);

    if (band.qParam != nullptr)
    {
        band.refreshRanges();

        // A narrower range (a steeper low- or high-pass) must not leave the value above it.
        const float maxQ = band.getQMaxRange().getEnd();
        if (band.qParam->getParamValue() > maxQ)
            band.qParam->setParamValue (maxQ);
    }

    if (band.gainParam != nullptr)
        band.gainParam->setEnabled (bandUsesGain (band.filterType.load()));
}

void ParityEQAP::moveFilter (int k)
{
    if (! juce::isPositiveAndBelow (k, numBands) || ! isSharedRateKnown())
        return;

    auto& band = *bands.getUnchecked (k);

    if (! (band.set.load() && band.enabled.load()))
        return;

    if (band.filterType.load() == 0)
        band.filterType = FilterBand::lowPass;

    applyBandControls (k);
    designRequested[(size_t) k] = true;
}

void ParityEQAP::rebuildFilter (int k)
{
    if (! juce::isPositiveAndBelow (k, numBands) || ! isSharedRateKnown())
        return;

    auto& band = *bands.getUnchecked (k);

    if (band.filterType.load() == 0)
        band.filterType = FilterBand::lowPass;

    const int type = band.filterType.load();
    const bool passType = type == FilterBand::lowPass || type == FilterBand::highPass;
    const float maxQ = passType ? 12.0f / (float) juce::jmax (1, band.order.load()) : 12.0f;

    if (band.qParam != nullptr)
        setBandCurrentAndMaxRange (*band.qParam, 0.1f, maxQ);

    // Whether a band is on or not, its gain applies exactly for the shapes that have one.
    if (band.gainParam != nullptr)
        band.gainParam->setEnabled (bandUsesGain (type));

    moveFilter (k);
}

void ParityEQAP::moveAllBands()
{
    // Every block already moves each active band's glides toward its parameters; what remains is
    // the design, which the next block makes.
    for (int k = 0; k < numBands; ++k)
        moveFilter (k);
}

//==============================================================================
void ParityEQAP::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    // The analysers feed displays only: nobody reads them while none is open.
    const bool analysed = inputAnalyser.isDisplayed();

    if (analysed)
    {
        inputAnalyser.processBlock (buffer, midi);
        preEqualiser.makeCopyOf (buffer, true);
    }

    // The dry copy gets the bands' phase only in blocks that blend it back in; after a pause the
    // all-pass twins start afresh rather than from a stale past.
    auto* dry = hasDryCopy() ? &getDryBuffer() : nullptr;
    const bool restartPhase = dry != nullptr && ! shapedDryCopy;
    shapedDryCopy = dry != nullptr;

    // Each band takes its design first; then the bands run in series, as one cascade when they can.
    FilterBand* running[numBands] {};
    int numRunning = 0;

    // Nearly every block finds no request: a plain read first spares twenty locked exchanges a block.
    const auto take = [] (std::atomic<bool>& request)
    {
        return request.load (std::memory_order_relaxed) && request.exchange (false);
    };

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands.getUnchecked (k);

        if (take (resetRequested[(size_t) k]))
        {
            band.reset (eqSceneRampRate);
            lastDesign[(size_t) k].valid = false; // the reset moved the ramps' targets
        }

        const bool redesign = take (designRequested[(size_t) k]);

        if (! (band.set.load() && band.enabled.load()))
            continue;

        updateFilterParams (k);

        if (band.advanceGlides (n) || redesign)
            designBand (k);

        running[numRunning++] = &band;
    }

    FilterBand::processInSeries (running, numRunning, buffer);

    if (dry != nullptr)
    {
        for (int r = 0; r < numRunning; ++r)
        {
            if (restartPhase)
                running[r]->restartPhaseOnly();

            running[r]->process_phaseOnly (*dry);
        }
    }

    if (analysed)
    {
        outputAnalyser.processBlock (buffer, midi);
        differenceAnalyser.process_difference (preEqualiser, buffer);
    }

    const float dB = postGainParam->getParamValue();
    const float postGain = postGainFor.get ([] (float d) { return d > -100.0f ? std::pow (2.0f, d / 6.0206f) : 0.0f; }, dB);

    if (n > 0 && ! buffer.hasBeenCleared())
    {
        if (postGain == previousPostGain)
        {
            if (postGain != 1.0f)
                buffer.applyGain (postGain);
        }
        else
        {
            const float step = (postGain - previousPostGain) / (float) n;

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                auto* x = buffer.getWritePointer (ch);

                for (int i = 0; i < n; ++i)
                    x[i] *= previousPostGain + (float) i * step;
            }
        }
    }

    previousPostGain = postGain;
    limiter.process (buffer);
}

//==============================================================================
void ParityEQAP::loadScene (juce::ValueTree tree)
{
    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands.getUnchecked (k);

        band.enabled = readSwitch (tree, bandKey ("enabled", k), false);
        band.set = readSwitch (tree, bandKey ("set", k), false);
        band.order = readWhole (tree, bandKey ("order", k), 1, FilterBand::maxStages, 1);
        band.use_L = readSwitch (tree, bandKey ("use_L", k), true);
        band.use_R = readSwitch (tree, bandKey ("use_R", k), true);
        band.filterType = readWhole (tree, bandKey ("filterType", k), 0, FilterBand::defaultPeak, FilterBand::defaultPeak);

        resetRequested[(size_t) k] = true;
        moveFilter (k);

        if (band.gainParam != nullptr)
            band.gainParam->setSkewFactor (1.0);
    }

    limiter.loadScene (tree);
}

void ParityEQAP::saveScene (juce::ValueTree tree)
{
    for (int k = 0; k < numBands; ++k)
    {
        const auto& band = *bands.getUnchecked (k);

        tree.setProperty (bandKey ("enabled", k), band.enabled.load(), nullptr);
        tree.setProperty (bandKey ("set", k), band.set.load(), nullptr);
        tree.setProperty (bandKey ("filterType", k), band.filterType.load(), nullptr);
        tree.setProperty (bandKey ("order", k), band.order.load(), nullptr);
        tree.setProperty (bandKey ("use_L", k), band.use_L.load(), nullptr);
        tree.setProperty (bandKey ("use_R", k), band.use_R.load(), nullptr);
    }

    limiter.saveScene (tree);
}

//==============================================================================
void ParityEQAP::refreshResponseCurves (int numPoints)
{
    const int points = juce::jmax (0, numPoints);

    if (points != frequencyPoints.size())
    {
        frequencyPoints.clearQuick();
        scratchMagnitudes.clearQuick();

        for (int i = 0; i < points; ++i)
        {
            frequencyPoints.add ((double) AudioSpectrumMel.convertFrom0to1 ((float) (i + 1) / (float) points));
            scratchMagnitudes.add (1.0);
        }
    }

    auto& scratch = *responseSection;

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands.getUnchecked (k);
        const juce::ScopedLock sl (band.lock);

        if (band.magnitudes.size() != points)
        {
            band.magnitudes.clearQuick();
            band.magnitudes.insertMultiple (0, 1.0, points);
        }

        const auto& design = published[(size_t) k];

        if (! (band.set.load() && band.enabled.load()) || ! design.valid.load() || ! band.responseDirty.exchange (false))
            continue;

        // The band's own coefficients belong to the audio thread: design the same section again here.
        const float rate = design.sampleRate.load();
        scratch.filterType = design.type.load();
        scratch.order = design.order.load();
        scratch.rebuildFilterCascades (rate, design.frequency.load(), design.q.load(), design.gain.load());

        for (int i = 0; i < points; ++i)
            band.magnitudes.set (i, designedMagnitude (scratch, frequencyPoints[i], rate));
    }

    totalMagnitudes.clearQuick();
    totalMagnitudes.insertMultiple (0, 1.0, points);

    for (int k = 0; k < numBands; ++k)
    {
        auto& band = *bands.getUnchecked (k);
        const juce::ScopedLock sl (band.lock);

        if (! (band.set.load() && band.enabled.load() && band.use_L.load() && band.use_R.load()))
            continue;

        for (int i = 0; i < points; ++i)
            totalMagnitudes.set (i, totalMagnitudes[i] * band.magnitudes[i]);
    }

    // Already on the message thread: the paths are rebuilt lazily by the next getFreqResponse.
    for (auto* band : bands)
        band->responsePath.clear();

    totalPath.clear();
    sendChangeMessage();
}

juce::Path ParityEQAP::getFreqResponse (int k)
{
    if (k == -1)
    {
        if (totalPath.isEmpty())
            for (int i = 0; i < totalMagnitudes.size(); ++i)
                totalPath.lineTo ((float) i, levelInDb (totalMagnitudes[i]));

        return totalPath;
    }

    if (! juce::isPositiveAndBelow (k, numBands))
    {
        jassertfalse;
        return {};
    }

    auto& band = *bands.getUnchecked (k);
    const juce::ScopedLock sl (band.lock);

    if (band.responsePath.isEmpty())
    {
        const int points = band.magnitudes.size();

        if (band.set.load() && band.enabled.load())
            for (int i = 0; i < points; ++i)
                band.responsePath.lineTo ((float) i, levelInDb (band.magnitudes[i]));

        band.responsePath.lineTo ((float) (points - 1), 1.0f);
    }

    return band.responsePath;
}
