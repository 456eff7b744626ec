// The preset save form: what it shows for the current preset and for an administrator, a user and
// nobody signed in; what saving writes and uploads, in which order; and that a refused, a
// postponed or a failed save leaves the form open with nothing sent.

#include <gtest/gtest.h>

#include "account/UserBox.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "editor/PresetSavePanel.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/SharedPreset.h"
#include "services/PresetTestSupport.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"
#include "ui/SettingsWindow.h"

#include <cerrno>
#include <cstring>
#include <regex>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace preset_save_panel_test
{

using namespace hollowtap::test;

namespace
{
/** A processor that can be told it is loading. */
class SavingProcessor : public PresetTestProcessor
{
public:
    // The threads are stopped here, while this object is still whole: a worker that called
    // isLoading() after this destructor had run would no longer reach the override or its field.
    ~SavingProcessor() override { stopWorkerThreads(); }

    // The flag adds to the real state and doesn't replace it, so a load that is truly running
    // still counts while the flag is false.
    bool isLoading() const override { return loading || PresetTestProcessor::isLoading(); }

    bool loading = false;
};

/** The stand-in service first, then the shared state and a processor whose web client talks to it. */
class SavePanelOnDesktop : public SharedStateTest
{
protected:
    // The sink and the pop-out check are process-wide settings, so what they held before is kept
    // here and put back by TearDown().
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError();
        previousSink = setDisplayMessageSink ([this] (const juce::String& text) { notices.add (text); });
        previousCheck = SettingsWindow::setPopOutCheck ([] { return false; });
        // Waits out any loading or saving the new processor has under way, so that the description
        // written next is not changed under the tests by work still running.
        ASSERT_TRUE (pumpUntil ([this] { return ! processor->isLoadingOrSaving(); }, eventCeilingMs));

        // Every test starts from this description: the tests of refused saves look for "Cellar"
        // again afterwards to show that nothing was changed.
        processor->meta.setProperty ("userId", 1, nullptr);
        processor->meta.setProperty ("name", "Cellar", nullptr);
    }

    // The order matters. The forms hold a plain pointer to the processor, so the windows go first,
    // with a short run of the message loop for what their closing leaves queued. The processor
    // goes before the sink is put back, so that a late notice from it still lands in this
    // fixture's list. The user is signed out last, as the shared data is not this fixture's alone.
    void TearDown() override
    {
        SettingsWindow::closeAllSettingsWindows();
        pumpMessages (20);
        processor.reset();
        SettingsWindow::setPopOutCheck (previousCheck);
        setDisplayMessageSink (previousSink);
        shared->logout();
        SharedStateTest::TearDown();
    }

    // Signs in by writing the user's data straight into the shared state, with no request to the
    // service. Both kinds of user have the same id and name; the email alone makes the difference,
    // because it is matched with the identities the fixture puts in the environment. A second call
    // replaces the first user.
    void signIn (bool administrator)
    {
        shared->getUserData().setProperty ("id", 7, nullptr);
        shared->getUserData().setProperty ("email", administrator ? "boss@example.com" : "user@example.com", nullptr);
        shared->getUserData().setProperty ("name", "Mara", nullptr);
    }

    // "Scripted" is the test processor's product name, the same one a saved preset carries as its
    // product_name. Each pack is a folder below this one.
    static juce::File userFolder() { return presetDir().getChildFile ("Scripted"); }

    /** A form inside its floating panel, as the editor opens it. */
    PresetSavePanel& openForm()
    {
        // The form is handed to the window and goes when the window does, so the returned
        // reference holds just as long as the panel is open. Tests that save successfully must not
        // touch it afterwards.
        auto* form = new PresetSavePanel (processor.get());
        window = new SettingsWindow ("Save Preset", form, 1.25f);
        return *form;
    }

    /** The preset uploads the processor's client built, once its uploads are over. */
    std::vector<API_Adaptor::RecordedRequest> uploads() const
    {
        // Uploads run apart from the test, so the list is read after the processor reports them
        // over; reading earlier could miss one. The result covers the whole test so far, not just
        // the latest save.
        EXPECT_TRUE (pumpUntil ([this] { return ! processor->isUploadingPreset(); }, eventCeilingMs));
        std::vector<API_Adaptor::RecordedRequest> result;
        for (const auto& r : recorded.of (processor->getWebClient()))
            if (r.endpoint == "presets/upload_preset/")
                result.push_back (r);
        return result;
    }

    // Members are built in the order they are declared, and this order is needed: the service must
    // be running before its address goes into the environment, and both variables must be set
    // before the processor and its web client are made.
    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    ScopedEnvironment admins { "HOLLOWTAP_ADMIN_IDENTITIES", "boss@example.com" };
    juce::SharedResourcePointer<MySharedData> shared;
    RequestRecorder recorded;
    std::unique_ptr<SavingProcessor> processor = std::make_unique<SavingProcessor>();
    // Turns null by itself when the window is deleted, which is how the tests see that a save has
    // closed the form.
    juce::Component::SafePointer<SettingsWindow> window;
    DisplayMessageSink previousSink;
    SettingsWindow::PopOutCheck previousCheck;
    // Each message the user would have been shown, in order, filled by the sink that SetUp()
    // installs.
    juce::StringArray notices;
};
} // namespace

