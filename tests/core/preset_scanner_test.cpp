// The content rescanner: its version order, the pack export with its archives, the bulk refresh and
// the pack download against the local stand-in of the web service, and its stops: between steps,
// while a request hangs, and when the processor goes.

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/PresetScanner.h"
#include "core/shared_state_fixture.h"
#include "engine/Hollowtap.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/PresetLibrary.h"
#include "support/MessagePump.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace preset_scanner_test
{

using namespace hollowtap::test;

namespace
{
// Four minutes, as a ceiling only: the waits that use it return as soon as their condition holds.
constexpr int patienceMs = 240000;

using Scanner = InternalPlugin::Preset_Scanner;

using hollowtap::test::fieldOf;

/** Pumps messages until the processor's rescanner has ended its run. */
bool waitForScanner (InternalPlugin& processor, int timeoutMs = patienceMs)
{
    return pumpUntil ([&processor]
    {
        auto* scanner = processor.getPresetScanner();
        // A scanner that does not exist yet counts as unfinished, so calling this without a launch
        // runs into the timeout and returns false.
        return scanner != nullptr && ! scanner->isThreadRunning();
    }, timeoutMs);
}

/** Every file below folder, by its path relative to folder, with its modification time. */
std::map<juce::String, juce::Time> filesBelow (const juce::File& folder)
{
    std::map<juce::String, juce::Time> files;

    // Links are not followed, so a link cannot pull in files from outside the folder or send the
    // search round in a loop.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        files[file.getRelativePathFrom (folder)] = file.getLastModificationTime();

    return files;
}

/** Writes a preset of product holding state, in pack, whose asset is clipId at link. */
juce::File writePreset (const juce::File& file, const juce::String& product, const juce::String& pack,
                        const juce::MemoryBlock& state, int clipId = -1, const juce::String& link = {})
{
    // Both name properties come from the file name, so "Dock Shed.fx" becomes the preset "Dock
    // Shed" and the two cannot disagree.
    juce::ValueTree tree ("Preset");
    tree.setProperty ("name", file.getFileNameWithoutExtension(), nullptr);
    tree.setProperty ("preset_name", file.getFileNameWithoutExtension(), nullptr);
    tree.setProperty ("product_name", product, nullptr);
    tree.setProperty ("product_version", "0.20", nullptr);
    tree.setProperty ("pack", pack, nullptr);
    tree.setProperty ("state", PresetFile::stateToHex (state), nullptr);

    // The asset child is appended even when it has neither id nor link; -1 and an empty link mean
    // that the property is left out, not stored as such.
    juce::ValueTree asset ("asset");
    if (clipId != -1)
        asset.setProperty ("id", clipId, nullptr);
    if (link.isNotEmpty())
        asset.setProperty ("download_link", link, nullptr);
    tree.appendChild (asset, nullptr);

    // The parent folder has to exist before the text can be written, and the tests name folders
    // that nothing else has made.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (PresetFile::toDocument (tree));
    return file;
}

/** Gives the processor records for files (as the preset searcher's refresh would) and a pack
    record for each of packs. Message thread. */
void importPresets (InternalPlugin& processor, const juce::Array<juce::File>& files, const juce::StringArray& packs)
{
    processor.getPresetLibrary().quickRefresh();

    for (const auto& file : files)
        processor.getPresetLibrary().addPreset (file);

    // The pack's name serves both as the type of the record and as its name property.
    for (const auto& pack : packs)
        processor.packs.appendChild (juce::ValueTree (pack, { { "name", pack } }), nullptr);
}

/** Collects the notices and, optionally, what the framework logs. */
class ScannerTest : public SharedStateTest
{
protected:
    void SetUp() override
    {
        // The old sink is kept so that TearDown can put it back. The new one captures this
        // fixture, so it must not stay installed after the test.
        previousSink = setDisplayMessageSink ([this] (const juce::String& text)
        {
            const juce::ScopedLock sl (noticeLock);
            notices.add (text);
        });
    }

    void TearDown() override
    {
        setDisplayMessageSink (previousSink);
        SharedStateTest::TearDown();
    }

    // Returns a copy made under the lock, so a caller on another thread can use the result while
    // further notices arrive. The refresh test's prober thread relies on this.
    juce::StringArray noticesStartingWith (const juce::String& prefix) const
    {
        const juce::ScopedLock sl (noticeLock);
        juce::StringArray found;

        for (const auto& notice : notices)
            if (notice.startsWith (prefix))
                found.add (notice);

        return found;
    }

    DisplayMessageSink previousSink;
    juce::CriticalSection noticeLock;
    juce::StringArray notices;
};

/** A scripted processor under another name. */
class NamedProcessor : public ScriptedProcessor
{
public:
    explicit NamedProcessor (juce::String nameToUse) : name (std::move (nameToUse)) {}
    // The threads are stopped here, while name and this class's getName still exist. In the base
    // class's destructor both would already be gone.
    ~NamedProcessor() override { stopWorkerThreads(); }

    const juce::String getName() const override { return name; }

    const juce::String name;
};

/** The top processor with the factory content, a signed-in administrator and the stand-in. */
class WebScannerTest : public ScannerTest
{
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
        ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));

        processor = std::make_unique<HollowtapProcessor>();
        ASSERT_TRUE (waitUntilSceneApplied (*processor, 30000));

        {
            // The user's properties are written under the user data lock. The email equals the one
            // in HOLLOWTAP_ADMIN_IDENTITIES, and the assertion after this block confirms that the
            // state now counts this user as an administrator.
            const juce::ScopedLock sl (API_Adaptor::getUserDataLock());
            auto user = shared->getUserData();
            user.setProperty ("id", 1, nullptr);
            user.setProperty ("email", "test@example.org", nullptr);
        }
        ASSERT_TRUE (shared->isUserAdmin());
    }

    void TearDown() override
    {
        // The processor goes first, so that its threads have ended before the user is logged out
        // and the notice sink is taken away.
        processor.reset();
        shared->logout();
        ScannerTest::TearDown();
    }

    /** The stand-in's log entries for one path. */
    juce::Array<juce::var> logOf (const juce::String& path) const
    {
        return standin.logOf (path);
    }

    // The parts are simply joined, so relative must already be escaped:
    // "Hollowtap/Dock%20Shed.wav" gives the address followed by
    // "API/Media/1/Hollowtap/Dock%20Shed.wav".
    juce::String media (const juce::String& relative) const { return standin.address() + "API/Media/1/" + relative; }

    juce::File userFolder() const { return presetDir().getChildFile ("Hollowtap"); }

    /** The product's preset list in the content library, replaced by records. Message thread. */
    using Properties = std::initializer_list<std::pair<const char*, const char*>>;

    void setPresetList (std::initializer_list<Properties> records)
    {
        // The refresh comes before the list is emptied, so what it finds on disk does not end up
        // beside the given records.
        processor->getPresetLibrary().quickRefresh();
        auto& library = shared->getLibrary();
        const juce::ScopedLock sl (library.libraryLock);
        // A ValueTree is a handle to shared data, so editing this local one edits the library's
        // own list. The lock is held from here to the last append, so no other thread that takes
        // it sees a half-filled list.
        auto list = library.getPresetsListFor ("Hollowtap");
        list.removeAllChildren (nullptr);

        for (const auto& properties : records)
        {
            juce::ValueTree record ("Preset");
            for (const auto& [key, value] : properties)
                record.setProperty (key, value, nullptr);
            list.appendChild (record, nullptr);
        }
    }

    /** The factory presets, with records and the "Core" pack record. */
    void importFactoryPresets (juce::Array<juce::File> more = {}, juce::StringArray packs = { "Core" })
    {
        // Each factory preset's path is built from its pack and name, as in
        // "Hollowtap/Core/<name>.fx" below the factory folder.
        for (const auto& preset : FactoryContent::presets())
            more.add (factoryPresetDir().getChildFile ("Hollowtap").getChildFile (preset.pack).getChildFile (preset.name + ".fx"));

        importPresets (*processor, more, packs);
    }

    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    ScopedEnvironment admins { "HOLLOWTAP_ADMIN_IDENTITIES", "test@example.org" };
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<HollowtapProcessor> processor;
};

