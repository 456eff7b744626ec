#pragma once

#include "engine/modulation/AutoMod.h"
#include "engine/modulation/WaveGenerator.h"

#include <memory>

/** The LFO: reads one of the six band-limited shapes of a WaveGenerator at a rate in hertz, or in
    measures per cycle while "Freq" is beat-quantised, free-running or locked to the song position,
    and writes one block of modulation values per evaluation.

    Output per sample: (wave + u) * 0.5 * Amp / 100, where u is 1 while "Range" is off (unipolar,
    0 .. Amp) and 0 while it is on (bipolar, -Amp/2 .. Amp/2). The tables already hold the skewed
    shape and the read angle is skewed once more, so "Skew" bends the wave twice; saved sounds rely on
    that. "Offset" is stored and restored and changes nothing.

    Free-running, each slot's record carries its phase from block to block in lastValue; with "Sync"
    on the phase is taken from the shared transport at the start of every block.

    Threads:
    - processAutomation: the audio thread. It reads the parameters, the shared transport and the
      generator's tables without waiting or allocating; the only lock it touches is updateQueue's
      try-lock.
    - construction, the parameter listeners (calculateAngleDelta and the generator settings they
      write), loadScene and saveScene: the message thread, or the load/save thread for construction
      and scenes. The listeners are registered through a posted call, so changes made while the
      modulator is being built never reach them. */
class WaveGenMod : public AutoMod,
                   private juce::ChangeListener
{
public:
    /** Message thread (or the owner's scene thread). */
    WaveGenMod();
    ~WaveGenMod() override;

    /** One block into state (see the class description). Does nothing while disabled or while the
        shared sample rate is not positive. Audio thread. */
    void processAutomation (ModState::Ptr state) override;

    /** Gives the generator the angle per sample of the current rate; nothing while the shared sample
        rate is 0. A "Freq" that is not counted in measures shows "Hz". */
    void calculateAngleDelta();

    /** Restores "Freq", "Amp", "Offset", "Phase", "Skew", "Range" and "Sync" (each only when the record
        holds it), then the generator from the record's "WaveGenProcessor" child when there is one,
        else from the record itself. "Loop Mode" is not part of the LFO's scene. */
    void loadScene (juce::ValueTree record) override;

    /** Writes "Freq", "Amp", "Skew", "Phase", "Offset", "Range" and "Sync", then the generator's
        settings, into the record. */
    void saveScene (juce::ValueTree record) override;

    juce::Component* getEditor() override;

    /** The LFO's wave engine, shared with its editor's graph. */
    std::shared_ptr<WaveGenerator> getGenerator() const noexcept { return generator; }

    /** True while the units of "Freq" read "meas": it counts measures per cycle. Any thread. */
    bool freqCountsMeasures() const noexcept;

    /** The rate in hertz for the current transport: "Freq" itself, or its measures per cycle at the
        transport's tempo (120 when it reports none) and beats per measure. Any thread. */
    float getFrequencyHz() const noexcept;

    std::shared_ptr<WaveGenerator> generator;

    MidiParam freq { "Freq", { 0.0f, 1.0f } };
    MidiParam amp { "Amp", { 0.0f, 1.0f } };
    MidiParam offset { "Offset", { 0.0f, 1.0f } };
    MidiParam phase { "Phase", { 0.0f, 1.0f } };
    MidiParam skewParam { "Skew", { 0.0f, 1.0f } };

private:
    void setUpParameters();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The phase at the start of a block with "Sync" on, for a rate of f hertz. */
    float syncedPhase (float f) const noexcept;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenMod)
};
