// The per-kind modulator editors: the empty slot's choice grid and what a choice does in a row, the
// LFO's wave picture and shape box, the envelope drawing with its stages, drags and live dot, the
// trigger and range meters, the follower's history, and what they paint where.

#include <gtest/gtest.h>

#include "core/FlagPoll.h"
#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/Theme.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Layout.h"
#include "editor/Metronome.h"
#include "editor/StatusWidgets.h"
#include "engine/ModulatorTestSupport.h"
#include "engine/modulation/ADSRMod.h"
#include "engine/modulation/CurveMod.h"
#include "engine/modulation/EnvFollMod.h"
#include "engine/modulation/MetaMod.h"
#include "engine/modulation/SeqMod.h"
#include "engine/modulation/WaveGenMod.h"
#include "modulation_ui/ADSRModUI.h"
#include "modulation_ui/ADSR_UI.h"
#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/CurveModUI.h"
#include "modulation_ui/EnvFollModUI.h"
#include "modulation_ui/MetaModUI.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/AutomationRecorder.h"
#include "modulation_ui/MidiLearnerUI.h"
#include "modulation_ui/ModControllerUI.h"
#include "modulation_ui/ModToolbar.h"
#include "modulation_ui/SeqModUI.h"
#include "modulation_ui/WaveGenModUI.h"
#include "support/MessagePump.h"
#include "ui/PresetsComboBox.h"
#include "ui/ShowingPoll.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mod_editors_test
{

using hollowtap::test::drainPostedMessages;
using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;
using hollowtap::test::SlotProcessor;
using hollowtap::test::ui::coloursNear;
using hollowtap::test::ui::isOneColour;
using hollowtap::test::ui::pixelAt;
using hollowtap::test::ui::snapshot;
using Rect = juce::Rectangle<int>;

namespace
{
// The base fixture supplies setRate(), registeredRecord() and runBlock(), with which the tests
// below run a single modulator without a processor.
struct ModEditorTest : hollowtap::test::ModulatorTest
{
    ModEditorTest() { StyleSheet::installAsDefault(); }
};

// A single click with no buttons or keys given; it counts as dragged only when p differs from
// downAt, so hover and press events pass the same point twice.
juce::MouseEvent pointerEvent (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, 1, p != downAt);
}

/** A parent that carries a theme palette, as a tile does, so that children find the theme colours. */
struct ThemedParent : ColorShiftingComponent
{
    // The tests read colours with findColour (id, true), which asks the parents too, so a
    // component has to be added here before its expected colours are looked up.
    ThemedParent() { refreshColors(); }
};

// Works out the colour expected where a translucent layer was painted on an opaque one.
juce::Colour over (juce::Colour top, juce::Colour under) { return under.overlaidWith (top); }
} // namespace

//==============================================================================
TEST (BlankModEditor, theChoicesFormACentredGridOfSquaresFourPixelsApart)
{
    struct Row
    {
        int w, h, side;
        int xs[3];
        int ys[2];
    };
    // Worked in fractions and cut to whole pixels at the end. For 242 x 111 the side is (111 - 4)
    // / 2 = 53.5, the three squares and two gaps take 168.5, and the first starts at 36.75. Steps
    // of 57.5 give 94.25 and 151.75, hence 36, 94 and 151, which are not evenly spaced.
    const Row rows[] = {
        { 242, 111, 53, { 36, 94, 151 }, { 0, 57 } },
        { 348, 174, 85, { 42, 131, 220 }, { 0, 89 } },
    };

    for (const auto& row : rows)
    {
        const auto cells = BlankModUI::gridFor (row.w, row.h);
        // The cells run row by row: choice 4 is in column 4 % 3 = 1 of row 4 / 3 = 1.
        for (int i = 0; i < BlankModUI::numChoices; ++i)
            EXPECT_EQ (cells[(size_t) i], Rect (row.xs[i % 3], row.ys[i / 3], row.side, row.side)) << row.w << " x " << row.h << " #" << i;
    }
}

TEST_F (ModEditorTest, aChoiceInARowReplacesItsOwnSlotOnceAndTheTileShowsTheNewKindsEditor)
{
    SlotProcessor p;
    // Starts at 1 because the processor already has one slot, so each choice gets a slot of its
    // own.
    for (int i = 1; i < BlankModUI::numChoices; ++i)
        p.addMod (AutoMod::blankMod);
    ASSERT_EQ (p.getNumMods(), BlankModUI::numChoices);

    ModRow row (&p);
    row.setBounds (0, 0, 1600, 135);
    // The row builds its tiles from the message loop, so they are not there yet when setBounds()
    // returns.
    ASSERT_TRUE (pumpUntil ([&] { return row.getNumTiles() == p.getNumMods(); }, eventCeilingMs));

    // Same order as the choice buttons and as kinds below: entry i recognises the editor that
    // button i must bring.
    const std::function<bool (juce::Component*)> shows[] = {
        [] (juce::Component* c) { return dynamic_cast<MetaModUI*> (c) != nullptr; },
        [] (juce::Component* c) { return dynamic_cast<ADSRModUI*> (c) != nullptr; },
        [] (juce::Component* c) { return dynamic_cast<WaveGenModUI*> (c) != nullptr; },
        [] (juce::Component* c) { return dynamic_cast<EnvFollModUI*> (c) != nullptr; },
        [] (juce::Component* c) { return dynamic_cast<SeqModUI*> (c) != nullptr; },
        [] (juce::Component* c) { return dynamic_cast<CurveModUI*> (c) != nullptr; },
    };
    const AutoMod::MOD_TYPE kinds[] = { AutoMod::metaMod, AutoMod::adsrMod, AutoMod::lfoMod,
                                        AutoMod::envFollowerMod, AutoMod::stepSeqMod, AutoMod::curveMod };

    for (int i = 0; i < BlankModUI::numChoices; ++i)
    {
        SCOPED_TRACE (i);
        auto* blank = dynamic_cast<BlankModUI*> (row.getTile (i)->getEditorComponent());
        ASSERT_NE (blank, nullptr);
        // Turns null when the editor is deleted, which shows below exactly when the row lets it
        // go.
        const juce::Component::SafePointer<BlankModUI> safe (blank);

        // The last one is too small to draw its buttons: they still click.
        if (i == BlankModUI::numChoices - 1)
        {
            // Two rows in a height of 40 leave at most (40 - 4) / 2 = 18 pixels a side, under the
            // 20 from which a button draws itself.
            blank->setSize (60, 40);
            ASSERT_LT (blank->getButton (i)->getWidth(), 20);
        }

        // Called directly, so the slot has changed by the time it returns, while the tile waits
        // for the message loop.
        blank->getButton (i)->onClick();
        EXPECT_EQ (p.getMod (i)->getType(), kinds[i]);
        // The click handler is still running inside this editor when the slot changes; deleting
        // the editor there would destroy the button under its own callback.
        EXPECT_EQ (safe.getComponent(), blank) << "the editor goes only with the row's rebuild";

        // Before the rebuild the editor's blank modulator is in no slot any more.
        const auto replacement = p.getMod (i);
        // A second choice from the outdated editor must be refused, or it would replace the
        // modulator just put into the slot.
        EXPECT_FALSE (blank->chooseKind (AutoMod::lfoMod));
        EXPECT_EQ (p.getMod (i), replacement);

        // Only now do messages run, so the rebuild and the end of the old editor both fall into
        // this wait.
        ASSERT_TRUE (pumpUntil ([&] { return shows[i] (row.getTile (i)->getEditorComponent()); }, eventCeilingMs));
        EXPECT_EQ (safe.getComponent(), nullptr);
    }

    // Checked again after all the clicks, since a later one could have hit a slot already tested.
    for (int i = 0; i < p.getNumMods(); ++i)
        EXPECT_EQ (p.getMod (i)->getType(), kinds[i]) << "no click reached another slot";
}

