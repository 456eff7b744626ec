// The modulation row and its tiles: where tiles go, how they follow the slots and the focus, what
// the header buttons do, and linking a modulator to parameters by pressing sliders.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/ModSlots.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "engine/modulation/WaveGenMod.h"
#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/CurveModUI.h"
#include "modulation_ui/ModControllerUI.h"
#include "modulation_ui/SeqModUI.h"
#include "support/BroadcastCounter.h"
#include "support/FakePointer.h"
#include "support/MessagePump.h"
#include "ui/ML_Slider.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

#include <algorithm>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace mod_row_test
{

using hollowtap::test::drainPostedMessages;
using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;
using hollowtap::test::SlotProcessor;
using Tile = ModRow::ModContainer;

namespace
{
// Tests the row on a processor that starts with one blank slot, so slot 0 is there from the start
// and the first addMod lands in slot 1.
struct RowTest : hollowtap::test::SharedStateTest
{
    // The style sheet has to be the default before a tile is built: the header test casts the
    // default look and feel back to StyleSheet to compare icons.
    RowTest() { StyleSheet::installAsDefault(); }

    // A shared resource is one object for as long as a pointer to it lives, so a focus or link
    // mode set here is the one the tiles see.
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<SlotProcessor> processor = std::make_unique<SlotProcessor>();

    /** A row on the processor once its first rebuild has made a tile per slot. */
    std::unique_ptr<ModRow> makeRow (int width = 430, int height = 210)
    {
        // The row builds its tiles from the message queue, not in its constructor, so the bounds
        // are set first and the wait follows.
        auto row = std::make_unique<ModRow> (processor.get());
        row->setBounds (0, 0, width, height);
        EXPECT_TRUE (waitForTiles (*row));
        return row;
    }

    // Compares counts alone. After a slot is replaced the count is unchanged and this returns at
    // once, so those tests wait on the tile's getModulator() instead.
    bool waitForTiles (ModRow& row)
    {
        return pumpUntil ([&] { return row.getNumTiles() == processor->getNumMods(); }, eventCeilingMs);
    }

    /** Where a tile is going: the animator's destination while it moves, else where it is. */
    static juce::Rectangle<int> heading (Tile& tile)
    {
        // Reading the destination lets a test check a layout straight after resized() or a focus
        // change, without waiting for the movement to end.
        auto& animator = juce::Desktop::getInstance().getAnimator();
        return animator.isAnimating (&tile) ? animator.getComponentDestination (&tile) : tile.getBounds();
    }

    int indexOfDepth() const
    {
        for (int i = 0; i < processor->getNumParams(); ++i)
            if (processor->getControlParameter (i) == processor->getParameterByName ("Depth"))
                return i;
        return -1;
    }
};

// The synchronous notification runs the pin's handlers before this returns, so the caller can
// check the closed state on its next line.
void unpin (Tile& tile)
{
    tile.getPinButton().setToggleState (false, juce::sendNotificationSync);
}
} // namespace

// Calls the static layout function alone, without a row or a processor. An open tile is 250 wide,
// a closed one 100, "+" is 20 and the gaps are 2. Open and closed together take 250 + 2 + 100 + 2
// + 20 = 374, so the first starts at (430 - 374) / 2 = 28 and "+" at 28 + 252 + 102 = 382.
TEST (ModRowLayout, tilesCentreWhileTheyFitAndStartAtTheLeftOnceTheRowScrolls)
{
    struct Case
    {
        const char* what;
        int width, height;
        // One entry for each tile, from the left: true for an open tile, false for a closed one.
        juce::Array<bool> open;
        std::vector<juce::Rectangle<int>> tiles;
        juce::Rectangle<int> add;
        // When true, the expected heights are lower by the scroll bar's thickness, which the loop
        // passes as 10: 210 becomes 200 and 135 becomes 125.
        bool scrolls;
    };

    // Content 430 and tiles with "+" 272 wide: the first starts at 215 - 136.
    const Case cases[] {
        { "one open", 430, 210, { true }, { { 79, 0, 250, 210 } }, { 331, 0, 20, 210 }, false },
        { "open and closed", 430, 210, { true, false }, { { 28, 0, 250, 210 }, { 280, 0, 100, 210 } }, { 382, 0, 20, 210 }, false },
        // 20 + 2 x 252 = 524 > 430: the scroll bar takes its thickness from the tiles' height.
        { "two open scroll", 430, 210, { true, true }, { { 0, 0, 250, 200 }, { 252, 0, 250, 200 } }, { 504, 0, 20, 200 }, true },
        // Four open in the editor's 920: 20 + 4 x 252 = 1028, so the row scrolls; open tiles keep 250.
        { "four open", 920, 135, { true, true, true, true },
          { { 0, 0, 250, 125 }, { 252, 0, 250, 125 }, { 504, 0, 250, 125 }, { 756, 0, 250, 125 } }, { 1008, 0, 20, 125 }, true },
        { "wide row", 920, 135, { true }, { { 324, 0, 250, 135 } }, { 576, 0, 20, 135 }, false },
        { "no tiles", 430, 210, {}, {}, { 205, 0, 20, 210 }, false },
    };

    for (const auto& c : cases)
    {
        const auto layout = ModRow::layoutFor (c.width, c.height, c.open, 10);
        // The copy into a vector makes the comparison cover the number of tiles as well as their
        // bounds.
        EXPECT_EQ (std::vector<juce::Rectangle<int>> (layout.tiles.begin(), layout.tiles.end()), c.tiles) << c.what;
        EXPECT_EQ (layout.addButton, c.add) << c.what;
        EXPECT_EQ (layout.scrolls, c.scrolls) << c.what;
    }
}

TEST_F (RowTest, aNewTileIsPinnedOpenAndItsEditorFillsItBelowTheHeader)
{
    auto row = makeRow();
    auto* tile = row->getTile (0);
    ASSERT_NE (tile, nullptr);
    // Reads the real bounds rather than heading(): a new tile stands in its place from the start
    // instead of travelling there.
    EXPECT_EQ (tile->getBounds(), juce::Rectangle<int> (79, 0, 250, 210));
    // The tile's right edge at 79 + 250 = 329, plus the gap of 2.
    EXPECT_EQ (row->getAddButton().getBounds().getX(), 331);
    EXPECT_TRUE (tile->isPinned());
    ASSERT_NE (dynamic_cast<BlankModUI*> (tile->getEditorComponent()), nullptr);
    EXPECT_TRUE (tile->getEditorComponent()->isVisible());

    auto wide = makeRow (920, 135);
    EXPECT_EQ (wide->getTile (0)->getBounds(), juce::Rectangle<int> (324, 0, 250, 135));
    // The editor keeps 4 free on either side, 250 - 8 = 242, and lies between the header's 22 and
    // a margin of 2 at the bottom, 135 - 24 = 111.
    EXPECT_EQ (wide->getTile (0)->getEditorComponent()->getBounds(), juce::Rectangle<int> (4, 22, 242, 111));
}

TEST_F (RowTest, tilesFollowSlotsAddedReplacedAndRemoved)
{
    auto row = makeRow();
    auto* first = row->getTile (0);

    processor->addMod (AutoMod::lfoMod);
    ASSERT_TRUE (waitForTiles (*row));
    // Adding a slot must keep the tiles already there; the rest of the test goes on using this
    // pointer.
    EXPECT_EQ (row->getTile (0), first);
    EXPECT_EQ (row->getTile (1)->getModulator(), processor->getMod (1).get());

    // Two open tiles overflow 430: the scroll bar shows, the tiles lose its height, the first is at 0.
    const int bar = row->getViewport().getScrollBarThickness();
    // The tiles may still be moving from the centred layout, so their destinations are compared.
    // Two open tiles need 20 + 2 x 252 = 524.
    EXPECT_EQ (heading (*row->getTile (0)), juce::Rectangle<int> (0, 0, 250, 210 - bar));
    EXPECT_EQ (heading (*row->getTile (1)), juce::Rectangle<int> (252, 0, 250, 210 - bar));

    // Closing the second fits them again: 28 and "+" at 382.
    unpin (*row->getTile (1));
    // Lays the row out again with the second tile closed, so that the new positions can be read
    // without waiting for a message.
    row->resized();
    EXPECT_EQ (heading (*row->getTile (0)).getX(), 28);
    EXPECT_EQ (row->getAddButton().getX(), 382);

    // A replaced modulator keeps its tile and swaps the editor.
    auto* oldEditor = first->getEditorComponent();
    processor->setMod (0, AutoMod::metaMod);
    // The slot count stays at two here, so waitForTiles() would not wait for anything; the tile's
    // modulator shows when the change has arrived.
    ASSERT_TRUE (pumpUntil ([&] { return first->getModulator() == processor->getMod (0).get(); }, eventCeilingMs));
    EXPECT_EQ (row->getTile (0), first);
    // Compares addresses only. The old editor may be gone by now, so its pointer must not be
    // followed.
    EXPECT_NE (first->getEditorComponent(), oldEditor);

    processor->removeMod (0);
    ASSERT_TRUE (waitForTiles (*row));
    EXPECT_EQ (row->getNumTiles(), 1);
    EXPECT_EQ (row->getTile (0), first); // the last tile went; the first now shows the former second slot
    EXPECT_EQ (first->getModulator(), processor->getMod (0).get());
}

TEST_F (RowTest, plusAddsABlankSlotUntilTheMaximum)
{
    auto row = makeRow();
    // Calling the handler directly adds the slot before the next line; triggerClick() would put it
    // off to the message queue.
    row->getAddButton().onClick();
    EXPECT_EQ (processor->getNumMods(), 2);
    EXPECT_EQ (processor->getMod (1)->getType(), AutoMod::blankMod);
    ASSERT_TRUE (waitForTiles (*row));

    processor->setNumMods (maxModSlots);
    ASSERT_TRUE (waitForTiles (*row));
    // At the maximum the handler must leave the slots as they are.
    row->getAddButton().onClick();
    EXPECT_EQ (processor->getNumMods(), maxModSlots);
    // Any rebuild that the press might have posted has to arrive before the tiles are counted, or
    // the check would pass too early.
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (row->getNumTiles(), maxModSlots);
}

TEST_F (RowTest, focusWidensATileAndNarrowsThePreviouslyFocusedOne)
{
    processor->addMod (AutoMod::lfoMod);
    auto row = makeRow();
    // These references stay good because the test does not change the slots, and focusing only
    // moves and resizes tiles.
    auto& a = *row->getTile (0);
    auto& b = *row->getTile (1);
    unpin (a);
    unpin (b);
    // With both pins off and nothing focused, neither tile has a reason to be open, so both head
    // for the closed width.
    row->resized();
    EXPECT_EQ (heading (a).getWidth(), 100);
    EXPECT_EQ (heading (b).getWidth(), 100);

    shared->setFocusedMod (a.getModulator());
    // The row hears of the focus through a message, so the new width comes some time after
    // setFocusedMod() returns.
    ASSERT_TRUE (pumpUntil ([&] { return heading (a).getWidth() == 250; }, eventCeilingMs));
    EXPECT_EQ (heading (b).getWidth(), 100);

    shared->setFocusedMod (b.getModulator());
    ASSERT_TRUE (pumpUntil ([&] { return heading (b).getWidth() == 250; }, eventCeilingMs));
    // No second wait is needed: the layout that widens one tile also narrows the other.
    EXPECT_EQ (heading (a).getWidth(), 100);
}

TEST_F (RowTest, aPinTurnedOnWhileNarrowIsOpenedByTheNextCheckButNotWhileTheSlotsAreLocked)
{
    auto row = makeRow();
    auto& tile = *row->getTile (0);
    unpin (tile);
    row->resized();
    // The check is about a tile that is really narrow, so the closing movement must be over and
    // the actual width, not the destination, must be 100.
    ASSERT_TRUE (pumpUntil ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (&tile); }, eventCeilingMs));
    ASSERT_EQ (tile.getWidth(), 100);

    // Stops the row's own periodic check, so that the tile changes only when the test calls
    // checkTiles().
    row->setChecking (false);
    tile.getPinButton().setToggleState (true, juce::sendNotificationSync);
    // The pin makes the tile count as open, but it is still 100 wide and so has no usable editor.
    // This is the state the check has to repair.
    EXPECT_FALSE (tile.hasValidEditor());

    // Another thread holds the slot lock: the check touches nothing.
    std::atomic<bool> holding { false }, release { false };
    // The lock must be held by another thread: a juce::CriticalSection can be entered again by the
    // thread that owns it, so holding it here would not keep the check out.
    std::thread holder ([&] {
        const juce::ScopedLock sl (processor->getSlotLock());
        // Set after the lock is taken, so once the test sees it the lock is certain to be held.
        holding = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! holding)
        std::this_thread::yield();
    // The check has to try the lock and give up. If it waited it would hang, as the holder lets go
    // only after this thread sets release.
    row->checkTiles();
    // An EXPECT, so that a failure still goes on to release and join the thread; returning here
    // would destroy a joinable std::thread and end the process.
    EXPECT_EQ (heading (tile).getWidth(), 100);
    // Must come before join(), since the holder spins until it sees this flag.
    release = true;
    holder.join();

    // The same call with the lock free opens the tile, which shows that nothing but the lock held
    // it back before.
    row->checkTiles();
    EXPECT_EQ (heading (tile).getWidth(), 250);
    EXPECT_TRUE (tile.hasValidEditor());
}

