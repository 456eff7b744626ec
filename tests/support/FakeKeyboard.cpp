#include "support/FakeKeyboard.h"

// Xlib's headers define macros (None, Bool, Status) that clash with the framework's names, so this
// file includes nothing else of the product's.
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
    connection->display = XOpenDisplay (nullptr);

    if (connection->display != nullptr)
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;

        if (! XTestQueryExtension (connection->display, &eventBase, &errorBase, &major, &minor))
        {
            XCloseDisplay (connection->display);
            connection->display = nullptr;
        }
    }
}

FakeKeyboard::~FakeKeyboard()
{
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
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
