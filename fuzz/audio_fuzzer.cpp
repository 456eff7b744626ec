// An audio file as the response loader and the scanner open one: the first byte picks the format
// (WAV, AIFF, MP3: the loader picks by the file's extension), the rest is the file. A reader the
// product's rule accepts is read from, at its start and at its end, as the loader and the length
// check read.

#include "core/AudioFileRules.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    static juce::WavAudioFormat wav;
    static juce::AiffAudioFormat aiff;
    static juce::MP3AudioFormat mp3;
    juce::AudioFormat* const formats[] { &wav, &aiff, &mp3 };
    auto* format = formats[data[0] % 3];
    ++data;
    --size;

    if (format == &mp3 && ! AudioFileRules::startsWithMpegFrames (data, size))
        return 0;

    if (juce::MemoryInputStream head (data, size, false); format != &mp3 && ! AudioFileRules::chunksFit (head))
        return 0;

    std::unique_ptr<juce::AudioFormatReader> reader (
        format->createReaderFor (new juce::MemoryInputStream (data, size, false), true));

    if (reader == nullptr || ! AudioFileRules::describesSound (*reader))
        return 0;

    constexpr int block = 4096;
    juce::AudioBuffer<float> samples (1, block);
    const auto length = (int) juce::jmin<juce::int64> (reader->lengthInSamples, block);
    reader->read (&samples, 0, length, 0, true, false);
    reader->read (&samples, 0, length, juce::jmax<juce::int64> (0, reader->lengthInSamples - length), true, false);
    return 0;
}
