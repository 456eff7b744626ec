/*
 * Shows a recorder and a paged strip of modulator tiles, and turns presses on them into edits of
 * the processor's slots. Slot edits go to the processor; its change messages, backed by a periodic
 * check, then bring the tiles in step through rebuildEditors, which ends in refreshUI and a new
 * layout. Tiles are matched to slots by modulator pointer, and slot numbers are looked up at the
 * moment of use because positions can change. Linking runs through shared data: one tile makes its
 * modulator the focused one, and the next press on a parameter slider, wherever it is, sets the
 * amount.
 */
#include "modulation_ui/ModToolbar.h"
#include "ui/ShowingPoll.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "editor/AP_Layout.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/ModControllerUI.h"
#include "ui/Contrast.h"
#include "ui/ML_Slider.h"
#include "ui/ParamMenus.h"
#include "ui/Style.h"

namespace
{
constexpr int toolbarCheckIntervalMs = 100;
constexpr int cornerFadeMs = 500;
// Covers the 15-pixel corner buttons, which sit 4 pixels in and so end at 19. It applies to
// presses that land on the tile itself.
constexpr int cornerSize = 20;
constexpr int addMenuReach = 20;
constexpr int minTileSpan = 100;

// Outline only: the fill is transparent. When no icon is found the image has an empty path and
// draws nothing.
std::unique_ptr<juce::DrawablePath> strokedIcon (int index, juce::Colour colour, float thickness)
{
    auto image = std::make_unique<juce::DrawablePath>();
    if (auto* icon = findIcon (static_cast<Icon> (index)))
        image->setPath (icon->getPath());
    image->setFill (juce::Colours::transparentBlack);
    image->setStrokeFill (colour);
    image->setStrokeType (juce::PathStrokeType (thickness, juce::PathStrokeType::curved));
    return image;
}

void styleBarButton (juce::TextButton& button)
{
    button.getProperties().set ("square", 1);
    button.getProperties().set ("alwaysOn", 1);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkgrey);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

bool anyModifier (juce::ModifierKeys mods)
{
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
}

/** The kinds the add menu offers, in its order. */
struct AddMenuRow
{
    AutoMod::MOD_TYPE kind;
    const char* text;
    Icon icon;
    const char* title;
};

// The kind doubles as the menu item's id. A kind added here must lie above 0, the result of a
// dismissed menu, and below AutoMod::midiMod, or myMenuCallback ignores the choice.
constexpr AddMenuRow addMenuRows[] {
    { AutoMod::lfoMod, "LFO", Icon::sine, "LFO Mod" },
    { AutoMod::adsrMod, "ADSR", Icon::envelope, "ADSR Mod" },
    { AutoMod::stepSeqMod, "Step Seq", Icon::steps, "Step Mod" },
    { AutoMod::curveMod, "Curve", Icon::jagged, "Curve Mod" },
    { AutoMod::metaMod, "Meta", Icon::powerOff, "Meta Mod" },
    { AutoMod::envFollowerMod, "Env Follower", Icon::jagged, "Envelope Mod" },
};
} // namespace

//==============================================================================
ModToolbar::ModSelector::ModSelector (AutoMod::Ptr modulator)
    : juce::TextButton ("test"), SyncRepaintProxy (this), mod (std::move (modulator))
{
    if (auto* source = findIcon (static_cast<Icon> (kindIcon)))
        icon.setPath (source->getPath());
    icon.setFill (juce::Colours::transparentBlack);
    icon.setStrokeFill (juce::Colours::grey);
    icon.setStrokeType (juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    const auto colour = mod != nullptr ? mod->getColour() : juce::Colours::grey;

    {
        auto normal = strokedIcon (ioIcon, juce::Colours::grey, 1.3f);
        auto lit = strokedIcon (ioIcon, juce::Colours::white.interpolatedWith (colour, 0.55f), 1.2f);
        // The button keeps its own copies, so the local images may go at the end of the block. The
        // fifth argument is the image for the toggled-on state.
        ioButton.setImages (normal.get(), nullptr, nullptr, nullptr, lit.get());
    }
    {
        auto normal = strokedIcon (configIcon, juce::Colours::white, 2.0f);
        configButton.setImages (normal.get());
    }
    {
        auto normal = strokedIcon (linkIcon, colour.withBrightness (0.5f).withSaturation (0.15f), 1.2f);
        auto lit = strokedIcon (linkIcon, colour.withLightness (0.66f), 1.2f);
        linkButton.setImages (normal.get(), nullptr, nullptr, nullptr, lit.get());
    }

    // Added hidden; updateButtonVisibility decides when they show.
    for (auto* button : { &ioButton, &configButton, &linkButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        addChildComponent (button);
    }

    ioButton.setClickingTogglesState (true);
    linkButton.setClickingTogglesState (true);
    ioButton.setToggleState (isActive(), juce::dontSendNotification);

    ioButton.onClick = [this] { ioClicked(); };
    configButton.onClick = [this] { configClicked(); };
    linkButton.onClick = [this] { linkClicked(); };

    // A tile normally hears only presses on itself, but linking needs the press on a slider
    // elsewhere. The desktop keeps a plain pointer, so the destructor has to take the listener off
    // again.
    juce::Desktop::getInstance().addGlobalMouseListener (&desktopPresses);
}

ModToolbar::ModSelector::~ModSelector()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (&desktopPresses);

    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto* button : { &ioButton, &configButton, &linkButton })
        animator.cancelAnimation (button, false);
}

