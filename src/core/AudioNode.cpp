#include "core/AudioNode.h"

#include "core/MathUtils.h"
#include "core/Theme.h"

#include <cmath>
#include <limits>

namespace
{
// Rates beyond this are nobody's real rate; capping keeps the window arithmetic inside int.
constexpr double maxUsableRate = 10.0e6;

/** Whole samples per second as the node counts them: truncated, 0 when unusable. */
int wholeRate (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 0;

    return (int) juce::jmin (sampleRate, maxUsableRate);
}

float decibelsToGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

/** Sets a parameter's construction value exactly: going through the normalised value would leave a
    skewed range a rounding step off (0 dB would come back as a few millionths of a dB). */
void setInitialPlainValue (MidiParam& p, float plain)
{
    auto* object = p.getParam();
    object->setNormalisedValue (p.convertTo0to1 (plain));
    object->setValue (plain, false);
}

void makeToggle (MidiParam& p)
{
    p.buttonMode = MidiParam::toggle;
    p.getParam()->setIntegerOnly (true);
    p.setDefaultValue (0.0f, true);
}
} // namespace

//==============================================================================
AudioNode::AudioNode (juce::String name) : nodeName (std::move (name))
{
    levelStream0->setTotalSize (10000);
    levelStream1->setTotalSize (10000);

    // Room for the shared rate's window now, so that the first block does not allocate.
    reserveMeterRoom (sharedRate() / 10);

    volume.setUnits ("dB");
    volume.setSkewFactorFromMidPoint (-12.0);
    setInitialPlainValue (volume, 0.0f);
    volume.setDefaultValue (0.0f, false);

    pan.setUnits ("%");
    setInitialPlainValue (pan, 0.0f);
    pan.setDefaultValue (0.5f, true);

    makeToggle (mute);
    makeToggle (solo);
    solo.setName ("S");

    setIcons();
}

AudioNode::~AudioNode() = default;

//==============================================================================
int AudioNode::sharedRate() const noexcept
{
    return wholeRate (sharedData->getSampleRate());
}

void AudioNode::reserveMeterRoom (int windowSize)
{
    if (windowSize <= meterCapacity)
        return;

    for (auto* meter : { &meter0, &meter1 })
    {
        const auto window = meter->getWinSize();
        meter->setWinSize (windowSize);
        meter->setWinSize (window); // the rings never shrink, so the room stays
    }

    meterCapacity = windowSize;
}

void AudioNode::prepare (double sampleRate, int)
{
    reserveMeterRoom (wholeRate (sampleRate) / 10);

    // The master stores the shared rate after preparing its nodes, and sub-processors may be prepared
    // before it: room for both rates lets the first block re-window without allocating.
    reserveMeterRoom (sharedRate() / 10);

    refreshIfNeeded();
}

void AudioNode::settleGains() noexcept
{
    calculateCurrentVolume();
    gain0.setCurrentAndTargetValue (gain0.getTargetValue());
    gain1.setCurrentAndTargetValue (gain1.getTargetValue());
}

//==============================================================================
void AudioNode::refreshIfNeeded() noexcept
{
    const int rate = sharedRate();
    const int blockSize = sharedData->getBlockSize();

    // A plain load first: the exchange is a locked instruction, and a new fade speed is rare.
    const bool newFadeSpeed = fadeSpeedChanged.load (std::memory_order_acquire)
                              && fadeSpeedChanged.exchange (false, std::memory_order_acq_rel);

    if (blockSize == lastBlockSize && rate == lastRate && ! newFadeSpeed)
        return;

    lastBlockSize = blockSize;
    lastRate = rate;

    // A window the rings cannot hold would allocate here on the audio thread: the meters keep their
    // window until prepare has made room.
    if (const int window = rate / 10; rate >= 10 && window <= meterCapacity)
        for (auto* meter : { &meter0, &meter1 })
            if (meter->getWinSize() != window)
                meter->setWinSize (window);

    const double length = (double) fadeSpeedMs.load (std::memory_order_relaxed) / 1000.0 * (double) rate;
    const int rampLength = std::isfinite (length) && length >= 1.0
                               ? (int) std::floor (juce::jmin (length, (double) std::numeric_limits<int>::max()))
                               : 0;

    restartRamp (gain0, rampLength);
    restartRamp (gain1, rampLength);
}

