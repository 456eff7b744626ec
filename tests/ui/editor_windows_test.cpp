// The windows the editor opens from its menu and buttons, on a real display: their titles and
// contents, and that they go with the editor, or with the processor they were opened for while it
// had none, on the overlay or floating, while other instances' windows stay.

#include <gtest/gtest.h>

#include "account/AccountUI.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "editor/AP_Layout.h"
#include "editor/AudioSettingsLayout.h"
#include "editor/ColorShifter.h"
#include "editor/EditorWindows.h"
#include "editor/PresetBrowserLayout.h"
#include "editor/PresetSavePanel.h"
#include "editor/Screen.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/ModMixer.h"
#include "editor/ParamMenuActions.h"
#include "ui/ParamMenus.h"

#include <algorithm>
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

#include <vector>

namespace editor_windows_test
{

namespace
{
using hollowtap::test::pumpMessages;
using hollowtap::test::pumpUntil;

/** A processor that offers a debug view of its own. */
class DebugViewProcessor : public hollowtap::test::PanelProcessor
{
public:
    DebugViewProcessor() : hollowtap::test::PanelProcessor (400, 250) {}
    // The worker threads stop here, while the object is still whole. Once this body has run, a
    // virtual call such as getDebugView() would resolve to the base class.
    ~DebugViewProcessor() override { stopWorkerThreads(); }

    // Makes the view with plain new and keeps no pointer to it, so whoever receives it has to own
    // it.
    juce::Component* getDebugView() override
    {
        // The base version's result is dropped; it is called for whatever else it does.
        hollowtap::test::PanelProcessor::getDebugView();
        auto* view = new juce::Component ("debug view");
        view->setSize (200, 100);
        return view;
    }
};

// Both pointers turn null by themselves when their component is deleted, so a test can keep a copy
// and later compare it with nullptr to see what went. They can part: a panel moved to the desktop
// lives on after its overlay has gone.
struct OpenWindow
{
    juce::Component::SafePointer<Screen> overlay;
    juce::Component::SafePointer<SettingsWindow> panel;
};

/** The overlays on the desktop, in the desktop's order, with their panels. */
std::vector<OpenWindow> openWindows()
{
    std::vector<OpenWindow> found;
    auto& desktop = juce::Desktop::getInstance();

    // The cast skips everything on the desktop that is not a Screen, so a panel floating by itself
    // is not listed. An overlay whose content is something else is listed with a null panel.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* overlay = dynamic_cast<Screen*> (desktop.getComponent (i)))
            found.push_back ({ overlay, dynamic_cast<SettingsWindow*> (overlay->getContent()) });

    return found;
}

// Each test starts with the pop-out check answering false and a count of the desktop's components,
// and has to end at that same count with no settings panel open. Tests compare a list taken before
// an action with the desktop after it.
class EditorWindowsOnDesktop : public hollowtap::test::SharedStateTest
{
protected:
    void SetUp() override
    {
        // A skip ends SetUp at once and the test body never runs, but TearDown still does, with
        // previousCheck and desktopCount left unset.
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";

        // The setter hands back the check it replaces, which TearDown puts back so that later
        // tests do not inherit this one.
        previousCheck = SettingsWindow::setPopOutCheck ([] { return false; });
        desktopCount = juce::Desktop::getInstance().getNumComponents();
    }

    void TearDown() override
    {
        // After a skip there is nothing to restore: previousCheck is still empty and desktopCount
        // is 0, whatever the desktop holds.
        if (! IsSkipped())
        {
            SettingsWindow::setPopOutCheck (previousCheck);
            // Windows closed by a posted message go when it is delivered.
            EXPECT_TRUE (pumpUntil ([&] { return SettingsWindow::getNumOpenWindows() == 0
                                                 && juce::Desktop::getInstance().getNumComponents() == desktopCount; },
                                    hollowtap::test::eventCeilingMs));
            // Checked again one by one, so that a timeout above also tells which of the two counts
            // is off and by how much.
            EXPECT_EQ (SettingsWindow::getNumOpenWindows(), 0) << "every panel went with its processor";
            EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopCount) << "nothing left on the desktop";
            // The debug view test leaves this flag true, and the shared object can outlive the
            // fixture if something else holds it.
            shared->debugView = false;
        }