TEST_F (SavePanelOnDesktop, TheFormShowsTheCurrentPresetAndItsFieldsAtTheirPlaces)
{
    processor->meta.setProperty ("tags", "stone", nullptr);
    // Built directly, without a window, since the fields and bounds checked here don't need one.
    PresetSavePanel form (processor.get());

    EXPECT_EQ (form.getBounds().getWidth(), 300);
    EXPECT_EQ (form.getHeight(), 420);
    EXPECT_EQ (form.nameEditor.getText(), "Cellar");
    EXPECT_EQ (form.tagsEditor.getText(), "stone");
    EXPECT_EQ (form.commentsEditor.getText(), "") << "a missing field is empty";
    EXPECT_TRUE (form.commentsEditor.isMultiLine());

    // The fields' names are hints, shown only while empty; a preset that holds the word (saved while
    // it was the text) opens with an empty field.
    EXPECT_EQ (form.tagsEditor.getTextToShowWhenEmpty(), "tags");
    EXPECT_EQ (form.commentsEditor.getTextToShowWhenEmpty(), "comments");
    // The stored value is now the same word as the hint, which the form has to treat as no value
    // at all.
    processor->meta.setProperty ("tags", "tags", nullptr);
    processor->meta.setProperty ("comments", "comments", nullptr);
    {
        PresetSavePanel old (processor.get());
        EXPECT_EQ (old.tagsEditor.getText(), "");
        EXPECT_EQ (old.commentsEditor.getText(), "");
    }
    // Puts the description back as it was when the first form was built.
    processor->meta.setProperty ("tags", "stone", nullptr);
    processor->meta.removeProperty ("comments", nullptr);

    // The rows keep a fixed rhythm: name, pack, tags and comments start 45 apart, at 30, 75, 120
    // and 165. The comments end at 165 + 60 = 225, and the button follows 4 below, at 229. The
    // card ends at 316 + 100 = 416, which leaves 4 of the form's 420, the same margin it has at
    // both sides.
    EXPECT_EQ (form.nameEditor.getBounds(), juce::Rectangle<int> (0, 30, 300, 20));
    EXPECT_EQ (form.packBox.getBounds(), juce::Rectangle<int> (0, 75, 300, 20));
    EXPECT_EQ (form.tagsEditor.getBounds(), juce::Rectangle<int> (0, 120, 300, 20));
    EXPECT_EQ (form.commentsEditor.getBounds(), juce::Rectangle<int> (0, 165, 300, 60));
    EXPECT_EQ (form.saveButton.getBounds(), juce::Rectangle<int> (0, 229, 300, 30));
    EXPECT_EQ (form.getUserCard().getBounds(), juce::Rectangle<int> (4, 316, 292, 100));
    EXPECT_EQ (form.saveButton.getButtonText(), "save");

    // "preset_name" comes before "name"; with neither the form offers "name".
    processor->meta.setProperty ("preset_name", "Vault", nullptr);
    EXPECT_EQ (PresetSavePanel (processor.get()).nameEditor.getText(), "Vault");
    // Emptied, not removed: an empty "preset_name" has to count as a missing one, or the form
    // would open with an empty name.
    processor->meta.setProperty ("preset_name", "", nullptr);
    processor->meta.removeProperty ("name", nullptr);
    EXPECT_EQ (PresetSavePanel (processor.get()).nameEditor.getText(), "name");
}

