/*
 * Exercises settings panels and short-lived notices as real JUCE components, many of them placed
 * on the desktop. The panel tests replace the check that lets a panel leave its parent, so its
 * timer cannot move one until the test allows it. They then feed it presses, clicks and content
 * changes. Clicks and many deletions take effect from the message loop, so a test pumps until a
 * condition holds and watches objects through SafePointers. Open panels and notices sit in lists
 * shared across tests, so the fixtures clear them, or wait for them to empty, in TearDown.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "editor/Screen.h"
#include "support/MessagePump.h"
#include "support/ScreenPixels.h"
#include "ui/DisplayArea.h"
#include "ui/DisplayMessage.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

#include <algorithm>
#include <future>
#include <thread>

namespace panels_test
{

namespace
{
using hollowtap::test::pumpMessages;
using hollowtap::test::pumpUntil;

/** Keeps panels inside their parents unless the test says the user has left. */
struct ScopedPopOutCheck
{
    // setPopOutCheck hands back the check it replaces, kept here for the destructor. Without the
    // restore, a later test would run with a lambda whose captures may be gone.
    explicit ScopedPopOutCheck (std::function<bool()> check) : previous (SettingsWindow::setPopOutCheck (std::move (check))) {}
    ~ScopedPopOutCheck() { SettingsWindow::setPopOutCheck (std::move (previous)); }

    SettingsWindow::PopOutCheck previous;
};

// The panel takes ownership of the result, as a test below shows by seeing the content vanish with
// its panel, so callers must not delete it.
juce::Component* makeContent (int w = 400, int h = 300)
{
    auto* content = new juce::Component();
    content->setSize (w, h);
    return content;
}

// Builds an event to pass straight to mouseDown or mouseDrag. The press position equals the
// current position, so the event itself reports no drag distance.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}
} // namespace

TEST (SettingsWindowLayout, ContentIsScaledInsideAFrameWithTitleBarAndButtonsAtFixedPlaces)
{
    // Locals are destroyed in reverse order, so the shared data and the check both outlive the
    // panel.
    const juce::SharedResourcePointer<MySharedData> shared;
    const ScopedPopOutCheck stay ([] { return false; });
    ASSERT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);

    SettingsWindow panel ("Mods", makeContent(), 1.25f);

    EXPECT_EQ (panel.getName(), "Settings Window");
    EXPECT_EQ (panel.getWidth(), 508);   // 400 x 1.25 + 8
    EXPECT_EQ (panel.getHeight(), 407);  // 300 x 1.25 + 32
    // The scaled content is 500 x 375, so starting at (4, 28) leaves 4 pixels on the right (508 -
    // 4 - 500) and 4 at the bottom (407 - 28 - 375).
    EXPECT_EQ (panel.getLocalPoint (panel.getContent(), juce::Point<float>()).roundToInt(), juce::Point<int> (4, 28));
    // Both buttons are placed from the right edge: the close button spans x 486 to 506 and the
    // desktop button 464 to 484, with gaps of 2 pixels.
    EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (508 - 22, 2, 20, 20));
    EXPECT_EQ (panel.getDesktopButton().getBounds(), juce::Rectangle<int> (508 - 44, 2, 20, 20));
    EXPECT_EQ (panel.getCloseButton().getButtonText(), "X");
    EXPECT_EQ (panel.getDesktopButton().getName(), "Desktop");
    EXPECT_TRUE (panel.getDesktopButton().isVisible());
    EXPECT_EQ (SettingsWindow::getNumOpenWindows(), 1);

    // A content that grows makes the panel follow.
    panel.getContent()->setSize (200, 100);
    // 200 x 1.25 + 8 = 258 and 100 x 1.25 + 32 = 157. Nothing is pumped after the resize, so the
    // panel has to follow synchronously.
    EXPECT_EQ (panel.getBounds().getWidth(), 258);
    EXPECT_EQ (panel.getBounds().getHeight(), 157);
}

