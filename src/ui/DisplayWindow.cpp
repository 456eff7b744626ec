/*
 * Shows a short text in a self-deleting window whose life is driven by one 50 ms timer. The
 * constructor lists the notice and sizes it from its text; the first tick puts it on the desktop
 * and starts the shrinking fade, later ticks advance the colours, and the tick that finds the
 * animation over posts the deletion. The list of open notices is shared by the process, and the
 * destructor takes each notice out of it, which closing them all depends on.
 */
#include "ui/DisplayWindow.h"

#include "core/ServiceTexts.h"
#include "ui/Contrast.h"
#include "ui/DisplayArea.h"
#include "ui/Style.h"

namespace
{
juce::Array<DisplayWindow*>& openNotices()
{
    static juce::Array<DisplayWindow*> notices;
    return notices;
}
} // namespace

DisplayWindow::DisplayWindow (const juce::String& textToShow, bool)
{
    openNotices().add (this);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    animator = std::make_unique<juce::ComponentAnimator>();
    // Cut before the size is worked out, since the window's width grows with the length of the
    // text.
    text = ServiceTexts::cut (textToShow, ServiceTexts::noticeCharacters);
    toFront (false);
    setAlwaysOnTop (true);

    setBounds (placement (sizeForText (text), mainMonitorArea()));
    setVisible (true);
    startTimer (50);
}

DisplayWindow::~DisplayWindow()
{
    // A notice still fading when the plug-in shuts down goes from whichever thread releases the last
    // instance, so its timer stops here rather than in the base class.
    stopTimer();
    openNotices().removeAllInstancesOf (this);

    if (animator != nullptr)
        animator->cancelAllAnimations (false);
}

const juce::Array<DisplayWindow*>& DisplayWindow::getOpenNotices() { return openNotices(); }

void DisplayWindow::closeAll()
{
    // Each one leaves the list as it goes.
    while (! openNotices().isEmpty())
        delete openNotices().getLast();
}

juce::Point<int> DisplayWindow::sizeForText (const juce::String& t)
{
    return { 15 * t.length() + 80, 60 };
}

juce::Rectangle<int> DisplayWindow::placement (juce::Point<int> size, juce::Rectangle<int> workArea)
{
    // Ten characters give 230 x 60, which on a 1920 x 1080 area at the origin lands at 845, 510.
    const auto centre = workArea.getCentre();
    return juce::Rectangle<int> (centre.x - size.x / 2, centre.y - size.y / 2, size.x, size.y).constrainedWithin (workArea);
}

void DisplayWindow::timerCallback()
{
    if (! isOnDesktop())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        toFront (false); // over a backdrop or dialog raised since the notice was made

        // The target is half the size about the same centre: 230 x 60 at 845, 510 shrinks to 115 x
        // 30 at 902, 525.
        const auto b = getBounds();
        const juce::Rectangle<int> target (b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4,
                                           b.getWidth() / 2, b.getHeight() / 2);
        animator->animateComponent (this, target, 0.0f, 2000, false, 0.1, 1.0);
        return;
    }

    ticks += 1.0f;

    // The first tick returns before this test, so an animation has been started by the time it
    // runs.
    if (! animator->isAnimating (this) && ! deletionPosted)
    {
        deletionPosted = true;
        stopTimer();
        // Deleting here would destroy the object whose timer callback is still running. The safe
        // pointer turns null if closeAll deletes the notice before the message arrives, and the
        // delete then does nothing.
        juce::Component::SafePointer<DisplayWindow> self (this);
        juce::MessageManager::callAsync ([self] { delete self.getComponent(); });
    }
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Falls from 1 at tick 0 to 0 at tick 15 and goes negative after that. The hue offset follows
    // it below zero, while the brightness factor is held at 0, so the body stays black from tick
    // 15 on.
    const float t = 1.0f - shownTick() / 15.0f;
    const float u = 0.2f * t;
    const float fade = juce::jmax (0.0f, t);

    const auto edge = findColour (StyleSheet::edgeColorId).withRotatedHue (u);
    juce::ColourGradient gradient (edge.withMultipliedBrightness (0.8f * fade), (float) (w / 3), (float) (h / 3),
                                   edge.withMultipliedBrightness (0.5f * fade), (float) w, (float) h, true);
    g.setGradientFill (gradient);
    g.fillAll();

    const auto strong = findColour (StyleSheet::strongEdgeColorId).withRotatedHue (u);
    // Only the colours are replaced; the gradient keeps its centre, radius and radial shape.
    gradient.clearColours();
    gradient.addColour (0.0, strong);
    gradient.addColour (1.0, strong.withMultipliedBrightness (1.6f));
    g.setGradientFill (gradient);
    g.drawRect (0, 0, w, h, 1);

    // The words read on the body as it first shows; it only darkens from there.
    const auto body = findColour (StyleSheet::edgeColorId);
    const auto ink = Contrast::readableOn (findColour (StyleSheet::textColorId),
                                           { body.withMultipliedBrightness (0.8f), body.withMultipliedBrightness (0.5f) });
    g.setColour (ink.withRotatedHue (u));
    // The font follows the current height, so the words shrink with the window; text too wide for
    // the one line is squeezed down to a tenth of its width.
    g.setFont (themeFont ((float) h * 0.5f, juce::Font::bold));
    g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 1, 0.1f);
}
