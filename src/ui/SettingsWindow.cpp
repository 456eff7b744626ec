/*
 * Takes a panel from its parent to the desktop and finally to its deletion. Size flows outwards:
 * the content's own size times the scale decides the panel's, through resized and
 * childBoundsChanged. The title bar, the "Desktop" button and the timer lead to placeOnDesktop;
 * the "X" and a content that hides itself lead to deleteSoon. Two static lists shared by all
 * panels record which are alive and which went to the desktop, and the destructor takes a panel
 * out of both.
 */
#include "ui/SettingsWindow.h"

#include "ui/DisplayArea.h"
#include "ui/Frames.h"
#include "ui/Style.h"

namespace
{
/** Every live panel, in order of creation. */
juce::Array<SettingsWindow*>& livePanels()
{
    static juce::Array<SettingsWindow*> panels;
    return panels;
}

// Filled by placeOnDesktop; a panel stays listed until its destructor runs.
juce::Array<SettingsWindow*>& desktopPanels()
{
    static juce::Array<SettingsWindow*> panels;
    return panels;
}

// The focus test covers a host in the same process: the process stays in the foreground while the
// keyboard belongs to the host's own window.
bool userHasLeftTheEditor()
{
    return ! juce::Process::isForegroundProcess() || juce::Component::getCurrentlyFocusedComponent() == nullptr;
}

// Handed out by reference so that setPopOutCheck can swap it; while it is empty, timerCallback
// falls back to userHasLeftTheEditor.
SettingsWindow::PopOutCheck& popOutCheck()
{
    static SettingsWindow::PopOutCheck check;
    return check;
}

constexpr int titleBarHeight = 24;
constexpr int buttonSize = 20;
} // namespace

SettingsWindow::SettingsWindow (const juce::String& titleText, juce::Component* contentToOwn, float scaleToUse)
    : content (contentToOwn)
{
    setName ("Settings Window");
    // The global factor is taken once, here: a requested 1.5 at a factor of 2 is stored, and
    // returned by getScale, as 3.
    scale = scaleToUse * juce::Desktop::getInstance().getGlobalScaleFactor();
    livePanels().add (this);

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }

    title = titleText;

    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.onClick = [this] { deleteSoon(); };
    addAndMakeVisible (closeButton);

    if (const auto* icon = findIcon (Icon::window, *this))
        desktopButton.setImages (icon);

    desktopButton.onClick = [this] { placeOnDesktop(); };
    addAndMakeVisible (desktopButton);

    setOpaque (false);
    setVisible (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    startTimer (100);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    resized();
}

// The content is a member and dies after this body, so the panel stops listening first and gets no
// callback while half destroyed.
SettingsWindow::~SettingsWindow()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    livePanels().removeAllInstancesOf (this);
    desktopPanels().removeAllInstancesOf (this);

    if (content != nullptr)
        content->removeComponentListener (this);
}

//==============================================================================
void SettingsWindow::placeOnDesktop()
{
    if (isOnDesktop() || ! hasDisplay())
        return;

    // Read while the panel is still a child: its own position counts from the parent and means
    // something else once it is removed.
    const auto screenPosition = getScreenPosition();

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    setTopLeftPosition (screenPosition);
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    desktopPanels().add (this);
    // The move keeps the size, so the layout is run by hand to hide the "Desktop" button.
    resized();
    toFront (true);
}

// The loop ends because each destructor removes its panel from livePanels. A message still pending
// from deleteSoon then finds a null pointer and deletes nothing.
void SettingsWindow::closeAllSettingsWindows()
{
    // Deleting one panel may delete others (a panel inside another's content): take them one by one.
    while (! livePanels().isEmpty())
        delete livePanels().getLast();
}

int SettingsWindow::getNumOpenWindows() { return livePanels().size(); }

// This is the list itself, not a copy: it changes when a panel is deleted, so copy it before a
// loop that may close panels.
const juce::Array<SettingsWindow*>& SettingsWindow::activeSettingsWindows() { return desktopPanels(); }

