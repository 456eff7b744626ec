/*
 * Shows a processor's modulators as a row of tiles with an add button at the end, and keeps tiles
 * and slots matched by index. Button presses change the processor's slots; the slot-list broadcast
 * then leads to rebuildEditors, and a periodic check rebuilds when tiles and slots disagree. Focus
 * and link mode live in the shared data, where the tiles look them up, so that one modulator at a
 * time can be linked to a slider. The list of tiles is guarded by a lock, but tiles are built and
 * destroyed outside it.
 */
#include "modulation_ui/ModControllerUI.h"
#include "ui/ShowingPoll.h"

#include <algorithm>

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "core/ModSlots.h"
#include "core/MySharedData.h"
#include "modulation_ui/AutoModUI.h"
#include "ui/ML_Slider.h"
#include "ui/Style.h"
#include "ui/VisibleInWindow.h"

namespace
{
constexpr int rowCheckIntervalMs = 100;
constexpr int tileMoveMs = 333;
constexpr int headerFadeMs = 500;

void styleRowButton (juce::TextButton& button)
{
    // 3 is ConnectedOnLeft and ConnectedOnRight together.
    button.setConnectedEdges (3);
    button.getProperties().set ("square", 1);
    button.getProperties().set ("alwaysOn", 1);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkgrey);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

/** The outline of one of the default sheet's icons, stroked in colour with no fill. */
std::unique_ptr<juce::DrawablePath> outlinedIcon (int index, juce::Colour colour, float thickness)
{
    auto image = std::make_unique<juce::DrawablePath>();
    // An icon that is not found leaves the path empty, so the caller still gets a drawable, just a
    // blank one.
    if (auto* icon = findIcon (static_cast<Icon> (index)))
        image->setPath (icon->getPath());
    image->setFill (juce::Colours::transparentBlack);
    image->setStrokeFill (colour);
    image->setStrokeThickness (thickness);
    return image;
}
} // namespace

//==============================================================================
ModRow::ModRow (InternalPlugin* shown) : processor (shown)
{
    addAndMakeVisible (viewport);
    // content is a member of the row, so the viewport is told not to delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true);

    content.addAndMakeVisible (addButton);
    styleRowButton (addButton);
    addButton.onClick = [this]
    {
        if (auto* p = processor.get())
            p->addMod (AutoMod::blankMod); // the new tile comes with the slot-list broadcast
        refreshUI();
    };

    // Listening to nested children too brings presses inside any tile's editor to mouseDown, which
    // uses them to set the focus.
    addMouseListener (this, true);

    // The tiles are first built from the message loop, after the constructor has returned. The
    // weak reference covers a row that is deleted before the message arrives.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<ModRow> (this)]
    {
        if (auto* row = safe.get())
            row->rebuildEditors();
    });

    setSize (430, 210);

    if (auto* p = processor.get())
    {
        p->addChangeListener (this);
        p->slotListBroadcaster.addChangeListener (this);
    }
    sharedData->addChangeListener (this);

    ShowingPoll::add (*this, [this] { checkTiles(); }, ShowingPoll::ticksFor (rowCheckIntervalMs));
    refreshUI();
}

ModRow::~ModRow()
{
    // The poll's callback captures this, so it is removed before anything it uses is taken down.
    ShowingPoll::remove (*this);

    if (auto* p = processor.get())
    {
        p->removeChangeListener (this);
        p->slotListBroadcaster.removeChangeListener (this);
    }
    sharedData->removeChangeListener (this);
    removeMouseListener (this);

    viewport.setViewedComponent (nullptr, false);

    // The tiles go outside the lock: their views leave the shared poll, whose tick takes the poll's
    // lock and then this one (the count of tiles).
    juce::OwnedArray<ModContainer> gone;
    {
        const juce::ScopedLock sl (tileLock);
        gone.swapWith (tiles);
    }

    // The false stops each tile where it is instead of sending it to its destination.
    for (auto* tile : gone)
        juce::Desktop::getInstance().getAnimator().cancelAnimation (tile, false);
}

InternalPlugin* ModRow::getProcessor() const noexcept
{
    return processor.get();
}

int ModRow::getNumTiles() const
{
    const juce::ScopedLock sl (tileLock);
    return tiles.size();
}

