#pragma once

#include "engine/modulation/AutoMod.h"

#include <atomic>

/** An attack-decay-sustain-release envelope opened by the level of the processor's input: a block
    whose input level is above the trigger level starts the attack, one below it sends a running
    envelope into its release. On an effect it follows the loudness of the incoming signal; on an
    instrument (input level 1 while a note is held) it follows the held notes.

    The envelope lives in each evaluation record, so one modulator runs an independent envelope per
    record. Its clock counts at the shared sample rate, keeping the last rate while that is unknown.

    Threads:
    - processAutomation: the audio thread. It reads the stage times, sustain level, trigger level and
      sample rate as atomics, the slopes as the parameters' atomics, and takes no lock but
      updateQueue's try-lock.
    - construction, changeListenerCallback, the posted listener registration, getEditor and the
      display readers (getEnvelopeAtTime, calculatePhaseTimeFromEnv): the message thread.
      getCurrentEnvelopValue and the level getters read atomics on any thread. loadScene runs on the load/save thread while the output is faded out.
    - refreshAllParams and the setters write the atomics from any thread but the audio thread.
    - The display-record operations (startPlaying, stopPlaying, reset, getValueAfter, applyToBlock)
      drive the display record from the message thread; they are for an envelope no block evaluates
      at the same time (one whose display record is its own). */
