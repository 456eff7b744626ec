// The content library without a web service: its files and what survives a bad one, the folders
// to index, pack records and look-ups, clip assets and the ownership test of browser items.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/shared_state_fixture.h"
#include "services/LibraryWorkers.h"
#include "services/NameHelpers.h"
#include "services/LocalAudioTestSupport.h"
#include "services/PresetTestSupport.h"
#include "ui/DisplayMessage.h"
#include "support/MessagePump.h"
#include "support/RequestRecorder.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace library_manager_test
{

using namespace hollowtap::test;

namespace
{
// Reading a library of 170,000 records takes seconds, and many times that under the address
// sanitizer on a loaded machine: the ceiling only fails a reader that hangs.
constexpr int patienceMs = 300000;

// Writes the tree in JUCE's binary form, which readTreeFile reads back. Tests use it to put sound
// files in place before a LibraryManager exists, because the manager starts to read as soon as it
// is made.
void writeTreeFile (const juce::File& file, const juce::ValueTree& tree)
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file writes after its last byte, so without this deletion
    // a second write would leave the old tree in front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    tree.writeToStream (out);
}

// Gives an invalid tree when the file can't be opened. Such a tree has no children, so a caller
// that expects a number of records fails its check instead of crashing.
juce::ValueTree readTreeFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

// A file that can't be read gives an empty block, the same as an empty file. A comparison of bytes
// therefore proves that the file exists only if the expected block isn't empty.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** A recognisable tree for each library file. */
juce::ValueTree sampleContent (const juce::String& name)
{
    // The root has the file's own name as its type. Samples and Tracks hold their records directly
    // below the root, while Presets and Packs have a product node in between, so a pack sits at
    // root, then "Hollowtap", then "pack".
    juce::ValueTree tree (name);

    if (name == "Samples")
        tree.appendChild (juce::ValueTree ("sample", { { "id", 7 }, { "title", "Kept Clip" } }), nullptr);
    else if (name == "Tracks")
        tree.appendChild (juce::ValueTree ("Track", { { "path", "/music/song.wav" }, { "title", "Song" } }), nullptr);
    else if (name == "Presets")
        tree.appendChild (juce::ValueTree ("Hollowtap", {}, { juce::ValueTree ("Preset", { { "name", "Nave" } }) }), nullptr);
    else
        tree.appendChild (juce::ValueTree ("Hollowtap", {}, { juce::ValueTree ("pack", { { "id", 2 }, { "name", "Urban Spaces" } }) }), nullptr);

    return tree;
}

// Fixture for tests that work on the library's folder. The usual course is to write files, make a
// LibraryManager, wait for its reader, look at or change the trees, then let the manager go out of
// scope, which saves them, and inspect the files or load them with a second manager.
class LibraryFiles : public SharedStateTest
{
protected:
    juce::File folder() const { return libraryDir(); }
    juce::File fileNamed (const juce::String& name) const { return folder().getChildFile (name); }

    void writeAll()
    {
        for (const auto& name : LibraryManager::libraryFileNames())
            writeTreeFile (fileNamed (name), sampleContent (name));
    }

    // The reader works on its own thread, so the trees are complete only after this returns. A
    // failed ASSERT leaves just this helper, not the calling test, which goes on with whatever has
    // been read.
    static void waitForReader (const LibraryManager& library)
    {
        ASSERT_TRUE (pumpUntil ([&] { return library.hasFinishedReading(); }, patienceMs));
    }

    // The returned ValueTree is a handle to the library's own node, not a copy: appending to it
    // changes what the library will save. An unknown name gives an invalid tree.
    static juce::ValueTree treeNamed (LibraryManager& library, const juce::String& name)
    {
        return library.libraryTree.getChildWithName (name);
    }
};

using LibraryRecords = LibraryFiles;

/** A file of /proc, read in one call: its size shows as 0, so a reader that goes by the size reads
    nothing. */
juce::String readProcFile (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return {};

    // One byte less than the buffer is read, so the zero-filled array always ends in a terminator.
    // At most 255 bytes come back, enough for a thread's name or its one-line system call entry.
    char text[256] {};
    const auto n = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    // An error and an empty read both give an empty string. That also covers a thread that ended
    // after its folder was listed.
    return n > 0 ? juce::String::fromUTF8 (text, (int) n) : juce::String();
}

/** The id of this process's thread of that name, or 0 when none runs. */
pid_t threadNamed (const char* name)
{
    // Each running thread has a folder here named by its id, with its name and a line break in
    // "comm", hence the trim. Linux keeps only 15 characters of a thread name: "Library Reader"
    // has 14 and matches, but a name of 16 or more would never be found.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (readProcFile (entry.getFile().getChildFile ("comm")).trim() == name)
            return (pid_t) entry.getFile().getFileName().getIntValue();

    return 0;
}

/** True while the thread of this process with the given id is blocked in a futex wait. */
bool isWaitingOnAFutex (pid_t thread)
{
    if (thread == 0)
        return false;

    // "<number> <arguments...>" while in a system call; "running" or "-1 ..." otherwise.
    const auto call = readProcFile (juce::File ("/proc/self/task/" + juce::String (thread) + "/syscall"));
    // On x86-64, for example, a line that starts with "202 0x" is cut to "202", which is SYS_futex
    // there. "running" holds no space and is compared whole, and an unreadable file gives an empty
    // string; neither matches.
    return call.upToFirstOccurrenceOf (" ", false, false) == juce::String (SYS_futex);
}
} // namespace

