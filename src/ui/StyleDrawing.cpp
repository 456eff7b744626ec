/*
 * Draws the stock components of the look and feel: buttons, labels, text fields, sliders, scroll
 * bars, menus and headers. The StyleRules functions work out shapes, colours and texts from sizes,
 * values and component properties, and the StyleSheet methods hand the results to the graphics
 * context. Buttons share one path: buttonBody gives the face, paintAsButton fills it, and the text
 * and icon colours are then judged against that same face. Some state lives on the components
 * themselves, as properties that switch a button's shape, name its backdrop or keep an icon's
 * first ink. Several paint methods also change settings of the component being painted, so they
 * test for a difference first, or a paint would request the next one.
 */
#include "ui/StyleDrawing.h"

#include "ui/Contrast.h"
#include "ui/Style.h"

using namespace juce;

//==============================================================================
float StyleRules::positionHueShift (const Component& c) noexcept
{
    // The result is a fraction of a full hue turn, and the position is relative to the parent. A
    // component at (300, 450) turns its hue by 750 / 15000 = 0.05, or 18 degrees, so neighbours
    // differ slightly and moving a component changes its colours.
    return (float) (c.getX() + c.getY()) / 15000.0f;
}

// The largest box one text line high that fits in the ring of drawRotarySlider with its corners on
// the inner circle. For 60 by 60 and a font of 14 the radius is 30 - 7 = 23, half the chord is
// sqrt (529 - 49) = 21.9, and the box is 43.8 wide. The two threes are that method's inset and
// half its stroke width, so they must change together.
Rectangle<float> StyleRules::rotaryValueBox (float w, float h, float fontHeight) noexcept
{
    // A pixel short of the ring's inner edge, which its smoothing blurs.
    const float innerRadius = jmin (w, h) / 2.0f - 3.0f - 3.0f - 1.0f;
    const float halfLine = fontHeight / 2.0f;
    // A line taller than the circle would put a negative number under the root; the box then gets
    // zero width instead.
    const float halfChord = innerRadius > halfLine ? std::sqrt (innerRadius * innerRadius - halfLine * halfLine) : 0.0f;
    return Rectangle<float> (2.0f * halfChord, fontHeight).withCentre ({ w / 2.0f, h / 2.0f });
}

// Colour and shape of a button's face, without drawing it, so that paintAsButton and the contrast
// checks for text and icons work from the same values. The steps run in order: state colour,
// hover, disabled, hue shift, alpha limit.
StyleRules::ButtonBody StyleRules::buttonBody (const Component& c, bool isMouseOver, bool isDown, bool toggleState)
{
    ButtonBody body;
    const int w = c.getWidth(), h = c.getHeight();
    // A component under 10 pixels either way leaves before visible is set, and paintAsButton draws
    // no body for it. The limit also keeps the corner size below positive: at height 10 it is 10 /
    // 3 - 2 = 1.
    if (w < 10 || h < 10)
        return body;

    const auto& props = c.getProperties();
    // The mere presence of alwaysOn counts, whatever its value, while square further down must be
    // present and true.
    const bool on = toggleState || props.contains ("alwaysOn");
    auto colour = c.findColour (on ? TextButton::buttonOnColourId : TextButton::buttonColourId);

    if (isMouseOver || isDown)
        colour = colour.brighter (0.2f);

    // Comes after the hover step, so a disabled button under the mouse is still dimmed, from the
    // brightened colour.
    if (! c.isEnabled())
        colour = colour.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.66f);

    colour = colour.withRotatedHue (positionHueShift (c));

    // Caps the alpha so that what lies under the button shows through; a fainter colour, such as a
    // disabled one, keeps its own alpha.
    if (colour.getFloatAlpha() > 0.45f)
        colour = colour.withAlpha (0.45f);

    body.visible = true;
    body.colour = colour;
    body.square = props.contains ("square") && (bool) props["square"];
    // Integer division: a height of 30 gives a radius of 8, and a height of 32 gives 8 as well.
    body.cornerSize = (float) (h / 3 - 2);
    body.area = { 1.0f, 1.0f, (float) jmax (0, w - 2), (float) jmax (0, h - 2) };
    return body;
}

// Text to paint for a label. The component's name decides on masking, and the label's own text is
// not touched.
juce::String StyleRules::labelShownText (const String& componentName, const String& text)
{
    if (! componentName.containsIgnoreCase ("password"))
        return text;

    // These two prompts stay readable, in upper or lower case, so that an unfilled field can say
    // what it wants.
    if (text.equalsIgnoreCase ("password") || text.equalsIgnoreCase ("password (confirm)"))
        return text;

    // One asterisk per character, so the painted text shows the length: "abc" becomes "***".
    return String::repeatedString ("*", text.length());
}

// The part of the track to fill, from the zero point to the value, in either direction. A value at
// 0.2 with zero at 0.5 gives 0.2 to 0.5; the sorting keeps the start at or below the end.
Range<float> StyleRules::linearFillSpan (float valueProportion, float zero) noexcept
{
    return { jmin (valueProportion, zero), jmax (valueProportion, zero) };
}

// Where the fill of a slider starts, as a proportion of its length. It goes through the slider's
// own mapping, so a skewed range is respected; a linear range of -10 to 30 gives 0.25.
float StyleRules::zeroProportion (Slider& s)
{
    if (s.getMinimum() < 0.0 && s.getMaximum() > 0.0)
        return (float) s.valueToProportionOfLength (0.0);
    // A range that does not cross zero fills from its low end, and so does one that merely touches
    // it.
    return 0.0f;
}

