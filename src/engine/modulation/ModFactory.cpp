#include "engine/modulation/ModFactory.h"

#include "engine/modulation/MetaMod.h"
#include "engine/modulation/PendingKindMod.h"
#include "engine/modulation/SeqMod.h"
#include "engine/modulation/WaveGenMod.h"

AutoMod::Ptr createModulator (int kind)
{
    switch (kind)
    {
        case AutoMod::blankMod:
            return AutoMod::Ptr (new AutoMod());

        case AutoMod::lfoMod:
            return AutoMod::Ptr (new WaveGenMod());

        case AutoMod::metaMod:
            return AutoMod::Ptr (new MetaMod());

        case AutoMod::stepSeqMod:
            return AutoMod::Ptr (new SeqMod());

        case AutoMod::envFollowerMod:
        case AutoMod::adsrMod:
        case AutoMod::curveMod:
        case AutoMod::midiMod:
            return AutoMod::Ptr (new PendingKindMod (static_cast<AutoMod::MOD_TYPE> (kind)));

        default:
            return nullptr;
    }
}
