// The "Scan for Audio" window: its frame, colours and layout, and the scan its button starts with
// the "scanning" cover shown for exactly as long as the scan runs.

#include <gtest/gtest.h>

#include "services/LocalAudioTestSupport.h"
#include "editor/ScanForAudioWindow.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace scan_for_audio_window_test
{

using namespace hollowtap::test;

namespace
{
// Leaves 10 pixels at each side, 30 above and 40 below: 350 x 420 gives a list of 330 x 350 at
// (10, 30).
const juce::Rectangle<int> listArea (int w, int h) { return { 10, 30, w - 20, h - 70 }; }
// A 50 x 20 button, centred and 10 pixels above the bottom edge: at (150, 390) for 350 x 420 and
// (160, 410) for 370 x 440.
const juce::Rectangle<int> buttonArea (int w, int h) { return { (w - 50) / 2, h - 30, 50, 20 }; }

class ScanForAudioLayout : public SharedStateTest
{
protected:
    // Runs before the test body, so the components made there find their colours in this sheet.
    void SetUp() override { style = &StyleSheet::installAsDefault(); }

    StyleSheet* style = nullptr;
    // googletest makes a new fixture for each test, so each has its own library. As a member it
    // also outlives the window, which TearDown deletes first.
    LibraryManager library;
};

// Adds a real window to the layout fixture, so its tests are skipped where there is no display.
class ScanForAudioOnDesktop : public ScanForAudioLayout
{
protected:
    void SetUp() override
    {
        // The skip returns from here before the base SetUp, but googletest still calls TearDown,
        // which therefore has to cope without a window.
        if (! ui::displayAvailable())
            GTEST_SKIP() << "no display";

        ScanForAudioLayout::SetUp();
    }

    void TearDown() override
    {
        // Null if the window was never made or has already closed itself, and deleting null does
        // nothing.
        delete window.getComponent();
        // Lets messages still queued after the window's end be handled before the base class tears
        // down.
        pumpMessages (50);
        ScanForAudioLayout::TearDown();
    }

    // Call only while the window exists: neither pointer is checked.
    ScanForAudioUI& content() { return *dynamic_cast<ScanForAudioUI*> (window->getContentComponent()); }

    // Becomes null when the window is deleted, which is how the tests see it close and why
    // TearDown cannot delete it twice.
    juce::Component::SafePointer<ScanForAudioWindow> window;
};
} // namespace

TEST_F (ScanForAudioLayout, TheContentIs350By420WithTheListAndTheButtonInTheirPlaces)
{
    ScanForAudioUI ui (library);
    EXPECT_EQ (ui.getWidth(), 350);
    EXPECT_EQ (ui.getHeight(), 420);
    EXPECT_EQ (ui.getScanButton().getButtonText(), "Scan");

    for (const auto size : { juce::Point<int> (350, 420), juce::Point<int> (370, 440) })
    {
        // The first size equals the current one, so no new layout runs and the constructor's own
        // is checked. The second is the size the content has inside the window.
        ui.setSize (size.x, size.y);
        EXPECT_EQ (ui.getFolderList().getBounds(), listArea (size.x, size.y));
        EXPECT_EQ (ui.getScanButton().getBounds(), buttonArea (size.x, size.y));
    }

    EXPECT_EQ (ui.getFolderList().findColour (juce::TextEditor::highlightColourId),
               style->findColour (StyleSheet::panelColorId));
    EXPECT_FALSE (ui.isShowingScan());
    EXPECT_FALSE (ui.isTimerRunning());
}

TEST_F (ScanForAudioOnDesktop, TheWindowIsAnAlwaysOnTopFrameWithItsCloseButtonOnTheLeftCentredAndTwentyLarger)
{
    const auto chosen = root.getChildFile ("Chosen");
    ASSERT_TRUE (chosen.createDirectory());
    // Added before the window is made, since the list is expected to show the library's folders
    // from the start.
    library.searchPath.add (chosen);

    window = new ScanForAudioWindow (library);
    ASSERT_NE (window.getComponent(), nullptr);

    EXPECT_EQ (window->getName(), "Scan for Audio");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    ASSERT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    EXPECT_LT (window->getCloseButton()->getX(), window->getWidth() / 2);

    EXPECT_EQ (window->getBackgroundColour(), style->findColour (StyleSheet::backgroundColorId));
    EXPECT_EQ (window->findColour (juce::DocumentWindow::textColourId), style->findColour (StyleSheet::accentColorId));

    // Fitted to the 350 x 420 content, then made 20 pixels wider and taller, which the content fills.
    const auto border = window->getContentComponentBorder();
    EXPECT_EQ (window->getWidth(), 350 + border.getLeftAndRight() + 20);
    EXPECT_EQ (window->getHeight(), 420 + border.getTopAndBottom() + 20);
    EXPECT_EQ (content().getWidth(), 370);
    EXPECT_EQ (content().getHeight(), 440);
    EXPECT_EQ (content().getFolderList().getBounds(), listArea (370, 440));

    // The user area leaves out task bars and docks. The tolerance of 1 below allows for halving
    // odd sizes.
    const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds())->userArea;
    EXPECT_NEAR (window->getScreenBounds().getCentreX(), screen.getCentreX(), 1);
    EXPECT_NEAR (window->getScreenBounds().getCentreY(), screen.getCentreY(), 1);

    EXPECT_EQ (content().getFolderList().getPath().getNumPaths(), 1);
    EXPECT_EQ (content().getFolderList().getPath()[0], chosen);

    // No messages are pumped before the next check, so the window must be gone when this call
    // returns.
    window->closeButtonPressed();
    EXPECT_EQ (window.getComponent(), nullptr);
}

