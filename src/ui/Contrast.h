#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

/** How well one colour reads against another: the ratio of their relative luminances (each plus
    0.05), from 1 (the same) to 21 (black on white). Text and icons the program draws keep at least
    `Contrast::forText` against what lies under them. */
namespace Contrast
{
constexpr float forText = 4.5f;

/** How far above the ratio textOn places an ink it has to move. */
constexpr float movedMargin = 1.04f;

/** A disabled control's text and icons may recede, but never below this: still legible. */
constexpr float forDisabled = 3.2f;

/** The relative luminance of an opaque colour, 0 to 1. */
float luminance (juce::Colour c) noexcept;

/** The ratio between two colours; translucent ones are taken as they show over black. */
float ratio (juce::Colour a, juce::Colour b) noexcept;

/** ink as it shows over an opaque backdrop. */
inline juce::Colour shownOver (juce::Colour ink, juce::Colour backdrop) noexcept
{
    return backdrop.withAlpha (1.0f).overlaidWith (ink);
}

/** The smallest ratio ink (laid over each backdrop) has against the backdrops. */
float worstRatio (juce::Colour ink, std::initializer_list<juce::Colour> backdrops) noexcept;

/** ink with its brightness moved as little as needed for it to reach minRatio against every
    backdrop; hue, saturation and alpha stay. An ink that already reads is returned as it is. An ink
    too colourful to read at any brightness loses saturation until it does, then one too translucent
    loses translucency; when nothing reaches the ratio, the colour that comes closest. */
juce::Colour readableOn (juce::Colour ink, std::initializer_list<juce::Colour> backdrops, float minRatio = forText) noexcept;

/** The theme's other ink: the same hue and saturation at the opposite lightness (a dark theme's light
    text becomes dark, a light theme's dark text light). */
juce::Colour otherInk (juce::Colour ink) noexcept;

/** The one rule for the theme's text and icons wherever they are drawn: the theme's ink where it reads
    against everything under it; where it does not, the theme's other ink where that reads; only when
    neither does, the one that comes closer, moved as little as reading needs (readableOn). A moved
    ink reaches minRatio x movedMargin. */
juce::Colour textOn (juce::Colour ink, std::initializer_list<juce::Colour> backdrops, float minRatio = forText) noexcept;

/** The rule for a thin or small mark (an outlined icon, a shape drawn in 8 bits): its ink stays as
    it is wherever it reaches forText (with the margin blending in 8 bits takes, movedMargin); only
    one below that is moved (textOn), and then to movedRatio, which leaves the few pixels the mark
    covers wholly a margin. */
juce::Colour markOn (juce::Colour ink, std::initializer_list<juce::Colour> backdrops, float movedRatio) noexcept;
} // namespace Contrast
