// The audio scanner over generated files: which files become samples, tracks or nothing, that a link
// cycle ends, that the library's lock is free while the scanner reads a file, and that deleting the
// library stops a scan by signal and join.

#include <gtest/gtest.h>

#include "core/AudioFileRules.h"
#include "engine/FIRImpulseFilter.h"
#include "services/LocalAudioTestSupport.h"

#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace audio_scanner_test
{

using namespace hollowtap::test;

namespace
{
class AudioScannerTest : public SharedStateTest
{
protected:
    juce::File folder = root.getChildFile ("Scan Me");

    juce::ValueTree sampleAt (LibraryManager& library, const juce::File& file)
    {
        const juce::ScopedLock sl (library.libraryLock);
        return library.getSamplesTree().getChildWithProperty ("path", file.getFullPathName());
    }

    juce::ValueTree trackAt (LibraryManager& library, const juce::File& file)
    {
        const juce::ScopedLock sl (library.libraryLock);
        return library.getTracksTree().getChildWithProperty ("path", file.getFullPathName());
    }
};

/** Polls condition from a thread that must not run the message loop (it holds the library's lock);
    false only after the ceiling of a wait for an event that must come. */
bool waitUntil (const std::function<bool()>& condition)
{
    for (const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) eventCeilingMs;
         juce::Time::getMillisecondCounter() < giveUp;)
    {
        if (condition())
            return true;

        juce::Thread::sleep (1);
    }

    return condition();
}

/** True while the thread of this process with the given id is blocked in a sleep system call. */
bool isSleeping (pid_t thread)
{
    // Read in one call: the file's size shows as 0, so a reader that goes by the size reads nothing.
    const auto path = "/proc/self/task/" + std::to_string (thread) + "/syscall";
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    char text[64] {};
    const auto n = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);

    // "<number> <arguments...>" while in a system call; "running" or "-1 ..." otherwise.
    const auto number = n > 0 && text[0] >= '0' && text[0] <= '9' ? std::atol (text) : -1L;
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}
} // namespace

TEST_F (AudioScannerTest, SortsFilesByWholeSecondsAndSkipsPreviewsVeldranFilesAndWhatNoFormatReads)
{
    // At 1000 samples a second: 59900 samples are 59.9 s, 60000 exactly a minute.
    struct Case { const char* relativePath; int samples; const char* becomes; };
    const Case cases[] {
        { "short.wav",           59900, "sample" },
        { "long.wav",            60000, "track" },
        { "x_p.wav",             1000,  "nothing" },  // a preview copy
        { "a_p_b.wav",           1000,  "sample" },   // "_p" elsewhere in the name
        { "Veldran/x.wav",       1000,  "nothing" },  // directly inside a "Veldran" folder
        { "Veldran/sub/x.wav",   1000,  "sample" },   // deeper below it
    };

    for (const auto& c : cases)
        ASSERT_TRUE (writeSilentWav (folder.getChildFile (c.relativePath), c.samples)) << c.relativePath;

    const auto notAudio = folder.getChildFile (".wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not a sound"));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not a sound either"));

    LibraryManager library;
    library.startAudioScan ({ folder.getFullPathName() });
    ASSERT_TRUE (waitForScanEnd (library));

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.relativePath);
        const juce::String expected (c.becomes);
        EXPECT_EQ (sampleAt (library, file).isValid(), expected == "sample") << c.relativePath;
        EXPECT_EQ (trackAt (library, file).isValid(), expected == "track") << c.relativePath;
    }

    EXPECT_FALSE (sampleAt (library, notAudio).isValid());
    EXPECT_EQ (countOf (library, library.getSamplesTree()), 3);
    EXPECT_EQ (countOf (library, library.getTracksTree()), 1);

    const auto sample = sampleAt (library, folder.getChildFile ("short.wav"));
    EXPECT_EQ (sample["artist"].toString(), "Scan Me");
    EXPECT_EQ (sample["title"].toString(), "short");
    EXPECT_NEAR ((double) sample["length"], 59.9, 1.0e-4);

    const auto track = trackAt (library, folder.getChildFile ("long.wav"));
    EXPECT_EQ (track["artist"].toString(), "Scan Me");
    EXPECT_DOUBLE_EQ ((double) track["duration"], 60.0);
}

