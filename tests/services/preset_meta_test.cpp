// Preset records and their merge rules, the preset lock's try-rule, and the impulse-response asset
// of the current preset.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "services/PresetTestSupport.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace preset_meta_test
{

using namespace hollowtap::test;

namespace
{
// Adds a builder for incoming descriptions and a way to make the processor an idle master, on top
// of the shared preset fixture.
class PresetMetadata : public PresetLibraryTest
{
protected:
    using Properties = std::vector<std::pair<const char*, juce::var>>;

    // Builds a description of the kind the library accepts: type "Preset", with a name and this
    // product. The extra properties are applied last, so they can override the first two.
    static juce::ValueTree description (const juce::String& name, const Properties& properties)
    {
        juce::ValueTree tree ("Preset");
        tree.setProperty ("name", name, nullptr);
        tree.setProperty ("product_name", "Scripted", nullptr);

        for (const auto& [key, value] : properties)
            tree.setProperty (key, value, nullptr);

        return tree;
    }

    // Some requests are made only by the master, and the wait keeps a load or save in progress
    // from disturbing the test. A failed ASSERT leaves this helper but does not stop the calling
    // test.
    void becomeIdleMaster()
    {
        processor.setAsMasterProcessor (true);
        ASSERT_TRUE (pumpUntil ([this] { return ! processor.isLoadingOrSaving(); }, eventCeilingMs));
    }
};

// A void value marks "this key must be missing" in the expectation table, where isVoid() tells it
// apart from real values such as false or an empty string.
const juce::var absent;
} // namespace

// Runs a table of merges. A row fills a record, sends a description to updateLibraryMeta, then
// checks the resulting properties and the number of downloads started.
TEST_F (PresetMetadata, DescriptionsMergeIntoRecordsByTheMergeRules)
{
    struct Row
    {
        const char* shows;
        Properties record, incoming, expected; // an expected value of `absent` means the key is missing
        // Zero unless stated, so a row that says nothing about downloads still requires that none
        // was started.
        size_t downloads = 0;
    };

    // Two rows differ only in which side is newer: 2.00 against 1.50 keeps pack A and asks for
    // nothing, while 2.00 against 3.00 takes pack B and requests the file once.
    const Row rows[] = {
        { "new keys are taken; state, dirty and the local keys never; retired keys go",
          { { "group", "old" }, { "userEmail", "a@b" } },
          { { "comments", "warm" }, { "state", "00" }, { "dirty", true }, { "path", "/x.fx" }, { "file", "x.fx" }, { "pluginVersion", 3 } },
          { { "comments", "warm" }, { "state", absent }, { "dirty", absent }, { "path", absent }, { "file", absent },
            { "group", absent }, { "userEmail", absent }, { "pluginVersion", absent } } },
        { "ownership is never taken away", { { "owned", true } }, { { "owned", false } }, { { "owned", true } } },
        { "ownership is granted", { { "owned", false } }, { { "owned", true } }, { { "owned", true } } },
        { "a link to a preset file is not kept", {}, { { "download_link", "https://x/a.fx" } }, { { "download_link", absent } } },
        { "a link to anything else is", {}, { { "download_link", "https://x/a.wav" } }, { { "download_link", "https://x/a.wav" } } },
        { "an id is filled in", {}, { { "id", 7 } }, { { "id", 7 } } },
        { "the same id merges", { { "id", 7 }, { "pack", "A" } }, { { "id", 7 }, { "pack", "B" } }, { { "id", 7 }, { "pack", "B" } } },
        { "empty names are skipped", { { "preset_name", "Kept" } }, { { "preset_name", "" } }, { { "preset_name", "Kept" } } },
        { "a newer record above version 1 keeps its values",
          { { "product_version", "2.00" }, { "pack", "A" } }, { { "product_version", "1.50" }, { "pack", "B" } },
          { { "product_version", "2.00" }, { "pack", "A" } } },
        { "a newer server version is merged and asked for",
          { { "product_version", "2.00" } }, { { "product_version", "3.00" }, { "pack", "B" } },
          { { "product_version", "3.00" }, { "pack", "B" } }, 1 },
        { "another server id under the same name replaces the record but not where its file is",
          { { "id", 3 }, { "pack", "A" }, { "extra", "x" }, { "path", "/here.fx" } }, { { "id", 4 }, { "pack", "B" }, { "path", "/there.fx" } },
          { { "id", 4 }, { "pack", "B" }, { "extra", absent }, { "path", "/here.fx" } } },
    };

    int index = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        // A separate name for each row, "Row 1", "Row 2" and so on, keeps records, files and the
        // download guard from carrying over between rows.
        const auto name = "Row " + juce::String (++index);
        const auto file = writePreset (userPluginFolder().getChildFile ("User").getChildFile (name + ".fx"), name);

        // The tree is a handle to the shared record, so later changes are visible through it. This
        // also means that a replacement under another id must happen in place.
        auto record = library.getMetaForPreset (name);
        for (const auto& [key, value] : row.record)
            record.setProperty (key, value, nullptr);

        // Recorded downloads add up over the rows, so only the difference from this point belongs
        // to the current row.
        const auto before = downloads().size();
        library.updateLibraryMeta (description (name, row.incoming));

        for (const auto& [key, value] : row.expected)
        {
            if (value.isVoid())
                EXPECT_FALSE (record.hasProperty (key)) << key;
            else
                EXPECT_EQ (record[key].toString(), value.toString()) << key;
        }

        EXPECT_EQ (downloads().size() - before, row.downloads);
        EXPECT_TRUE (file.existsAsFile()) << "no merge deletes the preset's file";
    }
}

