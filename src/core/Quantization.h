#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** The quantisation vocabulary of parameters (mode, beat grids, scales, base keys), the quantisers
    themselves and the result codes of the quantisation menus.

    Everything here is pure and may be called on any thread, the audio thread included, unless a
    declaration says otherwise. */

/** The active quantisation mode of a parameter's value object. Stored scenes may carry other numbers;
    the value object treats them as `none`. */
enum class QuantizeType : int
{
    none = 0,
    beat = 1,
    pitch = 2
};

namespace BeatQuantizations
{
/** A beat grid, in the parameter's plain unit (measures for the default beat range). Grids 7 to 11
    occur only in stored scenes; no menu offers them. */
enum Beat : int
{
    none = 0,
    dotted = 2,       // dotted note lengths
    straight = 3,     // powers of two
    triplets = 4,     // triplet lengths
    common = 5,       // nearest of straight, dotted and triplet
    allInts = 6,      // not a grid: makes the parameter integer-valued
    evenAbove = 7,    // even numbers above the value
    evenAtOrAbove = 8,
    allIntsStored = 9, // as allInts
    wholeNumbers = 10, // whole numbers above 1, unit fractions 1/n up to 1
    fiveKPlusOne = 11  // numbers of the form 5k + 1
};

/** True for the grids that switch a parameter to whole numbers instead of setting a grid. */
inline constexpr bool makesIntegerOnly (int grid) noexcept { return grid == allInts || grid == allIntsStored; }

struct NamedGrid
{
    Beat grid;
    const char* menuText;
};

/** The grids the parameter menu offers, in menu order. */
inline constexpr std::array<NamedGrid, 6> menuGrids { {
    { none, "none" },
    { dotted, "dotted" },
    { straight, "straight" },
    { triplets, "triplets" },
    { common, "common" },
    { allInts, "all ints" },
} };

/** The menu text of a grid; "" for grids no menu offers. */
juce::String getMenuText (int grid);
} // namespace BeatQuantizations

namespace MusicalScales
{
/** A 12-bit mask of the semitones allowed above the base key: bit k allows the note k semitones above
    it. 1, and anything below it, means no pitch quantisation (1 would otherwise be the root alone). */
enum Scale : int
{
    none = 1,
    semis = 4095,
    major = 2741,
    minor = 1453,
    majorPentatonic = 661,
    minorPentatonic = 1193,
    majorBlues = 669,
    minorBlues = 1257,
    spanish = 1459,
    gypsy = 2483,
    mixolydian = 1717,
    dorian = 1709,
    phrygian = 1451,
    locrian = 2773,
    wholeTone = 1365,
    diminished = 2925,
    halfDiminished = 1755,
    melodicMinorAscending = 2733
};

inline constexpr bool isQuantizing (int mask) noexcept { return mask > none; }

struct NamedScale
{
    Scale mask;
    const char* menuText;
};

/** The scales the parameter menu offers, in menu order. */
inline constexpr std::array<NamedScale, 18> menuScales { {
    { none, "none" },
    { semis, "semis" },
    { major, "major" },
    { minor, "minor" },
    { majorPentatonic, "maj pent" },
    { minorPentatonic, "min pent" },
    { majorBlues, "maj blue" },
    { minorBlues, "min blue" },
    { spanish, "spanish" },
    { gypsy, "gypsy" },
    { mixolydian, "mixolydian" },
    { dorian, "dorian" },
    { phrygian, "phrygian" },
    { locrian, "locrian" },
    { wholeTone, "whole tone" },
    { diminished, "diminished" },
    { halfDiminished, "half Dim" },
    { melodicMinorAscending, "Mel Minor Asc" },
} };

/** The menu text of a mask; "" for masks no menu offers. */
juce::String getMenuText (int mask);

/** Texts of the base keys 0 (C) to 11 (B), two characters each. */
inline constexpr std::array<const char*, 12> keyNames { "C ", "C#", "D ", "Eb", "E ", "F ",
                                                        "F#", "G ", "Ab", "A ", "Bb", "B " };
} // namespace MusicalScales

namespace Q_Functions
{
/** Snaps a value to a beat grid. The magnitude is snapped and the sign kept; magnitudes below 1/256
    count as 0. Grids without a rule (0, 1, negative, above 11) return the value unchanged. NaN stays
    NaN; huge values never overflow an integer. */
double Quantize (double value, BeatQuantizations::Beat grid);

/** Raises a value to the next semitone that the scale mask allows, counted from the base key
    (0..11): the value is truncated toward zero first. Masks of 1 or less, masks without a note in
    their low 12 bits, NaN and infinities come back unchanged. */
float quantizePitch (float value, int mask, int key);

/** One item of a quantisation submenu: its result code, text and tick. */
struct MenuItem
{
    int resultCode = 0;
    juce::String text;
    bool ticked = false;
};

/** The items of the beat submenu (pitch false, current = the beat grid) or the scale submenu (pitch
    true, current = the scale mask), in menu order. Allocates: not for the audio thread. */
std::vector<MenuItem> getMenuItems (int current, bool pitch);

/** The twelve items of the base-key submenu, ticked at the current key. Allocates: not for the audio
    thread. */
std::vector<MenuItem> getBaseKeyMenuItems (int currentKey);
} // namespace Q_Functions

/** Result codes of the quantisation submenus of a parameter's context menu. Each family spans 10000
    codes: the code minus the family's base is the scale mask, the beat grid, or the key (taken
    modulo 12). */
namespace QuantMenuCodes
{
inline constexpr int pitchScaleBase = 40000;
inline constexpr int beatGridBase = 50000;
inline constexpr int baseKeyBase = 60000;
inline constexpr int familySpan = 10000;
} // namespace QuantMenuCodes

/** What a quantisation menu result asks of the chosen parameter's value object. */
struct QuantMenuCommand
{
    enum class Kind
    {
        notQuantization, // a code of another family: the parameter's own menu handler answers it
        setPitchScale,
        setBeatGrid,
        setBaseKey
    };

    Kind kind = Kind::notQuantization;
    int argument = 0;

    bool operator== (const QuantMenuCommand&) const = default;
};

/** Decodes a menu result code into the value-object operation it stands for, without showing or
    touching anything. */
QuantMenuCommand decodeQuantMenuCode (int resultCode) noexcept;