//==============================================================================
TEST_F (LibraryFiles, FirstStartGivesEmptyTreesInTheirOrderAndAnEmptySettingsFile)
{
    // Nothing is written beforehand, so the reader finds no library files at all. That must still
    // count as finished reading, with a node in place for each kind of record.
    auto library = std::make_unique<LibraryManager>();
    waitForReader (*library);

    // The order matters as well as the names, since the loop below compares by child index and not
    // by look-up.
    const juce::StringArray expectedOrder { "Packs", "Presets", "Samples", "Tracks", "directories" };
    ASSERT_EQ (library->libraryTree.getNumChildren(), expectedOrder.size());

    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (library->libraryTree.getChild (i).getType().toString(), expectedOrder[i]);

    for (const auto& name : LibraryManager::libraryFileNames())
        EXPECT_EQ (treeNamed (*library, name).getNumChildren(), 0) << name;

    // Checked while the library is still alive, so the file must come from the start and not from
    // the save at destruction.
    EXPECT_TRUE (fileNamed ("Settings").existsAsFile());
    EXPECT_EQ (fileNamed ("Settings").getSize(), 0);
    EXPECT_TRUE (appDir().getChildFile ("Samples").getChildFile ("Downloads").isDirectory());
}

// One manager fills each kind of record and is destroyed; a second one, made on the same folder,
// has to come up with equal trees and the same search path.
TEST_F (LibraryFiles, TreesAndFoldersSurviveDestructionAndANewLibrary)
{
    const auto indexed = root.getChildFile ("indexed");
    // The folder has to exist on disk, because loading the settings drops paths that don't.
    indexed.createDirectory();

    // Declared outside the block so that it outlives the first library, whose destruction at the
    // end of the block writes the files.
    juce::ValueTree before;
    {
        LibraryManager library;
        waitForReader (library);

        library.getPresetsListFor ("Hollowtap").appendChild (juce::ValueTree ("Preset", { { "name", "Nave" }, { "id", 301 } }), nullptr);
        library.updatePackMeta ("Hollowtap", juce::ValueTree ("pack", { { "id", 3 }, { "name", "Stone Chapels" } }));
        library.addOrUpdateAsset (juce::ValueTree ("clip", { { "id", 7301 }, { "owned", 1 } }));
        library.tracksTree.appendChild (juce::ValueTree ("Track", { { "path", "/music/a.wav" } }), nullptr);
        library.searchPath.add (indexed);

        // createCopy makes a deep copy. A plain assignment would only be another handle to the
        // live tree, and the comparison would then follow whatever happens to that tree later.
        before = library.libraryTree.createCopy();
        before.removeChild (before.getChildWithName ("directories"), nullptr);
    }

    LibraryManager again;
    waitForReader (again);

    for (const auto& name : LibraryManager::libraryFileNames())
        EXPECT_TRUE (treeNamed (again, name).isEquivalentTo (before.getChildWithName (name))) << name;

    EXPECT_EQ (again.searchPath.getNumPaths(), 1);
    EXPECT_EQ (again.searchPath[0], indexed);

    // The indexed folders travel in Settings and not in a library file: exactly two children,
    // "Library" first and "PathList" second.
    const auto settings = readTreeFile (fileNamed ("Settings"));
    ASSERT_EQ (settings.getNumChildren(), 2);
    EXPECT_TRUE (settings.getChild (0).hasType ("Library"));
    EXPECT_TRUE (settings.getChild (1).hasType ("PathList"));
}

