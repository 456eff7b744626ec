#include <gtest/gtest.h>

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/ParamMenuDispatcher.h"
#include "core/shared_state_fixture.h"
#include "support/MessagePump.h"
#include "support/ParamTestSupport.h"
#include "ui/ML_Slider.h"
#include "ui/ML_buttons.h"
#include "editor/ParameterEditor.h"
#include "editor/Screen.h"
#include "ui/DisplayArea.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

namespace widgets_desktop_test
{

using namespace hollowtap::test;

namespace
{
class WidgetsOnDesktop : public SharedStateTest
{
protected:
    void SetUp() override
    {
        if (! ui::displayAvailable())
            GTEST_SKIP() << "no display";
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModifierKeys::currentModifiers = {};
        SettingsWindow::closeAllSettingsWindows();
        drainPostedMessages();
        SharedStateTest::TearDown();
    }

    /** Sends a press and a release at pos through the window's peer, with the framework's current
        modifiers set as the windowing system would set them. */
    static void clickThroughPeer (juce::Component& window, juce::Point<float> pos, juce::ModifierKeys held,
                                  int* modalsAfterPress = nullptr)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);

        // Other tests' windows share the display, and the framework sends a press only to the window
        // the display shows at that point: bring this one up until the point is its own.
        // On a loaded machine the window manager may take a while; the ceiling only fails a hang.
        ASSERT_TRUE (pumpUntil ([&] { window.toFront (false); return peer->contains (pos.roundToInt(), true); }, 60000))
            << "the window never came up at the pressed point";

        const auto time = juce::Time::currentTimeMillis();
        const auto source = juce::MouseInputSource::InputSourceType::mouse;

        juce::ModifierKeys::currentModifiers = held;
        peer->handleMouseEvent (source, pos, held, 1.0f, 0.0f, time);
        if (modalsAfterPress != nullptr)
            *modalsAfterPress = juce::ModalComponentManager::getInstance()->getNumModalComponents();
        juce::ModifierKeys::currentModifiers = held.withoutMouseButtons();
        peer->handleMouseEvent (source, pos, held.withoutMouseButtons(), 1.0f, 0.0f, time + 50);
        juce::ModifierKeys::currentModifiers = {};
    }

    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (WidgetsOnDesktop, RightAndControlClicksOpenTheLearnMenuWithoutAGestureOrAValueChange)
{
    ParamTestProcessor processor;
    auto* param = processor.addParam (new MidiParam ("Switch", { 0.0f, 1.0f }));
    processor.publishParamsTo (processor);
    HostRecorder host;
    processor.addListener (&host);

    {
        ML_Button button (param);
        button.setAsButton (false);
        button.setBounds (200, 200, 60, 40);
        button.addToDesktop (0);
        button.setVisible (true);

        // Events reach the window once the window manager has mapped it: a plain click then switches.
        using Mods = juce::ModifierKeys;
        for (int attempt = 0; attempt < 50 && param->getValue() == 0.0f; ++attempt)
        {
            pumpMessages (100);
            clickThroughPeer (button, { 20.0f, 20.0f }, Mods (Mods::leftButtonModifier));
        }
        ASSERT_FLOAT_EQ (param->getValue(), 1.0f);
        ASSERT_TRUE (drainPostedMessages());
        param->updateValue (0.0f, false, 0.0);
        for (const auto held : { Mods (Mods::rightButtonModifier), Mods (Mods::leftButtonModifier | Mods::ctrlModifier) })
        {
            host.clear();
            int menus = 0;
            // Like the first click above, a press the display has not routed to the window yet is
            // lost on a loaded machine; a lost press changes nothing, so it is simply given again.
            for (int attempt = 0; attempt < 20 && menus == 0 && param->getValue() == 0.0f; ++attempt)
            {
                if (attempt > 0)
                    pumpMessages (100);
                clickThroughPeer (button, { 20.0f, 20.0f }, held, &menus);
            }
            EXPECT_EQ (menus, 1); // the learn menu, and only one: the release opens no second
            EXPECT_LE (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
            juce::PopupMenu::dismissAllActiveMenus();
            pumpMessages (100); // a fixed spell, as the point is that no gesture or value comes

            EXPECT_FALSE (param->isGesturing());
            EXPECT_FLOAT_EQ (param->getValue(), 0.0f);
            EXPECT_TRUE (host.snapshot().empty());
            ASSERT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; },
                                    eventCeilingMs)) << "the dismissed menu has gone";
        }

        // A plain left click through the same road still switches it.
        clickThroughPeer (button, { 20.0f, 20.0f }, Mods (Mods::leftButtonModifier));
        EXPECT_TRUE (pumpUntil ([&] { return param->getValue() == 1.0f; }, eventCeilingMs));
        ASSERT_TRUE (drainPostedMessages());
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }

    processor.removeListener (&host);
}

TEST_F (WidgetsOnDesktop, AKeyPressAfterTheButtonIsGoneReachesNoDeletedListener)
{
    MidiParam param ("Switch", { 0.0f, 1.0f });
    juce::Component top;
    top.setBounds (200, 200, 200, 100);
    top.addToDesktop (0);
    top.setVisible (true);

    {
        ML_Button button (&param);
        top.addAndMakeVisible (button);
        button.setBounds (10, 10, 60, 40);
        button.addShortcut (juce::KeyPress ('a'));
    }

    ASSERT_TRUE (drainPostedMessages());
    ASSERT_NE (top.getPeer(), nullptr);
    EXPECT_FALSE (top.getPeer()->handleKeyPress (juce::KeyPress ('a')));
    EXPECT_FLOAT_EQ (param.getValue(), 0.0f); // recorded keys act on nothing
}

TEST_F (WidgetsOnDesktop, RangeEditorChoiceOpensAParameterPanelForTheSlidersParameterOverItsWindow)
{
    MidiParam param ("Decay", { 0.0f, 10.0f });
    juce::Component window;
    window.setBounds (mainMonitorArea().getX() + 100, mainMonitorArea().getY() + 100, 700, 500);
    ML_Slider slider (&param);
    slider.setBounds (10, 10, 60, 60);
    window.addAndMakeVisible (slider);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }, eventCeilingMs));

    // Where the window is as the panel opens: a loaded machine's window manager may still move it.
    const auto editorWindow = window.getScreenBounds();
    ML_Slider::myMenuCallback (ParamMenuCodes::openRangeEditor, &slider);

    // The panel sits inside the screen that the menu opened over the slider's window.
    SettingsWindow* panel = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    const std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* w = dynamic_cast<SettingsWindow*> (&c))
            panel = w;
        for (auto* child : c.getChildren())
            find (*child);
    };
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            find (*desktop.getComponent (i));
        return panel != nullptr;
    }, eventCeilingMs));
    EXPECT_EQ (panel->getTitle(), "Parameter");
    auto* editor = dynamic_cast<ParameterEditor*> (panel->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getParam(), &param);

    // The screen lies where the rule puts it over the slider's window on this desktop.
    const auto placed = Screen::place (desktopShowsTranslucentWindows(), editorWindow, { panel->getWidth(), panel->getHeight() },
                                       monitorAreaAt (editorWindow.getCentre()));
    EXPECT_EQ (panel->getParentComponent()->getScreenBounds(), placed.backdrop);
    EXPECT_EQ (panel->getScreenBounds(), placed.window);

    // Closing the panel also takes its screen away.
    juce::Component::SafePointer<juce::Component> screen (panel->getParentComponent());
    panel->getCloseButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return screen == nullptr; }, eventCeilingMs));
}

} // namespace widgets_desktop_test
