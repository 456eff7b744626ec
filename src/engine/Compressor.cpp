#include "engine/Compressor.h"
#include "engine/VectorClones.h"

#include "core/FiniteVar.h"
#include "core/FlagPoll.h"
#include "core/ScopedMessageThreadAccess.h"
#include "panels/CompressorUI.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
constexpr int gainChunk = 16;
constexpr float envelopeFloor = 0.00001f;
constexpr float reductionToExponent = -0.1660964f; // 2^(x H) = 10^(-H / 20)

// Below this a decaying value is held at 0, so long silences never reach the denormal range.
constexpr float denormalGuard = 1.0e-15f;

// The history meters are grown for periods up to this long in preparation; slower history rates use
// the longest window prepared rather than allocate on the audio thread.
constexpr double longestPreparedHistorySeconds = 0.1;

float dbToGain (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * dB);
}

float levelToDb (float level) noexcept
{
    return level > 0.0f ? juce::jmax (20.0f * std::log10 (level), -100.0f) : -100.0f;
}

double rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int n) noexcept
{
    if (n <= 0 || buffer.hasBeenCleared() || channel < 0 || channel >= buffer.getNumChannels())
        return 0.0;

    const auto* x = buffer.getReadPointer (channel);
    double sum = 0.0;

    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];

    return std::sqrt (sum / n);
}

float flushTiny (float x) noexcept
{
    return std::abs (x) < denormalGuard ? 0.0f : x;
}

/** A stroked arrow from start to end: line 1, head 5 wide and 4 long. */
void addArrow (juce::Path& icon, juce::Point<float> start, juce::Point<float> end)
{
    juce::Path arrow;
    arrow.addArrow ({ start, end }, 1.0f, 5.0f, 4.0f);
    icon.addPath (arrow);
}

/** The side-chain switch's icons in a 20 by 20 box: off, an arrow straight down; on, that arrow and
    a second one coming in from the side. */
juce::Path sidechainIcon (bool on)
{
    juce::Path icon;
    icon.startNewSubPath (0.0f, 0.0f);
    icon.startNewSubPath (20.0f, 20.0f);
    addArrow (icon, { 10.0f, 0.0f }, { 10.0f, 20.0f });

    if (on)
    {
        icon.startNewSubPath (22.0f, 0.0f);
        icon.lineTo (22.0f, 6.0f);
        addArrow (icon, { 22.0f, 6.0f }, { 14.0f, 10.0f });
    }

    juce::Path stroked;
    juce::PathStrokeType (2.0f).createStrokedPath (stroked, icon);
    return stroked;
}

MidiParam* makeToggle (MidiParam* p)
{
    p->setMaxRange (0.0f, 1.0f);
    p->setRange (0.0f, 1.0f);
    p->buttonMode = MidiParam::toggle;
    p->getParam()->setIntegerOnly (true);
    return p;
}

/** Copies dest's length of samples out of ring from readPos on, wrapping at the ring's end, for the
    channels both share. */
void CopyFromCircularBuffer (juce::AudioBuffer<float>* dest, juce::AudioBuffer<float>* ring, int readPos,
                             float startGain, float endGain)
{
    const int ringLength = ring->getNumSamples();
    const int channels = juce::jmin (dest->getNumChannels(), ring->getNumChannels());
    const int n = dest->getNumSamples();

    if (readPos < 0 || readPos >= ringLength || channels <= 0)
        return;

    const int first = juce::jmin (n, ringLength - readPos);

    for (int ch = 0; ch < channels; ++ch)
    {
        dest->copyFrom (ch, 0, *ring, ch, readPos, first);

        for (int done = first; done < n; done += ringLength)
            dest->copyFrom (ch, done, *ring, ch, 0, juce::jmin (ringLength, n - done));

        if (startGain != 1.0f || endGain != 1.0f)
            dest->applyGainRamp (ch, 0, n, startGain, endGain);
    }
}
} // namespace

