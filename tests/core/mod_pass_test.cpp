// What the master's modulation pass adds up and shows: which slots contribute, which are never
// evaluated, the visual buffer and the colour tint.

#include <gtest/gtest.h>

#include "core/DisplayUse.h"
#include "core/InternalPluginTestSupport.h"
#include "engine/modulation/MetaMod.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace mod_pass_test
{

using hollowtap::test::ScriptedProcessor;

namespace
{
/** A modulator of any kind that writes a constant into the first `length` samples of each block
    (the whole block when length is negative) and counts its evaluations. */
struct ConstantMod : AutoMod
{
    ConstantMod (float levelToWrite, MOD_TYPE kind = metaMod, int lengthToWrite = -1)
        : level (levelToWrite), length (lengthToWrite)
    {
        type = kind;
    }

    void processAutomation (ModState::Ptr state) override
    {
        evaluations.fetch_add (1);
        const int n = length < 0 ? state->numSamples : juce::jmin (length, state->numSamples);

        // A record is only ever grown: cut it to what this block writes, as a kind that fell behind
        // would leave it.
        state->output.resize (n);
        for (int i = 0; i < n; ++i)
            state->output.set (i, level);
    }

    float level;
    int length;
    std::atomic<int> evaluations { 0 };
};

struct PassProcessor : ScriptedProcessor
{
    explicit PassProcessor (bool master = true)
    {
        if (master)
            setAsMasterProcessor (true);
    }

    ~PassProcessor() override
    {
        stopWorkerThreads();
        setAsMasterProcessor (false);
    }

    /** Puts mod into slot index (made if missing); the records follow at the next slot edit. */
    void place (int index, AutoMod* mod)
    {
        if (getNumMods() <= index)
            setNumMods (index + 1);

        {
            const juce::ScopedLock sl (modSlots.getLock());
            modSlots.set (index, mod);
        }

        setNumMods (getNumMods()); // hands the records to the new modulators
    }
};

void runBlocks (InternalPlugin& p, int n, int blocks = 1)
{
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}
} // namespace

TEST (ModPass, OnlyEnabledKindedSlotsWithAWholeBlockOfOutputAddToAParameter)
{
    struct Row
    {
        const char* what;
        float expected;
        std::function<void (PassProcessor&, MidiParam&)> setUp;
    };

    const auto link = [] (PassProcessor& p, MidiParam& depth, int slot, AutoMod* mod, float amount)
    {
        p.place (slot, mod);
        depth.getParam()->setModScalar (slot, amount);
    };

    const Row rows[] {
        { "two slots add", 0.2f * 0.5f + 0.3f * 1.0f, [&] (auto& p, auto& d) {
              link (p, d, 0, new ConstantMod (0.5f), 0.2f);
              link (p, d, 1, new ConstantMod (1.0f), 0.3f);
          } },
        { "amount 0 adds nothing", 0.0f, [&] (auto& p, auto& d) { link (p, d, 0, new ConstantMod (1.0f), 0.0f); } },
        { "a disabled slot adds nothing", 0.0f, [&] (auto& p, auto& d) {
              auto* mod = new ConstantMod (1.0f);
              mod->enabled = false;
              link (p, d, 0, mod, 0.5f);
          } },
        { "a blank slot adds nothing, whatever its record holds", 0.0f, [&] (auto& p, auto& d) {
              link (p, d, 0, new ConstantMod (1.0f, AutoMod::blankMod), 0.5f);
          } },
        { "a record shorter than the block adds nothing", 0.25f, [&] (auto& p, auto& d) {
              link (p, d, 0, new ConstantMod (1.0f, AutoMod::metaMod, 100), 0.5f);
              link (p, d, 1, new ConstantMod (0.5f), 0.5f);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        PassProcessor p;
        p.prepareToPlay (48000.0, 512);
        auto& depth = *p.getParameterByName ("Depth");
        row.setUp (p, depth);

        runBlocks (p, 512);
        EXPECT_NEAR (depth.getModValue(), row.expected, 1.0e-6f);
    }
}

TEST (ModPass, ANonFiniteBlockOfAModulatorCountsAsNoModulationAndTheNextBlockIsNormal)
{
    PassProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto& depth = *p.getParameterByName ("Depth");

    auto* faulty = new ConstantMod (std::numeric_limits<float>::quiet_NaN());
    auto* steady = new ConstantMod (0.5f);
    auto* unassigned = new ConstantMod (std::numeric_limits<float>::infinity());
    p.place (0, faulty);
    p.place (1, steady);
    p.place (2, unassigned);
    depth.getParam()->setModScalar (0, 0.4f);
    depth.getParam()->setModScalar (1, 0.2f);
    depth.getParam()->setModScalar (2, 0.0f);

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        faulty->level = bad;
        runBlocks (p, 512);
        EXPECT_NEAR (depth.getModValue(), 0.2f * 0.5f, 1.0e-6f) << bad;

        // The parameter still follows its host.
        depth.updateValue (0.25f, true, 0.0);
        runBlocks (p, 512);
        EXPECT_TRUE (std::isfinite (depth.getParam()->getValue()));
        EXPECT_NEAR (depth.getValue(), 0.25f, 1.0e-6f);

        faulty->level = 0.5f;
        runBlocks (p, 512);
        EXPECT_NEAR (depth.getModValue(), 0.4f * 0.5f + 0.2f * 0.5f, 1.0e-6f);
    }
}

TEST (ModPass, MidiModulatorsAndSubProcessorsAreNeverEvaluated)
{
    auto* midi = new ConstantMod (1.0f, AutoMod::midiMod);
    auto* inSub = new ConstantMod (1.0f);
    AutoMod::Ptr keepMidi (midi), keepSub (inSub);

    PassProcessor master;
    master.prepareToPlay (48000.0, 256);
    master.place (0, midi);
    master.getParameterByName ("Depth")->getParam()->setModScalar (0, 1.0f);

    PassProcessor sub (false);
    sub.prepareToPlay (48000.0, 256);
    sub.place (0, inSub);
    sub.getParameterByName ("Depth")->getParam()->setModScalar (0, 1.0f);

    runBlocks (master, 256, 3);
    runBlocks (sub, 256, 3);

    EXPECT_EQ (midi->evaluations.load(), 0);
    EXPECT_EQ (inSub->evaluations.load(), 0);
    EXPECT_EQ (master.getParameterByName ("Depth")->getModValue(), 0.0f);
    EXPECT_EQ (sub.getParameterByName ("Depth")->getModValue(), 0.0f);
}

TEST (ModPass, TheVisualBufferShowsEachSampleAndTheColourMovesTowardTheModulatorEachBlock)
{
    PassProcessor p;
    p.prepareToPlay (48000.0, 4096);
    auto& depth = *p.getParameterByName ("Depth");
    ASSERT_EQ (depth.getModColour(), juce::Colours::white);

    p.setMod (0, AutoMod::metaMod);
    auto& meta = dynamic_cast<MetaMod&> (*p.getMod (0));
    meta.meta.setParamValue (50.0f);
    depth.getParam()->setModScalar (0, 0.4f);

    std::vector<float> shown (ParameterValueObject::modBufferSize + 10, -1.0f);

    // Only an open editor of the master shows the modulation (checked at the end).
    std::optional<DisplayUse> editor (std::in_place, &p);
    runBlocks (p, 512);
    ASSERT_EQ (depth.getParam()->copyVisualModBuffer (shown.data(), 512), 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (shown[(size_t) i], 0.4f * 0.5f, 1.0e-6f) << i;

    // Each block moves the colour by |0.4 x 0.5| x 0.4 = 0.08 of the remaining way (within the 8-bit
    // rounding of a colour channel).
    const auto target = meta.colour;
    auto before = juce::Colours::white;
    const auto expectOneStep = [&] (int block)
    {
        const auto c = depth.getModColour();
        const auto step = [] (int from, int to) { return from + (to - from) * 0.08; };
        EXPECT_NEAR (c.getRed(), step (before.getRed(), target.getRed()), 1.5) << block;
        EXPECT_NEAR (c.getGreen(), step (before.getGreen(), target.getGreen()), 1.5) << block;
        EXPECT_NEAR (c.getBlue(), step (before.getBlue(), target.getBlue()), 1.5) << block;
        before = c;
    };
    expectOneStep (1);

    // A 4096-sample block fills the whole 2048-sample buffer and no more.
    runBlocks (p, 4096);
    expectOneStep (2);
    ASSERT_EQ (depth.getParam()->copyVisualModBuffer (shown.data(), (int) shown.size()), ParameterValueObject::modBufferSize);
    for (int i = 0; i < ParameterValueObject::modBufferSize; ++i)
        ASSERT_NEAR (shown[(size_t) i], 0.2f, 1.0e-6f) << i;

    for (int block = 3; block <= 10; ++block)
    {
        runBlocks (p, 256);
        expectOneStep (block);
    }
    EXPECT_NE (depth.getModColour(), juce::Colours::white);

    // With the editor closed the modulation still runs but nothing is copied for a display.
    editor.reset();
    meta.meta.setParamValue (100.0f);
    runBlocks (p, 256);
    EXPECT_NEAR (depth.getParam()->getModValue(), 0.4f, 1.0e-6f);
    EXPECT_NEAR (depth.getParam()->getVisualModValue(), 0.2f, 1.0e-6f);
    depth.getParam()->copyVisualModBuffer (shown.data(), 256);
    EXPECT_NEAR (shown[0], 0.2f, 1.0e-6f);
}

} // namespace mod_pass_test
