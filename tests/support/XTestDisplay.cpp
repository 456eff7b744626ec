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
} // namespace hollowtap::test
