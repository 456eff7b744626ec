#pragma once

#include "core/LatestSnapshot.h"
#include "engine/modulation/AutoMod.h"

#include <array>
#include <atomic>

/** The step sequencer: a looping pattern of 4 to 64 steps, each a value from -1 to 1, played over 1/8
    bar to 8 bars, locked to the song position or free-running on its record's sample clock. The user
    draws the steps in the editor, or the sequencer records a parameter's movement into them; between
    one step and the next the pattern glides in one of four shapes toward a chosen destination.

    The pattern is 128 cells. Each step owns the cells from its key cell (the first cell at or after
    the step's start) up to the next step's key cell; the key cells hold what was drawn or recorded,
    rebuildAutomation fills the others from them.

    Threads:
    - processAutomation: the audio thread. It plays the pattern last handed over (every change of the
      pattern ends by publishing a copy, LatestSnapshot), so it never waits for a stroke, a rebuild
      or a scene load; while recording it writes the recorded step only when the pattern lock is free
      at once (a busy lock skips that block's write: the next block writes the step again). It
      allocates nothing.
    - getAutoVal, setAutomationData, rebuildAutomation, clearAutomation: any thread but the audio
      thread, under the pattern lock (re-entrant). The editor draws and clears on the message thread,
      the parameter listeners rebuild there, loadScene writes on the load/save thread.
    - recording, wasRecorded, gesturing, the last written cell, the recorded parameter and the base
      value are atomics: the message thread writes them, the audio thread reads them (and recording
      writes the last written cell there). The played position is an atomic the audio thread writes
      at the end of each block and the editor reads.
    - construction, loadScene, saveScene, getEditor: as AutoMod. The parameter listeners are
      registered through a posted call, so changes made while the modulator is being built never
      reach them. */
