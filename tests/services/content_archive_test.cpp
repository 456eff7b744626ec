// Content packs fetched by the library: what an archive may hold, and that a refused or broken one
// leaves the application folder untouched.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/shared_state_fixture.h"
#include "core/InstallerUnpacker.h"
#include "services/libraryManager.h"
#include "support/MessagePump.h"

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace content_archive_test
{

using namespace hollowtap::test;

namespace
{
/** One stored (uncompressed) entry, written byte by byte so that a test can give it what real zip
    tools write (folder entries) and what a hostile one might (links, sizes that lie). */
struct PackEntry
{
    // In writePack a trailing '/' is what gives the entry folder attributes, even when it has
    // content; the "a folder entry with content" row relies on that.
    juce::String name;
    juce::String content;
    bool isLink = false;
    // A value of 0 or more replaces the unpacked size alone. With 4 declared for "far more than
    // four bytes", the headers say 24 bytes stored and 4 unpacked.
    juce::int64 declaredSize = -1; // -1: the content's true size
};

// Fills two streams in one pass, because each directory record needs the offset its entry got in
// the other stream. A failed write ends only this helper: the test is marked as failed, but its
// body carries on.
void writePack (const juce::File& file, const std::vector<PackEntry>& entries)
{
    juce::MemoryOutputStream out, directory;

    // Shared by the entry's header and its directory record, so both give the same sizes,
    // including a false one. Sizes count UTF-8 bytes, not characters.
    const auto writeSizes = [] (juce::OutputStream& s, const PackEntry& e)
    {
        const auto size = (int) e.content.getNumBytesAsUTF8();
        s.writeInt (0);                                                     // checksum (not checked)
        s.writeInt (size);                                                  // stored size
        s.writeInt ((int) (e.declaredSize >= 0 ? e.declaredSize : size));   // unpacked size
        s.writeShort ((short) e.name.getNumBytesAsUTF8());
        s.writeShort (0);                                                   // extra field
    };

    for (const auto& e : entries)
    {
        // Taken before the header is written, so it points at the header's first byte; the first
        // entry gets 0.
        const auto offset = (int) out.getPosition();

        out.writeInt (0x04034b50);
        out.writeShort (20);
        out.writeShort (0);
        out.writeShort (0); // stored
        out.writeShort (0);
        out.writeShort (0x21);
        writeSizes (out, e);
        out.write (e.name.toRawUTF8(), e.name.getNumBytesAsUTF8());
        out.write (e.content.toRawUTF8(), e.content.getNumBytesAsUTF8());

        directory.writeInt (0x02014b50);
        directory.writeShort (0x0314); // made on a unix system, so the attributes below count
        directory.writeShort (20);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0x21);
        writeSizes (directory, e);
        directory.writeShort (0); // comment
        directory.writeShort (0); // disk
        directory.writeShort (0); // internal attributes
        // The link flag is tested first and so wins over a trailing '/'. For a link, the content
        // is the path it points to.
        directory.writeInt ((int) (e.isLink ? 0xA1ED0000u : (e.name.endsWithChar ('/') ? 0x41ED0010u : 0x81A40000u)));
        directory.writeInt (offset);
        directory.write (e.name.toRawUTF8(), e.name.getNumBytesAsUTF8());
    }

    // Has to be read before the directory is appended: at this point the end of the entries is the
    // start of the directory.
    const auto directoryStart = (int) out.getPosition();
    out << directory.getMemoryBlock();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize());
    out.writeInt (directoryStart);
    out.writeShort (0);

    // The pack's folder may not exist yet, and opening a file for writing does not create it.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

// Takes a snapshot that can be compared with ==: paths relative to the folder, each with its text.
// Folders are listed too, so even an empty one left behind makes two snapshots differ.
std::map<juce::String, juce::String> filesBelow (const juce::File& folder)
{
    std::map<juce::String, juce::String> files;

    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        files[file.getRelativePathFrom (folder)] = file.isDirectory() ? juce::String ("<folder>") : file.loadFileAsString();

    return files;
}

/** An archive in memory that, once armed, stops at its first read past each of the given offsets
    until the test lets it go: the unpack's progress can then be read at known points. */
class GatedArchive : public juce::InputStream
{
public:
    // Copies the bytes, so the stream does not depend on the caller's block.
    explicit GatedArchive (const juce::MemoryBlock& bytes) : data (bytes, true) {}

    // The offsets must rise, as read() looks only at the next one. The flag is set last, so a
    // reading thread that sees it also sees the offsets.
    void arm (std::vector<juce::int64> offsets) { stops = std::move (offsets); armed = true; }

    /** Waits (with the tests' ceiling) until the read stops at the next offset. */
    bool waitForStop() { return stopped.wait (eventCeilingMs); }
    // Both events reset themselves when a wait ends, so each stop needs one call. A signal sent
    // before the other side waits is kept, not lost.
    void letGo() { release.signal(); }

    juce::int64 getTotalLength() override { return data.getTotalLength(); }
    bool isExhausted() override { return data.isExhausted(); }
    juce::int64 getPosition() override { return data.getPosition(); }
    bool setPosition (juce::int64 position) override { return data.setPosition (position); }

    int read (void* buffer, int bytes) override
    {
        // Stops before the read that would end past the offset: with a stop at 100, 8 bytes from
        // position 96 end at 104 and wait. A read that passes two offsets stops once, and the
        // following read stops for the second.
        if (armed && next < stops.size() && data.getPosition() + bytes > stops[next])
        {
            ++next;
            stopped.signal();
            // The ceiling keeps the reading thread from hanging for good if the test never lets it
            // go.
            release.wait (eventCeilingMs);
        }

        return data.read (buffer, bytes);
    }

private:
    juce::MemoryInputStream data;
    std::vector<juce::int64> stops;
    size_t next = 0;
    std::atomic<bool> armed { false };
    juce::WaitableEvent stopped, release;
};

class ContentArchives : public SharedStateTest
{
protected:
    // Must lie outside appDir(): the snapshots compared below cover that whole folder, and the
    // pack is rewritten between them.
    juce::File pack = root.getChildFile ("incoming").getChildFile ("pack.zip");

    void SetUp() override
    {
        // These two files stand for what the user already has. The packs below try to overwrite
        // both, so their text shows whether an install touched them.
        appDir().getChildFile ("Presets").getChildFile ("Hollowtap").createDirectory();
        appDir().getChildFile ("Presets").getChildFile ("Hollowtap").getChildFile ("Mine.fx").replaceWithText ("mine");
        appDir().getChildFile ("Settings").getChildFile ("user").replaceWithText ("settings");
    }
};
} // namespace

