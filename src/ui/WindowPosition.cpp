/*
 * Reports a native window's position, in logical coordinates, when it changes. The constructor
 * opens the X connection, registers its descriptor with the event loop and notes the starting
 * position. Each wake-up then runs check, which asks the server again and calls onMove only if the
 * answer differs from the last. On platforms other than Linux and BSD no connection is made and
 * nothing is reported.
 */
#include "ui/WindowPosition.h"

#if JUCE_LINUX || JUCE_BSD
 #include "ui/X11Desktop.h"
#endif

struct WindowPositionWatch::Watch
{
   #if JUCE_LINUX || JUCE_BSD
    explicit Watch (unsigned long window) : position (window) {}
    x11::PositionWatch position;
   #endif
    // Stays -1 without a connection; nothing is then registered or unregistered.
    int fd = -1;
};

WindowPositionWatch::WindowPositionWatch (const juce::Component& component, std::function<void (juce::Point<int>)> moveFunction)
    : onMove (std::move (moveFunction))
{
    auto* peer = component.getPeer();
    auto* window = peer != nullptr ? peer->getNativeHandle() : nullptr;

    if (window == nullptr)
        return;

    // The server counts physical pixels; the component's screen coordinates are those divided by the
    // platform's scale and the component's own desktop scale.
    physicalPerLogical = juce::jmax (0.01, peer->getPlatformScaleFactor() * (double) peer->getComponent().getDesktopScaleFactor());

   #if JUCE_LINUX || JUCE_BSD
    current = std::make_unique<Watch> ((unsigned long) (juce::pointer_sized_uint) window);
    current->fd = current->position.getFd();

    if (current->fd >= 0)
        juce::LinuxEventLoop::registerFdCallback (current->fd, [this, alive = std::weak_ptr<int> (lifetime)] (int)
                                                 {
                                                     if (! alive.expired())
                                                         check();
                                                 });
   #endif

    // Noted without a call, so onMove hears only of moves after this point.
    last = currentPosition();
}

WindowPositionWatch::~WindowPositionWatch()
{
    // The loop must let go of the descriptor before the members are destroyed, which closes the
    // connection behind it.
    if (current != nullptr && current->fd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (current->fd);
}

std::optional<juce::Point<int>> WindowPositionWatch::currentPosition()
{
    if (current == nullptr)
        return {};

   #if JUCE_LINUX || JUCE_BSD
    int x = 0, y = 0;

    // With 2 physical pixels per logical one, a root position of 300, 200 becomes 150, 100.
    if (current->position.rootPosition (x, y))
        return (juce::Point<double> (x, y) / physicalPerLogical).roundToInt();
   #endif

    return {};
}

void WindowPositionWatch::check()
{
    const auto now = currentPosition();

    // Resizing or mapping a window wakes the descriptor too; without a new position that ends
    // here.
    if (! now.has_value() || now == last)
        return;

    last = now;

    if (onMove)
        onMove (*now);
}
