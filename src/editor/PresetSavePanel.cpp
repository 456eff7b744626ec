#include "editor/PresetSavePanel.h"

#include "account/UserBox.h"
#include "core/InternalPlugin.h"
#include "services/NameHelpers.h"
#include "services/PresetFolders.h"
#include "services/PresetLibrary.h"
#include "ui/Contrast.h"
#include "ui/DisplayArea.h"
#include "ui/DisplayMessage.h"

namespace
{
const juce::Identifier userIdKey ("userId"), savePresetNameKey ("preset_name"), saveNameKey ("name"), packKey ("pack"),
    tagsKey ("tags"), commentsKey ("comments"), groupKey ("group"), productNameKey ("product_name"),
    productVersionKey ("product_version");

const juce::String savePanelUserPack ("User"), untouchedName ("name");

const juce::String localSaveNote ("No web service is set up: the preset is saved to your own library, not uploaded.");

constexpr int fieldHeight = 20, commentsHeight = 60, saveHeight = 30, cardHeight = 100, saveCaptionHeight = 15;
constexpr int questionHeight = 30, answerGap = 4;

// How long the form's ask for the preset's description may take: nothing waits on it.
constexpr int descriptionPatienceMs = 20000;
constexpr float hintAlpha = 0.6f;
constexpr int nameY = 30, packY = 75, tagsY = 120, commentsY = 165;
} // namespace

PresetSavePanel::PresetSavePanel (InternalPlugin* shown)
    : processor (shown),
      savesLocallyOnly (shown != nullptr && ! shown->getWebClient().isOnline())
{
    webClient.addChangeListener (this);

    if (processor != nullptr)
    {
        metadata = processor->getCurrentMetadata();

        // The service's description of the preset is asked for in the background, on the form's
        // own client: the host's window never waits on the service, a slow service is given its
        // time without holding up the processor's requests, and what arrives fills the fields the
        // user has not typed in yet (changeListenerCallback).
        if (! metadata.hasProperty (userIdKey) && processor->isMasterProcessor())
        {
            auto name = metadata[saveNameKey].toString();
            if (name.isEmpty())
                name = metadata[savePresetNameKey].toString();

            if (metadata.hasProperty ("id") || name.isNotEmpty())
                webClient.askForPreset (metadata.getProperty ("id", -1), processor->getName(), name, descriptionPatienceMs);
        }

    }

    nameEditor.addListener (this);
    addAndMakeVisible (nameEditor);

    const auto packs = processor != nullptr ? processor->getPresetPacks() : juce::StringArray();
    for (int i = 0; i < packs.size(); ++i)
        if (packs[i].isNotEmpty())
            packBox.addItem (packs[i], i + 1);
    packBox.addItem (savePanelUserPack, packBox.getNumItems() + 1);

    if (savesLocallyOnly)
    {
        // Everyone's own library: "User" unless the user types a pack of their own.
        packBox.setEditableText (true);
        packBox.setSelectedItemIndex (packBox.getNumItems() - 1, juce::dontSendNotification);
    }
    else if (sharedData->isUserAdmin())
    {
        packBox.setEditableText (true);
    }
    else
    {
        packBox.setEditableText (false);
        packBox.setEnabled (false);
        packBox.setSelectedItemIndex (packBox.getNumItems() - 1, juce::dontSendNotification);
    }
    addAndMakeVisible (packBox);

    // The field's own name is its hint, never its text: presets saved while it was the text hold
    // the word, which stands for an empty field.
    for (auto* editor : { &tagsEditor, &commentsEditor })
    {
        editor->setTextToShowWhenEmpty (editor->getName(), editor->findColour (juce::TextEditor::textColourId).withMultipliedAlpha (hintAlpha));
        editor->addListener (this);
        addAndMakeVisible (*editor);
    }

    fillFrom (metadata);

    commentsEditor.setMultiLine (true, true);

    saveButton.addListener (this);
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (saveButton);

    replaceQuestion.setFont (juce::Font (12.0f));
    replaceQuestion.setJustificationType (juce::Justification::centred);
    replaceQuestion.setMinimumHorizontalScale (1.0f);
    addChildComponent (replaceQuestion);

    for (auto* answer : { &replaceButton, &keepButton })
    {
        answer->addListener (this);
        addChildComponent (*answer);
    }

    userCard = std::make_unique<UserInfoBox> (-1);
    userCard->setUser (sharedData->getUserData());
    addAndMakeVisible (*userCard);

    setSize (panelWidth, panelHeight);

    if (hasDisplay())
    {
        centreWithSize (panelWidth, panelHeight);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
    }

    setVisible (true);
    setRepaintsOnMouseActivity (true);

    if (isOnDesktop())
        toFront (true);
}