ModRow::ModContainer* ModRow::getTile (int index) const
{
    const juce::ScopedLock sl (tileLock);
    // An index out of range gives null, which rebuildEditors reads as "no tile for this slot yet".
    // The lock covers the lookup alone, so the pointer is good only until the tile is removed.
    return tiles[index];
}

// Restyles and lays out the tiles that exist; adding, removing or reassigning them is left to
// rebuildEditors.
void ModRow::refreshUI()
{
    juce::ReferenceCountedArray<AutoMod> slots;
    if (auto* p = processor.get())
        slots = p->copyModSlots();

    {
        const juce::ScopedLock sl (tileLock);
        for (int i = 0; i < tiles.size(); ++i)
        {
            tiles[i]->setVisible (true);
            // The slots may have changed since the tiles were built; an index past the end gives
            // null here and that tile keeps its colour.
            if (auto* slot = slots[i].get())
                tiles[i]->setColour (juce::TextButton::buttonColourId, slot->getColour());
            tiles[i]->repaint();
        }
    }

    addButton.setVisible (true);
    resized();
    repaint();
}

// Matches tiles to a copy of the slots by position, reusing tiles where it can. With tiles A, B, C
// and slots A, C, the first tile stays, the second is given C and the third is removed. Colours
// and layout are brought up to date at the end even when no tile changed.
void ModRow::rebuildEditors()
{
    juce::ReferenceCountedArray<AutoMod> slots;
    if (auto* p = processor.get())
        slots = p->copyModSlots();

    for (int i = 0; i < slots.size(); ++i)
    {
        auto* slot = slots.getObjectPointerUnchecked (i);

        if (auto* tile = getTile (i))
        {
            // A tile that already has the right modulator keeps its editor, so a focus change,
            // which also ends up here, does not rebuild the editors.
            if (tile->getModulator() != slot)
                tile->setMod (slot);
            continue;
        }

        auto* tile = new ModContainer (slot);
        {
            const juce::ScopedLock sl (tileLock);
            tiles.add (tile);
        }
        content.addAndMakeVisible (tile);
        tile->setMod (slot);
    }

    while (getNumTiles() > slots.size())
    {
        // Declared outside the locked block so that the tile is destroyed after the lock is
        // released; its destructor takes it out of the shared poll.
        std::unique_ptr<ModContainer> last;
        {
            const juce::ScopedLock sl (tileLock);
            last.reset (tiles.removeAndReturn (tiles.size() - 1));
        }
        juce::Desktop::getInstance().getAnimator().cancelAnimation (last.get(), false);
        content.removeChildComponent (last.get());
    }

    {
        const juce::ScopedLock sl (tileLock);
        // Tiles and slots are equal in number by now, so each index is valid in both.
        for (int i = 0; i < tiles.size(); ++i)
            tiles[i]->setColour (juce::TextButton::buttonColourId, slots[i]->getColour());
    }

    resized();
    repaint();
}

void ModRow::setChecking (bool shouldCheck)
{
    if (shouldCheck)
        ShowingPoll::add (*this, [this] { checkTiles(); }, ShowingPoll::ticksFor (rowCheckIntervalMs));
    else
        ShowingPoll::remove (*this);
}

void ModRow::checkTiles()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    // The copy is taken only when the lock is free (the count too: a loading thread may be changing
    // it); everything below runs with the lock released.
    juce::ReferenceCountedArray<AutoMod> slots;
    if (! p->tryCopyModSlots (slots))
        return;

    if (slots.size() != getNumTiles())
    {
        // Drops the copied references first, so that they do not keep modulators alive through the
        // rebuild, which takes a copy of its own.
        slots.clear();
        rebuildEditors();
        return;
    }

    for (int i = 0; i < slots.size(); ++i)
    {
        auto* tile = getTile (i);
        // Catches a slot whose modulator was swapped without a change in the count, and an open
        // tile whose editor is hidden or was left without a proper size.
        if (tile == nullptr || tile->getModulator() != slots.getObjectPointerUnchecked (i) || ! tile->hasValidEditor())
        {
            rebuildEditors();
            return;
        }
    }
}

