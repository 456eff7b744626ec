#include <gtest/gtest.h>

#include "ui/DisplayArea.h"

#include <limits>

#include "core/InternalPluginTestSupport.h"
#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Layout.h"
#include "modulation_ui/ModMixer.h"
#include "support/FakePointer.h"
#include "support/MessagePump.h"
#include "ui/ML_Slider.h"
#include "ui/ParamMenus.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace slider_desktop_test
{

using hollowtap::test::pumpMessages;
using hollowtap::test::pumpUntil;

namespace
{
template <typename Type>
void collect (juce::Component& c, std::vector<Type*>& found)
{
    if (auto* t = dynamic_cast<Type*> (&c))
        found.push_back (t);
    for (auto* child : c.getChildren())
        collect (*child, found);
}

/** Every component of the type on the desktop, window by window, in child order. */
template <typename Type>
std::vector<Type*> findOnDesktop()
{
    std::vector<Type*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i))
            collect (*c, found);
    return found;
}

/** The program's style sheet, noting every plain menu row it draws. */
struct RecordingSheet : StyleSheet
{
    void drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool highlighted,
                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options) override
    {
        const auto row = item.text + (item.subMenu != nullptr ? " >" : "");
        if (! rows.contains (row))
            rows.add (row);
        StyleSheet::drawPopupMenuItemWithOptions (g, area, highlighted, item, options);
    }

    juce::StringArray rows;
};

/** A processor's editor layout on the desktop with one slider for the processor's "Depth". */
struct SliderMenuOnDesktop : hollowtap::test::SharedStateTest
{
    void SetUp() override
    {
        if (! hollowtap::test::ui::displayAvailable() || ! pointer.isAvailable())
            GTEST_SKIP() << "no display";

        previousLookAndFeel = &juce::LookAndFeel::getDefaultLookAndFeel();
        sheet.buildColors (StyleSheet::defaultBaseColour());
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);

        processor = std::make_unique<hollowtap::test::ScriptedProcessor>();
        depth = processor->getParameterByName ("Depth");
        ASSERT_NE (depth, nullptr);

        auto* panel = new juce::Component();
        layout = std::make_unique<AP_Layout> (panel, processor.get());
        slider = std::make_unique<ML_Slider> (depth);
        panel->addAndMakeVisible (*slider);
        slider->setBounds (100, 60, 60, 60);

        layout->setBounds (200, 200, 400, 300);
        layout->addToDesktop (0);
        layout->setVisible (true);
        ASSERT_TRUE (pumpUntil ([this] { return layout->isShowing() && layout->getPeer() != nullptr; }, hollowtap::test::eventCeilingMs));
        ASSERT_TRUE (hollowtap::test::ui::waitUntilMapped (*layout));
        pumpMessages (400); // its first exposures (fixed: nothing tells when the window manager has sent its last)
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        for (auto* mixer : findOnDesktop<ModMixer>())
            delete mixer;
        hollowtap::test::drainPostedMessages();

        slider.reset();
        if (layout != nullptr)
            layout->removeFromDesktop();
        layout.reset();
        processor.reset();
        if (previousLookAndFeel != nullptr)
            juce::LookAndFeel::setDefaultLookAndFeel (previousLookAndFeel);
        hollowtap::test::SharedStateTest::TearDown();
    }

    void click (juce::Point<int> where, int button)
    {
        pointer.moveTo (where.x, where.y);
        ASSERT_TRUE (pumpUntil ([&] { return juce::Desktop::getMousePosition() == where; }, hollowtap::test::eventCeilingMs));
        pressSeen (button);
        pumpMessages (60);
        releaseSeen (button);
    }

    /** Presses a button and waits until the framework has taken the press in: on a loaded machine
        the press and the release could otherwise reach it in one pass, and a menu that reads the
        buttons on its timer would never see the button held. */
    void pressSeen (int button)
    {
        pointer.press (button);
        ASSERT_TRUE (pumpUntil ([] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); },
                                hollowtap::test::eventCeilingMs));
    }

    void releaseSeen (int button)
    {
        pointer.release (button);
        ASSERT_TRUE (pumpUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); },
                                hollowtap::test::eventCeilingMs));
    }

    ModMixer* waitForMixer()
    {
        pumpUntil ([] { return ! findOnDesktop<ModMixer>().empty(); }, hollowtap::test::eventCeilingMs);
        const auto mixers = findOnDesktop<ModMixer>();
        return mixers.empty() ? nullptr : mixers.front();
    }

    hollowtap::test::FakePointer pointer;
    juce::SharedResourcePointer<MySharedData> shared;
    juce::LookAndFeel* previousLookAndFeel = nullptr;
    RecordingSheet sheet;
    std::unique_ptr<hollowtap::test::ScriptedProcessor> processor;
    MidiParam* depth = nullptr;
    std::unique_ptr<AP_Layout> layout;
    std::unique_ptr<ML_Slider> slider;
};
} // namespace

