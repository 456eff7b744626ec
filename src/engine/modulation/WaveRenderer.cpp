// The "wave renderer" thread of WaveGenerator: builds the band-limited tables of every shape.

#include "engine/modulation/PolyBlep.h"

#include "core/ThreadStop.h"
#include "engine/modulation/WaveGenerator.h"

#include <cmath>

namespace
{
constexpr double renderPi = juce::MathConstants<double>::pi;
constexpr double renderTwoPi = juce::MathConstants<double>::twoPi;

constexpr int minWaveLength = 64;
constexpr int maxWaveLength = 65536;

/** The same bend as WaveGenerator::skewAngle, in double precision for building tables. */
double skewed (double angle, double skew) noexcept
{
    const double a = std::fmod (skew == 0.0 ? angle : angle + skew * std::cos (angle), renderTwoPi);
    return a < 0.0 ? a + renderTwoPi : a;
}
} // namespace

WaveGenerator::WaveRenderer::WaveRenderer (WaveGenerator& generator)
    : juce::Thread ("wave renderer"), owner (generator)
{
    allocateTables (waveLength.load());
}

WaveGenerator::WaveRenderer::~WaveRenderer()
{
    stopThreadWithoutKill (*this);
}

void WaveGenerator::WaveRenderer::allocateTables (int length)
{
    const juce::ScopedLock sl (tablesLock);

    for (auto& set : tables)
    {
        set.clear();

        for (int level = 0; level < numLevels; ++level)
            set.add (new MipMapNode (length));
    }

    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (length)));
    fftBuffer.assign ((size_t) length * 2, 0.0f);
    renderedSets.store (0);
}

void WaveGenerator::WaveRenderer::requestRebuild()
{
    rebuildRequested.store (true);

    if (isThreadRunning())
        notify();
    else
        startThread();
}

void WaveGenerator::WaveRenderer::setResolution (int samplesPerTable)
{
    if (samplesPerTable == waveLength.load() || ! juce::isPowerOfTwo (samplesPerTable)
        || samplesPerTable < minWaveLength || samplesPerTable > maxWaveLength)
        return;

    stopThreadWithoutKill (*this);
    waveLength.store (samplesPerTable);
    requestRebuild();
}

bool WaveGenerator::WaveRenderer::isReady() const noexcept
{
    return ! isBusy() && renderedSets.load() == numWaveTypes;
}

void WaveGenerator::WaveRenderer::copyTables (int waveType, Levels& levels) const
{
    const juce::ScopedLock sl (tablesLock);
    const auto& set = tables[(size_t) juce::jlimit (0, numWaveTypes - 1, waveType)];

    for (int level = 0; level < juce::jmin (set.size(), levels.size()); ++level)
        levels.getUnchecked (level)->copyFrom (*set.getUnchecked (level));
}

juce::Array<float> WaveGenerator::WaveRenderer::copyFirstLevel (int waveType) const
{
    const juce::ScopedLock sl (tablesLock);
    const auto& set = tables[(size_t) juce::jlimit (0, numWaveTypes - 1, waveType)];
    juce::Array<float> copy;

    if (! set.isEmpty())
        copy.addArray (set.getUnchecked (0)->getReadPointer(), set.getUnchecked (0)->getNumSamples());

    return copy;
}

void WaveGenerator::WaveRenderer::run()
{
    while (! threadShouldExit())
    {
        // Marked busy before the request is taken, so isReady never sees a gap between the two.
        rebuilding.store (true);

        if (rebuildRequested.exchange (false))
            rebuildWaveforms();

        rebuilding.store (false);

        if (! rebuildRequested.load())
            wait (-1);
    }
}

//==============================================================================
WaveGenerator::WaveRenderer::Settings WaveGenerator::WaveRenderer::readSettings() const
{
    Settings s;
    s.waveLength = waveLength.load();
    s.ratio = owner.getRatio();
    s.skew = owner.getSkew();
    s.allLevels = owner.getRenderAllLevels();

    const float depth = owner.getBlepOvertoneDepth();
    const int half = s.waveLength / 2;
    s.keptHarmonics = depth > 0.0f ? (int) juce::jmin (depth, (float) half) : 1;
    return s;
}

