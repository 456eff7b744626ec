// Presets and their impulse responses against the local stand-in of the web service: a missing
// preset fetched and loaded, the retry guard, newer versions replacing a file only once they have
// arrived, metadata requests, pack records, the impulse-response asset (refresh, download,
// ownership, purchase, retired links) and the convolution stage's download fallback.

#include <gtest/gtest.h>

#include "engine/ReverbTestSupport.h"
#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "engine/FIRImpulseFilter.h"
#include "services/PresetFile.h"
#include "services/PresetLibrary.h"
#include "support/MessagePump.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"

#include <atomic>
#include <thread>

namespace preset_web_test
{

using namespace hollowtap::test;

namespace
{
constexpr int patienceMs = 60000;

/** A scene processor under the product's name, so that the service's presets and replies are its. */
class ProductProcessor : public SceneProcessor
{
public:
    // Runs before the base destructors, so the workers are stopped while getName() still resolves
    // to the override below. Once this body has ended, a virtual call would reach the base class
    // instead.
    ~ProductProcessor() override { stopWorkerThreads(); }
    // The same string is the folder name in productFolder(), the product_name written into test
    // presets and the one expected in requests, so these have to change together.
    const juce::String getName() const override { return "Hollowtap"; }
};

using hollowtap::test::fieldOf;

// Looks at names only, so a field sent with an empty value counts as present. Comparing fieldOf()
// with an empty string cannot tell that case from a field that was not sent.
bool hasField (const juce::var& entry, const juce::String& name)
{
    // getArray() gives null when the entry has no list of fields, and the answer is then false.
    if (const auto* pairs = entry["fields"].getArray())
        for (const auto& pair : *pairs)
            if (pair[0].toString() == name)
                return true;

    return false;
}

class PresetWeb : public SharedStateTest
{
protected:
    // A fatal failure here makes GoogleTest skip the test body but still call TearDown(), which
    // therefore has to cope with a processor that was never created.
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
        // Installed before the processor is created, so notices shown during its construction are
        // recorded too.
        previousSink = setDisplayMessageSink ([this] (const juce::String& text) { notices.add (text); });
        processor = std::make_unique<ProductProcessor>();
        // Tests count requests, so the shared library is left to go quiet before any of them takes
        // its first logSize().
        ASSERT_TRUE (waitForQuietLibrary (processor->getSharedData()));
    }

    void TearDown() override
    {
        processor.reset();
        setDisplayMessageSink (previousSink);
        API_Adaptor::setUserData (previousUserData);
        SharedStateTest::TearDown();
    }

    PresetLibrary& library() { return processor->getPresetLibrary(); }

    /** The stand-in's log entries for one path, from entry since on. */
    juce::Array<juce::var> logOf (const juce::String& path, int since = 0) const
    {
        return standin.logOf (path, since);
    }

    // Taken before an action, this is the index of the first entry the action can add, which is
    // what the since parameters expect.
    int logSize() const { return standin.log().size(); }

    // A logged request is not a finished download: tests that look at the file afterwards call
    // waitForDownloads() as well.
    bool waitForLogOf (const juce::String& path, int count, int since = 0) const
    {
        return standin.waitForLogOf (path, count, since, patienceMs);
    }

    // The empty file stands for no particular target, so this waits for downloads at large. It is
    // also satisfied when none has begun, so a test that expects a request waits for its log entry
    // first.
    bool waitForDownloads()
    {
        return pumpUntil ([this] { return ! processor->getWebClient().isDownloading ({}); }, patienceMs);
    }

    static juce::File productFolder() { return presetDir().getChildFile ("Hollowtap"); }

    /** A usable preset file of the product, at version (none when empty). */
    juce::File writePreset (const juce::File& file, const juce::String& name, const juce::String& version)
    {
        juce::ValueTree tree ("Preset");
        tree.setProperty ("name", name, nullptr);
        tree.setProperty ("product_name", "Hollowtap", nullptr);

        // Leaving the property out, rather than writing it empty, is what makes a file unversioned
        // for the test of the description request.
        if (version.isNotEmpty())
            tree.setProperty ("product_version", version, nullptr);

        // A real state taken from the fixture's processor, so the file can be loaded and applied.
        // The processor must therefore exist before this is called.
        tree.setProperty ("state", PresetFile::stateToHex (hostStateOf (*processor)), nullptr);
        tree.appendChild (juce::ValueTree ("asset"), nullptr);
        file.getParentDirectory().createDirectory();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a file.
        EXPECT_TRUE (file.replaceWithText (PresetFile::toDocument (tree)));
        return file;
    }

