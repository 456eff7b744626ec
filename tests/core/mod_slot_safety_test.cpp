// Modulator slots changing while blocks run: records that change hands, what dies where, and what the
// audio thread allocates.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "engine/modulation/MetaMod.h"
#include "support/MessagePump.h"

#include <atomic>
#include <thread>

namespace mod_slot_safety_test
{

using hollowtap::test::AudioThreadRun;
using hollowtap::test::DyingMod;
using hollowtap::test::ScriptedProcessor;
using hollowtap::test::SlotProcessor;

namespace
{
// Reuses the caller's buffer: the last argument of setSize keeps the memory already held when a
// block is no larger. Old samples may remain in it, so audio and MIDI are both cleared before the
// block runs.
void runBlock (InternalPlugin& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n)
{
    buffer.setSize (2, n, false, false, true);
    buffer.clear();
    midi.clear();
    p.processBlock (buffer, midi);
}

// Each call moves the processor on by one 512-sample block before reading the modulation, so
// calling this in a loop or a wait condition is what makes time pass for the modulators.
float modulationAfterOneBlock (InternalPlugin& p, MidiParam& param)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    runBlock (p, buffer, midi, 512);
    return param.getModValue();
}
} // namespace

TEST (ModSlots, ARecordGivenToAnotherModulatorStartsEmpty)
{
    SlotProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto& depth = *p.getParameterByName ("Depth");

    p.setMod (0, AutoMod::metaMod);
    dynamic_cast<MetaMod&> (*p.getMod (0)).meta.setParamValue (50.0f);
    depth.getParam()->setModScalar (0, 1.0f);
    // The meta modulator at 50 % gives 0.5 and the amount is 1, hence 0.5. The slot's record now
    // holds non-zero samples that the next modulator could inherit.
    EXPECT_NEAR (modulationAfterOneBlock (p, depth), 0.5f, 1.0e-6f);

    // An envelope that has not been triggered writes nothing: the meta output must not carry on.
    p.setMod (0, AutoMod::adsrMod);
    EXPECT_EQ (modulationAfterOneBlock (p, depth), 0.0f);
    // One active state shows that the envelope did receive a record, so the zero above is not down
    // to a modulator left without one.
    EXPECT_EQ (p.getMod (0)->getNumActiveStates(), 1);
}

TEST (ModSlots, AnEnvelopeReplacingARunningLfoLeavesTheParameterStillUntilItTriggers)
{
    SlotProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto& depth = *p.getParameterByName ("Depth");
    depth.getParam()->setModScalar (0, 1.0f);

    // The LFO plays once its wave tables, built off the audio thread, are in.
    p.setMod (0, AutoMod::lfoMod);
    // The condition runs a block on each try, so the wait itself drives the LFO until its first
    // non-zero output.
    ASSERT_TRUE (hollowtap::test::pumpUntil ([&] { return modulationAfterOneBlock (p, depth) != 0.0f; }, 20000))
        << "the LFO runs";

    p.setMod (0, AutoMod::adsrMod);
    for (int block = 0; block < 5; ++block)
        EXPECT_EQ (modulationAfterOneBlock (p, depth), 0.0f) << block;
}

TEST (ModSlots, RemovingASlotLeavesAmountsPastTheSlotCountAlone)
{
    ScriptedProcessor p;
    auto* value = p.getParameterByName ("Depth")->getParam();
    p.setNumMods (3);

    // Amounts 0.1 to 0.5 go into positions 0 to 4, though only slots 0 to 2 exist. Removing slot 0
    // shifts 0.2 and 0.3 down and empties position 2, but must not pull 0.4 into it.
    for (int i = 0; i < 5; ++i)
        value->setModScalar (i, 0.1f * (float) (i + 1));

    p.removeMod (0);
    EXPECT_FLOAT_EQ (value->getModScalar (0), 0.2f);
    EXPECT_FLOAT_EQ (value->getModScalar (1), 0.3f);
    EXPECT_FLOAT_EQ (value->getModScalar (2), 0.0f) << "the old last position is emptied";
    EXPECT_FLOAT_EQ (value->getModScalar (3), 0.4f) << "positions without a slot keep theirs";
    EXPECT_FLOAT_EQ (value->getModScalar (4), 0.5f);
}

