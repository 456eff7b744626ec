/*
 * Filters stereo audio through one section whose frequency, Q and gain are smoothed block by
 * block, and computes a response curve for drawing. Setters, scene loads and parameter callbacks
 * store plain values and raise atomic flags; processBlock_internal takes those flags, advances the
 * glides and lets moveFilter design the section. Each design is published as numbers, from which
 * refreshResponseCurve repeats it in a separate section, so drawing does not read coefficients
 * that are in motion. While the shared sample rate is 0 no design happens, which is why
 * preparation asks for one again.
 */
#include "engine/AutoFilter.h"

#include "core/FiniteVar.h"
#include "core/globals.h"
#include "engine/FilterResponse.h"
#include "engine/modulation/WaveGenMod.h"
#include "panels/AutoFilterUI.h"

#include <cmath>

namespace
{
constexpr double glideSeconds = 0.05;

// A scene load gives the coefficient ramps their 44.1 kHz length (441 steps).
constexpr float sceneRampRate = 44100.0f;

/** Types whose resonance piles up per stage: their Q range shrinks with the order and "Gain" is off. */
bool dividesQByOrder (int type) noexcept
{
    return type == FilterBand::lowPass || type == FilterBand::highPass
        || type == FilterBand::lowShelf || type == FilterBand::highShelf;
}

// The range test relies on the enumerators from lowShelf to defaultPeak being consecutive; a type
// inserted between them would count as using gain.
bool usesGain (int type) noexcept
{
    return type >= FilterBand::lowShelf && type <= FilterBand::defaultPeak;
}

/** A type or order from a scene: 1..8, else 1 (what a missing key gives). */
int readSceneChoice (const juce::ValueTree& tree, const juce::Identifier& key)
{
    const auto* value = tree.getPropertyPointer (key);
    return value != nullptr ? readIntInRange (*value, 1, FilterBand::maxStages).value_or (1) : 1;
}

/** Sets a parameter's current and maximal range, bringing its value inside. */
void setCurrentAndMaxRange (MidiParam& p, float lo, float hi)
{
    p.setRange (lo, hi);
    p.setMaxRange (lo, hi);
}

/** The glide target follows value unless the two are already about equal. */
void follow (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& smoothed, float value) noexcept
{
    // A new target restarts the ramp at full length from the current value. updateFilterParams
    // calls this every block, so a steady parameter must leave a running ramp alone.
    if (! juce::approximatelyEqual (smoothed.getTargetValue(), value))
        smoothed.setTargetValue (value);
}
} // namespace

