#pragma once

#include "engine/modulation/AutoMod.h"
#include "engine/modulation/Curve.h"

#include <atomic>

/** The MIDI modulator: a transfer curve (the identity at first) that maps a MIDI-derived input value,
    given as the record's inputLevel in 0..1, to the modulation value, held over the block. midiType
    names the source the owner is to feed it from; it does not enter the computation.

    The kind is only restored from scenes, and the processor's modulation pass does not evaluate it,
    so nothing feeds it a source yet.

    Threads: processAutomation on the audio thread, where it takes only the curve's lock once per block
    and never allocates for blocks up to ModState::reservedSamples. midiType is an atomic; the curve is
    edited on the message thread and loaded on the load/save thread. The curve listener is registered
    on the message thread (posted there when built elsewhere). */
class MidiMod : public AutoMod,
                private juce::ChangeListener
{
public:
    /** The sources, in the editor's button order. */
    enum MidiType : juce::int32
    {
        velocity = 0,
        aftertouch = 1,
        mpeX = 2,
        mpeY = 3,
        note = 4,
        release = 5
    };

    static constexpr int numMidiTypes = 6;

    /** The processor's slot list, which the editor searches for the MIDI modulators of each source. */
    using ModList = juce::ReferenceCountedArray<AutoMod, juce::CriticalSection>;

    /** Velocity, without a slot list. Any thread but the audio thread. */
    MidiMod();

    /** A modulator of the given source handed the processor's slot list (not owned). */
    MidiMod (MidiType source, const ModList* modulators);

    ~MidiMod() override;

    /** Writes the curve's value at the record's inputLevel into every output value. Audio thread. */
    void processAutomation (ModState::Ptr state) override;

    /** Restores "midiType" (0 when missing or outside 0..5) and, when the record has a "curve" child,
        the curve. */
    void loadScene (juce::ValueTree record) override;

    /** Writes "midiType", then a "curve" child with the curve's scene. */
    void saveScene (juce::ValueTree record) override;

    /** The editor on this modulator and its slot list (none outside a processor). */
    juce::Component* getEditor() override;

    Curve& getCurve() noexcept { return curve; }

    MidiType getMidiType() const noexcept { return midiType.load (std::memory_order_relaxed); }
    void setMidiType (MidiType source) noexcept { midiType.store (source, std::memory_order_relaxed); }

    /** Message thread (the owner hands its list over right after construction). */
    const ModList* getModList() const noexcept { return modList; }
    void setModList (const ModList* modulators) noexcept { modList = modulators; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Curve curve;
    std::atomic<MidiType> midiType { velocity };
    const ModList* modList = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMod)
};
