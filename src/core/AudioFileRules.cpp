#include "core/AudioFileRules.h"

#include "core/FileChecks.h"

#include <cmath>
#include <cstring>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
struct MpegFrame
{
    int version = 0, layer = 0, sampleRate = 0;
    size_t length = 0;
};

/** The frame a 4-byte header describes; length 0 for anything that is not a usable header (free
    bitrate included: its frames cannot be measured from the header). */
MpegFrame readFrameHeader (const juce::uint8* h)
{
    MpegFrame frame;

    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
        return frame;

    const int version = (h[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (h[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;

    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return frame;

    static constexpr int bitrates[5][14] = {
        { 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG-1 layer I
        { 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },     // MPEG-1 layer II
        { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },      // MPEG-1 layer III
        { 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },     // MPEG-2/2.5 layer I
        { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },          // MPEG-2/2.5 layers II, III
    };
    static constexpr int rates[3] = { 44100, 48000, 32000 };

    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const int bitrate = bitrates[table][bitrateIndex - 1] * 1000;
    const int rate = rates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));

    frame.version = version;
    frame.layer = layer;
    frame.sampleRate = rate;

    if (layer == 3)
        frame.length = (size_t) ((12 * bitrate / rate + padding) * 4);
    else
        frame.length = (size_t) ((layer == 1 && ! mpeg1 ? 72 : 144) * bitrate / rate + padding);

    return frame;
}
} // namespace

bool AudioFileRules::isReadableRegularFile (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info {};
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
           && ::access (path.toRawUTF8(), R_OK) == 0;
   #else
    return file.existsAsFile();
   #endif
}

bool AudioFileRules::startsWithMpegFrames (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t offset = 0;

    if (numBytes >= 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3')
    {
        size_t tagSize = 0;

        for (int i = 6; i < 10; ++i)
        {
            if ((bytes[i] & 0x80) != 0)
                return false;

            tagSize = (tagSize << 7) | bytes[i];
        }

        offset = 10 + tagSize + ((bytes[5] & 0x10) != 0 ? 10 : 0); // a footer follows when flagged
    }

    if (offset > numBytes || numBytes - offset < 4)
        return false;

    const auto first = readFrameHeader (bytes + offset);

    if (first.length < 4)
        return false;

    const auto next = offset + first.length;

    if (next == numBytes)
        return true;

    if (next > numBytes || numBytes - next < 4)
        return false;

    const auto second = readFrameHeader (bytes + next);
    return second.length >= 4 && second.version == first.version && second.layer == first.layer
           && second.sampleRate == first.sampleRate;
}

bool AudioFileRules::describesSound (const juce::AudioFormatReader& reader)
{
    // A sample wider than 64 bits makes the framework's AIFF reader take no frame per pass and loop
    // for good; one narrower than a byte (a mono 4-bit AIFF) gives it frames of no bytes, which it
    // divides by. Samples come in whole bytes.
    return reader.numChannels > 0 && reader.numChannels <= maxChannels && reader.lengthInSamples > 0
           && reader.bitsPerSample > 0 && reader.bitsPerSample <= 64 && reader.bitsPerSample % 8 == 0
           && std::isfinite (reader.sampleRate)
           && reader.sampleRate >= lowestRate && reader.sampleRate <= highestRate;
}

namespace
{
/** startsWithMpegFrames over the file's first frames, stepping over an ID3v2 tag (which may be
    large: pictures) without reading it. */
bool fileStartsWithMpegFrames (const juce::File& file)
{
    const auto opened = FileChecks::openRegular (file);
    juce::MemoryBlock head;

    if (opened.stream == nullptr)
        return false;

    auto& in = *opened.stream;

    in.readIntoMemoryBlock (head, 10);
    const auto* b = static_cast<const juce::uint8*> (head.getData());

    if (head.getSize() == 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
    {
        const auto tag = ((juce::int64) (b[6] & 0x7f) << 21) | ((juce::int64) (b[7] & 0x7f) << 14)
                         | ((juce::int64) (b[8] & 0x7f) << 7) | (juce::int64) (b[9] & 0x7f);

        if (! in.setPosition (10 + tag + ((b[5] & 0x10) != 0 ? 10 : 0)))
            return false;

        head.reset();
    }

    constexpr ssize_t longestFrame = 2881;
    in.readIntoMemoryBlock (head, 2 * longestFrame + 4);
    return AudioFileRules::startsWithMpegFrames (head.getData(), head.getSize());
}
} // namespace

bool AudioFileRules::chunksFit (juce::InputStream& in)
{
    char id[4] = {};

    if (in.read (id, 4) != 4)
        return true;

    const bool riff = std::memcmp (id, "RIFF", 4) == 0 || std::memcmp (id, "RF64", 4) == 0;
    const bool form = std::memcmp (id, "FORM", 4) == 0;

    if (! riff && ! form)
        return true;

    in.skipNextBytes (8); // the form's size (unreliable) and its type

    for (int chunks = 0; chunks < 4096 && ! in.isExhausted(); ++chunks)
    {
        if (in.read (id, 4) != 4)
            return true;

        const auto length = (juce::int64) (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());
        const auto left = in.getTotalLength() - in.getPosition();
        const bool samples = std::memcmp (id, riff ? "data" : "SSND", 4) == 0;

        if (! samples && length > left)
            return false;

        // Each AIFF marker takes at least eight bytes; the reader files every one in a table that
        // grows slower with each, so thousands of them stall it.
        if (form && std::memcmp (id, "MARK", 4) == 0)
        {
            const auto markers = (juce::int64) (juce::uint16) in.readShortBigEndian();

            if (markers > 1024 || markers * 8 > length)
                return false;

            in.setPosition (in.getPosition() - 2);
        }

        if (! in.setPosition (in.getPosition() + length + (length & 1)))
            return true;
    }

    return true;
}

std::unique_ptr<juce::AudioFormatReader> AudioFileRules::open (juce::AudioFormatManager& formats, const juce::File& file)
{
    return openAs (formats, file, file);
}

std::unique_ptr<juce::AudioFormatReader> AudioFileRules::openAs (juce::AudioFormatManager& formats, const juce::File& file,
                                                                 const juce::File& namedAs)
{
    // The reader is picked by the extension, as the framework picks it; an MP3 is looked at before
    // its decoder, which searches noise for frames at length.
    if (namedAs.hasFileExtension ("mp3") && ! fileStartsWithMpegFrames (file))
        return {};

    if (namedAs.hasFileExtension ("wav;bwf;aif;aiff"))
        if (const auto opened = FileChecks::openRegular (file); opened.stream == nullptr || ! chunksFit (*opened.stream))
            return {};

    std::unique_ptr<juce::AudioFormatReader> reader;

    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
        if (auto* format = formats.getKnownFormat (i); format->canHandleFile (namedAs))
            if (auto opened = FileChecks::openRegular (file); opened.stream != nullptr)
                reader.reset (format->createReaderFor (opened.stream.release(), true));

    if (reader == nullptr || ! describesSound (*reader))
        return {};

    return reader;
}