bool ModToolbar::ModSelector::isActive() const
{
    // A blank modulator is never active, even while it is enabled.
    return mod != nullptr && mod->isEnabled() && mod->getType() != AutoMod::blankMod;
}

juce::Colour ModToolbar::ModSelector::bodyColour (juce::Colour c, bool selected, bool active)
{
    return ModRow::ModContainer::bodyColour (c, selected, active);
}

juce::String ModToolbar::ModSelector::kindLabel (AutoMod::MOD_TYPE kind)
{
    return AutoModLayout::ModSelector::kindLabel (kind);
}

// Found through the parent, so the result is null for a tile that is not inside a toolbar.
InternalPlugin* ModToolbar::ModSelector::findProcessor() const
{
    auto* toolbar = findParentComponentOfClass<ModToolbar>();
    return toolbar != nullptr ? toolbar->getProcessor() : nullptr;
}

void ModToolbar::ModSelector::resized()
{
    ioButton.setBounds (4, 4, 15, 15);
    configButton.setBounds (getWidth() - 19, 4, 15, 15);
    linkButton.setBounds (4, getHeight() - 19, 15, 15);
}

void ModToolbar::ModSelector::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();
    // Too small for the buttons and label, so nothing is drawn.
    if (h < 15 || w < 40 || mod == nullptr)
        return;

    const bool active = isActive();
    const auto colour = mod->getColour();
    const auto body = bodyColour (colour, getToggleState(), active);

    g.setColour (body);
    g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);

    const auto label = kindLabel (mod->getType());

    // The icon marks where a press adds a modulator; on any other tile it would lie across the
    // label or the trace.
    if (mod->getType() == AutoMod::blankMod)
        icon.drawWithin (g, { (float) (w / 2 - 10), (float) (h / 2 - 10), 20.0f, 20.0f }, juce::RectanglePlacement::centred, 0.8f);

    if (label.isNotEmpty())
    {
        // The body's own hue, faint on an inactive tile, each lifted as far as it must be to read.
        const auto ink = body.withLightness (0.6f);
        g.setColour (Contrast::readableOn (active ? ink : ink.withAlpha (0.5f), { body }));
        g.setFont (themeFont (14.0f));
        g.drawFittedText (label, 0, 4, w, 12, juce::Justification::centred, 1);
    }

    if (active)
    {
        // At height 100 the trace box starts at 44 and is 42 high, which keeps it below the label
        // and ends it at 86.
        const int half = h / 2;
        const auto trace = ModRow::ModContainer::tracePath (mod->getLatestData(),
                                                            { 4.0f, (float) (half - 6), (float) w - 8.0f, (float) (half - 8) });
        if (! trace.isEmpty())
        {
            g.setColour (colour);
            g.strokePath (trace, juce::PathStrokeType (1.33f));
        }
    }
}