// Works out the whole row from plain numbers, so it needs no components. Each tile brings one gap
// after it, which also separates the last tile from the add button.
ModRow::Layout ModRow::layoutFor (int viewWidth, int viewHeight, const juce::Array<bool>& tileOpen, int scrollBarThickness)
{
    Layout layout;

    int total = addButtonWidth;
    for (auto open : tileOpen)
        total += (open ? openTileWidth : closedTileWidth) + tileGap;

    layout.scrolls = viewWidth < total;
    // With a total of 300 in a view 430 wide, the content is 430 and the first tile starts at 215
    // - 150 = 65. With a total of 600 the content is 600, the start is 0 and the row scrolls,
    // which costs the tiles the height of the scroll bar.
    layout.contentWidth = juce::jmax (viewWidth, total);
    const int h = viewHeight - (layout.scrolls ? scrollBarThickness : 0);

    // Centred while everything fits, from the left edge once the row scrolls.
    int x = layout.contentWidth / 2 - total / 2;
    for (auto open : tileOpen)
    {
        const int w = open ? openTileWidth : closedTileWidth;
        layout.tiles.add ({ x, 0, w, h });
        x += w + tileGap;
    }

    layout.addButton = { x, 0, addButtonWidth, h };
    return layout;
}

ModRow::Layout ModRow::currentLayout() const
{
    juce::Array<bool> open;
    {
        const juce::ScopedLock sl (tileLock);
        for (auto* tile : tiles)
            open.add (tile->isOpen());
    }

    return layoutFor (getWidth(), getHeight(), open, viewport.getScrollBarThickness());
}

void ModRow::resized()
{
    viewport.setBounds (getLocalBounds());

    const auto layout = currentLayout();
    content.setSize (layout.contentWidth, layout.addButton.getHeight());

    auto& animator = juce::Desktop::getInstance().getAnimator();

    const juce::ScopedLock sl (tileLock);
    for (int i = 0; i < tiles.size() && i < layout.tiles.size(); ++i)
    {
        auto* tile = tiles[i];
        const auto target = layout.tiles[i];
        // A moving tile is judged by where it is going, not by where it is now; otherwise each
        // layout during a move would start the animation over.
        const auto heading = animator.isAnimating (tile) ? animator.getComponentDestination (tile) : tile->getBounds();

        if (heading == target)
            continue;

        // A new tile has no size yet and is put straight into place instead of growing out of the
        // corner.
        if (tile->getBounds().isEmpty())
        {
            animator.cancelAnimation (tile, false);
            tile->setBounds (target);
            tile->resized();
        }
        else
        {
            animator.animateComponent (tile, target, 1.0f, tileMoveMs, false, 1.0, 0.5);
            tile->resized(); // shows or hides its editor now, not on the first frame of the move
        }
    }

    addButton.setBounds (layout.addButton);
}

void ModRow::paint (juce::Graphics& g)
{
    refreshColors();

    // Under the tiles' bodies the gradient would be painted over at once: an animated tile repaints
    // its trace or graph many times a second.
    const juce::Graphics::ScopedSaveState saved (g);
    {
        const juce::ScopedLock sl (tileLock);
        for (auto* tile : tiles)
            if (tile->isVisible())
                for (const auto& r : tile->opaqueArea())
                    g.excludeClipRegion (getLocalArea (tile, r));
    }

    const auto colour = findColour (StyleSheet::panelColorId);
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), 0.0f, 0.0f,
                                             colour, 0.0f, (float) getHeight(), false));
    g.fillAll();
}

void ModRow::mouseDown (const juce::MouseEvent& e)
{
    // Climbs from the pressed component to the tile around it, so a press on a knob deep in an
    // editor focuses that tile. A press on the add button or the bare row meets no tile and leaves
    // the focus alone.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* tile = dynamic_cast<ModContainer*> (c))
        {
            sharedData->setFocusedMod (tile->getModulator());
            return;
        }
    }
}

void ModRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* p = processor.get();

    // The shared data counts as well as the slot list because a change of focus can open or close
    // tiles. Other senders, the processor's own broadcast included, are ignored.
    if ((p != nullptr && source == &p->slotListBroadcaster) || source == static_cast<juce::ChangeBroadcaster*> (&sharedData.getObject()))
        rebuildEditors();
}