// For an open tile the editor must be visible, have a size, be opaque enough and stand in a tile
// that is wide enough. A closed tile needs none of this and is valid with its editor hidden.
TEST_F (RowTest, anEditorIsValidOnlyWhenAnOpenTileShowsItWideVisibleAndOpaque)
{
    auto row = makeRow();
    row->setChecking (false);
    auto& tile = *row->getTile (0);
    auto* editor = tile.getEditorComponent();

    struct Case
    {
        const char* what;
        // Changes the tile or its editor from the good state that the loop restores before each
        // case, so no case depends on the one before.
        std::function<void()> arrange;
        bool valid;
    };

    const Case cases[] {
        { "open and wide", [] {}, true },
        { "hidden", [&] { editor->setVisible (false); }, false },
        { "zero size", [&] { editor->setSize (0, 10); }, false },
        { "alpha 0.09", [&] { editor->setAlpha (0.09f); }, false },
        { "alpha 0.1", [&] { editor->setAlpha (0.1f); }, true },
        { "open, 239 wide, still", [&] { tile.setSize (239, 210); editor->setBounds (4, 22, 231, 186); }, false },
        { "closed", [&] { unpin (tile); tile.setSize (100, 210); editor->setVisible (false); }, true },
    };

    for (const auto& c : cases)
    {
        // Without a notification the pin's handlers do not run, so no new layout overrides the
        // bounds set next.
        tile.getPinButton().setToggleState (true, juce::dontSendNotification);
        tile.setBounds (79, 0, 250, 210);
        editor->setVisible (true);
        editor->setAlpha (1.0f);
        // The place an editor takes in a 250 x 210 tile: 250 - 2 x 4 = 242 wide and 210 - 22 - 2 =
        // 186 high.
        editor->setBounds (4, 22, 242, 186);
        c.arrange();
        EXPECT_EQ (tile.hasValidEditor(), c.valid) << c.what;
    }

    // Comes last because it takes away the editor that the cases above hold a pointer to.
    tile.setMod (nullptr);
    EXPECT_FALSE (tile.hasValidEditor()) << "no editor";
}

