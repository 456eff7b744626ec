#include "core/Quantization.h"

#include "core/MathUtils.h"

#include <bit>
#include <cmath>

juce::String BeatQuantizations::getMenuText (int grid)
{
    for (const auto& entry : menuGrids)
        if (entry.grid == grid)
            return entry.menuText;

    return {};
}

juce::String MusicalScales::getMenuText (int mask)
{
    for (const auto& entry : menuScales)
        if (entry.mask == mask)
            return entry.menuText;

    return {};
}

namespace
{
// Magnitudes below this are treated as silence by the beat quantiser: no grid step is that short.
constexpr double smallestBeat = 1.0 / 256.0;

// The grid is applied to magnitudes; these rules work in doubles throughout so that no value, however
// large, goes through an integer conversion.
double quantizeMagnitude (double a, int grid, bool& gridKnown)
{
    gridKnown = true;

    // The nearest power of two, in the log domain, so 0.7 snaps to 0.5 and 0.72 to 1.
    const double p = a > 0.0 ? std::exp2 (std::round (std::log2 (a))) : 0.0;
    const double t = std::trunc (a);

    // Dotted and triplet values of the next power up are nearer for values a little above p.
    const double q = a > 1.1 * p ? 2.0 * p : p;

    switch (grid)
    {
        case BeatQuantizations::dotted: return 0.75 * q;
        case BeatQuantizations::straight: return p;
        case BeatQuantizations::triplets: return 2.0 * q / 3.0;

        case BeatQuantizations::common:
        {
            const double f = a >= 1.1 * p ? 2.0 * p : p;

            if (a <= 0.68 * f)
                return 2.0 * f / 3.0;

            if (a <= 0.8 * f)
                return 0.75 * f;

            return f;
        }

        case BeatQuantizations::allInts:
        case BeatQuantizations::allIntsStored:
            return std::round (a);

        case BeatQuantizations::evenAbove:
            return 2.0 * std::trunc (t / 2.0) + 2.0;

        case BeatQuantizations::evenAtOrAbove:
            return t - std::fmod (t - 1.0, 2.0) + 1.0;

        case BeatQuantizations::wholeNumbers:
            if (a > 1.0)
                return std::round (a);

            // Up to 1 the grid mirrors itself: unit fractions 1, 1/2, 1/3 ...
            return a > 0.0 ? 1.0 / std::round (1.0 / a) : 0.0;

        case BeatQuantizations::fiveKPlusOne:
            return 5.0 * std::trunc (t / 5.0) + 1.0;

        default:
            gridKnown = false;
            return a;
    }
}
} // namespace

double Q_Functions::Quantize (double value, BeatQuantizations::Beat grid)
{
    if (! std::isfinite (value))
        return value;

    double a = std::abs (value);

    if (a < smallestBeat)
        a = 0.0;

    bool gridKnown = false;
    const double g = quantizeMagnitude (a, static_cast<int> (grid), gridKnown);

    if (! gridKnown)
        return value;

    if (g == 0.0)
        return 0.0;

    return value < 0.0 ? -g : g;
}

float Q_Functions::quantizePitch (float value, int mask, int key)
{
    if (! MusicalScales::isQuantizing (mask) || ! std::isfinite (value))
        return value;

    // Only the twelve semitones of one octave carry meaning.
    const auto notes = static_cast<unsigned int> (mask) & 0xfffu;

    if (notes == 0)
        return value;

    const double t = std::trunc (static_cast<double> (value));

    // Semitones above the nearest key at or below the truncated value, by floor division, so no loop
    // depends on the size of the value.
    const auto e = static_cast<int> (floorModulo (t - key, 12.0));

    const auto atOrAbove = notes >> e;
    const int f = atOrAbove != 0 ? e + std::countr_zero (atOrAbove)
                                 : 12 + std::countr_zero (notes);

    return static_cast<float> (t - e + f);
}

std::vector<Q_Functions::MenuItem> Q_Functions::getMenuItems (int current, bool pitch)
{
    std::vector<MenuItem> items;

    if (pitch)
    {
        for (const auto& entry : MusicalScales::menuScales)
            items.push_back ({ QuantMenuCodes::pitchScaleBase + entry.mask, entry.menuText, current == entry.mask });
    }
    else
    {
        for (const auto& entry : BeatQuantizations::menuGrids)
        {
            const bool ticked = entry.grid == BeatQuantizations::none ? current <= 0 : current == entry.grid;
            items.push_back ({ QuantMenuCodes::beatGridBase + entry.grid, entry.menuText, ticked });
        }
    }

    return items;
}

std::vector<Q_Functions::MenuItem> Q_Functions::getBaseKeyMenuItems (int currentKey)
{
    std::vector<MenuItem> items;

    for (int k = 0; k < static_cast<int> (MusicalScales::keyNames.size()); ++k)
        items.push_back ({ QuantMenuCodes::baseKeyBase + k, MusicalScales::keyNames[(size_t) k], k == currentKey });

    return items;
}

QuantMenuCommand decodeQuantMenuCode (int resultCode) noexcept
{
    using namespace QuantMenuCodes;

    const auto inFamily = [resultCode] (int base) { return resultCode >= base && resultCode < base + familySpan; };

    if (inFamily (pitchScaleBase))
        return { QuantMenuCommand::Kind::setPitchScale, resultCode - pitchScaleBase };

    if (inFamily (beatGridBase))
        return { QuantMenuCommand::Kind::setBeatGrid, resultCode - beatGridBase };

    if (inFamily (baseKeyBase))
        return { QuantMenuCommand::Kind::setBaseKey, (resultCode - baseKeyBase) % 12 };

    return {};
}