//==============================================================================
ModRow::ModContainer::ModContainer (AutoMod::Ptr modulator)
{
    const auto colour = modulator != nullptr ? modulator->getColour() : juce::Colours::grey;

    setColour (StyleSheet::baseColorId, colour);
    // The sheet is built from the modulator's colour and belongs to the tile, which deletes it in
    // its destructor.
    ownSheet = new StyleSheet();
    ownSheet->buildColors (colour);
    setLookAndFeel (ownSheet);

    // The buttons start hidden and fully transparent; showButton later undoes both.
    for (auto* button : { &ioButton, &clearButton, &linkButton, &pinButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setAlpha (0.0f);
        addChildComponent (button);
    }

    ioButton.setTooltip ("Enable/Disable Modulator");
    pinButton.setTooltip ("Pin Modulator open");
    clearButton.setTooltip ("Clear/Remove Modulator");

    ioButton.setClickingTogglesState (true);
    pinButton.setClickingTogglesState (true);
    linkButton.setClickingTogglesState (true);

    ioButton.setToggleState (modulator != nullptr && modulator->isEnabled() && modulator->getType() != AutoMod::blankMod,
                             juce::dontSendNotification);
    pinButton.setToggleState (true, juce::dontSendNotification);
    pinButton.setVisible (true);

    ioButton.onClick = [this] { ioClicked(); };
    linkButton.onClick = [this] { linkClicked(); };
    pinButton.onClick = [this] { pinClicked(); };
    clearButton.onClick = [this] { clearClicked(); };

    // Set for the moment because setHeaderImages takes its colour from mod.
    mod = modulator;
    setHeaderImages();

    // Linking needs presses on sliders outside the tile, which just a desktop-wide listener hears.
    juce::Desktop::getInstance().addGlobalMouseListener (&desktopPresses);
    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    // Back to null, so that setMod starts from an empty tile and does not remove a listener that
    // was never added.
    mod = nullptr;
    setMod (modulator);

    listenToFrames (false);
    ShowingPoll::add (*this, [this] { pollLook(); });
}

ModRow::ModContainer::~ModContainer()
{
    ShowingPoll::remove (*this);

    if (mod != nullptr)
        mod->removeChangeListener (this);

    juce::Desktop::getInstance().removeGlobalMouseListener (&desktopPresses);

    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto* button : { &ioButton, &clearButton, &linkButton, &pinButton })
        animator.cancelAnimation (button, false);

    // The order matters: the tile lets go of the sheet and the editor, a child that inherits it,
    // is destroyed before the sheet is deleted.
    setLookAndFeel (nullptr);
    editor.reset();
    delete ownSheet;
    mod = nullptr;
}

void ModRow::ModContainer::setHeaderImages()
{
    const auto colour = mod != nullptr ? mod->getColour() : juce::Colours::grey;
    const auto off = buttonOffColour (colour), on = buttonOnColour (colour);

    const auto set = [&] (juce::DrawableButton& button, int icon, float offWidth, float onWidth)
    {
        auto normal = outlinedIcon (icon, off, offWidth);
        auto lit = outlinedIcon (icon, on, onWidth);
        // The button makes its own copies of the drawables, so the local ones may go at the end of
        // the call.
        button.setImages (normal.get(), nullptr, nullptr, nullptr, lit.get());
    };

    set (ioButton, ioIcon, 1.2f, 1.2f);
    set (pinButton, pinIcon, 1.5f, 1.7f);
    set (linkButton, linkIcon, 2.3f, 2.5f);

    // The clear icon keeps the look and feel's own colours, unless a light theme made them too dark
    // to see on the tile's dark body.
    if (auto* icon = findIcon (static_cast<Icon> (clearIcon)))
    {
        auto image = icon->createCopy();
        // The inks are read from the shared icon while the copy is recoloured. A dark ink takes
        // the lit colour but keeps its own alpha; a fully transparent one stays as it is, or an
        // unfilled shape would turn solid.
        for (auto ink : { icon->getFill().colour, icon->getStrokeFill().colour })
            if (! ink.isTransparent() && ink.getPerceivedBrightness() < 0.45f)
                image->replaceColour (ink, on.withAlpha (ink.getFloatAlpha()));
        clearButton.setImages (image.get());
    }
}

// Moves the tile to another modulator, or to none: the change listener goes from the old one to
// the new one, and the editor is replaced by one that the tile owns. A modulator may return no
// editor, so users of editor test it for null.
void ModRow::ModContainer::setMod (AutoMod::Ptr modulator)
{
    if (mod != nullptr)
        mod->removeChangeListener (this);

    mod = modulator;

    if (mod != nullptr)
        mod->addChangeListener (this);

    if (editor != nullptr)
        removeChildComponent (editor.get());
    editor.reset();

    if (mod != nullptr)
    {
        editor.reset (mod->getEditor());

        if (editor != nullptr)
            addAndMakeVisible (*editor);
    }

    ioButton.setToggleState (isActive(), juce::dontSendNotification);
    resized();
    repaint();
}

