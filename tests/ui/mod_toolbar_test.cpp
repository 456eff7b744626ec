// The compact modulation toolbar, its recorder strip, the MIDI monitor and the MIDI-learn panel:
// where things go, what presses and menu choices do to the slots, what the monitor shows and keeps,
// and what the pie and the tiles paint.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MidiMessageParsed.h"
#include "core/MySharedData.h"
#include "core/SharedMidiRing.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Layout.h"
#include "editor/Screen.h"
#include "engine/modulation/EnvFollMod.h"
#include "engine/modulation/ModFactory.h"
#include "engine/modulation/SeqMod.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/AutomationRecorder.h"
#include "modulation_ui/MidiLearnerUI.h"
#include "modulation_ui/ModToolbar.h"
#include "support/BroadcastCounter.h"
#include "support/MessagePump.h"
#include "ui/Contrast.h"
#include "ui/ParamMenus.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <cmath>
#include <vector>

namespace mod_toolbar_test
{

using hollowtap::test::drainPostedMessages;
using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;
using hollowtap::test::SlotProcessor;
using hollowtap::test::ui::coloursNear;
using hollowtap::test::ui::pixelAt;
using hollowtap::test::ui::snapshot;
using Rect = juce::Rectangle<int>;

namespace
{
// Gives each test a slot processor and the shared data, with helpers that fill the slots, build a
// toolbar on them and set the transport.
struct ToolbarTest : hollowtap::test::SharedStateTest
{
    ToolbarTest() { StyleSheet::installAsDefault(); }

    ~ToolbarTest() override
    {
        // The focused parameter may belong to the processor, so the pointer is cleared first. The
        // processor then goes before the final drain, so that messages posted while it is
        // destroyed are handled here and do not reach the next test.
        shared->focusedParam = nullptr;
        processor.reset();
        drainPostedMessages();
    }

    /** The processor's slots set to kinds, in order. */
    void slotsOf (std::initializer_list<AutoMod::MOD_TYPE> kinds)
    {
        EXPECT_TRUE (pumpUntil ([&] { return ! processor->isLoadingOrSaving(); }, eventCeilingMs));
        // Dropping to one slot first discards what an earlier call left, so a test may call this
        // more than once. For { lfoMod, blankMod } slot 0 is set to the LFO and the blank one is
        // appended. An empty list keeps the single slot as it was.
        processor->setNumMods (1);
        int i = 0;
        for (auto kind : kinds)
        {
            if (i++ == 0)
                processor->setMod (0, kind);
            else
                processor->addMod (kind);
        }
        // The slots announce their changes through the message queue; a toolbar built afterwards
        // then starts with nothing pending.
        EXPECT_TRUE (drainPostedMessages());
    }

    // The processor has to outlive the toolbar, which is built on a plain pointer to it. The drain
    // delivers what construction and layout posted, so the caller gets a toolbar with one tile per
    // slot.
    std::unique_ptr<ModToolbar> makeToolbar (int width, int height)
    {
        auto toolbar = std::make_unique<ModToolbar> (processor.get());
        toolbar->setBounds (0, 0, width, height);
        EXPECT_TRUE (drainPostedMessages());
        EXPECT_EQ (toolbar->getNumTiles(), processor->getNumMods());
        return toolbar;
    }

    /** The transport standing at a position in quarter notes, as a host reports it. */
    void transportAt (double quarterNotes)
    {
        struct Host : juce::AudioPlayHead
        {
            double ppq = 0.0;
            // Only tempo and position are filled in. The other fields keep their defaults, so the
            // transport counts as stopped and carries no time signature.
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setBpm (120.0);
                info.setPpqPosition (ppq);
                return info;
            }
        } host;
        host.ppq = quarterNotes;
        shared->getPlayHead().updateFromDAW (&host);
    }

    // Declared before the processor, so it is destroyed after it.
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<SlotProcessor> processor = std::make_unique<SlotProcessor>();
};

// The coordinates are relative to c, which is also the event's component. A toolbar handed such an
// event can therefore tell which tile was pressed, although its own mouseDown is called.
juce::MouseEvent pressAt (juce::Component& c, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}

/** Fills the ring with twenty known controllers (number i + 1 for the i-th stored) so that the
    write position ends at 0; returns them oldest first. */
std::vector<juce::MidiMessage> fillRingToTheTop (SharedMidiRing& ring)
{
    // Fillers advance the write position until it wraps, which takes at most size - 1 of them.
    while (ring.getWriteIndex() != 0)
        ring.store (juce::MidiMessage::pitchWheel (1, 100));

    std::vector<juce::MidiMessage> stored;
    // One full turn of the ring, so the fillers are overwritten and the write position comes back
    // to 0. Each message is distinct: for i = 4 it is controller 5 on channel 2 with the value 4.
    for (int i = 0; i < SharedMidiRing::size; ++i)
    {
        stored.push_back (juce::MidiMessage::controllerEvent (1 + i % 3, i + 1, i));
        ring.store (stored.back());
    }
    return stored;
}

bool sameMessage (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    // The sizes are compared first, so memcmp cannot read past the shorter message. Time stamps
    // take no part.
    return a.getRawDataSize() == b.getRawDataSize() && std::memcmp (a.getRawData(), b.getRawData(), (size_t) a.getRawDataSize()) == 0;
}

/** How many pixels of a band of the image are (nearly) the colour. */
int pixelsNear (const juce::Image& image, Rect band, juce::Colour colour)
{
    // The band's right and bottom edges are exclusive. A tolerance of 6 lets slightly blended
    // pixels count too.
    int count = 0;
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (coloursNear (pixelAt (image, x, y), colour, 6))
                ++count;
    return count;
}
} // namespace

