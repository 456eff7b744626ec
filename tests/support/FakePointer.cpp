/*
 * Sends pointer motion and button events over an X connection of its own; without one, the calls
 * do nothing. Press and release are separate, so a test makes a drag from press, moveTo and
 * release, and a button stays down until its release is sent.
 */
#include "support/FakePointer.h"
#include "support/XTestDisplay.h"

// Xlib's headers define macros (None, Bool, Status) that clash with the framework's names, so this
// file includes nothing of the framework's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace hollowtap::test
{
struct FakePointer::Connection
{
    Display* display = nullptr;
};

FakePointer::FakePointer() : connection (std::make_unique<Connection>())
{
    connection->display = openTestDisplay();
}

FakePointer::~FakePointer()
{
    closeTestDisplay (connection->display);
}

bool FakePointer::isAvailable() const noexcept
{
    return connection->display != nullptr;
}

void FakePointer::moveTo (int x, int y)
{
    if (connection->display == nullptr)
        return;

    // Screen -1 means the one the pointer is on; x and y are absolute positions on its root
    // window.
    XTestFakeMotionEvent (connection->display, -1, x, y, CurrentTime);
    // Sends the request without waiting for the server to process it.
    XFlush (connection->display);
}

void FakePointer::press (int button)
{
    if (connection->display == nullptr)
        return;

    XTestFakeButtonEvent (connection->display, static_cast<unsigned int> (button), True, CurrentTime);
    XFlush (connection->display);
}

void FakePointer::release (int button)
{
    if (connection->display == nullptr)
        return;

    XTestFakeButtonEvent (connection->display, static_cast<unsigned int> (button), False, CurrentTime);
    XFlush (connection->display);
}
} // namespace hollowtap::test
