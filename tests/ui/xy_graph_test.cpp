/*
 * Checks how an XY graph turns mouse positions into parameter values, values into a marker, and
 * frequency and gain mappings into labelled grid lines. The tests call the mouse handlers directly
 * with made-up events, then read the parameters, the marker and grid descriptions, or the pixels
 * of a snapshot. TestGraph stands in for a real curve: it paints a flat colour, counts its refresh
 * and information calls, and lets a test choose where the grid falls. The last test covers the XY
 * pad, which has a margin and sliders and can be bound to a processor.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "ui/UiTestSupport.h"
#include "ui/Style.h"
#include "ui/XYControl.h"

namespace xy_graph_test
{

namespace
{
using hollowtap::test::ui::pixelAt;

/** A graph that fills its buffer with one colour and can map every grid value inside itself. */
class TestGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;

    // The strong orange makes a live curve easy to tell from a greyed one by saturation, and the
    // counter shows whether a snapshot rendered anew or reused the last curve.
    void refreshGraph() override
    {
        ++refreshes;
        graphImages[0].clear (graphImages[0].getBounds(), juce::Colours::orange);
    }

    void paintInfo (juce::Graphics&) override { ++infos; }

    // A function in xOf wins over the flag. Otherwise 0 to 20000 Hz spreads evenly from 1 to the
    // width less 1, so at 400 wide 50 Hz lands on 1 + 0.0025 * 398 = 1.995. With the flag off each
    // frequency maps to 0, which the grid takes as outside.
    float getXforF (float f) override
    {
        if (xOf)
            return xOf (f);
        return mapsInside ? 1.0f + f / 20000.0f * ((float) getWidth() - 2.0f) : 0.0f;
    }
    // 0 dB lies at half the height and louder is higher: at 200 high, +24 dB gives 20 and -24 dB
    // gives 180.
    float getYforGain (float g) override { return mapsInside ? (float) getHeight() * (0.5f - g / 60.0f) : 0.0f; }

    int refreshes = 0, infos = 0;
    bool mapsInside = false;
    // Left empty it tests as false, and getXforF falls back to mapsInside.
    std::function<float (float)> xOf;
};

// Builds a single-click event with no modifiers. The press position is p as well, so a drag made
// here carries no distance from its press: handlers have to work from the position alone.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}

// The shared data is declared before the parameters, so it is created first and outlives them. x
// and y serve the tests that link parameters by hand instead of through a processor.
class XYGraphTest : public hollowtap::test::SharedStateTest
{
protected:
    juce::SharedResourcePointer<MySharedData> shared;
    MidiParam x { "X", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam y { "Y", juce::NormalisableRange<float> (0.0f, 1.0f) };
};
} // namespace

TEST_F (XYGraphTest, ATopLeftPressSetsXZeroAndYOneAndDragsBeyondTheEdgesClamp)
{
    hollowtap::test::ScriptedProcessor processor;
    TestGraph graph (&processor, 1, 2); // "Mix" and "Depth"
    graph.setSize (200, 100);
    ASSERT_EQ (graph.getXParam(), processor.getMidiParam (1));
    ASSERT_EQ (graph.getYParam(), processor.getMidiParam (2));

    // Screen y grows downwards while the value grows upwards, so the top edge is Y = 1.
    graph.mouseDown (mouseAt (graph, { 0.0f, 0.0f }));
    EXPECT_EQ (graph.getXParam()->getValue(), 0.0f);
    EXPECT_EQ (graph.getYParam()->getValue(), 1.0f);

    // 150 / 200 = 0.75 across, and 1 - 75 / 100 = 0.25 up.
    graph.mouseDrag (mouseAt (graph, { 150.0f, 75.0f }));
    EXPECT_FLOAT_EQ (graph.getXParam()->getValue(), 0.75f);
    EXPECT_FLOAT_EQ (graph.getYParam()->getValue(), 0.25f);

    graph.mouseDrag (mouseAt (graph, { 500.0f, -40.0f }));
    EXPECT_EQ (graph.getXParam()->getValue(), 1.0f);
    EXPECT_EQ (graph.getYParam()->getValue(), 1.0f);

    graph.mouseDrag (mouseAt (graph, { -30.0f, 400.0f }));
    EXPECT_EQ (graph.getXParam()->getValue(), 0.0f);
    EXPECT_EQ (graph.getYParam()->getValue(), 0.0f);
    graph.mouseUp (mouseAt (graph, { -30.0f, 400.0f }));
}