TEST_F (ContentArchives, PacksWithOrWithoutFolderEntriesAreInstalled)
{
    const std::vector<PackEntry> withFolders {
        { "Presets/" }, { "Presets/Hollowtap/" }, { "Presets/Hollowtap/Stone Chapels/" },
        { "Presets/Hollowtap/Stone Chapels/Nave.fx", "nave" },
        { "Downloads/" }, { "Downloads/nave.wav", "wave" },
    };

    std::vector<PackEntry> withoutFolders;

    // Filtered from the first list, so both packs hold the same files and differ in nothing but
    // the folder entries.
    for (const auto& entry : withFolders)
        if (! entry.name.endsWithChar ('/'))
            withoutFolders.push_back (entry);

    const std::vector<PackEntry>* const packs[] { &withFolders, &withoutFolders };

    for (const auto* entries : packs)
    {
        SCOPED_TRACE (entries == &withFolders ? "with folder entries" : "without folder entries");
        writePack (pack, *entries);

        const auto result = LibraryManager::installContentArchive (pack, appDir());
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const auto presets = appDir().getChildFile ("Presets").getChildFile ("Hollowtap");
        EXPECT_EQ (presets.getChildFile ("Stone Chapels").getChildFile ("Nave.fx").loadFileAsString(), "nave");
        EXPECT_EQ (presets.getChildFile ("Mine.fx").loadFileAsString(), "mine");
        EXPECT_EQ (appDir().getChildFile ("Downloads").getChildFile ("nave.wav").loadFileAsString(), "wave");

        // Clears what the first pack installed. Otherwise its folders and files would still be
        // there, and the second pack could pass without creating anything.
        appDir().getChildFile ("Downloads").deleteRecursively();
        presets.getChildFile ("Stone Chapels").deleteRecursively();
    }
}

