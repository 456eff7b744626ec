/*
 * Checks the menu that links a widget to a parameter, and the codes its items return. The first
 * tests build menus from a plain list and from a processor, then flatten them into simple records
 * to compare ids, text, ticks and colours. The later tests follow a chosen code onwards: it is
 * decoded into a command, and the dispatcher carries that command out on a parameter. Link items
 * tie the two halves together, since their id is 30000 plus the parameter's index.
 */
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"
#include "core/ParamLinkableComponent.h"
#include "core/ParamMenuDispatcher.h"
#include "support/ParamTestSupport.h"

namespace param_menu_test
{

using namespace hollowtap::test;

namespace
{
struct MenuItem
{
    int id;
    juce::String text;
    bool header, ticked, enabled;
    juce::Colour colour;
};

// Copies the fields out by value, because the callers pass temporary menus that are gone once the
// statement ends.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back ({ i.itemID, i.text, i.isSectionHeader, i.isTicked, i.isEnabled, i.colour });
    }

    return items;
}

struct Linkable : ParamLinkableComponent
{
};
} // namespace

// The third parameter loses its name by being linked to null, so it gets no item and two remain.
// The tick goes to the item whose parameter shares its value object with the current one, whatever
// the current one was first called.
TEST (LinkMenu, aPlainListOffersItsNamedParametersAndTicksTheOneSharingTheValue)
{
    ObjectWithParamArray list;
    list.addParam (new MidiParam ("Gain", { 0.0f, 1.0f }));
    list.addParam (new MidiParam ("Decay", { 0.0f, 1.0f }));
    list.getMidiParam (2)->linkToParam (nullptr, true, true); // a placeholder without a name

    MidiParam current ("Slider", { 0.0f, 1.0f });
    current.linkToParam (list.getControlParameter (1), true, true);

    Linkable widget;
    // Without a list to link to, the menu is empty.
    EXPECT_EQ (itemsOf (widget.getParamMenu (&current)).size(), 0u);

    widget.setLinkableParams (&list);
    const auto items = itemsOf (widget.getParamMenu (&current));

    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].id, 30000);
    EXPECT_EQ (items[0].text, "Gain");
    EXPECT_FALSE (items[0].ticked);
    EXPECT_EQ (items[1].id, 30001);
    EXPECT_EQ (items[1].text, "Decay");
    EXPECT_TRUE (items[1].ticked);
    EXPECT_TRUE (items[1].enabled);

    // With no current parameter there is nothing to compare against, so no item is ticked.
    EXPECT_FALSE (itemsOf (widget.getParamMenu (nullptr))[1].ticked);
}

// Five published parameters and two headers make seven items. Groups 0..1 and 2..3 each get a
// header in front of their first member, while index 4 belongs to no group and follows without
// one. Headers take up a position but no id, so ids still follow the parameter index.
TEST (LinkMenu, aProcessorsMenuShowsHostNamesUnderGroupHeadersTintedPerGroup)
{
    ParamTestProcessor processor;

    for (const auto* name : { "Low", "Lo Mid", "Hi Mid", "High", "Extra" })
        processor.addParam (new MidiParam (name, { 0.0f, 1.0f }));

    processor.publishParamsTo (processor);
    // Asking for index 6 appends placeholders 5 and 6 after publication; either one would make the
    // count below too high.
    processor.getMidiParam (6); // placeholders the host never sees are left out
    processor.addParamGroup (0, 1, "A");
    processor.addParamGroup (2, 3, "B");

    Linkable widget;
    widget.setLinkableParams (&processor);
    const auto items = itemsOf (widget.getParamMenu (processor.getControlParameter (2)));

    ASSERT_EQ (items.size(), 7u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "A");
    EXPECT_EQ (items[1].id, 30000);
    EXPECT_EQ (items[2].id, 30001);
    EXPECT_TRUE (items[3].header);
    EXPECT_EQ (items[3].text, "B");
    EXPECT_EQ (items[4].id, 30002);
    EXPECT_TRUE (items[4].ticked);
    EXPECT_EQ (items[5].id, 30003);
    EXPECT_EQ (items[6].id, 30004);
    EXPECT_EQ (items[6].text, "Extra");

    // The hue turns by 0.1 for each group in order, so the first group gets 0.1 and the second
    // 0.2.
    const auto base = ParamLinkableComponent::getGroupBaseColour().withSaturation (0.5f);
    EXPECT_EQ (items[1].colour, base.withRotatedHue (0.1f));
    EXPECT_EQ (items[2].colour, base.withRotatedHue (0.1f));
    EXPECT_EQ (items[4].colour, base.withRotatedHue (0.2f));
    EXPECT_EQ (items[5].colour, base.withRotatedHue (0.2f));
    EXPECT_NE (items[1].colour, items[4].colour);
}

