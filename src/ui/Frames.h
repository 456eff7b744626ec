#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** The gradient frame of the search box, the pack tiles, the colour chooser and the response
    histogram: top and bottom colours from the edge and panel colours, the bottom turned in hue by the
    width, both brighter while the mouse is over the component and again while it has the focus. */
std::pair<juce::Colour, juce::Colour> gradientFrameColours (juce::Colour edge, juce::Colour panel, int width,
                                                            bool hot, bool focused);

/** Draws that frame, 2 pixels wide, round component's bounds in its own edge and panel colours;
    nothing on a component 7 pixels or less in either direction. Message thread. */
void drawGradientFrame (juce::Graphics& g, juce::Component& component);

/** A raised rim of two rounded outlines: the first stroked with a gradient from `from` to `to`, the
    second with the same gradient's colours swapped. */
struct SwappedColourRim
{
    juce::Colour from, to;
    juce::Point<float> start, end; // where the gradient's two colours sit
    bool radial = false;
    float thickness = 1.0f;

    void draw (juce::Graphics& g, juce::Rectangle<float> first, float firstCorner,
               juce::Rectangle<float> second, float secondCorner) const;
};