/** Remembers what the framework logs. */
class CapturingLogger : public juce::Logger
{
public:
    // Installs itself for its own lifetime and then restores the logger it found, so instances
    // must be destroyed in the reverse of the order in which they were made.
    CapturingLogger() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        // Log messages can come from any thread, so the lines are guarded here and in text().
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

    juce::String text() const
    {
        const juce::ScopedLock sl (lock);
        return lines.joinIntoString ("\n");
    }

private:
    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::StringArray lines;
};
} // namespace

//==============================================================================
TEST (PresetScannerOrder, VersionsCompareAsTextSoTenComesBeforeNine)
{
    struct Row { const char* first; const char* second; int sign; const char* shows; };
    const Row rows[] = {
        { "10.0", "9.5", -1, "text order: '1' before '9'" },
        { "9.5", "10.0", 1, "and the other way round" },
        { "0.20", "0.20", 0, "equal versions" },
        { "", "0.1", -1, "a record without a version first" },
    };

    for (const auto& row : rows)
    {
        const juce::ValueTree a ("Preset", { { "product_version", row.first } });
        const juce::ValueTree b ("Preset", { { "product_version", row.second } });
        const int result = Scanner::MyVersionSorter::compareElements (a, b);
        // Only the sign of a comparison counts, so the result is reduced to -1, 0 or 1: a result
        // of -8 gives 0 - 1 = -1.
        EXPECT_EQ ((result > 0) - (result < 0), row.sign) << row.shows;
    }

    juce::ValueTree list ("Presets");
    for (const auto* version : { "9.5", "10.0", "9.6", "10.0" })
        list.appendChild (juce::ValueTree ("Preset", { { "product_version", version } }), nullptr);

    Scanner::MyVersionSorter sorter;
    // The final true asks for a stable sort. The order is ascending text, which puts both "10.0"
    // records first and "9.5" before "9.6", and equal versions are both kept.
    list.sort (sorter, nullptr, true);
    juce::StringArray order;
    for (const auto& record : list)
        order.add (record["product_version"].toString());
    EXPECT_EQ (order.joinIntoString (" "), "10.0 10.0 9.5 9.6");
}