TEST_F (RowTest, theHeaderHasFourIconButtonsOfWhichOnlyThePinShowsAtFirstAllTransparent)
{
    auto mod = processor->addMod (AutoMod::lfoMod);
    // A tile on its own, outside a row, so no check, layout or hover changes the buttons' first
    // state.
    Tile tile (mod);
    tile.setSize (250, 210);

    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);

    const auto colour = mod->getColour();
    // The colours a button's icon should have: a duller form of the modulator's colour while off,
    // and 55 percent of the way from there to the full colour while on.
    const auto off = colour.withBrightness (0.66f).withSaturation (0.25f);
    const auto on = off.interpolatedWith (colour, 0.55f);

    struct Case
    {
        juce::DrawableButton* button;
        int icon;
        // Buttons are 17 square and start 3 from the edge. The left two stand side by side, at 3
        // and 3 + 17 = 20; the right place is 250 - 3 - 17 = 230. Link and clear share it, which
        // works because one is for an active modulator and the other for an inactive one.
        juce::Rectangle<int> bounds;
        bool visible;
        // True for the buttons that toggle and have an icon in each of the two colours; the clear
        // button is a plain push button.
        bool recoloured;
    };

    const Case cases[] {
        { &tile.getIOButton(), 0, { 3, 3, 17, 17 }, false, true },
        { &tile.getPinButton(), 67, { 20, 3, 17, 17 }, true, true },
        { &tile.getLinkButton(), 88, { 230, 3, 17, 17 }, false, true },
        { &tile.getClearButton(), 24, { 230, 3, 17, 17 }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button->getName());
        EXPECT_EQ (c.button->getBounds(), c.bounds);
        EXPECT_EQ (c.button->isVisible(), c.visible);
        // Even the pin, which counts as visible, starts fully transparent, so the header looks
        // empty until the pointer comes.
        EXPECT_EQ (c.button->getAlpha(), 0.0f);

        // getNormalImage() returns the image for the current toggle state, so the button is
        // switched off first to get the off icon. No notification is sent, to keep the modulator
        // and the pin's handlers out of it.
        c.button->setToggleState (false, juce::dontSendNotification);
        auto* normal = dynamic_cast<juce::DrawablePath*> (c.button->getNormalImage());
        ASSERT_NE (normal, nullptr);
        // The button holds a drawable of its own, so the shapes are compared by their text and not
        // by address.
        EXPECT_EQ (normal->getPath().toString(), sheet->getIcon (c.icon)->getPath().toString());

        if (c.recoloured)
        {
            EXPECT_TRUE (hollowtap::test::ui::coloursNear (normal->getStrokeFill().colour, off));
            // The icon is drawn as an outline: the colour is in the stroke and the fill is clear.
            EXPECT_TRUE (normal->getFill().colour.isTransparent());
            c.button->setToggleState (true, juce::dontSendNotification);
            // Taken while the button is on. The button keeps both images, so the pointer stays
            // good after it is switched off again.
            auto* lit = dynamic_cast<juce::DrawablePath*> (c.button->getNormalImage());
            c.button->setToggleState (false, juce::dontSendNotification);
            ASSERT_NE (lit, nullptr);
            EXPECT_TRUE (hollowtap::test::ui::coloursNear (lit->getStrokeFill().colour, on));
        }
        else
        {
            EXPECT_FALSE (c.button->getClickingTogglesState());
        }
    }
}

