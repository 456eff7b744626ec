#include "ui/X11Desktop.h"

#include <X11/Xatom.h>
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

bool windowArea (unsigned long window, WindowArea& area)
{
    const auto display = openDisplay();

    if (display == nullptr || window == 0)
        return false;

    // A window another client destroyed meanwhile would end the program in Xlib's default handler.
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;

    const bool known = XGetGeometry (display.get(), window, &root, &x, &y, &width, &height, &border, &depth) != 0
                       && XTranslateCoordinates (display.get(), window, root, 0, 0, &rootX, &rootY, &child) != 0;
    XSync (display.get(), False);
    XSetErrorHandler (previousHandler);

    if (! known)
        return false;

    area = { rootX, rootY, (int) width, (int) height };
    return true;
}
} // namespace x11