    // A missing file gives an empty block, so comparing with bytes read earlier also notices that
    // a preset has vanished.
    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The user data is not part of the processor and would outlast the test, so TearDown() puts
    // back what was there when the fixture was constructed.
    void signInAs (int id, const juce::String& email)
    {
        API_Adaptor::setUserData (juce::ValueTree ("userData", { { "id", id }, { "email", email } }));
    }

    /** Makes the processor the master and waits until its settings are read and a quick refresh
        of its searcher (asked for as a preset menu asks for one) has handed it the content
        library's preset list, which then holds its records. */
    void becomeMaster()
    {
        processor->setAsMasterProcessor (true);
        auto& content = processor->getSharedData().getLibrary();
        ASSERT_TRUE (pumpUntil ([&]
        {
            {
                // Held for the comparison only. The inner scope releases the lock before the
                // refresh is asked for and before messages are pumped again, so other threads can
                // get at the library in between.
                const juce::ScopedLock sl (content.libraryLock);
                // Comparing two ValueTrees asks whether they refer to the same shared node, not
                // whether their contents match. It becomes true once the processor holds the
                // library's own list rather than a copy.
                if (! processor->isLoadingOrSaving() && processor->presets == content.getPresetsListFor ("Hollowtap"))
                    return true;
            }

            processor->refreshPresetsTree(); // refused while the deep refresh runs, so asked again
            return false;
        }, patienceMs));
    }

    /** Makes the named preset current without a file: its record becomes "meta". */
    juce::ValueTree makeCurrent (const juce::String& name)
    {
        // A ValueTree is a handle to shared data, so properties a test sets on the returned tree
        // show up in the processor's record as well.
        processor->meta = library().getMetaForPreset (name);
        return processor->meta;
    }

    juce::ValueTree previousUserData { API_Adaptor::getUserData() };
    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    // The .invalid ending is reserved and never resolves, so a request that really went to this
    // host would fail. The retired link test builds its URL on the same name.
    ScopedEnvironment retired { "HOLLOWTAP_RETIRED_MEDIA_MARKER", "retired-media.invalid" };
    std::unique_ptr<ProductProcessor> processor;

    DisplayMessageSink previousSink;
    juce::StringArray notices;
};
} // namespace

//==============================================================================
TEST_F (PresetWeb, AMissingPresetIsFetchedIntoItsPackFolderAndApplied)
{
    // The pack is what the preset's record says and the folder is where the file must land. They
    // differ in the second row, where an empty pack leads to "User".
    struct Row { const char* shows; const char* name; const char* pack; const char* folder; };
    const Row rows[] = {
        { "a record naming its pack", "Stairwell", "Urban Spaces", "Urban Spaces" },
        { "a record without a pack", "Nave", "", "User" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        const int since = logSize();
        // The record is prepared before the load, since the pack it names decides the folder of
        // the download. No file of that name exists yet, so loading has to fetch it.
        library().getMetaForPreset (row.name).setProperty ("pack", row.pack, nullptr);
        // The processor is shared by both rows, so the second row must see the count rise above
        // what the first left behind.
        const int scenesBefore = processor->sceneLoads;

        processor->loadPreset (row.name, false);

        const auto file = productFolder().getChildFile (row.folder).getChildFile (juce::String (row.name) + ".fx");
        // The arrival is loaded as the latest requested preset (which it stays).
        ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile() && processor->getCurrentPresetName() == row.name; }, patienceMs));
        // The name and the file alone do not show that the sound has changed, so a further scene
        // load is required before waiting for it to be applied.
        ASSERT_TRUE (pumpUntil ([&] { return processor->sceneLoads > scenesBefore; }, patienceMs)) << "the scene is applied";
        ASSERT_TRUE (waitUntilSceneApplied (*processor));

        const auto asked = logOf ("presets/download_preset/", since);
        ASSERT_EQ (asked.size(), 1);
        EXPECT_EQ (asked[0]["method"].toString(), "GET");
        EXPECT_EQ (fieldOf (asked[0], "preset_name"), row.name);
        EXPECT_EQ (fieldOf (asked[0], "product_name"), "Hollowtap");
        EXPECT_EQ (processor->getCurrentPresetName(), row.name);
        EXPECT_EQ (processor->getPresetFile (row.name), file);
    }
}

