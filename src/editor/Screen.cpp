#include "editor/Screen.h"

#include "ui/DisplayArea.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"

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

Screen::Screen (juce::Component* window, std::function<void (juce::Component*)> closeFunction, const juce::Component* overComponent)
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

    // Whatever the overlay was opened over, it does not outlive it.
    if (overComponent != nullptr)
    {
        over = const_cast<juce::Component*> (overComponent);
        over->addComponentListener (this);
    }

    // Only an editor on the screen has a window to keep to; asking the desktop costs a round trip.
    const bool overEditor = over != nullptr && over->isShowing();

    if (overEditor && ! desktopShowsTranslucentWindows())
    {
        // Opaque, the backdrop keeps to the editor's window: inside it, it goes wherever the host
        // moves that window and hides with it. A panel there has nowhere better to pop out to.
        over->getTopLevelComponent()->addAndMakeVisible (this);
        placeInsideParent();
        toFront (false);

        if (auto* panel = dynamic_cast<SettingsWindow*> (content.get()))
            panel->keepInParent();

        // Inside a host's window the framework asks for the system's keyboard focus only when the
        // focus moves between its own components: a component that held it already (as a form that
        // was briefly a window of its own) would take the press without asking, and its keys would
        // go wherever the host left the focus. So the window's press claims it.
        insideEditorWindow = true;
        content->addMouseListener (this, true);
        content->toFront (true);
        claimSystemKeyFocus();
    }
    else
    {
        // A translucent backdrop dims the main display wherever the editor is.
        const auto placement = place (true, {}, { content->getWidth(), content->getHeight() }, mainMonitorArea());
        windowPosition = placement.window.getPosition() - placement.backdrop.getPosition();
        windowScale = placement.scale;
        setBounds (placement.backdrop);
        resized();
        setVisible (true);

        // Without a display there is no desktop to go on.
        if (hasDisplay())
        {
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            toFront (false);

            // A temporary window is override-redirect on X11: no window manager gives it the keyboard
            // focus, so the window takes it itself. A floating panel without focus would pop out.
            content->toFront (true);
        }
    }

    content->setAlwaysOnTop (true);
    resized();
}

void Screen::placeInsideParent()
{
    auto* editorWindow = getParentComponent();

    if (editorWindow == nullptr || content == nullptr)
        return;

    // The part of the window on its monitor; one wholly off every monitor keeps to itself.
    const auto origin = editorWindow->getScreenPosition();
    const auto area = editorWindow->getLocalBounds() + origin;
    auto monitor = monitorAreaAt (area.getCentre());

    if (! monitor.intersects (area))
        monitor = area;

    const auto placement = place (false, area, { content->getWidth(), content->getHeight() }, monitor);
    windowPosition = placement.window.getPosition() - placement.backdrop.getPosition();
    windowScale = placement.scale;
    setBounds (placement.backdrop - origin);
    resized();
}

void Screen::parentSizeChanged()
{
    if (getParentComponent() != nullptr)
        placeInsideParent();
}

Screen::~Screen()
{
    if (onClose)
        onClose (content.get());

    if (content != nullptr)
    {
        content->removeComponentListener (this);
        content->removeMouseListener (this);
    }

    if (over != nullptr)
        over->removeComponentListener (this);

    content.reset();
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
    {
        close (true);
        return;
    }

    // A press in the window: the component pressed has already asked for the focus, which the
    // framework granted only among its own components if the window lacked the system's.
    if (insideEditorWindow && claimSystemKeyFocus())
        for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
            if (c->getWantsKeyboardFocus() && c->isEnabled())
            {
                if (! c->hasKeyboardFocus (false))
                    c->grabKeyboardFocus();
                break;
            }
}

bool Screen::claimSystemKeyFocus()
{
    auto* peer = getPeer();

    if (peer == nullptr || ! isShowing() || peer->isFocused())
        return false;

    peer->grabFocus();
    return true;
}

void Screen::componentVisibilityChanged (juce::Component& component)
{
    if (&component == content.get())
        close (true);
}

void Screen::componentBeingDeleted (juce::Component& component)
{
    if (&component == over.getComponent())
    {
        // What the overlay was opened over is going, and with it, perhaps, the window the overlay
        // lies in: nothing may wait for a later message.
        over->removeComponentListener (this);
        over = nullptr;
        delete this;
        return;
    }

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
        content->removeMouseListener (this);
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