TEST (SettingsWindowLayout, PaintsTitleBarFrameAndTitleFromTheTheme)
{
    const juce::SharedResourcePointer<MySharedData> shared;
    const ScopedPopOutCheck stay ([] { return false; });
    // The scaled content covers 250 x 125 from (4, 28), so the pixel read at (10, 100) lies over
    // it. A plain juce::Component paints nothing, which lets the panel's background through.
    SettingsWindow panel ("Parameter", makeContent (200, 100), 1.25f);

    const auto image = hollowtap::test::ui::snapshot (panel);
    const auto edge = panel.findColour (StyleSheet::edgeColorId);
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (hollowtap::test::ui::pixelAt (image, 0, 60), edge, 2));
    // Below the title bar, away from the edges and the content, the background shows.
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (hollowtap::test::ui::pixelAt (image, 10, 100),
                                                   panel.findColour (StyleSheet::backgroundColorId), 2));
}

//==============================================================================
class PanelsOnDesktop : public hollowtap::test::SharedStateTest
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body is left out, but TearDown still runs, so
        // it has to cope with a host that never reached the desktop.
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";

        host.setBounds (200, 150, 800, 600);
        host.addToDesktop (0);
        host.setVisible (true);
    }

    void TearDown() override
    {
        // Panels go first, while the host and the shared data are alive. The short pump then lets
        // queued messages run before the host leaves the desktop and the base fixture tears down.
        SettingsWindow::closeAllSettingsWindows();
        pumpMessages (50);
        host.removeFromDesktop();
        hollowtap::test::SharedStateTest::TearDown();
    }

    // addChildComponent takes no ownership, so the host never deletes the panel. It goes through
    // its close button, through its content being hidden, or through closeAllSettingsWindows in
    // TearDown.
    SettingsWindow* addPanel()
    {
        auto* panel = new SettingsWindow ("Mods", makeContent(), 1.25f);
        host.addChildComponent (panel);
        panel->setTopLeftPosition (50, 60);
        return panel;
    }

    // The order of these members matters. The check reads userLeft, and destruction runs in
    // reverse: the host goes first, then the earlier check is restored, then userLeft and the
    // shared data go.
    juce::SharedResourcePointer<MySharedData> shared;
    bool userLeft = false;
    ScopedPopOutCheck check { [this] { return userLeft; } };
    juce::Component host;
};

TEST_F (PanelsOnDesktop, APressInTheTitleBarPopsThePanelOutAtTheSameScreenPositionAndDragsIt)
{
    auto* panel = addPanel();
    const auto screenBefore = panel->getScreenPosition();

    // y = 29 still counts as the title bar, while the next test presses at y = 30 and nothing
    // happens.
    panel->mouseDown (pressAt (*panel, { 100.0f, 29.0f }));
    ASSERT_TRUE (panel->isOnDesktop());
    EXPECT_EQ (panel->getParentComponent(), nullptr);
    EXPECT_EQ (panel->getScreenPosition(), screenBefore);
    EXPECT_FALSE (panel->getDesktopButton().isVisible());
    EXPECT_TRUE (SettingsWindow::activeSettingsWindows().contains (panel));

    // The real pointer and the event both move by (30, 20) from the press at (100, 29), so the
    // result is the same whether the drag is worked out from the mouse source or from the event.
    juce::Desktop::setMousePosition (screenBefore + juce::Point<int> (130, 49));
    pumpMessages (50);
    panel->mouseDrag (pressAt (*panel, { 130.0f, 49.0f }));
    EXPECT_EQ (panel->getScreenPosition(), screenBefore + juce::Point<int> (30, 20));
}

TEST_F (PanelsOnDesktop, APressBelowTheTitleBarNeitherPopsOutNorDrags)
{
    auto* panel = addPanel();
    const auto bounds = panel->getBounds();

    panel->mouseDown (pressAt (*panel, { 100.0f, 30.0f }));
    panel->mouseDrag (pressAt (*panel, { 150.0f, 80.0f }));

    EXPECT_FALSE (panel->isOnDesktop());
    EXPECT_EQ (panel->getParentComponent(), &host);
    EXPECT_EQ (panel->getBounds(), bounds);
}

