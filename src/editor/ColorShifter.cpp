#include "editor/ColorShifter.h"

ColorShifter::ColorShifter (juce::Colour)
{
    setSize (chooserSize, chooserSize);
}

ColorShifter::~ColorShifter() = default;

void ColorShifter::mouseDrag (const juce::MouseEvent&) {}

void ColorShifter::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::panelColorId));
}

void ColorShifter::resized() {}

void ColorShifter::sliderValueChanged (juce::Slider*) {}

void ColorShifter::timerCallback() {}
