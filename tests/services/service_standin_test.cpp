// The web service stand-in seen from the product's side: what JUCE's own encoding puts on the
// wire arrives as the product meant it, every link it hands out lands where the product's
// download rule puts files, and the processes come and go as the test harness needs.

#include "core/FolderLayout.h"
#include "core/InstallerUnpacker.h"
#include "core/InternalPluginTestSupport.h"
#include "engine/Hollowtap.h"
#include "services/PresetFolders.h"
#include "services/NameHelpers.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"
#include "core/shared_state_fixture.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <set>
#include <vector>
#include "support/RequestRecorder.h"

namespace service_standin_test
{

using hollowtap::test::ScopedEnvironment;
using hollowtap::test::SharedStateTest;
using hollowtap::test::waitUntilSceneApplied;
using hollowtap::test::StandinProcess;

namespace
{
// Builds a JSON array of two-element arrays instead of an object, so field order and repeated
// names stay visible in a comparison: { { "page", "1" } } becomes [["page","1"]]. The values go in
// as strings, so a number 1 in the log would not match.
juce::var fieldPairs (std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    juce::Array<juce::var> result;
    for (const auto& [name, value] : pairs)
        result.add (juce::Array<juce::var> { name, value });
    return result;
}

juce::String sha1Of (const juce::File& file)
{
    hollowtap::test::Subprocess tool;
    if (! tool.start (juce::StringArray { "sha1sum", file.getFullPathName() }))
        return {};
    // sha1sum prints the digest, blanks and then the file name; cutting at the first space leaves
    // the digest alone.
    return tool.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);
}

/** Every value under the given keys, at any depth of a JSON reply. */
void collectLinks (const juce::var& value, const std::set<juce::String>& keys, juce::StringArray& links)
{
    // A value that is neither object nor array matches neither branch, which is what ends the
    // recursion.
    if (auto* object = value.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
        {
            // A link met again in another entry or on another page is kept once, so counts taken
            // from the list are counts of distinct links. A null under one of the keys enters as
            // an empty string, which then fails the caller's check on the address.
            if (keys.count (property.name.toString()) != 0)
                links.addIfNotAlreadyThere (property.value.toString());
            collectLinks (property.value, keys, links);
        }
    }
    else if (auto* array = value.getArray())
    {
        for (const auto& element : *array)
            collectLinks (element, keys, links);
    }
}

// Set by the parent test and inherited by the process it starts. The helper test refuses to go on
// without it, so a run that merely includes disabled tests does not sit in its long sleep.
constexpr const char* helperVariable = "HOLLOWTAP_STANDIN_HELPER";
} // namespace

TEST (ServiceStandin, AUrlPostArrivesAsExactlyTheFieldPairsItWasGiven)
{
    StandinProcess standin;
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();

    // The value of "a" holds a space, a plus and an at sign: in form encoding a space may travel
    // as a plus, so a literal plus has to be escaped or it would arrive as a space.
    const auto url = juce::URL (standin.address() + "presets/get_presets/")
                         .withParameter ("a", "x y+z@q.org")
                         .withParameter ("search", "") // JUCE leaves out the "=" of an empty value
                         .withParameter ("page", "1");
    int status = 0;
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                             .withConnectionTimeoutMs (10000)
                                             .withStatusCode (&status));
    ASSERT_NE (stream, nullptr);
    stream->readEntireStreamAsString();
    EXPECT_EQ (status, 200);

    const auto log = standin.log();
    ASSERT_EQ (log.size(), 1);
    EXPECT_EQ (log[0]["method"].toString(), "POST");
    EXPECT_EQ (log[0]["path"].toString(), "presets/get_presets/");
    // Comparing the one-line JSON text checks names, values, types and order in one go, and shows
    // both lists in full when they differ.
    EXPECT_EQ (juce::JSON::toString (log[0]["fields"], true),
               juce::JSON::toString (fieldPairs ({ { "a", "x y+z@q.org" }, { "search", "" }, { "page", "1" } }), true));
}

