/*
 * Draws a box room by casting rays from an eye just inside its near wall. RoomPicture::render
 * checks the sizes and builds a RoomDrawing, whose constructor derives the camera, light colours,
 * lamps and sun from the RoomSpec; draw then averages several rays per pixel. For each ray, trace
 * finds the face it hits, lookAt gives that point's colour and glow, and lightAt and cornerShadow
 * give the light on it. Colours stay in linear light until toDisplay converts the averaged pixel.
 * Patterns come from hashes of seed and position, so equal input gives an equal picture.
 */
#include "content/RoomPicture.h"

#include "core/AtomicFileWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using Material = RoomSpec::Material;
using LightKind = RoomSpec::Light::Kind;

/** A colour in linear light. */
struct Shade
{
    // Channels may exceed 1: a lamp at full level gives off 4 in red, which toDisplay brings back
    // into range.
    double r = 0, g = 0, b = 0;

    Shade operator+ (const Shade& o) const { return { r + o.r, g + o.g, b + o.b }; }
    Shade operator* (const Shade& o) const { return { r * o.r, g * o.g, b * o.b }; }
    Shade operator* (double k) const { return { r * k, g * k, b * k }; }
};

// k = 0 gives a and k = 1 gives b; k is not clamped, so callers keep it within 0 to 1.
Shade mixShades (const Shade& a, const Shade& b, double k)
{
    return a * (1.0 - k) + b * k;
}

/** An sRGB colour written as 0xRRGGBB, in linear light. */
Shade linearOf (juce::uint32 rgb)
{
    // Asked for several times a ray: the 256 levels are converted once.
    static const auto levels = []
    {
        std::array<double, 256> table {};

        // A plain power of 2.2 stands in for the sRGB curve, and toDisplay uses its inverse. Level
        // 128 becomes about 0.22.
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = std::pow ((double) i / 255.0, 2.2);

        return table;
    }();

    return { levels[(rgb >> 16) & 0xff], levels[(rgb >> 8) & 0xff], levels[rgb & 0xff] };
}

// A position or direction in the view's own axes. Which of the room's x and y becomes s or l is
// settled in RoomDrawing's constructor. normalised needs a vector that is not zero.
struct Vec
{
    double s = 0, l = 0, z = 0; // across the view, along it, up

    Vec operator+ (const Vec& o) const { return { s + o.s, l + o.l, z + o.z }; }
    Vec operator- (const Vec& o) const { return { s - o.s, l - o.l, z - o.z }; }
    Vec operator* (double k) const { return { s * k, l * k, z * k }; }
    double dot (const Vec& o) const { return s * o.s + l * o.l + z * o.z; }
    double length() const { return std::sqrt (dot (*this)); }
    Vec normalised() const { return *this * (1.0 / length()); }
};

//==============================================================================
// Noise that depends only on the room's seed and the position, so a room always looks the same.
juce::uint32 mixBits (juce::uint64 x)
{
    // Each shift brings high bits down to where the next multiplication spreads them, so
    // neighbouring cells get unrelated values.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return (juce::uint32) x;
}

// A fixed pseudo-random value from 0 up to but not including 1 for a cell. The casts to unsigned
// make negative cells wrap in a defined way, and the separate multipliers keep cell (1, 2) apart
// from (2, 1).
double cellHash (juce::int64 seed, juce::int64 a, juce::int64 b)
{
    const auto bits = mixBits ((juce::uint64) seed * 0x9e3779b97f4a7c15ULL ^ (juce::uint64) a * 0x632be59bd9b4e019ULL
                               ^ (juce::uint64) b * 0x85ebca77c2b2ae63ULL);
    return (double) bits / 4294967296.0;
}

double smoothNoise (juce::int64 seed, double x, double y)
{
    const auto fx = std::floor (x), fy = std::floor (y);
    const auto ix = (juce::int64) fx, iy = (juce::int64) fy;
    const auto smooth = [] (double t) { return t * t * (3.0 - 2.0 * t); };
    const auto tx = smooth (x - fx), ty = smooth (y - fy);

    const auto top = cellHash (seed, ix, iy) * (1.0 - tx) + cellHash (seed, ix + 1, iy) * tx;
    const auto bottom = cellHash (seed, ix, iy + 1) * (1.0 - tx) + cellHash (seed, ix + 1, iy + 1) * tx;
    return top * (1.0 - ty) + bottom * ty;
}