TEST_F (XYGraphTest, WithoutParametersOrWithOneAxisTheMissingOnesAreSkipped)
{
    hollowtap::test::ScriptedProcessor processor;

    // A valid Y index alone binds nothing: { -1, 2 } leaves both axes null, while { 1, 99 } keeps
    // X and drops the Y that does not exist.
    for (auto indices : { std::pair { -1, -1 }, std::pair { -1, 2 }, std::pair { 1, 99 } })
    {
        TestGraph graph (&processor, indices.first, indices.second);
        EXPECT_EQ (graph.getXParam(), indices.first == 1 ? processor.getMidiParam (1) : nullptr);
        EXPECT_EQ (graph.getYParam(), nullptr);
    }

    // x is not linked yet, so its 0.5 must survive a press on the unbound graph.
    TestGraph graph (nullptr, -1, -1);
    graph.setSize (200, 100);
    x.updateValue (0.5f, false, 0.0);
    graph.mouseDown (mouseAt (graph, { 20.0f, 20.0f }));
    EXPECT_FALSE (graph.getMarkers().shown);
    EXPECT_EQ (x.getValue(), 0.5f);

    graph.linkXY (&x, nullptr);
    graph.mouseDown (mouseAt (graph, { 20.0f, 20.0f }));
    graph.mouseDrag (mouseAt (graph, { 40.0f, 20.0f }));
    graph.mouseUp (mouseAt (graph, { 40.0f, 20.0f }));
    // The last drag decides: 40 / 200 = 0.2.
    EXPECT_FLOAT_EQ (x.getValue(), 0.2f);
    EXPECT_FALSE (graph.getMarkers().shown);
    // Nothing is asserted on the picture; painting simply has to get through with one axis
    // missing.
    hollowtap::test::ui::snapshot (graph);

    graph.linkXY (&x, &y);
    EXPECT_TRUE (graph.getMarkers().shown);
}

TEST_F (XYGraphTest, AMarkerSitsAtTheValuesAndModulationGreysItAndAddsAJoinedSecondOne)
{
    TestGraph graph (nullptr, -1, -1);
    graph.setSize (200, 100);
    graph.linkXY (&x, &y);
    x.updateValue (0.25f, false, 0.0);
    y.updateValue (0.75f, false, 0.0);

    auto m = graph.getMarkers();
    ASSERT_TRUE (m.shown);
    EXPECT_FALSE (m.modulated);
    // 0.25 * 200 = 50 across, and (1 - 0.75) * 100 = 25 down.
    EXPECT_EQ (m.position, juce::Point<float> (50.0f, 25.0f));
    EXPECT_EQ (m.colour, graph.findColour (StyleSheet::accentColorId));

    const auto image = hollowtap::test::ui::snapshot (graph);
    // The curve is one flat colour and the grid is empty here, so a difference between these two
    // points comes from the marker.
    EXPECT_NE (pixelAt (image, 50, 25), pixelAt (image, 150, 75)) << "the marker is drawn over the curve";

    // A modulator acts on X: the marker turns grey, the modulated one sits 0.05 of the width away
    // (10 pixels: not joined), then 0.2 away (40 pixels: joined).
    x.getParam()->setModScalar (0, 0.5f);
    x.setModColour (juce::Colours::red);
    y.setModColour (juce::Colours::blue);

    for (auto [offset, joined] : { std::pair { 0.05f, false }, std::pair { 0.2f, true } })
    {
        // The call adds to the present modulation, so the difference is passed to arrive at offset
        // itself: the second round adds 0.2 - 0.05 = 0.15.
        x.getParam()->addModValue (offset - x.getParam()->getModValue());
        x.getParam()->commitVisualModulation (0);
        m = graph.getMarkers();
        ASSERT_TRUE (m.modulated);
        EXPECT_EQ (m.colour.getSaturation(), 0.0f);
        // Offsets of 0.05 and 0.2 put the modulated marker at 60 and 90, while y stays at 25
        // because only X is modulated.
        EXPECT_NEAR (m.modulatedPosition.x, 50.0f + offset * 200.0f, 1.0e-3f);
        EXPECT_EQ (m.modulatedPosition.y, 25.0f);
        EXPECT_EQ (m.joined, joined) << offset;
        // Both axes' colours go into the mix, half and half, even though Y has no modulation.
        EXPECT_EQ (m.modulationColour, juce::Colours::red.interpolatedWith (juce::Colours::blue, 0.5f).withMultipliedAlpha (0.33f));
    }

    // A graph narrower than 10 pixels shows no marker.
    graph.setSize (9, 100);
    EXPECT_FALSE (graph.getMarkers().shown);
}