TEST_F (SliderMenuOnDesktop, aRightClickOpensTheMenuAndMixModsPutsTheMixerBesideTheSlider)
{
    click (slider->getScreenBounds().getCentre(), 3);
    ASSERT_TRUE (pumpUntil ([] { return findOnDesktop<CustomMenuItem>().size() == 2; }, hollowtap::test::eventCeilingMs)) << "no menu";
    ASSERT_TRUE (pumpUntil ([this] { return sheet.rows.contains ("Midi Learn >"); }, hollowtap::test::eventCeilingMs));
    // The other rows are the program's own components. The learn submenu's rows may be drawn too
    // when the pointer rests on its row long enough for it to open.
    EXPECT_FALSE (sheet.rows.contains ("Mix Mods") || sheet.rows.contains ("Mods") || sheet.rows.contains ("Invert"))
        << sheet.rows.joinIntoString (", ");
    EXPECT_EQ (shared->focusedParam.get(), depth);
    EXPECT_FALSE (depth->isGesturing()); // a right click opens no gesture

    const auto rows = findOnDesktop<CustomMenuItem>();
    ASSERT_NE (rows[0]->getItem(), nullptr);
    EXPECT_EQ (rows[0]->getItem()->itemID, 11);
    EXPECT_EQ (rows[0]->getText(), "Mix Mods");
    EXPECT_EQ (rows[0]->getItem()->text, "Mods");
    EXPECT_EQ (rows[1]->getItem()->itemID, 12);
    EXPECT_EQ (rows[1]->getText(), "Invert");

    // The menu ignores a release in its first quarter second and reads the buttons on its own timer:
    // point at the row until the menu highlights it, then hold the button long enough to be seen.
    pumpMessages (300);
    juce::Component::SafePointer<CustomMenuItem> mixRow (rows[0]);
    const auto target = rows[0]->getScreenBounds().getCentre();
    pointer.moveTo (target.x, target.y);
    ASSERT_TRUE (pumpUntil ([&] { return mixRow != nullptr && mixRow->isItemHighlighted(); }, hollowtap::test::eventCeilingMs));
    // The menu reads the buttons on its own timer, which a loaded machine may run late enough to miss
    // a click: while the menu stays up with nothing opened, click again, holding a little longer.
    for (int attempt = 1; attempt <= 4; ++attempt)
    {
        pressSeen (1);
        pumpMessages (250 * attempt); // fixed: held across the menu's own polls of the buttons, which announce nothing
        releaseSeen (1);

        if (pumpUntil ([&] { return ! findOnDesktop<ModMixer>().empty() || mixRow == nullptr; }, 5000))
            break;
    }

    auto* mixer = waitForMixer();
    ASSERT_NE (mixer, nullptr) << "result 11 opened nothing";
    const auto under = slider->getScreenBounds();
    EXPECT_EQ (mixer->getScreenBounds().getTopLeft(),
               modMixerPosition (under, { 40, 150 }, false, {}, monitorAreaFor (*slider))); // one slot
    EXPECT_FALSE (mixer->getScreenBounds().intersects (under));
    EXPECT_EQ (mixer->getParameterIndex(), processor->getNumParams() - 1);
    EXPECT_TRUE (mixer->isOnDesktop());
    EXPECT_TRUE ((mixer->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0);

    // Losing the keyboard focus closes it, once the focus change is over.
    juce::Component::SafePointer<ModMixer> alive (mixer);
    layout->setWantsKeyboardFocus (true);
    ASSERT_TRUE (hollowtap::test::ui::focusWhenItsWindowCan (*mixer));
    layout->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return alive == nullptr; }, hollowtap::test::eventCeilingMs));
}

TEST_F (SliderMenuOnDesktop, theGenericMenuPutsTheMixerAtTheMouseAndNothingOpensOutsideALayout)
{
    const juce::Point<int> mouse { 310, 330 };
    pointer.moveTo (mouse.x, mouse.y);
    ASSERT_TRUE (pumpUntil ([&] { return juce::Desktop::getMousePosition() == mouse; }, hollowtap::test::eventCeilingMs));

    midiParamMenuCallback (11, depth, slider.get());
    auto* mixer = waitForMixer();
    ASSERT_NE (mixer, nullptr);
    EXPECT_EQ (mixer->getScreenPosition(), mouse.translated (0, 2));
    delete mixer;

    // A parameter the processor does not list, a slider outside any layout, no component at all.
    MidiParam stranger ("Stranger", { 0.0f, 1.0f });
    midiParamMenuCallback (11, &stranger, slider.get());

    juce::Component plainWindow;
    ML_Slider outside (depth);
    plainWindow.addAndMakeVisible (outside);
    outside.setBounds (0, 0, 60, 60);
    plainWindow.setBounds (700, 200, 100, 100);
    plainWindow.addToDesktop (0);
    plainWindow.setVisible (true);
    ML_Slider::myMenuCallback (11, &outside);
    midiParamMenuCallback (11, depth, &outside);
    midiParamMenuCallback (11, depth, nullptr);

    pumpMessages (200); // a fixed spell, as the point is that no mixer opens
    EXPECT_TRUE (findOnDesktop<ModMixer>().empty());
    plainWindow.removeFromDesktop();
}