TEST_F (AudioScannerTest, AFolderHoldingALinkCycleIsWalkedOnceAndTheScanEnds)
{
    const auto file = folder.getChildFile ("inner/take.wav");
    ASSERT_TRUE (writeSilentWav (file, 500));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("inner/up"), true));

    LibraryManager library;
    library.startAudioScan ({ folder.getFullPathName() });
    ASSERT_TRUE (waitForScanEnd (library));

    EXPECT_TRUE (sampleAt (library, file).isValid());
    EXPECT_EQ (countOf (library, library.getSamplesTree()), 1);
}

TEST_F (AudioScannerTest, FoldersAreScannedInOrderAndMissingOrRelativeOnesYieldNothing)
{
    const auto first = root.getChildFile ("one/a.wav");
    const auto second = root.getChildFile ("two/b.wav");
    ASSERT_TRUE (writeSilentWav (first, 100));
    ASSERT_TRUE (writeSilentWav (second, 100));

    LibraryManager library;
    library.startAudioScan ({ root.getChildFile ("missing").getFullPathName(), "two", first.getParentDirectory().getFullPathName(),
                              second.getParentDirectory().getFullPathName() });
    ASSERT_TRUE (waitForScanEnd (library));

    const juce::ScopedLock sl (library.libraryLock);
    ASSERT_EQ (library.getSamplesTree().getNumChildren(), 2);
    EXPECT_EQ (library.getSamplesTree().getChild (0)["path"].toString(), first.getFullPathName());
    EXPECT_EQ (library.getSamplesTree().getChild (1)["path"].toString(), second.getFullPathName());
}

TEST_F (AudioScannerTest, WhileTheScannerReadsAFileAnotherThreadTakesTheLibraryLock)
{
    // The scan records a.wav, then waits inside the open of the gate in the second folder.
    ASSERT_TRUE (writeSilentWav (folder.getChildFile ("a.wav"), 100));
    ScanGate gate (root.getChildFile ("gated/gate.wav"));
    ASSERT_TRUE (gate.isReady());

    LibraryManager library;
    library.startAudioScan ({ folder.getFullPathName(), gate.file.getParentDirectory().getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return countOf (library, library.getSamplesTree()) == 1; }, 60000));
    ASSERT_TRUE (library.isAudioScanRunning());

    bool tookIt = false;
    std::thread other ([&]
    {
        if (library.libraryLock.tryEnter())
        {
            tookIt = true;
            library.libraryLock.exit();
        }
    });
    other.join();

    EXPECT_TRUE (tookIt);
    EXPECT_TRUE (library.isAudioScanRunning()); // the gate is still closed: the scan had not ended

    ASSERT_TRUE (gate.release ([&] { return library.isAudioScanRunning(); }));
    ASSERT_TRUE (waitForScanEnd (library));
    EXPECT_EQ (countOf (library, library.getSamplesTree()), 1); // an empty file is no audio
}

TEST_F (AudioScannerTest, DeletingTheLibraryMidScanStopsTheScanBeforeTheLibraryGoes)
{
    ASSERT_TRUE (writeSilentWav (folder.getChildFile ("a.wav"), 100));
    ScanGate gate (root.getChildFile ("gated/gate.wav"));
    ASSERT_TRUE (gate.isReady());

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (writeSilentWav (root.getChildFile ("after/" + juce::String (i) + ".wav"), 100));

    auto library = std::make_unique<LibraryManager>();
    library->startAudioScan ({ folder.getFullPathName(), gate.file.getParentDirectory().getFullPathName(),
                               root.getChildFile ("after").getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return countOf (*library, library->getSamplesTree()) == 1; }, 60000));
    ASSERT_EQ (AudioScanner::getNumRunningScans(), 1);

    // The scan waits at the gate; the gate opens only once the deletion has begun, so the scan is
    // running when the library is asked to go.
    std::atomic<bool> deleting { false };
    std::thread opener ([&]
    {
        while (! deleting.load())
            std::this_thread::yield();

        gate.release ([] { return AudioScanner::getNumRunningScans() > 0; });
    });

    deleting = true;
    library.reset();
    EXPECT_EQ (AudioScanner::getNumRunningScans(), 0);
    opener.join();
}