// Under the pointer an open tile shows IO, together with pin and link if the modulator is active,
// or with clear if it is inactive and not built in. Without the pointer just the link button can
// stay, and only while it is on, already shown and the modulator is active.
TEST (ModTileButtons, whichHeaderButtonsShowForThePointerOverTheTileOrElsewhere)
{
    struct Case
    {
        // The inputs in the order headerVisibility() takes them; linkShown is whether the link
        // button is visible already.
        bool hovered, open, active, builtIn, linkOn, linkShown;
        bool io, pin, link, clear;
    };

    const Case cases[] {
        { true, true, true, false, false, false, true, true, true, false },
        { true, true, false, false, false, false, true, false, false, true },
        { true, true, false, true, false, false, true, false, false, false },   // built in: never cleared
        { true, false, true, false, false, false, false, false, false, false }, // closed: nothing
        { false, true, true, false, true, true, false, false, true, false },    // focused, linking, active
        { false, true, true, false, false, true, false, false, false, false },
        { false, true, false, false, true, true, false, false, false, false },
        { false, true, true, false, true, false, false, false, false, false },  // a hidden link stays hidden
    };

    for (const auto& c : cases)
    {
        const auto v = Tile::headerVisibility (c.hovered, c.open, c.active, c.builtIn, c.linkOn, c.linkShown);
        // Names the failing case by its first five inputs as digits: a hovered, open, active one
        // reads 11100.
        const auto row = juce::String::formatted ("%d%d%d%d%d", (int) c.hovered, (int) c.open, (int) c.active, (int) c.builtIn, (int) c.linkOn);
        EXPECT_EQ (v.io, c.io) << row;
        EXPECT_EQ (v.pin, c.pin) << row;
        EXPECT_EQ (v.link, c.link) << row;
        EXPECT_EQ (v.clear, c.clear) << row;
    }
}