/** Three octaves around 0.5. */
double layeredNoise (juce::int64 seed, double x, double y)
{
    // The weights add up to 1, which keeps the result within 0 to 1. The scales are not whole
    // numbers, so the octaves' cell edges seldom coincide.
    return 0.55 * smoothNoise (seed, x, y) + 0.3 * smoothNoise (seed + 1, 2.1 * x, 2.1 * y)
         + 0.15 * smoothNoise (seed + 2, 4.3 * x, 4.3 * y);
}

/** How much of a pattern whose features are featureMetres apart still shows at a pixel that covers
    footprintMetres: fine patterns far away blend into their average instead of shimmering. */
double detailAt (double footprintMetres, double featureMetres)
{
    // Full detail up to 0.24 of the feature size, none from 0.64. Brick courses of 75 mm therefore
    // fade out as the footprint grows from 18 to 48 mm.
    return std::clamp (1.6 - 2.5 * footprintMetres / featureMetres, 0.0, 1.0);
}

/** Whether a point lies on a line of a grid of the given pitch, the line being width wide. */
bool onGridLine (double coordinate, double pitch, double width)
{
    // The line starts at each multiple of the pitch instead of being centred on it: with pitch 3
    // and width 0.02, 6.01 is on the line and 5.99 is not.
    const auto phase = coordinate / pitch - std::floor (coordinate / pitch);
    return phase * pitch < width;
}

//==============================================================================
enum Surface
{
    // The numeric value of a face goes into the pattern seed in lookAt, so reordering these
    // changes how existing rooms look.
    leftWall,
    rightWall,
    farWall,
    floorSurface,
    ceilingSurface
};

/** What a surface point looks like before it is lit, and what it gives off itself. */
struct Look
{
    Shade albedo;
    Shade emission;
};

// Holds everything that is the same for each ray of one picture. The constructor works it out once
// and draw only reads it. The room is kept by reference, so it must outlive the drawing.
class RoomDrawing
{
public:
    // The number of rays per pixel, and so the time to draw, grows with the square of this. trace
    // also narrows the footprint by it.
    static constexpr int samplesPerSide = 2; // each pixel averages a grid of rays

    RoomDrawing (const RoomSpec& room, int w, int h, RoomPicture::View view)
        : spec (room), width (w), height (h)
    {
        // The view runs along the room's longer side.
        const bool alongDepth = room.depth >= room.width;
        // A room 10 m wide and 8 m deep is seen along its width: length 10, span 8.
        length = alongDepth ? room.depth : room.width;
        span = alongDepth ? room.width : room.depth;
        roomHeight = room.height;

        const bool raised = view == RoomPicture::View::raised;
        // trace relies on the eye being strictly inside the box, so its distance from the near
        // wall shrinks in very short rooms. In a 3 m high room the eye stands at 1.5 m, or at 1.86
        // m when raised.
        eye = { span * 0.5, std::min (0.15, 0.3 * length), raised ? std::max (0.5 * roomHeight, std::min (0.62 * roomHeight, roomHeight - 0.3))
                                            : std::min (1.6, 0.5 * roomHeight) };
        const auto pitch = raised ? -0.2 : 0.0;
        // The raised view tilts down by 0.2 radians, about 11 degrees. forward and up stay
        // perpendicular and of unit length.
        forward = { 0.0, std::cos (pitch), std::sin (pitch) };
        up = { 0.0, -std::sin (pitch), std::cos (pitch) };

        const auto halfFieldOfView = juce::degreesToRadians (raised ? 40.0 : 42.0);
        // The distance in pixels from the eye to the image plane. The angle covers half the width,
        // so 920 pixels at 42 degrees give about 511.
        focal = (double) width * 0.5 / std::tan (halfFieldOfView);

        const auto warmth = std::clamp (room.light.warmth, 0.0, 1.0);
        level = std::clamp (room.light.level, 0.0, 1.0);
        lampColour = mixShades ({ 0.80, 0.88, 1.0 }, { 1.0, 0.60, 0.26 }, warmth);
        dayColour = mixShades ({ 0.86, 0.93, 1.0 }, { 1.0, 0.82, 0.58 }, warmth);
        // Needs lampColour and dayColour, so it comes after both.
        fillColour = mixShades ({ 1.0, 1.0, 1.0 }, room.light.kind == LightKind::lamps ? lampColour : dayColour, 0.6);

        // About one lamp per 4.5 m and at least two: a 10 m room gets lamps at 2.5 and 7.5 m.
        const auto lamps = std::max (2, (int) std::lround (length / 4.5));
        const auto lampHeight = std::max (roomHeight - 0.35, 0.5 * roomHeight);
        // Light falls with the square of the distance, so the power grows with the square of the
        // height and a tall room's floor is lit about as well as a low one's.
        lampPower = 1.3 * level * lampHeight * lampHeight;

        for (int i = 0; i < lamps; ++i)
            lampPositions.push_back ({ span * 0.5, ((double) i + 0.5) * length / (double) lamps, lampHeight });

        // Points from the room towards the sun. For windows, s is negative because they are in the
        // left wall. sunReaches divides by s or z, so these must not be zero.
        sunDirection = room.light.kind == LightKind::windows ? Vec { -0.62, 0.3, 0.72 }.normalised()
                                                              : Vec { 0.25, 0.35, 0.9 }.normalised();
    }

