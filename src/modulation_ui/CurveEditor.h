#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/Curve.h"
#include "ui/ColorShiftingComponent.h"

#include <optional>
#include <vector>

/** Draws and edits a breakpoint curve: a double-click on empty space adds a node there, a
    double-click on a node (or Delete or Backspace while it is focused) removes it, a drag moves the
    focused node, and a drag that starts between two nodes bends the segment between them. The
    segment under the pointer shows its bend handle, and a line marks where the curve was last
    evaluated.

    On each display frame (at most 40 a second, only while showing) it repaints the line's old and
    new columns when only the line moved, and the whole view when the curve changed or the pointer is
    over it (the bend handle follows the pointer).

    The editor does not own its curve; the curve's owner outlives it. It listens to the curve only
    after setCurve.

    Threads: message thread only. A scene load on the scene thread holds the curve's lock, so painting
    and hit tests work on a copy of the path and nodes taken with a try-lock (the last copy stays while
    the lock is busy); only edits take the lock, and rebuild the path after letting it go. The audio
    thread never takes it. The focused node is kept as an index and
    is checked against the curve under its lock before every edit, since a scene may have replaced
    the nodes in between. */
class CurveEditor : public SyncRepaintComponent,
                    public juce::ChangeListener,
                    private juce::KeyListener
{
public:
    /** Pixels around a node's drawn centre, on both axes, in which the pointer hits it. */
    static constexpr float hitDistance = 10.0f;

    explicit CurveEditor (Curve* curve);
    ~CurveEditor() override;

    /** Shows another curve (null or the same one: nothing), forgets the focus, renders the new curve
        and listens to its changes. */
    void setCurve (Curve* newCurve);
    Curve* getCurve() const noexcept { return curve; }

    /** Forgets the press position and renders the curve over the view range. */
    void refreshCurve();

    /** The x range the editor shows; a minimum above the maximum becomes the maximum. */
    void setViewRange (float minimum, float maximum);

    /** Focuses the first node (in the curve's order) within hitDistance of point on both axes, else
        clears the focus. Returns the focused index or -1. */
    int tryFocus (juce::Point<float> point);

    /** The focused node's index, or -1. */
    int getFocusedIndex() const noexcept { return focus ? focus->index : -1; }

    /** The press position the editor remembers; (-1, -1) after every refresh. */
    juce::Point<float> getPressPosition() const noexcept { return pressPosition; }

    /** Takes a fresh copy of the path and nodes when the curve's lock is free; false (the last copy
        stays) when it is busy. */
    bool takeCopy();

    /** The nodes as last copied. */
    const std::vector<Curve::ControlNode>& getShownNodes() const noexcept { return shownNodes; }

    /** Draws as if the pointer stood at this point over the editor (pictures and tests). */
    std::optional<juce::Point<int>> pointerShown;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Hooks drawn under and over the curve. */
    virtual void paintBackground (juce::Graphics&) {}
    virtual void paintInfo (juce::Graphics&) {}

    /** Delete or Backspace removes the focused node; every key counts as handled. */
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    using SyncRepaintComponent::keyPressed;

    /** Another change of the curve: the press geometry no longer holds. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The pixel columns the evaluation line covers at read position p (empty outside 0 < p < 1). */
    juce::Rectangle<int> lineArea (float p) const;

protected:
    void repaintFrame() override;

private:
    struct Focus
    {
        int index = -1;
        Curve::ControlNode node; // as it was when focused or last edited here
    };

    /** The focus when it still names the node it was given: the index within the curve and the node
        unchanged. Call under the curve's lock. */
    bool focusStillHolds() const;

    void removeFocusedNode();
    void renderOver (float from, float to);
    int nodeHit (juce::Point<float> point) const;

    Curve* curve = nullptr;
    std::optional<Focus> focus;
    juce::Point<float> pressPosition { -1.0f, -1.0f };
    float viewMin = 0.0f, viewMax = 1.0f;
    bool dragging = false;

    juce::Path shownPath;
    std::vector<Curve::ControlNode> shownNodes;

    // What the last frame saw. Paints draw the line where the frame put it, so a paint for another
    // reason never moves it without its old and new columns being repainted.
    juce::Path framePath;
    std::vector<Curve::ControlNode> frameNodes;
    std::optional<float> framePosition;
    juce::Rectangle<int> frameLine;
    bool framePointer = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