// Each row goes through two libraries on the same folder. The first meets the damaged file,
// reports it, moves it to a ".bad" name and starts that tree empty; the second adds a record, and
// only then does a file with the plain name appear again.
TEST_F (LibraryFiles, AnUnreadableFileIsSetAsideAndTheOthersAreStillRead)
{
    // Each row damages one file; the others are written sound.
    struct Row
    {
        const char* shows;
        const char* file;
        juce::MemoryBlock bytes;
    };

    // JUCE stores a tree as its type name, a property count with the properties, then a child
    // count with the children. The first stream claims 2,147,483,647 children after zero
    // properties, the second as many properties, and both end right there. A reader that trusts
    // the count would loop or allocate for records that aren't in the file.
    juce::MemoryOutputStream inflatedChildren, inflatedProperties;
    inflatedChildren.writeString ("Packs");
    inflatedChildren.writeCompressedInt (0);
    inflatedChildren.writeCompressedInt (0x7fffffff);
    inflatedProperties.writeString ("Samples");
    inflatedProperties.writeCompressedInt (0x7fffffff);

    // The 17 bytes of the first row are the text without its terminating zero, so the type name
    // that a tree starts with has no end in the file.
    const Row rows[] {
        { "garbage", "Tracks", juce::MemoryBlock ("not a tree at all", 17) },
        { "a child count far beyond the bytes", "Packs", inflatedChildren.getMemoryBlock() },
        { "a property count far beyond the bytes", "Samples", inflatedProperties.getMemoryBlock() },
    };

    // The reader tells the user from its own thread.
    juce::CriticalSection noticeLock;
    juce::StringArray notices;
    // The call installs the new sink and hands back the old one, which is kept so that it can be
    // put back at the end of the test.
    const auto previousSink = setDisplayMessageSink ([&] (const juce::String& text)
    {
        const juce::ScopedLock sl (noticeLock);
        notices.add (text);
    });
    // Returns a copy made under the lock, so the comparison below works on a list that the
    // reader's thread can't change meanwhile.
    const auto noticesSoFar = [&]
    {
        const juce::ScopedLock sl (noticeLock);
        return notices;
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // Clears the previous row's files too, above all its ".bad" file, which would otherwise
        // still be there when this row looks for its own.
        folder().deleteRecursively();
        writeAll();
        fileNamed (row.file).replaceWithData (row.bytes.getData(), row.bytes.getSize());
        {
            const juce::ScopedLock sl (noticeLock);
            notices.clear();
        }

        {
            LibraryManager library;
            waitForReader (library);
            // Exactly one notice, naming the damaged file. As it is checked right after the wait,
            // the notice has to be out before the reader counts as finished.
            EXPECT_EQ (noticesSoFar(), juce::StringArray (LibraryManager::LibraryReader::setAsideNotice (row.file)));

            for (const auto& name : LibraryManager::libraryFileNames())
            {
                // The damaged file's node still exists but is empty, and the other trees must be
                // complete: one bad file doesn't stop the reading of those before or after it.
                if (name == row.file)
                    EXPECT_EQ (treeNamed (library, name).getNumChildren(), 0);
                else
                    EXPECT_TRUE (treeNamed (library, name).isEquivalentTo (sampleContent (name))) << name;
            }
        }

        // Looked at after the library is gone, so its save at destruction has already had the
        // chance to disturb the files. The set-aside copy must hold the damaged bytes unchanged.
        const auto setAside = fileNamed (juce::String (row.file) + ".bad");
        ASSERT_TRUE (setAside.existsAsFile());
        EXPECT_EQ (bytesOf (setAside), row.bytes);
        EXPECT_FALSE (fileNamed (row.file).exists()) << "no empty file takes its place";

        // Once the user's library changes, its file is written again; the set-aside one stays.
        {
            LibraryManager library;
            waitForReader (library);
            // Declared after the library, so it is destroyed first: the lock is released while it
            // still exists, before the library's destructor runs.
            const juce::ScopedLock sl (library.libraryLock);
            treeNamed (library, row.file).appendChild (juce::ValueTree ("Sample", { { "path", "/new.wav" } }), nullptr);
        }

        // The one child is the record just added. The new file starts from the empty tree and
        // takes nothing from the set-aside bytes.
        EXPECT_EQ (readTreeFile (fileNamed (row.file)).getNumChildren(), 1);
        EXPECT_EQ (bytesOf (setAside), row.bytes);
    }

    // The sink refers to variables of this test, so the earlier one has to be back before they go
    // out of scope.
    setDisplayMessageSink (previousSink);
}

TEST_F (LibraryFiles, ALibraryOf170000RecordsIsReadBackWhole)
{
    juce::ValueTree written;
    {
        LibraryManager library;
        waitForReader (library);
        // The audio scan is waited for before the lock is taken, because the loop below holds that
        // lock for all 170,000 records.
        ASSERT_TRUE (waitForScanEnd (library));

        const juce::ScopedLock sl (library.libraryLock);

        for (int i = 0; i < 170000; ++i)
        {
            // Record 12345, for example, gets ".../Kit 123/hit 12345.wav". The path goes into
            // three properties to make the file big: 64 MiB over 170,000 records is about 395
            // bytes each, and three paths of up to 95 characters supply most of that.
            const auto path = "/home/someone/Music/Sample Libraries/Acoustic Drum Kits/Studio Sessions/Kit " + juce::String (i / 100) + "/hit " + juce::String (i) + ".wav";
            library.samplesTree.appendChild (juce::ValueTree ("Sample", { { "title", "hit " + juce::String (i) },
                                                                          { "filename", "hit " + juce::String (i) },
                                                                          { "path", path }, { "source", path },
                                                                          { "originalFile", path },
                                                                          { "artist", "Kit " + juce::String (i / 100) },
                                                                          { "name", "hit " + juce::String (i) },
                                                                          { "length", 0.25 }, { "duration", 0.25 } }),
                                             nullptr);
        }

        // A deep copy taken under the lock, to compare with after this library and its trees are
        // gone.
        written = library.samplesTree.createCopy();
    }

    ASSERT_GT (fileNamed ("Samples").getSize(), (juce::int64) 64 * 1024 * 1024) << "larger than the reader once allowed";

    LibraryManager again;
    waitForReader (again);
    // A ".bad" file here would mean that the reader took a large but sound file for a damaged one.
    EXPECT_FALSE (fileNamed ("Samples.bad").exists());

    const juce::ScopedLock sl (again.libraryLock);
    EXPECT_TRUE (again.samplesTree.isEquivalentTo (written));
}