TEST_F (ScanForAudioOnDesktop, ScanStartsAScanOfTheListedFoldersAndTheCoverShowsUntilItEnds)
{
    const auto first = root.getChildFile ("First");
    ASSERT_TRUE (writeSilentWav (first.getChildFile ("a.wav"), 100));
    ScanGate gate (root.getChildFile ("Gated/gate.wav"));
    ASSERT_TRUE (gate.isReady());

    window = new ScanForAudioWindow (library);
    juce::FileSearchPath folders;
    folders.add (first);
    // Listed after the plain folder, so a.wav can be counted while the gate still holds the scan
    // open.
    folders.add (gate.file.getParentDirectory());
    content().getFolderList().setPath (folders);

    // The pixel (5, 5) lies outside the list and the button, so its alpha comes from the cover
    // alone and is 0 without it.
    const auto coverAlpha = [&] { return ui::pixelAt (ui::snapshot (content()), 5, 5).getAlpha(); };
    EXPECT_EQ (coverAlpha(), 0);

    content().getScanButton().triggerClick();
    // triggerClick only posts the click, so messages must be pumped. A count of one shows that the
    // scan has begun and taken in a.wav.
    ASSERT_TRUE (pumpUntil ([&] { return countOf (library, library.getSamplesTree()) == 1; }, 60000));

    // Held at the gate: the scan runs, so the content is covered with black at 66 %.
    EXPECT_TRUE (content().isShowingScan());
    EXPECT_TRUE (content().isTimerRunning());
    // 0.66 x 255 = 168.3, so an alpha of 168 or 169 passes.
    EXPECT_NEAR (coverAlpha(), 0.66 * 255.0, 1.0);
    // Pressing Scan has made the two listed folders the library's search path.
    EXPECT_EQ (library.searchPath.getNumPaths(), 2);

    ASSERT_TRUE (gate.release ([&] { return library.isAudioScanRunning(); }));
    // Waits for the content's timer rather than the library, as the cover must be gone by the time
    // the timer stops.
    ASSERT_TRUE (pumpUntil ([&] { return ! content().isTimerRunning(); }, 60000));
    EXPECT_FALSE (content().isShowingScan());
    EXPECT_EQ (coverAlpha(), 0);
}

TEST_F (ScanForAudioOnDesktop, SelectingLibraryPathsOpensANewWindowEachTimeThatGoesWhenClosed)
{
    const auto chosen = root.getChildFile ("Chosen");
    ASSERT_TRUE (chosen.createDirectory());
    library.searchPath.add (chosen);

    window = openScanForAudioWindow (library);
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_EQ (window->getName(), "Scan for Audio");
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (content().getFolderList().getPath()[0], chosen);

    // Held apart from the fixture's pointer, which TearDown uses to delete the first window only.
    // This one has to be closed here.
    juce::Component::SafePointer<ScanForAudioWindow> second (openScanForAudioWindow (library));
    ASSERT_NE (second.getComponent(), nullptr);
    EXPECT_NE (second.getComponent(), window.getComponent());

    second->closeButtonPressed();
    EXPECT_EQ (second.getComponent(), nullptr);
    EXPECT_NE (window.getComponent(), nullptr) << "the other window stays";
}

} // namespace scan_for_audio_window_test
