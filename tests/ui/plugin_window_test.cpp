// Windows that show hosted plug-in editors, and the resizable frame around a component.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/PluginContainer.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace plugin_window_test
{

namespace
{
using hollowtap::test::pumpMessages;

/** A hosted instance whose editor the test decides on: its own, none offered, or one that cannot be
    made. */
class StubInstance : public juce::AudioPluginInstance
{
public:
    // The failing kind still says that it has an editor but returns null when asked to make it,
    // which is a different path from none, where hasEditor is already false.
    enum class Editor { own, none, failing };

    explicit StubInstance (Editor kind, juce::String nameToUse = "Stub") : editorKind (kind), name (std::move (nameToUse))
    {
        // One parameter gives the generic editor something to show.
        addHostedParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
    }

    // As a processor does, the instance closes the windows showing it before it goes.
    ~StubInstance() override { PluginWindow::closeCurrentlyOpenWindowsFor (this); }

    struct OwnEditor : juce::AudioProcessorEditor
    {
        // An editor has to set its size in its constructor. The window position check in the first
        // test depends on these two numbers.
        explicit OwnEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (320, 180); }
    };

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return editorKind != Editor::none; }
    juce::AudioProcessorEditor* createEditor() override
    {
        // Counts every request, including those that return null, so a test can tell a reused
        // window from one that was built again.
        ++editorsMade;
        return editorKind == Editor::own ? new OwnEditor (*this) : nullptr;
    }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = name; }

    const Editor editorKind;
    const juce::String name;
    int editorsMade = 0;
};

bool showsGenericEditor (PluginWindow* w)
{
    // The cast gives null for the instance's own editor, so this tells what is really shown,
    // whatever the window's isGeneric flag says.
    return dynamic_cast<juce::GenericAudioProcessorEditor*> (w->getContentComponent()) != nullptr;
}

class PluginWindowsOnDesktop : public hollowtap::test::SharedStateTest
{
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown is still called, so it must
        // work with no window open.
        if (! hollowtap::test::ui::displayAvailable())
            GTEST_SKIP() << "no display";
    }

    void TearDown() override
    {
        // Windows go first, then the pump lets messages still queued for them be delivered, and
        // only then is the shared state taken down.
        PluginWindow::closeAllCurrentlyOpenWindows();
        pumpMessages (30);
        hollowtap::test::SharedStateTest::TearDown();
    }

    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (PluginWindowsOnDesktop, AWindowShowsTheInstancesOwnEditorNamedAfterItOnTheDesktop)
{
    StubInstance instance (StubInstance::Editor::own, "Echo Box");
    auto* w = PluginWindow::getWindowFor (&instance, false);
    ASSERT_NE (w, nullptr);

    // The editor itself is the window's content, not wrapped in another component, so the cast
    // finds it directly.
    auto* editor = dynamic_cast<StubInstance::OwnEditor*> (w->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "Echo Box");
    EXPECT_EQ (w->getName(), "Echo Box") << "titled with the editor's name";
    EXPECT_FALSE (w->isGeneric);
    EXPECT_EQ (w->getInstance(), &instance);
    EXPECT_EQ (w->getTitleBarHeight(), PluginWindow::titleBarHeight);
    EXPECT_EQ (PluginWindow::titleBarHeight, 15);
    EXPECT_TRUE (w->isOnDesktop());
    EXPECT_TRUE (w->isVisible());
    EXPECT_TRUE (w->isAlwaysOnTop());
    EXPECT_EQ (w->getBackgroundColour(), juce::Colours::black);
    // The centre follows from the editor's size plus 10 in each direction: 320 x 180 gives (330,
    // 190).
    EXPECT_EQ (w->getBounds().getCentre(), juce::Point<int> (320 + 10, 180 + 10));
    EXPECT_NE (w->getCloseButton(), nullptr);
    EXPECT_NE (w->getMinimiseButton(), nullptr);
    EXPECT_EQ (w->getMaximiseButton(), nullptr);
    EXPECT_EQ (instance.getActiveEditor(), editor);

    // This deletes the window and its editor at once, with no pumping needed. Both w and editor
    // dangle from here on, so the checks below ask only the window count and the instance.
    w->closeButtonPressed();
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 0);
    EXPECT_EQ (instance.getActiveEditor(), nullptr) << "the instance is told its editor went";
}