//==============================================================================
AutoFilterProcessor::AutoFilterProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeCode = typeCodeValue;
    defaultPresetCheck = false;

    // The analyser only watches: its stages follow their levels at once instead of fading the
    // filter's output in a second time after construction.
    analyser.getInputNode().setFadeSpeed (0.0f);
    analyser.getOutputNode().setFadeSpeed (0.0f);
    analyser.setRunInside (*this);

    auto& enabled = getEnabledParam();
    enabled.setParamValue (1.0f);
    // The order of the addParam calls must match ParamIndex, because getControl casts the enum
    // straight to a list index: this one is 0, "Mix" 1, "Freq" 2, and so on to the last LFO proxy
    // at 8.
    addParam (new MidiParam ("intPlugEnabled", enabled));

    auto* mix = addParam (new MidiParam ("Mix", getMixParam()));
    mix->setDefaultValue (1.0f, true);

    freqParam = addParam (new MidiParam ("Freq", AudioSpectrumMel));
    freqParam->setMaxRange (20.0f, 20000.0f);
    freqParam->setRange (20.0f, 20000.0f);
    freqParam->setUnits ("Hz");
    freqParam->setParamValue (8000.1f);
    // The true flag marks a normalised default, so 0.5 means mid-travel, not 0.5 Hz. The starting
    // value above is separate from it.
    freqParam->setDefaultValue (0.5f, true);

    // In a new processor this turns the blank slot 0 into an LFO bound to "Freq" at amount 1.
    getOrCreateModForBase (AutoMod::lfoMod, freqParam);

    resParam = addParam (new MidiParam ("Res", juce::NormalisableRange<float> (0.01f, 10.0f)));
    resParam->setSkewFactorFromMidPoint (2.0);
    resParam->setParamValue (1.0f);
    resParam->setDefaultValue (0.5f, true);

    gainParam = addParam (new MidiParam ("Gain", juce::NormalisableRange<float> (-24.0f, 24.0f)));
    // Mid-travel is -6 dB, so a normalised default of 0.5 would not mean 0 dB; the default below
    // is given in dB, with false.
    gainParam->setSkewFactorFromMidPoint (-6.0);
    gainParam->setUnits ("dB");
    gainParam->setDefaultValue (0.0f, false);
    gainParam->setParamValue (0.0f);

    band.freqParam = freqParam;
    band.qParam = resParam;
    band.gainParam = gainParam;
    // Both flags and a non-zero order are preconditions of moveFilter; with one of them missing it
    // returns without designing.
    band.enabled = true;
    band.set = true;
    band.filterType = FilterBand::lowPass;
    band.order = 1;

    // The LFO the filter is built around: its slot keeps its kind whatever a scene or an editor asks.
    juce::ReferenceCountedObjectPtr<WaveGenMod> lfo (new WaveGenMod());
    lfo->baseParam = freqParam;
    // Slot 0 is the one getLFOAutomator and setLFOEnabled address, and the four LFO proxies below
    // are built on this object's own parameters.
    installBuiltInMod (0, lfo);

    struct LfoCopy
    {
        const char* identifier;
        const char* displayName;
        MidiParam& target;
        bool centredDefault;
    };

    for (const auto& copy : { LfoCopy { "LFO Freq", "LFO Freq", lfo->freq, false },
                              LfoCopy { "LFO Amp", "LFO %", lfo->amp, false },
                              LfoCopy { "LFO Warp", "LFO Skew", lfo->skewParam, true },
                              LfoCopy { "LFO Phase", "LFO Phase", lfo->phase, true } })
    {
        // The first name identifies the parameter and setName then changes the shown text, so "LFO
        // Amp" appears as "LFO %" and "LFO Warp" as "LFO Skew".
        auto* p = addParam (new MidiParam (copy.identifier, copy.target));
        p->setName (copy.displayName);

        if (copy.centredDefault)
            p->setDefaultValue (0.5f, true);
    }

    // Stands after the last addParam so that the loop reaches every parameter; the destructor
    // unregisters with the same loop.
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->addChangeListener (this);

    setLFOEnabled (true);
    addMod (AutoMod::blankMod);

    band.filterType = FilterBand::lowPass;
    responseSection = std::make_unique<FilterBand>();
    // Returns at once if the shared rate is still 0; prepareToPlay_internal raises the design
    // request later.
    rebuildFilter();
    initParams();
}

AutoFilterProcessor::~AutoFilterProcessor()
{
    // Comes before the listeners and members go, so that no worker is left using a partly
    // destroyed processor.
    stopWorkerThreads();

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->removeChangeListener (this);
}

juce::Component* AutoFilterProcessor::createNativeUI() { return new AutoFilterUI (this); }
juce::Component* AutoFilterProcessor::createFilterGraph() { return new FilterGraph (this); }

void AutoFilterProcessor::setPlayHead (juce::AudioPlayHead* p)
{
    InternalPlugin::setPlayHead (p);
    analyser.setPlayHead (p);
}

bool AutoFilterProcessor::isSharedRateKnown() const noexcept
{
    return sharedData->getSampleRate() != 0.0;
}

//==============================================================================
void AutoFilterProcessor::setLFOEnabled (bool shouldBeEnabled)
{
    if (auto lfo = getLFOAutomator(); lfo != nullptr && lfo->isEnabled() != shouldBeEnabled)
    {
        lfo->setEnabled (shouldBeEnabled);
        lfo->sendChangeMessage();
    }
}

AutoMod::Ptr AutoFilterProcessor::getLFOAutomator() const
{
    return getMod (0);
}

void AutoFilterProcessor::setFilterType (int type)
{
    // Zero passes this check; rebuildFilter turns it into a low-pass once the shared rate is
    // known.
    if (! juce::isPositiveAndNotGreaterThan (type, (int) FilterBand::defaultPeak))
        return;

    band.filterType = type;
    rebuildFilter();
}

void AutoFilterProcessor::setFilterOrder (int stages)
{
    if (stages < 1 || stages > FilterBand::maxStages)
        return;

    band.order = stages;
    rebuildFilter();
}