//==============================================================================
CompressorProcessor::CompressorProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    typeCode = 40;
    defaultPresetCheck = false;
    detectorEQ.defaultPresetCheck = false;
    detectorEQ.setRunInside (*this);

    // The detector path only measures: its stages follow their levels at once rather than fading the
    // detector in after construction.
    detectorEQ.getInputNode().setFadeSpeed (0.0f);
    detectorEQ.getOutputNode().setFadeSpeed (0.0f);

    auto add = [this] (ParamIndex index, MidiParam* p) { params[index] = addParam (p); return p; };
    auto identifierOf = [] (MidiParam& builtIn)
    {
        const auto id = builtIn.getIdentifier().toString();
        return id.isNotEmpty() ? id : juce::String ("invalid");
    };

    add (enabledIndex, new MidiParam (identifierOf (getEnabledParam()), getEnabledParam()));
    add (mixIndex, new MidiParam (identifierOf (getMixParam()), getMixParam()));
    getMixParam().updateValue (1.0f, true, 0.0);

    auto* preGain = add (preGainIndex, new MidiParam ("PreGain", { 0.0f, 20.0f }));
    preGain->setName ("Pre");
    preGain->setUnits ("dB");

    auto* threshold = add (thresholdIndex, new MidiParam ("Threshold", { -60.0f, 0.0f }));
    threshold->setDefaultValue (-12.0f, false);
    threshold->setUnits ("dB");

    auto* ratio = add (ratioIndex, new MidiParam ("Ratio", { 0.1f, 1.0f }));
    ratio->setParamValue (0.5f);

    auto* attack = add (attackIndex, new MidiParam ("Attack", { 0.01f, 400.0f }));
    attack->setSkewFactor (0.1);
    attack->setParamValue (1.0f);
    attack->setDefaultValue (5.0f, false);
    attack->setUnits ("ms");

    auto* release = add (releaseIndex, new MidiParam ("Release", { 0.1f, 5000.0f }));
    release->setSkewFactorFromMidPoint (500.0);
    release->setParamValue (50.0f);
    release->setDefaultValue (100.0f, false);
    release->setUnits ("ms");

    auto* knee = add (kneeIndex, new MidiParam ("Knee", { 0.0f, 1.0f }));
    knee->updateValue (0.5f, true, 0.0);
    knee->setDefaultValue (0.5f, true);

    auto* lookahead = add (lookaheadIndex, new MidiParam ("Lookahead", { 0.0f, 10.0f }));
    lookahead->setUnits ("ms");

    auto* postGain = add (postGainIndex, new MidiParam ("PostGain", { -80.0f, 24.0f }));
    postGain->setName ("Post");
    postGain->setSkewFactorFromMidPoint (0.0);
    postGain->setParamValue (0.0f);
    postGain->setDefaultValue (0.0f, false);
    postGain->setUnits ("dB");

    auto* autoMakeup = makeToggle (add (autoMakeupIndex, new MidiParam ("AutoMakeup", { 0.0f, 1.0f })));
    autoMakeup->setName ("Auto");
    autoMakeup->setDefaultValue (0.0f, true);
    autoMakeup->getParam()->setColor (juce::Colours::purple, false);

    auto* sidechain = makeToggle (add (sidechainIndex, new MidiParam ("Sidechain", { 0.0f, 1.0f })));
    sidechain->setDefaultValue (0.0f, true);
    sidechain->getParam()->setIconPath (sidechainIcon (false));
    sidechain->getParam()->setOnIconPath (sidechainIcon (true));
    sidechain->highlightWhenOff = true;
    {
        auto* object = sidechain->getParam();
        object->setIconFills (false, juce::Colours::white, object->getColourFill());
        object->setIconFills (true, juce::Colours::purple, object->getColourFill());
    }

    auto* midSide = add (midSideModeIndex, new MidiParam ("Mid Side Mode", { 0.0f, 4.0f }));
    midSide->getParam()->setIntegerOnly (true);
    midSide->setDefaultValue (0.0f, true);

    auto* link = add (stereoLinkIndex, new MidiParam ("Stereo Link", { 0.0f, 100.0f }));
    link->setDefaultValue (0.0f, true);
    link->setUnits ("%");

    auto* autoRelease = makeToggle (add (autoReleaseIndex, new MidiParam ("AutoRelease", { 0.0f, 1.0f })));
    autoRelease->setName ("Auto");
    autoRelease->setDefaultValue (0.0f, true);
    autoRelease->getParam()->setColor (juce::Colours::purple, false);

    // Starts detecting RMS although its default is peak.
    auto* usePeak = makeToggle (add (usePeakIndex, new MidiParam ("Use Peak", { 0.0f, 1.0f })));
    usePeak->setName ("Peak");
    usePeak->setDefaultValue (1.0f, true);
    usePeak->getParam()->setColor (juce::Colours::whitesmoke, false);

    auto* softClip = add (softClipIndex, new MidiParam ("Soft Clip", { 0.0f, 100.0f }));
    softClip->setDefaultValue (0.0f, true);
    softClip->setUnits ("%");
    softClip->getParam()->setColor (juce::Colours::yellow, false);
    softClip->setEnabled (false);

    for (auto [index, name] : { std::pair { saturationIndex, "Saturation" }, std::pair { tanhSaturationIndex, "TanH Saturation" } })
    {
        auto* p = add (index, new MidiParam (name, { 0.0f, 100.0f }));
        p->setDefaultValue (0.0f, true);
        p->setUnits ("%");
        p->setEnabled (false);
    }

    add (enableEqIndex, new MidiParam ("Enable EQ", detectorEQ.getEnabledParam()));

    for (auto* stream : { &inputHistory, &outputHistory, &gainReductionHistory, &transferLevel, &transferOutput })
        *stream = new LockFreeQueue();

    threshold->setParamValue (-15.0f);

    for (auto* p : params)
        p->addListener (this);

    FlagPoll::add (&pendingLatency, [this] { return applyPendingLatency(); });
    initParams();
}

CompressorProcessor::~CompressorProcessor()
{
    {
        // Not while the shared poll may be applying this one's latency.
        const ScopedMessageThreadAccess messageThread;
        FlagPoll::remove (&pendingLatency);
    }

    stopWorkerThreads();

    for (auto* p : params)
        p->removeListener (this);
}

juce::Component* CompressorProcessor::createNativeUI()
{
    return new CompressorUI (this);
}

juce::Component* CompressorProcessor::createGraph()
{
    return new TransferCurve (this);
}

void CompressorProcessor::setPlayHead (juce::AudioPlayHead* p)
{
    InternalPlugin::setPlayHead (p);
    detectorEQ.setPlayHead (p);
}

double CompressorProcessor::sharedRate() const noexcept
{
    return sharedData->getSampleRate();
}

void CompressorProcessor::clearRunningState() noexcept
{
    ring.clear();

    for (auto& e : envelopes)
        e.store (0.0f, std::memory_order_relaxed);

    referenceLevel = 0.0f;
    smoothedLevel = smoothedOutput = smoothedGain = 0.0f;
}

int CompressorProcessor::getLookaheadSamples() const noexcept
{
    // One rounding for both the latency and the ring's delay, so the two always agree.
    const auto ms = (double) juce::jlimit (0.0f, 10.0f, params[lookaheadIndex]->getParamValue());
    return juce::jmax (0, (int) (float) (ms * sharedRate() / 1000.0));
}