TEST_F (RowTest, hoveringShowsTheButtonsAtOnceAndLeavingHidesThem)
{
    auto row = makeRow();
    auto& tile = *row->getTile (0);

    // Passing the hover state directly takes the place of a real pointer, so the result can be
    // read at once.
    tile.updateButtonVisibility (true); // blank, pinned: IO and clear
    EXPECT_TRUE (tile.getIOButton().isVisible());
    // Opaque straight away: showing does not fade in, so a quick press already finds the button.
    EXPECT_EQ (tile.getIOButton().getAlpha(), 1.0f);
    EXPECT_TRUE (tile.getClearButton().isVisible());
    EXPECT_FALSE (tile.getPinButton().isVisible());

    // isVisible() is false as soon as this returns, even if the button's picture is still fading.
    tile.updateButtonVisibility (false);
    EXPECT_FALSE (tile.getIOButton().isVisible());
    EXPECT_FALSE (tile.getClearButton().isVisible());

    // Shown again after a fade: visible and opaque.
    tile.updateButtonVisibility (true);
    EXPECT_TRUE (tile.getIOButton().isVisible());
    EXPECT_EQ (tile.getIOButton().getAlpha(), 1.0f);

    // A built-in modulator never offers the clear button.
    auto builtIn = juce::ReferenceCountedObjectPtr<AutoMod> (new AutoMod());
    ASSERT_TRUE (processor->installBuiltInMod (0, builtIn));
    // The replacement reaches the tile by message. The tile itself is kept, so the reference taken
    // at the top is still good.
    ASSERT_TRUE (pumpUntil ([&] { return tile.getModulator() == builtIn.get(); }, eventCeilingMs));
    tile.updateButtonVisibility (true);
    EXPECT_FALSE (tile.getClearButton().isVisible());
}

TEST_F (RowTest, theKindLabelAndTheSmallestTileThatDrawsAnything)
{
    // The tile names a MIDI modulator, while the panel's tab leaves its label empty.
    EXPECT_EQ (Tile::kindLabel (AutoMod::midiMod), "MIDI");
    EXPECT_EQ (Tile::kindLabel (AutoMod::lfoMod), "LFO");
    EXPECT_EQ (Tile::kindLabel (AutoMod::blankMod), "");

    auto mod = processor->addMod (AutoMod::lfoMod);
    // Each size is too small in one direction only: 39 is too narrow at a good height, and 14 too
    // low at a good width.
    for (auto size : { juce::Point<int> (39, 100), juce::Point<int> (100, 14) })
    {
        Tile tile (mod);
        tile.setSize (size.x, size.y);
        // Without a modulator there is no editor, so a child cannot add pixels and the image shows
        // just what the tile itself paints.
        tile.setMod (nullptr); // no editor either
        const auto image = hollowtap::test::ui::snapshot (tile);
        EXPECT_TRUE (hollowtap::test::ui::isOneColour (image)) << size.toString();
        EXPECT_TRUE (hollowtap::test::ui::pixelAt (image, 0, 0).isTransparent()) << size.toString();
    }
}

// The colour depends on whether the tile is open and whether the modulator is enabled; a disabled
// one gets the closed colour with saturation and brightness cut to 60 percent.
TEST_F (RowTest, theTileBodyIsFilledInTheModulatorsColourForItsState)
{
    auto mod = processor->addMod (AutoMod::lfoMod);
    auto row = makeRow (920, 135);
    // The check would put right the sizes that the loop sets by hand.
    row->setChecking (false);
    Tile* tile = nullptr;
    for (int i = 0; i < row->getNumTiles(); ++i)
        if (row->getTile (i)->getModulator() == mod.get())
            tile = row->getTile (i);
    ASSERT_NE (tile, nullptr);

    const auto c = mod->getColour();
    struct Case
    {
        const char* what;
        bool focused, pinned, enabled;
        juce::Colour expected;
    };

    // Scales the saturation first, then the brightness of the result. The closed body's 0.3 and
    // 0.2 become about 0.18 and 0.12.
    const auto dim = [] (juce::Colour body) { body = body.withSaturation (body.getSaturation() * 0.6f); return body.withBrightness (body.getBrightness() * 0.6f); };
    const Case cases[] {
        { "focused", true, true, true, c.withBrightness (0.4f).withSaturation (0.6f) },
        { "closed", false, false, true, c.withBrightness (0.2f).withSaturation (0.3f) },
        { "inactive", false, false, false, dim (c.withBrightness (0.2f).withSaturation (0.3f)) },
    };

    for (const auto& k : cases)
    {
        mod->setEnabled (k.enabled);
        // Set quietly, because the size for each state is given directly below and no layout
        // should run.
        tile->getPinButton().setToggleState (k.pinned, juce::dontSendNotification);
        shared->setFocusedMod (k.focused ? mod.get() : nullptr);
        tile->setSize (k.focused ? 250 : 100, 135);
        // setSize() does not call resized() when the size is unchanged, as between the last two
        // cases, so it is called by hand.
        tile->resized();
        const auto image = hollowtap::test::ui::snapshot (*tile);
        // Low in the tile, clear of the label, the buttons, the trace and the editor's margin.
        EXPECT_TRUE (hollowtap::test::ui::coloursNear (hollowtap::test::ui::pixelAt (image, 2, 130), k.expected, 2)) << k.what;
    }
}

