#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The one rule for which files on disk are audio the product plays or lists: the response loader
    and the audio scanner open files through it, so the scanner never lists a file the loader would
    refuse.

    Threads: any thread but the audio thread; no shared state. */
struct AudioFileRules
{
    /** Files claiming rates outside this span are not audio we can use (and would make lengths in
        seconds absurd). */
    static constexpr double lowestRate = 1000.0, highestRate = 768000.0;

    /** More channels than this are not a recording we use; every read converts all of them, so a
        header claiming thousands makes reading a response take minutes. */
    static constexpr unsigned int maxChannels = 64;

    /** Whether path names a regular file (links followed) that this process may read. A named pipe,
        a socket or a device could block an open or a read for good; a link loop or a missing target
        cannot be opened at all. */
    static bool isReadableRegularFile (const juce::File& file);

    /** Whether bytes (the start of a file) begin with two well-formed, consistent MPEG audio frame
        headers, after an ID3v2 tag if there is one. One frame that ends exactly at the end of the
        bytes counts too. The decoder would otherwise find a frame in almost any noise. */
    static bool startsWithMpegFrames (const void* bytes, size_t numBytes);

    /** False for a RIFF/WAVE or AIFF stream with a chunk (other than the sample data, whose length
        the length check trims) declaring more bytes than the stream holds, or an AIFF marker chunk
        of more than 1024 markers or more than its bytes hold: the framework's readers allocate
        what metadata chunks declare (gigabytes for a few hostile bytes) and file markers one by
        one at a growing cost. True for a stream of another kind. Reads from the stream's position. */
    static bool chunksFit (juce::InputStream& stream);

    /** A reader for file when it is a regular readable file that one of formats reads, with one to
        maxChannels channels of at most 64 bits, at least one sample and a rate in
        lowestRate..highestRate; an MP3 must also start with
        well-formed frames, and a WAV's or AIFF's chunks must fit in the file. Null otherwise. */
    static std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const juce::File& file);

    /** open for the bytes of file as if they lay under the name namedAs, whose extension picks the
        format and the checks: for a download kept under a temporary name until it is known to be
        the audio its name promises. */
    static std::unique_ptr<juce::AudioFormatReader> openAs (juce::AudioFormatManager& formats, const juce::File& file,
                                                            const juce::File& namedAs);

    /** The reader checks of open, for a reader made some other way (a stream in memory). */
    static bool describesSound (const juce::AudioFormatReader& reader);
};