float CompressorProcessor::getEnvelope (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, 2) ? envelopes[channel].load (std::memory_order_relaxed) : 0.0f;
}

void CompressorProcessor::setMidSide (bool useMidSide, int midBy, int sideBy) noexcept
{
    midCompBy.store (midBy, std::memory_order_relaxed);
    sideCompBy.store (sideBy, std::memory_order_relaxed);
    useMidSideMode.store (useMidSide, std::memory_order_relaxed);
}

void CompressorProcessor::setHistoryRate (float pointsPerSecond) noexcept
{
    if (! std::isfinite (pointsPerSecond) || pointsPerSecond <= 0.0f)
        return;

    const auto rate = sharedRate() > 0.0 ? (float) sharedRate() : (float) getSampleRate();
    historyRate.store (rate > 0.0f ? juce::jmin (pointsPerSecond, rate) : pointsPerSecond, std::memory_order_relaxed);
}

//==============================================================================
void CompressorProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    const int ringLength = (int) (0.5 * sampleRate);

    if ((double) ring.getNumSamples() != 0.5 * sampleRate)
    {
        ring.setSize (2, juce::jmax (1, ringLength), false, true, false);
        ring.clear();
        writePosition = 0;
    }

    writePosition = writePosition % ring.getNumSamples();

    detectorEQ.prepareToPlay (sampleRate, blockSize);

    chunkCapacity = juce::jmax (1, blockSize);
    for (auto* b : { &detectorBuffer, &delayedInput, &midSideBuffer })
        b->setSize (2, chunkCapacity, false, true, false);

    for (auto& gains : gainArrays)
        gains.resize (chunkCapacity);

    for (auto* pieces : { pieceLevels, pieceReleases })
        for (int c = 0; c < 2; ++c)
            pieces[c].resize ((size_t) ((chunkCapacity + gainChunk - 1) / gainChunk));

    for (auto& meter : detectorMeters)
    {
        meter.prepare (juce::jmax (1, (int) (sampleRate / 1000.0)));
        meter.setSize (juce::jmax (1, (int) (sampleRate / 1000.0)));
    }

    // Grow the history meters now for every period the audio thread may ask for, then go back to the
    // current window (the rings keep their size).
    historyMeterCapacity = juce::jmax (2, 2 * (int) (longestPreparedHistorySeconds * sampleRate));
    for (auto* meter : { &inputHistoryMeter, &outputHistoryMeter })
    {
        const int current = meter->getWinSize();
        meter->setWinSize (historyMeterCapacity);
        meter->setWinSize (juce::jmin (current, historyMeterCapacity));
    }

    makeupSmoother.reset ((int) std::floor (0.2 * sampleRate));
    makeupSmoother.setCurrentAndTargetValue (makeupSmoother.getTargetValue());

    pendingLatency.store (getLookaheadSamples());
    latencyPending.store (true);
    applyPendingLatency();
}

void CompressorProcessor::parameterValueChanged (int index, float value)
{
    InternalPlugin::parameterValueChanged (index, value);

    if (sharedRate() == 0.0)
        return;

    pendingLatency.store (getLookaheadSamples());
    latencyPending.store (true);

    if (juce::MessageManager::existsAndIsCurrentThread())
        applyPendingLatency();

    requestChangeMessage();
}

bool CompressorProcessor::applyPendingLatency()
{
    if (! latencyPending.exchange (false))
        return false;

    setLatencySamples (pendingLatency.load());
    return true;
}

//==============================================================================
void CompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (params[enabledIndex]->getValue() == 0.0f)
        return;

    const int n = buffer.getNumSamples();

    // Unprepared: no buffers to work in, and none may be made here.
    if (chunkCapacity <= 0 || buffer.getNumChannels() == 0)
        return;

    // The ring must still hold the delayed samples a piece reads after the piece itself is written.
    const int longest = juce::jmax (1, juce::jmin (chunkCapacity, ring.getNumSamples() - getLookaheadSamples()));

    if (n <= longest)
    {
        processChunk (buffer, midi);
        return;
    }

    for (int start = 0; start < n; start += longest)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        juce::jmin (longest, n - start));
        processChunk (piece, midi);
    }
}

void CompressorProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const bool playing = [this] {
        const auto position = sharedData->getPlayHead().getPosition();
        return position.hasValue() && position->getIsPlaying();
    }();

    // Every sample of these is written below before it is read, so nothing needs keeping; JUCE 7
    // reallocates a growing buffer that keeps its content even when the memory would suffice.
    for (auto* b : { &detectorBuffer, &delayedInput, &midSideBuffer })
        b->setSize (2, n, false, false, true);

    // A buffer that carries the side-chain bus has it on channels 2 and 3.
    const int d = (channels >= 3 && params[sidechainIndex]->getParamValue() != 0.0f) ? 2 : 0;
    const int dRight = juce::jmin (d + 1, channels - 1);

    // The automatic make-up compares the output's level with this one; nothing else reads it. Each
    // switch is read once, so a chunk measures exactly what it then uses.
    const bool autoMakeup = params[autoMakeupIndex]->getValue() == 1.0f;
    const bool histories = playing && isDisplayed();

    if (autoMakeup)
        referenceLevel = (float) rmsOf (buffer, d, n);

    preGainSmoother.setCurrentAndTargetValue (preGainFor.get (dbToGain, params[preGainIndex]->getParamValue()));
    buffer.applyGain (preGainSmoother.getCurrentValue());

    // Into the look-ahead ring.
    const int ringLength = ring.getNumSamples();
    for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
    {
        const int first = juce::jmin (n, ringLength - writePosition);
        ring.copyFrom (ch, writePosition, buffer, ch, 0, first);
        if (first < n)
            ring.copyFrom (ch, 0, buffer, ch, first, n - first);
    }

    // The detector pair, mid/side or linked.
    {
        const bool midSide = useMidSideMode.load (std::memory_order_relaxed);
        const float unlinked = 1.0f - params[stereoLinkIndex]->getValue();
        const auto* left = buffer.getReadPointer (d);
        const auto* right = buffer.getReadPointer (dRight);
        auto* det0 = detectorBuffer.getWritePointer (0);
        auto* det1 = detectorBuffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = (right[i] - left[i]) * 0.5f;

            if (midSide)
            {
                det0[i] = mid;
                det1[i] = side;
            }
            else
            {
                det0[i] = mid - unlinked * side;
                det1[i] = mid + unlinked * side;
            }
        }
    }

    if (detectorEQ.getEnabledParam().getParamValue() != 0.0f)
        detectorEQ.processBlock (detectorBuffer, midi);

    calculateGainArray (detectorBuffer);

    const int lookahead = juce::jmin (getLookaheadSamples(), ringLength - 1);
    const int readPosition = (ringLength + writePosition - lookahead) % ringLength;

    // Without look-ahead the ring would give back the very samples the chunk put in: they stay
    // where they are.
    if (lookahead != 0)
        CopyFromCircularBuffer (&buffer, &ring, readPosition, 1.0f, 1.0f);

    const bool midSide = useMidSideMode.load (std::memory_order_relaxed);
    if (midSide && channels >= 2)
    {
        const auto* left = buffer.getReadPointer (0);
        const auto* right = buffer.getReadPointer (1);
        auto* mid = midSideBuffer.getWritePointer (0);
        auto* side = midSideBuffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            mid[i] = (left[i] + right[i]) * 0.5f;
            side[i] = (right[i] - left[i]) * 0.5f;
        }
    }

    // The delayed input feeds the level histories alone.
    if (histories)
        CopyFromCircularBuffer (&delayedInput, &ring, readPosition, 1.0f, 1.0f);

    writePosition = (writePosition + n) % ringLength;

    // The gains.
    if (midSide && channels >= 2)
    {
        auto* mid = midSideBuffer.getWritePointer (0);
        auto* side = midSideBuffer.getWritePointer (1);
        const int midBy = midCompBy.load (std::memory_order_relaxed);
        const int sideBy = sideCompBy.load (std::memory_order_relaxed);

        if (midBy == 0 || midBy == 1)
            juce::FloatVectorOperations::multiply (mid, gainArrays[midBy].getRawDataPointer(), n);

        if (sideBy == 0 || sideBy == 1)
            juce::FloatVectorOperations::multiply (side, gainArrays[sideBy].getRawDataPointer(), n);

        auto* out0 = buffer.getWritePointer (0);
        auto* out1 = buffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            out0[i] = mid[i] - side[i];
            out1[i] = mid[i] + side[i];
        }
    }
    else
    {
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), gainArrays[ch % 2].getRawDataPointer(), n);
    }

    if (histories)
        writeHistories (buffer, n);

    applyMakeup (buffer, n, d, autoMakeup);

    if (detectorListen.load (std::memory_order_relaxed))
        for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
            buffer.copyFrom (ch, 0, detectorBuffer, ch, 0, n);
}

void CompressorProcessor::writeHistories (const juce::AudioBuffer<float>& output, int n)
{
    const auto rate = juce::jmax (historyRate.load (std::memory_order_relaxed), 1.0e-3f);
    const int period = juce::jmax (1, (int) juce::jmin (sharedRate() / (double) rate, (double) historyMeterCapacity));
    const int window = juce::jmin (2 * period, historyMeterCapacity);

    inputHistoryMeter.setWinSize (window);
    outputHistoryMeter.setWinSize (window);

    if (historyCounter >= period)
        historyCounter = 0;

    const auto* in0 = delayedInput.getReadPointer (0);
    const auto* in1 = delayedInput.getReadPointer (1);
    const auto* out0 = output.getReadPointer (0);
    const auto* out1 = output.getReadPointer (juce::jmin (1, output.getNumChannels() - 1));

    for (int i = 0; i < n; ++i)
    {
        inputHistoryMeter.addSample ((std::abs (in0[i]) + std::abs (in1[i])) * 0.5f);
        outputHistoryMeter.addSample ((std::abs (out0[i]) + std::abs (out1[i])) * 0.5f);

        if (historyCounter == 0)
        {
            const float inDb = juce::jlimit (-60.0f, 20.0f, levelToDb (inputHistoryMeter.getCurrentRMS()));
            const float outDb = juce::jlimit (-60.0f, 20.0f, levelToDb (outputHistoryMeter.getCurrentRMS()));
            inputHistory->writeTo (&inDb, 1);
            outputHistory->writeTo (&outDb, 1);
        }

        historyCounter = (historyCounter + 1) % period;
    }
}

void CompressorProcessor::applyMakeup (juce::AudioBuffer<float>& buffer, int n, int d, bool autoMakeup)
{
    if (autoMakeup)
    {
        if (! buffer.hasBeenCleared() && n > 0)
        {
            // Restores half of the level change in dB.
            const double outputRms = rmsOf (buffer, d, n);
            if (outputRms != 0.0)
                makeupSmoother.setTargetValue ((float) std::sqrt ((double) referenceLevel / outputRms));
        }
    }
    else
    {
        makeupSmoother.setTargetValue (makeupFor.get (dbToGain, params[postGainIndex]->getParamValue()));
    }

    const float before = makeupSmoother.getCurrentValue();
    makeupSmoother.skip (n);
    const float after = makeupSmoother.getCurrentValue();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.applyGainRamp (ch, 0, n, before, after);
}

