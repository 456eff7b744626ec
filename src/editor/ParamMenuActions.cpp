/*
 * Finds a parameter's index in the processor of the surrounding editor layout and opens a
 * modulation mixer for it near the calling component. It also fills the table of functions through
 * which the parameter menus open their windows. Filling it again is harmless, as each call assigns
 * the same two functions.
 */
#include "editor/ParamMenuActions.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "editor/AP_Layout.h"
#include "editor/ParameterEditor.h"
#include "modulation_ui/ModMixer.h"
#include "ui/DisplayArea.h"
#include "ui/ParamMenus.h"

ModMixer* openModMixerFor (MidiParam& p, juce::Component* c, bool atMouse)
{
    if (c == nullptr)
        return nullptr;

    auto* layout = c->findParentComponentOfClass<AP_Layout>();
    auto* processor = layout != nullptr ? layout->getProcessor() : nullptr;
    if (processor == nullptr)
        return nullptr;

    int index = -1;
    // Ends at the first match by address; index stays -1 when the processor does not list p.
    for (int i = 0; i < processor->getNumParams() && index < 0; ++i)
        if (processor->getControlParameter (i) == &p)
            index = i;

    // A temporary window needs a display to live on.
    if (index < 0 || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return nullptr;

    auto* mixer = new ModMixer (processor, index);
    processor->registerWindow (mixer);
    mixer->setVisible (true);
    // Uses the mixer's own size, so it comes after construction; the position is set before the
    // window joins the desktop, so it appears in place.
    const auto position = modMixerPosition (c->getScreenBounds(), { mixer->getWidth(), mixer->getHeight() }, atMouse,
                                            juce::Desktop::getMousePosition(), monitorAreaFor (*c));
    mixer->setTopLeftPosition (position);
    mixer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    mixer->grabKeyboardFocus();
    return mixer;
}

void installParamMenuWindows()
{
    auto& windows = paramMenuWindows();
    windows.openModMixer = [] (MidiParam& p, juce::Component* near, bool atMouse) { openModMixerFor (p, near, atMouse); };
    windows.openRangeEditor = [] (MidiParam& p, juce::Component* near) { openRangeEditorFor (p, near); };
}

namespace
{
// A widget's menu may open these before any editor did, as in a panel shown on its own.
[[maybe_unused]] const bool paramMenuWindowsInstalled = []
{
    installParamMenuWindows();
    return true;
}();
} // namespace
