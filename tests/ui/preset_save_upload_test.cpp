// The save form of the product's processor against the stand-in, as a signed-in user: the form
// opens while the service is slow or silent and loses nothing typed meanwhile, and a saved preset
// goes up after its sound, naming the clip the service made of it and no place on the user's disk.

#include <gtest/gtest.h>

#include "core/SafeValueTreeReader.h"
#include "core/shared_state_fixture.h"
#include "editor/PresetSavePanel.h"
#include "engine/Hollowtap.h"
#include "engine/ReverbTestSupport.h"
#include "services/PresetFile.h"
#include "services/PresetLibrary.h"
#include "support/RecordingNotices.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"
#include "ui/SettingsWindow.h"

#include <functional>
#include <iostream>

namespace preset_save_upload_test
{

using namespace hollowtap::test;

namespace
{
/** The longest time the message thread went without running its timers while it lives: what a
    host's window would have stood still for. Printed, never asserted. */
class StallMeter : private juce::Timer
{
public:
    StallMeter() { startTimer (1); }
    ~StallMeter() override { stopTimer(); }

    /** Counts a stretch the test itself spent on the message thread outside the loop. */
    void note (double ms) { longest = juce::jmax (longest, ms); }

    double longestMs() const { return longest; }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            longest = juce::jmax (longest, now - last);
        last = now;
    }

    double last = 0.0, longest = 0.0;
};

/** The stand-in's catalogue preset the processor plays, as the browser leaves it: known by name. */
constexpr const char* cataloguePreset = "Closet";
constexpr const char* catalogueTags = "reverb room small rooms";
constexpr const char* catalogueComments = "A small rooms space.";

class SaveAndUpload : public SharedStateTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError();
        previousSink = setDisplayMessageSink ([this] (const juce::String& text) { messages.add (text); });
        previousCheck = SettingsWindow::setPopOutCheck ([] { return false; });

        shared->getUserData().setProperty ("id", 1, nullptr);
        shared->getUserData().setProperty ("email", "test@example.org", nullptr);
        shared->getUserData().setProperty ("name", "Test User", nullptr);

        processor = std::make_unique<HollowtapProcessor>();
        processor->setAsMasterProcessor (true);

        // The master's first preset, and the description it asks for, come first.
        ASSERT_TRUE (settle());

