#include <gtest/gtest.h>

#include "services/PresetTestSupport.h"
#include "support/MessagePump.h"
#include "ui/PresetsComboBox.h"
#include "ui/ShowingPoll.h"

#include <future>
#include <thread>

namespace presets_combo_box_test
{

namespace
{
using hollowtap::test::pumpUntil;

struct Item
{
    juce::String text;
    int id = 0;
    bool ticked = false, hasIcon = false, isSubMenu = false;
    std::vector<Item> children;
};

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        Item item { i.text, i.itemID, i.isTicked, i.image != nullptr, i.subMenu != nullptr, {} };

        if (i.subMenu != nullptr)
            item.children = itemsOf (*i.subMenu);

        items.push_back (item);
    }

    return items;
}

/** A hosted instance of someone else's making: programs, and a record of the program asked for. */
class StubInstance : public juce::AudioPluginInstance
{
public:
    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return programs.size(); }
    int getCurrentProgram() override { return current; }
    void setCurrentProgram (int index) override { current = index; }
    const juce::String getProgramName (int index) override { return programs[index]; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void fillInPluginDescription (juce::PluginDescription&) const override {}

    juce::StringArray programs { "Warm", "", "Bright" };
    int current = 2;
};

/** Puts box on the screen: it looks at the flags its listeners raise only while it shows. */
void showOnScreen (PresetsComboBox& box)
{
    box.setBounds (100, 100, 200, 24);
    box.addToDesktop (0);
    box.setVisible (true);
    ASSERT_NE (box.getPeer(), nullptr) << "a display is needed (scripts/with-displays)";
}

class PresetsComboBoxTest : public hollowtap::test::PresetLibraryTest
{
protected:
    void SetUp() override
    {
        writePreset (userPluginFolder().getChildFile ("A/Alpha.fx"), "Alpha");
        writePreset (userPluginFolder().getChildFile ("A/Shared.fx"), "Shared");
        writePreset (userPluginFolder().getChildFile ("B/Beta.fx"), "Beta");
        writePreset (userPluginFolder().getChildFile ("Loose.fx"), "Loose");
        processor.getPresetLibrary().quickRefresh();

        // Arrives after the refresh, which would have given it its proper name.
        writePreset (userPluginFolder().getChildFile ("B/shared.fx"), "shared");
        names = processor.getPresetLibrary().getPresetNames();
        ASSERT_EQ (names.size(), 4) << names.joinIntoString (", ");
    }

    int idOf (const juce::String& name) const { return names.indexOf (name, true) + 1; }

    juce::StringArray names;
};
} // namespace

TEST_F (PresetsComboBoxTest, PresetsAreListedByPackWithIdsFromTheOneNameList)
{
    // The box's listing starts a quick refresh in the background, which would bring "shared" to its
    // proper name at a moment of its own, perhaps before the pack is listed: no refresh here.
    processor.getPresetSearcher().stop();

    PresetsComboBox box (&processor);
    const auto menu = itemsOf (box.getMenu());

    ASSERT_EQ (menu.size(), 3u);
    const char* packs[] { "A", "B", "No Pack" };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (menu[i].text, packs[i]);
        EXPECT_TRUE (menu[i].isSubMenu);
        EXPECT_TRUE (menu[i].hasIcon) << "the copies icon";
        EXPECT_FALSE (menu[i].ticked);
    }

    ASSERT_EQ (menu[0].children.size(), 2u);
    EXPECT_EQ (menu[0].children[0].text, "Alpha");
    EXPECT_EQ (menu[0].children[0].id, idOf ("Alpha"));
    EXPECT_EQ (menu[1].children[0].id, idOf ("Beta"));
    ASSERT_EQ (menu[1].children.size(), 2u);
    EXPECT_EQ (menu[1].children[1].text, "shared") << "named as the pack lists it";
    EXPECT_EQ (menu[1].children[1].id, menu[0].children[1].id) << "one id for a name in two packs";
    EXPECT_EQ (menu[2].children[0].id, idOf ("Loose"));
}

TEST_F (PresetsComboBoxTest, TheCurrentPresetIsTickedUntilAnEditMarksItModified)
{
    processor.loadPreset ("Beta", false);
    ASSERT_TRUE (hollowtap::test::waitUntilSceneApplied (processor));

    PresetsComboBox box (&processor);
    EXPECT_EQ (box.getShownName(), "Beta");
    EXPECT_TRUE (itemsOf (box.getMenu())[1].children[0].ticked);
    showOnScreen (box);

    // The mark follows the edit without a refresh asked for: the box hears of it.
    processor.param ("Depth").setParamValue (0.61f);
    processor.param ("Depth").sendValueChangedMessageToListeners (0.61f);
    ASSERT_TRUE (pumpUntil ([&] { return box.getShownName() == "*Beta*"; }, 5000)) << box.getShownName();

    box.refreshUI();
    for (const auto& pack : itemsOf (box.getMenu()))
        for (const auto& item : pack.children)
            EXPECT_FALSE (item.ticked) << item.text;
}

TEST_F (PresetsComboBoxTest, FewerThanTwoPacksGiveAnEmptyMenu)
{
    userPluginFolder().getChildFile ("A").deleteRecursively();
    userPluginFolder().getChildFile ("B").deleteRecursively();

    PresetsComboBox box (&processor);
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
}

