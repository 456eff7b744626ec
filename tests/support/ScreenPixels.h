#pragma once

#include <cstdint>
#include <vector>

namespace hollowtap::test
{
/** The pixels the X server shows in a rectangle of the screen (root coordinates), embedded plug-in
    windows included, which the framework's own snapshots cannot see into: row by row, 0xRRGGBB.
    Empty without a display or when the rectangle is not wholly on the screen. */
std::vector<std::uint32_t> readScreenPixels (int x, int y, int width, int height);

/** How many pixels of two readings of the same rectangle differ. */
int countDifferentPixels (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);
} // namespace hollowtap::test