void ModToolbar::ModSelector::updateButtonVisibility (bool hovered)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (hovered)
    {
        for (auto* button : { &ioButton, &configButton, &linkButton })
            animator.cancelAnimation (button, false);

        for (auto* button : { &ioButton, &linkButton })
        {
            // A finished fade leaves the alpha at 0, so making the button visible is not enough.
            button->setVisible (true);
            button->setAlpha (1.0f);
        }

        configButton.setVisible (mod != nullptr && mod->getType() != AutoMod::blankMod);
        configButton.setAlpha (1.0f);
        return;
    }

    // fadeOut hides the button at once and fades a temporary copy in its place. The visibility
    // test therefore starts one fade, not a new one for each call while the pointer is elsewhere.
    for (auto* button : { &ioButton, &configButton })
        if (button->isVisible())
            animator.fadeOut (button, cornerFadeMs);

    // The link button's state is derived from the shared focus, so it goes off here once another
    // tile has taken the focus. It is set silently because a click would run linkClicked and
    // change the shared state.
    const bool focused = mod != nullptr && sharedData->getFocusedMod() == mod.get();
    linkButton.setToggleState (focused, juce::dontSendNotification);

    if (linkButton.getToggleState())
    {
        animator.cancelAnimation (&linkButton, false);
        linkButton.setVisible (true);
        linkButton.setAlpha (1.0f);
    }
    else if (linkButton.isVisible())
    {
        animator.fadeOut (&linkButton, cornerFadeMs);
    }
}

// The button flips its toggle before calling this, so the toggle already holds the wanted state. A
// change message is sent only when the modulator really changes.
void ModToolbar::ModSelector::ioClicked()
{
    if (mod != nullptr)
    {
        const bool wanted = ioButton.getToggleState();
        if (mod->isEnabled() != wanted)
        {
            mod->setEnabled (wanted);
            mod->sendChangeMessage();
        }
    }

    updateButtonVisibility();
    repaint();
}

void ModToolbar::ModSelector::configClicked()
{
    if (! isActive())
        return;

    auto* layout = findParentComponentOfClass<AP_Layout>();
    auto* toolbar = findParentComponentOfClass<ModToolbar>();
    auto* p = toolbar != nullptr ? toolbar->getProcessor() : nullptr;
    if (layout == nullptr || p == nullptr)
        return;

    // The slot is asked for by modulator at the time of the click; -1 means it has left the list,
    // and then nothing opens.
    if (const int slot = p->indexOfMod (mod.get()); slot >= 0)
        layout->showAutomation (nullptr, slot);
}

void ModToolbar::ModSelector::linkClicked()
{
    sharedData->modLinkMode = linkButton.getToggleState();
    if (mod != nullptr)
        sharedData->modLinkColour = mod->getColour();

    // Turning the link off drops the focus only if it is still this tile's, so another tile's
    // focus survives. The focus has to be settled before updateButtonVisibility, which reads it to
    // set the link button.
    if (linkButton.getToggleState())
        sharedData->setFocusedMod (mod.get());
    else if (mod != nullptr && sharedData->getFocusedMod() == mod.get())
        sharedData->setFocusedMod (nullptr);

    updateButtonVisibility();
}

// Returns true only when an amount was written; pressedSomewhere relies on this to leave link mode
// on after a press that linked nothing.
bool ModToolbar::ModSelector::linkFocusedModTo (MidiParam* param, juce::ModifierKeys mods)
{
    auto* p = findProcessor();
    if (param == nullptr || p == nullptr || param->getParam() == nullptr)
        return false;

    // Only the toolbar's processor's parameters: another instance's slider would get the amount of
    // whatever sits at this slot position there.
    bool ours = false;
    for (int i = 0; i < p->getNumParams() && ! ours; ++i)
        ours = p->getParamAsValue (i) == param->getParam();
    if (! ours)
        return false;

    // The parameter keeps its amounts by slot number, so the modulator's present position is
    // needed.
    const int slot = p->indexOfMod (mod.get());
    if (slot < 0)
        return false;

    auto* value = param->getParam();
    // With a modifier, an amount of 0.5 becomes 0 and an amount of 0 becomes 1; the earlier 0.5 is
    // not kept. Without one the amount is 1 whatever it was.
    if (anyModifier (mods))
        value->setModScalar (slot, value->getModScalar (slot) == 0.0f ? 1.0f : 0.0f);
    else
        value->setModScalar (slot, 1.0f);

    return true;
}

