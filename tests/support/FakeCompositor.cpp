#include "support/FakeCompositor.h"

// Xlib's headers define macros that clash with the framework's names, so this file includes nothing
// else of the product's.
#include <X11/Xlib.h>

#include <string>

namespace hollowtap::test
{
struct FakeCompositor::Connection
{
    Display* display = nullptr;
    Window owner = 0;
    Atom selection = 0;
};

FakeCompositor::FakeCompositor() : connection (std::make_unique<Connection>())
{
    auto& c = *connection;
    c.display = XOpenDisplay (nullptr);

    if (c.display == nullptr)
        return;

    const int screen = DefaultScreen (c.display);
    c.selection = XInternAtom (c.display, ("_NET_WM_CM_S" + std::to_string (screen)).c_str(), False);
    c.owner = XCreateSimpleWindow (c.display, RootWindow (c.display, screen), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (c.display, c.selection, c.owner, CurrentTime);
    XSync (c.display, False);
}

FakeCompositor::~FakeCompositor()
{
    // The selection goes with its owner window.
    if (auto& c = *connection; c.display != nullptr)
    {
        XDestroyWindow (c.display, c.owner);
        XCloseDisplay (c.display);
    }
}

bool FakeCompositor::isRunning() const noexcept
{
    const auto& c = *connection;
    return c.display != nullptr && XGetSelectionOwner (c.display, c.selection) == c.owner;
}
} // namespace hollowtap::test
