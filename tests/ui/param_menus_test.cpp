/*
 * Checks parameter menus from two sides: what a menu holds, read by flattening its top level into
 * rows, and what a chosen code does, by calling the menu callbacks directly. No menu is shown.
 * Codes work by range: 30000 plus an index links a parameter, 40000 plus a mask sets the pitch
 * scale, 50000 plus a number the beat grid and 60000 plus a number the base key. The graph
 * callback expects a further 1000000 or 2000000 that picks the parameter. The menus and the
 * callbacks have to agree on these ranges.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/ObjectWithParamArray.h"
#include "core/shared_state_fixture.h"
#include "ui/ML_Slider.h"
#include "ui/ParamMenus.h"

namespace param_menus_test
{

namespace
{
struct Row
{
    int id;
    juce::String text;
    bool ticked, separator, hasSubMenu;
    juce::Colour colour;
    // Points into the menu item without owning it, so follow it only while the menu lives. Null
    // when the item has no CustomMenuItem.
    const CustomMenuItem* custom;
};

// Reads the top level only, as the iterator is not asked to recurse: a submenu becomes one row
// with hasSubMenu set. Separators get rows too.
std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        rows.push_back ({ i.itemID, i.text, i.isTicked, i.isSeparator, i.subMenu != nullptr, i.colour,
                          dynamic_cast<const CustomMenuItem*> (i.customComponent.get()) });
    }
    return rows;
}

juce::StringArray titlesOf (const juce::PopupMenu& menu)
{
    juce::StringArray titles;
    for (const auto& r : rowsOf (menu))
        titles.add (r.text);
    return titles;
}

// Returns the submenu of the first item with this title, or null when no title matches or that
// item has no submenu. The pointer belongs to the menu, which must outlive its use.
const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& title)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == title)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Looks at the item's own tick flag; a CustomMenuItem has a separate isTicked, which is not read
// here.
std::vector<int> tickedIds (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (const auto& r : rowsOf (menu))
        if (r.ticked)
            ids.push_back (r.id);
    return ids;
}

struct MenuTest : hollowtap::test::SharedStateTest
{
    // Declared before the parameter, so the shared data exists first and is destroyed after it.
    juce::SharedResourcePointer<MySharedData> shared;
    MidiParam param { "Decay", juce::NormalisableRange<float> (0.0f, 10.0f) };
};

/** The administrators' list, set before the shared state starts its worker threads: setting the
    environment while a worker reads it (the web client's curl does) can crash the reader. */
struct AdministratorList
{
    hollowtap::test::ScopedEnvironment admins { "HOLLOWTAP_ADMIN_IDENTITIES", "boss@example.com" };
};

// Base classes are constructed in the order listed, so the environment is set before MenuTest
// creates the shared state, and is restored after that state is gone. Swapping the two would undo
// this.
struct AdministratorMenuTest : AdministratorList, MenuTest
{
};
} // namespace

TEST (QuantMenu, ticksFollowTheCurrentMaskOrGrid)
{
    // The code is 40000 plus the mask. The largest mask here gives 40000 + 4095 = 44095, still
    // short of 50000, where the grid codes begin.
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (1, true)), std::vector<int> { 40001 });
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (4095, true)), std::vector<int> { 44095 });
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (1257, true)), std::vector<int> { 41257 });
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (669, true)), std::vector<int> { 40669 });
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (0, false)), std::vector<int> { 50000 });
    // A negative grid counts as none, so -3 ticks 50000 and does not become 49997.
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (-3, false)), std::vector<int> { 50000 });
    EXPECT_EQ (tickedIds (Q_Functions::getMenu (4, false)), std::vector<int> { 50004 });

    EXPECT_EQ (titlesOf (Q_Functions::getMenu (0, false)),
               juce::StringArray ({ "none", "dotted", "straight", "triplets", "common", "all ints" }));
    // getNumItems leaves separators out of its count.
    EXPECT_EQ (Q_Functions::getMenu (1, true).getNumItems(), 18);
}

