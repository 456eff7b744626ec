#pragma once

#include "engine/modulation/AutoMod.h"

/** Creates a modulator of a kind 0..7 (AutoMod::MOD_TYPE): 0 the blank AutoMod, 1 WaveGenMod,
    5 MetaMod, and for the kinds without an engine in this build a stand-in that keeps their slot
    records unchanged. Returns null for any other value, so an untrusted "modType" can be passed
    straight in. Message thread, or the owner's scene thread. */
AutoMod::Ptr createModulator (int kind);
