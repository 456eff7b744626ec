#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/MidiMod.h"

/** The MIDI modulators' editor, working on the processor's slot list (null when the modulator was
    built without one). For now a placeholder; the source buttons and the transfer curve come with the
    modulation editors.

    Threads: message thread only. */
class MidiModUI : public juce::Component
{
public:
    explicit MidiModUI (const MidiMod::ModList* modulators);
    ~MidiModUI() override;

    const MidiMod::ModList* getModList() const noexcept { return modList; }

private:
    const MidiMod::ModList* modList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModUI)
};
