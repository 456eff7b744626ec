// A modulator a processor builds into one of its own slots: it takes the slot's record, lets what
// the slot held go at once, and keeps its kind against slot edits.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "engine/modulation/WaveGenMod.h"
#include "support/MessagePump.h"

namespace built_in_mod_test
{

using hollowtap::test::ScriptedProcessor;

namespace
{
/** A scripted processor that builds modulators into its slots, as a processor subclass does. */
struct BuildingProcessor : ScriptedProcessor
{
    ~BuildingProcessor() override { stopWorkerThreads(); }
    using InternalPlugin::installBuiltInMod;
};
} // namespace

TEST (BuiltInMod, ItReplacesTheSlotsModulatorWhichGoesWithItsRendererAndTakesItsRecord)
{
    BuildingProcessor p;
    auto& depth = *p.getParameterByName ("Depth");

    juce::WeakReference<AutoMod> first;
    juce::WeakReference<WaveGenerator> firstGenerator;
    {
        auto made = p.getOrCreateModForBase (AutoMod::lfoMod, &depth);
        auto* lfo = dynamic_cast<WaveGenMod*> (made.get());
        ASSERT_NE (lfo, nullptr);
        first = lfo;
        firstGenerator = lfo->getGenerator().get();
    }

    juce::ReferenceCountedObjectPtr<WaveGenMod> builtIn (new WaveGenMod());
    builtIn->baseParam = &depth;
    ASSERT_TRUE (p.installBuiltInMod (0, builtIn));

    // Let go on the message thread at once: the replaced LFO and its table renderer are gone.
    EXPECT_EQ (first.get(), nullptr);
    EXPECT_EQ (firstGenerator.get(), nullptr);

    EXPECT_EQ (p.getMod (0), AutoMod::Ptr (builtIn.get()));
    EXPECT_TRUE (builtIn->builtIn);
    EXPECT_EQ (p.getNumMods(), 1);
    EXPECT_EQ (p.getNumModStates(), 1);
    EXPECT_EQ (builtIn->getNumActiveStates(), 1) << "the slot's record now belongs to the built-in modulator";
    EXPECT_FLOAT_EQ (depth.getParam()->getModScalar (0), 1.0f) << "the amount stays with the slot";

    // The slot keeps its kind; the processor finds it for its parameter.
    p.setMod (0, AutoMod::adsrMod);
    EXPECT_EQ (p.getMod (0), AutoMod::Ptr (builtIn.get()));
    EXPECT_EQ (p.getOrCreateModForBase (AutoMod::lfoMod, &depth), AutoMod::Ptr (builtIn.get()));

    // No slot there, or nothing to install: nothing changes.
    juce::ReferenceCountedObjectPtr<WaveGenMod> spare (new WaveGenMod());
    EXPECT_FALSE (p.installBuiltInMod (3, spare));
    EXPECT_FALSE (p.installBuiltInMod (-1, spare));
    EXPECT_FALSE (p.installBuiltInMod (0, nullptr));
    EXPECT_EQ (p.getMod (0), AutoMod::Ptr (builtIn.get()));
    EXPECT_EQ (p.getNumMods(), 1);

    hollowtap::test::pumpMessages (20);
}

} // namespace built_in_mod_test