// A thumb half as wide as the slider is high, kept wholly inside the track. At 200 by 20, q is 5:
// position 0 gives a centre of 5 and a thumb from 0 to 10. On a slider too narrow for both limits
// the left one wins, because jmax is applied last.
Rectangle<float> StyleRules::horizontalThumb (float sliderPos, int width, int height) noexcept
{
    const float q = (float) height / 4.0f;
    const float tx = jmax (q, jmin (sliderPos, (float) width - q));
    return { tx - q, 0.0f, (float) height / 2.0f, (float) height };
}

// A thumb up to 35 wide and half as high as it is wide, centred across the slider. At 40 by 100
// and proportion 0.5, tw is 35, th is 8.75 and the centre lies at 50, so the thumb starts at (2.5,
// 41.25) and is 17.5 high.
std::optional<Rectangle<float>> StyleRules::verticalThumb (float proportion, int width, int height) noexcept
{
    const float tw = (float) jmin (width, 35);
    const float th = tw / 4.0f;
    // No thumb when the slider is no higher than the thumb. This also guarantees jlimit below a
    // lower limit under its upper one.
    if (th >= (float) height - th)
        return std::nullopt;

    // Proportion 1 is at the top, while y grows downwards, hence 1 - proportion. The centre is cut
    // to a whole pixel.
    const float ty = (float) (int) jlimit (th, (float) height - th, (1.0f - proportion) * (float) height);
    const float left = (float) width / 2.0f - tw / 2.0f;
    return Rectangle<float> { left, ty - th, tw, 2.0f * th };
}

// Slot and thumb as pills: each corner radius is half the thickness left after the inset. A bar 10
// thick gets a slot of 8 with radius 4 and a thumb of 6 with radius 3.
StyleRules::ScrollbarShape StyleRules::scrollbarShape (int x, int y, int width, int height, bool isVertical,
                                                       int thumbStart, int thumbSize) noexcept
{
    // Fixed insets: thin bars keep a visible slot and a thumb that stands off its edge.
    constexpr float slotInset = 1.0f, thumbInset = 2.0f;
    ScrollbarShape shape;
    shape.slot = Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (slotInset);
    const float thickness = (float) (isVertical ? width : height);
    shape.slotCorner = (thickness - 2.0f * slotInset) * 0.5f;
    shape.thumbCorner = (thickness - 2.0f * thumbInset) * 0.5f;

    // Without a thumb size the thumb rectangle keeps its initial state, and drawScrollbar makes
    // the same test before it uses it.
    if (thumbSize > 0)
    {
        shape.thumb = isVertical
                          ? Rectangle<float> ((float) x, (float) thumbStart, (float) width, (float) thumbSize)
                          : Rectangle<float> ((float) thumbStart, (float) y, (float) thumbSize, (float) height);
        shape.thumb = shape.thumb.reduced (thumbInset);
    }

    return shape;
}

// Turns a column's name into its heading. Apart from the one special name only the first letter
// changes: "lastSeen" becomes "LastSeen". An empty name stays empty.
juce::String StyleRules::tableColumnText (const String& name)
{
    if (name.equalsIgnoreCase ("user_name"))
        return "User";
    if (name.length() <= 1)
        return name.toUpperCase();
    return name.substring (0, 1).toUpperCase() + name.substring (1);
}

// The sort mark at the right end of a column header, half as wide as the header is high. For 100
// by 20 it spans x 80 to 90 with its tip at 85; forwards puts the base at y 13 and the tip at 7,
// pointing up, and backwards swaps the two heights.
Path StyleRules::sortTriangle (int width, int height, bool forwards)
{
    const float k = forwards ? 0.35f : 0.65f;
    const float w = (float) width, h = (float) height;
    Path p;
    p.addTriangle (w - h, h - k * h, w - h + h / 2.0f, h - k * h, w - h + h / 4.0f, k * h);
    return p;
}

// The text plus an overlap on both sides, held between two and eight tab depths. The 20 is added
// after the limits, so a depth of 30 yields widths from 80 to 260; a text of 70 with an overlap of
// 5 gives 80 + 20 = 100.
int StyleRules::tabBestWidth (float textWidth, int overlap, int tabDepth) noexcept
{
    const int w = (int) (textWidth + 2.0f * (float) overlap);
    return jlimit (2 * tabDepth, 8 * tabDepth, w) + 20;
}

// Seventy per cent of the button's height up to 16: a button 20 high gets 14, and from 23 upwards
// the size no longer grows.
float StyleRules::textButtonFontHeight (int buttonHeight) noexcept
{
    return jmin ((float) buttonHeight * 0.7f, 16.0f);
}

// Caption colour of a text button. It starts from the "on" colour in both toggle states, so the
// hue stays put and only the brightness tells them apart. For an enabled button the contrast step
// comes last and can override that dimming. The body is taken without hover or press, so the
// caption does not change under the mouse.
Colour StyleRules::buttonTextColour (const TextButton& button)
{
    auto colour = button.findColour (TextButton::buttonOnColourId)
                      .brighter (0.3f)
                      .withLightness (0.86f)
                      .withRotatedHue (positionHueShift (button));

    if (! button.getToggleState())
        colour = colour.withMultipliedBrightness (0.66f);

    // The body is a gradient from its colour at the top to nothing at the bottom: the text reads on
    // both ends of it. A disabled button's text is meant to recede and is left as it is.
    if (button.isEnabled())
    {
        const auto face = backdropOf (button);
        const auto body = buttonBody (button, false, false, button.getToggleState());
        colour = Contrast::textOn (colour, { face, face.overlaidWith (body.colour) });
    }
    else
    {
        colour = colour.withAlpha (0.33f).withMultipliedBrightness (0.5f);
    }

    return colour;
}

