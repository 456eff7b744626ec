// A content pack installed as the library installs one it fetched: what the message thread is kept
// from doing meanwhile, against the same install run on the message thread itself.

#include "BenchCommands.h"
#include "BenchSupport.h"

#include "core/FolderLayout.h"
#include "services/LibraryWorkers.h"
#include "ui/DisplayMessage.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace bench
{
namespace
{
constexpr int packPresets = 300, packResponses = 24;
constexpr double frameSeconds = 0.016;
const juce::String packName ("Bench Pack");

/** A preset of the size the factory's are (about 4 KB of XML), its values varied so that it
    compresses as a real one does. */
juce::String presetText (juce::Random& random, int index)
{
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PRESET name=\"Bench Room " + juce::String (index)
                       + "\" pack=\"" + packName + "\">\n");

    for (int p = 0; p < 90; ++p)
        text << "  <PARAM id=\"param" << p << "\" value=\"" << juce::String (random.nextDouble(), 6) << "\"/>\n";

    return text + "</PRESET>\n";
}

/** A 2 s stereo 24-bit response at 48 kHz of decaying noise, as responses are shipped. */
juce::MemoryBlock responseWav (juce::Random& random)
{
    const int frames = 96000, channels = 2, bytesPerFrame = 3 * channels;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + frames * bytesPerFrame);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (48000);
    out.writeInt (48000 * bytesPerFrame);
    out.writeShort ((short) bytesPerFrame);
    out.writeShort (24);
    out.write ("data", 4);
    out.writeInt (frames * bytesPerFrame);

    for (int i = 0; i < frames * channels; ++i)
    {
        const auto level = std::exp (-6.9 * (i / channels) / (double) frames);
        const auto sample = (int) ((random.nextDouble() * 2.0 - 1.0) * level * 8388607.0);
        const char bytes[3] { (char) (sample & 0xff), (char) ((sample >> 8) & 0xff), (char) ((sample >> 16) & 0xff) };
        out.write (bytes, 3);
    }

    return out.getMemoryBlock();
}

/** The pack as the service ships it: presets and responses, deflated. */
bool writePack (const juce::File& archive)
{
    juce::Random random (75);
    juce::ZipFile::Builder builder;
    const auto now = juce::Time::getCurrentTime();

    for (int i = 0; i < packPresets; ++i)
    {
        const auto text = presetText (random, i);
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 6,
                          "Presets/Hollowtap/" + packName + "/Bench Room " + juce::String (i) + ".fx", now);
    }

    for (int i = 0; i < packResponses; ++i)
        builder.addEntry (new juce::MemoryInputStream (responseWav (random), true), 6,
                          "Downloads/" + packName + "/Room " + juce::String (i) + ".wav", now);

    archive.deleteFile();
    juce::FileOutputStream out (archive);
    return out.openedOk() && builder.writeToStream (out, nullptr);
}

void removeInstalledPack()
{
    appDir().getChildFile ("Presets").getChildFile ("Hollowtap").getChildFile (packName).deleteRecursively();
    appDir().getChildFile ("Downloads").getChildFile (packName).deleteRecursively();
}

struct InstallFigures
{
    double total = -1, longestBlock = 0; // seconds
    bool installed = false;
    int progressSteps = -1; // distinct fractions the polls saw while installing; -1: not polled
};

/** The library's way: the archive handed to its installer, the message thread meanwhile handling
    its messages and polling the progress as a news card does. The longest the thread was kept from
    its loop: the hand-over, or one turn (a message and a poll). */
InstallFigures onInstallerThread (const juce::File& archive)
{
    InstallFigures figures;
    figures.progressSteps = 0;
    float lastFraction = -1.0f;
    LibraryManager::ArchiveInstaller installer;
    const auto start = wallSeconds();

    installer.add (archive, appDir());
    figures.longestBlock = wallSeconds() - start;

    for (;;)
    {
        const auto before = wallSeconds();
        const bool handled = juce::dispatchNextMessageOnSystemQueue (true);
        const auto progress = installer.getProgress (archive);
        figures.longestBlock = std::max (figures.longestBlock, wallSeconds() - before);

        if (progress.stage == LibraryManager::ArchiveProgress::Stage::installing && progress.fraction != lastFraction)
        {
            lastFraction = progress.fraction;
            ++figures.progressSteps;
        }

        if (! progress.isUnderWay())
        {
            figures.total = wallSeconds() - start;
            figures.installed = progress.stage == LibraryManager::ArchiveProgress::Stage::installed;
            break;
        }

        if (! handled)
            juce::Thread::sleep (1);
    }

    return figures;
}

/** The same install called on the message thread, as packs were installed before: it holds the
    thread for the whole install. */
InstallFigures onMessageThread (const juce::File& archive)
{
    InstallFigures figures;
    const auto start = wallSeconds();
    figures.installed = LibraryManager::installContentArchive (archive, appDir()).wasOk();
    figures.total = figures.longestBlock = wallSeconds() - start;
    return figures;
}
} // namespace

void packInstallTable (const juce::File& scratch)
{
    const auto source = scratch.getChildFile ("bench-pack.zip");
    const auto archive = scratch.getChildFile ("incoming.zip");

    if (! writePack (source))
    {
        std::cerr << "hollowtap_bench: could not write the pack\n";
        return;
    }

    juce::int64 unpacked = 0;
    {
        juce::ZipFile zip (source);

        for (int i = 0; i < zip.getNumEntries(); ++i)
            unpacked += zip.getEntry (i)->uncompressedSize;
    }

    // The outcome notice is counted out: it is the same either way, and without a display here it
    // would open a window.
    const auto previousSink = setDisplayMessageSink ([] (const juce::String&) {});

    std::cout << "## Pack install\n\n"
              << "A pack of " << packPresets << " presets (about 4 KB of XML each) and " << packResponses
              << " responses (2 s stereo 24-bit at 48 kHz), deflated: " << fixed ((double) source.getSize() / 1048576.0, 1)
              << " MiB unpacking to " << fixed ((double) unpacked / 1048576.0, 1) << " MiB, installed into the application "
                 "folder three times each way (the installed files removed between runs). Through the installer's thread "
                 "as the library installs a fetched pack, the message thread meanwhile handling its messages and polling the "
                 "progress as a news card does; and called on the message thread, as packs were installed before. Blocked: "
                 "the longest the message thread was kept from its loop (the hand-over, one message and one poll; or the "
                 "whole call). Progress steps: the distinct unpack fractions the polls saw.\n\n"
              << header ({ "install", "run", "installed", "total (ms)", "message thread blocked, longest (ms)",
                           "longest / 16 ms frame", "progress steps seen" }) << "\n";

    for (const auto threaded : { true, false })
    {
        for (int run = 1; run <= 3; ++run)
        {
            removeInstalledPack();
            source.copyFileTo (archive);
            const auto figures = threaded ? onInstallerThread (archive) : onMessageThread (archive);

            std::cout << row ({ threaded ? "installer's thread" : "on the message thread", std::to_string (run),
                                figures.installed ? "yes" : "no", fixed (figures.total * 1000.0, 1),
                                fixed (figures.longestBlock * 1000.0, 3), fixed (figures.longestBlock / frameSeconds, 3),
                                figures.progressSteps < 0 ? "n/a" : std::to_string (figures.progressSteps) })
                      << "\n";
        }
    }

    std::cout << "\n";
    setDisplayMessageSink (previousSink);
    removeInstalledPack();
    archive.deleteFile();
    source.deleteFile();
}
} // namespace bench