        playCataloguePreset();
    }

    /** Waits until the processor has nothing under way: no scene waiting to be applied (with no
        audio running, a loaded preset's scene lands a while after the load), no load or save, no
        request, no download. */
    bool settle()
    {
        const auto settled = [this]
        {
            auto& client = processor->getWebClient();
            return processor->getCurrentPresetName().isNotEmpty() && ! processor->isSceneInFlight()
                   && ! processor->isLoadingOrSaving()
                   && client.getNumQueuedRequests() == 0 && ! client.isThreadRunning() && ! client.isDownloading ({});
        };

        for (int round = 0; round < 2; ++round)
            if (! (pumpUntil (settled, eventCeilingMs) && drainPostedMessages()))
                return false;

        return true;
    }

    /** A form whose description is in, with the processor quiet again (a busy processor lets the
        save button wait, and the description's response may still be arriving). */
    PresetSavePanel* openDescribedForm()
    {
        auto& form = openForm();
        const bool described = pumpUntil ([&] { return form.tagsEditor.getText() == catalogueTags; }, eventCeilingMs);
        return described && settle() ? &form : nullptr;
    }

    /** Saves the form under name; true once the form closed. */
    bool saveAs (PresetSavePanel& form, const juce::String& name)
    {
        juce::Component::SafePointer<PresetSavePanel> open (&form);

        // The form does not save while a scene loads (a download of the catalogue's response may
        // have started one): the press is made, at once rather than through a posted click, once the
        // processor is free.
        if (! pumpUntil ([this] { return ! processor->isLoadingOrSaving(); }, eventCeilingMs))
            return false;

        form.nameEditor.setText (name);
        form.save();
        return pumpUntil ([&] { return open == nullptr; }, eventCeilingMs);
    }

    /** The catalogue's preset is current, as a load leaves it, and nothing more of it is known. */
    void playCataloguePreset()
    {
        auto record = processor->getPresetLibrary().getMetaForPreset (cataloguePreset);
        record.removeAllProperties (nullptr);
        record.setProperty ("name", cataloguePreset, nullptr);
        record.setProperty ("preset_name", cataloguePreset, nullptr);
        record.setProperty ("product_name", processor->getName(), nullptr);
        processor->meta = record;
    }

    void TearDown() override
    {
        SettingsWindow::closeAllSettingsWindows();
        drainPostedMessages();
        processor.reset();
        drainPostedMessages();
        SettingsWindow::setPopOutCheck (previousCheck);
        setDisplayMessageSink (previousSink);
        shared->logout();
        SharedStateTest::TearDown();
    }

    /** A form inside its floating panel, as the editor opens it. */
    PresetSavePanel& openForm()
    {
        auto* form = new PresetSavePanel (processor.get());
        window = new SettingsWindow ("Save Preset", form, 1.25f);
        return *form;
    }

    /** A response of the user's own, somewhere in their home folder, playing. */
    juce::File playOwnResponse()
    {
        const auto file = root.getChildFile ("home/mara/Sounds/Garden Shed.wav");
        juce::AudioBuffer<float> response (1, 2400);
        response.clear();
        for (int i = 0; i < response.getNumSamples(); i += 100)
            response.setSample (0, i, std::exp (-0.002f * (float) i));
        EXPECT_TRUE (writeFloatWav (file, response, 48000.0));

        // A download of the catalogue preset's response that lands meanwhile plays instead: the
        // user's file is loaded again once nothing more is under way.
        for (int attempt = 0; attempt < 3 && processor->getOwnSoundToUpload() != file; ++attempt)
        {
            EXPECT_TRUE (processor->loadImpulseFromFile (file).wasOk());
            EXPECT_TRUE (settle());
        }

        EXPECT_EQ (processor->getOwnSoundToUpload(), file);
        return file;
    }

    /** Waits until the preset's uploads are over: sent, refused or dropped. */
    bool waitForUploads() { return pumpUntil ([this] { return ! processor->isUploadingPreset(); }, eventCeilingMs) && drainPostedMessages(); }

    /** What the service holds of the user's uploads now. */
    juce::Array<juce::var> stored (const char* kind) const
    {
        juce::Array<juce::var> found;
        const auto state = standin.state();
        if (const auto* list = state[juce::Identifier (kind)].getArray())
            found.addArray (*list);

        return found;
    }

    std::vector<UserNotice> failures() const
    {
        std::vector<UserNotice> found;
        for (const auto& notice : notices.notices())
            if (notice.kind == UserNoticeKind::failure)
                found.push_back (notice);
        return found;
    }

    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    juce::SharedResourcePointer<MySharedData> shared;
    RecordingNotices notices;
    std::unique_ptr<HollowtapProcessor> processor;
    juce::Component::SafePointer<SettingsWindow> window;
    DisplayMessageSink previousSink;
    SettingsWindow::PopOutCheck previousCheck;
    juce::StringArray messages;
};
} // namespace

