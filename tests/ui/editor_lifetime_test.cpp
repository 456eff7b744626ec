// Editors that come and go while their processors keep talking: host notices reach listeners on the
// message thread only, and nothing calls an editor, layout or preset selector after its end. Under
// the address sanitizer a late call into a deleted listener is a failure.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "ui/ML_buttons.h"
#include "support/FakePointer.h"
#include "support/HostNotices.h"
#include "ui/UiTestSupport.h"

#include <thread>

namespace editor_lifetime_test
{

using hollowtap::test::PanelProcessor;
using hollowtap::test::pumpMessages;
using hollowtap::test::pumpUntil;

namespace
{
/** Records on which thread each notice of a changed processor arrives. */
struct ThreadRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        (juce::MessageManager::existsAndIsCurrentThread() ? onMessageThread : elsewhere)++;
        if (details.programChanged)
            ++programChanges;
    }

    std::atomic<int> onMessageThread { 0 }, elsewhere { 0 }, programChanges { 0 };
};

using EditorLifetime = hollowtap::test::SharedStateTest;

/** The processor's whole chatter towards its listeners, from the message thread and from a worker. */
void chatter (InternalPlugin& processor)
{
    processor.sendChangeMessage();
    processor.updateHostDisplay();
    std::thread worker ([&]
                        {
                            processor.requestHostDisplayUpdate (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
                            if (auto* published = processor.getPublishedParam (0))
                                published->setValueNotifyingHost (0.5f);
                        });
    worker.join();

    for (int i = 0; i < processor.getNumPublishedParams(); ++i)
        if (auto* p = processor.getPublishedParam (i))
            p->setValueNotifyingHost (p->getValue());

    pumpMessages (80);
}
} // namespace

TEST_F (EditorLifetime, HostNoticesFromAWorkerReachListenersOnTheMessageThreadOnly)
{
    hollowtap::test::SceneProcessor processor;
    ThreadRecorder recorder;
    processor.addListener (&recorder);

    std::thread worker ([&] { processor.requestHostDisplayUpdate (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true)); });
    worker.join();
    EXPECT_EQ (recorder.onMessageThread + recorder.elsewhere, 0) << "nothing on the worker";
    EXPECT_TRUE (pumpUntil ([&] { return recorder.programChanges.load() == 1; }, hollowtap::test::eventCeilingMs));

    // A scene applied by the load/save thread tells the host from the message thread as well.
    const auto state = hollowtap::test::hostStateOf (processor);
    hollowtap::test::restoreHostState (processor, state);
    ASSERT_TRUE (hollowtap::test::waitUntilSceneApplied (processor));
    EXPECT_TRUE (pumpUntil ([&] { return recorder.programChanges.load() >= 2; }, hollowtap::test::eventCeilingMs));
    EXPECT_EQ (recorder.elsewhere.load(), 0);
    processor.removeListener (&recorder);
}

TEST_F (EditorLifetime, SceneLoadsEndingWhileEditorsCloseLeaveNothingBehind)
{
    hollowtap::test::SceneProcessor processor;
    const auto state = hollowtap::test::hostStateOf (processor);

    for (int i = 0; i < 200; ++i)
    {
        auto editor = std::make_unique<AP_Editor> (processor.createNativeUI(), &processor);
        hollowtap::test::restoreHostState (processor, state);
        pumpMessages (i % 3 == 0 ? 25 : 2);
        editor.reset();
    }

    ASSERT_TRUE (hollowtap::test::waitUntilSceneApplied (processor));
    chatter (processor);
}

//==============================================================================
namespace
{
struct EditorLifetimeOnDesktop : hollowtap::test::SharedStateTest
{
    void SetUp() override
    {
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";
    }

    /** The editor as a host shows it: on the desktop in a window of its own. */
    static std::unique_ptr<AP_Editor> show (InternalPlugin& processor)
    {
        auto editor = std::make_unique<AP_Editor> (processor.createNativeUI(), &processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor;
    }
};
} // namespace

TEST_F (EditorLifetimeOnDesktop, FiftyOpeningsAndTwoEditorsAtOnceLeaveTheProcessorsTalkingSafely)
{
    PanelProcessor first (800, 500), second (640, 360);
    const int desktopCount = juce::Desktop::getInstance().getNumComponents();

    for (int i = 0; i < 50; ++i)
    {
        auto editor = show (first);
        pumpMessages (i % 10 == 0 ? 60 : 5);
    }

    {
        auto a = show (first);
        auto b = show (second);
        pumpMessages (150); // the scenario's pace: both editors run their timers a while
        chatter (first);
        chatter (second);
    }

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopCount);

    chatter (first);
    chatter (second);
}

