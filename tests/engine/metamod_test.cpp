/*
 * Checks a modulator that turns one percent knob into a constant block of automation values,
 * together with its storage and its editor. The processing tests set the knob, hand the modulator
 * a record with a sample count, run processAutomation on that record and read the output back from
 * it. The storage tests write a modulator into a value tree, pass it through the binary form and
 * load it into another instance, whose knob or output then shows what survived. The helpers in the
 * fixture carry both routes, and a record is registered with its modulator before it is processed.
 */
#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include "engine/modulation/MetaMod.h"
#include "engine/modulation/ModFactory.h"
#include "modulation_ui/MetaModUI.h"
#include "ui/ML_Slider.h"
#include "support/AllocationCounter.h"

#include <memory>

namespace metamod_test
{

using namespace hollowtap::test;

namespace
{
using ModState = AutoMod::ModState;

struct MetaModTest : SharedStateTest
{
    // Held for the whole test: JUCE keeps the shared object alive while at least one such pointer
    // exists, and a fixture member outlives the modulators local to a test body.
    juce::SharedResourcePointer<MySharedData> shared;

    // The sample count is set before the record is registered, and the returned pointer shares
    // ownership, so a test can still read the output after processing.
    static ModState::Ptr registeredRecord (AutoMod& mod, int numSamples)
    {
        auto record = ModState::create();
        record->numSamples = numSamples;
        mod.addState (record);
        return record;
    }

