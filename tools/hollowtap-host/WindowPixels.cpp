/*
 * Talks to the X server through Xlib to find, measure, focus, click and read windows. Each call
 * opens its own connection, asks its questions and closes it again, so nothing but the last error
 * code outlives a call. Apart from clickAt, the calls swap in recordError for their duration,
 * which turns a window vanishing midway into an ordinary failure. The two pixel readers share
 * readPixels, which picks either the window itself or the root window as its source and converts
 * what it gets to opaque ARGB.
 */
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <unistd.h>

namespace host
{
namespace
{
// Xlib hands its error handler no pointer of the caller's, so the code travels through this
// variable. It and the handler belong to the whole process, so calls that use them must not
// overlap on different threads.
int lastXError = 0;

int recordError (Display*, XErrorEvent* event)
{
    // Xlib's default handler ends the process on such an error; returning from here lets the
    // failed request simply report failure to its caller. Xlib ignores the returned value.
    lastXError = event->error_code;
    return 0;
}

/** The shift and width of a colour mask, to scale its channel to eight bits. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    // Without this the search for the lowest set bit below would never end.
    if (mask == 0)
        return 0;

    int shift = 0;
    while (((mask >> shift) & 1ul) == 0)
        ++shift;

    int bits = 0;
    while (((mask >> (shift + bits)) & 1ul) != 0)
        ++bits;

    // Scales with rounding to the nearest step. For mask 0xf800, shift is 11, bits is 5 and top is
    // 31, so a channel value of 16 gives (4080 + 15) / 31 = 132, and 31 gives 255. An eight-bit
    // channel comes out unchanged.
    const auto value = (pixel & mask) >> shift;
    const auto top = (1ul << bits) - 1ul;
    return (std::uint32_t) ((value * 255ul + top / 2ul) / top);
}
/** Whether a window carries this process's id (_NET_WM_PID). */
bool isOwnWindow (Display* display, Window window)
{
    // True asks only for an existing atom: if no client has ever created the name, no window can
    // carry the property.
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", True);

    if (pidAtom == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool own = false;

    // Xlib delivers format 32 items as unsigned longs, even where a long has 64 bits, hence the
    // cast. A missing property or one of another type leaves count at 0 and so reads as not own.
    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32 && count == 1)
        own = (pid_t) *reinterpret_cast<unsigned long*> (data) == getpid();

    if (data != nullptr)
        XFree (data);

    return own;
}

/** The screen areas (x, y, w, h) of the viewable top-level windows of this process, frames included. */
std::vector<std::array<int, 4>> processWindowAreas (Display* display, Window root)
{
    std::vector<std::array<int, 4>> areas;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, root, &rootReturn, &parent, &children, &count) == 0)
        return areas;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes a {};

        // Fails for a window that closed after the query; the caller's error handler has to be in
        // place for that.
        if (XGetWindowAttributes (display, children[i], &a) == 0 || a.map_state != IsViewable)
            continue;

        // A window manager puts each client window inside a frame of its own.
        bool own = isOwnWindow (display, children[i]);
        Window* inner = nullptr;
        unsigned int innerCount = 0;

        // Looks one level down only, and only when the outer window carries no matching id itself.
        // The area stored is still that of the outer window, so the frame's title bar and edges
        // are included.
        if (! own && XQueryTree (display, children[i], &rootReturn, &parent, &inner, &innerCount) != 0)
        {
            for (unsigned int k = 0; k < innerCount && ! own; ++k)
                own = isOwnWindow (display, inner[k]);

            if (inner != nullptr)
                XFree (inner);
        }

        // The position is that of the border's outer corner, while width and height leave the
        // border out: a 300 wide window with a border of 1 covers 302.
        if (own)
            areas.push_back ({ a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width });
    }

    if (children != nullptr)
        XFree (children);

    return areas;
}
} // namespace

