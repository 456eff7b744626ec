// The modal overlay on a real display: what closes it, what survives it, where it lies (over the
// whole monitor, or over its editor only where the desktop cannot show it translucent), and that a
// floating panel inside it keeps the keyboard focus instead of popping out.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "editor/Screen.h"
#include "support/FakeCompositor.h"
#include "support/FakePointer.h"
#include "support/MessagePump.h"
#include "ui/DisplayArea.h"
#include "ui/SettingsWindow.h"
#include "ui/WindowPosition.h"
#include "ui/UiTestSupport.h"

namespace overlay_desktop_test
{

namespace
{
using hollowtap::test::pumpMessages;
using hollowtap::test::pumpUntil;

struct Window : juce::Component
{
    explicit Window (int w = 400, int h = 300) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

class ScreenOnDesktop : public hollowtap::test::SharedStateTest
{
protected:
    void SetUp() override
    {
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";

        desktopCount = juce::Desktop::getInstance().getNumComponents();
    }

    void TearDown() override
    {
        SettingsWindow::closeAllSettingsWindows();
        pumpMessages (50);

        if (! IsSkipped())
            EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopCount) << "every overlay is gone";

        hollowtap::test::SharedStateTest::TearDown();
    }

    /** An overlay over a new window; both watched. */
    juce::Component::SafePointer<Screen> open (juce::Component* window)
    {
        watchedWindow = window;
        return new Screen (window, {});
    }