// The save at destruction has to notice that its result would exceed the reader's own limits, and
// then keep the old file. Otherwise the next start would set the whole file aside and lose every
// pack in it.
TEST_F (LibraryFiles, ASaveThatCouldNotBeReadBackLeavesThePreviousFile)
{
    writeAll();
    const auto before = bytesOf (fileNamed ("Packs"));

    {
        LibraryManager library;
        waitForReader (library);

        // More properties on one record than the reader takes.
        juce::ValueTree crowded ("pack");

        // The condition is "<=" on purpose: counting from 0 up to and including the limit gives
        // one property more than the reader accepts.
        for (int i = 0; i <= LibraryManager::LibraryReader::fileLimits().maxPropertiesPerTree; ++i)
            crowded.setProperty ("p" + juce::String (i), i, nullptr);

        const juce::ScopedLock sl (library.libraryLock);
        // Child 0 is the "Hollowtap" node from sampleContent, so the oversized record sits beside
        // a sound one. It is added straight to the tree, past the checks of updatePackMeta.
        treeNamed (library, "Packs").getChild (0).appendChild (crowded, nullptr);
    }

    EXPECT_EQ (bytesOf (fileNamed ("Packs")), before);

    LibraryManager again;
    waitForReader (again);
    EXPECT_TRUE (treeNamed (again, "Packs").isEquivalentTo (sampleContent ("Packs")));
}

// Differs from the test above in the way in: here the oversized record comes through
// updatePackMeta. It must be dropped alone, since a refused save of the whole file would also lose
// the pack that was learned after it.
TEST_F (LibraryFiles, APackDescriptionTooLargeToStoreIsLeftOutAndEveryOtherPackIsSaved)
{
    {
        LibraryManager library;
        waitForReader (library);

        // A description of 1,100 members, then a normal pack learned while it is in the library.
        juce::ValueTree crowded ("pack", { { "id", 40 }, { "name", "Crowded" } });
        // With id and name the record has 1,102 properties.
        for (int i = 0; i < 1100; ++i)
            crowded.setProperty ("m" + juce::String (i), i, nullptr);

        library.updatePackMeta ("Hollowtap", crowded);
        library.updatePackMeta ("Hollowtap", juce::ValueTree ("pack", { { "id", 41 }, { "name", "Stone Chapels" } }));
    }

    LibraryManager again;
    waitForReader (again);
    const auto packs = treeNamed (again, "Packs").getChildWithName ("Hollowtap");
    // If the pack were missing, the look-up would give an invalid tree whose name reads as an
    // empty string, so the test would fail here without a crash.
    EXPECT_EQ (packs.getChildWithProperty ("id", 41)["name"].toString(), "Stone Chapels");
    EXPECT_FALSE (packs.getChildWithProperty ("id", 40).isValid());
}

TEST_F (LibraryFiles, AFolderWhereAFileBelongsIsLeftAloneAndTheRestIsReadAndWritten)
{
    writeAll();
    fileNamed ("Samples").deleteFile();
    // File::create also makes missing parent folders, so "Samples" becomes a folder with one file
    // in it.
    fileNamed ("Samples").getChildFile ("keep.txt").create();

    {
        LibraryManager library;
        waitForReader (library);

        EXPECT_TRUE (treeNamed (library, "Tracks").isEquivalentTo (sampleContent ("Tracks")));
        EXPECT_TRUE (treeNamed (library, "Packs").isEquivalentTo (sampleContent ("Packs")));

        library.tracksTree.appendChild (juce::ValueTree ("Track", { { "path", "/music/b.wav" } }), nullptr);
        // This changes the samples as well, so at destruction the library has something to save
        // under a name that a folder occupies. The folder and its content must survive that.
        library.addOrUpdateAsset (juce::ValueTree ("clip", { { "id", 9 } }));
    }

    EXPECT_TRUE (fileNamed ("Samples").isDirectory());
    EXPECT_TRUE (fileNamed ("Samples").getChildFile ("keep.txt").existsAsFile());
    // One track from sampleContent plus the one added above, which shows that the blocked name
    // didn't stop the other files from being written.
    EXPECT_EQ (readTreeFile (fileNamed ("Tracks")).getNumChildren(), 2);
}

// A library destroyed before its reader got the lock holds trees that are still empty. Saving
// those would wipe the user's files, so each file must keep its exact bytes.
TEST_F (LibraryFiles, DestructionWhileTheReaderWaitsForTheLockLeavesEveryUnreadFileAsItWas)
{
    writeAll();
    juce::Array<juce::MemoryBlock> before;

    // Stored in the order of libraryFileNames(), which the comparison at the end relies on when it
    // pairs them by index.
    for (const auto& name : LibraryManager::libraryFileNames())
        before.add (bytesOf (fileNamed (name)));

    // A long scan on another thread holds the lock; the library goes while its reader waits for it.
    // The reader starts as the library is made, so it may now and then take its files in before the
    // scan takes the lock: then the library is made again (the files are written back unchanged).
    bool readerWasWaiting = false;

    // Every attempt makes and destroys a whole library, and the loop ends with the first one whose
    // reader was seen waiting. After 200 tries without that, the check below the loop fails.
    for (int attempt = 0; attempt < 200 && ! readerWasWaiting; ++attempt)
    {
        auto library = std::make_unique<LibraryManager>();
        std::atomic<bool> holding { false }, release { false };
        // Captures a reference to the lock itself and not the library pointer: the main thread
        // resets that pointer while this thread is still holding the lock.
        std::thread scan ([&lock = library->libraryLock, &holding, &release]
        {
            const juce::ScopedLock scanning (lock);
            holding = true;

            // The time limit ends the hold even if nobody sets "release", so a failure shows up as
            // a failed check and not as a test that never ends.
            for (const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) eventCeilingMs;
                 ! release.load() && juce::Time::getMillisecondCounter() < giveUp;)
                juce::Thread::sleep (1);
        });

        // The scan must really have the lock before the reader is examined, or a wait seen below
        // could have another cause.
        EXPECT_TRUE (pumpUntil ([&] { return holding.load(); }, eventCeilingMs));

        // Waiting: its thread blocks in its pause between tries for the lock.
        EXPECT_TRUE (pumpUntil ([&]
        {
            // There are two ways out: the reader is blocked, which is the case wanted, or it had
            // already finished, which leaves the flag false and leads to another attempt.
            readerWasWaiting = isWaitingOnAFutex (threadNamed ("Library Reader"));
            return readerWasWaiting || library->hasFinishedReading();
        }, eventCeilingMs));

        // The scan lets go once the reader is gone, which the library waits for before its lock goes.
        std::thread stopper ([&release]
        {
            for (const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) eventCeilingMs;
                 threadNamed ("Library Reader") != 0 && juce::Time::getMillisecondCounter() < giveUp;)
                juce::Thread::sleep (1);

            release = true;
        });
        // Comes before the joins because the stopper waits for the reader to end, and it is the
        // destruction that ends it. The main thread is held up in here meanwhile, so the lock has
        // to be released from another thread.
        library.reset();
        stopper.join();
        scan.join();
    }

    EXPECT_TRUE (readerWasWaiting) << "the reader never met the held lock";

    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ (bytesOf (fileNamed (LibraryManager::libraryFileNames()[i])), before[i]) << LibraryManager::libraryFileNames()[i];
}

