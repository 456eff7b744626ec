/*
 * Tracks whether a native window is viewable and stops the timers of component trees on request.
 * Each wake-up of the X connection runs check, which keeps three things in step: the shown flag, a
 * property on the top-level component and the onChange callback. isInHiddenWindow reads only that
 * property, so it needs neither the watch object nor the server. On platforms other than Linux and
 * BSD no connection is made and the window counts as shown.
 */
#include "ui/WindowShowing.h"

#if JUCE_LINUX || JUCE_BSD
 #include "ui/X11Desktop.h"
#endif

namespace
{
/** Marks a top-level component whose window is hidden (read on every tick of the views' poll). */
const juce::Identifier hiddenWindowProperty { "windowHiddenByHost" };
} // namespace

struct WindowShowingWatch::Watch
{
   #if JUCE_LINUX || JUCE_BSD
    explicit Watch (unsigned long window) : viewable (window) {}
    x11::ViewableWatch viewable;
   #endif
    int fd = -1;
};

WindowShowingWatch::WindowShowingWatch (std::function<void (bool)> changeFunction) : onChange (std::move (changeFunction)) {}

WindowShowingWatch::~WindowShowingWatch()
{
    // Its owner is on its way out: nothing to tell.
    onChange = nullptr;
    // With onChange cleared first, this still removes the mark from the component but calls
    // nobody.
    stop();
}

void WindowShowingWatch::watch (juce::Component& component)
{
    auto* peer = component.getPeer();
    auto* window = peer != nullptr ? peer->getNativeHandle() : nullptr;

    // The comparison is by native handle, so a component that has moved to another window gets a
    // new watch.
    if (window == nativeWindow && current != nullptr)
        return;

    // Goes back to the shown state first, so if the old window was hidden, onChange hears true
    // before the new one is examined.
    stop();

    if (window == nullptr)
        return;

    nativeWindow = window;
    top = &peer->getComponent();

   #if JUCE_LINUX || JUCE_BSD
    current = std::make_unique<Watch> ((unsigned long) (juce::pointer_sized_uint) window);
    current->fd = current->viewable.getFd();

    if (current->fd >= 0)
        juce::LinuxEventLoop::registerFdCallback (current->fd, [this, alive = std::weak_ptr<int> (lifetime)] (int)
                                                 {
                                                     if (! alive.expired())
                                                         check();
                                                 });
   #endif

    // The window may be hidden already, and no event would tell of that; asking now reports it at
    // once.
    check();
}

void WindowShowingWatch::stop()
{
    // Unregistered before the reset below closes the connection that owns the descriptor.
    if (current != nullptr && current->fd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (current->fd);

    current.reset();
    nativeWindow = nullptr;

    // top is a safe pointer, null once the component has been deleted.
    if (top != nullptr)
        top->getProperties().remove (hiddenWindowProperty);

    top = nullptr;

    if (! shown)
    {
        shown = true;

        if (onChange)
            onChange (true);
    }
}

void WindowShowingWatch::check()
{
    if (current == nullptr)
        return;

   #if JUCE_LINUX || JUCE_BSD
    const bool now = current->viewable.isViewable();
   #else
    const bool now = true;
   #endif

    if (now == shown)
        return;

    // The flag and the property are both updated before onChange, so a callback that asks isShown
    // or isInHiddenWindow gets the new state.
    shown = now;

    if (top != nullptr)
    {
        if (shown)
            top->getProperties().remove (hiddenWindowProperty);
        else
            top->getProperties().set (hiddenWindowProperty, true);
    }

    if (onChange)
        onChange (shown);
}

bool WindowShowingWatch::isInHiddenWindow (const juce::Component& component)
{
    // Only the property's presence counts, which is why showing the window removes it rather than
    // setting it to false.
    return component.getTopLevelComponent()->getProperties().contains (hiddenWindowProperty);
}

//==============================================================================
void PausedTimers::pause (std::initializer_list<juce::Component*> roots)
{
    // A std::function, because the lambda has to call itself for the children.
    std::function<void (juce::Component&)> stopIn = [&] (juce::Component& c)
    {
        if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
        {
            // The interval is read before stopTimer, which resets it. A timer already stopped is
            // not running, so overlapping roots or a second pause do not record it twice.
            stopped.push_back ({ &c, timer->getTimerInterval() });
            timer->stopTimer();
        }

        for (auto* child : c.getChildren())
            stopIn (*child);
    };

    for (auto* root : roots)
        if (root != nullptr)
            stopIn (*root);

    paused = true;
}

void PausedTimers::resume()
{
    // A deleted component gives null and is skipped. A timer stopped at 40 ms restarts at 40, but
    // one its view has since started at 100 stays at 100.
    for (auto& s : stopped)
        if (auto* timer = dynamic_cast<juce::Timer*> (s.component.getComponent()); timer != nullptr && ! timer->isTimerRunning())
            timer->startTimer (s.intervalMs);

    stopped.clear();
    paused = false;
}