TEST (ServiceStandin, AMultipartUploadLogsItsTextFieldsAndFileAndIsServedBackWhole)
{
    StandinProcess standin;
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();

    // Large enough that curl asks "Expect: 100-continue" before it sends the body.
    const auto file = juce::File::createTempFile (".fx");
    juce::MemoryBlock content (1536 * 1024);
    // The fixed seed gives the same bytes on each run. They range over 0 to 255, so zero bytes and
    // line ends are among them, and a body handled as text or cut at a boundary look-alike would
    // change the hash.
    juce::Random random (1234);
    for (size_t i = 0; i < content.getSize(); ++i)
        content[i] = (char) random.nextInt (256);
    ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));

    // Attaching a file makes JUCE send the post as multipart. The file is added between text
    // parameters, yet the log keeps files apart from fields, so the expected field list has three
    // entries and "preset_file" is not one of them.
    const auto url = juce::URL (standin.address() + "presets/upload_preset/")
                         .withParameter ("name", "Lantern Room")
                         .withParameter ("product_version", "0.20")
                         .withFileToUpload ("preset_file", file, "txt")
                         .withParameter ("user_email", "test@example.org");
    int status = 0;
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                             .withConnectionTimeoutMs (10000)
                                             .withStatusCode (&status));
    ASSERT_NE (stream, nullptr);
    juce::var reply;
    ASSERT_TRUE (juce::JSON::parse (stream->readEntireStreamAsString(), reply).wasOk());
    EXPECT_EQ (status, 200);

    const auto log = standin.log();
    ASSERT_EQ (log.size(), 1);
    EXPECT_EQ (juce::JSON::toString (log[0]["fields"], true),
               juce::JSON::toString (fieldPairs ({ { "name", "Lantern Room" }, { "product_version", "0.20" },
                                                   { "user_email", "test@example.org" } }), true));
    ASSERT_EQ (log[0]["files"].size(), 1);
    EXPECT_EQ (log[0]["files"][0]["field"].toString(), "preset_file");
    EXPECT_EQ (log[0]["files"][0]["filename"].toString(), file.getFileName());
    EXPECT_EQ (log[0]["files"][0]["sha1"].toString(), sha1Of (file));
    EXPECT_EQ (log[0]["expect"].toString(), "100-continue");

    const auto link = reply["preset"]["download_link"].toString();
    ASSERT_TRUE (link.startsWith (standin.address()));
    juce::MemoryBlock served;
    ASSERT_TRUE (juce::URL (link).readEntireBinaryStream (served));
    // Compares size and content, so a shortened or re-encoded copy fails as well.
    EXPECT_EQ (served, content);
    file.deleteFile();
}

TEST (ServiceStandin, EveryServedClipLinkMapsToAFileBelowTheMediaDownloads)
{
    StandinProcess standin;
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
    const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8());

    // Owning every pack shows every download link, not only the free ones.
    const std::vector<std::pair<juce::String, juce::String>> purchases { { "presets/purchase_pack/", "2" },
                                                                         { "presets/purchase_pack/", "3" },
                                                                         { "clip/purchase_pack/", "501" } };
    for (const auto& [path, id] : purchases)
        ASSERT_TRUE (standin.post (path, { { "user_id", "1" }, { "pack_id", id } }).json.hasProperty ("balance")) << path.toStdString();

    juce::StringArray links;
    // The three kinds of link an entry can carry; other properties are still searched for nested
    // objects, but their own values are not collected.
    const std::set<juce::String> keys { "download_link", "preview_link", "thumb_link" };
    for (const auto* path : { "audioclip/search_audio/", "presets/get_presets/" })
    {
        // Starting with pages = 1 guarantees the first request; the reply then sets the real
        // count, so a reply of 3 leads to requests for pages 1, 2 and 3. A reply without
        // pagination reads as 0 and ends the loop after that page.
        for (int page = 1, pages = 1; page <= pages; ++page)
        {
            // One set of fields serves both paths, so the address goes out under both names.
            const auto reply = standin.post (path, { { "search", "" }, { "page", juce::String (page) },
                                                     { "email", "test@example.org" }, { "user_email", "test@example.org" } });
            pages = (int) reply.json["pagination"]["pages"];
            collectLinks (reply.json, keys, links);
        }
    }

    // The expected folder is spelled out here rather than taken from the download rule, which
    // would otherwise be checked against itself.
    const auto media = downloadDirectory().getChildFile ("API").getChildFile ("Media").getChildFile ("1");
    int clipLinks = 0, legacyLinks = 0;
    for (const auto& link : links)
    {
        if (link.endsWith (".fx"))
            continue; // preset files go to the preset folder

        ++clipLinks;
        // These links have 5462 in the path where others have 1, and must still map below Media/1.
        // Counting them shows that the loop met at least one such link.
        legacyLinks += link.contains ("/5462/") ? 1 : 0;
        EXPECT_TRUE (link.startsWith (standin.address())) << link;
        EXPECT_TRUE (getLocalFileForDownload (juce::URL (link)).isAChildOf (media)) << link;
    }

    // That makes at least 87 distinct links; without this floor, an empty or short list would pass
    // the loop unnoticed.
    EXPECT_GE (clipLinks, 3 * 29);  // 29 clips, each with its file, preview and thumbnail
    EXPECT_GT (legacyLinks, 0);
}

