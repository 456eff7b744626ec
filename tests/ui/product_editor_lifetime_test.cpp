// The reverb's editor coming and going as a host makes it, on the display, with the browser talking
// to the service stand-in: many openings while an audio thread plays, two instances' editors at once
// sharing one search, and an instance that goes while windows its editor opened are still up. Under
// the sanitizers a late call into anything deleted is a failure.

#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "engine/Hollowtap.h"
#include "panels/HollowtapUI.h"
#include "support/MessagePump.h"
#include "support/StandinProcess.h"
#include "ui/DisplayWindow.h"
#include "ui/ShowingPoll.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowFrames.h"

#include <atomic>
#include <thread>

namespace product_editor_lifetime_test
{

using namespace hollowtap::test;

namespace
{
/** Plays silence-and-noise blocks through a prepared processor on a thread of its own, as a host's
    audio thread does, until it is destroyed. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 256);
        worker = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (3);

            while (! stop)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

                processor.processBlock (buffer, midi);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        worker.join();
    }

    std::atomic<int> blocks { 0 };

private:
    juce::AudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread worker;
};

class ProductEditorOnDesktop : public SharedStateTest
{
protected:
    void SetUp() override
    {
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";

        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
    }

    static std::unique_ptr<juce::AudioProcessorEditor> show (HollowtapProcessor& processor)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor;
    }

    static HollowtapUI& panelOf (juce::AudioProcessorEditor& editor)
    {
        return *dynamic_cast<HollowtapUI*> (dynamic_cast<AP_Editor&> (editor).getContent());
    }

    /** The windows on the desktop, leaving out the notices (a missing default response may put one
        up, and it goes by itself). */
    static int windowsBesidesNotices()
    {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (dynamic_cast<DisplayWindow*> (desktop.getComponent (i)) == nullptr)
                ++count;
        return count;
    }

    /** Whether a results tree holds an item of that name in any pack. */
    static bool holdsItem (const juce::ValueTree& results, const juce::String& name)
    {
        for (const auto& pack : results.getChildWithName ("packs"))
            for (const auto& item : pack.getChildWithName ("presets"))
                if (item["name"].toString() == name)
                    return true;
        return false;
    }

    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (ProductEditorOnDesktop, FiftyOpeningsWhileAnAudioThreadPlaysLeaveTheProcessorPlayingAndTheDesktopAsItWas)
{
    HollowtapProcessor processor;
    const int desktopCount = windowsBesidesNotices();

    {
        AudioThread audio (processor);

        for (int i = 0; i < 50; ++i)
        {
            auto editor = show (processor);
            auto& panel = panelOf (*editor);

            // Now and then with everything showing, so the browser searches and the meter reads.
            if (i % 10 == 0)
            {
                panel.getControlsToggle().setToggleState (true, juce::sendNotificationSync);
                panel.getBrowserToggle().setToggleState (true, juce::sendNotificationSync);
            }

            pumpMessages (i % 10 == 0 ? 150 : 10); // the churn's pace: now and then timers run a while
        }

        const int before = audio.blocks;
        EXPECT_TRUE (pumpUntil ([&] { return audio.blocks > before + 5; }, eventCeilingMs)) << "the audio thread plays on";
    }

    EXPECT_EQ (windowsBesidesNotices(), desktopCount);
}

TEST_F (ProductEditorOnDesktop, TwoInstancesEditorsOpenAtOnceShareOneSearch)
{
    HollowtapProcessor first, second;
    auto a = show (first);
    auto b = show (second);
    ASSERT_TRUE (pumpUntil ([&] { return a->isShowing() && b->isShowing(); }, eventCeilingMs));

    auto& browserA = panelOf (*a).getBrowser();
    auto& browserB = panelOf (*b).getBrowser();
    EXPECT_EQ (&browserA.getSearchParams(), &browserB.getSearchParams()) << "one current search for the process";

    // A hidden browser does not search: both are shown by their toggles.
    for (auto* editor : { a.get(), b.get() })
        panelOf (*editor).getBrowserToggle().setToggleState (true, juce::sendNotificationSync);

    ASSERT_TRUE (browserA.isVisible() && browserB.isVisible());

    browserA.searchBox.setText ("Nave", juce::sendNotificationSync);

    ASSERT_EQ (browserA.getSearchParams().searchText, "Nave") << "typing sets the shared search";

    EXPECT_TRUE (pumpUntil ([&] { return holdsItem (browserA.results, "Nave") && holdsItem (browserB.results, "Nave"); }, 30000))
        << "typing in one browser fills both";

    b.reset();
    a.reset();
    EXPECT_TRUE (drainPostedMessages());
}

TEST_F (ProductEditorOnDesktop, AnInstanceGoesWhileItsEditorsChooserWindowIsOpen)
{
    const int desktopCount = windowsBesidesNotices();
    auto processor = std::make_unique<HollowtapProcessor>();
    auto other = std::make_unique<HollowtapProcessor>();
    auto otherEditor = show (*other);

    {
        AudioThread audio (*processor);
        auto editor = show (*processor);
        auto& panel = panelOf (*editor);
        panel.getBrowserToggle().setToggleState (true, juce::sendNotificationSync);

        const int withEditors = windowsBesidesNotices();
        panel.getLoadButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return panel.getChooser() != nullptr; }, eventCeilingMs));
        EXPECT_TRUE (pumpUntil ([&] { return windowsBesidesNotices() > withEditors; }, eventCeilingMs))
            << "the chooser's window is up";

