#include "modulation_ui/AutoModLayout.h"

#include "core/InternalPlugin.h"

AutoModLayout::AutoModLayout (InternalPlugin* shown, int parameterIndex)
    : processor (shown), focusedParamIndex (parameterIndex)
{
    setSize (defaultWidth, defaultHeight);
    refreshUI();
}

InternalPlugin* AutoModLayout::getProcessor() const noexcept
{
    return processor.get();
}

void AutoModLayout::refreshUI()
{
    if (auto* p = processor.get(); p != nullptr && ! p->isLoadingOrSaving())
        if (const int slots = p->getNumMods(); slots > 0)
            focusedModIndex = ((focusedModIndex % slots) + slots) % slots;

    repaint();
}

void AutoModLayout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}