    juce::SharedResourcePointer<MySharedData> shared;
    juce::Component::SafePointer<juce::Component> watchedWindow;
    int desktopCount = 0;
};
} // namespace

TEST_F (ScreenOnDesktop, TheOverlayCoversTheMainUserAreaDarkAndCentresItsWindow)
{
    auto screen = open (new Window (400, 300));

    EXPECT_EQ (screen->getName(), "Screen");
    EXPECT_EQ (screen->getScreenBounds(), mainMonitorArea());
    EXPECT_TRUE (screen->isOnDesktop());
    EXPECT_TRUE (screen->isAlwaysOnTop());
    EXPECT_FALSE (screen->isOpaque());
    ASSERT_NE (screen->getPeer(), nullptr);
    EXPECT_NE (screen->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsTemporary, 0);
    EXPECT_EQ (watchedWindow->getParentComponent(), screen.getComponent());
    EXPECT_EQ (watchedWindow->getBounds().getCentre(), screen->getLocalBounds().getCentre());
    EXPECT_EQ (watchedWindow->getWidth(), 400);

    juce::Image backdrop (juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics g (backdrop);
        screen->paint (g);
    }
    EXPECT_EQ (backdrop.getPixelAt (1, 1), juce::Colours::black.withAlpha (0.7f));

    delete screen.getComponent();
}

TEST (OverlayPlacement, ATranslucentBackdropDimsTheMonitorAndAnOpaqueOneKeepsWithItsWindowInsideTheEditor)
{
    // A user area below a top panel.
    const juce::Rectangle<int> monitor (0, 30, 1920, 1050);
    const auto centred = [&monitor] (int w, int h) { return juce::Rectangle<int> (w, h).withCentre (monitor.getCentre()); };

    struct Case
    {
        const char* what;
        bool translucent;
        juce::Rectangle<int> editor;
        juce::Point<int> window;
        juce::Rectangle<int> backdrop, placed;
        float scale;
    };

    // The dialogs of a 928 x 489 editor: Save and My Account are taller, the presets window much taller.
    const juce::Rectangle<int> editor (300, 200, 928, 489);

    const Case cases[] = {
        { "translucent: the whole monitor, the window at its centre", true, { 100, 300, 900, 600 }, { 400, 300 }, monitor, centred (400, 300), 1.0f },
        { "translucent, a window larger than the editor: still the whole monitor", true, editor, { 928, 782 }, monitor, centred (928, 782), 1.0f },
        { "no editor on the screen: the whole monitor", false, {}, { 400, 300 }, monitor, centred (400, 300), 1.0f },
        { "an editor wholly off the monitor: the whole monitor", false, { 2000, 100, 600, 400 }, { 400, 300 }, monitor, centred (400, 300), 1.0f },
        { "opaque: the editor only, the window at its centre", false, { 100, 300, 900, 600 }, { 400, 300 }, { 100, 300, 900, 600 }, { 350, 450, 400, 300 }, 1.0f },
        { "a window as large as the editor: on it exactly", false, editor, { 928, 489 }, editor, editor, 1.0f },
        { "a window taller than the editor: shown smaller, inside it", false, editor, { 928, 557 }, editor,
          juce::Rectangle<int> (juce::roundToInt (928.0f * 489.0f / 557.0f), 489).withCentre (editor.getCentre()), 489.0f / 557.0f },
        { "a window much taller than the editor", false, editor, { 928, 782 }, editor,
          juce::Rectangle<int> (juce::roundToInt (928.0f * 489.0f / 782.0f), 489).withCentre (editor.getCentre()), 489.0f / 782.0f },
        { "a window wider than the editor", false, { 500, 400, 300, 200 }, { 600, 300 }, { 500, 400, 300, 200 }, { 500, 425, 300, 150 }, 0.5f },
        { "an editor partly off the monitor: its part on it", false, { -200, 100, 500, 800 }, { 600, 500 }, { 0, 100, 300, 800 },
          juce::Rectangle<int> (300, 250).withCentre ({ 150, 500 }), 0.5f },
        { "a window larger than the monitor, over an editor", false, { 100, 300, 900, 600 }, { 2000, 1200 }, { 100, 300, 900, 600 },
          { 100, 330, 900, 540 }, 0.45f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto placement = Screen::place (c.translucent, c.editor, c.window, monitor);
        EXPECT_EQ (placement.backdrop, c.backdrop);
        EXPECT_EQ (placement.window, c.placed);
        EXPECT_FLOAT_EQ (placement.scale, c.scale);
        EXPECT_TRUE (placement.backdrop.contains (placement.window));

        // Where the backdrop is opaque, nothing of the overlay lies beyond the editor's window.
        const auto editorShown = c.editor.getIntersection (monitor);
        if (! c.translucent && ! editorShown.isEmpty())
            EXPECT_TRUE (editorShown.contains (placement.backdrop));
    }
}

TEST_F (ScreenOnDesktop, OverAnEditorTheBackdropCoversOnlyItsWindowUnlessACompositingManagerRuns)
{
    Window editor (600, 300);
    editor.setTopLeftPosition (mainMonitorArea().getTopLeft() + juce::Point<int> (100, 300));
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return editor.isShowing(); }, hollowtap::test::eventCeilingMs));
    const auto shown = editor.getScreenBounds();
    ASSERT_EQ (shown.getWidth(), 600);

    // The overlay asks the server where the editor's window lies, and the window manager puts a new
    // window in its frame a moment after it shows (the frame may lie at the origin until then): the
    // overlays open once the server has the window where it was put.
    WindowPositionWatch placed (editor, {});
    ASSERT_TRUE (pumpUntil ([&] { return placed.currentPosition() == std::optional (shown.getPosition()); },
                            hollowtap::test::eventCeilingMs));

    // The test desktop runs no compositing manager.
    ASSERT_FALSE (desktopShowsTranslucentWindows());
    {
        SCOPED_TRACE ("a window smaller than the editor");
        auto* screen = new Screen (watchedWindow = new Window (400, 200), {}, &editor);
        EXPECT_EQ (screen->getScreenBounds(), shown);
        EXPECT_EQ (watchedWindow->getScreenBounds(), juce::Rectangle<int> (400, 200).withCentre (shown.getCentre()));
        delete screen;
    }
    {
        SCOPED_TRACE ("a window larger than the editor: the backdrop stays on the editor, the window is shown smaller on it");
        auto* screen = new Screen (watchedWindow = new Window (800, 300), {}, &editor);
        EXPECT_EQ (screen->getScreenBounds(), shown);
        const auto window = watchedWindow->getScreenBounds();
        EXPECT_TRUE (shown.contains (window)) << window.toString();
        EXPECT_EQ (window.getWidth(), 600);
        EXPECT_NEAR (window.getHeight(), 300 * 600 / 800, 1);
        EXPECT_NEAR (window.getCentreX(), shown.getCentreX(), 1);
        EXPECT_NEAR (window.getCentreY(), shown.getCentreY(), 1);

        // What the window draws still reaches the screen whole, only smaller.
        EXPECT_EQ (watchedWindow->getWidth(), 800);
        EXPECT_EQ (watchedWindow->getHeight(), 300);
        delete screen;
    }

    // A compositing manager shows the backdrop translucent: it dims the whole monitor again.
    hollowtap::test::FakeCompositor compositor;
    ASSERT_TRUE (compositor.isRunning());
    EXPECT_TRUE (desktopShowsTranslucentWindows());
    auto* screen = new Screen (watchedWindow = new Window (400, 200), {}, &editor);
    EXPECT_EQ (screen->getScreenBounds(), mainMonitorArea());
    delete screen;
    editor.removeFromDesktop();
}