void AutoFilterProcessor::rebuildFilter()
{
    if (! isSharedRateKnown())
        return;

    if (band.filterType.load() == 0)
        band.filterType = FilterBand::lowPass;

    const int type = band.filterType.load();
    // Held to at least 1 so that the division below cannot meet 0.
    const int stages = juce::jlimit (1, FilterBand::maxStages, band.order.load());
    const bool divides = dividesQByOrder (type);

    // A low-pass of order 4 gets 0.1..3 (12 / 4) and one of order 8 gets 0.1..1.5, while a peak
    // keeps 0.1..12 at any order. A value above the new top is brought down to it.
    setCurrentAndMaxRange (*resParam, 0.1f, divides ? 12.0f / (float) stages : 12.0f);
    gainParam->setEnabled (! divides);

    redesignRequested = true;
}

void AutoFilterProcessor::moveFilter()
{
    if (! isSharedRateKnown() || ! (band.enabled.load() && band.set.load()) || band.order.load() == 0)
        return;

    // The design follows where the glides stand now, not the parameters. At 48 kHz a glide lasts
    // 2400 samples, so with blocks of 480 it is spread over five designs.
    const double f = band.smoothedFreq.getCurrentValue();
    const double q = band.smoothedQ.getCurrentValue();
    // Already a linear factor: updateFilterParams converts from dB before the glide.
    const double g = band.smoothedGain.getCurrentValue();

    // A linear SmoothedValue starts at 0, so a zero here means the glide has not been given a
    // value yet.
    if (f == 0.0 || q == 0.0)
        return;

    // Published before the design marks the section dirty, so a curve computed for that mark sees it.
    published.frequency = f;
    published.q = q;
    published.gain = g;
    published.sampleRate = (double) currentSampleRate;
    published.type = band.filterType.load();
    published.order = band.order.load();

    band.retargetDesign (currentSampleRate, f, q, g);
    gainParam->setEnabled (usesGain (band.filterType.load()));
}

void AutoFilterProcessor::updateFilterParams()
{
    const float dB = gainParam->getParamValue();
    // -6 dB gives about 0.501 and 24 dB about 15.85. At -100 dB or less the result is 0, which the
    // limit below raises to 0.001, so the gain target stays above 0.
    const float linearGain = dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);

    follow (band.smoothedFreq, freqParam->getParamValue());
    follow (band.smoothedGain, juce::jlimit (0.001f, 100.0f, linearGain));
    // Wider than the ranges rebuildFilter sets; the lower limit keeps the target clear of the zero
    // that makes moveFilter return.
    follow (band.smoothedQ, juce::jlimit (0.01f, 20.0f, resParam->getParamValue()));
}

//==============================================================================
void AutoFilterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    const int glideLength = (int) std::floor (sampleRate * glideSeconds);

    // The glides start where the parameters stand, so a fresh start does not sweep up from 0 Hz.
    updateFilterParams();

    for (auto* smoothed : { &band.smoothedFreq, &band.smoothedGain, &band.smoothedQ })
    {
        // updateFilterParams has to run first, since it sets the targets the current values are
        // snapped to here.
        smoothed->reset (glideLength);
        smoothed->setCurrentAndTargetValue (smoothed->getTargetValue());
    }

    analyser.prepareToPlay (sampleRate, blockSize);

    // Both times are passed in samples: at 48 kHz the attack is 48 and the release 4800.
    limiter.setAttack ((float) (sampleRate / 1000.0));
    limiter.setRelease ((float) (sampleRate * 100.0 / 1000.0));

    // The glides were just snapped to their targets, so their movement alone would not trigger a
    // design for the new rate.
    redesignRequested = true;
}

void AutoFilterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    // Done before the design, so that coefficients designed in this block ramp over the length set
    // here.
    if (rampResetRequested.exchange (false))
        band.reset (sceneRampRate);

    updateFilterParams();

    // The exchange takes the request exactly once; one raised after this point stays set for the
    // next block.
    const bool redesign = redesignRequested.exchange (false);

    // advanceGlides must stay on the left: with the operands swapped, a pending redesign would
    // short-circuit it and the glides would stand still for that block.
    if (band.advanceGlides (n) || redesign)
        moveFilter();

    band.process (buffer);

    if (isMasterProcessor())
        limiter.process (buffer);

    // The analyser feeds a display only.
    if (analyser.isDisplayed())
        analyser.processBlock (buffer, midi);
}

void AutoFilterProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    if (! isSharedRateKnown())
        return;

    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // "Freq" needs no request of its own, because its moving glide already makes
    // processBlock_internal redesign.
    if (auto* p = getPublishedParam (parameterIndex); p != nullptr && (p == resParam || p == gainParam))
        redesignRequested = true;
}

//==============================================================================
void AutoFilterProcessor::saveScene (juce::ValueTree tree)
{
    tree.setProperty ("filterType", band.filterType.load(), nullptr);
    tree.setProperty ("order", band.order.load(), nullptr);
}

void AutoFilterProcessor::loadScene (juce::ValueTree tree)
{
    band.filterType = readSceneChoice (tree, "filterType");
    band.order = readSceneChoice (tree, "order");

    // The previous type's narrower limit, such as 0.1..1.5, must not carry over into this scene;
    // rebuildFilter below applies the rule for the new type and order.
    resParam->setMaxRange (0.01f, 10.0f);

    if (auto* value = resParam->getParam())
        value->resetToMaxRange();

    if (auto lfoScene = tree.getChildWithName ("LFO"); lfoScene.isValid())
        if (auto lfo = getOrCreateModForBase (AutoMod::lfoMod, freqParam))
            lfo->loadScene (lfoScene);

    // The ramps belong to the audio thread: the next block gives them the scene's length.
    rampResetRequested = true;
    rebuildFilter();
    requestChangeMessage();
}

//==============================================================================
void AutoFilterProcessor::refreshResponseCurve (int numPoints)
{
    // The mark is cleared before the published values are read, so a design arriving during the
    // computation sets it again and the next call picks it up. A different numPoints alone does
    // not cause a recomputation.
    if (! band.responseDirty.exchange (false))
        return;

    numPoints = juce::jmax (0, numPoints);
    band.magnitudes.resize (numPoints);

    if (band.enabled.load() && band.set.load())
    {
        const double rate = published.sampleRate.load();
        auto& section = *responseSection;
        section.set = true;
        section.enabled = true;
        section.filterType = published.type.load();
        section.order = published.order.load();
        section.retargetDesign (rate, published.frequency.load(), published.q.load(), published.gain.load());

        // At the rate the section was designed for (before any design: 0, which reads as flat).
        for (int i = 0; i < numPoints; ++i)
        {
            // Counting from i + 1 ends exactly at the top of the range: four points sit at 0.25,
            // 0.5, 0.75 and 1.
            const double f = AudioSpectrumMel.convertFrom0to1 ((float) (i + 1) / (float) numPoints);
            const double m = section.order.load() < 1 ? 1.0 : designedMagnitude (section, f, rate);
            // Testing m first avoids the logarithm of 0. A magnitude of 0.5 is about -6.02 dB and
            // is stored as 6.02; silence is stored as 100.
            const double dB = m > 0.0 ? juce::jmax (20.0 * std::log10 (m), -100.0) : -100.0;
            band.magnitudes.set (i, -dB);
        }
    }

    clearResponsePath();
}

void AutoFilterProcessor::clearResponsePath()
{
    // The path is touched on the message thread alone. Elsewhere a flag is left for
    // deliverPendingMessages, and it is set before the message is requested so that the delivery
    // finds it.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        band.responsePath.clear();
        sendChangeMessage();
        return;
    }

    pathClearRequested = true;
    requestChangeMessage();
}

void AutoFilterProcessor::deliverPendingMessages()
{
    if (pathClearRequested.exchange (false))
        band.responsePath.clear();

    limiter.sendPendingChangeMessage();
}

const juce::Path& AutoFilterProcessor::getFreqResponse()
{
    auto& path = band.responsePath;

    // An empty path is the sign that it must be rebuilt, so repeated calls reuse the last one. The
    // first lineTo on an empty JUCE path starts it at (0, 0), so the curve opens with a vertical
    // segment from 0 dB to the first entry.
    if (path.isEmpty())
        for (int i = 0; i < band.magnitudes.size(); ++i)
            path.lineTo ((float) i, (float) band.magnitudes.getUnchecked (i));

    return path;
}