//==============================================================================
float CompressorProcessor::reduction (int mode, float g, float t, float r) noexcept
{
    switch (mode)
    {
        case downwardCompression: return g > t ? (g - t) * r : 0.0f;
        case upwardCompression:   return g < t ? -(t - g) * r : 0.0f;
        case downwardExpansion:   return g < t ? (t - g) * r : 0.0f;
        case upwardExpansion:     return g > t ? (t - g) * r : 0.0f;
        default:                  return 0.0f;
    }
}

CompressorProcessor::Law CompressorProcessor::currentLaw() const noexcept
{
    Law law;
    law.mode = compressorMode.load (std::memory_order_relaxed);
    law.threshold = params[thresholdIndex]->getParamValue();
    law.ratio = params[ratioIndex]->getParamValue();
    law.knee = params[kneeIndex]->getParamValue() * 24.0f;
    law.lowOut = (law.threshold - law.knee) + reduction (law.mode, law.threshold - law.knee, law.threshold, law.ratio);
    law.highOut = (law.threshold + law.knee) + reduction (law.mode, law.threshold + law.knee, law.threshold, law.ratio);
    return law;
}

float CompressorProcessor::applyLaw (const Law& law, float g) noexcept
{
    const float t = law.threshold, k = law.knee;

    if (k > 0.0f && std::abs (g - t) < k - 0.1f)
    {
        // A quadratic Bezier from (T - k, low) through the control point T to (T + k, high).
        const float x = juce::jlimit (0.0f, 1.0f, (g - (t - k)) / (2.0f * k));
        return ((1.0f - x) * law.lowOut + x * t) * (1.0f - x) + ((1.0f - x) * t + x * law.highOut) * x - g;
    }

    return reduction (law.mode, g, t, law.ratio);
}

float CompressorProcessor::unityEnvelopeBelow (const Law& law) noexcept
{
    // Downward compression and upward expansion change nothing below the threshold, and nothing
    // below the knee's lower corner (the knee applies within 0.1 dB less than its half-width).
    if (law.mode != downwardCompression && law.mode != upwardExpansion)
        return -1.0f;

    const float bound = law.threshold - juce::jmax (0.0f, law.knee - 0.1f) - 0.001f;

    // An envelope at the floor reads as -100 dB, which must lie on the unity side too.
    if (! (bound >= -100.0f))
        return -1.0f;

    return std::pow (10.0f, bound / 20.0f);
}

float CompressorProcessor::getGainTargetFor (float level) const noexcept
{
    return applyLaw (currentLaw(), levelToDb (level));
}

float CompressorProcessor::getGainTargetFast (float levelDb, float threshold, float ratio, float kneeHalfWidth,
                                              float kneeLowOut, float kneeHighOut) const noexcept
{
    const Law law { threshold, ratio, kneeHalfWidth, kneeLowOut, kneeHighOut, compressorMode.load (std::memory_order_relaxed) };
    return applyLaw (law, levelDb);
}

double CompressorProcessor::getSaturationGain() const noexcept
{
    return (1.0 - (double) params[thresholdIndex]->getValue()) * (double) params[ratioIndex]->getParamValue();
}

namespace
{
/** One step of the envelope towards the detector's level, at the attack or the release rate as the
    law has it. */
inline float followLevel (int mode, float e, float level, float attackCoefficient, float releaseCoefficient) noexcept
{
    float coefficient = 0.0f;

    if (mode == CompressorProcessor::upwardCompression || mode == CompressorProcessor::downwardExpansion)
        coefficient = e > level ? attackCoefficient : releaseCoefficient;
    else if (mode == CompressorProcessor::downwardCompression || mode == CompressorProcessor::upwardExpansion)
        coefficient = level > e ? attackCoefficient : releaseCoefficient;

    return flushTiny (level + (e - level) * coefficient);
}

/** Whether a piece's envelope at e starts on the side of the level the mode attacks from (any mode
    value outside 0 .. 3 as -1, which has neither side), fixed at compile time for loops that would
    otherwise test the mode on every sample. */
template <int Mode>
inline bool attacksFrom (float e, float level) noexcept
{
    if constexpr (Mode == CompressorProcessor::upwardCompression || Mode == CompressorProcessor::downwardExpansion)
        return e > level;
    else if constexpr (Mode == CompressorProcessor::downwardCompression || Mode == CompressorProcessor::upwardExpansion)
        return level > e;
    else
        return false;
}

/** True where no step of a piece from e towards the level with a coefficient in [0, 1] can land
    between 0 and the denormal guard, so the flush would change nothing: from above, each step stays
    at or over the level; from below, from at least half the level on (where e - level is exact),
    each step stays at or over the envelope before it. */
inline bool clearOfGuard (float e, float level, float coefficient) noexcept
{
    return coefficient >= 0.0f && coefficient <= 1.0f && level >= denormalGuard && e >= denormalGuard && e >= 0.5f * level;
}

/** Calls f with the mode as a compile-time constant (std::integral_constant), -1 for any other value. */
template <typename Function>
inline void withModeConstant (int mode, Function&& f)
{
    switch (mode)
    {
        case CompressorProcessor::downwardCompression: f (std::integral_constant<int, CompressorProcessor::downwardCompression> {}); break;
        case CompressorProcessor::upwardCompression:   f (std::integral_constant<int, CompressorProcessor::upwardCompression> {}); break;
        case CompressorProcessor::downwardExpansion:   f (std::integral_constant<int, CompressorProcessor::downwardExpansion> {}); break;
        case CompressorProcessor::upwardExpansion:     f (std::integral_constant<int, CompressorProcessor::upwardExpansion> {}); break;
        default:                                       f (std::integral_constant<int, -1> {}); break;
    }
}
} // namespace