using ServiceStandinPresets = SharedStateTest;

namespace
{
// Stops at the first step that fails: an empty target is refused before a folder is made, and a
// failed or empty download writes no file. Creating a folder that already exists counts as
// success.
bool fetch (const juce::String& link, const juce::File& target)
{
    juce::MemoryBlock data;
    return target != juce::File() && target.getParentDirectory().createDirectory() && juce::URL (link).readEntireBinaryStream (data)
           && data.getSize() > 0 && target.replaceWithData (data.getData(), data.getSize());
}
} // namespace

// The product cannot fetch yet; the files go where its downloads would put them, and the product
// takes it from there.
TEST_F (ServiceStandinPresets, EveryServedPresetLoadsWithItsImpulseResponse)
{
    StandinProcess standin;
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
    const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8());
    for (const auto* pack : { "2", "3" })
        ASSERT_TRUE (standin.post ("presets/purchase_pack/", { { "user_id", "1" }, { "pack_id", pack } }).json.hasProperty ("balance"));

    std::vector<std::pair<juce::String, juce::File>> presets; // name and the response it should load
    for (int page = 1, pages = 1; page <= pages; ++page)
    {
        const auto reply = standin.post ("presets/get_presets/", { { "product_name", "Hollowtap" }, { "user_email", "test@example.org" },
                                                                   { "page", juce::String (page) } });
        pages = (int) reply.json["pagination"]["pages"];
        for (const auto& preset : *reply.json["presets"].getArray())
        {
            const auto name = preset["name"].toString();
            // The folder is named after the pack and the file after the preset, and the preset is
            // later loaded by that name alone.
            const auto presetFile = PresetFolders::userPluginFolder ("Hollowtap").getChildFile (preset["pack"].toString()).getChildFile (name + ".fx");
            const auto presetLink = juce::URL (standin.address() + "presets/download_preset/")
                                        .withParameter ("preset_name", name).withParameter ("product_name", "Hollowtap");
            // toString (true) keeps the two parameters in the query; without them the request
            // would not say which preset is wanted.
            ASSERT_TRUE (fetch (presetLink.toString (true), presetFile)) << name;

            const auto clipLink = preset["asset"]["download_link"].toString();
            // The location comes from the product's own download rule, so the preset can find its
            // response there only if both agree on the path.
            const auto response = getLocalFileForDownload (juce::URL (clipLink));
            ASSERT_TRUE (fetch (clipLink, response)) << name << ": " << clipLink;
            presets.emplace_back (name, response);
        }
    }
    // The checks below run once for each collected preset, so a missing page would quietly shrink
    // the test; the exact count prevents that.
    ASSERT_EQ (presets.size(), 24u);

    // Created before the processor, so it is already in place when the processor's client comes
    // into being.
    hollowtap::test::RequestRecorder recorded;
    HollowtapProcessor processor;
    // The scene from start-up must be applied first, or the wait after the first loadPreset could
    // be satisfied by it instead of by the preset.
    ASSERT_TRUE (waitUntilSceneApplied (processor, 30000));

    for (const auto& [name, response] : presets)
    {
        processor.loadPreset (name, true);
        // Loading finishes after loadPreset has returned, and the equaliser has a scene of its own
        // to wait for. Reading the state earlier could still show the preset before.
        ASSERT_TRUE (waitUntilSceneApplied (processor, 30000) && waitUntilSceneApplied (processor.getEqualiser(), 30000)) << name;
        EXPECT_EQ (processor.getCurrentPresetName(), name);
        // The file is checked in two places: what the processor reports as its asset, and what the
        // convolution remembers having loaded. One could change without the other.
        EXPECT_EQ (processor.getAssetFile().getFullPathName(), response.getFullPathName()) << name;
        EXPECT_EQ (processor.getConvolution().getRememberedFile().getFullPathName(), response.getFullPathName()) << name;
    }
    EXPECT_TRUE (recorded.of (processor.getWebClient()).empty()) << "everything needed is on disk";

    // Ends the load threads while the processor they work for still exists.
    processor.stopLoadThreads();
}