    juce::Image draw() const
    {
        // The image is not cleared first, since the loops write each pixel.
        juce::Image image (juce::Image::RGB, width, height, false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                Shade sum;

                for (int j = 0; j < samplesPerSide; ++j)
                    for (int i = 0; i < samplesPerSide; ++i)
                        sum = sum + trace ((double) x + ((double) i + 0.5) / samplesPerSide,
                                           (double) y + ((double) j + 0.5) / samplesPerSide);

                // The average is taken in linear light, before the curved mapping to screen
                // levels; averaging afterwards would give edges a different brightness.
                const auto shown = toDisplay (sum * (1.0 / (samplesPerSide * samplesPerSide)));
                // The cast matches the RGB format the image was created with; another format would
                // need another pixel type.
                auto* pixel = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));
                pixel->setARGB (255, shown.getRed(), shown.getGreen(), shown.getBlue());
            }
        }

        return image;
    }

private:
    Shade trace (double px, double py) const
    {
        const auto sx = (px - 0.5 * width) / focal;
        // Pixel rows count downwards while z points up, hence the reversed difference.
        const auto sz = (0.5 * height - py) / focal;

        const auto direction = Vec { sx, 0.0, 0.0 } + forward + up * sz;

        // From inside the box every ray leaves through exactly one face (the near wall is behind).
        auto t = std::numeric_limits<double>::max();
        auto surface = farWall;

        const auto consider = [&] (double d, double from, double low, double high, Surface lowFace, Surface highFace)
        {
            // Along each axis only the face the ray is heading for can be hit, and the nearest of
            // the three wins. From s = 4 with d = 0.5 and the wall at 8, t is 8. The thresholds
            // leave out rays that run almost parallel to the faces.
            if (d > 1.0e-9 && (high - from) / d < t) { t = (high - from) / d; surface = highFace; }
            if (d < -1.0e-9 && (low - from) / d < t) { t = (low - from) / d; surface = lowFace; }
        };

        consider (direction.s, eye.s, 0.0, span, leftWall, rightWall);
        // The near wall has no face of its own, so farWall is passed for both ends.
        consider (direction.l, eye.l, 0.0, length, farWall, farWall);
        consider (direction.z, eye.z, 0.0, roomHeight, floorSurface, ceilingSurface);

        const auto point = eye + direction * t;
        // direction is not of unit length, so t alone is not a distance in metres.
        const auto distance = (direction * t).length();
        // The size of a pixel on the surface: head-on at 10 m with a focal length of 511 it is
        // about 20 mm. A slanting view stretches it, at most fivefold.
        const auto footprint = distance / focal / std::max (0.2, std::abs (direction.normalised().dot (normalOf (surface))));

        const auto look = lookAt (surface, point, footprint / samplesPerSide);
        // Corner shadow dims reflected light only; lamps and sky keep their full glow.
        const auto lit = look.albedo * (lightAt (surface, point) * cornerShadow (surface, point)) + look.emission;

        // A faint haze of the room's own light in the distance.
        const auto clear = std::exp (-distance * 0.012);
        // At 10 m, exp (-0.12) leaves 89 percent of the surface's light and the haze makes up the
        // rest.
        return lit * clear + fillColour * (0.05 * level * (1.0 - clear));
    }

    // Normals point into the room; lightAt needs this, as it drops light that arrives from behind
    // a face.
    static Vec normalOf (Surface surface)
    {
        switch (surface)
        {
            case leftWall: return { 1, 0, 0 };
            case rightWall: return { -1, 0, 0 };
            case farWall: return { 0, -1, 0 };
            case floorSurface: return { 0, 0, 1 };
            case ceilingSurface: return { 0, 0, -1 };
        }

        return { 0, 0, 1 };
    }

    Material materialOf (Surface surface) const
    {
        if (surface == floorSurface)
            return spec.surfaces.floor;

        if (surface == ceilingSurface)
            return spec.surfaces.ceiling;

        return spec.surfaces.walls;
    }

    /** The surface's own two coordinates in metres: along and up a wall, across and along a floor. */
    static std::pair<double, double> surfaceCoordinates (Surface surface, const Vec& p)
    {
        // Walls have height as their second coordinate, so courses of brick and stone run level.
        switch (surface)
        {
            case leftWall:
            case rightWall: return { p.l, p.z };
            case farWall: return { p.s, p.z };
            case floorSurface:
            case ceilingSurface: return { p.s, p.l };
        }

        return { p.s, p.l };
    }

    bool isWindow (double along, double up) const
    {
        if (spec.light.kind != LightKind::windows)
            return false;

        const auto bayPitch = 3.0;
        const auto phase = along - bayPitch * std::floor (along / bayPitch);
        // In a 3 m high room the sill is at 0.9 m and the head at 2.65 m. Low rooms still get an
        // opening at least 0.6 m tall.
        const auto sill = std::min (0.9, 0.3 * roomHeight), head = std::max (sill + 0.6, std::min (roomHeight - 0.35, 2.7));
        // Each 3 m bay has an opening from 0.8 to 2.2 m. The glazing bars count as wall, so they
        // are drawn as such and also cast shadows through sunReaches.
        return along > 0.8 && along < length - 0.6 && phase > 0.8 && phase < 2.2 && up > sill && up < head
            && ! onGridLine (phase - 0.8, 0.7, 0.04) && ! onGridLine (up - sill, 0.6, 0.04);
    }

    Shade skyAt (double upFraction) const
    {
        if (spec.light.kind == LightKind::lamps)
            return linearOf (0x1b2333) * 0.6; // night behind the glass

        // Pale near the horizon and bluer higher up, with a brightness from 0.6 to 2.0 as the
        // light level rises.
        return mixShades (linearOf (0xd6e6f2), linearOf (0x6fa3d6), std::clamp (upFraction, 0.0, 1.0)) * (0.6 + 1.4 * level);
    }

    Look lookAt (Surface surface, const Vec& p, double footprint) const
    {
        const auto [u, v] = surfaceCoordinates (surface, p);
        // Gives each face patterns of its own. The step is far larger than the small seed offsets
        // used below, so faces do not share noise layers.
        const auto seed = spec.seed + (juce::int64) surface * 7919;
        const auto detail = [footprint] (double feature) { return detailAt (footprint, feature); };

        // Windows are tested before the material, so they replace whatever the wall is made of.
        if (surface == leftWall && isWindow (p.l, p.z))
            return { linearOf (0x202428), skyAt (p.z / roomHeight) };

        if (surface == ceilingSurface && spec.light.kind == LightKind::lamps)
            for (const auto& lamp : lampPositions)
                if (juce::square (p.s - lamp.s) + juce::square (p.l - lamp.l) < 0.2 * 0.2)
                    return { {}, lampColour * (2.0 + 2.0 * level) };

        switch (materialOf (surface))
        {
            case Material::plaster:
            {
                const auto base = linearOf (0xd6cfc0) * (0.94 + 0.1 * layeredNoise (seed, u * 1.5, v * 1.5));
                return { base, {} };
            }

            case Material::concrete:
            {
                const auto stain = layeredNoise (seed, u * 0.7, v * 0.7);
                const auto grain = smoothNoise (seed + 5, u * 9.0, v * 9.0);
                // The grain is centred on zero, so fading it out far away does not shift the
                // average brightness.
                auto base = linearOf (0x8f8c85) * (0.78 + 0.3 * stain + 0.12 * (grain - 0.5) * detail (0.1));
                // Saw cuts in a slab; the marks of the formwork's boards on walls and ceilings.
                const auto slab = surface == floorSurface;
                const auto joints = slab ? onGridLine (u, 3.0, 0.02) || onGridLine (v, 3.0, 0.02)
                                         : onGridLine (u, 1.2, 0.015) || onGridLine (v, 0.6, 0.015);
                const auto d = detail (0.6);
                // Far away, joint and slab both tend to 0.99, the average. Halfway through the
                // fade a joint has 0.5 * 0.62 + 0.5 * 0.99 = 0.805.
                return { base * (d * (joints ? 0.62 : 1.0) + (1.0 - d) * 0.99), {} };
            }

            case Material::brick:
            {
                constexpr double course = 0.075, brick = 0.225, mortar = 0.011;
                const auto row = std::floor (v / course);
                // Odd rows are shifted by half a brick: at v = 0.1 the row is 1 and the shift
                // 0.1125 m.
                const auto shifted = u + ((juce::int64) row % 2 == 0 ? 0.0 : brick * 0.5);
                const auto column = std::floor (shifted / brick);
                const auto inMortar = v - row * course < mortar || shifted - column * brick < mortar;

                // Both hashes take the brick's row and column, so a brick has one tone all over.
                // Squaring burnt makes dark bricks rarer: 0.5 counts as 0.25.
                const auto tone = cellHash (seed, (juce::int64) row, (juce::int64) column);
                const auto burnt = cellHash (seed + 3, (juce::int64) row, (juce::int64) column);
                const auto brickShade = mixShades (linearOf (0x8d3f27), linearOf (0x5e2a1c), burnt * burnt) * (0.8 + 0.4 * tone)
                                      * (0.9 + 0.2 * layeredNoise (seed, u * 0.4, v * 0.4));
                const auto mortarShade = linearOf (0x9c968a);
                const auto average = mixShades (linearOf (0x7a3a26), mortarShade, 0.2);
                // Once the courses are too fine to show, brick and mortar both become the average,
                // which prevents shimmer.
                return { mixShades (average, inMortar ? mortarShade : brickShade, detail (course)), {} };
            }

            case Material::stone:
            {
                constexpr double course = 0.34, mortar = 0.022;
                const auto row = std::floor (v / course);
                // Each row draws its own block length, 0.45 to 0.75 m, and its own shift, so the
                // upright joints do not line up from row to row.
                const auto blockLength = 0.45 + 0.3 * cellHash (seed, (juce::int64) row, 0);
                const auto shifted = u + cellHash (seed, (juce::int64) row, 1) * blockLength;
                const auto column = std::floor (shifted / blockLength);
                const auto inMortar = v - row * course < mortar || shifted - column * blockLength < mortar;

                const auto tone = cellHash (seed + 4, (juce::int64) row, (juce::int64) column);
                const auto blockShade = mixShades (linearOf (0x8a8275), linearOf (0x6d6a62), tone)
                                      * (0.82 + 0.36 * layeredNoise (seed, u * 3.0, v * 3.0));
                const auto mortarShade = linearOf (0x4e4a44);
                const auto average = mixShades (linearOf (0x7c766b), mortarShade, 0.1);
                return { mixShades (average, inMortar ? mortarShade : blockShade, detail (course)), {} };
            }

            case Material::timber:
            {
                // Boards run along a wall and along the room's length on the floor and ceiling.
                const bool horizontal = surface == floorSurface || surface == ceilingSurface;
                const auto across = horizontal ? p.s : v;
                const auto along = horizontal ? p.l : u;
                constexpr double board = 0.14;
                const auto index = std::floor (across / board);
                const auto boardLength = 2.4;
                // Each board starts at its own offset, so the end joints of neighbouring boards
                // are staggered.
                const auto offset = cellHash (seed, (juce::int64) index, 2) * boardLength;
                const auto piece = std::floor ((along + offset) / boardLength);
                const auto inGap = across - index * board < 0.006 || (along + offset) - piece * boardLength < 0.008;

                const auto tone = cellHash (seed + 6, (juce::int64) index, (juce::int64) piece);
                // The noise changes slowly along the board and quickly across it, which stretches
                // it into streaks.
                const auto grain = smoothNoise (seed + 7, along * 1.3, across * 40.0);
                // As the grain fades, the last term replaces its mean of 0.15, so the factor
                // settles at 1 and distant boards keep their brightness.
                const auto boardShade = mixShades (linearOf (0xa8743e), linearOf (0x7a4e26), tone)
                                      * (0.85 + 0.3 * grain * detail (0.03) + 0.15 * (1.0 - detail (0.03)));
                const auto average = linearOf (0x915f31);
                return { mixShades (average, inGap ? linearOf (0x3a2412) : boardShade, detail (board)), {} };
            }

            case Material::glass:
            {
                const auto frame = onGridLine (u, 1.2, 0.06) || onGridLine (v, 1.2, 0.06);
                const auto frameShare = 0.1;
                const auto upFraction = surface == ceilingSurface ? 1.0 : p.z / roomHeight;
                const auto sky = skyAt (upFraction);
                const auto d = detail (1.2);
                // Close up the frame gives off nothing and the pane the full sky; far away both
                // reach 0.9 of it, the pane's share of the area.
                const auto emission = frame ? sky * (1.0 - d) * (1.0 - frameShare) : sky * (d + (1.0 - d) * (1.0 - frameShare));
                return { linearOf (0x2a2e33) * 0.8, emission * 0.7 };
            }
        }

        return { linearOf (0x808080), {} };
    }

    /** Whether the sun reaches a point: through a window of the left wall, or through the panes of
        a glass roof (its frame throws a shadow). */
    bool sunReaches (Surface surface, const Vec& p) const
    {
        // The sun stands above and, for windows, beyond the left wall, so its direct light cannot
        // fall on these faces from inside.
        if (surface == leftWall || surface == ceilingSurface)
            return false;

        if (spec.light.kind == LightKind::windows)
        {
            // Follows the line towards the sun back to the left wall. In a 3 m high room the
            // window head is at 2.65 m, so sun on the floor ends 2.65 * 0.62 / 0.72 = 2.28 m from
            // that wall.
            const auto k = -p.s / sunDirection.s;
            const auto through = p + sunDirection * k;
            return k > 0.0 && isWindow (through.l, through.z);
        }

        if (spec.light.kind == LightKind::skylight)
        {
            const auto k = (roomHeight - p.z) / sunDirection.z;
            const auto through = p + sunDirection * k;

            // The line meets the ceiling's height outside the room, so a wall is in the way.
            if (through.s < 0.0 || through.s > span || through.l < 0.0 || through.l > length)
                return false;

            // A ceiling of another material lets the sun through everywhere, as an open sky. The
            // grid has to match the one lookAt draws for glass, or the shadows would not fit the
            // frame.
            return spec.surfaces.ceiling != Material::glass
                || ! (onGridLine (through.s, 1.2, 0.06) || onGridLine (through.l, 1.2, 0.06));
        }

        return false;
    }

    Shade lightAt (Surface surface, const Vec& p) const
    {
        const auto normal = normalOf (surface);
        // A small share remains at level 0, so a dark room is not fully black.
        auto light = fillColour * (0.04 + 0.2 * level);

        if (spec.light.kind == LightKind::lamps)
        {
            for (const auto& lamp : lampPositions)
            {
                const auto towards = lamp - p;
                // The added 0.05 keeps the light finite for points very close to a lamp.
                const auto d2 = towards.dot (towards) + 0.05;
                const auto facing = std::max (0.0, normal.dot (towards) / std::sqrt (d2));
                light = light + lampColour * (lampPower * facing / d2);
            }
        }
        else
        {
            // The open sky fills the room from where the daylight comes in.
            const auto skyFacing = spec.light.kind == LightKind::skylight ? 0.55 + 0.45 * normal.z
                                                                         : 0.55 + 0.45 * std::max (0.0, -normal.s);
            // Under a skylight the floor gets the full share, walls 0.55 and the ceiling 0.1; with
            // windows the right wall, which faces them, gets the full share and the others 0.55.
            light = light + dayColour * (0.55 * level * skyFacing);

            if (sunReaches (surface, p))
                light = light + dayColour * (1.6 * level * std::max (0.0, normal.dot (sunDirection)));
        }

        return light;
    }

    /** Light falls off into the room's edges, which gives the box its depth. */
    double cornerShadow (Surface surface, const Vec& p) const
    {
        double edge = 0;

        switch (surface)
        {
            case leftWall:
            // The edge at the near wall is not counted, so surfaces beside the eye are not
            // darkened towards it.
            case rightWall: edge = std::min ({ p.z, roomHeight - p.z, length - p.l }); break;
            case farWall: edge = std::min ({ p.s, span - p.s, p.z, roomHeight - p.z }); break;
            case floorSurface:
            case ceilingSurface: edge = std::min ({ p.s, span - p.s, length - p.l }); break;
        }

        // In the edge itself 0.6 of the light is left, at 0.45 m from it about 0.85.
        return 1.0 - 0.4 * std::exp (-std::max (0.0, edge) / 0.45);
    }

    static juce::Colour toDisplay (const Shade& c)
    {
        // Light is mapped into the screen's range softly (bright lamps and sky never clip hard),
        // then back to sRGB levels; a table of the mapped range spares a power per channel.
        static const auto gammaTable = []
        {
            std::array<juce::uint8, 4096> table {};

            for (size_t i = 0; i < table.size(); ++i)
                table[i] = (juce::uint8) std::lround (255.0 * std::pow ((double) i / (double) (table.size() - 1), 1.0 / 2.2));

            return table;
        }();

        const auto channel = [] (double v)
        {
            // The result stays within 0 to 1, which keeps the table index in range. A value of 1
            // maps to 0.85 and is shown as level 237, leaving room for brighter light.
            const auto mapped = 1.0 - std::exp (-1.9 * std::max (0.0, v));
            return gammaTable[(size_t) std::lround (mapped * (double) (gammaTable.size() - 1))];
        };

        return juce::Colour (channel (c.r), channel (c.g), channel (c.b));
    }

    const RoomSpec& spec;
    int width, height;
    double length = 0, span = 0, roomHeight = 0;
    Vec eye;
    Vec forward, up;
    double focal = 1, level = 0, lampPower = 0;
    Shade lampColour, dayColour, fillColour;
    std::vector<Vec> lampPositions;
    Vec sunDirection;
};
} // namespace

