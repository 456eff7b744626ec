/*
 * Builds the style sheet's icons as vector paths and gives each one its stroke and fill. The
 * helpers in the unnamed namespace return fresh paths by value, each in whatever units suit its
 * shape, and StyleSheet::buildIcons hands them, or shapes it assembles on the spot, to a local
 * setter that writes into drawables already held in the icons array. The palette, the typefaces
 * and the sheet's edge colour must be in place before that call, because their values are copied
 * into the icons; a later theme change shows only after another call. One random generator serves
 * two of the icons, so the order in which they are built affects what they look like.
 */
#include "ui/Style.h"

#include <atomic>

// The 100 icons, drawn in code so that they scale and take the theme's colours. Coordinates are path
// units; arc angles are the framework's (radians, clockwise from twelve o'clock).

namespace Colours = juce::Colours;

namespace
{
using juce::Colour;
using juce::Path;

constexpr float iconPi = juce::MathConstants<float>::pi;

/** A band of the given width from a to b (outlined when its icon has a transparent fill). */
void segment (Path& p, float x1, float y1, float x2, float y2, float width)
{
    // The band is a closed four-cornered outline reaching half the width to each side of the line.
    // An icon's stroke then adds half its own width around that edge: a band of 2 stroked at 5
    // comes out 7 across and solid. A stroke thinner than the band leaves it hollow under a
    // transparent fill, as a band of 4 stroked at 1.5 does.
    p.addLineSegment ({ x1, y1, x2, y2 }, width);
}

// Joins the points in order as a sub-path of its own, so several calls can add separate shapes to
// one path. Unlike a segment it has no width: an open line shows only through the icon's stroke,
// though a visible fill still closes it with a straight edge from last point to first.
void polyline (Path& p, std::initializer_list<juce::Point<float>> points, bool closed)
{
    bool first = true;

    for (auto point : points)
    {
        if (first)
            p.startNewSubPath (point);
        else
            p.lineTo (point);

        first = false;
    }

    if (closed)
        p.closeSubPath();
}

Path powerSymbol()
{
    Path p;
    segment (p, 5.0f, -0.5f, 5.0f, 4.0f, 1.0f);
    // Runs anticlockwise from upper left (-45 degrees) through the bottom to upper right (-315
    // degrees, the same place as +45). That covers 270 degrees and leaves the top quarter open for
    // the bar.
    p.addArc (0.0f, 0.0f, 10.0f, 10.0f, -iconPi / 4.0f, -7.0f * iconPi / 4.0f);
    return p;
}

Path playTriangle()
{
    Path p;
    p.addTriangle (0.0f, 0.0f, 0.0f, 40.0f, 35.0f, 20.0f);
    return p;
}

// The arrow's head sits at the line's end point, so the caller picks the direction by the order of
// the two ends: 7 to 0 in y points up out of the tray, 0 to 7 points down into it.
Path trayWithArrow (juce::Line<float> arrow)
{
    Path p;
    polyline (p, { { 0, 7 }, { 0, 10 }, { 10, 10 }, { 10, 7 } }, false);
    p.addArrow (arrow, 1.0f, 2.0f, 1.5f);
    return p;
}

Path cycle()
{
    Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    // The heads sit on the circle's left and right edges. The right one has its tip below its base
    // (14 against 10) and the left one above (6 against 10), so both point clockwise.
    p.addTriangle (17.0f, 10.0f, 23.0f, 10.0f, 20.0f, 14.0f);
    p.addTriangle (-3.0f, 10.0f, 3.0f, 10.0f, 0.0f, 6.0f);
    return p;
}

Path target()
{
    Path p;
    p.addEllipse (8.5f, 8.5f, 2.0f, 2.0f);
    p.addEllipse (7.5f, 7.5f, 3.0f, 3.0f);
    p.addEllipse (6.0f, 6.0f, 6.0f, 6.0f);
    p.addEllipse (3.0f, 3.0f, 12.0f, 12.0f);
    return p;
}

Path slashedCircle()
{
    Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    segment (p, 5.0f, 15.0f, 15.0f, 5.0f, 1.0f);
    return p;
}

Path ramp()
{
    Path p;
    segment (p, 0.0f, 0.0f, 0.0f, 20.0f, 1.0f);
    segment (p, 0.0f, 20.0f, 20.0f, 20.0f, 1.0f);
    segment (p, 0.0f, 0.0f, 20.0f, 20.0f, 1.0f);
    return p;
}

// The order of tip and back decides the direction. With tip 20 and back 10 the chevrons point
// right, the second spanning x 2 to 12; with tip 0 and back 10 they point left, the second
// spanning x 17 to 7.
Path chevrons (float tip, float back)
{
    // Two chevrons pointing from back towards tip, 8 units apart.
    const auto step = tip > back ? -8.0f : 7.0f;
    Path p;
    segment (p, back, 0.0f, tip, 10.0f, 1.0f);
    segment (p, tip, 10.0f, back, 20.0f, 1.0f);
    segment (p, back + step, 0.0f, tip + step, 10.0f, 1.0f);
    segment (p, tip + step, 10.0f, back + step, 20.0f, 1.0f);
    return p;
}

Path list()
{
    Path p;

    for (float y : { 0.0f, 8.0f, 16.0f })
    {
        segment (p, 0.0f, y, 1.0f, y, 2.0f);
        segment (p, 5.0f, y, 20.0f, y, 2.0f);
    }

    return p;
}

Path copies()
{
    Path p;
    // Only the front sheet is a full rectangle. The two behind it show just their top and right
    // edges, each shifted 5 right and 5 up from the one before, so no hidden edge has to be
    // removed.
    p.addRectangle (0.0f, 10.0f, 20.0f, 20.0f);
    segment (p, 5.0f, 5.0f, 25.0f, 5.0f, 1.0f);
    segment (p, 25.0f, 5.0f, 25.0f, 25.0f, 1.0f);
    segment (p, 10.0f, 0.0f, 30.0f, 0.0f, 1.0f);
    segment (p, 30.0f, 0.0f, 30.0f, 20.0f, 1.0f);
    return p;
}

Path arrowUp()
{
    Path p;
    segment (p, 10.0f, 20.0f, 10.0f, 5.0f, 1.0f);
    // The head's base at y 6 overlaps the shaft's end at y 5 by one unit, so no gap opens between
    // them.
    p.addTriangle (10.0f, 0.0f, 13.5f, 6.0f, 6.5f, 6.0f);
    return p;
}

Path arrowDown()
{
    Path p;
    segment (p, 10.0f, 0.0f, 10.0f, 15.0f, 1.0f);
    p.addTriangle (10.0f, 20.0f, 13.5f, 15.0f, 6.5f, 15.0f);
    return p;
}

Path house()
{
    Path p;
    polyline (p, { { 10, 0 }, { 4, 6 }, { 5, 6 }, { 5, 15 }, { 15, 15 }, { 15, 6 }, { 16, 6 }, { 10, 0 } }, true);
    return p;
}

Path folderOutline()
{
    Path p;
    polyline (p, { { 0, 3 }, { 3, 0 }, { 8, 0 }, { 11, 3 }, { 20, 3 }, { 20, 20 }, { 0, 20 } }, true);
    return p;
}

Path magnifier()
{
    Path p;
    p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    // The handle starts just inside the rim, which crosses the diagonal at about 8.5, so the two
    // meet. It is a bare line without width, so an icon using this path needs a stroke wider than
    // 0.
    p.startNewSubPath (8.0f, 8.0f);
    p.lineTo (15.0f, 15.0f);
    return p;
}

// Takes the generator by reference and draws four numbers from it, one per track, so whatever
// draws from it next depends on this count.
Path faders (juce::Random& random)
{
    Path p;

    for (float x : { 5.0f, 10.0f, 15.0f, 20.0f })
    {
        segment (p, x, 0.0f, x, 20.0f, 1.0f);
        // Gives a whole number from 2 to 17; a draw of 0.5 gives 10. The knob is a 3 x 3 square
        // centred there, so it spans 0.5 to 18.5 at the extremes and stays on the 20-unit track.
        const auto y = (float) (int) (random.nextFloat() * 16.0f + 2.0f);
        segment (p, x - 1.5f, y, x + 1.5f, y, 3.0f);
    }

    return p;
}

Path noise (juce::Random& random)
{
    Path p;
    p.startNewSubPath (0.0f, 0.0f);

    for (int i = 0; i < 40; ++i)
        p.lineTo ((float) i, random.nextFloat() * 200.0f - 100.0f);

    // Start and end both lie at y 0, so when the path is filled the implied closing edge runs
    // along the zero line and the area between it and the trace is painted.
    p.lineTo (41.0f, 0.0f);
    // Stretches x and y independently, so the trace fills the 200 x 100 box however small the
    // swing of the drawn values was.
    p.scaleToFit (0.0f, 0.0f, 200.0f, 100.0f, false);
    return p;
}

Path sine()
{
    Path p;
    p.startNewSubPath (0.0f, 0.0f);

    // One full period in 20 steps of a tenth of pi, with amplitude 10. As y grows downwards on
    // screen, the first half lies below the middle: x 5 gives y 10, x 15 gives y -10.
    for (int x = 1; x <= 20; ++x)
        p.lineTo ((float) x, 10.0f * std::sin (iconPi * (float) x / 10.0f));

    // Empty sub-paths widen the box to 20 x 24 so the wave keeps its height when fitted.
    p.startNewSubPath (0.0f, 12.0f);
    // A sub-path of a single point has neither length nor area, so nothing is painted for it; it
    // only extends the path's bounds.
    p.startNewSubPath (0.0f, -12.0f);
    return p;
}

Path gear()
{
    Path p;
    p.startNewSubPath (10.0f, 0.0f);

    for (int i = 0; i < 10; ++i)
    {
        // Ten arcs of 36 degrees alternate between radius 10 and 7, which makes five teeth. Each
        // arc continues the current sub-path, so the jump in radius becomes the straight side of a
        // tooth; starting a new sub-path per arc would lose those sides.
        const auto radius = i % 2 == 0 ? 10.0f : 7.0f;
        p.addCentredArc (10.0f, 10.0f, radius, radius, 0.0f, (float) i * iconPi / 5.0f, (float) (i + 1) * iconPi / 5.0f);
    }

    p.closeSubPath();
    p.addEllipse (7.5f, 7.5f, 5.0f, 5.0f);
    return p;
}

Path highPass()
{
    Path p;
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (10.0f, 10.0f);
    p.cubicTo (15.0f, 10.0f, 20.0f, 0.0f, 25.0f, 0.0f);
    p.lineTo (40.0f, 0.0f);
    // Drops back to the baseline at y 10, so that the closing edge implied by a fill runs flat
    // along the bottom instead of cutting diagonally across the shape.
    p.lineTo (40.0f, 10.0f);
    return p;
}

Path bandPass()
{
    Path p;
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (5.0f, 10.0f);
    p.cubicTo (10.0f, 10.0f, 15.0f, 0.0f, 20.0f, 0.0f);
    p.cubicTo (25.0f, 0.0f, 30.0f, 10.0f, 35.0f, 10.0f);
    p.lineTo (40.0f, 10.0f);
    return p;
}

Path highShelf()
{
    Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (18.0f, 0.0f);
    p.cubicTo (20.0f, 0.0f, 20.0f, 10.0f, 22.0f, 10.0f);
    p.lineTo (40.0f, 10.0f);
    p.lineTo (40.0f, 0.0f);

    // The copy keeps the source fixed while p grows. Flipping y adds the lower half, so the
    // finished shape is symmetric about y 0: narrow on the left, and 10 to either side from x 22
    // on.
    const auto half = p;
    p.addPath (half, juce::AffineTransform::scale (1.0f, -1.0f));
    return p;
}

/** Horizontal across the 40-unit filter icons, transparent at both ends. */
juce::FillType filterGradient (Colour text, Colour inner)
{
    // The ends use the text colour at alpha 0 rather than transparent black, so the fade changes
    // only the opacity when inner is the same hue. Positions are path units: the stops at 0.05 and
    // 0.95 of the 38-unit span fall at x 2.9 and 37.1.
    juce::ColourGradient gradient (text.withAlpha (0.0f), 1.0f, 0.0f, text.withAlpha (0.0f), 39.0f, 0.0f, false);
    gradient.addColour (0.05, inner);
    gradient.addColour (0.95, inner);
    return gradient;
}
} // namespace