TEST_F (PresetsComboBoxTest, APresetLockHeldElsewhereLeavesTheBoxEmptyWithoutWaitingUntilATickAfterItsRelease)
{
    processor.loadPreset ("Beta", false);
    ASSERT_TRUE (hollowtap::test::waitUntilSceneApplied (processor));
    processor.getPresetSearcher().stop();

    // The load's own notices, and a refresh's, would bring the name by another way: they are
    // delivered first, in a fixed spell after which nothing else is due.
    hollowtap::test::pumpMessages (300);

    std::promise<void> held, release;
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (processor.presetLock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();

    // As an editor opens while the load/save thread applies the preset it starts with.
    PresetsComboBox box (&processor);
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
    EXPECT_TRUE (box.getShownName().isEmpty());
    showOnScreen (box);

    release.set_value();
    holder.join();
    EXPECT_TRUE (pumpUntil ([&] { return box.getShownName() == "Beta"; }, hollowtap::test::eventCeilingMs))
        << "the box tries again by itself: " << box.getShownName();
    EXPECT_EQ (box.getMenu().getNumItems(), 3);
}

TEST_F (PresetsComboBoxTest, AResultLoadsPresetResultMinusOneAndZeroDoesNothing)
{
    PresetsComboBox box (&processor);
    box.applyMenuResult (0);
    EXPECT_TRUE (processor.getCurrentPresetName().isEmpty());

    box.applyMenuResult (idOf ("Beta"));
    EXPECT_EQ (processor.getCurrentPresetName(), "Beta");
}

TEST_F (PresetsComboBoxTest, WithoutAnInstanceTheSelectorIsDisabledAndShowsPresets)
{
    PresetsComboBox box (static_cast<juce::AudioPluginInstance*> (nullptr));
    EXPECT_FALSE (box.isEnabled());
    EXPECT_EQ (box.getDisplayText(), " presets ");
    box.applyMenuResult (1);

    // A reference that later leads to an instance.
    PluginReferencer::Ptr reference (new PluginReferencer());
    PresetsComboBox referred (reference.get());
    EXPECT_FALSE (referred.isEnabled());
    reference->setInstance (&processor);
    referred.refreshUI();
    EXPECT_TRUE (referred.isEnabled());
    EXPECT_EQ (referred.getMenu().getNumItems(), 3);
}

TEST_F (PresetsComboBoxTest, AnotherInstanceShowsItsProgramsAndAResultSelectsOne)
{
    StubInstance stub;
    PresetsComboBox box (&stub);
    EXPECT_EQ (box.getShownName(), "Bright");

    const auto items = itemsOf (box.getMenu());
    ASSERT_EQ (items.size(), 3u);
    const char* texts[] { "Warm", "program", "Bright" };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (items[i].text, texts[i]);
        EXPECT_EQ (items[i].id, i + 1);
        EXPECT_EQ (items[i].ticked, i == 2);
    }

    box.applyMenuResult (2);
    EXPECT_EQ (stub.current, 1);
}

TEST_F (PresetsComboBoxTest, SwitchingInstancesStopsListeningToThePreviousOne)
{
    StubInstance first, second;
    auto box = std::make_unique<PresetsComboBox> (&first);
    showOnScreen (*box);
    box->setPlugin (&second);
    ASSERT_EQ (box->getShownName(), "Bright");

    // The shared poll's ticks, counted after the box's poll on each: a refresh the box was asked for
    // has been made once more ticks have passed than the box waits between polls.
    std::atomic<int> ticks { 0 };
    ShowingPoll::addTicker (&ticks, [&ticks] { ++ticks; });
    const struct StopCounting { std::atomic<int>& t; ~StopCounting() { ShowingPoll::removeTicker (&t); } } stopCounting { ticks };
    const auto afterAFewPolls = [&]
    {
        const int from = ticks.load();
        return pumpUntil ([&] { return ticks.load() > from + 2 * ShowingPoll::ticksFor (100); }, hollowtap::test::eventCeilingMs);
    };

    // The box would show the second instance's program, changed without a word, on any refresh: the
    // first instance's report must not bring one.
    second.current = 0;
    first.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    ASSERT_TRUE (afterAFewPolls());
    EXPECT_EQ (box->getShownName(), "Bright") << "the box still listens to the instance it left";

    // The instance it shows now is heard.
    second.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    EXPECT_TRUE (pumpUntil ([&] { return box->getShownName() == "Warm"; }, hollowtap::test::eventCeilingMs));

    // Gone, the box is called by none of them (a call would reach freed memory).
    box->setPlugin (&processor);
    box.reset();
    first.updateHostDisplay();
    second.updateHostDisplay();
    processor.updateHostDisplay();
}

TEST_F (PresetsComboBoxTest, AChangeReportedOnAWorkerThreadRefreshesAtTheNextTick)
{
    StubInstance stub;
    PresetsComboBox box (&stub);
    showOnScreen (box);
    stub.current = 0;

    std::thread worker ([&] { stub.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true)); });
    worker.join();

    EXPECT_EQ (box.getShownName(), "Bright") << "nothing happens on the worker";
    EXPECT_TRUE (pumpUntil ([&] { return box.getShownName() == "Warm"; }, hollowtap::test::eventCeilingMs));
}

TEST_F (PresetsComboBoxTest, ABoxHigherThanHalfItsWidthShrinks)
{
    PresetsComboBox box (&processor);
    box.setSize (200, 150);
    EXPECT_EQ (box.getHeight(), 100);
    box.setSize (200, 60);
    EXPECT_EQ (box.getHeight(), 60);
}

} // namespace presets_combo_box_test
