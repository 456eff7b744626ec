#pragma once

#include <juce_graphics/juce_graphics.h>

/** Reads pictures that come from outside (downloads, paths in replies) without letting one of them
    take the memory or the time: the size is read from the file's header first, and only a PNG or
    JPEG of at most maxSide pixels a side is decoded. No view draws a picture larger than that, and
    a picture at the limit decodes in well under a second.

    Threads: any thread but the audio thread. */
struct PictureLoader
{
    static constexpr int maxSide = 4096;
    static constexpr juce::int64 maxPixels = (juce::int64) maxSide * maxSide;

    enum class Format { unknown, png, jpeg };

    struct Header
    {
        Format format = Format::unknown;
        int width = 0, height = 0;
    };

    /** The format and size the stream's header declares (unknown when it names none it can read). */
    static Header readHeader (juce::InputStream& stream);

    /** Whether a header names a picture that may be decoded. */
    static bool isAcceptable (const Header& header) noexcept;

    /** The decoded picture, or a null image for a file that is missing, of another format, too
        large or damaged. */
    static juce::Image load (const juce::File& file);
};
