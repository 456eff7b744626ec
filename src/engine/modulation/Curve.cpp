/*
 * Holds a function as a sorted list of control nodes and evaluates it between neighbours as a
 * straight or bent segment. The list's own lock guards the nodes; an edit ends by publishing a
 * flat copy, which getValueAt reads without that lock. The drawn path is made separately:
 * refreshCurve samples the nodes, stores the path and sends the change message. Constructing,
 * resetTo and loadScene call it themselves, whereas after setNode, addNode, removeNode or rescale
 * the path stays as it was until refreshCurve is called.
 */
#include "engine/modulation/Curve.h"

#include "core/FiniteVar.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using ControlNode = Curve::ControlNode;

ControlNode makeNode (float x, float y)
{
    ControlNode n;
    n.x = x;
    n.y = y;
    return n;
}

juce::Identifier pointId (int index)
{
    return juce::Identifier ("pt" + juce::String (index));
}

// These names are the stored scene format, shared by saveScene and loadScene. After renaming one,
// existing scenes would no longer supply that value.
const juce::Identifier numPtsId ("numPts");
const juce::Identifier xId ("x");
const juce::Identifier yId ("y");
const juce::Identifier activeId ("active");
const juce::Identifier curveXId ("curve_x");
const juce::Identifier curveYId ("curve_y");
const juce::Identifier curveTypeId ("curveType");

float readFloat (const juce::ValueTree& tree, const juce::Identifier& key, float current)
{
    // Beyond a float's range counts as damaged: narrowed, it would make the curve infinite.
    return readFiniteFloat (tree[key]).value_or (current);
}

/** The node count a scene asks for, or current when it asks for nothing usable. */
int readNodeCount (const juce::ValueTree& tree, int current)
{
    const auto n = readFiniteNumber (tree[numPtsId]);

    if (! n || *n < 1.0)
        return current;

    // Clamped while still a double, because casting one beyond int's range is undefined: 1e12
    // gives maxNodes, 2.7 gives 2.
    return (int) std::min (*n, (double) Curve::maxNodes);
}
} // namespace

//==============================================================================
Curve::Curve()
{
    nodes.add (new ControlNode (makeNode (0.0f, 0.0f)));
    nodes.add (new ControlNode (makeNode (1.0f, 1.0f)));

    {
        const juce::ScopedLock sl (nodes.getLock());
        publishLocked();
    }

    refreshCurve (0.0f, 1.0f);
}

Curve::~Curve() = default;

//==============================================================================
int Curve::segmentStartLocked (float x) const noexcept
{
    // The last node whose x <= x; the callers have ruled out the ends, so it has a successor.
    int lo = 0, hi = nodes.size() - 1;

    // Keeps node lo at or left of x and node hi right of it until they are neighbours. With nodes
    // at 0, 0.25, 0.5, 0.75 and 1 and x = 0.6, mid 2 becomes lo, mid 3 becomes hi, and 2 is
    // returned.
    while (hi - lo > 1)
    {
        const int mid = (lo + hi) / 2;

        if (nodes.getUnchecked (mid)->x <= x)
            lo = mid;
        else
            hi = mid;
    }

    return lo;
}

// Needs shapes sorted by ascending x. It works on plain copies and takes no lock, so playing and
// drawing share the same arithmetic. Outside the nodes the end values hold; with no nodes the
// result is 0.
float Curve::valueOf (const Shape* shapes, int n, float x) noexcept
{
    if (n <= 0)
        return 0.0f;

    const auto& first = shapes[0];
    const auto& last = shapes[n - 1];

    // A position that is not a number reads as the start, so no NaN leaves the curve.
    if (! (x > first.x))
        return first.y;

    if (x >= last.x)
        return last.y;

    // The last node whose x <= x; the ends are ruled out above, so it has a successor.
    int lo = 0, hi = n - 1;

    while (hi - lo > 1)
    {
        const int mid = (lo + hi) / 2;

        if (shapes[mid].x <= x)
            lo = mid;
        else
            hi = mid;
    }

    const auto& a = shapes[lo];
    const auto& b = shapes[lo + 1];
    // Never divides by zero: a.x <= x < b.x holds here, even when several nodes share one x,
    // because the search picks the last of them.
    const float t = (x - a.x) / (b.x - a.x);

    switch (a.curveType)
    {
        case straight:
            return a.y + t * (b.y - a.y);

        case quadratic:
        {
            const float u = juce::jlimit (0.0f, 1.0f, t);
            // curve_y bends the segment: 0.5 gives a straight line, less sags, more bulges. From y
            // 0.2 to 1.0 at u = 0.5, curve_y 0 gives 0.2 + 0.25 * 0.8 = 0.4 and curve_y 1 gives
            // 0.2 + 0.75 * 0.8 = 0.8.
            return a.y + ((u - u * u) * 2.0f * a.curve_y + u * u) * (b.y - a.y);
        }

        default:
            return 1.0f;
    }
}

float Curve::getValueAt (float x, bool remember) const
{
    if (remember)
        readPosition.store (x, std::memory_order_relaxed);

    // Reads the published copy, not nodes, so a thread that holds the node lock cannot stall the
    // caller.
    const auto& now = played->read();
    return valueOf (now.shapes.data(), now.size, x);
}

