#include "editor/AP_Editor.h"

AP_Editor::AP_Editor (juce::Component* contentToOwn, juce::AudioPluginInstance* processor)
    : juce::AudioProcessorEditor (processor), content (contentToOwn)
{
    if (content != nullptr)
        addAndMakeVisible (*content);

    setResizable (true, true);
    setResizeLimits (200, 150, 10000, 10000);
    setSize (800, 500);
}

AP_Editor::~AP_Editor() = default;

void AP_Editor::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}

void AP_Editor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}