        hollowtap::test::SharedStateTest::TearDown();
    }

    /** The windows on the desktop now that were not among `before`. The desktop's order follows
        activation, which the window manager may report late, so the newest windows are not always
        the last. */
    static std::vector<OpenWindow> added (const std::vector<OpenWindow>& before)
    {
        std::vector<OpenWindow> found;

        // Windows are matched by address. An overlay in `before` that has since been deleted reads
        // as null and matches nothing, since the ones listed now all exist.
        for (const auto& window : openWindows())
            if (std::none_of (before.begin(), before.end(), [&] (const OpenWindow& old) { return old.overlay.getComponent() == window.overlay.getComponent(); }))
                found.push_back (window);

        return found;
    }

    /** Delivers messages until at least count windows not among `before` are on the desktop; false
        when they never come. */
    static bool waitForWindows (const std::vector<OpenWindow>& before, size_t count = 1)
    {
        // Stops as soon as there are enough and does not notice a surplus; opened() or a size
        // check in the test catches that.
        return pumpUntil ([&] { return added (before).size() >= count; }, hollowtap::test::eventCeilingMs);
    }

    /** The window the last action opened; fails when it opened none or more than one. */
    OpenWindow opened (const std::vector<OpenWindow>& before)
    {
        // A function that returns a value cannot use ASSERT, so a wrong count is recorded and the
        // test goes on. With no new window the result holds null pointers, which callers must test
        // before using the panel.
        const auto found = added (before);
        EXPECT_EQ (found.size(), 1u);
        return found.empty() ? OpenWindow {} : found.front();
    }

    juce::SharedResourcePointer<MySharedData> shared;
    SettingsWindow::PopOutCheck previousCheck;
    int desktopCount = 0;
};
} // namespace

TEST_F (EditorWindowsOnDesktop, EachActionOpensItsTitledPanelOnAnOverlayForTheProcessor)
{
    hollowtap::test::PanelProcessor processor (400, 250);
    // Held by pointer so that it can be destroyed on purpose at the end, ahead of the processor it
    // points to.
    auto layout = std::make_unique<AP_Layout> (processor.createNativeUI(), &processor);

    const struct
    {
        const char* title;
        std::function<void()> action;
        std::function<void (juce::Component*)> check;
    } cases[] {
        { "My Account", [&] { myMenuCallback (1, layout.get()); },
          [&] (juce::Component* c)
          {
              // An ASSERT inside this lambda leaves the lambda alone, so the loop still goes on to
              // the remaining cases.
              auto* account = dynamic_cast<AccountUI*> (c);
              ASSERT_NE (account, nullptr);
              EXPECT_EQ (account->getProcessor(), &processor);
              EXPECT_EQ (account->getWidth(), 640);
              EXPECT_EQ (account->getHeight(), 422);
          } },
        { "Audio & Midi", [&] { myMenuCallback (2, layout.get()); },
          [&] (juce::Component* c)
          {
              auto* settings = dynamic_cast<AudioSettingsLayout*> (c);
              ASSERT_NE (settings, nullptr) << "an undefined wrapper offers the device settings";
              EXPECT_EQ (settings->getWidth(), 400);
              EXPECT_EQ (settings->getHeight(), 500);
          } },
        { "Mods", [&] { myMenuCallback (4, layout.get()); },
          [&] (juce::Component* c)
          {
              auto* mods = dynamic_cast<AutoModLayout*> (c);
              ASSERT_NE (mods, nullptr);
              EXPECT_EQ (mods->getProcessor(), &processor);
              // The menu names no parameter and no slot, and the window then starts on the first
              // of each.
              EXPECT_EQ (mods->getParameterIndex(), 0);
              EXPECT_EQ (mods->focusedModIndex, 0);
              EXPECT_EQ (mods->getWidth(), 430);
              EXPECT_EQ (mods->getHeight(), 210);
          } },
        { "Save Preset", [&] { layout->getSaveButton().triggerClick(); },
          [&] (juce::Component* c) { EXPECT_NE (dynamic_cast<PresetSavePanel*> (c), nullptr); } },
        { "Scripted Presets", [&] { layout->getBrowseButton().triggerClick(); },
          [&] (juce::Component* c)
          {
              auto* browser = dynamic_cast<PresetBrowserLayout*> (c);
              ASSERT_NE (browser, nullptr);
              EXPECT_EQ (browser->getProcessor(), &processor);
              EXPECT_EQ (browser->getWidth(), 450);
              EXPECT_EQ (browser->getHeight(), 600);
          } },
    };

    for (const auto& c : cases)
    {
        // Taken afresh for each case, because the windows of the earlier cases stay open.
        const auto before = openWindows();
        c.action();
        // The button cases need this wait: triggerClick() posts the click as a message instead of
        // running it at once.
        EXPECT_TRUE (waitForWindows (before)) << c.title;

        const auto window = opened (before);
        ASSERT_NE (window.panel, nullptr) << c.title;
        EXPECT_EQ (window.panel->getTitle(), c.title);
        EXPECT_FLOAT_EQ (window.panel->getScale(), 1.25f) << c.title;
        EXPECT_EQ (window.panel->getParentComponent(), window.overlay.getComponent()) << c.title;
        c.check (window.panel->getContent());
    }

    // With the five cases all still open, this is 2 * 5 = 10.
    EXPECT_EQ (processor.getNumOpenWindows(), 2 * (int) std::size (cases)) << "each overlay and its panel";
    layout.reset();
}

