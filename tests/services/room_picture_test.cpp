// The pictures drawn from the factory rooms: the same room always gives the same picture, each one is
// a scene of smooth surfaces and edges rather than noise, different rooms look different, and a
// faulty size or room gives no picture at all.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "content/RoomPicture.h"

#include <cmath>
#include <limits>

namespace room_picture_test
{

namespace
{
double lumaOf (juce::Colour c)
{
    return 0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue();
}

struct PictureStatistics
{
    double spread = 0;        // standard deviation of the brightness over the picture
    double neighbourStep = 0; // mean brightness step between horizontal neighbours
};

PictureStatistics statisticsOf (const juce::Image& image)
{
    double sum = 0, sumOfSquares = 0, steps = 0;
    const auto count = (double) image.getWidth() * image.getHeight();

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto luma = lumaOf (image.getPixelAt (x, y));
            sum += luma;
            sumOfSquares += luma * luma;

            if (x > 0)
                steps += std::abs (luma - lumaOf (image.getPixelAt (x - 1, y)));
        }
    }

    const auto mean = sum / count;
    return { std::sqrt (std::max (0.0, sumOfSquares / count - mean * mean)),
             steps / ((double) (image.getWidth() - 1) * image.getHeight()) };
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

TEST (RoomPicture, EachFactoryRoomGivesTheSameSceneEveryTimeAndEachRoomItsOwn)
{
    juce::Array<juce::Image> pictures;

    for (const auto& preset : FactoryContent::presets())
    {
        SCOPED_TRACE (preset.name);
        const auto picture = RoomPicture::render (preset.room, FactoryContent::pictureWidth, FactoryContent::pictureHeight);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 920, 460));
        EXPECT_TRUE (samePixels (picture, RoomPicture::render (preset.room, 920, 460)));

        // Noise steps between neighbours by about as much as it spreads; a scene of surfaces and edges
        // steps by a small part of its spread, and a blank picture does not spread at all.
        const auto stats = statisticsOf (picture);
        EXPECT_GT (stats.spread, 10.0) << "a picture with light and shade";
        EXPECT_LT (stats.neighbourStep, 0.35 * stats.spread) << "smooth surfaces, not noise";

        for (const auto& other : pictures)
            EXPECT_FALSE (samePixels (picture, other));

        pictures.add (picture);
    }

    const auto& first = FactoryContent::presets().front().room;
    const auto square = RoomPicture::render (first, 400, 400, RoomPicture::View::raised);
    ASSERT_TRUE (square.isValid());
    EXPECT_EQ (square.getBounds(), juce::Rectangle<int> (0, 0, 400, 400));
    EXPECT_LT (statisticsOf (square).neighbourStep, 0.35 * statisticsOf (square).spread);
}

TEST (RoomPicture, AFaultySizeOrRoomGivesNoPicture)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();

    const struct { int w, h; double width, depth, height; } cases[] {
        { 7, 460, 10, 8, 3 },    { 920, 7, 10, 8, 3 },     { 4097, 460, 10, 8, 3 }, { 920, -1, 10, 8, 3 },
        { 920, 460, 0, 8, 3 },   { 920, 460, 10, -8, 3 },  { 920, 460, 10, 8, nan }, { 920, 460, infinity, 8, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " " + juce::String (c.width) + "/"
                      + juce::String (c.depth) + "/" + juce::String (c.height));
        RoomSpec room;
        room.width = c.width;
        room.depth = c.depth;
        room.height = c.height;
        EXPECT_FALSE (RoomPicture::render (room, c.w, c.h).isValid());
    }

    RoomSpec tiny;
    tiny.width = tiny.depth = tiny.height = 0.5; // lower than eye height: still a room
    EXPECT_TRUE (RoomPicture::render (tiny, 8, 8).isValid());
}

} // namespace room_picture_test
