#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/Theme.h"

#include <functional>

class MidiParam;

/** The program's popup-menu row: an icon with an optional text, highlighted while hovered and marked
    when ticked. Message thread. */
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    /** icon is copied (path, fill, stroke fill; stroke 1 pixel); null gives an empty icon. */
    CustomMenuItem (const juce::DrawablePath* icon, const juce::String& text, int ticked);

    void paint (juce::Graphics& g) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    const juce::String& getText() const noexcept { return text; }
    const juce::DrawablePath& getIcon() const noexcept { return icon; }
    bool isTicked() const noexcept { return ticked; }

private:
    juce::DrawablePath icon;
    juce::String text;
    bool ticked = false;
};

namespace Q_Functions
{
/** The beat (pitch false) or scale (pitch true) submenu, ticked at current. */
juce::PopupMenu getMenu (int current, bool pitch);
} // namespace Q_Functions

/** A copy of the default look and feel's icon, or null while that carries no icons. */
std::unique_ptr<juce::Drawable> paramMenuIcon (Icon icon);

/** The administrator's information lines 1111 to 1116 of a parameter. */
void addParamInfoItems (juce::PopupMenu& menu, MidiParam& p);

/** MIDI learn, quantisation, base key, "Mix Mods" and inversion: the items both parameter menus share. */
void addParamMenuItems (juce::PopupMenu& menu, MidiParam& p);

/** The generic parameter menu of graph widgets; the flag has no effect. */
juce::PopupMenu getMidiParamMenu (MidiParam* p, bool);

/** Performs a generic menu's result on p; c is needed only by the modulation mixer (result 11). */
void midiParamMenuCallback (int result, MidiParam* p, juce::Component* c);

/** Routes a graph's merged menu: 1000000..1999999 to the first parameter, 2000000 up to the second,
    each lowered by its offset; a parameter that is gone takes nothing. */
void FreqGraphMenuCallback (int result, juce::Component* graph, const juce::WeakReference<MidiParam>& first,
                            const juce::WeakReference<MidiParam>& second);

/** Where a modulation mixer of the given size puts its top-left corner: centred under the target's
    screen bounds (integer halves) and 2 pixels below them, kept within the monitor; or 2 pixels
    below the mouse. */
juce::Point<int> modMixerPosition (juce::Rectangle<int> targetOnScreen, juce::Point<int> mixerSize, bool atMouse,
                                   juce::Point<int> mouse, juce::Rectangle<int> monitor) noexcept;

/** The windows the parameter menus open that belong to the editor's layer, which installs them; a
    missing one makes its menu item do nothing. Message thread. */
struct ParamMenuWindows
{
    /** The modulation mixer of a parameter, for the component the menu came from: below it, or at
        the mouse. */
    std::function<void (MidiParam&, juce::Component* near, bool atMouse)> openModMixer;

    /** The range editor of a parameter, over the editor window of the component the menu came from. */
    std::function<void (MidiParam&, juce::Component* near)> openRangeEditor;
};

/** The process's one set, which the editor's layer fills. Message thread. */
ParamMenuWindows& paramMenuWindows();