//==============================================================================
TEST_F (ToolbarTest, TheMonitorShowsTheNewestFirstAndWrapsAtTheRingsStart)
{
    auto& ring = shared->getMidiRing();
    const auto stored = fillRingToTheTop (ring);
    // With the write position at 0 the newest message lies in the last place of the ring, so
    // reading backwards has to wrap at once. From any other position the first rows would not test
    // that.
    ASSERT_EQ (ring.getWriteIndex(), 0);

    MidiMonitor monitor;
    // Row 0 is the last message stored, controller 20, and each row below goes one back, so row 9
    // holds controller 11.
    for (int row = 0; row < MidiMonitor::numRows; ++row)
        EXPECT_TRUE (sameMessage (monitor.messageInRow (row), stored[stored.size() - 1 - (size_t) row])) << row;

    // One line: the newest is what it shows, and what a press in it takes.
    monitor.setSize (300, 25);
    // A press takes what the last paint drew, so there has to be a paint first. At a height of 25
    // only one row of 20 pixels fits.
    snapshot (monitor);
    monitor.mouseDown (pressAt (monitor, 150, 5));
    ASSERT_TRUE (monitor.hasSelection());
    EXPECT_TRUE (sameMessage (monitor.getSelectedMessage(), stored.back()));

    // Below the one line nothing was drawn, so nothing is taken.
    ring.store (juce::MidiMessage::noteOn (1, 40, 0.5f));
    // y 22 is inside the monitor but past row 0, which ends at 19. The new note has not been
    // painted either, so a selection that changed here would show that the press had read the ring
    // directly.
    monitor.mouseDown (pressAt (monitor, 150, 22));
    EXPECT_TRUE (sameMessage (monitor.getSelectedMessage(), stored.back()));
}

TEST_F (ToolbarTest, AClickTakesTheMessageItsRowShowedAtTheLastPaint)
{
    auto& ring = shared->getMidiRing();
    const auto stored = fillRingToTheTop (ring);

    MidiMonitor monitor;
    // Ten rows of 20 pixels fill this height exactly.
    monitor.setSize (300, 200);
    snapshot (monitor);

    // Messages arriving after the paint move the ring on, not what the rows showed.
    ring.store (juce::MidiMessage::noteOn (1, 40, 0.5f));
    ring.store (juce::MidiMessage::noteOn (1, 41, 0.5f));

    // Row 3 as painted, controller 17. Had the press looked at the ring as it stands now, the two
    // notes would have pushed the rows down and it would have found controller 19.
    const auto fourthDrawn = stored[stored.size() - 1 - 3];
    // The first and the last pixel of row 3, which spans 60 to 79, so an error of one in the
    // division by the row height shows.
    for (int y : { 60, 79 })
    {
        monitor.mouseDown (pressAt (monitor, 20, y));
        EXPECT_TRUE (sameMessage (monitor.getSelectedMessage(), fourthDrawn)) << "y " << y;
    }

    // The last pixel of row 9, the lowest row there is; it showed controller 11.
    monitor.mouseDown (pressAt (monitor, 20, 199));
    EXPECT_TRUE (sameMessage (monitor.getSelectedMessage(), stored[stored.size() - 1 - 9])) << "row 9";

    // Below row 9 there is no row: the selection stays.
    monitor.mouseDown (pressAt (monitor, 20, 10 * MidiMonitor::rowHeight + 3));
    EXPECT_TRUE (sameMessage (monitor.getSelectedMessage(), stored[stored.size() - 1 - 9]));
}

TEST (MidiMonitorRows, TheSelectionsControllerOrNoteOnItsChannelIsHighlighted)
{
    using M = juce::MidiMessage;
    // row is the message being drawn and selection the one that was clicked. Their values differ
    // on purpose (3 against 90), since only kind, number and channel count. Note-on and note-off
    // are one kind here, while pitch wheels do not match even when they are identical.
    struct Case { const char* what; M row, selection; bool lit; };
    const Case cases[] {
        { "the same controller", M::controllerEvent (1, 7, 3), M::controllerEvent (1, 7, 90), true },
        { "another controller", M::controllerEvent (1, 8, 3), M::controllerEvent (1, 7, 90), false },
        { "the controller on another channel", M::controllerEvent (2, 7, 3), M::controllerEvent (1, 7, 90), false },
        { "note-off of a selected note-on", M::noteOff (1, 60), M::noteOn (1, 60, 0.5f), true },
        { "note-on of a selected note-off", M::noteOn (1, 60, 0.5f), M::noteOff (1, 60), true },
        { "another note", M::noteOn (1, 61, 0.5f), M::noteOn (1, 60, 0.5f), false },
        { "a note numbered as the controller", M::noteOn (1, 7, 0.5f), M::controllerEvent (1, 7, 90), false },
        { "pitch wheels", M::pitchWheel (1, 100), M::pitchWheel (1, 100), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiMonitor::matchesSelection (c.row, c.selection), c.lit) << c.what;
}

TEST_F (ToolbarTest, HighlightedRowsAreDrawnInTheAccentColourAndTheOthersNot)
{
    auto& ring = shared->getMidiRing();
    while (ring.getWriteIndex() != 0)
        ring.store (juce::MidiMessage::pitchWheel (1, 100));

    // Oldest first; rows show them newest first.
    const juce::MidiMessage messages[] {
        juce::MidiMessage::controllerEvent (1, 7, 1), juce::MidiMessage::noteOn (1, 60, 0.5f),
        juce::MidiMessage::controllerEvent (2, 7, 1), juce::MidiMessage::noteOff (1, 60),
        juce::MidiMessage::controllerEvent (1, 7, 2), juce::MidiMessage::noteOn (1, 62, 0.5f),
    };
    // Fourteen fillers and the six messages make up the ring's twenty places. The six come last
    // and so take rows 0 to 5. Pitch wheels are never highlighted, so the rows below stay plain.
    for (int i = 0; i < 14; ++i)
        ring.store (juce::MidiMessage::pitchWheel (1, 200));
    for (const auto& m : messages)
        ring.store (m);

    MidiMonitor monitor;
    monitor.setSize (400, 200);
    snapshot (monitor);
    const int rows = (int) std::size (messages);

    struct Case { const char* what; int clickedRow; };
    // Row 1 is controller 7 on channel 1, which also lights row 5 but not row 3, where the same
    // controller is on channel 2. Row 4 is the note-on of 60, which also lights its note-off in
    // row 2.
    for (const Case& c : { Case { "a controller", 1 }, Case { "a note-on", 4 } })
    {
        // The click lands five pixels into the row. The fresh snapshot after it is needed because
        // the highlight shows only in a new paint.
        monitor.mouseDown (pressAt (monitor, 20, c.clickedRow * MidiMonitor::rowHeight + 5));
        const auto image = snapshot (monitor);
        // The rows use the accent adjusted to be readable on the shade colour, so the plain accent
        // could miss them.
        const auto accent = Contrast::readableOn (monitor.findColour (StyleSheet::accentColorId),
                                                  { monitor.findColour (StyleSheet::shadeColorId) });

        for (int r = 0; r < rows; ++r)
        {
            const auto& shown = messages[rows - 1 - r];
            const bool lit = MidiMonitor::matchesSelection (shown, monitor.getSelectedMessage());
            // Leaves out the top three and the bottom two pixels of each row, so that text of a
            // neighbouring row cannot count. For row 1 the band covers y 23 to 37.
            const int inAccent = pixelsNear (image, { 4, r * MidiMonitor::rowHeight + 3, 392, 15 }, accent);
            // Tested both ways: a lit row must contain the colour and any other row must not
            // contain a single pixel of it.
            EXPECT_EQ (inAccent > 0, lit) << c.what << ", row " << r << ": " << shown.getDescription();
        }
    }
}

//==============================================================================
TEST_F (ToolbarTest, TheLearnPanelShowsLearningAMappingOrNotMapped)
{
    // Stands alone, without a processor, so only the panel and the calls below change its mapping.
    MidiParam param ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiLearnerUI panel (&param);
    EXPECT_EQ (panel.getWidth(), 300);
    EXPECT_EQ (panel.getLearnButton().getBounds(), Rect (0, 0, 40, 75));
    EXPECT_EQ (panel.getClearButton().getBounds(), Rect (0, 75, 40, 75));

    // right is 294 and stateMiddle 114: a point near the right end of the lower box, level with
    // the middle of the clear button, where the box's fill can be read.
    const int x0 = 44, right = 300 - 4 - 2, stateMiddle = 75 + 2 + 37;
    // Paints anew at each call, so the colour belongs to the state at that moment.
    const auto stateFill = [&] { return pixelAt (snapshot (panel), right, stateMiddle); };

    EXPECT_EQ (MidiLearnerUI::stateText (param), "not mapped");
    auto fill = stateFill();
    EXPECT_TRUE (coloursNear (fill, panel.findColour (StyleSheet::edgeColorId)));

    // triggerClick posts the click instead of running it, so the test pumps messages until the
    // parameter has changed. Testing straight away would see the old state.
    panel.getLearnButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return param.isMidiLearnEnabled(); }, eventCeilingMs));
    EXPECT_EQ (MidiLearnerUI::stateText (param), "Learning");
    fill = stateFill();
    EXPECT_TRUE (coloursNear (fill, panel.findColour (StyleSheet::panelColorId)));

    panel.getClearButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! param.isMidiLearnEnabled(); }, eventCeilingMs));
    EXPECT_EQ (MidiLearnerUI::stateText (param), "not mapped");

    const auto cc = juce::MidiMessage::controllerEvent (1, 74, 0);
    // Maps the command on the parameter itself, without going through learning. The state text
    // then has to be the message's own description, on the same fill as when nothing is mapped.
    param.mapMidiCommand (MidiMessageParsed (cc, juce::String()));
    EXPECT_EQ (MidiLearnerUI::stateText (param), cc.getDescription());
    fill = stateFill();
    EXPECT_TRUE (coloursNear (fill, panel.findColour (StyleSheet::edgeColorId)));
    // Compares a pixel just inside the box's left edge with one just outside. Zero tolerance is
    // right here, as any difference at all shows that something was drawn.
    const auto image = snapshot (panel);
    EXPECT_FALSE (coloursNear (pixelAt (image, x0 + 2, 37), pixelAt (image, x0 - 2, 37), 0)) << "the name box is drawn";
    ASSERT_TRUE (drainPostedMessages());
}