TEST_F (EditorWindowsOnDesktop, AudioSettingsOpenOnlyOutsideAPluginHost)
{
    // This is a process-wide static, so it has to be put back at the end. The checks in between
    // are EXPECTs for that reason too: an ASSERT that failed would return early and leave later
    // tests running as if inside a VST3 host.
    const auto previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;

    {
        // The inner scope destroys the layout and the processor while the wrapper type still says
        // VST3.
        hollowtap::test::PanelProcessor inHost (300, 200);
        AP_Layout layout (inHost.createNativeUI(), &inHost);
        const auto before = openWindows().size();
        myMenuCallback (2, &layout);
        layout.launchAudioSettings();
        // Gives a window opened by a posted message the chance to appear, since the check below
        // expects none.
        pumpMessages (20);
        EXPECT_EQ (openWindows().size(), before) << "neither from the menu nor called directly";
        EXPECT_EQ (inHost.getNumOpenWindows(), 0);
    }

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
}

TEST_F (EditorWindowsOnDesktop, TheColourChooserOpensAtTheTopCentreOfTheLayoutWithTheFocus)
{
    hollowtap::test::PanelProcessor processor (500, 250);
    AP_Layout layout (processor.createNativeUI(), &processor);
    layout.setVisible (true);
    // A component needs a native window before it can hold the keyboard focus, which the chooser
    // is checked for below.
    layout.addToDesktop (0);
    ASSERT_TRUE (hollowtap::test::ui::windowTakesTheKeyboard (layout));

    const auto before = openWindows().size();
    myMenuCallback (3, &layout);
    juce::Component::SafePointer<juce::Component> chooser (layout.getColourChooser());
    // Stops the test here if there is no chooser, as the lines below dereference it.
    ASSERT_NE (dynamic_cast<ColorShifter*> (chooser.getComponent()), nullptr);
    EXPECT_EQ (chooser->getParentComponent(), &layout);
    EXPECT_TRUE (chooser->isVisible());
    // Centred along the top edge: for a layout 500 wide, x is 250 - 75 = 175 and the chooser spans
    // 175 to 325.
    EXPECT_EQ (chooser->getBounds(), juce::Rectangle<int> (layout.getWidth() / 2 - 75, 0, 150, 150));
    // Passing true also accepts the focus on a child of the chooser.
    EXPECT_TRUE (chooser->hasKeyboardFocus (true));
    EXPECT_EQ (openWindows().size(), before) << "a pop-over inside the layout, not a window";
    EXPECT_EQ (processor.getNumOpenWindows(), 0);

    // The layout going takes the chooser with it.
    layout.removeFromDesktop();
    pumpMessages (20);
}

