#include "ui/SettingsWindow.h"

#include "ui/DisplayArea.h"

namespace
{
juce::Array<SettingsWindow*>& openWindows()
{
    static juce::Array<SettingsWindow*> windows;
    return windows;
}
} // namespace

SettingsWindow::SettingsWindow (const juce::String& title, juce::Component* content, float scaleToUse)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton),
      scale (scaleToUse)
{
    openWindows().add (this);
    setUsingNativeTitleBar (false);
    setContentOwned (content, true);
    setResizable (true, false);
    setTransform (juce::AffineTransform::scale (scale));
    centreOnMonitor (*this, juce::jmax (100, getWidth()), juce::jmax (60, getHeight()));
    setVisible (true);
}

SettingsWindow::~SettingsWindow()
{
    openWindows().removeFirstMatchingValue (this);
}

void SettingsWindow::closeButtonPressed()
{
    delete this;
}

void SettingsWindow::closeAllSettingsWindows()
{
    while (! openWindows().isEmpty())
        delete openWindows().getLast();
}

int SettingsWindow::getNumOpenWindows() { return openWindows().size(); }
