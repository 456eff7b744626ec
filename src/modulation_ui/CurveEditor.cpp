/*
 * Draws a curve with its nodes and read position, and turns mouse and key input into edits of it.
 * Drawing and hit tests use a private copy of the path and nodes, taken whenever the curve's lock
 * is free, while edits take the lock, change the curve and render again after letting it go. A
 * press decides what the drag does: on a node it sets the focus and moves that node, elsewhere its
 * remembered position picks the segment to bend. repaintFrame keeps its own record of the last
 * frame, so that a moving read position alone repaints only two narrow strips.
 */
#include "modulation_ui/CurveEditor.h"

#include "ui/Style.h"
#include "ui/VisibleInWindow.h"

#include <cmath>

namespace
{
constexpr float marginPixels = 4.0f;
constexpr float nodeDiameter = 6.0f;
constexpr float handleDiameter = 4.0f;

// Exact float comparison is meant: both sides are copies of stored values, so any difference shows
// that the node was changed.
bool sameNode (const Curve::ControlNode& a, const Curve::ControlNode& b) noexcept
{
    return a.x == b.x && a.y == b.y && a.curve_x == b.curve_x && a.curve_y == b.curve_y
        && a.curveType == b.curveType && a.active == b.active;
}

/** Where offset lies along a span, clamped to 0..1; keep when the span is empty (no way to tell). */
float fractionAlong (float offset, float span, float keep) noexcept
{
    // An empty span gives infinity or NaN, which isfinite catches. Negative spans work too: on a
    // rising segment an offset of -20 along -80 gives 0.25.
    const float f = offset / span;
    return std::isfinite (f) ? juce::jlimit (0.0f, 1.0f, f) : keep;
}
} // namespace

CurveEditor::CurveEditor (Curve* c)
    : curve (c)
{
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    setOpaque (false);
    setComponentEffect (&edgeFade);
    takeCopy();
}

CurveEditor::~CurveEditor()
{
    removeKeyListener (this);

    if (curve != nullptr)
        curve->removeChangeListener (this);
}

//==============================================================================
void CurveEditor::setCurve (Curve* newCurve)
{
    // Null leaves the present curve in place, and the same curve keeps its focus and listener.
    if (newCurve == nullptr || newCurve == curve)
        return;

    if (curve != nullptr)
        curve->removeChangeListener (this);

    curve = newCurve;
    // The focus names a node by its index in the old curve, so it means nothing in the new one.
    focus.reset();
    pressPosition = { -1.0f, -1.0f };
    curve->refreshCurve (viewMin, viewMax);
    curve->addChangeListener (this);
    takeCopy();
    repaint();
}

// Besides rendering, this forgets the press. The drag must therefore render through the curve
// directly, or it would lose the segment it is bending.
void CurveEditor::refreshCurve()
{
    pressPosition = { -1.0f, -1.0f };
    renderOver (viewMin, viewMax);
}

void CurveEditor::setViewRange (float minimum, float maximum)
{
    viewMax = maximum;
    // A minimum above the maximum is pulled down to it: 0.8 and 0.5 give an empty range at 0.5,
    // never a reversed one.
    viewMin = juce::jmin (minimum, maximum);
    refreshCurve();
}

void CurveEditor::renderOver (float from, float to)
{
    if (curve != nullptr)
        curve->refreshCurve (from, to);

    takeCopy();
    repaint();
}

// Only tries the lock, so painting never waits for another thread. When it is busy the last copy
// stays whole and false is returned; path and nodes are taken under one lock, so they belong
// together.
bool CurveEditor::takeCopy()
{
    if (curve == nullptr)
    {
        shownPath.clear();
        shownNodes.clear();
        return true;
    }

    const juce::ScopedTryLock lock (curve->getLock());

    if (! lock.isLocked())
        return false;

    shownPath = curve->getPath();
    const int n = curve->getNumNodes();
    shownNodes.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
        shownNodes[(size_t) i] = curve->getNode (i);

    return true;
}

