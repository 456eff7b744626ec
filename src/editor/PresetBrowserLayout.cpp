/*
 * Lays out a preset browser for one processor under a bare strip topMargin pixels high, which
 * paint fills with the background colour. The constructor hands the same processor to the browser
 * and to a weak reference, adds the children and raises the window. Each resize refits the browser
 * and hides the details pane and the button again.
 */
#include "editor/PresetBrowserLayout.h"

#include "core/InternalPlugin.h"
#include "ui/DisplayArea.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* shown) : browser (shown), processor (shown)
{
    loadButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    loadButton.setEnabled (false);
    loadButton.addListener (this);
    addAndMakeVisible (loadButton);
    addAndMakeVisible (browser);

    browser.showSearchModeButton = shown != nullptr && shown->browserMode;

    addAndMakeVisible (details);
    setVisible (true);
    centreOnMonitor (*this, defaultWidth, defaultHeight);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    // False leaves the keyboard focus where it is; only a click, in mouseDown, takes it.
    toFront (false);
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    loadButton.removeListener (this);
}

InternalPlugin* PresetBrowserLayout::getProcessor() const noexcept
{
    return processor.get();
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth(), h = getHeight();

    // At the default 450 x 600 the browser gets x 4, y 30, width 442 and height 566.
    browser.setBounds (4, topMargin, w - 8, h - topMargin - 4);
    details.setVisible (false);

    loadButton.setBounds (details.getX() + 4, h - 30, details.getWidth() - 8, 26);
    loadButton.toFront (false);
    loadButton.setAlwaysOnTop (true);
    loadButton.setVisible (false);
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}