TEST_F (EditorWindowsOnDesktop, TheDebugItemOpensTheProcessorsViewAndTheProcessorsOwnCallTheModsWindow)
{
    DebugViewProcessor processor;
    AP_Layout layout (processor.createNativeUI(), &processor);

    auto before = openWindows();
    myMenuCallback (6, &layout);
    EXPECT_TRUE (waitForWindows (before));
    auto window = opened (before);
    ASSERT_NE (window.panel, nullptr);
    EXPECT_EQ (window.panel->getTitle(), "DEBUG");
    // The name is the one DebugViewProcessor gives its component, which shows that the override
    // supplied the content.
    EXPECT_EQ (window.panel->getContent()->getName(), "debug view");
    EXPECT_TRUE (shared->debugView.load());

    // Reached from deeper in the tree, the processor opens the same window on a parameter and slot.
    processor.addMod (AutoMod::blankMod);
    // One was there before the call above, so slots 0 and 1 now exist and slot 1 can be asked for
    // below.
    ASSERT_EQ (processor.getNumMods(), 2);
    before = openWindows();
    processor.showAutomation (processor.getControlParameter (2), 1);
    EXPECT_TRUE (waitForWindows (before));
    window = opened (before);
    ASSERT_NE (window.panel, nullptr);
    EXPECT_EQ (window.panel->getTitle(), "Mods");
    auto* mods = dynamic_cast<AutoModLayout*> (window.panel->getContent());
    ASSERT_NE (mods, nullptr);
    EXPECT_EQ (mods->getParameterIndex(), 2);
    EXPECT_EQ (mods->focusedModIndex, 1);

    // A parameter that is not the processor's gives the first; a slot beyond the slots wraps.
    MidiParam stranger ("Stranger", { 0.0f, 1.0f });
    before = openWindows();
    // With two slots, 3 wraps to 3 % 2 = 1, while the unknown parameter falls back to index 0.
    layout.showAutomation (&stranger, 3);
    EXPECT_TRUE (waitForWindows (before));
    window = opened (before);
    // opened() may have returned a null panel; the cast is then skipped and the ASSERT below
    // reports it.
    mods = window.panel != nullptr ? dynamic_cast<AutoModLayout*> (window.panel->getContent()) : nullptr;
    ASSERT_NE (mods, nullptr);
    EXPECT_EQ (mods->getParameterIndex(), 0);
    EXPECT_EQ (mods->focusedModIndex, 1);
}