juce::Rectangle<int> CurveEditor::lineArea (float p) const
{
    const float w = (float) getWidth();

    // Written as a negation so that NaN also gives an empty area.
    if (! (p > 0.0f && p < 1.0f) || w <= 2.0f * marginPixels)
        return {};

    // paint draws inside a transform that keeps a margin on each side.
    const float x = marginPixels + p * (w - 2.0f * marginPixels);
    return juce::Rectangle<float> (x - 2.0f, 0.0f, 4.0f, (float) getHeight()).getSmallestIntegerContainer();
}

void CurveEditor::repaintFrame()
{
    if (! isVisibleInWindow (*this))
        return;

    const auto sameNode = [] (const Curve::ControlNode& a, const Curve::ControlNode& b)
    {
        return a.active == b.active && a.x == b.x && a.y == b.y && a.curve_x == b.curve_x && a.curve_y == b.curve_y
            && a.curveType == b.curveType;
    };

    // If the lock is busy this stays false and the frame copy stays old, so a change is still
    // noticed on a later call.
    bool whole = false;

    if (curve != nullptr)
    {
        const juce::ScopedTryLock lock (curve->getLock());

        if (lock.isLocked())
        {
            const int n = curve->getNumNodes();
            bool same = (size_t) n == frameNodes.size() && curve->getPath() == framePath;

            for (int i = 0; same && i < n; ++i)
                same = sameNode (curve->getNode (i), frameNodes[(size_t) i]);

            if (! same)
            {
                framePath = curve->getPath();
                frameNodes.resize ((size_t) n);

                for (int i = 0; i < n; ++i)
                    frameNodes[(size_t) i] = curve->getNode (i);

                whole = true;
            }
        }
    }

    // The bend handle follows the pointer, and goes when it leaves.
    const bool pointer = pointerShown.has_value() || isMouseOver() || isMouseButtonDown();
    // The previous frame's pointer state counts as well: one more full repaint after the pointer
    // has left wipes the handle away.
    whole = whole || pointer || framePointer;
    framePointer = pointer;

    const auto oldLine = frameLine;
    // Stored so that paint draws the line at the very position whose strip is repainted; a fresh
    // reading in paint could fall outside that strip.
    framePosition = curve != nullptr ? curve->getReadPosition() : 0.0f;
    frameLine = lineArea (*framePosition);

    if (whole)
        repaint();
    else if (frameLine != oldLine)
    {
        // The old strip wipes the previous line and the new one shows the present line. Either may
        // be empty at the ends of the range.
        repaint (oldLine);
        repaint (frameLine);
    }
}

//==============================================================================
int CurveEditor::nodeHit (juce::Point<float> point) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float span = viewMax - viewMin;

    for (size_t i = 0; i < shownNodes.size(); ++i)
    {
        const auto& node = shownNodes[i];
        const float x = span != 0.0f ? node.x / span * w : node.x * w;
        const float y = (1.0f - node.y) * h;

        if (std::abs (x - point.x) <= hitDistance && std::abs (y - point.y) <= hitDistance)
            return (int) i;
    }

    return -1;
}

// A miss clears the focus. A hit stores a copy of the node beside its index, which later shows
// whether that index still means the same node.
int CurveEditor::tryFocus (juce::Point<float> point)
{
    const int hit = nodeHit (point);

    if (hit < 0)
        focus.reset();
    else
        focus = Focus { hit, shownNodes[(size_t) hit] };

    return getFocusedIndex();
}

// An edit elsewhere can shift or change nodes, so the index alone is not enough. Both callers hold
// the curve's lock, which keeps the answer true until their edit is done.
bool CurveEditor::focusStillHolds() const
{
    return focus && curve != nullptr && juce::isPositiveAndBelow (focus->index, curve->getNumNodes())
        && sameNode (curve->getNode (focus->index), focus->node);
}