float CompressorProcessor::gainForEnvelope (const Law& law, float e, float unityBelow) noexcept
{
    if (e <= unityBelow)
        return 1.0f;

    const float g = e > envelopeFloor ? 20.0f * std::log10 (e) : -100.0f;
    return std::exp2 (reductionToExponent * applyLaw (law, g));
}

float CompressorProcessor::measureDetectorPiece (juce::AudioBuffer<float>& detector, int c, int start, int length,
                                                 float link, bool midSide, bool usePeak, bool autoRelease,
                                                 float& releaseMs)
{
    const auto* x = detector.getReadPointer (c) + start;

    // Unlinked, the window takes the detector's samples where they lie.
    if (link > 0.0f && detector.getNumChannels() >= 2 && ! midSide)
    {
        auto* scratch = gainArrays[c].getRawDataPointer() + start;
        const auto* d0 = detector.getReadPointer (0) + start;
        const auto* d1 = detector.getReadPointer (1) + start;

        for (int i = 0; i < length; ++i)
            scratch[i] = x[i] * (1.0f - link) + juce::jmax (std::abs (d0[i]), std::abs (d1[i])) * link;

        x = scratch;
    }

    detectorMeters[c].add (x, length);
    const float rms = detectorMeters[c].rms;
    const float peak = detectorMeters[c].peak;
    const double sr = sharedRate();

    if (autoRelease && rms > 0.0f && sr > 0.0)
    {
        const float crest = 20.0f * peak / rms;
        const float timeMs = crest < 0.005f ? 0.005f : juce::jmin (crest, 5000.0f);
        releaseMs = timeMs;
    }

    return usePeak ? peak : rms;
}