// Presses are handed to the tile directly, with the component under the pointer and the modifier
// keys, so neither a display nor a global mouse listener is needed.
TEST_F (RowTest, linkingSetsOrTogglesTheAmountOnlyOnThisProcessorsSliders)
{
    auto mod = processor->addMod (AutoMod::lfoMod);
    auto row = makeRow();
    row->setChecking (false);
    Tile* tile = row->getTile (1);
    ASSERT_EQ (tile->getModulator(), mod.get());

    auto* depth = processor->getParameterByName ("Depth");
    ML_Slider slider (depth);
    // A second processor with a parameter of the same name, so the foreign slider differs from the
    // good one only by its owner.
    auto other = std::make_unique<SlotProcessor>();
    ML_Slider foreign (other->getParameterByName ("Depth"));
    juce::Label notASlider;

    // Reads slot 1, where addMod() put the modulator behind the blank one.
    const auto amount = [&] { return depth->getParam()->getModScalar (1); };
    const auto startLinking = [&] { tile->getLinkButton().setToggleState (true, juce::sendNotificationSync); };

    // No modifier: amount 1, link mode over, nothing focused, the button off.
    startLinking();
    EXPECT_TRUE (shared->modLinkMode);
    EXPECT_EQ (shared->getFocusedMod(), mod.get());
    tile->pressedSomewhere (&slider, {});
    EXPECT_EQ (amount(), 1.0f);
    EXPECT_FALSE (shared->modLinkMode);
    EXPECT_EQ (shared->getFocusedMod(), nullptr);
    EXPECT_FALSE (tile->getLinkButton().getToggleState());

    // A modifier toggles between 0 and 1 and link mode stays.
    startLinking();
    // The amount starts at 1 from the press above, so the three presses give 0, 1 and 0.
    for (auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        const float before = amount();
        tile->pressedSomewhere (&slider, juce::ModifierKeys (modifier));
        EXPECT_EQ (amount(), before == 0.0f ? 1.0f : 0.0f) << modifier;
        EXPECT_TRUE (shared->modLinkMode) << modifier;
    }

    // Off any slider, or on another processor's: nothing changes, link mode stays.
    const float before = amount();
    // The amount is 0 here, and an accepted press without a modifier would set it to 1 and end
    // link mode, so either mistake would show below.
    tile->pressedSomewhere (&notASlider, {});
    tile->pressedSomewhere (&foreign, {});
    EXPECT_EQ (amount(), before);
    EXPECT_EQ (other->getParameterByName ("Depth")->getParam()->getModScalar (1), 0.0f);
    EXPECT_TRUE (shared->modLinkMode);
    EXPECT_EQ (shared->getFocusedMod(), mod.get());
    // Besides a press on a slider, switching the button off by hand also ends link mode.
    tile->getLinkButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (shared->modLinkMode);
}

TEST_F (RowTest, theSwitchSetsTheModulatorsEnabledFlagAndAnnouncesEachChangeOnce)
{
    processor->setMod (0, AutoMod::lfoMod);
    auto row = makeRow();
    row->setChecking (false);
    auto* tile = row->getTile (0);
    // A counted reference keeps the modulator alive for as long as the counter below listens to
    // it.
    const AutoMod::Ptr mod = tile->getModulator();
    ASSERT_TRUE (mod->isEnabled());
    ASSERT_TRUE (tile->getIOButton().getToggleState());

    hollowtap::test::BroadcastCounter changes (*mod);
    // The modulator starts enabled, so three clicks give off, on, off.
    for (const bool enabled : { false, true, false })
    {
        tile->getIOButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return mod->isEnabled() == enabled; }, eventCeilingMs));
        // A ChangeBroadcaster merges changes that are still waiting into one callback. Letting
        // each arrive before the next click is what makes the total of 3 exact.
        ASSERT_TRUE (drainPostedMessages());
        EXPECT_EQ (tile->getIOButton().getToggleState(), enabled);
    }
    EXPECT_EQ (changes.count, 3);
}

// Clear works in two steps: a modulator is replaced by a blank one and its slot stays, while a
// blank slot is removed unless it is the last.
TEST_F (RowTest, clearBlanksAModulatorOrRemovesABlankSlotAndPinOffClosesQuietly)
{
    processor->setMod (0, AutoMod::lfoMod);
    processor->addMod (AutoMod::blankMod);
    auto row = makeRow();
    row->setChecking (false);
    auto* first = row->getTile (0);

    // Clearing a focused modulator keeps its tile, swaps in the blank editor and clears the focus.
    shared->setFocusedMod (first->getModulator());
    first->getClearButton().triggerClick();
    // The click and the change of slot both go through the message queue; the slot count stays at
    // two, so the tile's modulator is what tells.
    ASSERT_TRUE (pumpUntil ([&] { return first->getModulator()->getType() == AutoMod::blankMod; }, eventCeilingMs));
    EXPECT_EQ (row->getTile (0), first);
    EXPECT_NE (dynamic_cast<BlankModUI*> (first->getEditorComponent()), nullptr);
    EXPECT_EQ (shared->getFocusedMod(), nullptr);

    // A blank slot goes once the broadcast comes; the only one stays.
    row->getTile (1)->getClearButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return row->getNumTiles() == 1; }, eventCeilingMs));
    EXPECT_EQ (processor->getNumMods(), 1);
    first->getClearButton().triggerClick();
    // Gives a removal time to arrive before the count is taken, as there is no change to wait for.
    ASSERT_TRUE (drainPostedMessages());
    EXPECT_EQ (processor->getNumMods(), 1);
    EXPECT_EQ (row->getNumTiles(), 1);

    // Pin off on the focused tile: closed, nothing focused, and no broadcast about it.
    shared->setFocusedMod (first->getModulator());
    // The broadcast from setting the focus must be gone before counting starts, or it would be
    // taken for one from the pin.
    ASSERT_TRUE (drainPostedMessages());
    int broadcasts = 0;
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& count) : n (count) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (broadcasts);
    shared->addChangeListener (&counter);
    unpin (*first);
    // The focus is cleared within the pin's own handler, so it can be read without waiting.
    EXPECT_EQ (shared->getFocusedMod(), nullptr);
    EXPECT_FALSE (first->isOpen());
    // There is no call to resized() here: closing the tile by its pin starts the new layout by
    // itself.
    EXPECT_EQ (heading (*first).getWidth(), 100);
    ASSERT_TRUE (drainPostedMessages());
    // The counter is a local object, so it must be taken off the broadcaster before it goes out of
    // scope.
    shared->removeChangeListener (&counter);
    EXPECT_EQ (broadcasts, 0);
}

