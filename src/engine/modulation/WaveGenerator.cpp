#include "engine/modulation/WaveGenerator.h"

#include "core/ThreadStop.h"

#include "core/FiniteVar.h"

#include <cmath>

namespace
{
constexpr float tableTwoPi = juce::MathConstants<float>::twoPi;

// Bounds for untrusted scene values whose only effect is a table ratio or a frequency factor.
constexpr double maxToneOffset = 120.0;

/** A frequency ratio in semitones, twelve to the octave. */
double ratioInSemitones (double ratio) noexcept
{
    return 12.0 * std::log2 (ratio);
}

/** The tone offset in semitones that a tone multiplier makes above the master pitch. */
double toneOffsetInSemitones (float toneMultiplier, float masterPitch) noexcept
{
    return ratioInSemitones ((double) toneMultiplier) - ratioInSemitones ((double) masterPitch);
}

float catmullRom (float p0, float p1, float p2, float p3, float t) noexcept
{
    return p1 + t * 0.5f * (p2 - p0)
           + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
           + t * t * t * (-0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3);
}

float wrapAngle (float a) noexcept
{
    if (! std::isfinite (a))
        return 0.0f;

    a = std::fmod (a, tableTwoPi);

    if (a < 0.0f)
        a += tableTwoPi;

    // Adding 2pi to a tiny negative value can round up to 2pi itself.
    return a < tableTwoPi ? a : 0.0f;
}

/** The interpolated value of one level at a position given as table index k and fraction t. */
float readLevel (const MipMapNode& level, int k, float t, int n) noexcept
{
    const float* s = level.getReadPointer();
    return catmullRom (s[(k + n - 1) % n], s[k % n], s[(k + 1) % n], s[(k + 2) % n], t);
}

std::unique_ptr<WaveGenerator::Levels> makeLevels (int numSamples)
{
    auto set = std::make_unique<WaveGenerator::Levels>();

    for (int i = 0; i < WaveGenerator::numLevels; ++i)
        set->add (new MipMapNode (numSamples));

    return set;
}
} // namespace

//==============================================================================
WaveGenerator::TableReader::TableReader (const WaveGenerator& g) noexcept
    : generator (g)
{
    // Counted in before the pointer is read, so a publisher that sees no reader after its swap knows
    // that every later reader sees the new set.
    generator.activeReaders.fetch_add (1);
    levels = generator.levels.load();
}

WaveGenerator::TableReader::~TableReader()
{
    generator.activeReaders.fetch_sub (1);
}

float WaveGenerator::TableReader::getValueAt (float angle, float frequency) const noexcept
{
    if (levels == nullptr || levels->isEmpty())
        return 0.0f;

    const int lastLevel = levels->size() - 1;
    const float octaves = juce::jlimit (0.0f, (float) numLevels, std::log2 (frequency > 1.0f ? frequency : 1.0f));
    const int d = (int) std::floor (octaves);
    const float u = octaves - (float) d;
    auto levelAt = [lastLevel] (int index) { return juce::jlimit (0, lastLevel, index); };

    const auto& base = *levels->getUnchecked (levelAt (d));
    const int n = base.getNumSamples();

    if (n == 0)
        return 0.0f;

    const float position = wrapAngle (angle) / tableTwoPi * (float) n;
    const int k = juce::jlimit (0, n - 1, (int) position);
    const float t = position - (float) k;

    const float centre = readLevel (base, k, t, n);

    // Between octaves the neighbouring levels take part; on an exact octave (frequency 1 among
    // them) the cubic across levels is exactly the level's own value.
    if (u == 0.0f)
        return centre;

    const auto read = [&] (int index) { return readLevel (*levels->getUnchecked (levelAt (index)), k, t, n); };
    const float below = read (d <= 0 ? 0 : d - 1);
    return catmullRom (below, centre, read (d + 1), read (d + 2), u);
}

//==============================================================================
WaveGenerator::WaveGenerator()
    : renderer (*this)
{
    levels.store (makeLevels (defaultWaveLength).release());
    phaseAngle.reset ((double) sampleRate, 0.05);
    leftGain.reset ((double) sampleRate, 0.1);
    rightGain.reset ((double) sampleRate, 0.1);
    pitch.reset ((double) sampleRate, 0.1);
}

