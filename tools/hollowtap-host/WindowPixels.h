#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/* The pixels of a window on the X server, as the server holds them: the window and the children of
   the same depth that it shows, among them a plug-in window embedded into it. The framework's own
   component snapshot cannot see into an embedded window. Kept apart from the framework's headers,
   whose names Xlib's would clash with. */
namespace host
{
struct WindowPixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb; // row by row, opaque
    std::string error;               // empty on success
};

/** Reads the window's pixels through a connection of its own to the display named by DISPLAY. The
    window must be mapped and lie wholly on the screen. */
WindowPixels readWindowPixels (unsigned long window);

/** Reads what the screen shows where the window lies: the window and every window over it. */
WindowPixels readScreenPixels (unsigned long window);

/** The windows the screen shows at its top level (menus, and the window manager's frames of windows),
    bottom to top; empty when the display cannot be opened. */
std::vector<unsigned long> shownTopLevelWindows();

/** Where the window lies on the screen: x, y, width and height; all 0 when the display or the window
    cannot be asked. */
std::array<int, 4> windowArea (unsigned long window);

/** Moves the pointer to a screen position and clicks the left button there (XTest). Returns what
    went wrong, or an empty text. */
std::string clickAt (int x, int y);

/** Gives the keyboard focus to the innermost window shown at a screen position (a plug-in's view
    embedded in a host's window, say), as a click on a window does once a window manager or the
    embedding host has passed it on. Returns what went wrong, or an empty text. */
std::string focusWindowAt (int x, int y);
} // namespace host
