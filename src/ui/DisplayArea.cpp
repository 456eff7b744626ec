/*
 * Finds the usable part of the desktop for a point, a component or the whole program, and centres
 * components in it. The look-ups read the framework's display list at the time of the call and
 * keep nothing, so a changed monitor layout shows at the next call. A component query goes through
 * the centre of its screen bounds to the point query, which falls back to the primary display and
 * then to a fixed rectangle, so callers need no null check.
 */
#include "ui/DisplayArea.h"

#include "ui/X11Desktop.h"

juce::Rectangle<int> monitorAreaAt (juce::Point<int> screenPoint)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (const auto* display = displays.getDisplayForPoint (screenPoint))
        return display->userArea;

    if (const auto* primary = displays.getPrimaryDisplay())
        return primary->userArea;

    return { 0, 0, 1920, 1080 };
}

juce::Rectangle<int> mainMonitorArea()
{
    if (const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return primary->userArea;

    return { 0, 0, 1920, 1080 };
}

int tallestMonitorHeight()
{
    int tallest = 0;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, display.userArea.getHeight());

    return tallest;
}

juce::Rectangle<int> monitorAreaFor (const juce::Component& component)
{
    return monitorAreaAt (component.getScreenBounds().getCentre());
}

void centreOnMonitor (juce::Component& component, int width, int height)
{
    const auto* parent = component.getParentComponent();
    // Bounds are set before the component's own transform applies, so the area is first taken back
    // through it. With a scale of 2 in a 1000 x 800 parent the area becomes 500 x 400, and a 200 x
    // 100 component goes to 150, 150, which shows centred.
    const auto area = (parent != nullptr ? parent->getLocalBounds() : monitorAreaFor (component))
                          .transformedBy (component.getTransform().inverted());
    component.setBounds (area.getCentreX() - width / 2, area.getCentreY() - height / 2, width, height);
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool desktopShowsTranslucentWindows()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework answers no whenever it is built without its render extension, as ours is, although
    // a window with an alpha channel is translucent under a compositing manager all the same.
    return hasDisplay() && x11::showsTranslucentWindows();
   #else
    return juce::Desktop::canUseSemiTransparentWindows();
   #endif
}