TEST_F (ModEditorTest, periodicViewsCheckOnlyThroughTheSharedPollWhileTheyExistAndLeaveItWhenClosed)
{
    // The shared poll reaches a view only while it is showing (its own test shows that); here each
    // kind of periodic view joins it on construction instead of keeping a timer of its own, and
    // leaves it when it closes, so a closed editor leaves nothing ticking and a hidden view (the
    // tempo widget, a closed panel) costs no wake-up.
    SlotProcessor p;
    p.addMod (AutoMod::blankMod);

    // Each view is made by a function and not in advance, so only one exists at a time and a
    // registration can be put down to it.
    const std::pair<const char*, std::function<std::unique_ptr<juce::Component>()>> views[] = {
        { "modulation row", [&] { return std::make_unique<ModRow> (&p); } },
        { "modulation toolbar", [&] { return std::make_unique<ModToolbar> (&p); } },
        { "modulation panel", [&] { return std::make_unique<AutoModLayout> (&p, 0); } },
        { "MIDI monitor", [] { return std::make_unique<MidiMonitor>(); } },
        { "record button", [&] { return std::make_unique<AutomationRecorder::RecButton> (&p); } },
        { "editor layout", [&] { return std::make_unique<AP_Layout> (nullptr, &p); } },
        { "load meter", [&] { return std::make_unique<CPU_Monitor> (&p); } },
        { "tempo widget", [] { return std::make_unique<MetronomeWidget>(); } },
        { "beat display", [] { return std::make_unique<MetronomeDisplay>(); } },
        { "preset box", [&] { return std::make_unique<PresetsComboBox> (&p); } },
    };

    for (const auto& [name, make] : views)
    {
        auto view = make();
        // Kept only as a key for the lookup after the view is gone; it must not be dereferenced
        // then.
        const auto* address = view.get();
        EXPECT_TRUE (ShowingPoll::isPolling (view.get())) << name;
        // Messages are delivered between the deletion and the check, so a registration that came
        // back through a late callback would be found.
        view.reset();
        drainPostedMessages();

        EXPECT_FALSE (ShowingPoll::isPolling (address)) << name;
    }
}

TEST (ShowingPollTicks, aSlowerCheckRunsOnEveryNthTickThatTheFastOneRuns)
{
    // The poll serves components that are showing, so both go into a window that is really on the
    // desktop.
    juce::Component window, fast, slow;
    window.setBounds (100, 100, 120, 60);
    for (auto* c : { &fast, &slow })
    {
        c->setBounds (0, 0, 40, 40);
        window.addAndMakeVisible (c);
    }
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr) << "a display is needed (scripts/with-displays)";

    int fastPolls = 0, slowPolls = 0;
    ShowingPoll::add (fast, [&] { ++fastPolls; });
    // The third argument is a number of ticks, not milliseconds: ticksFor (100) is 3, so this
    // check runs on every third tick. A wish shorter than a tick, such as 10 ms, still gives 1.
    ShowingPoll::add (slow, [&] { ++slowPolls; }, ShowingPoll::ticksFor (100));
    ASSERT_EQ (ShowingPoll::ticksFor (100), 3);
    ASSERT_EQ (ShowingPoll::ticksFor (10), 1);

    EXPECT_TRUE (pumpUntil ([&] { return fastPolls >= 9; }, eventCeilingMs));
    // Integer division allows for stopping between two slow checks: after 9, 10 or 11 fast polls
    // the slow count must be 3.
    EXPECT_EQ (slowPolls, fastPolls / 3);

    // The callbacks refer to counters on this function's stack, so they are taken out before it
    // returns.
    ShowingPoll::remove (fast);
    ShowingPoll::remove (slow);
}

TEST (ShowingPollTicks, theSharedFlagPollRunsOnTheViewsTicksWhileTheyShowAndOnItsOwnTimerOtherwise)
{
    // Every processor's flags go through one process-wide poll. While a view is on screen the views'
    // poll runs it on its own ticks (ridden on the window's frames), so a displayed processor needs
    // no quick timer; without views it runs on its own timer.
    int polls = 0;
    // Only its address matters: it is the key under which the client is added and later removed.
    const int owner = 0;
    FlagPoll::add (&owner, [&] { ++polls; return false; });
    // The views an earlier test showed are gone: the views' poll stops serving within a few ticks.
    ASSERT_TRUE (pumpUntil ([] { return ! FlagPoll::viewsServe(); }, eventCeilingMs));
    // Read only once the views' poll has stopped serving, so the two further polls below can come
    // only from the poll's own timer.
    const int alone = polls;
    EXPECT_TRUE (pumpUntil ([&] { return polls >= alone + 2; }, eventCeilingMs)) << "its own timer, with no view on screen";

    juce::Component window;
    window.setBounds (100, 100, 60, 40);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr) << "a display is needed (scripts/with-displays)";
    int viewPolls = 0;
    // On the desktop alone the window is no client of the views' poll; this registration is what
    // makes it tick.
    ShowingPoll::add (window, [&] { ++viewPolls; });

    // Said only by a tick of the views' poll that ran the flag polls.
    EXPECT_TRUE (pumpUntil ([&] { return FlagPoll::viewsServe() && viewPolls >= 3; }, eventCeilingMs));

    // Both registrations go before the wait, so the state it waits for is that of a poll without
    // this view and without this client.
    ShowingPoll::remove (window);
    FlagPoll::remove (&owner);
    EXPECT_TRUE (pumpUntil ([&] { return ! FlagPoll::viewsServe(); }, eventCeilingMs));
    // Taken after the removal, so any further call of the client would make the count differ.
    const int after = polls;
    drainPostedMessages();
    EXPECT_EQ (polls, after) << "a removed client is not polled";
}

