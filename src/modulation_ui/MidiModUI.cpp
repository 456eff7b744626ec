#include "modulation_ui/MidiModUI.h"

MidiModUI::MidiModUI (const MidiMod::ModList* modulators)
    : modList (modulators)
{
    setSize (400, 400);
}

MidiModUI::~MidiModUI() = default;