// Rewrites the existing drawables in place and neither creates nor replaces any, so a pointer to
// an icon stays good across rebuilds. It can be called again whenever the palette changes.
void StyleSheet::buildIcons()
{
    // The array has to be filled before this runs; otherwise the call does nothing. Below, the
    // indices are literals that cover 0 to 99 once each, so numIcons must be no less than 100.
    if (icons.size() != numIcons)
        return;

    // Icons drawn with these two follow the theme, while those with a named colour look the same
    // under each palette.
    const auto text = palette.text;
    const auto background = palette.background;
    const auto transparent = Colours::transparentBlack;
    // Our own generator: the shared one is not thread-safe, and web workers draw from it. Seeded by
    // the count of rebuilds, not the clock: every rebuild draws new values, and the same sequence of
    // rebuilds draws the same ones, so two runs of one program show the same icons.
    static std::atomic<juce::int64> rebuilds { 0 };
    // The first build is seeded with 1, the next with 2. The counter is static, so all sheets in
    // the process share it, and a call that returned at the size check above does not advance it.
    juce::Random random (++rebuilds);

    // Unset strokes stay at width 0 and unset fills at the framework's black.
    auto set = [this] (int index, const Path& path, juce::FillType stroke, float width, juce::FillType fill)
    {
        auto& icon = *icons[index];
        icon.setPath (path);
        icon.setStrokeFill (stroke);
        // Installs a plain stroke with default joints and caps. An icon that needs others must set
        // them after its call to set, or they are overwritten here.
        icon.setStrokeType (juce::PathStrokeType (width));
        icon.setFill (fill);
    };
    const juce::FillType none (transparent);
    const juce::FillType black (Colours::black);

    set (0, powerSymbol(), Colours::grey, 1.0f, transparent);
    set (1, powerSymbol(), Colours::gold, 1.0f, transparent);

    {
        Path p;
        polyline (p, { { 5, 0 }, { 0, 8 }, { 6, 8 }, { 0, 16 } }, true);
        set (2, p, Colours::lightblue, 2.0f, Colours::lightblue.withAlpha (0.3f));
    }
    {
        Path p;
        p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        set (3, p, Colours::darkred, 4.0f, Colours::darkred.withAlpha (0.5f));
        set (4, p, Colours::darkred, 4.0f, Colours::red);
    }
    {
        Path p;
        p.addEllipse (0.0f, 0.0f, 45.0f, 45.0f);
        set (5, p, Colours::lightblue.withAlpha (0.75f), 8.0f, Colours::blue.withAlpha (0.5f));
        set (6, p, Colours::lightblue, 8.0f, Colours::blue);
    }
    {
        Path p;
        // Only the top layer is closed. The two below are open lines, so the stroke leaves out
        // their upper edges, but the fill still closes each into a triangle.
        polyline (p, { { 10, 0 }, { 0, 5 }, { 10, 10 }, { 20, 5 } }, true);
        polyline (p, { { 0, 10 }, { 10, 15 }, { 20, 10 } }, false);
        polyline (p, { { 0, 15 }, { 10, 20 }, { 20, 15 } }, false);
        set (7, p, Colours::darkred, 2.0f, Colours::red.withAlpha (0.5f));
    }

    set (8, playTriangle(), Colours::green, 3.0f, Colours::darkgreen);

    {
        Path p;
        segment (p, 5.0f, 0.0f, 5.0f, 20.0f, 2.0f);
        segment (p, 15.0f, 0.0f, 15.0f, 20.0f, 2.0f);
        set (9, p, text, 5.0f, transparent);
    }

    set (10, playTriangle(), Colours::green, 3.0f, Colours::lightgreen);
    set (11, playTriangle(), Colours::lightgrey, 3.0f, transparent);

    {
        Path p;
        p.addEllipse (4.0f, 4.0f, 8.0f, 8.0f);
        p.addEllipse (0.0f, 0.0f, 16.0f, 16.0f);
        set (12, p, Colours::darkgoldenrod, 1.0f, Colours::goldenrod);
    }
    {
        Path p;
        p.addRectangle (0.0f, 0.0f, 16.0f, 16.0f);
        set (13, p, Colours::blue, 3.0f, Colours::darkblue);
        set (17, p, Colours::skyblue, 3.0f, Colours::blue);
    }
    {
        Path p;
        segment (p, 0.0f, 0.0f, 20.0f, 20.0f, 1.0f);
        segment (p, 0.0f, 20.0f, 20.0f, 0.0f, 1.0f);
        set (14, p, Colours::red, 3.0f, transparent);
    }
    {
        auto p = playTriangle();
        segment (p, 35.0f, 0.0f, 35.0f, 40.0f, 2.0f);
        set (15, p, Colours::green, 5.0f, transparent);
    }
    {
        Path p;
        p.addTriangle (40.0f, 0.0f, 40.0f, 40.0f, 5.0f, 20.0f);
        segment (p, 0.0f, 0.0f, 0.0f, 40.0f, 2.0f);
        set (16, p, Colours::green, 5.0f, transparent);
    }

    set (18, trayWithArrow ({ 5.0f, 7.0f, 5.0f, 0.0f }), Colours::white, 1.0f, transparent);

    // Kept in a variable because the turned arrows of 22 and 23 start from the same path.
    const auto download = trayWithArrow ({ 5.0f, 0.0f, 5.0f, 7.0f });
    set (19, download, Colours::white, 1.0f, transparent);

    {
        auto p = folderOutline();
        segment (p, 5.0f, 12.0f, 15.0f, 12.0f, 1.5f);
        segment (p, 10.0f, 7.0f, 10.0f, 17.0f, 1.5f);
        set (20, p, Colours::white, 1.5f, transparent);
    }
    {
        Path p;
        p.addEllipse (0.0f, 10.0f, 5.0f, 5.0f);
        p.addEllipse (20.0f, 0.0f, 5.0f, 5.0f);
        p.addEllipse (20.0f, 20.0f, 5.0f, 5.0f);
        // The links end on the circles' rims rather than their centres: (20, 2.5) is the left edge
        // of the upper circle, (2.5, 10) the top of the left one.
        polyline (p, { { 20, 2.5f }, { 2.5f, 10 }, { 20, 22.5f } }, false);
        set (21, p, text, 1.0f, background);
    }
    {
        // 23 turns 22's arrow once more, by half a turn.
        auto p = download;
        p.applyTransform (juce::AffineTransform::rotation (-iconPi / 2.0f, 5.0f, 5.0f));
        set (22, p, Colours::green, 0.0f, transparent);
        p.applyTransform (juce::AffineTransform::rotation (iconPi, 5.0f, 5.0f));
        set (23, p, Colours::yellowgreen, 0.0f, transparent);
    }
    {
        Path p;
        // A closed path of two points runs there and back and encloses no area, so the black fill
        // adds nothing and the 6-wide stroke alone makes the cross.
        polyline (p, { { 0, 0 }, { 25, 25 } }, true);
        polyline (p, { { 0, 25 }, { 25, 0 } }, true);
        set (24, p, text, 6.0f, black);
    }

    set (25, cycle(), Colours::darkgreen, 3.0f, transparent);
    set (26, cycle(), text, 3.0f, transparent);
    set (27, cycle(), Colours::yellowgreen, 3.0f, transparent);
    set (28, target(), Colours::white, 2.0f, transparent);
    set (29, target(), text, 2.0f, transparent);
    set (30, target(), Colours::yellowgreen, 2.0f, transparent);
    set (31, slashedCircle(), text, 4.0f, transparent);
    set (32, slashedCircle(), Colours::red, 3.0f, transparent);
    // The edge colour is read once, here, and copied into the icon. The black fill lies only
    // inside the 1-wide bands, where the stroke of 4 painted over it hides it.
    set (33, ramp(), findColour (edgeColorId), 4.0f, black);
    set (34, ramp(), Colours::goldenrod, 4.0f, black);

    {
        Path p;
        segment (p, 0.0f, 5.0f, 20.0f, 5.0f, 1.0f);
        segment (p, 20.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        segment (p, 0.0f, 0.0f, 5.0f, -3.0f, 1.0f);
        segment (p, 20.0f, 5.0f, 15.0f, 8.0f, 1.0f);
        // Gradient points are in path units. The shape ends near y 8 while the shading runs to 20,
        // so its lowest part reaches a brightness of only about 0.56, not 0.2.
        const juce::ColourGradient shading (Colours::grey.withBrightness (0.8f), 0.0f, 0.0f,
                                            Colours::grey.withBrightness (0.2f), 0.0f, 20.0f, false);
        set (35, p, shading, 1.0f, black);
    }

    set (36, chevrons (20.0f, 10.0f), text, 3.0f, black);
    set (37, chevrons (20.0f, 10.0f), Colours::lightblue, 3.0f, black);
    set (38, chevrons (0.0f, 10.0f), text, 3.0f, black);
    set (39, chevrons (0.0f, 10.0f), Colours::lightblue, 3.0f, black);

    {
        Path p;
        p.addRectangle (0.0f, 0.0f, 20.0f, 20.0f);
        p.addRectangle (5.0f, 5.0f, 10.0f, 10.0f);
        set (40, p, text, 1.0f, transparent);
    }

    set (41, list(), Colours::grey, 4.0f, transparent);
    set (42, list(), Colours::gold, 4.0f, transparent);

    {
        Path p;
        p.addRectangle (2.0f, 2.0f, 8.0f, 4.0f);
        p.addRectangle (2.0f, 8.0f, 8.0f, 4.0f);
        p.addRectangle (12.0f, 2.0f, 8.0f, 10.0f);
        set (43, p, none, 0.0f, black);
    }
    {
        Path p;

        // All five share one path and one fill, so overlaps merge without darkening. The short
        // bars bridge the one-unit gaps at x 9 to 10 and 14 to 15 down to y 7; below that the long
        // bars stand apart.
        for (auto r : { juce::Rectangle<float> (5, 0, 4, 12), { 10, 0, 4, 12 }, { 15, 0, 4, 12 },
                        { 8, 0, 3, 7 }, { 13, 0, 3, 7 } })
            p.addRectangle (r);

        set (44, p, none, 0.0f, black);
    }
    {
        Path p;

        for (float y : { 0.0f, 10.0f, 20.0f })
            segment (p, 0.0f, y, 25.0f, y, 4.0f);

        set (45, p, Colours::lightblue, 1.5f, transparent);
    }

    set (46, copies(), Colours::grey, 2.0f, Colours::grey.withAlpha (0.33f));
    set (47, copies(), Colours::lemonchiffon, 2.0f, Colours::lemonchiffon.withAlpha (0.5f));
    set (48, arrowUp(), Colours::white, 5.0f, transparent);

    {
        Path p;
        segment (p, 0.0f, 10.0f, 10.0f, 10.0f, 1.0f);
        p.addTriangle (10.0f, 5.0f, 15.0f, 10.0f, 10.0f, 15.0f);
        set (49, p, Colours::white, 5.0f, transparent);
    }

    set (50, arrowUp(), Colours::goldenrod, 5.0f, transparent);
    set (51, arrowDown(), Colours::white, 5.0f, transparent);
    set (52, arrowDown(), Colours::goldenrod, 5.0f, transparent);
    set (53, house(), Colours::lightblue, 2.0f, Colours::lightblue.withAlpha (0.3f));
    set (54, house(), Colours::gold, 5.0f, Colours::gold.withAlpha (0.3f));

    {
        Path p;
        p.addStar ({ 10.0f, 10.0f }, 7, 5.0f, 10.0f, 0.0f);
        set (55, p, Colours::lightblue, 2.0f, transparent);
    }
    {
        Path p;
        p.addRectangle (0.0f, 0.0f, 8.0f, 15.0f);
        p.addRectangle (8.0f, 0.0f, 8.0f, 15.0f);
        p.addRectangle (16.0f, 0.0f, 8.0f, 15.0f);
        // The short bars straddle the borders between the rectangles at x 8 and 16, reaching 2
        // units into each neighbour.
        segment (p, 8.0f, 0.0f, 8.0f, 6.0f, 4.0f);
        segment (p, 16.0f, 0.0f, 16.0f, 6.0f, 4.0f);
        set (56, p, Colours::lightgreen, 1.0f, transparent);
    }
    {
        Path p;
        polyline (p, { { 2.5f, 3 }, { 0, 3 }, { 0, 7 }, { 2.5f, 7 }, { 6, 10 }, { 6, 0 } }, true);
        set (57, p, Colours::salmon, 1.5f, Colours::salmon.withBrightness (0.5f));
    }
    {
        Path p;
        p.addRoundedRectangle (0.0f, 0.0f, 15.0f, 15.0f, 2.0f);

        for (float v : { 5.0f, 10.0f })
        {
            // The grid lines stop at 2 and 13, two units short of the 15-unit frame, so they do
            // not touch its border.
            segment (p, v, 2.0f, v, 13.0f, 0.5f);
            segment (p, 2.0f, v, 13.0f, v, 0.5f);
        }

        set (58, p, Colours::lightgrey, 1.0f, transparent);
    }
    {
        Path p;
        segment (p, 10.0f, 5.0f, 10.0f, 15.0f, 1.0f);
        segment (p, 5.0f, 10.0f, 15.0f, 10.0f, 1.0f);
        // Empty sub-paths make the box 20 x 20: the plus draws at half size in the middle.
        p.startNewSubPath (0.0f, 0.0f);
        p.startNewSubPath (20.0f, 20.0f);
        set (59, p, text, 0.0f, text);
    }
    {
        Path p;
        segment (p, 0.0f, 0.0f, 10.0f, 10.0f, 2.0f);
        segment (p, 0.0f, 10.0f, 10.0f, 0.0f, 2.0f);
        set (60, p, Colours::lightblue, 2.0f, transparent);
    }
    {
        Path p;
        p.addArrow ({ 20.0f, 0.0f, 0.0f, 20.0f }, 6.0f, 6.0f, 6.0f);
        segment (p, 15.0f, 3.0f, 17.0f, 6.0f, 2.0f);
        set (61, p, Colours::yellow, 2.0f, transparent);
    }

    set (62, folderOutline(), Colours::white, 1.5f, transparent);

    {
        Path p;
        polyline (p, { { 0, 0 }, { 6, 0 }, { 6, 4 }, { 10, 4 }, { 10, 12 }, { 0, 12 }, { 0, 0 } }, true);
        // Almost no width, so the fold comes out as thin as the outline's own stroke of 1; a band
        // of 1 would look twice as heavy.
        segment (p, 6.0f, 0.0f, 10.0f, 4.0f, 0.0005f);
        set (63, p, Colours::white, 1.0f, transparent);
    }
    {
        Path p;
        polyline (p, { { 10, 0 }, { 13, 2 }, { 16, 20 }, { 13, 22 }, { 7, 22 }, { 4, 20 }, { 7, 2 } }, true);
        polyline (p, { { 10, 16 }, { 2, 2 } }, true);
        set (64, p, Colours::gold, 1.33f, Colours::gold.withAlpha (0.5f));
    }

    set (65, faders (random), Colours::silver, 1.2f, transparent);

    {
        Path p;
        p.addRectangle (0.0f, 12.0f, 20.0f, 20.0f);
        // The last argument starts a sub-path of its own. Without it a straight line would join
        // the rectangle to the start of the arc.
        p.addArc (2.0f, 0.0f, 16.0f, 16.0f, -iconPi / 2.0f, iconPi / 2.0f, true);
        set (66, p, Colours::gold, 2.0f, Colours::gold.withAlpha (0.5f));
    }
    {
        Path p;
        polyline (p, { { 8, 2 }, { 6, 0 }, { 14, 0 }, { 12, 2 }, { 14, 7 }, { 16, 14 }, { 4, 14 }, { 4, 12 } }, true);
        segment (p, 10.0f, 14.0f, 10.0f, 20.0f, 2.0f);
        // Tilts everything added so far by 30 degrees clockwise about (10, 10), so it has to
        // follow the last piece of the shape.
        p.applyTransform (juce::AffineTransform::rotation (0.5236f, 10.0f, 10.0f));
        set (67, p, Colours::white, 1.5f, transparent);
    }
    {
        Path p;
        p.addEllipse (0.0f, 0.0f, 15.0f, 15.0f);
        set (68, p, none, 0.0f, Colours::white);
    }
    {
        Path p;
        segment (p, 0.0f, 0.0f, 15.0f, 0.0f, 2.0f);
        p.addArrow ({ 7.5f, 2.0f, 7.5f, 12.0f }, 1.0f, 5.0f, 5.0f);
        set (69, p, Colours::white, 0.0f, Colours::white);
    }
    {
        Path p;
        p.addArrow ({ 7.5f, 7.5f, 15.0f, 7.5f }, 1.0f, 4.0f, 4.0f);
        p.addArrow ({ 7.5f, 7.5f, 0.0f, 7.5f }, 1.0f, 4.0f, 4.0f);
        set (70, p, Colours::white, 0.0f, Colours::white);
    }
    {
        Path p;
        p.addArrow ({ 7.5f, 7.5f, 7.5f, 0.0f }, 1.0f, 4.0f, 4.0f);
        p.addArrow ({ 7.5f, 7.5f, 7.5f, 15.0f }, 1.0f, 4.0f, 4.0f);
        set (71, p, Colours::white, 0.0f, Colours::white);
    }
    {
        Path p;
        p.addEllipse (0.0f, 10.0f, 6.0f, 4.0f);
        segment (p, 6.0f, 12.0f, 6.0f, 0.0f, 1.0f);
        segment (p, 6.0f, 0.0f, 12.0f, 2.0f, 2.0f);
        set (72, p, Colours::white, 0.0f, Colours::white);
    }
    {
        Path p;
        p.addEllipse (0.0f, 0.0f, 15.0f, 15.0f);
        set (73, p, Colours::white, 2.0f, transparent);
    }
    {
        // The sheet's own face: while its constructor runs it is not yet the default look and feel.
        Path p;
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (typefaces->regular).withHeight (25.0f), "$", 0.0f, 0.0f);
        // Turns the glyph into outlines, after which the icon no longer depends on the font. The
        // typefaces must be loaded before this point.
        glyphs.createPath (p);
        set (74, p, Colours::green, 0.0f, Colours::green);
    }
    {
        Path p;
        segment (p, 0.0f, 5.0f, 5.0f, 10.0f, 2.0f);
        segment (p, 5.0f, 10.0f, 10.0f, 0.0f, 2.0f);
        set (75, p, Colours::green, 0.0f, Colours::green);
    }

    set (76, magnifier(), Colours::white, 1.0f, transparent);

    {
        auto p = magnifier();
        // The plus spans 2 to 8 both ways, centred on the lens at (5, 5). Like the handle, its
        // lines have no width and rely on the stroke.
        polyline (p, { { 5, 2 }, { 5, 8 } }, false);
        polyline (p, { { 2, 5 }, { 8, 5 } }, false);
        set (77, p, Colours::white, 1.0f, transparent);
    }
    {
        Path p;
        // These points run anticlockwise, whereas addEllipse runs clockwise. Under the path's
        // non-zero winding the two cancel inside the lens and leave a hole. Listing the body's
        // points the other way round would fill the lens in, and with no stroke it would vanish.
        polyline (p, { { 0, 0 }, { 0, 30 }, { 50, 30 }, { 50, 0 }, { 40, 0 }, { 35, -10 }, { 15, -10 }, { 10, 0 }, { 0, 0 } },
                  true);
        p.addEllipse (15.0f, 5.0f, 20.0f, 20.0f);
        set (78, p, none, 0.0f, Colours::deepskyblue.withSaturation (0.6f));
    }
    {
        Path p;
        p.startNewSubPath (5.0f, 20.0f);
        // The three arcs continue one sub-path, so straight lines bridge them into a single
        // outline: up the left side, over the top, then down the right. The third starts at
        // 6.47168, just past a full turn and so just right of its top, and ends at its bottom;
        // closing draws the flat base along y 20.
        p.addArc (0.0f, 11.0f, 7.0f, 9.0f, -iconPi, 0.0f);
        p.addArc (7.0f, 5.0f, 10.0f, 9.0f, -0.6f * iconPi, iconPi / 2.0f);
        p.addArc (17.0f, 10.0f, 7.0f, 10.0f, 6.47168f, 3.0f * iconPi);
        p.closeSubPath();
        set (79, p, Colours::beige, 2.0f, Colours::beige.withAlpha (0.6f));
    }
    {
        Path p;
        polyline (p, { { 0, 0 }, { 0, 17 }, { 14, 20 }, { 14, 3 } }, true);
        segment (p, 3.0f, 0.0f, 18.0f, 3.0f, 1.0f);
        segment (p, 18.0f, 3.0f, 18.0f, 17.0f, 1.0f);
        set (80, p, Colours::white, 1.0f, transparent);
    }
    {
        Path p;
        p.addEllipse (3.0f, 1.0f, 6.0f, 7.0f);
        p.addArc (0.0f, 10.0f, 10.0f, 12.0f, -iconPi / 2.0f, iconPi / 2.0f, true);
        set (81, p, Colours::lightgrey, 1.0f, Colours::grey.withAlpha (0.5f));
    }
    {
        Path p;
        polyline (p, { { 0, 10 }, { 2.5f, 0 }, { 6, 5 }, { 10, 5 }, { 15, 10 } }, false);
        set (82, p, Colours::orange, 1.0f, transparent);
    }
    {
        Path p;

        for (float x : { 5.0f, 12.0f, 19.0f, 26.0f })
            segment (p, x, 0.0f, x, 15.0f, 1.0f);

        segment (p, 3.0f, 5.0f, 7.0f, 5.0f, 4.0f);
        segment (p, 10.0f, 13.0f, 14.0f, 13.0f, 4.0f);
        segment (p, 17.0f, 8.0f, 21.0f, 8.0f, 4.0f);
        segment (p, 24.0f, 10.0f, 28.0f, 10.0f, 4.0f);
        set (83, p, Colours::lightgrey, 2.0f, transparent);
    }

    // Uses the generator after the fader icon has taken its four numbers, so swapping the two or
    // changing the number of faders alters both pictures. With no stroke, only the filled area
    // shows.
    set (84, noise (random), none, 0.0f, black);
    set (85, sine(), Colours::white, 1.5f, transparent);

    {
        Path p;
        p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        // The gradient runs corner to corner in path units and serves both stroke and fill, so the
        // outline blends into the square.
        const juce::ColourGradient redToBlue (Colours::red, 0.0f, 0.0f, Colours::blue, 10.0f, 10.0f, false);
        set (86, p, redToBlue, 2.0f, redToBlue);
    }

    set (87, gear(), Colours::grey, 1.2f, Colours::grey.withAlpha (0.6f));

    {
        Path p;
        p.addArc (0.0f, 5.0f, 10.0f, 10.0f, 3.0f * iconPi / 4.0f, 7.0f * iconPi / 4.0f, true);
        p.addArc (5.0f, 0.0f, 10.0f, 10.0f, -iconPi / 4.0f, 3.0f * iconPi / 4.0f, true);
        segment (p, 5.0f, 10.0f, 10.0f, 5.0f, 2.0f);
        set (88, p, Colours::lightblue.withMultipliedBrightness (1.2f), 1.75f, transparent);
        // Rounds the joints and the open ends of the arcs. It must come after set, which has just
        // installed the plain stroke.
        icons[88]->setStrokeType ({ 1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    }
    {
        Path p;
        // Ends at 2.5 pi, the same place as pi / 2 on the right-hand side, written past a full
        // turn so that the arc sweeps 1.7 pi clockwise. The triangle's base is centred on that end
        // at (20, 10), and its tip points on down.
        p.addArc (0.0f, 0.0f, 20.0f, 20.0f, 0.8f * iconPi, 2.5f * iconPi, true);
        polyline (p, { { 17, 10 }, { 20, 16 }, { 23, 10 } }, true);
        set (89, p, Colours::lightgreen, 4.0f, transparent);
    }
    {
        Path p;
        // In each bar y and height add up to 10, which keeps them on a common baseline; a changed
        // height needs its y changed to match.
        p.addRectangle (0.0f, 5.0f, 2.0f, 5.0f);
        p.addRectangle (2.0f, 2.0f, 2.0f, 8.0f);
        p.addRectangle (4.0f, 3.0f, 2.0f, 7.0f);
        p.addRectangle (6.0f, 6.0f, 2.0f, 4.0f);
        set (90, p, Colours::lightgreen, 1.0f, Colours::green);
    }
    {
        Path p;
        polyline (p, { { 0, 10 }, { 2, 6 }, { 4, 8 }, { 6, 4 }, { 8, 2 }, { 10, 5 }, { 12, 3 }, { 14, 8 }, { 16, 10 } },
                  false);
        set (91, p, Colours::lightgrey.withAlpha (0.8f), 1.0f, transparent);
    }
    {
        Path p;
        polyline (p, { { 0, 12 }, { 4, 6 }, { 8, 8 }, { 12, 2 } }, false);
        // The dots are centred on the line's two inner corners, (4, 6) and (8, 8), so moving a
        // corner means moving its dot.
        p.addEllipse (3.0f, 5.0f, 2.0f, 2.0f);
        p.addEllipse (7.0f, 7.0f, 2.0f, 2.0f);
        set (92, p, Colours::lightblue, 1.0f, transparent);
    }

    // The filter shapes, several derived from each other as they are built.
    const auto gradientA = filterGradient (text, text);
    const auto gradientB = filterGradient (text, text.withAlpha (0.33f));
    auto filterIcon = [&] (int index, const Path& p) { set (index, p, gradientA, 1.0f, gradientB); };

    const auto hp = highPass();
    const auto bp = bandPass();
    auto notchPath = bp;
    // Maps y to 20 - y, which leaves the baseline at 10 and sends the hump's top from 0 to 20, so
    // the band-pass hump becomes a dip.
    notchPath.applyTransform (juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 20.0f));
    auto lp = hp;
    // Maps x to 40 - x, mirroring the high-pass curve left to right, and moves it up by 5: (25, 0)
    // goes to (15, -5).
    lp.applyTransform (juce::AffineTransform (-1.0f, 0.0f, 40.0f, 0.0f, 1.0f, -5.0f));
    const auto hs = highShelf();
    auto ls = hs;
    // Half a turn about (20, 0) flips both axes, but the shape is symmetric about y 0, so the
    // effect is a left-to-right mirror with the wide part now on the left.
    ls.applyTransform (juce::AffineTransform::rotation (iconPi, 20.0f, 0.0f));
    auto peak = bp;
    // The hump and its mirrored dip meet on the shared baseline at y 10, giving a shape that
    // bulges both ways. This relies on the flip above keeping that baseline in place.
    peak.addPath (notchPath);

    filterIcon (94, hp);
    filterIcon (93, lp);
    filterIcon (95, bp);
    filterIcon (96, notchPath);
    filterIcon (98, hs);
    filterIcon (97, ls);
    filterIcon (99, peak);
}