TEST_F (ModEditorTest, aChoicePaintsItsNameOverItsIconOnDarkGreyAndAnOutlineWhileHovered)
{
    ThemedParent parent;
    parent.setSize (300, 300);
    // A plain AutoMod stands for the empty slot here; no processor is needed to paint the choices.
    AutoMod::Ptr mod (new AutoMod());
    BlankModUI blank (mod);
    parent.addAndMakeVisible (blank);
    blank.setBounds (0, 0, 348, 174);

    // The follower and the curve modulator, choices 3 and 5, share one icon. The number checked
    // below pins its place in the enumeration, which an entry inserted before it would shift.
    EXPECT_EQ (blank.getButton (3)->getIcon().getPath().toString(), findIconPath (Icon::jagged).toString());
    EXPECT_EQ (blank.getButton (5)->getIcon().getPath().toString(), findIconPath (Icon::jagged).toString());
    EXPECT_EQ ((int) Icon::jagged, 91);

    for (int i = 0; i < blank.getNumButtons(); ++i)
    {
        auto& button = *blank.getButton (i);
        const int w = button.getWidth(), h = button.getHeight();
        auto image = snapshot (button);
        SCOPED_TRACE (button.getButtonText());

        // Some text pixel in the top third.
        const auto panel = button.findColour (StyleSheet::panelColorId, true);
        // Looks from 2 pixels inside the edges down to a third of the height, row 27 for a side of
        // 85, and stops at the first pixel clearly unlike the panel colour.
        bool textInTopThird = false;
        for (int y = 2; y < h / 3 && ! textInTopThird; ++y)
            for (int x = 2; x < w - 2 && ! textInTopThird; ++x)
                textInTopThird = ! coloursNear (pixelAt (image, x, y), panel, 8);
        EXPECT_TRUE (textInTopThird);

        // One pixel in from the corner of the icon's box is taken as background, away from the
        // icon in its middle.
        const auto iconBox = BlankModUI::ModTypeSelector::iconArea (w, h);
        EXPECT_TRUE (coloursNear (pixelAt (image, iconBox.getX() + 1, iconBox.getY() + 1), juce::Colours::darkgrey, 2));
        EXPECT_TRUE (pixelAt (image, 0, 0).isTransparent()) << "no outline while not hovered";

        // The flag is set directly, so the check needs no real pointer over the button.
        button.hoverShown = true;
        image = snapshot (button);
        // The snapshot holds the button alone with nothing behind it, so the half-transparent
        // accent is compared as it is and not blended.
        EXPECT_TRUE (coloursNear (pixelAt (image, 0, h / 2), button.findColour (StyleSheet::accentColorId, true).withAlpha (0.5f), 2));
        button.hoverShown = false;
    }

    // A width of 19 is just under the limit, and the picture must stay wholly transparent, without
    // even a background.
    BlankModUI::ModTypeSelector tiny ("lfo", AutoMod::lfoMod);
    tiny.setSize (19, 40);
    EXPECT_TRUE (isOneColour (snapshot (tiny)));
    EXPECT_TRUE (snapshot (tiny).getPixelAt (5, 5).isTransparent());
}

//==============================================================================
TEST (ModEditorLayouts, lfoKnobsUnderTheGraphAndOnlyTheGraphBelowTenPixelColumns)
{
    // The graph takes 60% of the height, 66.6 cut to 66, and the knobs start 4 pixels below it and
    // reach the bottom: 70 + 41 = 111. The last two share the column at 217, one above the other.
    auto l = WaveGenModUI::layoutFor (242, 111);
    EXPECT_EQ (l.graph, Rect (0, 0, 242, 66));
    ASSERT_EQ (l.knobs.size(), 6);
    EXPECT_EQ (l.knobs[0], Rect (0, 70, 53, 41));
    EXPECT_EQ (l.knobs[1].getX(), 53);
    EXPECT_EQ (l.knobs[4].getX(), 217);
    EXPECT_EQ (l.knobs[5].getX(), 217);
    EXPECT_EQ (l.knobs[5].getY(), 90);

    // Too narrow for usable knobs: their list comes back empty, so a caller must not index it
    // unchecked, while the graph keeps its height.
    l = WaveGenModUI::layoutFor (44, 111);
    EXPECT_EQ (l.graph, Rect (0, 0, 44, 66));
    EXPECT_TRUE (l.knobs.isEmpty());
}

TEST (ModEditorLayouts, envelopeEditorMeterGraphAndKnobsAndThePanelsKnobFlag)
{
    // The meter ends at x = 20 and the graph starts 4 pixels on, taking the remaining 242 - 24 =
    // 218. The meter reaches the bottom, 22 + 89 = 111.
    const auto l = ADSRModUI::layoutFor (242, 111);
    EXPECT_EQ (l.meter, Rect (0, 22, 20, 89));
    EXPECT_EQ (l.graph, Rect (24, 0, 218, 66));
    // Squares of 41 with gaps of 4, so each starts 45 after the one before.
    const int xs[] = { 45, 90, 135, 180 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (l.knobs[(size_t) i], Rect (xs[i], 70, 41, 41)) << i;

    // At a height of 100 the graph gets 80, at 200 only 120, and the flag is set for the higher
    // panel alone. In both the knobs begin 4 pixels under the graph.
    const auto low = ADSR_ControlUI::layoutFor (150, 100);
    EXPECT_EQ (low.graph, Rect (0, 0, 150, 80));
    EXPECT_FALSE (low.knobsAlwaysKnobs);
    EXPECT_EQ (low.knobs[0].getY(), 84);

    const auto high = ADSR_ControlUI::layoutFor (150, 200);
    EXPECT_EQ (high.graph, Rect (0, 0, 150, 120));
    EXPECT_TRUE (high.knobsAlwaysKnobs);
    // Three gaps of 4 leave 138 for four knobs, 34.5 each, cut to 34. The position is multiplied
    // before it is cut: 3 x 38.5 = 115.5 gives 115, where whole-pixel steps of 38 would give 114.
    const int k = (int) ((150.0f - 12.0f) * 0.25f);
    EXPECT_EQ (high.knobs[3], Rect ((int) (3.0f * ((150.0f - 12.0f) * 0.25f + 4.0f)), 124, k, 200 - 124 - 4));
}

TEST (ModEditorLayouts, followerMeterHistoryAndKnobRow)
{
    // Two sizes show what follows the editor and what does not: the meter and the history grow
    // with it, the knobs keep their 50 and 24 pixels.
    for (const auto size : { juce::Point<int> (242, 111), juce::Point<int> (420, 200) })
    {
        const int w = size.x, h = size.y;
        const auto l = EnvFollModUI::layoutFor (w, h);
        EXPECT_EQ (l.meter, Rect (5, 22, 20, h - 40));
        EXPECT_EQ (l.history, Rect (45, 0, w - 45, h / 2));
        EXPECT_EQ (l.attack, Rect (35, h / 2 + 4, 50, 50));
        EXPECT_EQ (l.release.getX(), 89);
        EXPECT_EQ (l.hold.getX(), 143);
        // The slope knob is centred under its time knob: 35 + (50 - 24) / 2 = 48, and for the
        // release 89 + 13 = 102.
        EXPECT_EQ (l.attackSlope, Rect (48, h / 2 + 58, 24, 24));
        EXPECT_EQ (l.releaseSlope.getX(), 102);
    }
}

TEST_F (ModEditorTest, anEnvelopePanelMovedToAnotherModulatorLinksItsKnobsToThatOnesParameters)
{
    juce::ReferenceCountedObjectPtr<ADSRMod> first (new ADSRMod()), second (new ADSRMod());
    ADSR_ControlUI panel (first.get());
    // The order is that of the panel's knobs, so index 2 is the sustain in both.
    const auto paramsOf = [] (ADSRMod& m) { return std::array<MidiParam*, 4> { &m.attackParam, &m.decayParam, &m.sustainParam, &m.releaseParam }; };

    for (int i = 0; i < 4; ++i)
        ASSERT_EQ (panel.getKnob (i).getMidiParam(), paramsOf (*first)[(size_t) i]) << i;

    // The panel keeps its knobs and only links them anew, so no link to the first modulator may be
    // left behind.
    panel.setADSR (second.get());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel.getKnob (i).getMidiParam(), paramsOf (*second)[(size_t) i]) << i;

    // The knob acts on the new modulator's parameter only: a double-click resets that one.
    second->sustainParam.updateValue (0.9f, false, 0.0);
    // Both start at the same value away from the default, so a reset that reached the wrong
    // modulator would show.
    first->sustainParam.updateValue (0.9f, false, 0.0);
    auto& sustain = panel.getKnob (2);
    const juce::Point<float> centre (5.0f, 5.0f);
    const auto now = juce::Time::getCurrentTime();
    sustain.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0.0f, 0.0f,
                                                0.0f, 0.0f, &sustain, &sustain, now, centre, now, 2, false));
    // The default is converted by getUnskewedValue() before it can be compared with what
    // getValue() returns.
    EXPECT_NEAR (second->sustainParam.getValue(), second->sustainParam.getUnskewedValue (second->sustainParam.getDefaultValue()), 1.0e-6f);
    // Without this the check above would also pass if the default happened to be 0.9 and the
    // double-click did nothing.
    EXPECT_NE (second->sustainParam.getValue(), 0.9f);
    EXPECT_EQ (first->sustainParam.getValue(), 0.9f);
}

