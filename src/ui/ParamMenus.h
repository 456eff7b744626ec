#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class ModMixer;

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

/** A copy of the style sheet's icon at index, or null while the default look and feel is not the
    program's style sheet. */
std::unique_ptr<juce::Drawable> paramMenuIcon (int index);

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

/** Where a modulation mixer of the given width puts its top-left corner: centred under the target's
    screen bounds (integer halves) and 2 pixels below them, or 2 pixels below the mouse. */
juce::Point<int> modMixerPosition (juce::Rectangle<int> targetOnScreen, int mixerWidth, bool atMouse,
                                   juce::Point<int> mouse) noexcept;

/** Opens the modulation mixer of p on the desktop as a temporary window, for a component inside an
    editor layout whose processor lists p: below the component, or at the mouse for the generic menu.
    Returns it (it deletes itself), or null when there is no layout, no such parameter or no display. */
ModMixer* openModMixerFor (MidiParam& p, juce::Component* c, bool atMouse);
