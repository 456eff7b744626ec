#include "editor/PresetSavePanel.h"

#include "core/InternalPlugin.h"

PresetSavePanel::PresetSavePanel (InternalPlugin* shown) : processor (shown)
{
    setSize (panelWidth, panelHeight);
}

PresetSavePanel::~PresetSavePanel() = default;

void PresetSavePanel::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::panelColorId));
}

void PresetSavePanel::resized() {}
void PresetSavePanel::mouseDown (const juce::MouseEvent&) {}
void PresetSavePanel::textEditorReturnKeyPressed (juce::TextEditor&) {}
void PresetSavePanel::buttonClicked (juce::Button*) {}
void PresetSavePanel::changeListenerCallback (juce::ChangeBroadcaster*) {}