TEST_F (SavePanelOnDesktop, ThePackBoxIsTheAdministratorsToChooseAndUserForEveryoneElse)
{
    // The box gets its choices from the pack folders on disk, so these two have to exist before a
    // form is built.
    for (const auto* pack : { "Halls", "Cellars" })
        userFolder().getChildFile (pack).createDirectory();
    // A pack other than "User", so that the cases below can tell a box that follows the preset
    // from one that is held at "User".
    processor->meta.setProperty ("pack", "Halls", nullptr);

    {
        SCOPED_TRACE ("signed out");
        PresetSavePanel form (processor.get());
        EXPECT_FALSE (form.saveButton.isEnabled());
        EXPECT_FALSE (form.packBox.isEnabled());
        EXPECT_EQ (form.packBox.getText(), "User");
    }

    {
        SCOPED_TRACE ("a user");
        signIn (false);
        PresetSavePanel form (processor.get());
        EXPECT_TRUE (form.saveButton.isEnabled());
        EXPECT_FALSE (form.packBox.isEnabled());
        EXPECT_FALSE (form.packBox.isTextEditable());
        // Two folders and "User", which is offered although no such folder exists yet. "Cellars"
        // comes first though it was made second, and ids are the index plus one, because a combo
        // box keeps id 0 for "nothing selected".
        ASSERT_EQ (form.packBox.getNumItems(), 3);
        EXPECT_EQ (form.packBox.getItemText (0), "Cellars");
        EXPECT_EQ (form.packBox.getItemId (1), 2);
        EXPECT_EQ (form.packBox.getItemText (2), "User");
        EXPECT_EQ (form.packBox.getItemId (2), 3);
        // The preset's own pack is "Halls", but a user's save goes to "User", and the box says so
        // beforehand.
        EXPECT_EQ (form.packBox.getText(), "User");
        EXPECT_EQ (form.getUserCard().getShownName(), "Mara");
    }

    {
        SCOPED_TRACE ("an administrator");
        signIn (true);
        // Checks the premise first: if the email did not match the configured identity, the
        // failures below would seem to be the form's.
        ASSERT_TRUE (shared->isUserAdmin());
        PresetSavePanel form (processor.get());
        EXPECT_TRUE (form.packBox.isEnabled());
        EXPECT_TRUE (form.packBox.isTextEditable());
        EXPECT_EQ (form.packBox.getText(), "Halls");

        processor->meta.removeProperty ("pack", nullptr);
        EXPECT_EQ (PresetSavePanel (processor.get()).packBox.getText(), "User") << "no pack: \"User\"";
    }
}

TEST_F (SavePanelOnDesktop, AnUntouchedNameAndReturnSaveNothingAndWhileLoadingTheButtonWaits)
{
    signIn (false);
    // Without a stored name the form opens with the word "name", which is the text that saving
    // must take for an untouched field.
    processor->meta.removeProperty ("name", nullptr);
    auto& form = openForm();
    ASSERT_EQ (form.nameEditor.getText(), "name");

    form.saveButton.triggerClick();
    pumpMessages (20);
    // Comparing with the whole list shows both the wording and that the user was told once.
    EXPECT_EQ (notices, juce::StringArray ("You must name the preset"));

    // From here the name is a valid one, so neither the return key nor the busy processor can be
    // refused on account of the name.
    form.nameEditor.setText ("Crypt");
    // Calls the handler directly, as the editor would on the return key. The checks at the end
    // show that it saved nothing.
    form.textEditorReturnKeyPressed (form.nameEditor);

    processor->loading = true;
    form.saveButton.triggerClick();
    pumpMessages (20);
    EXPECT_EQ (notices.size(), 1) << "a busy processor: no notice either";

    // Not even the product's folder has been made, so the refusals came before any work on the
    // disk.
    EXPECT_FALSE (userFolder().exists());
    EXPECT_TRUE (uploads().empty());
    EXPECT_FALSE (processor->meta.hasProperty ("name"));
    // Has to come before the next line: if the window were gone, the reference to the form would
    // be dangling.
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (form.isVisible());
}

