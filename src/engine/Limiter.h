#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "core/LastResult.h"
#include "engine/LinearRamp.h"

#include <atomic>

/** A stereo peak limiter with hold: one gain, computed from the mean of both channels' magnitudes,
    pulls the held peak down to the threshold and is applied to both channels. The gain falls along
    the attack ramp and climbs back along the release ramp; all times are in samples.

    Threads: process runs on the owner's audio thread and alone touches the running state. The
    setters (message thread) and loadScene/saveScene (the owner's scene thread) write atomics that
    process reads once per block. A change message is never sent from here: loadScene raises a flag
    that a message-thread timer delivers with sendPendingChangeMessage. */
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    SimpleLimiter() = default;
    ~SimpleLimiter() override = default;

    /** Attack ramp length in samples; a peak is then held for half of it. Message thread. */
    void setAttack (float samples);
    /** Release ramp length in samples. Message thread. */
    void setRelease (float samples);
    /** Threshold in dB. Message thread. */
    void setThreshold (float dB);
    /** Samples a peak is held. Message thread. */
    void setHold (float samples);
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    float getAttack() const noexcept     { return attack.load(); }
    float getRelease() const noexcept    { return release.load(); }
    float getThreshold() const noexcept  { return threshold.load(); }
    int getHold() const noexcept         { return hold.load(); }
    bool isEnabled() const noexcept      { return enabled.load(); }

    /** The gain applied to the last sample of the last block, linear; 1 before any limiting. Any
        thread (published once per block). */
    float getCurrentGain() const noexcept { return currentGain.load (std::memory_order_relaxed); }

    /** Limits channels 0 and 1 in place; further channels are neither measured nor touched.
        Audio thread. */
    void process (juce::AudioBuffer<float>& buffer);

    /** Reads "useLimiter", "limThreshold", "limAtt" and "limRel" from the node (defaults for missing or
        unusable values) and raises the change flag. The hold length keeps its value. */
    void loadScene (juce::ValueTree tree);
    void saveScene (juce::ValueTree tree) const;

    /** Sends the change message that loadScene left pending, if any; true when it sent one.
        Message thread (a timer of the owner's editor or processor). */
    bool sendPendingChangeMessage();

    static constexpr float defaultThreshold = -6.0f;
    static constexpr float defaultAttack = 100.0f;
    static constexpr float sceneDefaultAttack = 250.0f;
    static constexpr float defaultRelease = 10000.0f;
    static constexpr int defaultHold = 50;
    static constexpr float silenceLevel = -100.0f;   // dB; levels at or below 1e-7 read as this

private:
    std::atomic<bool> enabled { true };
    std::atomic<float> attack { defaultAttack };
    std::atomic<float> release { defaultRelease };
    std::atomic<float> threshold { defaultThreshold };
    std::atomic<int> hold { defaultHold };
    std::atomic<bool> changePending { false };
    std::atomic<float> currentGain { 1.0f };

    // Running state, audio thread only. A fresh limiter attacks with a ramp length of 0, so every
    // target is taken at once until it first switches to release. The held magnitude (its level is
    // the held level) starts at silence: starting it at 0 dB would pull a quiet signal down for the
    // first hold and release.
    LinearRamp<float> gainRamp;
    float lastGain = 1.0f;
    bool attacking = true;
    float heldMagnitude = 0.0f;
    int holdCounter = 0;
    LastResult<float, float> quietBelowFor; // of the threshold in dB

    JUCE_DECLARE_NON_COPYABLE (SimpleLimiter)
};
