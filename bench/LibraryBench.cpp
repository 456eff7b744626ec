// The content library at the sizes users keep: the audio scan over many small files, reading and
// writing a large library file, the browser's local search and merge over many presets, and opening
// an editor while the library holds many presets. Every fixture is made in the scratch folder the
// benchmark points the product's folders at.

#include "BenchCommands.h"
#include "Harness.h"

#include "core/FolderLayout.h"
#include "core/MySharedData.h"
#include "editor/PresetBrowser.h"
#include "panels/HollowtapUI.h"
#include "services/PresetFile.h"
#include "services/PresetFolders.h"
#include "services/libraryManager.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <iostream>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace bench
{
namespace
{
/** Time the message thread spent handling messages, and its longest single message. */
struct MessageThreadTime
{
    double busy = 0, longest = 0; // seconds
};

/** Handles messages until done() holds and then for settleMs more (what the end of the work still
    posts, and any timers meanwhile); what handling them cost. */
MessageThreadTime pumpUntilIdle (const std::function<bool()>& done, int settleMs = 300, int timeoutMs = 120000)
{
    MessageThreadTime spent;
    const auto start = wallSeconds();
    double doneAt = -1;

    while (wallSeconds() - start < timeoutMs / 1000.0)
    {
        const auto before = wallSeconds();

        if (juce::dispatchNextMessageOnSystemQueue (true))
        {
            const auto took = wallSeconds() - before;
            spent.busy += took;
            spent.longest = std::max (spent.longest, took);
        }
        else
        {
            juce::Thread::sleep (1);
        }

        if (doneAt < 0 && done())
            doneAt = wallSeconds();

        if (doneAt >= 0 && (wallSeconds() - doneAt) * 1000.0 >= settleMs)
            break;
    }

    return spent;
}

/** The first component of type T at or below parent. */
template <typename T>
T* findBelow (juce::Component& parent)
{
    if (auto* found = dynamic_cast<T*> (&parent))
        return found;

    for (auto* child : parent.getChildren())
        if (auto* found = findBelow<T> (*child))
            return found;

    return nullptr;
}

std::string ms (double seconds) { return fixed (seconds * 1000.0, 1); }

/** A silent mono 16-bit WAV of 100 frames at 8 kHz, made once and copied into every file. */
juce::MemoryBlock smallWav()
{
    juce::MemoryOutputStream out;
    const int frames = 100;
    out.write ("RIFF", 4);
    out.writeInt (36 + frames * 2);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (8000);
    out.writeInt (16000);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (frames * 2);
    out.writeRepeatedByte (0, (size_t) frames * 2);
    return out.getMemoryBlock();
}

void makeWavFolder (const juce::File& folder, int count)
{
    const auto wav = smallWav();

    // A hundred files to a folder, as sample collections are kept.
    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile ("Kit " + juce::String (i / 100)).getChildFile ("hit " + juce::String (i) + ".wav");
        file.getParentDirectory().createDirectory();
        file.replaceWithData (wav.getData(), wav.getSize());
    }
}

void waitForQuietLibrary (LibraryManager& library)
{
    pumpUntil ([&] { return library.hasFinishedReading() && ! library.isAudioScanRunning(); }, 600000);
}

/** Lets what earlier steps asked of the web client (pack descriptions, which fail at once here)
    come back and be handled, so that a measurement counts only its own step. */
void waitForQuietClient()
{
    const juce::SharedResourcePointer<MySharedData> shared;
    auto& client = shared->getLibrary().api;

    for (int round = 0; round < 3; ++round)
    {
        pumpUntil ([&] { return client.getNumQueuedRequests() == 0 && ! client.isThreadRunning(); }, 120000);
        pumpUntil ([] { return false; }, 300);
    }
}

SearchParameters& clientsSearch()
{
    const juce::SharedResourcePointer<MySharedData> shared;
    return shared->getLibrary().api.currentSearch;
}

double scanSeconds (const juce::File& scratch, int count)
{
    const auto folder = scratch.getChildFile ("scan-" + juce::String (count));
    makeWavFolder (folder, count);

    // A library of its own each time, so that every scan starts from an empty list.
    libraryDir().deleteRecursively();
    double seconds = -1;
    {
        LibraryManager library;
        waitForQuietLibrary (library);

        const auto start = wallSeconds();
        library.scanDirectory (folder);
        waitForQuietLibrary (library);
        seconds = wallSeconds() - start;

        const juce::ScopedLock sl (library.libraryLock);

        if (library.getSamplesTree().getNumChildren() != count)
            std::cerr << "hollowtap_bench: the scan of " << count << " files recorded "
                      << library.getSamplesTree().getNumChildren() << "\n";
    }

    folder.deleteRecursively();
    return seconds;
}

void scanTable (const juce::File& scratch)
{
    std::cout << "## Audio scan\n\n"
              << "The library's scanner over a folder of small WAV files (100 frames, 100 to a sub-folder), from an "
                 "empty sample list, wall time from the scan's start to its end.\n\n"
              << "| files | seconds | per 1,000 files (ms) |\n|--:|--:|--:|\n";

    const auto small = scanSeconds (scratch, 10000);
    const auto large = scanSeconds (scratch, 50000);

    std::cout << row ({ "10,000", fixed (small, 2), ms (small / 10.0) }) << "\n"
              << row ({ "50,000", fixed (large, 2), ms (large / 50.0) }) << "\n\n"
              << "50,000 files took " << fixed (large / small, 2) << " times as long as 10,000 (linear: 5).\n\n"
              << "<!-- key scan-10000: " << fixed (small, 2) << " s -->\n"
              << "<!-- key scan-50000: " << fixed (large, 2) << " s -->\n"
              << "<!-- key scan-ratio: " << fixed (large / small, 2) << " -->\n\n";
}

void libraryFileTable()
{
    constexpr int records = 150000;
    libraryDir().deleteRecursively();
    juce::ValueTree written;
    double writeSeconds = 0;

    {
        auto library = std::make_unique<LibraryManager>();
        waitForQuietLibrary (*library);

        {
            const juce::ScopedLock sl (library->libraryLock);
            auto samples = library->getSamplesTree();

            for (int i = 0; i < records; ++i)
            {
                const auto path = "/home/someone/Music/Sample Libraries/Acoustic Drum Kits/Studio Sessions/Kit " + juce::String (i / 100) + "/hit " + juce::String (i) + ".wav";
                const auto name = "hit " + juce::String (i);
                samples.appendChild (juce::ValueTree ("Sample", { { "title", name }, { "filename", name }, { "path", path },
                                                                  { "source", path }, { "originalFile", path },
                                                                  { "artist", "Kit " + juce::String (i / 100) },
                                                                  { "name", name }, { "length", 0.0125 }, { "duration", 0.0125 } }),
                                     nullptr);
            }

            written = samples.createCopy();
        }

        // The library writes its files when it goes.
        const auto start = wallSeconds();
        library.reset();
        writeSeconds = wallSeconds() - start;
    }

    const auto file = libraryDir().getChildFile ("Samples");
    const auto start = wallSeconds();
    LibraryManager again;
    pumpUntil ([&] { return again.hasFinishedReading(); }, 600000);
    const auto readSeconds = wallSeconds() - start;

    bool whole = false;
    {
        const juce::ScopedLock sl (again.libraryLock);
        whole = again.getSamplesTree().isEquivalentTo (written);
    }

    std::cout << "## Library file\n\n"
              << "A \"Samples\" list of " << records << " records of nine properties each, written by the library as it "
                 "goes (its destructor) and read back by a new library (construction to the end of its reading).\n\n"
              << "| file size (MB) | write (s) | read (s) | read back whole |\n|--:|--:|--:|:-:|\n"
              << row ({ fixed ((double) file.getSize() / 1.0e6, 1), fixed (writeSeconds, 2), fixed (readSeconds, 2), whole ? "yes" : "no" })
              << "\n\n"
              << "<!-- key library-150000-read: " << fixed (readSeconds, 2) << " s -->\n"
              << "<!-- key library-150000-whole: " << (whole ? "yes" : "no") << " -->\n\n";
}

/** The processor's preset list made of count records in packs of 50, with ids when asked. */
void fillPresets (InternalPlugin& processor, int count, bool withIds)
{
    const juce::SharedResourcePointer<MySharedData> shared;
    auto& library = shared->getLibrary();
    const juce::ScopedLock sl (library.libraryLock);
    auto list = library.getPresetsListFor (processor.getName());
    list.removeAllChildren (nullptr);

    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree record ("Preset", { { "name", "Room " + juce::String (i) }, { "pack", "Pack " + juce::String (i / 50) } });

        if (withIds)
            record.setProperty ("id", 100000 + i, nullptr);

        list.appendChild (record, nullptr);
    }

    processor.presets = list;
}

