#pragma once

#include "engine/modulation/AutoMod.h"

/** Stands in for a modulator kind whose engine is not part of this build. It keeps its kind and the
    slot record it was restored from, properties and children alike, and writes that record back
    unchanged, so restoring and re-saving a state never rewrites or loses the slot. It produces no
    output, so the owner never applies it.

    Threads: as AutoMod. loadScene (scene thread) and saveScene (message or host thread) share the
    stored record under a lock of its own; the audio thread never touches it. */
class PendingKindMod : public AutoMod
{
public:
    /** Message thread (or the owner's scene thread). */
    explicit PendingKindMod (MOD_TYPE kind);
    ~PendingKindMod() override;

    /** Nothing: the kind has no engine here. Audio thread. */
    void processAutomation (ModState::Ptr) override {}

    /** Replaces the stored record by a deep copy of this one. */
    void loadScene (juce::ValueTree record) override;

    /** Writes the stored properties (with "modType" this modulator's kind) and copies of the stored
        children into record. */
    void saveScene (juce::ValueTree record) override;

private:
    juce::CriticalSection recordLock;
    juce::ValueTree storedRecord;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingKindMod)
};
