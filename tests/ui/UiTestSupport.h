#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace hollowtap::test::ui
{
/** True when the framework sees a display (the desktop tests skip otherwise). */
bool displayAvailable();

/** The component drawn into an image at scale 1, as the gallery draws it; no display needed. */
juce::Image snapshot (juce::Component& component);

/** The colour of one pixel (single-channel images give white at the pixel's level). */
juce::Colour pixelAt (const juce::Image& image, int x, int y);

/** True when every pixel of the image has the same colour. */
bool isOneColour (const juce::Image& image);

/** Channel by channel (alpha included) within the given number of 8-bit steps. */
::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int steps = 1);
} // namespace hollowtap::test::ui
