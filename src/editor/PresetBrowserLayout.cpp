#include "editor/PresetBrowserLayout.h"

#include "core/InternalPlugin.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* shown) : processor (shown)
{
    setSize (defaultWidth, defaultHeight);
    setRepaintsOnMouseActivity (true);
}

InternalPlugin* PresetBrowserLayout::getProcessor() const noexcept
{
    return processor.get();
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}
