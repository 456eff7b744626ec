#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class ModMixer;

/** Opens the modulation mixer of p on the desktop as a temporary window, for a component inside an
    editor layout whose processor lists p: below the component, or at the mouse for the generic menu.
    Returns it (it deletes itself), or null when there is no layout, no such parameter or no display. */
ModMixer* openModMixerFor (MidiParam& p, juce::Component* c, bool atMouse);

/** Hands the parameter menus the mixer and the range editor (ui/ParamMenus.h). The editor does this
    as it opens; it also happens as the program starts. Message thread. */
void installParamMenuWindows();