void ModToolbar::ModSelector::pressedSomewhere (juce::Component* pressed, juce::ModifierKeys mods)
{
    // Every tile hears every press, so all but the one whose modulator has the shared focus must
    // stop here.
    if (! sharedData->modLinkMode || mod == nullptr || sharedData->getFocusedMod() != mod.get())
        return;

    auto* slider = dynamic_cast<ML_Slider*> (pressed);
    if (slider == nullptr || ! linkFocusedModTo (slider->getMidiParam(), mods))
        return;

    // A held modifier leaves link mode on, so several parameters can be linked one after another.
    if (anyModifier (mods))
        return;

    sharedData->modLinkMode = false;
    sharedData->setFocusedMod (nullptr);
    // The notification runs linkClicked before this returns. The focus is already cleared by then,
    // so it only stores link mode as off once more, with the colour, and updates the buttons.
    linkButton.setToggleState (false, juce::sendNotificationSync);
    linkButton.repaint();
    updateButtonVisibility();
}

void ModToolbar::ModSelector::DesktopPresses::mouseDown (const juce::MouseEvent& e)
{
    tile.pressedSomewhere (e.eventComponent, e.mods);
}

//==============================================================================
ModToolbar::ModToolbar (InternalPlugin* shown)
    : processor (shown), recorder (std::make_unique<AutomationRecorder> (shown))
{
    addAndMakeVisible (*recorder);

    for (auto* button : { &nextButton, &previousButton, &addButton })
    {
        styleBarButton (*button);
        addChildComponent (button);
    }
    previousButton.setConnectedEdges (3);
    addButton.setConnectedEdges (3);

    // Moves on by one tile, and only while a tile lies beyond the last one shown: with 6 tiles of
    // which 4 fit, the first shown never passes 2.
    nextButton.onClick = [this]
    {
        const int fit = layoutFor (getWidth(), getHeight(), getNumTiles(), firstVisibleTile).tilesThatFit;
        if (firstVisibleTile + fit < getNumTiles())
            ++firstVisibleTile;
        resized();
    };
    previousButton.onClick = [this]
    {
        if (firstVisibleTile > 0)
            --firstVisibleTile;
        resized();
    };
    addButton.onClick = [this] { addClicked(); };

    // With true, presses on nested children are reported as well; this is how presses on the tiles
    // reach mouseDown.
    addMouseListener (this, true);

    // Runs after the constructor has returned to the message loop. The weak reference covers a
    // toolbar deleted before that.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<ModToolbar> (this)]
    {
        if (auto* toolbar = safe.get())
            toolbar->rebuildEditors();
    });

    // Calls resized, which places the recorder and the buttons, so the recorder has to exist by
    // now.
    setSize (430, 210);

    if (auto* p = processor.get())
    {
        p->addChangeListener (this);
        p->slotListBroadcaster.addChangeListener (this);
    }

    // The callback captures this, so the destructor removes it before anything it uses is taken
    // down.
    ShowingPoll::add (*this, [this] { checkTiles(); }, ShowingPoll::ticksFor (toolbarCheckIntervalMs));
    refreshUI();
}

ModToolbar::~ModToolbar()
{
    ShowingPoll::remove (*this);
    removeMouseListener (this);

    if (auto* p = processor.get())
    {
        p->removeChangeListener (this);
        p->slotListBroadcaster.removeChangeListener (this);
    }

    {
        const juce::ScopedLock sl (tileLock);
        tiles.clear();
    }

    recorder.reset();
}

InternalPlugin* ModToolbar::getProcessor() const noexcept
{
    return processor.get();
}

int ModToolbar::getNumTiles() const
{
    const juce::ScopedLock sl (tileLock);
    return tiles.size();
}

// Null for an index out of range. The tile belongs to the toolbar and may be deleted by the next
// rebuild, so don't keep the pointer.
ModToolbar::ModSelector* ModToolbar::getTile (int index) const
{
    const juce::ScopedLock sl (tileLock);
    return tiles[index];
}

void ModToolbar::refreshUI()
{
    juce::ReferenceCountedArray<AutoMod> slots;
    if (auto* p = processor.get())
        slots = p->copyModSlots();

    // Only the counts are compared. Equal counts with different modulators pass here and are left
    // to rebuildEditors and checkTiles.
    if (slots.size() != getNumTiles())
    {
        rebuildEditors();
        return;
    }

    {
        const juce::ScopedLock sl (tileLock);
        for (int i = 0; i < tiles.size(); ++i)
        {
            auto* tile = tiles[i];
            tile->setVisible (true);
            tile->setToggleState (i == selectedTile, juce::dontSendNotification);
            tile->getIOButton().setToggleState (tile->isActive(), juce::dontSendNotification);
            if (auto* slot = slots[i].get())
                tile->setColour (juce::TextButton::buttonColourId, slot->getColour());
            tile->repaint();
        }
    }

    // Provisional: resized, called next, hides it again when the layout has no room for it on this
    // page.
    addButton.setVisible (true);
    resized();
    repaint();
}