WaveGenerator::~WaveGenerator()
{
    stopThreadWithoutKill (renderer);
    masterReference.clear();

    // The renderer is stopped and no reader may outlive the generator.
    delete levels.exchange (nullptr);
}

//==============================================================================
void WaveGenerator::setWaveType (int newType)
{
    if (newType < 0 || newType >= numWaveTypes)
        return;

    if (waveType.exchange (newType) != newType)
        renderer.requestRebuild();
}

void WaveGenerator::triggerRefresh()
{
    renderer.requestRebuild();
}

void WaveGenerator::setBlepOvertoneDepth (float depth)
{
    if (! std::isfinite (depth))
        return;

    blepOvertoneDepth.store (depth);
    renderer.requestRebuild();
}

void WaveGenerator::setSkew (float newSkew)
{
    if (std::isfinite (newSkew))
        skew.store (juce::jlimit (-1.0f, 1.0f, newSkew));
}

float WaveGenerator::getToneOffset() const noexcept
{
    const double semitones = toneOffsetInSemitones (toneMultiplier.load(), masterPitchOffset.load());
    return std::isfinite (semitones) ? (float) semitones : 0.0f;
}

void WaveGenerator::setToneOffset (float semitones)
{
    if (! std::isfinite (semitones))
        return;

    const double offset = juce::jlimit (-maxToneOffset, maxToneOffset, (double) semitones);
    toneMultiplier.store ((float) std::exp2 ((ratioInSemitones ((double) masterPitchOffset.load()) + offset) / 12.0));
}

float WaveGenerator::getRatio() const noexcept
{
    const double semitones = toneOffsetInSemitones (toneMultiplier.load(), masterPitchOffset.load());
    const double ratio = std::exp2 (semitones / 12.0);
    return std::isfinite (ratio) && ratio > 0.0 ? (float) ratio : 1.0f;
}

//==============================================================================
void WaveGenerator::refreshWave()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    const auto type = waveType.load();
    auto pending = makeLevels (renderer.getWaveLength());
    renderer.copyTables (type, *pending);

    if (juce::Thread::currentThreadShouldExit())
        return; // the live tables stay

    {
        const juce::ScopedLock sl (tableLock);
        pending.reset (levels.exchange (pending.release()));
    }

    // A reader counted in before the swap may still hold the old set; the next one sees the new.
    for (int spins = 0; activeReaders.load() != 0; ++spins)
        spins < 64 ? juce::Thread::yield() : juce::Thread::sleep (1);

    pending.reset();
}

float WaveGenerator::getValueAt (float angle, float frequency) const noexcept
{
    return TableReader (*this).getValueAt (angle, frequency);
}

float WaveGenerator::skewAngle (float angle) const noexcept
{
    const float s = skew.load (std::memory_order_relaxed);
    return wrapAngle (s == 0.0f ? angle : angle + s * std::cos (angle));
}

int WaveGenerator::getNumLevels() const noexcept
{
    return TableReader (*this).getNumLevels();
}

juce::Array<float> WaveGenerator::copyLevel (int level) const
{
    const TableReader reader (*this);
    juce::Array<float> copy;

    if (const auto* node = reader.getLevel (level))
        copy.addArray (node->getReadPointer(), node->getNumSamples());

    return copy;
}

//==============================================================================
void WaveGenerator::prepareToPlay (float newSampleRate)
{
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0f))
        return;

    const juce::ScopedLock sl (settingsLock);
    sampleRate = newSampleRate;
    phaseAngle.reset ((double) sampleRate, 0.05);
    leftGain.reset ((double) sampleRate, 0.1);
    rightGain.reset ((double) sampleRate, 0.1);
    pitch.reset ((double) sampleRate, 0.1);
    prepared = true;
}

void WaveGenerator::setCurrentFreq (float anglePerSample)
{
    const juce::ScopedLock sl (settingsLock);
    // toneMultiplier already carries masterPitchOffset.
    baseAngleChange = anglePerSample * masterPitchOffset.load();
    currentAngleChange = anglePerSample * toneMultiplier.load();
    effectiveAngleChange = currentAngleChange * pitch.getCurrentValue();
    displayAdvance.store (baseAngleChange * pitch.getCurrentValue(), std::memory_order_relaxed);
}

