#pragma once

#include "engine/modulation/AutoMod.h"

/** Creates a modulator of a kind 0..7 (AutoMod::MOD_TYPE): 0 the blank AutoMod, 1 WaveGenMod,
    2 EnvFollMod, 3 ADSRMod, 4 SeqMod, 5 MetaMod, 6 CurveMod, 7 MidiMod. Returns null for any other
    value, so an untrusted "modType" can be passed straight in. Message thread, or the owner's scene
    thread. */
AutoMod::Ptr createModulator (int kind);