InternalPlugin* ModRow::ModContainer::findProcessor() const
{
    auto* row = findRow();
    return row != nullptr ? row->getProcessor() : nullptr;
}

bool ModRow::ModContainer::isActive() const
{
    return mod != nullptr && mod->isEnabled() && mod->getType() != AutoMod::blankMod;
}

bool ModRow::ModContainer::isFocused() const
{
    return mod != nullptr && sharedData->getFocusedMod() == mod.get() && findRow() != nullptr;
}

bool ModRow::ModContainer::isPinned() const
{
    return pinButton.getToggleState();
}

bool ModRow::ModContainer::hasValidEditor() const
{
    if (editor == nullptr)
        return false;

    // A closed tile keeps its editor hidden, so having one is enough.
    if (! isOpen())
        return true;

    const bool moving = juce::Desktop::getInstance().getAnimator().isAnimating (const_cast<ModContainer*> (this));
    // An open tile this narrow is acceptable only while it is still growing; at rest, it has
    // missed its layout.
    if (getWidth() <= 239 && ! moving)
        return false;

    return editor->isVisible() && editor->getWidth() > 0 && editor->getHeight() > 0 && editor->getAlpha() >= 0.1f;
}

bool ModRow::ModContainer::linkFocusedModTo (MidiParam* param, juce::ModifierKeys mods)
{
    auto* p = findProcessor();
    if (param == nullptr || p == nullptr || param->getParam() == nullptr)
        return false;

    // Only this processor's parameters: another instance's slider would set the amount of whatever
    // sits at this slot position there.
    bool ours = false;
    for (int i = 0; i < p->getNumParams() && ! ours; ++i)
        ours = p->getParamAsValue (i) == param->getParam();
    if (! ours)
        return false;

    // The slot is looked up at the time of the press because the amount is stored by slot
    // position, and positions shift when slots are removed. A negative result means the modulator
    // has already left the processor.
    const int slot = p->indexOfMod (mod.get());
    if (slot < 0)
        return false;

    auto* value = param->getParam();
    // With a modifier the press toggles: an amount of 0.35 becomes 0, and 0 becomes 1. A plain
    // press sets the amount to 1 whatever it was.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        value->setModScalar (slot, value->getModScalar (slot) == 0.0f ? 1.0f : 0.0f);
    else
        value->setModScalar (slot, 1.0f);

    return true;
}

void ModRow::ModContainer::pressedSomewhere (juce::Component* pressed, juce::ModifierKeys mods)
{
    // Each tile hears each press, so the focus test leaves the link to the one tile whose
    // modulator is focused.
    if (! sharedData->modLinkMode || mod == nullptr || sharedData->getFocusedMod() != mod.get())
        return;

    auto* slider = dynamic_cast<ML_Slider*> (pressed);
    if (slider == nullptr || ! linkFocusedModTo (slider->getMidiParam(), mods))
        return;

    // A press with a modifier leaves link mode on, so several sliders can be linked one after
    // another; a plain press links one and ends the mode.
    const bool modifier = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    if (modifier)
        return;

    sharedData->modLinkMode = false;
    sharedData->setFocusedMod (nullptr);
    // If the button was lit, this notification runs linkClicked as a click would. It finds the
    // focus already cleared and has none left to release.
    linkButton.setToggleState (false, juce::sendNotificationSync);
    linkButton.repaint();
    updateButtonVisibility();
}

void ModRow::ModContainer::DesktopPresses::mouseDown (const juce::MouseEvent& e)
{
    tile.pressedSomewhere (e.eventComponent, e.mods);
}

// Decides which header buttons show, from flags alone. Link needs an active modulator and clear an
// inactive one, so the two never show together, which lets them share one place in the header.
// Hovering an open tile with an inactive modulator that is not built in gives the switch and
// clear; once the pointer leaves, just a lit link button stays.
ModRow::ModContainer::HeaderVisibility ModRow::ModContainer::headerVisibility (bool hovered, bool open, bool active,
                                                                               bool builtIn, bool linkOn, bool linkShown)
{
    HeaderVisibility v;

    if (hovered)
    {
        v.io = open;
        v.pin = open && active;
        v.link = open && active;
        v.clear = open && ! active && ! builtIn;
    }
    else
    {
        v.link = linkShown && linkOn && active;
    }

    return v;
}