TEST_F (SliderMenuOnDesktop, aDragHidesThePointerAndTheReleaseBringsItBackWhereThePressWas)
{
    const auto start = slider->getScreenBounds().getCentre();
    depth->updateValue (0.5f, false, 0.0);

    pointer.moveTo (start.x, start.y);
    ASSERT_TRUE (pumpUntil ([&] { return juce::Desktop::getMousePosition() == start; }, hollowtap::test::eventCeilingMs));

    // On a loaded machine the window may not take a press that comes right after it was mapped: while
    // no gesture began, release and press again.
    bool gesturing = false;

    for (int attempt = 0; attempt < 6 && ! gesturing; ++attempt)
    {
        if (attempt > 0)
        {
            pointer.release (1);
            pumpUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }, 5000);
        }

        pointer.press (1);
        gesturing = pumpUntil ([this] { return depth->isGesturing(); }, 10000);
    }

    ASSERT_TRUE (gesturing);
    for (int step = 1; step <= 6; ++step)
    {
        pointer.moveTo (start.x, start.y - 5 * step);
        pumpMessages (30);
    }
    ASSERT_TRUE (pumpUntil ([this] { return depth->getValue() > 0.55f; }, hollowtap::test::eventCeilingMs));
    EXPECT_EQ (slider->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));

    pointer.release (1);
    ASSERT_TRUE (pumpUntil ([this] { return ! depth->isGesturing(); }, hollowtap::test::eventCeilingMs));
    EXPECT_TRUE (pumpUntil ([&] { return juce::Desktop::getMousePosition() == start; }, hollowtap::test::eventCeilingMs))
        << juce::Desktop::getMousePosition().toString();
    EXPECT_EQ (slider->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_NEAR (depth->getValue(), 0.6f, 0.02f); // 30 pixels up over 300
}

//==============================================================================
namespace
{
/** A slider that counts its paints. */
struct PaintCountingSlider : ML_Slider
{
    using ML_Slider::ML_Slider;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        ML_Slider::paint (g);
    }
    int paints = 0;
};

/** A box beside the slider whose repaint marks the end of a paint pass. */
struct PaintMarker : juce::Component
{
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

using SliderRepaintOnDesktop = hollowtap::test::SharedStateTest;
} // namespace

TEST_F (SliderRepaintOnDesktop, aHostWriteRepaintsTheSliderOnceAndAValueThatIsNotANumberDoesNotRepaintForEver)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "no display";

    juce::SharedResourcePointer<MySharedData> shared;
    MidiParam param ("Decay", juce::NormalisableRange<float> (0.0f, 10.0f));
    juce::Component window;
    PaintCountingSlider slider (&param);
    PaintMarker marker;
    window.addAndMakeVisible (slider);
    window.addAndMakeVisible (marker);
    slider.setBounds (0, 0, 80, 80);
    marker.setBounds (120, 0, 40, 40);
    window.setBounds (100, 100, 200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return slider.paints > 0 && marker.paints > 0; }, hollowtap::test::eventCeilingMs));

    // The slider's repaint check and the marker's repaint, asked together, are painted in one pass:
    // once the marker has painted, so has the slider if it asked.
    const auto paintsAfterACheck = [&]
    {
        const int before = slider.paints, markerBefore = marker.paints;
        slider.timerCallback();
        marker.repaint();
        EXPECT_TRUE (pumpUntil ([&] { return marker.paints > markerBefore; }, hollowtap::test::eventCeilingMs));
        return slider.paints - before;
    };

    // The window manager's first exposures may still repaint everything: a pass without the slider
    // shows the window has settled, and that an unchanged value asks for no paint.
    bool settled = false;
    for (int i = 0; i < 20 && ! settled; ++i)
        settled = paintsAfterACheck() == 0;
    ASSERT_TRUE (settled) << "nothing moved, yet the slider kept painting";

    // A late exposure from the window manager may still repaint the whole window once: what must
    // not happen is a paint at every check, so the slider rests again within two checks.
    const auto restsAgain = [&] { return paintsAfterACheck() == 0 || paintsAfterACheck() == 0; };

    param.getParam()->setNormalisedValue (0.7f); // a host's write tells no one
    EXPECT_GE (paintsAfterACheck(), 1) << "the host's value shows";
    EXPECT_TRUE (restsAgain()) << "and is painted once";

    param.getParam()->setNormalisedValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_GE (paintsAfterACheck(), 1) << "the change to a value that draws nothing";
    EXPECT_TRUE (restsAgain()) << "is painted once, not at every check";

    window.removeFromDesktop();
}

} // namespace slider_desktop_test
