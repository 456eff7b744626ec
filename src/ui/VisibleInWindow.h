#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/WindowShowing.h"

/** Whether component and every parent up to its window are visible and that window is on the
    desktop, not hidden by a host (WindowShowingWatch): Component::isShowing without its question
    whether the window is minimised, which on Linux is a round trip to the X server, too slow for
    what runs on every display frame. A view in a minimised window counts as visible here; its
    repaints cost nothing as nothing is drawn. Message thread. */
inline bool isVisibleInWindow (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;

        if (c->getParentComponent() == nullptr)
            return c->isOnDesktop() && ! WindowShowingWatch::isInHiddenWindow (*c);
    }

    return false;
}
