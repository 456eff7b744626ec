// The breakpoint curve: evaluation against the segment formulas, its scene format (and untrusted
// scenes), the display path, and evaluation while another thread edits.

#include <gtest/gtest.h>

#include "engine/modulation/Curve.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace curve_test
{

namespace
{
using Node = Curve::ControlNode;

// The type and control belong to the segment that starts at the node, so on the last node of a
// list they have no segment to shape. The members curve_x and active keep their defaults.
Node node (float x, float y, int type = Curve::quadratic, float curveY = 0.5f)
{
    Node n;
    n.x = x;
    n.y = y;
    n.curveType = type;
    n.curve_y = curveY;
    return n;
}

/** A curve holding exactly the given nodes. */
void setNodes (Curve& c, const std::vector<Node>& nodes)
{
    // Goes through loadScene, so the nodes take the same route as saved ones. The list must not be
    // empty: a numPts of 0 keeps the count the curve already has.
    juce::ValueTree scene ("curve");
    scene.setProperty ("numPts", (int) nodes.size(), nullptr);
    int i = 0;

    for (const auto& n : nodes)
        scene.appendChild (juce::ValueTree ("pt" + juce::String (i++),
                                            { { "x", n.x }, { "y", n.y }, { "active", n.active },
                                              { "curve_x", n.curve_x }, { "curve_y", n.curve_y },
                                              { "curveType", n.curveType } }),
                           nullptr);
    c.loadScene (scene);
}

// Returns the names in the order they are stored, so that a comparison checks the order of the
// keys as well as their presence.
std::vector<juce::String> propertyNames (const juce::ValueTree& t)
{
    std::vector<juce::String> names;
    for (int i = 0; i < t.getNumProperties(); ++i)
        names.push_back (t.getPropertyName (i).toString());
    return names;
}
} // namespace

TEST (Curve, SegmentsFollowTheirShapeFormulasAndTheEndsHoldTheirValues)
{
    struct Row
    {
        const char* what;
        std::vector<Node> nodes;
        std::function<float (float)> expected; // over x in -0.5 .. 1.5
    };

    const auto clamp01 = [] (float x) { return juce::jlimit (0.0f, 1.0f, x); };

    // The control rows fit 2t(1 - t)c + t * t for a control c. At t = 0.5 a control of 0 gives
    // 0.25 and a control of 1 gives 0.75, while 0.5 gives the straight line.
    const Row rows[] {
        { "a new curve is the identity on 0..1", {}, [=] (float x) { return clamp01 (x); } },
        { "control 0 is t squared", { node (0, 0, 1, 0.0f), node (1, 1) }, [=] (float x) { auto t = clamp01 (x); return t * t; } },
        { "control 1 is 2t - t squared", { node (0, 0, 1, 1.0f), node (1, 1) }, [=] (float x) { auto t = clamp01 (x); return 2 * t - t * t; } },
        { "a straight segment is linear", { node (0.25f, 0.8f, 0), node (0.75f, 0.2f) },
          [=] (float x) { auto t = clamp01 ((x - 0.25f) / 0.5f); return 0.8f - 0.6f * t; } },
        { "a quadratic segment scales onto its own span", { node (0.2f, 0.4f, 1, 0.0f), node (0.6f, 0.8f) },
          [=] (float x) { auto t = clamp01 ((x - 0.2f) / 0.4f); return 0.4f + 0.4f * t * t; } },
        { "any other type is 1 inside the segment", { node (0.1f, 0.3f, 2), node (0.9f, 0.6f) },
          [] (float x) { return x <= 0.1f ? 0.3f : (x >= 0.9f ? 0.6f : 1.0f); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Curve c;
        // An empty list stands for a curve that has had nothing loaded into it, the first row.
        if (! row.nodes.empty())
            setNodes (c, row.nodes);

        // Takes 201 positions 0.01 apart from -0.5 to 1.5, so the held values before the first
        // node and after the last are checked too.
        for (int i = 0; i <= 200; ++i)
        {
            const float x = -0.5f + (float) i / 100.0f;
            ASSERT_NEAR (c.getValueAt (x), row.expected (x), 2.0e-6f) << x;
        }
    }
}

TEST (Curve, RememberingAPositionMovesTheReadPositionAndNaNReadsAsTheStart)
{
    Curve c;
    EXPECT_EQ (c.getReadPosition(), 0.0f);
    c.getValueAt (0.3f);
    EXPECT_EQ (c.getReadPosition(), 0.0f) << "without remember nothing moves";
    c.getValueAt (0.7f, true);
    EXPECT_EQ (c.getReadPosition(), 0.7f);

    // NaN compares false with everything, so it needs a defined result: the value at the start, 0
    // on a new curve.
    EXPECT_EQ (c.getValueAt (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST (Curve, TheDerivativeIsTheNormalisedSegmentSlopeSignedByItsDirection)
{
    Curve c;
    // The segments are a rising quadratic, a falling straight line, a falling quadratic with
    // control 1 and a rising one of another type, so each shape and both directions occur.
    setNodes (c, { node (0, 0, 1, 0.0f), node (0.5f, 1, 0), node (0.75f, 0.2f, 1, 1.0f), node (0.8f, 0.1f, 5), node (1, 1) });

    EXPECT_EQ (c.getDerivativeAt (-1.0f), 0.0f);
    EXPECT_EQ (c.getDerivativeAt (0.0f), 0.0f);
    EXPECT_EQ (c.getDerivativeAt (1.0f), 0.0f);
    // The slope is taken over t and ignores the segment's width and height. Here t is 0.5 and 2t
    // gives 1, though the curve really climbs at 2 per unit of x; the straight segment gives -1
    // and not -3.2.
    EXPECT_NEAR (c.getDerivativeAt (0.25f), 1.0f, 1e-6f) << "2t at t 0.5";
    EXPECT_NEAR (c.getDerivativeAt (0.6f), -1.0f, 1e-6f) << "a falling straight segment";
    // The position is (0.76 - 0.75) / 0.05 = 0.2, so the formula gives 0.4 + 2 - 0.8 = 1.6,
    // negative because the segment falls.
    EXPECT_NEAR (c.getDerivativeAt (0.76f), -(2.0f * 0.2f + 2.0f - 4.0f * 0.2f), 1e-5f) << "falling, control 1, t 0.2";
    EXPECT_EQ (c.getDerivativeAt (0.9f), 1.0f) << "another type";
}

TEST (Curve, LoadingMoreNodesThanItHoldsAddsDefaultNodesAndCreatesTheirChildrenEmpty)
{
    Curve c;
    juce::ValueTree scene ("curve");
    c.saveScene (scene);
    // Claims a third node while the scene has children for two, which makes loadScene supply the
    // missing one.
    scene.setProperty ("numPts", 3, nullptr);
    ASSERT_FALSE (scene.getChildWithName ("pt2").isValid());

    c.loadScene (scene);

    ASSERT_EQ (c.getNumNodes(), 3);
    const auto middle = c.getNode (1); // sorted between the two ends
    EXPECT_EQ (middle.x, 0.5f);
    EXPECT_EQ (middle.y, 0.5f);
    EXPECT_EQ (middle.curve_x, 0.5f);
    EXPECT_EQ (middle.curve_y, 0.5f);
    EXPECT_EQ (middle.curveType, Curve::quadratic);
    EXPECT_FALSE (middle.active);

    const auto created = scene.getChildWithName ("pt2");
    ASSERT_TRUE (created.isValid());
    // The node gets default values in the curve, but the child made for it in the scene is left
    // without properties.
    EXPECT_EQ (created.getNumProperties(), 0);

    // Loading fewer trims from the end.
    scene.setProperty ("numPts", 1, nullptr);
    c.loadScene (scene);
    EXPECT_EQ (c.getNumNodes(), 1);
    EXPECT_EQ (c.getValueAt (0.3f), 0.0f);
}

TEST (Curve, SavingLeavesOnlyThePointChildrenWithTheirSixKeysInOrderAndRoundTrips)
{
    Curve source;
    setNodes (source, { node (0.1f, 0.9f, 0), node (0.4f, 0.2f, 1, 0.1f), node (0.9f, 0.7f, 2) });

    juce::ValueTree scene ("curve");
    // Neither an unrelated child nor a point beyond the current count may survive the save.
    scene.appendChild (juce::ValueTree ("stale"), nullptr);
    scene.appendChild (juce::ValueTree ("pt7"), nullptr);
    source.saveScene (scene);

    EXPECT_EQ ((int) scene["numPts"], 3);
    ASSERT_EQ (scene.getNumChildren(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (scene.getChild (i).getType().toString(), "pt" + juce::String (i));
        EXPECT_EQ (propertyNames (scene.getChild (i)),
                   (std::vector<juce::String> { "x", "y", "active", "curve_x", "curve_y", "curveType" }));
    }

    Curve copy;
    copy.loadScene (scene);
    // Exact equality is fair here: a float stored as a double and read back does not change.
    for (float x = -0.2f; x <= 1.2f; x += 0.01f)
        ASSERT_EQ (copy.getValueAt (x), source.getValueAt (x)) << x;
}

TEST (Curve, ThePathHas500PointsOverTheViewAndBoundsSpanningValuesZeroToOne)
{
    Curve c;
    setNodes (c, { node (0, 0.4f, 0), node (1, 0.6f) }); // stays well inside 0..1

    const float from = 0.25f, width = 0.5f;
    c.refreshCurve (from, from + width);
    const auto path = c.getPath();

    std::vector<juce::Point<float>> points;
    int starts = 0;
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++starts;
        // Collects the third subpath, including its starting point, since the count goes up before
        // this check.
        if (starts == 3)
            points.push_back ({ it.x1, it.y1 });
    }

    EXPECT_EQ (starts, 3);
    ASSERT_EQ (points.size(), 500u);
    EXPECT_FLOAT_EQ (points.front().x, from);
    // The points are spaced a 500th of the view apart from its left edge, so the last is at
    // 499/500 = 0.998 of the width and not on the right edge.
    EXPECT_NEAR (points.back().x, from + 0.998f * width, 1e-6f);
    // The y axis of a path points down, so a value v is drawn at 1 - v.
    EXPECT_NEAR (points.back().y, 1.0f - c.getValueAt (points.back().x), 1e-6f);

    // The curve itself stays between 0.4 and 0.6, so the full height must come from the other
    // subpaths. It keeps the vertical scale the same whatever the curve does.
    const auto bounds = path.getBounds();
    EXPECT_EQ (bounds.getY(), 0.0f);
    EXPECT_EQ (bounds.getBottom(), 1.0f);
}

TEST (Curve, HostileScenesLoadWithoutHarmAndTheCurveStillEvaluates)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Row
    {
        const char* what;
        juce::var numPts;
        int expectedNodes;
    };

    const Row rows[] {
        { "zero keeps the count", 0, 2 },
        { "negative keeps the count", -5, 2 },
        { "not a number keeps the count", nan, 2 },
        { "text keeps the count", "lots", 2 },
        { "a huge count is capped", 1.0e9, Curve::maxNodes },
        { "infinity keeps the count", inf, 2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Curve c;
        juce::ValueTree scene ("curve", { { "numPts", row.numPts } });
        // Damaged values are judged one by one: pt0 has nothing usable and keeps the defaults
        // throughout, while pt1 keeps its valid x next to an infinite y.
        scene.appendChild (juce::ValueTree ("pt0", { { "x", nan }, { "y", inf }, { "curve_y", nan }, { "curveType", nan } }), nullptr);
        scene.appendChild (juce::ValueTree ("pt1", { { "x", 1.0 }, { "y", -inf } }), nullptr);

        c.loadScene (scene);

        EXPECT_EQ (c.getNumNodes(), row.expectedNodes);
        const auto first = c.getNode (0);
        EXPECT_EQ (first.x, 0.0f) << "a NaN position counts as absent";
        EXPECT_EQ (first.y, 0.0f);
        EXPECT_EQ (first.curve_y, 0.5f);
        EXPECT_EQ (first.curveType, Curve::quadratic);

        // Reads from -1 to 2, past both ends, because a damaged end node would show in the held
        // values as well.
        for (float x = -1.0f; x <= 2.0f; x += 0.125f)
            ASSERT_TRUE (std::isfinite (c.getValueAt (x))) << x;
    }
}

TEST (Curve, NodeValuesBeyondAFloatsRangeCountAsDamaged)
{
    // Finite as doubles, infinite once narrowed: the node keeps what it had.
    for (const double huge : { 1.0e39, -1.0e39, 1.0e308 })
    {
        SCOPED_TRACE (huge);
        Curve c;
        juce::ValueTree scene ("curve", { { "numPts", 2 } });
        // A float ends at about 3.4e38, so 1.0e39 is finite when read and becomes infinite once
        // narrowed. A check made before the conversion would let it through.
        scene.appendChild (juce::ValueTree ("pt0", { { "x", 0.0 }, { "y", huge }, { "curve_x", huge }, { "curve_y", huge } }), nullptr);
        scene.appendChild (juce::ValueTree ("pt1", { { "x", huge }, { "y", 1.0 } }), nullptr);
        c.loadScene (scene);

        EXPECT_EQ (c.getNode (0).y, 0.0f);
        EXPECT_EQ (c.getNode (1).x, 1.0f);
        for (float x = -1.0f; x <= 2.0f; x += 0.125f)
            ASSERT_TRUE (std::isfinite (c.getValueAt (x))) << x;
    }
}

TEST (Curve, ResetLeavesOneNodeAndRescaleStretchesPositions)
{
    Curve c;
    c.rescale (2.0f);
    // The end node moves from 1 to 2, so position 1.0 is now halfway along and reads 0.5.
    EXPECT_EQ (c.getNode (1).x, 2.0f);
    EXPECT_NEAR (c.getValueAt (1.0f), 0.5f, 1e-6f);
    // Zero, negative and NaN factors must be ignored, leaving the scale at 2.
    for (float bad : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
        c.rescale (bad);
    EXPECT_EQ (c.getScale(), 2.0f);

    c.resetTo (0.25f);
    ASSERT_EQ (c.getNumNodes(), 1);
    EXPECT_EQ (c.getNode (0).x, 0.0f);
    EXPECT_EQ (c.getValueAt (-3.0f), 0.25f);
    EXPECT_EQ (c.getValueAt (3.0f), 0.25f);
}

TEST (Curve, EditingAndRebuildingOnAnotherThreadWhileAudioEvaluatesIsRaceFree)
{
    Curve c;
    std::atomic<bool> stop { false };
    std::atomic<bool> allFinite { true };

    // Passes true to move the read position on this thread while the other one reads it, so that
    // value is shared as well as the nodes.
    std::thread audio ([&] {
        float x = 0.0f;
        while (! stop.load())
        {
            if (! std::isfinite (c.getValueAt (x, true)))
                allFinite = false;
            x = x >= 1.0f ? 0.0f : x + 0.001f;
        }
    });

    juce::ValueTree scene ("curve");
    for (int round = 0; round < 200; ++round)
    {
        c.refreshCurve (0.0f, 1.0f);
        // Adds a node in each round at 0.0 to 0.9, so new nodes often land on the position of an
        // existing one.
        c.addNode (node ((float) (round % 10) / 10.0f, 0.3f));
        c.setNode (0, node (0.0f, (float) round / 200.0f));
        c.saveScene (scene);
        c.loadScene (scene);
        // The save and load above keep the nodes that were added, so without this the count would
        // grow with the rounds.
        if (c.getNumNodes() > 8)
            c.removeNode (1);
        (void) c.getReadPosition();
    }

    // The flag must be set before the join, as the audio loop has no other way to end.
    stop = true;
    audio.join();
    EXPECT_TRUE (allFinite.load());
}

} // namespace curve_test