// Sends three descriptions that each break one condition: the product, the name, or the type of
// the tree. None may change the existing record or add a new one.
TEST_F (PresetMetadata, DescriptionsOfOtherProductsOrWithoutANameOrOfAnAssetAreIgnored)
{
    // Asking for the record creates it. That has to happen before the count is taken, or the count
    // would grow for that reason alone.
    auto record = library.getMetaForPreset ("Plain");
    const auto countBefore = processor.presets.getNumChildren();

    auto other = description ("Plain", { { "comments", "x" } });
    other.setProperty ("product_name", "Other", nullptr);
    library.updateLibraryMeta (other);

    auto nameless = description ("", { { "comments", "x" } });
    library.updateLibraryMeta (nameless);

    // Name and product match the record here, so the tree's type is the one thing that can cause
    // the refusal.
    juce::ValueTree asset ("asset");
    asset.setProperty ("name", "Plain", nullptr);
    asset.setProperty ("product_name", "Scripted", nullptr);
    asset.setProperty ("comments", "x", nullptr);
    library.updateLibraryMeta (asset);

    EXPECT_FALSE (record.hasProperty ("comments"));
    EXPECT_EQ (processor.presets.getNumChildren(), countBefore);
}

TEST_F (PresetMetadata, TheRecordOfAPresetIsFoundByItsProperNameAndCreatedOnce)
{
    auto first = library.getMetaForPreset ("dark_room");
    EXPECT_EQ (first["name"].toString(), "Dark Room");
    // Equality of trees means the same object, so a second record with equal contents would fail
    // here.
    EXPECT_EQ (library.getMetaForPreset ("Dark Room"), first);

    // The record becomes the current preset and its name is then stored in a form the normal
    // lookup would not produce. The final count of 1 shows that no second record was created under
    // "Dark Room".
    processor.meta = first;
    first.setProperty ("name", "DARK ROOM", nullptr);
    EXPECT_EQ (library.getMetaForPreset ("dark room"), first) << "the current preset's stored form of the name wins";
    EXPECT_EQ (processor.presets.getNumChildren(), 1);
}

// One thread holds the preset lock while the test thread calls four writers. They must return at
// once without effect, then work normally after the lock is released.
TEST_F (PresetMetadata, WritersSkipTheirWorkWhileAnotherThreadHoldsThePresetLock)
{
    // refreshPresetMeta asks nothing on a sub-processor, so without this step its silence below
    // would prove nothing about the lock.
    becomeIdleMaster();
    // With the library record as the current meta, changes from both updateLibraryMeta and
    // setMetadata would show up in one tree.
    processor.meta = library.getMetaForPreset ("Locked");

    const auto clipLink = ServiceConfig::serviceAddress() + "API/Media/1/Clips/locked.wav";
    auto clip = juce::ValueTree ("clip");
    clip.setProperty ("id", 12, nullptr);
    clip.setProperty ("download_link", clipLink, nullptr);

    std::atomic<bool> held { false }, release { false };
    // A second thread is needed because the lock is re-entrant and would let its own holder
    // through.
    std::thread holder ([&] {
        const juce::ScopedLock sl (processor.presetLock);
        held = true;
        while (! release)
            juce::Thread::sleep (1);
    });

    // Without this wait the calls below could run before the other thread has the lock, and they
    // would then succeed.
    while (! held)
        juce::Thread::sleep (1);

    // These calls must not block: the lock is released further down by this same thread, so a
    // writer that waited for it would hang the test.
    library.updateLibraryMeta (description ("Locked", { { "comments", "merged" } }));
    library.setMetadata (description ("Locked", { { "tags", "set" } }));
    library.addAssetMetaData (clip, true);
    library.refreshPresetMeta (false);

    EXPECT_FALSE (processor.meta.hasProperty ("comments"));
    EXPECT_FALSE (processor.meta.hasProperty ("tags"));
    // -1 is the answer when the current preset has no asset id.
    EXPECT_EQ (library.getAssetId(), -1);
    EXPECT_TRUE (recorded.of (processor.getWebClient()).empty()) << "skipped, not queued";

    release = true;
    // Once the thread has been joined, its scoped lock is gone, so the calls that follow cannot
    // meet it by chance.
    holder.join();

    {
        // The thread that holds the lock itself is never kept out (the lock is re-entrant).
        const juce::ScopedLock sl (processor.presetLock);
        library.updateLibraryMeta (description ("Locked", { { "comments", "merged" } }));
    }

    library.setMetadata (description ("Locked", { { "tags", "set" } }));
    library.addAssetMetaData (clip, true);
    library.refreshPresetMeta (false);

    EXPECT_EQ (processor.meta["tags"].toString(), "set");
    EXPECT_EQ (library.getAssetId(), 12);
    // Exactly one, counting from the start of the test: the skipped refresh was not made up for
    // later.
    EXPECT_EQ (requestsTo ("presets/get_preset/").size(), 1u);
    EXPECT_EQ (downloads().size(), 1u) << "the asset's missing file is asked for";
}