TEST_F (EditorLifetimeOnDesktop, InLiveModeAPressAnywhereEnablesWhileHeldAndOtherwiseNot)
{
    hollowtap::test::FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "no pointer";

    PanelProcessor processor (920, 460);
    juce::SharedResourcePointer<MySharedData> shared;
    shared->getSettingsFor (processor.getName()).setProperty ("width", 1200, nullptr);
    hollowtap::test::HostNotices notices;
    processor.addListener (&notices);

    auto editor = show (processor);
    editor->setTopLeftPosition (100, 100);
    ASSERT_TRUE (pumpUntil ([&] { return editor->isShowing() && editor->getPeer() != nullptr; }, hollowtap::test::eventCeilingMs));
    ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (*editor));
    pumpMessages (400); // its first exposures (fixed: nothing tells when the window manager has sent its last)

    // A point of the panel (a child) and one of the editor itself, in the strip under the scaled layout.
    const auto onChild = editor->getContent()->getScreenBounds().getCentre();
    const juce::Point<int> onEditor (600, editor->getHeight() - 2);
    ASSERT_EQ (editor->getComponentAt (onEditor), editor.get());
    const auto onEditorScreen = editor->localPointToGlobal (onEditor);

    auto& enabled = processor.getEnabledParam();

    const auto press = [&] (juce::Point<int> at, float whileHeld, float after, const char* what)
    {
        SCOPED_TRACE (what);
        const int gesturesBefore = notices.gestures.load();

        // A loaded machine (the sanitizer runs) can take far longer than usual to deliver a
        // pointer event, so a change that is expected is waited for; one that must not come
        // gets the usual pause.
        const auto settle = [&] (float expected)
        {
            if (enabled.getParamValue() != expected)
                pumpUntil ([&] { return enabled.getParamValue() == expected; }, hollowtap::test::eventCeilingMs);
            else
                pumpMessages (80);
        };

        pointer.moveTo (at.x, at.y);
        pumpUntil ([&] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == at; }, hollowtap::test::eventCeilingMs);
        pumpMessages (80);
        pointer.press (1);
        settle (whileHeld);
        EXPECT_EQ (enabled.getParamValue(), whileHeld) << "while held";
        pointer.release (1);
        settle (after);
        EXPECT_EQ (enabled.getParamValue(), after) << "after";
        pumpUntil ([&] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); }, hollowtap::test::eventCeilingMs);
        return notices.gestures.load() - gesturesBefore;
    };

    processor.getLiveParam().setParamValue (1.0f);
    enabled.setParamValue (0.0f);
    EXPECT_EQ (press (onChild, 1.0f, 0.0f, "live, on the panel"), 2) << "one gesture begin and one end";
    EXPECT_EQ (press (onEditorScreen, 1.0f, 0.0f, "live, on the editor itself"), 2) << "a press heard twice is one gesture";

    processor.getLiveParam().setParamValue (0.0f);
    enabled.setParamValue (0.0f);
    EXPECT_EQ (press (onChild, 0.0f, 0.0f, "not live, off"), 0);
    enabled.setParamValue (1.0f);
    EXPECT_EQ (press (onEditorScreen, 1.0f, 1.0f, "not live, on"), 0);

    editor.reset();
    processor.removeListener (&notices);
}

TEST_F (EditorLifetimeOnDesktop, LiveModeTurnedOnThenOffByItsButtonLeavesThePluginEnabledAndAudible)
{
    hollowtap::test::FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "no pointer";

    PanelProcessor processor (920, 460);
    processor.process = [] (juce::AudioBuffer<float>& work) { work.applyGain (0.5f); }; // the wet signal
    processor.prepareToPlay (44100.0, 256);

    auto editor = show (processor);
    editor->setTopLeftPosition (100, 100);
    // The sanitizer runs share one display among tests running at once: another test's window must
    // not come between the pointer and this one.
    editor->setAlwaysOnTop (true);
    ASSERT_TRUE (pumpUntil ([&] { return editor->isShowing() && editor->getPeer() != nullptr; }, hollowtap::test::eventCeilingMs));
    ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (*editor));
    pumpMessages (400); // its first exposures (fixed: nothing tells when the window manager has sent its last)
    auto* liveButton = editor->getLayout().getLiveButton();
    ASSERT_NE (liveButton, nullptr);
    ASSERT_TRUE (liveButton->isShowing());

    auto& live = processor.getLiveParam();
    auto& enabled = processor.getEnabledParam();
    ASSERT_EQ (enabled.getParamValue(), 1.0f);

    const auto click = [&]
    {
        const auto at = liveButton->getScreenBounds().getCentre();
        pointer.moveTo (at.x, at.y);
        pumpUntil ([&] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == at; }, hollowtap::test::eventCeilingMs);
        pumpMessages (80);
        const bool wasLive = live.getParamValue() == 1.0f;

        // On a loaded machine a window just mapped may not take the first press: while the button
        // has not switched, release and press again.
        for (int attempt = 0; attempt < 6; ++attempt)
        {
            if (attempt > 0)
            {
                pointer.release (1);
                pumpUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }, 5000);
                editor->toFront (false);
                pumpMessages (80);
            }

            pointer.press (1);

            if (pumpUntil ([&] { return (live.getParamValue() == 1.0f) != wasLive; }, 10000))
                break;
        }

        pointer.release (1);
        return pumpUntil ([&] { return (live.getParamValue() == 1.0f) != wasLive && ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); },
                          hollowtap::test::eventCeilingMs);
    };

    ASSERT_TRUE (click()) << "live on";
    ASSERT_TRUE (pumpUntil ([&] { return enabled.getParamValue() == 0.0f; }, hollowtap::test::eventCeilingMs))
        << "in live mode the plug-in plays only while a button is held";

    ASSERT_TRUE (click()) << "live off";
    EXPECT_TRUE (pumpUntil ([&] { return enabled.getParamValue() == 1.0f; }, hollowtap::test::eventCeilingMs))
        << "turning live mode off gives back what it switched";
    EXPECT_EQ (processor.getHostEnabledParam().getValue(), 1.0f) << "as the host sees it";
    EXPECT_FALSE (processor.getHostEnabledParam().isGesturing());

    const auto out = hollowtap::test::runConstant (processor, 0.4f, 4096, 256);
    EXPECT_NEAR (out.back(), 0.2f, 0.01f) << "the processed sound is back";

    editor.reset();
}

} // namespace editor_lifetime_test