void AudioNode::restartRamp (Smoother& smoother, int rampLength) noexcept
{
    const bool ramping = smoother.isSmoothing();
    const float from = smoother.getCurrentValue();
    const float to = smoother.getTargetValue();

    smoother.reset (rampLength); // leaves the smoother at rest on its target

    if (ramping)
    {
        // A ramp in progress goes on from where it stands, over the new length.
        smoother.setCurrentAndTargetValue (from);
        smoother.setTargetValue (to);
    }
}

void AudioNode::setTargetUnlessSame (Smoother& smoother, float target) noexcept
{
    // The framework compares targets exactly; a target that differs only by rounding must not restart
    // a ramp that is under way.
    if (nearlyEqual (target, smoother.getTargetValue()))
        return;

    smoother.setTargetValue (target);
}

void AudioNode::calculateCurrentVolume() noexcept
{
    refreshIfNeeded();
    updateGainTargets();
}

void AudioNode::updateGainTargets() noexcept
{
    const auto changes = ParameterChanges::current();
    const float scale = volumeScale.load (std::memory_order_relaxed);

    // While no parameter anywhere has changed, the three below have not either: they are not read.
    if (! lawKnown || changes != lawChanges || scale != lastLaw.scale)
    {
        lawKnown = true;
        lawChanges = changes;
        updateGainLaw (scale);
    }

    // Set every time: calcCurrentPanAndMuteOnly may have given the ramps other targets meanwhile.
    setTargetUnlessSame (gain0, lastLaw.target0);
    setTargetUnlessSame (gain1, lastLaw.target1);
}

void AudioNode::updateGainLaw (float scale) noexcept
{
    const float muted = mute.getParamValue();
    const float panValue = pan.getValue();
    const float volumeDb = volume.getParamValue();

    // The targets are a function of these four alone: while none has moved, the three powers are
    // not worked out again.
    if (muted != lastLaw.muted || panValue != lastLaw.pan || volumeDb != lastLaw.volumeDb || scale != lastLaw.scale)
    {
        lastLaw = { muted, panValue, volumeDb, scale, 0.0f, 0.0f };

        if (muted == 0.0f)
        {
            // +6 dB minus a term that grows toward the far side: unity at the centre, +2.97 dB on the
            // near channel at the extremes, and the far channel silent beyond about 94 %.
            const float p = juce::jlimit (0.01f, 0.99f, panValue);
            const float level0 = decibelsToGain (6.0f - 3.0f / (1.0f - p));
            const float level1 = decibelsToGain (6.0f - 3.0f / p);
            const float volumeGain = decibelsToGain (volumeDb);

            lastLaw.target0 = level0 * volumeGain * scale;
            lastLaw.target1 = level1 * volumeGain * scale;
        }
    }
}

void AudioNode::calcCurrentPanAndMuteOnly() noexcept
{
    float target0 = 0.0f, target1 = 0.0f;

    if (mute.getParamValue() == 0.0f)
    {
        const float p = pan.getValue();
        const auto cube = [] (float x) { return x * x * x; };

        target0 = p < 0.5f ? std::pow (10.0f, -12.0f * cube (1.0f - 2.0f * p) / 20.0f) : 1.0f;
        target1 = p > 0.5f ? std::pow (10.0f, -12.0f * cube (2.0f * p - 1.0f) / 20.0f) : 1.0f;
    }

    setTargetUnlessSame (gain0, target0);
    setTargetUnlessSame (gain1, target1);
}

void AudioNode::setFadeSpeed (float milliseconds) noexcept
{
    fadeSpeedMs.store (milliseconds, std::memory_order_relaxed);
    fadeSpeedChanged.store (true, std::memory_order_release);
}

void AudioNode::scaleVolumeTarget (float factor) noexcept
{
    // The factor multiplies every output sample: NaN or infinity would reach the host.
    if (std::isfinite (factor))
        volumeScale.store (factor, std::memory_order_relaxed);
}

