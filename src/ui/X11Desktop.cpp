#include "ui/X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>
#include <vector>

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

struct ViewableWatch::Connection
{
    DisplayConnection display;
    Window window;
    std::vector<Window> watched;

    /** Listens to the window and every window above it (a new parent brings new ones). */
    void watchAncestors()
    {
        for (auto w : watched)
            XSelectInput (display.get(), w, NoEventMask);

        watched.clear();

        for (Window w = window;;)
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display.get(), w, &root, &parent, &children, &count) == 0)
                break;

            if (children != nullptr)
                XFree (children);

            XSelectInput (display.get(), w, StructureNotifyMask);
            watched.push_back (w);

            if (parent == 0 || parent == root)
                break;

            w = parent;
        }

        XFlush (display.get());
    }
};

namespace
{
// A window that goes away while watched is no error of ours: the watch only reads its attributes.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

ViewableWatch::ViewableWatch (unsigned long window)
{
    auto display = openDisplay();

    if (display == nullptr)
        return;

    connection = std::make_unique<Connection>();
    connection->display = std::move (display);
    connection->window = (Window) window;

    const auto previous = XSetErrorHandler (ignoreErrors);
    connection->watchAncestors();
    XSync (connection->display.get(), False);
    XSetErrorHandler (previous);
}

ViewableWatch::~ViewableWatch() = default;

int ViewableWatch::getFd() const noexcept
{
    return connection != nullptr ? ConnectionNumber (connection->display.get()) : -1;
}

bool ViewableWatch::isViewable()
{
    if (connection == nullptr)
        return true;

    auto* display = connection->display.get();
    const auto previous = XSetErrorHandler (ignoreErrors);
    bool viewable = true;

    // Events that arrive during the round trip wait in the connection's queue, where the descriptor
    // would not tell of them: they are taken before answering.
    do
    {
        bool reparented = false;

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            reparented = reparented || event.type == ReparentNotify;
        }

        if (reparented)
            connection->watchAncestors();

        XWindowAttributes attributes {};
        viewable = XGetWindowAttributes (display, connection->window, &attributes) != 0
                   && attributes.map_state == IsViewable;
    } while (XEventsQueued (display, QueuedAlready) > 0);

    XSetErrorHandler (previous);
    return viewable;
}
} // namespace x11
