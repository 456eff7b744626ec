#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "core/LockFreeQueue.h"
#include "core/MidiParam.h"
#include "core/ParameterChanges.h"
#include "core/MySharedData.h"
#include "core/RunningRMS.h"

#include <array>
#include <atomic>
#include <limits>

/** A processor's input or output stage: Volume, Pan and Mute on the first two channels of a block
    with a sample-accurate gain ramp, a level meter and a level stream per channel, and the four
    parameters ("Volume", "Pan", "Mute", "Solo") that scenes save and MIDI learn drives. "Solo" is
    stored and learnable but never changes the sound.

    The node follows the shared sample rate and block size: on the first block after either changes,
    the meters take a window of a tenth of a second and the gain ramps the fade speed (100 ms).

    Threads:
    - processAudio, processMidi, refreshIfNeeded, calculateCurrentVolume and calcCurrentPanAndMuteOnly:
      the audio thread. They never allocate, lock or post: the meters' rings are sized by the
      constructor and by prepare, and a rate whose window would not fit keeps the old window until the
      next prepare.
    - prepare: while no block runs (the processor's prepareToPlay, under its callback lock).
    - the level getters: any thread; they read what the meters published after the last block.
    - setFadeSpeed and scaleVolumeTarget: any thread; the audio thread takes them up at the next block.
    - construction, icons, scenes and settings: the message thread (scenes also the load/save thread
      while the output is faded out). */
class AudioNode
{
public:
    /** Builds the meters, streams, ramps and parameters, then setIcons(). Message thread. */
    explicit AudioNode (juce::String name);
    ~AudioNode();

    const juce::String& getName() const noexcept { return nodeName; }

    /** Gives the meters room for a tenth of a second at sampleRate (and at the shared rate), then
        re-windows meters and ramps for the shared rate and block size. Allocates. Only while no block
        runs. */
    void prepare (double sampleRate, int blockSize);

    /** Puts both gains at their targets with no ramp, so that the first block after a processor's
        preparation is heard at the stage's level instead of rising from silence. While no block
        runs (the processor's preparation). */
    void settleGains() noexcept;

    /** Applies the gain ramps to channels 0 and 1 and, when metered, meters them and writes the
        level streams; a stage nobody displays skips both. Audio thread. */
    void processAudio (juce::AudioBuffer<float>& buffer, bool metered = true);

    /** MIDI learn of Volume, Pan, Mute and Solo, in that order. output is not used. Audio thread. */
    void processMidi (juce::MidiBuffer& input, juce::MidiBuffer& output);

    /** The RMS of channel 0 or 1 over the last window; the mean of both for -1; 0 otherwise. Any thread. */
    float getOutputLevel (int channel) const noexcept;

    /** The window peak magnitude of channel 0 or 1; the mean of both for -1; 0 otherwise. Any thread. */
    float getPeakLevel (int channel) const noexcept;

    /** Every block's samples of channel 0 or 1 after the gain, for a display; null for other channels.
        The node writes on the audio thread; one reader on another thread. */
    LockFreeQueue* getLevelStream (int channel) const noexcept;

    /** One child per parameter ("Volume", "Pan", "Mute", "Solo") in tree. */
    void saveScene (juce::ValueTree tree);
    void loadScene (juce::ValueTree tree);

    /** The four parameters' MIDI maps from a settings tree. Message thread. */
    void loadSettings (juce::ValueTree settings);

    /** Makes sure the style sheet is the default look and feel, then gives Mute its icon and Mute and
        Solo their colours from it. Message thread. */
    void setIcons();

    /** Mute's icon only. Message thread. */
    void loadTriggerIcons();

    /** Re-windows the meters and recomputes the ramp length when the shared rate or block size has
        changed since the last block (or a new fade speed waits). Audio thread. */
    void refreshIfNeeded() noexcept;

    /** Sets the gain targets from Mute, Pan, Volume and the volume scale. Audio thread. */
    void calculateCurrentVolume() noexcept;

    /** Sets the gain targets from Mute and a cubic pan law alone. Audio thread. */
    void calcCurrentPanAndMuteOnly() noexcept;

    /** The length of every gain ramp. Any thread; takes effect at the next block. */
    void setFadeSpeed (float milliseconds) noexcept;

    /** A factor on both gain targets (1 by default). Any thread. */
    void scaleVolumeTarget (float factor) noexcept;

    MidiParam& getVolumeParam() noexcept { return volume; }
    MidiParam& getPanParam() noexcept    { return pan; }
    MidiParam& getMuteParam() noexcept   { return mute; }
    MidiParam& getSoloParam() noexcept   { return solo; }

    /** Volume, Pan, Mute and Solo, in that order. */
    std::array<MidiParam*, 4> getParams() noexcept { return { &volume, &pan, &mute, &solo }; }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Sets the gain targets from Mute, Pan, Volume and the volume scale, without refreshing. */
    void updateGainTargets() noexcept;

    /** Brings lastLaw up to the parameters as they stand. */
    void updateGainLaw (float scale) noexcept;

    static void applyGainRamp (float* samples, int numSamples, float startGain, float endGain) noexcept;
    static void restartRamp (Smoother& smoother, int rampLength) noexcept;
    static void setTargetUnlessSame (Smoother& smoother, float target) noexcept;

    /** The shared sample rate as the node uses it: whole samples per second, 0 when unusable. */
    int sharedRate() const noexcept;

    /** Grows both meters' rings (allocating) for a window of windowSize, keeping their windows. */
    void reserveMeterRoom (int windowSize);

    juce::SharedResourcePointer<MySharedData> sharedData;

    RunningRMS meter0 { 1024 }, meter1 { 1024 };
    int meterCapacity = 1024; // the largest window the meters' rings hold

    LockFreeQueue::Ptr levelStream0 { new LockFreeQueue() }, levelStream1 { new LockFreeQueue() };

    Smoother gain0, gain1;

    std::atomic<float> volumeScale { 1.0f };
    std::atomic<float> fadeSpeedMs { 100.0f };
    std::atomic<bool> fadeSpeedChanged { false };

    // Audio thread (and prepare): the shared rate and block size the meters and ramps were set up for.
    int lastBlockSize = 0;
    int lastRate = -1;

    // Audio thread: the inputs of the last gain targets worked out, and those targets. NaN inputs
    // at first, which equal nothing, so the first call works them out.
    struct GainLaw
    {
        float muted, pan, volumeDb, scale, target0, target1;
    };

    GainLaw lastLaw { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    bool lawKnown = false;       // lastLaw has been worked out at least once
    std::uint32_t lawChanges = 0; // the parameter change count lastLaw was worked out at

    juce::String nodeName;

    MidiParam volume { "Volume", { -80.0f, 6.0f } };
    MidiParam pan { "Pan", { -100.0f, 100.0f } };
    MidiParam mute { "Mute", { 0.0f, 1.0f } };
    MidiParam solo { "Solo", { 0.0f, 1.0f } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNode)
};
