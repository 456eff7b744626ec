#pragma once

#include "core/shared_state_fixture.h"
#include "engine/modulation/AutoMod.h"

namespace hollowtap::test
{
/** A fresh process's shared state for modulators evaluated directly, as the owner's block pass
    would: a record registered with the modulator, the block's level and length, the shared rate. */
struct ModulatorTest : SharedStateTest
{
    using ModState = AutoMod::ModState;

    juce::SharedResourcePointer<MySharedData> shared;

    void setRate (double rate) { shared->setSampleRateAndBlockSize (rate, 512); }

    static ModState::Ptr registeredRecord (AutoMod& mod)
    {
        auto record = ModState::create();
        mod.addState (record);
        return record;
    }

    static void runBlock (AutoMod& mod, const ModState::Ptr& record, float level, int numSamples)
    {
        record->inputLevel = level;
        record->numSamples = numSamples;
        mod.processAutomation (record);
    }
};
} // namespace hollowtap::test