TEST_F (ToolbarTest, WithoutAParameterTheLearnPanelDrawsNothingOfItsOwnAndIgnoresItsButtons)
{
    // On the heap, so that it can be destroyed further down while the panel still refers to it.
    auto param = std::make_unique<MidiParam> ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiLearnerUI panel (param.get());
    panel.setParam (nullptr);

    // The area to the right of the 40-pixel buttons. One colour throughout means that neither box
    // nor text was painted.
    const auto beside = snapshot (panel).getClippedImage ({ 44, 0, 256, 150 });
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (beside));

    panel.getLearnButton().triggerClick();
    ASSERT_TRUE (drainPostedMessages());
    // The panel showed this parameter until setParam (nullptr), so a learn click that still
    // reached it would show here.
    EXPECT_FALSE (param->isMidiLearnEnabled());

    // Held weakly: the parameter may go while the panel shows it.
    panel.setParam (param.get());
    param.reset();
    EXPECT_EQ (panel.getLearner(), nullptr);
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (snapshot (panel).getClippedImage ({ 44, 0, 256, 150 })));
    // With the parameter gone this click has nothing to act on; the drain makes sure that it
    // really runs.
    panel.getClearButton().triggerClick();
    ASSERT_TRUE (drainPostedMessages());
}

//==============================================================================
TEST (ModToolbarLayout, TheRecorderTakesTheLowerLeftAndTheTilesShareWhatIsLeftPagedWhenTheyDoNotFit)
{
    // Only the recorder below 2 x max (H, 80) + 108 pixels.
    const auto alone = ModToolbar::layoutFor (430, 210, 3, 0);
    // The limit for this height is 2 x 210 + 108 = 528, and 430 is below it. The recorder is as
    // wide as the toolbar is high and takes the lower half.
    EXPECT_EQ (alone.recorder, Rect (0, 105, 210, 105));
    EXPECT_EQ (alone.tilesThatFit, 0);
    for (auto r : alone.tiles)
        EXPECT_TRUE (r.isEmpty());
    EXPECT_FALSE (alone.addShown || alone.previousShown || alone.nextShown);

    // shrink is the total width the buttons take from the tiles: 22 for the plus, 17 for the
    // previous button and 15 for the next. Nine tiles from 2 show previous and plus, so they lose
    // 39.
    struct Case { const char* what; int tiles, first; bool previous, next; double shrink; };
    const Case cases[] {
        { "seven fit", 7, 0, false, false, 22.0 },
        { "nine from 0", 9, 0, false, true, 15.0 },
        { "nine from 1", 9, 1, true, true, 17.0 + 15.0 },
        { "nine from 2", 9, 2, true, false, 17.0 + 22.0 },
    };

    // At this size n is 920 - 160 - 8 = 752, which leaves room for k = 7 tiles of at least 100
    // pixels before the buttons take their share. The tiles start at x0 = 84.
    const int W = 920, H = 40, r = 80, n = W - 2 * r - 8, k = n / 100, x0 = r + 4;
    ASSERT_EQ (k, 7);

    for (const auto& c : cases)
    {
        const auto layout = ModToolbar::layoutFor (W, H, c.tiles, c.first);
        EXPECT_EQ (layout.recorder, Rect (0, 20, 80, 20)) << c.what;
        EXPECT_EQ (layout.previousShown, c.previous) << c.what;
        EXPECT_EQ (layout.nextShown, c.next) << c.what;
        // The plus stands after the last tile, so it shows only on the page that reaches that
        // tile.
        EXPECT_EQ (layout.addShown, ! c.next) << c.what;
        if (c.previous)
            EXPECT_EQ (layout.previous, Rect (x0, 0, 15, H)) << c.what;
        if (c.next)
            EXPECT_EQ (layout.next, Rect (x0 + n - 17, 0, 15, H)) << c.what;

        // For seven tiles w is (752 - 22) / 7, about 104.29. Tile 1 then starts at (int) (104.29 +
        // 84) = 188 and is (int) 103.29 = 103 wide. Positions are cut to whole pixels only after
        // the multiplication, so rounding errors do not add up along the row.
        const double w = (double) n / k - c.shrink / k;
        // The previous button is 15 wide with a gap of 2, so the tiles start at 101 when it shows.
        const int start = c.previous ? x0 + 17 : x0;
        int lastRight = 0;
        for (int i = 0; i < c.tiles; ++i)
        {
            const bool shown = i >= c.first && i < c.first + k;
            // A tile outside the page gets an empty rectangle instead of being left out, so
            // indices into tiles stay slot indices.
            const Rect expected = shown ? Rect ((int) ((i - c.first) * w + start), 0, (int) (w - 1.0), H) : Rect();
            EXPECT_EQ (layout.tiles[i], expected) << c.what << ", tile " << i;
            if (shown)
                lastRight = expected.getRight();
        }

        // With seven tiles the last one starts at 709 and ends at 812, so the plus goes to 814 and
        // its 20 pixels end at 834, within the area's limit of 836.
        if (layout.addShown)
            EXPECT_EQ (layout.add, Rect (lastRight + 2, 0, 20, H)) << c.what;
    }

    EXPECT_EQ (ModToolbar::layoutFor (W, H, 7, 0).tiles[0].getX(), 84);
}

