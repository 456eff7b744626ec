/*
 * Builds a window around the framework's plug-in list component, working on sharedData's format
 * manager and known plug-in list. The window owns that component, shows itself during construction
 * and deletes itself when closed.
 */
#include "core/pluginListPanel.h"

#include "core/MySharedData.h"
#include "ui/DisplayArea.h"

namespace
{
    constexpr int themeBackgroundColourId = 10000; // the theme's window and panel background
    constexpr int themeTitleTextColourId = 10005; // the theme's accent
}

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow (windowTitle,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            true)
{
    setContentOwned (new juce::PluginListComponent (sharedData->getFormatManager(),
                                                    sharedData->getKnownPluginList(),
                                                    MySharedData::getCrashedPluginsFile(),
                                                    nullptr,
                                                    true),
                     true);

    setVisible (true);
    setAlwaysOnTop (true);
    // Comes after the content is set, because the window has taken its size from the content by
    // then.
    centreOnMonitor (*this, getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    // Replaces the buttons given to the base constructor: only close remains, on the left.
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);

    const auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    setBackgroundColour (lookAndFeel.findColour (themeBackgroundColourId));
    setColour (juce::DocumentWindow::textColourId, lookAndFeel.findColour (themeTitleTextColourId));
}

PluginListWindow::~PluginListWindow()
{
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    // The window must therefore be created with new, and nothing may use it after this call.
    delete this;
}
