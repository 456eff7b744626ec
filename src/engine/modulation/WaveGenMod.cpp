#include "engine/modulation/WaveGenMod.h"

#include "engine/modulation/MeasureTiming.h"
#include "modulation_ui/WaveGenModUI.h"

#include <cmath>

namespace
{
constexpr float lfoTwoPi = juce::MathConstants<float>::twoPi;

// Measures per cycle below this count as this rate in hertz.
constexpr float slowestMeasures = 1.0f / 256.0f;
constexpr float slowestMeasureRate = 1.0f / 256.0f;

float measuresToHz (float measures, const MeasureTiming& timing) noexcept
{
    if (measures < slowestMeasures)
        return slowestMeasureRate;

    return (float) (timing.bpm / timing.measureDivisor() / measures);
}
} // namespace

//==============================================================================
WaveGenMod::WaveGenMod()
{
    type = lfoMod;

    generator = std::make_shared<WaveGenerator>();
    generator->setRenderAllLevels (false); // the LFO reads at frequency 1: level 0 only
    generator->triggerRefresh();

    setUpParameters();

    // Posted: the constructor may run on the load/save thread, where listeners cannot be added, and
    // the changes made above are not meant to reach the listener.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<WaveGenMod> (this)]
    {
        if (auto* mod = weak.get())
            for (auto* p : { &mod->freq, &mod->amp, &mod->skewParam, &mod->phase })
                p->addChangeListener (mod);
    });

    setDisplayState (ModState::create());
}

WaveGenMod::~WaveGenMod()
{
    masterReference.clear();
}

void WaveGenMod::setUpParameters()
{
    freq.setRange (0.1f, 10.0f);
    freq.setSkewFactor (0.5);
    freq.setUnits ("Hz");
    freq.updateValue (freq.convertTo0to1 (1.0f), false, 0.0);
    freq.setDefaultValue (0.5f, true);
    // Beat-quantised, "Freq" counts measures per cycle; the skew puts half a measure at the centre.
    freq.setQProps (QuantizeType::beat, juce::NormalisableRange<float> (0.015625f, 2.0f, 0.0f, 0.4915240705f), 0, true);

    amp.setRange (0.0f, 100.0f);
    amp.setUnits ("%");
    amp.updateValue (amp.convertTo0to1 (50.0f), false, 0.0);
    amp.setDefaultValue (50.0f, false);

    offset.updateValue (offset.convertTo0to1 (0.0f), false, 0.0);

    phase.setRange (-180.0f, 180.0f);
    phase.setUnits (juce::CharPointer_UTF8 ("\xc2\xb0"));
    phase.updateValue (phase.convertTo0to1 (0.0f), false, 0.0);
    phase.setDefaultValue (0.0f, false);

    skewParam.setRange (-100.0f, 100.0f);
    skewParam.setUnits ("%");
    skewParam.updateValue (skewParam.convertTo0to1 (0.0f), false, 0.0);
    skewParam.setDefaultValue (0.0f, false);

    // What the "Amp" listener would have set, so a saved state reads the same after a reload.
    generator->setVolume (juce::jlimit (0.0f, 1.0f, amp.getParamValue() / 100.0f));
}

//==============================================================================
bool WaveGenMod::freqCountsMeasures() const noexcept
{
    return freq.unitsAreMeasures();
}

float WaveGenMod::getFrequencyHz() const noexcept
{
    const float value = freq.getParamValue();
    return freqCountsMeasures() ? measuresToHz (value, MeasureTiming::of (sharedData->getPlayHead())) : value;
}

void WaveGenMod::calculateAngleDelta()
{
    const auto sampleRate = (float) sharedData->getSampleRate();

    if (! (sampleRate > 0.0f))
        return;

    if (! freqCountsMeasures())
        if (const auto units = freq.getUnits(); units != "meas" && units != "Hz")
            freq.setUnits ("Hz");

    generator->setCurrentFreq (getFrequencyHz() / sampleRate * lfoTwoPi);
}

float WaveGenMod::syncedPhase (float f) const noexcept
{
    const auto& playHead = sharedData->getPlayHead();
    const auto position = playHead.getPosition();
    const double ppq = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;
    const auto timing = MeasureTiming::from (position.hasValue() ? position->getBpm() : juce::Optional<double>(),
                                             playHead.getBeatsPerMeasure());
    const double beatsPerCycle = f > 0.0f ? timing.bpm / 60.0 / (double) f : 1.0;
    const double x = ppq / beatsPerCycle;
    return (float) (juce::MathConstants<double>::twoPi * (x - std::trunc (x)));
}

void WaveGenMod::processAutomation (ModState::Ptr state)
{
    if (state == nullptr || ! isEnabled() || getType() == blankMod)
        return;

    const auto sampleRate = (float) sharedData->getSampleRate();

    if (! (sampleRate > 0.0f))
        return;

    const int n = state->numSamples;
    float* out = state->prepareOutput (n);

    const float f = getFrequencyHz();
    float phi = sync.getValue() != 0.0f ? syncedPhase (f) : state->lastValue;

    // The record may have served another kind before (slots hand their records on).
    phi = std::isfinite (phi) ? std::fmod (phi, lfoTwoPi) : 0.0f;

    const float unipolar = range.getValue() == 0.0f ? 1.0f : 0.0f;
    const float gain = 0.5f * amp.getParamValue() / 100.0f;
    const float theta = phase.getParamValue() / 180.0f * juce::MathConstants<float>::pi;
    const float increment = f / sampleRate * lfoTwoPi;

    {
        const WaveGenerator::TableReader tables (*generator);

        for (int i = 0; i < n; ++i)
        {
            const float angle = generator->skewAngle (std::fmod (theta + phi + lfoTwoPi, lfoTwoPi));
            out[i] = (tables.getValueAt (angle, 1.0f) + unipolar) * gain;
            phi = std::fmod (phi + increment, lfoTwoPi);
        }
    }

    state->lastValue = phi;
    state->sampleCounter += (juce::uint64) juce::jmax (0, n);
    updateQueue (state);
    generator->displayPhase.store (phi, std::memory_order_relaxed);
}

//==============================================================================
void WaveGenMod::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &freq)
    {
        calculateAngleDelta();
    }
    else if (source == &amp)
    {
        generator->setVolume (juce::jlimit (0.0f, 1.0f, amp.getParamValue() / 100.0f));
    }
    else if (source == &skewParam)
    {
        generator->setSkew (skewParam.getParamValue() / 100.0f);
        generator->triggerRefresh();
    }
    else if (source == &phase)
    {
        generator->prepareToPlay ((float) sharedData->getSampleRate());
        generator->setPhaseAngleTarget (phase.getParamValue() / 180.0f * juce::MathConstants<float>::pi);
    }
}

//==============================================================================
void WaveGenMod::loadScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    // MidiParam::loadScene creates the child it looks for; a record without one stays untouched.
    for (auto* p : { &freq, &amp, &offset, &phase, &skewParam, &range, &sync })
        if (record.getChildWithName (p->getIdentifier()).isValid())
            p->loadScene (record);

    const auto nested = record.getChildWithName ("WaveGenProcessor");
    generator->loadScene (nested.isValid() ? nested : record);

    calculateAngleDelta();
}

void WaveGenMod::saveScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { &freq, &amp, &skewParam, &phase, &offset, &range, &sync })
        p->saveScene (record);

    generator->saveScene (record);
}

juce::Component* WaveGenMod::getEditor()
{
    return new WaveGenModUI (this);
}