TEST (ServiceStandin, TheServedAudioOpensWithTheProductsOwnFormats)
{
    StandinProcess standin;
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Covers both WAV and FLAC, and both path forms, with 1 and with 5462. The spaces are already
    // written as %20 because the path is joined to the address as it stands.
    for (const auto* path : { "API/Media/1/Hollowtap/Brickyard%20Underpass.wav", "API/Media/1/Hollowtap/Crypt.wav",
                              "API/Media/5462/Tamberlyn/Field%20Kit/Rain%20Bank_sample.flac", "API/Media/1/Previews/8001_preview.wav" })
    {
        SCOPED_TRACE (path);
        juce::MemoryBlock data;
        ASSERT_TRUE (juce::URL (standin.address() + path).readEntireBinaryStream (data));
        // The false means the stream reads from data without copying it, so data must outlive the
        // reader; it does, being declared first. createReaderFor takes over the stream whether or
        // not a format matches.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, false)));
        ASSERT_NE (reader, nullptr);
        EXPECT_GT (reader->lengthInSamples, 1000);

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f) << "a decaying response, not silence";
        // Compares the peak of the last tenth with that of the first. For 10005 samples a tenth is
        // 1000, so the last window starts at 9005 and ends exactly at the end; rounding down
        // cannot push it past the buffer.
        EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples() - audio.getNumSamples() / 10, audio.getNumSamples() / 10),
                   audio.getMagnitude (0, 0, audio.getNumSamples() / 10)) << "it decays";
    }
}

TEST (ServiceStandin, TheServedInstallersAreOneThatInstallsAndTwoThatChangeNothing)
{
    StandinProcess standin;
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();

    // createTempFile only picks a name in the temporary folder and creates nothing; the sibling
    // with a fresh Uuid gives this run a folder that no other run shares.
    const auto scratch = juce::File::createTempFile ("").getSiblingFile ("standin-installers-" + juce::Uuid().toDashedString());
    struct Case { const char* archive; bool installs; };
    for (const auto& [archive, installs] : { Case { "hollowtap-extras.zip", true }, Case { "hostile.zip", false },
                                             Case { "truncated.zip", false } })
    {
        SCOPED_TRACE (archive);
        // The extra "app" level gives an archive entry that climbs one folder up a place inside
        // the scratch folder, where the test can look for it and remove it.
        const auto folder = scratch.getChildFile (archive).getChildFile ("app");
        ASSERT_TRUE (folder.createDirectory());
        const auto zip = folder.getChildFile (archive);

        juce::MemoryBlock data;
        ASSERT_TRUE (juce::URL (standin.address() + "API/Media/1/Installers/" + archive).readEntireBinaryStream (data));
        ASSERT_TRUE (zip.replaceWithData (data.getData(), data.getSize()));

        // The installs flag is the expected value here and for the preset file: an accepted
        // archive must put the preset in place, a refused one must report failure and leave none.
        EXPECT_EQ (InstallerUnpacker::unpack (zip, folder).wasOk(), installs);
        EXPECT_EQ (folder.getChildFile ("Presets/Hollowtap/Standin Extras/Lantern Room.fx").existsAsFile(), installs);
        EXPECT_FALSE (scratch.getChildFile (archive).getChildFile ("evil.txt").exists());
        // Counts files and folders directly inside "app". The archive was saved there itself,
        // hence 1; a leftover working folder would make it 2.
        if (! installs)
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only the archive itself";
    }

    scratch.deleteRecursively();
}

TEST (ServiceStandin, TheControlsResetInjectAndReportState)
{
    StandinProcess standin;
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();

    EXPECT_TRUE (standin.post ("presets/purchase_pack/", { { "user_id", "1" }, { "pack_id", "2" } }).json.hasProperty ("balance"));
    // The account starts at 100.0, as the check after the reset shows, and the pack costs 2.5.
    EXPECT_DOUBLE_EQ ((double) standin.state()["balances"]["test@example.org"], 97.5);

    // An injected fault is used up by one request: the first post below gets the 500, the same
    // post again gets 200.
    ASSERT_TRUE (standin.inject ("presets/list_packs/", "status500"));
    EXPECT_EQ (standin.post ("presets/list_packs/", { { "product", "Hollowtap" } }).status, 500);
    EXPECT_EQ (standin.post ("presets/list_packs/", { { "product", "Hollowtap" } }).status, 200);
    EXPECT_FALSE (standin.inject ("presets/list_packs/", "no such mode"));

    // The three posts are the purchase and the two list requests; the state and inject calls leave
    // no entry. Passing 2 leaves out two of them, so one remains.
    EXPECT_EQ (standin.log().size(), 3);
    EXPECT_EQ (standin.log (2).size(), 1);

    ASSERT_TRUE (standin.reset());
    EXPECT_DOUBLE_EQ ((double) standin.state()["balances"]["test@example.org"], 100.0);
    EXPECT_TRUE (standin.log().isEmpty());
}