// Traced through: the first load asks, the one made during that download is not counted, the
// second attempt is skipped, the third asks, and the forced fourth asks although an unforced one
// would have been skipped. Had the load during the download counted, the second attempt would have
// asked.
TEST_F (PresetWeb, APresetTheServiceDoesNotDeliverIsAskedForEverySecondTimeAndAForcedLoadAsksAtOnce)
{
    // Gives the processor a current preset, so the end of the test can show that failed downloads
    // leave it in place.
    const auto mine = writePreset (productFolder().getChildFile ("User/Mine.fx"), "Mine", "0.20");
    processor->loadPreset ("Mine", false);
    ASSERT_TRUE (waitUntilSceneApplied (*processor));
    // The stand-in has no such preset: every download of it ends in status 404. The first is slow,
    // and a load while it runs waits for it without counting as an attempt.
    const juce::String name ("Sunken Room");
    // The delay applies to one request and keeps that download running while the second
    // loadPreset() is made. The attempts further down are answered without it.
    ASSERT_TRUE (standin.inject ("presets/download_preset/", "delay", 1, 1500));
    int since = logSize();
    processor->loadPreset (name, false);
    ASSERT_TRUE (processor->getWebClient().isDownloading ({}));
    processor->loadPreset (name, false);
    ASSERT_TRUE (waitForDownloads());
    EXPECT_EQ (logOf ("presets/download_preset/", since).size(), 1);

    struct Attempt { bool force; int gets; };
    const Attempt attempts[] = { { false, 0 }, { false, 1 }, { true, 1 } };

    for (size_t i = 0; i < std::size (attempts); ++i)
    {
        // The index starts at 0 and the first attempt was made above, so the numbers reported are
        // 2, 3 and 4.
        SCOPED_TRACE ("attempt " + std::to_string (i + 2));
        since = logSize();
        processor->loadPreset (name, attempts[i].force);

        // Waiting for an entry makes sense only where one is expected. Rows with 0 rely on the
        // fixed spell below to show that nothing was sent.
        if (attempts[i].gets > 0)
            ASSERT_TRUE (waitForLogOf ("presets/download_preset/", attempts[i].gets, since));

        ASSERT_TRUE (waitForDownloads());
        pumpMessages (200); // A fixed spell, as the point is that nothing more comes: no further download.
        EXPECT_EQ (logOf ("presets/download_preset/", since).size(), attempts[i].gets);
    }

    const auto target = productFolder().getChildFile ("User/Sunken Room.fx");
    EXPECT_FALSE (target.exists());
    // A failed download must leave neither the preset nor the partial file it was arriving in.
    EXPECT_FALSE (ServiceDownload::partFileFor (target).exists());
    EXPECT_EQ (processor->getCurrentPresetName(), "Mine") << "the current preset stays";
    EXPECT_TRUE (mine.existsAsFile());
}

//==============================================================================
TEST_F (PresetWeb, AnUnversionedFileMakesOnlyTheMasterAskForItsDescription)
{
    writePreset (productFolder().getChildFile ("User/Plain.fx"), "Plain", {});

    // A second processor that is not made the master. It loads the same file as the fixture's
    // processor does below, so the role is the difference under test.
    ProductProcessor sub;
    int since = logSize();
    sub.loadPreset ("Plain", false);
    ASSERT_TRUE (waitUntilSceneApplied (sub));
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no request.
    EXPECT_TRUE (logOf ("presets/get_preset/", since).isEmpty()) << "a sub-processor asks nothing";

    becomeMaster();
    // Taken after becomeMaster(), so requests made by its refresh are not mistaken for the one the
    // load causes.
    since = logSize();
    processor->loadPreset ("Plain", false);
    ASSERT_TRUE (waitForLogOf ("presets/get_preset/", 1, since));
    EXPECT_EQ (fieldOf (logOf ("presets/get_preset/", since)[0], "preset_name"), "Plain");
    EXPECT_EQ (fieldOf (logOf ("presets/get_preset/", since)[0], "product_name"), "Hollowtap");
    ASSERT_TRUE (waitUntilSceneApplied (*processor));
}

