/*
 * Judges a picture by its header before decoding it. load opens the file, passes the stream to
 * readHeader, which tells JPEG from PNG by the leading bytes, and decodes only when isAcceptable
 * approves the declared size. A default Header, with its unknown format, is how the parsers report
 * failure, and isAcceptable turns it down.
 */
#include "core/PictureLoader.h"

#include "core/FileChecks.h"

namespace
{
// Past the end of the stream readByte gives 0, so a truncated size comes out small or zero. Bytes
// 0x01 0x2c give 1 * 256 + 44 = 300.
int readBigEndian (juce::InputStream& stream, int bytes)
{
    int value = 0;

    for (int i = 0; i < bytes; ++i)
    {
        const auto byte = stream.readByte();
        value = (value << 8) | (int) (juce::uint8) byte;
    }

    return value;
}

PictureLoader::Header readJpegSize (juce::InputStream& stream)
{
    // Segments follow one another until a start-of-frame marker gives the size.
    while (! stream.isExhausted())
    {
        if ((juce::uint8) stream.readByte() != 0xff)
            return {};

        auto marker = (juce::uint8) stream.readByte();

        // Extra 0xff bytes may pad the space before a marker.
        while (marker == 0xff && ! stream.isExhausted())
            marker = (juce::uint8) stream.readByte();

        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue; // markers without a length

        if (marker == 0xd9 || marker == 0xda)
            return {}; // the image data (or its end) before any frame header

        const int length = readBigEndian (stream, 2);

        if (length < 2)
            return {};

        // 0xc4, 0xc8 and 0xcc lie within the frame range but carry no picture size.
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

        if (frame)
        {
            stream.readByte(); // sample precision
            PictureLoader::Header header;
            header.format = PictureLoader::Format::jpeg;
            header.height = readBigEndian (stream, 2);
            header.width = readBigEndian (stream, 2);
            return header;
        }

        // The length counts its own two bytes, already read: a segment of length 16 has 14 left to
        // skip.
        if (! stream.setPosition (stream.getPosition() + length - 2))
            return {};
    }

    return {};
}
} // namespace

PictureLoader::Header PictureLoader::readHeader (juce::InputStream& stream)
{
    juce::uint8 start[8] = {};

    if (stream.read (start, 2) != 2)
        return {};

    if (start[0] == 0xff && start[1] == 0xd8)
        return readJpegSize (stream);

    static constexpr juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

    // The JPEG test has consumed two bytes, so six more complete the signature.
    if (stream.read (start + 2, 6) != 6 || std::memcmp (start, pngSignature, 8) != 0)
        return {};

    char chunk[8] = {};

    if (stream.read (chunk, 8) != 8 || std::memcmp (chunk + 4, "IHDR", 4) != 0)
        return {};

    Header header;
    header.format = Format::png;
    header.width = readBigEndian (stream, 4);
    header.height = readBigEndian (stream, 4);
    return header;
}

bool PictureLoader::isAcceptable (const Header& header) noexcept
{
    return header.format != Format::unknown
        && header.width > 0 && header.height > 0
        && header.width <= maxSide && header.height <= maxSide
        && (juce::int64) header.width * header.height <= maxPixels;
}

juce::Image PictureLoader::load (const juce::File& file)
{
    const auto opened = FileChecks::openRegular (file);
    auto* stream = opened.stream.get();

    // Reading the header moved the stream; the decoder needs it from the first byte.
    if (stream == nullptr || ! isAcceptable (readHeader (*stream)) || ! stream->setPosition (0))
        return {};

    return juce::ImageFileFormat::loadFrom (*stream);
}
