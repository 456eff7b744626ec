#include "engine/modulation/ModFactory.h"

#include "engine/modulation/CurveMod.h"
#include "engine/modulation/MetaMod.h"
#include "engine/modulation/MidiMod.h"
#include "engine/modulation/PendingKindMod.h"

AutoMod::Ptr createModulator (int kind)
{
    switch (kind)
    {
        case AutoMod::blankMod:
            return AutoMod::Ptr (new AutoMod());

        case AutoMod::metaMod:
            return AutoMod::Ptr (new MetaMod());

        case AutoMod::curveMod:
            return AutoMod::Ptr (new CurveMod());

        case AutoMod::midiMod:
            return AutoMod::Ptr (new MidiMod());

        case AutoMod::lfoMod:
        case AutoMod::envFollowerMod:
        case AutoMod::adsrMod:
        case AutoMod::stepSeqMod:
            return AutoMod::Ptr (new PendingKindMod (static_cast<AutoMod::MOD_TYPE> (kind)));

        default:
            return nullptr;
    }
}