TEST_F (EditorWindowsOnDesktop, WindowsGoWithTheEditorOnTheOverlayOrFloatingAndWithTheProcessorWhenOpenedWithoutOne)
{
    auto processor = std::make_unique<hollowtap::test::PanelProcessor> (400, 250);
    processor->setAsMasterProcessor (true);
    auto editor = std::make_unique<AP_Editor> (processor->createNativeUI(), processor.get());
    // This reference dies with the editor, so nothing may use it after the reset further down.
    auto& layout = editor->getLayout();

    const auto before = openWindows();
    for (int id : { 1, 2, 4 })
        myMenuCallback (id, &layout);
    layout.getBrowseButton().triggerClick();
    layout.getSaveButton().triggerClick();
    // The two clicks are delivered as messages, so the windows need not all be there when the
    // calls return.
    EXPECT_TRUE (waitForWindows (before, 5));

    auto windows = openWindows();
    ASSERT_EQ (windows.size(), 5u);
    // Five overlays and five panels. The mixer below has no overlay and adds just one, making 11.
    EXPECT_EQ (processor->getNumOpenWindows(), 10);

    // The modulation mixer, a free desktop window, is one of them too.
    juce::Component::SafePointer<ModMixer> mixer (openModMixerFor (*processor->getControlParameter (2), layout.getPanel(), false));
    ASSERT_NE (mixer, nullptr);
    EXPECT_EQ (processor->getNumOpenWindows(), 11);

    // One panel leaves its overlay for the desktop: the overlay goes, the panel floats on.
    juce::Component::SafePointer<SettingsWindow> floating (windows.front().panel);
    floating->placeOnDesktop();
    // The overlay is not expected to go within placeOnDesktop() itself, so messages are delivered
    // until it has.
    ASSERT_TRUE (pumpUntil ([&] { return windows.front().overlay == nullptr; }, hollowtap::test::eventCeilingMs));
    ASSERT_NE (floating, nullptr);
    EXPECT_TRUE (floating->isOnDesktop());

    // The host closes the editor while they are open: none is left on the screen.
    editor.reset();
    // No messages are pumped between the reset and these checks, so the windows have to be deleted
    // during the editor's destruction, not by a message posted for later.
    EXPECT_EQ (floating, nullptr);
    EXPECT_EQ (mixer, nullptr);
    for (const auto& w : windows)
    {
        EXPECT_EQ (w.overlay, nullptr);
        EXPECT_EQ (w.panel, nullptr);
    }
    EXPECT_EQ (processor->getNumOpenWindows(), 0);

    // Opened for the processor while it has no editor, a window goes with the processor.
    juce::Component::SafePointer<Screen> mods (openModsWindow (processor.get(), nullptr, -1));
    ASSERT_NE (mods, nullptr);
    // No editor or layout exists by now, so the processor's own destruction has to take the window
    // down.
    processor.reset();
    EXPECT_EQ (mods, nullptr);
}

TEST_F (EditorWindowsOnDesktop, DestroyingOneInstanceLeavesTheOtherInstancesWindowsOpen)
{
    auto master = std::make_unique<hollowtap::test::PanelProcessor> (400, 250);
    auto other = std::make_unique<hollowtap::test::PanelProcessor> (400, 250);
    master->setAsMasterProcessor (true);
    other->setAsMasterProcessor (true);

    // Both layouts are declared after the processors but outlive them, as the processors are reset
    // by hand below. The windows therefore have to go with the processor while its layout still
    // exists.
    AP_Layout masterLayout (master->createNativeUI(), master.get());
    AP_Layout otherLayout (other->createNativeUI(), other.get());

    auto before = openWindows();
    myMenuCallback (1, &masterLayout);
    EXPECT_TRUE (waitForWindows (before));
    const auto mine = opened (before);
    before = openWindows();
    myMenuCallback (1, &otherLayout);
    myMenuCallback (4, &otherLayout);
    // Both windows must be on the desktop before they are collected, or the size check below would
    // stop the test.
    EXPECT_TRUE (waitForWindows (before, 2));
    auto theirs = added (before);
    ASSERT_EQ (theirs.size(), 2u);

    // Floating, the other instance's panel stays as well.
    theirs.back().panel->placeOnDesktop();
    ASSERT_TRUE (pumpUntil ([&] { return theirs.back().overlay == nullptr; }, hollowtap::test::eventCeilingMs));

    master.reset();
    EXPECT_EQ (mine.panel, nullptr);
    EXPECT_EQ (mine.overlay, nullptr);

    for (const auto& w : theirs)
        EXPECT_NE (w.panel, nullptr);
    // The first window was never moved, so its overlay is still there; the last one lost its
    // overlay when it was floated.
    EXPECT_NE (theirs.front().overlay, nullptr);
    // An overlay with its panel counts as two and the floating panel as one, which makes 3. The
    // count below takes in panels without overlays, hence 2.
    EXPECT_EQ (other->getNumOpenWindows(), 3);
    EXPECT_EQ (SettingsWindow::getNumOpenWindows(), 2);

    other.reset();
    for (const auto& w : theirs)
        EXPECT_EQ (w.panel, nullptr);
}

} // namespace editor_windows_test
