#pragma once

#include "engine/modulation/AutoMod.h"

/** The meta (macro) modulator: one knob, "Meta" (-100 .. 100 %), whose value / 100 is the output of
    every sample of the block; each linked parameter follows it by its own amount.

    Unlike the other kinds it fills its record even while disabled (the owner does not apply disabled
    slots), and it saves "Meta" in its slot record so a restored state keeps the knob where it was.

    Threads: as AutoMod; processAutomation on the audio thread. */
class MetaMod : public AutoMod,
                private juce::ChangeListener
{
public:
    /** Message thread (or the owner's scene thread). */
    MetaMod();
    ~MetaMod() override;

    /** Writes "Meta" / 100 into the first numSamples output values and hands the record to the
        display. Audio thread. */
    void processAutomation (ModState::Ptr state) override;

    /** Restores "Meta" when the record holds it; a record without it (states saved before the value
        was stored) leaves the knob as it is and the record unchanged. */
    void loadScene (juce::ValueTree record) override;
    void saveScene (juce::ValueTree record) override;

    juce::Component* getEditor() override;

    MidiParam meta { "Meta", { 0.0f, 1.0f } };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaMod)
};