void ModRow::ModContainer::showButton (juce::Component& button)
{
    // A fade still running would go on drawing its fading image over the button that is being
    // shown.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&button, false);
    button.setVisible (true);
    button.setAlpha (1.0f);
}

void ModRow::ModContainer::fadeButton (juce::Component& button)
{
    // fadeOut hides the button at once and fades a picture of it, so a second call during the fade
    // finds it invisible and does nothing.
    if (button.isVisible())
        juce::Desktop::getInstance().getAnimator().fadeOut (&button, headerFadeMs);
}

void ModRow::ModContainer::updateButtonVisibility (bool hovered)
{
    const bool builtIn = mod != nullptr && mod->builtIn;

    if (hovered)
    {
        const auto v = headerVisibility (true, isOpen(), isActive(), builtIn, linkButton.getToggleState(), linkButton.isVisible());

        const auto apply = [] (juce::Component& button, bool visible)
        {
            if (visible)
                showButton (button);
            else
            {
                // Hidden at once without a fade, because link and clear occupy the same spot and
                // would overlap.
                juce::Desktop::getInstance().getAnimator().cancelAnimation (&button, false);
                button.setVisible (false);
            }
        };

        apply (ioButton, v.io);
        apply (pinButton, v.pin);
        apply (linkButton, v.link);
        apply (clearButton, v.clear);
        return;
    }

    // Focus can move without a click on this button, so its light is brought into line first. No
    // notification is sent, since linkClicked would change the link mode and the focus in turn.
    if (linkButton.getToggleState() != isFocused())
        linkButton.setToggleState (isFocused(), juce::dontSendNotification);

    const auto v = headerVisibility (false, isOpen(), isActive(), builtIn, linkButton.getToggleState(), linkButton.isVisible());

    fadeButton (ioButton);
    fadeButton (clearButton);
    fadeButton (pinButton);
    if (! v.link)
        fadeButton (linkButton);
}

void ModRow::ModContainer::ioClicked()
{
    if (mod != nullptr)
    {
        const bool wanted = ioButton.getToggleState();
        // A message goes out only for a real change. The tile listens to its own modulator, so its
        // layout and button states follow in changeListenerCallback.
        if (mod->isEnabled() != wanted)
        {
            mod->setEnabled (wanted);
            mod->sendChangeMessage();
        }
    }

    updateButtonVisibility();
    repaint();
}

void ModRow::ModContainer::linkClicked()
{
    sharedData->modLinkMode = linkButton.getToggleState();
    if (mod != nullptr)
        sharedData->modLinkColour = mod->getColour();

    // Switching on takes the focus. Switching off releases it only if this tile's modulator still
    // has it, so another tile's focus is not lost.
    if (linkButton.getToggleState())
        sharedData->setFocusedMod (mod.get());
    else if (mod != nullptr && sharedData->getFocusedMod() == mod.get())
        sharedData->setFocusedMod (nullptr);

    updateButtonVisibility();
}

void ModRow::ModContainer::pinClicked()
{
    auto* row = findRow();
    if (row == nullptr)
        return;

    // Focus alone would keep the editor showing, so unpinning a focused tile drops the focus too
    // and lays the row out at once. Unpinning any other tile waits for the next layout.
    if (! pinButton.getToggleState() && mod != nullptr && sharedData->getFocusedMod() == mod.get())
    {
        sharedData->clearFocusedModQuietly();
        row->resized();
    }
}

// Clears in two steps: the first press turns the slot into a blank one, and a press on a blank
// tile removes the slot. Built-in modulators are left alone.
void ModRow::ModContainer::clearClicked()
{
    auto* p = findProcessor();
    if (p == nullptr || mod == nullptr || mod->builtIn)
        return;

    const int slot = p->indexOfMod (mod.get());
    if (slot < 0)
        return;

    // Only the slots change here; the tiles follow with the slot-list broadcast.
    if (mod->getType() != AutoMod::blankMod)
    {
        // Read before the slot is blanked, while the shared focus and the tile still refer to the
        // old modulator.
        const bool wasFocused = sharedData->getFocusedMod() == mod.get();
        p->setMod (slot, AutoMod::blankMod);
        if (wasFocused)
            sharedData->setFocusedMod (nullptr);
    }
    else
    {
        p->removeMod (slot);
    }
}