// The opaque colour a component lies on: the one named by setBackdrop, or else the background
// colour found for the component. Contrast is measured against it, which is why any transparency
// is dropped.
Colour StyleRules::backdropOf (const Component& c)
{
    const auto& props = c.getProperties();
    // Undoes the storage of setBackdrop: the 64-bit number is cut back to the 32 bits of the ARGB
    // value.
    if (props.contains (backdropKey))
        return Colour ((uint32) (int64) props[backdropKey]).withAlpha (1.0f);
    return c.findColour (StyleSheet::backgroundColorId).withAlpha (1.0f);
}

// Names the colour that lies under a component, for parents whose face differs from the general
// background. Kept in 64 bits because an opaque ARGB value does not fit a signed 32-bit integer.
void StyleRules::setBackdrop (Component& c, Colour backdrop)
{
    const var value ((int64) backdrop.withAlpha (1.0f).getARGB());
    // Repeating the same colour costs no repaint, so the call may be made often. A component
    // without the property differs from any colour and is set.
    if (c.getProperties()[backdropKey] != value)
    {
        c.getProperties().set (backdropKey, value);
        c.repaint();
    }
}

// The darkest and the lightest background found on the component and on its chain of parents, in
// that order, for colours that must read wherever in the chain the face comes from. Without
// parents both are the component's own background.
std::pair<Colour, Colour> StyleRules::faceRange (const Component& c)
{
    auto darkest = c.findColour (StyleSheet::backgroundColorId, true).withAlpha (1.0f), lightest = darkest;

    for (auto* owner = c.getParentComponent(); owner != nullptr; owner = owner->getParentComponent())
    {
        const auto face = owner->findColour (StyleSheet::backgroundColorId, true).withAlpha (1.0f);
        if (Contrast::luminance (face) < Contrast::luminance (darkest))
            darkest = face;
        if (Contrast::luminance (face) > Contrast::luminance (lightest))
            lightest = face;
    }

    return { darkest, lightest };
}

// At full strength the framework's contrasting colour is black or white, and a brightness of a
// half turns either into mid-grey. Up to there only the alpha tells hover from rest; the contrast
// step then has the last word against the actual background.
Colour StyleRules::treeTriangleColour (Colour background, bool isMouseOver)
{
    const auto colour = background.contrasting (1.0f).withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f);
    return Contrast::readableOn (colour, { background });
}

//==============================================================================
void paintAsButton (Graphics& g, Component* component, bool isMouseOver, bool isDown, bool toggleState)
{
    // Callers may pass a null component; nothing is drawn then.
    if (component == nullptr)
        return;

    const auto body = StyleRules::buttonBody (*component, isMouseOver, isDown, toggleState);
    if (! body.visible)
        return;

    const int w = component->getWidth(), h = component->getHeight();
    // The fade runs down over the height or half the width, whichever is larger. On a button 200
    // by 30 it ends at 100, so at the bottom edge the body still has about 70 per cent of its
    // alpha; a button at least half as high as it is wide fades out completely.
    g.setGradientFill (ColourGradient (body.colour, (float) (w / 2), 0.0f, body.colour.withAlpha (0.0f),
                                       (float) (w / 2), (float) jmax (h, w / 2), false));

    if (body.square)
        g.fillRect (body.area);
    else
        g.fillRoundedRectangle (body.area, body.cornerSize);
}

//==============================================================================
void StyleSheet::drawButtonBackground (Graphics& g, Button& button, const Colour&, bool isMouseOver, bool isDown)
{
    // The colour the framework passes in is ignored, because buttonBody looks up the state's
    // colour itself.
    paintAsButton (g, &button, isMouseOver, isDown, button.getToggleState());
}

namespace
{
/** An icon's ink as the set drew it, kept on the image so that a theme change starts from it again. */
Colour originalInk (DrawablePath& image, const Identifier& key, Colour now)
{
    // Stored on the first call alone. Later calls pass an ink that may already have been
    // corrected, and storing that would make corrections pile up from paint to paint.
    auto& props = image.getProperties();
    if (! props.contains (key))
        props.set (key, (int64) now.getARGB());
    return Colour ((uint32) (int64) props[key]);
}

/** The icon a drawable button shows keeps its own ink where that reads on the face under the button
    (its body over the backdrop it names); only one that does not takes the rule of text, with a
    margin for the few pixels a thin mark covers wholly. */
void inkIconFor (DrawableButton& button, bool isMouseOver, bool isDown)
{
    // The cast gives null both when the button shows no image and when the image is another kind
    // of drawable. A disabled button's icon keeps the ink it last had.
    auto* image = dynamic_cast<DrawablePath*> (button.getCurrentImage());
    if (image == nullptr || ! button.isEnabled())
        return;

    // Separate keys, since an icon may have its outline and its fill corrected at different times.
    // Static, so the names are not looked up again on every paint.
    static const Identifier strokeKey ("originalStroke"), fillKey ("originalFill");
    const auto face = StyleRules::backdropOf (button);
    const auto body = StyleRules::buttonBody (button, isMouseOver, isDown, button.getToggleState());
    // The icon lies across the body, a gradient from its colour to nothing.
    const std::initializer_list<Colour> under { face, body.visible ? face.overlaidWith (body.colour.withMultipliedAlpha (0.5f)) : face,
                                                body.visible ? face.overlaidWith (body.colour) : face };

    // The outline is what reads where there is one; a shape drawn without one reads by its fill.
    const bool outlined = image->getStrokeFill().isColour() && image->getStrokeType().getStrokeThickness() > 0.0f
                          && ! image->getStrokeFill().colour.isTransparent();

    if (outlined)
    {
        // The start is the stored ink, so the same face gives the same result on each paint. The
        // framework repaints the icon only when the new fill differs, which lets this run inside a
        // paint.
        const auto ink = originalInk (*image, strokeKey, image->getStrokeFill().colour);
        image->setStrokeFill (Contrast::markOn (ink, under, Contrast::forText * 1.5f)); // a thin line covers few pixels wholly
    }
    else if (image->getFill().isColour())
    {
        // A fully transparent fill is left alone, or a shape meant to be invisible would appear.
        // Gradient and image fills do not get here.
        const auto ink = originalInk (*image, fillKey, image->getFill().colour);
        if (! ink.isTransparent())
            image->setFill (Contrast::markOn (ink, under, Contrast::forText * 1.05f)); // drawn in 8 bits
    }
}
} // namespace