TEST_F (ModEditorTest, theFollowerEditorsSyncKnobIsNeverShownAndTheEditorsKeepTheirModulatorsAlive)
{
    juce::ReferenceCountedObjectPtr<EnvFollMod> follower (new EnvFollMod());
    // getEditor() hands over a new component that the caller owns.
    std::unique_ptr<juce::Component> editor (follower->getEditor());
    auto* ui = dynamic_cast<EnvFollModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    ui->setBounds (0, 0, 420, 200);
    EXPECT_EQ (ui->getKnob (5).getMidiParam(), &follower->sync);
    EXPECT_FALSE (ui->getKnob (5).isVisible());
    // isVisible() tells a component's own flag whatever its parent's is, so this shows that the
    // knob itself stays hidden when the editor is shown again.
    ui->setVisible (true);
    EXPECT_FALSE (ui->getKnob (5).isVisible());

    // Usable after the next lines only because the editor keeps a reference of its own; were it to
    // hold none, the modulator would be deleted there.
    auto* raw = follower.get();
    const int before = raw->getReferenceCount();
    follower = nullptr;
    EXPECT_EQ (raw->getReferenceCount(), before - 1) << "the editor still holds it";
    EXPECT_EQ (ui->getModulator(), raw);
}

//==============================================================================
TEST_F (ModEditorTest, theWaveCurveHasAPointPerPixelCentredOnThePhaseAcrossAHundredSamplesAPixel)
{
    auto generator = std::make_shared<WaveGenerator>();
    // The wave tables are made by the renderer in the background; values read before it is idle
    // would not be the finished wave's.
    generator->triggerRefresh();
    ASSERT_TRUE (pumpUntil ([&] { return ! generator->getRenderer().isBusy(); }, eventCeilingMs));

    // Radians per sample for 2 Hz at 48 kHz, about 0.000262.
    const float advance = juce::MathConstants<float>::twoPi * 2.0f / 48000.0f;
    generator->setCurrentFreq (advance);
    // Close to a full turn of 6.283, so the right half of the picture runs over the end of the
    // cycle and has to wrap.
    generator->displayPhase = 6.0f;
    EXPECT_EQ (generator->getDisplayAdvance(), advance);

    WaveGeneratorGraph graph (generator);
    // An odd width gives an odd number of points, so that point 120 lies exactly in the middle, on
    // the phase itself.
    graph.setBounds (0, 0, 241, 66);
    ASSERT_EQ (graph.getNumPoints(), 241);

    MidiParam freq ("Freq", { 0.0f, 1.0f }), amp ("Amp", { 0.0f, 1.0f });
    // The second parameter linked below scales the height of the curve, so half of the wave's
    // value is expected.
    amp.updateValue (0.5f, false, 0.0);
    graph.linkXY (&freq, &amp);

    const auto values = graph.curveValues();
    ASSERT_EQ (values.size(), 241u);
    // Were the tables still empty, the curve and the generator would both give 0 and the
    // comparisons below would pass without testing anything.
    ASSERT_GT (*std::max_element (values.begin(), values.end()), 0.4f) << "the tables are drawn";

    // 241 points of 100 samples each cover about 6.31 radians, slightly more than one cycle.
    const float span = 241.0f * 100.0f * advance;
    for (int i : { 0, 60, 120, 200, 240 })
    {
        // std::fmod keeps the sign of its first argument, hence the full turn added to a negative
        // angle. Point 0 is at 6 - 3.155 = 2.845, and the last, 9.155, wraps to 2.872.
        float angle = std::fmod (6.0f - span * 0.5f + span * (float) i / 240.0f, juce::MathConstants<float>::twoPi);
        if (angle < 0.0f)
            angle += juce::MathConstants<float>::twoPi;
        EXPECT_NEAR (WaveGeneratorGraph::angleForPoint (i, 241, 6.0f, advance), angle, 1.0e-4f) << i;
        // Negated because pixel rows grow downwards and a positive wave has to be drawn upwards.
        EXPECT_NEAR (values[(size_t) i], -generator->getValueAt (angle, 1.0f) * 0.5f, 1.0e-5f) << i;
    }
    EXPECT_NEAR (WaveGeneratorGraph::angleForPoint (120, 241, 6.0f, advance), 6.0f, 1.0e-4f) << "the phase in the middle";

    // "Amp" at 0: a flat line, with nothing filled under it.
    amp.updateValue (0.0f, false, 0.0);
    for (auto v : graph.curveValues())
        ASSERT_EQ (v, 0.0f);

    graph.refreshGraph();
    const auto shade = graph.findColour (StyleSheet::shadeColorId, true);
    const auto& image = graph.graphImages[0];
    // The rows lie on both sides of the zero line at the middle, row 33, where any filling would
    // show.
    for (int y : { 10, 20, 45, 55 })
        EXPECT_TRUE (coloursNear (pixelAt (image, 60, y), shade, 1)) << y;

    // A width of 10 keeps the previous layout and point count.
    const auto boxBounds = graph.getShapeBox().getBounds();
    // Too narrow to lay out, so the resize must leave both the number of points and the shape box
    // as they were.
    graph.setBounds (0, 0, 10, 66);
    EXPECT_EQ (graph.getNumPoints(), 241);
    EXPECT_EQ (graph.getShapeBox().getBounds(), boxBounds);
}

