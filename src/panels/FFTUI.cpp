#include "panels/FFTUI.h"

#include "engine/FFT.h"

FFTGraphView::FFTGraphView (FFTProcessor* analyserToShow) : analyser (analyserToShow), displayUse (analyserToShow)
{
    setInterceptsMouseClicks (false, false);
    setSize (300, 150);
}

FFTGraphView::~FFTGraphView() = default;

void FFTGraphView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawRect (getLocalBounds());
}