TEST_F (SaveAndUpload, TheFormOpensAtOnceWhileTheServiceIsSlowOrSilentKeepsWhatIsTypedAndSavesWithoutWaiting)
{
    struct Row
    {
        const char* service;
        const char* mode;
        int ms;
        bool answers; // whether the description arrives at all
    };

    const Row rows[] { { "slow (4 s)", "delay", 4000, true }, { "silent (the request hangs)", "hang", 0, false } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.service);
        ASSERT_TRUE (standin.reset());
        ASSERT_TRUE (standin.inject ("presets/get_preset/", row.mode, 1, row.ms));
        playCataloguePreset();

        StallMeter stalls;
        pumpMessages (5);
        const auto opening = juce::Time::getMillisecondCounterHiRes();
        auto& form = openForm();
        stalls.note (juce::Time::getMillisecondCounterHiRes() - opening);
        juce::Component::SafePointer<PresetSavePanel> open (&form);

        // The request is out, and unanswered, while the form already shows what the processor knows.
        ASSERT_TRUE (standin.waitForLogOf ("presets/get_preset/", 1, 0, eventCeilingMs));
        EXPECT_EQ (fieldOf (standin.logOf ("presets/get_preset/").getLast(), "preset_name"), cataloguePreset);
        EXPECT_EQ (form.nameEditor.getText(), cataloguePreset);
        EXPECT_EQ (form.tagsEditor.getText(), "");

        if (! row.answers)
            EXPECT_TRUE (pumpUntil ([&] { return standin.heldRequests() == 1; }, eventCeilingMs));

        // Typed while the service keeps the form waiting for its description.
        form.nameEditor.grabKeyboardFocus();
        form.nameEditor.selectAll();
        for (const auto c : juce::String ("Closet Two"))
        {
            const auto typing = juce::Time::getMillisecondCounterHiRes();
            form.nameEditor.insertTextAtCaret (juce::String::charToString (c));
            stalls.note (juce::Time::getMillisecondCounterHiRes() - typing);
            pumpMessages (2);
        }
        ASSERT_EQ (form.nameEditor.getText(), "Closet Two");

        if (row.answers)
        {
            // The description fills what the user left alone, and only that.
            ASSERT_TRUE (pumpUntil ([&] { return form.tagsEditor.getText() == catalogueTags; }, eventCeilingMs));
            EXPECT_EQ (form.commentsEditor.getText(), catalogueComments);
            EXPECT_EQ (form.nameEditor.getText(), "Closet Two") << "what was typed stays";
        }
        else
        {
            EXPECT_EQ (standin.heldRequests(), 1) << "still unanswered when the user saves";
        }

        // The save goes through at once, under the typed name, whatever the description does.
        const int since = standin.log().size();
        form.saveButton.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return open == nullptr; }, eventCeilingMs)) << "the form closed";
        ASSERT_TRUE (standin.waitForLogOf ("presets/upload_preset/", 1, since, eventCeilingMs));
        EXPECT_EQ (fieldOf (standin.logOf ("presets/upload_preset/", since)[0], "name"), "Closet Two");
        EXPECT_TRUE (presetDir().getChildFile ("Hollowtap/User/Closet Two.fx").existsAsFile());
        EXPECT_FALSE (presetDir().getChildFile ("Hollowtap/User/Closet.fx").existsAsFile()) << "nothing went over the old name";

        if (! row.answers)
            EXPECT_EQ (standin.heldRequests(), 1) << "the upload did not wait for the description";

        ASSERT_TRUE (waitForUploads());
        std::cout << "longest message-thread stall while the service is " << row.service << ": "
                  << juce::String (stalls.longestMs(), 1) << " ms" << std::endl;
    }
}