TEST_F (ContentArchives, RefusedOrBrokenPacksWriteNothing)
{
    std::vector<PackEntry> tooMany;

    for (int i = 0; i < 5000; ++i)
        tooMany.push_back ({ "Presets/Hollowtap/Many/" + juce::String (i) + ".fx", "x" });

    // Several rows put an acceptable New.fx beside the offending entry, so an install that stopped
    // halfway would leave it behind. In the last row each file alone is under the cap and only the
    // sum is over: for a cap of 100, 51 + 51 = 102.
    const struct
    {
        const char* shows;
        std::vector<PackEntry> entries;
    } rows[] {
        { "an installable folder alone", { { "Presets/" } } },
        { "a file of another folder", { { "Presets/Hollowtap/New.fx", "new" }, { "Settings/user", "taken over" } } },
        { "another folder's own entry", { { "Settings/" }, { "Presets/Hollowtap/New.fx", "new" } } },
        { "a link", { { "Presets/Hollowtap/New.fx", "new" }, { "Presets/Hollowtap/Link.fx", "../../Settings/user", true } } },
        { "a way out through ..", { { "Presets/Hollowtap/New.fx", "new" }, { "Presets/../Settings/user", "taken over" } } },
        { "an absolute path", { { "/Presets/Hollowtap/New.fx", "new" } } },
        { "a folder entry with content", { { "Presets/", "hidden" }, { "Presets/Hollowtap/New.fx", "new" } } },
        { "5,000 entries", tooMany },
        { "an entry larger than it declares", { { "Presets/Hollowtap/New.fx", "new" },
                                                { "Presets/Hollowtap/Mine.fx", "far more than four bytes", false, 4 } } },
        { "entries that add up beyond the cap", { { "Downloads/a.wav", "a", false, LibraryManager::maxArchiveBytes / 2 + 1 },
                                                  { "Downloads/b.wav", "b", false, LibraryManager::maxArchiveBytes / 2 + 1 } } },
    };

    // Taken once for all rows, so anything a row leaves behind fails that row's comparison and
    // those after it.
    const auto before = filesBelow (appDir());

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        writePack (pack, row.entries);

        EXPECT_TRUE (LibraryManager::installContentArchive (pack, appDir()).failed());
        EXPECT_EQ (filesBelow (appDir()), before);
    }

    // Compressed for real: 8 MiB of zeros deflate to a few kilobytes, far beyond the expansion cap.
    juce::ZipFile::Builder builder;
    // The builder takes ownership of both streams. The zeros are copied into theirs because the
    // block is a temporary; the literal below needs no copy.
    builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock (8 * 1024 * 1024, true), true), 9,
                      "Downloads/zeros.wav", juce::Time::getCurrentTime());
    builder.addEntry (new juce::MemoryInputStream ("nave", 4, false), 9, "Presets/Hollowtap/Nave.fx", juce::Time::getCurrentTime());
    {
        // A FileOutputStream appends to an existing file, so the last row's pack has to go first.
        // The inner scope closes the stream before the pack is measured and opened.
        pack.deleteFile();
        juce::FileOutputStream out (pack);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    // Makes sure the pack really exceeds the expansion limit. At a size of 8 KiB, for example, the
    // limit would have to be below 1024 for this to hold.
    ASSERT_LT (pack.getSize() * LibraryManager::maxArchiveExpansion, 8 * 1024 * 1024);
    const auto expanding = LibraryManager::installContentArchive (pack, appDir());
    // The message is checked because a refusal for another reason would fail the install just the
    // same.
    EXPECT_TRUE (expanding.getErrorMessage().contains ("times its size")) << expanding.getErrorMessage();
    EXPECT_EQ (filesBelow (appDir()), before);
}