        // The host closes the editor and then lets the instance go.
        editor.reset();
    }

    processor.reset();
    EXPECT_TRUE (pumpUntil ([&] { return windowsBesidesNotices() == desktopCount + 1; }, eventCeilingMs))
        << "only the other editor is left";
    otherEditor.reset();
    other.reset();
    EXPECT_TRUE (pumpUntil ([&] { return windowsBesidesNotices() == desktopCount; }, eventCeilingMs));
}

TEST_F (ProductEditorOnDesktop, AnEditorWhoseHostHidesItsWindowRunsNoTimerUntilTheWindowShowsAgain)
{
    HollowtapProcessor processor;

    // The host's window, with the editor's own window inside it as a plug-in view's.
    struct HostWindow : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    } host;
    host.setBounds (100, 100, 1000, 700);
    host.addToDesktop (0);
    host.setVisible (true);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->addToDesktop (0, host.getWindowHandle());
    editor->setVisible (true);
    auto& ap = dynamic_cast<AP_Editor&> (*editor);
    ASSERT_TRUE (pumpUntil ([&] { return editor->isShowing() && ! ap.isHiddenByHost() && ShowingPoll::isTicking(); }, eventCeilingMs));

    // The timers of the editor's views, and its tooltip window's.
    const auto runningTimers = [&]
    {
        juce::StringArray running;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
                running.add (typeid (c).name());
            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (*editor);
        return running;
    };

    auto& peer = *editor->getPeer();
    EXPECT_TRUE (pumpUntil ([&] { return ! windowframes::areRunning (peer); }, eventCeilingMs))
        << "at rest, nothing moving, the window's frames stop (the views' poll keeps its own pace)";

    // A label shows a changed value for a second on a timer of its own, and the default preset's
    // values may land after the frames stop: the editor's steady timers are those running once no
    // label shows a value.
    ASSERT_TRUE (pumpUntil ([&] { return ! runningTimers().joinIntoString (" ").contains ("NameAndValueLabel"); }, eventCeilingMs));
    const auto shownTimers = runningTimers();
    ASSERT_FALSE (shownTimers.isEmpty()) << "a shown editor has timers to stop";

    host.setVisible (false);
    ASSERT_TRUE (pumpUntil ([&] { return ap.isHiddenByHost(); }, eventCeilingMs)) << "the hidden window is noticed";
    EXPECT_TRUE (pumpUntil ([&] { return ! ShowingPoll::isTicking(); }, eventCeilingMs)) << "the views' poll stops";
    EXPECT_EQ (runningTimers().joinIntoString (", "), "");
    EXPECT_EQ (ap.getLayout().getTooltipWindow(), nullptr) << "the tooltip window polls the mouse on timers of its own";
    EXPECT_TRUE (editor->isVisible()) << "the editor itself was left as it was";
    EXPECT_FALSE (windowframes::areRunning (peer)) << "no frames, which would wake the timer thread for the views listening to them";
    editor->repaint();
    EXPECT_FALSE (windowframes::areRunning (peer)) << "nor does a repaint nobody can see run them";

    host.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! ap.isHiddenByHost(); }, eventCeilingMs)) << "the shown window is noticed";
    EXPECT_TRUE (ShowingPoll::isTicking());
    EXPECT_TRUE (pumpUntil ([&] { return runningTimers().size() == shownTimers.size(); }, eventCeilingMs))
        << "the views' timers run again: " << runningTimers().joinIntoString (", ") << " of " << shownTimers.joinIntoString (", ");
    EXPECT_NE (ap.getLayout().getTooltipWindow(), nullptr);
    editor->repaint();
    EXPECT_TRUE (windowframes::areRunning (peer)) << "shown again, a repaint is drawn on the window's frames";

    editor.reset();
    host.removeFromDesktop();
}

} // namespace product_editor_lifetime_test