//==============================================================================
void AudioNode::processAudio (juce::AudioBuffer<float>& buffer, bool metered)
{
    refreshIfNeeded();
    updateGainTargets();

    // refreshIfNeeded has just taken the shared rate.
    if (lastRate == 0)
        return;

    const int numSamples = buffer.getNumSamples();

    const float start0 = gain0.getCurrentValue();
    const float end0 = gain0.skip (numSamples);
    const float start1 = gain1.getCurrentValue();
    const float end1 = gain1.skip (numSamples);

    const int numChannels = buffer.getNumChannels();

    if (numChannels == 0)
        return;

    // Asking for a write pointer would drop the buffer's cleared mark: a cleared block is only metered.
    const bool cleared = buffer.hasBeenCleared();

    const auto processChannel = [&] (int channel, float startGain, float endGain, RunningRMS& meter,
                                     LockFreeQueue& stream)
    {
        if (! cleared)
            applyGainRamp (buffer.getWritePointer (channel), numSamples, startGain, endGain);

        if (! metered)
            return;

        const float* samples = buffer.getReadPointer (channel);
        meter.addSamples (samples, numSamples);
        stream.writeTo (samples, numSamples);
    };

    processChannel (0, start0, end0, meter0, *levelStream0);

    if (numChannels >= 2)
        processChannel (1, start1, end1, meter1, *levelStream1);
}

void AudioNode::applyGainRamp (float* samples, int numSamples, float startGain, float endGain) noexcept
{
    if (numSamples <= 0)
        return;

    if (startGain == endGain)
    {
        if (startGain != 1.0f)
            juce::FloatVectorOperations::multiply (samples, startGain, numSamples);

        return;
    }

    const float increment = (endGain - startGain) / (float) numSamples;
    float gain = startGain;

    for (int i = 0; i < numSamples; ++i)
    {
        samples[i] *= gain;
        gain += increment;
    }
}

namespace
{
// Made when the library loads: a function-local static would be made on the audio thread, which
// takes the initialisation guard and may allocate to register its destructor.
const juce::String anyDevice;
} // namespace

void AudioNode::processMidi (juce::MidiBuffer& input, juce::MidiBuffer& output)
{
    for (auto* p : { &volume, &pan, &mute, &solo })
        p->processMidi (input, output, anyDevice, -1.0f);
}

//==============================================================================
float AudioNode::getOutputLevel (int channel) const noexcept
{
    switch (channel)
    {
        case 0:  return meter0.getCurrentRMS();
        case 1:  return meter1.getCurrentRMS();
        case -1: return (meter0.getCurrentRMS() + meter1.getCurrentRMS()) * 0.5f;
        default: return 0.0f;
    }
}

float AudioNode::getPeakLevel (int channel) const noexcept
{
    switch (channel)
    {
        case 0:  return meter0.getCurrentPeak();
        case 1:  return meter1.getCurrentPeak();
        case -1: return (meter0.getCurrentPeak() + meter1.getCurrentPeak()) * 0.5f;
        default: return 0.0f;
    }
}

LockFreeQueue* AudioNode::getLevelStream (int channel) const noexcept
{
    switch (channel)
    {
        case 0:  return levelStream0.get();
        case 1:  return levelStream1.get();
        default: return nullptr;
    }
}

//==============================================================================
void AudioNode::saveScene (juce::ValueTree tree)
{
    for (auto* p : getParams())
        p->saveScene (tree);
}

void AudioNode::loadScene (juce::ValueTree tree)
{
    for (auto* p : getParams())
        p->loadScene (tree);
}

void AudioNode::loadSettings (juce::ValueTree settings)
{
    for (auto* p : getParams())
        p->loadMap (settings);
}

void AudioNode::setIcons()
{
    sharedData->refreshStyleSheet();
    loadTriggerIcons();

    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    if (lookAndFeel.isColourSpecified (ThemeColourIds::yellowColorId))
        mute.getParam()->setColor (lookAndFeel.findColour (ThemeColourIds::yellowColorId), false);

    if (lookAndFeel.isColourSpecified (ThemeColourIds::lightBlueColorId))
        solo.getParam()->setColor (lookAndFeel.findColour (ThemeColourIds::lightBlueColorId), false);
}

void AudioNode::loadTriggerIcons()
{
    if (auto* icon = findIcon (Icon::mute))
        mute.getParam()->setIconPath (icon->getPath());
}
