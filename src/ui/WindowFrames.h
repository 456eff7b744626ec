#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A Linux window's frames: the framework's per-window timer that calls its frame listeners and draws
    what waits to be repainted, at the display's rate. The build's copy of the framework runs them only
    while a listener is attached or something waits to be drawn, and adds these (see
    cmake/CheckedWindowFrames.cmake). Message thread; a peer other than a Linux window is left alone
    (areRunning answers false for it). */
namespace windowframes
{
/** While paused, a window's frames do not run, whatever listens or waits: for a window a host hides,
    where nothing drawn can be seen. Its repaints are drawn once it is resumed. */
void setPaused (juce::ComponentPeer& peer, bool paused);

/** Whether the window's frame timer runs. */
bool areRunning (const juce::ComponentPeer& peer);

/** Starts the window's frames unless they run or are paused (they stop again once idle). */
void wake (juce::ComponentPeer& peer);
} // namespace windowframes
