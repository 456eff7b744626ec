/*
 * Reads a rectangle of the X root window and compares two such readings pixel by pixel. Each
 * reading opens its own display connection and closes it again, so nothing is shared between
 * calls. A missing display, a rectangle off the screen or a failed XGetImage gives an empty
 * vector, so two failed readings count as 0 differences.
 */
#include "support/ScreenPixels.h"

// Xlib's headers define macros (None, Bool, Status) that clash with the framework's names, so this
// file includes nothing else of the product's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace hollowtap::test
{
std::vector<std::uint32_t> readScreenPixels (int x, int y, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return pixels;

    const auto root = DefaultRootWindow (display);
    const int screenWidth = DisplayWidth (display, DefaultScreen (display));
    const int screenHeight = DisplayHeight (display, DefaultScreen (display));

    // On a screen 1920 pixels wide, x = 1900 passes with width 20 but not with 21; XGetImage would
    // raise an X error there, which by default ends the process.
    if (width > 0 && height > 0 && x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight)
    {
        if (auto* image = XGetImage (display, root, x, y, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap))
        {
            pixels.reserve ((size_t) width * (size_t) height);

            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    pixels.push_back ((std::uint32_t) (XGetPixel (image, column, row) & 0xffffffu));

            XDestroyImage (image);
        }
    }

    XCloseDisplay (display);
    return pixels;
}

int countDifferentPixels (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    // A failed reading against one of 400 pixels gives 400.
    if (a.size() != b.size())
        return (int) std::max (a.size(), b.size());

    int count = 0;

    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            ++count;

    return count;
}
} // namespace hollowtap::test