float Curve::getDerivativeAt (float x) const
{
    const juce::ScopedLock sl (nodes.getLock());
    const int n = nodes.size();

    if (n == 0 || ! (x > nodes.getUnchecked (0)->x) || x >= nodes.getUnchecked (n - 1)->x)
        return 0.0f;

    const int i = segmentStartLocked (x);
    const auto& a = *nodes.getUnchecked (i);
    const auto& b = *nodes.getUnchecked (i + 1);
    const float sign = b.y < a.y ? -1.0f : 1.0f;

    switch (a.curveType)
    {
        case straight:
            return sign;

        case quadratic:
        {
            const float t = juce::jlimit (0.0f, 1.0f, (x - a.x) / (b.x - a.x));
            // The derivative by t of the blend in valueOf, signed by the segment's direction; its
            // height and width do not enter. For curve_y 0 it runs from 0 to 2, for 0.5 it is 1
            // throughout.
            return sign * (2.0f * t + 2.0f * a.curve_y - 4.0f * a.curve_y * t);
        }

        default:
            return 1.0f;
    }
}

//==============================================================================
void Curve::sortLocked()
{
    // Moves the pointers, not the nodes, so setNode and addNode can find their node again by
    // address.
    ControlPtSorter sorter;
    nodes.sort (sorter);
}

std::vector<Curve::Shape> Curve::shapesLocked() const
{
    std::vector<Shape> shapes;
    shapes.reserve ((size_t) nodes.size());

    for (const auto* node : nodes)
        shapes.push_back ({ node->x, node->y, node->curve_y, node->curveType });

    return shapes;
}

void Curve::publishLocked() noexcept
{
    // The caller holds the node lock, which keeps writers to one at a time, and must have sorted
    // first, since valueOf searches the copy by halves.
    auto& next = played->writable();
    next.size = juce::jmin (nodes.size(), maxNodes);

    for (int i = 0; i < next.size; ++i)
    {
        const auto& node = *nodes.getUnchecked (i);
        next.shapes[(size_t) i] = { node.x, node.y, node.curve_y, node.curveType };
    }

    played->publish();
    ++nodesVersion;
}

void Curve::refreshCurve (float from, float to)
{
    std::vector<Shape> shapes;
    juce::uint64 version;

    {
        const juce::ScopedLock sl (nodes.getLock());
        // Copied so that the sampling below runs unlocked; version records which nodes the copy
        // shows.
        shapes = shapesLocked();
        version = nodesVersion;
    }

    // Two empty sub-paths pin the bounds to values 0..1 whatever the curve does.
    juce::Path rebuilt;
    rebuilt.startNewSubPath (from, 0.0f);
    rebuilt.startNewSubPath (from, 1.0f);

    const int n = (int) shapes.size();

    if (n > 0)
    {
        rebuilt.preallocateSpace (3 * pathPoints + 8);
        const float width = to - from;
        rebuilt.startNewSubPath (from, 1.0f - valueOf (shapes.data(), n, from));

        for (int i = 1; i < pathPoints; ++i)
        {
            const float x = from + (float) i / (float) pathPoints * width;
            rebuilt.lineTo (x, 1.0f - valueOf (shapes.data(), n, x));
        }
    }

    {
        // Two threads may rebuild at once (an edit, a scene load): a path of older nodes never
        // replaces one of newer nodes.
        const juce::ScopedLock sl (nodes.getLock());

        // If one thread copied version 7 and another has already stored a path of version 8, the
        // older path is dropped. Equal versions pass, so the same nodes can be redrawn over
        // another range.
        if (version >= pathVersion)
        {
            path.swapWithPath (rebuilt);
            pathVersion = version;
        }
    }

    if (n > 0)
        sendChangeMessage();
}

juce::Path Curve::getPath() const
{
    const juce::ScopedLock sl (nodes.getLock());
    return path;
}

//==============================================================================
int Curve::getNumNodes() const
{
    const juce::ScopedLock sl (nodes.getLock());
    return nodes.size();
}

Curve::ControlNode Curve::getNode (int index) const
{
    const juce::ScopedLock sl (nodes.getLock());

    if (auto* node = nodes[index])
        return *node;

    return {};
}

int Curve::setNode (int index, const ControlNode& node)
{
    const juce::ScopedLock sl (nodes.getLock());

    auto* target = nodes[index];

    if (target == nullptr)
        return -1;

    *target = node;
    // Sorting can change the index, hence the search below: with nodes at 0, 0.5 and 1, moving
    // node 0 to 0.7 returns 1.
    sortLocked();
    publishLocked();
    return nodes.indexOf (target);
}

int Curve::addNode (const ControlNode& node)
{
    // Allocated before locking; if the curve is full, it is also freed after unlocking.
    auto added = std::make_unique<ControlNode> (node);
    const juce::ScopedLock sl (nodes.getLock());

    if (nodes.size() >= maxNodes)
        return -1;

    auto* placed = nodes.add (added.release());
    sortLocked();
    publishLocked();
    return nodes.indexOf (placed);
}

