#include "editor/AP_Editor.h"

#include "core/InternalPlugin.h"

AP_Editor::AP_Editor (juce::Component* contentToOwn, juce::AudioPluginInstance* processor)
    : juce::AudioProcessorEditor (processor), layout (contentToOwn, dynamic_cast<InternalPlugin*> (processor))
{
    addAndMakeVisible (layout);

    setResizable (true, true);
    setResizeLimits (200, 150, 10000, 10000);
    setSize (800, 500);
}

AP_Editor::~AP_Editor() = default;

void AP_Editor::resized()
{
    layout.setBounds (getLocalBounds());
}

void AP_Editor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}