TEST_F (LibraryFiles, RecordsAddedBeforeTheFileArrivesStayBesideTheFilesRecords)
{
    juce::ValueTree live ("Packs");
    // Stands for a pack learned while the file was still being read: the product node already
    // exists in memory when the file's content arrives.
    live.appendChild (juce::ValueTree ("Hollowtap", {}, { juce::ValueTree ("pack", { { "name", "Fresh" } }) }), nullptr);

    // Both trees have a "Hollowtap" node, and the merge must join them into one. The file's
    // records go first, so "Urban Spaces" gets index 0 and the live "Fresh" moves to index 1.
    LibraryManager::LibraryReader::mergeInto (live, sampleContent ("Packs"));

    ASSERT_EQ (live.getNumChildren(), 1) << "one node per product";
    const auto node = live.getChild (0);
    ASSERT_EQ (node.getNumChildren(), 2);
    EXPECT_EQ (node.getChild (0)["name"].toString(), "Urban Spaces");
    EXPECT_EQ (node.getChild (1)["name"].toString(), "Fresh");
}

TEST_F (LibraryFiles, TheReaderDeletedAtShutdownIsNotDeletedAgainByTheLibrary)
{
    auto library = std::make_unique<LibraryManager>();
    waitForReader (*library);

    // Shutdown comes after the library's other threads have gone quiet: its client's thread starts
    // timers, whose thread is deleted at shutdown too.
    ASSERT_TRUE (pumpUntil ([&] { return ! library->api.isThreadRunning() && ! library->isAudioScanRunning(); }, eventCeilingMs));

    // Added after the reading is over, so the record exists only in memory and can reach the disk
    // only through a save that follows.
    library->tracksTree.appendChild (juce::ValueTree ("Track", { { "path", "/music/late.wav" } }), nullptr);
    // Deletes every living DeletedAtShutdown object, the library's reader among them, while the
    // library itself still exists. This is the order that the end of the application produces.
    juce::DeletedAtShutdown::deleteAll();
    library.reset();

    // The library went without touching its reader again (a second delete aborts the process, and a
    // sanitizer build names it) and still did its last work: the record added last is on disk.
    const auto tracks = readTreeFile (fileNamed ("Tracks"));
    ASSERT_EQ (tracks.getNumChildren(), 1);
    EXPECT_EQ (tracks.getChild (0)["path"].toString(), "/music/late.wav");
}

//==============================================================================
TEST_F (LibraryRecords, SettingsRoundTripKeepingOnlyExistingAbsoluteFolders)
{
    const auto a = root.getChildFile ("a"), b = root.getChildFile ("b");
    a.createDirectory();
    b.createDirectory();

    LibraryManager library;
    waitForReader (library);
    library.searchPath = juce::FileSearchPath();
    library.searchPath.add (a);
    library.searchPath.add (b);

    juce::ValueTree settings ("settings");
    library.saveSettings (settings);
    // The saved list gets two more entries, one relative and one absolute but missing on disk. Of
    // the four paths then present, loading must keep the two real folders, in their order.
    settings.getChildWithName ("PathList").appendChild (juce::ValueTree ("pathType", { { "path", "relative/folder" } }), nullptr);
    settings.getChildWithName ("PathList").appendChild (juce::ValueTree ("pathType", { { "path", root.getChildFile ("gone").getFullPathName() } }), nullptr);

    // Emptied again so that what is found afterwards can come only from loadSettings.
    library.searchPath = juce::FileSearchPath();
    library.loadSettings (settings);

    ASSERT_EQ (library.searchPath.getNumPaths(), 2);
    EXPECT_EQ (library.searchPath[0], a);
    EXPECT_EQ (library.searchPath[1], b);
}

