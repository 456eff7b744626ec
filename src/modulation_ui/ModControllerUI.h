#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;
class MidiParam;
class MySharedData;
class StyleSheet;

/** The row of modulator tiles under the toolbar: one tile per modulator slot of one processor, side
    by side in a horizontally scrolling strip, and a narrow "+" that adds a blank slot. The focused
    tile and every pinned tile are wide and show their modulator's editor; the others are narrow and
    show a trace of their output.

    The tiles follow the slots: an edit of the slot list is announced by the processor's slot-list
    broadcaster and the row rebuilds then (never inside the press that made the edit, which may come
    from a button the rebuild deletes); a 100 ms check catches what a broadcast missed.

    Threads: message thread only. Slots are read as a reference-counted copy taken under the slot
    lock; the check only tries that lock, so it never waits for the audio thread. */
class ModRow : public ColorShiftingComponent,
               private juce::ChangeListener
{
public:
    class ModContainer;

    /** processor may be null (an empty row); the row keeps only a weak reference. */
    explicit ModRow (InternalPlugin* processor);
    ~ModRow() override;

    /** The processor whose slots the row shows; null once it has gone. */
    InternalPlugin* getProcessor() const noexcept;

    /** Colours the tiles from their slots, lays the row out and repaints. */
    void refreshUI();

    /** Brings the tiles in step with the slots: re-targets a tile whose slot holds another
        modulator, adds tiles for new slots and deletes the ones past the last slot. */
    void rebuildEditors();

    /** The 100 ms consistency check (run while the row is showing): rebuilds when the tiles no longer match the
        slots or an open tile lacks a shown editor; skipped while the slot lock is busy. */
    void checkTiles();

    /** Starts or stops the 100 ms check (on from construction). */
    void setChecking (bool shouldCheck);

    /** Where the tiles and "+" go for a viewport of the given size, given which tiles are open. */
    struct Layout
    {
        int contentWidth = 0;
        bool scrolls = false;
        juce::Array<juce::Rectangle<int>> tiles;
        juce::Rectangle<int> addButton;
    };

    static constexpr int openTileWidth = 250, closedTileWidth = 100, tileGap = 2, addButtonWidth = 20;

    static Layout layoutFor (int viewWidth, int viewHeight, const juce::Array<bool>& tileOpen, int scrollBarThickness);

    /** The layout for the row as it stands. */
    Layout currentLayout() const;

    int getNumTiles() const;
    ModContainer* getTile (int index) const;
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::WeakReference<InternalPlugin> processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Viewport viewport;
    juce::Component content;
    juce::TextButton addButton { "+" };

    juce::CriticalSection tileLock;
    juce::OwnedArray<ModContainer> tiles;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};

/** One modulator slot in the row: a header of four icon buttons (enable, pin, link, clear), the
    kind's name, a trace of the output while closed, and the modulator's own editor while open. The
    tile themes what is inside it from the modulator's colour with a look and feel of its own.

    On each display frame (at most 40 a second) a showing tile repaints only what changed: the trace's
    area when the modulator's output moved, or the whole tile when what it shows changed (focus,
    pin, switch or kind). An open tile repaints nothing on its own: its editor animates its own views.

    After its link button is pressed, a press on a parameter slider of the tile's processor sets the
    modulator's amount on that parameter (presses elsewhere change nothing).

    Threads: message thread only. */
