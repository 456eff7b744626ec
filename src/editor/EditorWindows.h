#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class MidiParam;
class Screen;

/** Opens one of the editor's windows: a modal overlay over a floating panel titled title, at scale
    1.25, that owns content. The overlay and the panel are registered with processor (when there is
    one), which deletes them when it goes, and so does its editor, whether the panel still sits on
    the overlay or has left it for the desktop. Returns the overlay, which deletes itself when
    closed. Message thread. */
Screen* openEditorWindow (InternalPlugin* processor, const juce::String& title, juce::Component* content);

/** The per-parameter modulation window "Mods" for param's position in processor's parameter list
    (0 when param is null or not listed), with slot focused unless it is -1. Null without a
    processor. Message thread. */
Screen* openModsWindow (InternalPlugin* processor, MidiParam* param, int slot);
