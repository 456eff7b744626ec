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

/** An empty file with an audio file's name at which the scanner waits, before opening it, until
    release(); it then finds no audio there and goes on. Lets a test hold a scan at a known point
    without timing anything. One gate at a time. */
class ScanGate
{
public:
    explicit ScanGate (const juce::File& gateFile) : file (gateFile)
    {
        made = file.getParentDirectory().createDirectory().wasOk() && file.replaceWithText ({});

        // The watcher owns what it waits on: a scan that reaches the gate late never finds it gone.
        AudioScanner::setFileWatcher ([state = state, gatePath = file.getFullPathName()] (const juce::File& scanned)
        {
            if (scanned.getFullPathName() != gatePath)
                return;

            state->arrived = true;
            state->open.wait (-1);
        });
    }

    ~ScanGate()
    {
        state->open.signal();
        AudioScanner::setFileWatcher ({});
    }

    bool isReady() const noexcept { return made; }

    /** Lets a scan waiting at the gate go on. Before one has arrived, waits for it while keepTrying()
        holds. True once done. */
    bool release (const std::function<bool()>& keepTrying)
    {
        while (! state->arrived.load())
        {
            if (! keepTrying())
                return false;

            juce::Thread::sleep (1);
        }

        state->open.signal();
        return true;
    }

    const juce::File file;

private:
    struct State
    {
        std::atomic<bool> arrived { false };
        juce::WaitableEvent open { true };
    };

    std::shared_ptr<State> state = std::make_shared<State>();
    bool made = false;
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