TEST_F (RowTest, anEmptyRowWithoutAProcessor)
{
    ModRow empty (nullptr);
    empty.setBounds (0, 0, 430, 210);
    ASSERT_TRUE (drainPostedMessages());
    // The check must cope with having no processor, and so no slot lock to take.
    empty.checkTiles();
    EXPECT_EQ (empty.getNumTiles(), 0);
    EXPECT_EQ (empty.getProcessor(), nullptr);
    EXPECT_EQ (empty.getAddButton().getBounds(), juce::Rectangle<int> (205, 0, 20, 210));
}

// Real presses go through the shared X server: the desktop lock keeps other pressing tests off it.
/** The areas the row is asked to paint: every repaint of a tile reaches the row under it, as the
    tiles are not opaque. */
struct PaintRecordingRow : ModRow
{
    using ModRow::ModRow;

    void paint (juce::Graphics& g) override
    {
        // The clip is the part being repainted, in the row's own coordinates, and is stored before
        // the base class draws.
        painted.push_back (g.getClipBounds());
        ModRow::paint (g);
    }

    std::vector<juce::Rectangle<int>> painted;
};

TEST_F (RowTest, anAnimatedTileRepaintsOnlyItsTraceOnAFrameAndAStillOrOpenOneNothing)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    juce::ReferenceCountedObjectPtr<WaveGenMod> lfo (new WaveGenMod());
    // Placed in the slot from outside, so the test keeps a typed pointer through which it can feed
    // output values.
    processor->placeInSlot (0, lfo.get());
    PaintRecordingRow row (processor.get());
    row.setBounds (0, 0, 430, 135);
    row.addToDesktop (0);
    row.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return row.getNumTiles() == 1 && row.getTile (0)->getModulator() == lfo.get(); }, eventCeilingMs));
    ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (row));
    // The window's first paints cover the whole row and would otherwise be counted as the tile's.
    ASSERT_TRUE (hollowtap::test::ui::settlePaints (row.painted, row.getLocalBounds()));

    auto* tile = row.getTile (0);
    unpin (*tile);
    row.resized();
    // A moving tile repaints at every step, so the movement must end before frames are judged.
    ASSERT_TRUE (pumpUntil ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (tile); }, eventCeilingMs));
    ASSERT_TRUE (tile->showsTrace());
    EXPECT_TRUE (pumpUntil ([&] { return tile->isListeningToFrames(); }, eventCeilingMs))
        << "a tile whose trace moves repaints on the window's frames";

    const auto record = AutoMod::ModState::create();
    lfo->addState (record);
    // Feeds three values 0.1 apart, so publish (0.5f) sends 0.5, 0.6 and 0.7.
    const auto publish = [&] (float value)
    {
        // The tile takes new values once more than two wait.
        for (int i = 0; i < 3; ++i)
        {
            record->prepareOutput (1)[0] = value + 0.1f * (float) i;
            lfo->updateQueue (record);
        }
    };

    // Frames on a clock of their own, far ahead of the display's, so that only these frames run.
    double clock = FramePacer::clockSeconds() + 1.0e6;
    // Runs one frame a second later on the test's clock and returns the areas the row painted
    // because of it.
    const auto frame = [&] (bool paintExpected)
    {
        return hollowtap::test::ui::paintedAfterFrame (row.painted, [&] { tile->paceFrame (clock += 1.0); }, paintExpected);
    };

    frame (false); // the first since it closed paints it all
    publish (0.5f);
    const auto painted = frame (true);
    // The trace's area in the tile, 2 larger on each side for the line's edges, turned into row
    // coordinates to match the recorded areas.
    const auto trace = row.getLocalArea (tile, tile->traceArea().expanded (2));
    // Stops here when nothing was painted, since the loop below would pass on an empty list.
    ASSERT_FALSE (painted.empty()) << "the trace moved";

    for (const auto& area : painted)
        EXPECT_TRUE (trace.contains (area)) << area.toString() << " is outside the trace " << trace.toString();

    EXPECT_TRUE (frame (false).empty()) << "no new output: nothing to repaint";

    tile->getPinButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (frame (true).empty()) << "pinned: the tile drops its trace";
    ASSERT_TRUE (pumpUntil ([&] { return tile->getWidth() == ModRow::openTileWidth && tile->hasValidEditor()
                                         && ! juce::Desktop::getInstance().getAnimator().isAnimating (tile); },
                            eventCeilingMs));
    frame (false); // the opened editor's first pictures
    // Gives the open tile new output, so that an empty result means it ignored the values and not
    // that there were none.
    publish (-0.5f);
    EXPECT_TRUE (frame (false).empty()) << "an open tile leaves animating to its editor";
    EXPECT_TRUE (pumpUntil ([&] { return ! tile->isListeningToFrames(); }, eventCeilingMs))
        << "and lets the window's frames go, so that they stop once nothing else needs them";

    // Nothing of the tiles' editors keeps a timer: the frames drive them, and a hidden view has none.
    EXPECT_FALSE ((std::is_base_of_v<juce::Timer, SeqModUI::ModGraph>));
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_FALSE ((std::is_base_of_v<juce::Timer, CurveModUI>));
}