TEST_F (PresetWeb, ANewerVersionReplacesTheFileOnlyOnceItHasArrived)
{
    // The mode is the behaviour injected for one download request, and replaced says whether the
    // file's bytes must differ afterwards.
    struct Row { const char* shows; const char* name; const char* mode; bool replaced; };
    const Row rows[] = {
        { "the newer file arrives", "Stairwell", "delay", true },
        { "the service fails", "Parking Deck", "status404", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        const auto file = writePreset (productFolder().getChildFile ("Urban Spaces").getChildFile (juce::String (row.name) + ".fx"),
                                       row.name, "2.5");
        const auto before = bytesOf (file);
        // The record agrees with the file at version 2.5 and names the pack folder the file lies
        // in, so only the 3.0 announced below makes a difference and the download is aimed at this
        // same file.
        auto record = library().getMetaForPreset (row.name);
        record.setProperty ("pack", "Urban Spaces", nullptr);
        record.setProperty ("product_version", "2.5", nullptr);

        const int since = logSize();
        ASSERT_TRUE (standin.inject ("presets/download_preset/", row.mode, 1, 1500));
        // Only the description is handed over and nothing is loaded: 3.0 against the recorded 2.5
        // is enough to start the download.
        processor->updateLibraryMeta (juce::ValueTree ("Preset", { { "name", row.name }, { "product_name", "Hollowtap" },
                                                                   { "product_version", "3.0" } }));

        ASSERT_TRUE (waitForLogOf ("presets/download_preset/", 1, since));
        // The old bytes can be expected only while this download is under way. A reply that has
        // already arrived may have replaced the file, so the comparison is then left out.
        if (processor->getWebClient().isDownloading (file))
            EXPECT_EQ (bytesOf (file), before) << "the old file stays while the new one comes";

        ASSERT_TRUE (waitForDownloads());
        EXPECT_EQ (logOf ("presets/download_preset/", since).size(), 1);
        ASSERT_TRUE (file.existsAsFile());
        // One check serves both rows: the bytes must have changed after a delivery and must be
        // identical after a failure.
        EXPECT_EQ (bytesOf (file) != before, row.replaced);
        EXPECT_FALSE (ServiceDownload::partFileFor (file).exists());
    }
}

TEST_F (PresetWeb, RefreshingAPresetTheServiceFailsToDeliverKeepsIt)
{
    const auto file = writePreset (productFolder().getChildFile ("Urban Spaces/Stairwell.fx"), "Stairwell", "0.20");
    const auto before = bytesOf (file);
    processor->loadPreset ("Stairwell", false);
    ASSERT_TRUE (waitUntilSceneApplied (*processor));
    // The failure injected below is good for one request. A download still pending from the load
    // could use it up, and the refresh would then succeed.
    ASSERT_TRUE (waitForDownloads());

    const int since = logSize();
    ASSERT_TRUE (standin.inject ("presets/download_preset/", "status404", 1));
    processor->refreshPreset();
    ASSERT_TRUE (waitForLogOf ("presets/download_preset/", 1, since));
    ASSERT_TRUE (waitForDownloads());
    pumpMessages (200); // A fixed spell, as the point is that nothing more comes: the failed download changes nothing.

    EXPECT_EQ (bytesOf (file), before);
    EXPECT_EQ (processor->getCurrentPresetName(), "Stairwell");
    EXPECT_EQ (processor->getPresetFile ("Stairwell"), file);
}

//==============================================================================
TEST_F (PresetWeb, ThePresetDescriptionIsAskedForByIdElseByNameAndNotWhileThePresetLockIsHeld)
{
    // Descriptions are requested by the master alone, so without this step the checks for absent
    // requests would pass for the wrong reason.
    becomeMaster();

    auto meta = makeCurrent ("Stairwell");
    meta.setProperty ("id", 203, nullptr);
    int since = logSize();
    // With true the request has been made by the time the call returns, so the log is read without
    // waiting.
    processor->refreshPresetMeta (true);
    auto asked = logOf ("presets/get_preset/", since);
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (fieldOf (asked[0], "preset_id"), "203");
    EXPECT_FALSE (hasField (asked[0], "preset_name"));

    // This record has no id, so the request has to identify the preset by its name together with
    // the product.
    meta = makeCurrent ("Crypt");
    since = logSize();
    processor->refreshPresetMeta (true);
    asked = logOf ("presets/get_preset/", since);
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (fieldOf (asked[0], "preset_name"), "Crypt");
    EXPECT_EQ (fieldOf (asked[0], "product_name"), "Hollowtap");
    EXPECT_FALSE (hasField (asked[0], "preset_id"));

    std::atomic<bool> held { false }, release { false };
    // The lock has to be held by another thread: a juce::CriticalSection is re-entrant, so this
    // thread could still enter a lock it held itself.
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (processor->presetLock);
        held = true;
        while (! release)
            juce::Thread::sleep (1);
    });

    while (! held)
        juce::Thread::sleep (1);

    since = logSize();
    // Both forms have to give up rather than wait for the lock. It is released only after they
    // return, so a call that blocked here would hang the test.
    processor->refreshPresetMeta (true);
    processor->refreshPresetMeta (false);
    release = true;
    holder.join();
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no request.
    EXPECT_TRUE (logOf ("presets/get_preset/", since).isEmpty());
}