TEST_F (SavePanelOnDesktop, SavingWritesTheLegalNameUploadsTheFileAndClosesTheForm)
{
    signIn (false);
    // The slash, the colon and the question mark are dropped, so "a/b:c?" becomes "abc". The
    // expected name comes from the same JUCE function and isn't spelled out.
    const auto legal = juce::File::createLegalFileName ("a/b:c?");
    // If nothing were dropped, the test could not tell the legal name from the typed one.
    ASSERT_NE (legal, "a/b:c?");
    const auto expectedFile = userFolder().getChildFile ("User").getChildFile (legal + ".fx");

    auto& form = openForm();
    form.nameEditor.setText ("a/b:c?");
    form.tagsEditor.setText ("dark");
    form.commentsEditor.setText ("under the city");
    // The service may have logged other requests already, so the wait further down counts from
    // here.
    const int logBefore = standin.log().size();

    form.saveButton.triggerClick(); // the click arrives from the message loop
    pumpMessages (50);

    const auto meta = processor->getCurrentMetadata();
    EXPECT_EQ (meta["name"].toString(), legal);
    EXPECT_EQ (meta["preset_name"].toString(), legal);
    EXPECT_EQ (meta["tags"].toString(), "dark");
    EXPECT_EQ (meta["comments"].toString(), "under the city");
    EXPECT_EQ (meta["group"].toString(), "");
    EXPECT_EQ (meta["pack"].toString(), "User");
    EXPECT_EQ (meta["product_name"].toString(), "Scripted");
    const auto version = meta["product_version"].toString();
    EXPECT_TRUE (std::regex_match (version.toStdString(), std::regex ("[0-9]+\\.[0-9]{2}"))) << version;
    // The text has two decimals, so it may differ from the number by up to half a hundredth: 1.237
    // would be written as "1.24", which is 0.003 away.
    EXPECT_NEAR (version.getDoubleValue(), MySharedData::getCurrentProductVersion(), 0.005);

    // The name list's refresh, which the save starts, brings the file's name to its proper form
    // ("abc" to "Abc") at a moment of its own, perhaps while this test waits below; the content is
    // the same file either way, so the bytes are taken now under whichever name holds them.
    const auto proper = expectedFile.getSiblingFile (toProperName (legal) + ".fx");
    juce::MemoryBlock writtenBytes;
    // A rename can fall between the two reads of one round, so that both names miss; another round
    // then finds the file. Loading appends to the block, so the check for emptiness also keeps the
    // bytes from being taken twice.
    for (int attempt = 0; attempt < 10 && writtenBytes.isEmpty(); ++attempt)
        for (const auto& name : { expectedFile, proper })
            if (writtenBytes.isEmpty())
                name.loadFileAsData (writtenBytes);
    ASSERT_FALSE (writtenBytes.isEmpty()) << "the preset file is written under its legal or its proper name";
    // The parser below wants a file, and the original may change its name at any moment, so it
    // gets a copy that stays put.
    const juce::TemporaryFile writtenCopy;
    ASSERT_TRUE (writtenCopy.getFile().replaceWithData (writtenBytes.getData(), writtenBytes.getSize()));

    const auto sent = uploads();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].fields["name"], legal);

    // The recorder shows what the client built; this wait is for the service's side, to compare
    // what arrived.
    ASSERT_TRUE (standin.waitForLogSize (logBefore + 1, 20000));
    juce::Array<juce::var> received;
    for (const auto& entry : standin.log())
        if (entry["path"].toString().contains ("presets/upload_preset/"))
            received.add (entry);
    ASSERT_EQ (received.size(), 1);

    juce::StringPairArray fields;
    // The service logs the form fields as a list of pairs, name first and value second, which is
    // turned into a map here for lookup by name.
    if (const auto* pairs = received[0]["fields"].getArray())
        for (const auto& pair : *pairs)
            fields.set (pair[0].toString(), pair[1].toString());
    EXPECT_EQ (fields["name"], legal);
    EXPECT_EQ (fields["preset_name"], legal);
    EXPECT_EQ (fields["tags"], "dark");
    EXPECT_EQ (fields["pack"], "User");
    EXPECT_EQ (fields["product_name"], "Scripted");
    EXPECT_EQ (fields["product_version"], version);
    EXPECT_EQ (fields["user_email"], "user@example.com");

    // The document sent holds the file's description and state (which names no place on the disk).
    const auto written = PresetFile::parse (writtenCopy.getFile());
    ASSERT_NE (written, nullptr);
    // Rebuilds the document from the bytes on disk, so that it can be compared with the upload
    // without keeping the upload itself.
    const auto document = SharedPreset::documentFor (writtenBytes.getData(), writtenBytes.getSize(), {});
    const auto sentDocument = PresetFile::parseBytes (document.getData(), document.getSize());
    ASSERT_NE (sentDocument, nullptr);
    EXPECT_EQ (sentDocument->getStringAttribute ("name"), legal);
    EXPECT_EQ (sentDocument->getStringAttribute ("state"), written->getStringAttribute ("state"));
    const juce::TemporaryFile sentCopy;
    ASSERT_TRUE (sentCopy.getFile().replaceWithData (document.getData(), document.getSize()));
    // The log holds a hash of the received file, not its content. Equal hashes mean that the
    // service got exactly the document rebuilt above.
    EXPECT_EQ (received[0]["files"][0]["sha1"].toString(), StandinProcess::sha1Of (sentCopy.getFile()));

    EXPECT_TRUE (pumpUntil ([this] { return window == nullptr; }, eventCeilingMs)) << "the form and its panel are gone";
    EXPECT_TRUE (notices.isEmpty() || ! notices.contains ("Preset Not Saved"));
}