float WaveGenerator::getCurrentBaseAngleChange() const
{
    const juce::ScopedLock sl (settingsLock);
    return baseAngleChange * pitch.getCurrentValue();
}

float WaveGenerator::getWaveLengthSamples() const
{
    const juce::ScopedLock sl (settingsLock);
    return currentAngleChange != 0.0f ? tableTwoPi / currentAngleChange : 0.0f;
}

bool WaveGenerator::isMute() const
{
    const juce::ScopedLock sl (settingsLock);
    return volume.load() == 0.0f && leftGain.getCurrentValue() == 0.0f && rightGain.getCurrentValue() == 0.0f;
}

void WaveGenerator::clear()
{
    const juce::ScopedLock sl (settingsLock);
    const auto target = phaseAngle.getTargetValue();
    displayPhase.store (target);
    runningPhase = target;
    phaseAngle.setCurrentAndTargetValue (target);
    leftGain.setCurrentAndTargetValue (0.0f);
    rightGain.setCurrentAndTargetValue (0.0f);
}

void WaveGenerator::setPhaseAngleTarget (float target)
{
    if (! std::isfinite (target))
        return;

    const juce::ScopedLock sl (settingsLock);

    if (! juce::approximatelyEqual (target, phaseAngle.getTargetValue()))
        phaseAngle.setTargetValue (target);
}

float WaveGenerator::getPhaseAngleTarget() const
{
    const juce::ScopedLock sl (settingsLock);
    return phaseAngle.getTargetValue();
}

float WaveGenerator::getPhaseAngle() const
{
    const juce::ScopedLock sl (settingsLock);
    return phaseAngle.getCurrentValue();
}

//==============================================================================
void WaveGenerator::saveScene (juce::ValueTree tree) const
{
    if (! tree.isValid())
        return;

    const double semitones = toneOffsetInSemitones (toneMultiplier.load(), masterPitchOffset.load());

    tree.setProperty ("waveType", (int) waveType.load(), nullptr);
    tree.setProperty ("masterPitchOffset", masterPitchOffset.load(), nullptr);
    tree.setProperty ("volume", volume.load(), nullptr);
    tree.setProperty ("pan", pan.load(), nullptr);
    tree.setProperty ("skew", skew.load(), nullptr);
    tree.setProperty ("blepOvertoneDepth", blepOvertoneDepth.load(), nullptr);
    tree.setProperty ("phaseAngleTarget", getPhaseAngleTarget(), nullptr);
    tree.setProperty ("stereo", stereo.load(), nullptr);
    tree.setProperty ("hardSync", hardSync.load(), nullptr);
    tree.setProperty ("toneOffset", (float) semitones, nullptr);
}

void WaveGenerator::loadScene (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    auto number = [&tree] (const char* key) { return readFiniteNumber (tree[key]); };

    if (! tree.hasProperty ("waveType"))
        waveType.store (sine);
    else if (const auto type = readIntInRange (tree["waveType"], 0, numWaveTypes - 1))
        waveType.store (*type);

    const auto pitchOffset = number ("masterPitchOffset");
    masterPitchOffset.store (pitchOffset && *pitchOffset > 0.0 ? (float) *pitchOffset : 1.0f);

    if (const auto v = number ("volume"))
        volume.store ((float) *v);

    if (const auto p = number ("pan"))
        pan.store ((float) *p);

    if (const auto s = number ("skew"))
        setSkew ((float) *s);

    blepOvertoneDepth.store ((float) number ("blepOvertoneDepth").value_or (64.0));

    if (const auto target = number ("phaseAngleTarget"))
        setPhaseAngleTarget ((float) *target);

    stereo.store (number ("stereo").value_or (0.0) != 0.0);
    hardSync.store (true);

    const double toneOffset = juce::jlimit (-maxToneOffset, maxToneOffset, number ("toneOffset").value_or (0.0));
    toneMultiplier.store ((float) std::exp2 ((12.0 * std::log2 ((double) masterPitchOffset.load()) + toneOffset) / 12.0));

    renderer.requestRebuild();
}