PresetSavePanel::~PresetSavePanel()
{
    webClient.removeChangeListener (this);
    userCard.reset();
}

//==============================================================================
void PresetSavePanel::resized()
{
    const int w = getWidth(), h = getHeight();

    nameEditor.setBounds (0, nameY, w, fieldHeight);
    packBox.setBounds (0, packY, w, fieldHeight);
    tagsEditor.setBounds (0, tagsY, w, fieldHeight);
    commentsEditor.setBounds (0, commentsY, w, commentsHeight);
    saveButton.setBounds (0, commentsEditor.getBottom() + 4, w, saveHeight);
    saveButton.setEnabled (savesLocallyOnly || sharedData->is_Logged_In());

    // The answers stand in for the save button while the question is asked, the question below
    // them: between the button and the card's caption there is room for the question alone.
    const auto answers = saveButton.getBounds();
    replaceButton.setBounds (answers.withWidth ((w - answerGap) / 2));
    keepButton.setBounds (answers.withLeft (replaceButton.getRight() + answerGap));
    replaceQuestion.setBounds (0, saveButton.getBottom() + 2, w, questionHeight);
    userCard->setBounds (4, h - cardHeight - 4, w - 8, cardHeight);
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    refreshColors();

    // The fields' hints are faint, but read on their field in whatever theme the panel is painted.
    const auto face = findColour (StyleSheet::backgroundColorId).withAlpha (1.0f);
    for (auto [editor, key] : { std::pair { &tagsEditor, tagsKey }, std::pair { &commentsEditor, commentsKey } })
    {
        const auto hint = Contrast::textOn (editor->findColour (juce::TextEditor::textColourId).withMultipliedAlpha (hintAlpha),
                                            { face.overlaidWith (editor->findColour (juce::TextEditor::backgroundColourId)) });
        if (editor->getProperties()["hintInk"] != juce::var ((juce::int64) hint.getARGB()))
        {
            editor->getProperties().set ("hintInk", (juce::int64) hint.getARGB());
            editor->setTextToShowWhenEmpty (key.toString(), hint);
        }
    }

    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::textColorId));

    const auto caption = [&g] (const juce::String& text, juce::Rectangle<int> area)
    {
        g.drawText (text, area, juce::Justification::centredLeft, true);
    };

    const int w = nameEditor.getWidth();
    caption ("Title ", { 0, nameEditor.getY() - 17, w, saveCaptionHeight });
    caption ("Pack", { 0, packBox.getY() - 15, w, saveCaptionHeight });
    caption ("Tags", { 0, tagsEditor.getY() - 15, w, saveCaptionHeight });
    caption ("Comments ", { 0, commentsEditor.getY() - 15, w, saveCaptionHeight });
    caption ("Preset by ", { 4, userCard->getY() - 16, getWidth() - 8, saveCaptionHeight });

    if (savesLocallyOnly && ! isAskingToReplace())
    {
        g.setFont (juce::Font (13.0f));
        g.drawFittedText (localSaveNote, 0, saveButton.getBottom() + 4, w, userCard->getY() - 20 - saveButton.getBottom(),
                          juce::Justification::centred, 2);
    }

    g.setColour (findColour (StyleSheet::edgeColorId));
    g.drawHorizontalLine (userCard->getY() - 1, 0.0f, (float) getWidth());
}

void PresetSavePanel::mouseDown (const juce::MouseEvent&)
{
    toFront (true);
}

void PresetSavePanel::textEditorReturnKeyPressed (juce::TextEditor&)
{
    repaint();
}

void PresetSavePanel::textEditorTextChanged (juce::TextEditor& editor)
{
    // A question asked about another name no longer stands.
    if (&editor == &nameEditor && isAskingToReplace())
        showReplaceQuestion (false);
}

void PresetSavePanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
    {
        save();
    }
    else if (button == &keepButton)
    {
        showReplaceQuestion (false);
    }
    else if (button == &replaceButton && isAskingToReplace())
    {
        replaceAgreedFor = juce::File::createLegalFileName (nameEditor.getText());
        replaceAgreedFiles = juce::StringArray::fromLines (replaceQuestion.getProperties()["files"].toString());
        showReplaceQuestion (false);
        save();
    }
}

void PresetSavePanel::showReplaceQuestion (bool shown)
{
    replaceQuestion.setVisible (shown);
    replaceButton.setVisible (shown);
    keepButton.setVisible (shown);
    saveButton.setVisible (! shown);

    if (! shown)
        replaceQuestion.getProperties().remove ("files");

    repaint();
}

void PresetSavePanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &webClient)
    {
        // The description merges as the processor's own replies do; the fields follow at the
        // processor's change message.
        for (const auto& reply : webClient.getResponsesForReading())
        {
            if (! webClient.isReplyTo (reply, "presets/get_preset/"))
                continue;

            webClient.removeResponse (reply);

            if (reply.tree.getNumChildren() == 0 || reply.tree.hasProperty ("error_message"))
                continue;

            // Merged as the processor's own replies are (which a busy preset lock may skip); the
            // fields show the description itself.
            const auto description = reply.tree.getChild (0);

            if (auto* p = processor.get())
                p->updateLibraryMeta (description);

            if (isVisible())
                fillFrom (description);
        }
    }
}

void PresetSavePanel::fillFrom (const juce::ValueTree& description)
{

    // Only what the form put there itself is replaced: a field the user typed in is the user's.
    const auto offer = [] (juce::TextEditor& editor, juce::String& shown, const juce::String& text)
    {
        if (editor.getText() != shown || text == shown)
            return;

        shown = text;
        editor.setText (text, false);
    };

    auto name = description[savePresetNameKey].toString();
    if (name.isEmpty())
        name = description.getProperty (saveNameKey, untouchedName).toString();

    // Told to this form's own listener at once, not through the editor's value: the value's
    // message, coming after keys typed in the meantime, would put this text back over theirs.
    const auto nameBefore = nameEditor.getText();
    offer (nameEditor, shownName, name);

    if (nameEditor.getText() != nameBefore)
        textEditorTextChanged (nameEditor);

    // The field's own name is its hint, never its text: presets saved while it was the text hold
    // the word, which stands for an empty field.
    const auto stored = [&description] (const juce::Identifier& key)
    {
        const auto text = description[key].toString();
        return text == key.toString() ? juce::String() : text;
    };

    offer (tagsEditor, shownTags, stored (tagsKey));
    offer (commentsEditor, shownComments, stored (commentsKey));

    if (savesLocallyOnly || ! sharedData->isUserAdmin() || packBox.getText() != shownPack)
        return;

    const auto current = description.getProperty (packKey, savePanelUserPack).toString();

    for (int i = packBox.getNumItems(); --i >= 0;)
    {
        if (packBox.getItemText (i) == current)
        {
            packBox.setSelectedItemIndex (i, juce::sendNotificationAsync);
            break;
        }
    }

    shownPack = packBox.getText();
}