struct MergeTimes
{
    double prepare = 0, merge = 0;
};

/** The merge alone: the matches of a search for everything, made and prepared on a thread of
    their own as the search thread makes and prepares them, then merged into empty results on the
    message thread. Made on the message thread, the items would be freed into its heap by the next
    search, which would then spend the keystroke's time sorting that heap's freed blocks. */
void addMatches (SearchLayout::LocalMatches& matches, int count, bool withIds)
{
    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree item ("Preset", { { "name", "Room " + juce::String (i) }, { "pack", "Pack " + juce::String (i / 50) } });

        if (withIds)
            item.setProperty ("id", 100000 + i, nullptr);

        matches.items.add ({ "Pack " + juce::String (i / 50), item });
    }
}

MergeTimes mergeSeconds (SearchLayout& browser, int count, bool withIds)
{
    SearchLayout::LocalMatches matches;
    MergeTimes times;

    std::thread searchLike ([&]
    {
        addMatches (matches, count, withIds);
        const auto start = wallSeconds();
        matches.prepare();
        times.prepare = wallSeconds() - start;
    });
    searchLike.join();

    browser.clearSearch();
    const auto start = wallSeconds();
    browser.mergeLocalMatches (matches);
    times.merge = wallSeconds() - start;

    // What the search made is freed on its side too.
    std::thread ([leftOver = std::move (matches)] () mutable { leftOver = {}; }).join();
    return times;
}