TEST_F (LibraryRecords, RegisteringFoldersKeepsOneEntryEachAndHandsTheScannerItsList)
{
    const auto a = root.getChildFile ("a"), b = root.getChildFile ("b");
    a.createDirectory();
    b.createDirectory();

    LibraryManager library;
    waitForReader (library);

    library.scanDirectory (a);
    // The repeated call is the point: registering a folder that is already known must not add a
    // second entry.
    library.scanDirectory (a);

    auto directories = library.libraryTree.getChildWithName ("directories");
    // Counts the entries instead of looking one up, since a look-up would find the first and hide
    // a duplicate.
    int entriesForA = 0;

    for (const auto& dir : directories)
        entriesForA += dir["path"].toString() == a.getFullPathName() ? 1 : 0;

    EXPECT_EQ (entriesForA, 1);
    EXPECT_TRUE (library.getLastAudioScanFolders().contains (a.getFullPathName()));
    // The downloads folder is scanned along with the requested one, although the caller didn't
    // name it.
    EXPECT_TRUE (library.getLastAudioScanFolders().contains (appDir().getChildFile ("Samples").getChildFile ("Downloads").getFullPathName()));

    // One record in each tree, so that the checks after the rescan can show that both were
    // emptied.
    library.samplesTree.appendChild (juce::ValueTree ("Sample"), nullptr);
    library.tracksTree.appendChild (juce::ValueTree ("Track"), nullptr);

    juce::FileSearchPath both;
    both.add (a);
    both.add (b);
    const auto entriesBefore = directories.getNumChildren();
    library.rescanLibrary (both);

    EXPECT_EQ (library.samplesTree.getNumChildren(), 0);
    EXPECT_EQ (library.tracksTree.getNumChildren(), 0);
    EXPECT_EQ (directories.getNumChildren(), entriesBefore + 1) << "b is new, a and the earlier ones stay";
    // Unlike the list after scanDirectory, this one is exactly the folders passed in, in their
    // order and without the downloads folder.
    EXPECT_EQ (library.getLastAudioScanFolders(), (juce::StringArray { a.getFullPathName(), b.getFullPathName() }));
}

TEST_F (LibraryRecords, PackDescriptionsAreStoredByIdThenByName)
{
    LibraryManager library;
    waitForReader (library);

    // Builds a description as the service would send it. A void id or name is left out altogether,
    // which differs from an empty name, and both cases are tested below.
    const auto describe = [] (juce::var id, juce::var name, juce::StringArray presets, const char* extra = nullptr)
    {
        juce::ValueTree description ("response");

        if (! id.isVoid())
            description.setProperty ("id", id, nullptr);

        if (! name.isVoid())
            description.setProperty ("name", name, nullptr);

        if (extra != nullptr)
            description.setProperty (extra, 1, nullptr);

        // The names arrive as numbered properties of a single node: "Stairwell" and "Tunnel Walk"
        // become "0" and "1". The stored record has a child with a "name" for each preset instead,
        // which is what presetNames reads.
        juce::ValueTree list ("presets");

        for (int i = 0; i < presets.size(); ++i)
            list.setProperty (juce::String (i), presets[i], nullptr);

        description.appendChild (list, nullptr);
        return description;
    };

    // Looks the node up anew on each call, because it may not exist until a valid description
    // arrives; until then an invalid tree reports no children.
    const auto node = [&] { return library.packsTree.getChildWithName ("Hollowtap"); };
    const auto presetNames = [] (const juce::ValueTree& record)
    {
        juce::StringArray names;

        for (const auto& preset : record.getChildWithName ("presets"))
            names.add (preset["name"].toString());

        return names;
    };

    library.updatePackMeta ("Hollowtap", describe ({}, "No Id", { "A" }));
    library.updatePackMeta ("Hollowtap", describe (5, {}, { "A" }));
    library.updatePackMeta ("Hollowtap", describe (5, "", { "A" }));
    EXPECT_EQ (node().getNumChildren(), 0) << "a description without id or name is ignored";

    library.updatePackMeta ("", describe (5, "Nameless Product", { "A" }));
    EXPECT_EQ (library.packsTree.getNumChildren(), 0) << "an empty product names no node";

    library.updatePackMeta ("Hollowtap", describe (5, "Urban Spaces", { "Stairwell", "Tunnel Walk", "Stairwell" }, "old_key"));
    ASSERT_EQ (node().getNumChildren(), 1);
    EXPECT_EQ (presetNames (node().getChild (0)), (juce::StringArray { "Stairwell", "Tunnel Walk" })) << "a name listed twice is kept once";

    // Same id, new name: the record stays and is updated. Its properties are replaced as a whole,
    // while the new preset joins those already listed.
    library.updatePackMeta ("Hollowtap", describe (5, "Urban Spaces Renamed", { "Parking Deck" }));
    ASSERT_EQ (node().getNumChildren(), 1);
    const auto record = node().getChild (0);
    EXPECT_EQ (record["name"].toString(), "Urban Spaces Renamed");
    EXPECT_FALSE (record.hasProperty ("old_key")) << "the properties are those of the newest description";
    EXPECT_EQ (presetNames (record), (juce::StringArray { "Stairwell", "Tunnel Walk", "Parking Deck" })) << "presets are never removed";

    // Here the name matches but the id doesn't, so it counts as a different pack: the old record
    // goes together with its three presets, and only the new description's preset remains.
    library.updatePackMeta ("Hollowtap", describe (6, "Urban Spaces Renamed", { "Subway Platform" }));
    ASSERT_EQ (node().getNumChildren(), 1) << "the same name under another id replaces the record";
    EXPECT_EQ ((int) node().getChild (0)["id"], 6);
    EXPECT_EQ (presetNames (node().getChild (0)), (juce::StringArray { "Subway Platform" }));
}

