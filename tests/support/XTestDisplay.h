#pragma once

// Xlib's own name for a display connection, declared here so that callers need not include Xlib.
struct _XDisplay;

namespace hollowtap::test
{
/** A new connection to the default X display that offers the test extension (synthetic input), or
    nullptr when there is no display or it lacks the extension. */
_XDisplay* openTestDisplay();

/** Closes a connection openTestDisplay gave; nullptr is ignored. */
void closeTestDisplay (_XDisplay* display);

/** Makes an X protocol error on any connection of this process harmless, as a host does for the
    plug-ins it loads: left to Xlib, the first error ends the process. Windows on a shared display
    come and go at any time, so a request that names one (the framework's walk up from the window
    holding the keyboard, say) may meet it gone. Call once, before any connection opens. */
void surviveXErrors();

/** Sends the window's own client a message it ignores. The framework reads its X connection only
    when data arrives on it; a round trip of its own (a pointer query, a paint) may already have read
    an event into Xlib's queue, where it waits for the next arrival. This is one. Any window id is
    safe once surviveXErrors has run. */
void nudgeWindowClient (unsigned long window);

/** Whether the server shows the window (it and every window above it mapped); x and y get its
    top-left corner on the screen. The window must exist. */
bool windowIsViewable (_XDisplay* display, unsigned long window, int& x, int& y);
} // namespace hollowtap::test