void WaveGenerator::WaveRenderer::rebuildWaveforms()
{
    // One reading of the settings for the whole rebuild: all six shapes agree, and a change made
    // meanwhile has left a request that runs another rebuild.
    const auto settings = readSettings();

    // The noise shape starts from the same seed at every rebuild: settings that did not change give
    // the same table, rather than a new noise each time anything else is asked for.
    random.setSeed (0x6e6f697365);

    if (settings.waveLength != tables[0].getFirst()->getNumSamples())
        allocateTables (settings.waveLength);

    const int half = settings.waveLength / 2;
    bool complete = true;

    for (int type = 0; type < numWaveTypes && complete; ++type)
    {
        if (threadShouldExit())
        {
            complete = false;
            break;
        }

        const juce::ScopedLock sl (tablesLock);
        auto& set = tables[(size_t) type];
        auto& levelZero = *set.getUnchecked (0);

        renderLevelZero (type, settings, levelZero);
        bandLimit (levelZero, settings.keptHarmonics + 1, true);

        if (! settings.allLevels)
            continue;

        for (int level = 1; level < numLevels; ++level)
        {
            if (threadShouldExit())
            {
                complete = false;
                break;
            }

            auto& node = *set.getUnchecked (level);
            node.copyFrom (levelZero);
            bandLimit (node, half >> level, false);
        }
    }

    if (complete)
        renderedSets.store (numWaveTypes);

    if (threadShouldExit())
        return;

    owner.refreshWave();

    if (! threadShouldExit())
    {
        sendChangeMessage();
        // Told directly, not through a listener registered later on the message thread: a rebuild
        // that ended before that registration would otherwise go unheard.
        owner.sendChangeMessage();
    }
}

float WaveGenerator::WaveRenderer::shapeValue (int waveType, double a) noexcept
{
    switch (waveType)
    {
        case sine:       return (float) std::sin (a);
        case fallingSaw: return (float) (1.0 - std::fmod (a + renderPi, renderTwoPi) / renderPi);
        case risingSaw:  return (float) (std::fmod (a + renderPi, renderTwoPi) / renderPi - 1.0);
        case triangle:
        {
            const double x = std::fmod (a + renderPi * 0.5, renderTwoPi) / renderTwoPi;
            return (float) (x < 0.5 ? 4.0 * x - 1.0 : 3.0 - 4.0 * x);
        }
        case square:     return a < renderPi ? 1.0f : -1.0f;
        case noise:      return 2.0f * (random.nextFloat() - 0.5f);
        default:         return 0.0f;
    }
}

void WaveGenerator::WaveRenderer::renderLevelZero (int type, const Settings& settings, MipMapNode& level)
{
    const int n = settings.waveLength;
    const double step = renderTwoPi * settings.ratio / n;
    const double skew = settings.skew;
    float* samples = level.getWritePointer();

    PolyBlep steps;
    PolyBlamp ramps;

    // The step heights of the jumps a shape makes where the table's own angle wraps.
    const float wrapStep = type == square || type == fallingSaw ? 2.0f : (type == risingSaw ? -2.0f : 0.0f);
    const auto rampHeight = (float) (4.0 / renderPi * step);

    double previousRaw = 0.0, previous = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double raw = std::fmod (renderTwoPi * settings.ratio * i / n, renderTwoPi);
        const double a = skewed (raw, skew);
        samples[i] = shapeValue (type, a);

        if (i > 0)
        {
            const bool wrapped = previousRaw > raw;
            const double atWrap = (i - 1) + (renderTwoPi - previousRaw) / step;
            const bool crossesPi = previous < renderPi && renderPi <= a;
            const double atPi = crossesPi ? (i - 1) + (renderPi - previous) / (a - previous) : 0.0;

            if (wrapped && wrapStep != 0.0f)
                steps.addPoint (atWrap, wrapStep);

            if (type == square && crossesPi)
                steps.addPoint (atPi, -2.0f);

            if (type == triangle)
            {
                if (crossesPi)
                    ramps.addPoint (atPi, -rampHeight);
                else if (wrapped)
                    ramps.addPoint (atWrap, rampHeight);
            }
        }

        previousRaw = raw;
        previous = a;
    }

    steps.processBlock (samples, n);
    ramps.processBlock (samples, n);
}

void WaveGenerator::WaveRenderer::bandLimit (MipMapNode& level, int firstClearedBin, bool clearDc)
{
    const int n = level.getNumSamples();
    const int half = n / 2;
    float* data = fftBuffer.data();

    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    std::copy_n (level.getReadPointer(), n, data);

    fft->performRealOnlyForwardTransform (data, true);

    // Complex bins as (re, im) pairs; the Nyquist bin at half stays.
    for (int bin = juce::jmax (1, firstClearedBin); bin < half; ++bin)
        data[2 * bin] = data[2 * bin + 1] = 0.0f;

    if (clearDc)
        data[0] = 0.0f;

    data[1] = 0.0f;

    fft->performRealOnlyInverseTransform (data);
    std::copy_n (data, n, level.getWritePointer());
}