//==============================================================================
void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    takeCopy();
    setMouseCursor (nodeHit (e.position) >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    // Tells changeListenerCallback to keep the press while the drag's own renders are announced.
    dragging = true;
    pressPosition = e.position;
    focus.reset();
    takeCopy();
    tryFocus (pressPosition);
    repaint();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    bool changed = false;

    {
        // Held for the edit only: the path is rebuilt and announced after it is let go. (The audio
        // thread never takes this lock; the scene thread does.)
        const juce::ScopedLock lock (curve->getLock());

        if (focusStillHolds())
        {
            auto node = focus->node;
            // Limited to the unit square, so a drag beyond the edge parks the node there. In a 200
            // x 100 editor the pointer at 50, 25 gives 0.25, 0.75.
            node.x = juce::jlimit (0.0f, 1.0f, e.position.x / w);
            node.y = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h);

            // The node may pass a neighbour: the curve says where it went.
            const int index = curve->setNode (focus->index, node);

            // The node is read back from the curve, so the focus matches what is really stored and
            // the next drag event still recognises it.
            if (index >= 0)
                focus = Focus { index, curve->getNode (index) };
            else
                focus.reset();

            // A press at -1 lies left of any node at zero or above, so losing the focus in
            // mid-drag does not start bending a segment.
            pressPosition = { -1.0f, -1.0f };
            changed = true;
        }
        else
        {
            focus.reset();
            const float pressX = pressPosition.x;

            for (int i = 0; i + 1 < curve->getNumNodes(); ++i)
            {
                auto a = curve->getNode (i);
                const auto b = curve->getNode (i + 1);
                const float x0 = a.x * w, x1 = b.x * w;

                // Both ends are included, so a press exactly on a shared node's x bends the
                // segments on both sides.
                if (! (pressX >= x0 && pressX <= x1))
                    continue;

                // A box of no width or height gives no fraction: that coordinate stays.
                const float y0 = (1.0f - a.y) * h, y1 = (1.0f - b.y) * h;
                // With the segment running from 50 to 150, a pointer at 75 gives a curve_x of
                // 0.25.
                a.curve_x = fractionAlong (e.position.x - x0, x1 - x0, a.curve_x);
                a.curve_y = fractionAlong (e.position.y - y0, y1 - y0, a.curve_y);
                curve->setNode (i, a);
                changed = true;
            }

            // The press stays remembered: the whole drag bends the segment it started in.
        }
    }

    if (changed)
        curve->refreshCurve (viewMin, viewMax);

    takeCopy();
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;

    // Kept because tryFocus overwrites it. A hit on the node that was already focused removes it,
    // while a hit with no earlier focus only focuses the node; empty space gets a new node.
    const auto before = focus;
    takeCopy();
    const int hit = tryFocus (e.position);

    if (before && hit >= 0 && hit == before->index)
    {
        removeFocusedNode();
        return;
    }

    if (! before && hit >= 0)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    Curve::ControlNode node;
    node.x = e.position.x / w * (viewMax - viewMin);
    node.y = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h);
    // Half and half puts the bend handle midway between the node and its right neighbour.
    node.curve_x = node.curve_y = 0.5f;
    node.curveType = Curve::quadratic;
    node.active = false;

    // A view range that is not finite gives no usable position, so nothing is added.
    if (! std::isfinite (node.x))
        return;

    {
        const juce::ScopedLock lock (curve->getLock());
        const int index = curve->addNode (node);

        // addNode returns the node's place in the curve, which becomes the focus; a negative
        // answer leaves nothing focused.
        if (index >= 0)
            focus = Focus { index, curve->getNode (index) };
        else
            focus.reset();
    }

    refreshCurve();
}

void CurveEditor::removeFocusedNode()
{
    if (curve == nullptr)
        return;

    {
        const juce::ScopedLock lock (curve->getLock());

        // The curve keeps its last node.
        if (focusStillHolds())
            curve->removeNode (focus->index);

        // Dropped whether or not a node went: after a removal the same index would name another
        // node.
        focus.reset();
    }

    pressPosition = { -1.0f, -1.0f };
    renderOver (0.0f, 1.0f);
}

bool CurveEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (focus && (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey))
        removeFocusedNode();

    // Reports every key as handled, so none travels on to the parent components from here.
    return true;
}

void CurveEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Answering with another render would loop: the render announces itself again. The press is
    // kept through the editor's own drag, whose renders are what is being announced.
    if (! dragging)
        pressPosition = { -1.0f, -1.0f };

    takeCopy();
    repaint();
}