TEST_F (MenuTest, theGenericMenuShowsTheQuantisationsTheParameterAllows)
{
    EXPECT_EQ (titlesOf (getMidiParamMenu (&param, false)), juce::StringArray ({ "Midi Learn", "Mods", "Invert" }));

    param.getParam()->setQProps (QuantizeType::beat, { 0.0f, 1.0f });
    EXPECT_EQ (titlesOf (getMidiParamMenu (&param, false)),
               juce::StringArray ({ "Midi Learn", "Quantization", "Mods", "Invert" }));

    // Allowing pitch keeps the beat quantisation allowed earlier, and with both present the titles
    // name the kind.
    param.getParam()->setQProps (QuantizeType::pitch, { 0.0f, 127.0f }, 3, true);
    param.setQKey (3);
    // Kept in a variable because the submenu and custom pointers used below point into it.
    const auto both = getMidiParamMenu (&param, false);
    EXPECT_EQ (titlesOf (both), juce::StringArray ({ "Midi Learn", "Beat Quantization", "Pitch Quantization", "Base Key",
                                                     "Mods", "Invert" }));

    const auto keys = rowsOf (*subMenu (both, "Base Key"));
    ASSERT_EQ (keys.size(), 12u);
    for (int k = 0; k < 12; ++k)
    {
        // Code, tick and colour follow from the key number: key 3 has code 60003, is ticked after
        // setQKey (3), and has its hue turned by 0.06.
        EXPECT_EQ (keys[(size_t) k].id, 60000 + k);
        EXPECT_EQ (keys[(size_t) k].ticked, k == 3);
        EXPECT_EQ (keys[(size_t) k].colour, juce::Colours::lightblue.withRotatedHue (0.02f * (float) k));
    }
    EXPECT_EQ (keys[1].text, "C#");

    const auto rows = rowsOf (both);
    ASSERT_NE (rows[4].custom, nullptr);
    EXPECT_EQ (rows[4].id, 11);
    // The item's title and the custom component's text are separate: this row is "Mods" in the
    // title list above.
    EXPECT_EQ (rows[4].custom->getText(), "Mix Mods");
    EXPECT_EQ (rows[5].id, 12);
}

TEST_F (MenuTest, aCrossfadeOffersTheInvertedStyleAndInversionIsTicked)
{
    MidiParam crossfade ("Crossfade", { 0.0f, 1.0f });
    crossfade.setInverted (true);
    const auto rows = rowsOf (getMidiParamMenu (&crossfade, false));
    EXPECT_EQ (rows.back().text, "Hamster Style (inverted)");
    // The crossfade entry is a plain item ticked through its own flag, whereas the ordinary Invert
    // entry below keeps its tick in the custom component.
    EXPECT_EQ (rows.back().custom, nullptr);
    EXPECT_TRUE (rows.back().ticked);

    param.setInverted (true);
    EXPECT_TRUE (rowsOf (getMidiParamMenu (&param, false)).back().custom->isTicked());
}

TEST_F (MenuTest, theSliderMenuAddsNoInformationLinesForAnOrdinaryUserAndNoLinksWithoutAList)
{
    ML_Slider slider (&param);
    EXPECT_EQ (titlesOf (slider.getContextMenu()), juce::StringArray ({ "Midi Learn", "Mods", "Invert" }));
}

