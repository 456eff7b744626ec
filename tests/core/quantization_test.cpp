/*
 * Pins the numbers that Q_Functions gives for beat grids and pitch scales, then drives a
 * ParameterValueObject through the setters and menu codes built on top of them. The table tests
 * carry a text in each row that is printed on failure. The mode tests start from a fresh object,
 * and within a test the order of calls matters, because a mode switch changes units, ranges and
 * the opposite mode's setting. The menu tests follow one code from the item that offers it,
 * through decoding, to the setter it ends in.
 */
#include <gtest/gtest.h>

#include "core/ParameterValueObject.h"
#include "core/Quantization.h"

#include <cmath>
#include <limits>

namespace quantization_test
{

namespace
{
// Tells a silent change from a notified one. The count is not reset during a test, so each
// expectation on it is a running total that includes the set-up calls.
struct CountingListener : ParameterValueObject::Listener
{
    void PVO_Changed (ParameterValueObject&) override { ++calls; }
    int calls = 0;
};
} // namespace

// The grid works on the magnitude and the sign is put back afterwards. For the straight grid the
// base-2 logarithm is rounded: 0.7 gives -0.51, so -1 and 2^-1 = 0.5, while 0.72 gives -0.47, so 0
// and 2^0 = 1.
TEST (QuantizationBeat, gridsSnapTheMagnitudeAndKeepTheSign)
{
    using namespace BeatQuantizations;

    struct Row { double value; Beat grid; double expected; const char* what; };

    // For dotted and triplets, p is the rounded power of two and q moves one power up once the
    // magnitude exceeds 1.1 p. Dotted 1.5 has p = 2 and stays there, giving 0.75 * 2 = 1.5; dotted
    // 0.3 has p = 0.25, is above 0.275, and gives 0.75 * 0.5 = 0.375. The common rows expect the
    // nearest of the three candidates: 0.9 lies 0.1 from straight 1.0 but 0.15 from dotted 0.75.
    const Row rows[] = {
        { 0.7, straight, 0.5, "log2 0.7 = -0.51 rounds to -1" },
        { 0.72, straight, 1.0, "log2 0.72 = -0.47 rounds to 0" },
        { -1.3, straight, -1.0, "negative values mirror" },
        { 1.0, dotted, 0.75, "dotted of the same power" },
        { 1.5, dotted, 1.5, "dotted of the next power up" },
        { 0.3, dotted, 0.375, "a > 1.1 p takes the next power up" },
        { 0.66, triplets, 2.0 / 3.0, "p = 0.5, a > 0.55 so q = 1" },
        { 0.66, common, 2.0 / 3.0, "common picks the triplet" },
        { 0.75, common, 0.75, "common picks the dotted" },
        { 0.9, common, 1.0, "common picks the straight" },
        { 0.0, common, 0.0, "zero stays zero" },
        { 0.003, dotted, 0.0, "below 1/256 counts as zero" },
        { -0.003, straight, 0.0, "below 1/256 counts as zero, negative" },
        { 0.003, triplets, 0.0, "below 1/256 counts as zero, triplets" },
        { 0.003, common, 0.0, "below 1/256 counts as zero, common" },
        { 2.5, allInts, 3.0, "integer grids round halves away from zero" },
        { -2.5, allIntsStored, -3.0, "integer grids round halves away from zero, negative" },
        { 4.0, evenAbove, 6.0, "even numbers above the value" },
        { 5.5, evenAbove, 6.0, "even numbers above the truncated value" },
        { 4.0, evenAtOrAbove, 4.0, "even numbers at the value" },
        { 5.0, evenAtOrAbove, 6.0, "even numbers at or above the value" },
        { 7.0, fiveKPlusOne, 6.0, "numbers of the form 5k + 1" },
        { 2.4, wholeNumbers, 2.0, "whole numbers above 1" },
        { 0.3, wholeNumbers, 1.0 / 3.0, "unit fractions up to 1" },
        { 0.25, wholeNumbers, 0.25, "a unit fraction stays" },
        { 0.7, static_cast<Beat> (1), 0.7, "grid 1 leaves values unchanged" },
        { -3.3, static_cast<Beat> (1), -3.3, "grid 1 leaves negative values unchanged" },
        { 0.7, none, 0.7, "grid 0 leaves values unchanged" },
    };

    // The tolerance absorbs rounding in results such as 2/3, which a double cannot hold exactly.
    for (const auto& row : rows)
        EXPECT_NEAR (Q_Functions::Quantize (row.value, row.grid), row.expected, 1.0e-12) << row.what;
}

TEST (QuantizationBeat, nonNumbersStayAndHugeValuesNeverOverflow)
{
    using namespace BeatQuantizations;

    // The grids 0 and 1 are left out because they hand the value back unchanged, as the table
    // above shows.
    for (const auto grid : { dotted, straight, triplets, common, allInts, evenAbove, evenAtOrAbove, wholeNumbers, fiveKPlusOne })
    {
        // NaN compares unequal to itself, so EXPECT_EQ could not check this.
        EXPECT_TRUE (std::isnan (Q_Functions::Quantize (std::nan (""), grid))) << grid;
        EXPECT_EQ (Q_Functions::Quantize (std::numeric_limits<double>::infinity(), grid),
                   std::numeric_limits<double>::infinity()) << grid;

        // 1.0e300 is far beyond any 64-bit integer, so a grid that went through an integer
        // conversion would be undefined here. The lower bound is loose because a power-of-two grid
        // may move the value by a large factor, which is still a correct result.
        const double huge = Q_Functions::Quantize (1.0e300, grid);
        EXPECT_TRUE (std::isfinite (huge)) << grid;
        EXPECT_GT (huge, 1.0e299) << grid;
    }
}

// The value is truncated toward zero first, then climbs by semitones until it meets a note of the
// mask. Bit n of the mask stands for the note n semitones above the key, so the key shifts the
// whole scale.
TEST (QuantizationPitch, valuesRiseToTheNextNoteOfTheScaleFromTheKey)
{
    using namespace MusicalScales;

    struct Row { float value; int mask; int key; float expected; const char* what; };

    // Major is 2741, bits 0, 2, 4, 5, 7, 9 and 11. With key 2, the value 1 lies 11 semitones above
    // the key one octave down; bit 11 is set, so it stays. The value 3 is 1 above the key, where
    // no bit is set, so it rises to 4. Mask 5 holds only bits 0 and 2, so 3 has to climb to 12.
    // Mask 4096 is bit 12, outside the twelve notes, and gives no note to climb to.
    const Row rows[] = {
        { 1.3f, major, 0, 2.0f, "C# rises to D in C major" },
        { 11.5f, major, 0, 11.0f, "B is in C major" },
        { 12.2f, major, 0, 12.0f, "the octave above" },
        { -1.5f, major, 0, -1.0f, "below the key: truncated to -1, B of the octave below" },
        { 6.0f, major, 0, 7.0f, "F# rises to G" },
        { 1.0f, major, 2, 1.0f, "C# belongs to D major" },
        { 3.0f, major, 2, 4.0f, "Eb rises to E in D major" },
        { 3.0f, 5, 0, 12.0f, "no note above: the lowest note of the next octave" },
        { 4.7f, semis, 0, 4.0f, "all semitones: truncation only" },
        { 4.7f, none, 0, 4.7f, "mask 1 is no quantisation" },
        { 4.7f, 0, 0, 4.7f, "masks below 1 are no quantisation" },
        { 4.7f, 4096, 0, 4.7f, "a mask without notes in one octave leaves the value" },
    };

    // Exact comparison works because each result is either a small whole number or the untouched
    // input.
    for (const auto& row : rows)
        EXPECT_EQ (Q_Functions::quantizePitch (row.value, row.mask, row.key), row.expected) << row.what;
}

// At 1.0e30 adding one semitone to a float changes nothing, so a search that climbs note by note
// would not get anywhere, and a conversion to int would be undefined.
TEST (QuantizationPitch, nonNumbersAndHugeValuesReturnAtOnce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (std::isnan (Q_Functions::quantizePitch (nan, MusicalScales::major, 0)));
    EXPECT_EQ (Q_Functions::quantizePitch (-std::numeric_limits<float>::infinity(), MusicalScales::major, 0),
               -std::numeric_limits<float>::infinity());

    for (const float huge : { 1.0e30f, -1.0e30f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest() })
        EXPECT_TRUE (std::isfinite (Q_Functions::quantizePitch (huge, MusicalScales::major, 5))) << huge;

    // The same inputs through the object, to cover the route from quantizeValue in pitch mode down
    // to the function.
    ParameterValueObject o;
    o.setPitchQuant (MusicalScales::minor);
    EXPECT_TRUE (std::isnan (o.quantizeValue (nan)));
    EXPECT_TRUE (std::isfinite (o.quantizeValue (-1.0e38f)));
}

// allInts goes in through the beat setter but is not kept as a grid: it turns into the
// integer-only property, the grid reads 0 and beat mode does not become available.
TEST (QuantizationModes, theAllIntsGridOnlyMakesTheParameterIntegerValued)
{
    ParameterValueObject o;
    o.setBeatQuant (BeatQuantizations::allInts);

    EXPECT_TRUE (o.isIntegerOnly());
    EXPECT_EQ (o.getBeatGrid(), 0);
    EXPECT_FALSE (o.isQuantizing());
    EXPECT_FALSE (o.getQProps (QuantizeType::beat).available);
}

// Each mode shows its own units and gives back those set before it. Using one object for both
// rounds also shows that "meas" from the first round does not replace the remembered "ms".
TEST (QuantizationModes, theUnitsComeBackWhenQuantisationIsSwitchedOff)
{
    ParameterValueObject o;
    o.setCurrentUnits ("ms");

    o.setBeatQuant (BeatQuantizations::straight);
    EXPECT_EQ (o.getCurrentUnits(), "meas");
    EXPECT_TRUE (o.isQuantizingBeat());
    EXPECT_TRUE (o.getQProps (QuantizeType::beat).available);
    o.setBeatQuant (BeatQuantizations::none);
    EXPECT_EQ (o.getCurrentUnits(), "ms");

    o.setPitchQuant (MusicalScales::dorian);
    EXPECT_EQ (o.getCurrentUnits(), "semis");
    EXPECT_TRUE (o.isQuantizingPitch());
    o.setPitchQuant (MusicalScales::none);
    EXPECT_EQ (o.getCurrentUnits(), "ms");
    EXPECT_FALSE (o.isQuantizing());
}

// Each setter clears the other mode's choice, so the scale has to be set again after the beat
// grid.
TEST (QuantizationModes, modesExcludeEachOther)
{
    ParameterValueObject o;
    o.setPitchQuant (MusicalScales::major);
    o.setBeatQuant (BeatQuantizations::dotted);
    EXPECT_EQ (o.getPitchScale(), MusicalScales::none);

    o.setPitchQuant (MusicalScales::major);
    EXPECT_EQ (o.getBeatGrid(), BeatQuantizations::none);
    // Tells which mode is in force: major takes 1.3 to 1 and up to 2, whereas the dotted grid set
    // before would give 1.5.
    EXPECT_EQ (o.quantizeValue (1.3f), 2.0f);
}

// The mode and the stored grid are separate state. Switching pitch off selects no mode and its
// range, ending at 8, yet quantizeValue still follows the grid and snaps 0.7 to 0.5.
TEST (QuantizationModes, turningPitchOffLeavesABeatGridQuantisingOverTheUnquantisedRanges)
{
    ParameterValueObject o;
    o.setQProps (QuantizeType::none, { 0.0f, 8.0f });
    o.setBeatQuant (BeatQuantizations::straight);

    o.setPitchQuant (MusicalScales::none);

    EXPECT_FALSE (o.isQuantizing());
    EXPECT_EQ (o.getBeatGrid(), BeatQuantizations::straight);
    EXPECT_FLOAT_EQ (o.getMaxRange().end, 8.0f);
    EXPECT_EQ (o.quantizeValue (0.7f), 0.5f);
}

// The listener is added before the set-up, so the total of 1 after the first switch also shows
// that the set-up calls told nobody.
TEST (QuantizationModes, switchingOnlyClampsThePlainValueIntoTheNewRange)
{
    ParameterValueObject o;
    CountingListener listener;
    o.add_PVO_Listener (&listener);
    o.setQProps (QuantizeType::none, { 0.0f, 20.0f });
    o.setValue (10.0f, false);
    o.setNormalisedValue (0.5f);

    o.setBeatQuant (BeatQuantizations::straight);
    EXPECT_EQ (o.getValue(), 4.0f) << "clamped to the end of the beat range";
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (o.getNormalisedValue(), 0.5f) << "the host-facing value is not recomputed";

    o.setValue (2.0f, false);
    // The dotted grid would snap 2.0 to 1.5, so the unchanged value shows that a switch clamps
    // without quantising.
    o.setBeatQuant (BeatQuantizations::dotted);
    EXPECT_EQ (o.getValue(), 2.0f);
    EXPECT_EQ (listener.calls, 1) << "a value already inside the range tells nobody";

    // The range is widened to 30 on each side so that -30 is allowed. Setting another scale brings
    // back the limit of -24, and the value is clamped to it with the second notification.
    o.setPitchQuant (MusicalScales::major);
    o.setRange (-30.0f, 30.0f);
    o.setValue (-30.0f, false);
    o.setPitchQuant (MusicalScales::minor);
    EXPECT_EQ (o.getValue(), -24.0f) << "switching the scale resets the pitch current range to its max range";
    EXPECT_EQ (listener.calls, 2);

    // The listener is declared after the object and so is destroyed first; removing it keeps the
    // object from holding a pointer to it.
    o.remove_PVO_Listener (&listener);
}

TEST (QuantizationModes, setQPropsMakesAModeAvailableWithoutSwitchingToIt)
{
    ParameterValueObject o;
    o.setValue (0.5f, false);

    o.setQProps (QuantizeType::pitch, { -12.0f, 12.0f }, 9, true);
    const auto pitch = o.getQProps (QuantizeType::pitch);
    EXPECT_TRUE (pitch.available);
    EXPECT_TRUE (pitch.keySelectable);
    EXPECT_EQ (pitch.key, 9);
    EXPECT_EQ (pitch.units, "semis");
    EXPECT_FLOAT_EQ (pitch.currentRange.start, -12.0f);

    // A type outside the named ones is ignored: the maximum stays 1 instead of becoming 99.
    o.setQProps (static_cast<QuantizeType> (7), { 0.0f, 99.0f });
    EXPECT_FALSE (o.isQuantizing());
    EXPECT_EQ (o.getValue(), 0.5f);
    EXPECT_FLOAT_EQ (o.getMaxRange().end, 1.0f);
}

// A code is a family base plus a payload: 40000 for scales, 50000 for grids and 60000 for keys. So
// 60014 leaves 14, and 14 modulo 12 is key 2. Codes of other menus decode to a default command,
// written {} in the rows.
TEST (QuantizationMenu, resultCodesDecodeIntoTheirValueObjectOperations)
{
    using Kind = QuantMenuCommand::Kind;

    struct Row { int code; QuantMenuCommand expected; const char* what; };

    const Row rows[] = {
        { 40000 + 2741, { Kind::setPitchScale, 2741 }, "major scale" },
        { 40001, { Kind::setPitchScale, 1 }, "no scale" },
        { 50000, { Kind::setBeatGrid, 0 }, "no grid" },
        { 50003, { Kind::setBeatGrid, 3 }, "straight grid" },
        { 60011, { Kind::setBaseKey, 11 }, "key B" },
        { 60014, { Kind::setBaseKey, 2 }, "keys are taken modulo 12" },
        { 30000, {}, "link menu: the parameter's own handler" },
        { 221, {}, "learn menu" },
        { 12, {}, "invert" },
        { 0, {}, "dismissed menu" },
        { 70000, {}, "beyond the key family" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (decodeQuantMenuCode (row.code), row.expected) << row.what;
}

// The return value says whether the code belonged to quantisation. For 222 it is false and the
// grid set just before survives, so a caller can pass the code on to other handlers.
TEST (QuantizationMenu, applyingACodeCallsTheMatchingSetter)
{
    ParameterValueObject o;

    EXPECT_TRUE (o.applyQuantMenuCode (40000 + MusicalScales::major));
    EXPECT_EQ (o.getPitchScale(), MusicalScales::major);
    EXPECT_TRUE (o.isQuantizingPitch());

    EXPECT_TRUE (o.applyQuantMenuCode (60011));
    EXPECT_EQ (o.getQKey(), 11);
    EXPECT_EQ (o.getQProps (QuantizeType::pitch).key, 11);

    EXPECT_TRUE (o.applyQuantMenuCode (50005));
    EXPECT_EQ (o.getBeatGrid(), BeatQuantizations::common);
    EXPECT_EQ (o.getPitchScale(), MusicalScales::none);

    EXPECT_FALSE (o.applyQuantMenuCode (222));
    EXPECT_EQ (o.getBeatGrid(), BeatQuantizations::common);
}

TEST (QuantizationMenu, itemsAreTickedForTheCurrentGridScaleAndKey)
{
    // Comparing the whole list of ticked codes proves both that the right item is ticked and that
    // no second one is.
    const auto tickedCodes = [] (const std::vector<Q_Functions::MenuItem>& items)
    {
        std::vector<int> codes;

        for (const auto& item : items)
            if (item.ticked)
                codes.push_back (item.resultCode);

        return codes;
    };

    const auto scales = Q_Functions::getMenuItems (MusicalScales::none, true);
    // Stops the test here on a wrong size, since the indexing below would read outside the vector.
    ASSERT_EQ (scales.size(), MusicalScales::menuScales.size());
    EXPECT_EQ (scales[0].text, "none");
    EXPECT_EQ (scales.back().text, "Mel Minor Asc");
    EXPECT_EQ (tickedCodes (scales), std::vector<int> { 40001 });
    EXPECT_EQ (tickedCodes (Q_Functions::getMenuItems (4095, true)), std::vector<int> { 44095 });
    // The code carries the mask itself: 1257 is bits 0, 3, 5, 6, 7 and 10, and gives 40000 + 1257.
    EXPECT_EQ (tickedCodes (Q_Functions::getMenuItems (1257, true)), std::vector<int> { 41257 }) << "min blue";
    EXPECT_EQ (tickedCodes (Q_Functions::getMenuItems (669, true)), std::vector<int> { 40669 }) << "maj blue";

    const auto grids = Q_Functions::getMenuItems (-1, false);
    ASSERT_EQ (grids.size(), 6u);
    EXPECT_EQ (grids[5].text, "all ints");
    // The sixth item has code 50006, so an item's position is not its grid number; the code has to
    // be used.
    EXPECT_EQ (grids[5].resultCode, 50006);
    EXPECT_EQ (tickedCodes (grids), std::vector<int> { 50000 }) << "none is ticked for any grid of 0 or below";
    EXPECT_EQ (tickedCodes (Q_Functions::getMenuItems (4, false)), std::vector<int> { 50004 });

    const auto keys = Q_Functions::getBaseKeyMenuItems (11);
    ASSERT_EQ (keys.size(), 12u);
    EXPECT_EQ (keys[11].resultCode, 60011);
    // The trailing blank is part of the text.
    EXPECT_EQ (keys[11].text, "B ");
    EXPECT_EQ (tickedCodes (keys), std::vector<int> { 60011 });
}

} // namespace quantization_test
