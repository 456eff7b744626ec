#pragma once

#include "core/MySharedData.h"
#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Combobox.h"

class InternalPlugin;
class UserInfoBox;

/** The form behind the save button: the user names the current sound, picks a pack, adds tags and
    comments and saves it as a preset that is written, uploaded and listed. The signed-in user's card
    sits under the fields. Without a web service anyone may save: the preset goes to the user's own
    library (pack "User" unless another is typed), nothing is uploaded, and the form says so. 300 x 420; the editor hands it to a floating panel, which deletes itself
    (and the form) once the form hides after a successful save.

    Threads: message thread only. */
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        public juce::DeletedAtShutdown
{
public:
    /** Fills the form from the processor's current preset metadata and puts itself on the desktop
        (when there is one), centred. processor may be null (an empty form whose save does nothing);
        the form keeps only a weak reference. The service's description of the preset is asked for
        without waiting; when it arrives, the fields the user has not typed in show it. */
    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    /** What the save button does: refuses the untouched name "name" with a notice, does nothing
        while the processor loads or saves, else writes the form into the processor's metadata,
        saves the preset file, lists it, hands it to the processor's uploads in the background
        (InternalPlugin::uploadSavedPreset: the user's own sound, then the preset naming it) and
        hides the form (which lets the enclosing floating panel delete it). A save that fails leaves the metadata as it
        was, uploads and lists nothing, tells the user why and keeps the form open.
        When the save would delete presets of that name in other packs, nothing is saved yet: the
        form asks (replaceQuestion, with the replace and keep buttons); only replace saves them
        away, keep (or another name) leaves every file as it was. */
    void save();

    /** Whether the form is asking to replace presets of other packs. */
    bool isAskingToReplace() const noexcept { return replaceQuestion.isVisible(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ML_ComboBox packBox { "pack" };
    juce::TextEditor nameEditor { "name" }, tagsEditor { "tags" }, commentsEditor { "comments" };
    juce::TextButton saveButton { "save" };

    /** The question a save that would delete presets of other packs asks first, and its answers,
        which take the save button's place while it is asked. */
    juce::Label replaceQuestion { "replace question" };
    juce::TextButton replaceButton { "replace" }, keepButton { "keep" };

    static constexpr int panelWidth = 300, panelHeight = 420;

    UserInfoBox& getUserCard() noexcept { return *userCard; }

    /** Whether saving writes to the user's library only (no web service is set up). */
    bool savesOnlyToTheLibrary() const noexcept { return savesLocallyOnly; }

private:
    void showReplaceQuestion (bool shown);

    /** Shows a description's name, tags, comments and (for an administrator) pack in the fields the
        user has not changed since the form last filled them. */
    void fillFrom (const juce::ValueTree& description);

    juce::ValueTree metadata;
    juce::WeakReference<InternalPlugin> processor;
    const bool savesLocallyOnly;
    API_Adaptor webClient;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<UserInfoBox> userCard;

    // What the form itself last put into each field.
    juce::String shownName, shownTags, shownComments, shownPack;

    // The name whose replacing of other packs' presets the user agreed to, and the files it named.
    juce::String replaceAgreedFor;
    juce::StringArray replaceAgreedFiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