TEST_F (MenuTest, theSliderCallbackActsOnTheParameterAndIgnoresTheRest)
{
    auto slider = std::make_unique<ML_Slider> (&param);
    param.getParam()->setQProps (QuantizeType::beat, { 0.0f, 1.0f });
    param.getParam()->setQProps (QuantizeType::pitch, { 0.0f, 127.0f }, 0, true);

    ML_Slider::myMenuCallback (221, slider.get());
    EXPECT_TRUE (param.isMidiLearnEnabled());
    ML_Slider::myMenuCallback (222, slider.get());
    EXPECT_FALSE (param.isMidiLearnEnabled());

    ML_Slider::myMenuCallback (12, slider.get());
    EXPECT_TRUE (param.isInverted());

    // The value is the code less the start of its range: 50003 gives grid 3, 41257 gives scale
    // 1257 and 60011 gives key 11.
    ML_Slider::myMenuCallback (50003, slider.get());
    EXPECT_EQ (param.getParam()->getBeatGrid(), 3);
    ML_Slider::myMenuCallback (41257, slider.get());
    EXPECT_EQ (param.getParam()->getPitchScale(), 1257);
    ML_Slider::myMenuCallback (60011, slider.get());
    EXPECT_EQ (param.getParam()->getQKey(), 11);

    const auto value = param.getValue();
    // None of these may act: 1111 is an information line, 11 the Mods row, 0 what JUCE reports for
    // a dismissed menu, and 30000 a link while the slider has no linkable list.
    for (int nothing : { 1111, 100000, 100003, 0, -1, 11, 30000 })
        ML_Slider::myMenuCallback (nothing, slider.get());
    EXPECT_TRUE (param.isInverted());
    EXPECT_EQ (param.getValue(), value);
    EXPECT_EQ (param.getParam()->getQKey(), 11);

    ML_Slider::myMenuCallback (12, nullptr); // the slider is gone
    EXPECT_TRUE (param.isInverted());
}

TEST_F (MenuTest, aLinkedListAddsTheParameterSubmenuAndALinkTakesTheNameUnlessItIsAModulatorControl)
{
    ObjectWithParamArray list;
    list.addParam (new MidiParam ("Cutoff", { 20.0f, 20000.0f }));
    list.addParam (new MidiParam ("Resonance", { 0.0f, 1.0f }));
    // Set before the link, so that reading 0.8 through the slider's parameter later shows that the
    // two share one value.
    list.getControlParameter (1)->updateValue (0.8f, false, 0.0);

    auto slider = std::make_unique<ML_Slider> (&param);
    slider->setLinkableParams (&list);
    const auto menu = slider->getContextMenu();
    EXPECT_EQ (titlesOf (menu), juce::StringArray ({ "Midi Learn", "Mods", "Invert", "Parameter" }));
    const auto links = rowsOf (*subMenu (menu, "Parameter"));
    ASSERT_EQ (links.size(), 2u);
    EXPECT_EQ (links[0].id, 30000);
    EXPECT_EQ (links[0].text, "Cutoff");
    EXPECT_EQ (links[1].id, 30001);
    EXPECT_EQ (links[1].text, "Resonance");
    EXPECT_TRUE (tickedIds (*subMenu (menu, "Parameter")).empty());

    // 30001 - 30000 = 1 picks Resonance. Afterwards both parameters use the same underlying
    // object, so name, value and tick follow.
    ML_Slider::myMenuCallback (30001, slider.get());
    EXPECT_EQ (param.getParam(), list.getControlParameter (1)->getParam());
    EXPECT_EQ (param.getName (10), "Resonance");
    EXPECT_EQ (slider->getName(), "Resonance"); // the slider refreshed after the link
    EXPECT_FLOAT_EQ (param.getValue(), 0.8f);
    EXPECT_EQ (tickedIds (*subMenu (slider->getContextMenu(), "Parameter")), std::vector<int> { 30001 });

    // Index 2 is past the end of a list of two, so the earlier link stays.
    ML_Slider::myMenuCallback (30002, slider.get()); // no such parameter
    EXPECT_EQ (param.getParam(), list.getControlParameter (1)->getParam());

    // A modulator control keeps its own name when linked, but its range still changes: the end
    // goes from 1 to Cutoff's 20000.
    MidiParam amount ("Mod Amount", { 0.0f, 1.0f });
    ML_Slider modSlider (&amount);
    modSlider.setLinkableParams (&list);
    ML_Slider::myMenuCallback (30000, &modSlider);
    EXPECT_EQ (amount.getParam(), list.getControlParameter (0)->getParam());
    EXPECT_EQ (amount.getName (10), "Mod Amount");
    EXPECT_EQ (amount.getMaxRange().end, 20000.0f); // the ranges always come along
}