TEST (ModSlotThread, SlotEditsWhileBlocksRunNeitherDestroyNorAllocateOnTheAudioThread)
{
    SlotProcessor p;
    p.prepareToPlay (48000.0, 4096);

    // Gives every published parameter that has a value object an amount in the first eight
    // positions, so the pass has modulation to add up whichever modulators the edits put there.
    for (int i = 0; i < p.getNumPublishedParams(); ++i)
        if (auto* param = p.getPublishedParam (i); param != nullptr && param->getParam() != nullptr)
            for (int j = 0; j < 8; ++j)
                param->getParam()->setModScalar (j, 0.1f);

    p.setNumMods (1);
    for (int kind = 1; kind < AutoMod::numModTypes; ++kind)
        p.addMod (AutoMod::MOD_TYPE (kind));

    // A default thread id stands for no thread, which lets the checks at the end tell "never
    // destroyed" from "destroyed on the wrong thread".
    std::atomic<std::thread::id> testModDiedOn {};
    p.placeInSlot (0, new DyingMod (testModDiedOn));
    p.setMod (1, AutoMod::metaMod); // any edit hands the records over

    AudioThreadRun audio (p);

    // The fixed seed repeats the same choices on each run; how they interleave with the blocks
    // still varies.
    juce::Random random (26);
    for (int edit = 0; edit < 600; ++edit)
    {
        const int n = p.getNumMods();
        const auto kind = AutoMod::MOD_TYPE (random.nextInt (AutoMod::numModTypes));

        // Adding stops at 12 slots and random removal at 2. With the extra removal at edit 300 the
        // count can fall to 1 but not to 0, so nextInt (n) has a valid range.
        switch (random.nextInt (3))
        {
            case 0:  if (n < 12) p.addMod (kind); break;
            case 1:  p.setMod (random.nextInt (n), kind); break;
            default: if (n > 2) p.removeMod (random.nextInt (n)); break;
        }

        // The test modulator stays in slot 0 until an edit replaces or removes it. If a random
        // edit has already done so, this removes whatever took its place.
        if (edit == 300)
            p.removeMod (0); // the test modulator's last slot reference
    }

    // The blocks must have run among the edits before the thread stops.
    EXPECT_TRUE (audio.waitForMoreBlocks (20, 30000));
    // The thread is stopped first so that no block is running while the records, the thread ids
    // and the allocation count are compared.
    audio.stop();

    EXPECT_EQ (p.getNumModStates(), p.getNumMods());
    EXPECT_NE (testModDiedOn.load(), std::thread::id {}) << "the removed test modulator is gone";
    EXPECT_NE (testModDiedOn.load(), audio.getThreadId());

    EXPECT_EQ (audio.allocationsAfterWarmUp(), 0u);
}

TEST (ModSlots, TheModulationPassKeepsInversionRangesGridsAndWholeNumbers)
{
    struct Case
    {
        const char* what;
        bool inverted, integerOnly;
        // The host value and the modulation are fractions of the 0 to 100 range; the current range
        // and the expected result are in the parameter's own units. An interval of 0 means no
        // grid.
        float interval, hostValue, modulation, rangeStart, rangeEnd, expected;
    };

    // Inversion comes before modulation: 0.8 becomes 0.2, plus 0.1 gives 30. The current range
    // clips and does not rescale: 0.9 is 90, cut to 80, where rescaling into 20 to 80 would give
    // 74. On the grid of 10, 0.4 + 0.12 is 52 and snaps to 50.
    const Case cases[] {
        { "inverted", true, false, 0.0f, 0.8f, 0.0f, 0.0f, 100.0f, 20.0f },
        { "inverted and modulated", true, false, 0.0f, 0.8f, 0.1f, 0.0f, 100.0f, 30.0f },
        { "held in the current range", false, false, 0.0f, 0.9f, 0.0f, 20.0f, 80.0f, 80.0f },
        { "modulated past the current range", false, false, 0.0f, 0.7f, 0.2f, 20.0f, 80.0f, 80.0f },
        { "snapped to the grid", false, false, 10.0f, 0.4f, 0.12f, 0.0f, 100.0f, 50.0f },
        { "whole numbers truncated", false, true, 0.0f, 0.5f, 0.005f, 0.0f, 100.0f, 50.0f },
        { "limited to the full range", false, false, 0.0f, 0.9f, 0.4f, 0.0f, 100.0f, 100.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SlotProcessor p;
        auto* param = p.addParam (new MidiParam ("Amount", { 0.0f, 100.0f, c.interval }));
        p.initParams();
        p.prepareToPlay (48000.0, 512);

        // A meta modulator at 100 % gives 1, so the slot's amount is the modulation.
        p.setMod (0, AutoMod::metaMod);
        dynamic_cast<MetaMod&> (*p.getMod (0)).meta.setParamValue (100.0f);
        param->getParam()->setModScalar (0, c.modulation);

        param->setInverted (c.inverted);
        param->getParam()->setIntegerOnly (c.integerOnly);
        param->getParam()->setCurrentRangeOf (QuantizeType::none, { c.rangeStart, c.rangeEnd });
        param->setValue (c.hostValue);

        // Several blocks show that the modulation is applied afresh to the host value. If it piled
        // up, the second case would reach 50 after three blocks instead of staying at 30.
        for (int block = 0; block < 3; ++block)
            modulationAfterOneBlock (p, *param);

        EXPECT_NEAR (param->getParamValue(), c.expected, 1.0e-3f);
    }
}

TEST (ModSlots, AMidiModulatorMadeInAMiddleBlankSlotIsTheOneBoundAndLinked)
{
    ScriptedProcessor p;
    auto* depth = p.getParameterByName ("Depth");
    p.setNumMods (3);
    p.setMod (0, AutoMod::metaMod);
    p.setMod (2, AutoMod::lfoMod);

    // The slots are meta, blank, LFO. The MIDI modulator takes the blank slot 1 and then moves to
    // the end, so its binding and its amount of 1 must move with it to position 2.
    auto made = p.getOrCreateModForBase (AutoMod::midiMod, depth);
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getType(), AutoMod::midiMod);
    EXPECT_EQ (made->baseParam.get(), depth);
    EXPECT_EQ (p.getMod (2), made) << "it moved to the last slot";
    EXPECT_EQ (p.getMod (1)->baseParam.get(), nullptr) << "the slot that moved into its place stays unbound";
    EXPECT_FLOAT_EQ (depth->getParam()->getModScalar (2), 1.0f);
    EXPECT_FLOAT_EQ (depth->getParam()->getModScalar (1), 0.0f);
}

} // namespace mod_slot_safety_test