/** The search again over the same list, as the end of a refresh runs it: its matches, made and
    prepared as the search makes them, merge into results that hold them all already. The message
    thread's time from the merge's call until it is done, and its longest message. */
MessageThreadTime mergeAgain (SearchLayout& browser, HollowtapProcessor& processor, int count, bool withIds)
{
    SearchLayout::LocalMatches first, again;

    std::thread ([&]
    {
        for (auto* matches : { &first, &again })
        {
            addMatches (*matches, count, withIds);
            matches->prepare();
        }
    }).join();

    // A refresh still running would end in a search of its own, which drops the merge's rest.
    const auto settled = [&] { return ! browser.isSearching() && ! processor.getPresetSearcher().isThreadRunning(); };
    pumpUntilIdle (settled);
    browser.clearSearch();
    browser.mergeLocalMatches (first);
    pumpUntilIdle (settled);

    const auto start = wallSeconds();
    browser.mergeLocalMatches (again);
    const auto called = wallSeconds() - start;
    auto spent = pumpUntilIdle (settled);
    spent.busy += called;
    spent.longest = std::max (spent.longest, called);

    std::thread ([leftOver = std::make_pair (std::move (first), std::move (again))] () mutable { leftOver = {}; }).join();
    return spent;
}

void browserTable (HollowtapProcessor& processor)
{
    std::cout << "## Browser: local search and merge\n\n"
              << "A browser of the product over a preset list of that many records (packs of 50). *prepare* is "
                 "the merge of the matches among themselves that the search thread does (`LocalMatches::prepare`), "
                 "*merge* is then `mergeLocalMatches` alone over every record, on the message thread; *keystroke* is a "
                 "text typed into the search box that "
                 "matches every record: the message thread's time handling messages from the keystroke until the "
                 "search and the columns are done (total and longest single message); *merge again* is the "
                 "matches of a search for everything merged into results that hold them already, as the search "
                 "again at the end of a refresh merges them: the message thread's time until the merge is done "
                 "(total and longest single message); *typed during a search* is a keystroke made while the "
                 "search of the one before it runs: the message thread's time from it until its search and the "
                 "columns are done (total and longest single message).\n\n"
              << "| presets | ids | prepare, search thread (ms) | merge (ms) | keystroke: message thread (ms) | longest message (ms) "
                 "| merge again: message thread (ms) | longest message (ms) | typed during a search: message thread (ms) "
                 "| longest message (ms) |\n"
                 "|--:|:-:|--:|--:|--:|--:|--:|--:|--:|--:|\n";

    std::string keys;

    for (const int count : { 4000, 20000 })
    {
        for (const bool withIds : { false, true })
        {
            fillPresets (processor, count, withIds);

            // The search text is the web client's, shared by every browser: a browser made after the
            // last row's keystroke would show "Room" already, and typing it again would change nothing.
            clientsSearch().searchText = {};
            SearchLayout browser (&processor);
            browser.setSize (600, 400);
            pumpUntilIdle ([&] { return ! browser.isSearching(); });

            waitForQuietClient();
            const auto merge = mergeSeconds (browser, count, withIds);
            pumpUntilIdle ([&] { return ! browser.isSearching(); });
            waitForQuietClient();

            const auto start = wallSeconds();
            browser.searchBox.setText ("Room", juce::sendNotificationSync);
            const auto typed = wallSeconds() - start;
            auto spent = pumpUntilIdle ([&] { return ! browser.isSearching(); });
            spent.busy += typed;
            spent.longest = std::max (spent.longest, typed);
            const auto again = mergeAgain (browser, processor, count, withIds);

            // A keystroke while the last one's search still runs: that search is told to stop, and
            // the new one starts once it has.
            waitForQuietClient();
            browser.searchBox.setText ("Roo", juce::sendNotificationSync);
            const auto secondStart = wallSeconds();
            browser.searchBox.setText ("Room", juce::sendNotificationSync);
            const auto secondTyped = wallSeconds() - secondStart;
            auto second = pumpUntilIdle ([&] { return ! browser.isSearching(); });
            second.busy += secondTyped;
            second.longest = std::max (second.longest, secondTyped);

            std::cout << row ({ juce::String (count).toStdString(), withIds ? "yes" : "no", ms (merge.prepare), ms (merge.merge),
                                ms (spent.busy), ms (spent.longest), ms (again.busy), ms (again.longest),
                                ms (second.busy), ms (second.longest) }) << "\n";

            if (withIds)
                keys += "<!-- key keystroke-" + std::to_string (count) + ": " + ms (spent.busy) + " ms -->\n"
                        + "<!-- key merge-" + std::to_string (count) + ": " + ms (merge.merge) + " ms -->\n";
        }
    }

    std::cout << "\n" << keys << "\n";
}

