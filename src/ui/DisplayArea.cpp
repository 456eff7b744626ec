#include "ui/DisplayArea.h"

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
    const auto area = (parent != nullptr ? parent->getLocalBounds() : monitorAreaFor (component))
                          .transformedBy (component.getTransform().inverted());
    component.setBounds (area.getCentreX() - width / 2, area.getCentreY() - height / 2, width, height);
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