TEST_F (ModEditorTest, theAreaUnderTheWaveIsFilledTowardsTheZeroLineAndAboveItIsTheShade)
{
    ThemedParent parent;
    parent.setSize (300, 100);
    auto generator = std::make_shared<WaveGenerator>();
    generator->triggerRefresh();
    ASSERT_TRUE (pumpUntil ([&] { return ! generator->getRenderer().isBusy(); }, eventCeilingMs));
    // Every point at the same phase: a flat line at the wave's value there, a peak of the sine.
    generator->setCurrentFreq (0.0f);
    float peakAngle = 0.0f;
    // Tries the cycle in steps of 0.01 and keeps the angle with the largest magnitude; whether the
    // peak is positive or negative is left open, and the code below handles both.
    for (float a = 0.0f; a < juce::MathConstants<float>::twoPi; a += 0.01f)
        if (std::abs (generator->getValueAt (a, 1.0f)) > std::abs (generator->getValueAt (peakAngle, 1.0f)))
            peakAngle = a;
    generator->displayPhase = peakAngle;

    WaveGeneratorGraph graph (generator);
    parent.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 200, 80);
    graph.refreshGraph();

    // The flat line's value v sits at the image of v in the range -1.2..1.2 fitted into 8..72.
    const float v = graph.curveValues()[100];
    // The line must be well away from the zero line, or there would be no filled area to sample
    // between them.
    ASSERT_GT (std::abs (v), 0.5f);
    // 64 pixels for a range of 2.4 make about 26.7 per unit: the zero line is at 8 + 32 = 40, and
    // a value of -1 at about 13.3.
    const float scale = 64.0f / 2.4f;
    const float lineY = 8.0f + (v + 1.2f) * scale, y0 = 8.0f + 1.2f * scale;
    const auto shade = graph.findColour (StyleSheet::shadeColorId, true);
    // Half a step away in brightness, wrapped at 1, so the fill contrasts with a dark or a light
    // shade: 0.2 becomes 0.7, and 0.7 becomes 0.2.
    const auto base = shade.withBrightness (std::fmod (shade.getBrightness() + 0.5f, 1.0f));
    const auto& image = graph.graphImages[0];

    // Three pixels past the line on the side away from zero, clear of the stroke's soft edge.
    const int outside = v < 0.0f ? (int) lineY - 3 : (int) lineY + 3;
    EXPECT_TRUE (coloursNear (pixelAt (image, 100, outside), shade, 1)) << "beyond the curve";

    // Between the curve and the zero line the gradient runs from its end colour at the edge towards
    // transparent at the zero line.
    const int y = (int) ((lineY + y0) * 0.5f);
    const float centre = (float) y + 0.5f;
    // Runs from 0 at the picture's edge to 1 at the zero line, measured from the top for a
    // negative value and from the bottom for a positive one. With the line at 13.3, y is 26 and t
    // is 26.5 / 40 = 0.66.
    const float t = v < 0.0f ? centre / y0 : (80.0f - centre) / (80.0f - y0);
    const auto fill = base.withAlpha (0.66f).withRotatedHue (0.1f).interpolatedWith (base.withAlpha (0.0f), t);
    EXPECT_TRUE (coloursNear (pixelAt (image, 100, y), over (fill, shade), 4));
}

TEST_F (ModEditorTest, theShapeBoxSetsTheShapeOnlyWhenItDiffersFollowsTheGeneratorAndFadesWithThePointer)
{
    auto generator = std::make_shared<WaveGenerator>();
    WaveGeneratorGraph graph (generator);
    graph.setBounds (0, 0, 200, 80);
    auto& box = graph.getShapeBox();
    EXPECT_FALSE (box.isVisible());

    ASSERT_TRUE (pumpUntil ([&] { return ! generator->getRenderer().isBusy(); }, eventCeilingMs));
    // Menu results count from 1, as 0 means that nothing was chosen, hence the added 1.
    box.menuChoice (WaveGenerator::square + 1);
    ASSERT_TRUE (pumpUntil ([&] { return generator->getWaveType() == WaveGenerator::square; }, eventCeilingMs))
        << "on the box's change message";

    // The box's own choice again: no new rebuild.
    ASSERT_TRUE (pumpUntil ([&] { return ! generator->getRenderer().isBusy(); }, eventCeilingMs));
    // The generator is brought to rest first, and leftovers of the first choice are delivered, so
    // a renderer found busy afterwards could only be the work of the second choice.
    ASSERT_TRUE (drainPostedMessages());
    ASSERT_FALSE (generator->getRenderer().isBusy());
    box.menuChoice (WaveGenerator::square + 1);
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_FALSE (generator->getRenderer().isBusy());

    // A shape set elsewhere moves the box when the generator broadcasts, and that calls back nothing.
    generator->setWaveType (WaveGenerator::triangle);
    ASSERT_TRUE (pumpUntil ([&] { return box.selectedIndex == (int) WaveGenerator::triangle; }, eventCeilingMs));
    ASSERT_TRUE (pumpUntil ([&] { return ! generator->getRenderer().isBusy(); }, eventCeilingMs)) << "the new shape's rebuild ends";
    // A callback from the box's own move would arrive here, before the shape and the renderer are
    // looked at.
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (generator->getWaveType(), WaveGenerator::triangle);
    EXPECT_FALSE (generator->getRenderer().isBusy()) << "the box's move asked for no rebuild";

    graph.mouseEnter (pointerEvent (graph, { 50.0f, 40.0f }, { 50.0f, 40.0f }));
    EXPECT_TRUE (box.isVisible());
    // x = 250 is beyond the graph's width of 200. Leaving the graph for the box that lies on it
    // must not hide the box, so the position decides and not the exit alone.
    graph.mouseExit (pointerEvent (graph, { 250.0f, 40.0f }, { 250.0f, 40.0f }));
    EXPECT_FALSE (box.isVisible()) << "the pointer is over neither the graph nor the box";

    // Without a generator nothing is drawn and the box changes nothing.
    WaveGeneratorGraph empty (nullptr);
    // Takes the same calls as a graph with a generator, each of which has to cope with the null
    // pointer.
    empty.setBounds (0, 0, 200, 80);
    empty.refreshGraph();
    EXPECT_TRUE (isOneColour (empty.graphImages[0]));
    EXPECT_TRUE (empty.graphImages[0].getPixelAt (10, 10).isTransparent());
    empty.getShapeBox().menuChoice (WaveGenerator::square + 1);
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_TRUE (empty.curveValues().empty());
}

