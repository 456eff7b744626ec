#include "ui/X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>

namespace
{
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

DisplayConnection openDisplay()
{
    return DisplayConnection (XOpenDisplay (nullptr));
}
} // namespace

namespace x11
{
bool showsTranslucentWindows()
{
    const auto display = openDisplay();

    if (display == nullptr)
        return false;

    const int screen = DefaultScreen (display.get());
    const auto selection = "_NET_WM_CM_S" + std::to_string (screen);

    // Only asked for, never created: a name no client has made yet has no owner either.
    const auto atom = XInternAtom (display.get(), selection.c_str(), True);

    if (atom == None || XGetSelectionOwner (display.get(), atom) == None)
        return false;

    XVisualInfo visual;
    return XMatchVisualInfo (display.get(), screen, 32, TrueColor, &visual) != 0;
}
} // namespace x11
