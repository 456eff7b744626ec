#pragma once

#include <array>

/** Edge corrections for a naively sampled waveform: each point marks where, between two samples, the
    wave jumps (PolyBlep) or bends (PolyBlamp), and processBlock replaces the sharp edge around it by
    the same edge smoothed with a two-sample triangle, which removes most of what would alias.

    A point's position counts samples (sample n sits at n) and may fall anywhere, also between the
    last sample and the end of the table; only the samples inside the block are corrected.

    Threads: one owner at a time (the wave renderer); nothing is shared. */
class EdgePointList
{
public:
    /** Points beyond this many are dropped. */
    static constexpr int capacity = 16;

    /** Adds a point unless the list is full; returns whether it was kept. */
    bool addPoint (double position, float height) noexcept;

    int size() const noexcept { return numPoints; }
    bool isEmpty() const noexcept { return numPoints == 0; }
    void clear() noexcept { numPoints = 0; }

protected:
    struct Point
    {
        double position = 0.0;
        float height = 0.0f;
    };

    std::array<Point, capacity> points {};
    int numPoints = 0;
};

/** Steps: the wave jumps by height at the point's position. A sample exactly at the position already
    holds the level after the jump, as a naive sampler gives it. */
class PolyBlep : public EdgePointList
{
public:
    /** Applies every point, last first, and empties the list. */
    void processBlock (float* samples, int numSamples) noexcept;
};

/** Ramps: the wave's slope changes by height (per sample) at the point's position. */
class PolyBlamp : public EdgePointList
{
public:
    /** Applies every point, last first, and empties the list. */
    void processBlock (float* samples, int numSamples) noexcept;
};
