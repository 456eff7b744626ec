#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "core/LatestSnapshot.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** An editable function of position, defined by breakpoints joined by straight or quadratic segments.
    The curve modulator plays it over time, the MIDI modulator uses it as a transfer curve, and the
    curve editor draws the display path that refreshCurve rebuilds (each rebuild is announced with a
    change message).

    A curve always holds at least one node, kept sorted by x; a new one runs from (0, 0) to (1, 1) and
    evaluates to its position.

    Threads: the nodes and the path are read and changed under one re-entrant lock (getLock), on the
    message thread and the scene thread. The audio thread never takes it: every change of the nodes
    ends by publishing a copy of what evaluation reads, and getValueAt reads the newest copy without a
    lock (LatestSnapshot), so an edit, a scene load or a path rebuild never makes it wait. The path is
    rebuilt from a copy taken under the lock and announced after the lock is let go. readPosition is
    an atomic the editor reads freely. */
class Curve : public juce::ChangeBroadcaster
{
public:
    /** One breakpoint and the shape of the segment that starts at it. */
    struct ControlNode
    {
        bool active = false;  // stored and restored; the evaluation does not read it
        float x = 0.5f;
        float y = 0.5f;
        float curve_x = 0.5f; // bend control; the evaluation reads curve_y only
        float curve_y = 0.5f;
        juce::int32 curveType = quadratic;
    };

    /** Segment shapes; any other curveType makes the segment evaluate to 1. */
    enum SegmentType : juce::int32
    {
        straight = 0,
        quadratic = 1
    };

    /** Orders nodes by ascending x (equal positions in no particular order). */
    struct ControlPtSorter
    {
        static int compareElements (const ControlNode* a, const ControlNode* b) noexcept
        {
            return a->x < b->x ? -1 : (b->x < a->x ? 1 : 0);
        }
    };

    /** A scene never makes a curve longer than this; the audio thread's search stays short. */
    static constexpr int maxNodes = 1024;

    /** Number of points of the display path. */
    static constexpr int pathPoints = 500;

    /** Two nodes, (0, 0) and (1, 1), quadratic with control 0.5, and the path over 0..1. */
    Curve();
    ~Curve() override;

    /** The value at x, as of the last published change: the end nodes' values outside them, else the
        segment's shape. With remember, readPosition becomes x first. Never locks, waits or allocates.
        Audio thread (one thread at a time: whichever plays the curve). */
    float getValueAt (float x, bool remember = false) const;

    /** The slope of the normalised segment shape at x (negated on a falling segment); 0 outside the
        nodes. Any thread. */
    float getDerivativeAt (float x) const;

    /** Rebuilds the display path over from..to and sends a change message. Holds the lock only to copy
        the nodes and to swap the new path in. Not for the audio thread. */
    void refreshCurve (float from, float to);

    /** A copy of the display path (x = position, y = 1 - value). */
    juce::Path getPath() const;

    /** The last position evaluated with remember set. Any thread. */
    float getReadPosition() const noexcept { return readPosition.load (std::memory_order_relaxed); }

    //==============================================================================
    // Nodes (message thread or scene thread)

    int getNumNodes() const;

    /** A copy of node index, or a default node when the index is out of range. */
    ControlNode getNode (int index) const;

    /** Replaces node index (nothing when out of range) and keeps the nodes sorted. Returns where the
        node sits after sorting, or -1 when the index was out of range. */
    int setNode (int index, const ControlNode& node);

    /** Adds a node (nothing once the curve holds maxNodes) and keeps the nodes sorted. Returns where
        the new node sits after sorting, or -1 when none was added. */
    int addNode (const ControlNode& node);

    /** Removes node index; the last remaining node is never removed. */
    void removeNode (int index);

    /** Leaves one node at (0, y) and rebuilds the path over 0..1. */
    void resetTo (float y);

    /** Multiplies every x by newScale / the current scale and keeps newScale; a scale that is not a
        positive finite number is ignored. */
    void rescale (float newScale);

    float getScale() const;

    //==============================================================================
    /** Writes "numPts" and one child "pt<i>" per node, after removing every child of tree. */
    void saveScene (juce::ValueTree tree) const;

    /** Reads "numPts" nodes from the "pt<i>" children (creating missing ones empty in tree), each value
        defaulting to the node's current one, then rebuilds the path over 0..1. The tree is untrusted: a
        count below 1 or not a number keeps the current count, a larger count is capped at maxNodes,
        and a value that is not a finite number counts as absent. */
    void loadScene (juce::ValueTree tree);

    /** Replaces parent's child of the given type (when any) by a new one holding the curve's scene, so a
        record saved into twice keeps one curve, the current one. */
    void saveSceneAsChild (juce::ValueTree parent, const juce::Identifier& childType) const;

    /** Loads the curve from parent's child of the given type; without one the curve keeps its nodes. */
    void loadSceneFromChild (const juce::ValueTree& parent, const juce::Identifier& childType);

    /** The nodes' lock; hold it to read or change several nodes as one. The audio thread never takes it. */
    const juce::CriticalSection& getLock() const noexcept { return nodes.getLock(); }

private:
    /** What evaluation reads of a node. */
    struct Shape
    {
        float x = 0.0f, y = 0.0f, curve_y = 0.5f;
        juce::int32 curveType = quadratic;
    };

    /** The nodes as the audio thread plays them: fixed capacity, filled in place. */
    struct Played
    {
        int size = 0;
        std::array<Shape, maxNodes> shapes {};
    };

    static float valueOf (const Shape* shapes, int n, float x) noexcept;
    std::vector<Shape> shapesLocked() const;
    int segmentStartLocked (float x) const noexcept;
    void sortLocked();

    /** Hands the current nodes to the audio thread. Call under the lock after every change. */
    void publishLocked() noexcept;

    juce::OwnedArray<ControlNode, juce::CriticalSection> nodes;
    juce::Path path;
    juce::uint64 nodesVersion = 0, pathVersion = 0; // changes published; the nodes the path was built from
    std::unique_ptr<LatestSnapshot<Played>> played = std::make_unique<LatestSnapshot<Played>>();
    mutable std::atomic<float> readPosition { 0.0f };
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Curve)
};