TEST_F (LibraryRecords, LookUpsAskTheServiceForWhatTheyLack)
{
    RequestRecorder recorder;
    LibraryManager library;
    waitForReader (library);
    // Drops requests recorded while the library started, so that the count below covers the
    // look-ups alone.
    recorder.clear (library.api);

    // The underscore is read as a space. The look-up by name creates a record at once, without an
    // id, so the second look-up finds it but still asks the service again.
    const auto byName = library.getPackMeta ("Hollowtap", "Urban_Spaces");
    EXPECT_EQ (byName["name"].toString(), "Urban Spaces");
    // For ValueTree, == means the same underlying node and not equal content, so this would fail
    // if the second call made another record.
    EXPECT_TRUE (library.getPackMeta ("Hollowtap", "Urban_Spaces") == byName) << "the second look-up finds the same record";

    EXPECT_FALSE (library.getPackMeta ("Tamberlyn", 501).isValid());
    EXPECT_FALSE (library.getPackMeta ("Hollowtap", 2).isValid());
    EXPECT_EQ (library.packsTree.getChildWithName ("Hollowtap").getNumChildren(), 1) << "a look-up by id creates no record";

    const auto requests = recorder.of (library.api);
    // Two look-ups by name and two by id. The product decides the address for an id: "Tamberlyn"
    // asks the clip service, "Hollowtap" the preset service.
    ASSERT_EQ (requests.size(), 4u);

    for (int i : { 0, 1 })
    {
        EXPECT_EQ (requests[(size_t) i].endpoint, "presets/get_pack/");
        EXPECT_EQ (requests[(size_t) i].fields["product_name"], "Hollowtap");
        EXPECT_EQ (requests[(size_t) i].fields["pack_name"], "Urban_Spaces") << "asked with the name as given, while the record has no id";
    }

    EXPECT_EQ (requests[2].endpoint, "clip/get_pack_info/");
    EXPECT_EQ (requests[2].fields["id"], "501");
    EXPECT_EQ (requests[3].endpoint, "presets/get_pack/");
    EXPECT_EQ (requests[3].fields["id"], "2");

    // For this product the list is the samples tree itself and not a copy, so whatever is added to
    // it lands among the samples.
    EXPECT_TRUE (library.getPresetsListFor ("Tamberlyn") == library.samplesTree);
    EXPECT_FALSE (library.getPresetsListFor ("").isValid());
}

TEST_F (LibraryRecords, ClipAssetsKeepOneRecordPerIdAndNeverALocalPathFromOutside)
{
    RequestRecorder recorder;
    LibraryManager library;
    waitForReader (library);
    recorder.clear (library.api);

    library.addOrUpdateAsset (juce::ValueTree ("clip", { { "id", 7201 }, { "title", "First" }, { "bpm", 90 } }));
    // The second description replaces the first entirely, which is why "bpm" disappears. "path"
    // and "file" are dropped on the way in, so a reply can't point a record at a file on the
    // user's disk.
    library.addOrUpdateAsset (juce::ValueTree ("clip", { { "id", 7201 }, { "title", "Second" }, { "path", "/etc/passwd" }, { "file", "/x" } }));
    library.addOrUpdateAsset (juce::ValueTree ("clip", { { "title", "No Id" } }));

    ASSERT_EQ (library.samplesTree.getNumChildren(), 1);
    const auto asset = library.getAsset (7201);
    EXPECT_EQ (asset["title"].toString(), "Second");
    EXPECT_FALSE (asset.hasProperty ("bpm"));
    EXPECT_FALSE (asset.hasProperty ("path"));
    EXPECT_FALSE (asset.hasProperty ("file"));

    // An unknown clip counts as not owned for now, and the question goes to the service. The id -1
    // below can't belong to a clip and sends nothing.
    EXPECT_FALSE (library.isClipOwned (7999));
    EXPECT_FALSE (library.getAsset (-1).isValid());
    const auto requests = recorder.of (library.api);
    ASSERT_EQ (requests.size(), 1u) << "one look-up for the unknown clip, none for -1";
    EXPECT_EQ (requests[0].endpoint, "clip/get_audio_info/");
    EXPECT_EQ (requests[0].fields["id"], "7999");

    const auto local = root.getChildFile ("clip.wav");
    local.create();
    // The first call makes a record for the file and the second must return that same node. Its
    // artist is taken from the name of the folder that holds the file.
    EXPECT_TRUE (library.getAssetFor (local) == library.getAssetFor (local));
    EXPECT_EQ (library.getAssetFor (local)["artist"].toString(), root.getFileName());
    EXPECT_FALSE (library.getAssetFor (root.getChildFile ("missing.wav")).isValid());
    // Access by position: the clip is still at index 0 after the local file was looked up, and an
    // index past the end gives an invalid tree.
    EXPECT_TRUE (library.getAssetNumber (0) == asset);
    EXPECT_FALSE (library.getAssetNumber (99).isValid());
}