void ModRow::ModContainer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the modulator the tile holds now may change its look.
    if (mod == nullptr || source != mod.get())
        return;

    ioButton.setToggleState (isActive(), juce::dontSendNotification);
    updateButtonVisibility();
    resized();
    repaint();
}

void ModRow::ModContainer::resized()
{
    ioButton.setBounds (3, 3, 17, 17);
    pinButton.setBounds (ioButton.getRight(), 3, 17, 17);
    linkButton.setBounds (getWidth() - 20, 3, 17, 17);
    // The same place as the link button; headerVisibility never shows both.
    clearButton.setBounds (getWidth() - 20, 3, 17, 17);

    if (editor == nullptr)
        return;

    // Either focus or the pin is enough to show the editor. A hidden editor still gets its bounds
    // below, so it has its size when it is shown again.
    const bool show = isFocused() || isPinned();
    if (show)
    {
        editor->setVisible (true);
        editor->setAlpha (1.0f);
        editor->repaint();
    }
    else
    {
        editor->setVisible (false);
    }

    // Leaves 22 pixels for the header, 4 at each side and 2 at the bottom: a tile of 240 by 200
    // gives its editor 232 by 176.
    editor->setBounds (4, 22, getWidth() - 8, getHeight() - 24);
}

juce::Colour ModRow::ModContainer::buttonOffColour (juce::Colour c)
{
    // Brightness and saturation are fixed, so of the modulator's colour mainly the hue survives
    // and unlit icons look equally strong on all tiles.
    return c.withBrightness (0.66f).withSaturation (0.25f);
}

juce::Colour ModRow::ModContainer::buttonOnColour (juce::Colour c)
{
    // A little over half way from the unlit colour to the modulator's own.
    return buttonOffColour (c).interpolatedWith (c, 0.55f);
}

juce::Colour ModRow::ModContainer::bodyColour (juce::Colour c, bool focused, bool active)
{
    auto body = focused ? c.withBrightness (0.4f).withSaturation (0.6f) : c.withBrightness (0.2f).withSaturation (0.3f);
    if (! active)
    {
        // Dims an inactive tile but keeps its hue: unfocused, saturation 0.3 becomes 0.18 and
        // brightness 0.2 becomes 0.12.
        body = body.withSaturation (body.getSaturation() * 0.6f);
        body = body.withBrightness (body.getBrightness() * 0.6f);
    }
    return body;
}

juce::String ModRow::ModContainer::kindLabel (AutoMod::MOD_TYPE kind)
{
    // Without a default case, a compiler that checks enum switches can point out a kind added
    // later. Blank gives an empty text, which paint skips.
    switch (kind)
    {
        case AutoMod::lfoMod:         return "LFO";
        case AutoMod::envFollowerMod: return "ENV";
        case AutoMod::adsrMod:        return "ADSR";
        case AutoMod::stepSeqMod:     return "SEQ";
        case AutoMod::metaMod:        return "META";
        case AutoMod::curveMod:       return "CURVE";
        case AutoMod::midiMod:        return "MIDI";
        case AutoMod::blankMod:       break;
    }
    return {};
}

// Turns the values into a line across the area, one step in x for each value, with y negated
// because screen y grows downward. Fewer than two values have no width and give an empty path.
juce::Path ModRow::ModContainer::tracePath (const juce::Array<float>& values, juce::Rectangle<float> area)
{
    juce::Path path;
    if (values.isEmpty())
        return path;

    // These two lone points draw nothing but stretch the bounds to at least -1 to 1, which fixes
    // the vertical scale: a value of 0.5 lands a quarter of the way down the area, however flat
    // the rest is. Values beyond that range stretch the bounds further and shrink the trace.
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);

    // A single NaN or infinity would spoil the bounds and with them the scaling, so such values
    // are drawn as 0.
    const auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };
    path.startNewSubPath (0.0f, -finite (values.getFirst()));
    for (int i = 1; i < values.size(); ++i)
        path.lineTo ((float) i, -finite (values.getUnchecked (i)));

    const auto bounds = path.getBounds();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f || area.isEmpty())
        return {};

    path.applyTransform (path.getTransformToScaleToFit (area, false));
    return path;
}

