// The editor menu, the save and browse actions and the windows they open.

#include "editor/AP_Layout.h"

#include "account/AccountUI.h"
#include "core/InternalPlugin.h"
#include "editor/AudioSettingsLayout.h"
#include "editor/ColorShifter.h"
#include "editor/EditorWindows.h"
#include "editor/PresetBrowserLayout.h"
#include "editor/PresetSavePanel.h"
#include "ui/ParamMenus.h"
#include "ui/Style.h"

namespace
{
// Ids the menu reports and myMenuCallback() switches on. They start at 1 because the framework
// reports 0 when a menu is dismissed. The first six admin entries are numbered by adding 0 to 5 to
// showDebug, so 6 to 11 must stay consecutive and in the order of the names in getEditorMenu().
enum MenuItem
{
    account = 1,
    audioSettings = 2,
    colours = 3,
    mods = 4,
    showDebug = 6,
    firstScannerMode = 7,
    lastScannerMode = 11,
    noGraphPainting = 12,
    noAudioProcessing = 13
};

// The menu takes ownership of the custom item. The title is passed separately because the
// framework can't read a text out of a custom component.
void addIconItem (juce::PopupMenu& menu, int id, Icon icon, const juce::String& label, const juce::String& title)
{
    menu.addCustomItem (id, std::make_unique<CustomMenuItem> (findIcon (icon), label, 0), nullptr, title);
}
} // namespace

//==============================================================================
bool AP_Layout::offersAudioSettings() const
{
    const auto* p = processor.get();
    if (p == nullptr)
        return false;

    // Processors the framework's wrappers create carry their type; others (made by the plug-in's own
    // code or a test) go by the type the wrapper announced for the process.
    const auto type = p->wrapperType != juce::AudioProcessor::wrapperType_Undefined ? p->wrapperType
                                                                                    : juce::PluginHostType::getPluginLoadedAs();
    // Undefined here means that neither the processor nor the wrapper named a type, which is
    // treated like the standalone program. A VST3 instance, for example, gets false, as its host
    // runs the audio devices.
    return type == juce::AudioProcessor::wrapperType_Standalone || type == juce::AudioProcessor::wrapperType_Undefined;
}

// Builds a new menu on each call, so the ticks and the optional entries reflect the state at the
// moment of opening.
juce::PopupMenu AP_Layout::getEditorMenu()
{
    juce::PopupMenu menu;
    addIconItem (menu, account, Icon::house, "My Account", "Account");

    if (offersAudioSettings())
        addIconItem (menu, audioSettings, Icon::gear, "Audio & Midi", "Audio & Midi");

    addIconItem (menu, colours, Icon::colourSquare, "Change Colors", "Change Colors");
    addIconItem (menu, mods, Icon::chart, "Mix Mods", "Mods");

    if (sharedData->isUserAdmin())
    {
        // The position in this list sets the id: "Export Current" at index 4 becomes 10, which
        // myMenuCallback() turns into scanner mode 3.
        static const char* const names[] { "Show Debug", "Refresh Current Preset", "Refresh All Presets",
                                           "Download All Pack Presets", "Export Current", "Export All Packs" };
        const auto k = findColour (StyleSheet::textColorId);

        juce::PopupMenu admin;
        for (int i = 0; i < 6; ++i)
            admin.addColouredItem (showDebug + i, names[i], k.withRotatedHue (0.02f * (float) i), true, false);

        // The last argument is the tick, taken from the flag's present value; choosing the entry
        // flips that flag in myMenuCallback().
        admin.addColouredItem (noGraphPainting, "No Graph Painting", juce::Colours::orange, true,
                               sharedData->noGraphPainting.load());
        admin.addColouredItem (noAudioProcessing, "No Audio Processing", juce::Colours::orange, true,
                               sharedData->noAudioProcessing.load());
        menu.addSubMenu ("Admin", admin, true, paramMenuIcon (Icon::faders));
    }

    return menu;
}

void AP_Layout::showEditorMenu()
{
    // The menu is asynchronous, so the editor may be deleted before a choice is made. The safe
    // pointer then yields null and the callback returns at once.
    juce::Component::SafePointer<AP_Layout> self (this);
    getEditorMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                   [self] (int result) { myMenuCallback (result, self.getComponent()); });
}

void myMenuCallback (int result, AP_Layout* layout)
{
    if (layout == nullptr || result < 1)
        return;

    auto& shared = *juce::SharedResourcePointer<MySharedData>();

    switch (result)
    {
        case account:           layout->launchAccountUI(); break;
        case audioSettings:     layout->launchAudioSettings(); break;
        case colours:           layout->openColourChooser(); break;
        // No parameter and slot -1: the window opens at parameter index 0 and leaves the panel's
        // focused slot as it is.
        case mods:              layout->showAutomation (nullptr, -1); break;
        case showDebug:         layout->showDebugView(); break;
        case noGraphPainting:   shared.noGraphPainting = ! shared.noGraphPainting.load(); break;
        case noAudioProcessing: shared.noAudioProcessing = ! shared.noAudioProcessing.load(); break;
        default:
            // showDebug has its own case above, so the range starts one id later; ids 7 to 11
            // become modes 0 to 4. Without a processor the choice does nothing.
            if (result >= firstScannerMode && result <= lastScannerMode)
                if (auto* p = layout->getProcessor())
                    p->launchPresetScanner (result - firstScannerMode);
            break;
    }
}

//==============================================================================
void AP_Layout::showAutomation (MidiParam* param, int slot)
{
    openModsWindow (processor.get(), param, slot);
}

void AP_Layout::launchAccountUI()
{
    openEditorWindow (processor.get(), "My Account", new AccountUI (processor.get()));
}

void AP_Layout::showDebugView()
{
    // Opens a window only when there is both a processor and a view; the resized() below runs in
    // either case.
    if (auto* p = processor.get())
        if (auto* view = p->getDebugView())
            openEditorWindow (p, "DEBUG", view);

    resized();
}

void AP_Layout::openPresetBrowser()
{
    if (auto* p = processor.get())
        openEditorWindow (p, p->getName() + " Presets", new PresetBrowserLayout (p));
}

void AP_Layout::launchAudioSettings()
{
    // Tested here as well as in getEditorMenu(), so a call that doesn't come from the menu opens
    // no device window inside a plug-in host either.
    if (offersAudioSettings())
        openEditorWindow (processor.get(), "Audio & Midi", new AudioSettingsLayout (&sharedData->getDeviceManager()));
}

void AP_Layout::openColourChooser()
{
    // Nothing here deletes the chooser: it does that itself from its timer.
    auto* chooser = new ColorShifter (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId));
    colourChooser = chooser;
    addAndMakeVisible (chooser);
    // Centred at the top edge, 75 being half the chooser's width: in an editor 800 wide it starts
    // at x = 325.
    chooser->setBounds (getWidth() / 2 - 75, 0, 150, 150);
    chooser->setWantsKeyboardFocus (true);
    // Has to follow addAndMakeVisible(), as a component that isn't showing can't take the focus.
    // Once it has been gained, losing it closes the chooser.
    chooser->grabKeyboardFocus();
}

void AP_Layout::openSavePanel()
{
    openEditorWindow (processor.get(), "Save Preset", new PresetSavePanel (processor.get()));

    resized();
}