TEST_F (SavePanelOnDesktop, AUsersSaveOfAStorePresetIsTheUsersUnderAnyNameAndNamesTheResponseThatPlays)
{
    signIn (false);

    // Once under a new name and once under the store preset's own: keeping the name must not keep
    // the maker's identity either.
    for (const auto* name : { "Subway Online Edit", "Subway Platform" })
    {
        SCOPED_TRACE (name);

        // The current preset is another maker's paid one, as the service describes it; its asset is
        // the response that plays.
        for (const auto& [key, value] : { std::pair<const char*, juce::var> { "id", 201 }, { "pack_id", 2 }, { "price", 1.0 },
                                          { "producer", "Marrowlake Sound Team" }, { "producer_id", 901 }, { "asset_id", 7201 },
                                          { "asset_clip", 7201 }, { "owned", true }, { "download_link", "http://127.0.0.1:9/x.fx" },
                                          { "pack", "Urban Spaces" }, { "name", "Subway Platform" }, { "preset_name", "Subway Platform" } })
            processor->meta.setProperty (key, value, nullptr);
        // The number differs on purpose from the 7201 in the asset_id property, so the checks
        // below can tell which of the two the save used.
        processor->meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 7102, nullptr);

        // Where the preset it came from lies on this machine, as a load notes it.
        processor->meta.setProperty ("path", userFolder().getChildFile ("Urban Spaces/Subway Platform.fx").getFullPathName(), nullptr);
        processor->meta.setProperty ("file", "Urban Spaces/Subway Platform.fx", nullptr);

        auto& form = openForm();
        form.nameEditor.setText (name);
        // Taken anew in each round, or the second round would find the first round's upload.
        const int logBefore = standin.log().size();
        form.saveButton.triggerClick();
        pumpMessages (50);

        const juce::StringArray identity { "id", "pack_id", "price", "producer", "producer_id", "asset_id", "asset_clip", "owned", "download_link" };
        const auto meta = processor->getCurrentMetadata();
        EXPECT_EQ (meta["name"].toString(), name);

        // These keys must be gone from the processor's current description too, not just from the
        // file, as the next save starts from it.
        for (const auto& key : identity)
            EXPECT_FALSE (meta.hasProperty (key)) << key;

        const auto file = userFolder().getChildFile ("User/" + juce::String (name) + ".fx");
        // The file is awaited before it is parsed, as it need not be there when the short run of
        // the message loop ends.
        ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile(); }, eventCeilingMs));
        const auto written = juce::parseXML (file);
        ASSERT_NE (written, nullptr);

        for (const auto& key : identity)
            EXPECT_FALSE (written->hasAttribute (key)) << key;

        ASSERT_NE (written->getChildByName ("asset"), nullptr);
        EXPECT_EQ (written->getChildByName ("asset")->getIntAttribute ("id"), 7102) << "it names the response that plays";

        ASSERT_TRUE (standin.waitForLogOf ("presets/upload_preset/", 1, logBefore, 20000));
        const auto received = standin.logOf ("presets/upload_preset/", logBefore);
        ASSERT_EQ (received.size(), 1);
        const auto fields = juce::JSON::toString (received[0]["fields"], true);

        // The key is searched with its quotes, so "id" does not match inside "asset_id". That one
        // is left out of this list because it is sent, with the playing response's id, as checked
        // below.
        for (const auto& key : { "id", "pack_id", "price", "producer", "producer_id", "owned", "download_link", "asset_clip", "path", "file" })
            EXPECT_FALSE (fields.contains ("\"" + juce::String (key) + "\"")) << key << " in " << fields;

        // The search by key would miss the maker's data under some other key, so the values are
        // looked for as well.
        EXPECT_FALSE (fields.contains ("Urban Spaces")) << fields;
        EXPECT_FALSE (fields.contains ("Marrowlake")) << fields;

        EXPECT_EQ (fieldOf (received[0], "asset_id"), "7102");
        EXPECT_EQ (fieldOf (received[0], "name"), name);
        // The next round puts its own window into the same pointer, so this one has to be gone
        // first.
        ASSERT_TRUE (pumpUntil ([this] { return window == nullptr; }, eventCeilingMs));
    }
}

