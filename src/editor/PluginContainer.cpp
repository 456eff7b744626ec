#include "editor/PluginContainer.h"

namespace
{
juce::Array<PluginWindow*>& openPluginWindows()
{
    static juce::Array<PluginWindow*> windows;
    return windows;
}
} // namespace

PluginWindow::PluginWindow (juce::AudioProcessorEditor* editor)
    : juce::DocumentWindow (editor != nullptr ? editor->getAudioProcessor()->getName() : juce::String(),
                            juce::Colours::black, juce::DocumentWindow::closeButton)
{
    openPluginWindows().add (this);
    setContentOwned (editor, true);
    setVisible (true);
}

PluginWindow::~PluginWindow()
{
    openPluginWindows().removeFirstMatchingValue (this);
    clearContentComponent();
}

void PluginWindow::closeButtonPressed() { delete this; }

void PluginWindow::closeAllCurrentlyOpenWindows()
{
    while (! openPluginWindows().isEmpty())
        delete openPluginWindows().getLast();
}

int PluginWindow::getNumOpenWindows() { return openPluginWindows().size(); }