TEST_F (ScreenOnDesktop, AWindowWithoutWidthIsShownAt300By450Centred)
{
    auto screen = open (new Window (0, 0));
    EXPECT_EQ (watchedWindow->getWidth(), 300);
    EXPECT_EQ (watchedWindow->getHeight(), 450);
    EXPECT_EQ (watchedWindow->getBounds().getCentre(), screen->getLocalBounds().getCentre());
    delete screen.getComponent();
}

TEST_F (ScreenOnDesktop, ANullWindowGivesAnOverlayThatIsNeverShown)
{
    auto screen = open (nullptr);
    pumpMessages (50);
    ASSERT_NE (screen, nullptr) << "it stays until shut-down";
    EXPECT_FALSE (screen->isOnDesktop());
    EXPECT_FALSE (screen->isVisible());
    delete screen.getComponent();
}

TEST_F (ScreenOnDesktop, HidingOrDeletingTheWindowClosesTheOverlayWithIt)
{
    {
        SCOPED_TRACE ("hidden");
        auto screen = open (new Window());
        watchedWindow->setVisible (false);
        EXPECT_NE (screen, nullptr) << "the window's own code may still be running";
        EXPECT_TRUE (pumpUntil ([&] { return screen == nullptr; }, hollowtap::test::eventCeilingMs));
        EXPECT_EQ (watchedWindow, nullptr);
    }
    {
        SCOPED_TRACE ("deleted");
        auto screen = open (new Window());
        delete watchedWindow.getComponent();
        EXPECT_TRUE (pumpUntil ([&] { return screen == nullptr; }, hollowtap::test::eventCeilingMs));
    }
    {
        SCOPED_TRACE ("hidden, then deleted by its own code before the overlay goes");
        auto screen = open (new Window());
        watchedWindow->setVisible (false);
        delete watchedWindow.getComponent();
        EXPECT_TRUE (pumpUntil ([&] { return screen == nullptr; }, hollowtap::test::eventCeilingMs));
    }
}

TEST_F (ScreenOnDesktop, AWindowPutOnTheDesktopSurvivesOnlyTheOverlayGoes)
{
    auto* window = new Window();
    auto screen = open (window);
    screen->removeChildComponent (window);
    window->addToDesktop (0);

    EXPECT_TRUE (pumpUntil ([&] { return screen == nullptr; }, hollowtap::test::eventCeilingMs));
    pumpMessages (50);
    ASSERT_NE (watchedWindow, nullptr);
    EXPECT_TRUE (watchedWindow->isOnDesktop());
    delete window;
}

TEST_F (ScreenOnDesktop, APressOnTheBackdropClosesBothAPressInsideTheWindowNeither)
{
    hollowtap::test::FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "no pointer";

    auto screen = open (new Window (400, 300));
    pumpUntil ([&] { return screen != nullptr && screen->isShowing() && screen->getPeer() != nullptr; }, hollowtap::test::eventCeilingMs);
    ASSERT_NE (screen, nullptr);
    ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (*screen));
    pumpMessages (300); // its first exposures (fixed: nothing tells when the window manager has sent its last)

    const auto click = [&] (juce::Point<int> at)
    {
        pointer.moveTo (at.x, at.y);
        // On a loaded machine the pointer's arrival can take a while; press only once it is seen.
        pumpUntil ([&] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == at; }, hollowtap::test::eventCeilingMs);
        pumpMessages (80);
        pointer.press (1);
        pumpMessages (40);
        pointer.release (1);
        pumpMessages (80);
    };

    click (watchedWindow->getScreenBounds().getCentre());
    EXPECT_NE (screen, nullptr) << "a press inside the window goes to the window";

    const auto area = mainMonitorArea();
    click ({ area.getX() + 10, area.getY() + 10 });
    EXPECT_TRUE (pumpUntil ([&] { return screen == nullptr; }, hollowtap::test::eventCeilingMs));
    EXPECT_EQ (watchedWindow, nullptr);
    EXPECT_TRUE (pumpUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }, hollowtap::test::eventCeilingMs))
        << "the release was seen: no press hangs on";
}

TEST_F (ScreenOnDesktop, AFloatingPanelInsideKeepsTheFocusAndStaysInTheOverlay)
{
    // The panel's own check: out as soon as the process is in the background or nothing has the focus.
    auto* panel = new SettingsWindow ("Parameter", new Window (300, 200), 1.25f);
    auto screen = open (panel);

    pumpMessages (600); // a fixed spell over several of the panel's checks, as the point is that it stays
    ASSERT_NE (screen, nullptr) << "the panel popped out of its overlay";
    EXPECT_EQ (watchedWindow->getParentComponent(), screen.getComponent());
    EXPECT_FALSE (watchedWindow->isOnDesktop());
    EXPECT_NE (juce::Component::getCurrentlyFocusedComponent(), nullptr);

    delete screen.getComponent();
}

} // namespace overlay_desktop_test