TEST_F (ToolbarTest, ARealToolbarPagesWithItsButtonsAndPlacesEachTilesCornerButtons)
{
    slotsOf ({ AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::lfoMod, AutoMod::lfoMod,
               AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::blankMod });
    // The same size as in the layout test above, so seven of the nine tiles fit and the last page
    // starts at tile 2.
    auto toolbar = makeToolbar (920, 40);

    EXPECT_EQ (toolbar->getRecorder().getBounds(), Rect (0, 20, 80, 20));
    EXPECT_TRUE (toolbar->getNextButton().isVisible());
    EXPECT_FALSE (toolbar->getPreviousButton().isVisible());

    // Three clicks more than the two needed, so that the limit is tested as well.
    for (int i = 0; i < 5; ++i)
        toolbar->getNextButton().onClick();
    EXPECT_EQ (toolbar->getFirstVisibleTile(), 2) << "stops once the last tile shows";
    EXPECT_TRUE (toolbar->getPreviousButton().isVisible());
    EXPECT_FALSE (toolbar->getTile (1)->isVisible());
    EXPECT_TRUE (toolbar->getTile (8)->isVisible());
    EXPECT_TRUE (toolbar->getAddButton().isVisible());

    // Again more clicks than steps: the first tile must stop at 0 and not go negative.
    for (int i = 0; i < 5; ++i)
        toolbar->getPreviousButton().onClick();
    EXPECT_EQ (toolbar->getFirstVisibleTile(), 0);

    auto* tile = toolbar->getTile (0);
    const int w = tile->getWidth(), h = tile->getHeight();
    EXPECT_EQ (tile->getIOButton().getBounds(), Rect (4, 4, 15, 15));
    // Fifteen pixels of button and a margin of four make the 19 that is taken off the width here
    // and off the height for the link button.
    EXPECT_EQ (tile->getConfigButton().getBounds(), Rect (w - 19, 4, 15, 15));
    EXPECT_EQ (tile->getLinkButton().getBounds(), Rect (4, h - 19, 15, 15));
}

//==============================================================================
TEST_F (ToolbarTest, TheAddMenuOffersTheKindsWithTheirIconsAndTitles)
{
    // id is what the menu returns and myMenuCallback receives, and it does not follow the order on
    // screen: 2 comes last. text is what the custom component draws, title the text of the menu
    // item itself.
    struct Row { int id; const char* text; Icon icon; const char* title; };
    const Row expected[] {
        { 1, "LFO", Icon (85), "LFO Mod" },           { 3, "ADSR", Icon (82), "ADSR Mod" },
        { 4, "Step Seq", Icon (90), "Step Mod" },     { 6, "Curve", Icon (91), "Curve Mod" },
        { 5, "Meta", Icon (0), "Meta Mod" },          { 2, "Env Follower", Icon (91), "Envelope Mod" },
    };

    auto& sheet = StyleSheet::installAsDefault();
    const auto menu = ModToolbar::addModMenu();
    int i = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++i)
    {
        // Stops the test before an extra item could read past the table; the count after the loop
        // catches a missing one.
        ASSERT_LT (i, (int) std::size (expected));
        const auto& item = it.getItem();
        const auto& row = expected[i];
        EXPECT_EQ (item.itemID, row.id) << i;
        EXPECT_EQ (item.text, row.title) << i;
        auto* custom = dynamic_cast<CustomMenuItem*> (item.customComponent.get());
        ASSERT_NE (custom, nullptr) << i;
        EXPECT_EQ (custom->getText(), row.text) << i;
        EXPECT_FALSE (custom->isTicked());
        ASSERT_NE (sheet.getIcon (row.icon), nullptr);
        // The icons are compared by their outlines, so it does not matter whether the menu holds
        // the sheet's own object or a copy.
        EXPECT_EQ (custom->getIcon().getPath().toString(), sheet.getIcon (row.icon)->getPath().toString()) << i;
    }
    EXPECT_EQ (i, (int) std::size (expected));
}