TEST (ParamMenuCodes, everyResultCodeDecodesToItsOperation)
{
    using Kind = ParamMenuCommand::Kind;

    // Link codes lose their base of 30000 and mapped MIDI items theirs of 100000, so 39999 gives
    // 9999 and 100008 gives 8. Quantisation codes keep the whole number, so 42741 stays 42741.
    // Codes outside the known values and ranges, such as 14 or 70000, give the default command.
    const std::vector<std::pair<int, ParamMenuCommand>> cases {
        { 221, { Kind::mapNextMidi, 0 } },
        { 222, { Kind::clearMidiMap, 0 } },
        { 11, { Kind::openModMixer, 0 } },
        { 12, { Kind::toggleInvert, 0 } },
        { 13, { Kind::openRangeEditor, 0 } },
        { 30000, { Kind::linkToParam, 0 } },
        { 39999, { Kind::linkToParam, 9999 } },
        { 40000 + 2741, { Kind::quantization, 42741 } },
        { 50003, { Kind::quantization, 50003 } },
        { 60014, { Kind::quantization, 60014 } },
        { 100000 + 8, { Kind::mappedMidiItem, 8 } },
        { 0, {} },
        { -1, {} },
        { 14, {} },
        { 70000, {} },
    };

    for (const auto& [code, expected] : cases)
        EXPECT_EQ (decodeParamMenuCode (code), expected) << code;
}

// dispatch returns true when the code was understood and could be applied, and false for a
// cancelled menu, a null parameter, an unknown code or a link that cannot be made. The steps build
// on one another, since the same parameter is used throughout.
TEST (ParamMenuCodes, theDispatcherCarriesOutEachCodeOnTheParameter)
{
    NoticeCapture notices;

    ObjectWithParamArray list;
    list.addParam (new MidiParam ("Gain", { 0.0f, 1.0f }));
    list.addParam (new MidiParam ("Decay", { 0.0f, 10.0f }));

    MidiParam p ("Slider", { 0.0f, 4.0f });
    MidiParam modControl ("Mod Depth", { 0.0f, 1.0f });
    p.setQProps (QuantizeType::beat, { 0.0f, 4.0f });

    int mixerOpened = 0, editorOpened = 0;
    ParamMenuDispatcher dispatcher;
    // The dispatcher does not open windows itself; it calls these hooks, which count here in their
    // place.
    dispatcher.openModMixer = [&] (MidiParam&) { ++mixerOpened; };
    dispatcher.openRangeEditor = [&] (MidiParam&) { ++editorOpened; };

    EXPECT_FALSE (dispatcher.dispatch (0, &p));
    EXPECT_FALSE (dispatcher.dispatch (12, nullptr));

    // The code toggles, so a second dispatch brings back the first state.
    EXPECT_TRUE (dispatcher.dispatch (12, &p));
    EXPECT_TRUE (p.isInverted());
    EXPECT_TRUE (dispatcher.dispatch (12, &p));
    EXPECT_FALSE (p.isInverted());

    EXPECT_TRUE (dispatcher.dispatch (221, &p));
    EXPECT_TRUE (p.isMidiLearnEnabled());
    EXPECT_EQ (notices.getTexts(), juce::StringArray { " Waiting for Midi " });

    // Maps controller 7 on channel 1, which gives code 222 something to clear.
    p.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), juce::String()));
    EXPECT_TRUE (dispatcher.dispatch (100000, &p)); // a mapped item: information only
    EXPECT_TRUE (p.isMappedToMidi());
    EXPECT_TRUE (dispatcher.dispatch (222, &p));
    EXPECT_FALSE (p.isMappedToMidi());

    EXPECT_TRUE (dispatcher.dispatch (11, &p));
    EXPECT_TRUE (dispatcher.dispatch (13, &p));
    EXPECT_EQ (mixerOpened, 1);
    EXPECT_EQ (editorOpened, 1);

    // The last digit selects the grid: 50003 sets beat grid 3.
    EXPECT_TRUE (dispatcher.dispatch (50003, &p));
    EXPECT_EQ (p.getParam()->getBeatGrid(), 3);

    // Links need the widget's list and an index the menu could have offered.
    EXPECT_FALSE (dispatcher.dispatch (30001, &p));
    dispatcher.linkableParams = &list;
    // An index beyond the list must be refused without creating a parameter. The count stays at 2,
    // where a lookup through getMidiParam would have grown the list to 501.
    EXPECT_FALSE (dispatcher.dispatch (30000 + 500, &p));
    EXPECT_EQ (list.getNumParams(), 2);

    EXPECT_TRUE (dispatcher.dispatch (30001, &p));
    EXPECT_EQ (p.getParam(), list.getControlParameter (1)->getParam());
    EXPECT_EQ (p.getName (100), "Decay");

    // Linking shares the value in both cases, but "Slider" took over the name "Decay" while "Mod
    // Depth" keeps its own.
    EXPECT_TRUE (dispatcher.dispatch (30000, &modControl));
    EXPECT_EQ (modControl.getParam(), list.getControlParameter (0)->getParam());
    EXPECT_EQ (modControl.getName (100), "Mod Depth");

    EXPECT_FALSE (dispatcher.dispatch (14, &p));
}

} // namespace param_menu_test
