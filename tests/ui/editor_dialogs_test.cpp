// The dialogs of an editor that a host shows inside a window of its own, on a real display: without a
// compositing manager the overlay is part of the editor's window, so it moves and hides with it, and
// its panel stays on it when the user turns to the host; with one it dims the display; either way the
// overlay and every window opened from the editor go when the host closes or hides the editor.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "editor/AP_Layout.h"
#include "editor/ParamMenuActions.h"
#include "editor/Screen.h"
#include "modulation_ui/ModMixer.h"
#include "support/FakeCompositor.h"
#include "support/MessagePump.h"
#include "ui/DisplayArea.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

#include <map>

namespace editor_dialogs_test
{

using namespace hollowtap::test;

namespace
{
struct Filled : juce::Component
{
    Filled (int w, int h) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

/** A host's window, and in it the plug-in's own window (a framework window with a native parent, as
    a plug-in view makes it) around the editor, as the framework's plug-in wrapper holds it. */
struct HostedView
{
    HostedView (juce::Component* editorToOwn, juce::Rectangle<int> bounds) : editor (editorToOwn)
    {
        host.setBounds (bounds);
        host.addToDesktop (0);
        host.setVisible (true);

        wrapper.setSize (editor->getWidth(), editor->getHeight());
        wrapper.addAndMakeVisible (*editor);
        wrapper.addToDesktop (0, host.getWindowHandle());
        wrapper.setVisible (true);
    }

    ~HostedView()
    {
        editor.reset();
        wrapper.removeFromDesktop();
        host.removeFromDesktop();
    }

    Filled host { 1, 1 };
    juce::Component wrapper;
    std::unique_ptr<juce::Component> editor;
};

class DialogsOverTheirEditor : public SharedStateTest
{
protected:
    void SetUp() override
    {
        if (! ui::displayAvailable())
            GTEST_SKIP() << "no display";

        desktopCount = juce::Desktop::getInstance().getNumComponents();
    }

    void TearDown() override
    {
        if (! IsSkipped())
        {
            SettingsWindow::setPopOutCheck ({});
            SettingsWindow::closeAllSettingsWindows();
            pumpMessages (50);
            EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopCount) << "nothing left on the desktop";
        }

        SharedStateTest::TearDown();
    }

    int desktopCount = 0;
};
} // namespace

TEST_F (DialogsOverTheirEditor, WithoutACompositorTheOverlayIsPartOfTheEditorsWindowKeepsItsPanelAndGoesWithTheEditor)
{
    ASSERT_FALSE (desktopShowsTranslucentWindows()) << "the test desktop runs no compositing manager";

    HostedView view (new Filled (600, 300), { 100, 120, 600, 300 });
    ASSERT_TRUE (pumpUntil ([&] { return view.editor->isShowing(); }, eventCeilingMs));
    const int windows = juce::Desktop::getInstance().getNumComponents();

    juce::Component::SafePointer<SettingsWindow> panel (new SettingsWindow ("Save Preset", new Filled (300, 160), 1.25f));
    juce::Component::SafePointer<Screen> screen (new Screen (panel, {}, view.editor.get()));

    EXPECT_EQ (screen->getParentComponent(), &view.wrapper) << "inside the window that holds the editor";
    EXPECT_FALSE (screen->isOnDesktop());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows) << "no window of its own";
    EXPECT_EQ (screen->getBounds(), view.wrapper.getLocalBounds());
    EXPECT_EQ (panel->getParentComponent(), screen.getComponent());
    EXPECT_EQ (panel->getBounds().getCentre(), screen->getLocalBounds().getCentre());

    // The user turns to the host: a panel on the desktop would stay behind wherever the host's window
    // went. A fixed spell over several of the panel's checks, as the point is that it stays.
    SettingsWindow::setPopOutCheck ([] { return true; });
    pumpMessages (600);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getParentComponent(), screen.getComponent()) << "the panel stays on its overlay";
    EXPECT_FALSE (panel->isOnDesktop());

    // The host makes the editor smaller than the panel: the overlay keeps to the window, the panel is
    // shown smaller inside it.
    view.wrapper.setSize (400, 200);
    EXPECT_EQ (screen->getBounds(), view.wrapper.getLocalBounds());
    const auto shown = screen->getLocalArea (panel, panel->getLocalBounds());
    EXPECT_TRUE (screen->getLocalBounds().contains (shown)) << shown.toString();
    EXPECT_LT (shown.getWidth(), panel->getWidth());

    // The host closes the editor: the overlay and its panel go with it, at once.
    view.editor.reset();
    EXPECT_EQ (screen, nullptr);
    EXPECT_EQ (panel, nullptr);
}