//==============================================================================
TEST (EnvelopeGraph, stageWidthsFollowTheTimesAndThePointerPicksAStage)
{
    // The sustain has no time of its own and gets a fixed 0.2; the other three share 0.8 by their
    // times, so 100 of 1000 ms makes 0.08.
    const auto f = ADSR_GenGraph::fractionsFor (100.0f, 200.0f, 700.0f);
    EXPECT_FLOAT_EQ (f.attack, 0.08f);
    EXPECT_FLOAT_EQ (f.decay, 0.16f);
    EXPECT_FLOAT_EQ (f.sustain, 0.2f);
    EXPECT_FLOAT_EQ (f.release, 0.56f);

    struct Row
    {
        float x;
        // previous is the stage hovered before, which is returned when x lies beyond the width.
        int previous, stage;
    };
    // At a width of 100 the stages end at 8, 24, 44 and 100, and an end still belongs to the stage
    // before it: 8 is the attack, 8.5 the decay. Inside the width previous has no say, as the row
    // at 24 shows; at 101 it is the answer.
    const Row rows[] = { { 0.0f, 0, 1 }, { 8.0f, 0, 1 }, { 8.5f, 0, 2 }, { 24.0f, 3, 2 }, { 30.0f, 0, 3 },
                         { 44.5f, 0, 4 }, { 100.0f, 0, 4 }, { 101.0f, 2, 2 }, { 150.0f, 3, 3 } };
    for (const auto& row : rows)
        EXPECT_EQ (ADSR_GenGraph::stageAt (row.x, 100.0f, f, row.previous), row.stage) << row.x;

    // The times add up to 0 here and cannot be divided by; the sustain loses its fixed share as
    // well.
    const auto none = ADSR_GenGraph::fractionsFor (0.0f, 0.0f, 0.0f);
    EXPECT_EQ (none.sustain, 0.0f);
}

TEST_F (ModEditorTest, aBeatQuantisedStageIsDrawnAtItsMilliseconds)
{
    juce::ReferenceCountedObjectPtr<ADSRMod> adsr (new ADSRMod());
    // With quantising on, the attack's value counts measures and no longer milliseconds, so the
    // graph has to use getAttackTime() and not the raw parameter.
    adsr->attackParam.getParam()->setBeatQuant (BeatQuantizations::straight);
    adsr->attackParam.setParamValue (0.5f); // half a measure: 1000 ms at the own clock's 120 bpm
    adsr->decayParam.setParamValue (500.0f);
    adsr->releaseParam.setParamValue (500.0f);
    adsr->refreshAllParams();
    ASSERT_NEAR (adsr->getAttackTime(), 1000.0f, 0.5f);

    ADSR_GenGraph graph (adsr.get());
    const auto geo = graph.geometryFor (200, 100);
    const auto expected = ADSR_GenGraph::fractionsFor (adsr->getAttackTime(), 500.0f, 500.0f);
    EXPECT_FLOAT_EQ (geo.fractions.attack, expected.attack);
    // 1000 of 2000 ms in all, times the 0.8 that the timed stages share. Taking the raw 0.5 as
    // milliseconds would have left almost no width for the attack.
    EXPECT_FLOAT_EQ (geo.fractions.attack, 0.4f);

    // Halfway through the attack's milliseconds the dot is halfway along the attack.
    const auto u = ADSR_GenGraph::dotFraction (ADSRMod::attack, 500.0f, adsr->getAttackTime(), 500.0f, 500.0f, geo.lengths);
    ASSERT_TRUE (u.has_value());
    EXPECT_NEAR (*u * geo.lengths.total, geo.lengths.attack * 0.5f, 1.0e-3f);
}

TEST (EnvelopeGraph, theLiveDotStaysOnItsStagesSegment)
{
    // Lengths along the drawn path, counted from its start: the attack ends at 30, the decay at
    // 70, the sustain at 100 and the whole at 160.
    const ADSR_GenGraph::Lengths L { 30.0f, 70.0f, 100.0f, 160.0f };
    struct Row
    {
        const char* shows;
        int stage;
        float timeMs;
        // The distance along the path where the dot is expected, or nothing where no dot is drawn.
        std::optional<float> length;
    };
    const Row rows[] = {
        { "start of the attack", ADSRMod::attack, 0.0f, 0.0f },
        { "half the attack", ADSRMod::attack, 50.0f, 15.0f },
        { "past the attack's time: its end", ADSRMod::attack, 500.0f, 30.0f },
        { "half the decay", ADSRMod::decay, 100.0f, 50.0f },
        { "end of the decay", ADSRMod::decay, 200.0f, 70.0f },
        { "past the decay's time", ADSRMod::decay, 900.0f, 70.0f },
        { "start of the release", ADSRMod::release, 0.0f, 100.0f },
        { "past the release's time", ADSRMod::release, 5000.0f, 160.0f },
        { "sustain: no dot", ADSRMod::sustain, 10.0f, std::nullopt },
        { "idle: nothing", ADSRMod::idle, 10.0f, std::nullopt },
    };

    for (const auto& row : rows)
    {
        // The result is a fraction of the whole path. Half the decay is 30 + 0.5 x 40 = 50,
        // returned as 50 / 160 = 0.3125 and multiplied back for the comparison.
        const auto u = ADSR_GenGraph::dotFraction (row.stage, row.timeMs, 100.0f, 200.0f, 700.0f, L);
        ASSERT_EQ (u.has_value(), row.length.has_value()) << row.shows;
        if (u)
            EXPECT_NEAR (*u * L.total, *row.length, 1.0e-4f) << row.shows;
    }
}

TEST_F (ModEditorTest, theDrawnDotFollowsTheRunningEnvelopeAndTheSustainShowsALine)
{
    // The rate turns samples into the envelope's milliseconds: at 48 kHz a block of 2400 is 50 ms.
    setRate (48000.0);
    juce::ReferenceCountedObjectPtr<ADSRMod> adsr (new ADSRMod());
    adsr->attackParam.setParamValue (100.0f);
    adsr->decayParam.setParamValue (200.0f);
    adsr->releaseParam.setParamValue (300.0f);
    adsr->refreshAllParams();
    const auto record = registeredRecord (*adsr);
    ADSR_GenGraph graph (adsr.get());

    EXPECT_FALSE (graph.geometryFor (200, 100).dot.has_value()) << "idle";

    runBlock (*adsr, record, 0.9f, 2400); // 50 ms into the attack
    auto geo = graph.geometryFor (200, 100);
    ASSERT_TRUE (geo.dot.has_value());
    // The attack is set to 100 ms, so after 50 ms the dot belongs halfway along its part of the
    // curve, measured along the path and not across the width.
    const auto half = geo.fitted.getPointAlongPath (geo.lengths.attack * 0.5f, {}, 0.6f);
    EXPECT_NEAR (geo.dot->x, half.x, 0.5f);
    EXPECT_NEAR (geo.dot->y, half.y, 0.5f);
    // The dot grows with the envelope, from a radius of 4 at 0 to 11 at 1.
    EXPECT_NEAR (geo.dotRadius, adsr->getCurrentEnvelopValue() * 7.0f + 4.0f, 1.0e-4f);

    // Adds 500 ms to the first 50, well past attack and decay, which end after 300 ms, with the
    // input still loud enough to hold the sustain.
    for (int i = 0; i < 10; ++i)
        runBlock (*adsr, record, 0.9f, 2400);
    geo = graph.geometryFor (200, 100);
    EXPECT_EQ (adsr->getDisplayStage(), ADSRMod::sustain);
    EXPECT_TRUE (geo.sustainLine);
    EXPECT_FALSE (geo.dot.has_value());
}

