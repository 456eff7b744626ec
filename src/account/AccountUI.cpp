#include "account/AccountUI.h"

#include "core/InternalPlugin.h"

AccountUI::AccountUI (InternalPlugin* shown) : processor (shown)
{
    setSize (defaultWidth, defaultHeight);
}

InternalPlugin* AccountUI::getProcessor() const noexcept
{
    return processor.get();
}

void AccountUI::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}
