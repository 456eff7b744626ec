#pragma once

/** What the X server says about its desktop, asked over a connection of our own: the framework keeps
    its connection to itself. Xlib's macros (None, Bool, Status) clash with the framework's names, so
    this header includes neither and its source includes nothing of ours but this.

    Threads: message thread. Each call opens a connection and costs a round trip or two to the server. */
namespace x11
{
/** Whether a window's transparent pixels show what lies beneath it: a compositing manager owns the
    default screen's _NET_WM_CM_S<n> selection, and the screen offers a 32-bit true-colour visual for
    such a window. False without a display. */
bool showsTranslucentWindows();
} // namespace x11