TEST_F (AudioScannerTest, ANewScanReplacesTheRunningOneAndStopScanKeepsWhatWasRecorded)
{
    ASSERT_TRUE (writeSilentWav (folder.getChildFile ("a.wav"), 100));
    ScanGate gate (root.getChildFile ("gated/gate.wav"));
    ASSERT_TRUE (gate.isReady());
    const auto later = root.getChildFile ("later/b.wav");
    ASSERT_TRUE (writeSilentWav (later, 100));

    LibraryManager library;
    library.startAudioScan ({ folder.getFullPathName(), gate.file.getParentDirectory().getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return countOf (library, library.getSamplesTree()) == 1; }, 60000));

    std::thread opener ([&] { gate.release ([] { return AudioScanner::getNumRunningScans() > 0; }); });
    library.startAudioScan ({ later.getParentDirectory().getFullPathName() });
    opener.join();
    ASSERT_TRUE (waitForScanEnd (library));

    EXPECT_EQ (countOf (library, library.getSamplesTree()), 2);
    EXPECT_EQ (AudioScanner::getNumRunningScans(), 0);

    library.stopAudioScan();
    EXPECT_FALSE (library.isAudioScanRunning());
    EXPECT_EQ (countOf (library, library.getSamplesTree()), 2);
}

TEST_F (AudioScannerTest, AScanStoppedByAThreadThatHoldsTheLibraryLockEndsInsteadOfWaitingForIt)
{
    const auto wanted = root.getChildFile ("then/b.wav");
    ASSERT_TRUE (writeSilentWav (wanted, 100));

    // The scan's thread, named by the watcher as it comes to the file whose record needs the lock.
    std::atomic<pid_t> scanThread { 0 };
    AudioScanner::setFileWatcher ([&scanThread, path = wanted.getFullPathName()] (const juce::File& scanned)
    {
        if (scanned.getFullPathName() == path)
            scanThread = (pid_t) ::syscall (SYS_gettid);
    });

    // Removed after the library has stopped its scan, also when the test ends early.
    const struct ForgetWatcher { ~ForgetWatcher() { AudioScanner::setFileWatcher ({}); } } forgetWatcher;
    LibraryManager library;
    {
        const juce::ScopedLock sl (library.libraryLock);
        library.startAudioScan ({ wanted.getParentDirectory().getFullPathName() });

        // Past the watcher the scan reads the file, then tries the lock and sleeps between tries: it
        // is stopped only once its thread is seen in that sleep, so the stop always meets a scan that
        // waits for the lock this thread holds.
        ASSERT_TRUE (waitUntil ([&] { return scanThread.load() != 0; }));
        ASSERT_TRUE (waitUntil ([&] { return isSleeping (scanThread.load()); }));

        library.stopAudioScan();
        EXPECT_EQ (AudioScanner::getNumRunningScans(), 0);
    }

    EXPECT_EQ (countOf (library, library.getSamplesTree()), 0);
}

namespace
{
/** WAV data under its own extension that counts every opening of a file, so a test can tell how
    often the library opens what it scans. */
class CountingWavFormat : public juce::AudioFormat
{
public:
    explicit CountingWavFormat (std::atomic<int>& openings) : juce::AudioFormat ("Counted WAV", ".cwav"), opened (openings) {}

    juce::Array<int> getPossibleSampleRates() override { return wav.getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return wav.getPossibleBitDepths(); }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        ++opened;
        return wav.createReaderFor (in, deleteStreamIfOpeningFails);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    juce::WavAudioFormat wav;
    std::atomic<int>& opened;
};

/** A mono 16-bit WAV at rate whose header says its data is declaredBytes long while actualBytes follow. */
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock bytes (size);

    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) random.nextInt (256);

    return bytes;
}

/** MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz holding no sound: a header, then zeros up to
    the 417 bytes such a frame takes (144 x 128000 / 44100, rounded down). */
