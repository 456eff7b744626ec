#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The monitor area a component is seen on: the user area of the display under the centre of its
    screen bounds, else the primary display's, else 1920 x 1080 at the origin. Every monitor query of
    the program goes through here: without a display the framework has no displays at all and its
    own look-ups return null. Message thread. */
juce::Rectangle<int> monitorAreaFor (const juce::Component& component);

/** The same for a point on the screen. */
juce::Rectangle<int> monitorAreaAt (juce::Point<int> screenPoint);

/** The user area of the main display, else 1920 x 1080 at the origin. */
juce::Rectangle<int> mainMonitorArea();

/** The height of the tallest user area among the connected displays; 0 without a display. */
int tallestMonitorHeight();

/** Component::centreWithSize without its unguarded display look-up: centred in the parent, or on the
    monitor area above for a top-level component. */
void centreOnMonitor (juce::Component& component, int width, int height);

/** True when the framework sees at least one display: without one, putting a component on the desktop
    fails. Message thread. */
bool hasDisplay();

/** Whether the desktop shows what lies beneath a window's transparent pixels (on X11, only while a
    compositing manager runs): without it a translucent window is drawn opaque. Asks the window system
    each time, as a compositing manager may come and go: message thread, a few round trips. */
bool desktopShowsTranslucentWindows();