// Goes through the slots in order and puts the matching tile, or a new one, at each position.
// Surplus tiles drift to the end and are trimmed there. From tiles A B C and slots A C, C moves to
// position 1, giving A C B, and B is deleted. Tiles whose modulator is still in a slot are kept
// with their state.
void ModToolbar::rebuildEditors()
{
    juce::ReferenceCountedArray<AutoMod> slots;
    if (auto* p = processor.get())
        slots = p->copyModSlots();

    {
        const juce::ScopedLock sl (tileLock);

        for (int pos = 0; pos < slots.size(); ++pos)
        {
            auto* slot = slots.getObjectPointerUnchecked (pos);

            int found = -1;
            for (int j = 0; j < tiles.size() && found < 0; ++j)
                if (tiles[j]->getModulator() == slot)
                    found = j;

            if (found < 0)
                addAndMakeVisible (tiles.insert (pos, new ModSelector (slot)));
            else if (found != pos)
                tiles.move (found, pos);
        }

        while (tiles.size() > slots.size())
        {
            removeChildComponent (tiles.getLast());
            tiles.removeLast();
        }

        // Set again for every tile because the callback holds an index: a tile that moved from 2
        // to 1 would otherwise still select 2.
        for (int i = 0; i < tiles.size(); ++i)
        {
            tiles[i]->setColour (juce::TextButton::buttonColourId, slots[i]->getColour());
            tiles[i]->onClick = [this, i]
            {
                selectedTile = i;
                refreshUI();
            };
        }
    }

    // Counts now agree (with this copy), so this refreshes without rebuilding again unless the
    // slots changed meanwhile.
    refreshUI();
}

void ModToolbar::checkTiles()
{
    auto* p = processor.get();
    // The check rests while no parameter has the focus; change messages still rebuild the tiles
    // then.
    if (p == nullptr || sharedData->focusedParam == nullptr)
        return;

    juce::ReferenceCountedArray<AutoMod> slots;
    // No copy this time means no verdict, so the tiles stay as they are until a later check.
    if (! p->tryCopyModSlots (slots))
        return;

    if (slots.size() != getNumTiles())
    {
        rebuildEditors();
        return;
    }

    // The counts agree here, so this looks for a slot whose modulator was exchanged or a tile that
    // is nearly transparent.
    for (int i = 0; i < slots.size(); ++i)
    {
        auto* tile = getTile (i);
        if (tile == nullptr || tile->getAlpha() < 0.1f || tile->getModulator() != slots.getObjectPointerUnchecked (i))
        {
            rebuildEditors();
            return;
        }
    }
}

// Both limits are inclusive: on a tile 100 by 60 the menu opens for x from 30 to 70 and y from 10
// to 50.
bool ModToolbar::opensAddMenu (juce::Point<int> position, int tileWidth, int tileHeight) noexcept
{
    return std::abs (position.x - tileWidth / 2) <= addMenuReach && std::abs (position.y - tileHeight / 2) <= addMenuReach;
}

juce::PopupMenu ModToolbar::addModMenu()
{
    juce::PopupMenu menu;
    for (const auto& row : addMenuRows)
        menu.addCustomItem ((int) row.kind, std::make_unique<CustomMenuItem> (findIcon (row.icon), row.text, 0),
                            nullptr, row.title);
    return menu;
}

void ModToolbar::myMenuCallback (int result, ModSelector* tile)
{
    auto* p = processor.get();
    // A dismissed menu gives 0, and the tile is null if a rebuild deleted it while the menu was
    // open.
    if (result <= 0 || result >= AutoMod::midiMod || tile == nullptr || p == nullptr)
        return;

    // The kind comes with its own object: the slot takes a new modulator rather than the blank one
    // relabelled. The tile follows with the slot-list broadcast.
    if (const int index = p->indexOfMod (tile->getModulator()); index >= 0)
        p->setMod (index, (AutoMod::MOD_TYPE) result);
}

