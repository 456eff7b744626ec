#pragma once

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Combobox.h"

class InternalPlugin;

/** The form behind the save button: the user names the current sound, picks a pack, adds tags and
    comments and saves it as a preset that is written, uploaded and listed. The signed-in user's card
    sits under the fields. 300 x 420; the editor hands it to a floating panel, which deletes itself
    (and the form) once the form hides after a successful save.

    Threads: message thread only. */
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        public juce::DeletedAtShutdown
{
public:
    /** Fills the form from the processor's current preset metadata. processor may be null (an empty
        form whose save does nothing); the form keeps only a weak reference. */
    explicit PresetSavePanel (InternalPlugin* processor);
    ~PresetSavePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ML_ComboBox packBox { "pack" };
    juce::TextEditor nameEditor { "name" }, tagsEditor { "tags" }, commentsEditor { "comments" };
    juce::TextButton saveButton { "save" };

    static constexpr int panelWidth = 300, panelHeight = 420;

private:
    juce::ValueTree metadata;
    juce::WeakReference<InternalPlugin> processor;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