TEST_F (ToolbarTest, AChoiceGivesTheBlankSlotANewModulatorOfThatKindAndNoChoiceLeavesItBlank)
{
    slotsOf ({ AutoMod::lfoMod, AutoMod::blankMod });
    auto toolbar = makeToolbar (920, 40);
    auto* tile = toolbar->getTile (1);
    // Holding the pointer keeps the blank modulator alive, so a new one cannot turn up at the same
    // address and pass for it.
    const AutoMod::Ptr blank = processor->getMod (1);

    // 0 is what a JUCE menu reports when it closes without a choice; -1 stands for results below
    // the range.
    for (int result : { 0, -1 })
    {
        toolbar->myMenuCallback (result, tile);
        EXPECT_EQ (processor->getMod (1), blank) << result;
    }

    // 2 is the id of the envelope follower in the add menu.
    toolbar->myMenuCallback (2, tile);
    auto follower = processor->getMod (1);
    ASSERT_NE (follower, nullptr);
    EXPECT_NE (follower, blank) << "a kind comes with its own object";
    EXPECT_EQ (follower->getType(), AutoMod::envFollowerMod);
    EXPECT_NE (dynamic_cast<EnvFollMod*> (follower.get()), nullptr);

    // The tiles follow the slot by identity.
    ASSERT_TRUE (drainPostedMessages());
    // The tile is fetched again by its index, because the change of slot may have rebuilt the
    // tiles and left the earlier pointer stale.
    EXPECT_EQ (toolbar->getTile (1)->getModulator(), follower.get());

    // A tile that has gone takes nothing.
    toolbar->myMenuCallback (3, nullptr);
    EXPECT_EQ (processor->getMod (1), follower);
}

TEST_F (ToolbarTest, TheAddMenuOpensOnlyNearABlankTilesCentreAndClosingItLeavesTheSlotBlank)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "menus need a display";

    slotsOf ({ AutoMod::lfoMod, AutoMod::blankMod });
    auto toolbar = makeToolbar (920, 60);
    // The menu opens in relation to a component, so the toolbar has to be on screen for it.
    toolbar->addToDesktop (0);
    toolbar->setVisible (true);
    const AutoMod::Ptr blank = processor->getMod (1);

    // dx and dy are offsets from the tile's centre. 20 still counts as near and 21 does not, on
    // each axis by itself: 20 off on both is farther away than 21 on one, and yet it opens the
    // menu.
    struct Case { const char* what; int tile, dx, dy; bool opens; };
    const Case cases[] {
        { "the blank tile's centre", 1, 0, 0, true },
        { "20 pixels off in both directions", 1, 20, -20, true },
        { "21 pixels to the right", 1, 21, 0, false },
        { "21 pixels up", 1, 0, -21, false },
        { "an active tile's centre", 0, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        auto* tile = toolbar->getTile (c.tile);
        ASSERT_NE (tile, nullptr);
        toolbar->mouseDown (pressAt (*tile, tile->getWidth() / 2 + c.dx, tile->getHeight() / 2 + c.dy));
        // The call closes any open menu and returns whether there was one, so it serves as both
        // the check and the clean-up between cases.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), c.opens) << c.what;
        // The result of a dismissed menu arrives as a message, so the slot is compared only after
        // it was handled.
        ASSERT_TRUE (drainPostedMessages());
        EXPECT_EQ (processor->getMod (1), blank) << c.what << ": closing without a choice";
    }

    toolbar->removeFromDesktop();
}