void StyleSheet::drawDrawableButton (Graphics& g, DrawableButton& button, bool isMouseOver, bool isDown)
{
    paintAsButton (g, &button, isMouseOver, isDown, button.getToggleState());
    // The icon is a child of the button and is painted after it, so the ink set here already
    // applies to the paint in progress.
    inkIconFor (button, isMouseOver, isDown);
}

Font StyleSheet::getTextButtonFont (TextButton&, int buttonHeight)
{
    return themeFont (StyleRules::textButtonFontHeight (buttonHeight));
}

// Draws the caption inset by 4 on every side, in up to two lines. The limit of 12 leaves at least
// 4 pixels each way for the text.
void StyleSheet::drawButtonText (Graphics& g, TextButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    if (w < 12 || h < 12)
        return;

    g.setFont (getTextButtonFont (button, h));
    g.setColour (StyleRules::buttonTextColour (button));
    g.drawFittedText (button.getButtonText(), 4, 4, w - 8, h - 8, Justification::centred, 2);
}

// A toggle is a thin frame with its caption inside, without a tick box. When off, both share the
// faded text colour; when on, both start from gold and the caption is corrected for contrast.
void StyleSheet::drawToggleButton (Graphics& g, ToggleButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    auto colour = button.getToggleState() ? Colours::gold : button.findColour (textColorId);
    if (! button.getToggleState())
        colour = colour.withAlpha (0.33f).withMultipliedSaturation (0.5f);

    g.setColour (colour);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 5.0f, 0.7f);

    // The frame may stay faint or gold; the caption reads on the face the button sits on.
    if (button.getToggleState())
        g.setColour (Contrast::readableOn (colour, { button.findColour (backgroundColorId), button.findColour (panelColorId) }));

    // Takes over the font already set in the context and changes just its height, which reaches
    // the limit of 12 at a button height of 16.
    auto font = g.getCurrentFont();
    font.setHeight (jmin ((float) h * 0.75f, 12.0f));
    g.setFont (font);
    g.drawFittedText (button.getButtonText(), 0, 0, w, h, Justification::centred, 10);
}

// The triangle is built in a unit square, pointing down when open and right when closed, and then
// scaled into the area.
void StyleSheet::drawTreeviewPlusMinusBox (Graphics& g, const Rectangle<float>& area, Colour background, bool isOpen,
                                           bool isMouseOver)
{
    Path triangle;
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // The middle half of the height, 2 pixels in from the sides. An area of 20 by 20 leaves 16 by
    // 10, and since proportions are kept the triangle comes out 10 by 10 in the centre. Tiny areas
    // give zero instead of negative sizes.
    const Rectangle<float> box (area.getX() + 2.0f, area.getY() + area.getHeight() / 4.0f,
                                jmax (0.0f, area.getWidth() - 4.0f), jmax (0.0f, area.getHeight() / 2.0f));
    triangle.applyTransform (triangle.getTransformToScaleToFit (box, true));

    g.setColour (StyleRules::treeTriangleColour (background, isMouseOver));
    g.fillPath (triangle);
}

void StyleSheet::fillTextEditorBackground (Graphics& g, int, int, TextEditor& editor)
{
    g.fillAll (editor.isEnabled() ? editor.findColour (TextEditor::backgroundColourId) : editor.findColour (panelColorId));
}

void StyleSheet::drawTextEditorOutline (Graphics& g, int w, int h, TextEditor& editor)
{
    // Disabled is tested before focus, so a disabled editor does not light up. A read-only editor
    // keeps the plain outline even with the focus, as nothing can be typed there.
    auto colour = editor.findColour (TextEditor::outlineColourId);

    if (! editor.isEnabled())
        colour = colour.withAlpha (0.5f);
    else if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        colour = editor.findColour (TextEditor::focusedOutlineColourId);

    g.setColour (colour);
    g.drawRect (0, 0, w, h, 1);
}