class ModRow::ModContainer : public SyncRepaintComponent,
                             private juce::ChangeListener
{
public:
    explicit ModContainer (AutoMod::Ptr modulator);
    ~ModContainer() override;

    /** Shows another modulator: listens to it and swaps the editor. */
    void setMod (AutoMod::Ptr modulator);
    AutoMod* getModulator() const noexcept { return mod.get(); }

    /** Whether the tile shows what it should: false only when it should show its editor and that is
        missing, hidden, empty, nearly transparent, or the tile is still narrow and not moving. */
    bool hasValidEditor() const;

    /** Sets (no modifier) or toggles (a modifier held) the modulator's amount on param. Only
        parameters of the tile's processor are linked, matched by their value object; false when
        nothing was changed. */
    bool linkFocusedModTo (MidiParam* param, juce::ModifierKeys mods);

    /** What a press anywhere in the process does to this tile (the desktop-wide listener calls it). */
    void pressedSomewhere (juce::Component* pressed, juce::ModifierKeys mods);

    bool isActive() const;
    bool isFocused() const;
    bool isPinned() const;
    bool isOpen() const { return isFocused() || isPinned(); }

    /** Which header buttons show for the pointer over the tile (hovered) or elsewhere; elsewhere the
        link button keeps showing only while on, shown already and the modulator active. */
    struct HeaderVisibility
    {
        bool io = false, pin = false, link = false, clear = false;
    };

    static HeaderVisibility headerVisibility (bool hovered, bool open, bool active, bool builtIn, bool linkOn, bool linkShown);

    /** Shows or hides the header buttons for the pointer over the tile or elsewhere. */
    void updateButtonVisibility (bool hovered);
    void updateButtonVisibility() { updateButtonVisibility (isMouseOver (true)); }

    static constexpr int ioIcon = 0, pinIcon = 67, linkIcon = 88, clearIcon = 24;

    /** The header buttons' stroke colours for a modulator colour. */
    static juce::Colour buttonOffColour (juce::Colour modColour);
    static juce::Colour buttonOnColour (juce::Colour modColour);

    /** The tile's body colour. */
    static juce::Colour bodyColour (juce::Colour modColour, bool focused, bool active);

    /** The kind's name on the tile ("MIDI" included); empty for a blank modulator. */
    static juce::String kindLabel (AutoMod::MOD_TYPE kind);

    /** A trace of values (oldest first, negated so that up is positive) scaled into area; its height
        always spans -1 to 1. Empty when there is nothing to draw. */
    static juce::Path tracePath (const juce::Array<float>& values, juce::Rectangle<float> area);

    /** Whether the tile draws a trace: closed, its modulator active and of a kind with an output. */
    bool showsTrace() const;

    /** The box the trace is fitted into; a frame repaints it (and the stroke's overhang) alone. */
    juce::Rectangle<int> traceArea() const;

    /** Where the tile's body hides everything under it: inside the rounded corners, while the body
        is drawn in an opaque colour; empty otherwise. The row leaves its gradient out there. */
    juce::RectangleList<int> opaqueArea() const;

    juce::DrawableButton& getIOButton() noexcept { return ioButton; }
    juce::DrawableButton& getPinButton() noexcept { return pinButton; }
    juce::DrawableButton& getLinkButton() noexcept { return linkButton; }
    juce::DrawableButton& getClearButton() noexcept { return clearButton; }
    juce::Component* getEditorComponent() const noexcept { return editor.get(); }

    void resized() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override { resized(); }

private:
    /** Receives every press, enter and exit of the process. */
    struct DesktopPresses : juce::MouseListener
    {
        explicit DesktopPresses (ModContainer& t) : tile (t) {}
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent&) override { tile.updateButtonVisibility(); }
        void mouseExit (const juce::MouseEvent&) override { tile.updateButtonVisibility(); }
        ModContainer& tile;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void repaintFrame() override;
    void pollLook();
    ModRow* findRow() const { return findParentComponentOfClass<ModRow>(); }
    InternalPlugin* findProcessor() const;
    void setHeaderImages();
    static void showButton (juce::Component& button);
    void fadeButton (juce::Component& button);

    void ioClicked();
    void linkClicked();
    void pinClicked();
    void clearClicked();

    AutoMod::Ptr mod;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::DrawableButton ioButton { "IO", juce::DrawableButton::ImageFitted };
    juce::DrawableButton clearButton { "clearButton", juce::DrawableButton::ImageFitted };
    juce::DrawableButton linkButton { "link", juce::DrawableButton::ImageFitted };
    juce::DrawableButton pinButton { "pin", juce::DrawableButton::ImageFitted };
    StyleSheet* ownSheet = nullptr;
    std::unique_ptr<juce::Component> editor;
    DesktopPresses desktopPresses { *this };

    /** What decides the body, the label and whether a trace shows, as the last frame saw it. */
    struct Look
    {
        bool focused = false, active = false, pinned = false;
        int kind = -1;
        bool operator== (const Look& o) const { return focused == o.focused && active == o.active && pinned == o.pinned && kind == o.kind; }
    };
    Look lookNow() const;
    Look frameLook;
    // The trace as the last frame took it: every paint draws these values, so a paint for another
    // reason never shows a newer trace in part of the area.
    juce::Array<float> frameTrace;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModContainer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModContainer)
};
