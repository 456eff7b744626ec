#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include "engine/modulation/MipMapNode.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** The band-limited waveform engine behind the LFO: one cycle of the chosen shape as a set of tables,
    each band-limited to fewer harmonics than the one before, read by angle and playback frequency with
    cubic interpolation inside and across the tables.

    A worker thread of its own ("wave renderer") rebuilds the tables of all six shapes whenever the
    shape settings change and hands the current shape's set over in one swap; it then announces the
    new tables with a change message of its own and one of this generator's, which its listeners hear.

    Threads:
    - getValueAt, skewAngle and TableReader: any thread, the audio thread included; they never wait,
      allocate or free. A replaced table set is freed by the publishing thread only once no reader can
      still hold it (readers are counted while they read).
    - shape settings (wave type, skew, overtone depth, pitch multipliers, renderAllLevels) and the
      stored values (volume, pan, stereo, hardSync, displayPhase) are atomics: written on the message or
      load/save thread (displayPhase by the audio thread), read by the renderer and the editors.
    - the playback bookkeeping (sample rate, phase ramp, smoothed gains and pitch, angle changes) is
      never touched by the audio thread; the message and load/save threads share it under
      settingsLock.
    - construction, destruction, loadScene and the setters: the message thread or the load/save thread;
      saveScene: any thread but the audio thread. */
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    /** The shapes; stored as the integer "waveType". */
    enum WaveType : juce::int32
    {
        sine = 0,
        fallingSaw = 1,
        risingSaw = 2,
        triangle = 3,
        square = 4,
        noise = 5
    };

    static constexpr int numWaveTypes = 6;
    static constexpr int numLevels = 11;
    static constexpr int defaultWaveLength = 4096;

    using Levels = juce::OwnedArray<MipMapNode>;

    //==============================================================================
    /** Builds the tables of all six shapes on its own thread and has the generator publish the
        current shape's. A request made while a rebuild runs is remembered: one more rebuild follows,
        so the tables always end up matching the latest settings.

        The thread waits for requests once started and leaves when asked to stop; the rebuild checks
        for that before each shape and each level, so stopping never needs a forced kill. */
    class WaveRenderer : public juce::Thread,
                         public juce::ChangeBroadcaster
    {
    public:
        explicit WaveRenderer (WaveGenerator& owner);
        ~WaveRenderer() override;

        /** Asks for a rebuild, starting the thread if needed. Any thread but the audio thread. */
        void requestRebuild();

        /** Changes the samples per table (powers of two from 64 to 65536; others are ignored),
            stopping a running rebuild first, and rebuilds. Message thread. */
        void setResolution (int samplesPerTable);

        int getWaveLength() const noexcept { return waveLength.load(); }

        /** True when no rebuild runs or waits and every shape's tables have been built. Any thread. */
        bool isReady() const noexcept;

        /** True while a rebuild runs or waits to run. Any thread. */
        bool isBusy() const noexcept { return rebuildRequested.load() || rebuilding.load(); }

        /** Copies the tables of one shape into levels (as many levels as both hold). Takes the
            renderer's table lock, so it waits for a shape being rendered. Not the audio thread. */
        void copyTables (int waveType, Levels& levels) const;

        /** The first level of one shape's tables; empty before that shape has been built. Takes the
            table lock. Not the audio thread. */
        juce::Array<float> copyFirstLevel (int waveType) const;

        void run() override;

    private:
        struct Settings
        {
            int waveLength;
            double ratio;
            float skew;
            int keptHarmonics; // level 0 keeps harmonics 1 .. keptHarmonics
            bool allLevels;
        };

        Settings readSettings() const;
        void allocateTables (int length);
        void rebuildWaveforms();
        void renderLevelZero (int waveType, const Settings& settings, MipMapNode& level);
        void bandLimit (MipMapNode& level, int firstClearedBin, bool clearDc);
        float shapeValue (int waveType, double angle) noexcept;

        WaveGenerator& owner;
        std::atomic<int> waveLength { defaultWaveLength };
        std::atomic<bool> rebuildRequested { false }, rebuilding { false };
        std::atomic<int> renderedSets { 0 };

        // Renderer thread only, except copyTables, which takes tablesLock.
        juce::CriticalSection tablesLock;
        std::array<Levels, numWaveTypes> tables;
        std::unique_ptr<juce::dsp::FFT> fft;
        std::vector<float> fftBuffer;
        juce::Random random; // its own: the shared generator is not safe across threads

        JUCE_DECLARE_NON_COPYABLE (WaveRenderer)
    };

    //==============================================================================
    /** Reads the live tables for as long as it lives, typically one audio block: the set it sees is
        not freed before it goes. Never waits, allocates or frees. Any thread. */
    class TableReader
    {
    public:
        explicit TableReader (const WaveGenerator& generator) noexcept;
        ~TableReader();

        /** The interpolated wave at angle (radians, wrapped into one cycle) and frequency (the table
            level: 1 reads level 0, each doubling one level up; below 1 counts as 1). 0 while no
            table has been published. */
        float getValueAt (float angle, float frequency) const noexcept;

        int getNumLevels() const noexcept { return levels != nullptr ? levels->size() : 0; }

        /** A level of the set this reader holds, or null for an index out of range. */
        const MipMapNode* getLevel (int index) const noexcept { return levels != nullptr ? (*levels)[index] : nullptr; }

    private:
        const WaveGenerator& generator;
        const Levels* levels;

        JUCE_DECLARE_NON_COPYABLE (TableReader)
    };

    //==============================================================================
    /** A sine with zero tables until the first rebuild publishes. Message thread or load/save thread. */
    WaveGenerator();

    /** Stops the renderer (a running rebuild ends at its next check). */
    ~WaveGenerator() override;

    /** Stores the shape and rebuilds when it differs. Values outside 0..5 are ignored. */
    void setWaveType (int newType);
    WaveType getWaveType() const noexcept { return static_cast<WaveType> (waveType.load()); }

    /** Rebuilds the tables with the current settings. */
    void triggerRefresh();

    /** The highest harmonic kept in level 0 (0 or less keeps the fundamental only); rebuilds. */
    void setBlepOvertoneDepth (float depth);
    float getBlepOvertoneDepth() const noexcept { return blepOvertoneDepth.load(); }

    /** The phase bend of skewAngle and of the tables, limited to -1..1 (non-finite values are
        ignored). Takes effect in the tables at the next rebuild. */
    void setSkew (float newSkew);
    float getSkew() const noexcept { return skew.load (std::memory_order_relaxed); }

    /** The stereo and hard-sync switches (stored; saved and loaded with the scene). */
    void setStereo (bool shouldBeStereo) noexcept { stereo.store (shouldBeStereo); }
    void setHardSync (bool shouldSync) noexcept { hardSync.store (shouldSync); }
    bool isHardSync() const noexcept { return hardSync.load(); }

    /** The tone offset in semitones between the tone and the master pitch; setting it moves the tone
        (limited as a loaded scene's). Takes effect in the tables at the next rebuild. */
    float getToneOffset() const noexcept;
    void setToneOffset (float semitones);

    /** Whether a rebuild also builds levels 1 to 10 (level 0 only when false). */
    void setRenderAllLevels (bool shouldRenderAll) noexcept { renderAllLevels.store (shouldRenderAll); }
    bool getRenderAllLevels() const noexcept { return renderAllLevels.load(); }

    /** Publishes the renderer's tables of the current shape, freeing the set they replace once no
        reader holds it. Called by the renderer after each rebuild; does nothing when the calling
        thread is asked to exit. Not the audio thread. */
    void refreshWave();

    /** The interpolated wave (see TableReader::getValueAt). Any thread. */
    float getValueAt (float angle, float frequency) const noexcept;

    /** angle + skew * cos (angle), wrapped into [0, 2pi); only the wrap when skew is 0. Any thread. */
    float skewAngle (float angle) const noexcept;

    int getNumLevels() const noexcept;

    /** A copy of one live level (empty for an index out of range). Not the audio thread. */
    juce::Array<float> copyLevel (int level) const;

    WaveRenderer& getRenderer() noexcept { return renderer; }

    //==============================================================================
    // Playback bookkeeping: stored and saved; the LFO reads none of it for its output.

    /** Stores the rate; the phase ramp lasts 50 ms, the smoothed gains and pitch 100 ms; every
        smoothed value jumps to its target. */
    void prepareToPlay (float sampleRate);

    /** Angle per sample times masterPitchOffset is the base change, times toneMultiplier the current
        one (toneMultiplier includes masterPitchOffset), and the current one times the current pitch
        the effective one. */
    void setCurrentFreq (float anglePerSample);
    float getCurrentBaseAngleChange() const;
    float getWaveLengthSamples() const;
    bool isMute() const;
    void clear();

    /** Ramps the phase to target over the phase ramp (jumps without one); nothing when target is
        already the target, within the framework's float tolerance. */
    void setPhaseAngleTarget (float target);
    float getPhaseAngleTarget() const;
    float getPhaseAngle() const;

    void setVolume (float v) noexcept { volume.store (v); }
    float getVolume() const noexcept { return volume.load(); }
    float getPan() const noexcept { return pan.load(); }
    bool isStereo() const noexcept { return stereo.load(); }
    float getMasterPitchOffset() const noexcept { return masterPitchOffset.load(); }
    float getToneMultiplier() const noexcept { return toneMultiplier.load(); }

    /** The LFO's current phase, for the waveform graph. Written by the audio thread. */
    std::atomic<float> displayPhase { 0.0f };

    /** The base phase advance per sample as setCurrentFreq last stored it, for the waveform graph,
        which must not wait for the settings lock. Any thread. */
    float getDisplayAdvance() const noexcept { return displayAdvance.load (std::memory_order_relaxed); }

    //==============================================================================
    /** Writes "waveType", "masterPitchOffset", "volume", "pan", "skew", "blepOvertoneDepth",
        "phaseAngleTarget", "stereo", "hardSync" and "toneOffset", in that order. */
    void saveScene (juce::ValueTree tree) const;

    /** Reads the keys saveScene writes and rebuilds. The tree is untrusted: a "waveType" outside 0..5
        keeps the current shape, values that are not finite numbers count as absent, and so does a
        "masterPitchOffset" at or below 0. */
    void loadScene (juce::ValueTree tree);