TEST_F (PanelsOnDesktop, TheDesktopButtonAndTheInjectedCheckPopThePanelOut)
{
    auto* byButton = addPanel();
    // triggerClick posts a message instead of clicking on the spot, so the panel pops out once the
    // loop runs.
    byButton->getDesktopButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return byButton->isOnDesktop(); }, hollowtap::test::eventCeilingMs));

    auto* byTimer = addPanel();
    pumpMessages (250); // a fixed spell, as the point is that the timer does not pop it out
    EXPECT_FALSE (byTimer->isOnDesktop());
    // The check reads this flag afresh through the fixture, so flipping it is enough; the panel is
    // not told of the change.
    userLeft = true;
    EXPECT_TRUE (pumpUntil ([&] { return byTimer->isOnDesktop(); }, hollowtap::test::eventCeilingMs));
}

TEST_F (PanelsOnDesktop, TheCloseButtonAndHidingTheContentDeleteThePanelFromALaterMessage)
{
    // A SafePointer turns null when its component is deleted, so the test can watch a panel that
    // deletes itself without touching freed memory.
    juce::Component::SafePointer<SettingsWindow> closed (addPanel());
    closed->getCloseButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return closed == nullptr; }, hollowtap::test::eventCeilingMs));

    juce::Component::SafePointer<SettingsWindow> hidden (addPanel());
    juce::Component::SafePointer<juce::Component> content (hidden->getContent());
    content->setVisible (false);
    EXPECT_NE (hidden, nullptr); // the content's own code may still be running
    EXPECT_TRUE (pumpUntil ([&] { return hidden == nullptr; }, hollowtap::test::eventCeilingMs));
    EXPECT_EQ (content, nullptr);
    EXPECT_EQ (SettingsWindow::getNumOpenWindows(), 0);
}

TEST_F (PanelsOnDesktop, CloseAllDeletesPanelsOnTheDesktopAndInsideAnOverlay)
{
    juce::Component::SafePointer<SettingsWindow> floating (addPanel());
    floating->placeOnDesktop();
    ASSERT_TRUE (floating->isOnDesktop());

    auto* inOverlay = new SettingsWindow ("Parameter", makeContent(), 1.25f);
    juce::Component::SafePointer<SettingsWindow> overlaid (inOverlay);
    // The overlay takes the panel as its child and centres it. Nothing here deletes the Screen: it
    // goes from a later message once its panel is gone, hence the wait at the end.
    juce::Component::SafePointer<Screen> screen (new Screen (inOverlay, {}));
    EXPECT_EQ (inOverlay->getParentComponent(), screen.getComponent());
    EXPECT_EQ (inOverlay->getBounds().getCentre(), screen->getLocalBounds().getCentre());

    SettingsWindow::closeAllSettingsWindows();

    // Both pointers are null without any pumping: closeAllSettingsWindows deletes panels at once,
    // unlike the close button, which defers it.
    EXPECT_EQ (floating, nullptr);
    EXPECT_EQ (overlaid, nullptr);
    EXPECT_EQ (SettingsWindow::getNumOpenWindows(), 0);
    EXPECT_TRUE (SettingsWindow::activeSettingsWindows().isEmpty());
    EXPECT_TRUE (pumpUntil ([&] { return screen == nullptr; }, hollowtap::test::eventCeilingMs));
}

TEST_F (PanelsOnDesktop, APanelLeavingItsOverlaySurvivesAndOnlyTheOverlayCloses)
{
    auto* panel = new SettingsWindow ("Mods", makeContent(), 1.25f);
    juce::Component::SafePointer<SettingsWindow> alive (panel);
    juce::Component::SafePointer<Screen> screen (new Screen (panel, {}));

    panel->placeOnDesktop();

    EXPECT_TRUE (pumpUntil ([&] { return screen == nullptr; }, hollowtap::test::eventCeilingMs));
    // The wait above ends as soon as the overlay is gone, so this extra spell gives a late
    // deletion of the panel time to show.
    pumpMessages (50);
    ASSERT_NE (alive, nullptr);
    EXPECT_TRUE (alive->isOnDesktop());
}

//==============================================================================
class NoticesOnDesktop : public hollowtap::test::SharedStateTest
{
protected:
    void SetUp() override
    {
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";
    }

    void TearDown() override
    {
        // Notices close by themselves, so this waits for the list to empty, up to the ceiling, to
        // keep one from running on into the next test.
        pumpUntil ([] { return DisplayWindow::getOpenNotices().isEmpty(); }, hollowtap::test::eventCeilingMs);
        hollowtap::test::SharedStateTest::TearDown();
    }

