#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>

/** The rules behind the style sheet's drawing of the stock components, kept apart so that they can be
    checked without painting. Message thread (they read components). */
namespace StyleRules
{
/** A component's hue turn by where it sits: (x + y in its parent) / 15000 of a turn. */
float positionHueShift (const juce::Component& c) noexcept;

/** The translucent button body: nothing below 10 x 10; the on colour when toggled or when the
    component carries "alwaysOn"; brighter under the mouse; faded when disabled; alpha at most 0.45. */
struct ButtonBody
{
    bool visible = false;
    juce::Colour colour;
    bool square = false;          // "square" present and true: a plain rectangle
    float cornerSize = 0.0f;      // H / 3 - 2 for the rounded body
    juce::Rectangle<float> area;  // (1, 1, W - 2, H - 2)
};
ButtonBody buttonBody (const juce::Component& c, bool isMouseOver, bool isDown, bool toggleState);

/** What a label shows: a label named like a password field masks its text, unless the text is one of
    the sign-in form's own placeholders ("password", "password (confirm)", any case). */
juce::String labelShownText (const juce::String& componentName, const juce::String& text);

/** The proportions of the bar a linear slider fills: from the zero point (or the start) to the value. */
juce::Range<float> linearFillSpan (float valueProportion, float zeroProportion) noexcept;

/** The proportion of 0 for a range spanning zero, else 0. */
float zeroProportion (juce::Slider& s);

/** The horizontal thumb's body for a thumb centre asked at sliderPos. */
juce::Rectangle<float> horizontalThumb (float sliderPos, int width, int height) noexcept;

/** The vertical thumb (both halves) at a value proportion; nothing when it does not fit. */
std::optional<juce::Rectangle<float>> verticalThumb (float proportion, int width, int height) noexcept;

/** The slot and thumb of a scroll bar: insets 1 and 2 whatever the bar's thickness. */
struct ScrollbarShape
{
    juce::Rectangle<float> slot, thumb;
    float slotCorner = 0.0f, thumbCorner = 0.0f;
};
ScrollbarShape scrollbarShape (int x, int y, int width, int height, bool isVertical, int thumbStart, int thumbSize) noexcept;

/** A table column's caption: first letter upper-cased (a one-letter name wholly), "User_Name" as "User". */
juce::String tableColumnText (const juce::String& name);

/** The sort triangle of a sorted column: pointing up when sorted forwards. */
juce::Path sortTriangle (int width, int height, bool forwards);

/** A tab's best width from its text width and the tab overlap. */
int tabBestWidth (float textWidth, int overlap, int tabDepth) noexcept;

/** The text button's font height: min(0.7 H, 16). */
float textButtonFontHeight (int buttonHeight) noexcept;

/** A text button's text colour: light, dimmed while off, moved until it reads on the button's body
    over the background under it (a disabled button's text fades instead). */
juce::Colour buttonTextColour (const juce::TextButton& button);

/** What a component's text and icons are drawn on: the colour its owner names in the component's
    "backdrop" property (for one laid over a picture or a graph rather than the theme's face), else
    the theme's face, opaque. */
inline const juce::Identifier backdropKey { "backdrop" };
juce::Colour backdropOf (const juce::Component& c);
void setBackdrop (juce::Component& c, juce::Colour backdrop);

/** The darkest and the lightest of the theme's face as the component and each of its owners see it:
    each level may derive a face of its own, and whichever painted last lies under the text. Text
    that reads on both reads on any of them. */
std::pair<juce::Colour, juce::Colour> faceRange (const juce::Component& c);

/** A tree's open/close triangle on the tree's background, moved until it reads. */
juce::Colour treeTriangleColour (juce::Colour background, bool isMouseOver);
/** Where a rotary knob of w x h draws its value in a font of the given height: the middle line's
    chord a pixel inside the ring's inner edge (the ring: 6 wide on the circle 3 in from the bounds),
    so the text lies on what the knob sits on, never on its dark track. */
juce::Rectangle<float> rotaryValueBox (float w, float h, float fontHeight) noexcept;
} // namespace StyleRules

/** Draws the shared translucent button body of component (see StyleRules::buttonBody). */
void paintAsButton (juce::Graphics& g, juce::Component* component, bool isMouseOver, bool isDown, bool toggleState);