private:
    friend class TableReader;

    float getRatio() const noexcept;

    WaveRenderer renderer;

    std::atomic<int> waveType { sine };
    std::atomic<float> displayAdvance { 0.0f };
    std::atomic<float> blepOvertoneDepth { 128.0f };
    std::atomic<float> masterPitchOffset { 1.0f }, toneMultiplier { 1.0f };
    std::atomic<float> skew { 0.0f };
    std::atomic<float> volume { 1.0f }, pan { 0.5f };
    std::atomic<bool> stereo { false }, hardSync { true };
    std::atomic<bool> renderAllLevels { true };

    // The live set. Readers count themselves in before loading the pointer; a publisher swaps the
    // pointer under tableLock and frees the old set once the count has been seen at zero.
    std::atomic<Levels*> levels { nullptr };
    mutable std::atomic<int> activeReaders { 0 };
    juce::CriticalSection tableLock;

    mutable juce::CriticalSection settingsLock;
    float sampleRate = 44100.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> phaseAngle, leftGain { 1.0f },
        rightGain { 1.0f }, pitch { 1.0f };
    float runningPhase = 0.0f;
    float baseAngleChange = 0.0f, currentAngleChange = 0.0f, effectiveAngleChange = 0.0f;
    bool prepared = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenerator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenerator)
};
