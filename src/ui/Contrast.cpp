#include "ui/Contrast.h"

#include <cmath>
#include <tuple>
#include <utility>

namespace
{
float linearChannel (juce::uint8 value) noexcept
{
    const float c = (float) value / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
}
} // namespace

float Contrast::luminance (juce::Colour c) noexcept
{
    return 0.2126f * linearChannel (c.getRed()) + 0.7152f * linearChannel (c.getGreen()) + 0.0722f * linearChannel (c.getBlue());
}

float Contrast::ratio (juce::Colour a, juce::Colour b) noexcept
{
    const float la = luminance (shownOver (a, juce::Colours::black));
    const float lb = luminance (shownOver (b, juce::Colours::black));
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

float Contrast::worstRatio (juce::Colour ink, std::initializer_list<juce::Colour> backdrops) noexcept
{
    float worst = 21.0f;

    for (auto backdrop : backdrops)
        worst = juce::jmin (worst, ratio (shownOver (ink, backdrop), backdrop.withAlpha (1.0f)));

    return worst;
}

namespace
{
/** The brightness nearest ink's own that reads, or the one that comes closest; the flag tells which. */
std::pair<juce::Colour, bool> nearestReadableBrightness (juce::Colour ink, std::initializer_list<juce::Colour> backdrops,
                                                         float minRatio) noexcept
{
    if (Contrast::worstRatio (ink, backdrops) >= minRatio)
        return { ink, true };

    // The brightness scale in 256 steps from the ink's own outwards, both ways at once: the first
    // step that reads is the least change.
    constexpr int steps = 256;
    const int own = juce::roundToInt (ink.getBrightness() * (float) steps);
    auto best = ink;
    float bestRatio = 0.0f;

    for (int distance = 1; distance <= steps; ++distance)
    {
        for (int step : { own + distance, own - distance })
        {
            if (step < 0 || step > steps)
                continue;

            const auto candidate = ink.withBrightness ((float) step / (float) steps);
            const float r = Contrast::worstRatio (candidate, backdrops);

            if (r >= minRatio)
                return { candidate, true };

            if (r > bestRatio)
            {
                bestRatio = r;
                best = candidate;
            }
        }
    }

    return { best, false };
}
} // namespace

juce::Colour Contrast::readableOn (juce::Colour ink, std::initializer_list<juce::Colour> backdrops, float minRatio) noexcept
{
    auto [moved, reads] = nearestReadableBrightness (ink, backdrops, minRatio);

    // A strongly coloured ink may not read at any brightness: its colour is washed out, step by step.
    for (float saturation = ink.getSaturation() - 0.1f; ! reads && saturation > -0.05f; saturation -= 0.1f)
        std::tie (moved, reads) = nearestReadableBrightness (ink.withSaturation (juce::jmax (0.0f, saturation)), backdrops, minRatio);

    // A faint ink may not read at all: it becomes less translucent, step by step.
    const auto washed = moved;
    for (float alpha = ink.getFloatAlpha() + 0.05f; ! reads && alpha < 1.05f; alpha += 0.05f)
        std::tie (moved, reads) = nearestReadableBrightness (washed.withAlpha (juce::jmin (1.0f, alpha)), backdrops, minRatio);

    return moved;
}

juce::Colour Contrast::otherInk (juce::Colour ink) noexcept
{
    return ink.withLightness (1.0f - ink.getLightness());
}

juce::Colour Contrast::textOn (juce::Colour ink, std::initializer_list<juce::Colour> backdrops, float minRatio) noexcept
{
    const float own = worstRatio (ink, backdrops);

    if (own >= minRatio)
        return ink;

    // A moved ink lands a little above the ratio: blended and drawn in 8 bits, the pixels of one
    // placed exactly on it fall just short.
    const float aim = minRatio * movedMargin;
    const auto other = otherInk (ink);
    const float others = worstRatio (other, backdrops);

    if (others >= aim)
        return other;

    return readableOn (others > own ? other : ink, backdrops, aim);
}

juce::Colour Contrast::markOn (juce::Colour ink, std::initializer_list<juce::Colour> backdrops, float movedRatio) noexcept
{
    return worstRatio (ink, backdrops) >= forText * movedMargin ? ink : textOn (ink, backdrops, juce::jmax (forText, movedRatio));
}