TEST_F (PresetWeb, PackRecordsAreAskedForOncePerPackWithoutAnId)
{
    auto& content = processor->getSharedData().getLibrary();
    // Waits until the shared library knows the id of "Stone Chapels". Without it that pack would
    // count as unknown too and cause a third request.
    ASSERT_TRUE (pumpUntil ([&]
    {
        const juce::ScopedLock sl (content.libraryLock);
        return content.packsTree.getChildWithName ("Hollowtap").getChildWithProperty ("name", "Stone Chapels").hasProperty ("id");
    }, patienceMs));

    // Six presets but two requests: "Stone Chapels" already has an id, "Quarry Echo" is named
    // twice and asked for once, "Well Shaft" is asked for once, and the empty pack of "Loose" is
    // passed over.
    const std::pair<const char*, const char*> records[] = { { "Nave", "Stone Chapels" }, { "Crypt", "Stone Chapels" },
                                                            { "Lamp Room", "Quarry Echo" }, { "Slipway", "Quarry Echo" },
                                                            { "Cistern", "Well Shaft" }, { "Loose", "" } };

    for (const auto& [name, pack] : records)
        library().getMetaForPreset (name).setProperty ("pack", pack, nullptr);

    const int since = logSize();
    const auto packs = processor->getPackTree (false);
    ASSERT_TRUE (waitForLogOf ("presets/get_pack/", 2, since));
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no third request.

    const auto asked = logOf ("presets/get_pack/", since);
    ASSERT_EQ (asked.size(), 2);
    EXPECT_EQ (fieldOf (asked[0], "pack_name"), "Quarry Echo");
    EXPECT_EQ (fieldOf (asked[1], "pack_name"), "Well Shaft");

    // Compares identity, not contents: the returned tree is the one the processor keeps.
    EXPECT_EQ (packs, processor->packs);

    for (const auto* pack : { "Stone Chapels", "Quarry Echo", "Well Shaft" })
    {
        // Here the pack's name is the type of the child node, whereas in the library's packsTree
        // it is a property, hence the two different lookups.
        EXPECT_EQ (packs.getChildWithName (pack)["name"].toString(), pack);
        const juce::ScopedLock sl (content.libraryLock);
        EXPECT_TRUE (content.packsTree.getChildWithName ("Hollowtap").getChildWithProperty ("name", pack)
                         .getChildWithName ("presets").isValid()) << pack;
    }

    // This id came from the library's record, as no request was made for the pack.
    EXPECT_EQ ((int) packs.getChildWithName ("Stone Chapels")["id"], 3);
}

TEST_F (PresetWeb, CopyingADescriptionAppliesTheMergeRulesToTheTargetAlone)
{
    // The current record has an id of its own, so a merge that wrote to it instead of the given
    // target would show up as 77 in place of 203.
    auto meta = makeCurrent ("Stairwell");
    meta.setProperty ("id", 203, nullptr);
    juce::ValueTree target ("Preset", { { "name", "Other" }, { "owned", true } });
    // One property for each rule: an empty name does not replace "Other", the id fills a gap,
    // owned does not fall back from true to false, tags are taken over, and state, download_link
    // and path are left out.
    const juce::ValueTree source ("Preset", { { "name", "" }, { "id", 77 }, { "owned", false }, { "state", "00" },
                                              { "download_link", "https://x.example/a.fx" }, { "path", "/etc/passwd" },
                                              { "tags", "hall" } });

    processor->copyPresetMeta (source, target);

    EXPECT_EQ (target["name"].toString(), "Other");
    EXPECT_EQ ((int) target["id"], 77) << "the target had none";
    EXPECT_TRUE ((bool) target["owned"]);
    EXPECT_EQ (target["tags"].toString(), "hall");
    for (const auto* key : { "state", "download_link", "path" })
        EXPECT_FALSE (target.hasProperty (key)) << key;

    EXPECT_EQ ((int) meta["id"], 203) << "the current preset's record is not touched";
    EXPECT_FALSE (meta.hasProperty ("tags"));
}