TEST_F (PresetMetadata, SetMetadataPutsTheNewAssetFirstAndKeepsTheLocalKeys)
{
    // A handle to the processor's own tree. The checks below read through it, so setMetadata has
    // to change that tree rather than put another in its place.
    auto meta = processor.meta;
    meta.setProperty ("name", "Mine", nullptr);
    meta.setProperty ("path", "/mine.fx", nullptr);
    meta.appendChild (juce::ValueTree ("asset").setProperty ("id", 1, nullptr), nullptr);
    // An old state child, there to show that new metadata does not leave it behind.
    meta.appendChild (juce::ValueTree ("state"), nullptr);

    auto tree = description ("Theirs", { { "path", "/theirs.fx" }, { "comments", "c" } });
    tree.appendChild (juce::ValueTree ("asset").setProperty ("id", 2, nullptr), nullptr);
    library.setMetadata (tree);

    EXPECT_EQ (meta["name"].toString(), "Theirs");
    EXPECT_EQ (meta["comments"].toString(), "c");
    EXPECT_EQ (meta["path"].toString(), "/mine.fx");
    // getChildWithName returns the first match, so id 2 shows that the new asset comes before any
    // older one.
    EXPECT_EQ ((int) meta.getChildWithName ("asset")["id"], 2);
    EXPECT_FALSE (meta.getChildWithName ("state").isValid());
}

TEST_F (PresetMetadata, TheServiceIsAskedByIdElseByNameAndOnlyByTheMaster)
{
    // Only "preset_name" is set, neither "id" nor "name", so the query has to fall back to this
    // key.
    processor.meta.setProperty ("preset_name", "Only Preset Name", nullptr);
    library.refreshPresetMeta (false);
    EXPECT_TRUE (requestsTo ("presets/get_preset/").empty()) << "a sub-processor asks nothing";

    becomeIdleMaster();
    // The argument asks for a blocking request, which the recorded request reports below.
    library.refreshPresetMeta (true);
    ASSERT_EQ (requestsTo ("presets/get_preset/").size(), 1u);
    EXPECT_EQ (requestsTo ("presets/get_preset/")[0].fields["preset_name"], "Only Preset Name");
    EXPECT_EQ (requestsTo ("presets/get_preset/")[0].fields["product_name"], "Scripted");
    EXPECT_TRUE (requestsTo ("presets/get_preset/")[0].blocking);

    // The name is still present, so a query by "preset_id" shows that the id takes precedence.
    processor.meta.setProperty ("id", 42, nullptr);
    library.refreshPresetMeta (false);
    ASSERT_EQ (requestsTo ("presets/get_preset/").size(), 2u);
    EXPECT_EQ (requestsTo ("presets/get_preset/")[1].fields["preset_id"], "42");
}

//==============================================================================
TEST_F (PresetMetadata, TheAssetIdFallsBackToTheOlderKeys)
{
    // An assetChildId of -1 means that no asset child is added.
    struct Case { Properties meta; int assetChildId; int expected; };
    // The last row sets all three sources: the child's 5 wins over "asset_id" 6 and "asset_clip"
    // 7.
    const Case cases[] = {
        { {}, -1, -1 },
        { { { "asset_id", 6 } }, -1, 6 },
        { { { "asset_clip", 7 } }, -1, 7 },
        { { { "asset_id", 6 }, { "asset_clip", 7 } }, 5, 5 },
    };

    for (const auto& c : cases)
    {
        // A new tree for each case, so keys from the previous one cannot supply the id.
        processor.meta = juce::ValueTree ("meta");
        for (const auto& [key, value] : c.meta)
            processor.meta.setProperty (key, value, nullptr);

        if (c.assetChildId != -1)
            processor.meta.appendChild (juce::ValueTree ("asset").setProperty ("id", c.assetChildId, nullptr), nullptr);

        EXPECT_EQ (library.getAssetId(), c.expected);
    }
}

