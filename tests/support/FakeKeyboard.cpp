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

void FakeKeyboard::tap (const char* keysymName)
{
    auto* display = connection->display;

    if (display == nullptr)
        return;

    const auto code = XKeysymToKeycode (display, XStringToKeysym (keysymName));

    if (code == 0)
        return;

    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XSync (display, False);
}

void FakeKeyboard::type (const std::string& text)
{
    for (const auto c : text)
    {
        const char name[2] = { c, 0 };
        tap (c == ' ' ? "space" : name);
    }
}

void FakeKeyboard::pressReturn()
{
    tap ("Return");
}
} // namespace hollowtap::test