TEST (ServiceStandin, TwoStandInsRunSideBySide)
{
    StandinProcess first, second;
    ASSERT_TRUE (first.isRunning() && second.isRunning());
    EXPECT_NE (first.address(), second.address());

    first.post ("presets/purchase_pack/", { { "user_id", "1" }, { "pack_id", "2" } });
    EXPECT_DOUBLE_EQ ((double) first.state()["balances"]["test@example.org"], 97.5);
    EXPECT_DOUBLE_EQ ((double) second.state()["balances"]["test@example.org"], 100.0);
}

// Runs only as the child of the test below (disabled, so that no ordinary run starts it): starts a
// stand-in, tells its address and waits to be killed.
TEST (ServiceStandinHelper, DISABLED_HoldsAStandInUntilKilled)
{
    ASSERT_NE (std::getenv (helperVariable), nullptr) << "runs only as the child of AStandInExitsByItselfOnceItsTestProcessIsKilled";

    StandinProcess standin;
    std::printf ("HELPER %s %s\n", standin.address().toRawUTF8(), hollowtap::test::scratchRoot().getFullPathName().toRawUTF8());
    // Output to a pipe is buffered, and the sleep that follows ends in a kill, so without the
    // flush the parent would never see the line.
    std::fflush (stdout);
    juce::Thread::sleep (120000); // the parent kills this process long before
}

TEST (ServiceStandin, AStandInExitsByItselfOnceItsTestProcessIsKilled)
{
    const ScopedEnvironment helper (helperVariable, "1");
    hollowtap::test::Subprocess testProcess;
    // Starts this same test program again. Both flags are needed: the filter picks the helper, but
    // a disabled test stays off unless disabled tests are asked for.
    ASSERT_TRUE (testProcess.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                        "--gtest_filter=ServiceStandinHelper.DISABLED_HoldsAStandInUntilKilled",
                                                        "--gtest_also_run_disabled_tests" },
                                    hollowtap::test::Subprocess::wantStdOut));

    juce::String output;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    // The test framework prints lines of its own first, so a line end is not enough, and neither
    // is the word while its line is incomplete. With single bytes read, the loop stops exactly at
    // the end of the helper's line.
    while (! output.contains ("HELPER http") || ! output.endsWithChar ('\n'))
    {
        char c = 0; // one byte at a time: the framework's read waits until the whole buffer is filled
        ASSERT_EQ (testProcess.readProcessOutput (&c, 1), 1) << "the helper ended early: " << output;
        output += c;
        ASSERT_LT (juce::Time::getMillisecondCounter(), deadline);
    }

    const auto line = output.fromFirstOccurrenceOf ("HELPER ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // The address holds no space, so the first one ends it; the rest is the scratch path, which
    // may contain spaces itself.
    const auto address = line.upToFirstOccurrenceOf (" ", false, false);
    const juce::File helperScratch (line.fromFirstOccurrenceOf (" ", false, false).trim()); // killed, it cannot remove it
    ASSERT_TRUE (address.startsWith ("http://127.0.0.1:")) << output;

    auto answers = [&] {
        int status = 0;
        auto stream = juce::URL (address + "presets/list_packs/").withParameter ("product", "Hollowtap")
                          .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                  .withConnectionTimeoutMs (2000)
                                                  .withStatusCode (&status));
        return stream != nullptr && status == 200;
    };
    // Without a first good answer, the silence expected later would prove nothing.
    ASSERT_TRUE (answers());

    ASSERT_TRUE (testProcess.kill()); // SIGKILL: the helper cleans nothing up
    testProcess.waitForProcessToFinish (10000);

    bool stopped = false;
    for (const auto end = juce::Time::getMillisecondCounter() + 30000; ! stopped && juce::Time::getMillisecondCounter() < end;)
    {
        stopped = ! answers();
        if (! stopped)
            juce::Thread::sleep (100);
    }
    EXPECT_TRUE (stopped) << "the stand-in at " << address << " still answers";

    // The path was cut out of another process's output, so the recursive delete goes ahead only if
    // the folder's name has the prefix of a test scratch folder; an empty or garbled path is left
    // alone.
    if (helperScratch.getFileName().startsWith ("hollowtap-test-"))
        helperScratch.deleteRecursively();
}

} // namespace service_standin_test
