#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace host
{
namespace
{
int lastXError = 0;

int recordError (Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

/** The shift and width of a colour mask, to scale its channel to eight bits. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    int shift = 0;
    while (((mask >> shift) & 1ul) == 0)
        ++shift;

    int bits = 0;
    while (((mask >> (shift + bits)) & 1ul) != 0)
        ++bits;

    const auto value = (pixel & mask) >> shift;
    const auto top = (1ul << bits) - 1ul;
    return (std::uint32_t) ((value * 255ul + top / 2ul) / top);
}
} // namespace

WindowPixels readWindowPixels (unsigned long window)
{
    WindowPixels result;
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        result.error = "cannot open the display";
        return result;
    }

    // The handler is the process's: the framework's own goes back in place afterwards.
    auto* previous = XSetErrorHandler (recordError);
    lastXError = 0;

    XWindowAttributes attributes {};
    XImage* image = nullptr;

    if (XGetWindowAttributes (display, (Window) window, &attributes) != 0 && attributes.map_state == IsViewable)
        image = XGetImage (display, (Window) window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                           AllPlanes, ZPixmap);

    XSync (display, False);
    XSetErrorHandler (previous);

    if (image == nullptr)
    {
        result.error = attributes.map_state != IsViewable ? "the window is not mapped"
                                                          : "the window cannot be read (X error " + std::to_string (lastXError) + ")";
        XCloseDisplay (display);
        return result;
    }

    result.width = image->width;
    result.height = image->height;
    result.argb.resize ((size_t) result.width * (size_t) result.height);

    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            result.argb[(size_t) y * (size_t) result.width + (size_t) x] =
                0xff000000u | (channel (pixel, image->red_mask) << 16) | (channel (pixel, image->green_mask) << 8)
                | channel (pixel, image->blue_mask);
        }

    XDestroyImage (image);
    XCloseDisplay (display);
    return result;
}
} // namespace host