void CompressorProcessor::calculateGainArray (juce::AudioBuffer<float>& detector)
{
    const double sr = sharedRate();
    const float attackMs = params[attackIndex]->getParamValue();
    const float releaseMs = params[releaseIndex]->getParamValue();
    const auto coefficientOf = [] (float ms, double rate) { return rate > 0.0 ? (float) std::exp (-1000.0 / ((double) ms * rate)) : 0.0f; };
    const float attackCoefficient = attackCoefficientFor.get (coefficientOf, attackMs, sr);
    float releaseCoefficient = releaseCoefficientOf.get (coefficientOf, releaseMs, sr);

    // The coefficient of an automatic release time the detector set (0: none, Release's own).
    const auto releaseCoefficientFor = [sr, releaseCoefficient] (float autoMs)
    {
        return autoMs > 0.0f ? std::exp (-1000.0f / (autoMs * (float) sr)) : releaseCoefficient;
    };

    const Law law = currentLaw();
    const bool autoRelease = params[autoReleaseIndex]->getParamValue() != 0.0f;
    const bool usePeak = params[usePeakIndex]->getParamValue() != 0.0f;
    const float link = params[stereoLinkIndex]->getValue();
    const bool midSide = useMidSideMode.load (std::memory_order_relaxed);
    const bool playing = [this] {
        const auto position = sharedData->getPlayHead().getPosition();
        return position.hasValue() && position->getIsPlaying();
    }();
    const float rate = juce::jmax (historyRate.load (std::memory_order_relaxed), 1.0e-3f);
    const float period = juce::jmax (1.0f, sr > 0.0 ? (float) sr / rate : 1.0f);
    const int wholePeriod = juce::jmax (1, (int) period);

    // The display streams have a reader only while a display can show them.
    const bool displayed = isDisplayed();
    const float keep = (period - 1.0f) / period, take = 1.0f / period;

    // Where the envelope lies on the side of the law that gives exactly no gain change, the gain is 1
    // without a logarithm or a power. The bound sits a thousandth of a dB inside that side, far more
    // than the rounding of 20 log10 (e), so the fast path gives the very gain the law would.
    const float unityBelow = unityBelowFor.get ([&law] (int, float, float) { return unityEnvelopeBelow (law); },
                                                law.mode, law.threshold, law.knee);

    if (displayed)
    {
        displayCounter %= wholePeriod;
        transferCounter = displayCounter % 20;
    }

    detector.setNotClear();

    const int channels = juce::jmin (2, detector.getNumChannels());
    const int n = detector.getNumSamples();

    if (channels == 0)
        return;

    for (int c = 0; c < channels; ++c)
    {
        detectorMeters[c].setSize (juce::jmax (1, (int) (getSampleRate() / 1000.0)));

        if (gainArrays[c].size() < n)
            gainArrays[c].resize (n); // only when used unprepared; preparation sizes them
    }

    // Both channels at once when nothing is drawn: each envelope's recursion waits on its own
    // previous sample only, so the two overlap in the processor. Each channel's pieces are measured
    // first, in the order and with the carried automatic release time of the one-channel-at-a-time
    // loop below, so both ways give the same gains.
    const int pieces = (n + gainChunk - 1) / gainChunk;

    if (channels == 2 && ! displayed && pieces <= (int) pieceLevels[0].size())
    {
        float autoMs = 0.0f;

        const auto measurePiece = [&] (int c, int j)
        {
            const int start = j * gainChunk;
            pieceLevels[c][(size_t) j] = measureDetectorPiece (detector, c, start, juce::jmin (gainChunk, n - start), link,
                                                              midSide, usePeak, autoRelease, autoMs);
            pieceReleases[c][(size_t) j] = autoMs;
        };

        // The automatic release time carries over from piece to piece and from the first channel's
        // last piece to the second's first, so then every piece is measured first. Without it each
        // channel's window sees its pieces in the same order either way, and each piece is measured
        // just before its envelope steps, which do not wait on it: the processor measures the next
        // piece while the steps of this one wait on each other.
        if (autoRelease)
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < pieces; ++j)
                    measurePiece (c, j);

        float e0 = envelopes[0].load (std::memory_order_relaxed), e1 = envelopes[1].load (std::memory_order_relaxed);
        auto* gains0 = gainArrays[0].getRawDataPointer();
        auto* gains1 = gainArrays[1].getRawDataPointer();

        withModeConstant (law.mode, [&] (auto mode)
        {
            constexpr int m = decltype (mode)::value;
            float envelope0[gainChunk], envelope1[gainChunk];

            // Through a piece the level stands still, and the envelope closes in on it from the side
            // it starts on without passing it, so every step takes the coefficient the first one
            // picks: where a step lands on the level, any coefficient leaves it there, and where the
            // flush carries an envelope past a level (under the guard, then), every step after lands
            // between 0 and the level and is flushed to 0 whatever the coefficient (the coefficients
            // lie in [0, 1]). Where no step can land under the guard, the flush goes. The steps are
            // the same float operations as followLevel's, in the same order. The automatic release
            // time's exponential is taken only for a piece that starts on the release side.
            const auto coefficientFor = [&] (float e, float level, float autoMs)
            {
                if constexpr (m < 0)
                    return 0.0f;
                else
                    return attacksFrom<m> (e, level) ? attackCoefficient : releaseCoefficientFor (autoMs);
            };

            for (int j = 0; j < pieces; ++j)
            {
                if (! autoRelease)
                {
                    measurePiece (0, j);
                    measurePiece (1, j);
                }

                const int start = j * gainChunk, length = juce::jmin (gainChunk, n - start);
                const float level0 = pieceLevels[0][(size_t) j], level1 = pieceLevels[1][(size_t) j];
                const float c0 = coefficientFor (e0, level0, pieceReleases[0][(size_t) j]);
                const float c1 = coefficientFor (e1, level1, pieceReleases[1][(size_t) j]);

                if (clearOfGuard (e0, level0, c0) && clearOfGuard (e1, level1, c1))
                {
                    for (int i = 0; i < length; ++i)
                    {
                        e0 = level0 + (e0 - level0) * c0;
                        e1 = level1 + (e1 - level1) * c1;
                        envelope0[i] = e0;
                        envelope1[i] = e1;
                    }
                }
                else
                {
                    for (int i = 0; i < length; ++i)
                    {
                        e0 = flushTiny (level0 + (e0 - level0) * c0);
                        e1 = flushTiny (level1 + (e1 - level1) * c1);
                        envelope0[i] = e0;
                        envelope1[i] = e1;
                    }
                }

                // A piece whose envelopes all lie on the law's unity side takes gain 1 throughout.
                for (auto [envelope, gains] : { std::pair { envelope0, gains0 + start }, std::pair { envelope1, gains1 + start } })
                {
                    float highest = envelope[0];
                    for (int i = 1; i < length; ++i)
                        highest = juce::jmax (highest, envelope[i]);

                    if (highest <= unityBelow)
                        std::fill (gains, gains + length, 1.0f);
                    else
                        for (int i = 0; i < length; ++i)
                            gains[i] = gainForEnvelope (law, envelope[i], unityBelow);
                }
            }
        });

        envelopes[0].store (e0, std::memory_order_relaxed);
        envelopes[1].store (e1, std::memory_order_relaxed);
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        auto* gains = gainArrays[c].getRawDataPointer();
        float e = envelopes[c].load (std::memory_order_relaxed);

        for (int start = 0; start < n; start += gainChunk)
        {
            const int length = juce::jmin (gainChunk, n - start);
            float autoMs = 0.0f;
            const float level = measureDetectorPiece (detector, c, start, length, link, midSide, usePeak, autoRelease,
                                                      autoMs);

            if (autoMs > 0.0f)
                releaseCoefficient = releaseCoefficientFor (autoMs);

            auto* scratch = gains + start;

            for (int i = 0; i < length; ++i)
            {
                e = followLevel (law.mode, e, level, attackCoefficient, releaseCoefficient);
                const float gain = gainForEnvelope (law, e, unityBelow);
                scratch[i] = gain;

                if (c == 0 && displayed)
                {
                    // displayCounter counts 0 .. wholePeriod - 1 and transferCounter is it modulo 20.
                    if (++displayCounter >= wholePeriod)
                        displayCounter = transferCounter = 0;
                    else if (++transferCounter == 20)
                        transferCounter = 0;

                    smoothedLevel = flushTiny (level > smoothedLevel ? e : smoothedLevel * keep + level * take);
                    const float m = gain * level;
                    smoothedOutput = flushTiny (m > smoothedOutput ? m : smoothedOutput * keep + m * take);
                    smoothedGain = flushTiny (gain < smoothedGain ? gain : smoothedGain * keep + gain * take);

                    if (displayCounter == 0 && playing)
                    {
                        const float gainDb = juce::jlimit (-60.0f, 60.0f, levelToDb (smoothedGain));
                        gainReductionHistory->writeTo (&gainDb, 1);
                    }

                    if (transferCounter == 0)
                    {
                        const float point = gain * e;
                        transferLevel->writeTo (&smoothedLevel, 1);
                        transferOutput->writeTo (&point, 1);
                    }
                }
            }
        }

        envelopes[c].store (e, std::memory_order_relaxed);
    }
}

