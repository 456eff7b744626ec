// Pictures from outside are sized from their headers and decoded only when they are a PNG or JPEG
// of a size the program can hold; the image box shows nothing for the others.

#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include "ui/ImageBox.h"
#include "core/PictureLoader.h"

namespace picture_loader_test
{

using namespace hollowtap::test;

namespace
{
juce::MemoryBlock encoded (juce::ImageFileFormat&& format, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    // The temporary Graphics ends with this statement, so drawing is finished before the image is
    // encoded.
    juce::Graphics (image).fillAll (juce::Colours::orange);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A PNG whose header declares a size it does not hold. */
juce::MemoryBlock pngClaiming (int w, int h)
{
    // Starts from a real 4 x 4 picture, so everything except the declared size is well formed.
    auto bytes = encoded (juce::PNGImageFormat(), 4, 4);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    for (int i = 0; i < 4; ++i)
    {
        // In a PNG the width stands at byte 16 and the height at 20, after the 8-byte signature
        // and the first chunk's length and type. Both are big-endian: 4097 becomes 00 00 10 01.
        data[16 + i] = (juce::uint8) ((juce::uint32) w >> (24 - 8 * i));
        data[20 + i] = (juce::uint8) ((juce::uint32) h >> (24 - 8 * i));
    }
    return bytes;
}

/** A JPEG whose frame header declares a size it does not hold. */
juce::MemoryBlock jpegClaiming (int w, int h)
{
    auto bytes = encoded (juce::JPEGImageFormat(), 4, 4);
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    // Starts behind the two-byte start marker; the bound keeps data[i + 8], the last byte written,
    // inside the block.
    for (size_t i = 2; i + 8 < bytes.getSize(); ++i)
    {
        // FF C0 opens a baseline frame header. Two length bytes and one precision byte follow,
        // then the height and after it the width, 16 bits each: 60000 is written as EA 60.
        if (data[i] == 0xff && data[i + 1] == 0xc0)
        {
            data[i + 5] = (juce::uint8) (h >> 8); data[i + 6] = (juce::uint8) h;
            data[i + 7] = (juce::uint8) (w >> 8); data[i + 8] = (juce::uint8) w;
            break;
        }
    }
    return bytes;
}

class PictureLoading : public SharedStateTest
{
protected:
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (PictureLoading, OnlyPngAndJpegWithinTheLimitsAreDecoded)
{
    juce::MemoryOutputStream gif;
    // The length is given because the text contains zero bytes. The header declares 16 x 16, yet a
    // format that is not accepted must report 0 x 0.
    gif.write ("GIF89a\x10\x00\x10\x00", 10);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        PictureLoader::Format format;
        int width, height;
        bool decoded;
    };

    // The 4097 cases are one pixel over the limit on one side only. 16384 x 3906 makes 63,995,904
    // pixels, just under 64 million, so it is the width that rules it out.
    const Case cases[] = {
        { "png", encoded (juce::PNGImageFormat(), 40, 30), PictureLoader::Format::png, 40, 30, true },
        { "jpeg", encoded (juce::JPEGImageFormat(), 40, 30), PictureLoader::Format::jpeg, 40, 30, true },
        { "png of 100000 x 100000", pngClaiming (100000, 100000), PictureLoader::Format::png, 100000, 100000, false },
        { "png wider than 4096", pngClaiming (4097, 2), PictureLoader::Format::png, 4097, 2, false },
        { "png taller than 4096", pngClaiming (2, 4097), PictureLoader::Format::png, 2, 4097, false },
        { "png of 16384 x 3906 (64 million pixels)", pngClaiming (16384, 3906), PictureLoader::Format::png, 16384, 3906, false },
        { "jpeg of 60000 x 60000", jpegClaiming (60000, 60000), PictureLoader::Format::jpeg, 60000, 60000, false },
        { "gif", gif.getMemoryBlock(), PictureLoader::Format::unknown, 0, 0, false },
        { "empty", {}, PictureLoader::Format::unknown, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The stream reads c.bytes in place without a copy; the table outlives it.
        juce::MemoryInputStream stream (c.bytes, false);
        const auto header = PictureLoader::readHeader (stream);
        EXPECT_EQ (header.format, c.format);
        EXPECT_EQ (header.width, c.width);
        EXPECT_EQ (header.height, c.height);

        const auto file = root.getChildFile (juce::String (c.what).replaceCharacter (' ', '_') + ".pic");
        // Writing no bytes may not count as success, so the empty case is let through either way.
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()) || c.bytes.isEmpty());
        EXPECT_EQ (PictureLoader::load (file).isValid(), c.decoded);

        ImageBox box;
        box.setSize (50, 50);
        box.setImageURL (file.getFullPathName());
        // The box decodes in the background. Checked too early, it would show no picture for a
        // valid file as well.
        ASSERT_TRUE (pumpUntil ([&] { return ! box.isDecoding(); }, eventCeilingMs));
        EXPECT_EQ (box.getPicture().isValid(), c.decoded);
    }
}
} // namespace picture_loader_test