TEST_F (SaveAndUpload, TheUsersOwnSoundGoesUpFirstAndThePresetNamesItsClipAndNoPlaceOnTheDisk)
{
    auto* form = openDescribedForm();
    ASSERT_NE (form, nullptr);
    const auto sound = playOwnResponse();

    // The clip's reply takes its time: the preset must wait for it to know the clip's id.
    ASSERT_TRUE (standin.inject ("clip/upload_audio/", "delay", 1, 1500));
    const int since = standin.log().size();
    ASSERT_TRUE (saveAs (*form, "Garden Shed Mine"));
    ASSERT_TRUE (standin.waitForLogOf ("presets/upload_preset/", 1, since, eventCeilingMs));
    ASSERT_TRUE (waitForUploads());
    for (const auto& notice : failures())
        EXPECT_FALSE (notice.text.contains ("Garden Shed Mine")) << notice.text;

    const auto clips = stored ("clips");
    ASSERT_EQ (clips.size(), 1);
    const auto clipId = (int) clips[0]["id"];
    const auto log = standin.log (since);
    int clipAt = -1, presetAt = -1;
    for (int i = 0; i < log.size(); ++i)
    {
        if (log[i]["path"] == "clip/upload_audio/") clipAt = i;
        if (log[i]["path"] == "presets/upload_preset/") presetAt = i;
    }
    ASSERT_GE (clipAt, 0);
    EXPECT_LT (clipAt, presetAt) << "the sound first";
    EXPECT_EQ (log[clipAt]["files"][0]["filename"].toString(), "Garden Shed.wav");
    EXPECT_EQ (fieldOf (log[presetAt], "asset_id"), juce::String (clipId)) << "the preset names the clip the service made";

    const auto presets = stored ("presets");
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ ((int) presets[0]["asset_id"], clipId) << "the service links the preset to its sound";

    // What a stranger downloads: the document and the processor state inside it.
    const auto download = standin.post ("presets/download_preset/", { { "preset_id", presets[0]["id"].toString() } });
    ASSERT_EQ (download.status, 200);
    const auto document = PresetFile::parseText (download.body);
    ASSERT_NE (document, nullptr) << download.body;
    const auto preset = PresetFile::toTree (*document);
    EXPECT_EQ ((int) preset.getChildWithName ("asset")["id"], clipId);
    const auto stateBytes = PresetFile::hexToState (preset["state"].toString());
    const auto scene = SafeValueTreeReader::readFromData (stateBytes);
    ASSERT_TRUE (scene.isValid());
    juce::StringArray responseNames;
    std::function<void (const juce::ValueTree&)> collect = [&] (const juce::ValueTree& tree)
    {
        for (const auto* key : { "convFile", "file" })
            if (tree.hasProperty (key))
                responseNames.add (tree[key].toString());
        for (const auto& child : tree)
            collect (child);
    };
    collect (scene);

    // (A processor no host plays keeps its first scene pending, and a pending scene names no
    // response: what a played one names is the cleaning's own test.)
    for (const auto& named : responseNames)
        EXPECT_EQ (named, "Garden Shed.wav") << "the response by its file name";

    // No place on this disk in any request, nor in what was uploaded: the test's folders, the home
    // folder, the sound's folder.
    juce::StringArray places { root.getFullPathName(), sound.getParentDirectory().getFullPathName(), "/home/mara" };
    if (const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {}); home.length() > 1)
        places.add (home);

    const juce::String stateText (static_cast<const char*> (stateBytes.getData()), stateBytes.getSize());
    for (const auto& place : places)
    {
        SCOPED_TRACE (place);
        EXPECT_FALSE (download.body.contains (place));
        EXPECT_FALSE (stateText.contains (place));
        for (const auto& entry : standin.log (since))
            EXPECT_FALSE (juce::JSON::toString (entry, true).contains (place)) << entry["path"].toString();
    }

    // Here, the preset plays the user's file and names the clip.
    EXPECT_EQ (processor->getAssetId(), clipId);
    EXPECT_TRUE (presetDir().getChildFile ("Hollowtap/User/Garden Shed Mine.fx").existsAsFile());
}

TEST_F (SaveAndUpload, ASoundTheServiceDoesNotTakeIsSaidAndItsPresetIsNotUploaded)
{
    const struct { const char* what; const char* mode; const char* body; } rows[] {
        { "the service fails", "status500", "" },
        { "the connection drops", "drop", "" },
        { "the service refuses it", "raw", "{\"error_message\": \"No Audio File\"}" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (standin.reset());
        playCataloguePreset();
        auto* form = openDescribedForm();
        ASSERT_NE (form, nullptr);
        playOwnResponse();

        ASSERT_TRUE (standin.inject ("clip/upload_audio/", row.mode, 1, 0, 0, row.body));
        const auto before = failures().size();
        ASSERT_TRUE (saveAs (*form, "Garden Shed Mine"));

        ASSERT_TRUE (pumpUntil ([&] { return failures().size() > before; }, eventCeilingMs));
        ASSERT_TRUE (waitForUploads());

        const auto notice = failures().back();
        EXPECT_TRUE (notice.text.startsWith ("\"Garden Shed Mine\" is saved here, but its sound was not uploaded")) << notice.text;
        EXPECT_TRUE (notice.text.endsWith ("the preset is not uploaded without it.")) << notice.text;
        EXPECT_EQ (notice.instance, processor.get());
        EXPECT_EQ (standin.logOf ("clip/upload_audio/").size(), 1);
        EXPECT_TRUE (standin.logOf ("presets/upload_preset/").isEmpty());
        EXPECT_TRUE (stored ("presets").isEmpty());
        EXPECT_TRUE (presetDir().getChildFile ("Hollowtap/User/Garden Shed Mine.fx").existsAsFile()) << "saved here all the same";
    }
}

} // namespace preset_save_upload_test