//==============================================================================
void CompressorProcessor::DetectorWindow::prepare (int capacity)
{
    if ((int) squares.size() < capacity)
    {
        squares.resize ((size_t) capacity, 0.0);
        magnitudes.resize ((size_t) capacity, 0.0f);
    }

    // Pieces of one sample each take as many records as the window has samples.
    if (pieces.size() < squares.size())
        pieces.resize (squares.size());
}

void CompressorProcessor::DetectorWindow::setSize (int newSize) noexcept
{
    newSize = juce::jlimit (1, (int) squares.size(), newSize);

    if (newSize == size)
        return;

    size = newSize;
    inverseSize = 1.0f / (float) size;
    position = 0;
    newestPiece = numPieces = 0;
    rms = peak = 0.0f;
    std::fill (squares.begin(), squares.begin() + size, 0.0);
    std::fill (magnitudes.begin(), magnitudes.begin() + size, 0.0f);
}

namespace
{
/** The mean square and the largest magnitude of a window. Four independent sums and maxima, so
    that the loop does not wait on one running value; with AVX2 they fill one register, and the
    sums are the same, lane for lane. */
HOLLOWTAP_VECTOR_CLONES
void measureWindow (const double* square, const float* magnitude, int size, double& sumOfSquares, float& peak) noexcept
{
    double sums[4] {};
    float largest[4] {};
    int i = 0;

    for (; i + 4 <= size; i += 4)
        for (int j = 0; j < 4; ++j)
        {
            sums[j] += square[i + j];
            largest[j] = juce::jmax (largest[j], magnitude[i + j]);
        }

    for (; i < size; ++i)
    {
        sums[0] += square[i];
        largest[0] = juce::jmax (largest[0], magnitude[i]);
    }

    sumOfSquares = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    peak = juce::jmax (juce::jmax (largest[0], largest[1]), juce::jmax (largest[2], largest[3]));
}
} // namespace

void CompressorProcessor::DetectorWindow::add (const float* samples, int n) noexcept
{
    // A square beyond the float range counts as the largest float, as a finite level.
    constexpr float largestSquare = std::numeric_limits<float>::max();

    // The sum of squares and the largest magnitude of the ring's slots from `from` on, `count` of
    // them, wrapping at the window's end.
    const auto measureSlots = [this] (int from, int count, double& sum, float& largest)
    {
        while (count > 0)
        {
            const int run = juce::jmin (count, size - from);
            double runSum = 0.0;
            float runPeak = 0.0f;
            measureWindow (squares.data() + from, magnitudes.data() + from, run, runSum, runPeak);
            sum += runSum;
            largest = juce::jmax (largest, runPeak);
            count -= run;
            from = 0;
        }
    };

    if (n <= 0)
        return;

    // Only the last `size` samples of the piece can still be in the window afterwards; they go in
    // runs up to the ring's end.
    const int kept = juce::jmin (n, size);
    const int firstSlot = position;

    for (int i = n - kept; i < n;)
    {
        const int run = juce::jmin (n - i, size - position);
        double* square = squares.data() + position;
        float* magnitude = magnitudes.data() + position;

        for (int j = 0; j < run; ++j)
        {
            const float x = std::isfinite (samples[i + j]) ? samples[i + j] : 0.0f;
            square[j] = (double) juce::jmin (x * x, largestSquare);
            magnitude[j] = std::abs (x);
        }

        i += run;
        position += run;

        if (position == size)
            position = 0;
    }

    Piece piece;
    piece.count = kept;
    measureSlots (firstSlot, kept, piece.sumOfSquares, piece.peak);

    const int ring = (int) pieces.size();
    newestPiece = newestPiece + 1 < ring ? newestPiece + 1 : 0;
    pieces[(size_t) newestPiece] = piece;
    numPieces = juce::jmin (numPieces + 1, ring);

    // The window from its newest piece back: whole pieces, then the newest samples of the piece it
    // holds only in part, which are its oldest slots (from `position` on). Slots no piece has written
    // since the window was sized hold silence and add nothing.
    double sumOfSquares = 0.0;
    float largest = 0.0f;
    int covered = 0;

    for (int k = 0, at = newestPiece; k < numPieces && covered < size; ++k, at = at > 0 ? at - 1 : ring - 1)
    {
        const auto& older = pieces[(size_t) at];

        if (covered + older.count <= size)
        {
            sumOfSquares += older.sumOfSquares;
            largest = juce::jmax (largest, older.peak);
            covered += older.count;
        }
        else
        {
            measureSlots (position, size - covered, sumOfSquares, largest);
            covered = size;
        }
    }

    peak = largest;
    rms = (float) std::sqrt ((double) inverseSize * sumOfSquares);
}

//==============================================================================
void CompressorProcessor::loadScene (juce::ValueTree tree)
{
    const auto readInt = [&tree] (const char* key)
    {
        const auto* v = tree.getPropertyPointer (key);
        return v != nullptr ? readIntInRange (*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).value_or (0) : 0;
    };

    setMode ((CompressorMode) readInt ("compressorMode"));
    setMidSide (readInt ("useMidSideMode") != 0, readInt ("midCompBy"), readInt ("sideCompBy"));
    detectorEQ.loadScene (tree);
}

void CompressorProcessor::saveScene (juce::ValueTree tree)
{
    tree.setProperty ("compressorMode", getMode(), nullptr);
    tree.setProperty ("midCompBy", getMidCompBy(), nullptr);
    tree.setProperty ("sideCompBy", getSideCompBy(), nullptr);
    tree.setProperty ("useMidSideMode", isMidSideMode(), nullptr);
    detectorEQ.saveScene (tree);
}