TEST_F (RowTest, fourPinnedTilesInTheEditorsRowKeepTheirWidthAndThePollLeavesThemAlone)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    processor->setMod (0, AutoMod::lfoMod);
    for (int i = 1; i < 4; ++i)
        processor->addMod (AutoMod::lfoMod);

    PaintRecordingRow row (processor.get());
    row.setBounds (0, 0, 920, 135);
    row.addToDesktop (0);
    row.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return row.getNumTiles() == 4; }, eventCeilingMs));
    // Checks made during the opening movement would see tiles narrower than they will be, so all
    // four must be at rest.
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < 4; ++i)
            if (juce::Desktop::getInstance().getAnimator().isAnimating (row.getTile (i)))
                return false;
        return true;
    }, eventCeilingMs));
    ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (row));
    ASSERT_TRUE (hollowtap::test::ui::settlePaints (row.painted, row.getLocalBounds()));

    const int bar = row.getViewport().getScrollBarThickness();
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (row.getTile (i)->isPinned());
        // Each tile takes 250 and a gap of 2, so they start at 0, 252, 504 and 756. With "+" that
        // is 1028, more than 920, so the bar takes its height from the tiles.
        EXPECT_EQ (row.getTile (i)->getBounds(), juce::Rectangle<int> (i * 252, 0, 250, 135 - bar)) << "the row scrolls instead";
        EXPECT_TRUE (row.getTile (i)->hasValidEditor());
    }

    // Ten polls' worth of checks: a tile the check finds wanting would rebuild and repaint the row
    // each time.
    row.painted.clear();
    for (int i = 0; i < 10; ++i)
    {
        row.checkTiles();
        // Repaints are only requested by a check and happen when messages run, so each check gets
        // 20 ms to show its effect.
        hollowtap::test::pumpMessages (20);
    }

    // An editor may still repaint its own picture; the row as a whole is never painted again.
    const auto wholeRow = std::count_if (row.painted.begin(), row.painted.end(),
                                         [&] (const juce::Rectangle<int>& area) { return area.contains (row.getLocalBounds()); });
    EXPECT_EQ (wholeRow, 0) << row.painted.size() << " paints in all";
}

using RowOnDesktop = RowTest;

// A tile that still listened after the row was gone would find link mode on and a modulator
// focused, and would set slot 0's amount to 1 at this press. The alias gives the test a suite name
// of its own.
TEST_F (RowOnDesktop, aRealPressAfterTheRowWentReachesNoTile)
{
    hollowtap::test::FakePointer pointer;
    if (! hollowtap::test::ui::displayAvailable() || ! pointer.isAvailable())
        GTEST_SKIP() << "needs a display with XTest";

    ML_Slider slider (processor->getParameterByName ("Depth"));
    slider.setBounds (100, 100, 60, 60);
    slider.addToDesktop (0);
    slider.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return slider.isShowing(); }, eventCeilingMs));

    {
        auto row = makeRow();
        shared->modLinkMode = true;
        // The modulator belongs to the processor's slot, so it lives on when the row goes at the
        // end of this block.
        shared->setFocusedMod (row->getTile (0)->getModulator());
    }

    bool pressed = false;
    struct Watch : juce::MouseListener
    {
        bool& flag;
        explicit Watch (bool& f) : flag (f) {}
        void mouseDown (const juce::MouseEvent&) override { flag = true; }
    } watch (pressed);
    // True makes the watch hear presses on the slider's children too, as the press may land on one
    // of them.
    slider.addMouseListener (&watch, true);

    // A press the server takes before it has mapped the window lands on the root window: press again
    // until one arrives. Any number of them must leave the parameter unlinked.
    const auto centre = slider.getScreenBounds().getCentre();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) eventCeilingMs;

    while (! pressed && juce::Time::getMillisecondCounter() < deadline)
    {
        pointer.moveTo (centre.x, centre.y);
        pointer.press (1);
        pointer.release (1);
        // Ends as soon as the press arrives, and otherwise waits half a second before the next
        // try.
        pumpUntil ([&] { return pressed; }, 500);
    }

    // Without a press that arrived, the unlinked amount below would prove nothing.
    ASSERT_TRUE (pressed);
    // The watch is destroyed before the slider, so it has to be taken off first.
    slider.removeMouseListener (&watch);
    EXPECT_EQ (processor->getParameterByName ("Depth")->getParam()->getModScalar (0), 0.0f);
    // Link mode was switched on by hand and no tile is left to end it, so the shared state is put
    // back here.
    shared->modLinkMode = false;
}
} // namespace mod_row_test