    /** The slot record as the owner writes it into a host state, through the binary form hosts keep. */
    static juce::ValueTree saveThroughHostState (AutoMod& mod)
    {
        juce::ValueTree record ("mod0");
        record.setProperty ("modType", (int) mod.getType(), nullptr);
        mod.saveScene (record);

        // The tree read back is a separate object, so a restore sees only what the binary form
        // carried over.
        juce::MemoryOutputStream out;
        record.writeToStream (out);
        return juce::ValueTree::readFromData (out.getData(), out.getDataSize());
    }
};
} // namespace

TEST_F (MetaModTest, MetaIsAPercentKnobFromMinus100To100StartingAtZero)
{
    MetaMod mod;

    EXPECT_EQ (mod.getType(), AutoMod::metaMod);
    EXPECT_EQ (mod.meta.getName (100), "Meta");
    EXPECT_EQ (mod.meta.getUnits(), "%");
    EXPECT_EQ (mod.meta.getCurrentRange().start, -100.0f);
    EXPECT_EQ (mod.meta.getCurrentRange().end, 100.0f);
    EXPECT_EQ (mod.meta.getMaxRange().start, -100.0f);
    EXPECT_EQ (mod.meta.getMaxRange().end, 100.0f);
    EXPECT_EQ (mod.meta.getParamValue(), 0.0f);
    EXPECT_FLOAT_EQ (mod.meta.getDefaultValue(), mod.meta.convertTo0to1 (0.0f));
}

TEST_F (MetaModTest, EveryOutputValueOfTheBlockIsMetaOverOneHundred)
{
    const float metaValues[] { 50.0f, -100.0f, 100.0f, 0.0f, 37.5f, -12.25f };
    const int blockSizes[] { 1, 64, 441, ModState::reservedSamples };

    for (auto metaValue : metaValues)
    {
        for (auto n : blockSizes)
        {
            SCOPED_TRACE (juce::String (metaValue) + " % over " + juce::String (n));
            // Each combination gets a new modulator and record. Output does not shrink, so a
            // record reused from 441 samples for a block of 64 would fail the size check.
            MetaMod mod;
            mod.meta.setParamValue (metaValue);
            const auto record = registeredRecord (mod, n);

            mod.processAutomation (record);

            ASSERT_EQ (record->output.size(), n);
            const auto expected = metaValue / 100.0f;
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (record->output[i], expected, 1.0e-6f) << i;

            EXPECT_EQ (mod.getDisplayState(), record);
        }
    }
}

TEST_F (MetaModTest, OnlyTheFirstNumSamplesValuesAreWrittenAndALongerOutputKeepsItsLength)
{
    MetaMod mod;
    mod.meta.setParamValue (-25.0f);
    const auto record = registeredRecord (mod, 3);
    // Five values of 9 stand behind a block of 3, so the first three become -25 / 100 = -0.25 and
    // the last two must stay.
    record->output.insertMultiple (0, 9.0f, 5);

    mod.processAutomation (record);

    EXPECT_EQ (record->output, juce::Array<float> ({ -0.25f, -0.25f, -0.25f, 9.0f, 9.0f }));
}

TEST_F (MetaModTest, ADisabledMetaModulatorStillFillsItsRecord)
{
    MetaMod mod;
    mod.meta.setParamValue (80.0f);
    mod.setEnabled (false);
    const auto record = registeredRecord (mod, 16);

    mod.processAutomation (record);

    ASSERT_EQ (record->output.size(), 16);
    EXPECT_NEAR (record->output.getLast(), 0.8f, 1.0e-6f);
}

TEST_F (MetaModTest, AnEmptyBlockWritesNothingButStillShowsTheLastValueOrZero)
{
    MetaMod mod;
    mod.meta.setParamValue (60.0f);

    const auto empty = registeredRecord (mod, 0);
    const auto filled = registeredRecord (mod, 0);
    filled->output.add (0.3f);

    // Three values, so the display drains them: empty record, filled record, empty record again.
    mod.processAutomation (empty);
    mod.processAutomation (filled);
    mod.processAutomation (empty);

    EXPECT_TRUE (empty->output.isEmpty());
    EXPECT_EQ (filled->output, juce::Array<float> ({ 0.3f }));

    // The newest value stands last: the empty record shows 0, the filled one its last element 0.3,
    // and the empty one 0 again.
    const auto latest = mod.getLatestData();
    EXPECT_EQ (latest[67], 0.0f);
    EXPECT_EQ (latest[68], 0.3f);
    EXPECT_EQ (latest[69], 0.0f);
}

TEST_F (MetaModTest, TheMetaValueSurvivesSavingAndRestoringIntoAFreshModulator)
{
    for (auto value : { 42.5f, -100.0f, 100.0f, -0.5f })
    {
        SCOPED_TRACE (value);
        MetaMod saved;
        saved.meta.setParamValue (value);
        const auto record = saveThroughHostState (saved);

        const auto restored = createModulator ((int) record["modType"]);
        ASSERT_NE (restored, nullptr);
        restored->loadScene (record);

        auto* meta = dynamic_cast<MetaMod*> (restored.get());
        ASSERT_NE (meta, nullptr);
        EXPECT_NEAR (meta->meta.getParamValue(), value, 1.0e-4f);

        const auto out = registeredRecord (*meta, 8);
        meta->processAutomation (out);
        EXPECT_NEAR (out->output[7], value / 100.0f, 1.0e-6f);
    }
}

TEST_F (MetaModTest, ARecordWithoutAStoredValueLeavesTheKnobAndTheRecordAsTheyWere)
{
    // States written before the value was stored carry only the kind.
    const juce::ValueTree old ("mod3", { { "modType", 5 } });
    // Copies of a ValueTree share their data, so only createCopy gives a snapshot that a change to
    // the original would not reach.
    const auto before = old.createCopy();

    MetaMod mod;
    mod.meta.setParamValue (30.0f);
    mod.loadScene (old);

    EXPECT_NEAR (mod.meta.getParamValue(), 30.0f, 1.0e-4f);
    EXPECT_TRUE (old.isEquivalentTo (before));
}

TEST_F (MetaModTest, AnUnreadableStoredValueFallsBackToTheDefault)
{
    MetaMod saved;
    saved.meta.setParamValue (70.0f);
    auto record = saveThroughHostState (saved);
    record.getChildWithName ("Meta").setProperty ("value", "not a number", nullptr);

    MetaMod restored;
    // Starting from 20 tells the fallback apart: 0 can come neither from the knob's earlier value
    // nor from the saved 70.
    restored.meta.setParamValue (20.0f);
    restored.loadScene (record);

    EXPECT_EQ (restored.meta.getParamValue(), 0.0f);
}

TEST_F (MetaModTest, EvaluatingBlocksUpToTheReservedLengthAllocatesNothing)
{
    MetaMod mod;
    mod.meta.setParamValue (33.0f);
    const auto record = registeredRecord (mod, 0);

    // Counting starts once the modulator and its record exist, so what creating and registering
    // them allocates is left out.
    AllocationCounter allocations;

    for (int n : { 1, 64, 512, 1024, 2048, ModState::reservedSamples, 17, ModState::reservedSamples })
    {
        record->numSamples = n;
        mod.processAutomation (record);
    }

    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (record->output.size(), ModState::reservedSamples);
}

TEST_F (MetaModTest, TheEditorIsA400By400PanelWithOneKnob)
{
    juce::ReferenceCountedObjectPtr<MetaMod> mod (new MetaMod());
    // Declared after the modulator, so the editor is destroyed first, while the modulator it
    // points to still exists.
    std::unique_ptr<juce::Component> editor (mod->getEditor());

    auto* ui = dynamic_cast<MetaModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getModulator(), mod.get());
    EXPECT_EQ (ui->getWidth(), 400);
    EXPECT_EQ (ui->getHeight(), 400);

    ML_Slider* knob = nullptr;
    for (auto* child : ui->getChildren())
        if (auto* slider = dynamic_cast<ML_Slider*> (child); slider != nullptr && slider->getMidiParam() == &mod->meta)
            knob = slider;
    ASSERT_NE (knob, nullptr) << "a knob bound to \"Meta\"";
    EXPECT_TRUE (knob->alwaysKnob);
    // 170 + 60 / 2 = 200, the middle of the 400 by 400 panel.
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (170, 170, 60, 60));
}

} // namespace metamod_test
