#include "modulation_ui/ModControllerUI.h"

#include "core/InternalPlugin.h"

ModRow::ModRow (InternalPlugin* shown) : processor (shown)
{
    setSize (430, 210);
}

ModRow::~ModRow() = default;

void ModRow::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::panelColorId));
}