void markTable (HollowtapProcessor& processor)
{
    constexpr int looks = 200;
    auto* mix = processor.getParameterByName ("Mix");
    double total = 0.0, longest = 0.0;
    int marked = 0;

    // The sound as it stands is the preset's, as after a load.
    processor.takeSoundAsReference (processor.SaveVar (false));

    // Each look follows an edit, as the preset box's look does: the scene is built and compared.
    for (int i = 0; i < looks; ++i)
    {
        if (mix != nullptr)
            mix->setParamValue ((float) (i % 2 == 0 ? 40 : 58));

        const auto start = wallSeconds();
        marked += processor.isStateModified() ? 1 : 0;
        const auto took = wallSeconds() - start;
        total += took;
        longest = std::max (longest, took);
    }

    std::cout << "## The modified mark\n\n"
              << "One look at whether the sound differs from its preset (the scene built and compared with the "
                 "preset's), on the message thread after each of " << looks << " edits of Mix; the preset box "
                 "looks at most once per 100 ms tick.\n\n"
              << "| looks | marked | mean (ms) | longest (ms) | longest / 16 ms frame |\n|--:|--:|--:|--:|--:|\n"
              << row ({ std::to_string (looks), std::to_string (marked), ms (total / looks), ms (longest),
                        fixed (longest * 1000.0 / 16.0, 3) })
              << "\n\n<!-- key mark-look: " << ms (total / looks) << " ms -->\n\n";
}