std::string focusWindowAt (int x, int y)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return "cannot open the display";

    auto* previous = XSetErrorHandler (recordError);
    lastXError = 0;

    // From the root down, each time into the mapped child that holds the position.
    Window window = DefaultRootWindow (display), child = 0;
    int childX = 0, childY = 0;

    // child comes back as 0 once no mapped child holds the position, which leaves window at the
    // innermost one.
    while (XTranslateCoordinates (display, DefaultRootWindow (display), window, x, y, &childX, &childY, &child) != 0 && child != 0)
        window = child;

    std::string failure;

    if (window == DefaultRootWindow (display))
        failure = "no window lies at " + std::to_string (x) + "," + std::to_string (y);
    else
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        // The focus request gets no reply of its own, so its error is known only after this round
        // trip; lastXError must not be read earlier.
        XSync (display, False);

        if (lastXError != 0)
            failure = "the server refused the focus (X error " + std::to_string (lastXError) + ")";
    }

    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return failure;
}

WindowPixels readPixels (unsigned long window, bool fromScreen);

WindowPixels readWindowPixels (unsigned long window) { return readPixels (window, false); }
WindowPixels readScreenPixels (unsigned long window) { return readPixels (window, true); }

std::vector<unsigned long> shownTopLevelWindows()
{
    std::vector<unsigned long> shown;
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return shown;

    auto* previous = XSetErrorHandler (recordError);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            // A window may go between the query and this look at it: that error is recorded and it
            // counts as not shown.
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                shown.push_back ((unsigned long) children[i]);
        }

        if (children != nullptr)
            XFree (children);
    }

    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return shown;
}

std::array<int, 4> windowArea (unsigned long window)
{
    std::array<int, 4> area {};
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return area;

    auto* previous = XSetErrorHandler (recordError);
    XWindowAttributes attributes {};
    Window child = 0;

    // Translating the window's own origin gives screen coordinates even when it sits inside a
    // frame, where attributes.x and y would be relative to that frame.
    if (XGetWindowAttributes (display, (Window) window, &attributes) != 0
        && XTranslateCoordinates (display, (Window) window, attributes.root, 0, 0, &area[0], &area[1], &child) != 0)
    {
        area[2] = attributes.width;
        area[3] = attributes.height;
    }
    else
        area = {};

    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return area;
}

std::string clickAt (int x, int y)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return "cannot open the display";

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (display);
        return "the display has no XTest extension";
    }

    // Screen -1 means the one the pointer is already on, and CurrentTime, which is 0, stands here
    // for no delay. Each sync waits until the server has handled the step, so the press comes
    // after the move and the release after the press.
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    XSync (display, False);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XSync (display, False);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    XCloseDisplay (display);
    return {};
}

WindowPixels readPixels (unsigned long window, bool fromScreen)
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
    {
        Window source = (Window) window, child = 0;
        int x = 0, y = 0;

        int width = attributes.width, height = attributes.height;

        // The root window holds whatever the screen shows, the windows over this one included; the
        // area grows to take in every window of this process (a window popped out of the editor).
        if (fromScreen)
        {
            XTranslateCoordinates (display, (Window) window, attributes.root, 0, 0, &x, &y, &child);
            source = attributes.root;
            int right = x + width, bottom = y + height;

            for (const auto& area : processWindowAreas (display, attributes.root))
            {
                x = std::min (x, area[0]);
                y = std::min (y, area[1]);
                right = std::max (right, area[0] + area[2]);
                bottom = std::max (bottom, area[1] + area[3]);
            }

            // XGetImage refuses an area that reaches past the screen, so the union is cut to it.
            // With x = -20 and right = 280, x becomes 0 and width 280; an area wholly outside
            // gives a width or height of 0 or less and is not read.
            XWindowAttributes screen {};
            XGetWindowAttributes (display, attributes.root, &screen);
            x = std::max (0, x);
            y = std::max (0, y);
            width = std::min (right, screen.width) - x;
            height = std::min (bottom, screen.height) - y;
        }

        if (width > 0 && height > 0)
            image = XGetImage (display, source, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    }

    // Brings in outstanding errors while recordError is still installed, so none reaches the
    // restored handler.
    XSync (display, False);
    XSetErrorHandler (previous);

    if (image == nullptr)
    {
        // If the attributes could not be fetched, the zeroed map_state equals IsUnmapped, so a
        // window that no longer exists is also reported as not mapped.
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
            // XGetPixel hides the image's depth and byte order; the masks then say where each
            // colour lies in the value.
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
