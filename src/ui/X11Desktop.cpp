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

namespace
{
// A window that goes away while watched is no error of ours: the watches only read about it.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

/** A connection of our own that listens to a window and every window above it: a change to any of
    them (mapped, unmapped, moved, resized, given another parent) wakes its descriptor. */
struct AncestorWatch
{
    DisplayConnection display;
    Window window = 0;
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

    /** Takes every event the connection holds, listening anew above a window that changed parents. */
    void takeEvents()
    {
        bool reparented = false;

        while (XPending (display.get()) > 0)
        {
            XEvent event;
            XNextEvent (display.get(), &event);
            reparented = reparented || event.type == ReparentNotify;
        }

        if (reparented)
            watchAncestors();
    }

    /** What ask answers of the display once every event the connection holds is taken. Events that
        arrive during ask's round trip wait in the connection's queue, where the descriptor would not
        tell of them: they are taken, and ask is asked again. */
    template <typename Ask>
    bool answerAfterEvents (Ask&& ask)
    {
        const auto previous = XSetErrorHandler (ignoreErrors);
        bool answer = false;

        do
        {
            takeEvents();
            answer = ask (display.get());
        } while (XEventsQueued (display.get(), QueuedAlready) > 0);

        XSetErrorHandler (previous);
        return answer;
    }

    int getFd() const noexcept { return ConnectionNumber (display.get()); }
};
} // namespace

struct ViewableWatch::Connection : AncestorWatch
{
};

struct PositionWatch::Connection : AncestorWatch
{
};

namespace
{
/** A watch over window on a connection of its own, or null without a display. */
template <typename WatchConnection>
std::unique_ptr<WatchConnection> startWatching (unsigned long window)
{
    auto display = openDisplay();

    if (display == nullptr)
        return {};

    auto connection = std::make_unique<WatchConnection>();
    connection->display = std::move (display);
    connection->window = (Window) window;

    const auto previous = XSetErrorHandler (ignoreErrors);
    connection->watchAncestors();
    XSync (connection->display.get(), False);
    XSetErrorHandler (previous);
    return connection;
}
} // namespace

ViewableWatch::ViewableWatch (unsigned long window) : connection (startWatching<Connection> (window)) {}

ViewableWatch::~ViewableWatch() = default;

int ViewableWatch::getFd() const noexcept
{
    return connection != nullptr ? connection->getFd() : -1;
}

bool ViewableWatch::isViewable()
{
    if (connection == nullptr)
        return true;

    return connection->answerAfterEvents ([w = connection->window] (Display* display)
                                          {
                                              XWindowAttributes attributes {};
                                              return XGetWindowAttributes (display, w, &attributes) != 0
                                                     && attributes.map_state == IsViewable;
                                          });
}

PositionWatch::PositionWatch (unsigned long window) : connection (startWatching<Connection> (window)) {}

PositionWatch::~PositionWatch() = default;

int PositionWatch::getFd() const noexcept
{
    return connection != nullptr ? connection->getFd() : -1;
}

bool PositionWatch::rootPosition (int& x, int& y)
{
    if (connection == nullptr)
        return false;

    return connection->answerAfterEvents ([w = connection->window, &x, &y] (Display* display)
                                          {
                                              Window child = 0;
                                              return XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child) != 0;
                                          });
}
} // namespace x11