//==============================================================================
TEST_F (PresetWeb, TheAssetDescriptionIsAskedForByIdByOlderIdOrBySampleBank)
{
    struct Row
    {
        const char* shows;
        juce::NamedValueSet meta;
        int assetId;           // the asset child's "id", -1 for none
        // A null pointer means that no request may be made at all, which differs from the empty
        // string.
        const char* expectId;  // the "id" field asked for, empty: by file name
        const char* owned;     // the "owned" field, empty when absent
        int mergedId;          // the asset's id afterwards, -1 for none
    };

    const Row rows[] = {
        { "an owned preset's asset", { { "name", "Stairwell" }, { "owned", true } }, 7203, "7203", "1", 7203 },
        { "a preset not owned", { { "name", "Crypt" } }, 7302, "7302", "", 7302 },
        { "an older id that is none", { { "name", "Old" }, { "asset_id", -1 } }, -1, nullptr, "", -1 },
        { "a sample bank", { { "name", "Banked" }, { "SampleBankName", "Rain Bank" } }, -1, "", "", 8004 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // A new tree for each row, so no asset child or property of the row before can influence
        // the request.
        processor->meta = juce::ValueTree ("Preset");
        for (const auto& entry : row.meta)
            processor->meta.setProperty (entry.name, entry.value, nullptr);

        if (row.assetId != -1)
            processor->meta.appendChild (juce::ValueTree ("asset", { { "id", row.assetId } }), nullptr);

        const int since = logSize();
        processor->refreshAssetMeta (true);
        const auto asked = logOf ("clip/get_audio_info/", since);

        if (row.expectId == nullptr)
        {
            EXPECT_TRUE (asked.isEmpty());
        }
        else
        {
            ASSERT_EQ (asked.size(), 1);
            EXPECT_EQ (asked[0]["method"].toString(), "POST");

            if (juce::String (row.expectId).isEmpty())
            {
                // The file name is derived from the bank: "Rain Bank" becomes "Rain
                // Bank_sample.flac".
                EXPECT_EQ (fieldOf (asked[0], "filename"), "Rain Bank_sample.flac");
                EXPECT_FALSE (hasField (asked[0], "pack"));
            }
            else
            {
                EXPECT_EQ (fieldOf (asked[0], "id"), row.expectId);
            }

            // Both checks are needed, since an empty expectation means the field must be absent
            // and not merely empty.
            EXPECT_EQ (fieldOf (asked[0], "owned"), row.owned);
            EXPECT_EQ (hasField (asked[0], "owned"), juce::String (row.owned).isNotEmpty());
        }

        // A stale reply about another clip is never taken for this one.
        EXPECT_EQ ((int) processor->getAssetMetaData().getProperty ("id", -1), row.mergedId);
    }
}

TEST_F (PresetWeb, ADescriptionOfTheCurrentAssetWhoseFileIsMissingFetchesItOnce)
{
    // The log and the media folder use the decoded path with a space, while the link carries %20.
    // Both name the same file.
    const auto path = juce::String ("API/Media/1/Hollowtap/Brickyard Underpass.wav");
    const auto link = standin.address() + "API/Media/1/Hollowtap/Brickyard%20Underpass.wav";
    makeCurrent ("Brickyard Underpass").appendChild (juce::ValueTree ("asset", { { "id", 7101 } }), nullptr);
    // Keeps the first download running while the same description is added again, which is the
    // moment a second request could slip out.
    ASSERT_TRUE (standin.inject (path, "delay", 1, 1000));

    const juce::ValueTree description ("clip", { { "id", 7101 }, { "download_link", link } });
    processor->addAssetMetaData (description, false);
    // The download is already registered when addAssetMetaData() returns, so no messages need to
    // be pumped before this check.
    ASSERT_TRUE (processor->getWebClient().isDownloading (processor->getAssetFile()));
    processor->addAssetMetaData (description, false);

    ASSERT_TRUE (pumpUntil ([this] { return processor->getAssetFile().existsAsFile(); }, patienceMs));
    ASSERT_TRUE (waitForDownloads());
    EXPECT_EQ (processor->getAssetFile(), downloadDirectory().getChildFile (path));
    EXPECT_EQ (logOf (path).size(), 1);
    EXPECT_EQ (logOf (path)[0]["method"].toString(), "GET");
}

TEST_F (PresetWeb, AnAssetIsOwnedWhenThereIsNoneOrTheDescriptionOrTheLibrarySaysSo)
{
    auto& content = processor->getSharedData().getLibrary();

    struct Row { const char* shows; int id; bool flag, library, expected; };
    const Row rows[] = {
        { "no asset", -1, false, false, true },
        { "the description's flag only", 7202, true, false, true },
        { "the library only", 7203, false, true, true },
        { "neither", 7204, false, false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // The id makes the preset name different in each row, so ownership learned in one does not
        // carry over into the next.
        makeCurrent ("Owner " + juce::String (row.id));
        auto asset = processor->getAssetMetaData();

        if (row.id != -1)
        {
            asset.setProperty ("id", row.id, nullptr);
            asset.setProperty ("owned", row.flag, nullptr);
            // The library's entry gets its own flag, so the two sources can disagree, as in the
            // rows for 7202 and 7203.
            content.addOrUpdateAsset (juce::ValueTree ("clip", { { "id", row.id }, { "owned", row.library } }));
        }

        EXPECT_EQ (processor->isAssetOwned(), row.expected);

        if (row.id != -1)
        {
            // Either source is enough, and the result is written back to both. For 7202 the
            // description says true and the library false, and afterwards both say true.
            EXPECT_EQ ((bool) asset["owned"], row.expected) << "the description learns it";
            EXPECT_EQ (content.isClipOwned (row.id), row.expected) << "the library learns it";
        }
    }
}

TEST_F (PresetWeb, BuyingTheCurrentPreset)
{
    signInAs (1, "test@example.org");

    // Known by its id: bought, then already owned.
    auto meta = makeCurrent ("Stairwell");
    // With the id known, the purchase needs no description first, so this part works before the
    // processor is the master.
    meta.setProperty ("id", 203, nullptr);
    int since = logSize();
    EXPECT_TRUE (processor->purchaseCurrentPreset());
    EXPECT_TRUE ((bool) meta["owned"]);
    auto bought = logOf ("presets/purchase/", since);
    ASSERT_EQ (bought.size(), 1);
    EXPECT_EQ (fieldOf (bought[0], "preset_id"), "203");
    EXPECT_EQ (fieldOf (bought[0], "user_id"), "1");

    // Cleared so that the check below sees only what the second purchase reports.
    notices.clear();
    EXPECT_TRUE (processor->purchaseCurrentPreset()) << "Already Owned counts as owned";
    EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString (", ");

    // Without an id the service is asked for it first (by the master).
    becomeMaster();
    meta = makeCurrent ("Tunnel Walk");
    since = logSize();
    EXPECT_TRUE (processor->purchaseCurrentPreset());
    // The whole log is read rather than one path, because the order matters: the description has
    // to be asked for before the purchase that uses its id.
    const auto log = standin.log (since);
    juce::StringArray paths;
    for (const auto& entry : log)
        if (entry["path"].toString().startsWith ("presets/"))
            paths.add (entry["path"].toString());
    EXPECT_EQ (paths, juce::StringArray ({ "presets/get_preset/", "presets/purchase/" }));
    bought = logOf ("presets/purchase/", since);
    ASSERT_EQ (bought.size(), 1);
    // The test never sets this id, so it can only have come from the description requested just
    // before.
    EXPECT_EQ (fieldOf (bought[0], "preset_id"), "204");

    // Not enough balance: the user is told, and the preset is not owned.
    signInAs (2, "poor@example.org");
    meta = makeCurrent ("Crypt");
    meta.setProperty ("id", 302, nullptr);
    notices.clear();
    EXPECT_FALSE (processor->purchaseCurrentPreset());
    // A record without the property reads as false, so this holds whether the flag is absent or
    // was set to false.
    EXPECT_FALSE ((bool) meta["owned"]);
    EXPECT_TRUE (notices.contains ("Insufficient Balance")) << notices.joinIntoString (", ");
}

TEST_F (PresetWeb, ALinkOnTheRetiredMediaHostIsStillUsedWhileAFreshDescriptionIsAskedForOnce)
{
    const juce::String old ("https://retired-media.invalid/API/Media/1/Hollowtap/Brickyard%20Underpass.wav");
    makeCurrent ("Brickyard Underpass").appendChild (juce::ValueTree ("asset", { { "id", 7101 }, { "download_link", old } }), nullptr);

    const int since = logSize();
    // Asked for twice on purpose: the old link must be returned both times, while the count at the
    // end shows that only one description was requested.
    EXPECT_EQ (processor->getAssetURL().toString (false), old);
    EXPECT_EQ (processor->getAssetURL().toString (false), old);

    ASSERT_TRUE (waitForLogOf ("clip/get_audio_info/", 1, since));
    const auto asked = logOf ("clip/get_audio_info/", since);
    EXPECT_EQ (fieldOf (asked[0], "id"), "7101");

    // The fresh description replaces the link once it arrives.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getAssetURL().toString (false).startsWith (standin.address()); }, patienceMs));
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no second request.
    EXPECT_EQ (logOf ("clip/get_audio_info/", since).size(), 1);
}

//==============================================================================
TEST_F (PresetWeb, TheConvolutionStageFetchesAResponseItsSceneNamesButTheMediaFolderLacks)
{
    struct Row { const char* shows; bool fails; };
    const Row rows[] = { { "the service has it", false }, { "the service fails", true } };

    const auto folder = downloadDirectory().getChildFile ("API/Media/1/Hollowtap");
    const auto expected = folder.getChildFile ("Brickyard Underpass.wav");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // Removes what the first row downloaded. Otherwise the second row would find the response
        // on disk and have no reason to ask the service.
        folder.deleteRecursively();
        ConvolutionProcessor stage;
        stage.prepareToPlay (44100.0, 512);
        const int since = logSize();

        if (row.fails)
            ASSERT_TRUE (standin.inject ("clip/get_audio_info/", "status404", 1));

        // The scene spells the file with an underscore and an extension, while the request checked
        // below carries "Brickyard Underpass" with a space and no extension.
        juce::ValueTree scene ("Impulse_Tester", { { "file", "Brickyard_Underpass.wav" }, { "preset_name", "Brickyard Underpass" } });
        stage.loadScene (scene);

        // Read without waiting, so the request for the description has to be made within
        // loadScene(). The audio file itself is waited for further down.
        const auto asked = logOf ("clip/get_audio_info/", since);
        ASSERT_EQ (asked.size(), 1);
        EXPECT_EQ (asked[0]["method"].toString(), "POST");
        EXPECT_EQ (fieldOf (asked[0], "pack"), "Hollowtap");
        EXPECT_EQ (fieldOf (asked[0], "file"), "Brickyard Underpass");

        if (row.fails)
        {
            pumpMessages (500); // A fixed spell, as the point is that nothing more comes: no download.
            EXPECT_TRUE (logOf ("API/Media/1/Hollowtap/Brickyard Underpass.wav", since).isEmpty());
            EXPECT_EQ (stage.getRememberedFile(), juce::File());
            EXPECT_TRUE (! folder.exists() || folder.findChildFiles (juce::File::findFiles, true).isEmpty());
            continue;
        }

        ASSERT_TRUE (pumpUntil ([&] { return stage.getRememberedFile() == expected; }, patienceMs));
        const auto fetched = logOf ("API/Media/1/Hollowtap/Brickyard Underpass.wav", since);
        ASSERT_EQ (fetched.size(), 1);
        EXPECT_EQ (fetched[0]["method"].toString(), "GET");

        // The response rings: an impulse goes on sounding well after its sample.
        const auto length = ConvolutionProcessor::readResponseFile (expected).samples.getNumSamples();
        // The tail is measured from sample 100 on, so a shorter response would leave nothing to
        // measure.
        ASSERT_GT (length, 100);
        // Silence is run through the stage on each try, so that it gets blocks in which to take up
        // the waiting response. The length check makes sure that a response of real size is then
        // in use.
        ASSERT_TRUE (pumpUntil ([&]
        {
            runThrough (stage, std::vector<float> (512, 0.0f), [] { return 512; });
            return ! stage.hasWaitingResponse() && stage.getCurrentResponseLength() > 100;
        }, eventCeilingMs));
        // A tenth of a second of silence at 44100 Hz, run before the impulse so that the
        // measurement does not start right at the change of response.
        runThrough (stage, std::vector<float> (4410, 0.0f), [] { return 512; });

        std::vector<float> impulse (4410, 0.0f);
        impulse[0] = 1.0f;
        const auto out = runThrough (stage, impulse, [] { return 512; });
        double tail = 0.0;
        // The input is zero after its first sample, so a stage that merely passed the signal
        // through would add nothing here. Absolute values keep positive and negative samples from
        // cancelling out.
        for (size_t i = 100; i < out.size(); ++i)
            tail += std::abs (out[i]);
        EXPECT_GT (tail, 1.0e-3);
    }
}

} // namespace preset_web_test