TEST_F (AdministratorMenuTest, anAdministratorSeesTheInformationLinesAndASeparatorFirst)
{
    // Has to match the list that the fixture put in the environment. It is removed at the end
    // because the user data is shared.
    shared->getUserData().setProperty ("email", "boss@example.com", nullptr);
    ASSERT_TRUE (shared->isUserAdmin());

    ML_Slider slider (&param);
    const auto rows = rowsOf (slider.getContextMenu());
    // Six information lines, a separator and the three entries of an ordinary user: 6 + 1 + 3 =
    // 10.
    ASSERT_EQ (rows.size(), 10u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rows[(size_t) i].id, 1111 + i);
    EXPECT_TRUE (rows[6].separator);
    EXPECT_EQ (rows[7].text, "Midi Learn");

    // The lines are information only.
    const auto value = param.getValue();
    for (int line = 1111; line <= 1116; ++line)
        ML_Slider::myMenuCallback (line, &slider);
    EXPECT_EQ (param.getValue(), value);
    EXPECT_FALSE (param.isInverted());
    shared->getUserData().removeProperty ("email", nullptr);
}

TEST_F (MenuTest, theGraphRoutesEachFamilyToItsParameterAndSkipsOneThatIsGone)
{
    MidiParam gain ("Gain", { 0.0f, 1.0f });
    for (auto* p : { &param, &gain })
        p->getParam()->setQProps (QuantizeType::beat, { 0.0f, 1.0f });
    juce::Component graph;
    // The offsets lie far enough apart that the families cannot overlap: 1000000 + 60011 = 1060011
    // is well below 2000000.
    constexpr int first = 1000000, second = 2000000;

    // Every code a parameter menu gives reaches its own parameter only, the codes above 40000
    // included (they once crossed from the first family into the second).
    struct Case { int code; std::function<bool (MidiParam&)> acted; };
    const Case cases[] = {
        { 221, [] (MidiParam& p) { return p.isMidiLearnEnabled(); } },
        { 50003, [] (MidiParam& p) { return p.getParam()->getBeatGrid() == 3; } },
        { 60011, [] (MidiParam& p) { return p.getParam()->getQKey() == 11; } },
        { 12, [] (MidiParam& p) { return p.isInverted(); } },
    };

    // The four codes act on four separate properties, so an earlier one cannot make a later check
    // pass. The second parameter must stay untouched throughout.
    for (const auto& c : cases)
    {
        FreqGraphMenuCallback (first + c.code, &graph, &param, &gain);
        EXPECT_TRUE (c.acted (param)) << c.code;
        EXPECT_FALSE (c.acted (gain)) << c.code << " reached the second parameter";
    }

    FreqGraphMenuCallback (second + 12, &graph, &param, &gain);
    EXPECT_TRUE (gain.isInverted());
    // Grid 4 differs from the 3 already set on the first parameter, so a code that reached both
    // would show.
    FreqGraphMenuCallback (second + 50004, &graph, &param, &gain);
    EXPECT_EQ (gain.getParam()->getBeatGrid(), 4);
    EXPECT_EQ (param.getParam()->getBeatGrid(), 3);

    // 10012 and 20012 end in 12, the inversion code, so they would reach a parameter if the
    // families were only 10000 apart.
    for (int header : { 1, 2, 5, 10012, 20012 }) // the submenu headers and the codes of no family
        FreqGraphMenuCallback (header, &graph, &param, &gain);
    EXPECT_TRUE (param.isInverted());
    EXPECT_TRUE (gain.isInverted());

    // The graph holds its band's parameters weakly: one destroyed since takes nothing.
    auto doomed = std::make_unique<MidiParam> ("Doomed", juce::NormalisableRange<float> (0.0f, 1.0f));
    const juce::WeakReference<MidiParam> weakFirst (doomed.get()), weakSecond (&gain);
    // Destroying the parameter clears its weak reference. Each call below names the family whose
    // parameter is gone, first in one and second in the other, and the surviving gain must not
    // take the code in its place.
    doomed.reset();
    FreqGraphMenuCallback (first + 12, &graph, weakFirst, weakSecond);
    FreqGraphMenuCallback (second + 12, &graph, weakSecond, weakFirst);
    EXPECT_TRUE (gain.isInverted());
}

} // namespace param_menus_test
