// The audio scanner over generated files: which files become samples, tracks or nothing, that a link
// cycle ends, that the library's lock is free while the scanner reads a file, and that deleting the
// library stops a scan by signal and join.

#include <gtest/gtest.h>

#include "services/LocalAudioTestSupport.h"

#include <thread>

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
    ScanGate gate (root.getChildFile ("gated/gate.wav"));
    ASSERT_TRUE (gate.isReady());
    ASSERT_TRUE (writeSilentWav (root.getChildFile ("then/b.wav"), 100));

    LibraryManager library;
    library.startAudioScan ({ gate.file.getParentDirectory().getFullPathName(), root.getChildFile ("then").getFullPathName() });
    ASSERT_TRUE (library.isAudioScanRunning());

    {
        const juce::ScopedLock sl (library.libraryLock);

        // Past the gate the scan wants the lock for b.wav; give it the chance to be waiting for it.
        ASSERT_TRUE (gate.release ([&] { return library.isAudioScanRunning(); }));
        juce::Thread::sleep (50);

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
    ASSERT_EQ (countOf (library, library.getSamplesTree()), 1);

    const auto lying = sampleAt (library, folder.getChildFile ("lying.wav"));
    ASSERT_TRUE (lying.isValid());
    EXPECT_LE ((double) lying["length"], 0.2) << "at most the 100 frames of 16-bit mono at 1 kHz the file holds";

    for (const auto* skipped : { "empty.wav", "noise.wav", "no rate.wav" })
        EXPECT_FALSE (library.addAudio (folder.getChildFile (skipped), false).isValid()) << skipped;
}

} // namespace audio_scanner_test