TEST_F (XYGraphTest, TheGridLabelsFrequenciesAndGainsOnlyWhereTheSubclassMapsThem)
{
    TestGraph graph (nullptr, -1, -1);
    graph.setSize (400, 200);
    EXPECT_TRUE (graph.getGridLines().isEmpty()) << "the default mappings put nothing inside";

    // The grid is worked out when asked for, so setting the flag is enough and no resize is
    // needed.
    graph.mapsInside = true;
    juce::StringArray vertical, horizontal;

    for (const auto& line : graph.getGridLines())
        (line.vertical ? vertical : horizontal).add (line.label);

    EXPECT_EQ (vertical, juce::StringArray ({ "50", "200", "500", "1k", "2k", "5k", "10k", "15k" }));
    EXPECT_EQ (horizontal, juce::StringArray ({ "-24", "-18", "-12", "-6", "0", "6", "12", "18", "24" }));

    // Clear of the canvas's faded border: 3 % of the shorter side.
    const int inset = 6;
    const auto first = graph.getGridLines().getFirst();
    // 1.995 + 2 is cut to 3, and the top is 200 - 14 - 6 = 180.
    EXPECT_EQ (first.labelBounds, juce::Rectangle<int> ((int) (graph.getXforF (50.0f) + 2.0f), 200 - 14 - inset, 40, 12));
    // The eight frequency lines come first, then the gains from -24 upwards, so index 12 is the
    // fifth gain, 0 dB.
    const auto zero = graph.getGridLines()[8 + 4];
    EXPECT_EQ (zero.position, 100);
    EXPECT_EQ (zero.labelBounds, juce::Rectangle<int> (inset, 86, 18, 12));
}

TEST_F (XYGraphTest, AFrequencyLabelStaysRightOfItsLineUnlessItsTextWouldRunIntoTheRightBorder)
{
    TestGraph graph (nullptr, -1, -1);
    graph.setSize (400, 200);
    graph.mapsInside = true;

    // 10 kHz just short of the faded border (6 pixels): its text cannot fit there; 15 kHz 30
    // pixels in: "15k" fits, though its 40-pixel box would not.
    graph.xOf = [] (float f) { return f == 10000.0f ? 386.0f : f == 15000.0f ? 364.0f : f / 100.0f; };
    // These two asserts guard the premise of the test: from 2 pixels right of its line, "15k" must
    // end before 394 and "10k" must pass it. With a font that breaks this, the boxes expected
    // below would mean nothing.
    const auto font = themeFont (12.0f);
    ASSERT_LT (366.0f + font.getStringWidthFloat ("15k"), 394.0f);
    ASSERT_GT (388.0f + font.getStringWidthFloat ("10k"), 394.0f);

    // Keyed by label, so the checks do not depend on the order of the lines.
    std::map<juce::String, juce::Rectangle<int>> boxes;
    for (const auto& line : graph.getGridLines())
        if (line.vertical)
            boxes[line.label] = line.labelBounds;

    EXPECT_EQ (boxes["15k"], juce::Rectangle<int> (366, 180, 40, 12)) << "where it is by rule: (x + 2, h - 14 - 6)";
    EXPECT_EQ (boxes["10k"], juce::Rectangle<int> (386 - 2 - 40, 180, 40, 12)) << "left of its line";
    EXPECT_EQ (boxes["5k"], juce::Rectangle<int> (52, 180, 40, 12));
}