void ModToolbar::pressedTile (ModSelector& tile, juce::Point<int> position)
{
    auto* mod = tile.getModulator();
    auto* p = processor.get();
    if (mod == nullptr)
        return;

    const int w = tile.getWidth(), h = tile.getHeight();

    // The menu is asynchronous, so the rest of this method runs before a choice is made.
    if (mod->getType() == AutoMod::blankMod && opensAddMenu (position, w, h))
    {
        // Toolbar and tile are held weakly and separately, since either can be deleted while the
        // menu is open.
        addModMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&tile),
                                    [safe = juce::WeakReference<ModToolbar> (this),
                                     target = juce::Component::SafePointer<ModSelector> (&tile)] (int result)
                                    {
                                        if (auto* toolbar = safe.get())
                                            toolbar->myMenuCallback (result, target.getComponent());
                                    });
    }

    tile.setToggleState (true, juce::dontSendNotification);

    if (position.x <= cornerSize && position.y <= cornerSize)
    {
        // A blank slot is never active, so a press in its corner can enable it but never disable
        // it.
        const bool enable = ! tile.isActive();
        if (mod->isEnabled() != enable)
        {
            mod->setEnabled (enable);
            mod->sendChangeMessage();
        }
    }

    // What the right corner does depends on the tile: an active one opens its panel, an inactive
    // one is made blank, and a blank one is removed. A disabled LFO thus takes two presses to go,
    // one to blank it and one to remove the slot. Built-in modulators are left out altogether.
    if (position.x >= w - cornerSize && position.y <= cornerSize && ! mod->builtIn && p != nullptr)
    {
        const int index = p->indexOfMod (mod);

        // Only the slots change here; the tiles follow with the slot-list broadcast.
        if (index >= 0 && tile.isActive())
        {
            if (auto* layout = findParentComponentOfClass<AP_Layout>())
                layout->showAutomation (nullptr, index);
        }
        else if (index >= 0 && mod->getType() != AutoMod::blankMod)
        {
            p->setMod (index, AutoMod::blankMod);
        }
        else if (index >= 0)
        {
            p->removeMod (index);
        }
    }

    refreshUI();
}

void ModToolbar::addClicked()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    // Behind a trailing MIDI modulator the new slot is not the last one: select where it went.
    if (auto added = p->addMod (AutoMod::blankMod))
        selectedTile = juce::jmax (0, p->indexOfMod (added.get()));

    refreshUI();
}

// Works from its arguments alone. At 708 by 100 the recorder takes 100, 500 pixels remain for
// tiles and 5 fit. With 3 tiles the pitch is 100 less 22/5, or 95.6, so they start at 104, 199 and
// 295, each 94 wide, and "+" goes at 391.
ModToolbar::Layout ModToolbar::layoutFor (int width, int height, int numTiles, int firstVisible)
{
    Layout layout;
    const int r = juce::jmax (height, 80);
    layout.recorder = { 0, height / 2, r, height / 2 };

    // One entry per tile even when none fits, so the caller can index by tile; an empty rectangle
    // means hidden.
    for (int i = 0; i < numTiles; ++i)
        layout.tiles.add ({});

    // The recorder's width is set aside on both sides, though the recorder itself stands only on
    // the left.
    const int n = width - 2 * r - 8;
    const int k = n > 0 ? n / minTileSpan : 0;
    layout.tilesThatFit = k;
    // Nothing fits, and the divisions by k below would fail.
    if (k <= 0)
        return layout;

    const int x0 = layout.recorder.getRight() + 4;
    // Kept as a fraction and rounded for each tile, so rounding errors don't add up along the
    // strip.
    double c = (double) n / k;
    int start = x0;

    if (numTiles > k)
    {
        if (firstVisible > 0)
        {
            layout.previousShown = true;
            layout.previous = { x0, 0, 15, height };
            start = x0 + 17;
            // The button's room is taken from all visible tiles in equal parts. In the 708 by 100
            // case with 8 tiles from number 2, both arrows bring the pitch to 93.6; the last tile
            // ends at 587, where the next arrow begins.
            c -= 17.0 / k;
        }

        if (firstVisible + k < numTiles)
        {
            layout.nextShown = true;
            layout.next = { x0 + n - 17, 0, 15, height };
            c -= 15.0 / k;
        }
        else
        {
            // The last page: "+" takes the place of the next arrow, so the two never show
            // together.
            c -= 22.0 / k;
            layout.addShown = true;
        }
    }
    else
    {
        c -= 22.0 / k;
        layout.addShown = true;
    }

    int lastRight = -1;
    for (int i = 0; i < numTiles; ++i)
    {
        if (i >= firstVisible && i < firstVisible + k)
        {
            const juce::Rectangle<int> tile ((int) ((i - firstVisible) * c + start), 0, (int) (c - 1.0), height);
            layout.tiles.set (i, tile);
            lastRight = tile.getRight();
        }
    }

    // Without tiles "+" starts where they would, clear of the recorder's caption.
    if (layout.addShown)
        layout.add = { lastRight >= 0 ? lastRight + 2 : x0, 0, 20, height };

    return layout;
}