SettingsWindow::PopOutCheck SettingsWindow::setPopOutCheck (PopOutCheck check)
{
    std::swap (popOutCheck(), check);
    return check;
}

void SettingsWindow::deleteSoon()
{
    if (deletionPosted)
        return;

    deletionPosted = true;
    setVisible (false);

    juce::Component::SafePointer<SettingsWindow> self (this);
    juce::MessageManager::callAsync ([self] { delete self.getComponent(); });
}

//==============================================================================
void SettingsWindow::resized()
{
    if (content != nullptr)
    {
        // The transform scales the position too, hence the division: at scale 1.5 the content sits
        // at (2, 18) and appears at (3, 27), close to the intended (4, 28).
        content->setTransform (juce::AffineTransform::scale (scale));
        content->setTopLeftPosition ((int) (4.0f / scale), (int) (28.0f / scale));

        const float wantedWidth = (float) content->getWidth() * scale + 8.0f;
        const float wantedHeight = (float) content->getHeight() * scale + 32.0f;

        // setSize runs resized again; the comparison stops that at the second pass. Content of 400
        // by 300 at scale 1.5 wants 608 by 482.
        if ((int) wantedWidth != getWidth() || (int) wantedHeight != getHeight())
            setSize ((int) wantedWidth, (int) wantedHeight);
    }

    closeButton.setBounds (getWidth() - (buttonSize + 2), 2, buttonSize, buttonSize);
    desktopButton.setBounds (closeButton.getX() - (buttonSize + 2), 2, buttonSize, buttonSize);
    desktopButton.setVisible (! isOnDesktop());
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    // The buttons that resized moves are reported here as well and must not recentre the panel.
    if (child == nullptr || child != content.get())
        return;

    centreOnMonitor (*this, (int) ((float) content->getWidth() * scale + 8.0f),
                     (int) ((float) content->getHeight() * scale + 28.0f));
}

void SettingsWindow::componentVisibilityChanged (juce::Component& component)
{
    if (&component == content.get() && ! content->isVisible())
        deleteSoon();
}

//==============================================================================
void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.y >= dragAreaHeight)
        return;

    placeOnDesktop();
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::timerCallback()
{
    if (isOnDesktop())
        return;

    const auto& check = popOutCheck();

    if (check ? check() : userHasLeftTheEditor())
    {
        placeOnDesktop();
        // One positive answer ends the polling, even if placeOnDesktop found no display.
        stopTimer();
    }
}

//==============================================================================
void SettingsWindow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Keeps the inset widths and heights from going negative on a panel smaller than its margins.
    const auto size = [] (float v) { return juce::jmax (0.0f, v); };

    const auto bg = findColour (StyleSheet::backgroundColorId);
    g.setColour (bg);
    g.fillRoundedRectangle (1.0f, 1.0f, size (w - 2.0f), size (h - 2.0f), 4.0f);

    const auto light = bg.withMultipliedBrightness (1.35f);
    const auto dark = bg.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f);

    const SwappedColourRim rim { light, dark, { 0.2f * w, 0.2f * h }, { 0.9f * w, 0.9f * h }, true, 1.5f };
    rim.draw (g, { 1.5f, 1.5f, size (w - 3.0f), size (h - 3.0f) }, 4.0f, { 0.75f, 0.75f, size (w - 1.5f), size (h - 1.5f) }, 4.0f);

    const auto edge = findColour (StyleSheet::edgeColorId);
    g.setGradientFill (juce::ColourGradient (edge.withAlpha (0.6f), 0.0f, 0.0f,
                                             edge.withAlpha (0.33f), 0.0f, (float) titleBarHeight, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, (float) titleBarHeight, 4.0f);

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (themeFont (15.0f));
    g.drawText (title, 0, 0, getWidth(), titleBarHeight, juce::Justification::centred, true);

    g.setColour (edge);
    g.drawRect (getLocalBounds(), 1);
}