TEST_F (SavePanelOnDesktop, AFailedSaveTellsTheUserSendsAndListsNothingAndKeepsTheForm)
{
    // A null pack leaves the box as the form filled it. With blockFolder set, a plain file takes
    // the place of the pack folder.
    struct Row { const char* what; bool administrator; const char* name; const char* pack; bool blockFolder; };
    // Each row fails at a different point: "?" leaves an empty name once the illegal characters
    // are dropped, ".." would lead out of the product's folder, and the last row has a good name
    // and pack but no folder to write to.
    const Row rows[] {
        { "a name with nothing legal left", false, "?", nullptr, false },
        { "an administrator's pack that cannot be a folder", true, "Crypt", "..", false },
        { "the disk refuses the folder", false, "Crypt", nullptr, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        notices.clear();
        signIn (row.administrator);
        if (row.blockFolder)
        {
            userFolder().createDirectory();
            // A folder cannot be created where a file of that name exists, so making the pack
            // folder "User" fails here.
            ASSERT_TRUE (userFolder().getChildFile ("User").replaceWithText ("a file where the pack folder goes"));
        }

        auto& form = openForm();
        form.nameEditor.setText (row.name);
        if (row.pack != nullptr)
            form.packBox.setText (row.pack, juce::dontSendNotification);

        form.saveButton.triggerClick();
        pumpMessages (50);

        // Stops before notices[0] is read if there was no notice at all.
        ASSERT_EQ (notices.size(), 1);
        EXPECT_TRUE (notices[0].startsWith ("Preset Not Saved: ")) << notices[0];
        EXPECT_TRUE (uploads().empty());
        EXPECT_FALSE (processor->getPresetsList().contains ("Crypt"));
        EXPECT_EQ (processor->getCurrentMetadata()["name"].toString(), "Cellar") << "the description is as it was";
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (form.isVisible());

        SettingsWindow::closeAllSettingsWindows();
        // Takes the blocking file away again.
        userFolder().getChildFile ("User").deleteFile();
    }
}

TEST_F (SavePanelOnDesktop, SavingANameThatOtherPacksHoldAsksFirstAndOnlyAYesDeletesThem)
{
    signIn (false);
    // The two namesakes differ in case, "Room" and "room", so the search for them has to ignore
    // case: both packs must turn up in the question.
    const auto vocal = userFolder().getChildFile ("Vocal Pack/Room.fx");
    const auto drums = userFolder().getChildFile ("Drums/room.fx");
    const auto mine = userFolder().getChildFile ("User/Room.fx");

    for (const auto& file : { vocal, drums })
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText ("<Preset name=\"Room\" pack=\"" + file.getParentDirectory().getFileName() + "\"/>"));
    }

    // Kept for comparison, so that a rewritten file is noticed as well as a deleted one.
    const auto vocalBytes = vocal.loadFileAsString(), drumsBytes = drums.loadFileAsString();

    auto& form = openForm();
    form.nameEditor.setText ("Room");
    EXPECT_FALSE (form.isAskingToReplace());

    // Clicks save and checks the whole state of asking, the layout included. It runs three times,
    // since asking must leave everything such that the next save asks again. An ASSERT in here
    // ends just the lambda, not the test.
    const auto askAndCheckNothingChanged = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        form.saveButton.triggerClick();
        pumpMessages (50);

        ASSERT_TRUE (form.isAskingToReplace());
        EXPECT_TRUE (form.replaceButton.isVisible());
        EXPECT_TRUE (form.keepButton.isVisible());
        const auto question = form.replaceQuestion.getText();
        EXPECT_TRUE (question.contains ("Vocal Pack")) << question;
        EXPECT_TRUE (question.contains ("Drums")) << question;
        EXPECT_TRUE (question.contains ("\"Room\"")) << question;

        // Nothing shown lies over anything else: the answers take the save button's place, and
        // the question keeps clear of the card's caption.
        const juce::Rectangle<int> cardCaption (4, form.getUserCard().getY() - 16, form.getWidth() - 8, 15);
        // Collects the visible children whatever they are, so a component added to the form later
        // is covered too.
        juce::Array<juce::Component*> shown;
        for (auto* child : form.getChildren())
            if (child->isVisible())
                shown.add (child);
        EXPECT_FALSE (form.saveButton.isVisible());
        for (int i = 0; i < shown.size(); ++i)
        {
            EXPECT_FALSE (shown[i]->getBounds().intersects (cardCaption)) << shown[i]->getName();
            // Starting at i + 1 compares each pair once and no component with itself. Bounds that
            // merely touch don't count as overlapping.
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                    << shown[i]->getName() << " and " << shown[j]->getName();
        }

        EXPECT_EQ (vocal.loadFileAsString(), vocalBytes);
        EXPECT_EQ (drums.loadFileAsString(), drumsBytes);
        EXPECT_FALSE (mine.exists()) << "nothing is written before the answer";
        EXPECT_TRUE (uploads().empty());
        EXPECT_EQ (processor->getCurrentMetadata()["name"].toString(), "Cellar") << "the description is as it was";
    };

    askAndCheckNothingChanged ("first save");

    // No: nothing is deleted or written, and the form stays for another name.
    form.keepButton.triggerClick();
    pumpMessages (50);
    EXPECT_FALSE (form.isAskingToReplace());
    EXPECT_TRUE (form.isVisible());
    EXPECT_EQ (vocal.loadFileAsString(), vocalBytes);
    EXPECT_EQ (drums.loadFileAsString(), drumsBytes);
    EXPECT_FALSE (mine.exists());
    EXPECT_TRUE (notices.isEmpty());

    // Another name withdraws a question asked for this one.
    askAndCheckNothingChanged ("second save");
    form.nameEditor.setText ("Rooms");
    // The editor reports a changed text through the message loop, so the question goes a little
    // later than the call.
    EXPECT_TRUE (pumpUntil ([&] { return ! form.isAskingToReplace(); }, eventCeilingMs));
    form.nameEditor.setText ("Room");
    // Lets the change back to "Room" be delivered now; arriving after the next click, it could
    // withdraw the new question.
    pumpMessages (20);

    // Yes: the save goes through, and the namesakes of the other packs go.
    askAndCheckNothingChanged ("third save");
    form.replaceButton.triggerClick();
    pumpMessages (50);

    EXPECT_TRUE (pumpUntil ([&] { return mine.existsAsFile(); }, eventCeilingMs));
    EXPECT_FALSE (vocal.exists());
    EXPECT_FALSE (drums.exists());
    // Counts the whole test, so it also confirms that the three times of asking sent nothing.
    EXPECT_EQ (uploads().size(), 1u);
    EXPECT_TRUE (pumpUntil ([this] { return window == nullptr; }, eventCeilingMs)) << "the form and its panel are gone";
}