TEST_F (LibraryRecords, AClipIsFiledByTheLocalFileOfItsLinkAsSampleOrTrack)
{
    LibraryManager library;
    waitForReader (library);

    const juce::String link ("https://media.example.org/API/Media/1/Previews/77_preview.wav");
    const auto local = getLocalFileForDownload (juce::URL (link));
    ASSERT_NE (local, juce::File());
    local.getParentDirectory().createDirectory();
    // An empty file is enough, as filing a clip depends on the local file's existence and not on
    // its sound.
    local.create();

    library.addOrUpdateClip (juce::ValueTree ("clip", { { "preview_link", "https://media.example.org/API/Media/1/none.wav" }, { "length", 75 } }));
    // The file exists this time, but the clip names it only through "path", which isn't accepted
    // as a source without a link.
    library.addOrUpdateClip (juce::ValueTree ("clip", { { "path", local.getFullPathName() }, { "length", 75 } }));
    EXPECT_EQ (library.tracksTree.getNumChildren() + library.samplesTree.getNumChildren(), 0)
        << "a missing local file, or a path without a link, files nothing";

    // The stored path is the one derived from the link, and the clip's own "path" is overridden.
    // At 75 seconds the clip counts as a track.
    library.addOrUpdateClip (juce::ValueTree ("clip", { { "preview_link", link }, { "length", 75 }, { "path", "/etc/passwd" } }));
    ASSERT_EQ (library.tracksTree.getNumChildren(), 1);
    EXPECT_EQ (library.tracksTree.getChild (0)["path"].toString(), local.getFullPathName());

    // The link leads to the same local file, so the existing track takes the new title and no
    // second one is added.
    library.addOrUpdateClip (juce::ValueTree ("clip", { { "preview_link", link }, { "length", 75 }, { "title", "Again" } }));
    EXPECT_EQ (library.tracksTree.getNumChildren(), 1);
    EXPECT_EQ (library.tracksTree.getChild (0)["title"].toString(), "Again");

    library.addOrUpdateClip (juce::ValueTree ("clip", { { "download_link", link }, { "length", 3 } }));
    EXPECT_EQ (library.samplesTree.getNumChildren(), 1) << "shorter than a minute: a sample";
}

// Needs no fixture, since isPresetOwned is static and decides from the item and the user id alone.
TEST (LibraryOwnership, ABrowserItemIsOwnedByTheFirstRuleThatHolds)
{
    struct Row
    {
        const char* shows;
        juce::ValueTree item;
        int userId;
        bool owned;
    };

    // Although passed by value, the item is a handle to shared data, so the append changes the
    // caller's tree. That is harmless for the temporaries in the table.
    const auto withAsset = [] (juce::ValueTree item, juce::ValueTree asset)
    {
        item.appendChild (asset, nullptr);
        return item;
    };

    // Some rows guard against loose conversions: "0.5" read as an integer would be 0 and count as
    // free, and with user id -1, meaning signed out, an asset without a producer must not match.
    // In the producer rows, 12 against 12 is owned and 12 against 13 isn't.
    const Row rows[] {
        { "free but no \"dirty\": a missing dirty counts as changed", juce::ValueTree ("Preset", { { "price", 0 } }), 1, false },
        { "clean and free", juce::ValueTree ("Preset", { { "dirty", false }, { "price", 0 } }), 1, true },
        { "clean and free as text", juce::ValueTree ("Preset", { { "dirty", "0" }, { "price", "0.0" } }), 1, true },
        { "clean, priced at half a unit", juce::ValueTree ("Preset", { { "dirty", false }, { "price", "0.5" } }), 1, false },
        { "clean without price", juce::ValueTree ("Preset", { { "dirty", false } }), 1, false },
        { "clean Core pack at any price", juce::ValueTree ("Preset", { { "dirty", false }, { "price", 9 }, { "pack", "Core" } }), 1, true },
        { "changed Core pack", juce::ValueTree ("Preset", { { "dirty", true }, { "pack", "Core" } }), 1, false },
        { "owned", juce::ValueTree ("Preset", { { "owned", true } }), 1, true },
        { "asset owned", withAsset (juce::ValueTree ("Preset"), juce::ValueTree ("asset", { { "owned", 1 } })), 1, true },
        { "asset made by the user", withAsset (juce::ValueTree ("Preset"), juce::ValueTree ("asset", { { "producer_id", 12 } })), 12, true },
        { "asset made by another", withAsset (juce::ValueTree ("Preset"), juce::ValueTree ("asset", { { "producer_id", 12 } })), 13, false },
        { "signed out, asset without producer", withAsset (juce::ValueTree ("Preset"), juce::ValueTree ("asset")), -1, false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (LibraryManager::isPresetOwned (row.item, row.userId), row.owned) << row.shows;
}

//==============================================================================
using LibraryAndProcessor = PresetLibraryTest;

TEST_F (LibraryAndProcessor, TheLibrarysChangeMessageMakesAProcessorReadItsOwnClientsReplies)
{
    auto& client = processor.getWebClient();
    // Puts a reply in the client's store under the full address of the request, so the processor
    // can find it there without a service answering.
    client.saveResponse (juce::URL (client.getBaseAddress() + "registration/get_user_info/"),
                         R"({"email":"heard@example.org","id":41})");

    // A change message is delivered later by the message loop, not during this call, so the e-mail
    // has to be awaited with pumpUntil.
    processor.getSharedData().getLibrary().sendChangeMessage();
    EXPECT_TRUE (pumpUntil ([this] { return processor.getSharedData().getEmail() == "heard@example.org"; }, eventCeilingMs));
    processor.getSharedData().logout();
}

} // namespace library_manager_test