//==============================================================================
TEST_F (ToolbarTest, ATilesSwitchAndLinkButtonsActOnItsModulatorAndLinkOnlyItsOwnProcessorsParameters)
{
    slotsOf ({ AutoMod::lfoMod, AutoMod::lfoMod });
    auto toolbar = makeToolbar (920, 40);
    auto* tile = toolbar->getTile (1);
    // Slot 1 rather than 0, so that a tile using the first slot by mistake would fail below.
    const AutoMod::Ptr mod = processor->getMod (1);
    ASSERT_EQ (tile->getModulator(), mod.get());
    ASSERT_TRUE (mod->isEnabled());

    const auto click = [] (juce::Button& b)
    {
        // Changes the state silently and then calls the handler by hand. The handler runs once, at
        // once, and reads the new state, as it would after a real click.
        b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    };

    {
        // The switch's state becomes the modulator's, announced once per change.
        hollowtap::test::BroadcastCounter changes (*mod);
        for (const bool enabled : { false, true })
        {
            click (tile->getIOButton());
            EXPECT_EQ (mod->isEnabled(), enabled);
            // Drained after each change, so that the notices arrive one by one. Two that are still
            // pending could merge into one, and the count would not reach 2.
            ASSERT_TRUE (drainPostedMessages());
        }
        EXPECT_EQ (changes.count, 2);
    }

    // The link button links this modulator in its colour, and unlinking lets go of it.
    click (tile->getLinkButton());
    // Link mode, focused modulator and colour all live in the shared data, so they are checked
    // there and not on the tile.
    EXPECT_TRUE (shared->modLinkMode);
    EXPECT_EQ (shared->getFocusedMod(), mod.get());
    EXPECT_EQ (shared->modLinkColour, mod->getColour());

    // Linked, a parameter of this processor gets the amount 1 at the tile's slot (a modifier
    // toggles it); another processor's parameter, whose slot 1 is something else, gets nothing.
    auto* ours = processor->getMidiParam (2);
    // The parameter is taken by its index, so its name is checked before anything relies on it.
    ASSERT_EQ (ours->getName (20), "Depth");
    EXPECT_TRUE (tile->linkFocusedModTo (ours, {}));
    // The amounts are stored by slot: tile 1 must set entry 1 and leave entry 0 untouched.
    EXPECT_EQ (ours->getParam()->getModScalar (1), 1.0f);
    EXPECT_EQ (ours->getParam()->getModScalar (0), 0.0f);
    EXPECT_TRUE (tile->linkFocusedModTo (ours, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (ours->getParam()->getModScalar (1), 0.0f);

    hollowtap::test::ScriptedProcessor other;
    // The same index in another processor, so the two parameters differ only in their owner.
    auto* theirs = other.getMidiParam (2);
    EXPECT_FALSE (tile->linkFocusedModTo (theirs, {}));
    EXPECT_EQ (theirs->getParam()->getModScalar (1), 0.0f);

    // Unlinking also clears the shared state, so that no later test starts in link mode.
    click (tile->getLinkButton());
    EXPECT_FALSE (shared->modLinkMode);
    EXPECT_EQ (shared->getFocusedMod(), nullptr);
}

TEST_F (ToolbarTest, ATilesConfigButtonOpensTheModulationWindowOnlyForItsOwnProcessorsActiveSlot)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "the modulation window needs a display to be found";

    slotsOf ({ AutoMod::lfoMod, AutoMod::lfoMod });
    // Makes slot 0 the inactive case; slot 1 stays active.
    processor->getMod (0)->setEnabled (false);
    // The check is shared by all settings windows, so the previous one is kept and put back at the
    // end. Until then no window counts as popped out.
    const auto previousCheck = SettingsWindow::setPopOutCheck ([] { return false; });
    AP_Layout layout (processor->createNativeUI(), processor.get());
    // Adding it to the layout does not pass on ownership, so it is taken out of its parent and
    // deleted by hand below.
    auto* toolbar = new ModToolbar (processor.get());
    layout.addAndMakeVisible (toolbar);
    toolbar->setBounds (0, 0, 920, 60);
    ASSERT_TRUE (drainPostedMessages());

    // A tile in this toolbar showing a modulator of no slot of its processor, as one left over from
    // another instance would.
    auto* foreign = new ModToolbar::ModSelector (createModulator (AutoMod::lfoMod));
    toolbar->addAndMakeVisible (foreign);

    // The baseline: the refused clicks must leave this number alone, and the accepted one must
    // raise it.
    const int windows = processor->getNumOpenWindows();
    toolbar->getTile (0)->getConfigButton().onClick();
    foreign->getConfigButton().onClick();
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (processor->getNumOpenWindows(), windows) << "a switched-off slot or another processor's modulator";

    toolbar->getTile (1)->getConfigButton().onClick();
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_GT (processor->getNumOpenWindows(), windows) << "its own active slot";
    processor->closeWindows();

    // Child before parent: the extra tile leaves the toolbar and is deleted first, then the
    // toolbar leaves the layout.
    toolbar->removeChildComponent (foreign);
    delete foreign;
    layout.removeChildComponent (toolbar);
    delete toolbar;
    SettingsWindow::setPopOutCheck (previousCheck);
    ASSERT_TRUE (drainPostedMessages());
}

//==============================================================================
TEST_F (ToolbarTest, CornerPressesSwitchOpenClearOrRemoveAndLeaveABuiltInModulatorAlone)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "the modulation window needs a display to be found";

    // One slot per case: 0 is switched, 1 opened, 2 cleared, 3 removed, and 4 becomes the built-in
    // one.
    slotsOf ({ AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::blankMod, AutoMod::lfoMod });
    processor->installBuiltInMod (4, createModulator (AutoMod::lfoMod));
    // Disabled on purpose, since an ordinary modulator in this state would be replaced by a press
    // on its right corner.
    processor->getMod (4)->setEnabled (false);
    ASSERT_TRUE (drainPostedMessages());

    const auto previousCheck = SettingsWindow::setPopOutCheck ([] { return false; });
    AP_Layout layout (processor->createNativeUI(), processor.get());
    auto* toolbar = new ModToolbar (processor.get());
    layout.addAndMakeVisible (toolbar);
    toolbar->setBounds (0, 0, 920, 60);
    ASSERT_TRUE (drainPostedMessages());
    ASSERT_EQ (toolbar->getNumTiles(), 5);

    // Presses two pixels in from the top left or top right corner. The tile is looked up at each
    // call, because removing a slot changes the tiles.
    const auto press = [&] (int index, bool right)
    {
        auto* tile = toolbar->getTile (index);
        toolbar->mouseDown (pressAt (*tile, right ? tile->getWidth() - 2 : 2, 2));
    };

    // Top left switches the modulator off and on again.
    auto first = processor->getMod (0);
    press (0, false);
    EXPECT_FALSE (first->isEnabled());
    press (0, false);
    EXPECT_TRUE (first->isEnabled());

    // Top right of an active tile: the modulation window on that slot.
    const int windowsBefore = processor->getNumOpenWindows();
    press (1, true);
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_GT (processor->getNumOpenWindows(), windowsBefore);
    AutoModLayout* panel = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    // The panel sits three levels deep: a Screen on the desktop holds the settings window, whose
    // content is the modulation layout. The search ends at the first match.
    for (int i = 0; i < desktop.getNumComponents() && panel == nullptr; ++i)
        if (auto* overlay = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (overlay->getContent()))
                panel = dynamic_cast<AutoModLayout*> (window->getContent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->focusedModIndex, 1);
    processor->closeWindows();

    // A disabled modulator is replaced by a blank one; a blank slot goes.
    const AutoMod::Ptr disabled = processor->getMod (2);
    disabled->setEnabled (false);
    press (2, true);
    EXPECT_NE (processor->getMod (2), disabled);
    EXPECT_EQ (processor->getMod (2)->getType(), AutoMod::blankMod);

    const AutoMod::Ptr blank = processor->getMod (3);
    // Removing slot 3 moves the built-in modulator from index 4 to 3, and that is where the last
    // part presses it.
    press (3, true);
    EXPECT_EQ (processor->getNumMods(), 4);
    EXPECT_EQ (processor->indexOfMod (blank.get()), -1);
    ASSERT_TRUE (drainPostedMessages());
    // The next press looks up tile 3, so the toolbar must have caught up with the slots by then.
    ASSERT_EQ (toolbar->getNumTiles(), 4);

    // A built-in modulator's corner does nothing, disabled or not.
    const AutoMod::Ptr builtIn = processor->getMod (3);
    ASSERT_TRUE (builtIn->builtIn);
    press (3, true);
    EXPECT_EQ (processor->getMod (3), builtIn);
    EXPECT_EQ (processor->getNumMods(), 4);

    // Taken out of the layout before deletion, so the layout holds no dead child when it is
    // destroyed itself.
    layout.removeChildComponent (toolbar);
    delete toolbar;
    SettingsWindow::setPopOutCheck (previousCheck);
    ASSERT_TRUE (drainPostedMessages());
}

TEST_F (ToolbarTest, PlusSelectsTheSlotItAddedEvenInFrontOfATrailingMidiModulator)
{
    // The MIDI modulator stays last, so the new slot goes to index 1 and not to the end. Selecting
    // the last index would pick the wrong tile.
    slotsOf ({ AutoMod::lfoMod, AutoMod::midiMod });
    auto toolbar = makeToolbar (920, 40);

    toolbar->getAddButton().onClick();
    ASSERT_EQ (processor->getNumMods(), 3);
    EXPECT_EQ (processor->getMod (2)->getType(), AutoMod::midiMod);
    // The index is set as soon as the click returns, while the tile's toggle state is checked only
    // after the drain, once the tiles have been rebuilt.
    EXPECT_EQ (toolbar->getSelectedTile(), 1);
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_TRUE (toolbar->getTile (1)->getToggleState());
    EXPECT_EQ (toolbar->getTile (1)->getModulator(), processor->getMod (1).get());
    EXPECT_FALSE (toolbar->getTile (2)->getToggleState());
}

