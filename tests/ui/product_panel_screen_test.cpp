// The product panel as the X server shows it: what its window holds once a toggle has shown a part
// of the panel, without any later repaint of the whole.

#include <gtest/gtest.h>

#include "core/shared_state_fixture.h"
#include "engine/Hollowtap.h"
#include "panels/HollowtapUI.h"
#include "support/MessagePump.h"
#include "support/ScreenPixels.h"
#include "ui/UiTestSupport.h"

namespace product_panel_screen_test
{

using namespace hollowtap::test;

namespace
{
/** A window around the panel that records each area painted: a clear layer over the panel, which
    every repaint of the panel paints too (the panel is opaque: nothing under it is painted). */
class RecordingWindow : public juce::Component
{
public:
    explicit RecordingWindow (juce::Component* panelToOwn) : panel (panelToOwn)
    {
        setSize (panel->getWidth(), panel->getHeight());
        addAndMakeVisible (*panel);
        layer.setBounds (getLocalBounds());
        layer.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (layer);
        setTopLeftPosition (60, 60);
        addToDesktop (0);
        setVisible (true);
    }

    ~RecordingWindow() override
    {
        panel.reset();
        removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    std::vector<juce::Rectangle<int>> painted;
    std::unique_ptr<juce::Component> panel;

private:
    struct Layer : juce::Component
    {
        explicit Layer (std::vector<juce::Rectangle<int>>& r) : recorded (r) {}
        void paint (juce::Graphics& g) override { recorded.push_back (g.getClipBounds()); }
        std::vector<juce::Rectangle<int>>& recorded;
    } layer { painted };
};

std::vector<std::uint32_t> pixelsOf (juce::Rectangle<int> r)
{
    return readScreenPixels (r.getX(), r.getY(), r.getWidth(), r.getHeight());
}
} // namespace

class ProductPanelOnScreen : public SharedStateTest
{
};

TEST_F (ProductPanelOnScreen, TheGainCaptionShowsAsSoonAsTheControlsDo)
{
    if (! ui::displayAvailable())
        GTEST_SKIP() << "no display";

    HollowtapProcessor processor;
    RecordingWindow window (processor.createNativeUI());
    auto& panel = dynamic_cast<HollowtapUI&> (*window.panel);
    ASSERT_FALSE (panel.getMeter().isVisible());
    ASSERT_TRUE (ui::settlePaints (window.painted, window.getLocalBounds()));

    // The word, centred above where the meter stands once shown (the layout places it hidden too).
    const auto onScreen = [&] (juce::Rectangle<int> r) { return window.getLocalArea (&panel, r) + window.getScreenPosition(); };
    const auto word = onScreen (panel.gainCaptionBounds().withSizeKeepingCentre (40, 16));
    const auto meter = onScreen (panel.getMeter().getBounds());

    const auto before = pixelsOf (word);
    const auto meterBefore = pixelsOf (meter);
    ASSERT_FALSE (before.empty());

    // The user clicks "Show Controls": the meter appears, and the caption with it.
    panel.getControlsToggle().setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (panel.getMeter().isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return countDifferentPixels (pixelsOf (meter), meterBefore) > 0; }, eventCeilingMs))
        << "the meter shows";
    EXPECT_GT (countDifferentPixels (pixelsOf (word), before), 20) << "the caption is drawn with it";
}

} // namespace product_panel_screen_test