juce::Image RoomPicture::render (const RoomSpec& room, int width, int height, View view)
{
    const auto isSize = [] (double metres) { return std::isfinite (metres) && metres > 0.0 && metres < 1000.0; };

    // Limits the memory and time a picture can take and keeps sizes that are zero, negative or not
    // finite out of the divisions in RoomDrawing. Callers get a null image, which writePng reports
    // as a failure.
    if (width < 8 || height < 8 || width > 4096 || height > 4096
        || ! isSize (room.width) || ! isSize (room.depth) || ! isSize (room.height))
        return {};

    return RoomDrawing (room, width, height, view).draw();
}

juce::Result RoomPicture::writePng (const juce::Image& image, const juce::File& target)
{
    if (! image.isValid())
        return juce::Result::fail ("No picture to write for " + target.getFileName());

    juce::MemoryBlock data;
    {
        // The stream must be gone before data is used, since it trims the block to the bytes
        // written when it is destroyed.
        juce::MemoryOutputStream stream (data, false);
        juce::PNGImageFormat format;

        if (! format.writeImageToStream (image, stream))
            return juce::Result::fail ("Could not encode " + target.getFileName());
    }

    // Reached only with a complete PNG in memory, so a failed encoding does not touch the target.
    return AtomicFileWriter::write (target, data);
}
