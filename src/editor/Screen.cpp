#include "editor/Screen.h"

#include "ui/DisplayArea.h"
#include "ui/DisplayWindow.h"
#include "ui/WindowPosition.h"

Screen::Placement Screen::place (bool translucent, juce::Rectangle<int> editorWindow, juce::Point<int> windowSize,
                                 juce::Rectangle<int> monitor)
{
    const auto shown = editorWindow.getIntersection (monitor);

    if (translucent || shown.isEmpty())
        return { monitor, juce::Rectangle<int> (windowSize.x, windowSize.y).withCentre (monitor.getCentre()), 1.0f };

    // Opaque, the backdrop may not leave the editor's window, and the window lies on the backdrop:
    // one larger than the editor is shown smaller until it fits.
    const auto scale = juce::jmin (1.0f, (float) shown.getWidth() / (float) juce::jmax (1, windowSize.x),
                                   (float) shown.getHeight() / (float) juce::jmax (1, windowSize.y));
    const auto fitted = juce::Rectangle<int> (juce::jmin (shown.getWidth(), juce::roundToInt ((float) windowSize.x * scale)),
                                              juce::jmin (shown.getHeight(), juce::roundToInt ((float) windowSize.y * scale)));
    return { shown, fitted.withCentre (shown.getCentre()), scale };
}

Screen::Screen (juce::Component* window, std::function<void (juce::Component*)> closeFunction, const juce::Component* over)
    : onClose (std::move (closeFunction))
{
    setName ("Screen");
    getProperties().set (DisplayWindow::backdropProperty, true);

    if (window == nullptr)
        return;

    content.reset (window);
    addAndMakeVisible (*content);
    content->addComponentListener (this);

    if (content->getWidth() == 0)
        content->setSize (300, 450);

    content->setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);

    // Only an editor on the screen has a window to keep to; asking the desktop costs a round trip. For
    // a plug-in view inside a host's window the framework asks the server where it is only when the
    // pointer enters it or a button is released over it: the watch below corrects an older answer.
    const bool overEditor = over != nullptr && over->isShowing();
    editorWindow = overEditor ? over->getTopLevelComponent()->getScreenBounds() : juce::Rectangle<int>();
    windowSize = { content->getWidth(), content->getHeight() };
    // A translucent backdrop dims the main display wherever the editor is; an opaque one keeps to the
    // part of the editor's window on its own monitor.
    const bool translucent = ! overEditor || desktopShowsTranslucentWindows();
    layOut (place (translucent, editorWindow, windowSize, translucent ? mainMonitorArea() : monitorAreaAt (editorWindow.getCentre())));
    setVisible (true);

    // An opaque backdrop lies over the editor's window and goes where it goes: a host moving its own
    // window tells the embedded editor nothing, so the server is asked. Only while the overlay is open,
    // and only when something moves.
    if (overEditor && ! translucent && hasDisplay())
    {
        editorMoves = std::make_unique<WindowPositionWatch> (*over->getTopLevelComponent(),
                                                             [this] (juce::Point<int> topLeft) { followEditor (topLeft); });

        if (const auto now = editorMoves->currentPosition())
            followEditor (*now);
    }

    // Without a display there is no desktop to go on.
    if (hasDisplay())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        toFront (false);

        // A temporary window is override-redirect on X11: no window manager gives it the keyboard
        // focus, so the window takes it itself. A floating panel without focus would pop out.
        content->toFront (true);
    }

    content->setAlwaysOnTop (true);
    resized();
}

Screen::~Screen()
{
    editorMoves.reset();

    if (onClose)
        onClose (content.get());

    if (content != nullptr)
        content->removeComponentListener (this);

    content.reset();
}

void Screen::followEditor (juce::Point<int> editorTopLeft)
{
    if (closing || editorTopLeft == editorWindow.getPosition())
        return;

    editorWindow.setPosition (editorTopLeft);
    layOut (place (false, editorWindow, windowSize, monitorAreaAt (editorWindow.getCentre())));
}

void Screen::layOut (const Placement& placement)
{
    windowPosition = placement.window.getPosition() - placement.backdrop.getPosition();
    windowScale = placement.scale;
    setBounds (placement.backdrop);
    resized();
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
}

void Screen::resized()
{
    if (content != nullptr)
    {
        if (windowScale < 1.0f)
        {
            content->setTopLeftPosition (0, 0);
            content->setTransform (juce::AffineTransform::scale (windowScale).translated (windowPosition));
        }
        else
            content->setTopLeftPosition (windowPosition);
    }

    repaint();
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        close (true);
}

void Screen::componentVisibilityChanged (juce::Component& component)
{
    if (&component == content.get())
        close (true);
}

void Screen::componentBeingDeleted (juce::Component& component)
{
    if (&component != content.get())
        return;

    // Already on its way out: it is not ours to delete again.
    close (false);
}

void Screen::childrenChanged()
{
    if (content == nullptr || content->getParentComponent() == this)
        return;

    // The window went elsewhere (onto the desktop as a free panel): it lives on without us.
    close (false);
}

void Screen::close (bool deleteWindow)
{
    // Listening goes on until then: a window that leaves or deletes itself before the overlay goes
    // is let go of at that moment.
    if (! deleteWindow && content != nullptr)
    {
        content->removeComponentListener (this);
        content.release();
    }

    if (closing)
        return;

    closing = true;

    // The rules fire inside the window's own callbacks (its close button, its hiding itself): the
    // overlay and the window go once those have returned.
    deleteOnceButtonsAreUp (this);
}

void Screen::deleteOnceButtonsAreUp (juce::Component::SafePointer<Screen> self)
{
    // A press on the backdrop closes it, and the release still comes to its window: deleted before
    // that, the framework would never see the button go up and would take the next press for a
    // drag. So the overlay waits for every button to be up.
    juce::Timer::callAfterDelay (10, [self]
                                 {
                                     if (self == nullptr)
                                         return;

                                     if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
                                         deleteOnceButtonsAreUp (self);
                                     else
                                         delete self.getComponent();
                                 });
}