TEST_F (PluginWindowsOnDesktop, AskingAgainReusesTheNewestWindowWithTheSameFlagAndTheOtherFlagOpensASecond)
{
    StubInstance instance (StubInstance::Editor::own);
    auto* own = PluginWindow::getWindowFor (&instance, false);
    // The flag is part of what identifies a window, so the same instance may have one of each kind
    // open at the same time.
    auto* generic = PluginWindow::getWindowFor (&instance, true);

    ASSERT_NE (own, nullptr);
    ASSERT_NE (generic, nullptr);
    EXPECT_NE (own, generic);
    EXPECT_TRUE (generic->isGeneric);
    EXPECT_TRUE (showsGenericEditor (generic));
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 2);

    EXPECT_EQ (PluginWindow::getWindowFor (&instance, false), own);
    EXPECT_EQ (PluginWindow::getWindowFor (&instance, true), generic);
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 2);
    // One call in total: the generic window does not ask the instance for an editor, and the
    // repeated requests found windows already open.
    EXPECT_EQ (instance.editorsMade, 1);
}

TEST_F (PluginWindowsOnDesktop, WithoutAUsableEditorOfItsOwnTheInstanceGetsTheGenericOne)
{
    const struct
    {
        StubInstance::Editor kind;
        const char* why;
    } cases[] {
        { StubInstance::Editor::none, "the instance offers no editor" },
        { StubInstance::Editor::failing, "the instance's editor cannot be made" },
    };

    for (const auto& c : cases)
    {
        StubInstance instance (c.kind);
        auto* w = PluginWindow::getWindowFor (&instance, false);
        ASSERT_NE (w, nullptr) << c.why;
        EXPECT_TRUE (showsGenericEditor (w)) << c.why;
        // isGeneric records what the caller asked for, not what is shown, so it stays false
        // although the content is the generic editor.
        EXPECT_FALSE (w->isGeneric) << c.why;
        EXPECT_EQ (w->getContentComponent()->getName(), "Stub") << c.why;
        PluginWindow::closeCurrentlyOpenWindowsFor (&instance);
    }

    // An editor the host already shows belongs to the host: the window makes a generic one instead.
    StubInstance shown (StubInstance::Editor::own);
    // Makes the editor the active one of the instance, as a host would, with the test as its
    // owner. An instance has one active editor at a time, so the window cannot ask for another.
    std::unique_ptr<juce::AudioProcessorEditor> hostsEditor (shown.createEditorIfNeeded());
    auto* w = PluginWindow::getWindowFor (&shown, false);
    ASSERT_NE (w, nullptr);
    EXPECT_TRUE (showsGenericEditor (w));
    EXPECT_NE (w->getContentComponent(), hostsEditor.get());
    PluginWindow::closeCurrentlyOpenWindowsFor (&shown);
    // Closing the generic window must not clear the active editor, since that one was never the
    // window's.
    EXPECT_EQ (shown.getActiveEditor(), hostsEditor.get()) << "the host's editor stays the active one";
    // An editor must be deleted before its processor, and shown lives until the end of the test.
    hostsEditor.reset();

    // Without an instance the request gives null and no window.
    EXPECT_EQ (PluginWindow::getWindowFor (nullptr, false), nullptr);
}

TEST_F (PluginWindowsOnDesktop, ClosingOneInstancesWindowsLeavesTheOthersAndClosingAllWithNoneOpenDoesNothing)
{
    // Closing with nothing open must be harmless, as TearDown does the same after tests that
    // closed their own windows.
    PluginWindow::closeAllCurrentlyOpenWindows();
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 0);

    // Instance a gets two windows, one for each flag, and b gets one. Closing those of a must
    // therefore bring the count from three to one.
    StubInstance a (StubInstance::Editor::own, "A"), b (StubInstance::Editor::own, "B");
    PluginWindow::getWindowFor (&a, false);
    PluginWindow::getWindowFor (&a, true);
    // A SafePointer turns null when its component is deleted, so it can still be compared after
    // the window may have gone. A plain pointer would dangle.
    juce::Component::SafePointer<PluginWindow> other (PluginWindow::getWindowFor (&b, false));

    PluginWindow::closeCurrentlyOpenWindowsFor (&a);
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 1);
    EXPECT_NE (other, nullptr);
    EXPECT_EQ (a.getActiveEditor(), nullptr);

    PluginWindow::closeAllCurrentlyOpenWindows();
    EXPECT_EQ (other, nullptr);
}