TEST_F (XYGraphTest, NoOverlayWhileNotShowingOrBelowFiftyByFiftyAndTheBuffersFollowTheSize)
{
    if (! hollowtap::test::ui::displayAvailable())
        GTEST_SKIP() << "no display";

    TestGraph graph (nullptr, -1, -1);
    // Before the first setSize the buffers already have a size of their own.
    EXPECT_EQ (graph.graphImages[0].getBounds(), juce::Rectangle<int> (600, 600));

    graph.setSize (50, 50);
    EXPECT_EQ (graph.graphImages[1].getBounds(), juce::Rectangle<int> (50, 50));

    // Off screen: neither the information nor the shine.
    juce::Image image (juce::Image::ARGB, 50, 50, true);
    {
        juce::Graphics g (image);
        // Called directly on a clear image, so anything the overlay drew would leave a visible
        // pixel.
        graph.paintOverChildren (g);
    }
    EXPECT_EQ (graph.infos, 0);
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (image));
    EXPECT_EQ (pixelAt (image, 25, 25).getAlpha(), 0);

    graph.addToDesktop (0);
    graph.setVisible (true);
    ASSERT_TRUE (graph.isShowing());

    // One side under 50 is enough to drop the overlay, though the other is 80; exactly 50 by 50
    // below brings it back.
    graph.setSize (49, 80);
    hollowtap::test::ui::snapshot (graph);
    EXPECT_EQ (graph.infos, 0);

    graph.setSize (50, 50);
    hollowtap::test::ui::snapshot (graph);
    EXPECT_EQ (graph.infos, 1);

    graph.showInfo = false;
    hollowtap::test::ui::snapshot (graph);
    EXPECT_EQ (graph.infos, 1);
}

TEST_F (XYGraphTest, TheEnableParameterAtZeroGreysTheLastCurveAndHidesTheMarkers)
{
    hollowtap::test::ScriptedProcessor processor;
    TestGraph graph (&processor, 1, 2);
    graph.setSize (100, 100);
    processor.getMidiParam (1)->updateValue (1.0f, false, 0.0);
    processor.getMidiParam (2)->updateValue (1.0f, false, 0.0); // the marker sits in the top right corner
    EXPECT_TRUE (graph.isLive());

    auto image = hollowtap::test::ui::snapshot (graph);
    EXPECT_EQ (graph.refreshes, 1);
    const auto live = pixelAt (image, 50, 50);
    EXPECT_GT (live.getSaturation(), 0.5f);

    processor.getEnabledParam().setParamValue (0.0f);
    EXPECT_FALSE (graph.isLive());
    // The old curve is still painted, only without its colour, so the centre pixel loses
    // saturation and the refresh count stands still.
    image = hollowtap::test::ui::snapshot (graph);
    EXPECT_EQ (graph.refreshes, 1) << "nothing is rendered while switched off";
    EXPECT_LT (pixelAt (image, 50, 50).getSaturation(), 0.05f);

    processor.getEnabledParam().setParamValue (1.0f);
    hollowtap::test::ui::snapshot (graph);
    EXPECT_EQ (graph.refreshes, 2);

    // The component's own enabled state counts too, even with the parameter at 1.
    graph.setEnabled (false);
    EXPECT_FALSE (graph.isLive());
}

TEST_F (XYGraphTest, ThePadMapsPositionsWithItsMarginAndBindsAProcessorsFirstTwoParameters)
{
    XY pad;
    pad.setSize (220, 100);
    EXPECT_EQ (pad.getXParam()->getName (10), "X");

    EXPECT_EQ (pad.valueForPosition ({ 20.0f, 100.0f }), juce::Point<float> (0.0f, 0.0f));
    // The expected values fit (130 - 20) / 220 = 0.5 and 1 - 25 / 100 = 0.75; the next line shows
    // positions outside being clamped to 1.
    EXPECT_EQ (pad.valueForPosition ({ 130.0f, 25.0f }), juce::Point<float> (0.5f, 0.75f));
    EXPECT_EQ (pad.valueForPosition ({ 500.0f, -5.0f }), juce::Point<float> (1.0f, 1.0f));
    EXPECT_EQ (pad.getYSlider().getBounds(), juce::Rectangle<int> (5, 5, 10, 85));
    EXPECT_EQ (pad.getXSlider().getBounds(), juce::Rectangle<int> (15, 85, 200, 10));

    hollowtap::test::ScriptedProcessor processor;
    EffectsReferencer::Ptr ref (new EffectsReferencer (&processor));
    pad.setFXRef (ref.get());
    EXPECT_EQ (pad.getXParam(), processor.getMidiParam (0));
    EXPECT_EQ (pad.getYParam(), processor.getMidiParam (1));
    EXPECT_EQ (pad.getName(), "Scripted");

    // Takes a position, not values: the same point as above gives Y = 0.75.
    pad.setXY (130.0f, 25.0f);
    EXPECT_FLOAT_EQ (processor.getMidiParam (1)->getValue(), 0.75f);
    // The pad was declared first and is destroyed last, so it is unbound here before the processor
    // whose parameters it shows goes away.
    pad.setFXRef (nullptr);
}

} // namespace xy_graph_test