TEST_F (ModEditorTest, verticalDragsBendTheHoveredStageOrMoveTheSustainAndAreClampedToTheRange)
{
    juce::ReferenceCountedObjectPtr<ADSRMod> adsr (new ADSRMod());
    adsr->attackParam.setParamValue (100.0f);
    adsr->decayParam.setParamValue (200.0f);
    adsr->releaseParam.setParamValue (700.0f);
    adsr->refreshAllParams();
    ADSR_GenGraph graph (adsr.get());
    graph.setSize (200, 100);
    auto image = snapshot (graph); // a paint stores the stage widths for the pointer
    juce::ignoreUnused (image);

    struct Row
    {
        const char* shows;
        float x;      // where the pointer hovers
        // Pixels downwards. The graph is 100 high, so 50 pixels change a value by 0.5.
        int dy;
        MidiParam* param;
        float start;
        float expected;
    };
    // Dragging down raises a slope but lowers the sustain: 0.3 + 0.5 = 0.8 for the attack, 0.5 +
    // 0.3 = 0.8 for the sustain dragged 30 up. The far drags would pass 0 or 1 and have to stop
    // there.
    const Row rows[] = {
        { "attack, 50 down", 10.0f, 50, &adsr->attackSlope, 0.3f, 0.8f },
        { "sustain, 30 up", 70.0f, -30, &adsr->sustainParam, 0.5f, 0.8f },
        { "sustain, far up: pinned at 1", 70.0f, -250, &adsr->sustainParam, 0.5f, 1.0f },
        { "release, far down: pinned at 1", 150.0f, 400, &adsr->releaseSlope, 0.2f, 1.0f },
        { "decay, far up: pinned at 0", 30.0f, -400, &adsr->decaySlope, 0.6f, 0.0f },
    };

    for (const auto& row : rows)
    {
        row.param->updateValue (row.start, false, 0.0);
        // The order matters: the move picks the stage, the press notes the value the drag starts
        // from, and the drag adds the distance to it.
        graph.mouseMove (pointerEvent (graph, { row.x, 50.0f }, { row.x, 50.0f }));
        graph.mouseDown (pointerEvent (graph, { row.x, 50.0f }, { row.x, 50.0f }));
        graph.mouseDrag (pointerEvent (graph, { row.x, 50.0f + (float) row.dy }, { row.x, 50.0f }));
        EXPECT_NEAR (row.param->getValue(), row.expected, 1.0e-5f) << row.shows;
    }

    // Before the pointer has moved over a stage a drag changes nothing.
    ADSR_GenGraph fresh (adsr.get());
    // This graph has neither been painted nor had the pointer move over it, so no stage is picked
    // when the drag comes.
    fresh.setSize (200, 100);
    adsr->attackSlope.updateValue (0.5f, false, 0.0);
    fresh.mouseDown (pointerEvent (fresh, { 10.0f, 50.0f }, { 10.0f, 50.0f }));
    fresh.mouseDrag (pointerEvent (fresh, { 10.0f, 90.0f }, { 10.0f, 50.0f }));
    EXPECT_EQ (adsr->attackSlope.getValue(), 0.5f);
}

TEST_F (ModEditorTest, theHoveredStagesColumnIsTintedOnlyWhileHovered)
{
    ThemedParent parent;
    parent.setSize (300, 300);
    juce::ReferenceCountedObjectPtr<ADSRMod> adsr (new ADSRMod());
    adsr->attackParam.setParamValue (100.0f);
    adsr->decayParam.setParamValue (200.0f);
    adsr->releaseParam.setParamValue (700.0f);
    adsr->sustainParam.setParamValue (20.0f);
    adsr->refreshAllParams();
    ADSR_GenGraph graph (adsr.get());
    parent.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 200, 100);

    // The sustain column runs from 4 + 192 x 0.24 to 4 + 192 x 0.44; the envelope lies low there.
    const int x = (int) (4.0f + 192.0f * 0.34f), y = 30;
    // Set while hoverShown is still off, so the pictures with and without the tint differ in that
    // flag alone.
    graph.setHoveredStage (3);
    const auto plain = pixelAt (snapshot (graph), x, y);
    const auto outside = pixelAt (snapshot (graph), 150, y);
    graph.hoverShown = true;
    const auto hovered = snapshot (graph);
    const auto text = graph.findColour (StyleSheet::textColorId, true);

    // The tint is 13% of the text colour laid on whatever the plain picture had at this spot.
    EXPECT_TRUE (coloursNear (pixelAt (hovered, x, y), over (text.withAlpha (0.13f), plain), 3));
    EXPECT_TRUE (coloursNear (pixelAt (hovered, 150, y), outside, 1)) << "the release column stays as it was";
}

//==============================================================================
TEST_F (ModEditorTest, theTriggerMeterMapsDecibelsAndDrawsItsBarAndThresholdWhereTheScaleSays)
{
    struct Row
    {
        double p;
        float level;
    };
    // The slider's 0 to 1 covers -60 to 0 dB: 0.5 is -30 dB, a level of 10 to the power of -1.5,
    // about 0.0316.
    for (const auto& row : { Row { 0.0, 0.001f }, Row { 0.5, 0.0316f }, Row { 1.0, 1.0f } })
        EXPECT_NEAR (ADSRModUI::triggerLevelForPosition (row.p), row.level, 1.0e-4f) << row.p;

    // 0 and negative levels have no decibel value, so they are pinned to the bottom like anything
    // under -60 dB; 0.0005 is about -66 dB.
    EXPECT_EQ (ADSRModUI::TriggerLevel::thresholdY (0.0f, 89.0f), 89.0f);
    EXPECT_EQ (ADSRModUI::TriggerLevel::thresholdY (-1.0f, 89.0f), 89.0f);
    EXPECT_EQ (ADSRModUI::TriggerLevel::thresholdY (0.0005f, 89.0f), 89.0f) << "below -60 dB";
    EXPECT_FLOAT_EQ (ADSRModUI::TriggerLevel::thresholdY (1.0f, 89.0f), 0.0f);
    // -30 dB is the middle of the scale, so the line falls at half of 89.
    EXPECT_NEAR (ADSRModUI::TriggerLevel::thresholdY (0.0316228f, 89.0f), 44.5f, 1.0e-3f);

    ThemedParent parent;
    parent.setSize (100, 100);
    setRate (48000.0);
    juce::ReferenceCountedObjectPtr<ADSRMod> adsr (new ADSRMod());
    ADSRModUI::TriggerLevel meter (*adsr);
    parent.addAndMakeVisible (meter);
    meter.setBounds (0, 0, 20, 90);
    // Puts the threshold line at the top, far from row 60, where the empty meter is sampled.
    adsr->setTriggerLevel (1.0f);

    const auto shade = meter.findColour (StyleSheet::shadeColorId, true);
    const auto edge = meter.findColour (StyleSheet::edgeColorId, true);
    EXPECT_TRUE (coloursNear (pixelAt (snapshot (meter), 10, 60), shade, 3)) << "input 0: no bar";

    // Input at -30 dB fills the lower half.
    const auto record = registeredRecord (*adsr);
    // -40 dB puts the threshold about two thirds of the way down, near row 59, so its line crosses
    // neither of the sampled rows 20 and 70.
    adsr->setTriggerLevel (0.01f);
    runBlock (*adsr, record, 0.0316228f, 480);
    ASSERT_NEAR (adsr->getLastInputLevel(), 0.0316228f, 1.0e-6f);
    const auto image = snapshot (meter);
    // The bar reaches up to about row 45, so row 70 lies in it and shows the edge colour at 66%
    // over the shade.
    EXPECT_TRUE (coloursNear (pixelAt (image, 10, 70), over (edge.withAlpha (0.66f), shade), 4)) << "mid-bar";
    EXPECT_TRUE (coloursNear (pixelAt (image, 10, 20), shade, 4)) << "above the bar";
}