void Curve::removeNode (int index)
{
    std::unique_ptr<ControlNode> removed;
    const juce::ScopedLock sl (nodes.getLock());

    // The last node always stays, so the curve keeps a value. Removal preserves the order, so no
    // sort is needed.
    if (nodes.size() > 1 && juce::isPositiveAndBelow (index, nodes.size()))
    {
        removed.reset (nodes.removeAndReturn (index));
        publishLocked();
    }
}

void Curve::resetTo (float y)
{
    {
        const juce::ScopedLock sl (nodes.getLock());

        while (nodes.size() > 1)
            nodes.removeLast();

        if (nodes.isEmpty())
            nodes.add (new ControlNode());

        // A single node makes the curve y everywhere, as valueOf holds the end values. The node's
        // other fields stay as they were.
        auto& node = *nodes.getUnchecked (0);
        node.x = 0.0f;
        node.y = y;
        publishLocked();
    }

    refreshCurve (0.0f, 1.0f);
}

void Curve::rescale (float newScale)
{
    const juce::ScopedLock sl (nodes.getLock());

    if (! std::isfinite (newScale) || newScale <= 0.0f || newScale == scale)
        return;

    // Going from scale 1 to 4 moves a node at 0.5 to 2. The factor is positive, so the order holds
    // without sorting.
    const float factor = newScale / scale;

    for (auto* node : nodes)
        node->x *= factor;

    scale = newScale;
    publishLocked();
}

float Curve::getScale() const
{
    const juce::ScopedLock sl (nodes.getLock());
    return scale;
}

//==============================================================================
void Curve::saveScene (juce::ValueTree tree) const
{
    if (! tree.isValid())
        return;

    const juce::ScopedLock sl (nodes.getLock());

    // Clears points left from a longer curve, which would otherwise remain beyond the new count.
    tree.removeAllChildren (nullptr);
    tree.setProperty (numPtsId, nodes.size(), nullptr);

    for (int i = 0; i < nodes.size(); ++i)
    {
        const auto& node = *nodes.getUnchecked (i);
        auto child = tree.getOrCreateChildWithName (pointId (i), nullptr);
        child.setProperty (xId, node.x, nullptr);
        child.setProperty (yId, node.y, nullptr);
        child.setProperty (activeId, node.active, nullptr);
        child.setProperty (curveXId, node.curve_x, nullptr);
        child.setProperty (curveYId, node.curve_y, nullptr);
        child.setProperty (curveTypeId, (int) node.curveType, nullptr);
    }
}

void Curve::loadScene (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    // The new nodes are read from the tree outside the lock, which is held only to copy and swap.
    juce::OwnedArray<ControlNode, juce::CriticalSection> loaded;

    {
        const juce::ScopedLock sl (nodes.getLock());
        loaded.ensureStorageAllocated (juce::jmax (nodes.size(), readNodeCount (tree, nodes.size())));

        for (auto* node : nodes)
            loaded.add (new ControlNode (*node));
    }

    const int n = readNodeCount (tree, loaded.size());

    while (loaded.size() < n)
        loaded.add (new ControlNode());

    // Nodes beyond the scene's count go. The rest start as copies of the current nodes, or as
    // defaults where the curve was shorter, so a value the scene lacks keeps what is there.
    loaded.removeLast (loaded.size() - n);

    for (int i = 0; i < n; ++i)
    {
        auto child = tree.getOrCreateChildWithName (pointId (i), nullptr);
        auto& node = *loaded.getUnchecked (i);

        node.x = readFloat (child, xId, node.x);
        node.y = readFloat (child, yId, node.y);

        // A missing property would read as false and switch the node off, so it is tested for
        // first.
        if (child.hasProperty (activeId))
            node.active = (bool) child[activeId];

        node.curve_x = readFloat (child, curveXId, node.curve_x);
        node.curve_y = readFloat (child, curveYId, node.curve_y);

        if (const auto type = readIntInRange (child[curveTypeId], std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()))
            node.curveType = *type;
    }

    {
        const juce::ScopedLock sl (nodes.getLock());
        // Swapping whole lists means no other thread sees a half-loaded curve. The scene may list
        // points in any order, hence the sort before publishing.
        nodes.swapWith (loaded);
        sortLocked();
        publishLocked();
    }

    refreshCurve (0.0f, 1.0f);
    // loaded now holds the previous nodes; they go when this returns, on this thread.
}

void Curve::saveSceneAsChild (juce::ValueTree parent, const juce::Identifier& childType) const
{
    if (! parent.isValid())
        return;

    parent.removeChild (parent.getChildWithName (childType), nullptr);

    // Filled before it is attached, so listeners on parent see one added child rather than each
    // property.
    juce::ValueTree scene (childType);
    saveScene (scene);
    parent.appendChild (scene, nullptr);
}

void Curve::loadSceneFromChild (const juce::ValueTree& parent, const juce::Identifier& childType)
{
    // Without such a child the curve stays as it is and no change message goes out.
    if (const auto scene = parent.getChildWithName (childType); scene.isValid())
        loadScene (scene);
}