//==============================================================================
void PresetSavePanel::save()
{
    if (nameEditor.getText() == untouchedName)
    {
        displayMessageWindow ("You must name the preset");
        return;
    }

    if (processor == nullptr || processor->isLoadingOrSaving())
        return;

    auto meta = processor->getCurrentMetadata();
    const auto before = meta.createCopy();
    const auto legal = juce::File::createLegalFileName (nameEditor.getText());

    // A user's save is the user's own preset, under whatever name: nothing of the service's
    // identity of the preset it came from may go with it, or its upload would speak for that preset
    // (another maker's, perhaps one the user does not own) and the service would take it as that
    // one. An administrator saving a product preset under its own name keeps what the product
    // ships it with.
    if (! sharedData->isUserAdmin() || ! legal.equalsIgnoreCase (processor->getCurrentPresetName()))
        for (const auto* key : { "id", "pack_id", "price", "producer", "producer_id", "owned", "dirty",
                                 "download_link", "asset_id", "asset_clip" })
            meta.removeProperty (key, nullptr);

    meta.setProperty (saveNameKey, legal, nullptr);
    meta.setProperty (savePresetNameKey, legal, nullptr);
    meta.setProperty (tagsKey, tagsEditor.getText(), nullptr);
    meta.setProperty (groupKey, juce::String(), nullptr);
    meta.setProperty (commentsKey, commentsEditor.getText(), nullptr);
    meta.setProperty (packKey, packBox.getText(), nullptr);
    meta.setProperty (productNameKey, processor->getName(), nullptr);
    meta.setProperty (productVersionKey, juce::String (MySharedData::getCurrentProductVersion(), 2), nullptr);

    if (savesLocallyOnly && meta[packKey].toString().trim().isEmpty())
        meta.setProperty (packKey, savePanelUserPack, nullptr);

    const auto pack = meta[packKey].toString();

    // A save deletes the presets of that name in other packs: they may be other sounds altogether,
    // so that happens only once the user agreed to it for these very files.
    juce::StringArray replaced;
    juce::StringArray replacedPacks;

    for (const auto& file : processor->getPresetLibrary().filesReplacedBySave (legal))
    {
        replaced.add (file.getFullPathName());
        replacedPacks.addIfNotAlreadyThere (file.getParentDirectory() == PresetFolders::userPluginFolder (processor->getName())
                                                ? juce::String ("no pack")
                                                : file.getParentDirectory().getFileName());
    }

    const bool agreed = replaceAgreedFor == legal && [&]
    {
        for (const auto& path : replaced)
            if (! replaceAgreedFiles.contains (path))
                return false;
        return true;
    }();

    replaceAgreedFor.clear();
    replaceAgreedFiles.clear();

    if (! replaced.isEmpty() && ! agreed)
    {
        meta.copyPropertiesFrom (before, nullptr);
        replaceQuestion.setText ("\"" + legal + "\" is also a preset in " + replacedPacks.joinIntoString (", ")
                                     + ". Saving deletes " + (replaced.size() == 1 ? "it" : "them") + ". Replace?",
                                 juce::dontSendNotification);
        replaceQuestion.getProperties().set ("files", replaced.joinIntoString ("\n"));
        showReplaceQuestion (true);
        return;
    }

    // The library's record of a name it did not know is written ahead of the file; a save that fails
    // must not leave it behind as a preset that is not there.
    // The names known now, without starting a refresh of the list: a refresh running while the file is
    // written could rename it before it is found for the upload.
    const bool knownName = processor->getPresetLibrary().getPresetNames().contains (legal)
                           || processor->getPresetFile (legal) != juce::File();
    processor->updateLibraryMeta (meta);

    if (const auto saved = processor->saveCurrentPreset(); saved.failed())
    {
        // Nothing was written: the current preset keeps the description it had, nothing reaches the
        // service or the list, and the form stays for another try.
        meta.copyPropertiesFrom (before, nullptr);

        if (! knownName && processor->getPresetFile (legal) == juce::File())
            processor->removePreset (legal);
        displayMessageWindow ("Preset Not Saved: " + saved.getErrorMessage());
        return;
    }

    // Under its name as written, or already under its proper name when the name list's refresh got
    // there; in its own pack's folder first, where a namesake in another pack cannot stand in for it.
    // The lookup beyond that folder uses what the last scan found: a link in the user's folder may
    // lead to a whole disk, which the message thread never walks.
    const auto userFolder = PresetFolders::userPluginFolder (processor->getName());
    const auto patterns = legal + ".fx;" + toProperName (legal) + ".fx";
    auto found = childFileWithin (userFolder, pack).findChildFiles (juce::File::findFiles, false, patterns);

    if (found.isEmpty())
        found = PresetFolders::findCopies (userFolder, legal);

    if (found.isEmpty())
        found = PresetFolders::findCopies (userFolder, toProperName (legal));

    const auto file = found.isEmpty() ? juce::File() : found.getFirst();

    // In the background, the user's own sound first: the form closes now, whatever the service does.
    if (! savesLocallyOnly)
        processor->uploadSavedPreset (meta, file);

    processor->addPreset (file);
    processor->refreshPresetsTree();

    if (savesLocallyOnly)
        displayMessageWindow ("Saved to your library: " + pack + "/" + (file != juce::File() ? file.getFileName() : legal + ".fx"));

    // The floating panel around the form deletes itself, and the form with it, when the form hides.
    setVisible (false);
}
