#pragma once

/** What the X server says about its desktop, asked over a connection of our own: the framework keeps
    its connection to itself. Xlib's macros (None, Bool, Status) clash with the framework's names, so
    this header includes neither and its source includes nothing of ours but this.

    Threads: message thread. Each call opens a connection and costs a few round trips to the server. */
namespace x11
{
/** Whether a window's transparent pixels show what lies beneath it: a compositing manager owns the
    default screen's _NET_WM_CM_S<n> selection, and the screen offers a 32-bit true-colour visual for
    such a window. False without a display. */
bool showsTranslucentWindows();

/** A window's area on its root window, in the server's pixels. */
struct WindowArea
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** Where window (an X window id) lies on the screen; false when the server does not know it. */
bool windowArea (unsigned long window, WindowArea& area);
} // namespace x11