//==============================================================================
TEST_F (WebScannerTest, ExportingAllPacksMirrorsEachPackBelowTheApplicationFolderAndArchivesIt)
{
    const auto state = hostStateOf (*processor);
    const auto subwayLink = media ("Hollowtap/Subway%20Platform.wav");
    const auto subwayClip = getLocalFileForDownload (juce::URL (subwayLink));
    // Guards the write below: the clip's path is derived from its link, and it must land in the
    // application folder for the export to mirror it under "Downloads".
    ASSERT_TRUE (subwayClip.isAChildOf (appDir()));
    ASSERT_TRUE (subwayClip.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (subwayClip.replaceWithText ("not really audio, copied as it is"));

    // Three cases: a clip that is not on disk, known by its id 7999; a clip that is on disk; and a
    // preset in the "User" pack without any clip. The first entry is used again below as user[0].
    const juce::Array<juce::File> user {
        writePreset (userFolder().getChildFile ("Core/Dock Shed.fx"), "Hollowtap", "Core", state, 7999, media ("Hollowtap/Dock%20Shed.wav")),
        writePreset (userFolder().getChildFile ("Urban Spaces/Subway Platform.fx"), "Hollowtap", "Urban Spaces", state, 7201, subwayLink),
        writePreset (userFolder().getChildFile ("User/Mine.fx"), "Hollowtap", "User", state),
    };
    // Its pack property says "Core", yet it lies directly in the product's folder. The expected
    // set leaves it out, so the property alone must not get it exported.
    writePreset (userFolder().getChildFile ("Stray.fx"), "Hollowtap", "Core", state); // in no pack folder
    importFactoryPresets (user, { "Core", "Urban Spaces", "User" });

    processor->launchPresetScanner (4);
    ASSERT_TRUE (waitForScanner (*processor));

    const auto exported = desktopDir().getChildFile ("pack_installers");
    // The set is exact: a missing file and an extra one both fail. Below each pack folder, presets
    // keep their product and pack folders, and clips keep their path below "Downloads".
    std::set<juce::String> expected { "Hollowtap/Core.zip", "Hollowtap/Urban Spaces.zip",
                                      "Hollowtap/Core/Presets/Hollowtap/Core/Dock Shed.fx",
                                      "Hollowtap/Urban Spaces/Presets/Hollowtap/Urban Spaces/Subway Platform.fx",
                                      "Hollowtap/Urban Spaces/Downloads/API/Media/1/Hollowtap/Subway Platform.wav" };
    for (const auto& preset : FactoryContent::presets())
        expected.insert ("Hollowtap/Core/Presets/Hollowtap/Core/" + preset.name + ".fx");

    // Everything on the desktop is inside the export folder: no "User", no stray preset, and the
    // factory presets (whose path below the user's folder would begin with "..") inside too.
    std::set<juce::String> onDesktop;
    // Cuts "pack_installers/Hollowtap/Core.zip" down to "Hollowtap/Core.zip". A file outside the
    // export folder has no such prefix and yields an empty string, which is not in the expected
    // set.
    for (const auto& [path, time] : filesBelow (desktopDir()))
        onDesktop.insert (path.fromFirstOccurrenceOf ("pack_installers/", false, false));
    EXPECT_EQ (filesBelow (desktopDir()).size(), filesBelow (exported).size());
    EXPECT_EQ (onDesktop, expected);

    EXPECT_TRUE (exported.getChildFile ("Hollowtap/Urban Spaces/Downloads/API/Media/1/Hollowtap/Subway Platform.wav")
                     .hasIdenticalContentTo (subwayClip));
    EXPECT_TRUE (exported.getChildFile ("Hollowtap/Core/Presets/Hollowtap/Core/Dock Shed.fx").hasIdenticalContentTo (user[0]));

    // The clip that is not on disk is asked for by its id, and not copied in this run.
    bool askedForMissingClip = false;
    for (const auto& entry : logOf ("clip/get_audio_info/"))
        askedForMissingClip = askedForMissingClip || fieldOf (entry, "id") == "7999";
    EXPECT_TRUE (askedForMissingClip);

    // Each archive holds its pack folder's files under their paths relative to it.
    for (const auto* pack : { "Core", "Urban Spaces" })
    {
        SCOPED_TRACE (pack);
        const auto folder = exported.getChildFile ("Hollowtap").getChildFile (pack);
        juce::ZipFile zip (exported.getChildFile ("Hollowtap").getChildFile (juce::String (pack) + ".zip"));
        std::set<juce::String> entries, files;

        // Entry names such as "Presets/Hollowtap/Core/Dock Shed.fx" are relative to the pack
        // folder, so they can be compared directly with what filesBelow returns for it.
        for (int i = 0; i < zip.getNumEntries(); ++i)
            entries.insert (zip.getEntry (i)->filename);
        for (const auto& [path, time] : filesBelow (folder))
            files.insert (path);

        EXPECT_EQ (entries, files);
        // Two empty sets would also compare equal, so the archive must be shown to hold something.
        EXPECT_FALSE (entries.empty());
    }

    // A second run copies nothing, but writes the archives again.
    auto before = filesBelow (exported);
    // Months count from 0, so this is 1 January 2001. Backdating the archives makes a rewrite
    // visible even if both runs fall within the resolution of the file times.
    const juce::Time long_ago (2001, 0, 1, 0, 0);
    for (const auto* zip : { "Hollowtap/Core.zip", "Hollowtap/Urban Spaces.zip" })
        ASSERT_TRUE (exported.getChildFile (zip).setLastModificationTime (long_ago));

    processor->launchPresetScanner (4);
    ASSERT_TRUE (waitForScanner (*processor));

    const auto after = filesBelow (exported);
    // With equal sizes, a renamed file still fails: looking it up in before inserts a default
    // time, which does not match its real one.
    ASSERT_EQ (after.size(), before.size());
    for (const auto& [path, time] : after)
    {
        if (path.endsWith (".zip"))
            EXPECT_GT (time, long_ago) << path;
        else
            EXPECT_EQ (time, before[path]) << path;
    }
}

TEST_F (ScannerTest, AProductNameWithSpacesExportsToAFolderWithUnderscores)
{
    NamedProcessor processor ("Test Product");
    const auto preset = writePreset (presetDir().getChildFile ("Test Product/Core/Room.fx"), "Test Product", "Core",
                                     hostStateOf (processor));
    importPresets (processor, { preset }, { "Core" });

    processor.launchPresetScanner (4);
    ASSERT_TRUE (waitForScanner (processor));

    const auto product = desktopDir().getChildFile ("pack_installers/Test_Product");
    // Only the product folder at the top of the export gets the underscore; the mirrored path
    // below "Presets" keeps "Test Product" with its space.
    EXPECT_TRUE (product.getChildFile ("Core/Presets/Test Product/Core/Room.fx").hasIdenticalContentTo (preset));
    EXPECT_TRUE (product.getChildFile ("Core.zip").existsAsFile());
    EXPECT_FALSE (desktopDir().getChildFile ("pack_installers/Test Product").exists());
}

//==============================================================================
TEST_F (WebScannerTest, RefreshingAllPresetsGoesNewestVersionFirstAndUploadsEachNamedPreset)
{
    // Only the master asks the service about its presets. Becoming the master starts its deep
    // refresh of the library, which lists the folders again: the list below is set once it is done.
    processor->setAsMasterProcessor (true);
    // All three conditions are needed: no load in progress, the deep refresh finished, and the
    // searcher's thread ended. Otherwise the refresh could still change the list that is set
    // below.
    ASSERT_TRUE (pumpUntil ([this]
    {
        auto& searcher = processor->getPresetSearcher();
        return ! processor->isLoadingOrSaving() && searcher.isDeepRefreshDone() && ! searcher.isThreadRunning();
    }, patienceMs));
    // Messages that the searcher posted before it ended are handled here, so none of them can
    // touch the new list later.
    ASSERT_TRUE (drainPostedMessages());

    // Versions below the files' own, so that no load fetches a newer copy: "0.10" sorts first as
    // text, as "10.0" does before "9.5".
    setPresetList ({ { { "name", "Glass Atrium" }, { "product_version", "0.9" } },
                     { { "product_version", "0.95" } },
                     { { "name", "Cellar Vault" }, { "product_version", "0.10" } } });

    // The picture's name is the preset's name without its space. Only "Cellar Vault" gets one, so
    // "Glass Atrium" serves as the case without a thumbnail.
    const auto thumbnail = Scanner::maintainersFolder().getChildFile ("images/Chapels/CellarVault.png");
    ASSERT_TRUE (thumbnail.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (thumbnail.replaceWithText ("a picture"));

    // Another thread tries the library lock all through the walk.
    std::atomic<bool> walking { true };
    std::atomic<int> lockedDuringWalk { 0 };
    auto& library = shared->getLibrary();
    std::thread prober ([&]
    {
        while (walking.load())
        {
            // Tries are counted only once the first notice has come, so a lock that was free
            // before the walk began proves nothing.
            if (noticesStartingWith ("REFRESH - ").size() > 0)
            {
                // A try-lock never waits, so the prober cannot hold up the walk by queueing for
                // the lock, and it lets go again before it sleeps.
                const juce::ScopedTryLock tl (library.libraryLock);
                if (tl.isLocked())
                    ++lockedDuringWalk;
            }

            juce::Thread::sleep (5);
        }
    });

    // Marks the end of the log so far, so requests made during setup are not taken for those of
    // the run.
    const int logged = standin.log().size();
    processor->launchPresetScanner (1);
    const bool ended = waitForScanner (*processor);
    // The prober is stopped and joined before the next fatal assertion. An assertion that left the
    // function with the thread still joinable would end the whole test program.
    walking = false;
    prober.join();
    ASSERT_TRUE (ended);

    // As text, "0.10" comes before "0.9", and "0.9" before "0.95". The figure is the share of
    // records reached: 1 of 3 is 33.3, 2 of 3 is 66.7. The nameless record still counts and is
    // announced, with an empty name.
    EXPECT_EQ (noticesStartingWith ("REFRESH - "),
               juce::StringArray ({ "REFRESH - Cellar Vault 33.3", "REFRESH - Glass Atrium 66.7", "REFRESH -  100.0" }));
    EXPECT_GT (lockedDuringWalk.load(), 0) << "the walk does not hold the library's lock";

    // Per named preset, in the sorted order: its description before the clip upload, then the
    // preset upload; the thumbnail only where the maintainers' folder has one.
    const auto log = standin.log();
    int from = logged;
    for (const auto* name : { "Cellar Vault", "Glass Atrium" })
    {
        SCOPED_TRACE (name);
        int presetAsked = -1, clipUploaded = -1, presetUploaded = -1, thumbnailSent = -1;

        // Keeps the first description request and the first clip upload, and ends at the upload of
        // this very preset, so the next preset's requests stay out of its window.
        for (int i = from; i < log.size() && presetUploaded == -1; ++i)
        {
            const auto path = log[i]["path"].toString();

            if (path == "presets/get_preset/" && presetAsked == -1)
                presetAsked = i;
            else if (path == "clip/upload_audio/" && clipUploaded == -1)
                clipUploaded = i;
            else if (path == "presets/upload_preset/" && fieldOf (log[i], "name") == name)
                presetUploaded = i;
        }

        ASSERT_NE (presetUploaded, -1);
        // Checked on its own because -1 would pass the comparison below. A missing clip upload
        // needs no such check: it stays -1, and presetAsked is then not less than it.
        EXPECT_NE (presetAsked, -1);
        EXPECT_LT (presetAsked, clipUploaded);
        EXPECT_LT (clipUploaded, presetUploaded);

        from = presetUploaded + 1;
        // The thumbnail is looked for after the preset's upload and before the next description
        // request, which already belongs to the following preset.
        for (int i = from; i < log.size() && log[i]["path"].toString() != "presets/get_preset/"; ++i)
            if (log[i]["path"].toString() == "clip/set_audio_thumbnail/")
                thumbnailSent = i;

        EXPECT_EQ (thumbnailSent != -1, juce::String (name) == "Cellar Vault");
    }
}

TEST_F (WebScannerTest, RefreshingAllPresetsAsksForEachAssetBeforeUploadingIt)
{

    setPresetList ({ { { "name", "Cellar Vault" }, { "product_version", "0.10" } } });
    processor->launchPresetScanner (1);
    ASSERT_TRUE (waitForScanner (*processor));

    const auto log = standin.log();
    int assetAsked = -1, clipUploaded = -1;
    for (int i = 0; i < log.size(); ++i)
    {
        const auto path = log[i]["path"].toString();
        if (path == "clip/get_audio_info/" && assetAsked == -1)
            assetAsked = i;
        if (path == "clip/upload_audio/" && clipUploaded == -1)
            clipUploaded = i;
    }

    // An asset request that never came would be -1 and pass as earlier than the upload, so it is
    // ruled out first.
    ASSERT_NE (assetAsked, -1);
    EXPECT_LT (assetAsked, clipUploaded);
}

TEST_F (WebScannerTest, AStopDuringALoadsWaitEndsTheRunBeforeItsNextStep)
{
    // The second record is what gives the test its meaning: without it, no second notice could
    // come even if the stop were ignored.
    setPresetList ({ { { "name", "Cellar Vault" }, { "product_version", "0.10" } },
                     { { "name", "Glass Atrium" }, { "product_version", "0.9" } } });

    processor->launchPresetScanner (1);
    // The first notice shows that the run has reached its first preset, so the stop falls inside
    // that preset's step and not before the run.
    ASSERT_TRUE (pumpUntil ([this] { return noticesStartingWith ("REFRESH - ").size() == 1; }, patienceMs));

    processor->getPresetScanner()->stop();
    EXPECT_FALSE (processor->getPresetScanner()->isThreadRunning());

    pumpMessages (500); // A fixed spell, as the point is that nothing more comes: no second notice, no upload.
    EXPECT_EQ (noticesStartingWith ("REFRESH - ").size(), 1);
    EXPECT_TRUE (logOf ("clip/upload_audio/").isEmpty());
    EXPECT_TRUE (logOf ("presets/upload_preset/").isEmpty());
}

//==============================================================================
TEST_F (WebScannerTest, DownloadingThePackAsksOnceForItsListThenFetchesAndLoadsEachPreset)
{
    // The run takes the pack to download from this property, so it has to be set before the
    // launch.
    processor->meta.setProperty ("pack", "Urban Spaces", nullptr);
    const juce::StringArray names { "Subway Platform", "Parking Deck", "Stairwell", "Tunnel Walk" };

    juce::StringArray loaded;
    processor->launchPresetScanner (2);
    ASSERT_TRUE (pumpUntil ([&]
    {
        // The current name is sampled at each poll. Adding a name only once turns repeated samples
        // into the order of first appearance, and the one excluded name keeps a preset outside the
        // pack from being counted.
        if (const auto current = processor->getCurrentPresetName(); current.isNotEmpty() && current != "Brickyard Underpass")
            loaded.addIfNotAlreadyThere (current);

        return ! processor->getPresetScanner()->isThreadRunning();
    }, patienceMs));

    const auto asked = logOf ("presets/get_pack/");
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (fieldOf (asked[0], "product_name"), "Hollowtap");
    EXPECT_EQ (fieldOf (asked[0], "pack_name"), "Urban Spaces");

    // The pack's presets are fetched in its order (the processor may fetch others of its own).
    juce::StringArray downloaded;
    // Filtering by the pack's names drops the processor's other downloads, and adding each name
    // once makes a repeated request harmless, so only the order is compared.
    for (const auto& entry : logOf ("presets/download_preset/"))
        if (names.contains (fieldOf (entry, "preset_name")))
            downloaded.addIfNotAlreadyThere (fieldOf (entry, "preset_name"));
    EXPECT_EQ (downloaded.joinIntoString (", "), names.joinIntoString (", "));

    EXPECT_EQ (loaded.joinIntoString (", "), names.joinIntoString (", ")) << "each loaded in the pack's order";

    // The downloaded copies have to resolve to files in the user's preset folder, not merely
    // appear as loaded names.
    for (const auto& name : names)
        EXPECT_TRUE (processor->getPresetFile (name).isAChildOf (userFolder())) << name;
}

//==============================================================================
TEST_F (ScannerTest, ALoadThatNeverBeginsIsGivenUpAndTheRunGoesOn)
{
    ScriptedProcessor processor;
    processor.getPresetLibrary().quickRefresh();
    {
        juce::SharedResourcePointer<MySharedData> shared;
        auto& library = shared->getLibrary();
        // The lock is released at the end of this block, before the launch. Still held by this
        // thread, it would keep the scanner from reading the library.
        const juce::ScopedLock sl (library.libraryLock);
        // The record names a preset for which no file was written, so its load has nothing to
        // begin with. As the only record it is announced as 1 of 1, which gives 100.0.
        library.getPresetsListFor ("Scripted").appendChild (juce::ValueTree ("Preset", { { "name", "Nowhere" } }), nullptr);
    }

    processor.launchPresetScanner (1);
    ASSERT_TRUE (waitForScanner (processor, 60000));
    EXPECT_TRUE (noticesStartingWith ("REFRESH - ").contains ("REFRESH - Nowhere 100.0"));
    // Giving up must not leave the processor marked as busy.
    EXPECT_FALSE (processor.isLoadingOrSaving());
}

TEST_F (ScannerTest, AUsersBrokenClipListOnTheDesktopIsNeitherReplacedNorCreated)
{
    const auto list = desktopDir().getChildFile ("broken clip list.txt");

    // The two rounds cover both halves of the rule: an existing file keeps its text, and a missing
    // one stays missing.
    for (const bool present : { true, false })
    {
        SCOPED_TRACE (present ? "the user's file" : "no file");
        // Clears what the previous round left, so the second round really starts without the file.
        list.deleteFile();
        if (present)
            ASSERT_TRUE (desktopDir().createDirectory().wasOk() && list.replaceWithText ("my notes"));

        ScriptedProcessor processor;
        processor.launchPresetScanner (3);
        ASSERT_TRUE (waitForScanner (processor, 60000));

        EXPECT_EQ (list.existsAsFile(), present);
        if (present)
            EXPECT_EQ (list.loadFileAsString(), "my notes");
    }
}

TEST_F (WebScannerTest, DestroyingTheProcessorDuringAnExportEndsTheRunWhileTheStandinStillHoldsItsRequest)
{
    importFactoryPresets();
    auto& web = processor->getWebClient();
    // The web client must be idle before the hang is set up; otherwise an earlier request could be
    // the one held, and the run might not be waiting at all.
    ASSERT_TRUE (pumpUntil ([&web] { return web.getNumQueuedRequests() == 0 && ! web.isThreadRunning(); }, patienceMs));
    ASSERT_TRUE (standin.inject ("clip/get_audio_info/", "hang"));

    processor->launchPresetScanner (4);
    // One held request means that the export is now blocked on an answer that will not come by
    // itself.
    ASSERT_TRUE (pumpUntil ([this] { return standin.heldRequests() == 1; }, patienceMs));

    {
        // The logger covers only the destruction. JUCE logs "killing thread" when it has to end a
        // thread by force after a timeout, so the absence of that text shows that the run stopped
        // when asked.
        CapturingLogger logger;
        processor.reset();
        EXPECT_FALSE (logger.text().contains ("killing thread")) << "the run ended by itself";
    }

    EXPECT_EQ (standin.heldRequests(), 1) << "the processor went before the request was let go";
    // The reset lets the held request go, and the wait after it confirms that none is left behind.
    ASSERT_TRUE (standin.reset());
    EXPECT_TRUE (pumpUntil ([this] { return standin.heldRequests() == 0; }, eventCeilingMs));
}

} // namespace preset_scanner_test