void editorTable (HollowtapProcessor& processor)
{
    constexpr int count = 20000;
    fillPresets (processor, count, true);
    clientsSearch().searchText = {};
    waitForQuietClient();

    std::cout << "## Opening an editor\n\n"
              << "The product's editor opened while its preset list holds " << count << " records: the message "
                 "thread's time from the call that makes the editor until it is idle (its browser hidden, as an "
                 "editor opens); then the browser shown by its toggle, until idle again.\n\n"
              << "| step | message thread (ms) | longest message (ms) |\n|---|--:|--:|\n";

    const auto start = wallSeconds();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto made = wallSeconds() - start;
    auto opening = pumpUntilIdle ([] { return true; });
    opening.busy += made;
    opening.longest = std::max (opening.longest, made);

    MessageThreadTime showing;
    SearchLayout* browser = nullptr;

    if (editor != nullptr)
    {
        if (auto* ui = findBelow<HollowtapUI> (*editor))
        {
            browser = &ui->getBrowser();
            const auto before = wallSeconds();
            ui->getBrowserToggle().setToggleState (true, juce::sendNotificationSync);
            ui->resized();
            const auto toggled = wallSeconds() - before;
            showing = pumpUntilIdle ([browser] { return ! browser->isSearching(); });
            showing.busy += toggled;
            showing.longest = std::max (showing.longest, toggled);
        }
    }

    std::cout << row ({ "opening (browser hidden)", ms (opening.busy), ms (opening.longest) }) << "\n"
              << row ({ "showing the browser", browser != nullptr ? ms (showing.busy) : "n/a",
                        browser != nullptr ? ms (showing.longest) : "n/a" })
              << "\n\n<!-- key editor-open-20000: " << ms (opening.busy) << " ms -->\n"
              << "<!-- key browser-shown-20000: " << (browser != nullptr ? ms (showing.busy) : std::string ("n/a")) << " ms -->\n\n";

    editor.reset();
    pumpUntilIdle ([] { return true; });
}
/** A tree of count files (1,000 to a folder, two levels deep) with one preset at the far end. */
juce::File makeLinkedTree (const juce::File& scratch, int count)
{
    const auto tree = scratch.getChildFile ("linked-tree");
    tree.deleteRecursively();

    for (int i = 0; i < count; ++i)
    {
        const auto folder = tree.getChildFile ("g" + juce::String (i / 10000)).getChildFile ("f" + juce::String ((i / 1000) % 10));

        if (i % 1000 == 0)
            folder.createDirectory();

        std::ofstream (folder.getChildFile (i == count - 1 ? juce::String ("Far Away.fx") : "take " + juce::String (i) + ".wav")
                           .getFullPathName().toStdString());
    }

    return tree;
}

/** The message thread's cost of one preset lookup: the mean of repeats and the longest. */
std::pair<double, double> lookupSeconds (const juce::String& product, const juce::String& name, int repeats)
{
    double total = 0, longest = 0;

    for (int i = 0; i < repeats; ++i)
    {
        const auto start = wallSeconds();
        PresetFolders::findPreset (product, name);
        const auto took = wallSeconds() - start;
        total += took;
        longest = std::max (longest, took);
    }

    return { total / repeats, longest };
}