class ADSRMod : public AutoMod,
                private juce::ChangeListener
{
public:
    /** The stage a record's envelope is in, stored in its `stage`. */
    enum EnvPhase : juce::int32
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    /** The trigger level a new modulator starts with (linear RMS). */
    static constexpr float defaultTriggerLevel = 0.5f;

    ADSRMod();
    ~ADSRMod() override;

    //==============================================================================
    /** Runs the trigger test once for the block, then the envelope for numSamples samples. An idle
        record's output is not written. Audio thread. */
    void processAutomation (ModState::Ptr state) override;

    /** Restores the seven parameters, "Range", "Sync" and "triggerLevel" (kept when missing or not
        finite); "Sustain" comes back in "%" over 0..100. */
    void loadScene (juce::ValueTree record) override;
    void saveScene (juce::ValueTree record) override;

    juce::Component* getEditor() override;

    //==============================================================================
    /** Recomputes the stage times and the sustain level from the parameters. Beat-quantised times
        read the transport's tempo now; a later tempo change waits for the next refresh. */
    void refreshAllParams();

    /** The envelope value for a record's stage and position (0 for a null record). Any thread. */
    float getEnvelopeAtTime (const ModState::Ptr& state) const noexcept;

    /** The envelope value at timeMs into a stage; the release falls from the display record's
        release start level. Message thread. */
    float getEnvelopeAtTime (EnvPhase phase, float timeMs) const;

    /** The last output sample of the record evaluated last, which is the display record: the live
        position the editor draws. Kept as an atomic of its own, so reading it never touches a record
        the audio thread is writing. Any thread. */
    float getCurrentEnvelopValue() const noexcept;

    /** The stage (EnvPhase) and the time spent in it (ms) of the record evaluated last, kept as
        atomics of their own for the editor's live dot. Any thread. */
    EnvPhase getDisplayStage() const noexcept { return (EnvPhase) displayStage.load (std::memory_order_relaxed); }
    float getDisplayStageTime() const noexcept { return displayStageMs.load (std::memory_order_relaxed); }

    /** The time into the display record's stage at which the envelope has its current value (attack
        and release; 0 for the other stages). Message thread. */
    float calculatePhaseTimeFromEnv() const;

    //==============================================================================
    float getTriggerLevel() const noexcept { return triggerLevel.load (std::memory_order_relaxed); }

    /** A level that is not a finite number is ignored. The editor's trigger slider calls this. */
    void setTriggerLevel (float linearLevel) noexcept;

    /** The input level of the last block in which an envelope ran; the editor's trigger slider draws it. */
    float getLastInputLevel() const noexcept { return lastInputLevel.load (std::memory_order_relaxed); }

    float getAttackTime() const noexcept { return attackMs.load (std::memory_order_relaxed); }
    float getDecayTime() const noexcept { return decayMs.load (std::memory_order_relaxed); }
    float getReleaseTime() const noexcept { return releaseMs.load (std::memory_order_relaxed); }
    float getSustainLevel() const noexcept { return sustainLevel.load (std::memory_order_relaxed); }
    float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    /** A rate above 0 becomes the clock's rate while the shared rate is unknown. */
    void setSampleRate (int newRate);

    /** Store a time clamped to 0.1..10000 ms. */
    void setAttack (float ms) noexcept;
    void setDecay (float ms) noexcept;
    void setRelease (float ms) noexcept;

    /** Stores the level clamped to 0..1. */
    void setSustain (float level) noexcept;

    //==============================================================================
    // The display record's envelope, driven directly (message thread).

    bool isPlaying() const;
    bool isInRelease() const;

    /** Starts the attack; with restart from 0, else from the current level. */
    void startPlaying (bool restart);

    /** With release: releases from the current level; without: stops at once. */
    void stopPlaying (bool withRelease);

    /** Idle at 0, then a change message. */
    void reset();

    /** Advances the display envelope by numSamples, publishes and returns its value. */
    float getValueAfter (int numSamples);

    /** Multiplies the first two channels by the display envelope, sample by sample, or clears the
        buffer while the envelope is idle at 0. */
    void applyToBlock (juce::AudioBuffer<float>& buffer);

    //==============================================================================
    MidiParam attackParam { "Attack", { 0.0f, 1.0f } };
    MidiParam decayParam { "Decay", { 0.0f, 1.0f } };
    MidiParam sustainParam { "Sustain", { 0.0f, 1.0f } };
    MidiParam releaseParam { "Release", { 0.0f, 1.0f } };
    MidiParam attackSlope { "Attack Slope", { 0.0f, 1.0f } };
    MidiParam decaySlope { "Decay Slope", { 0.0f, 1.0f } };
    MidiParam releaseSlope { "Release Slope", { 0.0f, 1.0f } };

private:
    /** The slope shape q(t, k) = 2k t (1 - t) + t^2 and the stage shapes built on it. */
    struct Shape
    {
        float attackBend, decayBend, releaseBend; // k per stage
        float sustainLevel;
        float attackMs, decayMs, releaseMs;

        static float q (float t, float k) noexcept { return 2.0f * k * t * (1.0f - t) + t * t; }
        float valueAt (juce::int32 stage, double timeMs, float releaseStart) const noexcept;
    };

    Shape currentShape() const noexcept;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void registerAsParameterListener();

    /** The time a stage parameter stands for in ms, or a negative value for units that give none. */
    float stageTimeOf (const MidiParam& param) const;
    void refreshTime (const MidiParam& param, std::atomic<float>& time);
    void refreshSustain();

    /** The shared sample rate, adopted as the clock's rate when known; else the last rate. */
    double clockRate() noexcept;

    /** Hands the record to the display and keeps its last output sample for the editor. */
    void publish (const ModState::Ptr& state) noexcept;

    /** Moves a record's clock on by elapsedMs, crossing as many stage ends as the time allows. */
    void advanceRecord (ModState& state, double elapsedMs) const noexcept;

    std::atomic<float> attackMs { 1000.0f }, decayMs { 1000.0f }, releaseMs { 1000.0f };
    std::atomic<float> lastInputLevel { 0.0f };
    std::atomic<float> triggerLevel { defaultTriggerLevel };
    std::atomic<float> sustainLevel { 0.5f };
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<float> currentValue { 0.0f };
    std::atomic<juce::int32> displayStage { idle };
    std::atomic<float> displayStageMs { 0.0f };

    // Kept here as well as in displayState, so that when a processing record replaces it on the audio
    // thread its last reference is never dropped there.
    ModState::Ptr ownDisplayState;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ADSRMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRMod)
};
