// The favourites strip: how many slots a width shows and where, what a press does to a filled and to
// a free slot, the names going back to the processor when the strip goes, and the loaded preset's
// label in the accent colour.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/PresetQuickLaunch.h"
#include "services/PresetFile.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace favourites_test
{

using hollowtap::test::ScriptedProcessor;
using Slot = PresetQuickLaunch::PresetButton;

namespace
{
/** A processor that notes which presets it was asked to load instead of loading them. */
class FavouritesProcessor : public ScriptedProcessor
{
public:
    ~FavouritesProcessor() override { stopWorkerThreads(); }

    void loadPreset (const juce::String& name, bool) override { loads.add (name); }

    void setCurrentName (const juce::String& name) { meta.setProperty ("name", name, nullptr); }

    juce::StringArray loads;
};

juce::MouseEvent pressAt (juce::Component& c, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}

struct Favourites : hollowtap::test::SharedStateTest
{
    juce::SharedResourcePointer<MySharedData> shared;
    FavouritesProcessor processor;

    /** A usable preset file of the processor's in the user's library (the library's upkeep deletes
        unusable ones). */
    void saveOnDisk (const juce::String& name)
    {
        const auto file = presetDir().getChildFile ("Scripted/User/" + name + ".fx");

        juce::ValueTree tree ("Preset");
        tree.setProperty ("name", name, nullptr);
        tree.setProperty ("product_name", "Scripted", nullptr);
        tree.setProperty ("product_version", "0.20", nullptr);
        tree.setProperty ("state", PresetFile::stateToHex (hollowtap::test::hostStateOf (processor)), nullptr);
        tree.appendChild (juce::ValueTree ("asset"), nullptr);

        // Written the way the plug-in writes presets: the library's upkeep runs meanwhile, and a
        // half-written temporary named *.fx would be judged unusable and deleted under the writer.
        ASSERT_TRUE (PresetFile::write (file, tree).wasOk());
    }
};
} // namespace

TEST_F (Favourites, TheWidthDecidesHowManySlotsShowAndEachTakesAnEqualCell)
{
    const struct { int width, shown; } cases[] { { 399, 4 }, { 400, 4 }, { 650, 6 }, { 999, 9 }, { 1000, 10 }, { 1600, 10 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        PresetQuickLaunch bar (&processor);
        bar.setSize (c.width, 35);

        const float cell = (float) (c.width - 8) / (float) c.shown;
        for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
        {
            SCOPED_TRACE (i);
            const auto& slot = bar.getButton (i);
            ASSERT_EQ (slot.isVisible(), i < c.shown);
            if (i < c.shown)
                EXPECT_EQ (slot.getBounds(), juce::Rectangle<int> ((int) ((float) i * cell + 4.0f), 4, (int) cell, 27));
        }
    }
}

TEST_F (Favourites, APressEmptiesLoadsOrStoresAsTheSlotAndThePlaceSay)
{
    processor.setFavorite (0, "Cellar");
    processor.setCurrentName ("Hall");
    saveOnDisk ("Hall");

    PresetQuickLaunch bar (&processor);
    bar.setSize (1000, 35);
    auto& slot = bar.getButton (0);
    const int w = slot.getWidth();
    ASSERT_EQ (slot.presetName, "Cellar");

    slot.mouseDown (pressAt (slot, w - 26, 10));
    EXPECT_EQ (processor.loads, juce::StringArray ("Cellar")) << "left of the x zone: loads";
    EXPECT_EQ (slot.presetName, "Cellar");

    slot.mouseDown (pressAt (slot, w - 24, 10));
    EXPECT_TRUE (slot.presetName.isEmpty()) << "inside the right 25 pixels: empties";
    EXPECT_EQ (processor.loads.size(), 1);

    slot.mouseDown (pressAt (slot, 5, 10));
    EXPECT_EQ (slot.presetName, "Hall") << "a free slot stores the current preset";
    EXPECT_EQ (processor.loads.size(), 1);

    // A free slot stores wherever it is pressed, the x zone included.
    auto& second = bar.getButton (1);
    ASSERT_TRUE (second.presetName.isEmpty());
    second.mouseDown (pressAt (second, second.getWidth() - 3, 10));
    EXPECT_EQ (second.presetName, "Hall");

    // A sound never saved has no file to come back to: the slot stays free.
    processor.setCurrentName ("Unsaved Sound");
    auto& third = bar.getButton (2);
    third.mouseDown (pressAt (third, 5, 10));
    EXPECT_TRUE (third.presetName.isEmpty());
    saveOnDisk ("Unsaved Sound");
    third.mouseDown (pressAt (third, 5, 10));
    EXPECT_EQ (third.presetName, "Unsaved Sound") << "once saved it is stored";
}

TEST_F (Favourites, NamesGoBackToTheProcessorAtCloseAndShowAtReopenSlotsBeyondTheListStartFree)
{
    processor.setFavorite (0, "Cellar");
    processor.setFavorite (1, "Hall");
    processor.setCurrentName ("Plate");
    saveOnDisk ("Plate");

    {
        PresetQuickLaunch bar (&processor);
        bar.setSize (1000, 35);
        EXPECT_EQ (bar.getButton (1).presetName, "Hall");
        for (int i = 2; i < PresetQuickLaunch::numSlots; ++i)
            EXPECT_TRUE (bar.getButton (i).presetName.isEmpty()) << i;

        auto& first = bar.getButton (0);
        first.mouseDown (pressAt (first, first.getWidth() - 5, 10)); // emptied
        auto& last = bar.getButton (9);
        last.mouseDown (pressAt (last, 5, 10));                      // stored
        EXPECT_EQ (processor.getFavorite (0), "Cellar") << "nothing reaches the processor before the strip goes";
    }

    for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
        EXPECT_EQ (processor.getFavorite (i), i == 1 ? "Hall" : i == 9 ? "Plate" : "") << i;

    PresetQuickLaunch reopened (&processor);
    EXPECT_TRUE (reopened.getButton (0).presetName.isEmpty());
    EXPECT_EQ (reopened.getButton (1).presetName, "Hall");
    EXPECT_EQ (reopened.getButton (9).presetName, "Plate");
}

TEST_F (Favourites, TheLoadedPresetsLabelIsInTheAccentColourOthersInTheTextColour)
{
    processor.setFavorite (0, "Cellar");
    processor.setFavorite (1, "Hall");
    processor.setCurrentName ("Cellar");

    PresetQuickLaunch bar (&processor);
    bar.setSize (1000, 35);

    // The label pixel that stands out most from the body tells which of the two colours drew it.
    const auto labelColourIsAccent = [] (Slot& slot)
    {
        const auto image = hollowtap::test::ui::snapshot (slot);
        const auto body = hollowtap::test::ui::pixelAt (image, 6, slot.getHeight() / 2);
        const auto distance = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
        };

        juce::Colour strongest = body;
        for (int y = 4; y < slot.getHeight() - 4; ++y)
            for (int x = 10; x < slot.getWidth() - 39; ++x)
                if (const auto p = hollowtap::test::ui::pixelAt (image, x, y); distance (p, body) > distance (strongest, body))
                    strongest = p;

        return distance (strongest, slot.findColour (StyleSheet::accentColorId))
             < distance (strongest, slot.findColour (StyleSheet::textColorId));
    };

    ASSERT_NE (bar.getButton (0).findColour (StyleSheet::accentColorId), bar.getButton (0).findColour (StyleSheet::textColorId));
    EXPECT_TRUE (labelColourIsAccent (bar.getButton (0)));
    EXPECT_FALSE (labelColourIsAccent (bar.getButton (1)));

    processor.setCurrentName ("Hall");
    EXPECT_FALSE (labelColourIsAccent (bar.getButton (0)));
    EXPECT_TRUE (labelColourIsAccent (bar.getButton (1)));
}

TEST_F (Favourites, AChangeNoticeRepaintsLaterAndSkipsASlotDeletedMeanwhile)
{
    auto bar = std::make_unique<PresetQuickLaunch> (&processor);
    bar->setSize (1000, 35);

    // The notice comes while the strip lives; the strip is gone before the posted repaint runs.
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    bar.reset();

    // A message posted now runs after the posted repaints: by then each has found its slot gone,
    // which is all it may do (surviving it is the point of this test).
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    EXPECT_TRUE (hollowtap::test::pumpUntil ([&] { return delivered; }, hollowtap::test::eventCeilingMs));
}

} // namespace favourites_test