TEST_F (SavePanelOnDesktop, SavingOverTheUsersOwnCopyInTheSamePackAsksNothing)
{
    signIn (false);
    const auto mine = userFolder().getChildFile ("User/Room.fx");
    mine.getParentDirectory().createDirectory();
    // The old comment marks the old content, so its absence shows that the file was written over.
    ASSERT_TRUE (mine.replaceWithText ("<Preset name=\"Room\" comments=\"the old one\"/>"));

    auto& form = openForm();
    form.nameEditor.setText ("Room");
    // A save that goes through closes the form, so it is only looked at while it is there.
    juce::Component::SafePointer<PresetSavePanel> stillOpen (&form);
    form.saveButton.triggerClick();

    // A file that can't be read gives an empty text, which would end this wait as well. That is
    // why the file's existence is checked separately below.
    EXPECT_TRUE (pumpUntil ([&] { return ! mine.loadFileAsString().contains ("the old one"); }, eventCeilingMs))
        << "the user's own copy is saved over";
    EXPECT_TRUE (stillOpen == nullptr || ! stillOpen->isAskingToReplace());
    EXPECT_TRUE (mine.existsAsFile());
    EXPECT_TRUE (pumpUntil ([this] { return window == nullptr; }, eventCeilingMs));
}

TEST_F (SavePanelOnDesktop, AFailedSaveSaysWhyInItsNotice)
{
    signIn (false);
    const auto pack = userFolder().getChildFile ("User");
    // Has to exist beforehand: one row mounts a file system on it, and another needs a folder that
    // is there but can't be written to.
    pack.createDirectory();

    // before() sets up the obstacle and after() takes it away again, so that the rows don't affect
    // each other.
    struct Row
    {
        const char* what;
        juce::String name;
        const char* reason;
        std::function<void()> before, after;
    };

    // A disk with no room left: a small file system of its own over the pack folder, filled up.
    const auto fillDisk = [&]
    {
        // Mounting needs the rights of an administrator on Linux. The limit of 64k holds sixteen
        // blocks of 4096 bytes, so filling it takes a moment and leaves the real disk alone.
        ASSERT_EQ (::mount ("tmpfs", pack.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k"), 0) << std::strerror (errno);
        juce::FileOutputStream filler (pack.getChildFile ("filler"));
        const juce::HeapBlock<char> block (4096, true);
        // The stream buffers what it is given, so each block is flushed to make the lack of space
        // show up in the status; the loop ends on the first failure.
        while (filler.write (block, 4096) && filler.getStatus().wasOk())
            filler.flush();
    };

    // The lazy form of unmounting takes the folder out of the tree at once, even if something on
    // it is still open.
    const auto emptyDisk = [&] { ::umount2 (pack.getFullPathName().toRawUTF8(), MNT_DETACH); };

    // The long name has 100 characters of three bytes each, 300 bytes in all, while a Linux file
    // name may have 255. The last row changes the identity used for file access, which Linux keeps
    // per thread, so it affects what is written on the test's own thread.
    const Row rows[] {
        { "the disk is full", "Full", "No space left on device", fillDisk, emptyDisk },
        { "the name is too long for the disk", juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), 100),
          "File name too long", [] {}, [] {} },
        { "the folder is not the user's to write", "Locked", "Permission denied",
          [] { ::setfsgid (65534); ::setfsuid (65534); }, [] { ::setfsuid (0); ::setfsgid (0); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        notices.clear();
        // The form is opened before the obstacle is set up, so that just the save meets it.
        auto& form = openForm();
        form.nameEditor.setText (row.name);

        row.before();
        form.saveButton.triggerClick();
        // The click is carried out from the message loop, so the loop must run between before()
        // and after(), or the save would find the obstacle already gone.
        pumpMessages (20);
        row.after();

        ASSERT_EQ (notices.size(), 1);
        // The reason is the system's own error text, compared in full, so a general "could not
        // save" would not pass.
        EXPECT_EQ (notices[0], "Preset Not Saved: " + juce::String (row.reason));
        EXPECT_TRUE (form.isVisible());
        EXPECT_TRUE (uploads().empty());

        SettingsWindow::closeAllSettingsWindows();
        pumpMessages (20);
    }
}

} // namespace preset_save_panel_test