TEST_F (ToolbarTest, WithoutAFocusedParameterTheCheckDoesNothingAndTheBroadcastStillRebuilds)
{
    slotsOf ({ AutoMod::lfoMod });
    auto toolbar = makeToolbar (920, 40);

    shared->focusedParam = nullptr;
    processor->addMod (AutoMod::adsrMod); // its broadcast waits in the queue
    toolbar->checkTiles();
    // The processor has two slots by now, but the notice is still queued and the check had no
    // focused parameter, so the toolbar keeps its single tile.
    EXPECT_EQ (toolbar->getNumTiles(), 1);

    shared->focusedParam = processor->getParameterByName ("Depth");
    processor->addMod (AutoMod::lfoMod);
    toolbar->checkTiles();
    // No drain in between: with a focused parameter the check itself catches up with both
    // additions at once.
    EXPECT_EQ (toolbar->getNumTiles(), 3);

    shared->focusedParam = nullptr;
    // The focus is gone again, so the only way the toolbar can learn of this removal is the
    // broadcast.
    processor->removeMod (0);
    ASSERT_TRUE (drainPostedMessages());
    ASSERT_EQ (toolbar->getNumTiles(), 2);
    EXPECT_EQ (toolbar->getTile (0)->getModulator(), processor->getMod (0).get());
}

//==============================================================================
TEST_F (ToolbarTest, TheRecorderSplitsIntoQuadrantsWhenTallAndARowWhenWide)
{
    AutomationRecorder recorder (processor.get());

    recorder.setSize (100, 40);
    // Squares of the height less 2, so 38. They start at 12, and the sliders get one more pixel of
    // gap each: 12, 50, 89, 128. The length knob would end at 127, past the width of 100, so it is
    // hidden.
    const int c = 40 - 2;
    EXPECT_EQ (recorder.getRecordButton().getBounds(), Rect (12, 1, c, c));
    EXPECT_EQ (recorder.getClearButton().getBounds(), Rect (50, 1, c, c));
    EXPECT_EQ (recorder.getLengthSlider().getBounds(), Rect (89, 1, c, c));
    EXPECT_EQ (recorder.getSyncSlider().getBounds(), Rect (128, 1, c, c));
    EXPECT_FALSE (recorder.getLengthSlider().isVisible()) << "a knob the edge would cut stays hidden";

    recorder.setSize (40, 100);
    EXPECT_EQ (recorder.getRecordButton().getBounds(), Rect (0, 0, 50, 50));
    EXPECT_EQ (recorder.getClearButton().getBounds(), Rect (50, 0, 50, 50));
    EXPECT_EQ (recorder.getLengthSlider().getBounds(), Rect (0, 50, 50, 50));
    EXPECT_EQ (recorder.getSyncSlider().getBounds(), Rect (50, 50, 50, 50));

    // The toolbar's 210 x 105 strip: squares of the height would put the clear button past the edge.
    recorder.setSize (210, 105);
    // (210 - 12) / 2 = 99 replaces the 103 that the height would allow, as 12 + 2 x 103 = 218 is
    // more than 210. The two buttons now end exactly at 210 and are centred at y 3.
    const int fit = (210 - 12) / 2;
    EXPECT_EQ (recorder.getRecordButton().getBounds(), Rect (12, (105 - fit) / 2, fit, fit));
    EXPECT_EQ (recorder.getClearButton().getBounds(), Rect (12 + fit, (105 - fit) / 2, fit, fit));
    EXPECT_TRUE (recorder.getLocalBounds().contains (recorder.getClearButton().getBounds()));

    // The fourth square ends at 128 + 38 = 166, so a width of 170 shows both sliders.
    recorder.setSize (170, 40);
    EXPECT_TRUE (recorder.getLengthSlider().isVisible());
    EXPECT_TRUE (recorder.getSyncSlider().isVisible());
    EXPECT_EQ (recorder.getLengthSlider().getName(), "Len");
    EXPECT_EQ (recorder.getSyncSlider().getName(), "sync");
    EXPECT_EQ (recorder.getLengthSlider().getMidiParam(), &processor->getRecordLengthParam());
    EXPECT_EQ (recorder.getSyncSlider().getMidiParam(), &processor->getRecordSyncParam());
}

TEST_F (ToolbarTest, ClearingRemovesRecordedSequencersKeepsDrawnOnesAndBlanksTheOnlySlot)
{
    slotsOf ({ AutoMod::stepSeqMod, AutoMod::lfoMod, AutoMod::stepSeqMod, AutoMod::stepSeqMod });
    // Looks the slot up at each call, since clearing moves the indices, and gives null for a slot
    // that holds no sequencer.
    const auto seq = [&] (int i) { return dynamic_cast<SeqMod*> (processor->getMod (i).get()); };
    // Sequencers 0 and 3 are marked as recorded. Number 2 is not, and so stands for one drawn by
    // hand that must survive.
    seq (0)->setWasRecorded (true);
    seq (3)->setWasRecorded (true);
    const AutoMod::Ptr lfo = processor->getMod (1), drawn = processor->getMod (2);

    AutomationRecorder recorder (processor.get());
    recorder.getClearButton().triggerClick();
    // Two of four slots go, one at each end, so the two that stay must move down in their old
    // order.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getNumMods() == 2; }, eventCeilingMs));
    EXPECT_EQ (processor->getMod (0), lfo);
    EXPECT_EQ (processor->getMod (1), drawn);

    // The only slot is not removed: it takes a new blank modulator, no sequencer marked blank.
    slotsOf ({ AutoMod::stepSeqMod });
    // Keeps the old modulator alive, so the comparison below proves that the object was replaced
    // and not merely given another type.
    const AutoMod::Ptr only = processor->getMod (0);
    seq (0)->setWasRecorded (true);
    recorder.clearRecorded();
    ASSERT_EQ (processor->getNumMods(), 1);
    EXPECT_NE (processor->getMod (0), only);
    EXPECT_EQ (processor->getMod (0)->getType(), AutoMod::blankMod);
    EXPECT_EQ (dynamic_cast<SeqMod*> (processor->getMod (0).get()), nullptr);
    ASSERT_TRUE (drainPostedMessages());
}