void lookupTable (const juce::File& scratch)
{
    constexpr int files = 100000;
    const juce::String product ("Lookup Bench");
    const auto userFolder = PresetFolders::userPluginFolder (product);
    userFolder.deleteRecursively();
    userFolder.getChildFile ("User").createDirectory();
    std::ofstream (userFolder.getChildFile ("User/Near.fx").getFullPathName().toStdString()) << "<Preset name=\"Near\"/>";

    const auto tree = makeLinkedTree (scratch, files);
    ::symlink (tree.getFullPathName().toRawUTF8(), userFolder.getChildFile ("linked").getFullPathName().toRawUTF8());
    PresetFolders::forgetScans();

    std::cout << "## Preset lookup with a link to a large tree\n\n"
              << "The user's plug-in folder holds a preset and a link to a tree of " << files
              << " files (one preset at its far end). A lookup on the message thread (`PresetFolders::findPreset`) "
                 "answers from the last scan of the tree and the pack folders, never walking the disk; the scan runs on "
                 "a thread of its own. Before any scan the far preset is not found yet. Times on the message thread are "
                 "the mean of 200 lookups and the longest; the frame's budget is 16 ms.\n\n"
              << "| lookup | where it runs | mean (ms) | longest (ms) | found |\n|---|---|--:|--:|---|\n";

    const auto print = [&] (const char* what, const char* where, const juce::String& name)
    {
        const auto [mean, longest] = lookupSeconds (product, name, 200);
        const bool found = PresetFolders::findPreset (product, name) != juce::File();
        std::cout << row ({ what, where, ms (mean), ms (longest), found ? "yes" : "no" }) << "\n";
        return mean;
    };

    print ("a preset in a pack, before any scan", "message thread", "Near");
    print ("the far preset, before any scan", "message thread", "Far Away");

    double scan = 0;
    std::thread ([&] {
        const auto start = wallSeconds();
        PresetFolders::scanTree (userFolder);
        scan = wallSeconds() - start;
    }).join();

    std::cout << row ({ "the scan of the tree", "its own thread", ms (scan), ms (scan), "-" }) << "\n";
    const auto far = print ("the far preset, after the scan", "message thread", "Far Away");
    print ("a name nowhere in the tree, after the scan", "message thread", "Nowhere");

    // A link to the whole disk beside it: the lookup still looks at its pack folders only.
    ::symlink ("/", userFolder.getChildFile ("root").getFullPathName().toRawUTF8());
    const auto wholeDisk = print ("a name nowhere, with a link to / as well", "message thread", "Nowhere");

    // A pipe under a preset's name: found, then refused without waiting for a writer, on the message thread.
    const auto pipe = userFolder.getChildFile ("User/Pipe.fx");
    ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0666);
    double pipeTotal = 0, pipeLongest = 0;
    bool refused = true;

    for (int i = 0; i < 200; ++i)
    {
        const auto start = wallSeconds();
        const auto reading = PresetFile::read (PresetFolders::findPreset (product, "Pipe"));
        const auto took = wallSeconds() - start;
        refused = refused && reading.outcome == PresetFile::Outcome::refused;
        pipeTotal += took;
        pipeLongest = std::max (pipeLongest, took);
    }

    std::cout << row ({ "a pipe named as a preset, found and read", "message thread", ms (pipeTotal / 200), ms (pipeLongest),
                        refused ? "yes (refused, no wait)" : "yes (NOT refused)" }) << "\n";

    double walk = 0;
    std::thread ([&] {
        const auto start = wallSeconds();
        PresetFolders::findCopies (userFolder.getChildFile ("linked"), "Far Away");
        walk = wallSeconds() - start;
    }).join();

    std::cout << row ({ "the far preset by walking the tree (any other thread)", "its own thread", ms (walk), ms (walk), "yes" }) << "\n\n"
              << "<!-- key lookup-100000-message-ms: " << ms (far) << " -->\n"
              << "<!-- key lookup-root-link-message-ms: " << ms (wholeDisk) << " -->\n"
              << "<!-- key lookup-pipe-message-ms: " << ms (pipeTotal / 200) << " -->\n"
              << "<!-- key lookup-100000-scan-ms: " << ms (scan) << " -->\n\n";

    ::unlink (userFolder.getChildFile ("root").getFullPathName().toRawUTF8());
    ::unlink (userFolder.getChildFile ("linked").getFullPathName().toRawUTF8());
    userFolder.deleteRecursively();

    // An instance made while its own preset folder holds both links: what its making, its first
    // two seconds and its end cost the message thread, while its refresh walks the disk elsewhere.
    const auto ownFolder = PresetFolders::userPluginFolder ("Hollowtap");
    ownFolder.getChildFile ("User").createDirectory();

    const auto makeOne = []
    {
        const auto began = wallSeconds();
        auto made = std::make_unique<HollowtapProcessor>();
        made->setAsMasterProcessor (true);
        made->initParams();
        return std::pair { std::move (made), wallSeconds() - began };
    };

    // The first instance of a process pays for what all share; the second, without links, is the
    // measure to compare with.
    makeOne().first.reset();
    pumpUntilIdle ([] { return true; }, 500);
    auto plain = makeOne();
    pumpUntilIdle ([] { return true; }, 500);
    plain.first.reset();
    ::symlink (tree.getFullPathName().toRawUTF8(), ownFolder.getChildFile ("linked").getFullPathName().toRawUTF8());
    ::symlink ("/", ownFolder.getChildFile ("root").getFullPathName().toRawUTF8());
    PresetFolders::forgetScans();

    auto [instance, making] = makeOne();

    const auto settleStart = wallSeconds();
    const auto settling = pumpUntilIdle ([&] { return wallSeconds() - settleStart > 2.0; }, 0, 10000);

    const auto start = wallSeconds();
    instance.reset();
    const auto ending = wallSeconds() - start;

    std::cout << "\n| an instance with links to the tree and to / in its preset folder | message thread (ms) |\n|---|--:|\n"
              << row ({ "making one without links, for comparison", ms (plain.second) }) << "\n"
              << row ({ "making it (constructor, parameters)", ms (making) }) << "\n"
              << row ({ "its first two seconds: busy / longest message", ms (settling.busy) + " / " + ms (settling.longest) }) << "\n"
              << row ({ "deleting it while its refresh walks /", ms (ending) }) << "\n\n"
              << "<!-- key instance-root-link-make-ms: " << ms (making) << " -->\n"
              << "<!-- key instance-root-link-longest-message-ms: " << ms (settling.longest) << " -->\n\n";

    ::unlink (ownFolder.getChildFile ("root").getFullPathName().toRawUTF8());
    ::unlink (ownFolder.getChildFile ("linked").getFullPathName().toRawUTF8());
    ownFolder.deleteRecursively();
    tree.deleteRecursively();
    PresetFolders::forgetScans();
}
} // namespace

int runLibraryBench (const Arguments& args)
{
    const auto tables = juce::StringArray::fromTokens (args.text ("tables", "scan,file,browser,editor,mark,install,lookup"), ",", {});
    const auto scratch = appDir().getChildFile ("bench-fixtures");
    scratch.createDirectory();

    std::cout << "# Content library\n\n";

    if (tables.contains ("scan"))
        scanTable (scratch);

    if (tables.contains ("file"))
        libraryFileTable();

    if (tables.contains ("install"))
        packInstallTable (scratch);

    if (tables.contains ("lookup"))
        lookupTable (scratch);

    if (tables.contains ("browser") || tables.contains ("editor") || tables.contains ("mark"))
    {
        const juce::SharedResourcePointer<MySharedData> shared;
        waitForQuietLibrary (shared->getLibrary());
        auto processor = makeTopProcessor();

        if (tables.contains ("browser"))
            browserTable (*processor);

        if (tables.contains ("editor"))
            editorTable (*processor);

        if (tables.contains ("mark"))
            markTable (*processor);

        processor.reset();
        pumpUntilIdle ([] { return true; });
    }

    scratch.deleteRecursively();
    return 0;
}
} // namespace bench
