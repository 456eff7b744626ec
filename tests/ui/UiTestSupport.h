#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace hollowtap::test::ui
{
/** True when the framework sees a display (the desktop tests skip otherwise). */
bool displayAvailable();

/** Runs a display frame of an animated view through step and returns the areas that painted (as
    a component under the view records them) after it. It waits for a paint when one is expected,
    else pumps a fixed while, as the point there is that none comes. The component must be in a
    window. */
std::vector<juce::Rectangle<int>> paintedAfterFrame (std::vector<juce::Rectangle<int>>& recorded,
                                                     const std::function<void()>& step, bool paintExpected);

/** Moves the pointer off the window to the screen's far corner, waits for the window's first
    exposure (a paint of all of whole, which a component under the views records), then until no
    paint has come for a while: the X server and the window manager expose a new window when they
    choose, and a frame measured before that would count their paint as its own. */
::testing::AssertionResult settlePaints (std::vector<juce::Rectangle<int>>& recorded, juce::Rectangle<int> whole);

/** The component drawn into an image at scale 1, as the gallery draws it; no display needed. */
juce::Image snapshot (juce::Component& component);

/** The colour of one pixel (single-channel images give white at the pixel's level). */
juce::Colour pixelAt (const juce::Image& image, int x, int y);

/** True when every pixel of the image has the same colour. */
bool isOneColour (const juce::Image& image);

/** Gives the component the keyboard focus once its window can take it. A window manager maps and
    activates a new window in its own time, and until then the framework refuses the grab; so this
    raises the window and asks again as it pumps. Fails if the focus never came. */
::testing::AssertionResult focusWhenItsWindowCan (juce::Component& component);

/** Waits until the X server shows the window where the framework thinks it is: the window manager
    has mapped it, and placed it or told the framework where it went. Presses sent before then land
    on whatever was there. */
::testing::AssertionResult waitUntilMapped (juce::Component& window);

/** Raises the window until the window manager has mapped it and given it the keyboard, so a
    component's grab inside it takes effect at once. */
::testing::AssertionResult windowTakesTheKeyboard (juce::Component& window);

/** The smallest contrast ink (as laid over each) has against the pixels of image, a snapshot of
    top, at the given points of where (a component inside top, in its own coordinates). */
float worstRatioOverPixels (const juce::Image& image, const juce::Component& top, const juce::Component& where, juce::Colour ink,
                            const std::vector<juce::Point<int>>& points);

/** The theme's face, opaque, as a window lays it under an editor. */
class ThemeFace : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};

/** The gallery's three themes' base colours: the default, the product's dark one and the light one. */
std::array<juce::Colour, 3> galleryThemeBases();

/** Channel by channel (alpha included) within the given number of 8-bit steps. */
::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int steps = 1);
} // namespace hollowtap::test::ui