TEST_F (PluginWindowsOnDesktop, AProcessorClosesTheWindowsShowingItWhenItGoesAndOnlyThose)
{
    // Held by a pointer so that the test can destroy it while second lives on. Nothing here closes
    // its window explicitly; the processor's destruction alone has to do that.
    auto first = std::make_unique<hollowtap::test::ScriptedProcessor>();
    hollowtap::test::ScriptedProcessor second;
    // The master is the harder case: its going must not take the windows of other instances with
    // it.
    first->setAsMasterProcessor (true);

    juce::Component::SafePointer<PluginWindow> mine (PluginWindow::getWindowFor (first.get(), true));
    juce::Component::SafePointer<PluginWindow> theirs (PluginWindow::getWindowFor (&second, true));
    ASSERT_NE (mine, nullptr);
    ASSERT_NE (theirs, nullptr);

    first.reset();
    EXPECT_EQ (mine, nullptr);
    EXPECT_NE (theirs, nullptr) << "another instance's window stays, even when the master goes";
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 1);
}

//==============================================================================
TEST (PluginContainerFrame, TakesItsContentWithAMarginAndResizesWithinItsLimits)
{
    // Declared before the container that refers to it, so it is destroyed after it. The container
    // shows the content but does not own it.
    juce::Component content;
    content.setSize (400, 250);
    PluginContainer container (&content);

    EXPECT_EQ (content.getParentComponent(), &container);
    EXPECT_TRUE (content.isVisible());
    EXPECT_FALSE (container.getWantsKeyboardFocus());
    // 400 x 250 grows by a margin of 10 on each side, which gives 420 x 270.
    EXPECT_EQ (container.getWidth(), 420);
    EXPECT_EQ (container.getHeight(), 270);

    const auto& limits = container.getConstrainer();
    EXPECT_EQ (limits.getMinimumWidth(), 300);
    EXPECT_EQ (limits.getMinimumHeight(), 200);
    EXPECT_EQ (limits.getMaximumWidth(), 1200);
    EXPECT_EQ (limits.getMaximumHeight(), 1000);

    const struct
    {
        // The list includes both limits themselves. At 777 x 333 the content is 757 x 313 at (10,
        // 10) and the resizer's corner is at (757, 313).
        int w, h;
    } sizes[] { { 420, 270 }, { 300, 200 }, { 1200, 1000 }, { 777, 333 } };

    for (const auto& s : sizes)
    {
        container.setSize (s.w, s.h);
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (10, 10, s.w - 20, s.h - 20)) << s.w << " x " << s.h;
        // The resizer covers 20 pixels while the margin is 10, so it overlaps the content's bottom
        // right corner by 10 x 10.
        EXPECT_EQ (container.getResizer().getBounds(), juce::Rectangle<int> (s.w - 20, s.h - 20, 20, 20));
        EXPECT_TRUE (container.getResizer().isVisible());
    }

    // The corner drags through the constrainer.
    juce::Rectangle<int> wanted (0, 0, 5000, 50);
    // The last two flags say that the bottom and right edges are being dragged. 5000 is cut to the
    // largest width, 1200, and 50 is raised to the smallest height, 200.
    container.getConstrainer().checkBounds (wanted, container.getBounds(), {}, false, false, true, true);
    EXPECT_EQ (wanted.getWidth(), 1200);
    EXPECT_EQ (wanted.getHeight(), 200);
}

TEST (PluginContainerFrame, PaintsAGradientFillAndFrameFromTheTheme)
{
    const juce::SharedResourcePointer<MySharedData> shared;
    juce::Component content;
    content.setSize (300, 200);
    PluginContainer container (&content);
    // Hidden so that the snapshot holds only what the container paints itself; the content would
    // otherwise cover the middle.
    content.setVisible (false);

    const auto image = hollowtap::test::ui::snapshot (container);
    const auto background = container.findColour (StyleSheet::backgroundColorId);
    const int w = container.getWidth(), h = container.getHeight();

    // Inside the frame the fill runs from the background colour at the top to its darker, turned
    // version at the bottom.
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (hollowtap::test::ui::pixelAt (image, w / 2, 3), background, 3));
    // The hue turns with the width: the container is 320 wide here, so the turn is 320 / 15000,
    // about 0.02 of the full circle. Brightness falls to three quarters.
    const auto bottom = background.withMultipliedBrightness (0.75f).withRotatedHue ((float) w / 15000.0f);
    // The sample lies a few pixels above the lower edge, to stay inside the frame. The gradient
    // has not quite reached its end there, hence a small tolerance.
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (hollowtap::test::ui::pixelAt (image, w / 2, h - 4), bottom, 4));
    // The corner pixel lies outside the rounded shape, so nothing may be painted there and the
    // snapshot stays transparent.
    EXPECT_EQ (hollowtap::test::ui::pixelAt (image, 0, 0).getAlpha(), 0) << "rounded corners";
}

} // namespace plugin_window_test
