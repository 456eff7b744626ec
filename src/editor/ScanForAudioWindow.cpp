/*
 * Lets the user edit the folders the library indexes and start a scan of them. The button hands
 * the edited path to the library and starts a timer; each tick repaints the content, whose cover
 * follows the library's own running state, and the timer stops once no scan runs. The window owns
 * this content and deletes itself on closing, while the library is held only weakly.
 */
#include "editor/ScanForAudioWindow.h"

#include "ui/Style.h"

namespace
{
// Asks the default look and feel because the window's base class needs a colour before the window
// itself exists; the fallback serves when the palette lacks the id.
juce::Colour paletteColour (int id, juce::Colour fallback)
{
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    return lf.isColourSpecified (id) ? lf.findColour (id) : fallback;
}
} // namespace

ScanForAudioUI::ScanForAudioUI (LibraryManager& owner)
    : library (&owner)
{
    folderList.setPath (owner.searchPath);
    addAndMakeVisible (folderList);
    addAndMakeVisible (scanButton);
    scanButton.addListener (this);
    lookAndFeelChanged();
    setSize (contentWidth, contentHeight);

    // A scan may already be running (the library scans at start-up): keep the cover up to date.
    if (isShowingScan())
        startTimer (timerIntervalMs);
}

ScanForAudioUI::~ScanForAudioUI()
{
    scanButton.removeListener (this);
}

bool ScanForAudioUI::isShowingScan() const
{
    return library != nullptr && library->isAudioScanRunning();
}

// The list keeps the colour it was given, so a changed theme must set it again. The constructor
// calls this for the first setting.
void ScanForAudioUI::lookAndFeelChanged()
{
    // The framework's folder list draws its selected row in the text editor's highlight colour.
    folderList.setColour (juce::TextEditor::highlightColourId,
                          findColour (StyleSheet::panelColorId, true));
}

void ScanForAudioUI::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::textColorId, true).withMultipliedAlpha (0.7f));
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText ("Folders to Scan", juce::Rectangle<int> (10, 10, getWidth() - 20, 15), juce::Justification::centred, true);
}

void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    if (! isShowingScan())
        return;

    g.fillAll (juce::Colours::black.withAlpha (0.66f));
    g.setColour (findColour (StyleSheet::whiteColorId, true));
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred, false);
}

void ScanForAudioUI::resized()
{
    constexpr int margin = 10, listTop = 30, listBottomSpace = 70;
    constexpr int buttonWidth = 50, buttonHeight = 20, buttonFromBottom = 30;

    // At 350 x 420 the list spans y 30 to 380 and the button starts at 390, x 150.
    folderList.setBounds (margin, listTop, getWidth() - 2 * margin, getHeight() - listBottomSpace);
    scanButton.setBounds ((getWidth() - buttonWidth) / 2, getHeight() - buttonFromBottom, buttonWidth, buttonHeight);
}

void ScanForAudioUI::buttonClicked (juce::Button* button)
{
    if (button != &scanButton || library == nullptr)
        return;

    library->rescanLibrary (folderList.getPath());
    startTimer (timerIntervalMs);
    repaint();
}

void ScanForAudioUI::timerCallback()
{
    // The tick that stops the timer must repaint too, or the cover would stay after the scan.
    repaint();

    if (! isShowingScan())
        stopTimer();
}

//==============================================================================
ScanForAudioWindow::ScanForAudioWindow (LibraryManager& library)
    : juce::DocumentWindow ("Scan for Audio",
                            paletteColour (StyleSheet::backgroundColorId, juce::Colours::black),
                            juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (titleBarHeight);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);
    setColour (juce::DocumentWindow::textColourId, paletteColour (StyleSheet::accentColorId, juce::Colours::white));
    setContentOwned (new ScanForAudioUI (library), true);
    setAlwaysOnTop (true);
    // The content has already sized the window here, so this adds 20 to the fitted size each way.
    centreWithSize (getWidth() + extraSize, getHeight() + extraSize);
    setVisible (true);
}

void ScanForAudioWindow::closeButtonPressed()
{
    // Needs a window made with new, and no member may be touched afterwards.
    delete this;
}

ScanForAudioWindow* openScanForAudioWindow (LibraryManager& library)
{
    // The window owns itself: the returned pointer dangles once the user closes it, so callers
    // must not delete it or rely on it later.
    auto* window = new ScanForAudioWindow (library);
    library.closeWithLibrary (window);
    return window;
}