bool ModRow::ModContainer::showsTrace() const
{
    // The modulation pass never evaluates a MIDI modulator: it has no output to trace.
    return mod != nullptr && ! isFocused() && isActive() && ! isPinned() && mod->getType() != AutoMod::midiMod;
}

juce::Rectangle<int> ModRow::ModContainer::traceArea() const
{
    // The lower half, moved up a little: in a tile 200 high it runs from y = 94 to 186.
    const int half = getHeight() / 2;
    return { 4, half - 6, getWidth() - 8, half - 8 };
}

juce::RectangleList<int> ModRow::ModContainer::opaqueArea() const
{
    juce::RectangleList<int> area;

    // A tile too small for paint to draw, or one that is partly transparent, covers nothing, so
    // the row has to paint its gradient there.
    if (getHeight() < 15 || getWidth() < 40 || mod == nullptr || getAlpha() < 1.0f
        || ! bodyColour (mod->getColour(), isFocused(), isActive()).isOpaque())
        return area;

    // The body's rectangle (1, 1, w - 2, h - 2) less its corners of radius 4.
    const int w = getWidth(), h = getHeight();
    // Two overlapping bands form a cross that stays clear of the rounded corners: for 100 by 100
    // they are (1, 5, 98, 90) and (5, 1, 90, 98).
    area.add ({ 1, 5, w - 2, h - 10 });
    area.add ({ 5, 1, w - 10, h - 2 });
    return area;
}

ModRow::ModContainer::Look ModRow::ModContainer::lookNow() const
{
    // -1 stands for no modulator, so gaining or losing one counts as a new look.
    return { isFocused(), isActive(), isPinned(), mod != nullptr ? (int) mod->getType() : -1 };
}

void ModRow::ModContainer::pollLook()
{
    // Only a trace moves on the tile: while it shows one the tile takes the window's frames, and
    // otherwise it checks its look at the poll's pace, so that an idle window's frames can stop.
    if (! isListeningToFrames())
        paceFrame (FramePacer::clockSeconds());

    // Decided again on each tick, so the tile leaves the frames when its trace ends and rejoins
    // when one starts.
    listenToFrames (showsTrace());
}

void ModRow::ModContainer::repaintFrame()
{
    if (mod == nullptr || ! isVisibleInWindow (*this) || getHeight() < 15 || getWidth() < 40)
        return;

    // Focus, pin and switch also change without a message to the tile (the pin's "closes at the
    // next layout", a focus moved between two open tiles of the same width).
    if (const auto look = lookNow(); ! (look == frameLook))
    {
        frameLook = look;
        // Emptied when no trace shows, so that an old one is not drawn when the trace returns.
        frameTrace = showsTrace() ? mod->getLatestData() : juce::Array<float>();
        repaint();
        return;
    }

    if (! showsTrace())
        return;

    // Unchanged data costs no repaint, and new data repaints just the trace's area, with 2 pixels
    // around it for the part of the stroke outside.
    if (auto latest = mod->getLatestData(); latest != frameTrace)
    {
        frameTrace = std::move (latest);
        repaint (traceArea().expanded (2));
    }
}

void ModRow::ModContainer::paint (juce::Graphics& g)
{
    if (getHeight() < 15 || getWidth() < 40 || mod == nullptr)
        return;

    const auto colour = mod->getColour();
    const bool focused = isFocused(), active = isActive();
    const auto body = bodyColour (colour, focused, active);

    g.setColour (body);
    g.fillRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 4.0f);

    if (const auto label = kindLabel (mod->getType()); label.isNotEmpty())
    {
        // The label's ink comes from the body colour, so it follows the focused and inactive
        // shades; an inactive tile halves its opacity as well.
        const auto ink = body.withLightness (0.6f);
        g.setColour (active ? ink : ink.withAlpha (0.5f));
        g.setFont (14.0f);
        g.drawFittedText (label, 0, 4, getWidth(), 12, juce::Justification::centred, 1);
    }

    if (showsTrace())
    {
        // Draws the data that repaintFrame compared, or the modulator's latest when no frame has
        // stored any yet.
        const auto trace = tracePath (frameTrace.isEmpty() ? mod->getLatestData() : frameTrace, traceArea().toFloat());
        if (! trace.isEmpty())
        {
            g.setColour (colour);
            g.strokePath (trace, juce::PathStrokeType (1.33f));
        }
    }
}
