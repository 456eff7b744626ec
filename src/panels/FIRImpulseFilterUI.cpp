#include "panels/FIRImpulseFilterUI.h"

#include "engine/FIRImpulseFilter.h"

FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor* stageToShow) : stage (stageToShow), displayUse (stageToShow)
{
    setSize (300, 120);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI() = default;

void FIRImpulseFilterUI::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawRect (getLocalBounds());
}