TEST_F (DialogsOverTheirEditor, WithACompositorTheOverlayDimsTheDisplayAndStillGoesWithTheEditor)
{
    FakeCompositor compositor;
    ASSERT_TRUE (compositor.isRunning());

    HostedView view (new Filled (600, 300), { 100, 120, 600, 300 });
    ASSERT_TRUE (pumpUntil ([&] { return view.editor->isShowing(); }, eventCeilingMs));

    juce::Component::SafePointer<SettingsWindow> panel (new SettingsWindow ("Save Preset", new Filled (300, 160), 1.25f));
    juce::Component::SafePointer<Screen> screen (new Screen (panel, {}, view.editor.get()));
    EXPECT_TRUE (screen->isOnDesktop());
    EXPECT_EQ (screen->getScreenBounds(), mainMonitorArea());

    view.editor.reset();
    EXPECT_EQ (screen, nullptr);
    EXPECT_EQ (panel, nullptr);
}

TEST_F (DialogsOverTheirEditor, AHostHidingOrClosingTheEditorClosesEveryWindowOpenedFromIt)
{
    ASSERT_FALSE (desktopShowsTranslucentWindows());
    const auto previousCheck = SettingsWindow::setPopOutCheck ([] { return false; });

    auto processor = std::make_unique<PanelProcessor> (400, 250);
    auto* editor = dynamic_cast<AP_Editor*> (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto& layout = editor->getLayout();
    HostedView view (editor, { 100, 120, editor->getWidth(), editor->getHeight() });
    ASSERT_TRUE (pumpUntil ([&] { return editor->isShowing() && ! editor->isHiddenByHost(); }, eventCeilingMs));

    /** The panels on the overlays inside the editor's window, by title. */
    const auto panelsInside = [&]
    {
        std::map<juce::String, juce::Component::SafePointer<SettingsWindow>> found;
        for (auto* child : view.wrapper.getChildren())
            if (auto* screen = dynamic_cast<Screen*> (child))
                if (auto* panel = dynamic_cast<SettingsWindow*> (screen->getContent()))
                    found[panel->getTitle()] = panel;
        return found;
    };

    // On an overlay inside the editor's window: the save form; free on the desktop: the modulation
    // mixer and the presets panel the user took out of its overlay.
    layout.getSaveButton().triggerClick();
    layout.getBrowseButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return processor->getNumOpenWindows() == 4; }, eventCeilingMs));
    auto inside = panelsInside();
    ASSERT_EQ (inside.size(), 2u) << "the overlays lie inside the editor's window";
    const auto save = inside["Save Preset"];
    ASSERT_NE (save, nullptr);
    inside.erase ("Save Preset");
    juce::Component::SafePointer<SettingsWindow> floating (inside.begin()->second);
    floating->placeOnDesktop();
    ASSERT_TRUE (floating->isOnDesktop());
    juce::Component::SafePointer<ModMixer> mixer (openModMixerFor (*processor->getControlParameter (2), layout.getPanel(), false));
    ASSERT_NE (mixer, nullptr);

    // The host hides its window, as one host does when the user closes the editor.
    view.host.setVisible (false);
    ASSERT_TRUE (pumpUntil ([&] { return editor->isHiddenByHost(); }, eventCeilingMs));
    EXPECT_EQ (floating, nullptr) << "a window of its own would stay on the screen";
    EXPECT_EQ (mixer, nullptr);
    EXPECT_EQ (save, nullptr);
    EXPECT_EQ (processor->getNumOpenWindows(), 0);

    // Shown again, the editor opens its dialogs as before; the host then closes it.
    view.host.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->isHiddenByHost(); }, eventCeilingMs));
    layout.getSaveButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return processor->getNumOpenWindows() == 2; }, eventCeilingMs));
    inside = panelsInside();
    ASSERT_EQ (inside.size(), 1u);
    view.editor.reset();
    EXPECT_EQ (inside.begin()->second, nullptr);
    EXPECT_EQ (processor->getNumOpenWindows(), 0);
    SettingsWindow::setPopOutCheck (previousCheck);
}

} // namespace editor_dialogs_test
