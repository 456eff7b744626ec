#include "support/XTestDisplay.h"

// Xlib's headers define macros (None, Bool, Status) that clash with the framework's names, so this
// file includes nothing else.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace hollowtap::test
{
_XDisplay* openTestDisplay()
{
    auto* display = XOpenDisplay (nullptr);

    if (display != nullptr)
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;

        if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
        {
            XCloseDisplay (display);
            display = nullptr;
        }
    }

    return display;
}

void closeTestDisplay (_XDisplay* display)
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void surviveXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

void nudgeWindowClient (unsigned long window)
{
    // A connection of its own for the whole run, opened once a display is there.
    static Display* display = nullptr;
    static Atom nudge = 0;

    if (display == nullptr && (display = XOpenDisplay (nullptr)) != nullptr)
        nudge = XInternAtom (display, "HOLLOWTAP_TEST_NUDGE", False);

    if (display == nullptr || window == 0)
        return;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = nudge;
    event.xclient.format = 32;

    // The window may have gone on its client's connection meanwhile: the error that brings is one of
    // those surviveXErrors made harmless.
    XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
}

bool windowIsViewable (_XDisplay* display, unsigned long window, int& x, int& y)
{
    XWindowAttributes attributes {};

    if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0)
        return false;

    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return attributes.map_state == IsViewable;
}
} // namespace hollowtap::test
