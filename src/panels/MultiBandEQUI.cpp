#include "panels/MultiBandEQUI.h"

#include "engine/MultiBandEQ.h"

MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor* processorToShow) : processor (processorToShow), displayUse (processorToShow)
{
    setSize (400, 200);
}

MultiBandEQ_UI::~MultiBandEQ_UI() = default;

void MultiBandEQ_UI::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawRect (getLocalBounds());
}
