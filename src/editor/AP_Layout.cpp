#include "editor/AP_Layout.h"

#include "core/InternalPlugin.h"

AP_Layout::AP_Layout (juce::Component* panelToOwn, InternalPlugin* shown)
    : panel (panelToOwn), processor (shown)
{
    if (panel != nullptr)
        addAndMakeVisible (*panel);
}

AP_Layout::~AP_Layout() = default;

InternalPlugin* AP_Layout::getProcessor() const noexcept
{
    return processor.get();
}

void AP_Layout::resized()
{
    if (panel != nullptr)
        panel->setBounds (getLocalBounds());
}