TEST_F (ContentArchives, AnUnpacksProgressRisesFromZeroToOneOnlyWhenThePackIsIn)
{
    // Four stored samples of 64 KiB: the progress follows the bytes unpacked.
    const auto sample = juce::String::repeatedString ("w", 65536);
    writePack (pack, { { "Presets/Hollowtap/Rooms/Nave.fx", "nave" }, { "Downloads/a.wav", sample },
                       { "Downloads/b.wav", sample }, { "Downloads/c.wav", sample }, { "Downloads/d.wav", sample } });

    juce::MemoryBlock bytes;
    ASSERT_TRUE (pack.loadFileAsData (bytes));
    // The zip owns and deletes this stream; the pointer is kept to steer it and is valid only
    // while the zip lives.
    auto* source = new GatedArchive (bytes);
    juce::ZipFile zip (source, true);
    ASSERT_EQ (zip.getNumEntries(), 5);
    // Opening and checking the zip come before arming, so their reads cannot use up a stop. The
    // four samples make up nearly the whole pack, about 262,000 bytes: two fifths is near 105,000,
    // inside the second sample, and four fifths near 210,000, inside the fourth.
    ASSERT_TRUE (LibraryManager::checkArchive (zip, (juce::int64) bytes.getSize()).wasOk());

    // Stops inside the second and the fourth sample, as the unpack reads them.
    source->arm ({ (juce::int64) bytes.getSize() * 2 / 5, (juce::int64) bytes.getSize() * 4 / 5 });

    std::atomic<float> progress { 0.0f };
    // Starts as a failure so that an unpack that never ran cannot pass. The thread writes it, so
    // it is read only after the join.
    juce::Result result = juce::Result::fail ("not run");
    std::vector<float> seen { progress.load() };
    std::thread unpacking ([&] { result = InstallerUnpacker::unpack (zip, appDir(), &progress); });

    for (int stop = 0; stop < 2; ++stop)
    {
        // Kept in a variable and checked with EXPECT, because an ASSERT would return here and
        // destroy a thread that has not been joined, which ends the whole program.
        const bool reached = source->waitForStop();
        EXPECT_TRUE (reached) << "the unpack reads the archive";
        // Read while the unpack is held inside read(), so the value cannot move on meanwhile.
        seen.push_back (progress.load());
        source->letGo();
    }

    unpacking.join();
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    seen.push_back (progress.load());

    ASSERT_EQ (seen.size(), 4u);
    EXPECT_EQ (seen.front(), 0.0f);
    // At each stop the bytes before it are in: about a quarter, then three quarters, of the share
    // the bytes take; never the whole before the files are in place.
    EXPECT_GT (seen[1], 0.0f);
    EXPECT_GT (seen[2], seen[1]);
    EXPECT_LT (seen[2], InstallerUnpacker::unpackedShare);
    EXPECT_EQ (seen.back(), 1.0f);
    EXPECT_EQ (appDir().getChildFile ("Downloads/d.wav").getSize(), 65536);

    // A refused pack never starts, a broken one ends short of the whole: neither reads as installed.
    for (const auto& [shows, entries] : { std::pair<const char*, std::vector<PackEntry>> {
                                              "refused", { { "Settings/user", "taken over" } } },
                                          { "broken", { { "Downloads/e.wav", sample },
                                                        { "Downloads/f.wav", "far more than four bytes", false, 4 } } } })
    {
        SCOPED_TRACE (shows);
        writePack (pack, entries);
        // The successful unpack left this at 1, which would hide whether the failed install
        // reports its own progress.
        progress = 0.0f;
        EXPECT_TRUE (LibraryManager::installContentArchive (pack, appDir(), &progress).failed());
        EXPECT_LT (progress.load(), 1.0f);
        // In the broken pack e.wav is whole and comes before the bad entry, so its absence shows
        // that files already read are not left in place either.
        EXPECT_FALSE (appDir().getChildFile ("Downloads/e.wav").exists());
    }
}

} // namespace content_archive_test
