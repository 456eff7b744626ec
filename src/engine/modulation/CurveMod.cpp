/*
 * Plays a drawn curve as a modulation signal, turning a count of samples and a pass length into a
 * position from 0 to 1. For each block processAutomation takes the pass length afresh from
 * getPassLengthMs, looks the curve up once per sample and multiplies the value by the depth.
 * Playback progress lives in the ModState handed in, while the object holds the parameters, the
 * curve and the unit flag that refreshRateUnits keeps for the audio thread. Parameter and curve
 * changes arrive at changeListenerCallback, those of loopMode and sync by way of the relay.
 */
#include "engine/modulation/CurveMod.h"

#include "engine/modulation/MeasureTiming.h"
#include "engine/modulation/PostedListening.h"
#include "modulation_ui/CurveModUI.h"

#include <cmath>

namespace
{
constexpr double fallbackSampleRate = 44100.0;

// Below this a pass is shorter than any rate could make it; it keeps the phase arithmetic finite.
constexpr double minPassSamples = 1.0e-6;

const juce::Identifier curveId ("curve");
} // namespace

class CurveMod::BaseParamRelay : public juce::ChangeListener
{
public:
    explicit BaseParamRelay (CurveMod& target) : owner (&target) {}

    // Takes the lock the callback holds while it forwards, so this returns only once a forward in
    // progress has ended; later callbacks find a null owner.
    void detach()
    {
        const juce::ScopedLock sl (lock);
        owner = nullptr;
    }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override
    {
        const juce::ScopedLock sl (lock);

        if (owner != nullptr)
            owner->changeListenerCallback (source);
    }

private:
    juce::CriticalSection lock;
    CurveMod* owner;
};

CurveMod::CurveMod() : baseParamRelay (std::make_shared<BaseParamRelay> (*this))
{
    rate.setRange (0.1f, 10000.0f);
    rate.setUnits ("ms");
    rate.updateValue (rate.convertTo0to1 (1000.0f), false, 0.0);

    depth.setRange (0.0f, 1.0f);
    depth.updateValue (depth.convertTo0to1 (1.0f), false, 0.0);

    type = curveMod;

    runOnMessageThreadWhileAlive (*this, [this] {
        for (auto* source : std::initializer_list<juce::ChangeBroadcaster*> { &rate, &depth, &curve })
            source->addChangeListener (this);

        for (auto* source : std::initializer_list<juce::ChangeBroadcaster*> { &loopMode, &sync })
            source->addChangeListener (baseParamRelay.get());

        // Reads the units once by hand, because a change made before the listeners were added
        // would not be reported.
        refreshRateUnits();
    });

    setDisplayState (ModState::create());
}

CurveMod::~CurveMod()
{
    // The base's parameters outlive this part of the object; from here on they reach nothing.
    baseParamRelay->detach();

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        sync.removeChangeListener (baseParamRelay.get());
        loopMode.removeChangeListener (baseParamRelay.get());
    }
    else
    {
        // Their listener lists may only change on the message thread, so the relay stays in them
        // until they go with the base and is released there.
        juce::MessageManager::callAsync ([keep = baseParamRelay] {});
    }
}

//==============================================================================
double CurveMod::getPassLengthMs() const noexcept
{
    const double value = rate.getParamValue();
    const bool inMeasures = sync.getParamValueProp() == 1.0f
                            || rateInMeasures.load (std::memory_order_relaxed)
                            || (rate.getParam() != nullptr && rate.getParam()->isQuantizingBeat());

    if (! inMeasures)
        return value;

    // bpm / measureDivisor is measures per second. A value of 2 at 120 bpm in four beats gives 2 /
    // (120 / 240) = 4 seconds, returned as 4000 ms.
    const auto timing = MeasureTiming::of (sharedData->getPlayHead());
    return value / (timing.bpm / timing.measureDivisor()) * 1000.0;
}

void CurveMod::processAutomation (ModState::Ptr state)
{
    if (state == nullptr || ! isEnabled() || getType() == blankMod)
        return;

    auto& s = *state;

    // Only the rise between two blocks triggers: a level that stays above 0.5 does not restart the
    // pass, and exactly 0.5 still counts as low.
    if (s.inputLevel > 0.5f && s.lastValue <= 0.5f)
    {
        s.sampleCounter = 0;
        s.position = 0.0f;
        s.running = true;
    }

    s.lastValue = s.inputLevel;

    const double sharedRate = sharedData->getSampleRate();
    const double sampleRate = sharedRate > 0.0 ? sharedRate : fallbackSampleRate;
    const double msPerSample = 1000.0 / sampleRate;

    // Time is counted in whole samples and the pass length converted to samples, so the position is
    // exact however long the modulator runs (a float count of milliseconds stops advancing).
    double passSamples = getPassLengthMs() * sampleRate / 1000.0;

    // Written as a negated comparison so that a NaN length is replaced too.
    if (! (passSamples >= minPassSamples))
        passSamples = minPassSamples;

    const bool looping = loopMode.getParamValueProp() > 0.5f;
    const float scale = depth.getParamValueProp();
    const int n = s.numSamples;
    float* out = s.prepareOutput (n);

    if (looping)
    {
        // The phase is derived again from the counter at each block, so a new pass length moves
        // the position at once. With 44100 samples to the pass, a counter of 66150 gives phase
        // 22050, position 0.5.
        double phase = std::fmod ((double) s.sampleCounter, passSamples);

        for (int i = 0; i < n; ++i)
        {
            out[i] = scale * curve.getValueAt ((float) (phase / passSamples), true);

            phase += 1.0;
            // One subtraction is not enough when a pass is shorter than a sample: with 0.4 samples
            // to the pass, phase 1.0 leaves 0.6, which fmod brings to 0.2.
            if (phase >= passSamples)
                phase = std::fmod (phase - passSamples, passSamples);
        }

        // The clamp keeps a negative block size from wrapping round in the unsigned counter.
        s.sampleCounter += (juce::uint64) juce::jmax (0, n);
        s.position = (float) (phase * msPerSample);
    }
    else
    {
        auto counter = s.sampleCounter;

        for (int i = 0; i < n; ++i)
        {
            double t = (double) counter / passSamples;

            // With a pass of 100 samples, counts 0 to 99 play; at 100 running drops, the counter
            // stays there and the end value is held until a trigger resets both.
            if (t >= 1.0)
            {
                s.running = false;
                t = 1.0;
            }

            out[i] = scale * curve.getValueAt ((float) t, true);

            if (s.running)
                ++counter;
        }

        s.sampleCounter = counter;
        s.position = (float) ((double) counter * msPerSample);
    }

    updateQueue (state);
}

//==============================================================================
void CurveMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshRateUnits();
    sendChangeMessage();
}

void CurveMod::refreshRateUnits()
{
    rateInMeasures.store (rate.getUnits() == "meas", std::memory_order_relaxed);
}

void CurveMod::loadScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    // MidiParam::loadScene resets a parameter whose child is missing; a record without it keeps it.
    for (auto* p : { &rate, &depth, &loopMode, &sync })
        if (record.getChildWithName (p->getIdentifier()).isValid())
            p->loadScene (record);

    curve.loadSceneFromChild (record, curveId);

    refreshRateUnits();
}

void CurveMod::saveScene (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { &rate, &depth, &loopMode, &sync })
        p->saveScene (record);

    curve.saveSceneAsChild (record, curveId);
}

juce::Component* CurveMod::getEditor()
{
    return new CurveModUI (this);
}