void ModToolbar::resized()
{
    const int count = getNumTiles();
    // How many fit does not depend on the first visible tile, so 0 will do here. The answer limits
    // the scroll position before the real layout: with 8 tiles and 5 fitting, the first is at most
    // 3, which closes the gap left by removed tiles.
    const int fit = layoutFor (getWidth(), getHeight(), count, 0).tilesThatFit;
    firstVisibleTile = juce::jlimit (0, juce::jmax (0, count - fit), firstVisibleTile);

    const auto layout = layoutFor (getWidth(), getHeight(), count, firstVisibleTile);

    recorder->setBounds (layout.recorder);
    previousButton.setVisible (layout.previousShown);
    previousButton.setBounds (layout.previous);
    nextButton.setVisible (layout.nextShown);
    nextButton.setBounds (layout.next);
    addButton.setVisible (layout.addShown && processor.get() != nullptr);
    addButton.setBounds (layout.add);

    const juce::ScopedLock sl (tileLock);
    for (int i = 0; i < tiles.size(); ++i)
    {
        tiles[i]->setVisible (! layout.tiles[i].isEmpty());
        tiles[i]->setBounds (layout.tiles[i]);
    }
}

void ModToolbar::paint (juce::Graphics& g)
{
    refreshColors();
    const auto panel = findColour (StyleSheet::panelColorId);
    g.setGradientFill (juce::ColourGradient (panel.withAlpha (0.0f), 0.0f, 0.0f, panel, 0.0f, (float) getHeight(), false));
    g.fillAll();

    const auto area = recorder->getBounds();
    // The gradient runs from clear at the top to the panel colour, so the caption has to read on
    // the background as well as on the panel.
    const auto text = Contrast::readableOn (findColour (StyleSheet::textColorId).withAlpha (0.66f),
                                            { panel, findColour (StyleSheet::backgroundColorId) });
    g.setColour (text);
    g.setFont (themeFont (11.0f, juce::Font::italic));
    g.drawText ("Recorder", area.getX(), 0, area.getWidth(), getHeight() / 2, juce::Justification::centred, true);

    // Too narrow for tiles: say so where they would be rather than leave the space bare.
    const int beside = getWidth() - area.getRight() - 8;
    // At 300 by 100 only 92 pixels remain for tiles, so none fits, but 192 lie beside the recorder
    // and the hint is drawn, in the caption's font and colour.
    if (layoutFor (getWidth(), getHeight(), 0, 0).tilesThatFit == 0 && beside >= 60 && getHeight() >= 14)
    {
        g.drawFittedText ("Widen to show the modulators", area.getRight() + 4, 0, beside, getHeight(), juce::Justification::centred, 2);
    }
}

void ModToolbar::mouseDown (const juce::MouseEvent& e)
{
    // Presses on a tile's corner buttons arrive here too, with the button as their component. They
    // fail this test, so a click handled by the button is not handled a second time by position.
    auto* tile = dynamic_cast<ModSelector*> (e.eventComponent);
    if (tile == nullptr || tile->getParentComponent() != this)
        return;

    pressedTile (*tile, e.getEventRelativeTo (tile).getPosition());
}

void ModToolbar::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* p = processor.get();
    // Both sources lead to the same rebuild. It reuses matching tiles, so a message that changed
    // no slot deletes nothing.
    if (p != nullptr && (source == &p->slotListBroadcaster || source == static_cast<juce::ChangeBroadcaster*> (p)))
        rebuildEditors();
}
