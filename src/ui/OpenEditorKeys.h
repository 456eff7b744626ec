#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keys for a label whose editor is open but no longer holds the keyboard focus.

    A window that hears late that the system's keyboard focus came back (inside a host's window, on a
    busy message thread) gives the focus to the component that held it when the window last lost it,
    even when a label's editor took the focus meanwhile: the editor stays open, the label keeps the
    modal state, and the keys that now reach the label would be dropped. This hands such a key to
    the label's open editor and gives the editor the focus back, so the typing goes where the caret
    is.

    Returns true when the editor used the key. A label without an open editor, or whose editor holds
    the focus (the key then came up from the editor itself), is left alone. Message thread only. */
bool passKeyToOpenEditor (juce::Label& label, const juce::KeyPress& key);

/** The same for a plain label: add it with label.addKeyListener (&openEditorKeys()). It holds no
    state and lives as long as the program. */
juce::KeyListener& openEditorKeys();