    // Works out the expected bounds apart from DisplayWindow::placement. On a 1920 x 1080 area,
    // 380 x 60 starts at 960 - 190 = 770 and 540 - 30 = 510. It cuts nothing, so the text has to
    // fit the area.
    static juce::Rectangle<int> centredBounds (const juce::String& text)
    {
        const auto size = DisplayWindow::sizeForText (text);
        const auto area = mainMonitorArea();
        return { area.getCentreX() - size.x / 2, area.getCentreY() - size.y / 2, size.x, size.y };
    }

    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (NoticesOnDesktop, ANoticeIsFifteenPixelsPerCharacterPlusEightyByCentredAndGoneAfterTwoSeconds)
{
    // Empty text still gets the 80-pixel base; twenty characters add 20 x 15 = 300, hence 380.
    EXPECT_EQ (DisplayWindow::sizeForText (""), juce::Point<int> (80, 60));
    EXPECT_EQ (DisplayWindow::sizeForText ("twenty characters!!!"), juce::Point<int> (380, 60));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    displayMessageWindow ("twenty characters!!!");
    displayMessageWindow ("twenty characters!!!");

    const auto& notices = DisplayWindow::getOpenNotices();
    // Equal texts are not merged: two notices share the same bounds. On the message thread both
    // are listed before any pumping.
    ASSERT_EQ (notices.size(), 2);

    for (auto* notice : notices)
    {
        EXPECT_EQ (notice->getBounds(), centredBounds ("twenty characters!!!"));
        EXPECT_TRUE (notice->isAlwaysOnTop());
        // Starts as true, so the false expected below must have been written by the call.
        bool clicks = true, childClicks = true;
        notice->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
    }

    // The size is tested before the indexing because juce::Array gives nullptr past its end.
    ASSERT_TRUE (pumpUntil ([&] { return notices.size() == 2 && notices[0]->isOnDesktop() && notices[1]->isOnDesktop(); }, hollowtap::test::eventCeilingMs));
    EXPECT_TRUE (pumpUntil ([] { return DisplayWindow::getOpenNotices().isEmpty(); }, hollowtap::test::eventCeilingMs));
    // The clock started before the first notice, and the limit leaves 100 ms of slack under the
    // two seconds.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 1900.0);
}

TEST_F (NoticesOnDesktop, ANoticeAskedForOnAWorkerThreadReturnsAtOnceWhileTheMessageThreadIsBusyAndLooksTheSame)
{
    // The message thread (this test) does not pump while it waits: a worker that waited for it
    // would never return.
    auto worker = std::async (std::launch::async, [] { displayMessageWindow ("from the worker"); });
    ASSERT_EQ (worker.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    // The worker has returned, yet no notice is listed: its request takes effect when this thread
    // pumps.
    EXPECT_TRUE (DisplayWindow::getOpenNotices().isEmpty());

    ASSERT_TRUE (pumpUntil ([] { return ! DisplayWindow::getOpenNotices().isEmpty(); }, hollowtap::test::eventCeilingMs));
    const auto* notice = DisplayWindow::getOpenNotices().getFirst();
    EXPECT_EQ (notice->getText(), "from the worker");
    // 15 characters give 15 x 15 + 80 = 305, the same width as for a notice asked for on the
    // message thread.
    EXPECT_EQ (notice->getBounds().getWidth(), centredBounds ("from the worker").getWidth());
    EXPECT_TRUE (pumpUntil ([] { return DisplayWindow::getOpenNotices().isEmpty(); }, hollowtap::test::eventCeilingMs));
}

TEST (NoticePlacement, ANoticeIsCentredOnTheWorkAreaAndCutToItOnlyWhenLarger)
{
    // Second case: the middle is y = 28 + 526 = 554, so the notice starts at 524. Third case: 81 /
    // 2 is cut to 40, so x = 1920 + 640 - 40 = 2520. In the last, the width is cut to 1920 while
    // the height stays 60.
    const struct { const char* what; juce::Point<int> size; juce::Rectangle<int> area, expected; } cases[] {
        { "the middle", { 380, 60 }, { 0, 0, 1920, 1080 }, { 770, 510, 380, 60 } },
        { "a work area under a top panel", { 380, 60 }, { 0, 28, 1920, 1052 }, { 770, 524, 380, 60 } },
        { "a main display right of another", { 81, 60 }, { 1920, 0, 1280, 1024 }, { 2520, 482, 81, 60 } },
        { "wider than the area", { 2000, 60 }, { 0, 0, 1920, 1080 }, { 0, 510, 1920, 60 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DisplayWindow::placement (c.size, c.area), c.expected) << c.what;
}

TEST_F (NoticesOnDesktop, ANoticeStaysInTheMiddleOfTheMainDisplayAndInFrontOfAWindowOrADialogOnItsBackdrop)
{
    const auto area = mainMonitorArea();
    const auto expected = DisplayWindow::placement (DisplayWindow::sizeForText ("offline"), area);

    // A window of ours in front, away from the middle of the screen: the notice stays in the middle.
    auto window = std::make_unique<juce::Component>();
    window->setBounds (area.getX() + 40, area.getY() + 60, 420, 300);
    window->addToDesktop (0);
    window->setVisible (true);
    window->toFront (true);
    displayMessageWindow ("offline");
    ASSERT_EQ (DisplayWindow::getOpenNotices().size(), 1);
    EXPECT_EQ (DisplayWindow::getOpenNotices().getFirst()->getBounds(), expected);
    // Clears the list so that the count is 1 again for the second notice.
    DisplayWindow::closeAll();
    window.reset();

    // A dialog on its backdrop, under the middle of the screen: the notice is seen over it.
    struct Dialog : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xffff00ff)); }
    };
    auto* dialog = new Dialog();
    dialog->setSize (500, 300);
    juce::Component::SafePointer<Screen> screen (new Screen (dialog, {}));
    ASSERT_TRUE (pumpUntil ([&] { return screen != nullptr && screen->isShowing(); }, hollowtap::test::eventCeilingMs));
    const auto middle = area.getCentre();
    // Puts the middle of the 500 x 300 dialog on the middle of the area. A child's position is
    // relative to its parent, so the screen point is converted when there is one.
    dialog->setTopLeftPosition (dialog->getParentComponent() != nullptr
                                    ? dialog->getParentComponent()->getLocalPoint (nullptr, middle - juce::Point<int> (250, 150))
                                    : middle - juce::Point<int> (250, 150));
    // The pixels carry no alpha, so the dialog's 0xffff00ff is looked for as 0xff00ff. One magenta
    // pixel is enough, so a notice in front has to cover the whole 10 x 10 block. A read that
    // yields no pixels counts as no magenta.
    const auto magentaAtMiddle = [&]
    {
        const auto pixels = hollowtap::test::readScreenPixels (middle.x - 5, middle.y - 5, 10, 10);
        return ! pixels.empty() && std::count (pixels.begin(), pixels.end(), 0xff00ffu) > 0;
    };
    // Has to hold before the notice is asked for, or the later absence of magenta would say
    // nothing about the notice.
    ASSERT_TRUE (pumpUntil (magentaAtMiddle, hollowtap::test::eventCeilingMs)) << "the dialog shows in the middle";

