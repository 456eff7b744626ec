#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "editor/Metronome.h"
#include "ui/ColorShiftingComponent.h"

class AudioLevelIndicator;
class CPU_Monitor;
class InternalPlugin;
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
                  public juce::AudioProcessorListener,
                  public juce::Timer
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

    /** The status poll: sets statusCode and repaints when the status changed. */
    void timerCallback() override;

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
    const juce::Array<juce::Component*>& getToolbarItems() const noexcept { return toolbarItems; }

    /** Set by the editor while the window is narrower than the panel and the panel declares itself
        "miniview": the panel then fills the window and the toolbar hides. */
    bool miniView = false;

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
    std::unique_ptr<ModRow> modRow;
    juce::DrawableButton automationToggle { "Automation Tools", juce::DrawableButton::ImageFitted };
    std::unique_ptr<PresetQuickLaunch> favouritesBar;
    juce::DrawableButton favouritesToggle { "favorites", juce::DrawableButton::ImageFitted };
    juce::Array<juce::Component*> toolbarItems;
    juce::AudioPluginInstance* instance = nullptr;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
