// The processor's modulator slots: positions, the MIDI modulator's place and the amounts that follow
// their slots.

#include <gtest/gtest.h>

#include <cmath>

#include "core/InternalPluginTestSupport.h"
#include "support/MessagePump.h"

namespace mod_slots_test
{

using hollowtap::test::ScriptedProcessor;

namespace
{
// The slot kinds in position order, as plain integers so that a whole layout can be compared, and
// printed on failure, in one expectation.
std::vector<int> kinds (const InternalPlugin& p)
{
    std::vector<int> result;
    for (int i = 0; i < p.getNumMods(); ++i)
        result.push_back ((int) p.getMod (i)->getType());
    return result;
}

// Counts delivered callbacks, not changes: a ChangeBroadcaster posts its message asynchronously
// and may merge several changes into one. Tests therefore pump messages before reading the count
// and expect at least one, not an exact number.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST (ModSlots, ANewProcessorHasOneBlankSlotAndItsRecord)
{
    ScriptedProcessor p;
    EXPECT_EQ (kinds (p), std::vector<int> { AutoMod::blankMod });
    EXPECT_EQ (p.getNumModStates(), 1);
}

TEST (ModSlots, SlotModulatorsTakeTheProcessesNextColourSoTheEleventhRepeatsTheFirstsHue)
{
    // Hues wrap at 1, so the forward step is taken modulo one turn: from 0.95 to 0.05 the
    // difference is -0.9, and adding 1 gives 0.1.
    const auto hueStep = [] (juce::Colour from, juce::Colour to)
    { return std::fmod (to.getHue() - from.getHue() + 1.0f, 1.0f); };

    ScriptedProcessor p;
    std::vector<juce::Colour> colours;

    // Made one after another in slots, with nothing else made in between: a tenth of a turn each.
    for (int i = 0; i < 11; ++i)
    {
        // The kinds alternate because setting a slot to the kind it already has changes nothing,
        // and no new modulator would take a colour.
        p.setMod (0, i % 2 == 0 ? AutoMod::lfoMod : AutoMod::adsrMod);
        colours.push_back (p.getMod (0)->getColour());
    }

    for (size_t i = 1; i < colours.size(); ++i)
        EXPECT_NEAR (hueStep (colours[i - 1], colours[i]), 0.1f, 0.01f) << "modulator " << i;

    // Ten steps of a tenth add up to one full turn.
    EXPECT_NEAR (colours[10].getHue(), colours[0].getHue(), 0.01f) << "the eleventh repeats the first";

    // A state loaded again makes new modulators: their colours go on from the counter, not from
    // the slot they land in.
    hollowtap::test::SceneProcessor saved;
    saved.setNumMods (2);
    saved.setMod (0, AutoMod::lfoMod);
    saved.setMod (1, AutoMod::lfoMod);
    const auto state = hollowtap::test::hostStateOf (saved);

    hollowtap::test::SceneProcessor loaded;
    // The counter is shared by the whole process, so only its growth means anything. It is read
    // after the new processor is built, leaving out what its construction took.
    const auto before = AutoMod::getModIndex();
    hollowtap::test::restoreHostState (loaded, state);
    // The restored state may not be in place when the restore call returns, so the slots are
    // looked at only after this wait.
    ASSERT_TRUE (hollowtap::test::waitUntilSceneApplied (loaded));
    ASSERT_EQ (loaded.getNumMods(), 2);
    EXPECT_GE (AutoMod::getModIndex(), before + 2.0f);
    EXPECT_NEAR (hueStep (loaded.getMod (0)->getColour(), loaded.getMod (1)->getColour()), 0.1f, 0.01f);
}

TEST (ModSlots, TheMidiModulatorAlwaysStaysInTheLastSlot)
{
    ScriptedProcessor p;
    p.addMod (AutoMod::midiMod);
    EXPECT_EQ (kinds (p), (std::vector<int> { AutoMod::blankMod, AutoMod::midiMod })) << "kind 7 appends";

    // The LFO goes in at position 1 and pushes the MIDI modulator from 1 to 2.
    p.addMod (AutoMod::lfoMod);
    EXPECT_EQ (kinds (p), (std::vector<int> { AutoMod::blankMod, AutoMod::lfoMod, AutoMod::midiMod })) << "others go before it";

    EXPECT_EQ (p.addMod (AutoMod::MOD_TYPE (8)), nullptr) << "an unknown kind makes nothing";
    EXPECT_EQ (p.getNumMods(), 3);

    // A MIDI modulator set into a middle slot moves to the end; the slots behind it move down.
    ScriptedProcessor q;
    q.setNumMods (3);
    q.setMod (1, AutoMod::metaMod);
    q.setMod (2, AutoMod::lfoMod);
    // The slots are blank, meta, LFO. The MIDI modulator replaces the blank one and moves to the
    // end, so the count stays at three and each slot still has a record.
    q.setMod (0, AutoMod::midiMod);
    EXPECT_EQ (kinds (q), (std::vector<int> { AutoMod::metaMod, AutoMod::lfoMod, AutoMod::midiMod }));
    EXPECT_EQ (q.getNumModStates(), 3);
}

TEST (ModSlots, RemovingASlotMovesTheLaterAmountsDownAndNeverRemovesTheLastSlot)
{
    ScriptedProcessor p;
    auto* value = p.getParameterByName ("Depth")->getParam();

    p.setNumMods (3);
    value->setModScalar (0, 0.1f);
    value->setModScalar (1, 0.2f);
    value->setModScalar (2, 0.3f);

    // Amounts 0.1, 0.2, 0.3 become 0.1, 0.3, 0: each amount stays with its modulator, and the
    // position left over is emptied so that a slot added later does not inherit it.
    p.removeMod (1);
    EXPECT_EQ (p.getNumMods(), 2);
    EXPECT_FLOAT_EQ (value->getModScalar (0), 0.1f);
    EXPECT_FLOAT_EQ (value->getModScalar (1), 0.3f);
    EXPECT_FLOAT_EQ (value->getModScalar (2), 0.0f);

    p.removeMod (1);
    p.setMod (0, AutoMod::metaMod);
    // With one slot left, removal keeps the slot, turns its modulator blank and clears the amount.
    p.removeMod (0);
    EXPECT_EQ (kinds (p), std::vector<int> { AutoMod::blankMod }) << "the only slot is blanked in place";
    EXPECT_FLOAT_EQ (value->getModScalar (0), 0.0f);
}

TEST (ModSlots, SlotCountsAreCappedAtTheSlotMaximum)
{
    ScriptedProcessor p;
    p.setNumMods (1000);
    EXPECT_EQ (p.getNumMods(), maxModSlots);
    EXPECT_EQ (p.addMod (AutoMod::metaMod), nullptr);
    // Unlike removeMod, setting the count directly can leave no slots at all, and the records go
    // with them.
    p.setNumMods (0);
    EXPECT_EQ (p.getNumMods(), 0);
    EXPECT_EQ (p.getNumModStates(), 0);
}

TEST (ModSlots, GetOrCreateModForBaseReusesBlankSlotsAndBindsThem)
{
    ScriptedProcessor p;
    auto* depth = p.getParameterByName ("Depth");
    auto* mix = p.getParameterByName ("Mix");

    auto first = p.getOrCreateModForBase (AutoMod::metaMod, depth);
    EXPECT_EQ (p.getNumMods(), 1) << "the blank slot was used";
    EXPECT_EQ (first->baseParam.get(), depth);
    EXPECT_FLOAT_EQ (depth->getParam()->getModScalar (0), 1.0f);

    EXPECT_EQ (p.getOrCreateModForBase (AutoMod::metaMod, depth), first) << "the parameter's own slot";

    // Slot 0 is bound to Depth and no blank slot is left, so Mix gets a new slot at position 1
    // with the full amount there.
    auto second = p.getOrCreateModForBase (AutoMod::metaMod, mix);
    EXPECT_NE (second, first);
    EXPECT_EQ (p.getNumMods(), 2);
    EXPECT_FLOAT_EQ (mix->getParam()->getModScalar (1), 1.0f);

    auto unbound = p.getOrCreateModForBase (AutoMod::metaMod, nullptr);
    EXPECT_EQ (p.getNumMods(), 3) << "both meta slots are bound to live parameters";
    // A request without a parameter matches a modulator of that kind that is bound to none, so the
    // second one finds the slot just made instead of adding a fourth.
    EXPECT_EQ (p.getOrCreateModForBase (AutoMod::metaMod, nullptr), unbound);
}

TEST (ModSlots, SlotChangesAreAnnouncedOnTheSlotListBroadcaster)
{
    ScriptedProcessor p;
    ChangeCounter counter;
    p.slotListBroadcaster.addChangeListener (&counter);

    p.addMod (AutoMod::metaMod);
    hollowtap::test::pumpMessages (30);
    EXPECT_GE (counter.count, 1);

    // The first announcement has been delivered by now, so a count above zero after the reset can
    // only come from the edit below.
    counter.count = 0;
    p.setMod (1, AutoMod::metaMod); // already that kind
    hollowtap::test::pumpMessages (30);
    EXPECT_EQ (counter.count, 0);

    // The broadcaster keeps a plain pointer to its listener, and the counter is destroyed before
    // the processor, so it has to be taken off first.
    p.slotListBroadcaster.removeChangeListener (&counter);
}

TEST (ModSlots, FocusingTheSameModulatorAgainSendsNothing)
{
    ScriptedProcessor p;
    auto& shared = p.getSharedData();
    ChangeCounter counter;
    shared.addChangeListener (&counter);

    auto mod = p.addMod (AutoMod::metaMod);
    shared.setFocusedMod (mod.get());
    hollowtap::test::pumpMessages (30);
    // Adding the modulator may itself have sent a change, so the count after the first focus is
    // the baseline, and the repeated focus must leave it exactly there.
    const int afterFirst = counter.count;
    EXPECT_GE (afterFirst, 1);

    shared.setFocusedMod (mod.get());
    hollowtap::test::pumpMessages (30);
    EXPECT_EQ (counter.count, afterFirst);

    shared.removeChangeListener (&counter);
}

} // namespace mod_slots_test
