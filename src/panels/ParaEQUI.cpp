#include "panels/ParaEQUI.h"

#include "engine/ParaEQ.h"

ParityEditor::ParityEditor (ParityEQAP* equaliserToShow) : equaliser (equaliserToShow), displayUse (equaliserToShow)
{
    setSize (500, 300);
}

ParityEditor::~ParityEditor() = default;

void ParityEditor::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawRect (getLocalBounds());
}
