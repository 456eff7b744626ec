/*
 * Sends key presses over an X connection of its own, which stays null when no usable display was
 * opened and turns the calls into no-ops. Typing and Return both end in tap, which maps a keysym
 * name to a keycode and sends the press and release.
 */
#include "support/FakeKeyboard.h"
#include "support/XTestDisplay.h"

// Xlib's headers define macros (None, Bool, Status) that clash with the framework's names, so this
// file includes nothing of the framework's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace hollowtap::test
{
struct FakeKeyboard::Connection
{
    Display* display = nullptr;
};

FakeKeyboard::FakeKeyboard() : connection (std::make_unique<Connection>())
{
    connection->display = openTestDisplay();
}

FakeKeyboard::~FakeKeyboard()
{
    closeTestDisplay (connection->display);
}

bool FakeKeyboard::isAvailable() const noexcept
{
    return connection->display != nullptr;
}

bool FakeKeyboard::focusIsUnderPointer() const
{
    auto* display = connection->display;

    if (display == nullptr)
        return false;

    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);

    // Neither value names a window: no focus at all, or focus that follows the pointer.
    if (focus == None || focus == PointerRoot)
        return false;

    // Down from the root through the child under the pointer at each level.
    Window window = DefaultRootWindow (display);

    for (;;)
    {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;

        if (! XQueryPointer (display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || child == None)
            break;

        window = child;
    }

    // Only an exact match counts; focus on a parent of the innermost window gives false.
    return window == focus;
}

void FakeKeyboard::tap (const char* keysymName)
{
    auto* display = connection->display;

    if (display == nullptr)
        return;

    const auto code = XKeysymToKeycode (display, XStringToKeysym (keysymName));

    // Unknown names and keysyms missing from the keyboard map end here, so that character is
    // silently dropped.
    if (code == 0)
        return;

    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    // Waits until the server has processed both events, not until the receiving window has handled
    // them.
    XSync (display, False);
}

void FakeKeyboard::type (const std::string& text)
{
    for (const auto c : text)
    {
        // Letters and digits are their own keysym names, so "a 1" taps "a", "space" and "1". No
        // Shift is sent.
        const char name[2] = { c, 0 };
        tap (c == ' ' ? "space" : name);
    }
}

void FakeKeyboard::pressReturn()
{
    tap ("Return");
}
} // namespace hollowtap::test
