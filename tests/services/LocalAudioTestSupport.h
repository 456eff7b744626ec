#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "core/shared_state_fixture.h"
#include "services/AudioScanner.h"
#include "services/libraryManager.h"
#include "support/MessagePump.h"

#include <sys/stat.h>

#include <atomic>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace hollowtap::test
{
/** A silent mono WAV of numSamples at rate, with the given metadata; false when it could not be written. */
inline bool writeSilentWav (const juce::File& file, int numSamples, double rate = 1000.0,
                            const juce::StringPairArray& metadata = {})
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, metadata, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    juce::AudioBuffer<float> silence (1, numSamples);
    silence.clear();
    return writer->writeFromAudioSampleBuffer (silence, 0, numSamples);
}

/** A named pipe with an audio file's name: a scanner that opens it waits in the open until
    release() has opened and closed its other end, then reads an empty file and goes on. Lets a test
    hold a scan at a known point without timing anything. */
class ScanGate
{
public:
    explicit ScanGate (const juce::File& pipeFile) : file (pipeFile)
    {
        file.getParentDirectory().createDirectory();
        made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
    }

    ~ScanGate() { release ([] { return false; }); }

    bool isReady() const noexcept { return made; }

    /** Lets a reader that waits in the pipe's open go on. Without a reader yet, tries again while
        keepTrying() holds (a write end opened without a reader fails at once). True once done. */
    bool release (const std::function<bool()>& keepTrying)
    {
        while (made && ! released)
        {
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (fd >= 0)
            {
                ::close (fd);
                released = true;
            }
            else if (! keepTrying())
            {
                return false;
            }
            else
            {
                juce::Thread::sleep (1);
            }
        }

        return released;
    }

    const juce::File file;

private:
    bool made = false;
    std::atomic<bool> released { false };
};

/** Waits (pumping the message thread) until the library's scan has ended. */
inline bool waitForScanEnd (LibraryManager& library, int timeoutMs = 60000)
{
    return pumpUntil ([&] { return ! library.isAudioScanRunning(); }, timeoutMs);
}

/** The number of records in a list, read under the library's lock. */
inline int countOf (LibraryManager& library, const juce::ValueTree& list)
{
    const juce::ScopedLock sl (library.libraryLock);
    return list.getNumChildren();
}
} // namespace hollowtap::test
