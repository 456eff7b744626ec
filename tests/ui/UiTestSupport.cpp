/*
 * Helpers for tests that draw views or run them in real windows. The window helpers share a
 * pattern: they pump the message loop until a condition holds or eventCeilingMs passes, then
 * return an assertion result that says what was missing. Paints, focus changes and window moves
 * arrive while they pump, so the conditions are looked at again on each turn. The pixel helpers
 * read images through pixelAt, which hides the difference between single-channel and colour
 * images.
 */
#include "ui/UiTestSupport.h"

#include "support/MessagePump.h"
#include "support/XTestDisplay.h"
#include "ui/Contrast.h"
#include "ui/Style.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace hollowtap::test::ui
{
std::vector<juce::Rectangle<int>> paintedAfterFrame (std::vector<juce::Rectangle<int>>& recorded,
                                                     const std::function<void()>& step, bool paintExpected)
{
    pumpMessages (50); // what was already on its way
    // Whatever was recorded up to here has other causes than step, so it must go before step runs.
    recorded.clear();
    step();

    if (paintExpected)
        pumpUntil ([&] { return ! recorded.empty(); }, eventCeilingMs);
    else
        pumpMessages (300);

    // Hands the areas over and leaves the caller's list empty for the next frame.
    return std::exchange (recorded, {});
}

::testing::AssertionResult settlePaints (std::vector<juce::Rectangle<int>>& recorded, juce::Rectangle<int> whole)
{
    // A pointer an earlier test left on this display over the window makes the views that follow it
    // repaint on every frame.
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    // The bottom right corner lies just outside the area, so one pixel back is the last point
    // inside: (1919, 1079) for 1920 x 1080.
    juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));

    // A single recorded area has to cover whole; partial paints that add up to it do not count.
    const auto exposed = pumpUntil ([&]
    {
        return std::any_of (recorded.begin(), recorded.end(), [&] (auto area) { return area.contains (whole); });
    }, eventCeilingMs);

    if (! exposed)
        return ::testing::AssertionFailure() << "the window was never painted whole";

    // A quiet while means the exposures are over; a window manager may still send another first.
    for (int turn = 0; turn < 20; ++turn)
    {
        // One spell of 300 ms without a paint ends the wait with success; after 20 spells that all
        // had one, about 6 seconds, it gives up.
        recorded.clear();
        pumpMessages (300);

        if (recorded.empty())
            return ::testing::AssertionSuccess();
    }

    return ::testing::AssertionFailure() << "the window kept being painted";
}

bool displayAvailable()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0
        && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

::testing::AssertionResult focusWhenItsWindowCan (juce::Component& component)
{
    // Zero lies far enough back for the first turn to ask at once.
    double lastAsked = 0;

    const auto focused = pumpUntil ([&]
    {
        if (component.hasKeyboardFocus (true))
            return true;

        // Asking on every turn of the loop would only flood the window manager with raises.
        if (const auto now = juce::Time::getMillisecondCounterHiRes(); now - lastAsked >= 100)
        {
            lastAsked = now;
            // A window that has the focus already is not raised again; then the component's own
            // grab is all that is repeated.
            if (auto* peer = component.getPeer(); peer != nullptr && ! peer->isFocused())
                peer->toFront (true);

            component.grabKeyboardFocus();
        }

        return component.hasKeyboardFocus (true);
    }, eventCeilingMs);

    if (focused)
        return ::testing::AssertionSuccess();

    const auto* peer = component.getPeer();
    return ::testing::AssertionFailure() << "the keyboard focus never came to the component; its window "
                                         << (peer != nullptr && peer->isFocused() ? "has" : "does not have") << " it";
}

::testing::AssertionResult waitUntilMapped (juce::Component& window)
{
    auto* display = openTestDisplay();
    if (display == nullptr)
        return ::testing::AssertionFailure() << "no X display with the test extension";

    // Both outlive the wait, so that the failure texts below can tell a window that was never
    // shown from one shown in another place.
    bool viewable = false;
    juce::Point<int> atOnServer;

    const auto shown = pumpUntil ([&]
    {
        auto* peer = window.getPeer();
        if (peer == nullptr)
            return false;

        const auto handle = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
        viewable = windowIsViewable (display, handle, atOnServer.x, atOnServer.y);
        // The server counts physical pixels and the framework logical ones: at scale 2 a window at
        // (100, 50) has to be found at (200, 100).
        return viewable
            && atOnServer == juce::Desktop::getInstance().getDisplays().logicalToPhysical (window.getScreenPosition());
    }, eventCeilingMs);

    closeTestDisplay (display);

    if (shown)
        return ::testing::AssertionSuccess();
    if (! viewable)
        return ::testing::AssertionFailure() << "the window was never mapped";
    return ::testing::AssertionFailure() << "the server shows the window at " << atOnServer.toString() << ", the framework at "
                                         << window.getScreenPosition().toString();
}

::testing::AssertionResult windowTakesTheKeyboard (juce::Component& window)
{
    double lastAsked = 0;

    const auto focused = pumpUntil ([&]
    {
        auto* peer = window.getPeer();
        // Covers two outcomes: without a peer it returns false and the wait goes on, with a
        // focused peer it returns true.
        if (peer == nullptr || peer->isFocused())
            return peer != nullptr;

        if (const auto now = juce::Time::getMillisecondCounterHiRes(); now - lastAsked >= 100)
        {
            lastAsked = now;
            peer->toFront (true);
        }

        return peer->isFocused();
    }, eventCeilingMs);

    if (focused)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (window.getPeer() == nullptr ? "the component is not on the desktop"
                                                                         : "the window never took the keyboard");
}

juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

float worstRatioOverPixels (const juce::Image& image, const juce::Component& top, const juce::Component& where, juce::Colour ink,
                            const std::vector<juce::Point<int>>& points)
{
    // 21 is the contrast of black on white, the greatest there is, so a point can only lower it;
    // with no points it is returned as it stands.
    float worst = 21.0f;

    for (auto p : points)
    {
        const auto at = top.getLocalPoint (&where, p);
        worst = juce::jmin (worst, Contrast::worstRatio (ink, { pixelAt (image, at.x, at.y) }));
    }

    return worst;
}

void ThemeFace::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColorId).withAlpha (1.0f));
}

std::array<juce::Colour, 3> galleryThemeBases()
{
    return { StyleSheet::defaultBaseColour(), juce::Colour (0xff202530).withBrightness (0.1f), juce::Colour (0xffb8c4d6) };
}

juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    if (image.getFormat() == juce::Image::SingleChannel)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // The level becomes the alpha: 128 gives white with alpha 128.
        return juce::Colours::white.withAlpha (*data.getPixelPointer (x, y));
    }

    return image.getPixelAt (x, y);
}

bool isOneColour (const juce::Image& image)
{
    const auto first = pixelAt (image, 0, 0);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixelAt (image, x, y) != first)
                return false;

    return true;
}

::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int steps)
{
    // The limit is included: with one step 100 and 101 are near, 100 and 102 are not.
    const auto near = [steps] (int a, int b) { return std::abs (a - b) <= steps; };

    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
        && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "#" << actual.toDisplayString (true) << " is not within " << steps
                                         << " step(s) of #" << expected.toDisplayString (true);
}
} // namespace hollowtap::test::ui
