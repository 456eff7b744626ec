#pragma once

#include <memory>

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

/** Hears whether a window can be seen: mapped, with every window above it mapped too (a host that
    hides its own window leaves the plug-in's window inside mapped, unseen). The connection is told
    when the window or any window above it is mapped, unmapped or moved to another parent, so
    nothing needs polling: the owner watches getFd and calls isViewable when it is readable. */
class ViewableWatch
{
public:
    /** Watches window (an X window id); without a display the window counts as viewable. */
    explicit ViewableWatch (unsigned long window);
    ~ViewableWatch();

    /** Readable when the server has told the connection something; -1 without a display. */
    int getFd() const noexcept;

    /** Takes what the server told the connection and answers whether the window is viewable now: one
        round trip. */
    bool isViewable();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

/** Hears where a window lies on the screen. A host that moves its own window moves a plug-in's window
    inside it without moving it in its parent, so the plug-in hears nothing of it on its own
    connection; this connection is told when the window or any window above it is moved, resized or
    given another parent, so nothing needs polling: the owner watches getFd and calls rootPosition
    when it is readable. */
class PositionWatch
{
public:
    /** Watches window (an X window id); without a display nothing is known. */
    explicit PositionWatch (unsigned long window);
    ~PositionWatch();

    /** Readable when the server has told the connection something; -1 without a display. */
    int getFd() const noexcept;

    /** Takes what the server told the connection and gives the window's top-left on the root window,
        in the server's pixels: one round trip. False without a display or once the window is gone. */
    bool rootPosition (int& x, int& y);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
} // namespace x11
