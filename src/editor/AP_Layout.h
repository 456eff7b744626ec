#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"
#include "core/MySharedData.h"
#include "editor/Metronome.h"
#include "ui/ColorShiftingComponent.h"

class AudioLevelIndicator;
class CPU_Monitor;
class InternalPlugin;
class MidiParam;
class ML_Button;
class ModRow;
class NotificationScreen;
class PresetQuickLaunch;
class PresetsComboBox;

/** The content of the editor window: a one-row toolbar (Enabled and Live, the automation toggle, the
    preset selector with its buttons, the favourites toggle, the load meter and the menu), the two
    optional strips under it (favourites and modulation row), the product panel below them and the
    notice box over everything. It sizes itself around the panel, which it owns.

    Widgets deep in the panel find it by walking up their parents (findParentComponentOfClass) and
    reach the processor it shows.

    Threads: message thread only. It listens to its processor as an AudioProcessorListener, whose
    notices the processor sends from the message thread only; the listener calls do nothing, the
    100 ms timer reads the status. */
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener
{
public:
    /** Takes ownership of panel (may be null); processor may be null or go away before the layout. */
    AP_Layout (juce::Component* panel, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    /** The processor the layout shows, or null once it is gone. */
    InternalPlugin* getProcessor() const noexcept;

    juce::Component* getPanel() const noexcept { return panel.get(); }

    /** Shows or hides the preset controls (selector, next, previous, refresh, browse, save and the
        favourites toggle). */
    void setToolbarVisible (bool shouldBeVisible);
    bool isToolbarVisible() const noexcept { return toolbarVisible; }

    /** Shows or hides the automation toggle. */
    void showRecMods (bool shouldShow);

    /** Creates the missing input and output level meters, appended to the toolbar. */
    void showAudioLevels (bool input, bool output);

    /** Flips the shared debug-view switch and lays everything out again. */
    void toggleDebugUI();

    /** Stretches the panel over the layout's parent and brings it to the front. */
    void resized_mini();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}

    /** The status poll, every 100 ms while the layout shows: sets statusCode and repaints when the
        status changed, and polls the notice box (hidden while idle, so polled by no one else). */
    void poll();

    /** The status last painted: 0 normal, 1 disabled, 2 live, 3 recording modulations armed. */
    int getStatusCode() const noexcept { return statusCode; }

    /** The panel's size at construction, raised to at least 300 x 200. */
    juce::Point<float> getPanelSize() const noexcept { return panelSize; }

    /** The status drawn over the toolbar's first buttons: its colour (transparent when normal) and
        the outline it draws (around Enabled and Live, around Enabled, or empty). */
    juce::Colour getStatusColour() const;
    juce::Rectangle<int> getStatusOutline() const;

    // The toolbar's parts, for the editor and for tests.
    ML_Button* getEnabledButton() const noexcept { return enabledButton.get(); }
    ML_Button* getLiveButton() const noexcept { return liveButton.get(); }
    juce::DrawableButton& getAutomationToggle() noexcept { return automationToggle; }
    juce::DrawableButton& getFavouritesToggle() noexcept { return favouritesToggle; }
    juce::DrawableButton& getMenuButton() noexcept { return menuButton; }
    juce::DrawableButton& getSaveButton() noexcept { return saveButton; }
    juce::DrawableButton& getBrowseButton() noexcept { return browseButton; }
    juce::DrawableButton& getRefreshButton() noexcept { return refreshButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getDebugButton() noexcept { return debugButton; }
    PresetsComboBox* getPresetBox() const noexcept { return presetBox.get(); }
    CPU_Monitor* getCpuMeter() const noexcept { return cpuMeter.get(); }
    NotificationScreen* getNotices() const noexcept { return notices.get(); }
    MetronomeWidget& getMetronome() noexcept { return metronome; }
    ModRow* getModRow() const noexcept { return modRow.get(); }
    PresetQuickLaunch* getFavouritesBar() const noexcept { return favouritesBar.get(); }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }

    /** Makes the tooltip window, or with false lets it go: it polls the mouse on timers of its own,
        which a window the host hides has no use for. */
    void setTooltipsActive (bool active);
    const juce::Array<juce::Component*>& getToolbarItems() const noexcept { return toolbarItems; }

    /** Set by the editor while the window is narrower than the panel and the panel declares itself
        "miniview": the panel then fills the window and the toolbar hides. */
    bool miniView = false;

    //==============================================================================
    // The editor menu and the windows the layout opens (EditorMenu.cpp). Each window is a modal
    // overlay over a floating panel that owns its content; it is registered with the processor,
    // which closes it when it goes. Message thread.

    /** The modulation window "Mods" for param (null: the first parameter), with slot focused unless
        it is -1. Panels deeper in the tree reach it through their parents. */
    void showAutomation (MidiParam* param, int slot);

    /** The account window "My Account". */
    void launchAccountUI();

    /** The audio and MIDI settings window "Audio & Midi", only under a stand-alone or undefined
        wrapper (see offersAudioSettings); nothing otherwise. */
    void launchAudioSettings();

    /** Whether the processor runs under a stand-alone or undefined framework wrapper (its own type,
        else the one the process's wrapper announced). */
    bool offersAudioSettings() const;

    /** The colour chooser, a pop-over at the top centre of the layout that takes the keyboard focus
        and goes when it loses it. */
    void openColourChooser();
    juce::Component* getColourChooser() const noexcept { return colourChooser.getComponent(); }

    /** The debug view: turns the shared debug-view switch on through the processor, opens "DEBUG"
        when the processor offers a view, and lays the layout out again. */
    void showDebugView();

    /** The save button's action: the save panel "Save Preset". */
    void openSavePanel();

    /** The browse button's action: the browser window, titled with the processor's name and
        " Presets". */
    void openPresetBrowser();

    /** The editor menu as it stands now: 1 "My Account", 2 "Audio & Midi" (see
        offersAudioSettings), 3 "Change Colors", 4 "Mix Mods", and for administrators the "Admin"
        submenu (6 to 11 the debug view and the preset scanner's modes, 12 and 13 the shared
        switches, ticked as they stand). */
    juce::PopupMenu getEditorMenu();

    /** Shows the editor menu on the menu button; its result goes to myMenuCallback. */
    void showEditorMenu();

private:
    void applyToolbarVisibility (bool shouldBeVisible);
    juce::Array<juce::Component*> presetControls();

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<juce::Component> panel;
    std::unique_ptr<NotificationScreen> notices;
    MetronomeWidget metronome;
    std::unique_ptr<CPU_Monitor> cpuMeter;
    std::unique_ptr<ML_Button> enabledButton, liveButton;
    std::unique_ptr<AudioLevelIndicator> inputMeter, outputMeter;
    std::unique_ptr<DisplayUse> meterUse; // keeps the meters above fed
    std::unique_ptr<ModRow> modRow;
    juce::DrawableButton automationToggle { "Automation Tools", juce::DrawableButton::ImageFitted };
    std::unique_ptr<PresetQuickLaunch> favouritesBar;
    juce::DrawableButton favouritesToggle { "favorites", juce::DrawableButton::ImageFitted };
    juce::Array<juce::Component*> toolbarItems;
    juce::WeakReference<InternalPlugin> processor;
    bool toolbarVisible = true;
    int statusCode = 0;
    std::unique_ptr<PresetsComboBox> presetBox;
    juce::TextButton nextButton, previousButton;
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted },
                         saveButton { "save program", juce::DrawableButton::ImageFitted },
                         browseButton { "browse presets", juce::DrawableButton::ImageFitted },
                         refreshButton { "Refresh", juce::DrawableButton::ImageFitted };
    juce::TextButton debugButton { "DEBUG" };
    juce::Point<float> panelSize;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::Component::SafePointer<juce::Component> colourChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};

/** The editor menu's result handler: below 1 (dismissed) and unknown ids do nothing, as does a null
    layout. Message thread. */
void myMenuCallback (int result, AP_Layout* layout);
