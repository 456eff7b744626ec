/*
 * Works out and strokes the decorative outlines of components. The plain frame derives two colours
 * from the component's theme colours and its mouse and focus state, then runs them from top to
 * bottom; the rim strokes two outlines with opposite gradients. Nothing is stored between calls,
 * so a component has to repaint for a new state to show.
 */
#include "ui/Frames.h"

#include "ui/Style.h"

std::pair<juce::Colour, juce::Colour> gradientFrameColours (juce::Colour edge, juce::Colour panel, int width,
                                                            bool hot, bool focused)
{
    auto top = edge.withMultipliedBrightness (0.5f);
    // A width of 1500 turns the hue by a tenth of the colour circle.
    auto bottom = panel.withRotatedHue ((float) width / 15000.0f);

    if (hot)
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }

    // Adds to the hover change: with both, the top has 0.5 x 1.2 x 1.4 = 0.84 of the edge colour's
    // brightness.
    if (focused)
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }

    return { top, bottom };
}

void drawGradientFrame (juce::Graphics& g, juce::Component& component)
{
    const int w = component.getWidth(), h = component.getHeight();

    if (w <= 7 || h <= 7)
        return;

    // Both state tests include child components, so a focused child lights its parent's frame.
    const auto [top, bottom] = gradientFrameColours (component.findColour (StyleSheet::edgeColorId),
                                                     component.findColour (StyleSheet::panelColorId), w,
                                                     component.isMouseOverOrDragging (true),
                                                     component.hasKeyboardFocus (true));
    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, (float) h));
    g.drawRect (component.getLocalBounds().toFloat(), 2.0f);
}

void SwappedColourRim::draw (juce::Graphics& g, juce::Rectangle<float> first, float firstCorner,
                             juce::Rectangle<float> second, float secondCorner) const
{
    g.setGradientFill (juce::ColourGradient (from, start, to, end, radial));
    g.drawRoundedRectangle (first, firstCorner, thickness);

    // The gradient points stay put and only the colours trade places, so one outline is light
    // where the other is dark.
    g.setGradientFill (juce::ColourGradient (to, start, from, end, radial));
    g.drawRoundedRectangle (second, secondCorner, thickness);
}