TEST_F (ToolbarTest, TheRecordButtonStartsAtTheProcessorsStateAndTurningItOffStopsRecording)
{
    slotsOf ({ AutoMod::lfoMod });
    // Armed before the recorder is built, so the button can only have its state from the
    // processor.
    processor->setRecordMods (true);
    AutomationRecorder recorder (processor.get());
    EXPECT_TRUE (recorder.getRecordButton().getToggleState());

    auto& depth = *processor->getParameterByName ("Depth");
    depth.startGesture();
    // The only slot was an LFO, so any sequencer found now came from starting the gesture.
    SeqMod* recording = nullptr;
    for (int i = 0; i < processor->getNumMods(); ++i)
        if (auto* s = dynamic_cast<SeqMod*> (processor->getMod (i).get()))
            recording = s;
    ASSERT_NE (recording, nullptr);
    EXPECT_TRUE (recording->isRecording());

    // The gesture is still open here, so the sequencer can only have stopped because the button
    // was turned off.
    recorder.getRecordButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isRecordingMods(); }, eventCeilingMs));
    EXPECT_FALSE (recording->isRecording());
    depth.endGesture();

    // A second recorder shows that the state is kept in the processor and not in the first button.
    AutomationRecorder later (processor.get());
    EXPECT_FALSE (later.getRecordButton().getToggleState());
    ASSERT_TRUE (drainPostedMessages());
}

TEST_F (ToolbarTest, ThePieFillsTheRingUpToTheBarPositionOrangeWhileArmedGreyOtherwise)
{
    slotsOf ({ AutoMod::lfoMod });
    AutomationRecorder recorder (processor.get());
    recorder.setSize (200, 80);
    auto& button = recorder.getRecordButton();
    const int w = button.getWidth(), h = button.getHeight();
    // The height of 80 less 2. The points below are worked out from this size, so a change in
    // layout should fail here first.
    ASSERT_EQ (w, 78);

    // Points in the ring (between 0.66 and 1 of the radius) at an angle from 12 o'clock, clockwise.
    const auto ringPoint = [&] (float angle)
    {
        // 0.83 is midway between the ring's inner and outer edge, which leaves room for rounding
        // on both sides.
        const float radius = 0.83f * (float) w / 2.0f;
        // Sine goes to x and the negative cosine to y, because y grows downwards and 0 means 12
        // o'clock. At an eighth of a turn the radius of 32.37 gives the point (62, 16).
        return juce::Point<int> ((int) std::lround ((float) w / 2.0f + radius * std::sin (angle)),
                                 (int) std::lround ((float) h / 2.0f - radius * std::cos (angle)));
    };
    // A quarter of the bar fills the ring up to a quarter turn. This point lies at an eighth,
    // inside the fill, and the next one at three eighths, past its end.
    const auto inside = ringPoint (juce::MathConstants<float>::pi / 4.0f);
    const auto beyond = ringPoint (juce::MathConstants<float>::pi * 0.75f);
    // About seven pixels from the centre, well within the part the pie leaves open.
    const juce::Point<int> hole (w / 2 + 5, h / 2 - 5);

    transportAt (5.0);
    // Taken before there is a sequencer, as the reference for pixels the pie must not touch.
    const auto withoutSequencer = snapshot (button);

    processor->addMod (AutoMod::stepSeqMod);
    const float f = 0.25f; // quarter note 5 is a quarter into the second bar

    struct Case { const char* what; bool armed; juce::Colour expected; };
    // While armed the brightness grows with the position: at a quarter of the bar it is 0.4 + 0.4
    // x 0.25 = 0.5. The grey stays at 0.4.
    const Case cases[] {
        { "armed", true, juce::Colours::orange.withBrightness (0.4f + 0.4f * f) },
        { "not armed", false, juce::Colours::grey.withBrightness (0.4f) },
    };

    for (const auto& c : cases)
    {
        processor->setRecordMods (c.armed);
        const auto image = snapshot (button);
        EXPECT_TRUE (coloursNear (pixelAt (image, inside.x, inside.y), c.expected, 2)) << c.what;
        // Zero tolerance, since these two points must be exactly as they were without the pie.
        EXPECT_TRUE (coloursNear (pixelAt (image, beyond.x, beyond.y), pixelAt (withoutSequencer, beyond.x, beyond.y), 0)) << c.what;
        EXPECT_TRUE (coloursNear (pixelAt (image, hole.x, hole.y), pixelAt (withoutSequencer, hole.x, hole.y), 0)) << c.what;
    }

    // Without a sequencer only the icon shows, wherever the transport stands.
    EXPECT_FALSE (coloursNear (pixelAt (withoutSequencer, inside.x, inside.y), cases[1].expected, 2));
    processor->setRecordMods (false);
    EXPECT_FLOAT_EQ (AutomationRecorder::RecButton::barFraction (5.0), f);
    // One quarter note before the start is three quarters into the bar before it. A plain
    // remainder would give -0.25.
    EXPECT_FLOAT_EQ (AutomationRecorder::RecButton::barFraction (-1.0), 0.75f);
}

TEST_F (ToolbarTest, ATilesBodyIsItsModulatorsColourDarkerWhenNotSelectedAndPaleWhenInactive)
{
    slotsOf ({ AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::blankMod });
    processor->getMod (1)->setEnabled (false);
    auto toolbar = makeToolbar (920, 60);
    ASSERT_EQ (toolbar->getSelectedTile(), 0);

    // The expected fill. An unselected tile has brightness 0.2 and saturation 0.3; when it is
    // inactive as well, both are multiplied by 0.6, which gives 0.12 and 0.18.
    const auto body = [] (juce::Colour c, bool selected, bool active)
    {
        auto b = selected ? c.withBrightness (0.4f).withSaturation (0.6f) : c.withBrightness (0.2f).withSaturation (0.3f);
        if (! active)
        {
            b = b.withSaturation (b.getSaturation() * 0.6f);
            b = b.withBrightness (b.getBrightness() * 0.6f);
        }
        return b;
    };

    struct Case { const char* what; int tile; bool selected, active; };
    const Case cases[] {
        { "selected and active", 0, true, true },
        { "disabled", 1, false, false },
        { "blank", 2, false, false },
    };

    for (const auto& c : cases)
    {
        auto* tile = toolbar->getTile (c.tile);
        const auto image = snapshot (*tile);
        const auto expected = body (processor->getMod (c.tile)->getColour(), c.selected, c.active);
        // Sampled close to the bottom edge in the middle, between the corner buttons, so that only
        // the body's own colour is read.
        EXPECT_TRUE (coloursNear (pixelAt (image, tile->getWidth() / 2, tile->getHeight() - 4), expected, 1)) << c.what;
        // A second point, just below the config button, which ends at y 19.
        EXPECT_TRUE (coloursNear (pixelAt (image, tile->getWidth() - 8, 20), expected, 1)) << c.what;
    }
}
} // namespace mod_toolbar_test
