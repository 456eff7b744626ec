#pragma once

#include "engine/modulation/AutoMod.h"

#include <atomic>

/** Turns the level of the processor's input into a control signal from 0 to 1: the level in dB is
    placed inside a window (-60 to 0 dB at first), held for "Hold" when it falls, and smoothed with
    separate attack and release times. The slope parameters are stored and shown but shape nothing.

    All follower memory lives in the evaluation record (lastValue is the output, heldLevel the held
    target, holdCount the hold samples left, peakLevel the largest input seen), so one modulator runs
    an independent follower per record.

    Threads:
    - processAutomation: the audio thread; it reads the window as one atomic pair and the parameters
      as their atomics, and takes no lock but updateQueue's try-lock.
    - setWindow and loadScene write the window from the message or the load/save thread.
    - construction, getEditor, saveScene: the message thread (saveScene also on the host's thread). */
class EnvFollMod : public AutoMod
{
public:
    /** The level window in dB. */
    struct Window
    {
        float minimum;
        float maximum;
    };

    static constexpr Window defaultWindow { -60.0f, 0.0f };

    /** Levels of 0 and anything below this count as this many dB. */
    static constexpr float floorDb = -100.0f;

    EnvFollMod();
    ~EnvFollMod() override;

    /** Follows the block's input level sample by sample into numSamples output values; a level that
        is not a finite number counts as silence. Nothing is written while the shared sample rate is
        unknown. Audio thread. */
    void processAutomation (ModState::Ptr state) override;

    /** Restores the five parameters, "Range" and "Sync", then the window: "envRange_min" (-60 when
        missing or not finite) raises a lower maximum to it, then "envRange_max" (0 when missing or not
        finite) lowers a higher minimum to it. */
    void loadScene (juce::ValueTree record) override;
    void saveScene (juce::ValueTree record) override;

    juce::Component* getEditor() override;

    Window getWindow() const noexcept { return window.load (std::memory_order_relaxed); }

    /** Sets both bounds at once; ignored when either is not a finite number or the minimum is above
        the maximum. Equal bounds are allowed: levels at or above them give 1, lower ones 0. */
    void setWindow (float minimumDb, float maximumDb) noexcept;

    /** The window position of a linear level: its dB (0 counts as floorDb) mapped from the window
        onto 0..1 and clamped. Any thread. */
    static float mapLevel (float linearLevel, Window w) noexcept;

    /** The output, the held window position (0..1) and the input peak (linear) of the record
        evaluated last, kept as atomics of their own for the editor; 0 before the first block. Any
        thread. */
    float getDisplayOutput() const noexcept { return displayOutput.load (std::memory_order_relaxed); }
    float getDisplayHeldLevel() const noexcept { return displayHeld.load (std::memory_order_relaxed); }
    float getDisplayPeakLevel() const noexcept { return displayPeak.load (std::memory_order_relaxed); }

    MidiParam attackParam { "Attack", { 0.0f, 1.0f } };
    MidiParam releaseParam { "Release", { 0.0f, 1.0f } };
    MidiParam attackSlope { "Attack Slope", { 0.0f, 1.0f } };
    MidiParam releaseSlope { "Release Slope", { 0.0f, 1.0f } };
    MidiParam holdParam { "Hold", { 0.0f, 1.0f } };

private:
    std::atomic<Window> window { defaultWindow };
    std::atomic<float> displayOutput { 0.0f }, displayHeld { 0.0f }, displayPeak { 0.0f };
    static_assert (std::atomic<Window>::is_always_lock_free);

    // Kept here as well as in displayState, so that when a processing record replaces it on the audio
    // thread its last reference is never dropped there.
    ModState::Ptr ownDisplayState;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EnvFollMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollMod)
};
