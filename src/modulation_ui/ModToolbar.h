#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/AutoMod.h"
#include "modulation_ui/AutomationRecorder.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;
class MidiParam;
class MySharedData;

/** A compact alternative to the modulation row: a strip of small modulator tiles with paging
    buttons and "+", and the automation recorder at its lower left under the caption "Recorder".
    A press in the middle of a blank tile offers the kinds to add; a tile's top-left corner switches
    its modulator on or off, and its top-right corner opens the modulator in the modulation window
    (active), clears it (disabled) or removes the blank slot.

    The tiles follow the slots by modulator identity: a press only edits the slots, and the tiles
    follow with the processor's slot-list broadcast; while a parameter is focused a 100 ms check
    catches what a broadcast missed.

    Threads: message thread only. Slots are read as a reference-counted copy taken under the slot
    lock; the check only tries that lock and skips the tick while another thread holds it. */
class ModToolbar : public ColorShiftingComponent,
                   private juce::ChangeListener
{
public:
    /** One slot's tile: its kind's label and icon, the modulator's recent output, and three corner
        buttons that show while the pointer is over it ("IO", "config", "link"). */
    class ModSelector : public juce::TextButton,
                        public SyncRepaintProxy
    {
    public:
        explicit ModSelector (AutoMod::Ptr modulator);
        ~ModSelector() override;

        AutoMod* getModulator() const noexcept { return mod.get(); }
        bool isActive() const;

        /** Sets (no modifier) or toggles (a modifier held) the modulator's amount on param, for a
            parameter of the toolbar's processor; false when nothing changed. */
        bool linkFocusedModTo (MidiParam* param, juce::ModifierKeys mods);

        /** What a press anywhere in the process does to this tile (the desktop-wide listener). */
        void pressedSomewhere (juce::Component* pressed, juce::ModifierKeys mods);

        /** Shows the corner buttons for the pointer over the tile, fades them otherwise. */
        void updateButtonVisibility (bool hovered);
        void updateButtonVisibility() { updateButtonVisibility (isMouseOver (true)); }

        /** The body colour for a modulator colour, selected or not, active or not. */
        static juce::Colour bodyColour (juce::Colour modColour, bool selected, bool active);

        /** The label of a kind; blank and MIDI modulators have none. */
        static juce::String kindLabel (AutoMod::MOD_TYPE kind);

        static constexpr int ioIcon = 0, configIcon = 87, linkIcon = 88, kindIcon = 20;

        juce::DrawableButton& getIOButton() noexcept { return ioButton; }
        juce::DrawableButton& getConfigButton() noexcept { return configButton; }
        juce::DrawableButton& getLinkButton() noexcept { return linkButton; }

        void resized() override;
        void paintButton (juce::Graphics&, bool, bool) override;

    private:
        struct DesktopPresses : juce::MouseListener
        {
            explicit DesktopPresses (ModSelector& t) : tile (t) {}
            void mouseDown (const juce::MouseEvent& e) override;
            void mouseEnter (const juce::MouseEvent&) override { tile.updateButtonVisibility(); }
            void mouseExit (const juce::MouseEvent&) override { tile.updateButtonVisibility(); }
            ModSelector& tile;
        };

        void ioClicked();
        void configClicked();
        void linkClicked();
        InternalPlugin* findProcessor() const;

        juce::SharedResourcePointer<MySharedData> sharedData;
        AutoMod::Ptr mod;
        juce::DrawablePath icon;
        juce::DrawableButton ioButton { "IO", juce::DrawableButton::ImageFitted };
        juce::DrawableButton configButton { "config", juce::DrawableButton::ImageFitted };
        juce::DrawableButton linkButton { "link", juce::DrawableButton::ImageFitted };
        DesktopPresses desktopPresses { *this };

        JUCE_DECLARE_WEAK_REFERENCEABLE (ModSelector)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSelector)
    };

    /** processor may be null (an empty toolbar); the toolbar keeps only a weak reference. */
    explicit ModToolbar (InternalPlugin* processor);
    ~ModToolbar() override;

    InternalPlugin* getProcessor() const noexcept;

    /** Marks the selected tile, colours the tiles from their slots, lays out and repaints; rebuilds
        instead when the tile count no longer matches the slots. */
    void refreshUI();

    /** Makes the tiles follow the slots by identity. */
    void rebuildEditors();

    /** The 100 ms check (run while the toolbar is showing): only while a parameter is focused, rebuilds when the
        tiles no longer match the slots; skipped while the slot lock is busy. */
    void checkTiles();

    /** What a press on a tile at (x, y) in the tile's coordinates does; the toolbar's own mouse
        listener calls it. */
    void pressedTile (ModSelector& tile, juce::Point<int> position);

    /** The add-modulator menu: one row per kind, each row's result being the kind it creates. */
    static juce::PopupMenu addModMenu();

    /** The menu's answer for a tile: a kind (> 0) replaces the tile's modulator with a new one of
        that kind in its slot; anything else leaves the slot as it is. */
    void myMenuCallback (int result, ModSelector* tile);

    /** The tile's area within which a press on a blank modulator opens the add menu. */
    static bool opensAddMenu (juce::Point<int> position, int tileWidth, int tileHeight) noexcept;

    int getSelectedTile() const noexcept { return selectedTile; }
    int getFirstVisibleTile() const noexcept { return firstVisibleTile; }

    /** Where everything goes in a toolbar of width x height with the given tiles. */
    struct Layout
    {
        juce::Rectangle<int> recorder;
        int tilesThatFit = 0;
        juce::Array<juce::Rectangle<int>> tiles; // empty for a tile not shown
        bool previousShown = false, nextShown = false, addShown = false;
        juce::Rectangle<int> previous, next, add;
    };

    static Layout layoutFor (int width, int height, int numTiles, int firstVisible);

    int getNumTiles() const;
    ModSelector* getTile (int index) const;
    AutomationRecorder& getRecorder() noexcept { return *recorder; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getAddButton() noexcept { return addButton; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void addClicked();

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor;
    std::unique_ptr<AutomationRecorder> recorder;
    juce::TextButton nextButton { ">" }, previousButton { "<" }, addButton { "+" };
    int firstVisibleTile = 0, selectedTile = 0;

    juce::CriticalSection tileLock;
    juce::OwnedArray<ModSelector> tiles;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModToolbar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModToolbar)
};
