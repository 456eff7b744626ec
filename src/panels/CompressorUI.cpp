#include "panels/CompressorUI.h"

#include "engine/Compressor.h"

CompressorUI::CompressorUI (CompressorProcessor* processorToShow) : processor (processorToShow), displayUse (processorToShow)
{
    setSize (500, 300);
}

CompressorUI::~CompressorUI() = default;

void CompressorUI::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawRect (getLocalBounds());
}

TransferCurve::TransferCurve (CompressorProcessor* processorToShow) : processor (processorToShow), displayUse (processorToShow)
{
    setSize (200, 200);
}

TransferCurve::~TransferCurve() = default;

void TransferCurve::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawRect (getLocalBounds());
}
