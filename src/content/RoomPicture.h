#pragma once

#include "content/RoomImpulse.h"

#include <juce_graphics/juce_graphics.h>

/** Draws a picture of a room from its description: the view from the near end of the room along its
    longer side, with the walls, floor and ceiling in their materials and lit by the room's light.
    Every pixel is traced through the box of the room, so the perspective follows the room's width,
    depth and height; the same room always gives the same picture.

    A wide view (the product panel's face) stands at eye height; a square view (a pack's tile)
    stands higher and looks a little wider.

    Threads: any thread but the audio thread; no shared state. */
struct RoomPicture
{
    enum class View
    {
        eyeLevel,
        raised
    };

    /** The picture at width x height pixels, opaque; a null image when either side is below 8
        pixels or above 4096, or the room is not a room (a side not above zero or not finite). */
    static juce::Image render (const RoomSpec&, int width, int height, View = View::eyeLevel);

    /** A PNG file, written in one step. */
    static juce::Result writePng (const juce::Image&, const juce::File& target);
};