juce::MemoryBlock silentMpegFrames (int count)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < count; ++i)
    {
        const juce::uint8 header[] = { 0xff, 0xfb, 0x90, 0x00 };
        out.write (header, 4);
        out.writeRepeatedByte (0, 417 - 4);
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock wavWithHeader (int rate, juce::uint32 declaredBytes, int actualBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + declaredBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);         // PCM
    out.writeShort (1);         // channels
    out.writeInt (rate);
    out.writeInt (rate * 2);    // bytes per second
    out.writeShort (2);         // bytes per frame
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) declaredBytes);
    out.writeRepeatedByte (0, (size_t) actualBytes);
    return out.getMemoryBlock();
}
} // namespace

TEST_F (AudioScannerTest, OnlyRegularReadableFilesAreOpenedSoNoPipeSocketOrLinkLoopHoldsTheScan)
{
    ASSERT_TRUE (writeSilentWav (folder.getChildFile ("good.wav"), 100));
    const auto frames = silentMpegFrames (20);
    ASSERT_TRUE (folder.getChildFile ("frames.mp3").replaceWithData (frames.getData(), frames.getSize()));

    const auto pathOf = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    ASSERT_EQ (::mkfifo (pathOf ("pipe.wav").toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink (pathOf ("loop.wav").toRawUTF8(), pathOf ("loop.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (pathOf ("nowhere").toRawUTF8(), pathOf ("dangling.wav").toRawUTF8()), 0);
    ASSERT_TRUE (writeSilentWav (folder.getChildFile ("locked.wav"), 100));
    ASSERT_EQ (::chmod (pathOf ("locked.wav").toRawUTF8(), 0), 0);

    // A socket's path must be short: it is bound in the temporary folder and given its audio name
    // here by a second link (a symbolic one where the folders lie on different file systems).
    const int listening = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (listening, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto bound = juce::File::createTempFile (".sock");
    ASSERT_LT ((size_t) bound.getFullPathName().getNumBytesAsUTF8(), sizeof (address.sun_path));
    std::strcpy (address.sun_path, bound.getFullPathName().toRawUTF8());
    ASSERT_EQ (::bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    if (::link (bound.getFullPathName().toRawUTF8(), pathOf ("socket.wav").toRawUTF8()) != 0)
        ASSERT_EQ (::symlink (bound.getFullPathName().toRawUTF8(), pathOf ("socket.wav").toRawUTF8()), 0);
    ASSERT_EQ (::listen (listening, 1), 0);

    auto library = std::make_unique<LibraryManager>();
    library->startAudioScan ({ folder.getFullPathName() });
    ASSERT_TRUE (waitForScanEnd (*library));

    EXPECT_TRUE (sampleAt (*library, folder.getChildFile ("good.wav")).isValid());
    EXPECT_TRUE (sampleAt (*library, folder.getChildFile ("frames.mp3")).isValid()) << "well-formed frames are audio";

    for (const auto* name : { "pipe.wav", "socket.wav", "loop.wav", "dangling.wav" })
        EXPECT_FALSE (sampleAt (*library, folder.getChildFile (name)).isValid()) << name;

    // The mode bars every user but the superuser, who reads whatever the mode says.
    if (::geteuid() != 0)
        EXPECT_FALSE (sampleAt (*library, folder.getChildFile ("locked.wav")).isValid());

    // A scan started again and deleted at once: the destructor finds nothing to wait for.
    library->startAudioScan ({ folder.getFullPathName() });
    const auto started = juce::Time::getMillisecondCounterHiRes();
    library.reset();
    std::cout << "library and scanner deleted mid-scan in " << juce::Time::getMillisecondCounterHiRes() - started << " ms\n";
    EXPECT_EQ (AudioScanner::getNumRunningScans(), 0);
    ::close (listening);
    ::unlink (bound.getFullPathName().toRawUTF8());
}

TEST_F (AudioScannerTest, AScanOf2000FilesOpensEachFileOnce)
{
    LibraryManager library;
    ASSERT_TRUE (waitForScanEnd (library));

    std::atomic<int> opened { 0 };
    library.formatManager.registerFormat (new CountingWavFormat (opened), false);

    constexpr int fileCount = 2000;

    for (int i = 0; i < fileCount; ++i)
        ASSERT_TRUE (writeSilentWav (folder.getChildFile ("take " + juce::String (i) + ".cwav"), 10));

    library.scanDirectory (folder);
    ASSERT_TRUE (waitForScanEnd (library));

    EXPECT_EQ (countOf (library, library.getSamplesTree()), fileCount);
    EXPECT_EQ (opened.load(), fileCount);

    // A second scan finds every record again by its path instead of adding it twice.
    library.scanDirectory (folder);
    ASSERT_TRUE (waitForScanEnd (library));
    EXPECT_EQ (countOf (library, library.getSamplesTree()), fileCount);
}

TEST_F (AudioScannerTest, WhatAFileHoldsDecidesItsLengthAndFilesWithoutSoundAreSkipped)
{
    LibraryManager library;
    ASSERT_TRUE (waitForScanEnd (library));

    juce::Random random (53);
    juce::MemoryBlock noise (4096);

    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } files[] {
        { "lying.wav", wavWithHeader (1000, 0xfffffff0u, 164) }, // 200 bytes that claim about four gigabytes
        { "empty.wav", {} },
        { "noise.wav", noise },
        { "no rate.wav", wavWithHeader (0, 2000, 2000) },
        { "one hertz.wav", wavWithHeader (1, 2000, 2000) }, // 1,000 frames that would last 1,000 s
        { "noise.mp3", randomBytes (200 * 1024, 54) },       // the decoder finds frames in any noise
        { "huge cue.wav", [] {                               // a cue chunk declaring 3 GB, 8 bytes there
              auto bytes = wavWithHeader (8000, 200, 200);
              juce::MemoryOutputStream out (bytes, true);
              out.write ("cue ", 4);
              out.writeInt ((int) 0xb0000000u);
              out.writeInt64 (0);
              out.flush();
              return bytes;
          }() },
    };

    ASSERT_TRUE (folder.createDirectory());

    for (const auto& file : files)
    {
        const auto target = folder.getChildFile (file.name);
        ASSERT_TRUE (file.bytes.isEmpty() ? target.create().wasOk()
                                          : target.replaceWithData (file.bytes.getData(), file.bytes.getSize()));
    }

    library.scanDirectory (folder);
    ASSERT_TRUE (waitForScanEnd (library));

    EXPECT_EQ (countOf (library, library.getTracksTree()), 0);

    // The scanner lists exactly what the response loader plays.
    for (const auto& file : files)
    {
        const auto target = folder.getChildFile (file.name);
        EXPECT_EQ (sampleAt (library, target).isValid(), ConvolutionProcessor::readResponseFile (target).samples.getNumSamples() > 0)
            << file.name;
    }

    if (const auto lying = sampleAt (library, folder.getChildFile ("lying.wav")); lying.isValid())
        EXPECT_LE ((double) lying["length"], 0.2) << "at most the 100 frames of 16-bit mono at 1 kHz the file holds";

    for (const auto* skipped : { "empty.wav", "noise.wav", "no rate.wav", "one hertz.wav", "noise.mp3", "huge cue.wav" })
        EXPECT_FALSE (library.addAudio (folder.getChildFile (skipped), false).isValid()) << skipped;
}

} // namespace audio_scanner_test

// The framework's AIFF reader takes a mono 4-bit file (the fuzzer's find) as frames of no bytes and
// divides by that size when it reads: such a file is no sound, for the scanner and the loader alike.
TEST (AudioFileRulesTest, SamplesNarrowerThanAByteAreRefusedBeforeAnythingIsRead)
{
    const unsigned char aiff[] = {
        'F', 'O', 'R', 'M', 0, 0, 0, 0x36, 'A', 'I', 'F', 'F',
        'C', 'O', 'M', 'M', 0, 0, 0, 0x12,
        0, 1,           // one channel
        0, 0, 0, 0x10,  // sixteen frames
        0, 4,           // four bits a sample
        0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0, // 64000 Hz as an 80-bit float
        'S', 'S', 'N', 'D', 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };

    juce::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (aiff, sizeof (aiff), false), true));
    ASSERT_NE (reader, nullptr) << "the framework takes the header";
    EXPECT_EQ (reader->bitsPerSample, 4u);
    EXPECT_FALSE (AudioFileRules::describesSound (*reader));
}