TEST_F (ModEditorTest, theRangeMetersBarFollowsTheFollowersPeakAndItsLinesTheHandles)
{
    ThemedParent parent;
    parent.setSize (100, 100);
    setRate (48000.0);
    juce::ReferenceCountedObjectPtr<EnvFollMod> follower (new EnvFollMod());
    EnvFollModUI::RangeTrigger meter (*follower);
    parent.addAndMakeVisible (meter);
    meter.setBounds (0, 0, 20, 90);

    const auto shade = meter.findColour (StyleSheet::shadeColorId, true);
    const auto edge = meter.findColour (StyleSheet::edgeColorId, true);
    // Taken before any block has run, when the published peak is still 0, so what is painted later
    // comes from the block below.
    EXPECT_TRUE (coloursNear (pixelAt (snapshot (meter), 10, 60), shade, 3)) << "a fresh follower: no bar";

    const auto record = registeredRecord (*follower);
    runBlock (*follower, record, 0.0316228f, 480);
    // The bar reads the published peak, so a wrong value is reported here and not as a puzzling
    // colour.
    ASSERT_NEAR (follower->getDisplayPeakLevel(), 0.0316228f, 1.0e-6f);
    const auto image = snapshot (meter);
    EXPECT_TRUE (coloursNear (pixelAt (image, 10, 70), over (edge.withAlpha (0.66f), shade), 4)) << "mid-bar";
    EXPECT_TRUE (coloursNear (pixelAt (image, 10, 20), shade, 4)) << "above the bar";
}

//==============================================================================
TEST_F (ModEditorTest, theHistoryScrollsTwoPixelsAFrameAndStartsAgainOnlyWhenResizedLargeEnough)
{
    ThemedParent parent;
    parent.setSize (300, 300);
    setRate (48000.0);
    juce::ReferenceCountedObjectPtr<EnvFollMod> follower (new EnvFollMod());
    EnvFollModUI::HistGraph history (*follower);
    parent.addAndMakeVisible (history);
    history.setBounds (0, 0, 100, 50);

    const auto shade = history.findColour (StyleSheet::shadeColorId, true);
    const auto accent = history.findColour (StyleSheet::accentColorId, true);
    const auto edge = history.findColour (StyleSheet::edgeColorId, true);

    // A fresh follower: flat lines at the bottom, y (0) = H - 4.
    history.advanceFrame();
    // A reference to the history's own image, so the later frames can be read through it without
    // asking again.
    auto& image = history.getImage();
    // Two lines lie on each other at row 50 - 4 = 46, so either colour will do, and the wide
    // tolerance allows for their blended edges. Column 98 is in the newest two columns.
    EXPECT_TRUE (coloursNear (image.getPixelAt (98, 46), edge, 40) || coloursNear (image.getPixelAt (98, 46), accent, 40));
    EXPECT_TRUE (coloursNear (image.getPixelAt (98, 20), shade, 1));

    // A marked column moves two pixels left per frame.
    juce::Image::BitmapData (const_cast<juce::Image&> (image), juce::Image::BitmapData::writeOnly).setPixelColour (50, 10, juce::Colours::red);
    history.advanceFrame();
    EXPECT_EQ (image.getPixelAt (48, 10), juce::Colours::red);
    EXPECT_NE (image.getPixelAt (50, 10), juce::Colours::red);

    // Smaller than 100 x 50: the image stays as it is, stretched.
    history.setBounds (0, 0, 99, 50);
    EXPECT_EQ (history.getImage().getWidth(), 100);
    EXPECT_EQ (history.getImage().getPixelAt (48, 10), juce::Colours::red);

    // Large enough again: a new image in the new size, filled with the shade alone, so the earlier
    // course is dropped and not scaled.
    history.setBounds (0, 0, 200, 60);
    EXPECT_EQ (history.getImage().getWidth(), 200);
    EXPECT_EQ (history.getImage().getHeight(), 60);
    EXPECT_TRUE (isOneColour (history.getImage()));
    EXPECT_TRUE (coloursNear (history.getImage().getPixelAt (96, 20), shade, 1));
}

//==============================================================================
TEST_F (ModEditorTest, afterBlocksThePublishedDisplayValuesEqualTheRecords)
{
    setRate (48000.0);
    juce::ReferenceCountedObjectPtr<ADSRMod> adsr (new ADSRMod());
    juce::ReferenceCountedObjectPtr<EnvFollMod> follower (new EnvFollMod());
    // Before the first block an editor may already paint, so the published values have to start at
    // rest.
    EXPECT_EQ (follower->getDisplayOutput(), 0.0f);
    EXPECT_EQ (follower->getDisplayHeldLevel(), 0.0f);
    EXPECT_EQ (follower->getDisplayPeakLevel(), 0.0f);
    EXPECT_EQ (adsr->getDisplayStage(), ADSRMod::idle);

    const auto envelopeRecord = registeredRecord (*adsr);
    const auto followerRecord = registeredRecord (*follower);
    // Loud, nearly silent, medium, silent and loud again, so that the envelope opens and releases;
    // the block sizes beside them run from 7 to 4096 samples.
    const float levels[] = { 0.9f, 0.9f, 0.9f, 0.01f, 0.2f, 0.0f, 0.7f };
    const int sizes[] = { 480, 33, 4096, 1000, 64, 2048, 7 };

    for (size_t i = 0; i < std::size (levels); ++i)
    {
        runBlock (*adsr, envelopeRecord, levels[i], sizes[i]);
        runBlock (*follower, followerRecord, levels[i], sizes[i]);
        // Compared exactly, as the editor's values are meant to be the record's own at the end of
        // the block and not worked out a second time.
        EXPECT_EQ ((int) adsr->getDisplayStage(), envelopeRecord->stage) << i;
        EXPECT_EQ (adsr->getDisplayStageTime(), envelopeRecord->position) << i;
        EXPECT_EQ (follower->getDisplayOutput(), followerRecord->lastValue) << i;
        EXPECT_EQ (follower->getDisplayHeldLevel(), followerRecord->heldLevel) << i;
        EXPECT_EQ (follower->getDisplayPeakLevel(), followerRecord->peakLevel) << i;
    }
}
} // namespace mod_editors_test
