#include "editor/PresetQuickLaunch.h"

#include "core/InternalPlugin.h"

PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* shown) : processor (shown) {}

PresetQuickLaunch::~PresetQuickLaunch() = default;

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::panelColorId));
}
