#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <atomic>
#include <functional>

class InternalPlugin;

/** A reference-counted link to the plug-in instance currently hosted (or none) that announces a
    change when it points elsewhere. A program processor is held weakly; the owner of any other
    instance points the link away (setInstance (nullptr)) before deleting it. Message thread. */
class PluginReferencer : public juce::ReferenceCountedObject,
                         public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    explicit PluginReferencer (juce::AudioPluginInstance* instance = nullptr);

    void setInstance (juce::AudioPluginInstance* instance);
    juce::AudioPluginInstance* getInstance() const;

private:
    juce::AudioPluginInstance* instance = nullptr;
    juce::WeakReference<InternalPlugin> programProcessor;
    bool isProgramProcessor = false;
};

/** The preset selector: shows the current preset of one processor ("*name*" while its state differs
    from the loaded preset's) and, when pressed, a menu of its presets with one submenu per pack;
    choosing one loads it. Any other plug-in instance shows its programs instead.

    Threads: message thread, except audioProcessorChanged, which may come on any thread (a hosted
    plug-in may report from its audio thread) and audioProcessorParameterChanged: they only raise
    a flag that the shared poll looks at every 100 ms while the box shows (a hidden box takes it
    when it shows again). The
    preset lock is only tried, never waited for. */
class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener
{
public:
    explicit PresetsComboBox (juce::AudioPluginInstance* instance);
    explicit PresetsComboBox (PluginReferencer* reference);
    ~PresetsComboBox() override;

    void setPlugRef (PluginReferencer* reference);

    /** Points the selector at another instance; it stops listening to the previous one first. */
    void setPlugin (juce::AudioPluginInstance* instance);

    /** The instance, else the one the reference holds, else null. */
    juce::AudioPluginInstance* getPluginInstance() const;

    /** Rebuilds the shown name and the menu. */
    void refreshUI();

    /** What choosing menu result r does: r of 0 or less nothing, else preset (or program) r - 1. */
    void applyMenuResult (int result);

    const juce::PopupMenu& getMenu() const noexcept { return menu; }
    const juce::String& getShownName() const noexcept { return shownName; }

    /** The name with its decoration, as painted: " presets " when there is nothing to show. */
    juce::String getDisplayText() const;

    /** The width at which the shown text fits whole beside the arrow, at the box's height. */
    int getIdealWidth() const;

    /** Called when the shown name changes (its owner may give it the room it needs). */
    std::function<void()> onShownNameChanged;

    /** An edit may change whether the sound differs from its preset: the mark is looked at again. */
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void poll();
    void listenTo (juce::AudioPluginInstance* instance);
    void stopListening();
    InternalPlugin* getProgramProcessor() const;
    static void menuCallback (int result, PresetsComboBox* box);

    juce::PopupMenu menu;
    juce::AudioPluginInstance* plugin = nullptr;
    juce::WeakReference<InternalPlugin> pluginAsProgramProcessor;
    bool pluginIsProgramProcessor = false;
    PluginReferencer::Ptr plugRef;
    juce::String shownName;
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** The shown name with the modified mark as the processor finds it now. */
    void refreshMark();

    /** The font the text is drawn in: italic 12 for the " presets " stand-in. */
    juce::Font fontFor (const juce::String& shown) const;

    std::atomic<bool> refreshRequested { false }, markRequested { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetsComboBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