//==============================================================================
void CurveEditor::paint (juce::Graphics& g)
{
    refreshColors();
    // Done at each paint, so a change missed while the lock was busy appears at a later one.
    takeCopy();

    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::shadeColorId, true));

    // At 8 pixels or less the margins use up the whole size and the scale below would be zero or
    // negative; the background is already filled by then.
    if (w <= 2.0f * marginPixels || h <= 2.0f * marginPixels)
        return;

    const auto accent = findColour (StyleSheet::accentColorId, true);
    const auto edge = findColour (StyleSheet::edgeColorId, true);

    {
        juce::Graphics::ScopedSaveState state (g);
        // Shrinks about the centre: for a width of 208, x 0 lands on 4 and x 208 on 204, the same
        // mapping that lineArea uses.
        g.addTransform (juce::AffineTransform::scale (1.0f - 2.0f * marginPixels / w, 1.0f - 2.0f * marginPixels / h,
                                                      w * 0.5f, h * 0.5f));
        paintBackground (g);

        if (! shownPath.isEmpty())
        {
            // A copy is stretched, so the kept path stays as the curve gave it. Its bounds fill
            // the whole area without keeping their proportions, and an empty path has no bounds to
            // stretch.
            auto path = shownPath;
            path.applyTransform (path.getTransformToScaleToFit (0.0f, 0.0f, w, h, false));
            g.setColour (edge.withAlpha (0.75f));
            g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        const auto centreOf = [w, h] (const Curve::ControlNode& node) { return juce::Point<float> (node.x * w, (1.0f - node.y) * h); };

        for (size_t i = 0; i < shownNodes.size(); ++i)
        {
            const auto c = focus && (size_t) focus->index == i ? accent : edge;
            const auto circle = juce::Rectangle<float> (nodeDiameter, nodeDiameter).withCentre (centreOf (shownNodes[i]));
            g.setColour (c.withMultipliedBrightness (0.75f));
            g.fillEllipse (circle);
            g.setColour (c);
            g.drawEllipse (circle, 2.0f);
        }

        const bool buttonDown = isMouseButtonDown();
        // A set pointerShown takes the place of the real mouse, so the hover state can be drawn
        // without one.
        const auto pointer = pointerShown ? pointerShown : (isMouseOver() ? std::optional<juce::Point<int>> (getMouseXYRelative())
                                                                          : std::nullopt);

        for (size_t i = 0; i + 1 < shownNodes.size(); ++i)
        {
            const auto& a = shownNodes[i];
            const auto p0 = centreOf (a), p1 = centreOf (shownNodes[i + 1]);
            bool shown = false;

            // While a button is down the pressed segment keeps its handle wherever the pointer
            // goes. Otherwise the segment under the pointer has it, with the right end left out so
            // that neighbours do not both show one.
            if (buttonDown)
                shown = pressPosition.x >= p0.x && pressPosition.x <= p1.x;
            else if (pointer)
                shown = pointer->y >= 0 && pointer->y < (int) h && pointer->x >= (int) p0.x
                     && pointer->x < (int) (p0.x + (p1.x - p0.x));

            if (! shown)
                continue;

            // From 50, 80 to 150, 20 with curve_x 0.25 and curve_y 0.5 the handle sits at 75, 50,
            // the inverse of the fractions the drag computes.
            const juce::Point<float> handle (p0.x + (p1.x - p0.x) * a.curve_x, p0.y + (p1.y - p0.y) * a.curve_y);
            g.setColour (accent.withBrightness (0.75f).withSaturation (accent.getSaturation() * 0.5f));
            g.drawEllipse (juce::Rectangle<float> (handleDiameter, handleDiameter).withCentre (handle), 1.5f);
            g.setColour (accent.withAlpha (0.25f));
            g.drawLine ({ handle, p0 }, 1.5f);
            g.drawLine ({ handle, p1 }, 1.5f);
        }

        if (curve != nullptr)
        {
            // Falls back to a direct reading while repaintFrame has not yet stored a position.
            const float p = framePosition.value_or (curve->getReadPosition());

            if (p > 0.0f && p < 1.0f)
            {
                g.setColour (accent);
                g.drawLine (p * w, 0.0f, p * w, h, 1.0f);
            }
        }
    }

    // Drawn after the saved state is restored, so the margin scaling does not apply to it.
    paintInfo (g);
    paintShine (g, this);
}