    displayMessageWindow ("offline");
    ASSERT_EQ (DisplayWindow::getOpenNotices().size(), 1);
    EXPECT_EQ (DisplayWindow::getOpenNotices().getFirst()->getBounds(), expected);
    EXPECT_TRUE (pumpUntil ([&] { return ! magentaAtMiddle(); }, hollowtap::test::eventCeilingMs)) << "the notice in front of the dialog";

    DisplayWindow::closeAll();
    // Hiding the dialog is what makes its overlay close, again from a later message.
    dialog->setVisible (false);
    EXPECT_TRUE (pumpUntil ([&] { return screen == nullptr; }, hollowtap::test::eventCeilingMs));
}

TEST_F (NoticesOnDesktop, ASinkTakesTheNoticeInsteadOfAWindow)
{
    juce::StringArray seen;
    // The sink captures a local list by reference, so the earlier sink must be put back before the
    // test returns.
    auto previous = setDisplayMessageSink ([&] (const juce::String& text) { seen.add (text); });
    displayMessageWindow ("captured");
    setDisplayMessageSink (std::move (previous));

    EXPECT_EQ (seen, juce::StringArray ("captured"));
    EXPECT_TRUE (DisplayWindow::getOpenNotices().isEmpty());
}

} // namespace panels_test
