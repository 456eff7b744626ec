/*
 * Turns a stored kind number into a newly allocated modulator, held by a counted pointer from the
 * start.
 */
#include "engine/modulation/ModFactory.h"

#include "engine/modulation/ADSRMod.h"
#include "engine/modulation/EnvFollMod.h"
#include "engine/modulation/CurveMod.h"
#include "engine/modulation/MetaMod.h"
#include "engine/modulation/MidiMod.h"
#include "engine/modulation/SeqMod.h"
#include "engine/modulation/WaveGenMod.h"

AutoMod::Ptr createModulator (int kind)
{
    switch (kind)
    {
        case AutoMod::blankMod:
            // Even a blank slot gets an object, so null is left to mean an unknown kind.
            return AutoMod::Ptr (new AutoMod());

        case AutoMod::lfoMod:
            return AutoMod::Ptr (new WaveGenMod());

        case AutoMod::metaMod:
            return AutoMod::Ptr (new MetaMod());

        case AutoMod::curveMod:
            return AutoMod::Ptr (new CurveMod());

        case AutoMod::midiMod:
            // Built without a slot list: getModList() returns null until setModList is called.
            return AutoMod::Ptr (new MidiMod());

        case AutoMod::envFollowerMod:
            return AutoMod::Ptr (new EnvFollMod());

        case AutoMod::adsrMod:
            return AutoMod::Ptr (new ADSRMod());

        case AutoMod::stepSeqMod:
            return AutoMod::Ptr (new SeqMod());

        default:
            // Reached by -1 or 8, for example; callers must check before dereferencing.
            return nullptr;
    }
}
