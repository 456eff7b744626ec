#include "account/UpdatePanel.h"

UpdatePanel::UpdatePanel (juce::ValueTree data) : userData (std::move (data))
{
    setSize (defaultWidth, defaultHeight);
}

void UpdatePanel::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}
