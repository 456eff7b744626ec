/*
 * Puts content into a floating panel under an overlay and registers both with the processor.
 * openModsWindow() prepares its own content and then takes the same path as the other editor
 * windows.
 */
#include "editor/EditorWindows.h"

#include "core/InternalPlugin.h"
#include "editor/Screen.h"
#include "modulation_ui/AutoModLayout.h"
#include "ui/SettingsWindow.h"

Screen* openEditorWindow (InternalPlugin* processor, const juce::String& title, juce::Component* content)
{
    auto* panel = new SettingsWindow (title, content, 1.25f);
    auto* overlay = new Screen (panel, {}, processor != nullptr ? processor->getActiveEditor() : nullptr);

    if (processor != nullptr)
    {
        processor->registerWindow (panel);
        processor->registerWindow (overlay);
    }

    return overlay;
}

Screen* openModsWindow (InternalPlugin* processor, MidiParam* param, int slot)
{
    if (processor == nullptr)
        return nullptr;

    int index = 0;
    // A null param ends the loop before its first pass, so index stays 0, as it does when the
    // search finds no match.
    for (int i = 0; param != nullptr && i < processor->getNumParams(); ++i)
    {
        if (processor->getControlParameter (i) == param)
        {
            index = i;
            break;
        }
    }

    auto* panel = new AutoModLayout (processor, index);

    // The slot is assigned before refreshUI() so that the refresh already works with it.
    if (slot != -1)
    {
        panel->focusedModIndex = slot;
        panel->refreshUI();
    }

    return openEditorWindow (processor, "Mods", panel);
}