// Adds links to one asset step by step and checks which link is used and which path below the
// media folder it gives.
TEST_F (PresetMetadata, TheAssetLinkAndItsLocalFile)
{
    EXPECT_EQ (library.getAssetFile(), juce::File()) << "no link, no file";

    auto asset = library.getAssetMetaData();
    asset.setProperty ("preview_link", "https://host/API/Media/1/p_p.mp3", nullptr);
    asset.setProperty ("audio_link", "https://host/API/Media/5462/Clips/a.wav", nullptr);
    // Neither link is used as it stands: the folder "1" comes from the preview link and
    // "Clips/a.wav" from the audio link, whose own folder is 5462.
    EXPECT_EQ (library.getAssetURL().toString (false), "https://host/API/Media/1/Clips/a.wav");
    // The part of the link after "API/Media/" becomes the path below the media directory.
    EXPECT_EQ (library.getAssetFile(), mediaDirectory().getChildFile ("1/Clips/a.wav"));

    // A download link takes precedence over the pair above, and its escapes are decoded, so "%20"
    // is a space in the file name.
    asset.setProperty ("download_link", "https://host/API/Media/1/Hollowtap/Brickyard%20Underpass.wav", nullptr);
    EXPECT_EQ (library.getAssetFile(), mediaDirectory().getChildFile ("1/Hollowtap/Brickyard Underpass.wav"));

    // "%2e%2e" decodes to "..", so the check has to look at the decoded path, where three parent
    // steps would leave the media folder.
    asset.setProperty ("download_link", "https://host/API/Media/%2e%2e/%2e%2e/%2e%2e/x.wav", nullptr);
    EXPECT_EQ (library.getAssetFile(), juce::File()) << "a link that leaves its folder names no file";

    // With no current preset there is nowhere to attach an asset, so an invalid tree comes back
    // and none is created.
    processor.meta = juce::ValueTree();
    EXPECT_FALSE (library.getAssetMetaData().isValid());
}

TEST_F (PresetMetadata, ClipDescriptionsMergeIntoTheMatchingAssetAndFetchAMissingFileOnce)
{
    const auto link = ServiceConfig::serviceAddress() + "API/Media/1/Clips/ir.wav";
    // The link is the same for every id, so the later steps differ in id and ownership but never
    // in the file they point to.
    auto clip = [&] (int id, bool owned) {
        juce::ValueTree tree ("clip");
        tree.setProperty ("id", id, nullptr);
        tree.setProperty ("download_link", link, nullptr);
        tree.setProperty ("owned", owned, nullptr);
        return tree;
    };

    // The current asset has no id yet, so the description is accepted without force.
    library.addAssetMetaData (clip (12, false), false);
    EXPECT_EQ (library.getAssetId(), 12);
    EXPECT_FALSE (library.getAssetMetaData().hasProperty ("owned")) << "\"false\" changes nothing";
    ASSERT_EQ (downloads().size(), 1u);
    EXPECT_EQ (downloads()[0].file, mediaDirectory().getChildFile ("1/Clips/ir.wav"));

    // An empty file is enough, since the check is whether the file exists and not what it holds.
    ASSERT_TRUE (mediaDirectory().getChildFile ("1/Clips/ir.wav").create().wasOk());
    // Ownership is granted first and then offered as false. The second call must leave the first
    // one's value in place.
    library.addAssetMetaData (clip (12, true), false);
    library.addAssetMetaData (clip (12, false), false);
    EXPECT_EQ (library.getAssetMetaData()["owned"], juce::var (true)) << "ownership is never taken away";
    EXPECT_EQ (downloads().size(), 1u) << "a file on disk is not fetched again";

    auto other = clip (13, false);
    other.setProperty ("comment", "another clip", nullptr);
    library.addAssetMetaData (other, false);
    EXPECT_EQ (library.getAssetId(), 12) << "a description of another clip is not merged";
    // The same description as before, now with force, so the id moves from 12 to 13.
    library.addAssetMetaData (other, true);
    EXPECT_EQ (library.getAssetId(), 13) << "unless forced";

    // Force lifts the requirement that ids match, but not the requirement that there is one.
    library.addAssetMetaData (juce::ValueTree ("clip").setProperty ("comment", "no id", nullptr), true);
    EXPECT_NE (library.getAssetMetaData()["comment"].toString(), "no id");
}

} // namespace preset_meta_test
