#include "panels/AutoFilterUI.h"

#include "engine/AutoFilter.h"

FilterGraph::FilterGraph (AutoFilterProcessor* processorToShow) : processor (processorToShow)
{
    setInterceptsMouseClicks (false, false);
    setSize (300, 150);
}

FilterGraph::~FilterGraph() = default;

void FilterGraph::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawRect (getLocalBounds());
}

//==============================================================================
AutoFilterUI::AutoFilterUI (AutoFilterProcessor* processorToShow)
    : processor (processorToShow),
      displayUse (processorToShow),
      graph (std::make_unique<FilterGraph> (processorToShow))
{
    addAndMakeVisible (*graph);
    setSize (300, 150);
}

AutoFilterUI::~AutoFilterUI() = default;

void AutoFilterUI::resized()
{
    graph->setBounds (getLocalBounds());
}