void StyleSheet::drawPopupMenuBackground (Graphics& g, int w, int h)
{
    // A menu background comes without a component, so the hue shift follows the size instead of
    // the position: 400 by 600 gives 1100 / 15000, about 0.073 of a turn.
    const float s = (float) (w + h) * 1.1f / 15000.0f;
    const auto fw = (float) w, fh = (float) h;

    // A radial fill, centred on the top left corner and reaching its second colour at the bottom
    // right one.
    g.setGradientFill (ColourGradient (findColour (panelColorId), 0.0f, 0.0f,
                                       findColour (backgroundColorId).darker (0.4f).withRotatedHue (s), fw, fh, true));
    g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, 4.0f);

    g.setGradientFill (ColourGradient (findColour (strongEdgeColorId), 0.0f, 0.0f,
                                       findColour (strongEdgeColorId).withRotatedHue (s), fw, fh, true));
    // The half-pixel inset puts the one-pixel line wholly inside the menu's area.
    g.drawRoundedRectangle (0.5f, 0.5f, fw - 1.0f, fh - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (Graphics& g, const Rectangle<int>& area, const String& name)
{
    const float s = (float) (area.getX() / 2 + area.getY() / 2) / 15000.0f;
    g.setColour (findColour (panelColorId).withRotatedHue (s));
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (PopupMenu::headerTextColourId).withRotatedHue (s));
    // The text stands at the bottom of the upper 80 per cent: in a header 25 high it ends at 20,
    // clear of the lower edge. The indent of 12 and the width less 16 leave 4 free on the right.
    g.drawFittedText (name, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      Justification::bottomLeft, 1);
}

void StyleSheet::drawComboBox (Graphics& g, int, int, bool, int, int, int, int, ComboBox& box)
{
    const int w = box.getWidth(), h = box.getHeight();
    // withAlpha replaces the colour's own alpha. The constant belongs to the class because text
    // colours for the box are chosen against this same half-covered face.
    g.fillAll (box.findColour (ComboBox::backgroundColourId).withAlpha (comboBoxFillAlpha));

    const auto edge = box.findColour (edgeColorId);
    g.setGradientFill (ColourGradient (edge.withAlpha (0.0f), 0.0f, 0.0f, edge.withAlpha (0.5f), 0.0f, (float) h, false));
    g.drawRect (0, 0, w, h, 1);

    // Only when it differs: setting it repaints the box, which would paint again.
    if (box.getJustificationType() != Justification (Justification::centred))
        box.setJustificationType (Justification::centred);

    // The arrow is laid out in a square of the shorter side, pushed to the right end. At 120 by 24
    // the square starts at 96, the arrow spans x 103.2 to 112.8 and its tip lies at y 15.6.
    const float m = (float) jmin (w, h), o = (float) w - m;
    Path arrow;
    arrow.addTriangle (o + 0.5f * m, 0.65f * m, o + 0.7f * m, 0.45f * m, o + 0.3f * m, 0.45f * m);
    auto arrowColour = box.findColour (textColorId).withAlpha (0.15f);
    if (! box.isEnabled())
        arrowColour = arrowColour.withMultipliedAlpha (0.3f);
    g.setColour (arrowColour);
    g.fillPath (arrow);
}