class SeqMod : public AutoMod,
               private juce::ChangeListener
{
public:
    static constexpr int numCells = 128;

    /** Message thread (or the owner's scene thread). */
    SeqMod();
    ~SeqMod() override;

    /** One block into state: each sample plays the pattern at its position, unipolar (0..1) while
        "Range" is off, bipolar (-1..1) while it is on; with "Sync" on the whole block plays the song
        position of the block. Then, while recording, writes or releases the recorded parameter.
        Does nothing while disabled. Audio thread. */
    void processAutomation (ModState::Ptr state) override;

    /** Restores "Steps", "Shape", "Skew", "Dest", "Amt", "Range", "Sync" and "Len" (each only when the
        record holds it), then the pattern from "autoData": its first 128 values, numbers that are not
        finite read as 0; without an "autoData" array the pattern is cleared. Returns at once when the
        calling thread has been asked to exit. Load/save thread or message thread. */
    void loadScene (juce::ValueTree record) override;

    /** Writes the six parameters, "Range" and "Sync", then "autoData" (all 128 cells). */
    void saveScene (juce::ValueTree record) override;

    juce::Component* getEditor() override;

    //==============================================================================
    /** The playback position 0..1 of a record (0 for null). Any thread; audio thread. */
    float getCurrentPercentage (const ModState* state) const noexcept;

    /** The position the last evaluated block ended at (0 before the first block), for the editor's
        play dot. The audio thread publishes it at the end of every block. Any thread. */
    float getCurrentPercentage() const noexcept { return playedPosition.load (std::memory_order_relaxed); }

    /** The pattern at a position 0..1, -1..1 (interpolated between cells). Any thread. */
    float getAutoVal (float position) const noexcept;

    /** getAutoVal's interpolation over a copy of the pattern (tryCopyPattern), so a view can read many
        positions without taking the pattern lock for each. */
    static float valueInPattern (const std::array<float, numCells>& pattern, float position) noexcept;

    /** Writes v into the key cell of the step at position. During a drawn stroke (gesturing) the key
        cells between the last written cell and this one are filled first, the short way round the
        pattern. Then the pattern is rebuilt. A value that is not finite writes nothing. Any thread but
        the audio thread. */
    void setAutomationData (float position, float v) noexcept;

    /** Recomputes every cell that is not a key cell from the key cells, "Shape", "Dest", "Amt" and
        "Skew". Any thread. */
    void rebuildAutomation() noexcept;

    /** Sets every cell to v without a rebuild (the shapes come back at the next parameter change).
        Any thread. */
    void clearAutomation (float v) noexcept;

    /** The editor's stroke is held; false ends the stroke, so the next write fills no gap. */
    void setGesturing (bool isGesturing) noexcept;
    bool isGesturing() const noexcept { return gesturing.load (std::memory_order_relaxed); }

    /** Starts recording p into the pattern (its current normalised value becomes the base value and
        "Range" turns bipolar), or with null stops recording. Message thread. */
    void setRecording (MidiParam* p);
    bool isRecording() const noexcept { return recording.load (std::memory_order_acquire); }
    MidiParam* getRecordedParam() const noexcept { return recordedParam.load (std::memory_order_acquire); }
    float getBaseValue() const noexcept { return baseValue.load (std::memory_order_relaxed); }

    void setWasRecorded (bool shouldBeMarked) noexcept { wasRecorded.store (shouldBeMarked, std::memory_order_relaxed); }
    bool getWasRecorded() const noexcept { return wasRecorded.load (std::memory_order_relaxed); }

    /** The key cell of the step at a position 0..1 for the current "Steps". Any thread. */
    int getKeyIndexForPerc (float position) const noexcept;

    int getLastWrittenCell() const noexcept { return lastWrittenCell.load (std::memory_order_relaxed); }

    /** A copy of the pattern when the pattern lock is free right now (for painting); false otherwise.
        Never waits. Any thread. */
    bool tryCopyPattern (std::array<float, numCells>& destination) const noexcept;

    /** A copy of the pattern; waits for the pattern lock. Not for the audio thread. */
    std::array<float, numCells> getPattern() const noexcept;

    /** The pattern's lock (re-entrant); hold it to read or change the pattern as one. The audio thread
        plays the published copy and only ever tries this lock, to write a recorded step. */
    const juce::CriticalSection& getPatternLock() const noexcept { return patternLock; }

    //==============================================================================
    MidiParam steps { "Steps", { 0.0f, 1.0f } };
    MidiParam shape { "Shape", { 0.0f, 1.0f } };
    MidiParam skewParam { "Skew", { 0.0f, 1.0f } };
    MidiParam dest { "Dest", { 0.0f, 1.0f } };
    MidiParam amt { "Amt", { 0.0f, 1.0f } };
    MidiParam len { "Len", { 0.0f, 1.0f } };

    enum Shape { linear = 1, bezier = 2, quad = 3, exponential = 4 };
    enum Destination { nextStep = 1, previousStep = 2, maximum = 3, minimum = 4, zero = 5 };

private:
    void setUpParameters();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The step count the pattern is divided into: "Steps" to the nearest whole number. */
    int getStepCount() const noexcept;

    /** The record's position computed from a sample count (free-running) or the song position. */
    struct Clock;
    Clock readClock() const noexcept;

    float autoValLocked (float position) const noexcept;
    void writeLocked (float position, float v) noexcept;

    /** Hands the cells to the audio thread. Call under the pattern lock after every change. */
    void publishLocked() noexcept;

    std::atomic<bool> recording { false };
    std::atomic<bool> wasRecorded { false };
    std::array<float, numCells> cells {};
    std::atomic<bool> gesturing { false };
    std::atomic<int> lastWrittenCell { -1 };
    juce::CriticalSection patternLock;
    LatestSnapshot<std::array<float, numCells>> played;
    std::atomic<MidiParam*> recordedParam { nullptr };
    std::atomic<float> baseValue { -1.0f };
    std::atomic<float> playedPosition { 0.0f };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SeqMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqMod)
};