void StyleSheet::drawLabel (Graphics& g, Label& label)
{
    g.fillAll (label.findColour (Label::backgroundColourId));

    const int w = label.getWidth(), h = label.getHeight();
    // The background above is filled in any case. While the label is edited its text is left out,
    // or it would show behind the editor.
    if (w < 10 || h < 10 || label.isBeingEdited())
        return;

    auto colour = label.findColour (Label::textColourId);
    if (! label.isEnabled())
        colour = colour.withMultipliedAlpha (0.25f);

    // As many lines as the label's font fits in its height: a word longer than the label (an e-mail
    // address) then ends in an ellipsis at the label's own font, where more lines than fit would shrink
    // the font until every line did, to a few pixels.
    const auto font = label.getFont();
    g.setColour (colour);
    g.setFont (font);
    // With a font of 15, a label 40 high fits 34 / 15, so 2 lines; one 18 high works out at 0 and
    // still gets its single line.
    g.drawFittedText (StyleRules::labelShownText (label.getName(), label.getText()), 3, 3, w - 6, h - 6,
                      label.getJustificationType(), jmax (1, (int) ((float) (h - 6) / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

void StyleSheet::drawLabelRoundingNumeric (Graphics& g, Label& label)
{
    // A label passes its explicitly set colours on to the editor it opens, so this is how the
    // editor gets the text colour of this look. Setting an equal colour again has no effect, which
    // keeps the paint from triggering itself.
    label.setColour (TextEditor::textColourId, findColour (TextEditor::textColourId));
    const auto w = (float) label.getWidth(), h = (float) label.getHeight();

    g.setColour (label.findColour (Label::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    auto outline = label.findColour (Label::outlineColourId);

    // During editing the frame alone is drawn, and just for an enabled label; the number is left
    // to the editor.
    if (label.isBeingEdited())
    {
        if (label.isEnabled())
        {
            g.setColour (outline);
            g.drawRoundedRectangle (0.0f, 0.0f, w, h, 5.0f, 2.0f);
        }
        return;
    }

    auto text = label.findColour (Label::textColourId);
    if (! label.isEnabled())
    {
        text = text.withMultipliedAlpha (0.5f);
        outline = outline.withMultipliedAlpha (0.5f);
    }

    const auto font = label.getFont();
    const auto border = label.getBorderSize();
    g.setColour (text);
    g.setFont (font);
    // The text is cut, not rounded: "12.345" shows as "12.3", and a minus sign or decimal point
    // uses up one of the four places.
    g.drawFittedText (label.getText().substring (0, 4), border.getLeft(), border.getTop(),
                      label.getWidth() - 2 * border.getRight(), label.getHeight() - 2 * border.getBottom(),
                      label.getJustificationType(), jmax (1, (int) (h / font.getHeight())),
                      label.getMinimumHorizontalScale());

    g.setColour (outline);
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, 5.0f, 2.0f);
}

//==============================================================================
void StyleSheet::drawLinearSlider (Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float minSliderPos, float maxSliderPos, Slider::SliderStyle style, Slider& slider)
{
    // Compared as the component stores it (eight bits): setting it repaints, which would paint again.
    const float alpha = slider.isEnabled() ? 1.0f : 0.5f;
    if (juce::roundToInt (slider.getAlpha() * 255.0f) != juce::roundToInt (alpha * 255.0f))
        slider.setAlpha (alpha);

    // Everything below measures by the slider's full size, not by the width and height passed in.
    const auto W = (float) slider.getWidth(), H = (float) slider.getHeight();

    if (style == Slider::TwoValueHorizontal || style == Slider::TwoValueVertical)
    {
        auto range = slider.findColour (textColorId).withAlpha (0.5f);
        auto thumbs = slider.findColour (textColorId);
        // Adds to the halved alpha of the whole component: the range bar of a disabled slider ends
        // up at 0.5 * 0.5 * 0.5 = 0.125.
        if (! slider.isEnabled())
        {
            range = range.withMultipliedAlpha (0.5f);
            thumbs = thumbs.withMultipliedBrightness (0.5f);
        }

        g.setColour (slider.findColour (shadeColorId).withAlpha (0.5f));
        g.fillRoundedRectangle ((float) x, (float) y + H / 4.0f, W, H / 2.0f, 4.0f);

        // On a vertical slider the larger value has the smaller y, so the two positions are sorted
        // before they serve as a rectangle.
        const float lo = jmin (minSliderPos, maxSliderPos), span = std::abs (maxSliderPos - minSliderPos);
        g.setColour (range);

        if (style == Slider::TwoValueVertical)
        {
            g.fillRoundedRectangle ((float) x + W / 4.0f, lo, W / 2.0f, span, 4.0f);
            g.setColour (thumbs);
            g.drawLine (0.0f, minSliderPos, W, minSliderPos, 3.0f);
            g.drawLine (0.0f, maxSliderPos, W, maxSliderPos, 3.0f);
        }
        else
        {
            g.fillRoundedRectangle (lo, (float) y + H / 4.0f, span, H / 2.0f, 4.0f);
            g.setColour (thumbs);
            g.drawLine (minSliderPos, (float) y, minSliderPos, (float) y + H, 3.0f);
            g.drawLine (maxSliderPos, (float) y, maxSliderPos, (float) y + H, 3.0f);
        }
        return;
    }

    // Worked out from the value instead of taken from sliderPos, to match the full-size track. For
    // -10 to 30 and a value of 10, p is 0.5 and zero lies at 0.25, so a track 200 wide is filled
    // from 50 to 100.
    const float p = (float) slider.valueToProportionOfLength (slider.getValue());
    const auto span = StyleRules::linearFillSpan (p, StyleRules::zeroProportion (slider));
    const bool vertical = slider.isVertical();

    if (vertical)
    {
        g.setColour (slider.findColour (Slider::backgroundColourId));
        g.fillRect (W / 4.0f, 0.0f, W / 2.0f, H);
        g.setColour (slider.findColour (Slider::trackColourId));
        // Flipped, because y grows downwards: the end of the span gives the top edge. With a
        // height of 100, a span of 0.25 to 0.5 fills y 50 to 75.
        g.fillRect (Rectangle<float>::leftTopRightBottom (W / 4.0f, H - span.getEnd() * H, W * 0.75f, H - span.getStart() * H));
    }
    else
    {
        g.setColour (slider.findColour (Slider::backgroundColourId));
        g.fillRect (0.0f, H / 4.0f, W, H / 2.0f);
        g.setColour (slider.findColour (Slider::trackColourId));
        g.fillRect (Rectangle<float>::leftTopRightBottom (span.getStart() * W, H / 4.0f, span.getEnd() * W, H * 0.75f));
    }

    drawLinearSliderThumb (g, x, y, (int) W, (int) H, vertical ? p * H : p * W, minSliderPos, maxSliderPos, style, slider);
}

void StyleSheet::drawLinearSliderBackground (Graphics& g, int, int, int, int, float, float, float, Slider::SliderStyle,
                                             Slider&)
{
    g.fillAll (Colours::green);
}

void StyleSheet::drawLinearSliderThumb (Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                        float, Slider::SliderStyle style, Slider& slider)
{
    if (style == Slider::LinearBar)
    {
        g.setColour (Colours::white.withAlpha (0.66f));
        g.drawLine (sliderPos, (float) y + 2.0f, sliderPos, (float) height - 2.0f);
    }

    // The hue shift here follows the x position alone: a slider at 300 turns by 330 / 15000 =
    // 0.022.
    const float s = (float) slider.getX() * 1.1f / 15000.0f;
    const auto b = slider.findColour (backgroundColorId).withRotatedHue (s);
    const auto e = slider.findColour (edgeColorId).withRotatedHue (s);
    const auto p = slider.findColour (panelColorId).withRotatedHue (s);
    const auto t = slider.findColour (textColorId).withRotatedHue (s);
    const auto fh = (float) height;

    if (style == Slider::LinearHorizontal)
    {
        const auto body = StyleRules::horizontalThumb (sliderPos, width, height);
        // horizontalThumb returns a box; adding back the quarter height gives its centre after
        // clamping, so the grip lines stay on the thumb at both ends of the track.
        const float q = fh / 4.0f, tx = body.getX() + q;

        ColourGradient fill (e, 0.0f, 0.0f, p, 0.0f, fh, false);
        fill.addColour (0.3, b);
        fill.addColour (0.6, b);
        g.setGradientFill (fill);
        g.fillRoundedRectangle (body, 6.0f);

        // Whole pixels between the five grip lines: 2 at a height of 24. Below a height of 12 it
        // is 0 and the lines fall on one another in the centre.
        const float grip = (float) (height / 12);
        g.setGradientFill (ColourGradient (b, 0.0f, 0.0f, e, 0.0f, fh, false));
        for (int i = -2; i <= 2; ++i)
            g.drawLine (tx + (float) i * grip, 4.0f, tx + (float) i * grip, fh - 4.0f, 0.7f);

        g.setGradientFill (ColourGradient (t, tx + q, 0.0f, b, tx + q, fh, true));
        g.drawRoundedRectangle (body.getX(), 1.0f, body.getWidth(), fh - 2.0f, 6.0f, 0.5f);
        return;
    }

    // The vertical thumb takes its place from the slider's value, not from sliderPos. A slider too
    // low for a thumb gets none.
    const auto thumb = StyleRules::verticalThumb ((float) slider.valueToProportionOfLength (slider.getValue()), width, height);
    if (! thumb)
        return;

    // th is half the thumb's height and ty the seam between its halves. The upper half runs from
    // the text colour to the background and the lower one on to the panel colour, so the thumb
    // looks raised.
    const float th = thumb->getHeight() / 2.0f, ty = thumb->getCentreY(), tw = thumb->getWidth(), left = thumb->getX();

    g.setGradientFill (ColourGradient (t, 0.0f, ty - th, b, 0.0f, ty, false));
    g.fillRoundedRectangle (left, ty - th, tw, th, 4.0f);
    g.setGradientFill (ColourGradient (b, 0.0f, ty, p, 0.0f, ty + th, false));
    g.fillRoundedRectangle (left, ty, tw, th, 4.0f);
    g.setColour (b);
    // tw / 8 is half of th, so this inner frame is centred on the seam: for a width of 35 it
    // starts 4.375 above it and is 8.75 high.
    g.drawRoundedRectangle (left + 3.0f, ty - tw / 8.0f, tw - 6.0f, th, 4.0f, 1.0f);
    ignoreUnused (x);
}

void StyleSheet::drawRotarySlider (Graphics& g, int, int, int, int, float sliderPos, float startAngle, float endAngle,
                                   Slider& slider)
{
    // The value is written inside the ring, so the slider's own text box is switched off. The test
    // leaves a slider that already has this style alone, as changing it causes another layout and
    // paint.
    if (slider.getTextBoxPosition() != Slider::NoTextBox || slider.getTextBoxWidth() != 0
        || slider.getTextBoxHeight() != 0 || slider.isTextBoxEditable())
        slider.setTextBoxStyle (Slider::NoTextBox, true, 0, 0);

    const auto W = (float) slider.getWidth(), H = (float) slider.getHeight();
    // The inset of 3 is half the stroke of 6, so the ring's outer edge just touches the slider's
    // bounds.
    const auto area = Rectangle<float> (3.0f, 3.0f, W - 6.0f, H - 6.0f);

    Path track;
    track.addCentredArc (area.getCentreX(), area.getCentreY(), area.getWidth() / 2.0f, area.getHeight() / 2.0f, 0.0f,
                         startAngle, endAngle, true);
    g.setColour (slider.findColour (shadeColorId));
    g.strokePath (track, PathStrokeType (6.0f));

    Path value;
    // sliderPos is a proportion here, not a pixel position: 0 gives an empty arc and 1 covers the
    // track completely.
    value.addCentredArc (area.getCentreX(), area.getCentreY(), area.getWidth() / 2.0f, area.getHeight() / 2.0f, 0.0f,
                         startAngle, startAngle + sliderPos * (endAngle - startAngle), true);
    g.setColour (slider.findColour (edgeColorId));
    g.strokePath (value, PathStrokeType (6.0f));

    // No font is set for these texts: both use the one in the context, and the value's box takes
    // its height from that font.
    const auto text = slider.findColour (textColorId);
    g.setColour (text.withAlpha (0.6f));
    g.drawText (slider.getName(), Rectangle<float> (0.0f, 0.0f, W, H / 2.0f), Justification::centred, true);
    g.setColour (text);
    // Squeezed, then cut, to stay inside the ring.
    g.drawFittedText (slider.getTextFromValue (slider.getValue()),
                      StyleRules::rotaryValueBox (W, H, g.getCurrentFont().getHeight()).toNearestIntEdges(),
                      Justification::centred, 1, 0.6f);
}

//==============================================================================
void StyleSheet::drawScrollbar (Graphics& g, ScrollBar& bar, int x, int y, int width, int height, bool isVertical,
                                int thumbStart, int thumbSize, bool, bool)
{
    g.fillAll (bar.findColour (ScrollBar::backgroundColourId));

    const auto shape = StyleRules::scrollbarShape (x, y, width, height, isVertical, thumbStart, thumbSize);
    Path slot, thumb;
    slot.addRoundedRectangle (shape.slot, shape.slotCorner);
    if (thumbSize > 0)
        thumb.addRoundedRectangle (shape.thumb, shape.thumbCorner);

    // Both gradients run across the bar, along x for a vertical bar and along y for a horizontal
    // one. The unused pair stays at 0, which leaves the gradient exactly at a right angle to the
    // bar's length.
    float gx1 = 0.0f, gy1 = 0.0f, gx2 = 0.0f, gy2 = 0.0f;
    if (isVertical)
    {
        gx1 = (float) x;
        gx2 = (float) x + (float) width * 0.7f;
    }
    else
    {
        gy1 = (float) y;
        gy2 = (float) y + (float) height * 0.7f;
    }

    const auto thumbColour = bar.findColour (ScrollBar::thumbColourId);
    Colour track1, track2;
    // A track colour set on the bar or on this look and feel is used flat. Otherwise the slot is
    // shaded from the thumb's colour, darkened by about 27 per cent black on one side and 10 on
    // the other, so it follows the thumb.
    if (bar.isColourSpecified (ScrollBar::trackColourId) || isColourSpecified (ScrollBar::trackColourId))
    {
        track1 = track2 = bar.findColour (ScrollBar::trackColourId);
    }
    else
    {
        track1 = thumbColour.overlaidWith (Colour (0x44000000));
        track2 = thumbColour.overlaidWith (Colour (0x19000000));
    }

    g.setGradientFill (ColourGradient (track1, gx1, gy1, track2, gx2, gy2, false));
    g.fillPath (slot);

    // The points are reused for a shadow on the far side: on a vertical bar 10 wide it starts 6
    // pixels in and is strongest at the edge.
    if (isVertical)
    {
        gx1 = (float) x + (float) width * 0.6f;
        gx2 = (float) x + (float) width;
    }
    else
    {
        gy1 = (float) y + (float) height * 0.6f;
        gy2 = (float) y + (float) height;
    }

    g.setGradientFill (ColourGradient (Colours::transparentBlack, gx1, gy1, Colour (0x19000000), gx2, gy2, false));
    g.fillPath (slot);

    g.setColour (thumbColour);
    g.fillPath (thumb);

    g.setGradientFill (ColourGradient (Colour (0x10000000), gx1, gy1, Colours::transparentBlack, gx2, gy2, false));
    {
        // The clip keeps this shading to the far half of the thumb. Its scope ends before the
        // outline is stroked, which has to go round the whole thumb. The full width and height may
        // reach past the bar, since the clip can only shrink.
        const Graphics::ScopedSaveState state (g);
        if (isVertical)
            g.reduceClipRegion (x + width / 2, y, width, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height);
        g.fillPath (thumb);
    }

    g.setColour (Colour (0x4c000000));
    g.strokePath (thumb, PathStrokeType (0.4f));
}

//==============================================================================
void StyleSheet::drawCornerResizer (Graphics& g, int w, int h, bool, bool)
{
    Path triangle;
    // The right angle lies at the bottom right, 2 pixels off both edges.
    triangle.addTriangle (0.0f, (float) h - 2.0f, (float) w - 2.0f, (float) h - 2.0f, (float) w - 2.0f, 0.0f);
    g.setColour (findColour (textColorId).withAlpha (0.15f));
    g.fillPath (triangle);
}

void StyleSheet::drawResizableFrame (Graphics& g, int w, int h, const BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    const Rectangle<int> inner (border.getLeft(), border.getTop(), w - border.getLeftAndRight(),
                                h - border.getTopAndBottom());
    const Graphics::ScopedSaveState state (g);
    // With the inside excluded, the line below can mark only the frame. For 100 by 80 and a border
    // of 4 the inside is 92 by 72 at (4, 4) and the line runs directly around it, from (3, 3).
    g.excludeClipRegion (inner);
    g.setColour (findColour (backgroundColorId));
    g.drawRect (inner.getX() - 1, inner.getY() - 1, jmax (0, inner.getWidth() + 2), jmax (0, inner.getHeight() + 2), 1);
}

int StyleSheet::getTabButtonBestWidth (TabBarButton& button, int tabDepth)
{
    // Measured on the trimmed text with the tab's font (the font's own width, the framework having no
    // text-layout bounds helper here).
    const auto font = themeFont ((float) tabDepth * 0.6f);
    return StyleRules::tabBestWidth (font.getStringWidthFloat (button.getButtonText().trim()),
                                     getTabButtonOverlap (tabDepth), tabDepth);
}

void StyleSheet::drawTableHeaderBackground (Graphics& g, TableHeaderComponent& header)
{
    const auto h = (float) header.getHeight();
    g.setGradientFill (ColourGradient (header.findColour (panelColorId), 0.0f, 0.0f,
                                       header.findColour (edgeColorId), 0.0f, h, false));
    g.fillAll();
    g.setColour (header.findColour (panelColorId));
    // The line is centred on the bottom edge, so its upper half is what shows inside the header.
    g.drawLine (0.0f, h, (float) header.getWidth(), h);
}

void StyleSheet::drawTableHeaderColumn (Graphics& g, TableHeaderComponent&, const String& name, int, int width,
                                        int height, bool, bool, int flags)
{
    g.setFont (themeFont (13.0f, Font::italic));
    // Text and sort mark take their colours straight from the stored palette, so they follow the
    // last buildColors and not colours set on the header component.
    g.setColour (palette.text.withMultipliedAlpha (0.5f));
    g.drawText (StyleRules::tableColumnText (name), 4, 4, width - 8, height - 8, Justification::centredLeft, false);

    const bool forwards = (flags & TableHeaderComponent::sortedForwards) != 0;
    // An unsorted column has neither flag and gets no mark; the separator below is drawn in either
    // case.
    if (forwards || (flags & TableHeaderComponent::sortedBackwards) != 0)
    {
        g.setColour (palette.accent);
        g.fillPath (StyleRules::sortTriangle (width, height, forwards));
    }

    g.setColour (findColour (panelColorId));
    g.drawLine ((float) width - 1.0f, 3.0f, (float) width - 1.0f, (float) height - 3.0f);
}
